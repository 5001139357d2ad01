// The device layer on the recording device: what each operation leaves on the device and in the
// model library's state cache, scratch lists, draws, render targets and reference counts, the
// light bridges and failed construction.
#include "common/lwk_device.h"

#include "kx/kx_light.h"
#include "kx/kx_prim.h"
#include "kx_device_testing.h"
#include "lwk_test_heap.h"
#include "platform/gfx_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kxtest::RefCount;
using namespace plat;

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 32;

// Render states are 32-bit words, and float states travel as their bit pattern rather than as a
// converted number: 5.0f becomes 0x40A00000.
uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// A recording device set up for the model library, the framework heaps and the global device
// layer on them; the call log starts empty.
struct DeviceLayer {
    // The heaps exist before this body runs, as the device layer takes its blocks from them. The
    // log is cleared last so that a test sees only the calls it causes itself.
    explicit DeviceLayer(uint32_t heap_bytes = 8u << 20) : heaps(heap_bytes) {
        created = LwkCreateDevice(kx.device, kWidth, kHeight, 1);
        dev = LwkGetDevice();
        kx.ClearLog();
    }
    ~DeviceLayer() {
        // The result is ignored because some tests have already destroyed the layer, and a
        // repeated destroy just answers 0. The heap is counted afterwards, while the members are
        // still alive.
        LwkDestroyDevice();
        EXPECT_EQ(heaps.BytesInUse(), 0u) << "the device layer left blocks on the object heap";
    }
    std::vector<std::string> Calls(const std::string& prefix = "") const { return kx.Calls(prefix); }
    // Asks the device itself, not the layer's copy, so comparing both shows that a matrix was
    // really sent. The check is an EXPECT because ASSERT cannot be used in a function that returns
    // a value.
    std::vector<float> Transform(uint32_t state) const {
        std::vector<float> m(16);
        EXPECT_EQ(kx.real->GetTransform(state, m.data()), kGfxOk);
        return m;
    }

    // Declared before the heaps, so it is built first and destroyed last; the destructor body
    // above can still use both.
    kxtest::KxDevice kx;
    lwktest::ScopedHeaps heaps;
    int created = 0;
    LwkDirectXDevice* dev = nullptr;
};

// Makes a copy, so a matrix taken before a call can be compared with the one after it. The
// comparison is exact, and a matrix containing a NaN is unequal even to itself.
std::vector<float> M(const float* m) {
    return std::vector<float>(m, m + 16);
}

bool HasNaN(const float* m) {
    for (int i = 0; i < 16; ++i) {
        if (std::isnan(m[i])) {
            return true;
        }
    }
    return false;
}

// ---- construction -------------------------------------------------------------------------

TEST(LwkDevice, ConstructionSetsItsStatesThroughTheModelLibraryCache) {
    DeviceLayer d;
    ASSERT_EQ(d.created, 1);
    ASSERT_NE(d.dev, nullptr);
    struct {
        uint32_t state, value;
    } const expected[] = {
        {kRsAlphaRef, 1},
        {kRsAlphaFunc, kGfxCmpGreaterEqual},
        {kRsColorVertex, 1},
        {kRsDiffuseMaterialSource, kGfxMcsColor1},
        {kRsAmbientMaterialSource, kGfxMcsMaterial},
        {kRsSpecularMaterialSource, kGfxMcsMaterial},
        {kRsEmissiveMaterialSource, kGfxMcsMaterial},
        {kRsPointSpriteEnable, 1},
        {kRsPointScaleEnable, 1},
        {kRsPointSize, Bits(5.0f)},
        {kRsPointSizeMin, Bits(0.0f)},
        {kRsPointScaleA, Bits(0.0f)},
        {kRsPointScaleB, Bits(0.0f)},
        {kRsPointScaleC, Bits(1.0f)},
        {kRsMultisampleAntialias, 1},
        {kRsAlphaBlendEnable, 1},
        {kRsBlendOp, kGfxBlendOpAdd},
        {kRsSrcBlend, kGfxBlendSrcAlpha},
        {kRsDestBlend, kGfxBlendInvSrcAlpha},
        {kRsZWriteEnable, 1},
        {kRsZEnable, 1},
        {kRsAlphaTestEnable, 1},
    };
    // Reads what the device ended up with; the second loop then sends the same values through the
    // cache, which must find nothing to change.
    for (const auto& e : expected) {
        EXPECT_EQ(d.kx.RenderState(e.state), e.value) << "render state " << e.state;
    }
    // Had the layer gone around the cache, the cache would still hold the device's defaults and
    // send these values again.
    for (const auto& e : expected) {
        kxSetRenderState(e.state, e.value);
    }
    EXPECT_TRUE(d.Calls("SetRenderState").empty());

    GfxMaterial material{};
    ASSERT_EQ(d.kx.real->GetMaterial(&material), kGfxOk);
    EXPECT_EQ(material.diffuse.r, 1.0f);
    EXPECT_EQ(material.diffuse.a, 1.0f);
    EXPECT_EQ(material.ambient.g, 0.5f);
    EXPECT_EQ(material.ambient.a, 1.0f);
    EXPECT_EQ(material.specular.b, 0.3f);
    EXPECT_EQ(material.emissive.r, 0.0f);
    EXPECT_EQ(material.emissive.a, 1.0f);
    EXPECT_EQ(material.power, 0.0f);

    GfxViewport viewport{};
    ASSERT_EQ(d.kx.real->GetViewport(&viewport), kGfxOk);
    EXPECT_EQ(viewport.width, kWidth);
    EXPECT_EQ(viewport.height, kHeight);
    // The flags are the layer's own record of its switches and must agree with the three depth and
    // alpha states checked above. Lighting is not among them, so it starts switched off.
    EXPECT_EQ(d.dev->GetStateFlags(), LWK_STATE_ZTEST | LWK_STATE_ZWRITE | LWK_STATE_ALPHATEST);
    EXPECT_EQ(d.dev->GetBlendMode(), 3);
    // States the constructor did not set through their setters read as unset, and a stage without
    // a chosen mode reads as custom.
    EXPECT_EQ(d.dev->GetZFunc(), LWK_STATE_UNSET);
    EXPECT_EQ(d.dev->GetMagFilter(2), LWK_STATE_UNSET);
    EXPECT_EQ(d.dev->GetStageBlend(1), LWK_BLEND_CUSTOM);
    // The view looks from (0, 0, -200) at the origin; the device and the view stack have it.
    EXPECT_EQ(d.Transform(kGfxTsView), M(d.dev->GetViewMatrix()));
    EXPECT_EQ(M(d.dev->GetViewStackTop()), M(d.dev->GetViewMatrix()));
    EXPECT_EQ(d.Transform(kGfxTsProjection), M(d.dev->GetPerspectiveMatrix()));
    // Compares pointers, not contents: the current projection is one of the layer's own matrices,
    // here the perspective one.
    EXPECT_EQ(d.dev->GetProjection(), d.dev->GetPerspectiveMatrix());
    const float* view = d.dev->GetViewMatrix();
    EXPECT_FLOAT_EQ(view[14], -200.0f); // the origin lies 200 in front, down -z
}

TEST(LwkDevice, SecondCreateAndSecondDestroyAnswerZero) {
    DeviceLayer d;
    ASSERT_EQ(d.created, 1);
    // A second create leaves the existing layer in place; its smaller size is not taken over.
    EXPECT_EQ(LwkCreateDevice(d.kx.device, 8, 8, 0), 0);
    EXPECT_EQ(LwkGetDevice(), d.dev);
    // The fixture's destructor will call destroy again after this, which relies on the zero answer
    // tested below.
    EXPECT_EQ(LwkDestroyDevice(), 1);
    EXPECT_EQ(LwkGetDevice(), nullptr);
    EXPECT_EQ(LwkDestroyDevice(), 0);
}

