// A forest player loading arbitrary effect data and running a few frames of its four steps, with
// Stop, Replay, Unload, loop mode and pause steered by the input's first word; a tree of the
// forest is erased behind the player's back now and then, as spangle commands do. Destroying the
// player gives back every framework heap byte.
//
// Inputs whose spawn schedules ask for more than a handful of spangles per spawn, or for a repeat
// interval below one frame, are skipped: their catch-up loops are long by design.
#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "common/lwk_heap.h"
#include "common/lwk_sgl_data.h"
#include "kernel/fzk_play_forester.h"
#include "kernel/lwk_core.h"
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

constexpr int kFrames = 6;
constexpr int kMaxLive = 2048;

int g_live = 0;

class FuzzSpangle : public lwkfuzz::MatrixSpangle {
public:
    FuzzSpangle(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                const LwkSpangleCreateParams* params)
        : MatrixSpangle(&g_live, parent, data, node, params) {}
    void Update(LwkSpangle*) override { UpdateWorldMatrix(); }
};

LwkSpangle* MakeFuzzSpangle(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                            const LwkSpangleCreateParams* params) {
    if (g_live >= kMaxLive) {
        return nullptr;
    }
    return new FuzzSpangle(parent, data, node, params);
}

LwkHeapTrace* g_heap = nullptr;

bool SetUp() {
    g_heap = lwkfuzz::StartKernelOnRecordingDevice(32u << 20);
    LwkRegisterSpangleType(MakeFuzzSpangle, Id<7>);
    LwkRegisterSpangleType(MakeFuzzSpangle, Id<10>);
    LwkRegisterSpangleType(MakeFuzzSpangle, Id<150>);
    return true;
}

bool SchedulesAreSmall(const void* bytes, size_t size) {
    std::vector<uint32_t> storage(size / 4 + 1, 0);
    std::memcpy(storage.data(), bytes, size);
    LwkSglDataControl data(storage.data(), nullptr, size);
    if (data.IsFailed()) {
        return true; // the player refuses it itself
    }
    return lwkfuzz::SchedulesAreSmall(data);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static bool ready = SetUp();
    (void)ready;
    kxfuzz::ForgetLastInput();
    if (size < 4 + 8 || size > (1u << 16)) {
        return 0;
    }
    uint32_t plan;
    std::memcpy(&plan, bytes, 4);
    const uint8_t* data = bytes + 4;
    const size_t dataSize = size - 4;
    if (!SchedulesAreSmall(data, dataSize)) {
        return 0;
    }
    const uint32_t before = g_heap->GetBytesInUse();
    {
        FzkPlayForester player(nullptr);
        Require(player.GetRoot() != nullptr);
        const int32_t first = player.Load(data, dataSize, int(plan & 1));
        const int32_t second = (plan & 2) ? player.Load(data, dataSize, 0) : -1;
        player.SetLoop(int32_t((plan >> 2) & 1));
        for (int frame = 0; frame < kFrames; ++frame) {
            const uint32_t op = (plan >> (4 + 4 * frame)) & 0xF;
            switch (op) {
            case 1:
                player.Play(-1);
                break;
            case 2:
                player.Stop(first);
                break;
            case 3:
                player.Replay(-1);
                break;
            case 4:
                player.Unload(second);
                break;
            case 5:
                player.SetPaused(!player.IsPaused());
                break;
            case 6:
                // Other code erases a tree; the player finds it gone.
                if (LwkSpangle* top = player.GetRoot()->GetFirstChild()) {
                    top->Erase();
                }
                break;
            case 7:
                player.RunFrames(2);
                break;
            case 8:
                player.Unload(-1);
                break;
            default:
                break;
            }
            player.SetTimeStep(1.0f);
            player.PreUpdate();
            player.Update();
            player.Draw(nullptr);
            if (LwkSpangleDrawManager* manager = LwkGetSpangleDrawManager()) {
                manager->Flush();
            }
            player.PostUpdate();
            LwkGetDevice()->EndFrame();
            player.IsPlayEnd(-1);
            player.AreTreesAlive(-1);
        }
        player.Stop(-1);
        player.Replay(first);
        player.Unload(-1);
    }
    Require(g_live == 0);
    Require(g_heap->GetBytesInUse() == before);
    return 0;
}
