// The ADX codec against FFmpeg's: files its encoder makes decode in ours exactly as in libavcodec,
// and files ours makes decode in libavcodec as in ours, about as faithfully as its own.
#include "platform/adx_codec.h"

#include "adx_reference_support.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

struct SignalCase {
    const char* kind;
    int channels;
};

// Sweep and noise differ between the two stereo channels, so swapped channels would show there;
// silence and square put the same samples in both.
const SignalCase kSignals[] = {
    {"sweep", 1},   {"sweep", 2},   {"noise", 1},  {"noise", 2},
    {"silence", 1}, {"silence", 2}, {"square", 1}, {"square", 2},
};

constexpr int kRate = 48000;
// At 32 samples a block, 24017 frames are 750 blocks and 17 samples over, so the last block is
// partly padding and the exact length has to come from the header.
constexpr int kFrames = 48000 / 2 + 17; // not a whole number of blocks

TEST(AdxCodec, DecodesFfmpegFilesSampleForSampleAsLibavcodec) {
    for (const SignalCase& c : kSignals) {
        SCOPED_TRACE(std::string(c.kind) + " x" + std::to_string(c.channels));
        const std::vector<int16_t> input = adxref::Signal(c.kind, c.channels, kFrames, kRate);
        const std::string wav = adxref::TempPath("in.wav");
        const std::string adx = adxref::TempPath("ffmpeg.adx");
        adxref::WriteWav(wav, input, c.channels, kRate);
        ASSERT_TRUE(adxref::FfmpegEncode(wav, adx));
        const std::vector<uint8_t> file = adxref::ReadFile(adx);
        plat::AdxHeader header;
        std::vector<int16_t> ours;
        std::string message;
        ASSERT_TRUE(plat::adx_DecodeAll(file.data(), file.size(), &header, &ours, &message)) << message;
        EXPECT_EQ(header.channels, c.channels);
        EXPECT_EQ(header.rate, kRate);
        // FfmpegDecode sets this when a frame arrives; starting from 0, a decode without frames
        // cannot match the expected count.
        int channels = 0;
        std::vector<int16_t> reference = adxref::FfmpegDecode(adx, "adx", &channels);
        ASSERT_FALSE(reference.empty());
        EXPECT_EQ(channels, c.channels);
        // FFmpeg hands out whole blocks; compare the samples the header counts.
        ASSERT_GE(reference.size(), ours.size());
        // After the check above this can shorten the vector but not lengthen it with zeros.
        // Vectors of unequal length compare unequal, so the last block's padding has to go first.
        reference.resize(ours.size());
        EXPECT_EQ(ours, reference);
        std::remove(wav.c_str());
        std::remove(adx.c_str());
    }
}

// Asks two things: whether both decoders agree sample for sample on our file, and whether our
// encoder loses little more than FFmpeg's on the same input. The second is measured in dB, because
// two encoders may choose different bits for the same sound.
TEST(AdxCodec, OurEncoderDecodesInLibavcodecAsInOursAndNearlyAsWellAsFfmpegs) {
    for (const SignalCase& c : kSignals) {
        SCOPED_TRACE(std::string(c.kind) + " x" + std::to_string(c.channels));
        const std::vector<int16_t> input = adxref::Signal(c.kind, c.channels, kFrames, kRate);
        const std::string wav = adxref::TempPath("in.wav");
        const std::string theirs = adxref::TempPath("ffmpeg.adx");
        const std::string mine = adxref::TempPath("ours.adx");
        adxref::WriteWav(wav, input, c.channels, kRate);
        ASSERT_TRUE(adxref::FfmpegEncode(wav, theirs));
        const std::vector<uint8_t> encoded =
            plat::adx_Encode(input.data(), size_t(kFrames), c.channels, kRate);
        adxref::WriteFile(mine, encoded);

        std::vector<int16_t> ours;
        std::string message;
        ASSERT_TRUE(plat::adx_DecodeAll(encoded.data(), encoded.size(), nullptr, &ours, &message)) << message;
        ASSERT_EQ(ours.size(), input.size());
        int channels = 0;
        std::vector<int16_t> by_ffmpeg = adxref::FfmpegDecode(mine, "adx", &channels);
        ASSERT_GE(by_ffmpeg.size(), ours.size());
        by_ffmpeg.resize(ours.size());
        EXPECT_EQ(by_ffmpeg, ours);

        std::vector<int16_t> their_decoded = adxref::FfmpegDecode(theirs, "adx", &channels);
        their_decoded.resize(input.size());
        const double our_snr = adxref::Snr(input, ours);
        const double their_snr = adxref::Snr(input, their_decoded);
        // Silence has no signal power, so Snr can give just 200 or -200 for it; exact equality
        // says more.
        if (std::string(c.kind) == "silence") {
            EXPECT_EQ(ours, input);
        } else {
            // The 3 dB margin lets our error energy be about twice FFmpeg's, since 10 * log10(2)
            // is 3.01.
            EXPECT_GE(our_snr, their_snr - 3.0) << "ours " << our_snr << " dB, ffmpeg " << their_snr << " dB";
        }
        std::remove(wav.c_str());
        std::remove(theirs.c_str());
        std::remove(mine.c_str());
    }
}

