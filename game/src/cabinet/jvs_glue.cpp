#include "cabinet/jvs_glue.h"

#include <cstring>

namespace {

constexpr int32_t kDefaultReadySendCount = 3;
constexpr int32_t kMinReadySendCount = 3; // one step for each bring-up state

ArcadeSystemData g_block;
int32_t g_phase = ARCADE_PHASE_NONE;
int32_t g_init_state = 0;
int32_t g_init_steps = 0; // bring-up steps since OxArcadeServerStart
int32_t g_ready_send_count = kDefaultReadySendCount;
ArcadeNextProcess g_next_process = {0, nullptr};
uint8_t g_raw_pushsw = 0;

// The board exchange over the node records: no node answers in this build.
void JvsSend() {}

int ArcadeBackupFlush() {
    g_block.backup_dirty = 0;
    return 0;
}

} // namespace

void OxArcadeServerInit() {
    g_phase = ARCADE_PHASE_PREINIT;
    ArcadePreInit();
    g_phase = ARCADE_PHASE_PREINIT_DONE;
}

int ArcadePreInit() {
    std::memset(&g_block, 0, sizeof(g_block));
    g_raw_pushsw = 0;
    return 0;
}

void OxArcadeServerStart() {
    g_init_state = 1;
    g_init_steps = 0;
}

int ArcadeInit() {
    switch (g_init_state) {
    case 1: // open the memories and the board bus
        ++g_init_steps;
        g_init_state = 2;
        return 1;
    case 2: // bus set-up: busy until the last step but one
        ++g_init_steps;
        if (g_init_steps < g_ready_send_count - 1) {
            return 1;
        }
        g_init_state = 3;
        return 1;
    case 3: // nodes and the remaining modules; without a board bus no node is counted
        ++g_init_steps;
        return 0;
    default:
        return 1;
    }
}

void OxArcadeServerSend() {
    if (g_phase != ARCADE_PHASE_READY) {
        if (ArcadeInit() == 1) {
            return;
        }
        g_phase = ARCADE_PHASE_READY;
    }
    JvsSend();
}

int OxArcadeServerReceive() {
    if (g_phase != ARCADE_PHASE_READY) {
        return 0;
    }
    return ArcadeBackupFlush();
}

int OxArcadeServerFinish(const ArcadeNextProcess* next) {
    if (next != nullptr) {
        g_next_process = *next;
    }
    return ArcadeExit();
}

int ArcadeExit() {
    // No platform module came up, so none has to be shut down.
    g_phase = ARCADE_PHASE_NONE;
    g_init_state = 0;
    g_init_steps = 0;
    return 0;
}

void OxArcadeServerSetPushSwitches(uint8_t bits) {
    g_raw_pushsw = bits;
}

ArcadeSystemData* OxArcadeServerGetSystemData() {
    return &g_block;
}

int32_t OxArcadeServerGetPhase() {
    return g_phase;
}

int32_t OxArcadeServerGetInitState() {
    return g_init_state;
}

const ArcadeNextProcess* OxArcadeServerGetNextProcess() {
    return &g_next_process;
}

void OxArcadeServerSetReadySendCount(int32_t count) {
    g_ready_send_count = count < kMinReadySendCount ? kMinReadySendCount : count;
}
