// Spangle trees made from data written by our writer: state requests and state resolution,
// behaviour lifetimes, coordinate parents, deletion order, collection and erasure, half-rate
// nodes over many frames.
#include "kernel/lwk_spangle.h"

#include "behaviour/lwk_momentum.h"
#include "common/lwk_camera.h"
#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "common/lwk_sgl_writer.h"
#include "common/lwk_sgl_writer_blocks.h"
#include "common/lwk_startup.h"
#include "kernel/lwk_core.h"
#include "kernel/lwk_kernel.h"
#include "kernel/lwk_registry.h"
#include "kernel/lwk_tree.h"

#include "kx_device_testing.h"
#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// These three ids tie the written data to the factories registered in SetUp. A node's type id
// picks its spangle factory in Build, and the core and behaviour ids stored in the data must match
// what the TypeId functions below return.
constexpr uint32_t kTestType = 10; // a spangle with a world matrix that runs its behaviours
constexpr uint32_t kClockCore = 1; // a core that only keeps time
constexpr uint32_t kProbe = 50;    // a behaviour that logs and may request a state

// ---- what the test types record ---------------------------------------------------------------

struct Log {
    std::vector<std::string> lines;
    void Add(const std::string& s) { lines.push_back(s); }
};
// Shared by the probes and the test spangles, so that their lines interleave in call order and a
// test can compare the whole sequence. It is global because destructors write to it as well, even
// when a tree goes away during TearDown.
Log g_log;

// A core that advances its clocks in PostUpdate and does nothing else.
class ClockCore : public LwkCore {
public:
    explicit ClockCore(int32_t treeTop) : LwkCore(treeTop) {}
    int32_t GetTypeId() override { return int32_t(kClockCore); }
    void PreUpdate(LwkSpangle*) override {}
    void Update(LwkSpangle*) override {}
    // The clocks move after the update pass, so behaviours run by Update still see the old clock
    // value. BehaviourLifetimesFollowTheClock relies on this when it reads the clock before it
    // runs a frame.
    void PostUpdate(LwkSpangle* s) override { AdvanceClocks(s); }
    void Sweep(LwkSpangle*) override {}
    // No children are spawned from here, which is why Build has to create them by hand.
    LwkSpangle* CreateChildren(int32_t, int32_t, int32_t, int32_t, int32_t) override { return nullptr; }
    void EraseChildrenByKey(int32_t, int32_t) override {}
    void EraseChildren(int32_t) override {}
    static LwkCore* Create(LwkSpangle*, int32_t treeTop, int32_t, int32_t) { return new ClockCore(treeTop); }
    static int32_t TypeId() { return int32_t(kClockCore); }
};

// Parameter block of a probe: {state id to request (-1 none), translate x}.
class Probe : public LwkMomentum {
public:
    // The two words are read in the order ProbeParams writes them. A record without a parameter
    // block keeps the defaults, so the probe just logs and requests nothing.
    Probe(LwkSpangle* s, const LwkSglBehaviour* r) : LwkMomentum(s, r) {
        const auto* p = static_cast<const int32_t*>(r->params.get());
        if (p) {
            m_request = p[0];
            m_moveX = float(p[1]);
        }
    }
    // The record is still read here, so the loaded data has to outlive the spangles that run the
    // probe.
    ~Probe() override { g_log.Add("gone " + std::to_string(m_pRecord->slotWord)); }
    uint32_t GetTypeId() override { return kProbe; }
    void Apply(LwkSpangle* s, float* m, int32_t* changed) override {
        // The state is logged before the request and again after it. Two equal numbers for a
        // request that asks for another state show that it was queued and not carried out at once.
        g_log.Add("apply " + std::to_string(m_pRecord->slotWord) + " state " +
                  std::to_string(s->GetCurrentStateId()));
        if (m_request >= 0) {
            s->RequestStateById(m_request);
            g_log.Add("after request state " + std::to_string(s->GetCurrentStateId()));
        }
        if (m_moveX != 0.0f) {
            m[12] += m_moveX;
            *changed = 1;
        }
    }
    static LwkMomentum* Create(LwkSpangle* s, const LwkSglBehaviour* r, LwkEssence**, int32_t) {
        return new Probe(s, r);
    }
    static int32_t TypeId() { return int32_t(kProbe); }

private:
    int32_t m_request = -1;
    float m_moveX = 0.0f;
};

