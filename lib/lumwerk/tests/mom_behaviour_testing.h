// A fixture of behaviours on written trees: a forest root and a test node (id 10) that runs its
// behaviours in its update, the behaviour record in its first, state or last list.
#pragma once

#include "behaviour/lwk_momentum.h"
#include "behaviour/mom_matrix.h"
#include "behaviour/mom_writer.h"
#include "common/esc_matrix.h"
#include "common/lwk_math.h"
#include "common/lwk_sgl_writer_records.h"
#include "kernel/lwk_script.h"
#include "lwk_core_testing.h"

#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace momtest {

using namespace coretest;

constexpr float kNever = 1e9f; // a start the kernel never reaches: the tests make the behaviour
constexpr uint32_t kRunningType = 101;

// A test node that runs its behaviours in its update.
class RunningNode : public TestNode {
public:
    using TestNode::TestNode;
    uint32_t GetTypeId() override { return kRunningType; }
    void Update(LwkSpangle* s) override {
        TestNode::Update(s);
        RunMomentums();
    }
    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params) {
        return new RunningNode(parent, data, node, params);
    }
    static int32_t TypeId() { return int32_t(kRunningType); }
};

inline LwkSglWriter::Behaviour Record(uint32_t type, float start, const std::vector<uint8_t>& params,
                                      int32_t essenceIndex = -1) {
    LwkSglWriter::Behaviour b = LwkMakeBehaviour(type, 1, start, -1, params);
    b.essenceIndex = essenceIndex;
    return b;
}

// A tree of a forest root and one live test node (id 10) whose first list holds the behaviour.
class BehaviourTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        LwkRegisterStandardEssences();
        LwkRegisterStandardMomentums();
        ASSERT_TRUE(LwkRegisterSpangleType(&RunningNode::Create, &RunningNode::TypeId));
    }
    void TearDown() override {
        Clear();
        LwkDestroyScriptSystem();
        CoreTest::TearDown();
    }
    // Drops the behaviour, the tree and its data.
    void Clear() {
        m.reset();
        if (top != nullptr) {
            top->Erase();
            Frame();
            top = nullptr;
        }
        delete data;
        data = nullptr;
    }
    // Loads the file and makes its tree, dropping the one before.
    void Start(const LwkSglWriter& w) {
        Clear();
        Load(w);
        top = world->CreateFromNode(data, 0, -1);
        ASSERT_NE(top, nullptr);
    }

    enum class List { First, State, Last };
    LwkSpangle* Make(const LwkSglWriter::Behaviour& b, int matrixEssences = 0, bool inState = false) {
        return Make(b, matrixEssences, inState ? List::State : List::First);
    }
    LwkSpangle* Make(const LwkSglWriter::Behaviour& b, int matrixEssences, List list) {
        LwkSglWriter w;
        const uint32_t t = AddForestNode(w, 2, 0, 0, Forever(), "fx");
        LwkForesterParamsBlock spawn = Forever();
        spawn.perSpawn = instances;
        const uint32_t n = AddForestNode(w, kRunningType, 10, nodeFlags, spawn, "node");
        w.AddChild(t, n);
        for (int i = 0; i < matrixEssences; ++i) {
            w.AddEssence(n, ESC_MATRIX_TYPE_ID);
        }
        for (const auto& e : essences) {
            w.AddEssence(n, e.first, e.second.data(), e.second.size());
        }
        if (extraNodes) {
            extraNodes(w, t);
        }
        if (list == List::State) {
            w.SetNodeWord(n, 52, 1);
            w.AddState(n, LwkMakeState(1, 0, 0, -1, -1, {b}));
        } else if (list == List::Last) {
            w.SetLastBehaviours(n, {b});
        } else {
            w.SetFirstBehaviours(n, {b});
        }
        Start(w);
        Frame();
        Frame();
        s = top != nullptr ? top->GetFirstChild() : nullptr;
        EXPECT_NE(s, nullptr);
        if (s != nullptr) {
            s->SetTimeStep(1.0f);
        }
        return s;
    }
    const LwkSglBehaviour* FirstRecord() const { return s->GetNode()->firstBehaviours.get()->first.get(); }

    // A matrix behaviour over the tracks, made on the node.
    MomMatrix* Matrix(const std::vector<MomMatrixTrack>& tracks, int32_t target = 0,
                      int32_t essenceIndex = -1, int matrixEssences = 0) {
        Make(Record(MOM_MATRIX_TYPE_ID, kNever, MomBuildMatrixParams(target, tracks), essenceIndex),
             matrixEssences);
        m.reset(new MomMatrix(s, FirstRecord(), s->GetEssences(), s->GetEssenceCount()));
        return static_cast<MomMatrix*>(m.get());
    }
    // A behaviour of type T made by the test (not the kernel) from the first-list record of `on`.
    template <typename T> T* Build(LwkSpangle* on) {
        m.reset(new T(on, on->GetNode()->firstBehaviours.get()->first.get(), on->GetEssences(),
                      on->GetEssenceCount()));
        return static_cast<T*>(m.get());
    }
    // The node made with the record in its first list (started never by the kernel), and T on it.
    template <typename T>
    T* Own(uint32_t type, const std::vector<uint8_t>& params, int32_t essenceIndex = -1,
           int matrixEssences = 0) {
        Make(Record(type, kNever, params, essenceIndex), matrixEssences);
        return s != nullptr ? Build<T>(s) : nullptr;
    }
    // One frame of the behaviour on an identity world matrix and accumulator.
    void Step() { Step(s); }
    void Step(LwkSpangle* on) {
        std::memcpy(on->GetWorldMatrix(), LWK_IDENTITY_MATRIX, sizeof(acc));
        LwkMatrixIdentity(acc);
        changed = 0;
        m->Run(on, acc, &changed);
    }
    const float* W() const { return s->GetWorldMatrix(); }
    static void ExpectRow(const float* mtx, int row, float x, float y, float z) {
        EXPECT_NEAR(mtx[row * 4], x, 1e-3f) << "row " << row;
        EXPECT_NEAR(mtx[row * 4 + 1], y, 1e-3f) << "row " << row;
        EXPECT_NEAR(mtx[row * 4 + 2], z, 1e-3f) << "row " << row;
    }

    int32_t instances = 1; // of the node, for the next Make
    uint32_t nodeFlags = LWK_NODE_AUTO_START; // of the node, for the next Make
    // Essences of the node after its matrix essences (type, parameter block), for the next Make.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> essences;
    // Adds further nodes to the tree of the next Make (the writer and the top node's index).
    std::function<void(LwkSglWriter&, uint32_t)> extraNodes;
    LwkSpangle* top = nullptr;
    LwkSpangle* s = nullptr;
    std::unique_ptr<LwkMomentum> m;
    float acc[16];
    int32_t changed = 0;
};

} // namespace momtest
