// Effect-tool effects in a running scene, on effect files written with the spangle-data writer:
// start delays, lifetimes, auto-removal, pausing, drift, the emitter's states and lingering, the
// soft-particle layer's fall-back, point lights, the bank-effect lookups and the effect player's
// placement.
#include "scene/fizmo_effect.h"

#include "app/data_bank.h"
#include "app/data_bank_writer.h"
#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "app/game_math.h"
#include "app/job_mgr.h"
#include "app/my_app.h"
#include "app/pause_mgr.h"
#include "common/lwk_sgl_writer.h"
#include "common/lwk_sgl_writer_blocks.h"
#include "kernel/fzk_play_forester.h"
#include "oxmere/ox_fileserver.h"
#include "kernel/lwk_core.h"
#include "kernel/lwk_registry.h"
#include "kernel/lwk_spangle.h"
#include "render/env_mgr.h"
#include "render/fizmotic_forester.h"
#include "render/game_framework.h"
#include "render_test_support.h"
#include "scene/scene_mgr.h"
#include "scene/scene_node.h"
#include "scene/speeder.h"
#include "scene/timer_obj.h"
#include "script_test_support.h"
#include "zerith/ze_env.h"

#include "rovane/rv_task.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Links the data to the class: EffectFile writes this number as the node's type, and the framework
// finds Part::Create through the TypeId registered with the same number. The two must stay equal
// or the part is not built.
constexpr uint32_t kPartType = 100;

// A plain effect part with a world matrix.
class Part : public LwkSpangle {
public:
    Part(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
         const LwkSpangleCreateParams* params)
        : LwkSpangle(parent, data, node, params) {
        // Elements 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, so this writes the identity.
        for (int i = 0; i < 16; ++i) {
            m_world[i] = (i % 5) == 0 ? 1.0f : 0.0f;
        }
        // The base class is handed the member array as its matrix storage, so the array has to
        // live as long as the part does.
        SetWorldMatrixStorage(m_world);
    }
    uint32_t GetTypeId() override { return kPartType; }
    void Update(LwkSpangle*) override { UpdateWorldMatrix(); }
    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params) {
        return new Part(parent, data, node, params);
    }
    static int32_t TypeId() { return int32_t(kPartType); }

private:
    float m_world[16];
};

// An effect of one tree whose part lives `lifetime` frames of the player's time (negative: for
// ever); the tree ends when its part is gone.
std::vector<uint8_t> EffectFile(float lifetime) {
    // Nodes are added first, then filled through their indices, then linked, and Finish turns the
    // lot into the file image. The parameter blocks are locals that outlive the Finish call.
    LwkSglWriter w;
    uint32_t top = w.AddNode(2, 0, "fx");
    // The root ends when it has no children left, which is what lets a finite part end the whole
    // tree and a negative lifetime keep it going.
    std::vector<uint8_t> rootBlock = LwkBuildRootCoreParams(LWK_CORE_FOREST_ROOT, LWK_ROOT_END_NO_CHILDREN);
    w.SetCoreRecord(top, rootBlock.data(), rootBlock.size());
    LwkForesterParamsBlock p;
    p.coreTypeId = LWK_CORE_FORESTER;
    p.lifetime = lifetime;
    uint32_t part = w.AddNode(kPartType, 1, "part");
    // Auto-start lets the part begin with its tree; no test starts it by hand.
    w.SetNodeWord(part, 8, LWK_NODE_AUTO_START);
    std::vector<uint8_t> block = LwkBuildForesterParams(p);
    w.SetCoreRecord(part, block.data(), block.size());
    w.AddChild(top, part);
    return w.Finish();
}

class RootTask : public RvTask {
public:
    explicit RootTask(RvTaskSystem* system) : RvTask(system) {}
};

