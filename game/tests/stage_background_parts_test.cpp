// Stage backgrounds through the script functions with the sample background bank: each kind of
// part gets its class, light scene, environment and look; parts sharing an id are set, read and
// removed together; collision files make static bodies, and unsafe names are refused; clearing
// drops parts, collisions and the reef; without a manager the functions do nothing.
#include "stage_background_support.h"

#include "app/data_bank.h"
#include "scene/collision_shape.h"
#include "scene/entity_obj.h"
#include "scene/rigid_body.h"
#include "zerith/ze_scene_object.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using stagebg::BackgroundWorld;
using stagebg::kBank;

// Loads the sample bank on top of the base world, since every test here builds its parts or its
// reef from it. The base set-up has to come first, and a failed load is a fatal failure, so the
// test body is then skipped.
class StageBackgroundParts : public BackgroundWorld {
protected:
    void SetUp() override {
        BackgroundWorld::SetUp();
        ASSERT_TRUE(LoadBank(kBank));
    }
};

// The other tests rely on this layout: objects 0 to 2 serve as models and reef rocks, file 4 as
// the node motion, and file 3 as the file of the wrong kind.
TEST_F(StageBackgroundParts, TheSampleBankHoldsTheReefAndALightMotion) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(DataMgr_GetBankObject(kBank, i), nullptr) << i;
    }
    EXPECT_EQ(DataMgr_GetBankFileKind(kBank, 3), DATABANK_KIND_LIGHT_MOTION);
    EXPECT_NE(DataMgr_GetBankFile(kBank, 3), nullptr);
    EXPECT_EQ(DataMgr_GetBankFileKind(kBank, 4), DATABANK_KIND_MOTION);
}