// A drawing-type stand-in: owns a world matrix, updates it and runs its behaviours, logs its
// destruction.
class TestSpangle : public LwkSpangle {
public:
    TestSpangle(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                const LwkSpangleCreateParams* params)
        : LwkSpangle(parent, data, node, params) {
        // The base class works on the array owned by this object, so the storage is handed over
        // here and withdrawn in the destructor.
        SetWorldMatrixStorage(m_world);
        // The indices divisible by 5 are 0, 5, 10 and 15, the diagonal of a 4x4 matrix, so the
        // spangle starts with the identity.
        for (int i = 0; i < 16; ++i) {
            m_world[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        }
    }
    ~TestSpangle() override {
        // The suffix records whether LWK_SF_DELETING was set when the destructor began, which
        // tells a spangle deleted by its parent from one that takes itself out of the tree. The
        // line is written before the base destructor runs, so a parent's line comes before those
        // of the children deleted along with it.
        g_log.Add("delete " + std::to_string(GetNodeId()) +
                  ((GetStateFlags() & LWK_SF_DELETING) ? " (by parent)" : " (unlinks)"));
        // The array ends with this class, before the base destructor runs, so the base must not
        // keep a pointer to it.
        SetWorldMatrixStorage(nullptr);
    }
    uint32_t GetTypeId() override { return kTestType; }
    void Update(LwkSpangle*) override {
        // The half-rate test takes the difference of this counter across a frame to see whether
        // the spangle was updated in it.
        ++updates;
        // The world matrix is brought up to date before the behaviours run, so they do not start
        // from the placement of the previous frame.
        UpdateWorldMatrix();
        RunMomentums();
    }
    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params) {
        return new TestSpangle(parent, data, node, params);
    }
    static int32_t TypeId() { return int32_t(kTestType); }

    int updates = 0;

private:
    float m_world[16];
};

// ---- fixture -----------------------------------------------------------------------------------

// A loaded data file that keeps its bytes.
struct Loaded {
    // Declared before the data control, so it is destroyed after it. The control is given a raw
    // pointer to these bytes and their size.
    std::vector<uint8_t> bytes;
    std::unique_ptr<LwkSglDataControl> data;
};

