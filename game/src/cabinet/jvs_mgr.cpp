#include "cabinet/jvs_mgr.h"

#include "app/my_app.h"
#include "cabinet/backup_mgr.h"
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

namespace {

// Replaces the bits of `field` in the output word with `value`.
void ReplaceOutputField(uint32_t field, uint32_t value) {
    ArcadeMgr_SetOptionWord((ArcadeMgr_GetOptionWord() & ~field) | value);
}

// Bits of a switch word.
// Word bits: 0x80 node 0's test switch, 0x10000 its service switch, 0x3 the push switches.
constexpr uint32_t kSwitchPush = 0x3;
constexpr uint8_t kSystemTestBit = 0x80;
constexpr uint8_t kPlayerServiceBit = 0x40;
constexpr uint32_t kServiceShift = 10; // player bit 6 to word bit 16

// One switch word from node 0's bytes at `position` (0 current, 2 pressed, 3 released).
uint32_t SwitchWord(int position) {
    const ArcadeSystemData* block = ArcadeMgr_GetSystemData();
    if (block == nullptr) {
        return 0;
    }
    const ArcadeJvsNode& node = block->nodes[0];
    return (node.system_sw[position] & kSystemTestBit) | (block->pushsw[position] & kSwitchPush) |
           (static_cast<uint32_t>(node.player_sw[0][0][position] & kPlayerServiceBit) << kServiceShift);
}

} // namespace

void SetOutputLampPair(int a, int b) {
    ReplaceOutputField(0x90, (a != 0 ? 0x80u : 0u) | (b != 0 ? 0x10u : 0u));
}

void SetOutputField0F0FF07(uint32_t value) {
    ReplaceOutputField(~0xFF0F00F8u, value);
}

void SetOutputField800300(uint32_t value) {
    ReplaceOutputField(~0xFF7FFCFFu, value);
}

void SetOutputField700000(uint32_t value) {
    ReplaceOutputField(~0xFF8FFFFFu, value);
}

void SetOutputField3800(uint32_t value) {
    ReplaceOutputField(0x3800, value);
}

void SetOutputFieldC000(uint32_t value) {
    ReplaceOutputField(0xC000, value);
}

void SetOutputBit400(uint32_t value) {
    ReplaceOutputField(0x400, value);
}

void SetOutputBits01(int a, int b) {
    ReplaceOutputField(0x3, (a != 0 ? 2u : 0u) | (b != 0 ? 1u : 0u));
}

void SetOutputBit20(int on) {
    ReplaceOutputField(0x20, on != 0 ? 0x20u : 0u);
}

void SetOutputBit40(int on) {
    ReplaceOutputField(0x40, on != 0 ? 0x40u : 0u);
}

void SetOutputField8003(uint32_t value) {
    ReplaceOutputField(0x8003, value);
}

void SetOutputFieldE00(uint32_t value) {
    ReplaceOutputField(0xE00, value);
}

void SetOutputField7000(uint32_t value) {
    ReplaceOutputField(0x7000, value);
}

uint32_t GetSwitchWord1() {
    return SwitchWord(2);
}

uint32_t GetSwitchWord2() {
    return SwitchWord(0);
}

uint32_t GetSwitchWord3() {
    return SwitchWord(3);
}

uint32_t GetSystemByteBit7() {
    const ArcadeSystemData* block = ArcadeMgr_GetSystemData();
    return block != nullptr ? (block->dipsw >> 7) & 1u : 0u;
}

uint32_t GetSystemStatusBit0() {
    const ArcadeSystemData* block = ArcadeMgr_GetSystemData();
    return block != nullptr ? block->status & 1u : 0u;
}

uint32_t GetSystemStatusBit2() {
    const ArcadeSystemData* block = ArcadeMgr_GetSystemData();
    if (block == nullptr || BackupMgr_GetGameType() != 2) {
        return 0;
    }
    return (block->status >> 2) & 1u;
}
