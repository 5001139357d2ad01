// Model draw passes on the recording device: which layers a pass draws, the callback's pass
// decisions on the device, instance lists without motions and the instance order of each pass.
#include "zerith/ze_model_draw.h"

#include "kx/kx_cull.h"
#include "kx/kx_draw.h"
#include "zerith/ze_impl.h"
#include "zerith/ze_renderstate.h"
#include "ze_scene_testing.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace zescene;

TEST(ZeModelDrawTest, PassesChooseLayersByAttributeFlagsAndModelLayers) {
    struct Case {
        int32_t pass;
        uint32_t flags;
        uint32_t layers;
        uint32_t expected;
    };
    const Case cases[] = {
        {1, 0, 7, 5},          {1, 0, 2, 0},          {1, 0, 1, 1},          {1, 0x8, 7, 0},
        {1, 0x02000000, 2, 7}, {1, 0x08000000, 0, 7}, {1, 0x8 | 0x02000000, 2, 7},
        {2, 0, 7, 2},          {2, 0, 5, 0},          {2, 0x8, 1, 7},        {2, 0x02000000, 7, 0},
        {2, 0x08000000, 2, 0}, {2, 0x8 | 0x08000000, 2, 7},
        {3, 0, 6, 6},          {0, 0x8, 3, 3},        {3, 0x02000000, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZeModelDrawLayers(c.pass, c.flags, c.layers), c.expected)
            << "pass " << c.pass << " flags 0x" << std::hex << c.flags << " layers " << c.layers;
    }
}

// A drawable model of one triangle on layers `layers`.
kxObjectDesc DrawableModel(uint32_t layers) {
    kxObjectDesc d = TwoNodeModel(layers);
    d.mesh_sets[0].flags = 0x100 | layers;
    d.nodes[0].matrix_index = 0;
    d.nodes[1].matrix_index = 1;
    d.mesh_sets[0].meshes[0].matrix_index = 0;
    return d;
}

struct DrawFixture {
    SceneWorld world;
    int DrawCount() { return int(world.device.Calls("DrawIndexedPrimitive(").size()); }
};

// A world matrix that puts node 0 of the drawable model (at (1, 2, 3) in the model) at (0, 0, z) of
// the view space.
ZeMatrix NodeAt(float z) {
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    m.m[12] = -1.0f;
    m.m[13] = -2.0f;
    m.m[14] = z - 3.0f;
    return m;
}

TEST(ZeModelDrawTest, TheCallbackDrawsOnlyInThePassesItsLayersAllow) {
    struct Case {
        uint32_t layers;
        uint32_t attr_flags;
        bool pass1, pass2;
    };
    const Case cases[] = {
        {1, 0, true, false},
        {2, 0, false, true},
        {1, 0x8, false, true},
        {2, 0x02000000, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "layers " << c.layers << " flags 0x" << std::hex << c.attr_flags);
        DrawFixture f;
        std::unique_ptr<ZeModel> model(NewModel(DrawableModel(c.layers), 1));
        ASSERT_EQ(model->GetLoadState(), ZE_LOAD_STATE_LOADED);
        ZeObject3D object(model.get());
        object.Draw();
        ZeDrawNode* node = f.world.Node();
        ASSERT_NE(node, nullptr);
        const uint32_t saved = ZeGetDrawFlags();
        const ZeMatrix in_view = NodeAt(-10.0f);
        f.world.device.ClearLog();
        EXPECT_EQ(ZeModelDrawNodes(node, c.attr_flags, in_view.m, 1), 1);
        EXPECT_EQ(f.DrawCount() > 0, c.pass1) << "pass 1";
        f.world.device.ClearLog();
        ZeModelDrawNodes(node, c.attr_flags, in_view.m, 2);
        EXPECT_EQ(f.DrawCount() > 0, c.pass2) << "pass 2";
        EXPECT_EQ(ZeGetDrawFlags(), saved) << "the draw flags are restored";
    }
}