// The framework with the effect types, the environment table, steady 60 Hz frames and a scene
// manager whose passes run each frame.
class SceneEffectTest : public ScriptTest {
protected:
    // The order matters: the framework must exist before types are registered, Part must be known
    // before an effect file using it is played, and the task system and its root task must exist
    // before the scene manager that hangs under them.
    void SetUp() override {
        ScriptTest::SetUp();
        ASSERT_EQ(library.result, 1);
        ASSERT_EQ(LwkGameFrameworkCreate(), 1);
        LwkRegisterStandardSpangles();
        ASSERT_TRUE(LwkRegisterSpangleType(&Part::Create, &Part::TypeId));
        EnvMgr_Create();
        FrameTimer_Init(kFrameTimerGameConfig);
        // 60 frames a second at game speed 1 make the effect's time step exactly 1 a frame, so
        // lifetimes and delays in the tests can be read as frame counts.
        FrameTimer_SetFps(60);
        GameSpeed = 1.0f;
        PauseMgr_Reset();
        JobMgr_Init();
        system = new RvTaskSystem();
        rootTask = new RootTask(system);
        ASSERT_NE(SceneMgr::Create(rootTask), nullptr);
        // Requests carry raw pointers into these two vectors. They are fixture members so that the
        // bytes stay put for the whole test.
        ending = EffectFile(3.0f);
        endless = EffectFile(-1.0f);
        ASSERT_FALSE(ending.empty());
    }
    void TearDown() override {
        // Goes first, while the job manager, the environments and the effect framework that scene
        // objects may still use are all alive. The root task is not deleted separately.
        delete system;
        JobMgr_Delete();
        FrameTimer_Exit();
        GameSpeed = 1.0f;
        PauseMgr_Reset();
        EnvMgr_Destroy();
        EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
        ScriptTest::TearDown();
    }
    // One game frame: the task passes in their fixed order, then the sweep, then the end of the
    // environments' frame. That last call clears the draw queues, so a test that counts queued
    // entries has to run the passes by hand.
    void Frame(int count = 1) {
        for (int i = 0; i < count; ++i) {
            system->RunPreUpdate();
            system->RunUpdate();
            system->RunDraw();
            system->RunLateUpdate();
            system->Sweep();
            ZeEnvEndFrameAll();
        }
    }
    // A node under the scene root; the root holds it (a node that dies is freed by the update
    // walk that drops it, and its object is detached then).
    static SceneNode* NewNode(const ZeVector& position = ZeVector{0.0f, 0.0f, 0.0f, 1.0f}) {
        auto* node = new SceneNode;
        node->InitWithPosRot(SceneGetRootNode(), &position, nullptr);
        // Gives up the creator's reference, leaving the node to the scene root. The returned
        // pointer is borrowed: it must not be released again, nor used once the node has been
        // killed and a frame has run.
        node->Release();
        return node;
    }
    static FizmoEffectRequest Request(const std::vector<uint8_t>& data, SceneNode* parent, float delay = 0.0f) {
        return FizmoEffectRequest{data.data(), data.size(), parent, nullptr, delay};
    }
    // Counts the trees still playing. Erased ones can remain linked under the root for a while, so
    // they are skipped rather than counted.
    static int Trees(const FizmoEffect* effect) {
        int n = 0;
        for (LwkSpangle* s = effect->GetPlayer()->GetRoot()->GetFirstChild(); s; s = s->GetNextSibling()) {
            n += s->IsErased() ? 0 : 1;
        }
        return n;
    }

    rendertest::Library library;
    RvTaskSystem* system = nullptr;
    RootTask* rootTask = nullptr;
    std::vector<uint8_t> ending;
    std::vector<uint8_t> endless;
};

// The delay is 30 frames of unscaled time: at game speed 0.5 a delay on game time would take 60
// frames, and the tree would not be there on the 30th.
TEST_F(SceneEffectTest, AStartDelayShowsNothingForItsUnscaledFramesAndItsTimerLeaves) {
    GameSpeed = 0.5f; // the delay runs on unscaled time
    SceneNode* parent = NewNode();
    FizmoEffect* effect = nullptr;
    // The out parameter gives the caller a reference of its own, besides the node's. That is why
    // the tests can still ask the effect questions after it has left its node, and why they end
    // with Release.
    ASSERT_NE(SpawnFizmoEffect(Request(ending, parent, 30.0f), &effect, nullptr), nullptr);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(parent->GetObject(), effect);
    ASSERT_EQ(parent->GetLiveChildCount(), 1u) << "the delay timer's own node";
    EXPECT_NE(dynamic_cast<TimerObj*>(parent->GetChildren().front().child->GetObject()), nullptr);
    for (int frame = 1; frame < 30; ++frame) {
        Frame();
        ASSERT_EQ(Trees(effect), 0) << "frame " << frame;
    }
    Frame();
    EXPECT_EQ(Trees(effect), 1) << "started on the 30th frame";
    // The timer fires on frame 30, but its node is dropped one frame later.
    Frame();
    EXPECT_EQ(parent->GetLiveChildCount(), 0u);
    EXPECT_TRUE(parent->GetChildren().empty()) << "the timer node is dropped after firing";
    EXPECT_EQ(effect->GetNode(), parent);
    effect->Release();
}