class SpangleTest : public ::testing::Test {
protected:
    // The kernel must be up before types can be registered. The heap baseline is taken after the
    // registrations and before the forest is made, so it covers the permanent kernel blocks and
    // leaves out whatever a test builds.
    void SetUp() override {
        g_log.lines.clear();
        LwkKernelStart();
        ASSERT_NE(LwkGetSpangleRegistry(), nullptr);
        LwkRegisterStandardSpangles();
        ASSERT_EQ(LwkRegisterSpangleType(TestSpangle::Create, TestSpangle::TypeId), 1);
        ASSERT_EQ(LwkRegisterMomentumType(Probe::Create, Probe::TypeId), 1);
        ASSERT_EQ(LwkRegisterCoreType(ClockCore::Create, ClockCore::TypeId), 1);
        // Starts the parity toggle from the same value in each test, so results do not depend on
        // which tests ran before.
        LwkSpangle::ResetParityToggle(0);
        before = heaps.BytesInUse();
        forest = new SglRoot(nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(forest, nullptr);
    }
    // The order matters. The forest goes first because its spangles were built from nodes and
    // records of the loaded data; then the data controls go, and after that the heap must be back
    // at the baseline. The kernel stops last, since both steps before it still free memory.
    void TearDown() override {
        delete forest;
        loaded.clear();
        EXPECT_EQ(heaps.BytesInUse(), before) << "the trees left blocks behind";
        LwkKernelStop();
    }

    // Writes the effect out and loads it. The fixture keeps ownership, so the returned pointer
    // stays valid until TearDown and the caller must not delete it.
    LwkSglDataControl* Load(const LwkSglWriter& w) {
        auto l = std::make_unique<Loaded>();
        l->bytes = w.Finish();
        EXPECT_FALSE(l->bytes.empty());
        l->data.reset(new LwkSglDataControl(l->bytes.data(), nullptr, l->bytes.size()));
        EXPECT_FALSE(l->data->IsFailed());
        // The list holds pointers, so a later Load may grow it without moving the bytes or the
        // control of an earlier one.
        loaded.push_back(std::move(l));
        return loaded.back()->data.get();
    }

    // One frame of the four passes that run every frame (no draw), then the sweep.
    void Frame() {
        // Update follows prepare, the clocks advance in the post-update pass, and the sweep comes
        // last. A spangle erased before the frame is therefore gone when this returns.
        forest->PrepareTree(nullptr);
        forest->UpdateTree(nullptr);
        forest->PostUpdateTree(nullptr);
        forest->SweepTree();
    }

    lwktest::ScopedHeaps heaps;
    uint32_t before = 0;
    SglRoot* forest = nullptr;
    std::vector<std::unique_ptr<Loaded>> loaded;
};

std::vector<uint8_t> ProbeParams(int32_t request, int32_t moveX) {
    std::vector<uint8_t> p;
    LwkAppendI32(p, request);
    LwkAppendI32(p, moveX);
    return p;
}

// A tree: root (type 2, node id 1) with one test node (id 2) holding the given states and lists.
uint32_t AddTestNode(LwkSglWriter& w, uint32_t parent, int32_t nodeId) {
    // The returned value is the writer's index of the node, which the calls that add states, lists
    // or children expect. It is not the node id; that one is used to find the spangle once the
    // tree is built.
    uint32_t n = w.AddNode(kTestType, nodeId);
    w.AddChild(parent, n);
    // The clock core gives the node a running clock, against which the start and length of its
    // behaviours are measured.
    w.SetCore(n, kClockCore, 0);
    return n;
}

// Makes the tree top of tree `tree` and the children of its node by hand (the test core does
// not spawn).
LwkSpangle* Build(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                  int32_t treeTop) {
    LwkSpangleCreateParams params;
    params.treeTop = treeTop;
    // The factory is called straight from the lookup, so the type of each node in the tree has to
    // be registered beforehand.
    LwkSpangle* s = LwkFindSpangleFactory(node->typeId)(parent, data, node, &params);
    // The parent exists before its children because they receive it in their constructor. The
    // siblings are made in data order, so the order of creation is the order in which the nodes
    // were added to the writer.
    for (const LwkSpangleNodeData* c = node->firstChild.get(); c; c = c->nextSibling.get()) {
        Build(s, data, c, 0);
    }
    return s;
}

// ---- states --------------------------------------------------------------------------------------

TEST_F(SpangleTest, StateRequestFromOwnBehaviourWaitsForTheRunningList) {
    LwkSglWriter w;
    uint32_t root = w.AddNode(2, 1, "fx");
    uint32_t n = AddTestNode(w, root, 2);
    // First list: probe 1 asks for state 1, probe 2 runs after it in the same list.
    w.SetFirstBehaviours(n, {LwkMakeBehaviour(kProbe, 1, 0, -1, ProbeParams(1, 0)),
                             LwkMakeBehaviour(kProbe, 2, 0, -1, ProbeParams(-1, 0))});
    // The first argument is the state id, the fourth the id of a state that must be current, and
    // the last the id of the follow-up state, with -1 for none. State 0 comes first and there is
    // no default, so the spangle starts in it.
    w.AddState(n, LwkMakeState(0, 0, 0, -1, -1));
    w.AddState(n, LwkMakeState(1, 0, 0, -1, -1, {LwkMakeBehaviour(kProbe, 3, 0, -1, ProbeParams(-1, 0))}));
    LwkSglDataControl* data = Load(w);
    LwkSpangle* top = Build(forest, data, LwkSglGetTree(data, 0), 0);
    LwkSpangle* s = top->GetFirstChild();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->GetCurrentStateId(), 0);

    // Probe 1 asks for state 1 in the middle of the first list. The request waits, so probe 1
    // still reads state 0 after asking, and probe 2 reads it too. The switch comes before the
    // state list runs, so probe 3, which belongs to state 1, is applied in the same update pass.
    // The passes are called singly here so that the log is checked right after the update.
    forest->PrepareTree(nullptr);
    forest->UpdateTree(nullptr);
    const std::vector<std::string> expected = {
        "apply 1 state 0", "after request state 0", // queued while the list runs
        "apply 2 state 0",                          // the rest of the list still sees state 0
        "apply 3 state 1",                          // the state list of the new state
    };
    EXPECT_EQ(g_log.lines, expected);
    EXPECT_EQ(s->GetCurrentStateId(), 1);

