// The post-effect shader set compiled from its source folder on the OpenGL device.
#include "zerith/ze_post_shader.h"

#include "kx_device_testing.h"
#include "oxmere/ox_adxfile.h"
#include "oxmere/ox_fileserver.h"
#include "oxmere_testing/capture.h"
#include "platform/gfx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The file kit takes folders relative to the working directory.
std::string Relative(const std::string& folder) {
    // The result depends on the working directory at the time of the call, so it is worked out
    // anew for each use and not stored.
    return std::filesystem::relative(folder, std::filesystem::current_path()).string();
}

// The generated data folder's copy when ctest names it, else the sources where they live.
std::string SourceFolder() {
    // The variable is read on each call and wins over the build-time folder whenever it is set,
    // even if the folder it names does not exist.
    if (const char* fs = std::getenv("VELOTREK_FS"))
        return std::string(fs) + "/shader/post";
    return std::string(ZE_SHADER_DIR) + "/../../zerith/shaders/post";
}

// The blur test's expected values are derived from this 640 x 480 size, so changing it here means
// changing them too.
kxtest::DeviceOptions GlOptions() {
    kxtest::DeviceOptions options;
    options.backend = plat::GfxBackend::kOpenGl;
    options.width = 640;
    options.height = 480;
    return options;
}

// One row of the table below. The slot list is exact: a slot left out of it must have a null
// handle, so a new shader constant needs its slot added here.
struct Expected {
    int32_t record;
    std::vector<int32_t> pixel_slots; // slots whose handle must be found
};

// Every loaded record and the handle slots it fills.
const std::vector<Expected> kLoaded = {
    {0, {0}},
    {1, {0, 1, 2, 3}},
    {2, {0}},
    {3, {0, 1, 2}},
    {5, {0}},
    {6, {0}},
    {7, {0, 1}},
    {8, {0}},
    {9, {0}},
    {12, {0, 1, 2, 3, 4}},
    {13, {0, 1, 2, 3, 4}},
    {20, {2, 3, 4, 5}},
    {21, {0, 1}},
    {34, {0}},
    {35, {3, 4, 5, 6, 7}},
};

// Indices missing from the table, such as 4 or 10, are records that must stay empty after a load.
bool IsLoadedRecord(int32_t index) {
    for (const Expected& e : kLoaded)
        if (e.record == index)
            return true;
    return false;
}

// Each test gets its own device, file server and file kit. The shaders themselves are not loaded
// here, because some tests load a changed folder or compile single files.
class ZePostShaderTest : public ::testing::Test {
protected:
    // The device is made in the constructor, where gtest's ASSERT macros cannot be used, so its
    // result is checked at the start of SetUp.
    ZePostShaderTest() : device_(GlOptions()) {}
    void SetUp() override {
        ASSERT_FALSE(plat::GfxFailed(device_.created));
        ASSERT_EQ(OxFileServerCreate(), 1);
        // The sources are read through the file kit, as the program has it set up.
        OxAdxConfig config = {};
        config.max_files = 4;
        ASSERT_EQ(OxAdxSystemInit(&config, 0, 15), 1);
    }
    void TearDown() override {
        // gtest runs this even when a test stops at a failed ASSERT. The shaders go first, while
        // the device still exists, and then the file kit and the file server are closed in the
        // reverse of their opening order.
        ZePostShadersUnload();
        OxAdxSystemFinish();
        OxFileServerDestroy();
        if (!temp_.empty())
            std::system(("rm -rf '" + temp_ + "'").c_str());
    }
    // A copy of the source folder without `missing`.
    std::string FolderWithout(const char* missing) {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/zerith_post_XXXXXX";
        if (!mkdtemp(pattern))
            return "";
        // Stored before the copy starts, so TearDown can remove the folder even if the test ends
        // early.
        temp_ = pattern;
        // The folder names stand inside single quotes but the wildcards outside them, since the
        // shell does not expand a quoted pattern. Only .vs and .ps files are copied.
        std::system(
            ("cp '" + SourceFolder() + "'/*.vs '" + SourceFolder() + "'/*.ps '" + temp_ + "'/").c_str());
        std::system(("rm -f '" + temp_ + "/" + missing + "'").c_str());
        return temp_;
    }

    // The capture is declared ahead of the device, so it is in place before the device is created
    // and remains until after the device is destroyed.
    oxtest::DebugCapture capture_;
    kxtest::KxDevice device_;
    std::string temp_;
};