std::vector<float> g_drawn_z;

int32_t RecordZ(kxDrawBlock* block) {
    if (block->matrices) {
        g_drawn_z.push_back(block->matrices[14]);
    }
    return 1;
}

TEST(ZeModelDrawTest, InstancesWithMotionsDrawInDepthOrderAndWithoutMotionsNothing) {
    DrawFixture f;
    std::unique_ptr<ZeModel> model(NewModel(DrawableModel(1), 1));
    std::unique_ptr<ZeMotion> walk(NewMotion(LineMotion(KX_NODE_TARGET_TRANSLATE_X, 0, 0, 10)));
    ZeMatrix matrices[3];
    const float z[3] = {-5, -9, -1};
    for (int i = 0; i < 3; ++i) {
        ZeMatrixIdentity(&matrices[i]);
        matrices[i].m[14] = z[i];
    }

    // No motion anywhere: nothing is drawn.
    ZeObject3D still(model.get());
    still.DrawInstanceMotions(matrices, 3, nullptr, nullptr);
    ZeDrawNode* node = f.world.Node(0);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->value_d, 0);
    f.world.device.ClearLog();
    ZeModelDrawNodes(node, 0, nullptr, 1);
    EXPECT_EQ(f.DrawCount(), 0);

    // One instance with its own motion, the others without: only that one draws.
    ZeMotion* motions[3] = {nullptr, walk.get(), nullptr};
    still.DrawInstanceMotions(matrices, 3, motions, nullptr);
    f.world.device.ClearLog();
    ZeModelDrawNodes(f.world.Node(1), 0, nullptr, 1);
    EXPECT_EQ(f.DrawCount(), 1);

    // With the object's motion every instance draws: translucent pass far to near, else near first.
    ZeObject3D moving(model.get(), walk.get());
    moving.DrawInstanceMotions(matrices, 3, nullptr, nullptr);
    ZeSetMaterialCallback(&RecordZ);
    struct Case {
        int32_t pass;
        uint32_t pass_bits;
        uint32_t attr_flags; // 0x8 draws the opaque-layer model in the translucent pass
        std::vector<float> order;
    };
    // Node 0 sits 3 in front of its instance matrix.
    const Case cases[] = {{1, 0x305, 0, {2, -2, -6}}, {2, 0x302, 0x8, {-6, -2, 2}}};
    for (const Case& c : cases) {
        g_drawn_z.clear();
        ZeSetDrawFlags((ZeGetDrawFlags() & ~0x307u) | c.pass_bits);
        ZeModelDrawNodes(f.world.Node(2), c.attr_flags, nullptr, c.pass);
        EXPECT_EQ(g_drawn_z, c.order) << "pass " << c.pass;
    }
    ZeSetMaterialCallback(nullptr);
    ZeRenderStateApply();
}

} // namespace