    // From outside, while no behaviour runs, a request takes effect at once.
    EXPECT_EQ(s->RequestStateById(0), 0);
    EXPECT_EQ(s->GetCurrentStateId(), 0);
    // A request aimed at the spangle through slot 20 from outside, too.
    s->RequestState(s, 2, 1, -1);
    EXPECT_EQ(s->GetCurrentStateId(), 1);
    // A whole frame runs once more with the state switched from outside, so the heap check in
    // TearDown also covers what that switch made and released.
    Frame();
}

TEST_F(SpangleTest, ResolveAndSetStateRejectUnknownValues) {
    LwkSglWriter w;
    uint32_t root = w.AddNode(2, 1, "fx");
    // States are numbered by their position in the node: for this one index 0 is state 4, index 1
    // is state 9 and index 2 is state 1. The cases below expect indices, although they ask by id.
    uint32_t plain = AddTestNode(w, root, 2); // no default state
    w.AddState(plain, LwkMakeState(4, 0, 0, -1, 9));
    w.AddState(plain, LwkMakeState(9, 0, 0, -1, 77)); // follow-up unknown
    w.AddState(plain, LwkMakeState(1, 0, 0, 9, -1));  // only while state 9 is current
    uint32_t withDefault = AddTestNode(w, root, 3);
    // State 8 is the second record, so the default leads to index 1 and can be told apart from a
    // plain start at index 0.
    w.SetNodeWord(withDefault, 52, 8); // default state id 8
    w.AddState(withDefault, LwkMakeState(2, 0, 0, -1, -1));
    w.AddState(withDefault, LwkMakeState(8, 0, 0, -1, -1));
    LwkSglDataControl* data = Load(w);
    LwkSpangle* top = Build(forest, data, LwkSglGetTree(data, 0), 0);
    LwkSpangle* a = top->GetFirstChild();
    LwkSpangle* b = a->GetNextSibling();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->GetStateIndex(), 0);
    EXPECT_EQ(b->GetStateIndex(), 1) << "made in its default state";

    struct Case {
        const char* what;
        LwkSpangle* s;
        int32_t id;
        int32_t fail;
        int32_t index;
    };
    // For an unknown id without a default, the second argument decides: 1 gives -1 and 0 gives
    // index 0. Asking node a for -2 while it is in state 4 follows 4 to its follow-up 9, which is
    // index 1. State 1 is linked to state 9, which is not current, so the search ends on the last
    // record, index 2.
    const Case cases[] = {
        {"-1 without default", a, -1, 1, 0},
        {"absent id, no default, fail 1", a, 33, 1, -1},
        {"absent id, no default, fail 0", a, 33, 0, 0},
        {"absent id falls back to the default", b, 33, 1, 1},
        {"-1 with default", b, -1, 1, 1},
        {"known id", a, 9, 1, 1},
        {"-2: the follow-up of state 4", a, -2, 1, 1},
        {"linked state while 9 is not current: last record seen", a, 1, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.s->ResolveState(c.id, c.fail), c.index);
        // Spangle a is in state 4 throughout the loop. The -2 case and the linked case depend on
        // that, so a resolve that switched the state would also spoil the cases after it.
        EXPECT_EQ(a->GetStateIndex(), 0) << "resolving changes nothing";
    }

    // Requests and indices that do not resolve leave the state alone.
    EXPECT_EQ(a->RequestStateById(33), -1);
    // SetState takes an index. The node has three states, so 3 is the first index past the end,
    // and -1 and 1000 lie outside as well.
    a->SetState(3, 0);
    a->SetState(-1, 0);
    a->SetState(1000, 0);
    EXPECT_EQ(a->GetStateIndex(), 0);
    EXPECT_EQ(a->GetCurrentStateId(), 4);
    // Index 1 is in range and makes state 9 current, which the check of the unknown follow-up 77
    // needs.
    a->SetState(1, 0);
    EXPECT_EQ(a->GetCurrentStateId(), 9);
    // From state 9, the follow-up (77) is unknown and there is no default: index 0.
    EXPECT_EQ(a->ResolveState(-2, 1), 0);
}

// ---- behaviour lifetimes ---------------------------------------------------------------------------

