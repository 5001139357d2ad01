/*
 * Checks how a tree of scene nodes walks its per-frame passes and keeps local, world and angle
 * data in agreement. Tracing objects attached to the nodes append each call to one shared log, so
 * a test clears the log, runs a pass on the root and compares the text with the expected order.
 * The fixture builds a fresh tree for each pass test and releases only the root, while the matrix
 * tests build their own nodes. Transform listeners are checked along the way: when they fire, how
 * often and in what order.
 */
#include "scene/scene_node.h"
#include "scene/scene_obj.h"

#include "zerith/ze_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Records every pass call as "<name>.<call>"; counts its destruction.
class TraceObj : public SceneObj {
public:
    TraceObj(const char* name, Log* log, int* deaths = nullptr) : SceneObj(name), m_log(log), m_deaths(deaths) {}
    ~TraceObj() override {
        if (m_deaths) {
            ++*m_deaths;
        }
    }
    void Prepare() override { Record("Prepare"); }
    void PreUpdate() override { Record("PreUpdate"); }
    void Play() override {
        Record("Play");
        if (onPlay) {
            onPlay(this);
        }
    }
    void PostUpdate() override { Record("PostUpdate"); }
    void OnTransform() override { Record("OnTransform"); }
    void PreDraw() override { Record("PreDraw"); }
    void Draw() override { Record("Draw"); }
    void PostDraw() override { Record("PostDraw"); }
    void LateUpdate() override { Record("LateUpdate"); }
    // Logs before forwarding. The base call has to stay, because GetNode() in the onPlay hook
    // depends on the node recorded there.
    void SetNode(SceneNode* node) override {
        Record(node ? "SetNode" : "SetNode(none)");
        SceneObj::SetNode(node);
    }

    // Empty by default. When set, it runs in the middle of the update walk, after "Play" is logged
    // and before the children are visited, so it can change the tree or a position during the
    // pass.
    std::function<void(TraceObj*)> onPlay;

private:
    void Record(const char* call) { m_log->push_back(GetName() + "." + call); }
    Log* m_log;
    int* m_deaths;
};

class CountedNode : public SceneNode {
public:
    // The counter is written without a null check, unlike the one in TraceObj, so it must be a
    // valid pointer that outlives the node.
    explicit CountedNode(int* deaths) : m_deaths(deaths) {}
    ~CountedNode() override { ++*m_deaths; }

private:
    int* m_deaths;
};

// Makes a node under the parent carrying a tracing object; the node's reference stays with the
// parent (none is kept for a node with a parent).
struct Tree {
    // Objects and nodes keep pointers to these three members, so the tree must be released before
    // this struct goes away.
    Log log;
    int objDeaths = 0;
    int nodeDeaths = 0;

    SceneNode* Add(SceneNode* parent, const char* name, TraceObj** obj = nullptr) {
        SceneNode* node = new CountedNode(&nodeDeaths);
        node->InitWithMatrix(parent, nullptr);
        TraceObj* o = new TraceObj(name, &log, &objDeaths);
        node->AttachObject(o);
        if (obj) {
            *obj = o;
        }
        // Drops the creator's reference and leaves the node's own as the only one. A pointer
        // handed out through obj is therefore borrowed and lasts only as long as the node keeps
        // the object.
        o->Release();
        if (parent) {
            node->Release();
        }
        return node;
    }
};

// Elements 12 to 14 are the translation row; the identity supplies the rest, including the 1 in
// element 15.
ZeMatrix Translation(float x, float y, float z) {
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

void ExpectMatrixNear(const ZeMatrix& a, const ZeMatrix& b) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(a.m[i], b.m[i], 1e-4f) << "element " << i;
    }
}

// root -> a -> (a1 -> a1x), b: a three-level tree.
class ScenePass : public ::testing::Test {
protected:
    void SetUp() override {
        root = t.Add(nullptr, "root");
        a = t.Add(root, "a");
        a1 = t.Add(a, "a1");
        t.Add(a1, "a1x");
        b = t.Add(root, "b");
        // Attaching logs a "SetNode" entry for each object, which would otherwise stand in front
        // of the first pass a test compares.
        t.log.clear();
    }
    void TearDown() override {
        // Runs before the fixture's members are destroyed, so the log and counters in t are still
        // there when the destructors use them.
        if (root) {
            root->Release();
        }
    }
    Tree t;
    SceneNode* root = nullptr;
    SceneNode* a = nullptr;
    SceneNode* a1 = nullptr;
    SceneNode* b = nullptr;
};

