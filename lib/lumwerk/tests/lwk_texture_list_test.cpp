/*
 * Loads texture lists from images and packs held in memory, binds them to device stages and writes
 * pixels into them. Load turns the bytes into numbered entries, each a texture with an optional
 * name. Bind then reads a texture state, whose source kind selects the list itself or one found
 * through the global external-texture manager, and puts that list's first texture on the stage.
 * Where a test uses a DeviceLayer, it is declared before the lists, so the lists are destroyed
 * while the device still exists.
 */
#include "common/lwk_texture_list.h"

#include "common/lwk_env.h"
#include "common/lwk_ext_texture.h"
#include "kernel/lwk_texture_state.h"
#include "lwk_texture_testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using lwktest::Bytes;
using lwktest::DeviceLayer;

TEST(LwkTextureState, DefaultsAndCopiedWords) {
    lwktest::ScopedHeaps heaps;
    LwkTextureState state;
    const int32_t defaults[13] = {0, 0, 6, 1, 1, 1, 1, 0, 0, -1, 0, -1, -1};
    for (int k = 0; k < 13; ++k)
        EXPECT_EQ(state.GetWord(k), defaults[k]) << k;
    EXPECT_EQ(state.GetSourceKind(), 0);
    EXPECT_EQ(state.GetSourceId(), -1);
    EXPECT_EQ(state.GetBlend(), 6);
    EXPECT_EQ(state.GetOffsetU(), 0.0f);
    EXPECT_EQ(state.GetOffsetV(), 0.0f);
    EXPECT_EQ(state.GetExtra(), 0);

    // The 9s mark words that the getters below must not pick up: a filter read from word 4 or 6,
    // say, would give 9 in place of 0. Source kind and id come from words 8 and 9.
    const int32_t block[13] = {1, 1, 4, 0, 9, 0, 9, 9, 2, 77, 9, 9, 9};
    LwkTextureState copied(block);
    EXPECT_EQ(copied.GetAddressU(), 1);
    EXPECT_EQ(copied.GetAddressV(), 1);
    EXPECT_EQ(copied.GetBlend(), 4);
    EXPECT_EQ(copied.GetMinFilter(), 0);
    EXPECT_EQ(copied.GetMagFilter(), 0);
    EXPECT_EQ(copied.GetSourceKind(), 2);
    EXPECT_EQ(copied.GetSourceId(), 77);
    EXPECT_EQ(copied.GetOffsetU(), 0.0f) << "the offset starts at 0 whatever the block";
    EXPECT_EQ(copied.GetWord(13), 0);
    EXPECT_EQ(copied.GetWord(-1), 0);
}

TEST(LwTextureList, LoadsOneImageNamedByItsPath) {
    DeviceLayer d;
    ASSERT_EQ(d.created, 1);
    Bytes dds = lwktest::SolidDds(8, 4, 0xFF102030u);
    LwTextureList list;
    ASSERT_EQ(list.Load(dds.data(), dds.size(), "fx\\tex\\spark.DDS"), 1);
    EXPECT_FALSE(list.IsFailed());
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.IsPack(), 0);
    // The path is kept as given, while the lookup below goes by the part after the last separator.
    EXPECT_STREQ(list.GetName(0), "fx\\tex\\spark.DDS");
    EXPECT_EQ(lwktest::Width(list.GetTexture(0)), 8u);
    EXPECT_EQ(lwktest::Height(list.GetTexture(0)), 4u);
    EXPECT_EQ(list.FindByName("spark.DDS"), list.GetTexture(0));

    LwTextureList unnamed;
    ASSERT_EQ(unnamed.Load(dds.data(), dds.size(), nullptr), 1);
    EXPECT_EQ(unnamed.GetName(0), nullptr);
    EXPECT_EQ(unnamed.Load(dds.data(), dds.size(), nullptr), 0) << "a list is loaded once";
}