TEST_F(SceneEffectTest, ALifetimeStopsTheEffectWhichThenRemovesItself) {
    struct Case {
        const char* name;
        Speeder* base;
        float rate;
        float gameSpeed;
        int framesAlive; // frames after which the effect still plays
    };
    const Case cases[] = {
        {"script settings: unscaled, rate 1.5", SpeederNOGS::Get(), 1.5f, 0.5f, 40},
        {"game time at half speed", SpeederGS::Get(), 1.0f, 0.5f, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameSpeed = c.gameSpeed;
        SceneNode* parent = NewNode();
        FizmoEffect* effect = nullptr;
        SpawnFizmoEffect(Request(endless, parent), &effect, nullptr);
        ASSERT_NE(effect, nullptr);
        effect->SetTimeBase(c.base);
        effect->SetTimeRate(c.rate);
        effect->SetLifetime(60.0f);
        // The effect still plays after exactly this many frames; the limit takes hold on the next
        // one, where stopping and leaving the node happen together.
        Frame(c.framesAlive);
        EXPECT_EQ(effect->GetNode(), parent);
        EXPECT_EQ(Trees(effect), 1);
        EXPECT_EQ(effect->IsFinished(), 0);
        Frame();
        EXPECT_EQ(Trees(effect), 0) << "stopped at the limit";
        EXPECT_EQ(effect->IsFinished(), 1);
        EXPECT_EQ(effect->GetNode(), nullptr) << "removed itself: its node was dropped";
        EXPECT_EQ(effect->GetCount(), 1) << "only the caller's reference is left";
        effect->Release();
    }
}

// Auto-removal is on without being asked for. An effect looks for its end during its own update,
// so it leaves its node one frame after its trees have ended.
TEST_F(SceneEffectTest, AutoRemoveWaitsForTheTreesToEndAndAnEffectWithoutDataLeavesAtOnce) {
    SceneNode* parent = NewNode();
    FizmoEffect* effect = nullptr;
    SpawnFizmoEffect(Request(ending, parent), &effect, nullptr);
    Frame(2);
    EXPECT_EQ(effect->GetPlayer()->IsPlayEnd(-1), 0);
    Frame(); // the part's three frames are over after this frame's passes
    EXPECT_EQ(effect->GetPlayer()->IsPlayEnd(-1), 1);
    EXPECT_EQ(effect->GetNode(), parent);
    Frame();
    EXPECT_EQ(effect->GetNode(), nullptr) << "left on the update after its end";
    EXPECT_EQ(effect->GetCount(), 1);
    effect->Release();

    SceneNode* other = NewNode();
    // An effect without data is still created and attached, but its player has no entries. It
    // counts as finished at once and leaves on the first update.
    FizmoEffect* empty = nullptr;
    SpawnFizmoEffect(FizmoEffectRequest{nullptr, 0, other, nullptr, 0.0f}, &empty, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetPlayer()->GetEntryCount(), 0);
    EXPECT_EQ(empty->IsFinished(), 1);
    Frame();
    EXPECT_EQ(empty->GetNode(), nullptr);
    empty->Release();
}

// The first paused frame still updates once with a time step of 0, so that the forest catches up
// with its node. Later paused frames pass the matrix on without an update, and the drawn place
// stays where that first frame put it.
TEST_F(SceneEffectTest, WhilePausedTheEffectIsFrozenAndItsPlayerFollowsTheNodeOnce) {
    SceneNode* parent = NewNode(ZeVector{1.0f, 2.0f, 3.0f, 1.0f});
    FizmoEffect* effect = nullptr;
    SpawnFizmoEffect(Request(ending, parent), &effect, nullptr);
    // Borrowed from the effect; it stays valid below because the test keeps its own reference
    // until the end.
    FizmoticForester* player = effect->GetPlayer();
    // Uses one of the part's three frames. The ten or so paused frames must use none of the other
    // two.
    Frame();
    EXPECT_FLOAT_EQ(player->GetTimeStep(), 1.0f);
    EXPECT_FLOAT_EQ(player->GetRoot()->GetWorldMatrix()[12], 1.0f);

    PauseMgr_SetTopLevel(1);
    parent->SetPosition(ZeVector{5.0f, 2.0f, 3.0f, 1.0f});
    Frame();
    EXPECT_EQ(effect->IsPausedLastFrame(), 1);
    EXPECT_FLOAT_EQ(player->GetTimeStep(), 0.0f) << "the first paused frame updates without time";
    EXPECT_FLOAT_EQ(player->GetRoot()->GetWorldMatrix()[12], 5.0f) << "and places the forest";

    parent->SetPosition(ZeVector{7.0f, 2.0f, 3.0f, 1.0f});
    Frame(10);
    EXPECT_FLOAT_EQ(player->GetMatrix()[12], 7.0f) << "later paused frames hand over the matrix";
    EXPECT_FLOAT_EQ(player->GetRoot()->GetWorldMatrix()[12], 5.0f) << "without an update";
    EXPECT_EQ(player->IsPlayEnd(-1), 0) << "no time passed for the trees";
    EXPECT_EQ(effect->GetNode(), parent);

    PauseMgr_SetTopLevel(0);
    // The matrix handed over during the pause takes effect with the first running frame, which
    // moves the forest from 5 to 7.
    Frame();
    EXPECT_EQ(effect->IsPausedLastFrame(), 0);
    EXPECT_FLOAT_EQ(player->GetRoot()->GetWorldMatrix()[12], 7.0f);
    // The first of these is the part's third frame of running time; the remaining ones let the
    // effect leave its node.
    Frame(3);
    EXPECT_EQ(player->IsPlayEnd(-1), 1);
    effect->Release();
}

// Sixty frames are one second. From 60 units a second, a drag of 0.5 leaves 60 * 0.5 = 30, and an
// acceleration of 30 gives 60 + 30 = 90. Both are rates per second, not per frame.
TEST_F(SceneEffectTest, DriftMovesTheNodeWithAccelerationAndDragPerSecond) {
    struct Case {
        const char* name;
        float drag;
        float accel;
        float velocityAfter; // x after 60 frames from 60 units per second
    };
    const Case cases[] = {
        {"no drag", 0.0f, 0.0f, 60.0f},
        {"a drag of 0.5 halves the velocity in a second", 0.5f, 0.0f, 30.0f},
        {"acceleration adds per second", 0.0f, 30.0f, 90.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneNode* parent = NewNode();
        FizmoEffect* effect = nullptr;
        SpawnFizmoEffect(Request(endless, parent), &effect, nullptr);
        effect->SetVelocity(ZeVector{60.0f, 0.0f, 0.0f, 0.0f});
        effect->SetAcceleration(ZeVector{c.accel, 0.0f, 0.0f, 0.0f});
        effect->SetDrag(c.drag);
        // The vector was passed with w = 0; the setter stores it with w = 1.
        EXPECT_FLOAT_EQ(effect->GetVelocity().w, 1.0f);
        Frame(60);
        EXPECT_NEAR(effect->GetVelocity().x, c.velocityAfter, 1e-2f);
        // Only constant velocity has a travelled distance that is simply speed times time. With
        // drag or acceleration it depends on how the steps are summed, so those rows check the
        // velocity alone.
        if (c.drag == 0.0f && c.accel == 0.0f) {
            EXPECT_NEAR(parent->GetPosition().x, 60.0f, 1e-3f) << "one second at 60 units per second";
        }
        // Killing the node and running a frame detaches the effect before the test's own reference
        // goes, so the next case starts without leftovers.
        parent->Kill();
        Frame();
        effect->Release();
    }
}

// The carrier hangs under a parent turned by a quarter. A drift applied to its local position
// would come out rotated in the world, so the effect has to convert the world drift into the
// parent's space.
TEST_F(SceneEffectTest, CameraDriftMovesTheNodeInWorldUnitsUnderATurnedParent) {
    const ZeVector origin{10.0f, 0.0f, 0.0f, 1.0f};
    // A full turn is 65536, so 16384 about y is 90 degrees.
    const ZeVector3i quarterTurn{0, 16384, 0};
    auto* turned = new SceneNode;
    turned->InitWithPosRot(SceneGetRootNode(), &origin, &quarterTurn);
    turned->Release();
    auto* carrier = new SceneNode;
    carrier->InitWithMatrix(turned, nullptr);
    carrier->Release();
    FizmoEffect* effect = nullptr;
    SpawnFizmoEffect(Request(endless, carrier), &effect, nullptr);
    effect->SetCameraDrift(60.0f, 0.0f, 30.0f, 0.0f); // per second, in world units
    // Camera drift runs on game time: 60 frames at half speed are half a second, so 60 and 30
    // units a second give 30 and 15.
    GameSpeed = 0.5f;
    Frame(60);
    const ZeMatrix& world = carrier->GetWorldMatrix();
    EXPECT_NEAR(world.m[12], 10.0f + 30.0f, 1e-2f) << "half a second of game time";
    EXPECT_NEAR(world.m[13], 0.0f, 1e-3f);
    EXPECT_NEAR(world.m[14], 15.0f, 1e-2f);
    turned->Kill();
    Frame();
    effect->Release();
}

// The emitter has two ways out. Stop makes it drain where it is, while losing its node in
// mid-emission moves it to a new node under the root. Both last for the linger time of 10 frames
// and end in IDLE.
TEST_F(SceneEffectTest, EmitterStatesAndItsLingeringNodeUnderTheRoot) {
    // Stopped: drains for its linger time, then idles and (auto-remove) leaves.
    SceneNode* parent = NewNode();
    FizmoEmitter* emitter = nullptr;
    ASSERT_NE(SpawnFizmoEmitter(Request(endless, parent), &emitter, nullptr, FIZMO_EFFECT_LAYER, 10.0f), nullptr);
    EXPECT_EQ(emitter->GetState(), FizmoEmitter::EMITTING);
    Frame(5);
    emitter->Stop();
    EXPECT_EQ(emitter->GetState(), FizmoEmitter::DRAINING);
    // A Start while draining is ignored, so it neither resumes the emission nor restarts the
    // linger time, as the frame counts below confirm.
    emitter->Start();
    EXPECT_EQ(emitter->GetState(), FizmoEmitter::DRAINING) << "Start only from idle";
    Frame(9);
    EXPECT_EQ(emitter->GetState(), FizmoEmitter::DRAINING);
    EXPECT_EQ(emitter->GetNode(), parent);
    Frame();
    EXPECT_EQ(emitter->GetState(), FizmoEmitter::IDLE);
    EXPECT_EQ(Trees(emitter), 0);
    EXPECT_EQ(emitter->GetNode(), nullptr) << "auto-remove: left after draining";
    emitter->Release();

    // Detached while emitting: lingers on a node of its own under the root at the last place.
    SceneNode* carrier = NewNode(ZeVector{4.0f, 5.0f, 6.0f, 1.0f});
    FizmoEmitter* lingering = nullptr;
    SpawnFizmoEmitter(Request(endless, carrier), &lingering, nullptr, FIZMO_EFFECT_LAYER, 10.0f);
    Frame();
    // Counted while the carrier is still alive: losing the carrier and gaining the linger node
    // cancel out, so the number must be unchanged afterwards.
    size_t before = SceneGetRootNode()->GetLiveChildCount();
    carrier->Kill();
    // The kill takes effect within this frame, which is when the emitter moves to its own node.
    // The 10 linger frames are counted from the next one.
    Frame();
    EXPECT_EQ(lingering->GetState(), FizmoEmitter::LINGERING);
    SceneNode* node = lingering->GetNode();
    ASSERT_NE(node, nullptr);
    EXPECT_NE(node, carrier);
    EXPECT_EQ(node->GetParent(), SceneGetRootNode());
    EXPECT_FLOAT_EQ(node->GetWorldMatrix().m[12], 4.0f);
    EXPECT_FLOAT_EQ(node->GetWorldMatrix().m[14], 6.0f);
    EXPECT_EQ(SceneGetRootNode()->GetLiveChildCount(), before) << "carrier gone, linger node added";
    EXPECT_EQ(Trees(lingering), 1) << "the particles stay";
    Frame(9);
    EXPECT_EQ(lingering->GetState(), FizmoEmitter::LINGERING);
    Frame();
    EXPECT_EQ(lingering->GetState(), FizmoEmitter::IDLE);
    EXPECT_EQ(lingering->GetNode(), nullptr) << "the linger node is dropped";
    EXPECT_EQ(lingering->GetCount(), 1);
    lingering->Release();

    // Still emitting when the scene tree goes: no linger node under the dying root (the fixture's
    // leak check sees the emitter freed with its node).
    ASSERT_NE(SpawnFizmoEmitter(Request(endless, NewNode()), nullptr, nullptr, FIZMO_EFFECT_LAYER, 10.0f), nullptr);
    Frame();

    // Detached while idle: simply leaves.
    SceneNode* idleNode = NewNode();
    // Built directly and never started, so it is IDLE. Here the test owns the creation reference
    // and must release it.
    auto* idle = new FizmoEmitter(nullptr, endless.data(), endless.size(), 10.0f);
    idleNode->AttachObject(idle);
    // An idle emitter has no particles to see out, so detaching it makes no linger node.
    idleNode->DetachObject();
    EXPECT_EQ(idle->GetNode(), nullptr);
    EXPECT_EQ(idle->GetState(), FizmoEmitter::IDLE);
    idle->Release();
}

// Asking for the soft-particle layer when nothing can supply it with depth must give a visible
// effect in the normal layer. The requested layer is remembered separately from the one in use.
TEST_F(SceneEffectTest, TheSoftParticleLayerFallsBackToTheEffectLayerWithoutACompositor) {
    SceneNode* parent = NewNode();
    FizmoEffect* effect = nullptr;
    SpawnFizmoEffect(Request(endless, parent), &effect, nullptr);
    effect->SetSpangleFlag16(1);
    // The soft bit 0x4 is set before the layer is chosen, so that the fall-back has something to
    // clear. The checks below look at the tree and at its part, since options are held by the
    // individual spangle.
    effect->GetPlayer()->SetDrawOptions(0xFFFFFFFFu, 0x4u, 1); // as with the soft-particle technique on
    effect->SetDrawLayer(FIZMO_SOFT_PARTICLE_LAYER);
    EXPECT_EQ(effect->GetDrawLayer(), FIZMO_EFFECT_LAYER);
    EXPECT_EQ(effect->GetRequestedLayer(), FIZMO_SOFT_PARTICLE_LAYER);
    LwkSpangle* tree = effect->GetPlayer()->GetRoot()->GetFirstChild();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->GetDrawOptions() & 0x4u, 0u) << "no depth source";
    ASSERT_NE(tree->GetFirstChild(), nullptr);
    EXPECT_EQ(tree->GetFirstChild()->GetDrawOptions() & 0x4u, 0u) << "on every spangle";
    // The fall-back clears its own bit alone; 0x10, set through SetSpangleFlag16, has to survive.
    EXPECT_NE(tree->GetFirstChild()->GetDrawOptions() & 0x10u, 0u) << "flag 16 stays";

    ZeEnv* layer9 = EnvMgr_GetEnv(FIZMO_EFFECT_LAYER);
    ZeEnv* layer11 = EnvMgr_GetEnv(FIZMO_SOFT_PARTICLE_LAYER);
    ZeEnvEndFrameAll();
    // The passes are run one by one instead of through Frame(), which would end the environments'
    // frame and empty the queues before they could be counted.
    system->RunPreUpdate();
    system->RunUpdate();
    system->RunDraw();
    EXPECT_EQ(layer9->GetEntryCount(), 1) << "the forest is queued into layer 9";
    EXPECT_EQ(layer11->GetEntryCount(), 0);
    EXPECT_NE(effect->GetPlayer()->GetDrawRecord(), nullptr);
    // Completes the frame that was broken off for the counts.
    system->RunLateUpdate();
    system->Sweep();
    ZeEnvEndFrameAll();
    effect->Release();
}

TEST_F(SceneEffectTest, SpawningWithoutParentAndTheBankEffectRefusals) {
    // A non-null start value, never dereferenced, so that the null afterwards shows the failed
    // spawn writing its out parameter.
    FizmoEffect* effect = reinterpret_cast<FizmoEffect*>(1);
    EXPECT_EQ(SpawnFizmoEffect(Request(ending, nullptr), &effect, nullptr), nullptr);
    EXPECT_EQ(effect, nullptr);

    struct Case {
        int bank;
        int entry;
    };
    // Refusals by bank number, by a bank that this test has not loaded, and by a negative entry.
    // Each must give null or 0 without creating a node.
    const Case cases[] = {{-1, 0}, {103, 0}, {5, 0}, {5, -1}};
    size_t before = SceneGetRootNode()->GetChildren().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bank " << c.bank << " entry " << c.entry);
        // Starts at 99 so that the 0 below must have been written by the refused lookup.
        size_t size = 99;
        EXPECT_EQ(FizmoEffect_GetBankEffect(c.bank, c.entry, &size), nullptr);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(SceneCreateEffect(c.bank, c.entry, 0.0f, 0.0f, 0.0f, 60.0f), 0);
        EXPECT_EQ(CameraCreateEffect(c.bank, c.entry, 0.0f, 0.0f, 0.0f, 60.0f), 0);
    }
    EXPECT_EQ(SceneGetRootNode()->GetChildren().size(), before) << "nothing was made";
    EXPECT_EQ(FizmoEffect_GetContainerData(nullptr, nullptr), nullptr);
}