// The node's pass names are not the object's call names: PreUpdate calls Prepare, and PostUpdate
// calls OnTransform. Update and Draw wrap the children, so a.PostUpdate comes only after a1x and
// a1 have finished, yet before b starts.
TEST_F(ScenePass, EachPassCallsItsObjectsInTreeOrder) {
    struct Case {
        const char* pass;
        void (SceneNode::*run)();
        Log expected;
    };
    const std::vector<Case> cases = {
        {"PreUpdate", &SceneNode::PreUpdate, {"root.Prepare", "a.Prepare", "a1.Prepare", "a1x.Prepare", "b.Prepare"}},
        {"Update",
         &SceneNode::Update,
         {"root.PreUpdate", "root.Play", "a.PreUpdate", "a.Play", "a1.PreUpdate", "a1.Play", "a1x.PreUpdate",
          "a1x.Play", "a1x.PostUpdate", "a1.PostUpdate", "a.PostUpdate", "b.PreUpdate", "b.Play", "b.PostUpdate",
          "root.PostUpdate"}},
        {"PostUpdate",
         &SceneNode::PostUpdate,
         {"root.OnTransform", "a.OnTransform", "a1.OnTransform", "a1x.OnTransform", "b.OnTransform"}},
        {"Draw",
         &SceneNode::Draw,
         {"root.PreDraw", "root.Draw", "a.PreDraw", "a.Draw", "a1.PreDraw", "a1.Draw", "a1x.PreDraw", "a1x.Draw",
          "a1x.PostDraw", "a1.PostDraw", "a.PostDraw", "b.PreDraw", "b.Draw", "b.PostDraw", "root.PostDraw"}},
        {"LateUpdate",
         &SceneNode::LateUpdate,
         {"root.LateUpdate", "a.LateUpdate", "a1.LateUpdate", "a1x.LateUpdate", "b.LateUpdate"}},
    };
    for (const Case& c : cases) {
        t.log.clear();
        (root->*c.run)();
        EXPECT_EQ(t.log, c.expected) << c.pass;
    }
}

TEST_F(ScenePass, WorldMatrixIsRecomputedAfterPlayWithListenersCalledOnce) {
    TraceObj* obj = static_cast<TraceObj*>(a->GetObject());
    int calls = 0;
    ZeMatrix seen{};
    struct Listener {
        int* calls;
        ZeMatrix* seen;
        SceneNode* node;
        // Reads the world matrix from inside the notification, which proves that the new value is
        // stored before listeners are called.
        void Changed() {
            ++*calls;
            *seen = node->GetWorldMatrix();
        }
    } listener{&calls, &seen, a};
    a->AddTransformListener(SceneNode::Listener(&listener, &Listener::Changed));
    a->AddTransformListener(SceneNode::Listener(&listener, &Listener::Changed));  // equal: one entry
    EXPECT_EQ(a->GetTransformListenerCount(), 1u);
    // Moves the node during its own Play. The root's x of 10 plus the local 1 gives 11, and the
    // listener fires once although both the parent and the node moved.
    obj->onPlay = [](TraceObj* self) { self->GetNode()->SetPosition(ZeVector{1.0f, 2.0f, 3.0f, 1.0f}); };
    root->SetPosition(ZeVector{10.0f, 0.0f, 0.0f, 1.0f});
    root->Update();
    EXPECT_EQ(calls, 1);
    ExpectMatrixNear(seen, Translation(11.0f, 2.0f, 3.0f));
    // The child saw its parent's new world matrix in the same pass.
    ExpectMatrixNear(a1->GetWorldMatrix(), Translation(11.0f, 2.0f, 3.0f));
    // Nothing changed: a second pass calls no listener.
    obj->onPlay = nullptr;
    root->Update();
    EXPECT_EQ(calls, 1);
}

TEST_F(ScenePass, ListenersRunInRegistrationOrder) {
    Log order;
    struct Named {
        Log* order;
        const char* name;
        void Changed() { order->push_back(name); }
    } first{&order, "first"}, second{&order, "second"}, third{&order, "third"};
    // Registered in an order that differs from their addresses' order.
    a->AddTransformListener(SceneNode::Listener(&second, &Named::Changed));
    a->AddTransformListener(SceneNode::Listener(&third, &Named::Changed));
    a->AddTransformListener(SceneNode::Listener(&first, &Named::Changed));
    // A walk with nothing changed calls no listener, so the mark is needed to make the direct
    // recompute notify.
    a->MarkWorldDirty();
    a->UpdateWorldMatrix();
    EXPECT_EQ(order, (Log{"second", "third", "first"}));
    // Removal goes by equality: a newly built delegate with the same object and method finds the
    // entry, and the others keep their order.
    a->RemoveTransformListener(SceneNode::Listener(&third, &Named::Changed));
    order.clear();
    a->MarkWorldDirty();
    a->UpdateWorldMatrix();
    EXPECT_EQ(order, (Log{"second", "first"}));
}

// Hiding a also silences a1 and a1x in Draw, while Update still reaches a1x, the deepest node.
TEST_F(ScenePass, InvisibleNodeDrawsNothingBelowItButUpdates) {
    a->SetVisible(false);
    root->Draw();
    EXPECT_EQ(t.log, (Log{"root.PreDraw", "root.Draw", "b.PreDraw", "b.Draw", "b.PostDraw", "root.PostDraw"}));
    t.log.clear();
    root->Update();
    EXPECT_NE(std::find(t.log.begin(), t.log.end(), "a1x.Play"), t.log.end());
}

