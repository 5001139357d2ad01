// The texture system, texture units, texture lists, render surfaces and frame buffers on the
// OpenGL device.
#include "ze_texture_testing.h"

#include "oxmere_testing/capture.h"
#include "zerith/ze_model_report.h"
#include "zerith/ze_renderstate.h"
#include "zerith/ze_texture.h"
#include "zerith/ze_texture_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace plat;
using Bytes = std::vector<unsigned char>;

// Every test gets its own library and system through `lib_`, so unit counts start at zero and a
// switch such as deferred creation cannot leak into the next test. The helpers build the input
// container and draw a texture so that its texels can be read back from the back buffer.
class ZeTextureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a library
        // without a device. The capture is cleared last, so the tests only see messages they cause
        // themselves.
        ASSERT_EQ(lib_.created, kGfxOk);
        ASSERT_EQ(lib_.init_result, 1);
        capture_.Clear();
    }

    // A "DDM " container of three solid images: red 4 x 4, green 8 x 2 (two levels), blue 2 x 2.
    Bytes ThreeImages() {
        // The three sizes and colours differ so that a mixed-up index shows in a record's width
        // and height as well as in a sampled pixel. Only the green image has a second mip level.
        images_ = {zetest::SolidDds(4, 4, 0xFFFF0000u), zetest::SolidDds(8, 2, 0xFF00FF00u, 2),
                   zetest::SolidDds(2, 2, 0xFF0000FFu)};
        ZeTextureImageRef refs[3];
        // The refs only point into `images_`, so that vector must stay unchanged until the
        // container is written. Tests also use `images_` afterwards as single DDS files, and
        // another call to this helper replaces its contents.
        for (int i = 0; i < 3; ++i)
            refs[i] = ZeTextureImageRef{images_[i].data(), images_[i].size()};
        return ZeWriteDdmContainer(refs, nullptr, 3);
    }

    // Samples `texture` point filtered over pixels [0, w) x [0, h) of the back buffer.
    void Draw(GfxBaseTexture* texture, float w, float h) {
        struct Vertex {
            float x, y, z, rhw;
            uint32_t color;
            float u, v;
        };
        // The offsets mirror Vertex: four floats end at byte 16, the colour at 20 and the two
        // texture coordinates at 28, which is the stride passed as sizeof(Vertex). A change to the
        // struct has to be repeated here.
        static const GfxVertexElement elements[] = {{0, 0, kDeclTypeFloat4, 0, kDeclUsagePositionT, 0},
                                                    {0, 16, kDeclTypeColor, 0, kDeclUsageColor, 0},
                                                    {0, 20, kDeclTypeFloat2, 0, kDeclUsageTexCoord, 0},
                                                    kGfxDeclEnd};
        GfxVertexDeclaration* decl = nullptr;
        ASSERT_EQ(lib_.device->CreateVertexDeclaration(elements, &decl), kGfxOk);
        // Pre-transformed vertices address pixel centres at whole numbers, so the quad is moved by
        // half a pixel. With w = 8 it spans -0.5 to 7.5, and pixel 0 samples u = 0.5 / 8, the
        // centre of texel 0. Without the shift, samples would fall on texel borders.
        const float l = -0.5f, t = -0.5f, r = w - 0.5f, b = h - 0.5f;
        const Vertex quad[4] = {{l, t, 0, 1, 0xFFFFFFFFu, 0, 0},
                                {r, t, 0, 1, 0xFFFFFFFFu, 1, 0},
                                {l, b, 0, 1, 0xFFFFFFFFu, 0, 1},
                                {r, b, 0, 1, 0xFFFFFFFFu, 1, 1}};
        // The quad lies at z = 0 and must not depend on what an earlier clear or draw left in the
        // depth buffer. The state is not put back afterwards.
        lib_.device->SetRenderState(kRsZEnable, 0);
        lib_.device->SetVertexDeclaration(decl);
        lib_.device->SetTexture(0, texture);
        ASSERT_EQ(lib_.device->DrawPrimitiveUP(kGfxPtTriangleStrip, 2, quad, sizeof(Vertex)), kGfxOk);
        // Texture and declaration are unbound before the declaration is released, so the device
        // keeps neither of them from this draw and the caller may delete the texture's unit
        // straight away.
        lib_.device->SetTexture(0, nullptr);
        lib_.device->SetVertexDeclaration(nullptr);
        decl->Release();
    }

    // Declared before `lib_`, so it is constructed first and destroyed last and is in place for
    // messages from both the start and the end of the library. Swapping the two members would lose
    // those.
    oxtest::DebugCapture capture_;
    zetest::ZeLibrary lib_;
    // Owns the DDS bytes that the refs in ThreeImages point to.
    std::vector<std::vector<uint8_t>> images_;
};