TEST_F(ZePostShaderTest, EveryPairCompilesAndFindsItsConstants) {
    // 15 is the number of rows in kLoaded. A record added to the set changes this number here and
    // in the other tests that load it.
    ASSERT_EQ(ZePostShadersLoad(Relative(SourceFolder()).c_str()), 15) << capture_.Text();
    // This walks all record indices, not just the table's rows, so a record that becomes ready
    // without being listed fails as well.
    for (int32_t i = 0; i < kZePostShaderRecordCount; ++i) {
        const ZePostShaderEntry* r = ZePostShaderRecord(i);
        EXPECT_EQ(ZePostShaderReady(i), IsLoadedRecord(i) ? 1 : 0) << "record " << i;
        if (!IsLoadedRecord(i)) {
            EXPECT_EQ(r->vertex_table, nullptr) << "record " << i;
            EXPECT_EQ(r->pixel_table, nullptr) << "record " << i;
        }
    }
    for (const Expected& e : kLoaded) {
        const ZePostShaderEntry* r = ZePostShaderRecord(e.record);
        ASSERT_NE(r->pixel_table, nullptr) << "record " << e.record;
        // Each slot is checked both ways. Record 20 lists slots 2 to 5, so its slots 0 and 1 must
        // be null, which catches a handle stored in the wrong slot.
        for (int32_t slot = 0; slot < kZePostShaderSlotCount; ++slot) {
            bool wanted = false;
            for (int32_t s : e.pixel_slots)
                wanted = wanted || s == slot;
            if (wanted)
                EXPECT_NE(r->pixel_constants[slot].handle, nullptr)
                    << "record " << e.record << " slot " << slot;
            else
                EXPECT_EQ(r->pixel_constants[slot].handle, nullptr)
                    << "record " << e.record << " slot " << slot;
        }
    }
    // The blur records' vertex handles and their values for the 640 x 480 back buffer.
    for (int32_t index : {kZePostGaussH, kZePostGaussV}) {
        // The values are two divided by the back buffer's size: 2 / 640 = 0.003125 and 2 / 480 =
        // about 0.00417. The two "8" constants are eight times that, 0.025 and 16 / 480 = about
        // 0.0333. The vertex shader gets the same single-step pair as the pixel shader.
        const ZePostShaderEntry* r = ZePostShaderRecord(index);
        EXPECT_NE(r->vertex_constants[kZePostGaussVertexWidth].handle, nullptr);
        EXPECT_NE(r->vertex_constants[kZePostGaussVertexHeight].handle, nullptr);
        EXPECT_FLOAT_EQ(r->pixel_constants[kZePostGaussWidth].value, 0.003125f);
        EXPECT_FLOAT_EQ(r->pixel_constants[kZePostGaussHeight].value, 2.0f / 480.0f);
        EXPECT_FLOAT_EQ(r->pixel_constants[kZePostGaussWidth8].value, 0.025f);
        EXPECT_FLOAT_EQ(r->pixel_constants[kZePostGaussHeight8].value, 16.0f / 480.0f);
        EXPECT_FLOAT_EQ(r->vertex_constants[kZePostGaussVertexWidth].value, 0.003125f);
        EXPECT_FLOAT_EQ(r->vertex_constants[kZePostGaussVertexHeight].value, 2.0f / 480.0f);
    }
    EXPECT_TRUE(capture_.Contains("SHADER_PATH zekx_shader+"));
    EXPECT_TRUE(capture_.Contains("SHADER_SIZE MonoChrome.ps:0x"));
    EXPECT_FALSE(capture_.Contains("--Error"));
}

TEST_F(ZePostShaderTest, MonoChromeSourceHoldsTwoEntries) {
    // Nothing calls ZePostShadersLoad in this test, so the device name that the compile functions
    // read from has to be assigned by hand first.
    OxFileServerAssign(kZePostShaderDevice, OXFS_DEVICE_HOST, Relative(SourceFolder()).c_str(),
                       OXFS_MODE_ADX);
    // One file serves two records: the first argument picks the record that receives the shader,
    // and the last picks the entry function inside the file.
    EXPECT_EQ(ZeCompilePixelShader(kZePostMonoChrome, "MonoChrome.ps", "main"), 1);
    EXPECT_EQ(ZeCompilePixelShader(kZePostSepia, "MonoChrome.ps", "Sepia"), 1);
    EXPECT_EQ(ZeCompileVertexShader(kZePostSepia, "MonoChrome.vs", "main"), 1);
    EXPECT_NE(ZePostShaderRecord(kZePostMonoChrome)->pixel_shader, nullptr);
    EXPECT_NE(ZePostShaderRecord(kZePostSepia)->pixel_shader, nullptr);
    // Each compile keeps only its own entry; a name that is not an entry has no main.
    EXPECT_EQ(ZeCompilePixelShader(kZePostMonoChrome, "MonoChrome.ps", "Gray"), 0);
    // The log text tells a compile error apart from a file that could not be opened. Both return
    // 0.
    EXPECT_TRUE(capture_.Contains("--Error PIXEL SHADER COMPILE ---"));
    // The vertex form fails alike and leaves the record as it was.
    EXPECT_EQ(ZeCompileVertexShader(kZePostMonoChrome, "MonoChrome.ps", "Gray"), 0);
    EXPECT_TRUE(capture_.Contains("--Error VERTEX SHADER COMPILE ---"));
    // The shader seen here is the one from the first successful compile. Neither failed call has
    // cleared it.
    EXPECT_NE(ZePostShaderRecord(kZePostMonoChrome)->pixel_shader, nullptr);
    // A file that does not open says nothing beyond its path line.
    capture_.Clear();
    // The capture was emptied just before, because the two errors provoked above would otherwise
    // still be found by the last check.
    EXPECT_EQ(ZeCompilePixelShader(kZePostMonoChrome, "nothing.ps", "main"), 0);
    EXPECT_TRUE(capture_.Contains("SHADER_PATH"));
    EXPECT_FALSE(capture_.Contains("--Error"));
}

