// Spangle commands against a tree written with our writer and grown by its cores.
#include "kernel/lwk_command.h"

#include "lwk_core_testing.h"

#include "behaviour/lwk_momentum.h"
#include "common/lwk_math.h"
#include "kernel/lwk_notice.h"

#include <cstring>
#include <functional>
#include <set>
#include <string>

using coretest::AddForestNode;
using coretest::CoreTest;
using coretest::Forever;
using coretest::kNodeType;
using coretest::TestNode;

namespace {

// The tree after three frames:
//   T (root, 0)
//   +- A (10, states 0 to 5)
//   |  +- A1 (11)
//   |  |  +- A11 (14)
//   |  +- A2 (13)
//   +- B (10)
//   +- C (12)
// and D (20), a child node of T that is not auto-started.
struct Tree {
    // Plain pointers into the live tree that own nothing. They stay null if Build cannot find the
    // spangle, which the tests check before using them.
    LwkSpangle* t = nullptr;
    LwkSpangle* a = nullptr;
    LwkSpangle* a1 = nullptr;
    LwkSpangle* a11 = nullptr;
    LwkSpangle* a2 = nullptr;
    LwkSpangle* b = nullptr;
    LwkSpangle* c = nullptr;
};

// A behaviour with two parameters and no effect.
class TestMomentum : public LwkMomentum {
public:
    // The array can be null when the allocation fails; the base class is then given no parameters.
    TestMomentum(LwkSpangle* spangle, const LwkSglBehaviour* record)
        : LwkMomentum(spangle, record), m_params(LwkNewArray<LwVariant>(2)) {
        if (m_params != nullptr) {
            SetParams(m_params, 2);
        }
    }
    // Detaches the array from the base class before freeing it, so the base destructor, which runs
    // afterwards, holds no pointer to released memory.
    ~TestMomentum() override {
        SetParams(nullptr, 0);
        LwkDeleteArray(m_params);
    }
    // Must agree with the static TypeId used for registration and with the 50 in the behaviour
    // record that Build writes.
    uint32_t GetTypeId() override { return 50; }
    void Apply(LwkSpangle*, float*, int32_t*) override {}

    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence**, int32_t) {
        return new TestMomentum(spangle, record);
    }
    static int32_t TypeId() { return 50; }

    // Allocated and freed by this class. It is public so that the cases can read what a command
    // stored.
    LwVariant* m_params;
};

// Identifies C's behaviour within its spangle. It is separate from the type id 50, and target 100
// commands pass it in the node id field.
constexpr int32_t kBehaviourKey = 9;

class CommandTest : public CoreTest {
protected:
    // The type is registered before any tree is built, because the record on C refers to it.
    void SetUp() override {
        CoreTest::SetUp();
        ASSERT_TRUE(LwkRegisterMomentumType(&TestMomentum::Create, &TestMomentum::TypeId));
    }

