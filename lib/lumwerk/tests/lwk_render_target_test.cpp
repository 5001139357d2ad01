// Render targets on the recording device: switching the device's target, pairing and nesting,
// registration with the external-texture manager and what a failed target leaves alone.
#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "common/lwk_ext_texture.h"
#include "common/lwk_render_target.h"
#include "common/lwk_texture_list.h"
#include "kx_device_testing.h"
#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Release hands back the count that remains, so the AddRef and Release pair leaves the object as
// it was and yields the number of references held by others. The object must not be null.
uint32_t RefCount(plat::GfxUnknown* object) {
    object->AddRef();
    return object->Release();
}

class RenderTargetTest : public ::testing::Test {
protected:
    void SetUp() override {
        kx = std::make_unique<kxtest::KxDevice>();
        ASSERT_TRUE(kx->device);
        heaps = std::make_unique<lwktest::ScopedHeaps>();
        env = new LwkEnv(8, 0);
        ASSERT_TRUE(env && !env->IsFailed());
        LwkSetEnv(env);
        ASSERT_EQ(LwkCreateDevice(kx->device, 64, 32, 0), 1);
        ASSERT_EQ(LwkCreateExtTextureManager(), 1);
        ASSERT_EQ(kx->device->GetRenderTarget(0, &backBuffer), plat::kGfxOk);
        ASSERT_EQ(kx->device->GetDepthStencilSurface(&backDepth), plat::kGfxOk);
        // Counted while the fixture holds its own reference, so TearDown has to compare before it
        // releases that reference.
        backRefs = RefCount(backBuffer);
        baseline = heaps->BytesInUse();
    }
    void TearDown() override {
        // The byte check comes before the manager and the device are destroyed, because the
        // baseline was taken with their blocks already in use. A render target made in a test body
        // is gone by now, so a difference points to blocks it left.
        EXPECT_EQ(heaps->BytesInUse(), baseline) << "framework blocks left behind";
        EXPECT_EQ(RefCount(backBuffer), backRefs);
        backBuffer->Release();
        if (backDepth)
            backDepth->Release();
        LwkDestroyExtTextureManager();
        LwkDestroyDevice();
        LwkSetEnv(nullptr);
        delete env;
    }

    // The device's render target 0 and depth surface now (no references kept).
    plat::GfxSurface* Target() const {
        plat::GfxSurface* s = nullptr;
        kx->device->GetRenderTarget(0, &s);
        if (s)
            s->Release();
        return s;
    }
    plat::GfxSurface* Depth() const {
        plat::GfxSurface* s = nullptr;
        kx->device->GetDepthStencilSurface(&s);
        if (s)
            s->Release();
        return s;
    }
    // Gives the level 0 surface of the target's first texture, which is what the device should
    // have as render target 0 after Begin. The reference from GetSurfaceLevel is dropped at once,
    // so the pointer is for comparing only and the later reference counts are not disturbed.
    plat::GfxSurface* LevelOf(const LwkRenderTarget& rt) const {
        plat::GfxTexture* texture = rt.GetTextureList()->GetTexture(0);
        plat::GfxSurface* level = nullptr;
        if (!texture || plat::GfxFailed(texture->GetSurfaceLevel(0, &level)))
            return nullptr;
        level->Release();
        return level;
    }

    std::unique_ptr<kxtest::KxDevice> kx;
    std::unique_ptr<lwktest::ScopedHeaps> heaps;
    LwkEnv* env = nullptr;
    plat::GfxSurface* backBuffer = nullptr;
    plat::GfxSurface* backDepth = nullptr;
    uint32_t backRefs = 0;
    uint32_t baseline = 0;
};