TEST_F(StageBackgroundParts, EachKindOfPartGetsItsClassLightSceneAndLook) {
    // After id, bank and object come the position and then the rotation in degrees, so this part
    // stands at (10, 2, 5) and is turned by 90 about y.
    ASSERT_TRUE(Run("BackgroundAdd(1, 24, 0, 10, 2, 5, 0, 90, 0)"));
    ASSERT_TRUE(Run("BackgroundAddObj(2, 24, 1, 1, 2, 3)"));
    ASSERT_TRUE(Run("BackgroundAddShadowCaster(3, 24, 2)"));
    ASSERT_TRUE(Run("BackgroundAddSky(4, 24, 0, 0, 0, 0, 45)"));
    // The reflecting part takes its environment before its position: 20 is the layer, and 0 and -4
    // are x and y, with z left at 0.
    ASSERT_TRUE(Run("BackgroundAddReflectObject(5, 24, 1, 20, 0, -4)"));
    ASSERT_TRUE(Run("BackgroundAddChangeTexObject(6, 24, 2, 8, 0)"));
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    // Element 12 holds the x translation. The ground takes a whole matrix instead of a position,
    // and this value is looked for in its node's local matrix further down.
    m.m[12] = 7.0f;
    BackgroundAddGround(8, kBank, 2, m);
    ASSERT_TRUE(Run("BackgroundAdd(9, 24, 9)"));    // no such object: nothing
    ASSERT_TRUE(Run("BackgroundAddSky(9, 23, 0)")); // bank not loaded: nothing
    // An id of -1 counts the parts of all ids: 1 to 6 and 8 make seven, while the two refused
    // calls for id 9 raise no script error and add nothing.
    EXPECT_EQ(BackgroundCountParts(-1), 7);
    EXPECT_EQ(BackgroundCountParts(9), 0);

    enum Kind { PLAIN, GROUND, SKY };
    const struct {
        int32_t id;
        Kind kind;
        bool shared; // over the bank's own object, or a new instance
        int32_t lightScene;
        int32_t layer;
        bool visible;
        float alpha;
        // Positions are the ones passed in, with w at 1 and left unchecked. Rotations are in units
        // of 65536 to the turn: 90 degrees x 182.04443 is 16383.99 and is cut to 16383, and 45
        // degrees gives 8191 in the same way.
        ZeVector position;
        ZeVector3i rotation;
    } cases[] = {
        {1, PLAIN, true, 4, ENV_ID_Game, true, 1.0f, {10, 2, 5, 1}, {0, 16383, 0}},
        {2, PLAIN, false, 4, ENV_ID_Game, true, 1.0f, {1, 2, 3, 1}, {0, 0, 0}},
        {3, PLAIN, true, 4, ENV_ID_Game, false, 1.0f, {0, 0, 0, 1}, {0, 0, 0}},
        {4, SKY, true, 5, ENV_ID_Game, true, 1.0f, {0, 0, 0, 1}, {8191, 0, 0}},
        {5, PLAIN, false, 4, 20, true, 1.0f, {0, -4, 0, 1}, {0, 0, 0}},
        {6, PLAIN, false, 4, ENV_ID_Game, true, 0.6f, {0, 0, 0, 1}, {0, 0, 0}},
        {8, GROUND, true, 4, ENV_ID_Game, true, 1.0f, {0, 0, 0, 1}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        CBackground* part = BackgroundGetPart(c.id);
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->m_id, c.id);
        // Both casts are checked for every part, so a plain part must be neither a sky nor a
        // ground.
        EXPECT_EQ(dynamic_cast<CSky*>(part) != nullptr, c.kind == SKY);
        EXPECT_EQ(dynamic_cast<CGround*>(part) != nullptr, c.kind == GROUND);
        // Ids 1 to 6 were added with objects 0, 1, 2, 0, 1, 2, which is (id - 1) % 3; the ground
        // with id 8 uses object 2 and needs its own case. A part that is not shared must hold a
        // different pointer from the bank's.
        EXPECT_EQ(part->GetModel() == DataMgr_GetBankObject(kBank, c.id == 8 ? 2 : (c.id - 1) % 3), c.shared);
        EXPECT_EQ(part->GetLightScene(), c.lightScene);
        EXPECT_EQ(part->GetLayer(), c.layer);
        EXPECT_EQ(part->IsVisible(), c.visible);
        EXPECT_FLOAT_EQ(part->GetAlpha(), c.alpha);
        EXPECT_EQ(part->m_followFlags, 0u);
        EXPECT_EQ(EntityFindByName(("BACKGROUND_" + std::to_string(c.id)).c_str()), part);
        SceneNode* node = BackgroundGetPartNode(c.id);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetObject(), part);
        // The ground is left out, because it is placed by its matrix and not by the node's
        // position and rotation.
        if (c.kind != GROUND) {
            EXPECT_EQ(node->GetParent(), SceneGetRootNode());
            const ZeVector& p = node->GetPosition();
            EXPECT_FLOAT_EQ(p.x, c.position.x);
            EXPECT_FLOAT_EQ(p.y, c.position.y);
            EXPECT_FLOAT_EQ(p.z, c.position.z);
            const ZeVector3i& r = node->GetRotation();
            EXPECT_EQ(r.x, c.rotation.x);
            EXPECT_EQ(r.y, c.rotation.y); // degrees x 182.04443, truncated
            EXPECT_EQ(r.z, c.rotation.z);
        }
    }
    EXPECT_FLOAT_EQ(BackgroundGetPartNode(8)->GetLocalMatrix().m[12], 7.0f);

    // Draw flags, sort groups, scale, ignore-light and follow switches reach every part.
    ASSERT_TRUE(
        Run("BackgroundSetEnableDraw(1, false) BackgroundSetCameraPosXZEnable(1) "
            "BackgroundSetIgnoreLightEnable(1) BackgroundSetSortGroup(1, 3) BackgroundSetScl(1, 2, 2, 2)"));
    CBackground* first = BackgroundGetPart(1);
    EXPECT_FALSE(first->IsVisible());
    // Leaving out the second argument switches following on, which sets bit 0; passing false
    // clears it again.
    EXPECT_EQ(first->m_followFlags, 1u);
    ASSERT_TRUE(Run("BackgroundSetCameraPosXZEnable(1, false)"));
    EXPECT_EQ(first->m_followFlags, 0u);
    const float* row = first->GetModelMatrix().m;
    // The length of the first matrix row is the x scale whatever the rotation, so the part's 90
    // degree turn does not disturb the check.
    EXPECT_NEAR(std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]), 2.0f, 1e-4f);
}