TEST_F(ZePostShaderTest, MissingSourceLeavesOnlyItsOwnRecordEmpty) {
    // Each row removes one source file. A file used by a second record names that record in
    // also_empty, since it must fail too.
    const struct {
        const char* missing;
        int32_t record;
        std::vector<int32_t> also_empty;
    } cases[] = {
        {"Laplacian.ps", kZePostLaplacian, {}},
        {"get_depth.vs", kZePostGetDepth, {}},
        {"MonoChrome.ps", kZePostMonoChrome, {kZePostSepia}}, // both records share the file
    };
    for (const auto& c : cases) {
        std::string folder = FolderWithout(c.missing);
        ASSERT_FALSE(folder.empty());
        // For "Laplacian.ps" this gives 15 - 1 - 0 = 14, and for "MonoChrome.ps" 15 - 1 - 1 = 13.
        int32_t expected = 15 - 1 - int32_t(c.also_empty.size());
        EXPECT_EQ(ZePostShadersLoad(Relative(folder).c_str()), expected) << c.missing;
        for (const Expected& e : kLoaded) {
            bool empty = e.record == c.record;
            for (int32_t other : c.also_empty)
                empty = empty || e.record == other;
            const ZePostShaderEntry* r = ZePostShaderRecord(e.record);
            EXPECT_EQ(ZePostShaderReady(e.record), empty ? 0 : 1) << c.missing << " record " << e.record;
            if (empty) {
                // Both shaders must be null although only one source was removed. With
                // "get_depth.vs" gone, the pixel source is still there, but half a pair is not
                // kept.
                EXPECT_EQ(r->vertex_shader, nullptr);
                EXPECT_EQ(r->pixel_shader, nullptr);
                EXPECT_EQ(r->pixel_table, nullptr);
                // The first listed slot is used instead of slot 0 because some records do not fill
                // slot 0. Record 35, for instance, starts at slot 3, and a null slot 0 would prove
                // nothing there.
                EXPECT_EQ(r->pixel_constants[e.pixel_slots[0]].handle, nullptr);
            } else {
                EXPECT_NE(r->pixel_constants[e.pixel_slots[0]].handle, nullptr);
            }
        }
        // The folder is removed and its name cleared before the next round, because FolderWithout
        // overwrites temp_ and TearDown would then know only the last folder.
        ZePostShadersUnload();
        std::system(("rm -rf '" + temp_ + "'").c_str());
        temp_.clear();
    }
}