TEST_F(SpangleTest, BehaviourLifetimesFollowTheClock) {
    struct Case {
        float start;
        float length;
        std::vector<int> applied; // clock values at which the behaviour ran
    };
    // With start 1 and length 3 the behaviour runs at clock 1, 2 and 3. Eight frames cover the
    // clock values 0 to 7, so the endless behaviour that starts at 3 is seen five times.
    const Case cases[] = {
        {2, 1, {2}}, // length 1: the passes of one clock value
        {1, 3, {1, 2, 3}},
        {3, -1, {3, 4, 5, 6, 7}}, // negative: never expires
        {0, 0, {0}},              // length 0: made, run once and gone in the first frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "/" + std::to_string(c.length));
        LwkSglWriter w;
        uint32_t root = w.AddNode(2, 1, "fx");
        uint32_t n = AddTestNode(w, root, 2);
        w.SetFirstBehaviours(n, {LwkMakeBehaviour(kProbe, 7, c.start, c.length)});
        LwkSglDataControl* data = Load(w);
        LwkSpangle* top = Build(forest, data, LwkSglGetTree(data, 0), 0);
        LwkSpangle* s = top->GetFirstChild();
        std::vector<int> applied;
        for (int frame = 0; frame < 8; ++frame) {
            g_log.lines.clear();
            // Read before the frame, because the core advances the clock in the post-update pass.
            // Read afterwards, each value would be one too high.
            int clock = int(s->GetCoreClock());
            Frame();
            for (const std::string& line : g_log.lines) {
                // Matches lines that begin with "apply"; the line a probe writes when it is
                // destroyed must not count as a run.
                if (line.rfind("apply", 0) == 0) {
                    applied.push_back(clock);
                }
            }
        }
        EXPECT_EQ(applied, c.applied);
        // After eight frames a behaviour with a length of zero or more has expired and been
        // removed, so the lookup by key finds just the one with a negative length.
        EXPECT_EQ(s->FindMomentumByKey(7) != nullptr, c.length < 0);
        // The erased tree is taken out by the sweep of the next frame, so the following case
        // starts with its own tree alone.
        top->Erase();
        Frame();
    }
}

// ---- placement --------------------------------------------------------------------------------------

TEST_F(SpangleTest, DeletedCoordinateParentFallsBackToTheParent) {
    LwkSglWriter w;
    uint32_t root = w.AddNode(2, 1, "fx");
    // Node 4 is a child of node 2, but it will be placed relative to node 3. The two offsets lie
    // on different axes, x for node 2 and y for node 3, so the matrix of node 4 shows which of
    // them it follows.
    uint32_t p = AddTestNode(w, root, 2);
    AddTestNode(w, root, 3);
    uint32_t c = w.AddNode(kTestType, 4);
    w.AddChild(p, c);
    LwkSglDataControl* data = Load(w);
    LwkSpangle* top = Build(forest, data, LwkSglGetTree(data, 0), 0);
    LwkSpangle* ps = top->FindByNodeId(2);
    LwkSpangle* qs = top->FindByNodeId(3);
    LwkSpangle* cs = top->FindByNodeId(4);
    ASSERT_TRUE(ps && qs && cs);
    ps->SetOffsetTranslation(1, 0, 0);
    qs->SetOffsetTranslation(0, 5, 0);
    cs->SetCoordinateParent(qs);
    Frame();
    Frame(); // q is updated after c: its matrix reaches c one frame later
    EXPECT_FLOAT_EQ(cs->GetWorldMatrix()[13], 5.0f);
    // The x offset of the tree parent must not come through while another coordinate parent is
    // set.
    EXPECT_FLOAT_EQ(cs->GetWorldMatrix()[12], 0.0f);

    // Node 3 is deleted in the sweep at the end of this frame, after node 4 was updated. The
    // pointer has already fallen back to the parent by then, but the matrix follows one frame
    // later, which is why another frame runs before the values are compared.
    qs->Erase();
    Frame();
    EXPECT_EQ(top->FindByNodeId(3), nullptr);
    EXPECT_EQ(cs->GetCoordinateParent(), ps);
    Frame();
    EXPECT_FLOAT_EQ(cs->GetWorldMatrix()[12], 1.0f);
    EXPECT_FLOAT_EQ(cs->GetWorldMatrix()[13], 0.0f);
}

// ---- deletion, collection, erasure ------------------------------------------------------------------

