// The texture-file loader over raw "GBIX" files written with the model library's writer, on the
// recording device.
#include "kx/kx_g20/hxl_texture_file.h"

#include "kx/kx_texture_writer.h"
#include "kx_device_testing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// 4 x 4 A8R8G8B8 texels, linear rows (format kind 0x72).
constexpr uint32_t kFormat = 0x7206;

// The 4 x 4 texels of 4 bytes make 64 bytes. Byte i holds i * 3 + 1, from 1 up to 190 at i = 63,
// so the values never wrap and no two are alike; a shifted or swapped row shows up in a
// comparison.
Bytes Texels() {
    Bytes texels(64);
    for (size_t i = 0; i < texels.size(); ++i) {
        texels[i] = uint8_t(i * 3 + 1);
    }
    return texels;
}

// Gives the texels of level 0 packed without row padding, so that they compare directly with
// Texels(). A null texture, or a failed description or lock, gives an empty vector, which fails
// the comparison without touching the texture further.
Bytes ReadLevel0(plat::GfxTexture* texture) {
    Bytes out;
    plat::GfxSurfaceDesc desc{};
    if (texture == nullptr || texture->GetLevelDesc(0, &desc) != plat::kGfxOk) {
        return out;
    }
    plat::GfxLockedRect locked{};
    if (texture->LockRect(0, &locked, nullptr, plat::kGfxLockReadOnly) != plat::kGfxOk) {
        return out;
    }
    for (uint32_t row = 0; row < desc.height; ++row) {
        // A locked row may be longer than its texels: the row start is stepped by the pitch, while
        // only width * 4 bytes (16 here) are copied.
        const auto* at = static_cast<const unsigned char*>(locked.bits) + size_t(row) * size_t(locked.pitch);
        out.insert(out.end(), at, at + desc.width * 4);
    }
    texture->UnlockRect(0);
    return out;
}

// Each test gets its own temporary directory, which is also set as the loader's texture directory,
// so entries can give bare file names. Files must be made through Write, because the directory can
// only be removed once they are gone.
class HxlTextureFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/hxl_texture_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        HxlSetTextureDir((dir_ + "/").c_str());
    }
    void TearDown() override {
        // The texture directory is state outside the fixture and would otherwise go on naming a
        // directory that is about to be removed.
        HxlSetTextureDir(nullptr);
        for (const std::string& name : written_) {
            std::remove((dir_ + "/" + name).c_str());
        }
        std::remove(dir_.c_str());
    }
    void Write(const std::string& name, const Bytes& bytes) {
        FILE* file = std::fopen((dir_ + "/" + name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::fclose(file);
        // TearDown deletes exactly the names recorded here.
        written_.push_back(name);
    }
    // A record with a null texture, so that the null checks after a refused load start from a
    // known state.
    static kxTextureRecord Zero() {
        kxTextureRecord record;
        std::memset(&record, 0, sizeof record);
        return record;
    }

    // Declared first and so destroyed last, after the other members; it exists through SetUp, the
    // test and TearDown.
    kxtest::KxDevice kx_;
    std::string dir_;
    std::vector<std::string> written_;
};

} // namespace

