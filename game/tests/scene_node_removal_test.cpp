#include "scene/scene_node.h"
#include "scene/scene_obj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

class TraceObj : public SceneObj {
public:
    TraceObj(const char* name, Log* log, int* deaths) : SceneObj(name), m_log(log), m_deaths(deaths) {}
    ~TraceObj() override {
        ++*m_deaths;
        m_log->push_back(GetName() + ".~");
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
    void Draw() override { Record("Draw"); }
    void SetNode(SceneNode* node) override {
        Record(node ? "SetNode" : "SetNode(none)");
        SceneObj::SetNode(node);
    }
    std::function<void(TraceObj*)> onPlay;

private:
    void Record(const char* call) { m_log->push_back(GetName() + "." + call); }
    Log* m_log;
    int* m_deaths;
};

class CountedNode : public SceneNode {
public:
    explicit CountedNode(int* deaths) : m_deaths(deaths) {}
    ~CountedNode() override { ++*m_deaths; }

private:
    int* m_deaths;
};

bool Has(const Log& log, const std::string& entry) { return std::find(log.begin(), log.end(), entry) != log.end(); }

class SceneRemoval : public ::testing::Test {
protected:
    SceneNode* Add(SceneNode* parent, const char* name, TraceObj** obj = nullptr) {
        SceneNode* node = new CountedNode(&nodeDeaths);
        node->InitWithMatrix(parent, nullptr);
        TraceObj* o = new TraceObj(name, &log, &objDeaths);
        node->AttachObject(o);
        if (obj) {
            *obj = o;
        }
        o->Release();
        if (parent) {
            node->Release();
        }
        return node;
    }
    void SetUp() override {
        root = new SceneNode();
        root->InitWithMatrix(nullptr, nullptr);
    }
    void TearDown() override { root->Release(); }

    Log log;
    int objDeaths = 0;
    int nodeDeaths = 0;
    SceneNode* root = nullptr;
};

TEST_F(SceneRemoval, NodeKilledByItsOwnPlayGoesWithItsSubtreeInTheSamePass) {
    TraceObj* victim = nullptr;
    SceneNode* a = Add(root, "a", &victim);
    SceneNode* a1 = Add(a, "a1");
    Add(a1, "a1x");
    Add(a, "a2");
    Add(root, "b");
    victim->onPlay = [](TraceObj* self) { EXPECT_NE(self->DetachFromScene(), nullptr); };
    log.clear();
    root->Update();
    for (const char* skipped : {"a.PostUpdate", "a1.PreUpdate", "a1.Play", "a1.PostUpdate", "a1x.PreUpdate",
                                "a1x.Play", "a2.PreUpdate", "a2.Play"}) {
        EXPECT_FALSE(Has(log, skipped)) << skipped;
    }
    EXPECT_TRUE(Has(log, "b.Play"));
    // All four nodes and objects are gone before the pass returns; b stays.
    EXPECT_EQ(nodeDeaths, 4);
    EXPECT_EQ(objDeaths, 4);
    EXPECT_EQ(root->GetChildren().size(), 1u);
    // The dying object was told it left its node.
    EXPECT_TRUE(Has(log, "a.SetNode(none)"));
    // A detached object cannot remove itself again.
    TraceObj loose("loose", &log, &objDeaths);
    loose.Grab();  // lives on the stack: never let a release delete it
    EXPECT_EQ(loose.DetachFromScene(), nullptr);
}

TEST_F(SceneRemoval, RemovedChildIsSkippedThenFreedByTheNextUpdate) {
    SceneNode* a = Add(root, "a");
    Add(a, "a1");
    SceneNode* b = Add(root, "b");
    b->Grab();  // another holder
    TraceObj* remover = nullptr;
    SceneNode* c = Add(root, "c", &remover);
    (void)c;
    // a removes itself from root while the update walk runs; b is removed from outside.
    static_cast<TraceObj*>(a->GetObject())->onPlay = [root = root](TraceObj* self) {
        root->RemoveChild(self->GetNode());
    };
    root->RemoveChild(b);
    EXPECT_EQ(b->GetParent(), nullptr);
    root->RemoveChild(b);  // not listed any more as a live entry: nothing happens
    log.clear();
    root->Update();
    // a ran this pass (it removed itself during it); its entry went at the end of its own walk.
    EXPECT_TRUE(Has(log, "a.Play"));
    EXPECT_FALSE(Has(log, "b.Play"));
    EXPECT_EQ(root->GetChildren().size(), 1u);
    EXPECT_EQ(nodeDeaths, 2);  // a and a1
    EXPECT_EQ(b->GetCount(), 1);
    log.clear();
    root->Draw();
    EXPECT_EQ(log, (Log{"c.Draw"}));
    b->Release();
    EXPECT_EQ(nodeDeaths, 3);
}

TEST_F(SceneRemoval, RemoveChildDuringDrawIsSkippedByLaterPassesAndFreedByTheNextUpdate) {
    SceneNode* a = Add(root, "a");
    Add(root, "b");
    root->RemoveChild(a);  // as if from a draw call: only a mark
    log.clear();
    root->Draw();
    root->PreUpdate();
    EXPECT_EQ(log, (Log{"b.Draw", "b.Prepare"}));
    EXPECT_EQ(nodeDeaths, 0);
    EXPECT_EQ(root->GetChildren().size(), 2u);
    root->Update();
    EXPECT_EQ(nodeDeaths, 1);
    EXPECT_EQ(root->GetChildren().size(), 1u);
}

TEST_F(SceneRemoval, AttachCases) {
    SceneNode* node = Add(root, "n");
    TraceObj* old = static_cast<TraceObj*>(node->GetObject());
    old->Grab();
    // Re-attaching the attached object changes nothing: not released, not told anything.
    log.clear();
    node->AttachObject(old);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(old->GetCount(), 2);
    EXPECT_EQ(old->GetNode(), node);
    // A new object: the old one is told and released before the new one is told.
    TraceObj* fresh = new TraceObj("fresh", &log, &objDeaths);
    node->AttachObject(fresh);
    EXPECT_EQ(log, (Log{"n.SetNode(none)", "fresh.SetNode"}));
    EXPECT_EQ(old->GetCount(), 1);
    EXPECT_EQ(old->GetNode(), nullptr);
    EXPECT_EQ(fresh->GetCount(), 2);
    fresh->Release();
    // An object already moved to another node is not told to leave it.
    SceneNode* other = Add(root, "other");
    other->AttachObject(fresh);
    log.clear();
    TraceObj* third = new TraceObj("third", &log, &objDeaths);
    node->AttachObject(third);
    third->Release();
    EXPECT_EQ(log, (Log{"third.SetNode"}));
    EXPECT_EQ(fresh->GetNode(), other);
    old->Release();
    EXPECT_EQ(objDeaths, 2);  // old and "other"'s first object
}

TEST_F(SceneRemoval, DestroyingTheTreeFreesEverythingOnce) {
    SceneNode* a = Add(root, "a");
    Add(a, "a1");
    SceneNode* b = Add(root, "b");
    root->RemoveChild(b);  // marked entries are released too
    root->Release();
    root = new SceneNode();
    EXPECT_EQ(nodeDeaths, 3);
    EXPECT_EQ(objDeaths, 3);
}

}  // namespace
