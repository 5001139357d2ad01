/*
 * Drives the arcade glue for the application and turns what it reports into a board state.
 * Start-up runs JvsMgr_Init, JvsMgr_StartArcadeInit, then JvsMgr_Send once a frame until
 * JvsMgr_IsArcadeInitDone answers 1; credit and hardware-monitor set-up need the records and flags
 * that bring-up leaves behind. Output setters edit one pending word, which JvsMgr_Send latches and
 * JvsMgr_RequestOutput packs for the board. Most readers go through ArcadeMgr_GetSystemData, which
 * withholds the block until every module it checks is up. The manager record, the board state and
 * the glue's block are shared without locking, so all calls belong on one thread.
 */
#include "cabinet/jvs_mgr.h"

#include "app/my_app.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/jvs_glue.h"
#include "kclib/kc_backup.h"
#include "kclib/kc_credit.h"
#include "kclib/kc_dipsw.h"
#include "kclib/kc_hm.h"
#include "kclib/kc_lib.h"
#include "kclib/kc_sysdata.h"
#include "oxmere/ox_debug.h"
#include "platform/windows_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

CJvsMgr* g_pJvsMgr = nullptr;

namespace {

// JvsMgr_Send clears these bits from the pending word once it has taken its copy, so a caller has
// to set them again for another pulse. SetOutputBit40 drives one of them.
constexpr uint32_t kPulseBits = 0x48; // reach the board for one exchange only

constexpr char kMarkerPath[] = "C:\\Users\\AppUser\\gametest";
constexpr uint8_t kRegionBoardState2 = 8;
constexpr int32_t kErrorTemperature = 75;
constexpr int32_t kCautionTemperature = 70;
constexpr uint8_t kCreditServiceLimit = 9;
constexpr uint8_t kCreditPlayers = 2;

// The last writer wins: no state outranks another, and a healthy frame does not put it back to -1.
// JvsMgr_Init resets it, JvsMgr_Exit does not.
int32_t g_board_state = -1;
bool g_init_done_seen = false;

// Creates the marker anew (it must not exist), with read access, and closes it at once.
bool CreateMarker() {
    std::string host;
    if (!plat::WindowsPathToHost(kMarkerPath, &host)) {
        return false;
    }
    std::error_code error;
    // A failure here is not checked, because the open below fails too when the directory is
    // missing.
    std::filesystem::create_directories(std::filesystem::path(host).parent_path(), error);
    // O_EXCL makes a marker left from an earlier run count as a failure, so Finish then prints its
    // warning and carries on.
    const int fd = open(host.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

// Every module the board exchange and the bookkeeping rely on came up.
bool AllModulesUp(const ArcadeSystemData& block) {
    return block.dipsw_ok == 1 && block.hm_ok == 1 && block.eeprom_ok == 1 && block.jvs_ok == 1 &&
           block.sram_ok == 1 && block.rtc_ok == 1 && block.log_ok == 1 && block.network_ok == 1 &&
           block.master_ok == 1;
}

// Order matters: the monitor is switched off while its module is still up, and the credit engine
// is closed before the glue shuts the platform down.
void Finish(CJvsMgr* mgr) {
    const ArcadeSystemData* block = OxArcadeServerGetSystemData();
    if (block->hm_ok == 1 && mgr->monitor_enabled != 0) {
        uint32_t enabled = 0;
        if (kcHmIsEnable(&enabled) == 0 && enabled != 0) {
            kcHmSetDisable();
        }
        mgr->monitor_enabled = 0;
    }
    kcCreditExit();
    // The marker stays for the launcher; it is never deleted here.
    if (!CreateMarker()) {
        OxPrintWarning("Can not create C:\\Users\\AppUser\\gametest\n");
    }
    // The next process is always the game program again.
    const ArcadeNextProcess next = {2, nullptr};
    int result = 0;
    // 3 means the shutdown has to be called again, so this blocks until it answers done or given
    // up.
    while ((result = OxArcadeServerFinish(&next)) == 3) {
    }
    if (result == -1) {
        OxPrintWarning("CJvsMgr::Finish: OxArcadeServerFinish() returns KC_LIB_STATUS_NG\n");
    }
}

} // namespace

void JvsMgr_Init() {
    if (g_pJvsMgr == nullptr) {
        g_pJvsMgr = new CJvsMgr();
    }
    g_pJvsMgr->output_word = 0;
    g_pJvsMgr->latched_output_word = 0;
    g_board_state = -1;
    g_init_done_seen = false;
    OxArcadeServerInit();
    // The body steps nothing; the loop relies on OxArcadeServerInit having brought the phase to
    // this value.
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
    // Judged once only, so that polling this function later cannot overwrite a state set since,
    // such as 4 from JvsMgr_Receive. A result of -1 takes precedence: with no nodes as well, the
    // state is 5, not 6.
    if (!g_init_done_seen) {
        g_init_done_seen = true;
        const ArcadeSystemData* block = OxArcadeServerGetSystemData();
        if (OxArcadeServerGetInitResult() == -1) {
            g_board_state = 5;
        } else if (block->jvs_ok == 1 && block->node_count <= 0) {
            g_board_state = 6; // the bus set-up failed or found no board
        }
    }
    return 1;
}

void JvsMgr_CheckStaticInfo() {
    uint8_t region = 0;
    if (kcLibGetStaticInfoByte(&region) == 0 && region == kRegionBoardState2) {
        g_board_state = 2;
    }
}

void JvsMgr_Receive() {
    if (g_pJvsMgr != nullptr) {
        ++g_pJvsMgr->receive_count;
    }
    // Compares the rate before and after the exchange to catch the moment it turns high. The glue
    // holds it high until restart, so state 4 is set once and not again each frame.
    const int high_before = JvsIsErrorRateHigh();
    // The result can be dropped because the glue retries a failed backup flush on the next frame.
    OxArcadeServerReceive();
    if (high_before == 0 && JvsIsErrorRateHigh() == 1) {
        g_board_state = 4;
    }
}

int JvsMgr_RequestOutput() {
    ArcadeSystemData* block = ArcadeMgr_GetSystemData();
    if (block == nullptr || g_pJvsMgr == nullptr) {
        return 0;
    }
    const uint32_t word = g_pJvsMgr->latched_output_word;
    // Lowest byte first: a word of 0x123456 goes out as 0x56, 0x34, 0x12, and bits 24 to 31 are
    // never sent.
    const uint8_t bytes[3] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                              static_cast<uint8_t>(word >> 16)};
    // Record 0 holds the highest address, equal to the node count, so with two boards the outputs
    // go to address 2.
    return kcJvspReqGeneralOutput(&block->nodes[0].request, 3, bytes);
}

void JvsMgr_Send() {
    // Fetched once, before the glue is stepped, because that step may bring up the last module.
    // Both tests below then agree, and pulse bits are cleared only in a frame that also latched
    // them.
    ArcadeSystemData* block = ArcadeMgr_GetSystemData();
    uint32_t word = 0;
    if (g_pJvsMgr != nullptr) {
        ++g_pJvsMgr->send_count;
        if (block != nullptr) {
            word = g_pJvsMgr->output_word;
        }
    }
    uint8_t push = 0;
    // The switches are read by request and later result. With nothing pending a first request is
    // made; a finished one is stored and followed by the next; any other answer leaves the last
    // stored bits in place.
    const int32_t push_result = kcDipswGetPushswResult(&push, 0);
    if (push_result == KC_DIPSW_ERR_NOT_PENDING) {
        kcDipswRequestGetPushsw();
    } else if (push_result == 0) {
        OxArcadeServerSetPushSwitches(static_cast<uint8_t>(push & 0x3));
        kcDipswRequestGetPushsw();
    }
    OxArcadeServerSend();
    if (g_pJvsMgr != nullptr) {
        // Latched only after the glue's step, so a request built during that step still carries
        // the previous frame's word.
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
    // Must precede the delete, since it reads and clears the manager's monitor flag. The null test
    // above makes a second call do nothing.
    Finish(g_pJvsMgr);
    delete g_pJvsMgr;
    g_pJvsMgr = nullptr;
}

namespace {

// Writes the CREDIT record unless it could not be read at bring-up.
void WriteCreditRecord(ArcadeSystemData* block) {
    if (OxArcadeServerIsRecordHeld(KC_SYSDATA_RECORD_CREDIT) == 0) {
        ArcadePlatformWriteRecord(KC_SYSDATA_RECORD_CREDIT, block->credit);
    }
}

} // namespace

void JvsMgr_InitCredit(int32_t credit_limit) {
    // Takes the block straight from the glue, so credits are set up even when some module failed
    // and ArcadeMgr_GetSystemData would answer null.
    ArcadeSystemData* block = OxArcadeServerGetSystemData();
    // Points into the block itself, so it stays valid when the defaults are written over the
    // record below.
    auto* config = reinterpret_cast<KcCreditConfig*>(block->credit + KC_SYSDATA_CREDIT_CONFIG);
    if (!kcCreditIsValidData(config)) {
        kcSysDataSetDefaultCredit(block->credit);
        WriteCreditRecord(block);
    }
    const int32_t result =
        kcCreditInit(config, reinterpret_cast<KcCreditData*>(block->backup + KC_SYSDATA_BACKUP_CREDIT),
                     reinterpret_cast<const KcCreditCounter*>(block->backup + KC_SYSDATA_BACKUP_COUNTER),
                     static_cast<uint8_t>(credit_limit), kCreditServiceLimit, kCreditPlayers);
    if (result != 0) {
        OxPrintWarning("Error kcCreditInit!! %d\n", result);
    }
    // With one board, node 1 feeds the first coin unit. With two or more, node 2 feeds the first
    // and node 1 the second, so a third board feeds none. With no board or an unreadable count,
    // neither branch runs.
    if (block->node_count == 1) {
        kcCreditSetCoinUnits(0x20, 0);
        block->coin_node[0] = 1;
    } else if (block->node_count >= 2) {
        kcCreditSetCoinUnits(0x10, 0x11);
        block->coin_node[0] = 2;
        block->coin_node[1] = 1;
    }
    kcCreditResetCounts(0);
    kcCreditCheckCreditDataUpdate();
    // Copies the configuration the engine ended up with back into the record, so that the write
    // below stores what is in use.
    kcCreditGetConfig(config);
    WriteCreditRecord(block);
}

void JvsMgr_InitHardwareMonitor() {
    if (g_pJvsMgr == nullptr || OxArcadeServerGetSystemData()->hm_ok != 1) {
        return;
    }
    if (kcHmGetCautionFlag(&g_pJvsMgr->caution_flag) != 0) {
        OxPrintWarning("Error Failed to get caution flag.\n");
    }
    if (g_pJvsMgr->caution_flag != 0) {
        kcHmResetCautionFlag(); // the manager keeps its copy set
    }
    if (kcHmSetThreshold(kErrorTemperature, kCautionTemperature) != 0) {
        OxPrintWarning("Error Failed to set threshold.\n");
        return;
    }
    if (kcHmSetEnable() != 0) {
        OxPrintWarning("Error Failed to enable hardware monitor.\n");
        return;
    }
    // Reached only when thresholds and enabling both succeeded; otherwise
    // JvsMgr_CheckHardwareMonitor keeps answering 1 and Finish leaves the monitor alone.
    g_pJvsMgr->monitor_enabled = 1;
}

int JvsMgr_CheckHardwareMonitor() {
    if (g_pJvsMgr == nullptr || g_pJvsMgr->monitor_enabled == 0) {
        return 1;
    }
    if (kcHmUpdate(0) == KC_HM_RESULT_ERROR) {
        kcHmResetCautionFlag();
        g_board_state = 1;
        return 0;
    }
    // The manager's copy is not cleared, so a caution seen at start-up answers 0 on every frame
    // and sets state 0 again over any other state. A monitor error is tested first and wins within
    // its own frame.
    if (g_pJvsMgr->caution_flag != 0) {
        g_board_state = 0;
        return 0;
    }
    return 1;
}

ArcadeJvsNode* JvsMgr_GetNode(int index) {
    ArcadeSystemData* block = ArcadeMgr_GetSystemData();
    if (block == nullptr || index < 0 || index >= kArcadeJvsNodes) {
        return nullptr;
    }
    // The index is checked against the table size, not the node count, so a record may be unused;
    // its address is then 0.
    return &block->nodes[index];
}

ArcadeSystemData* ArcadeMgr_GetSystemData() {
    ArcadeSystemData* block = OxArcadeServerGetSystemData();
    // The flags are tested on every call, so callers should fetch the pointer afresh and expect
    // null during bring-up.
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

void JvsMgr_SetBoardStateForTests(int32_t state) {
    g_board_state = state;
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
    // With a word of 0x95, field 0x90 and value 0x10, clearing leaves 0x05 and the result is 0x15.
    // A value bit outside the field would be set and stay set.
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
    // All three sources use the same index order, so one position serves them all. Test, service
    // and the first push switch together give 0x80 | 0x10000 | 0x1 = 0x10081.
    return (node.system_sw[position] & kSystemTestBit) | (block->pushsw[position] & kSwitchPush) |
           (static_cast<uint32_t>(node.player_sw[0][0][position] & kPlayerServiceBit) << kServiceShift);
}

} // namespace

void SetOutputLampPair(int a, int b) {
    ReplaceOutputField(0x90, (a != 0 ? 0x80u : 0u) | (b != 0 ? 0x10u : 0u));
}

// The mask is 0xF0FF07, which covers the fields of several other setters, 0x700000 and 0xC000
// among them. Call it before those, or it clears what they set.
void SetOutputField0F0FF07(uint32_t value) {
    ReplaceOutputField(~0xFF0F00F8u, value);
}

void SetOutputField800300(uint32_t value) {
    ReplaceOutputField(~0xFF7FFCFFu, value);
}

void SetOutputField700000(uint32_t value) {
    ReplaceOutputField(~0xFF8FFFFFu, value);
}

// Shares bits 0x3000 with SetOutputField7000 and 0x800 with SetOutputFieldE00, so the later call
// decides them.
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

// Covers both bits of SetOutputBits01 and the upper bit of SetOutputFieldC000, and so replaces
// what they set.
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