// Follows three units from the pending FIFO to the resident list. Creation runs one unit per call,
// and the list learns of the new textures only through Apply, which copies the units' data into
// its records.
TEST_F(ZeTextureTest, DeferredContainerLeavesPendingUnitsThatCreationDrains) {
    Bytes ddm = ThreeImages();
    ASSERT_FALSE(ddm.empty());
    ZeTextureSystem* system = ZeTextureSystemInstance();
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(ZeTextureSystemSetDeferred(1), 1);
    // The setter returns the new setting, here 0. With copies off the container must outlive the
    // pending units; `ddm` is declared before `list` and is left untouched until all three are
    // created.
    ASSERT_EQ(ZeTextureSystemSetCopyData(0), 0);
    auto list = std::make_unique<ZeTexture>(ddm.data(), ddm.size());
    ASSERT_TRUE(list->IsReady());
    ASSERT_EQ(list->GetCount(), 3);
    // Pending units count as soon as they exist, before they have a texture.
    EXPECT_EQ(ZeTextureSystemCount(), 3);
    EXPECT_EQ(ZeTextureSystemHasPending(), 1);

    // Oldest first in the FIFO; without copies the units point into the caller's container.
    ZeTextureUnit* unit = system->m_pPendingHead;
    for (int i = 0; i < 3; ++i, unit = unit->m_pQueueNext) {
        ASSERT_EQ(unit, list->GetUnit(i));
        EXPECT_TRUE(unit->IsPending());
        EXPECT_EQ(unit->GetTexture(), nullptr);
        const auto* pending = static_cast<const unsigned char*>(unit->m_pPendingData);
        // The lower bound is strict because the container's own header comes first, so no image
        // can start at its very first byte.
        EXPECT_TRUE(pending > ddm.data() && pending < ddm.data() + ddm.size());
        EXPECT_EQ(std::memcmp(pending, "DDS ", 4), 0);
    }
    EXPECT_EQ(unit, nullptr);
    // Apply succeeds while the units are still pending, so its return value does not say that the
    // textures exist. Only IsSynced tells that.
    EXPECT_EQ(list->Apply(), 1);
    EXPECT_FALSE(list->IsSynced()) << "nothing is created yet";

    for (int created = 1; created <= 3; ++created) {
        ASSERT_EQ(ZeTextureSystemCreateOne(), 1);
        // Each call takes the oldest pending unit and puts it at the front of the resident list.
        // After the first call the front is unit 0, after the third it is unit 2, so the resident
        // order is the reverse of the creation order.
        EXPECT_EQ(system->m_pResident, list->GetUnit(created - 1)) << "the resident list is newest first";
        EXPECT_EQ(ZeTextureSystemHasPending(), created < 3 ? 1 : 0);
    }
    EXPECT_EQ(system->m_pPendingHead, nullptr);
    EXPECT_EQ(system->m_pPendingTail, nullptr);
    // This second Apply is needed: the units now have textures, and it brings them into the
    // records that are compared below.
    ASSERT_EQ(list->Apply(), 1);
    EXPECT_TRUE(list->IsSynced());
    kxTexList* current = nullptr;
    ASSERT_EQ(kxGetTexList(&current), 1);
    EXPECT_EQ(current, list->GetTexList());
    const uint32_t sizes[3][2] = {{4, 4}, {8, 2}, {2, 2}};
    for (int i = 0; i < 3; ++i) {
        const kxTextureRecord& record = list->GetTexList()->records[i];
        ASSERT_NE(record.texture, nullptr);
        EXPECT_EQ(record.texture, list->GetUnit(i)->GetTexture());
        EXPECT_EQ(record.width, sizes[i][0]);
        EXPECT_EQ(record.height, sizes[i][1]);
    }
    // Only the image with two levels is checked, which shows that creation keeps the mip levels of
    // the file.
    EXPECT_EQ(list->GetUnit(1)->GetTexture()->GetLevelCount(), 2u);

    // The second texture samples as its image.
    Draw(list->GetUnit(1)->GetTexture(), 8, 2);
    EXPECT_EQ(lib_.Pixels()[3], 0xFF00FF00u);
    ZeTextureSystemSetDeferred(0);
    // The list held the only reference to each unit, so deleting it deletes all three.
    list.reset();
    EXPECT_EQ(ZeTextureSystemCount(), 0);
}

// Shows the default mode, in which every pending unit owns its data, and the removal of units from
// the middle and the end of the FIFO.
TEST_F(ZeTextureTest, CopiedPendingDataOutlivesTheCallersBufferAndOutOfOrderCreation) {
    Bytes ddm = ThreeImages();
    ZeTextureSystemSetDeferred(1);
    ASSERT_EQ(ZeTextureSystemGetCopyData(), 1) << "copies are the default";
    auto list = std::make_unique<ZeTexture>(ddm.data(), ddm.size());
    ASSERT_TRUE(list->IsReady());
    for (int i = 0; i < 3; ++i) {
        const auto* pending = static_cast<const unsigned char*>(list->GetUnit(i)->m_pPendingData);
        EXPECT_TRUE(pending < ddm.data() || pending >= ddm.data() + ddm.size()) << "a private copy";
        EXPECT_EQ(list->GetUnit(i)->m_bPendingCopy, 1);
    }
    // The buffer is zeroed and then freed before any unit is created. A unit that still read from
    // it would find no DDS header, so the creations below succeed only from the private copies.
    std::fill(ddm.begin(), ddm.end(), 0);
    ddm.clear();
    ddm.shrink_to_fit();

    // The middle unit made on its own leaves the FIFO without joining the resident list.
    ZeTextureSystem* system = ZeTextureSystemInstance();
    // CreateNow skips the queue order. The FIFO 0, 1, 2 has to be relinked to 0, 2 with head and
    // tail unchanged, or the later CreateAll would miss unit 2 or visit unit 1 again.
    ASSERT_EQ(list->GetUnit(1)->CreateNow(), 1);
    EXPECT_FALSE(list->GetUnit(1)->IsPending());
    EXPECT_EQ(system->m_pPendingHead, list->GetUnit(0));
    EXPECT_EQ(system->m_pPendingHead->m_pQueueNext, list->GetUnit(2));
    EXPECT_EQ(system->m_pPendingTail, list->GetUnit(2));
    EXPECT_EQ(system->m_pResident, nullptr);
    // Creates what is left in the FIFO, units 0 and 2. The list can then become synced, although
    // its units were made in two different ways.
    ASSERT_EQ(ZeTextureSystemCreateAll(), 1);
    EXPECT_EQ(ZeTextureSystemHasPending(), 0);
    ASSERT_EQ(list->Apply(), 1);
    EXPECT_TRUE(list->IsSynced());
    Draw(list->GetUnit(0)->GetTexture(), 4, 4);
    EXPECT_EQ(lib_.Pixels()[0], 0xFFFF0000u);

    // A unit still waiting when its list goes leaves the FIFO and frees its copy.
    Bytes again = ThreeImages();
    auto waiting = std::make_unique<ZeTexture>(again.data(), again.size());
    EXPECT_EQ(ZeTextureSystemHasPending(), 1);
    waiting.reset();
    EXPECT_EQ(ZeTextureSystemHasPending(), 0);
    // The tail is checked along with the pending flag: a tail left on a deleted unit would make
    // the next queued unit link itself to freed memory.
    EXPECT_EQ(system->m_pPendingTail, nullptr);
    ZeTextureSystemSetDeferred(0);
}

