// The arcade glue: one module with static state that brings the cabinet platform up in a fixed
// order, keeps the result in one system-data block, exchanges packets with the I/O board once a
// frame, feeds the board's coins into the credit engine and writes the engine's state back to
// backup memory. Main thread only.
//
// Records read at bring-up follow the backup callers' rule: only a record whose copies are both
// damaged (-23, -24) is replaced by its default and written back; a record that could not be
// read (a storage failure, retried twice, or misuse) gets its default in memory only and is
// never written in this run.
#pragma once

#include "kclib/kc_sysdata.h"

#include <cstdint>

#include "kclib/kc_jvsp.h"
#include "kclib/kc_sysdata.h"
#include "kclib/kcy_credit.h"
#include "kclib/kcy_timer.h"

struct KcEepromTimeout;

// Analog and rotary inputs: current, previous and delta (current - previous, 16-bit wrap).
struct ArcadeJvsChannel {
    uint16_t current;
    uint16_t previous;
    uint16_t delta;
};

// One I/O node's record in the system-data block. Each switch byte comes as four bytes: current,
// previous, pressed, released.
struct ArcadeJvsNode {
    uint8_t address;            // 1..31; 0 = record not in use
    KcJvsNodeInfo info;         // identification and function list read at bring-up
    uint8_t system_sw[4];       // bit 7: test switch
    uint8_t player_sw[2][3][4]; // player 0 byte 0, bit 6: service switch
    ArcadeJvsChannel analog[8];
    ArcadeJvsChannel rotary[4];
    uint32_t request_pending; // a request was sent and its reply not yet taken
    KcyTimerTime send_stamp;
    KcJvspRequest request;
    KcJvspAck reply;
};
constexpr int kArcadeJvsNodes = 31;
constexpr int kArcadeHistorySize = 600;

// The system-data block.
struct ArcadeSystemData {
    uint32_t dipsw_ok; // module flags: 1 when the module came up
    uint8_t dipsw;
    uint8_t pushsw[4]; // current, previous, pressed, released
    uint32_t hm_ok;
    uint32_t eeprom_ok;
    uint32_t jvs_ok;
    uint32_t sram_ok;
    uint32_t rtc_ok;
    uint32_t log_ok;
    uint32_t network_ok;
    uint32_t master_ok;
    int32_t node_count; // negative when the count could not be read
    ArcadeJvsNode nodes[kArcadeJvsNodes]; // record i holds address (node count - i)
    int32_t fail_run;                     // consecutive failed exchanges
    int32_t history_index;                // next slot of the history
    uint32_t history[kArcadeHistorySize]; // 1 a failed exchange, 0 a good one
    int32_t coin_node[2]; // node feeding credit coin unit 1 and 2; 0 = none
    uint32_t backup_ok;
    // The platform's system-data records (their fields from byte 8 on).
    uint8_t static_record[KC_SYSDATA_STATIC_SIZE];
    uint8_t network_eth0[KC_SYSDATA_NETWORK_SIZE];
    uint8_t network_eth1[KC_SYSDATA_NETWORK_SIZE];
    uint8_t backup[KC_SYSDATA_SRAM_RECORD_SIZE]; // credit data at 8, coin counters at 72
    uint8_t credit[KC_SYSDATA_CREDIT_SIZE]; // the CREDIT record (configuration from byte 8); zero until filled
    uint32_t backup_dirty;                  // also holds the credit display's coin watch
    uint32_t status; // the system status word; the game reads bits 0 and 2
};

// What the launcher runs after the program (handed over at exit).
struct ArcadeNextProcess {
    int32_t code; // 2: the game again
    const char* text;
};

// The credit engine's pending event as the glue holds it; kind 0 = empty.
struct ArcadeCreditEvent {
    uint32_t kind;
    uint32_t unit;
    uint32_t slot;
    uint32_t amount;
};

// Phases.
constexpr int32_t ARCADE_PHASE_NONE = 0;
constexpr int32_t ARCADE_PHASE_PREINIT = 1;
constexpr int32_t ARCADE_PHASE_PREINIT_DONE = 2;
constexpr int32_t ARCADE_PHASE_READY = 3;

