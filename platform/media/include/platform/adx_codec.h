// platform/media, ADX codec: the 4-bit ADPCM stream format the stream kit plays, read and written.
//
// Contract
// - Layout. A big-endian header: 0x8000 at byte 0; at byte 2 the data offset minus 4; at 4 the
//   encoding (3 standard, 4 exponential; 0x10 and 0x11 mark an AHX stream); block size 18 at 5;
//   4 bits per sample at 6; channels at 7; sample rate at 8; sample count at 12; high-pass cutoff
//   (Hz) at 16; version 3 or 4 at 18. Version 3 keeps its loop at 0x16 (flag), 0x1C (start
//   sample), 0x24 (end sample); version 4 twelve bytes further on. Data follows in frames of one
//   18-byte block per channel (a big-endian scale, then 32 signed nibbles, high nibble first).
// - Decoding predicts each sample from the two before it with coefficients derived from the
//   cutoff and the rate; a sample is nibble x scale + prediction, clamped to 16 bits.
// - Refusals: adx_ParseHeader answers kAdxOk or the first fault found, with a message naming it;
//   a stream is never decoded past its data; a block whose scale has bit 15 set (the end mark)
//   ends the data early without a fault.
// - The encoder writes version 3, standard encoding, cutoff 500 Hz, the six-byte signature that
//   ends the header, a loop when asked, and the end mark.
//
// Pure functions; thread safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

constexpr int kAdxBlockBytes = 18;
constexpr int kAdxBlockSamples = 32;
constexpr int kAdxMaxChannels = 2;

enum AdxResult {
    kAdxOk = 0,
    kAdxTruncated,   // shorter than its header says
    kAdxNotAdx,      // no 0x8000 mark
    kAdxAhx,         // an AHX stream: recognised, not decoded
    kAdxUnsupported, // encoding, block size, bit depth, channel count or rate this kit does not play
    kAdxBadLoop,     // loop points outside the samples or reversed
};

struct AdxHeader {
    int encoding = 0;
    int channels = 0;
    int rate = 0;
    uint32_t samples = 0;
    int cutoff = 0;
    int version = 0;
    uint32_t data_offset = 0;
    bool loop = false;
    uint32_t loop_start = 0; // first sample of the loop
    uint32_t loop_end = 0;   // sample after the loop's last
};

// `message` (may be null) receives a text for any result but kAdxOk.
AdxResult adx_ParseHeader(const uint8_t* data, size_t size, AdxHeader* header, std::string* message);

// The two 12-bit fixed-point prediction coefficients for a cutoff and a rate.
void adx_Coefficients(int cutoff, int rate, int32_t* c1, int32_t* c2);

// Incremental decoder of one stream's frames: feed it one frame (channels x 18 bytes) at a time.
struct AdxDecoderState {
    int channels = 0;
    int32_t c1 = 0;
    int32_t c2 = 0;
    int32_t history[kAdxMaxChannels][2] = {};
};

void adx_DecoderInit(AdxDecoderState* state, const AdxHeader& header);
// Decodes one frame into 32 interleaved frames of `state->channels` samples; false (nothing
// written) when a block's scale has bit 15 set.
bool adx_DecodeFrame(AdxDecoderState* state, const uint8_t* frame, int16_t* out);

// Whole-stream decode: the header's samples, interleaved. False with a message for a refused
// header or data cut short (what was decoded stays in `pcm`).
bool adx_DecodeAll(const uint8_t* data, size_t size, AdxHeader* header, std::vector<int16_t>* pcm,
                   std::string* message);

// Encodes `frames` interleaved frames of 1 or 2 channels. A loop is written when loop_end > loop_start
// (samples; loop_end is the sample after the loop's last).
std::vector<uint8_t> adx_Encode(const int16_t* pcm, size_t frames, int channels, int rate,
                                uint32_t loop_start = 0, uint32_t loop_end = 0);

} // namespace plat