// A light without a usable duration has to go on the first update, as a fade over it would divide
// by zero or never finish.
TEST_F(SceneEffectTest, APointLightWithoutDurationIsRemovedOnTheFirstUpdate) {
    // NaN is listed because it compares false with everything: a plain `duration <= 0` test would
    // let it through and the light would never be removed.
    const float durations[] = {0.0f, -5.0f, std::nanf("")};
    for (float duration : durations) {
        SCOPED_TRACE(duration);
        SceneNode* parent = NewNode();
        FizmoEffect* effect = nullptr;
        SpawnFizmoEffect(Request(endless, parent), &effect, nullptr);
        effect->SetLight(7, duration, 0xFF8000, 1.0f, 2.0f);
        EXPECT_EQ(effect->GetLightHandle(), 7);
        Frame();
        EXPECT_EQ(effect->GetLightHandle(), 0);
        parent->Kill();
        Frame();
        effect->Release();
    }
    // A light with a duration stays while it fades.
    SceneNode* parent = NewNode();
    FizmoEffect* effect = nullptr;
    SpawnFizmoEffect(Request(endless, parent), &effect, nullptr);
    effect->SetLight(7, 30.0f, 0xFF8000, 1.0f, 2.0f);
    // A third of the 30-frame duration, so the fade is under way and the handle must still be
    // held.
    Frame(10);
    EXPECT_EQ(effect->GetLightHandle(), 7);
    parent->Kill();
    Frame();
    effect->Release();
}

