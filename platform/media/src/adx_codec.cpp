/*
 * Turns 4-bit adaptive ADX blocks into 16-bit samples and back. Parsing yields the header that
 * sets up a decoder state. Each block then decodes as a scaled nibble plus a prediction from the
 * channel's two previous output samples, so frames must be decoded in stream order with the same
 * state. The encoder runs the same prediction on its own reconstructed output, which keeps its
 * history equal to the decoder's. Both sides take their predictor weights from one cutoff and rate
 * formula, and both use a scale with bit 15 set as the end of the stream.
 */
#include "platform/adx_codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat {

namespace {

uint32_t Be16(const uint8_t* p) {
    return uint32_t(p[0]) << 8 | p[1];
}
uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
void PutBe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

AdxResult Fail(AdxResult result, std::string* message, const char* text) {
    if (message != nullptr) {
        *message = text;
    }
    return result;
}

int16_t Clamp16(int32_t v) {
    return int16_t(std::clamp<int32_t>(v, -32768, 32767));
}

// Predictor weights are fixed point with 12 fraction bits, so 4096 stands for 1.0 and a product is
// shifted right by 12.
constexpr int kCoeffBits = 12;

} // namespace

// Checks run from the mark towards the loop fields, and the first failure decides the result. The
// caller's header is written on success and also for AHX, so the caller can still see what the
// stream was; other failures leave it untouched. The message is written only on failure.
AdxResult adx_ParseHeader(const uint8_t* data, size_t size, AdxHeader* header, std::string* message) {
    AdxHeader h;
    // Byte 18 is the last fixed field read, so 20 bytes cover every read before the loop block.
    if (data == nullptr || size < 20) {
        return Fail(kAdxTruncated, message, "ADX: the header is cut short");
    }
    if (Be16(data) != 0x8000) {
        return Fail(kAdxNotAdx, message, "ADX: no stream mark");
    }
    // The stored offset counts from byte 4: a stored 0x20 means the blocks start at 0x24.
    h.data_offset = Be16(data + 2) + 4;
    h.encoding = data[4];
    h.channels = data[7];
    // Masking the top bit keeps the int from going negative, so the later rate test rejects only
    // zero.
    h.rate = int(Be32(data + 8) & 0x7FFFFFFF);
    h.samples = Be32(data + 12);
    h.cutoff = int(Be16(data + 16));
    h.version = data[18];
    if (h.data_offset > size) {
        return Fail(kAdxTruncated, message, "ADX: the data offset lies past the end");
    }
    if (h.encoding == 0x10 || h.encoding == 0x11) {
        if (header != nullptr) {
            *header = h;
        }
        return Fail(kAdxAhx, message, "ADX: AHX streams are not played");
    }
    if ((h.encoding != 3 && h.encoding != 4) || data[5] != kAdxBlockBytes || data[6] != 4) {
        return Fail(kAdxUnsupported, message, "ADX: unsupported encoding, block size or bit depth");
    }
    if (h.channels < 1 || h.channels > kAdxMaxChannels || h.rate <= 0) {
        return Fail(kAdxUnsupported, message, "ADX: unsupported channel count or rate");
    }
    size_t loop_at = 0;
    if (h.version == 3) {
        loop_at = 0x14;
    } else if (h.version == 4) {
        loop_at = 0x20;
    }
    // The loop block must end before the sample data as well as inside the buffer. A version 3
    // header with data at 0x24 has no room for it (0x14 + 24 = 0x2C), so its closing bytes are not
    // read as loop points.
    if (loop_at != 0 && loop_at + 24 <= h.data_offset && loop_at + 24 <= size) {
        const uint8_t* l = data + loop_at;
        if (Be32(l + 4) != 0) {
            h.loop = true;
            h.loop_start = Be32(l + 8);
            h.loop_end = Be32(l + 16);
            if (h.loop_start >= h.loop_end || h.loop_end > h.samples) {
                return Fail(kAdxBadLoop, message, "ADX: the loop lies outside the samples");
            }
        }
    }
    if (header != nullptr) {
        *header = h;
    }
    return kAdxOk;
}

// The rate must not be 0. Since a - b equals 1 - cos(...), the square root never gets a negative
// argument. A cutoff of 500 at 48000 Hz gives c of about 0.9034, hence weights of 7400 and -3343.
void adx_Coefficients(int cutoff, int rate, int32_t* c1, int32_t* c2) {
    const double a = M_SQRT2 - std::cos(2.0 * M_PI * double(cutoff) / double(rate));
    const double b = M_SQRT2 - 1.0;
    const double c = (a - std::sqrt((a + b) * (a - b))) / b;
    *c1 = int32_t(std::lrint(c * 2.0 * (1 << kCoeffBits)));
    *c2 = int32_t(std::lrint(-(c * c) * (1 << kCoeffBits)));
}

