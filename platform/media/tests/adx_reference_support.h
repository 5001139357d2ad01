// Test support for the stream kit: WAV writing, the ffmpeg command, and decoding through FFmpeg's
// libraries as the reference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace adxref {

// A file name under the system's temporary folder, unique to this process.
std::string TempPath(const std::string& name);
void WriteWav(const std::string& path, const std::vector<int16_t>& pcm, int channels, int rate);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);
// Runs `ffmpeg -nostdin -i in.wav -c:a adpcm_adx -f adx out.adx`; true when it succeeded.
bool FfmpegEncode(const std::string& wav, const std::string& adx);
// Decodes a file through libavformat (demuxer `format`, e.g. "adx" or "aix") and libavcodec;
// interleaved samples of stream `stream`, empty on failure. `channels` receives
// the channel count.
std::vector<int16_t> FfmpegDecode(const std::string& path, const char* format, int* channels, int stream = 0);
// Signal-to-noise of `test` against `reference` in dB (over the shorter length).
double Snr(const std::vector<int16_t>& reference, const std::vector<int16_t>& test);

// Test signals, interleaved: kind "sweep", "noise", "silence", "square".
std::vector<int16_t> Signal(const std::string& kind, int channels, int frames, int rate);

} // namespace adxref
