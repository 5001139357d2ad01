// The countdown number display's figure and digits, and the raw file's texts and blocks with
// their failures.
#include "ui/raw_file.h"
#include "ui/ui_mgr.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Pins down how the countdown display turns a value into its figure and digits, and how the raw
// file stores texts. The table of values primes each display with 155 first, so a value that is
// ignored can be told from one that is worked out. The raw file tests share a temporary file: a
// CRawFile or WriteBytes fills it, another CRawFile reads it, and Thrown turns an exception into a
// code to compare.
TEST(NumberDisplayTest, ValuesGiveTheFigureAndDigitsFromNineDownToZero) {
    CUINumberDisplay fresh(2);
    EXPECT_EQ(fresh.GetFigure(), 9);
    EXPECT_EQ(fresh.GetTens(), 0);
    EXPECT_EQ(fresh.GetUnits(), 0);
    EXPECT_EQ(fresh.IsVisible(), 1);

    // Each row starts from a display that was given 155 (figure 8, units 8).
    const struct {
        // From 36 up the figure falls as the value grows, reaching 8 at 155 and 0 at 1115. At 35
        // and below the units keep the 8 left by 155, and 3000 leaves both figure and digits
        // alone.
        float value;
        int figure, tens, units;
    } cases[] = {
        {35.0f, 9, 0, 8},   // the figure is 9 again, the digits untouched
        {0.0f, 9, 0, 8},    {-50.0f, 9, 0, 8},
        {36.0f, 9, 0, 9},   {154.9f, 9, 0, 9}, {155.0f, 8, 0, 8},
        {1114.0f, 1, 0, 1}, {1115.0f, 0, 0, 0}, {2000.0f, 0, 0, 0},
        {2435.0f, 0, 0, 0}, {3000.0f, 8, 0, 8}, // above the limit only the value changes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        CUINumberDisplay display(0);
        display.SetValue(155.0f);
        display.SetValue(c.value);
        EXPECT_EQ(display.GetValue(), c.value);
        EXPECT_EQ(display.GetFigure(), c.figure);
        EXPECT_EQ(display.GetTens(), c.tens);
        EXPECT_EQ(display.GetUnits(), c.units);
    }
    CUINumberDisplay display(0);
    // The switch belongs to no single display and is followed at Update; it is put back to 1
    // before the test ends.
    NumberDisplay_SetGameSwitch(0);
    display.Update();
    EXPECT_EQ(display.IsVisible(), 0);
    NumberDisplay_SetGameSwitch(1);
    display.Update();
    EXPECT_EQ(display.IsVisible(), 1);
}

class RawFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/rawfile_XXXXXX";
        // mkstemp fills in the X's in place, so the name has to be a writable array.
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = name;
    }
    void TearDown() override { std::remove(path_.c_str()); }
    void WriteBytes(const std::vector<unsigned char>& bytes) {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // data() of an empty vector may be null, so the write is skipped; opening with "wb" has
        // already cut the file to zero bytes.
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // The code a call throws, or -1 when it returns.
    template <typename Call> static int Thrown(Call call) {
        try {
            call();
        } catch (const FileException& e) {
            return e.GetCode();
        }
        return -1;
    }
    std::string path_;
};

TEST_F(RawFileTest, TextsReadBackWithTheirZeroAndTheEndsAndFaultsThrow) {
    {
        CRawFile out;
        ASSERT_TRUE(out.Open(path_.c_str(), "wb"));
        EXPECT_EQ(out.GetPath(), path_);
        // A text is stored as a 32-bit length that counts the closing zero, then its bytes: "velo"
        // gives 5, a null text 0 with no bytes, an empty one 1.
        out.WriteString("velo");
        out.WriteString(nullptr);
        out.WriteString("");
        const uint32_t word = 7;
        out.Write(&word, sizeof word);
    }
    CRawFile in;
    ASSERT_TRUE(in.Open(path_.c_str(), "rb"));
    char buffer[16] = "junk";
    EXPECT_EQ(in.ReadString(buffer, sizeof buffer), 5u);
    EXPECT_STREQ(buffer, "velo");
    // Refilled so that the empty string seen next proves the null text put a zero into the buffer.
    std::strcpy(buffer, "junk");
    EXPECT_EQ(in.ReadString(buffer, sizeof buffer), 0u); // the null text
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(in.ReadString(buffer, sizeof buffer), 1u); // the empty text, its zero alone
    uint32_t word = 0;
    in.Read(&word, sizeof word);
    EXPECT_EQ(word, 7u);
    // Nothing is left where a length would start, which counts as the end of the file; a plain
    // Read at the same spot reports a short move instead.
    EXPECT_EQ(Thrown([&] { in.ReadString(buffer, sizeof buffer); }), FileException::kEndOfFile);
    EXPECT_EQ(Thrown([&] { in.Read(&word, sizeof word); }), FileException::kShortMove);
    EXPECT_TRUE(in.IsEof());
    in.Close();
    EXPECT_EQ(in.GetPath(), "");
    EXPECT_FALSE(in.Open("/nonexistent/folder/file", "rb"));
}

TEST_F(RawFileTest, BadTextsThrowAndLeaveTheBufferTerminated) {
    const struct {
        const char* name;
        // Four length bytes, lowest first, then the text. The capacity includes the closing zero,
        // so with room for 5 a length of 5 is read and 6 is refused.
        std::vector<unsigned char> bytes;
        size_t capacity;
        int code;
    } cases[] = {
        {"length above the capacity", {6, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0}, 5, FileException::kShortMove},
        {"length at the capacity", {5, 0, 0, 0, 'a', 'b', 'c', 'd', 0}, 5, -1},
        {"a length of 2^32 - 1", {0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}, 64, FileException::kShortMove},
        {"a text without its zero", {4, 0, 0, 0, 'a', 'b', 'c', 'd'}, 16, FileException::kShortMove},
        {"a short text", {9, 0, 0, 0, 'a', 'b'}, 16, FileException::kShortMove},
        {"a partial length", {9, 0}, 16, FileException::kShortMove},
        {"an empty file", {}, 16, FileException::kEndOfFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(c.bytes);
        CRawFile in;
        ASSERT_TRUE(in.Open(path_.c_str(), "rb"));
        char buffer[64];
        // The buffer starts without a zero, so strlen below stops inside the capacity only if
        // ReadString wrote one, even when it threw.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(Thrown([&] { in.ReadString(buffer, c.capacity); }), c.code);
        EXPECT_LT(std::strlen(buffer), c.capacity); // terminated inside the capacity
    }
}

// With RAW_FILE_FUZZ_SEED_DIR set, writes the fuzz target's seeds there with the writer.
TEST_F(RawFileTest, FuzzSeeds) {
    const char* folder = std::getenv("RAW_FILE_FUZZ_SEED_DIR");
    if (folder == nullptr) {
        GTEST_SKIP() << "RAW_FILE_FUZZ_SEED_DIR not set";
    }
    const std::vector<std::vector<const char*>> seeds = {{"velo"}, {nullptr, "", "trek"}, {"a", "bc", "def"}};
    for (size_t i = 0; i < seeds.size(); ++i) {
        CRawFile out;
        // These files stay after the run, since TearDown removes only path_.
        ASSERT_TRUE(out.Open((std::string(folder) + "/texts_" + std::to_string(i)).c_str(), "wb"));
        for (const char* text : seeds[i]) {
            out.WriteString(text);
        }
    }
}

} // namespace