TEST_F(StageBackgroundParts, PartsSharingAnIdAreSetTogetherAndReadByTheFirst) {
    // The order of adding matters: the plain part with id 7 comes first and is the one the getters
    // read. The part with id 3 is there to show that calls for id 7 leave others alone.
    ASSERT_TRUE(Run("BackgroundAdd(7, 24, 0) BackgroundAddObj(7, 24, 1) BackgroundAdd(3, 24, 2)"));
    ASSERT_EQ(BackgroundCountParts(7), 2);
    CBackground* a = nullptr;
    CBackground* b = nullptr;
    // Walks the manager's list in its own order, so a becomes the first part with id 7 and b the
    // later one.
    for (const CBackgroundMgr::Part& p : g_pBackgroundMgr->m_parts) {
        if (p.part->m_id == 7)
            (a == nullptr ? a : b) = p.part;
    }
    ASSERT_NE(b, nullptr);

    ASSERT_TRUE(Run("BackgroundSetMotion(7, 24, 4, true)"));
    EXPECT_NE(a->GetMotion(), nullptr);
    // Both parts hold the same motion object, yet each keeps its own frame, as the next steps
    // show.
    EXPECT_EQ(a->GetMotion(), b->GetMotion());
    EXPECT_EQ(BackgroundGetPart(3)->GetMotion(), nullptr) << "other ids untouched";
    ASSERT_TRUE(Run("BackgroundSetMotionFrame(7, 10)"));
    EXPECT_FLOAT_EQ(a->GetMotionFrame(), 10.0f);
    EXPECT_FLOAT_EQ(b->GetMotionFrame(), 10.0f);
    // Moves only the second part, so that the two frames differ and the 10 read below can come
    // only from the first.
    b->SetMotionFrame(25.0f);
    ASSERT_TRUE(Run("TEST_FRAME = BackgroundGetMotionFrame(7) TEST_MAX = BackgroundGetMaxMotionFrame(7) "
                    "TEST_END = BackgroundIsMotionEnd(7) TEST_NONE = BackgroundGetMotionFrame(99)"));
    EXPECT_FLOAT_EQ(ScriptMgr_GetGlobalNumber("TEST_FRAME"), 10.0f) << "the first added";
    EXPECT_FLOAT_EQ(ScriptMgr_GetGlobalNumber("TEST_MAX"), a->GetMaxMotionFrame());
    EXPECT_GT(ScriptMgr_GetGlobalNumber("TEST_MAX"), 0.0f);
    EXPECT_FALSE(ScriptMgr_GetGlobalBool("TEST_END")) << "looping";
    EXPECT_EQ(ScriptMgr_GetGlobalNumber("TEST_NONE"), 0.0f);

    // A bank file of another kind (the light motion) is no node motion.
    ASSERT_TRUE(Run("BackgroundSetMotion(7, 24, 3)"));
    // The refused file does not leave the earlier motion running: the part ends up with none.
    EXPECT_EQ(a->GetMotion(), nullptr);

    ASSERT_TRUE(Run("BackgroundRemove(7)"));
    EXPECT_EQ(BackgroundCountParts(7), 0);
    EXPECT_EQ(BackgroundCountParts(-1), 1);
    // The parts are gone by count and by name as soon as the call returns, while their nodes wait
    // for the next update.
    EXPECT_EQ(EntityFindByName("BACKGROUND_7"), nullptr);
    system->RunUpdate(); // the nodes leave the tree
}

