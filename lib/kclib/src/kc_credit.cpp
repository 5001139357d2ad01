/*
 * Puts the kcyCredit module behind plain integer results: most calls take its lock through a
 * Locked object, make one kcyCredit call and, where that answers a KcyStatus, translate it with
 * kcCreditMapError. The calls that take a play kind first look up its cost under the same lock.
 * The configuration checks and kcCreditDefaultConfig run without the lock.
 */
#include "kclib/kc_credit.h"

#include <mutex>

#include "kclib/kc_debug.h"
#include "kclib/kc_status.h"

namespace {

// Holds the module's lock for a scope. The destructor runs after the return expression has been
// evaluated, so the whole call is covered. Copying is deleted because a copy would unlock a second
// time.
struct Locked {
    Locked() { kcyCreditLock(); }
    ~Locked() { kcyCreditUnlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

constexpr uint32_t kKinds = 8;

// The cost of a play kind; 0 for a kind outside 0 to 7 or before start.
uint32_t CostOf(uint32_t kind) {
    // Takes no lock of its own; both callers already hold it. The kind is tested first, so the
    // cost array is never indexed beyond 7.
    KcCreditConfig config;
    if (kind >= kKinds || kcyCreditGetConfig(&config) != KCY_STATUS_OK)
        return 0;
    return config.playCost[kind];
}

} // namespace

int32_t kcCreditMapError(KcyStatus status) {
    return kcStatusFromKcy(status);
}

int32_t kcCreditInit(KcCreditConfig* config, KcCreditData* data, const KcCreditCounter* counters, uint8_t ceiling,
                     uint8_t service_limit, uint8_t players) {
    // Taken before the module is started, so the lock has to work without a prior init.
    Locked lock;
    kcDebugBanner("kcCredit Build:Feb  4 2015 02:07:40 ($Rev: 3296 $)\n");
    return kcCreditMapError(kcyCreditInit(config, data, counters, ceiling, service_limit, players));
}

int32_t kcCreditExit() {
    Locked lock;
    return kcCreditMapError(kcyCreditExit());
}

int32_t kcCreditClear() {
    Locked lock;
    return kcCreditMapError(kcyCreditClear());
}

int32_t kcCreditResetCounts(int32_t clear_credits) {
    Locked lock;
    return kcCreditMapError(kcyCreditResetCounts(clear_credits));
}

int32_t kcCreditStepConfig(KcCreditConfig* config, uint32_t kind) {
    Locked lock;
    return kcCreditMapError(kcyCreditStepConfig(config, kind));
}

int32_t kcCreditGetCoinTable(const KcCreditConfig* config, uint8_t* output) {
    Locked lock;
    return kcCreditMapError(kcyCreditGetCoinTable(config, output));
}

int32_t kcCreditGetCoinCounter(KcCreditCounter* output) {
    Locked lock;
    return kcCreditMapError(kcyCreditGetCoinCounter(output));
}

int32_t kcCreditGetConfig(KcCreditConfig* output) {
    Locked lock;
    return kcCreditMapError(kcyCreditGetConfig(output));
}

int32_t kcCreditGetCreditData(KcCreditData* output) {
    Locked lock;
    return kcCreditMapError(kcyCreditGetCreditData(output));
}

int32_t kcCreditSetCustomBonusAdder(uint32_t length, const uint8_t* table) {
    Locked lock;
    return kcCreditMapError(kcyCreditSetCustomBonusAdder(length, table));
}

// Sets only the first two modes; the last two arguments of kcyCreditSetNodeMode are fixed at 0.
int32_t kcCreditSetCoinUnits(uint32_t mode1, uint32_t mode2) {
    Locked lock;
    return kcCreditMapError(kcyCreditSetNodeMode(mode1, mode2, 0, 0));
}

int32_t kcCreditSetSwitch(uint32_t word) {
    Locked lock;
    return kcCreditMapError(kcyCreditSetSwitch(word));
}

int32_t kcCreditSetCoinInput(uint32_t node, uint32_t slots, const uint16_t* words, uint32_t switches) {
    Locked lock;
    return kcCreditMapError(kcyCreditSetCoinInput(node, slots, words, switches));
}

// The lock covers fetching the pointer, not the caller's later reads through it.
const KcCreditEvent* kcCreditGetEvent() {
    Locked lock;
    return kcyCreditGetEvent();
}

uint32_t kcCreditPopEvent() {
    Locked lock;
    return kcyCreditPopEvent_();
}

const char* kcCreditGetCreditString(uint32_t player) {
    Locked lock;
    return kcyCreditGetCreditString(player);
}

// Takes no lock itself, since kcCreditGetCreditString does.
const char* kcCreditGetCreditText(uint32_t player) {
    return kcCreditGetCreditString(player);
}

// A cost of 0 means there is nothing to ask, so the answer is 0. Kind 8 gives cost 0 and answers
// 0; kind 2 with a cost of 3 asks whether the player can pay 3.
int32_t kcCreditIsPlayable(uint32_t player, uint32_t kind) {
    Locked lock;
    const uint32_t cost = CostOf(kind);
    return cost == 0 ? 0 : kcyCreditIsPlayable_(player, cost);
}

// Passes the cost on as given, without the zero test of kcCreditIsPlayable.
int32_t kcCreditIsPlayableCost(uint32_t player, uint32_t cost) {
    Locked lock;
    return kcyCreditIsPlayable_(player, cost);
}

// Cost lookup and consumption share one lock, so no other locked call can change the configuration
// between them. A cost of 0 consumes nothing and answers 0.
int32_t kcCreditConsume(uint32_t player, uint32_t kind) {
    Locked lock;
    const uint32_t cost = CostOf(kind);
    return cost == 0 ? 0 : kcyCreditConsume_(player, cost);
}

int32_t kcCreditConsumeCost(uint32_t player, uint32_t cost) {
    Locked lock;
    return kcyCreditConsume_(player, cost);
}

int32_t kcCreditCheckCreditDataUpdate() {
    Locked lock;
    return kcyCreditCheckCreditChanged() ? 1 : 0;
}

int32_t kcCreditCheckCoinCounterUpdate() {
    Locked lock;
    return kcyCreditCheckCounterChanged() ? 1 : 0;
}

uint8_t kcCreditGetMaxCredit() {
    Locked lock;
    return kcyCreditGetMaxCredit();
}

uint8_t kcCreditGetPlayerCount() {
    Locked lock;
    return kcyCreditGetPlayerCount();
}

// Null before start. The test and the fetch share one lock, so kcCreditExit cannot run between
// them.
const uint8_t* kcCreditGetBonusPosition() {
    Locked lock;
    return kcyCreditIsInit() ? kcyCreditGetBonusPosition() : nullptr;
}

const uint8_t* kcCreditGetServiceCount() {
    Locked lock;
    return kcyCreditIsInit() ? kcyCreditGetServiceCount() : nullptr;
}

// Passes on a plain yes or no, with no status to map.
bool kcCreditIsValidData(const KcCreditConfig* config) {
    return kcyCreditIsValidConfig(config);
}

bool kcCreditIsStandardConfig(const KcCreditConfig* config) {
    return kcyCreditIsStandardConfig(config);
}

bool kcCreditIsValidCustomBonusAdder(const KcCreditConfig* config, uint32_t length, const uint8_t* table) {
    return kcyCreditIsValidCustomBonusAdder(config, length, table);
}

// A null pointer is ignored here and does not reach kcyCreditDefaultConfig.
void kcCreditDefaultConfig(KcCreditConfig* config) {
    if (config)
        kcyCreditDefaultConfig(config);
}
