// The arcade glue: one module with static state that brings the cabinet platform up in a fixed
// order, keeps the result in one system-data block and exchanges packets with the I/O board once
// a frame. This build runs the phases and the bring-up states with no platform module behind
// them: every module flag stays clear, no board is found, and the bring-up finishes after a
// settable number of send steps. Main thread only.
#pragma once

#include "kclib/kc_sysdata.h"

#include <cstdint>

// One I/O node's record in the system-data block (the part of it this build keeps). Each switch
// byte comes as four bytes: current, previous, pressed, released.
struct ArcadeJvsNode {
    uint8_t address;            // 1..31; 0 = record not in use
    uint8_t system_sw[4];       // bit 7: test switch
    uint8_t player_sw[2][3][4]; // player 0 byte 0, bit 6: service switch
};
constexpr int kArcadeJvsNodes = 31;

// The system-data block (the part of it this build fills).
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
    ArcadeJvsNode nodes[kArcadeJvsNodes];
    int32_t coin_node[2]; // node feeding credit coin unit 1 and 2; 0 = none
    uint32_t backup_ok;
    uint8_t credit[KC_SYSDATA_CREDIT_SIZE]; // the CREDIT record (configuration from byte 8); zero until filled
    uint32_t backup_dirty;                  // also holds the credit display's coin watch
    uint32_t status; // the system status word; the game reads bits 0 and 2
};

// What the launcher runs after the program (handed over at exit).
struct ArcadeNextProcess {
    int32_t code; // 2: the game again
    const char* text;
};

// Phases.
constexpr int32_t ARCADE_PHASE_NONE = 0;
constexpr int32_t ARCADE_PHASE_PREINIT = 1;
constexpr int32_t ARCADE_PHASE_PREINIT_DONE = 2;
constexpr int32_t ARCADE_PHASE_READY = 3;

// Phase 1, the pre-initialisation, then phase 2.
void OxArcadeServerInit();
// Clears the block; opens the switches and the event log (none here). 0.
int ArcadePreInit();
// Arms the bring-up: its state becomes 1.
void OxArcadeServerStart();
// Before phase 3: one bring-up step, and phase 3 once it finishes. In phase 3: the board exchange.
void OxArcadeServerSend();
// In phase 3 only: the board's replies and the backup flush; 0, or -1 when the flush failed.
int OxArcadeServerReceive();
// One bring-up step: 1 busy, 0 finished, -1 finished with a board failure. Before
// OxArcadeServerStart it answers 1 and changes nothing.
int ArcadeInit();
// Stores the next-process data, then ArcadeExit: 0 done, 3 try again, -1 given up.
int OxArcadeServerFinish(const ArcadeNextProcess* next);
int ArcadeExit();
// Stores the raw push-switch bits.
void OxArcadeServerSetPushSwitches(uint8_t bits);

// The block, whatever the module flags say (tests fill it through this address).
ArcadeSystemData* OxArcadeServerGetSystemData();
int32_t OxArcadeServerGetPhase();
// The bring-up state: 0 before OxArcadeServerStart, then 1, 2, 3; it stays 3 once finished.
int32_t OxArcadeServerGetInitState();
const ArcadeNextProcess* OxArcadeServerGetNextProcess();

// Tests: the number of send steps the bring-up takes from OxArcadeServerStart to phase 3 (3 by
// default; fewer than 3 counts as 3, one step per bring-up state). A bring-up under way takes the
// new count for the steps it has left.
void OxArcadeServerSetReadySendCount(int32_t count);
