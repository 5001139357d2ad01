// The camera, light and fog node types in the kernel's own draw pass on the recording device:
// what each leaves in the render environment and the device layer while its subtree is drawn and
// after it, their parameters, their light records, the debug display and the camera lock.
#include "sgl_spangle_testing.h"

#include "common/esc_material.h"
#include "common/lwk_device.h"
#include "common/lwk_sgl_writer_essences.h"
#include "common/lwk_sgl_writer_scene.h"
#include "spangle/sgl_camera.h"
#include "spangle/sgl_light.h"

#include <functional>
#include <string>
#include <vector>

// Sets the kernel environment in use. SetUp passes the test's own one and TearDown passes null
// before deleting it.
void LwkKernelSetOwnedEnv(LwkKernelEnv* env);

namespace {

using sgltest::SpangleTest;

// A child that runs `onDraw` when drawn.
class Probe : public LwkSpangle {
public:
    // The callback runs in the middle of the draw pass, so whatever it captures by reference must
    // live until the frame is over. Tests drop the pointer to a probe and leave its deletion to
    // the parent node.
    Probe(LwkSpangle* parent, std::function<void()> onDraw)
        : LwkSpangle(parent, nullptr, nullptr, nullptr), m_onDraw(std::move(onDraw)) {}
    uint32_t GetTypeId() override { return 7; }
    void Draw(LwkSpangle*, LwkSpangleSortManager*, void*) override { m_onDraw(); }

private:
    std::function<void()> m_onDraw;
};

// Each test writes a small file of camera, light or fog nodes with Write, creates them with Node
// under the root or under each other, and runs Frame. Probes placed among the children record the
// state in the middle of the draw, and the test reads the environment and the device again after
// the frame and after deleting the nodes. The environment, the kernel and the device are shared
// state, so a node that does not put its settings back shows up in the next check.
class SceneEnvTest : public SpangleTest {
protected:
    void SetUp() override {
        SpangleTest::SetUp();
        // Four light records, as the program's environment has them.
        delete env;
        env = new LwkEnv(64, 4);
        ASSERT_FALSE(env->IsFailed());
        LwkSetEnv(env);
        LwkCamera camera;
        camera.SetPosition(0.0f, 0.0f, 10.0f);
        // This 1000 marks the camera that was there before any node, and the tests look for it
        // wherever a camera node must not have acted or has been deleted.
        camera.SetFov(1000);
        env->SetCamera(&camera);
        kernel = new LwkKernelEnv();
        LwkKernelSetOwnedEnv(kernel);
    }
    void TearDown() override {
        // The nodes go first, because deleting a camera, light or fog still changes the
        // environment. Clearing root keeps a later delete of it harmless, and the kernel is taken
        // out of use before it is freed.
        delete root;
        root = nullptr;
        LwkKernelSetOwnedEnv(nullptr);
        delete kernel;
        SpangleTest::TearDown();
    }
    // A file whose nodes 1 to n are the given ones (type, block, essences added by `extra`).
    struct NodeSpec {
        uint32_t type;
        LwkTypeBlock block;
        std::function<void(LwkSglWriter&, uint32_t)> extra;
    };
    // Ids follow the order of the specs from 1, with the tree node at 0, so Node(parent, 2) means
    // the second spec. A spec with an empty block gets no type block at all.
    void Write(const std::vector<NodeSpec>& specs) {
        LwkSglWriter w;
        const uint32_t top = w.AddNode(2, 0, "tree");
        int32_t id = 1;
        for (const NodeSpec& s : specs) {
            const uint32_t n = w.AddNode(s.type, id++);
            w.AddChild(top, n);
            if (!s.block.bytes.empty()) {
                LwkSetTypeBlock(w, n, s.block);
            }
            if (s.extra) {
                s.extra(w, n);
            }
        }
        Load(w);
    }
    static NodeSpec Camera(const SglCameraData& d) {
        return {SGL_CAMERA_TYPE_ID, LwkBuildCameraBlock(d),
                [](LwkSglWriter& w, uint32_t n) { LwkAddMatrixEssences(w, n, 3); }};
    }
    // The order of the two materials matters: the first gives the light its diffuse colour and the
    // second, pure blue, its specular colour.
    static NodeSpec Light(const SglLightData& d, uint32_t diffuse = 0xFFFF8040u) {
        return {SGL_LIGHT_TYPE_ID, LwkBuildLightBlock(d), [diffuse](LwkSglWriter& w, uint32_t n) {
                    const std::vector<uint8_t> a = LwkBuildMaterialColorBlock(diffuse);
                    const std::vector<uint8_t> b = LwkBuildMaterialColorBlock(0xFF0000FFu);
                    w.AddEssence(n, ESC_MATERIAL_TYPE_ID, a.data(), a.size());
                    w.AddEssence(n, ESC_MATERIAL_TYPE_ID, b.data(), b.size());
                    LwkAddMatrixEssences(w, n, 3);
                }};
    }
    static NodeSpec Fog(const SglFogData& d, uint32_t colour) {
        return {SGL_FOG_TYPE_ID, LwkBuildFogBlock(d), [colour](LwkSglWriter& w, uint32_t n) {
                    const std::vector<uint8_t> m = LwkBuildMaterialColorBlock(colour);
                    w.AddEssence(n, ESC_MATERIAL_TYPE_ID, m.data(), m.size());
                }};
    }
    // Creates the node from the loaded file. One spec can be created several times, as the light
    // test does to use up the records. The cast is unchecked, so T must match the type of spec i.
    template <class T>
    T* Node(LwkSpangle* parent, int32_t i) {
        return static_cast<T*>(T::Create(parent, data, data->GetNode(uint32_t(i)), nullptr));
    }
    // Runs the four passes in the kernel's order. Updates have to come before the draw, which uses
    // the values they computed.
    void Frame() {
        root->PrepareTree(nullptr);
        root->UpdateTree(nullptr);
        root->DrawTree(nullptr, nullptr, nullptr);
        root->PostUpdateTree(nullptr);
    }
    int32_t Fov() const { return env->GetCamera()->GetFov(); }

