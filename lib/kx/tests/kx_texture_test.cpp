/*
 * Checks texture records from filter choice through loading and binding to release, against a test
 * device whose sampler states, textures and call log can be read back. The filter tests compare
 * derived values with tables, the list tests write a chunk file and load it back or damage a
 * hand-made one, and the creation tests read uploaded levels back byte by byte. The library keeps
 * the current list and the cached device state between calls, so tests unbind textures before
 * releasing them. Record storage belongs to the test, which hands a buffer to the list calls.
 */
#include "kx/kx_teximage.h"
#include "kx/kx_texture.h"
#include "kx/kx_texture_writer.h"

#include "kx_device_testing.h"
#include "oxmere_testing/capture.h"
#include "platform/gfx_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kxtest;

typedef std::vector<unsigned char> Bytes;

// Bytes in 4-byte aligned storage, as a loader holds a file.
class Aligned {
public:
    // The word count rounds up with at least one spare byte, so 10 bytes take 3 words and 8 bytes
    // also take 3. An empty input still has storage behind data(). The exact byte count is kept
    // apart, because the loader must see the file's size and not the padded one.
    explicit Aligned(const Bytes& bytes) : m_words(bytes.size() / 4 + 1, 0), m_size(bytes.size()) {
        std::memcpy(m_words.data(), bytes.data(), bytes.size());
    }
    unsigned char* data() { return reinterpret_cast<unsigned char*>(m_words.data()); }
    size_t size() const { return m_size; }

private:
    std::vector<uint32_t> m_words;
    size_t m_size;
};

// A list buffer of `count` records.
struct ListBuffer {
    // Dividing by 8 and adding 1 covers sizes that are not a multiple of 8, and 64-bit words give
    // the alignment that pointers in the records need. The buffer has to outlive use of the list
    // made in it.
    explicit ListBuffer(uint32_t count) : words(kxCalcTexListSize(count) / 8 + 1) {}
    void* data() { return words.data(); }
    std::vector<uint64_t> words;
};

// Starts a record outside any list. Unlike a fresh list record, whose user_word_a is -1, each
// field here is zero, so tests set whatever else they rely on.
kxTextureRecord ZeroRecord() {
    kxTextureRecord record;
    std::memset(&record, 0, sizeof record);
    return record;
}

// The data holds the levels one after another, largest first. Problems are reported with EXPECT,
// so a failed write is recorded but the helper still returns what it has.
Bytes DdsImage(uint32_t format, uint32_t width, uint32_t height, uint32_t levels, const Bytes& data) {
    plat::GfxImagePixelFormat pixel{};
    EXPECT_TRUE(plat::GfxImagePixelFormatOf(format, &pixel));
    std::vector<uint8_t> out;
    const char* reason = nullptr;
    EXPECT_TRUE(plat::GfxDdsWrite(width, height, levels, pixel, data.data(), data.size(), &out, &reason))
        << reason;
    return Bytes(out.begin(), out.end());
}

// Since 37 is odd, the values run through all 256 bytes before repeating: 11, 48, 85, 122 and so
// on. With four bytes per texel, 64 texels in a row all differ, so a swapped texel or row in an 8
// x 8 level shows up.
Bytes Ramp(size_t count) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = uint8_t(i * 37 + 11);
    }
    return bytes;
}

// The bytes of one level of a texture, rows packed.
Bytes LevelBytes(GfxTexture* texture, uint32_t level, uint32_t bytes_per_pixel) {
    GfxSurfaceDesc desc{};
    EXPECT_EQ(texture->GetLevelDesc(level, &desc), kGfxOk);
    GfxLockedRect locked{};
    EXPECT_EQ(texture->LockRect(level, &locked, nullptr, kGfxLockReadOnly), kGfxOk);
    Bytes out;
    // The pitch may be larger than a row's texels, so each row starts at row * pitch while just
    // width * bytes_per_pixel bytes are copied. An 8-texel row at 4 bytes gives 32 bytes whatever
    // the pitch. This suits uncompressed formats, where a row is one line of texels.
    for (uint32_t row = 0; row < desc.height; ++row) {
        const unsigned char* at = static_cast<const unsigned char*>(locked.bits) + size_t(row) * locked.pitch;
        out.insert(out.end(), at, at + desc.width * bytes_per_pixel);
    }
    texture->UnlockRect(level);
    return out;
}

uint32_t TextureFormat(GfxTexture* texture) {
    GfxSurfaceDesc desc{};
    EXPECT_EQ(texture->GetLevelDesc(0, &desc), kGfxOk);
    return desc.format;
}

class KxTextureTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can use the device
    // without checking it again.
    void SetUp() override {
        ASSERT_EQ(dev_.created, kGfxOk);
        ASSERT_EQ(dev_.init_result, 0);
    }
    // The filter lock is library state and not part of the fixture, so it is put back to 0 for
    // whichever test runs next.
    void TearDown() override { kxSetTextureFilterLock(0); }
    KxDevice dev_;
};

// ---- filter presets -------------------------------------------------------------------------

TEST(KxTextureFilter, PresetsAndKindsDeriveTheRecordsFilters) {
    struct Case {
        uint32_t preset, kind;
        uint32_t min, mip, anisotropy, mag;
    };
    // Rows 0 to 11 each have their own filters, and kinds 0, 1 and 2 give magnification 1, 2 and
    // 3. Presets from 12 on take the filters of row 0: preset 999 with kind 2 gives 1, 0, 4 and
    // then 3 from the kind.
    const Case cases[] = {
        {0, 0, 1, 0, 4, 1},
        {1, 1, 2, 0, 1, 2},
        {2, 2, 1, 1, 1, 3},
        {3, 0, 1, 2, 1, 1},
        {4, 1, 2, 1, 1, 2},
        {5, 0, 2, 2, 1, 1},
        {6, 2, 3, 0, 2, 3},
        {7, 0, 3, 1, 2, 1},
        {8, 1, 3, 2, 2, 2},
        {9, 2, 3, 0, 4, 3},
        {10, 0, 3, 1, 4, 1},
        {11, 1, 3, 2, 4, 2},
        {12, 0, 1, 0, 4, 1},
        {999, 2, 1, 0, 4, 3},
        // other kinds keep the magnification filter (9 here)
        {5, 3, 2, 2, 1, 9},
        {1, 0xFFFF, 2, 0, 1, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "preset " << c.preset << " kind " << c.kind);
        kxTextureRecord record = ZeroRecord();
        // Kinds 0 to 2 give at most 3, so a 9 found afterwards can only be this value left
        // untouched.
        record.mag_filter = 9;
        kxSetTextureFilter(&record, c.preset, c.kind);
        // The record keeps the number it was asked for even when the filters came from row 0, so
        // 999 stays 999 here.
        EXPECT_EQ(record.filter_preset, uint16_t(c.preset));
        EXPECT_EQ(record.magnification_kind, uint16_t(c.kind));
        EXPECT_EQ(record.min_filter, c.min);
        EXPECT_EQ(record.mip_filter, c.mip);
        EXPECT_EQ(record.max_anisotropy, c.anisotropy);
        EXPECT_EQ(record.mag_filter, c.mag);
    }
}

TEST_F(KxTextureTest, UnitPresetsAndSamplerSettersGoThroughTheCache) {
    struct Case {
        uint32_t preset, kind;
        uint32_t min, mip, anisotropy, mag;
    };
    // Units use a longer table than records do, with different rows from 9 on: preset 9 gives
    // anisotropy 0 here but 4 in a record, and preset 12 has min filter 3 here where a record
    // falls back to row 0. A change to one table must not be copied blindly to the other.
    const Case cases[] = {
        {0, 0, 1, 0, 4, 1},  {5, 1, 2, 2, 1, 2},  {8, 2, 3, 2, 2, 3},
        {9, 0, 3, 0, 0, 1},  {11, 1, 3, 0, 0, 2}, {12, 2, 3, 0, 4, 3},
        {14, 0, 3, 2, 4, 1}, {17, 1, 3, 0, 0, 2}, {18, 2, 1, 0, 4, 3}, // past the table: row 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "preset " << c.preset);
        kxSetTextureFilterPreset(2, c.preset, c.kind);
        EXPECT_EQ(dev_.SamplerState(2, kSampMinFilter), c.min);
        EXPECT_EQ(dev_.SamplerState(2, kSampMipFilter), c.mip);
        EXPECT_EQ(dev_.SamplerState(2, kSampMaxAnisotropy), c.anisotropy);
        EXPECT_EQ(dev_.SamplerState(2, kSampMagFilter), c.mag);
    }
    kxSetTextureFilterPreset(2, 1, 3); // kind 3 leaves magnification alone
    // The 3 was left by the last row of the table, kind 2 on this same unit, so this check depends
    // on the order of the rows.
    EXPECT_EQ(dev_.SamplerState(2, kSampMagFilter), 3u);

    kxSetTextureWrap(5, kGfxTaddressMirror, kGfxTaddressClamp);
    kxSetTextureMaxMipLevel(5, 3);
    const float bias = -0.5f;
    uint32_t bias_bits;
    // The setter takes the float's bit pattern as an integer, as the sampler state stores it. For
    // -0.5f that is 0xBF000000; a plain conversion to an integer would lose the value.
    std::memcpy(&bias_bits, &bias, 4);
    kxSetTextureMipBias(5, bias_bits);
    EXPECT_EQ(dev_.SamplerState(5, kSampAddressU), kGfxTaddressMirror);
    EXPECT_EQ(dev_.SamplerState(5, kSampAddressV), kGfxTaddressClamp);
    EXPECT_EQ(dev_.SamplerState(5, kSampMaxMipLevel), 3u);
    EXPECT_EQ(dev_.SamplerState(5, kSampMipMapLodBias), bias_bits);
    // The log has to be emptied after the first round, or the calls that really set these states
    // would still be in it. What follows repeats the last values given to the same units.
    dev_.ClearLog();
    kxSetTextureWrap(5, kGfxTaddressMirror, kGfxTaddressClamp);
    kxSetTextureFilterPreset(2, 1, 3);
    EXPECT_EQ(dev_.Calls(), std::vector<std::string>{}); // all filtered by the cache
}

