/*
 * Turns coin and service switch readings into player credits, spends those credits and keeps coin
 * counters, all in one global state behind a recursive lock. kcyCreditInit must come first, and
 * kcyCreditSetNodeMode must run before kcyCreditSetCoinInput accepts a node. Node 0 is read
 * through kcyCreditSetSwitch and the others through kcyCreditSetCoinInput; both send coins to
 * AddCoin and CountCoins, and held service switches to ServiceCheck. Results leave as polled
 * change flags, as codes in a ring read by kcyCreditPopEvent, and as separate pulse and node
 * events from kcyCreditGetEvent.
 */
#include "kclib/kcy_credit.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "kclib/kc_debug.h"
#include "kclib/kcy_timer.h"

int32_t kcyCreditReportLevel = 0;

namespace {

constexpr int kNodes = 5;      // node 0 is the cabinet's own switches
constexpr int kSlots = 8;
constexpr int kServices = 4;
constexpr int kQueue = 16;
constexpr int32_t kServiceHoldUs = 100000;
constexpr int32_t kPulseUs = 200000;

// One service switch. A press earns its credit once, after being held longer than kServiceHoldUs;
// release clears both flags and arms the next press.
struct Service {
    uint64_t pressed;
    bool held;
    bool credited;
};

struct Node {
    // For nodes 1 to 4, the last word read from each slot: the low four bits are a wrapping coin
    // count, and bit 14 or 15 stops the word from being counted. For node 0, the number of pulses
    // kcyCreditGetEvent has still to report.
    uint16_t words[kSlots];
    // Word last reported by kcyCreditGetEvent for the slot, kept so that the same bits are not
    // reported twice; 0 means none.
    uint16_t references[kSlots];
    uint32_t last_switches;
    uint64_t pulsed;
    Service services[kServices];
};

struct State {
    bool initialised;
    bool custom;
    KcCreditConfig config;
    KcCreditData data;
    KcCreditCounter counters;
    bool credit_changed;
    bool counters_changed;
    // Number of leading nodes with a non-zero mode; kcyCreditSetCoinInput refuses higher node
    // numbers.
    uint32_t node_count;
    uint32_t modes[kNodes];
    Node nodes[kNodes];
    // Ring of event codes. Equal read and write indices mean empty, so one entry stays unused and
    // at most 15 codes can wait.
    uint32_t queue[kQueue];
    uint32_t read;
    uint32_t write;
    KcCreditEvent event;
    uint8_t ceiling;
    uint8_t service_limit;
    uint8_t players;
    uint8_t custom_length;
    // Place in the current bonus run, counted in units: an index into custom_table when a custom
    // table is set, otherwise the units already paid towards the next bonus.
    uint8_t bonus_position[8];
    // Service presses credited since the last coin, held against service_limit.
    uint8_t service_count[8];
    uint8_t custom_table[32];
    char text[16];
};

State g_state;

// Recursive because locked functions call others that lock again, as kcyCreditConsume does, and
// because callers may hold kcyCreditLock around API calls. The local static is built on first use,
// so it does not depend on initialisation order between source files.
std::recursive_mutex& Lock() {
    static std::recursive_mutex lock;
    return lock;
}

using Guard = std::lock_guard<std::recursive_mutex>;

uint8_t Clamp8(int value) {
    return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// Without individual credits all players share entry 0, so code that changes a balance has to go
// through this mapping or repeat it.
KcCreditPlayer& Player(uint32_t player) {
    return g_state.data.players[g_state.config.individual ? player : 0];
}

// Drops partial credits, bonus runs and service counts but keeps whole credits. Only a lost
// fraction raises the change flag, since the other two are not part of the credit data.
void ClearRuns() {
    bool cleared = false;
    for (int p = 0; p < 8; ++p) {
        g_state.bonus_position[p] = 0;
        g_state.service_count[p] = 0;
        if (g_state.data.players[p].fraction != 0)
            cleared = true;
        g_state.data.players[p].fraction = 0;
    }
    if (cleared)
        g_state.credit_changed = true;
}

uint32_t PlayerOf(uint32_t node, uint32_t chute) {
    if (!g_state.config.individual)
        return 0;
    // Mode 0x10 + p sends all chutes of a node to player p, while 0x20 + p spreads them from p
    // upwards: mode 0x22 with chute 1 gives player 3. A result outside the configured players
    // falls back to player 0.
    const uint32_t mode = g_state.modes[node > 4 ? 1 : node];
    uint32_t player = 0;
    if ((mode & 0xF0u) == 0x10u)
        player = mode - 0x10u;
    else if ((mode & 0xF0u) == 0x20u)
        player = (mode - 0x20u) + chute;
    return player < g_state.players ? player : 0;
}

uint32_t UnitsOf(uint32_t chute) {
    // Chutes alternate between the two prices only when credit is shared; individual credit prices
    // them all by chute1Units.
    if (g_state.config.individual || chute % 2 == 0)
        return g_state.config.chute1Units;
    return g_state.config.chute2Units;
}

void Push(uint32_t code) {
    kcyCreditPushEvent_(code);
}

// One coin worth `units` on `player`; the credits it added.
int AddCoin(uint32_t player, uint32_t units) {
    if (g_state.config.freePlay)
        return 0;
    KcCreditPlayer& p = Player(player);
    const int old_credit = p.credit;
    const uint32_t index = g_state.config.individual ? player : 0;
    int bonus = 0;
    // Each unit steps once through the table and collects the bonus units stored there, wrapping
    // at the end. Going unit by unit means a coin worth several units cannot jump over a bonus
    // entry.
    if (g_state.custom && g_state.custom_length > 0) {
        for (uint32_t u = 0; u < units; ++u) {
            bonus += g_state.custom_table[g_state.bonus_position[index]];
            g_state.bonus_position[index] = static_cast<uint8_t>((g_state.bonus_position[index] + 1) % g_state.custom_length);
        }
    } else if (g_state.config.bonusUnits != 0) {
        // One extra unit for each full bonusUnits paid. With bonusUnits 4, position 3 and a 2-unit
        // coin, run is 5, so bonus is 1 and the new position is 1.
        const int run = g_state.bonus_position[index] + static_cast<int>(units);
        bonus = run / g_state.config.bonusUnits;
        g_state.bonus_position[index] = static_cast<uint8_t>(run % g_state.config.bonusUnits);
    }
    const int per_credit = g_state.config.unitsPerCredit;
    // The old fraction joins the new units before dividing. With unitsPerCredit 3, fraction 2, 2
    // units and no bonus, total is 4: one credit, and 1 unit left over.
    const int total = static_cast<int>(units) + bonus + p.fraction;
    int credit = old_credit + total / per_credit;
    int fraction = total % per_credit;
    // Reaching the ceiling also discards the remainder, so no partial credit builds up behind a
    // full balance.
    if (credit >= g_state.ceiling) {
        credit = g_state.ceiling;
        fraction = 0;
    }
    p.credit = Clamp8(credit);
    p.fraction = Clamp8(fraction);
    // A coin restarts the service allowance. The index must match the one AddService counts in:
    // entry 0 when one press serves all players, otherwise the player's own entry.
    const bool shared_service = g_state.config.individual && !g_state.config.serviceEach;
    g_state.service_count[shared_service ? 0 : index] = 0;
    g_state.credit_changed = true;
    const int added = p.credit - old_credit;
    // A coin that completes a credit and one that only adds a fraction give different events.
    // Nothing is pushed if the balance was already full.
    if (old_credit < g_state.ceiling) {
        if (added > 0)
            Push(KC_CREDIT_EVENT_CREDIT);
        else if (units != 0)
            Push(KC_CREDIT_EVENT_COIN);
    }
    return added;
}

// Adds `credits` to one player's credit, clamped to the ceiling; the credits added.
int Give(KcCreditPlayer& p, int credits) {
    const int old = p.credit;
    int credit = old + credits;
    if (credit >= g_state.ceiling) {
        credit = g_state.ceiling;
        p.fraction = 0;
    }
    p.credit = Clamp8(credit);
    return p.credit - old;
}

// One service press; the credits added.
int AddService(uint32_t player, int credits) {
    if (g_state.config.freePlay)
        return 0;
    int added = 0;
    // One press credits all players below the ceiling, so with two such players the result is 2.
    // The press is counted once, in entry 0, and only if someone gained.
    if (g_state.config.individual && !g_state.config.serviceEach) {
        if (g_state.service_count[0] < g_state.service_limit) {
            for (uint32_t p = 0; p < g_state.players; ++p) {
                if (g_state.data.players[p].credit < g_state.ceiling)
                    added += Give(g_state.data.players[p], credits);
            }
        }
        if (added > 0)
            ++g_state.service_count[0];
    } else {
        const uint32_t index = g_state.config.individual ? player : 0;
        KcCreditPlayer& p = Player(player);
        if (g_state.service_count[index] < g_state.service_limit && p.credit < g_state.ceiling) {
            ++g_state.service_count[index];
            added = Give(p, credits);
        }
    }
    g_state.credit_changed = true;
    if (added > 0)
        Push(KC_CREDIT_EVENT_CREDIT);
    return added;
}

void CountCoins(uint32_t slot, uint32_t coins, int credits) {
    // Slots above 7 are left out of the totals as well, not just the per-slot values.
    if (slot > 7)
        return;
    g_state.counters.values[slot] += coins;
    g_state.counters.values[KC_CREDIT_COUNTER_TOTAL_COINS] += coins;
    g_state.counters.values[KC_CREDIT_COUNTER_COIN_CREDITS] += static_cast<uint32_t>(credits);
    g_state.counters.values[KC_CREDIT_COUNTER_ALL_CREDITS] += static_cast<uint32_t>(credits);
    g_state.counters_changed = true;
}

// Works on switch bits 4 to 7, one per service switch. Time is checked only when a reading
// arrives, so the caller has to keep reporting a held switch for its credit to come through.
void ServiceCheck(uint32_t node, uint32_t switches) {
    const uint64_t now = kcyTimerGet();
    for (uint32_t s = 0; s < kServices; ++s) {
        Service& service = g_state.nodes[node].services[s];
        if (!(switches & (1u << (4 + s)))) {
            service.held = false;
            service.credited = false;
            continue;
        }
        if (!service.held) {
            service.held = true;
            service.pressed = now;
        }
        // The credited flag keeps a long hold from paying again. It is set even when AddService
        // adds nothing, so a press made at the limit does not pay later during the same hold.
        if (!service.credited && kcyTimerGetElapsedUs(service.pressed, now) > kServiceHoldUs) {
            const int added = AddService(PlayerOf(node, s), 1);
            g_state.counters.values[KC_CREDIT_COUNTER_SERVICE_CREDITS] += static_cast<uint32_t>(added);
            g_state.counters.values[KC_CREDIT_COUNTER_ALL_CREDITS] += static_cast<uint32_t>(added);
            g_state.counters_changed = true;
            service.credited = true;
        }
    }
}

// The ranges protect the arithmetic elsewhere: unitsPerCredit is a divisor in AddCoin and must not
// be 0, and bonusUnits is either 0 for no bonus or 2 to 9. A null config is invalid.
bool IsValid(const KcCreditConfig* c) {
    if (!c)
        return false;
    if (c->individual > 1 || c->serviceEach > 1 || c->freePlay > 1)
        return false;
    for (uint8_t units : {c->chute1Units, c->chute2Units, c->unitsPerCredit}) {
        if (units < 1 || units > 9)
            return false;
    }
    if (c->bonusUnits != 0 && (c->bonusUnits < 2 || c->bonusUnits > 9))
        return false;
    for (uint8_t cost : c->playCost) {
        if (cost == 0)
            return false;
    }
    return true;
}

// Accepts the settings kcyCreditStepConfig can step through: no bonus, values up to 5, and either
// several credits per coin or several coins per credit, not both.
bool IsStandard(const KcCreditConfig* c) {
    return c && c->bonusUnits == 0 && c->chute1Units <= 5 && c->chute2Units <= 5 && c->unitsPerCredit <= 5 &&
           (c->unitsPerCredit == 1 || (c->chute1Units == 1 && c->chute2Units == 1));
}

void OneCoinOneCredit(KcCreditConfig* c) {
    c->freePlay = 0;
    c->chute1Units = 1;
    c->chute2Units = 1;
    c->bonusUnits = 0;
    c->unitsPerCredit = 1;
}

// Adds to the end of the shared text buffer, which must already be terminated. snprintf cuts off
// what does not fit and ignores arguments the format does not use.
void Append(const char* format, int a, int b, int c) {
    char* text = g_state.text;
    const size_t used = std::strlen(text);
    std::snprintf(text + used, sizeof g_state.text - used, format, a, b, c);
}

} // namespace

// Lets a caller group several API calls into one step. Each lock needs an unlock from the same
// thread.
void kcyCreditLock() {
    Lock().lock();
}

void kcyCreditUnlock() {
    Lock().unlock();
}

void kcyCreditDefaultConfig(KcCreditConfig* config) {
    std::memset(config, 0, sizeof *config);
    config->serviceEach = 1;
    config->chute1Units = 1;
    config->chute2Units = 1;
    config->unitsPerCredit = 1;
    std::memset(config->playCost, 1, sizeof config->playCost);
}

// Starts the engine from saved blocks. config and data are also written to: a rejected config is
// replaced by the default, and saved credits are corrected in place. A second call without
// kcyCreditExit is refused and leaves the running state alone.
KcyStatus kcyCreditInit(KcCreditConfig* config, KcCreditData* data, const KcCreditCounter* counters,
                        uint8_t ceiling, uint8_t service_limit, uint8_t players) {
    Guard guard(Lock());
    if (g_state.initialised)
        return KCY_STATUS_ERR_ALREADY_INIT;
    if (ceiling == 0 || players == 0 || players > 8)
        return KCY_STATUS_ERR_INVALID_PARAM;
    g_state = State{};
    g_state.ceiling = ceiling;
    g_state.service_limit = service_limit;
    g_state.players = players;
    const uint64_t now = kcyTimerGet();
    for (int n = 0; n < kNodes; ++n) {
        // Mode 0x20 maps chute k to player k. Bit 15 in the starting words of nodes 1 to 4 makes
        // the first real reading a baseline, so a counter already at 7 does not pay seven coins;
        // node 0 starts with no pulses waiting.
        g_state.modes[n] = 0x20;
        for (int s = 0; s < kSlots; ++s)
            g_state.nodes[n].words[s] = n == 0 ? 0 : 0x8000;
        g_state.nodes[n].pulsed = now;
    }
    bool took_default = false;
    if (config && IsValid(config)) {
        g_state.config = *config;
    } else {
        kcyCreditDefaultConfig(&g_state.config);
        if (config)
            *config = g_state.config;
        took_default = true;
    }
    if (data) {
        // A default config, whether config was null or invalid, also wipes the saved credits of
        // the active players.
        if (took_default) {
            std::memset(data, 0, 2u * players);
            g_state.credit_changed = true;
        } else {
            // Whole credits survive a restart up to the ceiling, but fractions do not. The flag is
            // raised only if this altered the caller's block.
            for (KcCreditPlayer& p : data->players) {
                const KcCreditPlayer before = p;
                if (p.credit > ceiling)
                    p.credit = ceiling;
                p.fraction = 0;
                if (p.credit != before.credit || p.fraction != before.fraction)
                    g_state.credit_changed = true;
            }
        }
        g_state.data = *data;
    } else {
        g_state.credit_changed = true;
    }
    if (counters)
        g_state.counters = *counters;
    else
        g_state.counters_changed = true;
    g_state.initialised = true;
    return KCY_STATUS_OK;
}

KcyStatus kcyCreditExit() {
    Guard guard(Lock());
    if (!g_state.initialised)
        return KCY_STATUS_ERR_NO_INIT;
    g_state = State{};
    return KCY_STATUS_OK;
}

bool kcyCreditIsInit() {
    Guard guard(Lock());
    return g_state.initialised;
}

KcyStatus kcyCreditClear() {
    Guard guard(Lock());
    if (!g_state.initialised)
        return KCY_STATUS_ERR_NO_INIT;
    g_state.data = KcCreditData{};
    g_state.counters = KcCreditCounter{};
    g_state.credit_changed = true;
    g_state.counters_changed = true;
    return KCY_STATUS_OK;
}

KcyStatus kcyCreditResetCounts(int32_t clear_credits) {
    Guard guard(Lock());
    if (!g_state.initialised)
        return KCY_STATUS_ERR_NO_INIT;
    for (KcCreditPlayer& p : g_state.data.players) {
        p.fraction = 0;
        if (clear_credits)
            p.credit = 0;
    }
    g_state.credit_changed = true;
    return KCY_STATUS_OK;
}

// Returns 2 if the player can pay or play is free, 1 if there is some credit or fraction but not
// enough, and 0 for nothing, a bad player or no init. Takes no lock, so the caller should hold it.
int32_t kcyCreditIsPlayable_(uint32_t player, uint32_t cost) {
    if (!g_state.initialised || player >= g_state.players)
        return 0;
    if (g_state.config.freePlay)
        return 2;
    const KcCreditPlayer& p = Player(player);
    if (p.credit >= cost)
        return 2;
    return p.credit > 0 || p.fraction > 0 ? 1 : 0;
}

int32_t kcyCreditIsPlayable(uint32_t player, uint32_t cost) {
    Guard guard(Lock());
    return kcyCreditIsPlayable_(player, cost);
}

int32_t kcyCreditConsume_(uint32_t player, uint32_t cost) {
    {
        Guard guard(Lock());
        if (kcyCreditIsPlayable_(player, cost) != 2)
            return 0;
    }
    if (g_state.config.freePlay)
        return 1;
    KcCreditPlayer& p = Player(player);
    // The check above established that credit covers cost, so the subtraction does not go below 0.
    p.credit = Clamp8(static_cast<int>(p.credit) - static_cast<int>(cost));
    // Buying a play ends the bonus run, though the fraction stays. A valid custom table has no
    // bonus in its first unitsPerCredit entries, so the fraction itself is the matching position:
    // 1 unit left means index 1.
    g_state.bonus_position[g_state.config.individual ? player : 0] = g_state.custom ? p.fraction : 0;
    g_state.credit_changed = true;
    return 1;
}

int32_t kcyCreditConsume(uint32_t player, uint32_t cost) {
    Guard guard(Lock());
    return kcyCreditConsume_(player, cost);
}

KcyStatus kcyCreditSetNodeMode(uint32_t mode1, uint32_t mode2, uint32_t mode3, uint32_t mode4) {
    Guard guard(Lock());
    if (!g_state.initialised)
        return KCY_STATUS_ERR_NO_INIT;
    g_state.modes[0] = 0x20;
    const uint32_t modes[] = {mode1, mode2, mode3, mode4};
    // Counts up to the first zero mode. Modes 0x20, 0x22, 0, 0x24 give 2, so node 4 is refused
    // even though its mode is stored.
    g_state.node_count = 0;
    bool leading = true;
    for (int n = 0; n < 4; ++n) {
        g_state.modes[n + 1] = modes[n];
        if (leading && modes[n] != 0)
            ++g_state.node_count;
        else
            leading = false;
    }
    return KCY_STATUS_OK;
}

KcyStatus kcyCreditSetCoinInput(uint32_t node, uint32_t slots, const uint16_t* words, uint32_t switches) {
    Guard guard(Lock());
    if (!g_state.initialised)
        return KCY_STATUS_ERR_NO_INIT;
    if (node == 0 || node > g_state.node_count || !words)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (slots > kSlots)
        slots = kSlots;
    Node& n = g_state.nodes[node];
    // Takes the current words as the new baseline, so the loop below sees no difference and pays
    // nothing. Zeroing switches makes ServiceCheck treat the service switches as released.
    if (switches & KC_CREDIT_RESYNCHRONISE) {
        for (uint32_t i = 0; i < slots; ++i)
            n.words[i] = words[i];
        ClearRuns();
        switches = 0;
    }
    const uint32_t mode = g_state.modes[node];
    if (mode == 0)
        return KCY_STATUS_OK;
    for (uint32_t i = 0; i < slots; ++i) {
        const uint16_t now = words[i];
        const uint16_t old = n.words[i];
        if (!((now | old) & 0xC000u)) {
            // The four-bit count wraps, so the difference is masked: from 14 to 1 is 3 coins.
            // Readings must come often enough that fewer than 16 coins fall between two of them.
            const uint32_t coins = static_cast<uint16_t>(now - old) & 15u;
            if (coins != 0) {
                const uint32_t player = PlayerOf(node, i);
                // Two counter slots are set aside per node, so chute 1 of node 2 counts in slot 3.
                uint32_t slot = i + 2 * (node - 1);
                if ((mode & 0x20u) && static_cast<int>(g_state.players) < static_cast<int>(mode & ~0x20u) - 1 + static_cast<int>(slot))
                    slot = 0;
                int credits = 0;
                // Coins go in one at a time so that each is clamped and raises its own event.
                for (uint32_t c = 0; c < coins; ++c)
                    credits += AddCoin(player, UnitsOf(i));
                CountCoins(slot, coins, credits);
            }
        }
        // A word that dropped below the reported one means the count started over, so its bits may
        // be reported again.
        if (n.references[i] != 0 && old < n.references[i])
            n.references[i] = 0;
        n.words[i] = now;
    }
    ServiceCheck(node, switches);
    return KCY_STATUS_OK;
}

KcyStatus kcyCreditSetSwitch(uint32_t word) {
    Guard guard(Lock());
    if (!g_state.initialised)
        return KCY_STATUS_ERR_NO_INIT;
    Node& n = g_state.nodes[0];
    // Forgetting the previous switches prevents a false coin edge, and masking bits 4 to 7
    // releases the service switches.
    if (word & KC_CREDIT_RESYNCHRONISE) {
        word &= ~0xF0u;
        n.last_switches = 0;
        ClearRuns();
    }
    if (g_state.modes[0] != 0) {
        for (uint32_t k = 0; k < 4; ++k) {
            // A coin counts when its switch opens again, that is, when a bit set in the last
            // reading is now clear. A switch held closed therefore pays once.
            if ((n.last_switches & (1u << k)) && !(word & (1u << k))) {
                const int credits = AddCoin(PlayerOf(0, k), UnitsOf(k));
                CountCoins(k, 1, credits);
                // Queues one pulse for kcyCreditGetEvent, even under free play, where the coin
                // adds no credit.
                ++n.words[k];
            }
        }
        ServiceCheck(0, word);
    }
    n.last_switches = word;
    return KCY_STATUS_OK;
}

// Returns at most one event per call, or null. The pointer refers to a single shared record that
// the next event overwrites, so copy it before calling again.
const KcCreditEvent* kcyCreditGetEvent() {
    Guard guard(Lock());
    if (!g_state.initialised)
        return nullptr;
    const uint64_t now = kcyTimerGet();
    Node& cabinet = g_state.nodes[0];
    // Pulses are spaced more than 200 ms apart, and each takes one from all waiting slots. With 2
    // waiting in slot 0 and 1 in slot 1, the masks are 3, then 1.
    if (kcyTimerGetElapsedUs(cabinet.pulsed, now) > kPulseUs) {
        uint32_t mask = 0;
        for (uint32_t k = 0; k < kSlots; ++k) {
            if (cabinet.words[k] != 0) {
                --cabinet.words[k];
                mask |= 1u << k;
            }
        }
        if (mask != 0) {
            cabinet.pulsed = now;
            g_state.event = KcCreditEvent{2, mask, 0, 0};
            return &g_state.event;
        }
    }
    for (uint32_t node = 1; node <= 2; ++node) {
        Node& n = g_state.nodes[node];
        for (uint32_t i = 0; i < kSlots; ++i) {
            const uint16_t word = n.words[i];
            if (word & 0xC000u)
                continue;
            // Reports a slot when bits 4 to 13 contain one that the reference lacks. The low four
            // bits are the coin count and do not trigger an event.
            if ((word & 0x3FF0u) & ~n.references[i]) {
                n.references[i] = word;
                g_state.event = KcCreditEvent{1, node, i + 1, static_cast<uint32_t>(word & ~0xFu)};
                return &g_state.event;
            }
        }
    }
    return nullptr;
}

// Returns 0 when the ring is empty, so 0 cannot serve as an event code. Takes no lock;
// kcyCreditPopEvent is the locked form.
uint32_t kcyCreditPopEvent_() {
    if (g_state.read == g_state.write)
        return 0;
    const uint32_t code = g_state.queue[g_state.read];
    g_state.read = (g_state.read + 1) % kQueue;
    return code;
}

uint32_t kcyCreditPopEvent() {
    Guard guard(Lock());
    return kcyCreditPopEvent_();
}

KcyStatus kcyCreditPushEvent_(uint32_t code) {
    // A full ring refuses the new code and keeps the older ones. Push ignores this result, so
    // credits are still added when their event is dropped.
    if ((g_state.write + 1) % kQueue == g_state.read)
        return KCY_STATUS_ERR_INVALID_PARAM;
    g_state.queue[g_state.write] = code;
    g_state.write = (g_state.write + 1) % kQueue;
    return KCY_STATUS_OK;
}

// Builds the text in a shared buffer that the next call overwrites. Null means not started, free
// play or a bad player.
const char* kcyCreditGetCreditString(uint32_t player) {
    Guard guard(Lock());
    if (!g_state.initialised || g_state.config.freePlay || player >= g_state.players)
        return nullptr;
    const uint32_t index = g_state.config.individual ? player : 0;
    const KcCreditPlayer& p = g_state.data.players[index];
    const int d = g_state.config.unitsPerCredit;
    g_state.text[0] = '\0';
    if (d < 2 || p.credit != 0)
        Append("%d", p.credit, 0, 0);
    if (!g_state.custom) {
        // With unitsPerCredit 3, credit 2 and fraction 1 give "2 1/3", credit 2 alone gives "2",
        // and no credit gives "0/3".
        if (d < 2 || (p.credit != 0 && p.fraction == 0))
            return g_state.text;
        if (g_state.text[0])
            Append(" ", 0, 0, 0);
        Append("%d/%d", p.fraction, d, 0);
        return g_state.text;
    }
    if (d < 2 || p.credit >= g_state.ceiling)
        return g_state.text;
    int total = p.fraction;
    int coins = 0;
    // Counts how many more single units complete a credit, bonuses included. With unitsPerCredit
    // 2, table 0, 0, 1 and position 2, the next unit is worth 2, so credit 1 and fraction 0 show
    // as "1 0/1".
    for (uint32_t i = g_state.bonus_position[index]; i < g_state.custom_length && total < d; ++i) {
        total += g_state.custom_table[i] + 1;
        ++coins;
    }
    if (g_state.text[0])
        Append(" ", 0, 0, 0);
    Append("%d/%d", p.fraction, p.fraction + coins, 0);
    return g_state.text;
}

namespace {

// Copies one of the engine's blocks out under the lock.
template <typename Block>
KcyStatus CopyOut(Block* output, const Block& block) {
    Guard guard(Lock());
    if (!output)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (!g_state.initialised)
        return KCY_STATUS_ERR_NO_INIT;
    *output = block;
    return KCY_STATUS_OK;
}

} // namespace

KcyStatus kcyCreditGetConfig(KcCreditConfig* output) {
    return CopyOut(output, g_state.config);
}

KcyStatus kcyCreditGetCreditData(KcCreditData* output) {
    return CopyOut(output, g_state.data);
}

KcyStatus kcyCreditGetCoinCounter(KcCreditCounter* output) {
    return CopyOut(output, g_state.counters);
}

// Reading clears the flag, so each change is reported to one caller; poll it from a single place.
bool kcyCreditCheckCreditChanged() {
    Guard guard(Lock());
    const bool changed = g_state.initialised && g_state.credit_changed;
    g_state.credit_changed = false;
    return changed;
}

bool kcyCreditCheckCounterChanged() {
    Guard guard(Lock());
    const bool changed = g_state.initialised && g_state.counters_changed;
    g_state.counters_changed = false;
    return changed;
}

bool kcyCreditIsValidConfig(const KcCreditConfig* config) {
    return IsValid(config);
}

bool kcyCreditIsStandardConfig(const KcCreditConfig* config) {
    return IsStandard(config);
}

bool kcyCreditIsValidCustomBonusAdder(const KcCreditConfig* config, uint32_t length, const uint8_t* table) {
    if (!config || !table)
        return false;
    // Units up to the first credit earn no bonus, so the table must cover at least unitsPerCredit
    // entries, the first of which are zero.
    const uint32_t d = config->unitsPerCredit;
    if (length < d || length > 32)
        return false;
    if (config->freePlay)
        return true;
    // Shared credit needs at least one chute worth a single unit; individual credit needs both.
    if (!config->individual && config->chute1Units != 1 && config->chute2Units != 1)
        return false;
    if (config->individual && (config->chute1Units != 1 || config->chute2Units != 1))
        return false;
    for (uint32_t i = 0; i < d; ++i) {
        if (table[i] != 0)
            return false;
    }
    if (d < 2 || d >= length)
        return true;
    uint32_t r = 0;
    for (uint32_t i = d; i < length; ++i) {
        // r is the partial credit after each further unit. A bonus must land exactly on a whole
        // credit, and so must the table's end. With unitsPerCredit 2, table 0, 0, 1 passes because
        // 0 + 1 + 1 is 2; table 0, 0, 0, 1 fails because the last step reaches 3, leaving 1.
        r = (r + table[i] + 1) % d;
        if (table[i] != 0 && r != 0)
            return false;
    }
    return r == 0;
}

KcyStatus kcyCreditSetCustomBonusAdder(uint32_t length, const uint8_t* table) {
    Guard guard(Lock());
    if (!table)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (!g_state.initialised)
        return KCY_STATUS_ERR_NO_INIT;
    if (length > 32)
        return KCY_STATUS_ERR_INVALID_PARAM;
    // Validated against the running config, which also guarantees a length of at least
    // unitsPerCredit, so the wrap in AddCoin does not divide by zero.
    if (!kcyCreditIsValidCustomBonusAdder(&g_state.config, length, table)) {
        KCY_REPORT(kcyCreditReportLevel, L"KCY_CREDIT : kcyCreditIsValidCustomBonusAdder return false.\n");
        return KCY_STATUS_ERR_INVALID_PARAM;
    }
    std::memcpy(g_state.custom_table, table, length);
    g_state.custom_length = static_cast<uint8_t>(length);
    g_state.custom = true;
    return KCY_STATUS_OK;
}

// Moves one setting of the caller's config to its next value; the running config is untouched.
KcyStatus kcyCreditStepConfig(KcCreditConfig* c, uint32_t kind) {
    Guard guard(Lock());
    if (!g_state.initialised)
        return KCY_STATUS_ERR_NO_INIT;
    if (!c || kind > 3)
        return KCY_STATUS_ERR_INVALID_PARAM;
    switch (kind) {
    case 0:
        c->individual = c->individual ? 0 : 1;
        if (c->individual)
            c->chute2Units = c->chute1Units;
        break;
    case 1:
        c->serviceEach = c->serviceEach ? 0 : 1;
        break;
    case 2:
        // Cycles through ten settings: 1 to 5 units per credit, then 2 to 5 units per coin, then
        // free play, then back to the start. A non-standard config restarts at one coin, one
        // credit.
        if (!IsStandard(c) || c->freePlay) {
            OneCoinOneCredit(c);
        } else if (c->chute1Units == 1) {
            c->chute2Units = 1;
            if (++c->unitsPerCredit > 5) {
                c->unitsPerCredit = 1;
                c->chute1Units = 2;
            }
        } else if (++c->chute1Units > 5) {
            OneCoinOneCredit(c);
            c->freePlay = 1;
        }
        if (c->individual)
            c->chute2Units = c->chute1Units;
        break;
    case 3:
        // The second chute can differ only when credit is shared and one unit buys a credit;
        // otherwise the step does nothing. It runs from 1 to 5 and wraps.
        if (c->individual || c->unitsPerCredit != 1)
            break;
        if (!IsStandard(c) || c->freePlay)
            OneCoinOneCredit(c);
        else if (++c->chute2Units > 5)
            c->chute2Units = 1;
        break;
    }
    return KCY_STATUS_OK;
}

// Fills 36 bytes: for 1 to 9 coins and each chute, the credits and then the leftover units. Free
// play and custom tables are not considered.
KcyStatus kcyCreditGetCoinTable(const KcCreditConfig* config, uint8_t* output) {
    if (!config || !output)
        return KCY_STATUS_ERR_INVALID_PARAM;
    const uint8_t per_credit = config->unitsPerCredit ? config->unitsPerCredit : 1;
    for (int n = 1; n <= 9; ++n) {
        const uint8_t chutes[2] = {config->chute1Units, config->chute2Units};
        for (int c = 0; c < 2; ++c) {
            uint8_t units = static_cast<uint8_t>(n * chutes[c]);
            // With 1 unit per coin, bonusUnits 4 and unitsPerCredit 2, five coins make 5 + 1 = 6
            // units, so bytes 16 and 17 hold 3 and 0.
            if (config->bonusUnits)
                units = static_cast<uint8_t>(units + units / config->bonusUnits);
            output[(n - 1) * 4 + c * 2] = static_cast<uint8_t>(units / per_credit);
            output[(n - 1) * 4 + c * 2 + 1] = static_cast<uint8_t>(units % per_credit);
        }
    }
    return KCY_STATUS_OK;
}

uint8_t kcyCreditGetMaxCredit() {
    Guard guard(Lock());
    return g_state.ceiling;
}

uint8_t kcyCreditGetServiceLimit() {
    Guard guard(Lock());
    return g_state.service_limit;
}

uint8_t kcyCreditGetPlayerCount() {
    Guard guard(Lock());
    return g_state.players;
}

// Points at the live eight entries, not a copy, and takes no lock. Hold kcyCreditLock while
// reading for a steady view; the same goes for kcyCreditGetServiceCount.
const uint8_t* kcyCreditGetBonusPosition() {
    return g_state.bonus_position;
}

const uint8_t* kcyCreditGetServiceCount() {
    return g_state.service_count;
}