TEST(LwTextureList, PackLoadsEveryImageWithItsNameInOrderPastOtherChunks) {
    DeviceLayer d;
    ASSERT_EQ(d.created, 1);
    // The pack holds five chunks, of which 0, 2 and 4 are images. Entries count images and not
    // chunks, so blue in chunk 4 becomes entry 2.
    Bytes pack = lwktest::ThreeImagePack();
    LwTextureList list;
    ASSERT_EQ(list.Load(pack.data(), pack.size(), "fx/three.ddm"), 1);
    EXPECT_EQ(list.IsPack(), 1);
    ASSERT_EQ(list.GetCount(), 3);
    const char* names[3] = {"red.dds", "maps\\green.dds", "maps/blue.dds"};
    const uint32_t sizes[3][2] = {{4, 4}, {8, 2}, {2, 2}};
    const uint32_t colors[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(list.GetName(i), names[i]);
        EXPECT_EQ(lwktest::Width(list.GetTexture(i)), sizes[i][0]);
        EXPECT_EQ(lwktest::Height(list.GetTexture(i)), sizes[i][1]);
        std::vector<uint32_t> texels = lwktest::ReadTexels(list.GetTexture(i));
        ASSERT_FALSE(texels.empty());
        EXPECT_EQ(texels[0], colors[i]);
    }
    EXPECT_EQ(list.GetTexture(3), nullptr);
    EXPECT_EQ(list.GetTexture(-1), nullptr);
}

// The stored name loses its folders for the comparison, but the query does not: "green.dds" finds
// the entry named "maps\\green.dds", while the query "maps\\green.dds" finds nothing. Case counts
// too, and an empty or null name has no match.
TEST(LwTextureList, FindByNameComparesTheBareNameExactly) {
    DeviceLayer d;
    ASSERT_EQ(d.created, 1);
    Bytes pack = lwktest::ThreeImagePack();
    LwTextureList list;
    ASSERT_EQ(list.Load(pack.data(), pack.size(), nullptr), 1);
    struct Case {
        const char* name;
        int entry; // -1: none
    } cases[] = {
        {"red.dds", 0}, {"green.dds", 1}, {"blue.dds", 2}, {"maps\\green.dds", -1}, {"GREEN.dds", -1},
        {"maps", -1},   {"", -1},         {"green", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(list.FindByName(c.name), c.entry < 0 ? nullptr : list.GetTexture(c.entry));
    }
    EXPECT_EQ(list.FindByName(nullptr), nullptr);
}

TEST(LwTextureList, MalformedPacksAreRefusedWithoutLeaks) {
    DeviceLayer d;
    ASSERT_EQ(d.created, 1);
    const Bytes good = lwktest::ThreeImagePack();
    const lwktest::PackParts parts(good);
    // Chunks of `good`: 0 red, 1 "DSFN", 2 green, 3 "JUNK", 4 blue.
    const size_t red = parts.ChunkAt(0), green = parts.ChunkAt(2), blue = parts.ChunkAt(4);
    // Several values miss by one byte or wrap. The name block starts at byte 8, so a size of the
    // data minus 7 ends one byte past it, and 0xFFFFFFF8 + 8 is 0 in 32 bits. An image starts 8
    // bytes into its chunk's data, so the chunk size minus 7 is one byte too long for it.
    struct Case {
        const char* what;
        // Edits a copy of the good pack in place. The edits rely on its layout: name block size at
        // byte 4, image count at byte 10, names from byte 32; in an image chunk, the chunk size at
        // +4, the image size at +8 and the image at +16.
        std::function<void(Bytes*)> spoil;
    } cases[] = {
        {"shorter than the 32-byte header", [](Bytes* p) { p->resize(31); }},
        {"name block past the data", [](Bytes* p) { lwktest::PutWord(p, 4, uint32_t(p->size() - 7)); }},
        {"name block size near 4 GiB", [](Bytes* p) { lwktest::PutWord(p, 4, 0xFFFFFFF8u); }},
        {"names not terminated inside the name block",
         [red](Bytes* p) { std::memset(p->data() + 32, 'x', red - 32); }},
        {"name block ending before the header does", [](Bytes* p) { lwktest::PutWord(p, 4, 16); }},
        {"more names counted than the block holds", [](Bytes* p) { (*p)[10] = 40; }},
        {"a chunk past the data", [blue](Bytes* p) { lwktest::PutWord(p, blue + 4, 0x7FFFFFF0u); }},
        {"an image past its chunk",
         [green](Bytes* p) { lwktest::PutWord(p, green + 8, lwktest::Word(*p, green + 4) - 7); }},
        {"an image chunk too small for its header", [green](Bytes* p) {
             lwktest::PutWord(p, green + 4, 4);
         }},
        {"an image chunk cut inside its header at the end of the data", [blue](Bytes* p) {
             lwktest::PutWord(p, blue + 4, 1);
             // Cut to the 8-byte chunk header and the 1 byte it announces: the chunk itself fits
             // the data, but reading its image size word would run past the end.
             p->resize(blue + 9);
             // Asks the vector to give up its spare capacity, so a read past the end leaves the
             // allocation and a memory checker can notice it.
             p->shrink_to_fit();
         }},
        {"an image of 0 bytes", [red](Bytes* p) { lwktest::PutWord(p, red + 8, 0); }},
        {"an image that is no texture", [red](Bytes* p) { std::memcpy(p->data() + red + 16, "JUNK", 4); }},
        {"the data ending before the count", [](Bytes* p) { (*p)[10] = 4; }},
        {"cut after the second image", [blue](Bytes* p) { p->resize(blue); }},
        {"cut inside the last image", [](Bytes* p) { p->resize(p->size() - 4); }},
    };
    // Taken with the device layer up, whose own blocks are part of the count; each case must come
    // back to this number.
    const uint32_t before = d.heaps.BytesInUse();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes pack = good;
        c.spoil(&pack);
        auto* list = new LwTextureList();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->Load(pack.data(), pack.size(), "bad.ddm"), 0);
        EXPECT_TRUE(list->IsFailed());
        delete list;
        // The loader makes a list of its own and has to free it on failure, because the caller
        // gets null and has nothing to release.
        EXPECT_EQ(LwTextureResourceLoad(pack.data(), pack.size(), "bad.ddm"), nullptr);
        EXPECT_EQ(d.heaps.BytesInUse(), before);
    }
    // The untouched pack still loads, so every refusal above is the spoiling's.
    LwTextureList list;
    EXPECT_EQ(list.Load(good.data(), good.size(), nullptr), 1);
}