    LwkKernelEnv* kernel = nullptr;
};

SglCameraData CameraWithFov(float degrees) {
    SglCameraData d = LwkDefaultCameraData();
    d.fov = degrees;
    return d;
}

// ---- camera ------------------------------------------------------------------------------------

TEST_F(SceneEnvTest, NestedCamerasPutTheOuterCameraBackAfterTheInnerSubtree) {
    Write({Camera(CameraWithFov(30.0f)), Camera(CameraWithFov(90.0f))});
    auto* outer = Node<SglCamera>(root, 1);
    std::vector<std::string> seen;
    // Notes the field of view of both the environment and the device, since a camera has to reach
    // the two of them.
    const auto look = [&](const char* where) {
        seen.push_back(std::string(where) + " " + std::to_string(Fov()) + " device " +
                       std::to_string(int(LwkGetDevice()->GetFov() * 1000.0f)));
    };
    new Probe(outer, [&] { look("outer"); });
    auto* inner = Node<SglCamera>(outer, 2);
    new Probe(inner, [&] { look("inner"); });
    // Created after the inner camera, so it is drawn after the inner subtree and sees what that
    // left behind.
    new Probe(outer, [&] { look("after inner"); });
    ASSERT_FALSE(outer->IsFailed() || inner->IsFailed());
    Frame();
    // The factor turns degrees into the camera's integer angle: 30 gives 5461 and 90 gives 16384,
    // the fraction cut off.
    const int32_t f30 = int32_t(30.0f * 182.04445f), f90 = int32_t(90.0f * 182.04445f);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].substr(0, seen[0].find(" device")), "outer " + std::to_string(f30));
    EXPECT_EQ(seen[1].substr(0, seen[1].find(" device")), "inner " + std::to_string(f90));
    // The test does not work out the device's value itself. It takes the one seen under the outer
    // camera, expects it again here, and expects a different one under the inner camera.
    EXPECT_EQ(seen[2], "after inner " + std::to_string(f30) + seen[0].substr(seen[0].find(" device")))
        << "the outer camera is applied again, the device included";
    EXPECT_NE(seen[1].substr(seen[1].find(" device")), seen[0].substr(seen[0].find(" device")));
    delete outer;
}