TEST_F(HxlTextureFileTest, ImageOffsetsAndRefusals) {
    const Bytes texels = Texels();
    const Bytes near = kxWriteTextureFile(kFormat, 4, 4, 0, texels.data(), texels.size(), false);
    const Bytes far = kxWriteTextureFile(kFormat, 4, 4, 0, texels.data(), texels.size(), true);
    // The last argument of the writer moves the image: the 64 bytes of texels start at byte 64 in
    // one file and at byte 2048 in the other.
    ASSERT_EQ(near.size(), 64u + 64u);
    ASSERT_EQ(far.size(), 2048u + 64u);
    uint32_t word52;
    std::memcpy(&word52, far.data() + 52, 4);
    ASSERT_EQ(word52, 0u);
    Write("near.tex", near);
    Write("far.tex", far);
    // Half the texels: a loader handed the whole file size would read past the file.
    Write("far_short.tex", Bytes(far.begin(), far.begin() + 2048 + 32));
    // Shorter than its image offset.
    Write("far_cut.tex", Bytes(far.begin(), far.begin() + 1000));
    // 40 bytes end inside the 64 bytes that come before the image.
    Write("header_only.tex", Bytes(near.begin(), near.begin() + 40));

    struct Case {
        const char* name;
        int result;
        bool texels;
    } cases[] = {
        {"near.tex", 1, true},        {"far.tex", 1, true},       {"far_short.tex", -1, false},
        {"far_cut.tex", -1, false},   {"header_only.tex", -1, false}, {"missing.tex", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kxTextureRecord record = Zero();
        const HxlTextureFileEntry entry{0, c.name, 0, 0, 0, 0};
        EXPECT_EQ(HxlLoadTextureFile(&record, &entry), c.result);
        if (c.texels) {
            EXPECT_EQ(record.width, 4);
            EXPECT_EQ(ReadLevel0(record.texture), texels);
        } else {
            EXPECT_EQ(record.texture, nullptr);
        }
        // This runs after refused loads too, where the record still holds no texture.
        kxReleaseTexture(&record);
    }
}

// Every case loads the same file with the same entry values 3, 1, 77 and 9, so only the flags can
// change the record. Without flags the filter values 3 and 1 are taken and both words stay 0;
// HXL_TEXTURE_NO_FILTER zeroes the filter pair, and each option flag lets its own value through,
// 77 into user_word_a or 9 into user_word_b.
TEST_F(HxlTextureFileTest, EntryFlagsChooseTheOptions) {
    const Bytes texels = Texels();
    Write("t.tex", kxWriteTextureFile(kFormat, 4, 4, 0, texels.data(), texels.size()));
    struct Case {
        uint32_t flags;
        uint16_t preset, magnification;
        int32_t wordA, wordB;
    } cases[] = {
        {0, 3, 1, 0, 0},
        {HXL_TEXTURE_NO_FILTER, 0, 0, 0, 0},
        {HXL_TEXTURE_USE_OPTION32, 3, 1, 77, 0},
        {HXL_TEXTURE_USE_OPTION16 | HXL_TEXTURE_NO_FILTER, 0, 0, 0, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        kxTextureRecord record = Zero();
        const HxlTextureFileEntry entry{c.flags, "t.tex", 3, 1, 77, 9};
        ASSERT_EQ(HxlLoadTextureFile(&record, &entry), 1);
        EXPECT_EQ(record.filter_preset, c.preset);
        EXPECT_EQ(record.magnification_kind, c.magnification);
        EXPECT_EQ(record.user_word_a, c.wordA);
        EXPECT_EQ(record.user_word_b, c.wordB);
        EXPECT_EQ(record.user_word_c, 1);
        kxReleaseTexture(&record);
    }

    // No file: the parameters only; the name is never opened.
    kxTextureRecord record = Zero();
    // Neither option flag is set, yet both words are filled: without a file the entry's values are
    // taken as they are.
    const HxlTextureFileEntry none{HXL_TEXTURE_NO_FILE, "does-not-exist.tex", 3, 1, 1234, 56};
    EXPECT_EQ(HxlLoadTextureFile(&record, &none), 1);
    EXPECT_EQ(record.user_word_a, 1234);
    EXPECT_EQ(record.user_word_b, 56);
    EXPECT_EQ(record.texture, nullptr);
}

// The missing file stands between two good ones. The answer is -1, record 0 keeps its texture and
// record 2 is not reached, so the caller still has to release the list after a failure.
TEST_F(HxlTextureFileTest, ListsStopAtTheFirstFailure) {
    const Bytes texels = Texels();
    Write("t.tex", kxWriteTextureFile(kFormat, 4, 4, 0, texels.data(), texels.size()));
    const HxlTextureFileEntry entries[3] = {
        {0, "t.tex", 0, 0, 0, 0}, {0, "missing.tex", 0, 0, 0, 0}, {0, "t.tex", 0, 0, 0, 0}};
    // 64-bit words give the list its alignment, and the + 1 covers a size that is no multiple of
    // 8: 20 bytes would give 3 words, 24 bytes. The buffer has to outlive the list.
    std::vector<uint64_t> buffer(kxCalcTexListSize(3) / 8 + 1, 0);
    kxTexList* list = nullptr;
    kxInitTexList(&list, 3, buffer.data());
    const HxlTextureListDesc description{3, entries};
    EXPECT_EQ(HxlLoadTextureFiles(list->records, &description), -1);
    EXPECT_NE(list->records[0].texture, nullptr);
    EXPECT_EQ(list->records[2].texture, nullptr);
    // Releasing copes with a partly loaded list, and below with a null one; both answer 1.
    EXPECT_EQ(HxlReleaseTextureFiles(list), 1);
    EXPECT_EQ(list->records[0].texture, nullptr);
    EXPECT_EQ(HxlReleaseTextureFiles(nullptr), 1);
}