// Expects a header that adx_ParseHeader accepted, because the channel count and rate are not
// checked again here. Starting another stream, or the same one from its beginning, needs a fresh
// call to drop the old history.
void adx_DecoderInit(AdxDecoderState* state, const AdxHeader& header) {
    *state = AdxDecoderState();
    state->channels = header.channels;
    adx_Coefficients(header.cutoff, header.rate, &state->c1, &state->c2);
}

// Reads one block per channel and writes interleaved samples. False means an end mark; all
// channels are tested before any is decoded, so the state and the output are then unchanged.
bool adx_DecodeFrame(AdxDecoderState* state, const uint8_t* frame, int16_t* out) {
    const int channels = state->channels;
    for (int ch = 0; ch < channels; ++ch) {
        if (Be16(frame + ch * kAdxBlockBytes) & 0x8000) {
            return false;
        }
    }
    for (int ch = 0; ch < channels; ++ch) {
        const uint8_t* block = frame + ch * kAdxBlockBytes;
        const int32_t scale = int32_t(Be16(block));
        int32_t s1 = state->history[ch][0];
        int32_t s2 = state->history[ch][1];
        for (int i = 0; i < kAdxBlockSamples; ++i) {
            const uint8_t byte = block[2 + i / 2];
            int32_t d = (i & 1) ? (byte & 0x0F) : (byte >> 4);
            // Nibbles are signed, high one first: 0xE is 14, becomes -2, and adds -200 at a scale
            // of 100.
            d = d >= 8 ? d - 16 : d;
            const int32_t s0 = d * scale + ((state->c1 * s1 + state->c2 * s2) >> kCoeffBits);
            s2 = s1;
            // The clamped value goes into the history, so later predictions build on what was
            // really output. The encoder clamps at the same point and must keep doing so.
            s1 = Clamp16(s0);
            out[i * channels + ch] = int16_t(s1);
        }
        state->history[ch][0] = s1;
        state->history[ch][1] = s2;
    }
    return true;
}

// Plays the stream once, ignoring loop points. The output is cleared even if parsing fails; when
// the data ends early the result is false, but the samples decoded so far and the header stay
// filled in.
bool adx_DecodeAll(const uint8_t* data, size_t size, AdxHeader* header, std::vector<int16_t>* pcm,
                   std::string* message) {
    AdxHeader h;
    pcm->clear();
    if (adx_ParseHeader(data, size, &h, message) != kAdxOk) {
        return false;
    }
    if (header != nullptr) {
        *header = h;
    }
    AdxDecoderState state;
    adx_DecoderInit(&state, h);
    const size_t frame_bytes = size_t(h.channels) * kAdxBlockBytes;
    size_t at = h.data_offset;
    int16_t block[kAdxBlockSamples * kAdxMaxChannels];
    while (pcm->size() < size_t(h.samples) * size_t(h.channels)) {
        if (at + frame_bytes > size) {
            if (message != nullptr) {
                *message = "ADX: the data ends before the last sample";
            }
            return false;
        }
        if (!adx_DecodeFrame(&state, data + at, block)) {
            return true; // the end mark: some encoders count a block more than they write
        }
        at += frame_bytes;
        const size_t want = size_t(h.samples) * size_t(h.channels) - pcm->size();
        // The last block may hold more samples than the header counts: with 40 mono samples, 32
        // come from the first block and 8 from the second.
        const size_t take = std::min<size_t>(want, size_t(kAdxBlockSamples) * size_t(h.channels));
        pcm->insert(pcm->end(), block, block + take);
    }
    return true;
}