TEST_F(SpangleTest, DeletingAParentDeletesEveryChildInOrder) {
    LwkSglWriter w;
    uint32_t root = w.AddNode(2, 1, "fx");
    uint32_t parent = AddTestNode(w, root, 10);
    for (int32_t id = 11; id <= 14; ++id) {
        uint32_t child = AddTestNode(w, parent, id);
        if (id == 11) {
            AddTestNode(w, child, 21); // a grandchild under the first child
        }
    }
    LwkSglDataControl* data = Load(w);
    LwkSpangle* top = Build(forest, data, LwkSglGetTree(data, 0), 0);
    LwkSpangle* p = top->FindByNodeId(10);
    ASSERT_EQ(p->CountChildren(-1), 4);
    // Deleted directly, without Erase and a sweep, so the log holds just what the destructors do.
    delete p;
    // Node 10 logs first because its own destructor body runs before the base class removes the
    // children. The siblings behind the first child, 12 to 14, go next and unlink themselves. The
    // first child 11 comes last with the deleting flag set, and its own child 21 follows it with
    // the flag set too.
    const std::vector<std::string> expected = {
        "delete 10 (unlinks)", "delete 12 (unlinks)",   "delete 13 (unlinks)",
        "delete 14 (unlinks)", "delete 11 (by parent)", "delete 21 (by parent)",
    };
    EXPECT_EQ(g_log.lines, expected);
    EXPECT_EQ(top->GetFirstChild(), nullptr);
}

TEST_F(SpangleTest, CollectOnATreeTopTakesTheFollowingTrees) {
    LwkSglWriter w;
    for (int t = 0; t < 3; ++t) {
        // The three roots are siblings under the forest, and the node ids 5 and 6 occur in each
        // tree. A count therefore shows how many trees were searched.
        uint32_t root = w.AddNode(2, 100 + t, ("tree" + std::to_string(t)).c_str());
        AddTestNode(w, root, 5);
        AddTestNode(w, root, 6);
    }
    LwkSglDataControl* data = Load(w);
    ASSERT_EQ(LwkSglGetTreeCount(data), 3);
    std::vector<LwkSpangle*> tops;
    for (int t = 0; t < 3; ++t) {
        tops.push_back(Build(forest, data, LwkSglGetTree(data, t), 0));
    }
    struct Case {
        int top;
        int32_t nodeId;
        int32_t count;
    };
    // Each tree has three spangles, so -1 collects 9 from the first top and 3 from the last. Id 5
    // is found once per tree: from top 1 that makes 2, its own and that of tree 2. An id that does
    // not occur gives 0.
    const Case cases[] = {{0, 5, 3}, {1, 5, 2}, {2, 5, 1}, {0, -1, 9}, {2, -1, 3}, {0, 77, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.top) + ":" + std::to_string(c.nodeId));
        // The return value only says whether something was found; the number is read separately.
        // The cases run on the same tops, so a call must also replace the result of the one
        // before.
        EXPECT_EQ(tops[size_t(c.top)]->CollectByNodeId(c.nodeId), c.count > 0 ? 1 : 0);
        EXPECT_EQ(tops[size_t(c.top)]->GetCollectedCount(), c.count);
    }
    // In tree order, the first tree's match first.
    tops[0]->CollectByNodeId(5);
    // The collected list is checked through parents, since the matches have the same node id:
    // entry 0 hangs under the first top and entry 2 under the third.
    EXPECT_EQ(tops[0]->GetCollected()[0]->GetParent(), tops[0]);
    EXPECT_EQ(tops[0]->GetCollected()[2]->GetParent(), tops[2]);
    // A child answers with the name given to the root of its tree.
    EXPECT_STREQ(tops[1]->GetFirstChild()->GetTreeName(), "tree1");
}