TEST_F(ZePostShaderTest, UnloadReleasesEveryShaderAndTable) {
    ASSERT_EQ(ZePostShadersLoad(Relative(SourceFolder()).c_str()), 15);
    // Hold one reference of our own to everything the set made; after unloading ours is the last.
    std::vector<plat::GfxUnknown*> held;
    for (const Expected& e : kLoaded) {
        ZePostShaderEntry* r = ZePostShaderRecord(e.record);
        for (plat::GfxUnknown* object : std::vector<plat::GfxUnknown*>{r->vertex_shader, r->pixel_shader,
                                                                       r->vertex_table, r->pixel_table}) {
            ASSERT_NE(object, nullptr);
            // A count of 2 is the record's own reference plus the one just taken. An object shared
            // by two records would answer 3 on its second visit.
            EXPECT_EQ(object->AddRef(), 2u) << "record " << e.record;
            held.push_back(object);
        }
    }
    // The held references keep the objects alive through this call, which is what makes the later
    // Release calls valid.
    ZePostShadersUnload();
    for (int32_t i = 0; i < kZePostShaderRecordCount; ++i) {
        EXPECT_EQ(ZePostShaderReady(i), 0);
        EXPECT_EQ(ZePostShaderRecord(i)->pixel_table, nullptr);
        EXPECT_EQ(ZePostShaderRecord(i)->pixel_constants[0].handle, nullptr);
    }
    // Release answers 0 only if the unload gave up the set's reference. A leaked shader or table
    // would answer 1.
    for (plat::GfxUnknown* object : held)
        EXPECT_EQ(object->Release(), 0u);
    // Loading twice releases the first set before making the second.
    ASSERT_EQ(ZePostShadersLoad(Relative(SourceFolder()).c_str()), 15);
    // One shader stands for the whole first set. The extra reference lets its count be read after
    // the second load has replaced the record's pointer.
    plat::GfxUnknown* first = ZePostShaderRecord(kZePostDoF)->pixel_shader;
    first->AddRef();
    ASSERT_EQ(ZePostShadersLoad(Relative(SourceFolder()).c_str()), 15);
    EXPECT_EQ(first->Release(), 0u);
}

// Draws the quad of the filters through one record over a 4 x 2 frame into a 4 x 2 target and
// reads the target back (0xAARRGGBB).
std::vector<uint32_t> DrawThrough(plat::GfxDevice* dev, int32_t index, float rate, const uint32_t* frame) {
    using namespace plat;
    // Failures in here use EXPECT, since ASSERT needs a function that returns void. If a texture
    // is missing, the empty vector is returned and the caller's size check stops the test.
    std::vector<uint32_t> pixels;
    GfxTexture* source = nullptr;
    GfxTexture* target = nullptr;
    EXPECT_EQ(dev->CreateTexture(4, 2, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &source, nullptr), kGfxOk);
    EXPECT_EQ(dev->CreateTexture(4, 2, 1, kGfxUsageRenderTarget, kGfxFmtA8R8G8B8, kGfxPoolDefault, &target,
                                 nullptr),
              kGfxOk);
    if (!source || !target)
        return pixels;
    GfxLockedRect locked{};
    EXPECT_EQ(source->LockRect(0, &locked, nullptr, 0), kGfxOk);
    // A row holds 16 bytes (four pixels of four bytes), but rows in the locked texture lie pitch
    // bytes apart, which may be more, so the rows are copied one at a time.
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, frame + 4 * y, 16);
    source->UnlockRect(0);
    GfxSurface* level = nullptr;
    GfxSurface* back = nullptr;
    EXPECT_EQ(target->GetSurfaceLevel(0, &level), kGfxOk);
    // The current target is fetched before it is replaced so that it can be put back at the end.
    // The call hands out a reference, which is released with the others.
    EXPECT_EQ(dev->GetRenderTarget(0, &back), kGfxOk);
    EXPECT_EQ(dev->SetRenderTarget(0, level), kGfxOk);
    // Opaque black as a start means that a draw which covers nothing gives a known wrong picture
    // and not leftover memory.
    EXPECT_EQ(dev->Clear(0, nullptr, kGfxClearTarget, 0xFF000000u, 1.0f, 0), kGfxOk);

    // The offsets must match the Vertex struct below: four position floats fill bytes 0 to 15, the
    // colour lies at 16 and the texture coordinates at 20, for a stride of 28.
    static const GfxVertexElement kElements[] = {{0, 0, kDeclTypeFloat4, 0, kDeclUsagePositionT, 0},
                                                 {0, 16, kDeclTypeColor, 0, kDeclUsageColor, 0},
                                                 {0, 20, kDeclTypeFloat2, 0, kDeclUsageTexCoord, 0},
                                                 kGfxDeclEnd};
    struct Vertex {
        float x, y, z, rhw;
        uint32_t color;
        float u, v;
    };
    // The corners are already in target pixels and span the full 4 x 2 area, with texture
    // coordinates from 0 to 1, so output pixel i shows source pixel i. The order top left, top
    // right, bottom left, bottom right suits a two-triangle strip.
    const Vertex quad[4] = {{0, 0, 0, 1, 0xFFFFFFFFu, 0, 0},
                            {4, 0, 0, 1, 0xFFFFFFFFu, 1, 0},
                            {0, 2, 0, 1, 0xFFFFFFFFu, 0, 1},
                            {4, 2, 0, 1, 0xFFFFFFFFu, 1, 1}};
    GfxVertexDeclaration* decl = nullptr;
    EXPECT_EQ(dev->CreateVertexDeclaration(kElements, &decl), kGfxOk);
    // The record must be loaded before this is called, because its pixel table is used without a
    // null check.
    const ZePostShaderEntry* r = ZePostShaderRecord(index);
    dev->SetRenderState(kRsZEnable, 0);
    dev->SetRenderState(kRsAlphaBlendEnable, 0);
    dev->SetVertexShader(r->vertex_shader);
    dev->SetPixelShader(r->pixel_shader);
    r->pixel_table->SetFloat(dev, r->pixel_constants[kZePostRate].handle, rate);
    dev->SetTexture(0, source);
    // Point sampling takes exactly one source pixel for each output pixel. Linear filtering could
    // mix neighbours and spoil the comparison by index.
    dev->SetSamplerState(0, kSampMinFilter, kGfxTexfPoint);
    dev->SetSamplerState(0, kSampMagFilter, kGfxTexfPoint);
    dev->SetSamplerState(0, kSampMipFilter, kGfxTexfNone);
    dev->SetVertexDeclaration(decl);
    dev->BeginScene();
    EXPECT_EQ(dev->DrawPrimitiveUP(kGfxPtTriangleStrip, 2, quad, sizeof(Vertex)), kGfxOk);
    dev->EndScene();
    // The read takes only the device, so it has to happen while the 4 x 2 texture is still the
    // current target.
    EXPECT_EQ(GfxReadRenderTarget(dev, &pixels, nullptr, nullptr), kGfxOk);

    // Everything bound above is unbound and the old target restored before the references are
    // dropped, so the next call starts from the same device state.
    dev->SetVertexShader(nullptr);
    dev->SetPixelShader(nullptr);
    dev->SetTexture(0, nullptr);
    dev->SetVertexDeclaration(nullptr);
    dev->SetRenderTarget(0, back);
    for (GfxUnknown* object : std::vector<GfxUnknown*>{decl, level, back, source, target})
        object->Release();
    return pixels;
}

