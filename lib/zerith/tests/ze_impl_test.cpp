// Implementation records: DDS data sizes, the image-data check, texture types for mipmaps,
// texture units made from DDS data, the draw-state words and the pass-mask check; and the
// model-layer reporter.
#include "zerith/ze_impl.h"

#include "kx/kx_draw.h"
#include "kx_device_testing.h"
#include "platform/gfx_image.h"
#include "ze_testing.h"
#include "zerith/ze_container.h"
#include "zerith/ze_model_report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using zetest::Bytes;

// A 128-byte DDS header with the fields the size reads.
Bytes DdsHeader(uint32_t width, uint32_t height, uint32_t mipmaps, bool mipmap_flag, const char* four_cc,
                uint32_t bits) {
    // Starts from zeros, so every field not set below reads as 0, including the four-character
    // code when `four_cc` is null. Height sits before width in the header, the reverse of the
    // parameter order.
    Bytes header(128, 0);
    std::memcpy(header.data(), "DDS ", 4);
    zetest::SetWord(&header, 8, mipmap_flag ? 0x20000u : 0);
    zetest::SetWord(&header, 12, height);
    zetest::SetWord(&header, 16, width);
    zetest::SetWord(&header, 28, mipmaps);
    if (four_cc) {
        std::memcpy(header.data() + 84, four_cc, 4);
    }
    zetest::SetWord(&header, 88, bits);
    return header;
}

TEST(ZeImplTest, DdsDataSizeByLevelsAndFormat) {
    // Sizes are the 128-byte header plus each level. DXT1 at 256 x 256 takes 8 bytes per 4 x 4
    // block: 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 + 8 + 8 = 43704, the last two levels still
    // filling a whole block. Uncompressed 3 x 3 at 24 bits is 27 bytes, rounded up to 28. With the
    // mipmap flag off, the count of 7 is ignored. A format the function does not know gives 0,
    // without even the header.
    const struct {
        const char* name;
        Bytes header;
        uint32_t size;
    } cases[] = {
        {"DXT1 256 with 9 levels", DdsHeader(256, 256, 9, true, "DXT1", 0), 128 + 43704},
        {"32-bit 64 without the mipmap flag", DdsHeader(64, 64, 7, false, nullptr, 32), 128 + 16384},
        {"DXT5 8 x 4 with 4 levels", DdsHeader(8, 4, 4, true, "DXT5", 0), 128 + 32 + 16 + 16 + 16},
        {"24-bit 3 x 3, rows rounded to 4", DdsHeader(3, 3, 0, false, nullptr, 24), 128 + 28},
        {"8-bit 2 x 1 with 3 levels", DdsHeader(2, 1, 3, true, nullptr, 8), 128 + 4 + 4 + 4},
        {"one mipmap counts as one level", DdsHeader(4, 4, 1, true, nullptr, 16), 128 + 32},
        {"unknown code", DdsHeader(4, 4, 0, false, "ATI2", 0), 0},
        {"unknown bit count", DdsHeader(4, 4, 0, false, nullptr, 12), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZeDdsDataSize(c.header.data()), c.size) << c.name;
    }
}

TEST(ZeImplTest, ImageCheckSkipsContainerHeadsAndRefusesOthers) {
    int reported_level = -1;
    int reported_code = -1;
    // A lambda without captures cannot reach the test's locals, but it can use statics, so these
    // pointers carry the addresses across.
    static int* level_out;
    static int* code_out;
    level_out = &reported_level;
    code_out = &reported_code;
    // Has to come before the callback is set, because initialising the reporter clears the
    // callback.
    ZeModelReportInit();
    ZeModelSetReportCallback([](int level, int code) {
        *level_out = level;
        *code_out = code;
    });
    Bytes data(64, 0);
    std::memcpy(data.data(), "DDS ", 4);
    EXPECT_EQ(ZeCheckImage(data.data()), data.data());
    std::memcpy(data.data(), "DSCK", 4);
    // The result points past the 16-byte head. The bytes there are still zero, so what follows a
    // skipped head is not checked for a magic of its own.
    EXPECT_EQ(ZeCheckImage(data.data()), data.data() + 16);
    std::memcpy(data.data(), "PVRT", 4);
    EXPECT_EQ(ZeCheckImage(data.data()), data.data() + 8);
    // Still -1, so none of the three accepted heads raised a report.
    EXPECT_EQ(reported_code, -1);
    std::memcpy(data.data(), "GBIX", 4);
    EXPECT_EQ(ZeCheckImage(data.data()), nullptr);
    EXPECT_EQ(reported_level, 3);
    EXPECT_EQ(reported_code, ZE_MODEL_ERR_BAD_TEXTURE);
    // Drops the callback, whose static pointers would otherwise refer to dead locals once the test
    // returns.
    ZeModelReportInit();
}