// The draw matrix is right as soon as the effect is spawned, before any frame has run: the scale
// stands on the diagonal and the node's position in the translation.
TEST_F(SceneEffectTest, TheScaleAndTheNodeMakeTheDrawMatrixAndAModelNodePlacesTheForester) {
    SceneNode* parent = NewNode(ZeVector{1.0f, 2.0f, 3.0f, 1.0f});
    const float scale[3] = {2.0f, 3.0f, 4.0f};
    FizmoEffect* effect = nullptr;
    SpawnFizmoEffect(FizmoEffectRequest{endless.data(), endless.size(), parent, scale, 0.0f}, &effect, nullptr);
    const ZeMatrix& draw = effect->GetDrawMatrix();
    EXPECT_FLOAT_EQ(draw.m[0], 2.0f);
    EXPECT_FLOAT_EQ(draw.m[5], 3.0f);
    EXPECT_FLOAT_EQ(draw.m[10], 4.0f);
    EXPECT_FLOAT_EQ(draw.m[12], 1.0f);
    parent->SetPosition(ZeVector{-1.0f, 0.0f, 0.0f, 1.0f});
    Frame();
    EXPECT_FLOAT_EQ(effect->GetDrawMatrix().m[12], -1.0f) << "follows the node's transform";
    EXPECT_FLOAT_EQ(effect->GetPlayer()->GetRoot()->GetWorldMatrix()[12], -1.0f);
    EXPECT_FLOAT_EQ(effect->GetPlayer()->GetRoot()->GetCullDistance(), 0.6f);
    // The effect follows its node through one transform listener. It must go with the detach, or
    // the node would go on calling an effect it no longer holds.
    EXPECT_EQ(parent->GetTransformListenerCount(), 1u);
    parent->DetachObject();
    EXPECT_EQ(parent->GetTransformListenerCount(), 0u) << "the listener leaves with the node";
    effect->Release();
}