// A heap that refuses its n-th allocation (counting from 1) and serves the others from a real one.
class FailingHeap : public LwkHeap {
public:
    // The base class gets no memory of its own; each request goes to the inner heap. Only one
    // request fails and later ones succeed again, so code that carries on after the failure is
    // exercised too.
    FailingHeap(LwkHeap* inner, int fail_at) : LwkHeap(nullptr, 0, 0), m_inner(inner), m_failAt(fail_at) {}
    void* Alloc(size_t size) override { return Next() ? m_inner->Alloc(size) : nullptr; }
    void* Alloc(size_t size, const char* file, int line) override {
        return Next() ? m_inner->Alloc(size, file, line) : nullptr;
    }
    void* AllocAligned(size_t size, uint32_t alignment) override {
        return Next() ? m_inner->AllocAligned(size, alignment) : nullptr;
    }
    void* AllocAligned(size_t size, uint32_t alignment, const char* file, int line) override {
        return Next() ? m_inner->AllocAligned(size, alignment, file, line) : nullptr;
    }
    // Blocks belong to the inner heap, so frees go straight there and are not counted.
    int Free(void* p) override { return m_inner->Free(p); }
    int Free(void* p, const char* file, int line) override { return m_inner->Free(p, file, line); }
    int allocations = 0;

private:
    // Counts the current request before comparing, so fail_at = 1 refuses the very first. All four
    // Alloc forms share this one counter.
    bool Next() { return ++allocations != m_failAt; }
    LwkHeap* m_inner;
    int m_failAt;
};

TEST(LwkDevice, FailedConstructionLeavesNoGlobalDeviceAndNoBlocks) {
    kxtest::KxDevice kx;
    // The object itself, the scratch area, the draw callback, the view stack.
    for (int fail_at = 1; fail_at <= 4; ++fail_at) {
        SCOPED_TRACE(fail_at);
        lwktest::ScopedHeaps heaps;
        FailingHeap failing(&heaps.heap(), fail_at);
        // The global object heap is swapped only for this pass. The framework heap underneath
        // still does the counting, so a block kept after the failure shows in BytesInUse.
        LwkSetObjectHeap(&failing);
        kx.ClearLog();
        EXPECT_EQ(LwkCreateDevice(kx.device, kWidth, kHeight, 1), 0);
        EXPECT_EQ(LwkGetDevice(), nullptr);
        EXPECT_EQ(LwkDestroyDevice(), 0);
        // If fewer requests had been made, the refusal would never have happened and the pass
        // would prove nothing about that step.
        EXPECT_GE(failing.allocations, fail_at);
        EXPECT_EQ(heaps.BytesInUse(), 0u);
        // Put back before failing goes out of scope, or the global heap pointer would dangle.
        LwkSetObjectHeap(&heaps.heap());
    }
    // An object heap too small for the scratch area: the same.
    lwktest::ScopedHeaps tiny(1u << 20);
    EXPECT_EQ(LwkCreateDevice(kx.device, kWidth, kHeight, 1), 0);
    EXPECT_EQ(LwkGetDevice(), nullptr);
    EXPECT_EQ(tiny.BytesInUse(), 0u);
}

// ---- render states ------------------------------------------------------------------------

TEST(LwkDevice, StateSettersLeaveTheirDeviceStates) {
    DeviceLayer d;
    ASSERT_NE(d.dev, nullptr);
    struct Blend {
        int32_t mode;
        uint32_t op, src, dst;
    } const blends[] = {
        {4, kGfxBlendOpAdd, kGfxBlendSrcAlpha, kGfxBlendOne},
        {5, kGfxBlendOpRevSubtract, kGfxBlendZero, kGfxBlendInvSrcColor},
        {6, kGfxBlendOpAdd, kGfxBlendZero, kGfxBlendSrcColor},
        {7, kGfxBlendOpAdd, kGfxBlendInvDestColor, kGfxBlendZero},
        {3, kGfxBlendOpAdd, kGfxBlendSrcAlpha, kGfxBlendInvSrcAlpha},
        {0, kGfxBlendOpAdd, kGfxBlendSrcAlpha, kGfxBlendInvSrcAlpha},
        {8, kGfxBlendOpAdd, kGfxBlendSrcAlpha, kGfxBlendInvSrcAlpha},
        {-1, kGfxBlendOpAdd, kGfxBlendSrcAlpha, kGfxBlendInvSrcAlpha},
    };
    // Modes 0, 8 and -1 end up with the same factors as mode 3, but the getter still answers the
    // number that was asked for, so the two cannot be swapped when restoring a mode.
    for (const Blend& b : blends) {
        SCOPED_TRACE(b.mode);
        // Switched off first, so the check below shows that SetBlendMode turns blending on itself
        // instead of finding it on.
        kxSetRenderState(kRsAlphaBlendEnable, 0);
        d.dev->SetBlendMode(b.mode);
        EXPECT_EQ(d.kx.RenderState(kRsAlphaBlendEnable), 1u);
        EXPECT_EQ(d.kx.RenderState(kRsBlendOp), b.op);
        EXPECT_EQ(d.kx.RenderState(kRsSrcBlend), b.src);
        EXPECT_EQ(d.kx.RenderState(kRsDestBlend), b.dst);
        EXPECT_EQ(d.dev->GetBlendMode(), b.mode);
    }
    // The first argument is the enable switch: the operation is stored even while blending is off,
    // and the mode becomes custom because no number describes it.
    d.dev->SetBlendCustom(0, kGfxBlendOpMax, kGfxBlendOne, kGfxBlendOne);
    EXPECT_EQ(d.kx.RenderState(kRsAlphaBlendEnable), 0u);
    EXPECT_EQ(d.kx.RenderState(kRsBlendOp), kGfxBlendOpMax);
    EXPECT_EQ(d.dev->GetBlendMode(), LWK_BLEND_CUSTOM);

    // Functions 0 to 7 are translated into device constants; a value outside the table, here 9,
    // goes through unchanged. The getter answers the translated value, not the argument.
    struct {
        uint32_t func, sent;
    } const zfuncs[] = {{0, kGfxCmpNever},        {1, kGfxCmpLess},    {2, kGfxCmpEqual},
                        {3, kGfxCmpLessEqual},    {4, kGfxCmpGreater}, {5, kGfxCmpNotEqual},
                        {6, kGfxCmpGreaterEqual}, {7, kGfxCmpAlways},  {9, 9}};
    for (const auto& z : zfuncs) {
        d.dev->SetZFunc(z.func);
        EXPECT_EQ(d.kx.RenderState(kRsZFunc), z.sent) << "function " << z.func;
        EXPECT_EQ(d.dev->GetZFunc(), z.sent);
    }

    // One row per setter and getter pair, held as member pointers, so that four samplers, three
    // modes and three stages run through the same two checks.
    struct Sampler {
        void (LwkDirectXDevice::*set)(uint32_t, int32_t);
        uint32_t (LwkDirectXDevice::*get)(uint32_t) const;
        uint32_t state;
        uint32_t values[3]; // modes 0, 1, 2
    } const samplers[] = {
        {&LwkDirectXDevice::SetMagFilter,
         &LwkDirectXDevice::GetMagFilter,
         kSampMagFilter,
         {kGfxTexfPoint, kGfxTexfLinear, LWK_STATE_UNSET}},
        {&LwkDirectXDevice::SetMinFilter,
         &LwkDirectXDevice::GetMinFilter,
         kSampMinFilter,
         {kGfxTexfPoint, kGfxTexfLinear, LWK_STATE_UNSET}},
        {&LwkDirectXDevice::SetAddressU,
         &LwkDirectXDevice::GetAddressU,
         kSampAddressU,
         {kGfxTaddressWrap, kGfxTaddressClamp, LWK_STATE_UNSET}},
        {&LwkDirectXDevice::SetAddressV,
         &LwkDirectXDevice::GetAddressV,
         kSampAddressV,
         {kGfxTaddressWrap, kGfxTaddressClamp, LWK_STATE_UNSET}},
    };
    for (const Sampler& s : samplers) {
        for (int32_t mode = 0; mode < 3; ++mode) {
            for (uint32_t stage = 0; stage < 3; ++stage) {
                SCOPED_TRACE(testing::Message()
                             << "state " << s.state << " mode " << mode << " stage " << stage);
                (d.dev->*s.set)(stage, mode);
                // Modes 0 and 1 select the first two constants of the row, while mode 2 leaves the
                // unset marker. Device and shadow must agree in each case.
                EXPECT_EQ(d.kx.SamplerState(stage, s.state), s.values[mode]);
                EXPECT_EQ((d.dev->*s.get)(stage), s.values[mode]);
            }
        }
    }
    // The raw setter takes a device constant instead of a mode number, which is how a filter
    // outside the mode table is reached.
    d.dev->SetMinFilterRaw(1, kGfxTexfAnisotropic);
    EXPECT_EQ(d.kx.SamplerState(1, kSampMinFilter), kGfxTexfAnisotropic);
    EXPECT_EQ(d.dev->GetMinFilter(1), kGfxTexfAnisotropic);
    // Stages past 2 are not shadowed and change nothing.
    d.kx.ClearLog();
    d.dev->SetMagFilter(3, 1);
    d.dev->SetTexture(3, nullptr);
    d.dev->SetTextureBlend(5, 4);
    EXPECT_TRUE(d.kx.Log().empty());

    d.dev->SetTextureBlend(1, 4);
    uint32_t op = 0;
    // Read from the device's stage state, since the layer's getter only answers the mode number: 4
    // adds the stage's colour and 3 multiplies it.
    ASSERT_EQ(d.kx.real->GetTextureStageState(1, kTssColorOp, &op), kGfxOk);
    EXPECT_EQ(op, kGfxTopAdd);
    d.dev->SetTextureBlend(1, 3);
    ASSERT_EQ(d.kx.real->GetTextureStageState(1, kTssColorOp, &op), kGfxOk);
    EXPECT_EQ(op, kGfxTopModulate);
    EXPECT_EQ(d.dev->GetStageBlend(1), 3);
}