TEST(ZeImplTest, TextureTypesFollowTheMipmapCount) {
    zetest::Library library;
    // Indexed by the incoming type. With mipmaps only 0, 1, 6, 9 and 12 change; the variant alters
    // the result for 1, 6, 9 and 12, but not for 0. The mapping does not always reverse: 12
    // becomes 13 with mipmaps, and 13 becomes 9 without.
    const int32_t with[] = {2, 4, 2, 3, 4, 5, 7, 7, 8, 10, 10, 11, 13, 13, 14, 15};
    const int32_t with_variant[] = {2, 5, 2, 3, 4, 5, 8, 7, 8, 11, 10, 11, 14, 13, 14, 15};
    const int32_t without[] = {0, 1, 0, 0, 1, 1, 6, 6, 6, 9, 9, 9, 12, 9, 9, 15};
    for (int32_t type = 0; type < 16; ++type) {
        EXPECT_EQ(ZeAdjustTextureType(type, 1), with[type]) << type;
        EXPECT_EQ(ZeAdjustTextureType(type, 0), without[type]) << type;
    }
    ZeSetTextureVariant(1);
    for (int32_t type = 0; type < 16; ++type) {
        EXPECT_EQ(ZeAdjustTextureType(type, 1), with_variant[type]) << type;
    }
}

TEST(ZeImplTest, TextureUnitFromDdsData) {
    // Declared before the library so that it is destroyed after it.
    kxtest::KxDevice device;
    zetest::Library library;
    plat::GfxImagePixelFormat pixel{};
    ASSERT_TRUE(plat::GfxImagePixelFormatOf(plat::kGfxImageFmtA8R8G8B8, &pixel));
    // Four levels at 4 bytes a pixel: 128 + 32 + 8 + 4 = 172 bytes, which makes 300 with the DDS
    // header.
    std::vector<uint8_t> pixels(8 * 4 * 4 + 4 * 2 * 4 + 2 * 1 * 4 + 4, 0x80);
    std::vector<uint8_t> dds;
    ASSERT_TRUE(plat::GfxDdsWrite(8, 4, 4, pixel, pixels.data(), pixels.size(), &dds, nullptr));

    ZeTexUnitRecord unit;
    ZeTexUnitInit(&unit);
    EXPECT_EQ(unit.type, 1);
    EXPECT_EQ(unit.created_type, -1);
    // A type of -1 keeps the unit's own type, 1 from the initialisation. The data holds four
    // levels, yet the created type stays 1 until mipmaps are asked for.
    ASSERT_EQ(ZeTexUnitFromImage(&unit, dds.data(), nullptr, -1, 3), 1);
    ASSERT_NE(unit.record, nullptr);
    EXPECT_NE(unit.record->texture, nullptr);
    EXPECT_EQ(unit.width, 8u);
    EXPECT_EQ(unit.height, 4u);
    EXPECT_EQ(unit.type, 1);
    EXPECT_EQ(unit.created_type, 1);
    EXPECT_EQ(unit.created_format, 3);
    EXPECT_EQ(ZeDdsDataSize(dds.data()), uint32_t(dds.size()));

    // The mipmapped variant of the type.
    ASSERT_EQ(ZeTexUnitSetMipmaps(&unit, dds.data()), 1);
    // Type 1 maps to 4 with mipmaps while the texture variant is off; with it on the table gives
    // 5.
    EXPECT_EQ(unit.created_type, 4);
    ZeTexUnitRelease(&unit);
    EXPECT_EQ(unit.record, nullptr);
    EXPECT_EQ(unit.created_type, -1);

    Bytes bad(128, 0);
    std::memcpy(bad.data(), "XXXX", 4);
    // Reuses the released unit, so a refused image must leave the record null.
    EXPECT_EQ(ZeTexUnitFromImage(&unit, bad.data(), nullptr, 1, 1), 0);
    EXPECT_EQ(unit.record, nullptr);
}