// ---- the texture-list payload ---------------------------------------------------------------

TEST(KxTexListData, AWrittenListLoadsIntoAnInstance) {
    // The flags decide what counts, not the values beside them. \"floor\" carries 44 without the
    // flag for word B, so its record gets 0, and its preset 8 and kind 2 give way to the default
    // filter. \"sky\" has no flags, so 55 and 66 are both dropped.
    const kxTexListEntryDesc entries[] = {
        {"wall", KX_TEXLIST_HAS_WORD_A | KX_TEXLIST_HAS_WORD_B, 5, 1, 11, 22},
        {"floor", KX_TEXLIST_DEFAULT_FILTER | KX_TEXLIST_HAS_WORD_A, 8, 2, 33, 44},
        {"sky", 0, 3, 7, 55, 66},
    };
    kxChunkWriter writer;
    const uint32_t payload = kxWriteTexList(&writer, entries, 3);
    ASSERT_NE(payload, KX_WRITER_NO_POSITION);
    Aligned file(writer.Build());
    kxChunkArea area;
    // Relocation fills `area`, which the validating and finding calls below take, so it must come
    // first. The payload gets its own validation before its entries and names are followed.
    ASSERT_EQ(kxRelocateChunkFile(file.data(), file.size(), &area), 1);
    ASSERT_EQ(kxValidateChunkFile(&area), 1);
    void* found = nullptr;
    const uint32_t tag = KX_TAG_NZTL;
    // Tags and outputs are parallel arrays: the chunk found for the first tag is stored through
    // the first pointer, here into `found`.
    void** outputs[] = {&found};
    ASSERT_EQ(kxFindChunks(&area, &tag, outputs, 1), 1);
    const kxTexListData* data = static_cast<const kxTexListData*>(found);
    ASSERT_EQ(static_cast<const void*>(data), area.base + payload);
    ASSERT_EQ(kxValidateTexListData(&area, data), 1);
    ASSERT_EQ(data->count, 3u);
    EXPECT_STREQ(data->entries.get()[1].name.get(), "floor");

    ListBuffer buffer(3);
    kxTexList* list = nullptr;
    kxInitTexListFromData(&list, data, buffer.data());
    ASSERT_EQ(list->count, 3u);
    const kxTextureRecord* r = list->records;
    EXPECT_EQ(r[0].user_word_a, 11); // replaces the -1 of a fresh list
    EXPECT_EQ(r[0].user_word_b, 22);
    EXPECT_EQ(r[0].filter_preset, 5);
    // Preset 5 gives min filter 2 and kind 1 gives magnification 2, the same values as in the
    // table for kxSetTextureFilter.
    EXPECT_EQ(r[0].min_filter, 2u);
    EXPECT_EQ(r[0].mag_filter, 2u);
    // Bit 9: preset 0 (point, no mip filter, anisotropy 4) and point magnification.
    EXPECT_EQ(r[1].user_word_a, 33);
    EXPECT_EQ(r[1].user_word_b, 0);
    EXPECT_EQ(r[1].filter_preset, 0);
    EXPECT_EQ(r[1].magnification_kind, 0);
    EXPECT_EQ(r[1].min_filter, 1u);
    EXPECT_EQ(r[1].mip_filter, 0u);
    EXPECT_EQ(r[1].max_anisotropy, 4u);
    EXPECT_EQ(r[1].mag_filter, 1u);
    EXPECT_EQ(r[2].user_word_a, 0);
    EXPECT_EQ(r[2].user_word_b, 0);
    EXPECT_EQ(r[2].min_filter, 1u);
    EXPECT_EQ(r[2].mip_filter, 2u);
    EXPECT_EQ(r[2].mag_filter, 0u); // kind 7 keeps the cleared filter
    // Loading sets words and filters but creates no texture, so each record stays unbound until
    // something fills it in.
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r[i].texture, nullptr);
    }

    // An empty list is a valid payload too.
    kxChunkWriter empty_writer;
    ASSERT_NE(kxWriteTexList(&empty_writer, nullptr, 0), KX_WRITER_NO_POSITION);
    Aligned empty(empty_writer.Build());
    ASSERT_EQ(kxRelocateChunkFile(empty.data(), empty.size(), &area), 1);
    // The search writes `found` again, so from here it points into `empty` and no longer into the
    // first file.
    ASSERT_EQ(kxFindChunks(&area, &tag, outputs, 1), 1);
    EXPECT_EQ(kxValidateTexListData(&area, static_cast<const kxTexListData*>(found)), 1);
}