TEST(LwTextureList, ResourceLoaderScreensAndReleases) {
    DeviceLayer d;
    ASSERT_EQ(d.created, 1);
    // These two differ in the fourth byte alone, and just the one ending in 0xE0 is accepted, so
    // all four bytes matter.
    const uint8_t jpeg_e1[4] = {0xFF, 0xD8, 0xFF, 0xE1};
    const uint8_t jpeg_e0[4] = {0xFF, 0xD8, 0xFF, 0xE0};
    // With a path, the cases rest on its extension and the data may be null. The part after the
    // last dot counts, in upper or lower case, so "a.dds.txt" is refused and "a.b/c.Png" accepted.
    // Without a path the first bytes decide.
    struct Case {
        const void* data;
        size_t size;
        const char* path;
        int accepted;
    } cases[] = {
        {nullptr, 0, "a.DDS", 1},       {nullptr, 0, "a.b/c.Png", 1}, {nullptr, 0, "clip.WMV", 1},
        {nullptr, 0, "a.dds.txt", 0},   {nullptr, 0, "dds", 0},       {nullptr, 0, "a.", 0},
        {"DDS ", 4, nullptr, 1},        {"DDM ", 4, nullptr, 1},      {"BM", 2, nullptr, 1},
        {jpeg_e0, 4, nullptr, 1},       {jpeg_e1, 4, nullptr, 0},     {"DD", 2, nullptr, 0},
        {nullptr, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? c.path : static_cast<const char*>(c.data) ? "data" : "nothing");
        EXPECT_EQ(IsTextureData(c.data, c.size, c.path), c.accepted);
    }

    Bytes dds = lwktest::SolidDds(2, 2, 0xFFFFFFFFu);
    EXPECT_EQ(LwTextureResourceLoad(dds.data(), dds.size(), "a.txt"), nullptr) << "screened out";
    LwTextureList* list = LwTextureResourceLoad(dds.data(), dds.size(), "a.dds");
    ASSERT_NE(list, nullptr);
    // The path is screened on release as well: with a refused extension the call returns 0 and the
    // list stays alive, which the last release of it needs.
    EXPECT_EQ(LwTextureResourceRelease(list, dds.data(), dds.size(), "a.txt"), 0);
    EXPECT_EQ(LwTextureResourceRelease(nullptr, dds.data(), dds.size(), "a.dds"), 0);
    EXPECT_EQ(LwTextureResourceRelease(list, dds.data(), dds.size(), "a.dds"), 1);

    // Without a movie manager a movie path is an image file like any other.
    list = LwTextureResourceLoad(dds.data(), dds.size(), "clip.avi");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetMovieId(), -1);
    EXPECT_EQ(LwTextureResourceRelease(list, dds.data(), dds.size(), "clip.avi"), 1);
}