TEST_F(SceneEnvTest, CameraParameters) {
    struct Case {
        const char* what;
        SglCameraData d;
        int32_t fov;
        float aspect;
    };
    // 420 degrees is a full turn plus 60, so the expected angle is that of 60: 60 * 182.04445 =
    // 10922.67, cut to 10922.
    SglCameraData wide = CameraWithFov(420.0f);
    SglCameraData port = LwkDefaultCameraData();
    port.viewportMode = 1, port.aspectFromViewport = 1;
    // The block's own 0.5 must lose to the viewport, where 640 / 480 = 1.3333. With -1 in the same
    // field, the viewport is not used for the aspect either.
    port.aspect = 0.5f;
    port.viewportWidth = 640.0f, port.viewportHeight = 480.0f;
    SglCameraData portNoAspect = port;
    portNoAspect.aspect = -1.0f;
    SglCameraData plain = LwkDefaultCameraData();
    plain.aspect = 2.0f;
    SglCameraData off = CameraWithFov(-1.0f);
    const Case cases[] = {
        {"420 degrees is 60", wide, 10922, 4.0f / 3.0f},
        {"aspect from a 640 x 480 viewport", port, 10922, 1.3333334f},
        {"a negative aspect word keeps the aspect", portNoAspect, 10922, -2.0f},
        {"aspect from the block", plain, 10922, 2.0f},
        {"a negative field of view keeps the camera's", off, 1000, 4.0f / 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write({Camera(c.d)});
        auto* camera = Node<SglCamera>(root, 1);
        const float before = camera->GetNodeCamera()->GetAspect();
        camera->Update(nullptr);
        EXPECT_EQ(camera->GetNodeCamera()->GetFov(), c.fov);
        // An expected aspect of -2 is no real value; it stands for the aspect the node's camera
        // had before the update.
        EXPECT_FLOAT_EQ(camera->GetNodeCamera()->GetAspect(), c.aspect < -1.0f ? before : c.aspect);
        EXPECT_EQ(camera->GetNodeCamera()->GetFov(), Fov()) << "the update sets the environment's camera";
        // Deleting the node puts the environment's first camera back. The last case depends on it:
        // its negative field of view has to leave the 1000 from SetUp.
        delete camera;
    }
}

TEST_F(SceneEnvTest, CameraNeedsItsMatrixEssencesAndGivesTheFirstCameraBack) {
    Write({{SGL_CAMERA_TYPE_ID, LwkBuildCameraBlock(CameraWithFov(45.0f)),
            [](LwkSglWriter& w, uint32_t n) { LwkAddMatrixEssences(w, n, 2); }},
           Camera(CameraWithFov(45.0f))});
    // Two matrix essences instead of three. The failed node stays in the tree for a whole frame
    // and must not touch the camera.
    auto* short_ = Node<SglCamera>(root, 1);
    EXPECT_TRUE(short_->IsFailed());
    Frame();
    EXPECT_EQ(Fov(), 1000);
    delete short_;
    auto* camera = Node<SglCamera>(root, 2);
    Frame();
    // The camera stays set after the frame, unlike a switched light or a fog; only deleting the
    // node brings the old one back. 45 degrees is 8192.
    EXPECT_EQ(Fov(), int32_t(45.0f * 182.04445f));
    delete camera;
    EXPECT_EQ(Fov(), 1000) << "the camera of the node's construction";
}

TEST_F(SceneEnvTest, DebugDisplayAndCameraLockLeaveTheCameraAlone) {
    for (int mode = 0; mode < 2; ++mode) {
        SCOPED_TRACE(mode == 0 ? "debug display" : "camera lock");
        kernel->SetKernelFlags(mode == 0 ? LWK_KERNEL_DEBUG_DISPLAY : 0);
        env->SetCameraLock(mode == 1 ? 1 : 0);
        Write({Camera(CameraWithFov(45.0f)), Light(LwkDefaultLightData())});
        auto* camera = Node<SglCamera>(root, 1);
        auto* light = Node<SglLight>(root, 2);
        // Cleared after the nodes are built, so that only draws of this frame count as gizmos.
        capture->draws.clear();
        Frame();
        EXPECT_EQ(Fov(), 1000);
        EXPECT_EQ(!capture->draws.empty(), mode == 0) << "gizmos only in the debug display";
        delete light;
        delete camera;
        EXPECT_EQ(Fov(), 1000);
    }
    kernel->SetKernelFlags(0);
    env->SetCameraLock(0);
}

// ---- light ----------------------------------------------------------------------------------------

TEST_F(SceneEnvTest, LightKindsClaimTheirRecordsAndSwitchAroundTheSubtree) {
    struct Case {
        int32_t kind;
        int32_t recordKind;
        bool switched; // on in Draw, off after the children
    } cases[] = {{1, LWK_LIGHT_DIRECTIONAL, true}, {2, LWK_LIGHT_POINT, true}, {3, LWK_LIGHT_VIEW, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        SglLightData d = LwkDefaultLightData();
        d.kind = c.kind;
        Write({Light(d)});
        auto* light = Node<SglLight>(root, 1);
        ASSERT_FALSE(light->IsFailed());
        LwkLightRecord* r = light->GetRecord();
        // Record 0 is expected on each pass, which holds only if the previous light released it.
        ASSERT_EQ(r, env->GetLight(0));
        EXPECT_EQ(r->kind, c.recordKind);
        EXPECT_EQ(r->inUse, 1u);
        // The vector (0, 3, 4) has length 5, so the direction must come out as (0, 0.6, 0.8),
        // while a point light keeps the 4 as its position.
        light->SetOffsetTranslation(0.0f, 3.0f, 4.0f);
        // Neither 0 nor 1, so a probe that was never drawn cannot pass for a light that is on or
        // off.
        uint32_t during = 9;
        new Probe(light, [&] { during = LwkGetDevice()->IsLightEnabled(0); });
        Frame();
        // Kinds 1 and 2 light only their own subtree: on for the probe, then off in the device
        // with the record no longer in use. Kind 3 keeps its record until the node is deleted and
        // passes its position to the device as the light eye.
        if (c.switched) {
            EXPECT_EQ(during, 1u);
            EXPECT_EQ(LwkGetDevice()->IsLightEnabled(0), 0u);
            EXPECT_EQ(r->inUse, 0u);
        } else {
            EXPECT_EQ(r->inUse, 1u);
            EXPECT_FLOAT_EQ(LwkGetDevice()->GetLightEye()[1], 3.0f);
        }
        if (c.kind == 1) {
            EXPECT_FLOAT_EQ(r->direction[1], 0.6f);
            EXPECT_FLOAT_EQ(r->direction[2], 0.8f);
            // The diffuse colour is 0xFFFF8040 with red in the third byte from the right: red 0xFF
            // is 1 and green 0x80 is 128 / 255.
            EXPECT_FLOAT_EQ(r->diffuse[0], 1.0f);
            EXPECT_FLOAT_EQ(r->diffuse[1], 128.0f / 255.0f);
            EXPECT_FLOAT_EQ(r->specular[2], 1.0f);
            EXPECT_FLOAT_EQ(LwkGetDevice()->GetShadowLight(0)->direction[2], 0.8f);
        }
        if (c.kind == 2) {
            EXPECT_FLOAT_EQ(r->position[2], 4.0f);
            EXPECT_FLOAT_EQ(r->rangeEnd, d.rangeEnd);
        }
        delete light;
        // The record belongs to the environment, so it can still be read after the light is gone.
        EXPECT_EQ(r->inUse, 0u) << "released";
    }
}

TEST_F(SceneEnvTest, LightRecordsRunOutAndBadKindsFail) {
    SglLightData d = LwkDefaultLightData();
    SglLightData bad = d;
    bad.kind = 4;
    SglLightData fifth = d;
    // The environment was made with four records, numbered 0 to 3, so number 4 is one past the
    // end.
    fifth.number = 4;
    SglLightData ambient = d;
    ambient.kind = 0;
    ambient.environment = 0;
    Write({Light(d), Light(bad), Light(fifth), Light(ambient, 0xFF336699u)});
    std::vector<SglLight*> lights;
    // Four lights from the same spec: each takes the lowest free record, 0 to 3, and leaves none
    // for a fifth.
    for (int i = 0; i < 4; ++i) {
        lights.push_back(Node<SglLight>(root, 1));
        EXPECT_FALSE(lights.back()->IsFailed());
        EXPECT_EQ(lights.back()->GetRecord(), env->GetLight(i));
        EXPECT_EQ(lights.back()->IsEnvironmentNode(), 1);
    }
    auto* none = Node<SglLight>(root, 1);
    EXPECT_TRUE(none->IsFailed()) << "every record in use";
    delete none;
    // Frees a record in the middle, so the next light must find the gap.
    delete lights[2];
    lights[2] = Node<SglLight>(root, 1);
    EXPECT_EQ(lights[2]->GetRecord(), env->GetLight(2)) << "the released record is free again";
    auto* kind4 = Node<SglLight>(root, 2);
    EXPECT_TRUE(kind4->IsFailed());
    auto* missing = Node<SglLight>(root, 3);
    EXPECT_TRUE(missing->IsFailed()) << "record 4 of 4";
    // An ambient light needs no record, so it can be built while all four are taken. It sets the
    // environment's ambient colour instead, here 0x33, 0x66, 0x99 with full alpha.
    auto* amb = Node<SglLight>(root, 4);
    EXPECT_FALSE(amb->IsFailed());
    EXPECT_EQ(amb->GetRecord(), nullptr);
    EXPECT_EQ(amb->IsEnvironmentNode(), 0);
    Frame();
    EXPECT_FLOAT_EQ(env->GetAmbientColor()[0], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(env->GetAmbientColor()[2], 0x99 / 255.0f);
    EXPECT_FLOAT_EQ(env->GetAmbientColor()[3], 1.0f);
    delete kind4;
    delete missing;
    delete amb;
    for (SglLight* l : lights) {
        delete l;
    }
    // All four records have to be free once the lights are deleted, including the one that changed
    // hands.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(env->GetLight(i)->inUse, 0u);
    }
}

// ---- fog ------------------------------------------------------------------------------------------

TEST_F(SceneEnvTest, NestedFogsRestoreTheOuterSettings) {
    SglFogData outerFog = LwkDefaultFogData();
    outerFog.start = 10.0f, outerFog.mode = 1;
    SglFogData innerFog = LwkDefaultFogData();
    // Only the inner fog replaces the clear colour, and only it has the words for switching off
    // and putting that colour back on deletion, so the two nodes behave differently below.
    innerFog.start = 20.0f, innerFog.mode = 2, innerFog.replaceClearColor = 1;
    innerFog.offWhenDestroyed = 1, innerFog.restoreClearColor = 1;
    Write({Fog(outerFog, 0xFF111111u), Fog(innerFog, 0xFF222222u)});
    env->SetClearColor(0xFF000000u);
    ASSERT_EQ(env->GetFogStart(), 300.0f) << "the environment's own fog start";
    auto* outer = Node<SglFog>(root, 1);
    auto* inner = Node<SglFog>(outer, 2);
    std::vector<std::string> seen;
    const auto look = [&](const char* where) {
        char text[128];
        std::snprintf(text, sizeof text, "%s on %d mode %d colour %08X start %g clear %08X", where,
                      int(env->GetFogEnable()), int(env->GetFogMode()), unsigned(env->GetFogColor()),
                      double(env->GetFogStart()), unsigned(env->GetClearColor()));
        seen.push_back(text);
    };
    new Probe(inner, [&] { look("inner"); });
    // Drawn after the inner fog's subtree, where the outer fog's mode, colour and start must be
    // back.
    new Probe(outer, [&] { look("after inner"); });
    Frame();
    // After the frame the environment's own settings are back, start 300 included. The clear
    // colour is not part of this: it stays at the inner fog's FF222222 through the rest of the
    // frame and beyond.
    look("after");
    const std::vector<std::string> expected = {
        "inner on 1 mode 2 colour FF222222 start 20 clear FF222222",
        "after inner on 1 mode 1 colour FF111111 start 10 clear FF222222",
        "after on 0 mode 0 colour 00000000 start 300 clear FF222222",
    };
    EXPECT_EQ(seen, expected);
    // The inner fog goes first, and its deletion is what returns the clear colour to FF000000. The
    // fog settings stay off, as they already were.
    delete inner;
    look("inner gone");
    EXPECT_EQ(seen.back(), "inner gone on 0 mode 0 colour 00000000 start 300 clear FF000000");
    // Deleting the outer fog turns its settings on again although the frame had left them off:
    // mode 1, start 10. It never replaced the clear colour, so that stays as it is.
    delete outer;
    look("outer gone");
    EXPECT_EQ(seen.back(), "outer gone on 1 mode 1 colour FF111111 start 10 clear FF000000")
        << "a fog without the off word leaves its own fog on";
}

} // namespace