TEST_F(StageBackgroundParts, ACollisionFileMakesAStaticBody) {
    ASSERT_TRUE(Run("BackgroundAddCollision(3, 'sample_track.col')"));
    ASSERT_EQ(BackgroundCountCollisions(-1), 1);
    BackgroundCollision* collision = BackgroundGetCollision(3);
    ASSERT_NE(collision, nullptr);
    RigidBody* body = collision->GetBody();
    ASSERT_NE(body, nullptr);
    btRigidBody* physics = body->GetPhysicsBody();
    // Bullet stores the inverse mass, and zero stands for a body that forces cannot move.
    EXPECT_EQ(physics->getInvMass(), 0.0f);
    EXPECT_TRUE(physics->isStaticObject());
    EXPECT_EQ(body->GetCollisionGroup(), 0x808000u);
    EXPECT_EQ(body->GetCollisionMask(), 0x7000000u);
    EXPECT_FLOAT_EQ(physics->getFriction(), 0.7f);
    EXPECT_FLOAT_EQ(physics->getRestitution(), 0.2f);
    EXPECT_TRUE(DynamicsWorldIsBodyInWorld(body));
    auto* shape = dynamic_cast<PolygonsShape*>(body->GetShape());
    ASSERT_NE(shape, nullptr);
    // The script passes a bare file name and the collision folder is put in front of it, which is
    // why names with separators are refused in the next test.
    EXPECT_EQ(shape->GetPath(), "../fs/collision/sample_track.col");
    EXPECT_NE(shape->GetMesh(), nullptr);

    // A file that cannot be read gives a body without a shape, kept out of the world.
    ASSERT_TRUE(Run("BackgroundAddCollision(4, 'missing.col')"));
    ASSERT_NE(BackgroundGetCollision(4), nullptr);
    EXPECT_FALSE(DynamicsWorldIsBodyInWorld(BackgroundGetCollision(4)->GetBody()));

    ASSERT_TRUE(Run("BackgroundRemoveCollision(3)"));
    EXPECT_EQ(BackgroundGetCollision(3), nullptr);
    // The one left is the entry with id 4: a collision whose file could not be read still counts
    // and has to be removed like any other.
    EXPECT_EQ(BackgroundCountCollisions(-1), 1);
}

TEST_F(StageBackgroundParts, UnsafeCollisionNamesAreRefusedWithOneLine) {
    // Covers both kinds of separator, an absolute path, the empty name and two dots in a row, even
    // inside a plain name such as sample..col. The four backslashes are two in the script text,
    // which the script's own string escape turns into one.
    const char* names[] = {"../collision/sample_track.col",
                           "sub/sample_track.col",
                           "sub\\\\sample_track.col",
                           "..",
                           "sample..col",
                           "/etc/passwd",
                           ""};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // Cleared in each round, so that the count of line ends belongs to this name alone.
        capture.Clear();
        // The script itself succeeds: a refused name is reported as one log line, whereas a
        // missing argument, tried after the loop, is a script error.
        ASSERT_TRUE(Run(std::string("BackgroundAddCollision(1, '") + name + "')"));
        EXPECT_EQ(BackgroundCountCollisions(-1), 0);
        const std::string text = capture.Text();
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_TRUE(capture.Contains("BackgroundAddCollision")) << capture.Text();
    }
    EXPECT_EQ(BackgroundAddCollision(1, nullptr), 0);
    EXPECT_FALSE(Run("BackgroundAddCollision(1)"));
    EXPECT_TRUE(ErrorHas("error in function 'BackgroundAddCollision'"));
}

TEST_F(StageBackgroundParts, ClearingDropsPartsCollisionsAndTheReef) {
    ASSERT_TRUE(Run(
        "BackgroundAdd(1, 24, 0) BackgroundAddSky(2, 24, 1) BackgroundAddCollision(3, 'sample_track.col') "
        "BackgroundAddReef()"));
    ASSERT_EQ(BackgroundHasReef(), 1);
    EXPECT_EQ(g_pBackgroundMgr->m_reef[1], DataMgr_GetBankObject(kBank, 1));
    RigidBody* body = BackgroundGetCollision(3)->GetBody();
    // Takes a reference of its own, so that the body outlives the manager's collision and can
    // still be asked about below; the Release at the end of this part gives it back.
    body->Grab();
    BackgroundClearParts();
    EXPECT_EQ(BackgroundCountParts(-1), 0);
    EXPECT_EQ(BackgroundCountCollisions(-1), 0);
    EXPECT_EQ(BackgroundHasReef(), 0);
    EXPECT_EQ(BackgroundIsStageReady(), 0);
    system->RunUpdate();
    // Leaving the dynamics world is deferred, so the removals are flushed before the body is
    // checked.
    DynamicsWorldFlushRemovals();
    EXPECT_FALSE(DynamicsWorldIsBodyInWorld(body));
    body->Release();

    // The reef comes back on request and goes with BackgroundRemoveReef.
    ASSERT_TRUE(Run("BackgroundAddReef() BackgroundAddReef()"));
    // Adding twice does not stack: a single remove is enough to take the reef away.
    EXPECT_EQ(BackgroundHasReef(), 1);
    ASSERT_TRUE(Run("BackgroundRemoveReef()"));
    EXPECT_EQ(BackgroundHasReef(), 0);
}

