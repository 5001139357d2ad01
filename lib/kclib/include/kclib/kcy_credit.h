// kcyCredit: the credit engine: coins and service presses into credits, per-chute coin counters,
// plays paid from credits, and the events of the credit display and the I/O board glue.
//
// Contract
// - One static state behind one recursive lock, made on first use; every operation without a
//   trailing underscore takes it for its whole run, the underscore bodies expect the caller to
//   hold it (kcyCreditLock / kcyCreditUnlock).
// - The configuration is fixed from kcyCreditInit to kcyCreditExit. Credits never pass the
//   ceiling (sums are made in int, clamped, then stored); fractions are dropped at every start
//   and resynchronisation.
// - Coin words are the I/O board's 16-bit counters: a word with a status bit (14 or 15), new or
//   old, is not counted, and only the low 4 bits of a difference count, so at most 15 coins are
//   seen between two readings.
// - Event codes (1 coin without a whole credit, 2 credits added) queue up to 15, the rest are
//   dropped. Event records: {1, node, slot, amount}: reduce the node's coin counter by the amount;
//   {2, mask}: pulse the coin meters in the mask once.
// - Thread safe.
#pragma once

#include <cstdint>

#include "kclib/kc_status.h"

struct KcCreditConfig {
    uint8_t individual;     // 0 shared credit, 1 one credit per player
    uint8_t serviceEach;    // with individual credit, a service credit goes to one player only
    uint8_t freePlay;
    uint8_t chute1Units;    // coin units per coin on even chutes (every chute with individual credit)
    uint8_t chute2Units;    // coin units per coin on odd chutes with shared credit
    uint8_t bonusUnits;     // one extra unit every this many units, 0 for none
    uint8_t unitsPerCredit;
    uint8_t playCost[8];    // credits one play of kind 0 to 7 costs
    uint8_t reserved[17];
};
static_assert(sizeof(KcCreditConfig) == 32, "the coin configuration is 32 bytes");

struct KcCreditPlayer {
    uint8_t credit;
    uint8_t fraction; // coin units toward the next credit
};

struct KcCreditData {
    KcCreditPlayer players[8];
    uint8_t reserved[48];
};
static_assert(sizeof(KcCreditData) == 64, "the credit block is 64 bytes");

// Indexes of the coin counters.
constexpr int KC_CREDIT_COUNTER_TOTAL_COINS = 32;
constexpr int KC_CREDIT_COUNTER_COIN_CREDITS = 33;
constexpr int KC_CREDIT_COUNTER_SERVICE_CREDITS = 34;
constexpr int KC_CREDIT_COUNTER_ALL_CREDITS = 35;

struct KcCreditCounter {
    uint32_t values[36]; // coins per counter slot 0 to 7, reserved, then the totals above
};
static_assert(sizeof(KcCreditCounter) == 144, "the coin counters are 144 bytes");

struct KcCreditEvent {
    uint32_t type;
    uint32_t a;
    uint32_t b;
    uint32_t c;
};

constexpr uint32_t KC_CREDIT_EVENT_COIN = 1;
constexpr uint32_t KC_CREDIT_EVENT_CREDIT = 2;
// Bit 30 of the switch bits: take the words as the new baseline without counting.
constexpr uint32_t KC_CREDIT_RESYNCHRONISE = 0x40000000u;

extern int32_t kcyCreditReportLevel;

void kcyCreditLock();
void kcyCreditUnlock();

KcyStatus kcyCreditInit(KcCreditConfig* config, KcCreditData* data, const KcCreditCounter* counters,
                        uint8_t ceiling, uint8_t service_limit, uint8_t players);
KcyStatus kcyCreditExit();
bool kcyCreditIsInit();
KcyStatus kcyCreditClear();
KcyStatus kcyCreditResetCounts(int32_t clear_credits);
// 0 no credit, 1 some but less than the cost, 2 enough (always in free play).
int32_t kcyCreditIsPlayable(uint32_t player, uint32_t cost);
int32_t kcyCreditIsPlayable_(uint32_t player, uint32_t cost);
// 1 when the cost was taken (or free play), else 0.
int32_t kcyCreditConsume(uint32_t player, uint32_t cost);
int32_t kcyCreditConsume_(uint32_t player, uint32_t cost);
KcyStatus kcyCreditSetNodeMode(uint32_t mode1, uint32_t mode2, uint32_t mode3, uint32_t mode4);
KcyStatus kcyCreditSetCoinInput(uint32_t node, uint32_t slots, const uint16_t* words, uint32_t switches);
KcyStatus kcyCreditSetSwitch(uint32_t word);
// The next event record, valid until the next call, or null.
const KcCreditEvent* kcyCreditGetEvent();
uint32_t kcyCreditPopEvent();
uint32_t kcyCreditPopEvent_();
KcyStatus kcyCreditPushEvent_(uint32_t code);
// The credit text in a shared 16-byte buffer, valid until the next call; null before start, in
// free play or for a player not below the player count.
const char* kcyCreditGetCreditString(uint32_t player);
KcyStatus kcyCreditGetConfig(KcCreditConfig* output);
KcyStatus kcyCreditGetCreditData(KcCreditData* output);
KcyStatus kcyCreditGetCoinCounter(KcCreditCounter* output);
bool kcyCreditCheckCreditChanged();  // and clears the flag
bool kcyCreditCheckCounterChanged(); // and clears the flag
bool kcyCreditIsValidConfig(const KcCreditConfig* config);
bool kcyCreditIsStandardConfig(const KcCreditConfig* config);
bool kcyCreditIsValidCustomBonusAdder(const KcCreditConfig* config, uint32_t length, const uint8_t* table);
KcyStatus kcyCreditSetCustomBonusAdder(uint32_t length, const uint8_t* table);
KcyStatus kcyCreditStepConfig(KcCreditConfig* config, uint32_t kind);
// Rows for 1 to 9 coins: chute 1 credits and fraction, chute 2 credits and fraction.
KcyStatus kcyCreditGetCoinTable(const KcCreditConfig* config, uint8_t* output);
uint8_t kcyCreditGetMaxCredit();
uint8_t kcyCreditGetServiceLimit();
uint8_t kcyCreditGetPlayerCount();
const uint8_t* kcyCreditGetBonusPosition();
const uint8_t* kcyCreditGetServiceCount();
void kcyCreditDefaultConfig(KcCreditConfig* config);