    // Writes the nodes, loads them, creates the root and runs frames until the children exist,
    // then collects the spangles by their position in the tree. Loading stores the result in data,
    // so a caller that builds repeatedly must delete the old tree and data first.
    Tree Build() {
        LwkSglWriter w;
        uint32_t t = AddForestNode(w, 2, 0, 0, Forever(), "fx");
        uint32_t a = AddForestNode(w, kNodeType, 10, LWK_NODE_AUTO_START, Forever());
        // A gets six states, so that the state commands have distinct ids to select.
        for (int32_t s = 0; s <= 5; ++s) {
            w.AddState(a, LwkMakeState(s, 0, 0, -1, -1));
        }
        uint32_t a1 = AddForestNode(w, kNodeType, 11, LWK_NODE_AUTO_START, Forever());
        uint32_t a11 = AddForestNode(w, kNodeType, 14, LWK_NODE_AUTO_START, Forever());
        uint32_t a2 = AddForestNode(w, kNodeType, 13, LWK_NODE_AUTO_START, Forever());
        // Shares node id 10 with A, so that a search by node id has two matches among the children
        // of T.
        uint32_t b = AddForestNode(w, kNodeType, 10, LWK_NODE_AUTO_START, Forever());
        uint32_t c = AddForestNode(w, kNodeType, 12, LWK_NODE_AUTO_START, Forever());
        w.SetFirstBehaviours(c, {LwkMakeBehaviour(50, kBehaviourKey, 0.0f, -1.0f)});
        // Without the auto start flag no spangle of node 20 exists at first, so the create cases
        // can count from 0.
        uint32_t d = AddForestNode(w, kNodeType, 20, 0, Forever());
        // The order of these calls sets the child indexes EntryOf expects: in T, A is 0, B is 1
        // and C is 2; in A, A1 is 0 and A2 is 1.
        w.AddChild(t, a);
        w.AddChild(a, a1);
        w.AddChild(a1, a11);
        w.AddChild(a, a2);
        w.AddChild(t, b);
        w.AddChild(t, c);
        w.AddChild(t, d);
        Load(w);
        Tree tree;
        tree.t = world->CreateFromNode(data, 0, -1);
        EXPECT_NE(tree.t, nullptr);
        // A11 lies three levels below the root, and three frames are enough for it to exist.
        for (int i = 0; i < 3; ++i) {
            Frame();
        }
        if (tree.t == nullptr) {
            return tree;
        }
        tree.a = tree.t->GetFirstChild();
        tree.b = tree.a != nullptr ? tree.a->GetNextSibling() : nullptr;
        tree.c = tree.b != nullptr ? tree.b->GetNextSibling() : nullptr;
        tree.a1 = tree.a != nullptr ? tree.a->GetFirstChild() : nullptr;
        tree.a2 = tree.a1 != nullptr ? tree.a1->GetNextSibling() : nullptr;
        tree.a11 = tree.a1 != nullptr ? tree.a1->GetFirstChild() : nullptr;
        // Uses EXPECT because the fatal ASSERT forms need a function that returns void. Callers
        // therefore check the pointers they use themselves.
        for (LwkSpangle* s : {tree.a, tree.b, tree.c, tree.a1, tree.a2, tree.a11}) {
            EXPECT_NE(s, nullptr);
        }
        if (tree.c != nullptr) {
            // Confirms that walking the siblings by position ended at C and that D has not been
            // started behind it.
            EXPECT_EQ(tree.c->GetNodeId(), 12);
            EXPECT_EQ(tree.c->GetNextSibling(), nullptr);
        }
        return tree;
    }
};

// The argument order differs from the field order: valueType is the third field but comes last
// here, because most cases leave it at 0.
LwkSpangleCommand Cmd(int32_t kind, int32_t target, int32_t nodeId, int32_t a, int32_t b, float c = 0.0f,
                      int32_t valueType = 0) {
    return LwkSpangleCommand{kind, target, valueType, nodeId, a, b, c};
}

// Reads the spangle's own flag. A child of a hidden parent may still report false, which the cases
// use to tell which spangles a command touched.
bool Hidden(const LwkSpangle* s) {
    return (s->GetStateFlags() & LWK_SF_HIDDEN) != 0;
}

// The cast is unchecked, so s must come from a kNodeType node, as A, B and C do. The root has
// another node type.
int32_t IntParam(LwkSpangle* s, int i) {
    return static_cast<TestNode*>(s)->params()[i].GetInt();
}

float FloatParam(LwkSpangle* s, int i) {
    return static_cast<TestNode*>(s)->params()[i].GetFloat();
}

// Finds the entry a spangle's core keeps for one child node, counted in the order the children
// were added. Gives null when the core is not a CorForester.
const LwkForestEntry* EntryOf(LwkSpangle* s, uint32_t child) {
    auto* core = dynamic_cast<CorForester*>(s->GetCore());
    return core != nullptr ? core->GetChain(child) : nullptr;
}

} // namespace