TEST(LwkDevice, LockMaskStopsTheDepthAndAlphaSettersButNotReset) {
    DeviceLayer d;
    ASSERT_NE(d.dev, nullptr);
    d.dev->SetLockMask(LWK_STATE_ZTEST | LWK_STATE_ZWRITE | LWK_STATE_ALPHATEST | LWK_STATE_LIGHTING);
    // Each of the four calls asks for the opposite of the current state, so an empty log shows
    // that the lock mask stopped them and not a cache that saw no change.
    d.dev->SetZTest(0);
    d.dev->SetZWrite(0);
    d.dev->SetAlphaTest(0);
    d.dev->SetLighting(1);
    EXPECT_TRUE(d.kx.Log().empty());
    // Answers the bits that the argument and the mask have in common; bit 1 is not locked and
    // drops out.
    EXPECT_EQ(d.dev->TestLockMask(LWK_STATE_ZWRITE | 1), LWK_STATE_ZWRITE);

    // Separate alpha blending has no bit in the mask set above, so it goes through. The colour
    // write mask 15 enables all four channels.
    d.dev->SetSeparateAlphaBlend(1, kGfxBlendOne, kGfxBlendZero, kGfxBlendOpAdd);
    EXPECT_EQ(d.kx.RenderState(kRsSeparateAlphaBlendEnable), 1u);
    EXPECT_EQ(d.kx.RenderState(kRsSrcBlendAlpha), kGfxBlendOne);
    EXPECT_EQ(d.kx.RenderState(kRsColorWriteEnable), 15u);
    EXPECT_NE(d.dev->GetStateFlags() & LWK_STATE_SEPARATE_ALPHA, 0u);

    // The reset ignores the lock: depth writes go off although LWK_STATE_ZWRITE is locked. Note
    // that this differs from the state after construction, where depth writes are on and the blend
    // mode is 3.
    d.dev->ResetStates();
    EXPECT_EQ(d.kx.RenderState(kRsZWriteEnable), 0u);
    EXPECT_EQ(d.kx.RenderState(kRsZEnable), 1u);
    EXPECT_EQ(d.kx.RenderState(kRsAlphaTestEnable), 1u);
    EXPECT_EQ(d.kx.RenderState(kRsSeparateAlphaBlendEnable), 0u);
    EXPECT_EQ(d.dev->GetStateFlags(), LWK_STATE_ZTEST | LWK_STATE_ALPHATEST);
    EXPECT_EQ(d.dev->GetBlendMode(), LWK_BLEND_CUSTOM);
}

TEST(LwkDevice, AmbientColourIsTruncatedAndKeptInRange) {
    DeviceLayer d;
    ASSERT_NE(d.dev, nullptr);
    struct {
        float r, g, b, a;
        uint32_t word;
    } const cases[] = {
        {1.0f, 0.5f, 0.0f, 1.0f, 0xFFFF7F00u},
        {0.0f, 0.0f, 1.0f, 0.0f, 0x000000FFu},
        {0.999f, 0.004f, 0.5f, 0.25f, 0x3FFE017Fu},
        {2.0f, -1.0f, NAN, 1.0f, 0xFFFF0000u},
    };
    for (const auto& c : cases) {
        d.dev->SetAmbient(c.r, c.g, c.b, c.a);
        EXPECT_EQ(d.kx.RenderState(kRsAmbient), c.word);
    }
}

// ---- transforms and projections -----------------------------------------------------------

TEST(LwkDevice, DegenerateProjectionsKeepThePreviousMatrix) {
    DeviceLayer d;
    ASSERT_NE(d.dev, nullptr);
    d.dev->SetPerspective(10920.0f, 2.0f, 1.0f, 100.0f);
    // The last valid matrix, copied, as the layer overwrites its own in place.
    const std::vector<float> before = M(d.dev->GetPerspectiveMatrix());
    ASSERT_EQ(d.Transform(kGfxTsProjection), before);

    struct {
        const char* what;
        float fov, aspect, zn, zf;
    } const perspectives[] = {
        {"field of view 0", 0.0f, 2.0f, 1.0f, 100.0f},
        {"aspect 0", 10920.0f, 0.0f, 1.0f, 100.0f},
        {"far = near", 10920.0f, 2.0f, 5.0f, 5.0f},
    };
    // Each case would divide by zero. The layer must keep the old matrix and send nothing, so that
    // the device never sees infinities or NaN.
    for (const auto& p : perspectives) {
        SCOPED_TRACE(p.what);
        d.kx.ClearLog();
        d.dev->SetPerspective(p.fov, p.aspect, p.zn, p.zf);
        EXPECT_EQ(M(d.dev->GetPerspectiveMatrix()), before);
        EXPECT_FALSE(HasNaN(d.dev->GetPerspectiveMatrix()));
        EXPECT_TRUE(d.Calls("SetTransform").empty());
        // The values are stored all the same.
        EXPECT_EQ(d.dev->GetFov(), p.fov);
        EXPECT_EQ(d.dev->GetAspect(), p.aspect);
        EXPECT_EQ(d.dev->GetZNear(), p.zn);
        EXPECT_EQ(d.dev->GetZFar(), p.zf);
    }
    d.dev->SetPerspective(10920.0f, 2.0f, 1.0f, 100.0f);
    // Changing the aspect alone rebuilds the matrix from the stored angle and planes, so it needs
    // the same guard. The valid aspect of 1 then shows that the refusal did not block later
    // changes.
    d.dev->SetAspect(0.0f);
    EXPECT_EQ(M(d.dev->GetPerspectiveMatrix()), before);
    d.dev->SetAspect(1.0f);
    EXPECT_NE(M(d.dev->GetPerspectiveMatrix()), before);
    const std::vector<float> square = M(d.dev->GetPerspectiveMatrix());
    // At aspect 1 the horizontal and vertical scales are equal.
    EXPECT_FLOAT_EQ(square[0], square[5]);

    struct {
        const char* what;
        float w, h, zn, zf;
    } const orthos[] = {
        {"width 0", 0.0f, 10.0f, 1.0f, 100.0f},
        {"height 0", 10.0f, 0.0f, 1.0f, 100.0f},
        {"far = near", 10.0f, 10.0f, 3.0f, 3.0f},
    };
    for (const auto& o : orthos) {
        SCOPED_TRACE(o.what);
        d.kx.ClearLog();
        d.dev->SetOrtho(o.w, o.h, o.zn, o.zf);
        // An orthographic projection is written to the same matrix as the perspective one, so what
        // survives a refusal is the square perspective set just before.
        EXPECT_EQ(M(d.dev->GetPerspectiveMatrix()), square);
        EXPECT_TRUE(d.Calls("SetTransform").empty());
    }
    d.dev->SetOrtho(10.0f, 20.0f, 1.0f, 100.0f);
    // The scales are 2 / width and 2 / height: 2 / 10 = 0.2 and 2 / 20 = 0.1.
    EXPECT_FLOAT_EQ(d.dev->GetPerspectiveMatrix()[0], 0.2f);
    EXPECT_FLOAT_EQ(d.dev->GetPerspectiveMatrix()[5], 0.1f);
    EXPECT_EQ(d.Transform(kGfxTsProjection), M(d.dev->GetPerspectiveMatrix()));
}