TEST(LwTextureList, NothingLoadsWithoutTheDeviceLayer) {
    // Heaps alone, with no device layer, so there is memory for the lists but nothing to create
    // textures with.
    lwktest::ScopedHeaps heaps;
    Bytes dds = lwktest::SolidDds(2, 2, 0xFFFFFFFFu);
    LwTextureList list;
    EXPECT_EQ(list.Load(dds.data(), dds.size(), "a.dds"), 0);
    EXPECT_TRUE(list.IsFailed());
    LwTextureList target(2, 16, 16);
    EXPECT_TRUE(target.IsFailed());
}

TEST(LwTextureList, RenderTargetKindsAndTheAdoptingList) {
    DeviceLayer d;
    ASSERT_EQ(d.created, 1);
    // Kinds 2 to 7 make a target and the values around them fail. Kinds 3 and 5 are the R32F ones
    // and also the two that come with a surface, which is what depth says.
    struct Case {
        int kind;
        bool made;
        uint32_t format;
        bool depth;
    } cases[] = {
        {0, false, 0, false},
        {1, false, 0, false},
        {2, true, plat::kGfxFmtA8R8G8B8, false},
        {3, true, plat::kGfxFmtR32F, true},
        {4, true, plat::kGfxFmtA8R8G8B8, false},
        {5, true, plat::kGfxFmtR32F, true},
        {6, true, plat::kGfxFmtA8R8G8B8, false},
        {7, true, plat::kGfxFmtA8R8G8B8, false},
        {8, false, 0, false},
        {-1, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        LwTextureList list(c.kind, 32, 16);
        EXPECT_EQ(list.IsFailed(), !c.made);
        if (!c.made) {
            EXPECT_EQ(list.GetCount(), 0);
            continue;
        }
        plat::GfxSurfaceDesc desc{};
        ASSERT_EQ(list.GetTexture(0)->GetLevelDesc(0, &desc), plat::kGfxOk);
        EXPECT_EQ(desc.format, c.format);
        EXPECT_EQ(desc.width, 32u);
        EXPECT_EQ(desc.height, 16u);
        EXPECT_NE(desc.usage & plat::kGfxUsageRenderTarget, 0u);
        EXPECT_EQ(list.GetSurface() != nullptr, c.depth);
    }

    // The adopting list neither owns nor releases what it is given.
    plat::GfxTexture* texture = nullptr;
    ASSERT_EQ(d.layer()->CreateDynamicTexture(&texture, 4, 4), 1);
    // The second reference is the test's probe. The list goes out of scope with the count at 2, so
    // Release returns 1; had the list released the texture, it would return 0.
    texture->AddRef();
    {
        LwTextureList adopted(texture, nullptr);
        EXPECT_FALSE(adopted.IsFailed());
        EXPECT_EQ(adopted.GetTexture(0), texture);
        EXPECT_EQ(adopted.GetName(0), nullptr);
    }
    EXPECT_EQ(texture->Release(), 1u) << "the list released nothing";
    texture->Release();
    LwTextureList none(nullptr, nullptr);
    EXPECT_TRUE(none.IsFailed());
}

TEST(LwTextureList, EntriesAreAllocatedOnceAndIndicesChecked) {
    lwktest::ScopedHeaps heaps;
    LwTextureList list;
    EXPECT_EQ(list.SetEntry(0, nullptr, "a"), 0) << "no entries yet";
    ASSERT_EQ(list.AllocEntries(2), 1);
    // A second allocation is refused and the count stays 2, so 0 and 1 are the valid indices
    // below.
    EXPECT_EQ(list.AllocEntries(2), 0);
    EXPECT_FALSE(list.IsFailed());
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.SetEntry(1, nullptr, "dir/b.dds"), 1);
    EXPECT_EQ(list.SetEntry(2, nullptr, "c"), 0);
    EXPECT_EQ(list.SetEntry(-1, nullptr, "c"), 0);
    EXPECT_STREQ(list.GetName(1), "dir/b.dds");
    EXPECT_EQ(list.SetEntry(1, nullptr, nullptr), 1);
    EXPECT_EQ(list.GetName(1), nullptr) << "a null name replaces the old one";
}

