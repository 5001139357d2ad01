// Builds spangle trees from arbitrary spangle data and runs a few frames of all five passes on
// the recording device. Every tree is made twice: as tree tops that their cores fill, and by
// hand from the node links with the lists and states built at once. Destroying the trees and the
// data gives back every framework heap byte.
//
// Inputs whose spawn schedules ask for more than a handful of spangles per spawn, or for a
// repeat interval below one frame, are skipped: their catch-up loops are long by design.
#include "behaviour/lwk_momentum.h"
#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "common/lwk_heap.h"
#include "common/lwk_sgl_data.h"
#include "kernel/lwk_core.h"
#include "kernel/lwk_draw_manager.h"
#include "kernel/lwk_kernel.h"
#include "kernel/lwk_registry.h"
#include "kernel/lwk_spangle.h"
#include "kernel/lwk_tree.h"

#include "kx_fuzz_support.h"
#include "lwk_fuzz_spangles.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using kxfuzz::Require;
using lwkfuzz::Id;

constexpr int kMaxBuilt = 512;
constexpr int kMaxDepth = 48;
constexpr int kFrames = 4;
constexpr int kMaxTrees = 4;

int g_live = 0;

// A drawing type stand-in: owns a world matrix, updates it and runs its behaviours.
class FuzzSpangle : public lwkfuzz::MatrixSpangle {
public:
    FuzzSpangle(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                const LwkSpangleCreateParams* params)
        : MatrixSpangle(&g_live, parent, data, node, params) {}
    void Update(LwkSpangle*) override {
        UpdateWorldMatrix();
        RunMomentums();
    }
    void Draw(LwkSpangle*, LwkSpangleSortManager*, void*) override {
        float p[3] = {0, 0, 0};
        GetPosition(p);
        m_sum += p[0] + p[1] + p[2];
    }

private:
    float m_sum = 0.0f;
};

LwkSpangle* MakeFuzzSpangle(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                            const LwkSpangleCreateParams* params) {
    if (g_live >= 4 * kMaxBuilt) {
        return nullptr;
    }
    return new FuzzSpangle(parent, data, node, params);
}

// A behaviour that moves its spangle, and, as its parameter block's first word says, asks for a
// state or erases the spangle.
class FuzzMomentum : public LwkMomentum {
public:
    FuzzMomentum(LwkSpangle* s, const LwkSglBehaviour* r, LwkSglDataControl* data) : LwkMomentum(s, r) {
        const void* p = r->params.get();
        if (p && data && data->ContainsRange(p, 8)) {
            std::memcpy(m_words, p, sizeof m_words);
        }
    }
    uint32_t GetTypeId() override { return 50; }
    void Apply(LwkSpangle* s, float* m, int32_t* changed) override {
        m[12] += 1.0f;
        *changed = 1;
        switch (m_words[0] & 3) {
        case 1:
            s->RequestStateById(m_words[1]);
            break;
        case 2:
            s->RequestState(s->GetParent(), -1, m_words[1], -1);
            break;
        case 3:
            if (m_words[1] & 1) {
                s->Erase();
            }
            break;
        default:
            break;
        }
    }
    static LwkMomentum* Create(LwkSpangle* s, const LwkSglBehaviour* r, LwkEssence**, int32_t) {
        return new FuzzMomentum(s, r, s ? s->GetData() : nullptr);
    }

private:
    int32_t m_words[2] = {0, 0};
};

LwkHeapTrace* g_heap = nullptr;

bool SetUp() {
    g_heap = lwkfuzz::StartKernelOnRecordingDevice(32u << 20);
    LwkRegisterSpangleType(MakeFuzzSpangle, Id<7>);
    LwkRegisterSpangleType(MakeFuzzSpangle, Id<10>);
    LwkRegisterSpangleType(MakeFuzzSpangle, Id<150>);
    LwkRegisterSpangleType(MakeFuzzSpangle, Id<2600>);
    LwkRegisterMomentumType(FuzzMomentum::Create, Id<50>);
    return true;
}

int g_built = 0;

void BuildByHand(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node, int depth) {
    for (; node && g_built < kMaxBuilt && depth < kMaxDepth; node = node->nextSibling.get()) {
        LwkSpangleFactory factory = LwkFindSpangleFactory(node->typeId);
        if (!factory) {
            continue;
        }
        LwkSpangleCreateParams params;
        params.instance = g_built;
        LwkSpangle* s = factory(parent, data, node, &params);
        ++g_built;
        if (s) {
            BuildByHand(s, data, node->firstChild.get(), depth + 1);
        }
    }
}

void RunFrames(LwkSpangle* forest) {
    for (int frame = 0; frame < kFrames; ++frame) {
        forest->PrepareTree(nullptr);
        forest->UpdateTree(nullptr);
        forest->DrawTree(nullptr, nullptr, nullptr);
        if (LwkSpangleDrawManager* manager = LwkGetSpangleDrawManager()) {
            manager->Flush();
        }
        forest->PostUpdateTree(nullptr);
        forest->SweepTree();
        LwkGetDevice()->EndFrame();
    }
    // The finders over whatever is left.
    LwkSpangle* first = forest->GetFirstChild();
    if (first) {
        first->CollectByNodeId(-1);
        first->FindByNodeId(1);
        first->CountInTree(-1, -1);
        first->GetTreeName();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static bool ready = SetUp();
    (void)ready;
    kxfuzz::ForgetLastInput();
    if (size < 32 || size > (1u << 16)) {
        return 0;
    }
    uint32_t before = g_heap->GetBytesInUse();
    {
        std::vector<uint32_t> storage(size / 4 + 1, 0);
        std::memcpy(storage.data(), bytes, size);
        auto* data = new LwkSglDataControl(storage.data(), nullptr, size);
        Require(data != nullptr);
        if (!data->IsFailed() && lwkfuzz::SchedulesAreSmall(*data)) {
            auto* forest = new SglRoot(nullptr, nullptr, nullptr, nullptr);
            Require(forest != nullptr);
            int32_t trees = LwkSglGetTreeCount(data);
            for (int32_t t = 0; t < trees && t < kMaxTrees; ++t) {
                forest->CreateFromNode(data, t, -1);
            }
            g_built = 0;
            for (int32_t t = 0; t < trees && t < kMaxTrees; ++t) {
                BuildByHand(forest, data, LwkSglGetTree(data, t), 0);
            }
            RunFrames(forest);
            delete forest;
            Require(g_live == 0);
        }
        delete data;
    }
    Require(g_heap->GetBytesInUse() == before);
    return 0;
}
