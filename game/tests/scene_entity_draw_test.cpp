// Entity drawing into the environment table on the recording device: what the queued draw
// carries, that every render-attribute word the entity changes comes back, and shadow casting
// into the caster layers of an enabled shadow light.
#include "scene_entity_support.h"

#include "render/env_mgr.h"
#include "render/game_framework.h"
#include "render/shadow_mgr.h"
#include "rovane/rv_task.h"
#include "scene/entity_obj.h"
#include "scene/scene_node.h"
#include "kx/kx_object.h"
#include "kx/kx_shader.h"
#include "zerith/ze_env.h"
#include "zerith/ze_sort.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using entitytest::EntityWorld;
using entitytest::LineMotion;

// The attribute words an entity may touch.
struct AttrWords {
    // Red, green, blue and alpha in that order, copied by value so a snapshot keeps its numbers
    // while the entity goes on writing to the live attribute.
    float colour[4];
    uint32_t flags;
    ZeMeshCallback pre;
    ZeMeshCallback post;
    float word80;
    uint8_t word84;
    int16_t word88;
};

// The aggregate is filled by position, so the values must stay in the field order of AttrWords. A
// word added to the struct also needs a line here and one in ExpectSame, or nothing checks that it
// comes back.
AttrWords Words(const ZeRenderAttr* a) {
    return AttrWords{{a->colour_r, a->colour_g, a->colour_b, a->alpha},
                     a->flags,
                     a->material_callback,
                     a->rejected_mesh_callback,
                     a->mipmap_bias,
                     a->draw_flag_byte,
                     a->priority};
}

// Floats are compared exactly, because a restored word should be the saved value itself and not
// one computed back. EXPECT rather than ASSERT lets one run report each word that differs.
void ExpectSame(const AttrWords& a, const AttrWords& b) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a.colour[i], b.colour[i]) << i;
    }
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.pre, b.pre);
    EXPECT_EQ(a.post, b.post);
    EXPECT_EQ(a.word80, b.word80);
    EXPECT_EQ(a.word84, b.word84);
    EXPECT_EQ(a.word88, b.word88);
}

class EntityDraw : public EntityWorld {
protected:
    // The environment manager is created after the framework, and the entity after both. The node
    // stands at (1, 2, 3) under an unmoved root, so a world matrix that misses the node's position
    // shows up as wrong numbers in elements 12 to 14.
    void SetUp() override {
        EntityWorld::SetUp();
        ASSERT_EQ(LwkGameFrameworkCreate(), 1);
        EnvMgr_Create();
        ASSERT_TRUE(EnvMgr_Exists());
        root_ = new SceneNode();
        root_->InitWithMatrix(nullptr, nullptr);
        node_ = new SceneNode();
        node_->InitWithMatrix(root_, nullptr);
        node_->SetPosition(ZeVector{1, 2, 3, 1});
        entity_ = new EntityObj(Instance(), true, nullptr);
        node_->AttachObject(entity_);
        entity_->SetMotionLoop(Motion(LineMotion(1, 0, 10)));
    }
    // The scene objects are released while the environment table still exists, and the base world
    // goes last, in the reverse of SetUp. Deleting tasks_ does nothing in tests that never called
    // MakeShadowMgr, since it is still null there.
    void TearDown() override {
        node_->Release();
        root_->Release();
        entity_->Release();
        delete tasks_;
        EnvMgr_Destroy();
        LwkGameFrameworkDestroy();
        EntityWorld::TearDown();
    }
    // Call this at most once per test: a second call would overwrite tasks_ and lose the first
    // task system. The table test below guards its call with a check of tasks_ for that reason.
    void MakeShadowMgr() {
        tasks_ = new RvTaskSystem();
        RvTask* top = new RvTask(tasks_);
        CShadowMgr::Create(top);
    }
    // Entries pile up over a test, so the looping tests take the count before a draw and check the
    // difference.
    int Entries(int32_t id) { return EnvMgr_GetEnv(id)->GetEntryCount(); }
    ZeRenderAttr* Attr(int32_t id) { return EnvMgr_GetEnv(id)->GetAttr(); }