// Runs each record on a freshly built tree, so no case sees the changes of another.
TEST_F(CommandTest, RecordsAgainstTheTree) {
    struct Case {
        const char* name;
        LwkSpangleCommand cmd;
        // A pointer to member, since the table is filled before any tree exists. The loop applies
        // it to the tree of that round.
        LwkSpangle* Tree::*self;
        // Receives the command after it ran, so a case can check fields that were written back.
        // The fixture is passed for cases that need another frame or the world.
        std::function<void(CommandTest&, Tree&, const LwkSpangleCommand&)> check;
    };
    // The draw layer cases read B as a signed byte: 200 is -56 and gives 0, while 255 is -1 and is
    // kept. With A = 1 the byte is added to the current layer 5: 0x103 contributes 3 and gives 8,
    // and 250 counts as -6 and gives -1, stored as 255.
    const std::vector<Case> cases = {
        {"create with multiplier 0 creates once and stores 1", Cmd(0, 0, 20, -1, 0, 1.0f), &Tree::t,
         [](CommandTest&, Tree& tr, const LwkSpangleCommand& cmd) {
             EXPECT_EQ(LiveChildren(tr.t, 20), 1);
             EXPECT_EQ(cmd.b, 1);
         }},
        {"create with multiplier -4 also stores 1", Cmd(0, 1, 20, -1, -4, 1.0f), &Tree::a,
         [](CommandTest&, Tree& tr, const LwkSpangleCommand& cmd) {
             // Target 1 searches below the parent. D belongs to T, so A has to go through T to
             // create it.
             EXPECT_EQ(LiveChildren(tr.t, 20), 1);
             EXPECT_EQ(cmd.b, 1);
         }},
        {"create with multiplier 3 through the parent", Cmd(0, 1, 20, -1, 3, 1.0f), &Tree::a,
         [](CommandTest&, Tree& tr, const LwkSpangleCommand& cmd) {
             EXPECT_EQ(LiveChildren(tr.t, 20), 3);
             // A positive multiplier is kept as it is; only values below 1 are replaced.
             EXPECT_EQ(cmd.b, 3);
         }},
        {"create not now waits for the next prepare", Cmd(0, 2, 20, -1, 1, 0.0f), &Tree::a,
         [](CommandTest& f, Tree& tr, const LwkSpangleCommand&) {
             // C = 0 postpones the creation, so the count is still 0 here and reaches 1 after the
             // next frame. The cases above pass 1 and are counted without a frame.
             EXPECT_EQ(LiveChildren(tr.t, 20), 0);
             f.Frame();
             EXPECT_EQ(LiveChildren(tr.t, 20), 1);
         }},
        {"state of self with B = -1 is A", Cmd(2, 3, 0, 5, -1), &Tree::a,
         [](CommandTest&, Tree& tr, const LwkSpangleCommand&) { EXPECT_EQ(tr.a->GetCurrentStateId(), 5); }},
        {"state by node id below the parent", Cmd(2, 1, 10, 4, -1), &Tree::c,
         [](CommandTest&, Tree& tr, const LwkSpangleCommand&) { EXPECT_EQ(tr.a->GetCurrentStateId(), 4); }},
        {"state of the parent", Cmd(2, 4, 0, 3, -1), &Tree::a1,
         [](CommandTest&, Tree& tr, const LwkSpangleCommand&) { EXPECT_EQ(tr.a->GetCurrentStateId(), 3); }},
        {"erase siblings by node id, self included", Cmd(1, 1, 10, 0, 1), &Tree::a,
         [](CommandTest& f, Tree& tr, const LwkSpangleCommand&) {
             // Both children of T with node id 10 are marked, including A, which issued the
             // command.
             EXPECT_TRUE(tr.a->IsErased());
             EXPECT_TRUE(tr.b->IsErased());
             EXPECT_FALSE(tr.c->IsErased());
             EXPECT_FALSE(tr.t->IsErased());
             f.Frame();
             // The marked spangles are gone after the frame and have not been started again; C is
             // the one child left.
             EXPECT_EQ(LiveChildren(tr.t, 10), 0);
             EXPECT_EQ(LiveChildren(tr.t), 1);
         }},
        {"erase over the whole tree", Cmd(1, 2, 13, 0, 0), &Tree::c,
         [](CommandTest&, Tree& tr, const LwkSpangleCommand&) {
             // Target 2 reaches from C into the branch of A, which a search below C or its
             // siblings' level would not show.
             EXPECT_TRUE(tr.a2->IsErased());
             EXPECT_FALSE(tr.a1->IsErased());
         }},
        {"erase below self through the cores, muting the node", Cmd(1, 0, 11, 0, 1), &Tree::a,
         [](CommandTest&, Tree& tr, const LwkSpangleCommand&) {
             EXPECT_TRUE(tr.a1->IsErased());
             EXPECT_FALSE(tr.a2->IsErased());
             EXPECT_FALSE(tr.a->IsErased());
             ASSERT_NE(EntryOf(tr.a, 0), nullptr);
             // With B = 1 the core's entry for the erased node is muted as well. The entry of A2,
             // at index 1, stays as it was.
             EXPECT_NE(EntryOf(tr.a, 0)->flags & LWK_ENTRY_MUTED, 0u);
             EXPECT_EQ(EntryOf(tr.a, 1)->flags & LWK_ENTRY_MUTED, 0u);
         }},
        {"erase self", Cmd(1, 3, 0, 0, 0), &Tree::c,
         [](CommandTest&, Tree& tr, const LwkSpangleCommand&) {
             EXPECT_TRUE(tr.c->IsErased());
             EXPECT_FALSE(tr.b->IsErased());
         }},
        {"erase the nearest ancestor with the node id", Cmd(1, 4, 10, 0, 0), &Tree::a11,
         [](CommandTest&, Tree& tr, const LwkSpangleCommand&) {
             // The walk goes upwards from A11, past A1 with id 11, to A with id 10. B has the same
             // id but is not an ancestor.
             EXPECT_TRUE(tr.a->IsErased());
             // Erasing A does not mark the spangles below it at this point.
             EXPECT_FALSE(tr.a1->IsErased());
             EXPECT_FALSE(tr.a11->IsErased());
             EXPECT_FALSE(tr.b->IsErased());
         }},
        {"draw layer 40 is clamped to 31", Cmd(9, 0, 0, 0, 40), &Tree::a,
         [](CommandTest&, Tree& tr, const LwkSpangleCommand&) { EXPECT_EQ(tr.a->GetDrawLayer(), 31); }},
        {"draw layer 200 (negative byte) gives 0", Cmd(9, 0, 0, 0, 200), &Tree::a,
         [](CommandTest&, Tree& tr, const LwkSpangleCommand&) { EXPECT_EQ(tr.a->GetDrawLayer(), 0); }},
        {"draw layer 255 is kept as 255", Cmd(9, 0, 0, 0, 255), &Tree::a,
         [](CommandTest&, Tree& tr, const LwkSpangleCommand&) { EXPECT_EQ(tr.a->GetDrawLayer(), 255); }},
        {"draw layer added to the current one", Cmd(9, 0, 0, 1, 0x103), &Tree::a,
         [](CommandTest&, Tree& tr, const LwkSpangleCommand&) { EXPECT_EQ(tr.a->GetDrawLayer(), 8); }},
        {"draw layer added with an 8-bit wrap", Cmd(9, 0, 0, 1, 250), &Tree::a,
         [](CommandTest&, Tree& tr, const LwkSpangleCommand&) { EXPECT_EQ(tr.a->GetDrawLayer(), 255); }},
        {"hide below self: the subtree, not self", Cmd(7, 0, 0, 1, 0), &Tree::a,
         [](CommandTest&, Tree& tr, const LwkSpangleCommand&) {
             // With B = 0 the command takes the whole subtree, here down to A11 two levels below.
             EXPECT_FALSE(Hidden(tr.a));
             EXPECT_TRUE(Hidden(tr.a1));
             EXPECT_TRUE(Hidden(tr.a11));
             EXPECT_TRUE(Hidden(tr.a2));
             EXPECT_FALSE(Hidden(tr.b));
         }},
        {"hide below self by node id", Cmd(7, 0, 11, 1, 1), &Tree::a,
         [](CommandTest&, Tree& tr, const LwkSpangleCommand&) {
             // With B = 1 only matching node ids are taken, so A11 stays visible although its
             // parent was hidden.
             EXPECT_TRUE(Hidden(tr.a1));
             EXPECT_FALSE(Hidden(tr.a11));
             EXPECT_FALSE(Hidden(tr.a2));
         }},
        {"hide self and below", Cmd(7, 5, 0, 1, 0), &Tree::a,
         [](CommandTest&, Tree& tr, const LwkSpangleCommand&) {
             EXPECT_TRUE(Hidden(tr.a));
             EXPECT_TRUE(Hidden(tr.a11));
             EXPECT_FALSE(Hidden(tr.b));
         }},
        {"hide the parent only", Cmd(7, 4, 0, 1, 0), &Tree::a1,
         [](CommandTest&, Tree& tr, const LwkSpangleCommand&) {
             EXPECT_TRUE(Hidden(tr.a));
             EXPECT_FALSE(Hidden(tr.a1));
             EXPECT_FALSE(Hidden(tr.a2));
         }},
        {"show again below the parent", Cmd(7, 1, 0, 0, 0), &Tree::a1,
         [](CommandTest&, Tree& tr, const LwkSpangleCommand&) {
             // Hidden first by hand: A1, A11, A2 are shown again, A (above) keeps its flag.
             EXPECT_TRUE(Hidden(tr.a));
             EXPECT_FALSE(Hidden(tr.a1));
             EXPECT_FALSE(Hidden(tr.a11));
             EXPECT_FALSE(Hidden(tr.a2));
         }},
        {"hide with an unknown search mode does nothing", Cmd(7, 0, 0, 1, 2), &Tree::a,
         [](CommandTest&, Tree& tr, const LwkSpangleCommand&) { EXPECT_FALSE(Hidden(tr.a1)); }},
        {"integer parameter of self", Cmd(4, 3, 0, 1, 42), &Tree::a,
         [](CommandTest&, Tree& tr, const LwkSpangleCommand&) { EXPECT_EQ(IntParam(tr.a, 1), 42); }},
        {"float parameter by node id below the parent", Cmd(4, 1, 10, 0, 0, 2.5f, 1), &Tree::c,
         [](CommandTest&, Tree& tr, const LwkSpangleCommand&) {
             // Value type 1 takes the value from C instead of B. Both spangles with id 10 receive
             // it, not just the first one found.
             EXPECT_FLOAT_EQ(FloatParam(tr.a, 0), 2.5f);
             EXPECT_FLOAT_EQ(FloatParam(tr.b, 0), 2.5f);
             EXPECT_EQ(IntParam(tr.c, 0), 0);
         }},
        {"parameter beyond the count is ignored", Cmd(4, 3, 0, 2, 42), &Tree::a,
         [](CommandTest&, Tree& tr, const LwkSpangleCommand&) {
             // A holds the index, and 2 lies past the last parameter, so neither slot may change.
             EXPECT_EQ(IntParam(tr.a, 0), 0);
             EXPECT_EQ(IntParam(tr.a, 1), 0);
         }},
        {"parameter of self's behaviour by its key", Cmd(4, 100, kBehaviourKey, 1, 42), &Tree::c,
         [](CommandTest&, Tree& tr, const LwkSpangleCommand&) {
             // For target 100 the node id field holds a behaviour key. The cast is valid because
             // Build gives C a TestMomentum under this key.
             auto* m = static_cast<TestMomentum*>(tr.c->FindMomentumByKey(kBehaviourKey));
             ASSERT_NE(m, nullptr);
             EXPECT_EQ(m->m_params[1].GetInt(), 42);
             EXPECT_EQ(IntParam(tr.c, 1), 0) << "the spangle's own parameters stay";
         }},
        {"float parameter of self's behaviour", Cmd(4, 100, kBehaviourKey, 0, 0, 1.5f, 1), &Tree::c,
         [](CommandTest&, Tree& tr, const LwkSpangleCommand&) {
             auto* m = static_cast<TestMomentum*>(tr.c->FindMomentumByKey(kBehaviourKey));
             ASSERT_NE(m, nullptr);
             EXPECT_FLOAT_EQ(m->m_params[0].GetFloat(), 1.5f);
         }},
        {"behaviour parameter with an unknown key does nothing", Cmd(4, 100, kBehaviourKey + 1, 1, 42),
         &Tree::c,
         [](CommandTest&, Tree& tr, const LwkSpangleCommand&) {
             auto* m = static_cast<TestMomentum*>(tr.c->FindMomentumByKey(kBehaviourKey));
             ASSERT_NE(m, nullptr);
             EXPECT_EQ(m->m_params[1].GetInt(), 0);
         }},
        {"parameter target 50 does nothing", Cmd(4, 50, 0, 1, 42), &Tree::a,
         [](CommandTest&, Tree& tr, const LwkSpangleCommand&) { EXPECT_EQ(IntParam(tr.a, 1), 0); }},
        {"mute a child node in the parent's core", Cmd(8, 4, 0, 10, 0), &Tree::a,
         [](CommandTest&, Tree& tr, const LwkSpangleCommand&) {
             // The node id to mute is passed in A here, while the node id field is 0. The core
             // belongs to T, the parent of the asking spangle, and both entries for node 10 are
             // muted.
             EXPECT_NE(EntryOf(tr.t, 0)->flags & LWK_ENTRY_MUTED, 0u); // A
             EXPECT_NE(EntryOf(tr.t, 1)->flags & LWK_ENTRY_MUTED, 0u); // B, also node 10
             EXPECT_EQ(EntryOf(tr.t, 2)->flags & LWK_ENTRY_MUTED, 0u); // C
         }},
        {"received parameter reaches the root", Cmd(10, 0, 77, 1, 2), &Tree::a11,
         [](CommandTest& f, Tree&, const LwkSpangleCommand&) {
             int32_t a = 0, b = 0, c = -1;
             // The node id field serves as the key 77 under which the world returns A and B,
             // although the command came from A11, three levels below the root.
             EXPECT_EQ(f.world->GetReceivedParam(77, &a, &b, &c), 1);
             EXPECT_EQ(a, 1);
             EXPECT_EQ(b, 2);
         }},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Tree tree = Build();
        ASSERT_NE(tree.c, nullptr);
        ASSERT_NE(tree.a11, nullptr);
        // This case needs hidden spangles to start from. It is recognised by its name, so renaming
        // the table row means changing this text too.
        if (std::string(tc.name) == "show again below the parent") {
            for (LwkSpangle* s : {tree.a, tree.a1, tree.a11, tree.a2}) {
                s->SetHidden(1);
            }
        }
        // The table is constant and the executor may write to the record, so it works on a copy,
        // which is then handed to the check.
        LwkSpangleCommand cmd = tc.cmd;
        LwkExecuteSpangleCommand(tree.*(tc.self), &cmd, -1);
        // A fatal assertion in the check returns from the lambda alone, so the cleanup below still
        // runs.
        tc.check(*this, tree, cmd);
        // The tree goes before the data it was created from. The pointer is then cleared so that
        // nothing can use it before the next Build loads again.
        delete tree.t;
        delete data;
        data = nullptr;
    }
}

