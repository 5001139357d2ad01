#include "kclib/kc_credit.h"

#include "kclib/kc_status.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

constexpr int kNodes = 2;
constexpr int kSlots = 8;
constexpr int kQueue = 16;

struct CreditState {
    bool initialised;
    KcCreditConfig config;
    KcCreditData credit;
    bool creditChanged;
    uint32_t modes[kNodes + 1]; // index 1, 2
    int32_t nodeCount;
    uint16_t lastWords[kNodes + 1][kSlots];
    int32_t queue[kQueue];
    int32_t readIndex, writeIndex;
    uint8_t ceiling, serviceLimit, playerCount;
    uint8_t bonusPosition[8];
    char text[16];
};

CreditState g_state;

std::recursive_mutex& Lock() {
    static std::recursive_mutex lock;
    return lock;
}

bool IsValid(const KcCreditConfig& c) {
    if (c.individual > 1 || c.serviceEach > 1 || c.freePlay > 1) return false;
    for (uint8_t v : {c.chute1Units, c.chute2Units, c.unitsPerCredit}) {
        if (v < 1 || v > 9) return false;
    }
    if (c.bonusUnits == 1 || c.bonusUnits > 9) return false;
    for (uint8_t cost : c.playCost) {
        if (cost == 0) return false;
    }
    return true;
}

void Push(int32_t code) {
    const int32_t next = (g_state.writeIndex + 1) % kQueue;
    if (next == g_state.readIndex) {
        return; // full: dropped
    }
    g_state.queue[g_state.writeIndex] = code;
    g_state.writeIndex = next;
}

int32_t PlayerOf(int32_t node, int32_t chute) {
    if (!g_state.config.individual) return 0;
    const uint32_t mode = g_state.modes[node];
    int32_t player = 0;
    if ((mode & 0xF0u) == 0x10u) {
        player = int32_t(mode & 0x0Fu);
    } else if ((mode & 0xF0u) == 0x20u) {
        player = int32_t(mode & 0x0Fu) + chute;
    }
    return player < g_state.playerCount ? player : 0;
}

uint8_t UnitsOf(int32_t chute) {
    if (g_state.config.individual) return g_state.config.chute1Units;
    return chute % 2 == 0 ? g_state.config.chute1Units : g_state.config.chute2Units;
}

void AddCoin(int32_t player, uint32_t units) {
    if (g_state.config.freePlay) return;
    uint8_t* p = g_state.credit.player[player];
    const uint32_t oldCredit = p[0];
    uint32_t bonus = 0;
    if (g_state.config.bonusUnits != 0) {
        const uint32_t sum = g_state.bonusPosition[player] + units;
        bonus = sum / g_state.config.bonusUnits;
        g_state.bonusPosition[player] = uint8_t(sum % g_state.config.bonusUnits);
    }
    const uint32_t total = units + bonus + p[1];
    uint32_t credit = oldCredit + total / g_state.config.unitsPerCredit;
    uint32_t fraction = total % g_state.config.unitsPerCredit;
    if (credit >= g_state.ceiling) {
        credit = g_state.ceiling;
        fraction = 0;
    }
    p[0] = uint8_t(credit);
    p[1] = uint8_t(fraction);
    g_state.creditChanged = true;
    if (oldCredit < g_state.ceiling) {
        if (credit > oldCredit) {
            Push(KC_CREDIT_EVENT_CREDIT);
        } else if (units != 0) {
            Push(KC_CREDIT_EVENT_COIN);
        }
    }
}

int32_t Playable(int32_t player, uint32_t cost) {
    if (!g_state.initialised || player < 0 || player >= g_state.playerCount) return 0;
    if (g_state.config.freePlay) return 2;
    const uint8_t* p = g_state.credit.player[g_state.config.individual ? player : 0];
    if (p[0] >= cost) return 2;
    return (p[0] != 0 || p[1] != 0) ? 1 : 0;
}

} // namespace

void kcCreditDefaultConfig(KcCreditConfig* out) {
    std::memset(out, 0, sizeof *out);
    out->serviceEach = 1;
    out->chute1Units = out->chute2Units = out->unitsPerCredit = 1;
    for (uint8_t& cost : out->playCost) cost = 1;
}

int32_t kcCreditInit(KcCreditConfig* config, KcCreditData* credit, void* /*counters*/, uint8_t ceiling,
                     uint8_t serviceLimit, uint8_t playerCount) {
    std::lock_guard<std::recursive_mutex> hold(Lock());
    if (g_state.initialised) return KC_LIB_STATUS_ERR_ALREADY_INIT;
    if (ceiling == 0 || playerCount == 0 || playerCount > 8) return KC_LIB_STATUS_ERR_INVALID_PARAM;
    std::memset(&g_state, 0, sizeof g_state);
    g_state.ceiling = ceiling;
    g_state.serviceLimit = serviceLimit;
    g_state.playerCount = playerCount;
    g_state.modes[1] = g_state.modes[2] = 0x20;
    for (int node = 1; node <= kNodes; ++node) {
        for (uint16_t& word : g_state.lastWords[node]) word = 0x8000; // the first reading sets the baseline
    }
    bool defaulted = true;
    if (config != nullptr && IsValid(*config)) {
        g_state.config = *config;
        defaulted = false;
    } else {
        kcCreditDefaultConfig(&g_state.config);
        if (config != nullptr) *config = g_state.config;
    }
    if (credit != nullptr) {
        if (defaulted) {
            std::memset(credit, 0, 2u * playerCount);
        } else {
            for (auto& p : credit->player) {
                if (p[0] > ceiling) p[0] = ceiling;
                p[1] = 0;
            }
        }
        g_state.credit = *credit;
    }
    g_state.creditChanged = true;
    g_state.initialised = true;
    return KC_LIB_STATUS_OK;
}

