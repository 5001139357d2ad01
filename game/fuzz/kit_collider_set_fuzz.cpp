// Background collider set bytes: the reader's checks, the placement, then a segment and a sweep
// query through the registered set.
#include "scene/char_collision_kit.h"

#include "rovane/rv_task.h"

#include <cstddef>
#include <cstdint>

namespace {

class Root : public RvTask {
public:
    explicit Root(RvTaskSystem* system) : RvTask(system) {}
};

// The function-local statics are built in order on the first call, system then root then manager,
// and each later call returns that same manager.
CBgColliMgr* Manager() {
    static RvTaskSystem* system = new RvTaskSystem();
    static Root* root = new Root(system);
    static CBgColliMgr* mgr = CBgColliMgr::Create(root);
    return mgr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CBgColliMgr* mgr = Manager();
    ZeMatrix placement;
    ZeMatrix identity;
    ZeMatrixIdentity(&identity);
    ZeMatrixRotateY(&placement, &identity, 0x1234);
    uint32_t key = 0;
    if (!mgr->AddSetFromData(data, size, 1, 1, placement, true, &key)) {
        return 0;
    }
    CBgColliMgr::Hit hit{};
    // Steps of three give codes 0, 3, 6, 9 and 12; both queries write to the same hit.
    for (int code = 0; code < 13; code += 3) {
        (void)mgr->SegmentQuery(ZeVector3{0.0f, 100.0f, 0.0f}, ZeVector3{0.0f, -100.0f, 0.0f}, code, &hit);
        (void)mgr->SweepQuery(ZeVector3{-50.0f, 1.0f, 3.0f}, ZeVector3{50.0f, -1.0f, -3.0f}, 0.5f, code, &hit, true);
    }
    // The manager outlives this input, so a set left registered would still be there when the next
    // input's queries run.
    mgr->RemoveSet(key);
    return 0;
}