// Phase 1, the pre-initialisation, then phase 2.
void OxArcadeServerInit();
// Clears the block; opens the DIP switches and the event log. 0.
int ArcadePreInit();
// Arms the bring-up: its state becomes 1.
void OxArcadeServerStart();
// Before phase 3: one bring-up step, and phase 3 once it finishes. In phase 3: the board sends.
void OxArcadeServerSend();
// In phase 3 only: push-switch edges, the board's replies, the next input requests, the credit
// events and the backup flush; 0, or -1 when the flush failed (it is retried next frame).
int OxArcadeServerReceive();
// One bring-up step: 1 busy, 0 finished, -1 finished with a board failure. Before
// OxArcadeServerStart it answers 1 and changes nothing.
int ArcadeInit();
// Stores the next-process data, then ArcadeExit: 0 done, 3 try again, -1 given up.
int OxArcadeServerFinish(const ArcadeNextProcess* next);
int ArcadeExit();
// 1 when more than 9 exchanges in a row failed or 60 of the last 600 did. Once it holds the
// history stops changing, so it holds until restart.
int JvsIsErrorRateHigh();
// Stores the raw push-switch bits.
void OxArcadeServerSetPushSwitches(uint8_t bits);
// The result the bring-up ended with: 0, or -1 for a board failure (1 while it runs).
int32_t OxArcadeServerGetInitResult();
// 1 when the CREDIT (record 1) or BACKUP (record 6) record could not be read at bring-up: it is
// not written in this run.
int OxArcadeServerIsRecordHeld(uint32_t record_id);

// The block, whatever the module flags say (tests fill it through this address).
ArcadeSystemData* OxArcadeServerGetSystemData();
int32_t OxArcadeServerGetPhase();
// The bring-up state: 0 before OxArcadeServerStart, then 1, 2, 3; it stays 3 once finished.
int32_t OxArcadeServerGetInitState();
const ArcadeNextProcess* OxArcadeServerGetNextProcess();
const ArcadeCreditEvent* OxArcadeServerGetCreditEvent();

// The platform calls the glue makes, replaceable by tests. Packet building, the credit engine
// and the timer are always the library's own.
struct ArcadePlatformCalls {
    int32_t (*dipsw_init)();
    int32_t (*dipsw_get_dipsw)(uint8_t*);
    int32_t (*dipsw_get_pushsw)(uint8_t*);
    int32_t (*log_init)();
    int32_t (*eeprom_init)(const KcEepromTimeout*);
    int32_t (*jvs_init)(int32_t);
    int32_t (*jvs_setup_bus)();
    int32_t (*jvs_get_node_count)();
    int32_t (*jvs_send)(const KcJvspRequest*);
    int32_t (*jvs_receive)(const KcJvspRequest*, KcJvspAck*);
    int32_t (*sram_init)();
    int32_t (*backup_init)();
    int32_t (*record_read)(const KcBackupRecord*, void*);
    int32_t (*record_write)(const KcBackupRecord*, void*);
    int32_t (*hm_init)();
    int32_t (*rtc_init)();
    int32_t (*network_init)();
    int32_t (*master_init)();
    int32_t (*network_exit)();
    int32_t (*jvs_exit)();
    int32_t (*dipsw_exit)();
    int32_t (*log_exit)();
    int32_t (*rtc_exit)();
    int32_t (*hm_exit)();
    int32_t (*backup_exit)();
    int32_t (*sram_exit)();
    int32_t (*eeprom_exit)();
    int32_t (*master_exit)(int32_t, const char*);
    void (*sleep_ms)(uint32_t);
    int32_t (*save_app_history)(const char*, uint8_t); // 0 unchanged, 1 another id, 2 another value
};
// Writes system-data record `record_id` from `buffer` through the calls below.
int32_t ArcadePlatformWriteRecord(uint32_t record_id, void* buffer);
// The calls in use (the library's, or a test's).
const ArcadePlatformCalls& ArcadePlatformCurrentCalls();
// The library's own calls.
const ArcadePlatformCalls& ArcadePlatformLibraryCalls();
// Tests: replaces the calls (null puts the library's back).
void OxArcadeServerSetPlatformCalls(const ArcadePlatformCalls* calls);

// Tests: the least number of send steps the bring-up takes from OxArcadeServerStart to phase 3
// (3 by default; fewer than 3 counts as 3): the bus set-up step reports busy until then.
void OxArcadeServerSetReadySendCount(int32_t count);
