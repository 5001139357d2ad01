// AIX files: FFmpeg's demuxer and decoder read our tracks as our reader does; files that do not
// hold together are refused.
#include "platform/aix_format.h"

#include "platform/adx_codec.h"
#include "platform/stream_kit.h"

#include "adx_reference_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kRate = 48000;

// The tracks share a rate but differ in channel count and length, so mixed-up tracks would show
// and one runs out before the other. Neither 10000 nor 7000 is a multiple of 32, so both end in a
// partly filled block.
std::vector<std::vector<uint8_t>> TwoTracks() {
    const std::vector<int16_t> sweep = adxref::Signal("sweep", 2, 10000, kRate);
    const std::vector<int16_t> noise = adxref::Signal("noise", 1, 7000, kRate);
    return {plat::adx_Encode(sweep.data(), 10000, 2, kRate), plat::adx_Encode(noise.data(), 7000, 1, kRate)};
}

// Tracks go through aix_Write and come back by two routes: aix_Read, then our ADX decoder, and
// FFmpeg's demuxer and decoder. Comparing decoded samples rather than bytes leaves the stored
// streams free to differ where the sound does not.
TEST(AixFormat, FfmpegReadsOurTracksAsOurReaderDoes) {
    const std::vector<std::vector<uint8_t>> tracks = TwoTracks();
    std::string message;
    const std::vector<uint8_t> aix = plat::aix_Write(tracks, &message);
    ASSERT_FALSE(aix.empty()) << message;
    std::vector<std::vector<uint8_t>> read;
    ASSERT_TRUE(plat::aix_Read(aix.data(), aix.size(), &read, &message)) << message;
    ASSERT_EQ(read.size(), 2u);
    const std::string path = adxref::TempPath("two.aix");
    adxref::WriteFile(path, aix);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        std::vector<int16_t> ours;
        std::vector<int16_t> original;
        plat::AdxHeader header;
        ASSERT_TRUE(plat::adx_DecodeAll(read[i].data(), read[i].size(), &header, &ours, &message)) << message;
        ASSERT_TRUE(plat::adx_DecodeAll(tracks[i].data(), tracks[i].size(), nullptr, &original, nullptr));
        EXPECT_EQ(ours, original) << "the track comes back whole";
        int channels = 0;
        // The stream number is the track's index, so this also checks that the file keeps the
        // tracks in order.
        std::vector<int16_t> theirs = adxref::FfmpegDecode(path, "aix", &channels, int(i));
        EXPECT_EQ(channels, header.channels);
        ASSERT_GE(theirs.size(), ours.size());
        // Drops the padding of the last block; the check above rules out growth.
        theirs.resize(ours.size());
        EXPECT_EQ(theirs, ours);
    }
    std::remove(path.c_str());
}

TEST(AixFormat, RefusesFilesThatDoNotHoldTogether) {
    const std::vector<uint8_t> good = plat::aix_Write(TwoTracks());
    ASSERT_FALSE(good.empty());
    struct Case {
        const char* name;
        // When nonzero, the file is just cut to this length, and `at` and `value` go unused.
        size_t keep;
        size_t at;
        uint8_t value;
    };
    // The numbers are big-endian, so 0x7F in a top byte makes an offset or size of about 2 GB. In
    // the rate row, 48000 is 0x0000BB80, and replacing its third byte gives 0x00001180, or 4480,
    // which no longer agrees with the track's own header.
    const Case cases[] = {
        {"truncated header", 16, 0, 0},
        {"truncated chunk", 0x800 + 40, 0, 0},
        {"no mark", 0, 0, 'X'},
        {"first chunk past the end", 0, 4, 0x7F},
        {"no segment", 0, 25, 0},
        {"too many tracks", 0, 0x40, 9},
        {"no tracks", 0, 0x40, 0},
        {"header chunk mark", 0, 0x800, 'Z'},
        {"header chunk size past the end", 0, 0x804, 0x7F},
        {"track table rate differs", 0, 0x48 + 2, 0x11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        if (c.keep != 0) {
            bytes.resize(c.keep);
        } else {
            bytes[c.at] = c.value;
        }
        std::vector<std::vector<uint8_t>> tracks;
        std::string message;
        EXPECT_FALSE(plat::aix_Read(bytes.data(), bytes.size(), &tracks, &message));
        EXPECT_FALSE(message.empty());
    }
    std::string message;
    // The writer reports failure by an empty result, here for an empty track list and then for ten
    // zero bytes that lack the ADX mark.
    EXPECT_TRUE(plat::aix_Write({}, &message).empty());
    EXPECT_TRUE(plat::aix_Write({std::vector<uint8_t>(10, 0)}, &message).empty()) << "no ADX stream";
}

} // namespace