TEST(LwkDevice, ProjectionSwitchesSendOnlyChanges) {
    DeviceLayer d;
    ASSERT_NE(d.dev, nullptr);
    // Construction left the perspective projection current, so choosing it again sends nothing.
    d.dev->UsePerspectiveProjection();
    EXPECT_TRUE(d.Calls("SetTransform").empty());
    d.dev->UseScreenProjection();
    d.dev->UseScreenProjection();
    // Two calls in a row give one transform: the second finds the screen matrix already current.
    EXPECT_EQ(d.Calls("SetTransform").size(), 1u);
    EXPECT_EQ(d.Transform(kGfxTsProjection), M(d.dev->GetScreenMatrix()));
    EXPECT_EQ(d.dev->GetProjection(), d.dev->GetScreenMatrix());
    // The screen matrix maps pixel (0, 0) to the top-left corner and (W, H) to the bottom right.
    const float* s = d.dev->GetScreenMatrix();
    // For 64 x 32 pixels the scales are 2 / 64 and -2 / 32 with offsets -1 and 1, so x = 64 lands
    // on 1 and y = 32 on -1. The vertical scale is negative because pixel rows count downwards.
    EXPECT_FLOAT_EQ(s[0] * kWidth + s[12], 1.0f);
    EXPECT_FLOAT_EQ(s[12], -1.0f);
    EXPECT_FLOAT_EQ(s[5] * kHeight + s[13], -1.0f);
    EXPECT_FLOAT_EQ(s[13], 1.0f);
    d.dev->UsePerspectiveProjection();
    EXPECT_EQ(d.Transform(kGfxTsProjection), M(d.dev->GetPerspectiveMatrix()));
    // The log still holds the first switch, so the second one makes two.
    EXPECT_EQ(d.Calls("SetTransform").size(), 2u);

    const std::vector<float> view = M(d.dev->GetViewMatrix());
    d.dev->PushIdentityView();
    EXPECT_EQ(d.Transform(kGfxTsView), M(d.dev->GetIdentity()));
    // The depth is the index of the top entry; the view from construction sits at 0.
    EXPECT_EQ(d.dev->GetViewStackDepth(), 1u);
    d.dev->PopView();
    EXPECT_EQ(d.Transform(kGfxTsView), view);
    d.dev->PopView(); // at the bottom: stays
    EXPECT_EQ(d.Transform(kGfxTsView), view);

    // A scale by 2 with the translation (1, 2, 3) in the last row, unlike the identity in all the
    // parts that matter.
    const float world[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
    d.dev->SetWorldMatrix(world);
    EXPECT_EQ(d.Transform(kGfxTsWorld), M(world));
    EXPECT_EQ(M(d.dev->GetWorldMatrix()), M(world));
    // A null matrix stands for the identity, so callers need not keep one.
    d.dev->SetWorldMatrix(nullptr);
    EXPECT_EQ(d.Transform(kGfxTsWorld), M(d.dev->GetIdentity()));
}

TEST(LwkDevice, ViewportSaveAndRestore) {
    DeviceLayer d;
    ASSERT_NE(d.dev, nullptr);
    // Nothing has been saved yet, so there is nothing to restore.
    EXPECT_EQ(d.dev->RestoreViewport(), 0);
    d.dev->SetViewport(4, 2, 20, 12);
    EXPECT_EQ(d.dev->SaveViewport(), 1);
    // A second save is refused rather than overwriting the first, which keeps the outermost
    // viewport.
    EXPECT_EQ(d.dev->SaveViewport(), 0);
    d.dev->SetViewport(0, 0, 8, 8);
    EXPECT_EQ(d.dev->RestoreViewport(), 1);
    GfxViewport v{};
    ASSERT_EQ(d.kx.real->GetViewport(&v), kGfxOk);
    EXPECT_EQ(v.x, 4u);
    EXPECT_EQ(v.y, 2u);
    // SetViewport takes the left, top, right and bottom edges, while the device holds a size: 20 -
    // 4 = 16 and 12 - 2 = 10.
    EXPECT_EQ(v.width, 16u);
    EXPECT_EQ(v.height, 10u);
    EXPECT_EQ(d.dev->RestoreViewport(), 1); // stays saved
}

TEST(LwkDevice, TextureScrollSetsOnlyItsStage) {
    DeviceLayer d;
    ASSERT_NE(d.dev, nullptr);
    d.dev->SetTextureScroll(0, 0.0f, 0.0f);
    // A zero scroll switches the stage's texture transform off and sends no matrix.
    EXPECT_EQ(d.Calls(), std::vector<std::string>{"SetTextureStageState(0, 24, 0)"});

    d.kx.ClearLog();
    d.dev->SetTextureScroll(1, 0.25f, -0.5f);
    EXPECT_EQ(d.Calls(), (std::vector<std::string>{"SetTextureStageState(1, 24, 2)", "SetTransform(17)"}));
    const std::vector<float> m = d.Transform(kGfxTsTexture0 + 1);
    // The offsets stand in the third row, elements 8 and 9, not in the fourth where a 3D
    // translation would be.
    const std::vector<float> expected = {1, 0, 0, 0, 0, 1, 0, 0, 0.25f, -0.5f, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(m, expected);

    d.kx.ClearLog();
    d.dev->SetTextureScroll(5, 0.0f, 1.0f); // any other stage: texture transform 0
    // The stage state still goes to stage 5, but the matrix goes to transform 16, the one of stage
    // 0.
    EXPECT_EQ(d.Calls(), (std::vector<std::string>{"SetTextureStageState(5, 24, 2)", "SetTransform(16)"}));
}

// ---- lights -------------------------------------------------------------------------------

LwkLightRecord Record(int32_t index, int32_t kind) {
    // Fills position, direction and target alike whatever the kind, so the tests can tell which
    // fields a kind takes over and which it leaves out.
    LwkLightRecord r{};
    r.inUse = 1;
    r.index = index;
    r.kind = kind;
    r.intensity = 2.0f;
    r.rangeStart = 100.0f;
    r.rangeEnd = 500.0f;
    const float position[4] = {1, 2, 3, 1}, direction[4] = {0, -1, 0, 0}, target[4] = {4, 5, 6, 1};
    const float diffuse[4] = {1.0f, 0.5f, 0.25f, 1.0f}, specular[4] = {0.5f, 0.25f, 0.125f, 1.0f};
    std::memcpy(r.position, position, 16);
    std::memcpy(r.direction, direction, 16);
    std::memcpy(r.target, target, 16);
    std::memcpy(r.diffuse, diffuse, 16);
    std::memcpy(r.specular, specular, 16);
    return r;
}

TEST(LwkDevice, LightRecordsBecomeDeviceLights) {
    DeviceLayer d;
    ASSERT_NE(d.dev, nullptr);
    const LwkLightRecord parallel = Record(2, LWK_LIGHT_DIRECTIONAL);
    const LwkLightRecord point = Record(5, LWK_LIGHT_POINT);
    d.dev->SetLight(&parallel);
    d.dev->SetLight(&point);
    EXPECT_TRUE(d.kx.Log().empty()) << "lights reach the device when lighting is switched on";
    d.dev->SetLighting(1);
    EXPECT_EQ(d.kx.RenderState(kRsLighting), 1u);
    EXPECT_EQ(d.kx.RenderState(kRsSpecularEnable), 1u);
    EXPECT_NE(d.dev->GetStateFlags() & LWK_STATE_LIGHTING, 0u);
    // Only the two records that were set are sent, in slot order, while each of the eight slots
    // gets an enable or disable call.
    EXPECT_EQ(d.Calls("SetLight("), (std::vector<std::string>{"SetLight(2)", "SetLight(5)"}));
    EXPECT_EQ(d.Calls("LightEnable").size(), 8u);

    GfxLight light{};
    ASSERT_EQ(d.kx.real->GetLight(2, &light), kGfxOk);
    EXPECT_EQ(light.type, kGfxLightDirectional);
    // The device has no intensity of its own, so the colours are multiplied by the record's 2:
    // diffuse 1, 0.5, 0.25 becomes 2, 1, 0.5. Alpha is 0 although the record holds 1.
    EXPECT_EQ(light.diffuse.r, 2.0f);
    EXPECT_EQ(light.diffuse.g, 1.0f);
    EXPECT_EQ(light.diffuse.b, 0.5f);
    EXPECT_EQ(light.diffuse.a, 0.0f);
    EXPECT_EQ(light.specular.r, 1.0f);
    EXPECT_EQ(light.specular.b, 0.25f);
    EXPECT_EQ(light.specular.a, 0.0f);
    EXPECT_EQ(light.direction[1], -1.0f);
    // A directional light has no place or reach, so the record's position and rangeEnd are left
    // out.
    EXPECT_EQ(light.range, 0.0f);
    EXPECT_EQ(light.position[0], 0.0f);

    ASSERT_EQ(d.kx.real->GetLight(5, &light), kGfxOk);
    EXPECT_EQ(light.type, kGfxLightPoint);
    EXPECT_EQ(light.position[2], 3.0f);
    // The range comes from rangeEnd; rangeStart has no counterpart here. The attenuation is
    // constant at 1, so the light does not fade inside its range.
    EXPECT_EQ(light.range, 500.0f);
    EXPECT_EQ(light.attenuation0, 1.0f);
    EXPECT_EQ(light.attenuation1, 0.0f);
    // The reverse of the directional case: the record's direction is not copied to a point light.
    EXPECT_EQ(light.direction[1], 0.0f);
    EXPECT_EQ(light.diffuse.g, 1.0f);

    // Starts at a value the device does not answer, so a call that wrote nothing could not pass as
    // off.
    int32_t on = -1;
    for (uint32_t i = 0; i < 8; ++i) {
        ASSERT_EQ(d.kx.real->GetLightEnable(i, &on), kGfxOk);
        EXPECT_EQ(on, (i == 2 || i == 5) ? 1 : 0) << "light " << i;
    }

    d.dev->SetLighting(0);
    EXPECT_EQ(d.kx.RenderState(kRsLighting), 0u);
    EXPECT_EQ(d.dev->GetStateFlags() & LWK_STATE_LIGHTING, 0u);
}

TEST(LwkDevice, LightRecordsOutsideTheSlotsOrOfOtherKindsChangeNoLight) {
    DeviceLayer d;
    ASSERT_NE(d.dev, nullptr);
    // Whole lights are kept as bytes, so a change in a field that no single check names would
    // still be noticed.
    std::vector<uint8_t> before(sizeof(GfxLight) * 8);
    for (uint32_t i = 0; i < 8; ++i) {
        std::memcpy(&before[i * sizeof(GfxLight)], d.dev->GetShadowLight(i), sizeof(GfxLight));
    }
    // Slots run from 0 to 7, so 8 and -1 fall just outside on either side; the two records for
    // slot 3 have a valid index but a kind that makes no device light.
    const LwkLightRecord records[] = {Record(8, LWK_LIGHT_POINT), Record(-1, LWK_LIGHT_DIRECTIONAL),
                                      Record(3, 2), Record(3, LWK_LIGHT_VIEW)};
    for (const LwkLightRecord& r : records) {
        d.dev->SetLight(&r);
    }
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(std::memcmp(&before[i * sizeof(GfxLight)], d.dev->GetShadowLight(i), sizeof(GfxLight)), 0);
        EXPECT_EQ(d.dev->IsLightEnabled(i), 0u);
    }
    EXPECT_EQ(d.dev->GetShadowLight(8), nullptr);
    // The light view follows the kind-4 record: from its position to its target.
    EXPECT_EQ(d.dev->GetLightEye()[1], 2.0f);
    EXPECT_EQ(d.dev->GetLightAt()[2], 6.0f);
    EXPECT_TRUE(d.kx.Log().empty());
}

TEST(LwkDevice, LightBridgesSetTheModelLibrarySlots) {
    DeviceLayer d;
    ASSERT_NE(d.dev, nullptr);
    // Puts the model library's slots into a known state; otherwise a slot could be on from earlier
    // work in the same process.
    kxInitLights();
    const LwkLightRecord parallel = Record(1, LWK_LIGHT_DIRECTIONAL);
    LwkApplyParallelLight(&parallel);
    const kxLightSlot* slot = kxGetLightSlot(1);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->on, 1u);
    EXPECT_EQ(slot->kind, KX_LIGHT_PARALLEL);
    EXPECT_EQ(slot->direction[1], -1.0f);
    // The library slot keeps intensity and colour apart, so diffuse stays 0.5 here, while the
    // layer's shadow light below holds the product 1 * 2 = 2.
    EXPECT_EQ(slot->intensity, 2.0f);
    EXPECT_EQ(slot->diffuse[1], 0.5f);
    EXPECT_EQ(slot->ambient[0], 0.0f);
    EXPECT_EQ(slot->ambient[3], 0.0f);
    EXPECT_EQ(slot->specular[0], 0.5f);
    EXPECT_EQ(slot->specular[2], 0.125f);
    EXPECT_EQ(slot->specular[3], 1.0f);
    EXPECT_EQ(d.dev->IsLightEnabled(1), 1u);
    EXPECT_EQ(d.dev->GetShadowLight(1)->diffuse.r, 2.0f);

    LwkLightRecord point = Record(3, LWK_LIGHT_POINT);
    LwkApplyPointLight(&point);
    slot = kxGetLightSlot(3);
    EXPECT_EQ(slot->on, 1u);
    EXPECT_EQ(slot->kind, KX_LIGHT_POINT);
    EXPECT_EQ(slot->position[0], 1.0f);
    EXPECT_EQ(slot->position[2], 3.0f);
    // The library takes both ends of the falloff, where the device light only has a range.
    EXPECT_EQ(slot->falloff_start, 100.0f);
    EXPECT_EQ(slot->falloff_end, 500.0f);
    EXPECT_EQ(d.dev->GetShadowLight(3)->type, kGfxLightPoint);

    // Switching off writes to the record too, so it must not be const, and a later apply needs
    // inUse set again, as is done below.
    LwkSwitchLight(&point, 0);
    EXPECT_EQ(point.inUse, 0u);
    EXPECT_EQ(kxGetLightSlot(3)->on, 0u);
    EXPECT_EQ(d.dev->IsLightEnabled(3), 0u);

    // The device half only: the model library's slot stays off.
    point.inUse = 1;
    LwkApplyLightToDevice(&point);
    EXPECT_EQ(d.dev->IsLightEnabled(3), 1u);
    EXPECT_EQ(kxGetLightSlot(3)->on, 0u);

    const float ambient[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    LwkApplyAmbient(ambient);
    // Truncated as in SetAmbient: 0.5 gives 0x7F and 0.25 gives 0x3F. The model library receives
    // the unrounded floats.
    EXPECT_EQ(d.kx.RenderState(kRsAmbient), 0xFF7F3FFFu);
    EXPECT_EQ(kxGetAmbientLight()[0], 0.5f);
    EXPECT_EQ(kxGetAmbientLight()[2], 1.0f);
    EXPECT_EQ(LwkGetLightSlotCount(), 8);
}

// ---- scratch lists and draws --------------------------------------------------------------

TEST(LwkDevice, ScratchAreaTakesExactlyWhatIsLeft) {
    DeviceLayer d;
    ASSERT_NE(d.dev, nullptr);
    LwkVertexList list{};
    // Format 0 (16 bytes): the whole area, then not one vertex more.
    ASSERT_EQ(d.dev->CreateScratchList(&list, LWK_VERTEX_P, 0, LWK_SCRATCH_BYTES / 16, 0), 1);
    EXPECT_EQ(d.dev->GetScratchUsed(), LWK_SCRATCH_BYTES);
    EXPECT_EQ(list.byteSize, LWK_SCRATCH_BYTES);
    LwkVertexList more{};
    // The area is full to the last byte, so one more vertex fails and leaves the descriptor
    // without data.
    EXPECT_EQ(d.dev->CreateScratchList(&more, LWK_VERTEX_P, 0, 1, 0), 0);
    EXPECT_EQ(more.data, nullptr);
    // Ending the frame makes the whole area free again. Lists from before the call keep pointers
    // into memory that is handed out anew, as the equal addresses below show.
    d.dev->EndFrame();
    EXPECT_EQ(d.dev->CreateScratchList(&more, LWK_VERTEX_P, 0, LWK_SCRATCH_BYTES / 16 + 1, 0), 0);
    ASSERT_EQ(d.dev->CreateScratchList(&more, LWK_VERTEX_P, 0, LWK_SCRATCH_BYTES / 16, 0), 1);
    EXPECT_EQ(more.data, list.data);

    // One 36-byte vertex, then 16-byte vertices: the use is first rounded up to 48.
    d.dev->EndFrame();
    ASSERT_EQ(d.dev->CreateScratchList(&list, LWK_VERTEX_PNT, 0, 1, 0), 1);
    EXPECT_EQ(d.dev->GetScratchUsed(), 36u);
    // Vertices of 16 bytes start at byte 48, so this many fill the remainder exactly and one more
    // does not fit.
    const uint32_t rest = (LWK_SCRATCH_BYTES - 48) / 16;
    EXPECT_EQ(d.dev->CreateScratchList(&more, LWK_VERTEX_P, 0, rest + 1, 0), 0);
    ASSERT_EQ(d.dev->CreateScratchList(&more, LWK_VERTEX_P, 0, rest, 0), 1);
    EXPECT_EQ(static_cast<uint8_t*>(more.data) - static_cast<uint8_t*>(list.data), 48);
    EXPECT_EQ(d.dev->GetScratchUsed(), LWK_SCRATCH_BYTES);

    // A huge count does not wrap around, and formats past 4 are refused.
    d.dev->EndFrame();
    // 0x80000000 * 36 is a multiple of 2^32, so a 32-bit product would be 0 and seem to fit an
    // empty area.
    EXPECT_EQ(d.dev->CreateScratchList(&more, LWK_VERTEX_PNT, 0, 0x80000000u, 0), 0);
    EXPECT_EQ(d.dev->CreateScratchList(&more, LWK_VERTEX_FORMAT_COUNT, 0, 1, 0), 0);
}

TEST(LwkDevice, ListDescriptorsFollowTheFormatTable) {
    DeviceLayer d;
    ASSERT_NE(d.dev, nullptr);
    struct {
        uint32_t format, fvf, words, bytes;
    } const formats[] = {
        {0, 0x042, 4, 16}, {1, 0x142, 6, 24}, {2, 0x142, 6, 24}, {3, 0x152, 9, 36}, {4, 0x152, 9, 36}};
    for (const auto& f : formats) {
        SCOPED_TRACE(f.format);
        LwkVertexList scratch{}, heap{};
        ASSERT_EQ(d.dev->CreateScratchList(&scratch, f.format, 0, 10, 0), 1);
        ASSERT_EQ(d.dev->CreateHeapList(&heap, f.format, 0, 10, 0), 1);
        for (const LwkVertexList* l : {&scratch, &heap}) {
            EXPECT_EQ(l->fvf, f.fvf);
            EXPECT_EQ(l->strideWords, f.words);
            EXPECT_EQ(l->strideBytes, f.bytes);
            EXPECT_EQ(l->capacity, 10u);
            EXPECT_EQ(l->first, 0u);
            EXPECT_EQ(l->end, 10u);
            EXPECT_EQ(l->byteSize, 10 * f.bytes);
            EXPECT_EQ(l->format, f.format);
        }
        EXPECT_EQ(reinterpret_cast<uintptr_t>(heap.data) % 32, 0u);
        // Only the heap list is freed by hand; the scratch list lives in the shared area. The
        // pointer is cleared so that a stale descriptor cannot be drawn by mistake.
        EXPECT_EQ(d.dev->FreeList(&heap), 1);
        EXPECT_EQ(heap.data, nullptr);
    }
}

TEST(LwkDevice, DrawListByKindTable) {
    DeviceLayer d;
    ASSERT_NE(d.dev, nullptr);
    struct {
        uint32_t kind, vertices;
        const char* draw; // empty: nothing drawn
    } const cases[] = {
        {LWK_PRIM_TRIANGLE_LIST, 7, "DrawPrimitiveUP(4, 2, 16)"},
        {LWK_PRIM_TRIANGLE_STRIP, 5, "DrawPrimitiveUP(5, 3, 16)"},
        {LWK_PRIM_TRIANGLE_FAN, 5, "DrawPrimitiveUP(6, 3, 16)"},
        {LWK_PRIM_LINE_STRIP, 5, "DrawPrimitiveUP(3, 4, 16)"},
        {LWK_PRIM_LINE_LIST, 5, "DrawPrimitiveUP(2, 2, 16)"},
        {LWK_PRIM_QUARTER_TRIANGLE_LIST, 9, "DrawPrimitiveUP(4, 2, 16)"},
        {LWK_PRIM_POINT_LIST, 5, "DrawPrimitiveUP(1, 5, 16)"},
        {7, 5, ""},
        {9, 5, ""},
        {LWK_PRIM_TRIANGLE_STRIP, 1, ""},
        {LWK_PRIM_LINE_STRIP, 1, ""},
        {LWK_PRIM_TRIANGLE_LIST, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", " << c.vertices << " vertices");
        LwkVertexList list{};
        ASSERT_EQ(d.dev->CreateScratchList(&list, LWK_VERTEX_P, 0, c.vertices, 0), 1);
        // Scratch memory is handed out as it is, so it is zeroed before the device reads it as
        // vertices.
        std::memset(list.data, 0, list.byteSize);
        d.kx.ClearLog();
        d.dev->DrawList(&list, c.kind, 0);
        const std::vector<std::string> draws = d.Calls("Draw");
        if (*c.draw) {
            EXPECT_EQ(draws, std::vector<std::string>{c.draw});
        } else {
            EXPECT_TRUE(draws.empty());
        }
        d.kx.ClearLog();
        // The range variant makes the same decision and also reports whether it drew.
        EXPECT_EQ(d.dev->DrawListRange(&list, c.kind, 0), *c.draw ? 1 : 0);
        EXPECT_EQ(d.Calls("Draw").size(), *c.draw ? 1u : 0u);
        d.dev->EndFrame();
    }
}

TEST(LwkDevice, DrawListDrawsItsRangeWithoutShadersAndGivesTheDeclarationBack) {
    DeviceLayer d;
    ASSERT_NE(d.dev, nullptr);
    LwkVertexList list{};
    ASSERT_EQ(d.dev->CreateScratchList(&list, LWK_VERTEX_PNT, 0, 10, 0), 1);
    std::memset(list.data, 0, list.byteSize);
    // A range inside the list: end is exclusive, so 2 to 6 makes four points.
    list.first = 2;
    list.end = 6;
    kxSetPrimitiveDeclaration(KX_USER_FORMAT_SCREEN);
    // Replaces the library's declaration by a vertex format, which is the state the draw has to
    // give back.
    d.dev->SetFVF(kGfxFvfXyz | kGfxFvfDiffuse);
    EXPECT_EQ(d.dev->GetFVF(), kGfxFvfXyz | kGfxFvfDiffuse);

    d.kx.ClearLog();
    d.dev->DrawList(&list, LWK_PRIM_POINT_LIST, 0);
    const std::vector<std::string> calls = d.Calls();
    // Shaders go off first, then the list's own format is set, and the earlier format 0x42 returns
    // after the draw.
    const std::vector<std::string> expected = {"SetVertexShader(none)", "SetPixelShader(none)",
                                               "SetFVF(0x152)", "DrawPrimitiveUP(1, 4, 36)", "SetFVF(0x42)"};
    EXPECT_EQ(calls, expected);
    uint32_t fvf = 0;
    ASSERT_EQ(d.kx.real->GetFVF(&fvf), kGfxOk);
    EXPECT_EQ(fvf, kGfxFvfXyz | kGfxFvfDiffuse);
    // The model library's next declaration reaches the device again.
    d.kx.ClearLog();
    kxSetPrimitiveDeclaration(KX_USER_FORMAT_SCREEN);
    // The library caches its declaration and skips equal ones. If the layer did not make that
    // cache stale, this set would be dropped and the next draw would use the wrong format.
    EXPECT_EQ(d.Calls("SetVertexDeclaration").size(), 1u);

    // Drawn while the model library's declaration is current: no vertex format to restore, and
    // the declaration goes to the device again at its next set.
    d.kx.ClearLog();
    d.dev->DrawList(&list, LWK_PRIM_POINT_LIST, 0);
    EXPECT_EQ(d.Calls("SetFVF"), std::vector<std::string>{"SetFVF(0x152)"});
    kxSetPrimitiveDeclaration(KX_USER_FORMAT_SCREEN);
    EXPECT_EQ(d.Calls("SetVertexDeclaration").size(), 1u);

    // Nothing for an empty range.
    list.first = list.end = 4;
    d.kx.ClearLog();
    d.dev->DrawList(&list, LWK_PRIM_POINT_LIST, 0);
    EXPECT_EQ(d.dev->DrawListRange(&list, LWK_PRIM_POINT_LIST, 0), 0);
    // An empty range returns before any state is touched, so not even the shaders are switched
    // off.
    EXPECT_TRUE(d.kx.Log().empty());
}

// ---- textures, surfaces and render targets ------------------------------------------------

TEST(LwkDevice, TextureAndSurfaceCreation) {
    DeviceLayer d;
    ASSERT_NE(d.dev, nullptr);
    // One row per create function, with the usage and format that its texture must report.
    struct {
        int (LwkDirectXDevice::*create)(GfxTexture**, uint32_t, uint32_t);
        uint32_t usage, format;
    } const kinds[] = {
        {&LwkDirectXDevice::CreateColorTarget, kGfxUsageRenderTarget, kGfxFmtA8R8G8B8},
        {&LwkDirectXDevice::CreateFloatTarget, kGfxUsageRenderTarget, kGfxFmtR32F},
        {&LwkDirectXDevice::CreateDynamicTexture, kGfxUsageDynamic, kGfxFmtA8R8G8B8},
    };
    for (const auto& k : kinds) {
        GfxTexture* texture = nullptr;
        ASSERT_EQ((d.dev->*k.create)(&texture, 16, 8), 1);
        ASSERT_NE(texture, nullptr);
        GfxSurfaceDesc desc{};
        ASSERT_EQ(texture->GetLevelDesc(0, &desc), kGfxOk);
        EXPECT_EQ(texture->GetLevelCount(), 1u);
        EXPECT_EQ(desc.usage, k.usage);
        EXPECT_EQ(desc.format, k.format);
        EXPECT_EQ(desc.pool, kGfxPoolDefault);
        EXPECT_EQ(desc.width, 16u);
        EXPECT_EQ(d.dev->ReleaseTexture(texture), 1);
    }
    EXPECT_EQ(d.dev->ReleaseTexture(nullptr), 0);
    GfxSurface* depth = nullptr;
    ASSERT_EQ(d.dev->CreateDepthSurface(&depth, 16, 8), 1);
    GfxSurfaceDesc desc{};
    ASSERT_EQ(depth->GetDesc(&desc), kGfxOk);
    EXPECT_EQ(desc.format, kGfxFmtD16);
    EXPECT_EQ(d.dev->ReleaseSurface(depth), 1);
    EXPECT_EQ(d.dev->ReleaseSurface(nullptr), 0);
    // A non-null marker that is never dereferenced; it shows that a failed create writes null
    // instead of leaving the caller's old value.
    GfxTexture* none = reinterpret_cast<GfxTexture*>(1);
    EXPECT_EQ(d.dev->CreateColorTarget(&none, 0, 8), 0);
    EXPECT_EQ(none, nullptr);
}

TEST(LwkDevice, TextureFromImageInMemory) {
    DeviceLayer d;
    ASSERT_NE(d.dev, nullptr);
    const uint32_t pixels[8] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x80FFFFFFu,
                                0xFF000000u, 0xFF123456u, 0xFF654321u, 0x00000000u};
    std::vector<uint8_t> bmp;
    ASSERT_TRUE(GfxBmpWrite(4, 2, pixels, 4, &bmp));
    GfxTexture* texture = nullptr;
    ASSERT_EQ(d.dev->CreateTextureFromMemory(&texture, bmp.data(), uint32_t(bmp.size())), 1);
    ASSERT_NE(texture, nullptr);
    GfxSurfaceDesc desc{};
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), kGfxOk);
    EXPECT_EQ(desc.width, 4u);
    EXPECT_EQ(desc.height, 2u);
    EXPECT_EQ(desc.pool, kGfxPoolManaged);
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    texture->Release();

    // Starts with the bitmap signature but has no usable header behind it, so the refusal has to
    // come from more than the first two bytes.
    const uint8_t junk[64] = {'B', 'M', 1, 2, 3};
    texture = reinterpret_cast<GfxTexture*>(1);
    EXPECT_EQ(d.dev->CreateTextureFromMemory(&texture, junk, sizeof(junk)), 0);
    EXPECT_EQ(texture, nullptr);
    // A valid image cut to 10 bytes: the size argument must bound the read.
    EXPECT_EQ(d.dev->CreateTextureFromMemory(&texture, bmp.data(), 10), 0);
}