    SceneNode* root_ = nullptr;
    SceneNode* node_ = nullptr;
    EntityObj* entity_ = nullptr;
    RvTaskSystem* tasks_ = nullptr;
};

// Each case runs PreDraw, Draw and PostDraw by hand, so the live attribute can be read between the
// steps. The queued entry is checked for the settings, and the live words are checked against the
// snapshot once PostDraw is through.
TEST_F(EntityDraw, TheDrawCarriesTheEntitysSettingsAndEveryWordComesBack) {
    struct Case {
        const char* what;
        float alpha;
        bool callbacks, priority, word80, shading, cameraLight, extraLayer, extraFlag;
    };
    const Case cases[] = {
        {"plain", 1.0f, false, false, false, false, false, false, false},
        {"translucent with material callbacks", 0.5f, true, false, false, false, false, false, false},
        {"every override", 0.75f, true, true, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before any setter runs, so a setter that wrote straight to the shared attribute
        // would also be caught by the final comparison.
        const AttrWords before = Words(Attr(ENV_ID_Game));
        const AttrWords before38 = Words(Attr(ENV_ID_Border));
        entity_->SetAlpha(c.alpha);
        entity_->SetMaterialColor(0.25f, 0.5f, 0.75f);
        entity_->SetMaterialCallbacks(c.callbacks);
        entity_->SetPriorityOverride(c.priority);
        // The value 40 is set in each case, also where the override is off. The plain case then
        // proves that the switch, not the stored value, decides what the draw gets.
        entity_->SetPriorityValue(40);
        entity_->SetAttrWordOverride(c.word80, 2.5f);
        entity_->SetShading(c.shading);
        entity_->SetCameraLight(c.cameraLight);
        entity_->SetExtraLayerDraw(c.extraLayer, ZeVector{1, 0, 0, 1});
        entity_->SetExtraAttrFlag(c.extraFlag);
        const int queued = Entries(ENV_ID_Game);
        const int queued38 = Entries(ENV_ID_Border);

        // The update gives the entity its pose; without it Draw would queue nothing and the count
        // check below would stop the test.
        root_->Update();
        entity_->PreDraw();
        // This points at the live attribute, not at a copy, so these checks have to come before
        // PostDraw puts the words back.
        const ZeRenderAttr* during = Attr(ENV_ID_Game);
        EXPECT_NE(during->flags & ZE_ATTR_DIFFUSE_ADD, 0u);
        EXPECT_EQ((during->flags & ZE_ATTR_ALPHA_MULTIPLY) != 0, c.alpha < 1.0f);
        EXPECT_EQ((during->flags & ZE_ATTR_MATERIAL_80) != 0, c.extraFlag);
        EXPECT_FLOAT_EQ(during->colour_g, 0.5f);
        if (c.alpha < 1.0f) {
            EXPECT_FLOAT_EQ(during->alpha, c.alpha);
        }
        EXPECT_EQ(during->material_callback != nullptr, c.callbacks);
        entity_->Draw();
        ASSERT_EQ(Entries(ENV_ID_Game), queued + 1);
        // Entries are indexed from zero, so the count taken before the draw is the index of the
        // entry the draw added.
        const ZeRenderAttr* drawn = EnvMgr_GetEnv(ENV_ID_Game)->GetEntry(queued)->GetAttr();
        ASSERT_NE(drawn, nullptr);
        // Without the override the draw carries priority 127, whatever SetPriorityValue was given.
        EXPECT_EQ(drawn->priority, c.priority ? 40 : 127);
        EXPECT_FLOAT_EQ(drawn->mipmap_bias, c.word80 ? 2.5f : 0.0f);
        EXPECT_EQ((drawn->draw_flag_byte & 32) != 0, c.shading);
        EXPECT_EQ((drawn->draw_flag_byte & 16) != 0, c.cameraLight);
        EXPECT_EQ((drawn->flags & ZE_ATTR_ALPHA_MULTIPLY) != 0, c.alpha < 1.0f);
        // The model is drawn with the model matrix under the node's parent world.
        const ZeMatrix* world = EnvMgr_GetEnv(ENV_ID_Game)->GetEntry(queued)->GetWorldMatrix();
        ASSERT_NE(world, nullptr);
        // The node's x of 1 and z of 3 arrive in elements 12 and 14, the translation part of the
        // matrix.
        EXPECT_FLOAT_EQ(world->m[12], 1.0f);
        EXPECT_FLOAT_EQ(world->m[14], 3.0f);
        // The extra layer adds its one entry to a second environment, which is why that
        // environment's words are saved and compared as well.
        EXPECT_EQ(Entries(ENV_ID_Border), queued38 + (c.extraLayer ? 1 : 0));
        entity_->PostDraw();

        ExpectSame(Words(Attr(ENV_ID_Game)), before);
        ExpectSame(Words(Attr(ENV_ID_Border)), before38);
        EXPECT_EQ(EnvMgr_GetCurrentEnvId(), ENV_ID_Game);
    }
}

TEST_F(EntityDraw, NothingIsDrawnBeforeThePoseOrWhenHiddenOrTransparent) {
    // No Update has run yet. The three steps must cope with an entity that has a motion set but no
    // pose built from it.
    entity_->PreDraw();
    entity_->Draw();
    entity_->PostDraw();
    EXPECT_EQ(Entries(ENV_ID_Game), 0); // no pose yet
    root_->Update();
    struct Case {
        bool visible;
        float alpha;
        int drawn;
    };
    // Alpha 0 stops the draw, while 0.01 still queues one, so small values must not be rounded
    // away to nothing.
    const Case cases[] = {{true, 1.0f, 1}, {false, 1.0f, 0}, {true, 0.0f, 0}, {true, 0.01f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.visible << " " << c.alpha);
        const int before = Entries(ENV_ID_Game);
        entity_->SetVisible(c.visible);
        entity_->SetAlpha(c.alpha);
        // One Update before the loop serves all four cases: drawing the tree again needs no new
        // pose, and the visible cases still queue their entry.
        root_->Draw();
        EXPECT_EQ(Entries(ENV_ID_Game) - before, c.drawn);
    }
}

TEST_F(EntityDraw, CastersDrawIntoTheCasterLayersOfEnabledShadowLights) {
    struct Case {
        const char* what;
        bool manager;
        bool enableLight0;
        int32_t drawFlags;
        bool visible;
        // Lets an invisible entity cast. With visible false, this flag alone separates the "hidden
        // caster" case from the one after it.
        bool hiddenCaster;
        float alpha;
        // Entries expected to be added to the game layer and to the first caster layer of lights 0
        // and 1.
        int game, caster0, caster1;
    };
    // The case without a manager has to stay first, because a manager made by a later case lasts
    // until TearDown.
    const Case cases[] = {
        {"no shadow manager", false, false, ENTITY_CAST_MAP0, true, false, 1.0f, 1, 0, 0},
        {"light 0 off", true, false, ENTITY_CAST_MAP0, true, false, 1.0f, 1, 0, 0},
        {"alpha 0 still casts", true, true, ENTITY_CAST_MAP0, true, false, 0.0f, 0, 1, 0},
        {"no cast bit", true, true, 0, true, false, 1.0f, 1, 0, 0},
        {"hidden caster", true, true, ENTITY_CAST_MAP0, false, true, 1.0f, 0, 1, 0},
        {"hidden, not a caster", true, true, ENTITY_CAST_MAP0, false, false, 1.0f, 0, 0, 0},
        {"map 1 bit, light 1 off", true, true, ENTITY_CAST_MAP1, true, false, 1.0f, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.manager && !tasks_) {
            MakeShadowMgr();
        }
        if (c.manager) {
            // Both lights are reset in each case, or a light enabled by the case before would
            // still be on and the "off" cases would prove nothing.
            ShadowMgr_ResetLight(0);
            ShadowMgr_ResetLight(1);
            if (c.enableLight0) {
                ShadowMgr_EnableLight(0);
            }
        }
        entity_->SetDrawFlagWord(0, c.drawFlags);
        entity_->SetVisible(c.visible);
        entity_->SetHiddenCaster(c.hiddenCaster);
        entity_->SetAlpha(c.alpha);
        // The caster bit is expected on the queued entry but not left behind on the layer's own
        // attribute, so the layer's flags are kept for comparison.
        const uint32_t flags1 = Attr(ENV_ID_RenderShadow0_Sub0)->flags;
        const int game = Entries(ENV_ID_Game);
        const int caster0 = Entries(ENV_ID_RenderShadow0_Sub0);
        const int caster1 = Entries(ENV_ID_RenderShadow1_Sub0);
        root_->Update();
        root_->Draw();
        EXPECT_EQ(Entries(ENV_ID_Game) - game, c.game);
        EXPECT_EQ(Entries(ENV_ID_RenderShadow0_Sub0) - caster0, c.caster0);
        EXPECT_EQ(Entries(ENV_ID_RenderShadow1_Sub0) - caster1, c.caster1);
        // The entry at this index exists only when the case cast a shadow; reading it otherwise
        // would go past the end of the queue.
        if (c.caster0) {
            const ZeRenderAttr* cast = EnvMgr_GetEnv(ENV_ID_RenderShadow0_Sub0)->GetEntry(caster0)->GetAttr();
            EXPECT_NE(cast->flags & SHADOW_CASTER_BIT, 0u);
        }
        EXPECT_EQ(Attr(ENV_ID_RenderShadow0_Sub0)->flags, flags1);
        EXPECT_EQ(EnvMgr_GetCurrentEnvId(), ENV_ID_Game);
    }
}

TEST_F(EntityDraw, ReceiversSetTheReceiverBitsOnlyForTheirOwnDraw) {
    MakeShadowMgr();
    entity_->SetDrawFlagWord(0, ENTITY_RECEIVE_MAP0);
    const uint32_t before = Attr(ENV_ID_Game)->flags;
    root_->Update();
    root_->Draw();
    ASSERT_EQ(Entries(ENV_ID_Game), 1);
    // The mask keeps bits 17 to 20. Comparing for equality, not just testing one bit, also fails
    // the test if a bit for another light was set beside it.
    EXPECT_EQ(EnvMgr_GetEnv(ENV_ID_Game)->GetEntry(0)->GetAttr()->flags & 0x1E0000u, SHADOW_RECEIVE_LIGHT0);
    EXPECT_EQ(Attr(ENV_ID_Game)->flags, before);
    // The draw leaves both lights on, as receivers have always left them.
    EXPECT_EQ(ShadowMgr_IsLightEnabled(0), 1);
    // The entity asked for map 0 alone and the test enabled no light itself, yet light 1 is on as
    // well.
    EXPECT_EQ(ShadowMgr_IsLightEnabled(1), 1);
}

TEST(EntityMaterialCallbacks, TheWaterMaterialGetsItsDrawFlagsForOneMesh) {
    // A material entry of the water kind (negative first word, stage kind 2) and a plain one.
    struct Case {
        uint32_t flags;
        uint32_t kinds;
        bool water;
    };
    // Both conditions are needed: the second case has the negative word with the wrong kind, the
    // third has kind 2 without the top bit.
    const Case cases[] = {{0x80000000u, 2u, true}, {0x80000000u, 1u, false}, {0x1u, 2u, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " " << c.kinds);
        struct Block {
            kxEntry entry;
            kxMaterial material;
        } data{};
        data.material.flags = c.flags;
        data.material.kinds = c.kinds;
        ASSERT_TRUE(data.entry.record.set(&data.material));
        kxDrawBlock block{};
        block.material_entry = &data.entry;
        EntityObj::MaterialPreDraw(&block);
        // 0x84 is two bits, so the comparison with the full mask demands both; one bit alone would
        // not count as the water flags.
        EXPECT_EQ((block.draw_flags_low & 0x84u) == 0x84u, c.water);
        EntityObj::MaterialPostDraw(&block);
        // Checked for the plain materials too: after the post callback neither bit may remain,
        // whichever way the pre callback went.
        EXPECT_EQ(block.draw_flags_low & 0x84u, 0u);
    }
}

} // namespace