TEST_F(ZeTextureTest, ImmediateListsAreSyncedAtOnceAndBadContainersAreRefused) {
    Bytes ddm = ThreeImages();
    {
        ZeTexture list(ddm.data(), ddm.size());
        ASSERT_TRUE(list.IsReady());
        EXPECT_EQ(ZeTextureSystemHasPending(), 0);
        // Without deferral the constructor creates the textures and fills the records itself, so
        // they are usable before the first Apply.
        EXPECT_NE(list.GetTexList()->records[2].texture, nullptr) << "filled at creation";
        ASSERT_EQ(list.Apply(), 1);
        EXPECT_TRUE(list.IsSynced());
        // The valid indices are 0 to 2. An index outside them gives null instead of touching the
        // array.
        EXPECT_EQ(list.GetUnit(3), nullptr);
        EXPECT_EQ(list.GetUnit(-1), nullptr);
    }
    // One DDS file makes a one-entry list.
    ZeTexture single(images_[2].data(), images_[2].size());
    EXPECT_TRUE(single.IsReady());
    EXPECT_EQ(single.GetCount(), 1);

    capture_.Clear();
    // One damaged copy of the container for each row. `size` is what the list is told, while the
    // buffer itself keeps its full length; `failed` separates an error from a mere note.
    struct Case {
        const char* what;
        size_t size;
        int count; // at byte 10
        const char* line;
        bool failed;
    };
    const Case cases[] = {
        {"a count above the images", ddm.size(), 5, "Zerith error : Bad texture format.", true},
        {"data cut inside the last image", ddm.size() - 8, 3, "Zerith error : Bad texture format.", true},
        {"an empty container", ddm.size(), 0, "Zerith note : Empty texture surface.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes data = ddm;
        // Changes only the stored image count and leaves the images as they are. With 5 the header
        // promises two images more than follow, and with 0 it promises none although three are
        // there.
        data[10] = uint8_t(c.count);
        capture_.Clear();
        ZeTexture list(data.data(), c.size);
        EXPECT_EQ(list.IsFailed(), c.failed);
        // An empty container is neither ready nor failed, so callers must not take "not failed" to
        // mean usable.
        EXPECT_FALSE(list.IsReady());
        EXPECT_EQ(list.GetCount(), 0);
        // The one counted unit belongs to `single`, which is still alive. A refused container adds
        // none, not even for the images that precede the damage.
        EXPECT_EQ(ZeTextureSystemCount(), 1) << "no unit was made";
        EXPECT_TRUE(capture_.Contains(c.line)) << capture_.Text();
        EXPECT_EQ(list.Apply(), 0);
    }
    // These bytes start with neither a DDS nor a container tag, so the kind of data cannot be
    // determined and the list fails.
    Bytes junk(64, 'J');
    ZeTexture unknown(junk.data(), junk.size());
    EXPECT_TRUE(unknown.IsFailed());
}

// A table list owns no images. Each table word picks a unit of the source list, and the new list
// takes a reference to it, so both lists hold the same unit objects.
TEST_F(ZeTextureTest, TableListsShareTheSourceUnitsAndCheckEveryIndex) {
    Bytes ddm = ThreeImages();
    ZeTexture source(ddm.data(), ddm.size());
    ASSERT_TRUE(source.IsReady());
    // Masking 0x01000001 to its low 24 bits would give index 1. The expected result is entry 0, so
    // the large word is replaced as a whole and not cut down.
    const uint32_t refs[3] = {2, 0x01000001u, 0};
    Bytes table = ZeWriteTextureTable(refs, 3);
    {
        ZeTexture list(table.data(), table.size(), &source, nullptr, 0);
        ASSERT_TRUE(list.IsReady());
        ASSERT_EQ(list.GetCount(), 3);
        EXPECT_EQ(list.GetUnit(0), source.GetUnit(2));
        EXPECT_EQ(list.GetUnit(1), source.GetUnit(0)) << "a word above 0xFFFFFF stands for entry 0";
        EXPECT_EQ(list.GetUnit(2), source.GetUnit(0));
        // One reference is the source's own and two come from the table list, which reaches unit 0
        // through the large word and again through the plain 0.
        EXPECT_EQ(source.GetUnit(0)->m_iRefCount, 3);
        EXPECT_EQ(list.GetTexList()->records[0].texture, source.GetUnit(2)->GetTexture());
    }
    EXPECT_EQ(source.GetUnit(0)->m_iRefCount, 1) << "the table list gave its references back";
    // The count stays at the source's three units, since sharing makes no new ones.
    EXPECT_EQ(ZeTextureSystemCount(), 3);

    // A short source without the skip pointer is a note; with it every index is still checked.
    ZeTexture one(images_[0].data(), images_[0].size());
    capture_.Clear();
    // The table asks for index 2 while `one` has a single entry. With a null skip pointer this
    // ends as a note, and the list is left neither ready nor failed.
    ZeTexture short_list(table.data(), table.size(), &one, nullptr, 0);
    EXPECT_FALSE(short_list.IsReady());
    EXPECT_FALSE(short_list.IsFailed());
    EXPECT_TRUE(capture_.Contains("Zerith note : Bad texture index.")) << capture_.Text();
    int skip = 1;
    capture_.Clear();
    // The same table and source with a skip pointer: the mismatch is now an error and the list
    // counts as failed.
    ZeTexture bad_index(table.data(), table.size(), &one, &skip, 0);
    EXPECT_TRUE(bad_index.IsFailed());
    EXPECT_EQ(bad_index.GetCount(), 0);
    EXPECT_TRUE(capture_.Contains("Zerith error : Bad texture index.")) << capture_.Text();
    EXPECT_EQ(one.GetUnit(0)->m_iRefCount, 1) << "nothing was shared before the check";

    const uint32_t fine[1] = {0};
    Bytes small = ZeWriteTextureTable(fine, 1);
    // Index 0 would be valid in any source that has entries, so this failure comes from the null
    // source alone.
    ZeTexture no_source(small.data(), small.size(), nullptr, &skip, 0);
    EXPECT_TRUE(no_source.IsFailed());
    ZeTexture cut(small.data(), small.size() - 1, &one, &skip, 0);
    EXPECT_TRUE(cut.IsFailed()) << "the entry block passes the size";
    // The table is a temporary that is destroyed at the end of this declaration, after the
    // constructor has returned. Only the list's state is asked for afterwards.
    ZeTexture empty(ZeWriteTextureTable(nullptr, 0).data(), 20, &one, nullptr, 0);
    EXPECT_FALSE(empty.IsReady());
    EXPECT_FALSE(empty.IsFailed());
}

// A surface made from a list entry takes its own reference to the unit. The order in which list
// and surfaces are deleted is therefore free, and the unit goes with whichever holder is last.
TEST_F(ZeTextureTest, SurfacesShareUnitsAndTheLastHolderDeletesThem) {
    Bytes ddm = ThreeImages();
    auto list = std::make_unique<ZeTexture>(ddm.data(), ddm.size());
    auto a = std::make_unique<ZeTextureSurface>(list.get(), 1);
    auto b = std::make_unique<ZeTextureSurface>(list.get(), 1);
    ASSERT_TRUE(a->IsReady());
    ZeTextureUnit* shared = list->GetUnit(1);
    EXPECT_EQ(a->GetUnit(), shared);
    // The three references are the list's, `a` and `b`.
    EXPECT_EQ(shared->m_iRefCount, 3);
    EXPECT_EQ(a->GetTexList()->count, 1u);
    EXPECT_EQ(a->GetTexList()->records[0].texture, shared->GetTexture());
    list.reset();
    a.reset();
    // Units 0 and 2 went with the list. Unit 1 remains because `b` still refers to it, and it
    // keeps its size and texture.
    EXPECT_EQ(ZeTextureSystemCount(), 1);
    EXPECT_EQ(b->GetUnit()->GetWidth(), 8u);
    b.reset();
    EXPECT_EQ(ZeTextureSystemCount(), 0);

    ZeTexture other(ddm.data(), ddm.size());
    // Index 3 is one past the last entry of a three-entry list, the nearest index that must be
    // refused.
    ZeTextureSurface past(&other, 3);
    EXPECT_TRUE(past.IsFailed());
    EXPECT_EQ(past.Bind(), 0);

    // A surface replaces a list entry; the same unit again is a no-op.
    ZeTextureSurface plain(4, 4, ZE_TEXTYPE_PLAIN);
    ASSERT_TRUE(plain.IsReady());
    ZeTextureUnit* replaced = other.GetUnit(0);
    // The extra reference keeps the old unit alive across SetSurface, so that the list's release
    // can be observed. The count goes from 1 to 2, the list drops it to 1, and the Release below
    // returns 0. Release only counts down; whoever receives 0 has to delete the unit.
    replaced->AddRef();
    EXPECT_EQ(other.SetSurface(&plain, 0), 1);
    EXPECT_EQ(replaced->Release(), 0) << "the list let go of the old unit";
    delete replaced;
    EXPECT_EQ(other.GetUnit(0), plain.GetUnit());
    EXPECT_EQ(other.SetSurface(&plain, 0), 1);
    // One reference is held by `plain` and one by the list. Had the repeated call added another,
    // the count would be 3 and the unit would never be deleted.
    EXPECT_EQ(plain.GetUnit()->m_iRefCount, 2);
    // A slot past the end and a surface without a usable unit are both refused, and after that the
    // list reports itself as failed.
    EXPECT_EQ(other.SetSurface(&plain, 3), 0);
    EXPECT_EQ(other.SetSurface(&past, 1), 0);
    EXPECT_TRUE(other.IsFailed());
}

// The type word joins a kind with a small number, and together they choose format and usage.
// `valid` is the unit's m_bInfoValid, which decides whether a list over the unit can ever become
// synced.
TEST_F(ZeTextureTest, DeviceKindsMakeTheirFormatsAndRenderTargetsNeverCountAsValid) {
    struct Case {
        uint32_t type;
        uint32_t format, usage;
        bool valid;
    };
    const Case cases[] = {
        {ZE_TEXTYPE_BUFFER | 16, kGfxFmtL8, kGfxUsageDynamic, true},
        {ZE_TEXTYPE_BUFFER | 17, kGfxFmtA8L8, kGfxUsageDynamic, true},
        {ZE_TEXTYPE_BUFFER | 3, kGfxFmtA8R8G8B8, kGfxUsageDynamic, true},
        {ZE_TEXTYPE_RENDER | 8, kGfxFmtX8R8G8B8, kGfxUsageRenderTarget, false},
        {ZE_TEXTYPE_RENDER | 20, kGfxFmtA16B16G16R16F, kGfxUsageRenderTarget, false},
        {ZE_TEXTYPE_RENDER | 21, kGfxFmtA32B32G32R32F, kGfxUsageRenderTarget, false},
        {ZE_TEXTYPE_RENDER, kGfxFmtA8R8G8B8, kGfxUsageRenderTarget, false},
        {ZE_TEXTYPE_DEPTHSTENCIL | 8, kGfxFmtG16R16F, kGfxUsageRenderTarget, true},
        {ZE_TEXTYPE_DEPTH, kGfxFmtIntz, kGfxUsageDepthStencil, true},
        {ZE_TEXTYPE_SHADOW, kGfxFmtD24S8, kGfxUsageDepthStencil, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ZeTextureSurface surface(16, 8, c.type);
        ASSERT_TRUE(surface.IsReady());
        GfxTexture* texture = surface.GetTexture();
        ASSERT_NE(texture, nullptr);
        GfxSurfaceDesc desc{};
        ASSERT_EQ(texture->GetLevelDesc(0, &desc), kGfxOk);
        EXPECT_EQ(desc.format, c.format);
        EXPECT_EQ(desc.usage, c.usage);
        EXPECT_EQ(desc.width, 16u);
        EXPECT_EQ(texture->GetLevelCount(), 1u);
        // The flag follows the kind and not the device usage: the ZE_TEXTYPE_DEPTHSTENCIL row is
        // also created as a render target, yet it counts as valid.
        EXPECT_EQ(surface.GetUnit()->m_bInfoValid != 0, c.valid);
        // The surface's own record receives the texture even for kinds whose information never
        // counts as valid.
        EXPECT_EQ(surface.GetTexList()->records[0].texture, texture);
        EXPECT_EQ(surface.GetUnit()->GetWidth(), 16u);
    }

    // A list over a render target and a plain unit keeps re-copying and is never synced.
    ZeTextureSurface target(8, 8, ZE_TEXTYPE_RENDER);
    ZeTextureSurface plain(8, 8, ZE_TEXTYPE_PLAIN);
    ZeTextureSurface* surfaces[2] = {&target, &plain};
    ZeTexture list(surfaces, 2);
    ASSERT_TRUE(list.IsReady());
    EXPECT_EQ(list.GetTexList()->records[0].texture, target.GetTexture());
    // A marker in the caller-visible part of the plain unit's record. Because entry 0 is a render
    // target, the list stays unsynced and each Apply copies all records again, so values written
    // into such a list are lost at the next Apply.
    list.GetTexList()->records[1].user_word_c = 77;
    ASSERT_EQ(list.Apply(), 1);
    EXPECT_FALSE(list.IsSynced());
    EXPECT_EQ(list.GetTexList()->records[1].user_word_c, 0) << "the plain unit's record copied again";
    ASSERT_EQ(list.Apply(), 1);
    EXPECT_FALSE(list.IsSynced());

    // A failed device call is reported but leaves a made unit.
    capture_.Clear();
    // The width is more than the device accepts. Readiness still comes out true, so code that
    // makes render targets has to check GetTexture for null as well.
    ZeTextureSurface huge(100000, 8, ZE_TEXTYPE_RENDER);
    EXPECT_TRUE(huge.IsReady());
    EXPECT_EQ(huge.GetTexture(), nullptr);
    // The message prints the type word as a signed 32-bit number: -184549376 is 0xF5000000.
    EXPECT_TRUE(capture_.Contains("ZE_TEXTURE_WIN_RENDER: D3DXCreateTexture is failed: coltype -184549376, "
                                  "width 100000, height 8, xbTexHeader = 0"))
        << capture_.Text();
    EXPECT_TRUE(capture_.Contains("Zerith error : Unexpected system error.")) << capture_.Text();
}

TEST_F(ZeTextureTest, FrameBufferBindsClearsResolvesAndRestoresTheDeviceTargets) {
    ZeTextureSurface color(16, 8, ZE_TEXTYPE_RENDER);
    ZeTextureSurface depth(16, 8, ZE_TEXTYPE_DEPTH);
    ZeTextureSurface resolve(16, 8, ZE_TEXTYPE_RENDER);
    GfxSurface* back = nullptr;
    GfxSurface* auto_depth = nullptr;
    // The getters add a reference, so both pointers are released at the end of the test. They are
    // the reference values for what unbinding has to restore.
    ASSERT_EQ(lib_.device->GetRenderTarget(0, &back), kGfxOk);
    ASSERT_EQ(lib_.device->GetDepthStencilSurface(&auto_depth), kGfxOk);
    {
        // The inner scope destroys both frame buffers before the final checks. Destruction runs in
        // reverse order: `second` goes first while not current, then `fbo` while it is current.
        ZeFBOFrameBuffer fbo(&color, &depth, 5, &resolve);
        ZeFBOFrameBuffer second(&resolve, nullptr, 0, nullptr);
        EXPECT_EQ(fbo.GetValue(), 5);
        ASSERT_EQ(fbo.Bind(), 1);
        EXPECT_EQ(ZeFBOGetCurrent(), &fbo);
        GfxSurface* target = nullptr;
        ASSERT_EQ(lib_.device->GetRenderTarget(0, &target), kGfxOk);
        EXPECT_EQ(target, fbo.m_pLevel[ZE_FBO_COLOR_ATTACHMENT]);
        target->Release();
        uint32_t rs190 = 0;
        lib_.device->GetRenderState(kRsColorWriteEnable1, &rs190);
        EXPECT_EQ(rs190, 1u);
        // This clear goes to whatever the device has bound. The colour can only reach the resolve
        // texture below if Bind set the target and Resolve then copied it.
        ASSERT_EQ(lib_.device->Clear(0, nullptr, kGfxClearTarget | kGfxClearZBuffer | kGfxClearStencil,
                                     0xFF336699u, 1.0f, 0),
                  kGfxOk);
        ASSERT_EQ(fbo.Resolve(), 1);
        std::vector<uint32_t> pixels = lib_.TexturePixels(resolve.GetTexture());
        // 16 x 8 gives 128 pixels. Checking the first and the last one shows that the resolve
        // covers the whole surface.
        ASSERT_EQ(pixels.size(), 128u);
        EXPECT_EQ(pixels[0], 0xFF336699u);
        EXPECT_EQ(pixels[127], 0xFF336699u);

        // A second bind keeps what the first remembered: one unbind returns to the back buffer.
        ASSERT_EQ(second.Bind(), 1);
        EXPECT_EQ(second.Resolve(), 0) << "no resolve surface";
        ASSERT_EQ(second.Unbind(), 1);
        EXPECT_EQ(ZeFBOGetCurrent(), nullptr);
        ASSERT_EQ(lib_.device->GetRenderTarget(0, &target), kGfxOk);
        EXPECT_EQ(target, back);
        target->Release();
        GfxSurface* depth_now = nullptr;
        ASSERT_EQ(lib_.device->GetDepthStencilSurface(&depth_now), kGfxOk);
        // The depth surface comes back too, although `second`, which did the unbinding, has no
        // depth attachment of its own.
        EXPECT_EQ(depth_now, auto_depth);
        depth_now->Release();
        // The unbind through `second` ended the binding for both objects, so `fbo` has nothing
        // left to undo and answers 0.
        EXPECT_EQ(fbo.Unbind(), 0) << "nothing is current";

        // Deleting a current frame buffer unbinds it.
        ASSERT_EQ(fbo.Bind(), 1);
        // Attachments can be detached while the frame buffer is bound. Resolve then has no
        // destination and answers 0, as it does for a frame buffer built without one.
        fbo.DetachSlot(ZE_FBO_RESOLVE_ATTACHMENT);
        EXPECT_EQ(fbo.GetSurface(ZE_FBO_RESOLVE_ATTACHMENT), nullptr);
        EXPECT_EQ(fbo.Resolve(), 0);
        // No attachment was given for slot 7; the call merely has to return. `fbo` is still
        // current when the scope closes, so its destructor has to do the unbinding.
        fbo.DetachSlot(7);
    }
    EXPECT_EQ(ZeFBOGetCurrent(), nullptr);
    GfxSurface* target = nullptr;
    ASSERT_EQ(lib_.device->GetRenderTarget(0, &target), kGfxOk);
    EXPECT_EQ(target, back);
    target->Release();
    back->Release();
    auto_depth->Release();
}

// Runs one complete frame: beginning it binds the set frame buffer and clears it, and ending it
// unbinds the frame buffer and copies its colour surface to the back buffer.
TEST_F(ZeTextureTest, TheFrameEndCopyPutsTheFrameBufferOnTheBackBuffer) {
    ZeTextureSurface color(32, 16, ZE_TEXTYPE_RENDER | 8);
    ZeTextureSurface depth(32, 16, ZE_TEXTYPE_SHADOW);
    ZeFBOFrameBuffer fbo(&color, &depth, 0, nullptr);
    // Black is written to the whole back buffer first, so that pixels the copy does not reach can
    // be told apart from the clear colour.
    ASSERT_EQ(lib_.device->Clear(0, nullptr, kGfxClearTarget, 0xFF000000u, 1.0f, 0), kGfxOk);
    // Scaled by 255 the components are 51, 102, 153 and 255, or 0x33, 0x66, 0x99 and 0xFF, which
    // packs to 0xFF336699 with alpha on top.
    const ZeColor clear = {0.2f, 0.4f, 0.6f, 1.0f};
    ZeSetClearColor(&clear);
    ZeSetFrameBuffer(&fbo);
    ASSERT_EQ(ZeBeginFrame(), 1);
    EXPECT_EQ(ZeFBOGetCurrent(), &fbo);
    std::vector<uint32_t> drawn = lib_.TexturePixels(color.GetTexture());
    EXPECT_EQ(drawn[0], 0xFF336699u) << "the frame buffer was cleared to the clear colour";
    ASSERT_EQ(ZeEndFrame(), 1);
    EXPECT_EQ(ZeFBOGetCurrent(), nullptr);
    std::vector<uint32_t> pixels = lib_.Pixels();
    EXPECT_EQ(pixels[0], 0xFF336699u);
    // The back buffer is 64 pixels wide, so a pixel is at y * 64 + x. This is (31, 15), the last
    // corner of the 32 x 16 surface; the next two checks step one row down and one column right.
    // The copy is therefore unscaled and starts at the top left.
    EXPECT_EQ(pixels[15 * 64 + 31], 0xFF336699u);
    EXPECT_EQ(pixels[16 * 64 + 31], 0xFF000000u) << "below the copy";
    EXPECT_EQ(pixels[15 * 64 + 32], 0xFF000000u) << "right of the copy";
    ZeSetFrameBuffer(nullptr);
}

// A frame buffer deleted while current, bound or merely set, leaves the frame loop on the back
// buffer (under AddressSanitizer a stale pointer here reads freed memory).
TEST_F(ZeTextureTest, DeletingTheCurrentFrameBufferLeavesTheBackBuffer) {
    ZeTextureSurface color(32, 16, ZE_TEXTYPE_RENDER | 8);
    ZeTextureSurface depth(32, 16, ZE_TEXTYPE_SHADOW);
    const ZeColor clear = {0.2f, 0.4f, 0.6f, 1.0f};
    ZeSetClearColor(&clear);
    // The first pass deletes the frame buffer after EndFrame has unbound it but while it is still
    // set for the next frame. The second deletes it while it is bound and the frame is open.
    for (bool inside_frame : {false, true}) {
        SCOPED_TRACE(inside_frame ? "deleted between begin and end" : "deleted between frames");
        auto fbo = std::make_unique<ZeFBOFrameBuffer>(&color, &depth, 0, nullptr);
        ZeSetFrameBuffer(fbo.get());
        ASSERT_EQ(ZeBeginFrame(), 1);
        if (!inside_frame) {
            ASSERT_EQ(ZeEndFrame(), 1);
        }
        fbo.reset();
        // The destructor must clear two separate pointers, the one set for the frame loop and the
        // one currently bound. Either one left behind would be used by the next begin or end.
        EXPECT_EQ(ZeGetFrameBuffer(), nullptr);
        EXPECT_EQ(ZeFBOGetCurrent(), nullptr);
        if (inside_frame) {
            ASSERT_EQ(ZeEndFrame(), 1);
        }
        // A whole further frame has to work with no frame buffer set, drawing straight to the back
        // buffer.
        ASSERT_EQ(ZeBeginFrame(), 1);
        ASSERT_EQ(ZeEndFrame(), 1);
        EXPECT_EQ(lib_.Pixels()[0], 0xFF336699u) << "the back buffer was cleared";
    }
    // A frame buffer that is not the current one leaves the current one alone.
    ZeFBOFrameBuffer kept(&color, &depth, 0, nullptr);
    ZeSetFrameBuffer(&kept);
    { ZeFBOFrameBuffer other(&color, &depth, 0, nullptr); }
    EXPECT_EQ(ZeGetFrameBuffer(), &kept);
    ZeSetFrameBuffer(nullptr);
}

// A unit also writes its texture and size into a record owned by the caller. The test follows that
// record and the unit together through creation, reload and refusal.
TEST_F(ZeTextureTest, UnitsReloadFromNewDataAndRefuseBadData) {
    ZeTextureSystem* system = ZeTextureSystemInstance();
    kxTextureRecord info{};
    ZeTextureUnit unit(system, nullptr, 0, &info);
    EXPECT_TRUE(unit.IsFailed()) << "no data";
    std::vector<uint8_t> small = zetest::SolidDds(2, 2, 0xFFFFFFFFu);
    std::vector<uint8_t> large = zetest::SolidDds(8, 4, 0xFF112233u);
    ZeTextureUnit made(system, small.data(), small.size(), &info);
    ASSERT_TRUE(made.IsMade());
    EXPECT_EQ(info.width, 2);
    // Reload takes the record first, unlike the constructor, where it comes last. The unit object
    // stays the same while its texture and size change from 2 x 2 to 8 x 4.
    ASSERT_EQ(made.Reload(&info, large.data(), large.size()), 1);
    EXPECT_EQ(made.GetWidth(), 8u);
    EXPECT_EQ(info.width, 8);
    EXPECT_NE(info.texture, nullptr);
    EXPECT_EQ(info.texture, made.GetTexture()) << "the caller's record holds the new texture";
    capture_.Clear();
    // One missing byte is enough for a refusal, so the size is checked against what the header
    // calls for before success is reported.
    EXPECT_EQ(made.Reload(&info, large.data(), large.size() - 1), 0);
    EXPECT_TRUE(capture_.Contains("Zerith error : Texture surface creation failed.")) << capture_.Text();

    ZeTextureUnit truncated(system, large.data(), large.size() - 4, &info);
    EXPECT_TRUE(truncated.IsFailed());
    EXPECT_FALSE(truncated.IsMade());
    // Only `made` is counted. The two failed units are still alive as objects at this point, but
    // they never joined the system.
    EXPECT_EQ(ZeTextureSystemCount(), 1) << "failed units are not counted";

    // Data of another kind is the model layer's "bad texture data".
    static std::vector<std::pair<int, int>> reports;
    reports.clear();
    ZeModelSetReportCallback([](int level, int code) { reports.emplace_back(level, code); });
    // A copy of good data with just the four tag bytes changed, so the refusal can only come from
    // the tag.
    std::vector<uint8_t> other = large;
    std::memcpy(other.data(), "XXXX", 4);
    ZeTextureSurface surface(other.data(), other.size());
    // The callback is removed before the assertions, so that a failing one cannot leave it
    // installed for later tests.
    ZeModelSetReportCallback(nullptr);
    EXPECT_TRUE(surface.IsFailed());
    EXPECT_EQ(surface.GetUnit(), nullptr);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], std::make_pair(3, 8));
}