TEST_F(CommandTest, StateRangePicksEveryValueFromBToA) {
    Tree tree = Build();
    ASSERT_NE(tree.a, nullptr);
    // A fixed seed makes the 200 draws the same on every run, so the result cannot vary by chance.
    LwkSeedRandomFixed(7);
    std::set<int32_t> seen;
    for (int i = 0; i < 200; ++i) {
        LwkSpangleCommand cmd = Cmd(2, 3, 0, 5, 2);
        LwkExecuteSpangleCommand(tree.a, &cmd, -1);
        seen.insert(tree.a->GetCurrentStateId());
    }
    // Both ends of the range, B = 2 and A = 5, must turn up, and nothing outside it.
    EXPECT_EQ(seen, (std::set<int32_t>{2, 3, 4, 5}));
}

TEST_F(CommandTest, KindsWithoutTheirServicesAndUnknownKindsChangeNothing) {
    for (int32_t kind : {5, 6, 11, 13, -1}) {
        SCOPED_TRACE(kind);
        Tree tree = Build();
        ASSERT_NE(tree.a, nullptr);
        // Aimed at A itself with values that would show: as kind 1 this record would erase A, and
        // as kind 4 it would set parameter 1 to 1.
        LwkSpangleCommand cmd = Cmd(kind, 3, 10, 1, 1, 1.0f);
        const LwkSpangleCommand before = cmd;
        EXPECT_EQ(LwkExecuteSpangleCommand(tree.a, &cmd, -1), 0);
        // The record must come back byte for byte, in contrast to the create kind, which writes to
        // B.
        EXPECT_EQ(std::memcmp(&cmd, &before, sizeof(cmd)), 0);
        EXPECT_FALSE(tree.a->IsErased());
        EXPECT_FALSE(Hidden(tree.a));
        EXPECT_EQ(IntParam(tree.a, 1), 0);
        delete tree.t;
        delete data;
        data = nullptr;
    }
    EXPECT_EQ(LwkExecuteSpangleCommand(nullptr, nullptr, -1), 0);
}

