// The I/O-board manager: one record behind a global pointer. Its free functions are the only way
// the application reaches the arcade glue: the bring-up from the staged start, the board exchange
// from the end of the frame, the credit and hardware-monitor set-up, and the shutdown. Main thread
// only.
#pragma once

#include <cstdint>

struct ArcadeSystemData;
struct ArcadeJvsNode;

class CJvsMgr {
public:
    uint32_t send_count = 0;
    uint32_t receive_count = 0;
    uint32_t output_word = 0;
    uint32_t latched_output_word = 0; // its low three bytes go to the board
    uint32_t caution_flag = 0;
    uint32_t monitor_enabled = 0;
};

// Null before JvsMgr_Init and after JvsMgr_Exit.
extern CJvsMgr* g_pJvsMgr;

// Program entry: creates the manager when there is none, zeroes the output words and runs the
// glue's pre-initialisation.
void JvsMgr_Init();
// An empty step of the logged initialisation.
void JvsMgr_DebugInit();
// Arms the bring-up.
void JvsMgr_StartArcadeInit();
// 0 unless the application is initialised and the bring-up has finished; then marks the
// platform ready and answers 1.
int JvsMgr_IsArcadeInitDone();
// Reads the platform's region byte; board state 2 when it is 8. Without the platform's static
// information nothing changes.
void JvsMgr_CheckStaticInfo();
// Raises the receive count and takes the board's replies.
void JvsMgr_Receive();
// Appends the latched output word to the board request; 0 without the system-data block.
int JvsMgr_RequestOutput();
// Once a frame after the picture is shown: raises the send count, steps the glue and latches the
// output word.
void JvsMgr_Send();
// Finishes the platform, deletes the manager and clears the global.
void JvsMgr_Exit();
// Credit engine set-up with the credit ceiling, from the CREDIT and BACKUP records; the coin
// units follow the node count. Writes the CREDIT record unless it was unreadable at bring-up.
void JvsMgr_InitCredit(int32_t credit_limit);
// Hardware-monitor set-up (thresholds 75 and 70), only when the monitor module is up.
void JvsMgr_InitHardwareMonitor();
// Once a frame after JvsMgr_Receive: 1 when monitoring is off here or all is well; 0 for a
// monitor error (board state 1) or a caution flag seen at start-up (board state 0).
int JvsMgr_CheckHardwareMonitor();
// Node record `index` of the system-data block, or null when the block is withheld.
ArcadeJvsNode* JvsMgr_GetNode(int index);

// The system-data block, or null unless every platform module came up.
ArcadeSystemData* ArcadeMgr_GetSystemData();
uint32_t ArcadeMgr_GetOptionWord();
void ArcadeMgr_SetOptionWord(uint32_t word);
// -1 (no board problem) or the board state the error screen shows.
int32_t JvsMgr_GetBoardState();
// 1 when the board state is not -1. Board states: 0 a caution flag at start-up, 1 a monitor
// error, 2 the region byte reads 8, 4 the exchange error rate latched, 5 the bring-up failed on a
// board, 6 the bus found no board. Without a JVS device no state is set.
int JvsMgr_IsBoardError();

// The output setters: each replaces one field of the output word (ArcadeMgr_GetOptionWord) and
// keeps the rest; values are or-ed in after the field is cleared, so callers pass values inside
// the field. Nothing without the manager.
void SetOutputLampPair(int a, int b);       // 0x80 when a, 0x10 when b
void SetOutputField0F0FF07(uint32_t value); // the bits outside 0xFF0F00F8
void SetOutputField800300(uint32_t value);  // the bits outside 0xFF7FFCFF
void SetOutputField700000(uint32_t value);  // the bits outside 0xFF8FFFFF
void SetOutputField3800(uint32_t value);
void SetOutputFieldC000(uint32_t value);
void SetOutputBit400(uint32_t value);
void SetOutputBits01(int a, int b); // 2 when a, 1 when b
void SetOutputBit20(int on);
void SetOutputBit40(int on);
void SetOutputField8003(uint32_t value);
void SetOutputFieldE00(uint32_t value);
void SetOutputField7000(uint32_t value);

// Cabinet switches from the system-data block; each answers 0 without it (ArcadeMgr_GetSystemData).
// The three words share one layout: 0x80 node 0's test switch, 0x10000 its service switch, bits 0
// and 1 the two push switches; word 1 as pressed this frame, word 2 as held, word 3 as released
// this frame.
uint32_t GetSwitchWord1();
uint32_t GetSwitchWord2();
uint32_t GetSwitchWord3();
// Bit 7 of the DIP switches.
uint32_t GetSystemByteBit7();
// Bit 0 of the block's status word.
uint32_t GetSystemStatusBit0();
// Bit 2 of the block's status word when the cabinet's game type is 2, else 0.
uint32_t GetSystemStatusBit2();

// Tests: the number of JvsMgr_Send calls the bring-up takes after JvsMgr_StartArcadeInit (3 by
// default, at least 3).
void JvsMgr_SetReadySendCount(int32_t count);

// Tests: sets the board state (-1 clears it).
void JvsMgr_SetBoardStateForTests(int32_t state);