// A hand-made data area: the payload at 0, one entry at 8, its name at 28.
struct Area {
    // The 16 words make a 64-byte area. The base must be set before data(), entry() and name() are
    // used, as all three compute their address from it. It points into this object's own vector,
    // so a copied Area would still refer to the first one's bytes.
    Area() : words(16, 0) {
        area.base = reinterpret_cast<unsigned char*>(words.data());
        area.size = 64;
        area.count = 1;
        area.tag = KX_TAG_NZIF;
        data()->count = 1;
        data()->entries.set(entry());
        entry()->name.set(name());
        // Five bytes are the four letters and the terminating zero that the validator looks for.
        std::memcpy(name(), "name", 5);
    }
    kxTexListData* data() { return reinterpret_cast<kxTexListData*>(area.base); }
    kxTexListEntry* entry() { return reinterpret_cast<kxTexListEntry*>(area.base + 8); }
    char* name() { return reinterpret_cast<char*>(area.base + 28); }
    std::vector<uint32_t> words;
    kxChunkArea area;
};

TEST(KxTexListData, PayloadsThatReachOutsideTheAreaAreRefused) {
    oxtest::DebugCapture capture;
    {
        // The unspoiled area has to pass first; otherwise the refusals below could come from the
        // layout itself and not from the damage.
        Area good;
        EXPECT_EQ(kxValidateTexListData(&good.area, good.data()), 1);
    }
    struct Case {
        const char* what;
        void (*spoil)(Area*);
        size_t payload_at;
    };
    // The limits follow from the 64 bytes. Entries take the 20 bytes from 8 to 28, so two would
    // end at 48 but three at 68. The unterminated name fills bytes 28 to 63, leaving no zero
    // before the end. The 8-byte payload placed at 60 would end at 68, while at 64 it starts just
    // past the area.
    const Case cases[] = {
        {"more entries than the area holds", [](Area* a) { a->data()->count = 3; }, 0},
        {"a huge count", [](Area* a) { a->data()->count = 0xFFFFFFFFu; }, 0},
        {"no entries", [](Area* a) { a->data()->entries.set(nullptr); }, 0},
        {"entries before the area", [](Area* a) { a->data()->entries.SetRaw(-64); }, 0},
        {"misaligned entries", [](Area* a) { a->data()->entries.SetRaw(10); }, 0},
        {"no name", [](Area* a) { a->entry()->name.set(nullptr); }, 0},
        {"a name past the area", [](Area* a) { a->entry()->name.SetRaw(4096); }, 0},
        {"an unterminated name", [](Area* a) { std::memset(a->name(), 'x', 64 - 28); }, 0},
        {"a payload outside the area", [](Area*) {}, 64},
        {"a payload across the end", [](Area*) {}, 60},
        {"a misaligned payload", [](Area*) {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a new area, and the capture is cleared after that, so neither the
        // refusal nor the message can be left over from the case before.
        Area a;
        c.spoil(&a);
        capture.Clear();
        const kxTexListData* data = reinterpret_cast<const kxTexListData*>(a.area.base + c.payload_at);
        EXPECT_EQ(kxValidateTexListData(&a.area, data), -1);
        EXPECT_TRUE(capture.Contains("kxValidateTexListData")) << capture.Text();
    }
    EXPECT_EQ(kxValidateTexListData(nullptr, nullptr), -1);
}

// ---- the current list and binding -----------------------------------------------------------

TEST_F(KxTextureTest, IndicesBindTheirRecordsAndOthersUnbind) {
    ListBuffer buffer(2);
    kxTexList* list = nullptr;
    kxInitTexList(&list, 2, buffer.data());
    GfxTexture* textures[2] = {};
    for (GfxTexture*& texture : textures) {
        // The textures come straight from the underlying device and are put into the records by
        // hand, which keeps this test independent of the creation calls. The records then hold the
        // references that kxReleaseTexture gives up at the end.
        ASSERT_EQ(dev_.real->CreateTexture(4, 4, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &texture, nullptr),
                  kGfxOk);
    }
    list->records[0].texture = textures[0];
    list->records[1].texture = textures[1];

    kxTexList* current = nullptr;
    // Setting no list answers -1, and the state it leaves is the one wanted here: nothing current,
    // whatever ran before.
    EXPECT_EQ(kxSetTexList(nullptr), -1);
    EXPECT_EQ(kxGetTexList(&current), -1);
    EXPECT_EQ(kxBindTexListEntry(0, 0), 1); // no list: unbinds
    EXPECT_EQ(dev_.Texture(0), nullptr);

    // Binding through a list also makes it current, which is why the next kxBindTexListEntry finds
    // entry 0 without a kxSetTexList.
    EXPECT_EQ(kxBindTexture(1, list, 1), 1);
    EXPECT_EQ(dev_.Texture(1), textures[1]);
    ASSERT_EQ(kxGetTexList(&current), 1);
    EXPECT_EQ(current, list);
    EXPECT_EQ(kxBindTexListEntry(0, 0), 1);
    EXPECT_EQ(dev_.Texture(0), textures[0]);

    // Indices outside the list unbind; index -1 still makes the list current.
    for (int32_t index : {2, 3, 0x7FFFFFFF, -1, -2}) {
        SCOPED_TRACE(index);
        // Entry 0 is bound again in each round, so the null texture afterwards shows that this
        // index unbound it. The list has two records, which makes 2 the first index past its end.
        EXPECT_EQ(kxBindTexListEntry(0, 0), 1);
        EXPECT_EQ(kxBindTexListEntry(0, index), 1);
        EXPECT_EQ(dev_.Texture(0), nullptr);
    }
    EXPECT_EQ(kxBindTexture(1, nullptr, 0), 1); // clears the current list
    EXPECT_EQ(dev_.Texture(1), nullptr);
    EXPECT_EQ(kxGetTexList(&current), -1);
    // The current list was cleared just above, so finding it again proves that index -1 selects
    // the list although it binds no texture.
    EXPECT_EQ(kxBindTexture(1, list, -1), 1);
    EXPECT_EQ(kxGetTexList(&current), 1);
    EXPECT_EQ(current, list);

    // A list whose records were never created binds null textures.
    ListBuffer fresh_buffer(3);
    kxTexList* fresh = nullptr;
    kxInitTexList(&fresh, 3, fresh_buffer.data());
    // A real texture goes to the unit first; without it, the null read after binding the fresh
    // record would prove nothing.
    EXPECT_EQ(kxBindTexture(3, list, 0), 1);
    EXPECT_EQ(kxBindTexture(3, fresh, 2), 1);
    EXPECT_EQ(dev_.Texture(3), nullptr);
    // Units past the cached stages are refused and change nothing.
    dev_.ClearLog();
    EXPECT_EQ(kxBindTexture(16, list, 0), -1);
    EXPECT_EQ(kxBindTexListEntry(8, 0), -1);
    EXPECT_EQ(dev_.Calls(), std::vector<std::string>{});

    // The units are emptied before the textures are released, so no binding still refers to them.
    // The kxBindTexture call with a null list then clears the current list, which would otherwise
    // point into `buffer` after the test has ended.
    kxSetTexture(0, nullptr);
    kxSetTexture(1, nullptr);
    kxSetTexture(3, nullptr);
    kxBindTexture(0, nullptr, -1);
    EXPECT_EQ(kxReleaseTexture(&list->records[0]), 1);
    EXPECT_EQ(kxReleaseTexture(&list->records[1]), 1);
}

// ---- creation -------------------------------------------------------------------------------

TEST_F(KxTextureTest, ADdsImageBecomesTheRecordsTexture) {
    // 8 x 4 A8R8G8B8 with 3 levels: 8 x 4, 4 x 2, 2 x 1.
    const Bytes levels = Ramp((32 + 8 + 2) * 4);
    // The three levels hold 32, 8 and 2 texels, 168 bytes in all, in the same order in which they
    // are read back and joined below.
    const Bytes image = DdsImage(kGfxFmtA8R8G8B8, 8, 4, 3, levels);
    ListBuffer buffer(1);
    kxTexList* list = nullptr;
    kxInitTexList(&list, 1, buffer.data());
    kxTextureRecord& record = list->records[0];
    // After the image come preset 6, kind 1 and the three user words, then the size that bounds
    // the read. Width and height are not passed: they reach the record from the image.
    ASSERT_EQ(kxCreateTexture(&record, image.data(), 6, 1, 7, 8, 9, uint32_t(image.size())), 1);
    ASSERT_NE(record.texture, nullptr);
    EXPECT_EQ(record.width, 8);
    EXPECT_EQ(record.height, 4);
    EXPECT_EQ(record.user_word_a, 7);
    EXPECT_EQ(record.user_word_b, 8);
    EXPECT_EQ(record.user_word_c, 9);
    EXPECT_EQ(record.filter_preset, 6);
    EXPECT_EQ(record.min_filter, 3u);
    EXPECT_EQ(record.mag_filter, 2u);
    EXPECT_EQ(record.texture->GetLevelCount(), 3u);
    EXPECT_EQ(TextureFormat(record.texture), kGfxFmtA8R8G8B8);
    GfxSurfaceDesc desc{};
    ASSERT_EQ(record.texture->GetLevelDesc(0, &desc), kGfxOk);
    // kxCreateTexture takes neither usage nor pool and ends up with 0 and the default pool;
    // kxCreateTextureEx is the call that lets a caller choose them.
    EXPECT_EQ(desc.pool, kGfxPoolDefault);
    EXPECT_EQ(desc.usage, 0u);
    Bytes uploaded;
    for (uint32_t level = 0; level < 3; ++level) {
        const Bytes bytes = LevelBytes(record.texture, level, 4);
        uploaded.insert(uploaded.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(uploaded, levels);

    EXPECT_EQ(kxBindTextureRecord(0, &record), 1);
    EXPECT_EQ(dev_.Texture(0), record.texture);
    kxSetTexture(0, nullptr);

    GfxTexture* texture = record.texture;
    // The extra reference keeps the texture alive after the record lets go, so its count can still
    // be read: 2 with the record, 1 without. The unit was emptied above so that a binding cannot
    // disturb the count.
    texture->AddRef();
    EXPECT_EQ(RefCount(texture), 2u);
    EXPECT_EQ(kxReleaseTexture(&record), 1);
    EXPECT_EQ(RefCount(texture), 1u); // the record's reference is gone
    texture->Release();
    EXPECT_EQ(record.texture, nullptr);
    EXPECT_EQ(record.user_word_a, -1);
    EXPECT_EQ(record.user_word_b, 0);
    EXPECT_EQ(record.user_word_c, 0);
    EXPECT_EQ(record.min_filter, 0u);
    EXPECT_EQ(record.mag_filter, 0u);
    EXPECT_EQ(record.mip_filter, 0u);
    // Preset 6 set this 2. Release clears the three filters but leaves anisotropy alone, so a
    // reused record carries the old value until a filter is set again.
    EXPECT_EQ(record.max_anisotropy, 2u);    // not reset
    EXPECT_EQ(kxReleaseTexture(&record), 1); // nothing left to release
}

TEST_F(KxTextureTest, RawTwiddledDataIsConvertedAtCreation) {
    // 8 x 8 A8R8G8B8 (format 6) twiddled with 4 levels, as a raw texture file.
    const Bytes rows = Ramp((64 + 16 + 4 + 1) * 4);
    // The 85 texels of the four levels go in as plain rows, and the same rows are expected back,
    // so the comparison is a round trip through the writer and the loader.
    const Bytes file = kxWriteTextureFile(0x7106, 8, 8, 4, rows.data(), rows.size());
    ASSERT_FALSE(file.empty());
    kxTextureRecord record = ZeroRecord();
    // The pixel data after the 64-byte header says nothing of its size or format. The record must
    // take them from the header before creation, which then gets the data and its length without
    // those 64 bytes.
    kxSetTextureRecordHeader(&record, file.data());
    ASSERT_EQ(kxCreateTextureEx(&record, file.data() + 64, 0, 0, 1, 2, 3, uint32_t(file.size() - 64), 0,
                                kGfxPoolManaged),
              1);
    ASSERT_NE(record.texture, nullptr);
    EXPECT_EQ(record.texture->GetLevelCount(), 4u);
    EXPECT_EQ(TextureFormat(record.texture), kGfxFmtA8R8G8B8);
    Bytes uploaded;
    for (uint32_t level = 0; level < 4; ++level) {
        const Bytes bytes = LevelBytes(record.texture, level, 4);
        uploaded.insert(uploaded.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(uploaded, rows);
    // Linear data (kind 0x72) binds with clamped addressing.
    EXPECT_EQ(kxBindTextureRecord(1, &record), 1);
    // This record is twiddled (0x7106), so it is the wrapping case; the clamped one is the 0x7206
    // record below.
    EXPECT_EQ(dev_.SamplerState(1, kSampAddressU), kGfxTaddressWrap);
    kxSetTexture(1, nullptr);
    kxReleaseTexture(&record);

    // No further levels are asked for, so just the first 64 texels, 256 bytes, are written and
    // compared.
    const Bytes linear = kxWriteTextureFile(0x7206, 8, 8, 0, rows.data(), 64 * 4);
    record = ZeroRecord();
    kxSetTextureRecordHeader(&record, linear.data());
    ASSERT_EQ(kxCreateTexture(&record, linear.data() + 64, 1, 0, 0, 0, 0, uint32_t(linear.size() - 64)), 1);
    EXPECT_EQ(LevelBytes(record.texture, 0, 4), Bytes(rows.begin(), rows.begin() + 256));
    EXPECT_EQ(kxBindTextureRecord(1, &record), 1);
    EXPECT_EQ(dev_.SamplerState(1, kSampAddressU), kGfxTaddressClamp);
    EXPECT_EQ(dev_.SamplerState(1, kSampAddressV), kGfxTaddressClamp);
    kxSetTexture(1, nullptr);
    kxReleaseTexture(&record);
}

TEST_F(KxTextureTest, ImagesInFormatsTheDeviceLacksArriveAsRgba8) {
    // One "DXT1" block: colour 0 pure red (5:6:5), colour 1 pure blue, every texel colour 0
    // except the last one, which takes colour 1.
    const Bytes block = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x40};
    // Colours are stored low byte first, so 00 F8 is 0xF800, red, and 1F 00 is 0x001F, blue. Texel
    // indices take two bits each from the low end, so the top pair of the final 0x40, binary 01,
    // gives texel 15 colour 1.
    const Bytes file = kxWriteTextureFile(0x7306, 4, 4, 0, block.data(), block.size());
    kxTextureRecord record = ZeroRecord();
    kxSetTextureRecordHeader(&record, file.data());
    ASSERT_EQ(kxCreateTexture(&record, file.data() + 64, 0, 0, 0, 0, 0, uint32_t(file.size() - 64)), 1);
    ASSERT_NE(record.texture, nullptr);
    EXPECT_EQ(TextureFormat(record.texture), kGfxFmtA8B8G8R8);
    const Bytes texels = LevelBytes(record.texture, 0, 4);
    ASSERT_EQ(texels.size(), 64u);
    // A8B8G8R8 lies in memory as red, green, blue, alpha, so opaque red reads FF 00 00 FF and
    // opaque blue 00 00 FF FF.
    EXPECT_EQ(Bytes(texels.begin(), texels.begin() + 4), (Bytes{0xFF, 0x00, 0x00, 0xFF}));
    EXPECT_EQ(Bytes(texels.end() - 4, texels.end()), (Bytes{0x00, 0x00, 0xFF, 0xFF}));
    kxReleaseTexture(&record);

    // A 16-bit alpha-only layout has no device format either.
    const Bytes alpha = {0x00, 0x00, 0x00, 0xFF, 0x00, 0x80, 0x00, 0x40};
    // Each texel is two bytes and its alpha is the high one: 00 FF becomes 0xFF and 00 80 becomes
    // 0x80. Read back at four bytes per texel, the alphas are bytes 3, 7, 11 and 15.
    const Bytes alpha_file = kxWriteTextureFile(0x720B, 2, 2, 0, alpha.data(), alpha.size());
    record = ZeroRecord();
    kxSetTextureRecordHeader(&record, alpha_file.data());
    ASSERT_EQ(
        kxCreateTexture(&record, alpha_file.data() + 64, 0, 0, 0, 0, 0, uint32_t(alpha_file.size() - 64)), 1);
    EXPECT_EQ(TextureFormat(record.texture), kGfxFmtA8B8G8R8);
    const Bytes a = LevelBytes(record.texture, 0, 4);
    EXPECT_EQ(a[3], 0x00);
    EXPECT_EQ(a[7], 0xFF);
    EXPECT_EQ(a[11], 0x80);
    EXPECT_EQ(a[15], 0x40);
    kxReleaseTexture(&record);
}

TEST_F(KxTextureTest, EmptyTexturesAreMadeForRendering) {
    kxTextureRecord record = ZeroRecord();
    ASSERT_EQ(kxCreateEmptyTexture(&record, 32, 16, 1, kGfxUsageRenderTarget, kGfxFmtA8R8G8B8,
                                   kGfxPoolDefault, 2, 1, 5, 6, 7),
              1);
    ASSERT_NE(record.texture, nullptr);
    EXPECT_EQ(record.width, 32);
    EXPECT_EQ(record.height, 16);
    EXPECT_EQ(record.user_word_a, 5);
    EXPECT_EQ(record.user_word_c, 7);
    // Preset 2 gives mip filter 1, so an empty texture gets its filters in the same way as a
    // loaded one, even with a single level.
    EXPECT_EQ(record.mip_filter, 1u);
    GfxSurfaceDesc desc{};
    ASSERT_EQ(record.texture->GetLevelDesc(0, &desc), kGfxOk);
    EXPECT_EQ(desc.usage, kGfxUsageRenderTarget);
    kxReleaseTexture(&record);
}

// Fails every texture creation once armed, leaving a stray pointer in the output as a device may.
class FailingTextures : public ForwardingDevice {
public:
    using ForwardingDevice::ForwardingDevice;
    GfxResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                            uint32_t pool, GfxTexture** texture, void* shared) override {
        // Calls made before arming are passed on and not counted, so the device can be set up
        // normally and `attempts` holds just the calls that were made to fail.
        if (!armed) {
            return ForwardingDevice::CreateTexture(width, height, levels, usage, format, pool, texture,
                                                   shared);
        }
        ++attempts;
        *texture = reinterpret_cast<GfxTexture*>(uintptr_t(0x1000));
        return kGfxErrOutOfMemory;
    }
    bool armed = false;
    int attempts = 0;
};

// The user pointer is the address of the test's own variable, through which the wrapper is handed
// back. The test merely borrows it to arm and count, and does not delete it.
GfxDevice* WrapFailing(GfxDevice* device, void* user) {
    auto* wrapper = new FailingTextures(device);
    *static_cast<FailingTextures**>(user) = wrapper;
    return wrapper;
}

TEST(KxTextureCreation, FailedCreationLeavesTheRecordWithoutATexture) {
    oxtest::DebugCapture capture;
    FailingTextures* failing = nullptr;
    DeviceOptions options;
    options.wrap = WrapFailing;
    options.wrap_user = &failing;
    KxDevice dev(options);
    ASSERT_EQ(dev.created, kGfxOk);
    ASSERT_NE(failing, nullptr);

    const Bytes image = DdsImage(kGfxFmtA8R8G8B8, 4, 4, 1, Ramp(64));
    kxTextureRecord record = ZeroRecord();
    // Neither this address nor the 0x1000 from the failing device holds an object. A creation call
    // that tried to use or release either would touch an invalid address, so the expected null has
    // to be written without looking at the old pointer.
    const auto stray = reinterpret_cast<GfxTexture*>(uintptr_t(0x2000));

    failing->armed = true;
    record.texture = stray;
    EXPECT_EQ(kxCreateTexture(&record, image.data(), 0, 0, 0, 0, 0, uint32_t(image.size())), -1);
    EXPECT_EQ(record.texture, nullptr);
    // Shows that the failure came from the device and not from an earlier check of the image.
    EXPECT_GE(failing->attempts, 1);
    record.texture = stray;
    EXPECT_EQ(kxCreateEmptyTexture(&record, 8, 8, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(record.texture, nullptr);
    GfxTexture* out = stray;
    EXPECT_EQ(kxCreateTextureFromMemory(image.data(), uint32_t(image.size()), 0, kGfxPoolManaged, &out), -1);
    EXPECT_EQ(out, nullptr);
    // With the device working again, the next refusals must come from the data itself.
    failing->armed = false;

    // Data that is not an image, a truncated image, and raw data of an unsupported pixel format
    // (refused before any device call).
    const Bytes junk(256, 0x33);
    record.texture = stray;
    EXPECT_EQ(kxCreateTexture(&record, junk.data(), 0, 0, 0, 0, 0, uint32_t(junk.size())), -1);
    EXPECT_EQ(record.texture, nullptr);
    EXPECT_EQ(kxCreateTexture(&record, image.data(), 0, 0, 0, 0, 0, uint32_t(image.size() - 1)), -1);
    EXPECT_EQ(record.texture, nullptr);
    // The low byte 0x16 is 22 in decimal, the number looked for in the captured message.
    record.pixel_format = 0x7016;
    record.width = 8;
    record.height = 8;
    record.texture = stray;
    // The count is cleared of the earlier failures and the device armed, because unarmed calls are
    // not counted. A 0 afterwards then means that the device was not asked at all.
    failing->attempts = 0;
    failing->armed = true;
    EXPECT_EQ(kxCreateTexture(&record, junk.data(), 0, 0, 0, 0, 0, uint32_t(junk.size())), -1);
    EXPECT_EQ(record.texture, nullptr);
    EXPECT_EQ(failing->attempts, 0);
    EXPECT_TRUE(capture.Contains("pixel format 22")) << capture.Text();
    // Raw data shorter than its level.
    record.pixel_format = 0x7206;
    // The record is still 8 x 8, and at 4 bytes per texel its level needs 256 bytes; 255 is one
    // short. The device is still armed, so the unchanged count shows that the length is checked
    // first.
    EXPECT_EQ(kxCreateTexture(&record, junk.data(), 0, 0, 0, 0, 0, 255), -1);
    EXPECT_EQ(failing->attempts, 0);
    EXPECT_EQ(kxCreateTexture(nullptr, junk.data(), 0, 0, 0, 0, 0, 256), -1);
}

} // namespace