namespace {
struct Posted {
    int32_t from;
    float count;
    int32_t p1, p2, p3;
};
// The handler is a plain function without a context argument, so it collects into this global. A
// test clears it before posting.
std::vector<Posted> g_posted;
void Record(int32_t from, float count, int32_t p1, int32_t p2, int32_t p3) {
    g_posted.push_back({from, count, p1, p2, p3});
}
} // namespace

TEST_F(CommandTest, NoticeIsPostedFromTheCommand) {
    Tree tree = Build();
    ASSERT_NE(tree.a, nullptr);
    g_posted.clear();
    LwkCreateSimpleNotice();
    LwkSetSimpleNoticeHandlerS(&Record);
    LwkSpangleCommand cmd = Cmd(3, 0, 4, 5, 6);
    LwkExecuteSpangleCommand(tree.a, &cmd, -1);
    // Flushed while the handler is still set, so that a notice waiting for delivery reaches
    // Record.
    LwkFlushSimpleNoticesS();
    // The handler and the service are taken down before the checks, so a failed assertion cannot
    // leave them active for later tests.
    LwkSetSimpleNoticeHandlerS(nullptr);
    LwkDestroySimpleNotice();
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].from, 3);
    EXPECT_EQ(g_posted[0].count, 0.0f);
    // The three parameters come from the node id, A and B of the command, in that order.
    EXPECT_EQ(g_posted[0].p1, 4);
    EXPECT_EQ(g_posted[0].p2, 5);
    EXPECT_EQ(g_posted[0].p3, 6);
}

