// The credit engine behind its public interface: coins of the JVS I/O nodes 1 and 2 become
// coin units on a player and, through the configuration's units per credit (with the standard
// bonus), credits; players spend credits on a play kind; coin and credit events queue for the
// credit display. Every call takes one recursive lock, made on first use, so the credit display
// and the coin feed never interleave. The texts and the credit block are copied out under it.
#pragma once

#include <cstdint>

// The coin configuration (32 bytes, system-data record 1 from offset 8).
struct KcCreditConfig {
    uint8_t individual;     // 0 shared credit (player 0), 1 each player his own
    uint8_t serviceEach;
    uint8_t freePlay;       // 1: free play
    uint8_t chute1Units;    // coin units per coin on even chutes (every chute with individual credit)
    uint8_t chute2Units;    // on odd chutes with shared credit
    uint8_t bonusUnits;     // one extra unit for every this many; 0 none
    uint8_t unitsPerCredit; // 1 to 9
    uint8_t playCost[8];    // credits per play of kind 0 to 7
    uint8_t reserved[17];
};
static_assert(sizeof(KcCreditConfig) == 32, "KcCreditConfig is 32 bytes");

// The credit block (64 bytes): per player a credit count and a fraction (units toward the next).
struct KcCreditData {
    uint8_t player[8][2];
    uint8_t reserved[48];
};
static_assert(sizeof(KcCreditData) == 64, "KcCreditData is 64 bytes");

// Event codes.
constexpr int32_t KC_CREDIT_EVENT_COIN = 1;   // a coin counted, no whole credit completed
constexpr int32_t KC_CREDIT_EVENT_CREDIT = 2; // credits added

// Starts the engine. A null or invalid configuration takes the default (an invalid one given is
// overwritten with it); a given credit block is clamped to the ceiling with its fractions cleared
// (zeroed when the default was taken). The counters are ignored. 0; -4 when started, -2 for a
// ceiling of 0 or a player count of 0 or above 8.
int32_t kcCreditInit(KcCreditConfig* config, KcCreditData* credit, void* counters, uint8_t ceiling,
                     uint8_t serviceLimit, uint8_t playerCount);
// Stops the engine and clears its state: 0, or -3 when not started.
int32_t kcCreditExit();
// Node modes of JVS nodes 1 and 2 (0x10 + p: every chute to player p; 0x20 + p: chute k to
// player p + k; 0 ends the node list). 0, or -3.
int32_t kcCreditSetCoinUnits(uint32_t mode1, uint32_t mode2);
// The coin words of node 1 or 2 (at most 8 slots; only the low 4 bits of a difference count, a
// word with bit 14 or 15 set is skipped). The first reading sets the baseline. 0; -3; -2 for
// another node, a node past the declared ones or null words.
int32_t kcCreditSetCoinInput(int32_t node, int32_t count, const uint16_t* words, uint32_t switchBits);
// 0 no credit, 1 some but less than the cost of play kind `kind` (0 to 7), 2 enough (always in
// free play); 0 when not started or for a player past the count.
int32_t kcCreditIsPlayable(int32_t player, int32_t kind);
// Takes the cost of play kind `kind`: 1 when taken (or free play), 0 otherwise (nothing taken).
int32_t kcCreditConsume(int32_t player, int32_t kind);
// The player's credit text ("3", "3 1/2", "1/2"), in a shared buffer valid until the next call;
// null when not started, in free play or for a player past the count.
const char* kcCreditGetCreditString(int32_t player);
// The next event code, or 0.
int32_t kcCreditPopEvent();
// Copies the credit block: 0; -2 for a null output; -3 when not started.
int32_t kcCreditGetCreditData(KcCreditData* out);
// The default configuration: shared credit, one service credit each, 1 coin 1 credit, costs 1.
void kcCreditDefaultConfig(KcCreditConfig* out);
