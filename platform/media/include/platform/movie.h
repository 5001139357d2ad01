// platform/media, movies: a movie file played against a clock, its frames handed out as 24-bit
// images for a texture to copy.
//
// Contract
// - MovieOpen opens a host path with one backend. The FFmpeg backend reads any container and video
//   stream the installed decoders know; the null backend has no decoder and answers null for every
//   path. Null is the answer, without a crash and without anything left open, when the path is
//   null or empty, the file is missing, empty, not a movie, truncated before its first frame, or
//   has no video stream or a frame size of 0. A movie that opens has decoded its first frame.
//   Paths name local files only: "name:rest" is a file of that name, never another kind of input
//   of the decoding libraries. The FFmpeg backend silences those libraries' own log.
// - Time: positions and durations are in kMovieUnitsPerSecond units (100 ns). The movie follows
//   the clock given at open (null means MovieSystemClock()); the clock must outlive the movie.
//   While the movie plays, its position is the position at Run plus the clock time elapsed since
//   Run, up to Duration(); Position() and CurrentFrame() read the clock when they are called.
//   A movie opens paused at 0.
// - Run plays from the current position (true; a movie that plays already keeps playing). Pause
//   freezes the position where the clock stands. Stop pauses and rewinds to 0. SetPosition moves
//   to a position clamped to 0..Duration() and keeps playing or paused as it was; it answers false
//   when the file cannot be read at that position (the position moves all the same, and the frame
//   shown stays until the clock reaches frames the decoder still has).
// - End: once the position reaches Duration(), the movie stops playing, keeps its last frame and
//   its position stays there; Run at the end plays nothing (Stop or SetPosition first). A stream
//   whose frames end before Duration() shows its last frame until then. When neither the container
//   nor the stream states a duration, Duration() is 0 until the decoder has reached the end of the
//   stream and then the last frame's time plus one frame interval; until then positions are not
//   held.
// - Frames: CurrentFrame answers the frame due at the clock's now: the last frame whose time is not
//   after the position (the first frame before any frame time is reached). Rows run from the
//   bottom of the picture to its top, 3 bytes a pixel in the order blue, green, red, `*pitch` =
//   Width() * 3 rounded up to a multiple of 4 (the padding bytes are 0). `*serial` starts at 1 with
//   the first frame and grows by at least 1 whenever the frame handed out changes, and only then,
//   so a caller copies a frame only when the serial differs from the last it copied. Either output
//   may be null. The pointer stays valid until the next call on the movie. Decoding runs inside
//   CurrentFrame and SetPosition on the calling thread; a stream that stops decoding in the middle
//   keeps its last good frame from there on.
// - Sound: a movie opened while a movie engine is set (MovieSetAudioEngine) plays the file's
//   best audio stream through a source voice of that engine: decoded on the calling thread inside
//   Run, CurrentFrame and SetPosition, about half a second ahead of what the voice has pulled, as
//   32-bit float at kAudioRate (another rate is resampled; beyond two channels the first two are
//   played). The voice sounds while the movie plays: Pause and the end stop it, SetPosition moves
//   the sound to the new position, Stop releases the voice (made again at the next Run). A movie
//   opened without an engine, or a file without audio, is silent. Changing the engine releases
//   every movie voice of the old one first; the engine must outlive its voices, so set null
//   before closing it.
// - Volume: an attenuation in 1/100 dB, 0 full and -10000 silent; values outside are clamped. The
//   voice gain is 10^(attenuation / 2000), exactly 0 at -10000.
// - Opener switch: MovieOpenDefault opens through an opener installed with MovieSetOpener when
//   there is one (it gets the path, the clock as given, even null, and its user word), else through
//   the default backend (kFfmpeg at start, MovieSetDefaultBackend). Tests install an opener to hand
//   out movies of their own.
//
// Not thread safe: a movie, and the opener switch, belong to one thread. MovieSystemClock may be
// read from any thread.
#pragma once

#include <cstdint>
#include <memory>

namespace plat {

// Clock the movie follows; microseconds from any start.
struct AudioEngine;

class MovieClock {
public:
    virtual ~MovieClock() = default;
    virtual int64_t NowMicroseconds() = 0;
};

// The steady clock of the host; never null, lives as long as the program.
MovieClock* MovieSystemClock();

constexpr int64_t kMovieUnitsPerSecond = 10000000; // positions and durations in 100-ns units

// Volume attenuations in 1/100 dB.
constexpr int32_t kMovieVolumeFull = 0;
constexpr int32_t kMovieVolumeSilent = -10000;

// clang-format off
class Movie {
public:
    virtual ~Movie() = default;
    virtual uint32_t Width() const = 0;
    virtual uint32_t Height() const = 0;
    virtual int64_t Duration() const = 0;        // units
    virtual bool Run() = 0;                      // plays from the current position
    virtual bool Pause() = 0;
    virtual bool Stop() = 0;                     // pauses and rewinds to 0
    virtual bool SetPosition(int64_t units) = 0; // clamped to 0..Duration()
    virtual int64_t Position() = 0;              // units, at the clock's now
    virtual bool SetVolume(int32_t attenuation) = 0; // 1/100 dB: 0 full, -10000 silent
    virtual int32_t Volume() const = 0;
    // The frame due at the clock's now: Height() rows of 24-bit blue-green-red pixels stored bottom-up,
    // `*pitch` bytes a row (Width() * 3 rounded up to 4). `*serial` grows whenever a new frame becomes due.
    // Null when no frame has been decoded. The pointer stays valid until the next call on the movie.
    virtual const uint8_t* CurrentFrame(uint32_t* pitch, uint64_t* serial) = 0;
    virtual bool IsPlaying() const = 0;
};

enum class MovieBackend { kFfmpeg, kNull };

// The engine movies play their sound on, shared with the movie kit (mwPlySetAudioEngine); null
// (at start) keeps movies opened from then on silent.
void MovieSetAudioEngine(AudioEngine* engine);
AudioEngine* MovieGetAudioEngine();

// Opens a host path (already a host path: the caller turns "\" into "/" and checks it). clock null = MovieSystemClock().
// Null when the file is missing or cannot be decoded; the null backend always answers null.
std::unique_ptr<Movie> MovieOpen(MovieBackend backend, const char* path, MovieClock* clock);

// What MovieOpenDefault uses: kFfmpeg at start. Tests may install an opener instead (null restores the backend).
using MovieOpener = std::unique_ptr<Movie> (*)(const char* path, MovieClock* clock, void* user);
void MovieSetOpener(MovieOpener opener, void* user);
void MovieSetDefaultBackend(MovieBackend backend);
std::unique_ptr<Movie> MovieOpenDefault(const char* path, MovieClock* clock);
// clang-format on

} // namespace plat