TEST(SceneNodeMatrix, NewChildHasLocalTimesParentWorld) {
    SceneNode* parent = new SceneNode();
    ZeMatrix parentLocal = Translation(5.0f, 0.0f, 0.0f);
    ZeMatrixRotateYSelf(&parentLocal, 16384);  // a quarter turn, then the move
    parent->InitWithMatrix(nullptr, &parentLocal);
    // Without a parent the world is the local matrix.
    ExpectMatrixNear(parent->GetWorldMatrix(), parentLocal);

    // An earlier sibling, so that finding child at the back shows that new children are appended.
    SceneNode* first = new SceneNode();
    first->InitWithMatrix(parent, nullptr);
    SceneNode* child = new SceneNode();
    ZeMatrix local = Translation(0.0f, 0.0f, 2.0f);
    child->InitWithMatrix(parent, &local);
    ASSERT_EQ(parent->GetChildren().size(), 2u);
    EXPECT_EQ(parent->GetChildren().back().child, child);
    EXPECT_EQ(child->GetParent(), parent);
    ZeMatrix expected;
    // The order matters: local first, then parent. Swapped, the translation would come out as (5,
    // 0, 2) instead of (7, 0, 0).
    ZeMatrixMultiplyAffine(&expected, &local, &parentLocal);
    ExpectMatrixNear(child->GetWorldMatrix(), expected);
    // (0, 0, 2) turned a quarter about Y lands on x = 2, then moves by 5.
    EXPECT_NEAR(child->GetWorldMatrix().m[12], 7.0f, 1e-4f);
    EXPECT_NEAR(child->GetWorldMatrix().m[14], 0.0f, 1e-4f);
    child->Release();
    first->Release();
    parent->Release();
}

TEST(SceneNodeMatrix, PositionRotationAndLocalMatrixStayInStep) {
    struct Case {
        const char* what;
        ZeVector position;
        // Angles count 65536 steps to a full turn, so 8192 is 45 degrees and 65000 equals -536.
        ZeVector3i rotation;
    };
    const std::vector<Case> cases = {
        {"origin", {0.0f, 0.0f, 0.0f, 1.0f}, {0, 0, 0}},
        {"moved only", {1.0f, -2.0f, 3.5f, 1.0f}, {0, 0, 0}},
        {"turned about Y", {4.0f, 0.0f, 0.0f, 1.0f}, {0, 8192, 0}},
        {"turned about all axes", {-1.0f, 2.0f, 0.5f, 1.0f}, {2000, 12000, 65000}},
    };
    for (const Case& c : cases) {
        // Lives on the stack, so it is never released; dropping the last reference would delete
        // it.
        SceneNode node;
        node.InitWithMatrix(nullptr, nullptr);
        node.SetRotation(c.rotation);
        node.SetPosition(c.position);  // keeps the angles
        ZeMatrix expected;
        ZeMatrixIdentity(&expected);
        ZeMatrixTranslateSelf(&expected, &c.position);
        // The rotation is applied ahead of the translation already in the matrix, so the
        // translation row keeps the case's position.
        ZeMatrixRotateYXZSelf(&expected, c.rotation.x, c.rotation.y, c.rotation.z);
        ExpectMatrixNear(node.GetLocalMatrix(), expected);
        // The setters change the local side only and leave the world marked stale until a pass or
        // UpdateWorldMatrix recomputes it.
        EXPECT_TRUE(node.IsWorldDirty()) << c.what;

        // Back through the matrix: position is the translation row with w = 1, angles within a step.
        SceneNode other;
        other.InitWithMatrix(nullptr, nullptr);
        other.SetLocalMatrix(expected);
        const ZeVector& p = other.GetPosition();
        EXPECT_NEAR(p.x, c.position.x, 1e-5f) << c.what;
        EXPECT_NEAR(p.y, c.position.y, 1e-5f) << c.what;
        EXPECT_NEAR(p.z, c.position.z, 1e-5f) << c.what;
        EXPECT_EQ(p.w, 1.0f) << c.what;
        const ZeVector3i& r = other.GetRotation();
        auto close = [](int32_t got, int32_t want) {
            // Compares modulo a full turn, allowing two steps either way. Got -536 for 65000 gives
            // -65536, which masks to 0; got 64999 gives -1, which masks to 0xFFFF and passes the
            // second test.
            int32_t d = (got - want) & 0xFFFF;
            return d <= 2 || d >= 0xFFFE;
        };
        EXPECT_TRUE(close(r.x, c.rotation.x)) << c.what << " x " << r.x;
        EXPECT_TRUE(close(r.y, c.rotation.y)) << c.what << " y " << r.y;
        EXPECT_TRUE(close(r.z, c.rotation.z)) << c.what << " z " << r.z;
    }
}

}  // namespace
