// kcCredit: the public face of the credit engine (kcy_credit.h). Every operation holds the
// engine's lock for its whole run, so the credit display's consume and the I/O board glue's
// coin counting never interleave.
//
// Contract
// - Result codes: 0, -2 bad argument, -3 not initialised, -4 already initialised, -1 other.
//   Value operations answer 0, null or false before kcCreditInit.
// - Play kinds are 0 to 7 (their cost is the configuration's); another kind is not playable
//   and consumes nothing.
// - Pointers answered point into the engine's state and stay valid until the next call of the
//   same operation; callers copy what they need at once.
// - Thread safe.
#pragma once

#include <cstdint>

#include "kclib/kcy_credit.h"

int32_t kcCreditInit(KcCreditConfig* config, KcCreditData* data, const KcCreditCounter* counters, uint8_t ceiling,
                     uint8_t service_limit, uint8_t players);
int32_t kcCreditExit();
int32_t kcCreditClear();
int32_t kcCreditResetCounts(int32_t clear_credits);
int32_t kcCreditStepConfig(KcCreditConfig* config, uint32_t kind);
int32_t kcCreditGetCoinTable(const KcCreditConfig* config, uint8_t* output);
int32_t kcCreditGetCoinCounter(KcCreditCounter* output);
int32_t kcCreditGetConfig(KcCreditConfig* output);
int32_t kcCreditGetCreditData(KcCreditData* output);
int32_t kcCreditSetCustomBonusAdder(uint32_t length, const uint8_t* table);
// The modes of I/O board nodes 1 and 2: 0x10 + p sends every chute to player p, 0x20 + p chute
// k to player p + k, 0 declares no node.
int32_t kcCreditSetCoinUnits(uint32_t mode1, uint32_t mode2);
int32_t kcCreditSetSwitch(uint32_t word);
int32_t kcCreditSetCoinInput(uint32_t node, uint32_t slots, const uint16_t* words, uint32_t switches);
int32_t kcCreditMapError(KcyStatus status);

const KcCreditEvent* kcCreditGetEvent();
uint32_t kcCreditPopEvent();
const char* kcCreditGetCreditString(uint32_t player);
const char* kcCreditGetCreditText(uint32_t player);
int32_t kcCreditIsPlayable(uint32_t player, uint32_t kind);
int32_t kcCreditIsPlayableCost(uint32_t player, uint32_t cost);
int32_t kcCreditConsume(uint32_t player, uint32_t kind);
int32_t kcCreditConsumeCost(uint32_t player, uint32_t cost);
int32_t kcCreditCheckCreditDataUpdate();
int32_t kcCreditCheckCoinCounterUpdate();
uint8_t kcCreditGetMaxCredit();
uint8_t kcCreditGetPlayerCount();
const uint8_t* kcCreditGetBonusPosition();
const uint8_t* kcCreditGetServiceCount();
bool kcCreditIsValidData(const KcCreditConfig* config);
// The default configuration: shared credit, one service credit each, 1 coin 1 credit, costs 1.
void kcCreditDefaultConfig(KcCreditConfig* config);
bool kcCreditIsStandardConfig(const KcCreditConfig* config);
bool kcCreditIsValidCustomBonusAdder(const KcCreditConfig* config, uint32_t length, const uint8_t* table);