TEST(LwkDevice, RenderTargetSavingRefusesNesting) {
    DeviceLayer d;
    ASSERT_NE(d.dev, nullptr);
    // A colour texture is required; a null one is refused whether or not a target is saved.
    EXPECT_EQ(d.dev->SetRenderTarget(nullptr, nullptr, 0), 0);
    EXPECT_EQ(d.dev->EndRenderTarget(), 0);
    EXPECT_EQ(d.dev->BeginRenderTarget(), 1);
    // There is room for one saved target, so a nested begin is refused and the single end below
    // still restores the first one.
    EXPECT_EQ(d.dev->BeginRenderTarget(), 0);
    EXPECT_EQ(d.dev->EndRenderTarget(), 1);
    EXPECT_EQ(d.dev->EndRenderTarget(), 0);
    // After a full pair the saving starts afresh.
    EXPECT_EQ(d.dev->BeginRenderTarget(), 1);
    EXPECT_EQ(d.dev->EndRenderTarget(), 1);
}

// References of the objects a render-target switch touches.
struct Counts {
    // level is the surface of texture, counted on its own because a switch can leak either; back
    // and auto_depth are the device's own targets, which are saved and restored.
    uint32_t texture, level, depth, back, auto_depth;
    bool operator==(const Counts& o) const {
        return texture == o.texture && level == o.level && depth == o.depth && back == o.back &&
               auto_depth == o.auto_depth;
    }
};