namespace {

// With the culling switch on, a static model whose bounding sphere (radius 1 about node 0) lies
// outside the view volume draws nothing; one inside or straddling the near plane draws. With the
// switch off all three draw. An instance list with one instance whose nodes are all outside draws
// one instance fewer.
TEST(ZeModelDrawTest, CullingSkipsModelsAndInstancesOutsideTheViewVolume) {
    DrawFixture f;
    kxSetNearFar(1.0f, 100.0f);
    kxObjectDesc desc = DrawableModel(1);
    for (kxNode& n : desc.nodes)
        n.radius = 1.0f;
    std::unique_ptr<ZeModel> model(NewModel(desc, 1));
    ASSERT_EQ(model->GetLoadState(), ZE_LOAD_STATE_LOADED);
    ZeObject3D object(model.get());
    object.Draw();
    ZeDrawNode* node = f.world.Node();
    ASSERT_NE(node, nullptr);
    struct Case {
        const char* name;
        float z; // of node 0 in view space
        bool drawn_with_culling;
    } cases[] = {
        {"inside", -20.0f, true},
        {"straddling the near plane", -1.5f, true},
        {"behind the viewer", 10.0f, false},
        {"beyond the far plane", -150.0f, false},
    };
    for (const Case& c : cases) {
        for (const int culling : {1, 0}) {
            SCOPED_TRACE(testing::Message() << c.name << (culling ? ", culling on" : ", culling off"));
            ZeSetCulling(culling);
            const ZeMatrix world = NodeAt(c.z);
            f.world.device.ClearLog();
            ZeModelDrawNodes(node, 0, world.m, 1);
            EXPECT_EQ(f.DrawCount() > 0, culling ? c.drawn_with_culling : true);
        }
    }

    // Instances with the object's motion: node 0 of the second one lies behind the viewer and node
    // 1 with it, so it alone is dropped.
    std::unique_ptr<ZeMotion> walk(NewMotion(LineMotion(KX_NODE_TARGET_TRANSLATE_X, 0, 0, 0)));
    ZeObject3D moving(model.get(), walk.get());
    ZeMatrix matrices[3] = {NodeAt(-10.0f), NodeAt(20.0f), NodeAt(-30.0f)};
    moving.DrawInstanceMotions(matrices, 3, nullptr, nullptr);
    ZeDrawNode* instances = f.world.Node(1);
    ASSERT_NE(instances, nullptr);
    ZeSetMaterialCallback(&RecordZ);
    for (const int culling : {1, 0}) {
        SCOPED_TRACE(culling ? "instances, culling on" : "instances, culling off");
        ZeSetCulling(culling);
        g_drawn_z.clear();
        ZeModelDrawNodes(instances, 0, nullptr, 1);
        EXPECT_EQ(g_drawn_z.size(), culling ? 2u : 3u);
    }
    ZeSetMaterialCallback(nullptr);
    ZeSetCulling(1);
}

TEST(ZeModelDrawTest, GizmosQueuePrimitivesAndRestoreTheWireColour) {
    zescene::SceneWorld world;
    world.env->DetachAttr()->wire_colour = 0xFF123456u;
    const ZeVector3 origin{0, 0, 0};
    const ZeVector3 end{0, 0, 4};
    const uint32_t colours[3] = {0xFF000001u, 0xFF000002u, 0xFF000003u};
    struct Case {
        const char* name;
        void (*draw)(const ZeVector3*, const ZeVector3*, const uint32_t*);
        int entries;
    };
    const Case cases[] = {
        {"axes", [](const ZeVector3* o, const ZeVector3*, const uint32_t* c) { ZeDrawAxes(o, 2.0f, c); }, 3},
        {"rings", [](const ZeVector3* o, const ZeVector3*, const uint32_t* c) { ZeDrawAxisRings(o, 1.0f, c); }, 3},
        {"grids",
         [](const ZeVector3* o, const ZeVector3*, const uint32_t* c) { ZeDrawGrids(o, 2, 3, 4, 1.0f, c, 0, 1); }, 3},
        {"capsule", [](const ZeVector3* o, const ZeVector3* e, const uint32_t* c) { ZeDrawCapsuleGizmo(o, e, 1.0f, c, 0); },
         -1},
        {"arrow", [](const ZeVector3* o, const ZeVector3* e, const uint32_t*) { ZeDrawArrow(o, e, 0xFFFFFFFFu); }, 1},
        {"zero-length arrow", [](const ZeVector3* o, const ZeVector3*, const uint32_t*) { ZeDrawArrow(o, o, 0xFFFFFFFFu); },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = world.env->GetEntryCount();
        c.draw(&origin, &end, colours);
        if (c.entries >= 0) {
            EXPECT_EQ(world.env->GetEntryCount() - before, c.entries);
        } else {
            EXPECT_GT(world.env->GetEntryCount(), before);
        }
        EXPECT_EQ(world.env->GetAttr()->wire_colour, 0xFF123456u);
    }
}

} // namespace