TEST(ZeImplTest, DrawStateWordsAndStatistics) {
    zetest::Library library;
    EXPECT_EQ(ZeGetDrawFlags(), 0x307u);
    EXPECT_EQ(ZeGetMaterialFlags(), 0xF0000u);
    EXPECT_EQ(ZeGetOpaquePass(), 1);
    EXPECT_EQ(ZeGetCulling(), 1);
    EXPECT_EQ(ZeGetPassMaskCheck(), 0);
    // The first argument masks the old word, the second supplies new bits: 0x307 & ~7 = 0x300,
    // then 2 gives 0x302.
    ZeModifyDrawFlags(~7u, 2);
    EXPECT_EQ(ZeGetDrawFlags(), 0x302u);
    // Bit 33 needs the 64-bit operand; shifting a 32-bit 1 that far is undefined.
    ZeModifyMaterialFlags(~uint64_t(0xF0000), uint64_t(1) << 33);
    EXPECT_EQ(ZeGetMaterialFlags(), uint64_t(1) << 33);

    // Unchanged by the call above, so the default material bits are held apart from the current
    // material flags.
    EXPECT_EQ(ZeGetDefaultMaterialBits(), 0xF0000u);
    // Each field keeps two bits, so 6 is stored as 2. The first lands at bit 16 and the second at
    // bit 18: 0x10000 + 0x80000 = 0x90000.
    ZeSetDefaultMaterialFields(1, 6);
    int32_t a = -1, b = -1;
    ZeGetDefaultMaterialFields(&a, &b);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(ZeGetDefaultMaterialBits(), 0x90000u);

    ZeClearStats();
    ZeDrawStats stats{{1, 2, 3, 4, 5, 6, 7, 8, 9}};
    ZeAddStats(&stats);
    // Adding twice shows that counters accumulate: the last becomes 9 + 9 = 18 and the fifth 5 + 5
    // = 10.
    ZeAddStats(&stats);
    ZeDrawStats out{};
    ZeGetStats(&out);
    EXPECT_EQ(out.counters[8], 18);
    EXPECT_EQ(ZeGetStatsFifth(), 10);
}

TEST(ZeImplTest, ObjectStatisticsAreTheModelLibrarysTotals) {
    zetest::Library library;
    kxObjectDesc desc = zetest::OneTriangleObject();
    desc.stat_word52 = 4;
    desc.stat_word64 = 6;
    const Bytes file = zetest::ModelFile(desc);
    ZeModel model(file.data(), file.size(), 0);
    ASSERT_TRUE(model.IsReady());
    // The 4 and the 6 come from the two descriptor words set above; the fifth counter, 3, is the
    // index count.
    const int32_t one[9] = {1, 1, 2, 4, 3, 1, 1, 1, 6};
    EXPECT_EQ(
        std::vector<int32_t>(model.GetInstance()->stats.counters, model.GetInstance()->stats.counters + 9),
        std::vector<int32_t>(one, one + 9));
    EXPECT_EQ(model.GetIndexCount(), 3);

    // The totals count hidden meshes too; a mask selecting no set counts only the object's header.
    const uint32_t hidden[2] = {1, 1};
    // Expected values are the single-object counters times 3, the last argument of the call. Mask
    // 0x204 zeroes the second, fifth, sixth and seventh counters and leaves the rest.
    const struct {
        uint32_t mask;
        const uint32_t* hide_flags;
        int32_t expected[9];
    } cases[] = {
        {KX_TYPE_MASK_ALL, nullptr, {3, 3, 6, 12, 9, 3, 3, 3, 18}},
        {KX_TYPE_MASK_ALL, hidden, {3, 3, 6, 12, 9, 3, 3, 3, 18}},
        {0x101, nullptr, {3, 3, 6, 12, 9, 3, 3, 3, 18}},
        {0x204, nullptr, {3, 0, 6, 12, 0, 0, 0, 3, 18}},
    };
    for (const auto& c : cases) {
        ZeClearStats();
        ZeCountObjectStats(model.GetObject(), c.hide_flags, c.mask, 3);
        ZeDrawStats totals{};
        ZeGetStats(&totals);
        EXPECT_EQ(std::vector<int32_t>(totals.counters, totals.counters + 9),
                  std::vector<int32_t>(c.expected, c.expected + 9))
            << std::hex << c.mask;
        EXPECT_EQ(ZeGetStatsFifth(), c.expected[4]);
    }
    // Cleared first, so the 0 below shows that a null object adds nothing.
    ZeClearStats();
    ZeCountObjectStats(nullptr, nullptr, KX_TYPE_MASK_ALL, 3);
    EXPECT_EQ(ZeGetStatsFifth(), 0);
}