TEST_F(ZeTextureTest, TheSystemIsOneAndCountsItsUnits) {
    capture_.Clear();
    // The library's start has already created the system, so this second creation is refused and
    // the existing one stays in use, as the calls below show.
    EXPECT_EQ(ZeTextureSystemCreate(nullptr), 0);
    EXPECT_TRUE(capture_.Contains("Zerith error : Texture system exists.")) << capture_.Text();
    EXPECT_NE(ZeTextureSystemGetHeap(), nullptr);
    OxHeapStatistics stats{};
    EXPECT_EQ(ZeTextureSystemHeapInfo(&stats), 1);
    EXPECT_EQ(ZeTextureSystemGet(0), nullptr);
    ZeTextureSurface first(1, 1, ZE_TEXTYPE_PLAIN);
    ZeTextureSurface second(1, 1, ZE_TEXTYPE_PLAIN);
    EXPECT_EQ(ZeTextureSystemCount(), 2);
    // The index counts from the newest unit, so a unit's index changes whenever another one is
    // made. Do not store it as a handle.
    EXPECT_EQ(ZeTextureSystemGet(0), second.GetUnit()) << "newest first";
    EXPECT_EQ(ZeTextureSystemGet(1), first.GetUnit());
    EXPECT_EQ(ZeTextureSystemGet(2), nullptr);
    EXPECT_EQ(ZeTextureSystemGet(-1), nullptr);
}

