#include "cabinet/jvs_mgr.h"

#include "app/my_app.h"
#include "cabinet/jvs_glue.h"

CJvsMgr* g_pJvsMgr = nullptr;

namespace {

constexpr uint32_t kPulseBits = 0x48; // reach the board for one exchange only

int32_t g_board_state = -1;

// Every module the board exchange and the bookkeeping rely on came up.
bool AllModulesUp(const ArcadeSystemData& block) {
    return block.dipsw_ok == 1 && block.hm_ok == 1 && block.eeprom_ok == 1 && block.jvs_ok == 1 &&
           block.sram_ok == 1 && block.rtc_ok == 1 && block.log_ok == 1 && block.network_ok == 1 &&
           block.master_ok == 1;
}

void Finish(CJvsMgr* mgr) {
    const ArcadeSystemData* block = OxArcadeServerGetSystemData();
    if (block->hm_ok == 1 && mgr->monitor_enabled != 0) {
        mgr->monitor_enabled = 0;
    }
    const ArcadeNextProcess next = {2, nullptr}; // start the game program again
    while (OxArcadeServerFinish(&next) == 3) {
    }
}

} // namespace

void JvsMgr_Init() {
    if (g_pJvsMgr == nullptr) {
        g_pJvsMgr = new CJvsMgr();
    }
    g_pJvsMgr->output_word = 0;
    g_pJvsMgr->latched_output_word = 0;
    OxArcadeServerInit();
    while (OxArcadeServerGetPhase() != ARCADE_PHASE_PREINIT_DONE) {
    }
}

void JvsMgr_DebugInit() {}

void JvsMgr_StartArcadeInit() {
    OxArcadeServerStart();
}

int JvsMgr_IsArcadeInitDone() {
    if (!IsAppInitialized() || OxArcadeServerGetPhase() != ARCADE_PHASE_READY) {
        return 0;
    }
    MarkPlatformReady();
    return 1;
}

void JvsMgr_CheckStaticInfo() {
    // The platform's static information is not read in this build, so the region check never
    // raises a board state.
}

void JvsMgr_Receive() {
    if (g_pJvsMgr != nullptr) {
        ++g_pJvsMgr->receive_count;
    }
    OxArcadeServerReceive();
}

int JvsMgr_RequestOutput() {
    if (ArcadeMgr_GetSystemData() == nullptr) {
        return 0;
    }
    // With every module up the latched word would join node 0's request here; no node exists yet.
    return 0;
}

void JvsMgr_Send() {
    ArcadeSystemData* block = ArcadeMgr_GetSystemData();
    uint32_t word = 0;
    if (g_pJvsMgr != nullptr) {
        ++g_pJvsMgr->send_count;
        if (block != nullptr) {
            word = g_pJvsMgr->output_word;
        }
    }
    OxArcadeServerSend();
    if (g_pJvsMgr != nullptr) {
        g_pJvsMgr->latched_output_word = word;
        if (block != nullptr) {
            g_pJvsMgr->output_word &= ~kPulseBits;
        }
    }
}

void JvsMgr_Exit() {
    if (g_pJvsMgr == nullptr) {
        return;
    }
    Finish(g_pJvsMgr);
    delete g_pJvsMgr;
    g_pJvsMgr = nullptr;
}

void JvsMgr_InitCredit(int32_t credit_limit) {
    // The credit engine is started over the board's coin nodes; with no node found (node count 0)
    // there is nothing to assign, and the engine itself comes with the platform library.
    (void)credit_limit;
}

void JvsMgr_InitHardwareMonitor() {
    // Runs only when the hardware-monitor module came up, which it does not in this build: the
    // manager's monitor fields stay 0.
}

ArcadeSystemData* ArcadeMgr_GetSystemData() {
    ArcadeSystemData* block = OxArcadeServerGetSystemData();
    return AllModulesUp(*block) ? block : nullptr;
}

uint32_t ArcadeMgr_GetOptionWord() {
    return g_pJvsMgr != nullptr ? g_pJvsMgr->output_word : 0;
}

void ArcadeMgr_SetOptionWord(uint32_t word) {
    if (g_pJvsMgr != nullptr) {
        g_pJvsMgr->output_word = word;
    }
}

int32_t JvsMgr_GetBoardState() {
    return g_board_state;
}

int JvsMgr_IsBoardError() {
    return g_board_state != -1 ? 1 : 0;
}

void JvsMgr_SetReadySendCount(int32_t count) {
    OxArcadeServerSetReadySendCount(count);
}
