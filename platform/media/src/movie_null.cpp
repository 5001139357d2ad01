// platform/media, movies: the backend without a decoder. Every open fails.
#include "movie_backends.h"

namespace plat {

std::unique_ptr<Movie> MovieOpenNull(const char* /*path*/, MovieClock* /*clock*/) {
    return nullptr;
}

} // namespace plat