// Depth textures fall back to D24S8 when the adapter refuses INTZ.
TEST(ZeTextureDepthFormat, FallsBackWithoutIntz) {
    oxtest::DebugCapture capture;
    zetest::ZeLibrary lib(GfxBackend::kRecording);
    ASSERT_EQ(lib.init_result, 1);
    GfxRecordingRefuseFormat(lib.system, kGfxFmtIntz);
    // The refusal is set only after the library is up, so the probe is called here for its result
    // to take the refusal into account.
    ZeTextureProbeDeviceFormats();
    EXPECT_EQ(ZeTextureHasIntz(), 0);
    ZeTextureSurface depth(16, 16, ZE_TEXTYPE_DEPTH);
    ASSERT_NE(depth.GetTexture(), nullptr);
    GfxSurfaceDesc desc{};
    ASSERT_EQ(depth.GetTexture()->GetLevelDesc(0, &desc), kGfxOk);
    EXPECT_EQ(desc.format, kGfxFmtD24S8);
    const std::vector<GfxLogEntry>& log = *GfxSystemCallLog(lib.system);
    ASSERT_FALSE(log.empty());
    // The last argument is the four-character code INTZ with its first letter in the lowest byte:
    // 0x49 'I', 0x4E 'N', 0x54 'T', 0x5A 'Z'. It is still the last logged entry after the depth
    // surface was made.
    EXPECT_EQ(log.back().call, "CheckDeviceFormat(0, 1, 22, 0x2, 3, 0x5a544e49)");
}