// Records what Bind asks of the external-texture registry and answers one list for any kind.
class SpyManager : public LwkExtTextureManager {
public:
    LwTextureList* Find(int kind, int32_t id) override {
        asked_kind = kind;
        asked_id = id;
        return answer;
    }
    LwTextureList* answer = nullptr;
    // -100 is none of the kinds tried below, so it can stand for a call that never came.
    int asked_kind = -100;
    int32_t asked_id = -100;
};

TEST(LwTextureList, BindTakesItsSourceFromTheStateKind) {
    DeviceLayer d;
    ASSERT_EQ(d.created, 1);
    LwkEnv* env = new LwkEnv(64, 4);
    ASSERT_NE(env, nullptr);
    LwkSetEnv(env);
    auto* spy = new SpyManager();
    ASSERT_FALSE(spy->IsFailed());
    // The registry is global: Bind reaches the spy through it, so it has to be cleared before the
    // spy is deleted.
    LwkSetExtTextureManager(spy);

    Bytes own = lwktest::SolidDds(4, 4, 0xFF112233u);
    Bytes other = lwktest::SolidDds(2, 2, 0xFF445566u);
    LwTextureList list, external;
    ASSERT_EQ(list.Load(own.data(), own.size(), "own.dds"), 1);
    ASSERT_EQ(external.Load(other.data(), other.size(), "other.dds"), 1);
    spy->answer = &external;

    // Kind 0 uses the list Bind is called on, and kinds 2 to 7 ask the registry, where 7 is looked
    // up as 6. Kinds 1, 8 and -1 have no source, and for them the registry is not asked.
    struct Case {
        int32_t kind;
        int asked; // the kind the registry is asked for; -100 when it is not asked
        LwTextureList* source;
    } cases[] = {
        {0, -100, &list},    {1, -100, nullptr}, {2, 2, &external}, {3, 3, &external}, {4, 4, &external},
        {5, 5, &external},   {6, 6, &external},  {7, 6, &external}, {8, -100, nullptr}, {-1, -100, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // A stage bound before shows that a failed bind unbinds it.
        d.layer()->SetTexture(1, list.GetTexture(0));
        spy->asked_kind = spy->asked_id = -100;
        LwkTextureState state;
        state.SetSourceKind(c.kind);
        state.SetSourceId(31);
        state.SetBlend(4);
        // The two filters get different values and so do the two address modes, so a swapped pair
        // shows up in the sampler checks.
        state.SetMagFilter(0);
        state.SetMinFilter(1);
        state.SetAddressU(1);
        state.SetAddressV(0);
        state.SetOffset(0.25f, 0.5f);
        EXPECT_EQ(list.Bind(&state, 1), c.source ? 1 : 0);
        EXPECT_EQ(spy->asked_kind, c.asked);
        if (c.asked != -100) {
            EXPECT_EQ(spy->asked_id, 31);
        }
        plat::GfxTexture* expected = c.source ? c.source->GetTexture(0) : nullptr;
        // The layer's own record and the device state are both checked, since clearing the stage
        // in just one would leave the two disagreeing.
        EXPECT_EQ(d.layer()->GetStageTexture(1), expected);
        EXPECT_EQ(d.kx.Texture(1), expected);
        if (!c.source)
            continue;
        EXPECT_EQ(d.layer()->GetStageBlend(1), 4);
        EXPECT_EQ(d.kx.SamplerState(1, plat::kSampMagFilter), plat::kGfxTexfPoint);
        EXPECT_EQ(d.kx.SamplerState(1, plat::kSampMinFilter), plat::kGfxTexfLinear);
        EXPECT_EQ(d.kx.SamplerState(1, plat::kSampAddressU), plat::kGfxTaddressClamp);
        EXPECT_EQ(d.kx.SamplerState(1, plat::kSampAddressV), plat::kGfxTaddressWrap);
        uint32_t flags = 0;
        ASSERT_EQ(d.kx.real->GetTextureStageState(1, plat::kTssTextureTransformFlags, &flags), plat::kGfxOk);
        EXPECT_EQ(flags, 2u) << "the offset becomes a texture transform";
    }

    // No source list, or a source without textures: nothing bound.
    spy->answer = nullptr;
    LwkTextureState state;
    state.SetSourceKind(2);
    EXPECT_EQ(list.Bind(&state, 0), 0);
    // A list that was never loaded has no texture 0, so finding a source list is not enough for a
    // bind.
    LwTextureList empty;
    spy->answer = &empty;
    EXPECT_EQ(list.Bind(&state, 0), 0);
    EXPECT_EQ(list.Bind(nullptr, 0), 0);
    EXPECT_EQ(d.layer()->GetStageTexture(0), nullptr);

    // The global pointers are cleared before their objects go. The two lists are locals and are
    // destroyed later, while the device layer still exists.
    LwkSetExtTextureManager(nullptr);
    delete spy;
    LwkSetEnv(nullptr);
    delete env;
}

TEST(LwTextureList, WriteRgb24TurnsBottomUpRowsIntoTexelsWithinTheTexture) {
    DeviceLayer d;
    ASSERT_EQ(d.created, 1);
    plat::GfxTexture* texture = nullptr;
    ASSERT_EQ(d.layer()->CreateDynamicTexture(&texture, 4, 2), 1);
    LwTextureList list;
    ASSERT_EQ(list.AllocEntries(1), 1);
    ASSERT_EQ(list.SetEntryOwned(0, texture, nullptr, 1), 1);

    // Source pixel (x, r) of row r from the bottom: blue 0x10 * r + x, green 0x80 + x, red 0xC0 + r.
    auto image = [](int width, int rows, size_t pitch) {
        // The filler 0xAB stays in the padding after each row, so a writer that took padding for
        // pixels would produce wrong texels.
        Bytes pixels(pitch * size_t(rows), 0xAB);
        for (int r = 0; r < rows; ++r)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = pixels.data() + size_t(r) * pitch + size_t(x) * 3;
                p[0] = uint8_t(0x10 * r + x), p[1] = uint8_t(0x80 + x), p[2] = uint8_t(0xC0 + r);
            }
        return pixels;
    };
    // The same pixel as the texture should hold it, with full alpha: for x = 1 and r = 1 the bytes
    // are 0x11, 0x81 and 0xC1, which gives 0xFFC18111.
    auto texel = [](int x, int r) { return 0xFF000000u | uint32_t(0xC0 + r) << 16 | uint32_t(0x80 + x) << 8 | uint32_t(0x10 * r + x); };
    const uint32_t kUntouched = 0x5A5A5A5Au;

    // A 3 x 2 image fills the left 3 columns; its first row lands in the last texture row.
    lwktest::FillTexels(texture, kUntouched);
    Bytes small = image(3, 2, 9);
    EXPECT_EQ(list.WriteRGB24(small.data(), 3, 2), 0);
    std::vector<uint32_t> texels = lwktest::ReadTexels(texture);
    ASSERT_EQ(texels.size(), 8u);
    const std::vector<uint32_t> expected_small = {texel(0, 1), texel(1, 1), texel(2, 1), kUntouched,
                                                  texel(0, 0), texel(1, 0), texel(2, 0), kUntouched};
    EXPECT_EQ(texels, expected_small);

    // A 6 x 3 frame with padded rows is cut to the texture: its top two rows, left four columns.
    lwktest::FillTexels(texture, kUntouched);
    // A row is 6 * 3 = 18 bytes of pixels and 2 of padding. Source rows 2 and 1 are kept, because
    // row 0 is the bottom one and does not fit in a texture two rows high.
    Bytes large = image(6, 3, 20);
    EXPECT_EQ(list.WriteRGB24Rows(large.data(), 6, 3, 20), 0);
    texels = lwktest::ReadTexels(texture);
    const std::vector<uint32_t> expected_large = {texel(0, 2), texel(1, 2), texel(2, 2), texel(3, 2),
                                                  texel(0, 1), texel(1, 1), texel(2, 1), texel(3, 1)};
    EXPECT_EQ(texels, expected_large);

    // Nothing is written for missing pixels, a short pitch or an empty size.
    lwktest::FillTexels(texture, kUntouched);
    list.WriteRGB24(nullptr, 3, 2);
    // A pitch of 17 is one byte less than the 18 that a row of 6 pixels needs.
    list.WriteRGB24Rows(large.data(), 6, 3, 17);
    list.WriteRGB24(small.data(), 0, 2);
    list.WriteRGB24(small.data(), 3, -1);
    EXPECT_EQ(lwktest::ReadTexels(texture), std::vector<uint32_t>(8, kUntouched));
}

} // namespace
