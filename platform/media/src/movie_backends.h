// platform/media, movies: the backends' open entries behind MovieOpen (movie.h).
#pragma once

#include "platform/movie.h"

namespace plat {

// Both answer null on any failure; `clock` is never null here.
std::unique_ptr<Movie> MovieOpenFfmpeg(const char* path, MovieClock* clock);
std::unique_ptr<Movie> MovieOpenNull(const char* path, MovieClock* clock);

} // namespace plat