// A device without a depth-stencil surface gets none back after the frame buffer.
TEST(ZeTextureFrameBuffer, ADeviceWithoutDepthGetsNoneBack) {
    oxtest::DebugCapture capture;
    zetest::ZeLibrary lib(GfxBackend::kRecording);
    ASSERT_EQ(lib.init_result, 1);
    // Removes the depth surface before the bind, so that "none" is the state the frame buffer has
    // to remember and restore.
    ASSERT_EQ(lib.device->SetDepthStencilSurface(nullptr), kGfxOk);
    ZeTextureSurface color(8, 8, ZE_TEXTYPE_RENDER);
    ZeTextureSurface depth(8, 8, ZE_TEXTYPE_SHADOW);
    ZeFBOFrameBuffer fbo(&color, &depth, 0, nullptr);
    capture.Clear();
    ASSERT_EQ(fbo.Bind(), 1);
    GfxSurface* now = nullptr;
    ASSERT_EQ(lib.device->GetDepthStencilSurface(&now), kGfxOk);
    EXPECT_EQ(now, fbo.m_pLevel[ZE_FBO_DEPTH_ATTACHMENT]);
    now->Release();
    ASSERT_EQ(fbo.Unbind(), 1);
    // With nothing bound the getter reports "not found", and there is no surface to release. The
    // empty capture below shows that bind and unbind treat this as a normal state and not as an
    // error.
    EXPECT_EQ(lib.device->GetDepthStencilSurface(&now), kGfxErrNotFound);
    EXPECT_TRUE(capture.Text().empty()) << capture.Text();
}

