// platform/media, movies: the system clock, backend dispatch and the opener switch.
#include "movie_backends.h"
#include "movie_sound.h"

#include <chrono>

namespace plat {

namespace {

// Readings come from a steady clock, so a change of the system's wall time cannot move a movie;
// the count starts at an arbitrary point and just its differences mean something.
class SteadyMovieClock final : public MovieClock {
public:
    int64_t NowMicroseconds() override {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

MovieOpener g_opener = nullptr;
void* g_opener_user = nullptr;
MovieBackend g_default_backend = MovieBackend::kFfmpeg;

} // namespace

MovieClock* MovieSystemClock() {
    // Built at the first call and kept until the program exits, so movies may hold the pointer.
    static SteadyMovieClock clock;
    return &clock;
}

std::unique_ptr<Movie> MovieOpen(MovieBackend backend, const char* path, MovieClock* clock) {
    if (path == nullptr || path[0] == '\0') {
        return nullptr;
    }
    // Backends are promised a clock that is not null, so the default is put in here.
    if (clock == nullptr) {
        clock = MovieSystemClock();
    }
    switch (backend) {
    case MovieBackend::kFfmpeg:
        return MovieOpenFfmpeg(path, clock);
    case MovieBackend::kNull:
        return MovieOpenNull(path, clock);
    }
    // Reached by a value that is none of the enumerators.
    return nullptr;
}

void MovieSetAudioEngine(AudioEngine* engine) {
    MovieSoundSetEngine(engine);
}

AudioEngine* MovieGetAudioEngine() {
    return MovieSoundEngine();
}

void MovieSetOpener(MovieOpener opener, void* user) {
    g_opener = opener;
    g_opener_user = opener != nullptr ? user : nullptr;
}

void MovieSetDefaultBackend(MovieBackend backend) {
    g_default_backend = backend;
}

std::unique_ptr<Movie> MovieOpenDefault(const char* path, MovieClock* clock) {
    // The opener gets path and clock as the caller gave them, null included; the checks in
    // MovieOpen cover the other branch.
    if (g_opener != nullptr) {
        return g_opener(path, clock, g_opener_user);
    }
    return MovieOpen(g_default_backend, path, clock);
}

} // namespace plat