namespace {

// Encodes one channel's 32 samples against the decoder history, trying a few scales around the
// residual's peak and keeping the one with the least squared error.
void EncodeBlock(const int16_t* pcm, int stride, int count, int32_t c1, int32_t c2, int32_t* history,
                 uint8_t* block) {
    // A short final block is padded with zeros, which count towards the peak and the error like
    // real samples.
    int32_t x[kAdxBlockSamples] = {};
    for (int i = 0; i < count; ++i) {
        x[i] = pcm[i * stride];
    }
    // Open-loop residual peak sets the starting scale.
    int32_t peak = 0;
    {
        int32_t s1 = history[0];
        int32_t s2 = history[1];
        for (int i = 0; i < kAdxBlockSamples; ++i) {
            const int32_t predicted = (c1 * s1 + c2 * s2) >> kCoeffBits;
            peak = std::max(peak, std::abs(x[i] - predicted));
            s2 = s1;
            s1 = x[i];
        }
    }
    // Divides by 7, the largest positive nibble, rounding up so the peak still fits: a peak of 560
    // gives 80, and the scales tried are 80, 91, 101, 121 and 70.
    const int32_t base = std::max<int32_t>(1, (peak + 6) / 7);
    int64_t best_error = INT64_MAX;
    uint8_t best[kAdxBlockBytes] = {};
    int32_t best_history[2] = {history[0], history[1]};
    const int32_t tries[] = {base, base + base / 8 + 1, base + base / 4 + 1, base + base / 2 + 1,
                             base - base / 8};
    for (int32_t scale : tries) {
        // At least 1 avoids a division by zero; at most 0x7FFF keeps bit 15 clear, which the
        // decoder would take for the end mark.
        scale = std::clamp<int32_t>(scale, 1, 0x7FFF);
        uint8_t out[kAdxBlockBytes] = {};
        PutBe16(out, uint32_t(scale));
        int32_t s1 = history[0];
        int32_t s2 = history[1];
        int64_t error = 0;
        for (int i = 0; i < kAdxBlockSamples; ++i) {
            const int32_t predicted = (c1 * s1 + c2 * s2) >> kCoeffBits;
            const double ideal = double(x[i] - predicted) / double(scale);
            int32_t d = int32_t(std::lrint(ideal));
            d = std::clamp(d, -8, 7);
            const int32_t s0 = Clamp16(d * scale + predicted);
            error += int64_t(s0 - x[i]) * int64_t(s0 - x[i]);
            out[2 + i / 2] |= uint8_t((d & 0x0F) << ((i & 1) ? 0 : 4));
            s2 = s1;
            s1 = s0;
        }
        // The first try always beats the starting value, so a block is always chosen; on a tie the
        // earlier scale stays.
        if (error < best_error) {
            best_error = error;
            std::memcpy(best, out, sizeof best);
            best_history[0] = s1;
            best_history[1] = s2;
        }
    }
    std::memcpy(block, best, kAdxBlockBytes);
    // Carries on from the reconstructed samples of the chosen try, not from the input, as the
    // decoder will.
    history[0] = best_history[0];
    history[1] = best_history[1];
}

} // namespace

std::vector<uint8_t> adx_Encode(const int16_t* pcm, size_t frames, int channels, int rate,
                                uint32_t loop_start, uint32_t loop_end) {
    channels = std::clamp(channels, 1, kAdxMaxChannels);
    // A loop that is empty, reversed or past the last frame is dropped silently and the shorter
    // header is written.
    const bool loop = loop_end > loop_start && loop_end <= frames;
    const uint32_t data_offset = loop ? 0x40 : 0x24;
    std::vector<uint8_t> out(data_offset, 0);
    PutBe16(&out[0], 0x8000);
    PutBe16(&out[2], data_offset - 4);
    out[4] = 3;
    out[5] = kAdxBlockBytes;
    out[6] = 4;
    out[7] = uint8_t(channels);
    PutBe32(&out[8], uint32_t(rate));
    PutBe32(&out[12], uint32_t(frames));
    PutBe16(&out[16], 500);
    out[18] = 3;
    // The format's signature closes the header.
    static const uint8_t kSignature[6] = {0x28, 0x63, 0x29, 0x43, 0x52, 0x49};
    std::memcpy(&out[data_offset - 6], kSignature, sizeof kSignature);
    if (loop) {
        const size_t frame_bytes = size_t(channels) * kAdxBlockBytes;
        PutBe16(&out[0x16], 1);
        PutBe32(&out[0x18], 1);
        PutBe32(&out[0x1C], loop_start);
        // Byte positions fall on whole blocks, the start rounded down and the end rounded up:
        // sample 100 gives 3 blocks as a start and 4 as an end.
        PutBe32(&out[0x20], uint32_t(data_offset + loop_start / kAdxBlockSamples * frame_bytes));
        PutBe32(&out[0x24], loop_end);
        PutBe32(&out[0x28],
                uint32_t(data_offset + (loop_end + kAdxBlockSamples - 1) / kAdxBlockSamples * frame_bytes));
    }
    int32_t c1 = 0;
    int32_t c2 = 0;
    // The cutoff must equal the one stored at byte 16, or the decoder would derive other weights
    // and drift from the encoder.
    adx_Coefficients(500, rate, &c1, &c2);
    int32_t history[kAdxMaxChannels][2] = {};
    for (size_t at = 0; at < frames; at += kAdxBlockSamples) {
        const int count = int(std::min<size_t>(kAdxBlockSamples, frames - at));
        for (int ch = 0; ch < channels; ++ch) {
            uint8_t block[kAdxBlockBytes];
            EncodeBlock(pcm + at * size_t(channels) + size_t(ch), channels, count, c1, c2, history[ch],
                        block);
            out.insert(out.end(), block, block + kAdxBlockBytes);
        }
    }
    // The end mark: a block per channel with bit 15 of the scale set.
    for (int ch = 0; ch < channels; ++ch) {
        uint8_t block[kAdxBlockBytes] = {0x80, 0x01};
        out.insert(out.end(), block, block + kAdxBlockBytes);
    }
    return out;
}

} // namespace plat