TEST(LwkDevice, RenderTargetSwitchesGiveBackEveryReference) {
    DeviceLayer d;
    ASSERT_NE(d.dev, nullptr);
    GfxTexture* texture = nullptr;
    GfxSurface* depth = nullptr;
    ASSERT_EQ(d.dev->CreateColorTarget(&texture, 16, 16), 1);
    ASSERT_EQ(d.dev->CreateDepthSurface(&depth, 16, 16), 1);
    GfxSurface* level = nullptr;
    GfxSurface* back = nullptr;
    GfxSurface* auto_depth = nullptr;
    // These three getters add a reference each. The test keeps them until the end, so they are
    // part of the starting counts.
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), kGfxOk);
    ASSERT_EQ(d.kx.real->GetRenderTarget(0, &back), kGfxOk);
    ASSERT_EQ(d.kx.real->GetDepthStencilSurface(&auto_depth), kGfxOk);
    auto count = [&] {
        return Counts{RefCount(texture), RefCount(level), RefCount(depth), RefCount(back),
                      RefCount(auto_depth)};
    };
    const Counts start = count();

    ASSERT_EQ(d.dev->BeginRenderTarget(), 1);
    ASSERT_EQ(d.dev->SetRenderTarget(texture, depth, 0xFF000000u), 1);
    GfxSurface* bound = nullptr;
    ASSERT_EQ(d.kx.real->GetRenderTarget(0, &bound), kGfxOk);
    EXPECT_EQ(bound, level);
    // GetRenderTarget added a reference for the caller; keeping it would look like a leak of the
    // layer.
    bound->Release();
    // Flags 0x3 clear colour and depth together, with depth 1 and stencil 0. With no depth surface
    // only flag 0x1 remains, as checked further down.
    EXPECT_EQ(d.Calls("Clear"), std::vector<std::string>{"Clear(0, 0x3, 0xFF000000, 1, 0)"});
    ASSERT_EQ(d.dev->EndRenderTarget(), 1);
    ASSERT_EQ(d.kx.real->GetRenderTarget(0, &bound), kGfxOk);
    EXPECT_EQ(bound, back);
    bound->Release();
    EXPECT_TRUE(count() == start) << "SetRenderTarget";

    // Without a depth surface only the colour is cleared.
    d.kx.ClearLog();
    ASSERT_EQ(d.dev->BeginRenderTarget(), 1);
    ASSERT_EQ(d.dev->SetRenderTarget(texture, nullptr, 0x11223344u), 1);
    EXPECT_EQ(d.Calls("Clear"), std::vector<std::string>{"Clear(0, 0x1, 0x11223344, 1, 0)"});
    ASSERT_EQ(d.dev->EndRenderTarget(), 1);
    EXPECT_TRUE(count() == start) << "SetRenderTarget without depth";

    ASSERT_EQ(d.dev->BeginRenderTarget(), 1);
    EXPECT_EQ(d.dev->SetRenderTargetAt(0, texture), 1);
    EXPECT_EQ(d.dev->SetRenderTargetAt(1, texture), 0);
    ASSERT_EQ(d.dev->EndRenderTarget(), 1);
    EXPECT_TRUE(count() == start) << "SetRenderTargetAt";

    d.kx.ClearLog();
    EXPECT_EQ(d.dev->FillTexture(texture, 0x80FF0000u, 8, 4), 1);
    EXPECT_EQ(d.Calls("ColorFill").size(), 1u);
    EXPECT_NE(d.Calls("ColorFill")[0].find("(0,0)-(8,4), 0x80FF0000"), std::string::npos);
    EXPECT_EQ(d.dev->FillTexture(texture, 0, 32, 32), 0) << "a rectangle past the texture is refused";
    EXPECT_EQ(d.dev->FillTexture(nullptr, 0, 8, 8), 0);
    EXPECT_TRUE(count() == start) << "FillTexture";

    // A target still saved when the layer goes keeps nothing.
    ASSERT_EQ(d.dev->BeginRenderTarget(), 1);
    // The saved surfaces are still held at this point, so destroying the layer has to release them
    // itself. The fixture's own destroy later finds no layer and does nothing.
    LwkDestroyDevice();
    EXPECT_TRUE(count() == start) << "destroyed while saved";

    // The test's own references go back last, after the final count, while the recording device is
    // still alive.
    level->Release();
    back->Release();
    auto_depth->Release();
    texture->Release();
    depth->Release();
}