int32_t kcCreditExit() {
    std::lock_guard<std::recursive_mutex> hold(Lock());
    if (!g_state.initialised) return KC_LIB_STATUS_ERR_NO_INIT;
    std::memset(&g_state, 0, sizeof g_state);
    return KC_LIB_STATUS_OK;
}

int32_t kcCreditSetCoinUnits(uint32_t mode1, uint32_t mode2) {
    std::lock_guard<std::recursive_mutex> hold(Lock());
    if (!g_state.initialised) return KC_LIB_STATUS_ERR_NO_INIT;
    g_state.modes[1] = mode1 == 0 ? 0x20 : mode1;
    g_state.modes[2] = mode2 == 0 ? 0x20 : mode2;
    g_state.nodeCount = mode1 == 0 ? 0 : (mode2 == 0 ? 1 : 2);
    return KC_LIB_STATUS_OK;
}

int32_t kcCreditSetCoinInput(int32_t node, int32_t count, const uint16_t* words, uint32_t /*switchBits*/) {
    std::lock_guard<std::recursive_mutex> hold(Lock());
    if (!g_state.initialised) return KC_LIB_STATUS_ERR_NO_INIT;
    if (node < 1 || node > g_state.nodeCount || words == nullptr) return KC_LIB_STATUS_ERR_INVALID_PARAM;
    const int32_t slots = count < 0 ? 0 : (count > kSlots ? kSlots : count);
    for (int32_t i = 0; i < slots; ++i) {
        const uint16_t now = words[i];
        uint16_t& last = g_state.lastWords[node][i];
        if (((now | last) & 0xC000u) == 0) {
            const uint32_t coins = uint32_t(now - last) & 15u;
            const int32_t player = PlayerOf(node, i);
            for (uint32_t k = 0; k < coins; ++k) {
                AddCoin(player, UnitsOf(i));
            }
        }
        last = now;
    }
    return KC_LIB_STATUS_OK;
}

int32_t kcCreditIsPlayable(int32_t player, int32_t kind) {
    std::lock_guard<std::recursive_mutex> hold(Lock());
    if (kind < 0 || kind > 7) return 0;
    return Playable(player, g_state.config.playCost[kind]);
}

int32_t kcCreditConsume(int32_t player, int32_t kind) {
    std::lock_guard<std::recursive_mutex> hold(Lock());
    if (kind < 0 || kind > 7) return 0;
    const uint8_t cost = g_state.config.playCost[kind];
    if (Playable(player, cost) != 2) return 0;
    if (g_state.config.freePlay) return 1;
    g_state.credit.player[g_state.config.individual ? player : 0][0] -= cost;
    g_state.bonusPosition[player] = 0;
    g_state.creditChanged = true;
    return 1;
}

const char* kcCreditGetCreditString(int32_t player) {
    std::lock_guard<std::recursive_mutex> hold(Lock());
    if (!g_state.initialised || g_state.config.freePlay || player < 0 || player >= g_state.playerCount) {
        return nullptr;
    }
    const uint8_t* p = g_state.credit.player[g_state.config.individual ? player : 0];
    const uint32_t d = g_state.config.unitsPerCredit;
    char* text = g_state.text;
    text[0] = '\0';
    if (d < 2 || p[0] != 0) {
        std::snprintf(text, sizeof g_state.text, "%d", p[0]);
    }
    if (d < 2 || (p[0] != 0 && p[1] == 0)) {
        return text;
    }
    const size_t used = std::strlen(text);
    std::snprintf(text + used, sizeof g_state.text - used, "%s%d/%u", used != 0 ? " " : "", p[1], d);
    return text;
}

int32_t kcCreditPopEvent() {
    std::lock_guard<std::recursive_mutex> hold(Lock());
    if (g_state.readIndex == g_state.writeIndex) return 0;
    const int32_t code = g_state.queue[g_state.readIndex];
    g_state.readIndex = (g_state.readIndex + 1) % kQueue;
    return code;
}

int32_t kcCreditGetCreditData(KcCreditData* out) {
    std::lock_guard<std::recursive_mutex> hold(Lock());
    if (out == nullptr) return KC_LIB_STATUS_ERR_INVALID_PARAM;
    if (!g_state.initialised) return KC_LIB_STATUS_ERR_NO_INIT;
    *out = g_state.credit;
    return KC_LIB_STATUS_OK;
}