TEST_F(ZePostShaderTest, MonoChromeAndSepiaShadeAKnownFrame) {
    ASSERT_EQ(ZePostShadersLoad(Relative(SourceFolder()).c_str()), 15);
    // Two rows of four pixels: the pure primaries and white, then black, a mid grey and two mixed
    // colours. The greys have equal channels, so monochrome must leave them as they are, while
    // sepia tints them.
    const uint32_t frame[8] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu,
                               0xFF000000u, 0xFF808080u, 0xFF402010u, 0xFF20C060u};
    auto channel = [](uint32_t c, int shift) { return float((c >> shift) & 0xFF) / 255.0f; };
    // The shading of "MonoChrome.ps": towards the luminance grey, or the tinted luminance, by Rate.
    const struct {
        int32_t record;
        float rate;
        float tint[3]; // 0 for no tint
    } cases[] = {
        {kZePostMonoChrome, 1.0f, {1, 1, 1}},         {kZePostMonoChrome, 0.5f, {1, 1, 1}},
        {kZePostMonoChrome, 0.0f, {1, 1, 1}},         {kZePostSepia, 1.0f, {1.07f, 0.74f, 0.43f}},
        {kZePostSepia, 0.25f, {1.07f, 0.74f, 0.43f}},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> out = DrawThrough(device_.device, c.record, c.rate, frame);
        ASSERT_EQ(out.size(), 8u);
        for (int i = 0; i < 8; ++i) {
            float rgb[3] = {channel(frame[i], 16), channel(frame[i], 8), channel(frame[i], 0)};
            // Pure red has a luminance of 0.299. Monochrome at rate 0.5 then wants red 1 + (0.299
            // - 1) * 0.5 = 0.6495 and green and blue 0.1495. At rate 0 the source colour comes
            // back, and at rate 1 only the tone is left.
            float lum = 0.299f * rgb[0] + 0.587f * rgb[1] + 0.114f * rgb[2];
            for (int k = 0; k < 3; ++k) {
                // The clamp matters for sepia: white has luminance 1, and its red tone of 1.07 has
                // to stop at 1.
                float tone = std::min(std::max(lum * c.tint[k], 0.0f), 1.0f);
                float want = rgb[k] + (tone - rgb[k]) * c.rate;
                // The shift 16 - 8 * k picks red, green and blue for k = 0, 1 and 2. The tolerance
                // of one and a half 8-bit steps leaves room for rounding in the shader and in the
                // target. Alpha is not compared.
                EXPECT_NEAR(channel(out[i], 16 - 8 * k), want, 1.5f / 255.0f)
                    << "record " << c.record << " rate " << c.rate << " pixel " << i << " channel " << k;
            }
        }
    }
}

} // namespace