// The fade lasts for duration minus hold. With 6 and 2 the alpha falls by a quarter a frame from
// the third on: 255 * 0.75 = 191.25 is cut to 0xBF, then 0x7F, 0x3F and 0.
TEST_F(SceneEffectTest, TheFadeVariantHoldsThenFadesItsColourWordToAlphaZero) {
    struct Case {
        const char* name;
        float duration;
        float hold;
        std::vector<uint32_t> alphas; // the colour word's top byte after each frame (unscaled)
    };
    const Case cases[] = {
        {"hold 2, fade over 4", 6.0f, 2.0f, {0xFF, 0xFF, 0xBF, 0x7F, 0x3F, 0x00, 0x00}},
        {"no fade length: out at once", 3.0f, 3.0f, {0xFF, 0xFF, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // On game time the hold alone would take twice as many frames, and the third value would
        // still be 0xFF.
        GameSpeed = 0.5f; // hold and fade run on unscaled time
        SceneNode* parent = NewNode();
        FizmoEffect* effect = nullptr;
        SpawnFizmoEffectWithFade(Request(endless, parent), &effect, nullptr, FIZMO_EFFECT_LAYER, c.duration, c.hold);
        auto* fade = dynamic_cast<FizmoEffectWithFade*>(effect);
        ASSERT_NE(fade, nullptr);
        EXPECT_EQ(fade->GetColourWord(), 0xFFFFFFFFu);
        // Runs past the end of the fade as well: alpha must stay at 0 and not wrap round. In the
        // second row duration equals hold, so the fade length is 0 and must not be divided by.
        for (size_t frame = 0; frame < c.alphas.size(); ++frame) {
            Frame();
            EXPECT_EQ(fade->GetColourWord() >> 24, c.alphas[frame]) << "frame " << frame + 1;
            // The fade touches the top byte alone; the colour below it stays white.
            EXPECT_EQ(fade->GetColourWord() & 0xFFFFFFu, 0xFFFFFFu);
        }
        parent->Kill();
        Frame();
        effect->Release();
    }
}

// ---- effects of a loaded bank ------------------------------------------------------------------

constexpr int kBank = 3; // "se_test"

// Builds a real bank file in a temporary folder and loads it through the data manager, so the
// lookups by bank and entry are tested against data that went through the writer and the loader.
class SceneEffectBankTest : public SceneEffectTest {
protected:
    void SetUp() override {
        SceneEffectTest::SetUp();
        // A writable array is needed because mkdtemp replaces the X characters in place.
        char folder[] = "/tmp/scene_effect_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
        ASSERT_EQ(OxFileServerCreate(), 1);
        // Has to be in place before the data manager asks for files, since the bank is read
        // through this prefix.
        OxFileServerAssign("data+", OXFS_DEVICE_HOST, (m_folder + "/").c_str(), OXFS_MODE_WIN32);
        DataMgr_Init();
        // Entry 0 an effect, entry 1 a file of another kind.
        static const char kNote[] = "cell data";
        DataBankWriter writer;
        writer.AddFile(0, DATABANK_TAG_FILS, endless.data(), endless.size());
        writer.AddFile(0, DATABANK_TAG_ZCCL, kNote, sizeof(kNote));
        std::vector<unsigned char> image = writer.Write();
        std::ofstream out(m_folder + "/se_test.bnk", std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        // Closing flushes the stream; the load requested next must find the whole file on disk.
        out.close();
        DataMgr_RequestLoad(kBank, 0);
        // Loading takes several steps, so it is pumped until the manager reports 0. The limit of
        // 1000 keeps a load that never completes from hanging the test, and the assertion after
        // the loop catches it.
        for (int frame = 0; frame < 1000; ++frame) {
            int result = DataMgr_FrameStep();
            FrameServices();
            if (result == 0) {
                break;
            }
        }
        ASSERT_TRUE(DataMgr_IsBankLoaded(kBank));
    }
    void TearDown() override {
        // Waits for the banks to be freed before the manager, the file server and the file itself
        // go away.
        DataMgr_FreeAllAndWait();
        DataMgr_Exit();
        OxFileServerUnassign("data+");
        OxFileServerDestroy();
        std::remove((m_folder + "/se_test.bnk").c_str());
        // std::remove takes a directory only when it is empty, so the bank file has to be deleted
        // first.
        std::remove(m_folder.c_str());
        SceneEffectTest::TearDown();
    }
    // The effect on the newest child of the node, or null.
    static FizmoEffect* NewestEffect(SceneNode* under) {
        // New children are appended, so the last one is the newest. An empty list is caught first,
        // as back() on it is undefined.
        if (under->GetChildren().empty()) {
            return nullptr;
        }
        return dynamic_cast<FizmoEffect*>(under->GetChildren().back().child->GetObject());
    }
    std::string m_folder;
};

TEST_F(SceneEffectBankTest, SceneCreateEffectWithLifetime60StopsAfter40FramesAndRemovesItself) {
    size_t size = 0;
    const void* data = FizmoEffect_GetBankEffect(kBank, 0, &size);
    ASSERT_NE(data, nullptr);
    // The loaded entry may be larger than what was written, so the size is a lower bound and the
    // comparison covers the original bytes only.
    EXPECT_GE(size, endless.size());
    EXPECT_EQ(std::memcmp(data, endless.data(), endless.size()), 0);
    EXPECT_EQ(FizmoEffect_GetBankEffect(kBank, 1, &size), nullptr) << "not an effect file";
    EXPECT_EQ(FizmoEffect_GetBankEffect(kBank, 2, &size), nullptr) << "no such entry";
    EXPECT_EQ(SceneCreateEffect(kBank, 1, 0.0f, 0.0f, 0.0f, 60.0f), 0);

    // At this speed 60 units at rate 1.5 would last 160 frames on game time; on unscaled time they
    // last 40, which is what the frame counts below tell apart.
    GameSpeed = 0.25f; // the script effects run on unscaled time
    SceneNode* root = SceneGetRootNode();
    ASSERT_EQ(SceneCreateEffect(kBank, 0, 1.0f, 2.0f, 3.0f, 60.0f), 1);
    FizmoEffect* effect = NewestEffect(root);
    ASSERT_NE(effect, nullptr);
    // The create call returns a success number and no reference, so the node is the sole owner.
    // Without this Grab the effect would be freed on the frame it removes itself, and the checks
    // after it would read freed memory.
    effect->Grab();
    EXPECT_EQ(effect->GetTimeBase(), SpeederNOGS::Get());
    EXPECT_FLOAT_EQ(effect->GetTimeRate(), 1.5f);
    EXPECT_EQ(effect->GetAutoRemove(), 1);
    EXPECT_FLOAT_EQ(effect->GetNode()->GetPosition().x, 1.0f);
    EXPECT_FLOAT_EQ(effect->GetNode()->GetPosition().z, 3.0f);
    EXPECT_EQ(effect->GetCount(), 2) << "the node's and ours";
    Frame(40);
    EXPECT_EQ(Trees(effect), 1);
    ASSERT_NE(effect->GetNode(), nullptr);
    Frame();
    EXPECT_EQ(effect->GetNode(), nullptr);
    effect->Release();

    // The camera form hangs the effect under the camera node at rate 1.0.
    SceneNode* camera = SceneGetCameraNode();
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(CameraCreateEffect(kBank, 0, 0.0f, 0.0f, 0.0f, 60.0f, 0.0f, 90.0f, 0.0f), 1);
    FizmoEffect* onCamera = NewestEffect(camera);
    ASSERT_NE(onCamera, nullptr);
    EXPECT_FLOAT_EQ(onCamera->GetTimeRate(), 1.0f);
    // 90 degrees times 182.04443 (65536 / 360) comes out just under 16384 and the cast cuts the
    // fraction, so the test repeats the expression instead of naming the round number.
    EXPECT_EQ(onCamera->GetNode()->GetRotation().y, int32_t(90.0f * 182.04443f));
}

} // namespace