TEST_F(StageBackgroundParts, ArgumentsAreCheckedInTheGlueShape) {
    // The cases cover too few arguments, too many, a string in place of a number, a number in
    // place of a boolean, and arguments to functions that take none.
    const struct {
        const char* call;
        const char* function;
    } cases[] = {
        {"BackgroundAdd(1, 24)", "BackgroundAdd"},
        {"BackgroundAdd(1, 24, 0, 1, 2, 3, 4, 5, 6, 7)", "BackgroundAdd"},
        {"BackgroundAddSky('a', 24, 0)", "BackgroundAddSky"},
        {"BackgroundAddReflectObject(1, 24, 0)", "BackgroundAddReflectObject"},
        {"BackgroundSetMotion(1, 24, 4, 1)", "BackgroundSetMotion"},
        {"BackgroundSetEnableDraw(1)", "BackgroundSetEnableDraw"},
        {"BackgroundSetScl(1, 2, 2)", "BackgroundSetScl"},
        {"BackgroundRemoveReef(1)", "BackgroundRemoveReef"},
        {"BackgroundGetWaterHeight(0)", "BackgroundGetWaterHeight"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_FALSE(Run(c.call));
        // The closing quote is part of the text searched for, so an error that names
        // BackgroundAddSky cannot pass for one about BackgroundAdd.
        EXPECT_TRUE(ErrorHas(std::string("error in function '") + c.function + "'."));
    }
    // The arguments are checked before any work is done, so none of the failed calls leaves a part
    // behind.
    EXPECT_EQ(BackgroundCountParts(-1), 0);
}

// Without a manager every function does nothing and answers 0.
class StageBackgroundNoManager : public ScriptTest {};

TEST_F(StageBackgroundNoManager, FunctionsDoNothingAndAnswerZero) {
    // The whole test rests on this: a manager left over from elsewhere would let the calls below
    // do real work.
    ASSERT_EQ(g_pBackgroundMgr, nullptr);
    // All calls run in one script, so an error raised by any of them would fail the whole run.
    ASSERT_TRUE(Succeeds(
        "BackgroundAdd(1, 24, 0) BackgroundAddObj(1, 24, 0) BackgroundAddShadowCaster(1, 24, 0) "
        "BackgroundAddSky(1, 24, 0) BackgroundAddReflectObject(1, 24, 0, 8) "
        "BackgroundAddChangeTexObject(1, 24, 0, 8, 0) BackgroundSetMotion(1, 24, 4) "
        "BackgroundSetMatMotionLoop(1, 24, 4) BackgroundSetMotionFrame(1, 3) "
        "BackgroundSetMotionSpeed(1, 2) BackgroundSetEnableDraw(1, true) BackgroundSetSortGroup(1, 3) "
        "BackgroundSetScl(1, 1, 1, 1) BackgroundSetCameraPosXZEnable(1) "
        "BackgroundSetIgnoreLightEnable(1) BackgroundAddCollision(1, 'sample_track.col') "
        "BackgroundRemoveCollision(1) BackgroundAddReef() BackgroundRemoveReef() BackgroundRemove(1) "
        "BackgroundDestroyStage() "
        "TEST_FRAME = BackgroundGetMotionFrame(1) TEST_MAX = BackgroundGetMaxMotionFrame(1) "
        "TEST_END = BackgroundIsMotionEnd(1) TEST_WATER = BackgroundGetWaterHeight()"));
    EXPECT_EQ(ScriptMgr_GetGlobalNumber("TEST_FRAME"), 0.0f);
    EXPECT_EQ(ScriptMgr_GetGlobalNumber("TEST_MAX"), 0.0f);
    EXPECT_FALSE(ScriptMgr_GetGlobalBool("TEST_END"));
    EXPECT_EQ(ScriptMgr_GetGlobalNumber("TEST_WATER"), 0.0f);
    EXPECT_EQ(BackgroundAddCollision(1, "sample_track.col"), 0);
    EXPECT_EQ(BackgroundAddReef(), 0);
    EXPECT_EQ(BackgroundHasReef(), 0);
    EXPECT_EQ(BackgroundGetPart(1), nullptr);
    EXPECT_EQ(BackgroundGetCollision(1), nullptr);
    // The stage type answers -1 here, unlike the counts and flags, which answer 0.
    EXPECT_EQ(BackgroundGetStageType(), -1);
}

} // namespace