TEST(AdxCodec, KeepsLoopPoints) {
    const std::vector<int16_t> input = adxref::Signal("sweep", 2, 4800, kRate);
    // The last two arguments are the loop's start and end. Lengths count samples per channel: the
    // stereo input holds 9600 values, and the header must report 4800.
    const std::vector<uint8_t> encoded = plat::adx_Encode(input.data(), 4800, 2, kRate, 960, 4000);
    plat::AdxHeader header;
    ASSERT_EQ(plat::adx_ParseHeader(encoded.data(), encoded.size(), &header, nullptr), plat::kAdxOk);
    EXPECT_TRUE(header.loop);
    EXPECT_EQ(header.loop_start, 960u);
    EXPECT_EQ(header.loop_end, 4000u);
    EXPECT_EQ(header.samples, 4800u);
}

TEST(AdxCodec, RefusesMalformedHeadersWithAMessage) {
    const std::vector<int16_t> input = adxref::Signal("sweep", 1, 640, kRate);
    const std::vector<uint8_t> good = plat::adx_Encode(input.data(), 640, 1, kRate, 64, 600);
    struct Case {
        const char* name;
        size_t keep; // bytes kept (0: all)
        size_t at;
        uint8_t value;
        plat::AdxResult expected;
    };
    // A high byte of 0x7F puts the data offset at 32512 or more, far past this small file. 0xFF at
    // 0x25 turns the big-endian loop end 600 (0x00000258) into 0x00FF0258, above the 640 samples.
    // Rows that cut the file write 0x80, the mark's own first byte, so length is their sole
    // damage.
    const Case cases[] = {
        {"empty", 1, 0, 0x80, plat::kAdxTruncated},
        {"cut inside the header", 30, 0, 0x80, plat::kAdxTruncated},
        {"no mark", 0, 0, 0x12, plat::kAdxNotAdx},
        {"data offset past the end", 0, 2, 0x7F, plat::kAdxTruncated},
        {"AHX", 0, 4, 0x11, plat::kAdxAhx},
        {"encoding 2", 0, 4, 0x02, plat::kAdxUnsupported},
        {"block size 9", 0, 5, 9, plat::kAdxUnsupported},
        {"three channels", 0, 7, 3, plat::kAdxUnsupported},
        {"no channels", 0, 7, 0, plat::kAdxUnsupported},
        {"loop end past the samples", 0, 0x25, 0xFF, plat::kAdxBadLoop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        bytes[c.at] = c.value;
        if (c.keep != 0) {
            bytes.resize(c.keep);
        }
        std::string message;
        EXPECT_EQ(plat::adx_ParseHeader(bytes.data(), bytes.size(), nullptr, &message), c.expected);
        EXPECT_FALSE(message.empty());
        std::vector<int16_t> pcm;
        EXPECT_FALSE(plat::adx_DecodeAll(bytes.data(), bytes.size(), nullptr, &pcm, &message));
    }
    std::vector<uint8_t> cut = good;
    // 40 bytes are more than two 18-byte blocks. The header stays whole, so the refusal comes from
    // the missing audio; `pcm` may hold what was decoded before the cut.
    cut.resize(good.size() - 40);
    std::vector<int16_t> pcm;
    std::string message;
    EXPECT_FALSE(plat::adx_DecodeAll(cut.data(), cut.size(), nullptr, &pcm, &message)) << "data cut short";
    EXPECT_LT(pcm.size(), input.size());
}

} // namespace