TEST(ZeImplTest, PassMaskRefusesLayersOutsideTheTranslucentPass) {
    zetest::Library library;
    kxObject object{};
    object.flags = 7;
    ZeModelInstance instance{};
    instance.object = &object;
    ZeSetPassMaskCheck(1);
    ZeSetOpaquePass(0);
    ZeModifyDrawFlags(~7u, 2);
    // Refused here because the object's 7 has bits 1 and 4, which the low draw bits, now 2, lack.
    EXPECT_EQ(ZePassMaskAllows(&instance), 0);
    object.flags = 2;
    EXPECT_EQ(ZePassMaskAllows(&instance), 1);
    // Back to the refused value, so that the opaque pass alone accounts for the next result; the
    // last case isolates the check switch in the same way.
    object.flags = 7;
    ZeSetOpaquePass(1);
    EXPECT_EQ(ZePassMaskAllows(&instance), 1);
    ZeSetOpaquePass(0);
    ZeSetPassMaskCheck(0);
    EXPECT_EQ(ZePassMaskAllows(&instance), 1);
}

// At namespace scope so the captureless callback can append to it. It outlives the test, hence the
// clear before use.
std::vector<std::pair<int, int>> g_reports;

TEST(ZeModelReportTest, TableAndCallback) {
    ZeModelReportInit();
    EXPECT_EQ(ZeModelGetReportLevel(), 3);
    EXPECT_STREQ(ZeModelReportMessage(1), "Bad compiler setting.");
    EXPECT_STREQ(ZeModelReportMessage(18), "Stack overflowed.Bad texture id.");
    EXPECT_STREQ(ZeModelReportMessage(69), "Pellowen Buffer is not enough.");
    EXPECT_STREQ(ZeModelReportMessage(33), "Doublebuffer re-enter."); // shares a bucket with 1 and 65
    // Codes 1, 33 and 65 each return their own text, so a lookup has to compare the code and not
    // stop at the bucket's first entry.
    EXPECT_STREQ(ZeModelReportMessage(65), "Bad Ik data.");
    // Codes without an entry give null rather than an empty string.
    EXPECT_EQ(ZeModelReportMessage(70), nullptr);
    EXPECT_EQ(ZeModelReportMessage(0), nullptr);

    ZeModelReport(3, 8); // no callback: nothing
    g_reports.clear();
    ZeModelSetReportCallback([](int level, int code) { g_reports.push_back({level, code}); });
    ZeModelReport(2, 54);
    EXPECT_EQ(g_reports, (std::vector<std::pair<int, int>>{{2, 54}}));
    ZeModelReportInit(); // clears the callback
    ZeModelReport(2, 54);
    EXPECT_EQ(g_reports.size(), 1u);
    ZeModelReportClear();
    EXPECT_EQ(ZeModelReportMessage(1), nullptr);
    // Refills the table just emptied, for tests that run later in the same process.
    ZeModelReportInit();
}

} // namespace