// ---- effects and debug text ---------------------------------------------------------------

struct FakeEffect : GfxEffect {
    // The object lives on the test's stack, so the reference calls only count and never delete.
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    GfxResult Begin(uint32_t* passes, uint32_t flags) override {
        *passes = 1;
        // The trace uses B and b for begin and end and P and p for the start and end of a pass,
        // with the flags or pass number behind the capitals.
        calls += "B" + std::to_string(flags);
        return kGfxOk;
    }
    GfxResult BeginPass(uint32_t pass) override {
        calls += "P" + std::to_string(pass);
        return kGfxOk;
    }
    GfxResult EndPass() override {
        calls += "p";
        return kGfxOk;
    }
    GfxResult End() override {
        calls += "b";
        return kGfxOk;
    }
    uint32_t refs = 1;
    std::string calls;
};

TEST(LwkDevice, EffectsAreSuspendedAndResumed) {
    DeviceLayer d;
    ASSERT_NE(d.dev, nullptr);
    FakeEffect effect;
    EXPECT_EQ(d.dev->BeginEffect(nullptr), 0);
    EXPECT_EQ(d.dev->EndEffect(), 0);
    EXPECT_EQ(d.dev->ResumeEffect(), 0);
    // Suspending with no effect running still pairs with a resume.
    EXPECT_EQ(d.dev->SuspendEffect(), 1);
    EXPECT_EQ(d.dev->SuspendEffect(), 0);
    EXPECT_EQ(d.dev->ResumeEffect(), 1);
    EXPECT_EQ(d.dev->GetEffect(), nullptr);

    EXPECT_EQ(d.dev->BeginEffect(&effect), 1);
    EXPECT_EQ(d.dev->SuspendEffect(), 1);
    EXPECT_EQ(d.dev->ResumeEffect(), 1);
    EXPECT_EQ(d.dev->GetEffect(), &effect);
    EXPECT_EQ(d.dev->EndEffect(), 1);
    // Begin writes B0P0, suspend pb, resume B0P0 and end pb: a suspended effect is fully ended and
    // begun again, so state that lives only inside a pass does not survive.
    EXPECT_EQ(effect.calls, "B0P0pbB0P0pb");
    EXPECT_EQ(effect.refs, 1u);
}