TEST_F(SpangleTest, ErasedSpanglesLeaveFindersAtOnceAndTheTreeAtTheSweep) {
    LwkSglWriter w;
    uint32_t root = w.AddNode(2, 1, "fx");
    uint32_t a = AddTestNode(w, root, 2);
    AddTestNode(w, a, 3);
    AddTestNode(w, root, 4);
    LwkSglDataControl* data = Load(w);
    LwkSpangle* top = Build(forest, data, LwkSglGetTree(data, 0), 0);
    LwkSpangle* as = top->FindByNodeId(2);
    // Measured while the whole tree is still in memory; the sweep has to bring the usage below
    // this value.
    uint32_t withTree = heaps.BytesInUse();
    as->Erase();
    EXPECT_EQ(top->FindByNodeId(2), nullptr);
    EXPECT_EQ(top->FindByNodeId(3), nullptr) << "the subtree of an erased spangle is not searched";
    EXPECT_EQ(top->HasNodeIdInTree(3), 0);
    // Of the two children of the top, only node 4 is counted, although the erased one is still
    // linked.
    EXPECT_EQ(top->CountChildren(-1), 1);
    EXPECT_EQ(top->CollectByNodeId(-1), 1);
    EXPECT_EQ(top->GetCollectedCount(), 2); // the top and node 4
    EXPECT_EQ(top->GetFirstChild(), as) << "still linked until the sweep";
    // The sweep can start at a single tree top and does not need a full frame.
    top->SweepTree();
    EXPECT_EQ(top->GetFirstChild(), top->FindByNodeId(4));
    EXPECT_LT(heaps.BytesInUse(), withTree);
    // The erased spangle unlinks itself, and its child is deleted by it as its parent.
    const std::vector<std::string> gone = {"delete 2 (unlinks)", "delete 3 (by parent)"};
    EXPECT_EQ(g_log.lines, gone);
}

TEST_F(SpangleTest, DrawLayerClamping) {
    LwkSpangle* s = new SglRoot(forest, nullptr, nullptr, nullptr);
    // The value 0x107 is 263, and just its low byte 7 counts; clamping the full number would give
    // 31. Layers above 31 end at 31 and -5 ends at 0, while -1 is kept as a special value that
    // reads back as 255.
    const std::pair<int32_t, int> cases[] = {{-1, 255},  {-5, 0},  {40, 31}, {7, 7},
                                             {0x107, 7}, {31, 31}, {32, 31}};
    for (const auto& c : cases) {
        s->SetDrawLayer(c.first);
        EXPECT_EQ(s->GetDrawLayer(), c.second) << c.first;
    }
    // A root answers -1 even without a camera.
    EXPECT_FLOAT_EQ(s->GetCameraDistanceSq(nullptr), -1.0f);
    delete s;
}