// Without a system (and without the library): the switches answer 0 quietly, the rest report
// error 24; a system destroyed with units alive warns.
TEST(ZeTextureSystemAlone, SwitchesAnswerZeroAndTheRestReport) {
    oxtest::DebugCapture capture;
    EXPECT_EQ(ZeTextureSystemInstance(), nullptr);
    EXPECT_EQ(ZeTextureSystemSetDeferred(1), 0);
    EXPECT_EQ(ZeTextureSystemIsDeferred(), 0);
    EXPECT_EQ(ZeTextureSystemSetCopyData(1), 0);
    EXPECT_EQ(ZeTextureSystemHasPending(), 0);
    // Checked between the two groups of calls: everything above must be silent, and the calls that
    // report come only after it.
    EXPECT_TRUE(capture.Text().empty()) << capture.Text();
    EXPECT_EQ(ZeTextureSystemCreateOne(), 0);
    EXPECT_EQ(ZeTextureSystemCount(), 0);
    EXPECT_TRUE(capture.Contains("Zerith error : 24")) << capture.Text();

    ASSERT_EQ(ZeTextureSystemCreate(nullptr), 1);
    EXPECT_EQ(ZeTextureSystemGetCopyData(), 1);
    EXPECT_EQ(ZeTextureSystemSetDeferred(1), 1);
    EXPECT_EQ(ZeTextureSystemHasPending(), 0);
    OxHeapStatistics stats{};
    capture.Clear();
    // This system was created with a null argument, and the heap query answers 0 with error 26,
    // where the library's own system answers 1.
    EXPECT_EQ(ZeTextureSystemHeapInfo(&stats), 0);
    EXPECT_TRUE(capture.Contains("Zerith error : 26")) << capture.Text();
    auto* unit = new ZeTextureUnit(ZeTextureSystemInstance(), nullptr, 1, 1, ZE_TEXTYPE_PLAIN);
    EXPECT_TRUE(unit->IsMade());
    capture.Clear();
    // Destruction goes ahead and returns 1 although a unit is alive. The unit is not deleted with
    // the system, so its holder still has to do that.
    EXPECT_EQ(ZeTextureSystemDestroy(), 1);
    EXPECT_TRUE(capture.Contains("Zerith warning : 25")) << capture.Text();
    EXPECT_EQ(ZeTextureSystemInstance(), nullptr);
    // The unit has outlived its system. Its back pointer is cleared by hand so that the destructor
    // does not try to leave a system that no longer exists.
    unit->m_pSystem = nullptr;
    delete unit;
}

} // namespace