struct FakeFont : GfxTextFont {
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    int32_t DrawText(const char* t, int32_t count, GfxRect* r, uint32_t format, uint32_t c) override {
        // A negative count means that the text ends at its terminator, as in the usual text
        // drawing calls.
        text = count < 0 ? std::string(t) : std::string(t, size_t(count));
        rect = *r;
        flags = format;
        color = c;
        return 1;
    }
    uint32_t refs = 1;
    std::string text;
    GfxRect rect{};
    uint32_t flags = 0, color = 0;
};

TEST(LwkDevice, DebugTextIsFormattedWithinItsBuffer) {
    // Declared outside the block so that it outlives the device layer, whose destruction must give
    // its reference back.
    FakeFont font;
    {
        DeviceLayer d;
        ASSERT_NE(d.dev, nullptr);
        // Without a font the call returns quietly, so debug output may stay in place before a font
        // is set.
        d.dev->DrawDebugText(1, 2, "no font %d", 3); // nothing to draw with
        d.dev->SetFont(&font);
        EXPECT_EQ(font.refs, 2u);
        d.dev->DrawDebugText(5, 7, "fps %d %s", 60, "ok");
        EXPECT_EQ(font.text, "fps 60 ok");
        EXPECT_EQ(font.rect.left, 5);
        EXPECT_EQ(font.rect.top, 7);
        // Right and bottom stay at 50 whatever the position, so longer text depends on the no-clip
        // flag to be visible.
        EXPECT_EQ(font.rect.right, 50);
        EXPECT_EQ(font.rect.bottom, 50);
        EXPECT_EQ(font.flags, LWK_DEBUG_TEXT_NOCLIP);
        EXPECT_EQ(font.color, 0xFFFFFFFFu);
        const std::string longer(3000, 'x');
        d.dev->DrawDebugText(0, 0, "%s", longer.c_str());
        // The last byte of the buffer is kept for the terminator.
        EXPECT_EQ(font.text, std::string(LWK_DEBUG_TEXT_BYTES - 1, 'x'));
    }
    EXPECT_EQ(font.refs, 1u) << "the layer releases its font";
}

TEST(LwkDevice, SaveScreenAnswersWhetherTheBackBufferCouldBeHad) {
    DeviceLayer d;
    ASSERT_NE(d.dev, nullptr);
    // The recording device has a back buffer; a null path saves nothing.
    EXPECT_EQ(d.dev->SaveScreen(nullptr), 1);
}

} // namespace