TEST_F(SpangleTest, CameraDistancesOfTheWorldTranslation) {
    LwkCamera* camera = LwkGetEnv()->GetCamera();
    ASSERT_NE(camera, nullptr);
    camera->SetPosition(0, 0, -10);
    camera->SetTarget(0, 0, 0);
    LwkSglWriter w;
    uint32_t root = w.AddNode(2, 1, "fx");
    AddTestNode(w, root, 2);
    LwkSglDataControl* data = Load(w);
    LwkSpangle* top = Build(forest, data, LwkSglGetTree(data, 0), 0);
    LwkSpangle* s = top->GetFirstChild();
    const float at[3] = {0, 0, 10};
    // No frame runs in this test, so the new position has to reach the world matrix at once.
    s->SetPosition(at);
    // From z -10 to z 10 is a distance of 20, squared 400. The point lies straight ahead of the
    // camera, so its depth along the view has the same value.
    EXPECT_FLOAT_EQ(s->GetCameraDistanceSq(camera), 400.0f);
    EXPECT_FLOAT_EQ(s->GetViewDepthSq(camera), 400.0f);
    EXPECT_FLOAT_EQ(top->GetCameraDistanceSq(camera), -1.0f) << "roots answer -1";
    struct Case {
        float distance;
        int farther;
        int nearer;
    };
    // The limits are plain distances, not squares: 20 is farther than 10 and nearer than 30. Held
    // against 400 without squaring, 30 would wrongly count as exceeded. A limit of zero or less
    // answers 0 to both questions.
    const Case cases[] = {{10, 1, 0}, {30, 0, 1}, {0, 0, 0}, {-5, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(s->IsFartherThan(c.distance), c.farther) << c.distance;
        EXPECT_EQ(s->IsNearerThan(c.distance), c.nearer) << c.distance;
    }
}

// ---- half-rate nodes ----------------------------------------------------------------------------

TEST(HalfRateTest, BothParitiesUpdateOnAlternateFrames) {
    lwktest::ScopedHeaps heaps;
    kxtest::KxDevice kx;
    g_log.lines.clear();
    LwkKernelStart();
    // The device is needed because its EndFrame flips the frame parity that the half-rate nodes
    // depend on.
    ASSERT_TRUE(LwkCreateDevice(kx.device, 64, 32, 1));
    LwkRegisterStandardSpangles();
    LwkRegisterSpangleType(TestSpangle::Create, TestSpangle::TypeId);
    LwkRegisterCoreType(ClockCore::Create, ClockCore::TypeId);
    {
        LwkSglWriter w;
        uint32_t root = w.AddNode(2, 1, "fx");
        uint32_t full = AddTestNode(w, root, 2);
        (void)full;
        for (int32_t id = 3; id <= 4; ++id) {
            uint32_t half = AddTestNode(w, root, id);
            w.SetNodeWord(half, 8, LWK_NODE_HALF_RATE);
        }
        std::vector<uint8_t> bytes = w.Finish();
        auto* data = new LwkSglDataControl(bytes.data(), nullptr, bytes.size());
        auto* forest = new SglRoot(nullptr, nullptr, nullptr, nullptr);
        // Must come before Build, since the half-rate spangles take their parity when they are
        // made. Nodes 3 and 4 are made one after the other and so get opposite parities.
        LwkSpangle::ResetParityToggle(0);
        Build(forest, data, LwkSglGetTree(data, 0), 0);
        // The casts hold because nodes 2 to 4 have the test type, whose factory makes a
        // TestSpangle.
        auto* full2 = static_cast<TestSpangle*>(forest->FindByNodeId(2));
        auto* h3 = static_cast<TestSpangle*>(forest->FindByNodeId(3));
        auto* h4 = static_cast<TestSpangle*>(forest->FindByNodeId(4));
        ASSERT_NE(h3->GetParity(), h4->GetParity());
        std::vector<int> pattern3, pattern4;
        const int frames = 40;
        for (int f = 0; f < frames; ++f) {
            int u3 = h3->updates, u4 = h4->updates;
            forest->PrepareTree(nullptr);
            forest->UpdateTree(nullptr);
            forest->PostUpdateTree(nullptr);
            forest->SweepTree();
            // Closes the frame and flips the parity. Without it the frames would share one parity
            // and the two half-rate nodes could not take turns.
            LwkGetDevice()->EndFrame();
            pattern3.push_back(h3->updates - u3);
            pattern4.push_back(h4->updates - u4);
        }
        EXPECT_EQ(full2->updates, frames);
        // After the first update each half-rate spangle runs every other frame, the two on
        // opposite frames, at twice the time step.
        for (int f = 2; f < frames; ++f) {
            // Exactly one of the two runs in a frame, and the comparison with the frame before
            // shows that they swap. The loop starts at 2, so the earliest frame compared is frame
            // 1 and the first update stays out of it.
            EXPECT_EQ(pattern3[size_t(f)] + pattern4[size_t(f)], 1) << "frame " << f;
            EXPECT_NE(pattern3[size_t(f)], pattern3[size_t(f - 1)]) << "frame " << f;
        }
        // Forty frames give at least 20 updates. The bound is not exact because the first update
        // may fall outside the alternating pattern.
        EXPECT_GE(h3->updates, frames / 2);
        EXPECT_GE(h4->updates, frames / 2);
        EXPECT_FLOAT_EQ(h3->GetTimeStep(), 2.0f);
        EXPECT_FLOAT_EQ(full2->GetTimeStep(), 1.0f);
        // The spangles go before the data they were built from, and both go while the device and
        // the kernel are still up.
        delete forest;
        delete data;
    }
    LwkDestroyDevice();
    LwkKernelStop();
}

TEST(HalfRateTest, EndFrameFlipsTheFrameParity) {
    lwktest::ScopedHeaps heaps;
    kxtest::KxDevice kx;
    LwkKernelStart();
    ASSERT_TRUE(LwkCreateDevice(kx.device, 64, 32, 1));
    // The starting parity is not assumed; it is enough that one EndFrame changes it and a second
    // one brings it back.
    uint8_t first = LwkSpangle::GetFrameParity();
    LwkGetDevice()->EndFrame();
    EXPECT_NE(LwkSpangle::GetFrameParity(), first);
    LwkGetDevice()->EndFrame();
    EXPECT_EQ(LwkSpangle::GetFrameParity(), first);
    LwkDestroyDevice();
    LwkKernelStop();
}

} // namespace