TEST_F(CommandTest, RandomSeedFixesTheSequence) {
    Tree tree = Build();
    ASSERT_NE(tree.a, nullptr);
    auto draws = [] {
        std::vector<int32_t> v;
        for (int i = 0; i < 8; ++i) {
            v.push_back(LwkRandomI(100000));
        }
        return v;
    };
    // With node id 0 the command takes A as a fixed seed.
    LwkSpangleCommand seed = Cmd(12, 0, 0, 1234, 0);
    LwkExecuteSpangleCommand(tree.a, &seed, -1);
    EXPECT_EQ(LwkIsRandomFixed(), 1u);
    std::vector<int32_t> first = draws();
    // Running the same record again restarts the sequence; without that, the next eight draws
    // would carry on from where the first eight stopped.
    LwkExecuteSpangleCommand(tree.a, &seed, -1);
    EXPECT_EQ(draws(), first) << "the same seed repeats the sequence";
    LwkSpangleCommand other = Cmd(12, 0, 0, 4321, 0);
    LwkExecuteSpangleCommand(tree.a, &other, -1);
    EXPECT_NE(draws(), first);
    LwkSpangleCommand clock = Cmd(12, 0, 1, 0, 0);
    LwkExecuteSpangleCommand(tree.a, &clock, -1);
    EXPECT_EQ(LwkIsRandomFixed(), 0u) << "a non-zero node id returns to time seeding";
}
