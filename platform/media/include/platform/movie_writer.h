// platform/media, movie writer: makes small test movies as MPEG-1 system streams (MPEG-1 video,
// MPEG-1 layer II audio) with the `ffmpeg` command, from frames and a tone written as raw files
// into a scratch folder under /tmp and deleted afterwards.
//
// Each frame shows eight colour bars (white, yellow, cyan, green, magenta, red, blue, black) over
// its upper part and its frame number as eight binary blocks (white 1, black 0, most significant
// first) in a row at the bottom; MovieReadFrameNumber reads them back. Not thread safe.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

struct MovieWriteSpec {
    int width = 144;  // even
    int height = 256; // even
    int frames = 120;
    int fps = 30;
    int first_number = 0;      // number shown on the first frame
    int audio_channels = 2;    // 0: no audio stream
    int audio_rate = 48000;
    double audio_seconds = 4.0;
    double tone_hz = 440.0;
};

// Writes the movie to `path`; false with the reason on stderr when a file cannot be written or the
// command fails. The command gets its arguments directly, without a shell.
bool MovieWriteSample(const std::string& path, const MovieWriteSpec& spec);

// The raw 4:2:0 planes of frame `index` of `spec` (Y, then U, then V).
void MovieSampleFrame(const MovieWriteSpec& spec, int index, uint8_t* planes);

// The Y, U, V of colour bar `bar` (0..7) in limited range.
void MovieSampleBarYuv(int bar, uint8_t* y, uint8_t* u, uint8_t* v);

// Reads the number blocks from a luminance plane of `width` x `height` with `pitch`; -1 when a
// block is neither clearly light nor dark.
int MovieReadFrameNumber(const uint8_t* y_plane, int width, int height, int pitch);

} // namespace plat