TEST_F(RenderTargetTest, BeginSwitchesToTheTextureAndEndRestores) {
    {
        LwkRenderTarget rt(5, 16, 8);
        ASSERT_FALSE(rt.IsFailed());
        ASSERT_NE(rt.GetDepthSurface(), nullptr);
        EXPECT_EQ(LwkFindExtTexture(2, 5), rt.GetTextureList());
        int w = 0, h = 0;
        EXPECT_EQ(LwkGetExtTextureSize(2, 5, &w, &h), 1);
        EXPECT_EQ(w, 16);
        EXPECT_EQ(h, 8);

        // The second round shows that End leaves the target ready for another Begin.
        for (int frame = 0; frame < 2; ++frame) {
            SCOPED_TRACE(frame);
            ASSERT_EQ(rt.Begin(), 1);
            EXPECT_EQ(Target(), LevelOf(rt));
            EXPECT_EQ(Depth(), rt.GetDepthSurface());
            ASSERT_EQ(rt.End(), 1);
            EXPECT_EQ(Target(), backBuffer);
            EXPECT_EQ(Depth(), backDepth);
            EXPECT_EQ(rt.End(), 0); // nothing begun any more
        }
        plat::GfxTexture* texture = rt.GetTextureList()->GetTexture(0);
        // A count of 1 after two rounds means the device and the Begin and End pairs kept no
        // reference to the texture.
        EXPECT_EQ(RefCount(texture), 1u);
        EXPECT_EQ(RefCount(rt.GetDepthSurface()), 1u);
    }
    EXPECT_EQ(LwkFindExtTexture(2, 5), nullptr);
}

TEST_F(RenderTargetTest, SecondTargetCannotBeginInsideTheFirst) {
    LwkRenderTarget outer(1, 8, 8);
    LwkRenderTarget inner(2, 4, 4);
    ASSERT_EQ(outer.Begin(), 1);
    EXPECT_EQ(inner.Begin(), 0);
    EXPECT_EQ(Target(), LevelOf(outer));
    // The inner target's Begin was refused, so its End has nothing to undo. If it restored the
    // device anyway, the outer target would lose its surface halfway through.
    EXPECT_EQ(inner.End(), 0);
    EXPECT_EQ(Target(), LevelOf(outer));
    EXPECT_EQ(outer.End(), 1);
    EXPECT_EQ(Target(), backBuffer);
    // Once the first has ended the second can begin.
    EXPECT_EQ(inner.Begin(), 1);
    EXPECT_EQ(Target(), LevelOf(inner));
    EXPECT_EQ(inner.End(), 1);
}

TEST_F(RenderTargetTest, FailedTargetLeavesTheDeviceAlone) {
    LwkRenderTarget failed(3, 0, 0); // no texture of zero size
    ASSERT_TRUE(failed.IsFailed());
    EXPECT_EQ(failed.GetTextureList(), nullptr);
    EXPECT_EQ(LwkFindExtTexture(2, 3), nullptr);
    EXPECT_EQ(failed.Begin(), 0);
    EXPECT_EQ(Target(), backBuffer);
    // A refused Begin must also leave no saved target behind on the device, not just the right
    // surface.
    EXPECT_EQ(LwkGetDevice()->IsRenderTargetSaved(), 0u);
    EXPECT_EQ(failed.End(), 0);

    LwkRenderTargetBase base;
    EXPECT_EQ(base.Begin(), 0);
    EXPECT_EQ(base.End(), 0);
}

TEST_F(RenderTargetTest, WorksWithoutAManagerAndRestoresWhenDestroyedWhileBegun) {
    LwkDestroyExtTextureManager();
    {
        LwkRenderTarget rt(9, 8, 8);
        ASSERT_FALSE(rt.IsFailed());
        EXPECT_EQ(LwkFindExtTexture(2, 9), nullptr);
        ASSERT_EQ(rt.Begin(), 1);
        // The scope closes without an End, so restoring the back buffer falls to the destructor.
        EXPECT_EQ(Target(), LevelOf(rt));
    }
    EXPECT_EQ(Target(), backBuffer);
    EXPECT_EQ(LwkGetDevice()->IsRenderTargetSaved(), 0u);
    // TearDown compares with a baseline that includes the manager's blocks and then destroys the
    // manager, so one has to exist again.
    ASSERT_EQ(LwkCreateExtTextureManager(), 1);
}

} // namespace
