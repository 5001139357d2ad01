// The network roles and their requests of steps.
#include "kclib/kc_network.h"

#include <cstring>
#include <string>

#include "kclib/kc_debug.h"
#include "kclib/kcy_async.h"
#include "kclib/kcy_timer.h"
#include "platform/os.h"

// Runs network operations for two roles as lists of small steps. A public call checks its
// arguments, picks the adapter slot and lets Begin store the steps; kcNetworkUpdate then executes
// one step per call, while kcNetworkWait loops to the end. Slow work is started on g.job by one
// step and polled by the next. The kcNetwork calls deliver into the caller's memory, the request
// calls into the slot, from where a kcNetworkGetRequested call takes the value once. The state
// sits in g, so a second operation is refused with 1 while one is busy.
int32_t kcNetworkReportLevel = 0;

namespace {

// SlotFor computes these numbers as medium base plus role, and kSlotMedia is indexed by them, so
// values and order must be kept.
enum SlotId { kWiredMain = 0, kWiredExtend = 1, kWirelessMain = 2, kWirelessExtend = 3, kNoSlot = -1 };
constexpr uint32_t kSlotMedia[4] = {KCY_NETWORK_WIRED_MAIN, KCY_NETWORK_WIRED_EXTEND, KCY_NETWORK_WIRELESS_MAIN,
                                    KCY_NETWORK_WIRELESS_EXTEND};
constexpr int kMaxSteps = 8;
constexpr uint32_t kAutoNet = 0x0000FEA9u;

struct Slot {
    bool present;
    KcyNetworkContext context;
    KcyInterfaceEntry entry;
    bool dhcp_valid;
    uint32_t dhcp;
    bool property_valid;
    alignas(4) uint8_t property[KC_NETWORK_PROPERTY_AREA];
    bool mac_valid;
    uint8_t mac[6];
};

using Step = int32_t (*)();

// What a wait step maps a worker failure to.
enum class WaitKind { kRead, kWrite, kRenew, kConnect, kDisconnect, kSignal };

struct State {
    int32_t initialised;
    int32_t busy;
    int32_t request_mode;
    int32_t last_result;
    // The step to run is steps[index + 1], and a null entry ends the list. After eight steps index
    // is 8 and steps[9] must still be a null, hence the two extra places.
    Step steps[kMaxSteps + 2]; // slots 1 to 8 and the end
    int32_t index;
    int32_t final_result;
    int32_t current;
    int32_t target;
    int32_t source;
    uint64_t stamp;
    KcNetworkProperty* out_property;
    uint32_t* out_dhcp;
    uint8_t* out_quality;
    uint32_t* out_media;
    // working holds the setting to write or the one last read. read is the worker's buffer, copied
    // to working after success. move_setting keeps the setting to be moved while working is used
    // for another write.
    KcNetworkProperty working;
    KcNetworkProperty read;
    KcNetworkProperty move_setting;
    uint8_t quality;
    KcyNetworkAccount account;
    KcyAsyncObject job;
    Slot slots[4];
    int32_t roles[2];
};

State g{};

#define NET_REPORT(...) KC_REPORT(kcNetworkReportLevel, __VA_ARGS__)

Slot* Current() {
    return g.current >= 0 ? &g.slots[g.current] : nullptr;
}

bool IsWirelessSlot(int32_t slot) {
    return slot == kWirelessMain || slot == kWirelessExtend;
}

// A missing slot or a failed query counts as link down.
bool LinkDown(Slot* slot) {
    uint32_t up = 0;
    return !slot || kcyNetworkIsLinkup(&slot->context, &up) != KCY_STATUS_OK || !up;
}

// Writing through a volatile pointer keeps the compiler from dropping the stores as dead, as it
// may do with a plain memset.
void WipeAccount() {
    volatile uint8_t* p = reinterpret_cast<volatile uint8_t*>(&g.account);
    for (size_t i = 0; i < sizeof g.account; ++i)
        p[i] = 0;
}

// The result becomes last_result but is replaced by that of the following step, so a non-zero
// value survives just from the last step of a list.
int32_t Advance(int32_t result = 0) {
    ++g.index;
    g.stamp = kcyTimerGet();
    return result;
}

// Ends the list early: the running step is steps[index + 1], so steps[index + 2] is the one after
// it. With that cleared and index raised, the next RunStep finds null and makes code the final
// result.
int32_t Fail(int32_t code) {
    g.steps[g.index + 2] = nullptr;
    ++g.index;
    return code;
}

// Stores the list without running anything, so callers can set their output pointers afterwards.
// At most eight steps fit. An empty list is allowed and ends at the first RunStep.
void Begin(std::initializer_list<Step> steps, int32_t slot, bool request_mode) {
    std::memset(g.steps, 0, sizeof g.steps);
    int k = 1;
    for (Step s : steps)
        g.steps[k++] = s;
    g.index = 0;
    g.last_result = 0;
    g.current = slot;
    g.busy = 1;
    g.request_mode = request_mode ? 1 : 0;
    g.stamp = kcyTimerGet();
}

void ClearOutputs() {
    g.out_property = nullptr;
    g.out_dhcp = nullptr;
    g.out_quality = nullptr;
    g.out_media = nullptr;
}

// One step of the running request (see kcNetworkUpdate).
void RunStep() {
    if (!g.busy) {
        // Once a request call has finished, the next update resets its result to 0, so
        // kcNetworkGetStatus must be asked before that.
        if (g.request_mode)
            g.final_result = 0;
        return;
    }
    Step step = g.steps[g.index + 1];
    if (!step) {
        g.final_result = g.last_result;
        g.busy = 0;
        WipeAccount();
        ClearOutputs();
        return;
    }
    g.last_result = step();
}

// ---- steps ----------------------------------------------------------------------------------------

int32_t StepPresent() {
    // Steps that start a worker dereference Current() unchecked, so this test, or an equal one by
    // the caller, must come before them.
    return Current() && Current()->present ? Advance() : Fail(g.request_mode ? KC_NETWORK_ERR_NO_ADAPTER : -1);
}

int32_t StepBothPresent() {
    return Current() && Current()->present && g.target >= 0 && g.slots[g.target].present ? Advance() : Fail(-1);
}

int32_t StepLinkUp() {
    return !LinkDown(Current()) ? Advance() : Fail(KC_NETWORK_ERR_LINK_DOWN);
}

int32_t StepLinkUpRenew() {
    return !LinkDown(Current()) ? Advance() : Fail(g.request_mode ? KC_NETWORK_ERR_FAILED : KC_NETWORK_ERR_LINK_DOWN);
}

// An OK here means that the worker was started, not that it has finished, so the next step has to
// wait for g.job.
int32_t Queued(KcyStatus status) {
    return status == KCY_STATUS_OK ? Advance() : Fail(-1);
}

int32_t StepStartRead() {
    std::memset(&g.read, 0, sizeof g.read);
    return Queued(kcyNetworkGetPropertyIpv4(&Current()->context, &g.read, &g.job));
}

int32_t StepStartWrite() {
    const uint32_t main = (Current()->entry.media_type & KCY_NETWORK_MASK_MAIN) ? 1 : 0;
    return Queued(kcyNetworkSetPropertyIpv4(&Current()->context, &g.working, main, &g.job));
}

int32_t StepStartRenew() {
    return Queued(kcyNetworkRenewDhcpIpv4(&Current()->context, &g.job));
}

int32_t StepStartConnect() {
    return Queued(kcyNetworkConnectAccessPoint(&Current()->context, &g.account, 10000, &g.job));
}

int32_t StepStartSignal() {
    return Queued(kcyNetworkGetSignalStrength(&Current()->context, &g.quality, &g.job));
}

// Answers true while the worker still runs; else the worker's result in `result`.
bool StillRunning(KcyStatus* result) {
    // Polls with a timeout of 0. A wait that fails for another reason than busy is turned into
    // KCY_STATUS_NG, so callers handle it like a failed job.
    const KcyStatus wait = kcyAsyncWaitForObject(&g.job, 0);
    if (wait == KCY_STATUS_BUSY)
        return true;
    *result = wait == KCY_STATUS_OK ? kcyAsyncGetResult(&g.job) : KCY_STATUS_NG;
    return false;
}

// While the worker runs, this returns 0 without raising index, so RunStep calls the same step
// again. Failure codes depend on the kind and on request_mode: KCY_STATUS_ERR_RANGE on a write
// gives KC_NETWORK_ERR_KIND to a request call and KC_LIB_STATUS_ERR_INVALID_PARAM to the others.
int32_t Wait(WaitKind kind) {
    KcyStatus result = 0;
    if (StillRunning(&result))
        return 0;
    const bool request = g.request_mode != 0;
    // For a disconnect, KCY_STATUS_ERR_NOT_STARTED counts as success, so the list can go on to
    // StepSwitch.
    if (kcyStatusIsFailure(result) && !(kind == WaitKind::kDisconnect && result == KCY_STATUS_ERR_NOT_STARTED)) {
        switch (kind) {
        case WaitKind::kRead:
            return Fail(result == KCY_NETWORK_ERR_DUPLICATE ? KC_NETWORK_ERR_ADDRESS : request ? KC_NETWORK_ERR_FAILED : -1);
        case WaitKind::kWrite:
            if (result == KCY_STATUS_ERR_RANGE)
                return Fail(request ? KC_NETWORK_ERR_KIND : KC_LIB_STATUS_ERR_INVALID_PARAM);
            return Fail(request ? KC_NETWORK_ERR_FAILED : -1);
        case WaitKind::kRenew:
            if (request)
                return Fail(result == KCY_NETWORK_ERR_DHCP_OFF ? KC_NETWORK_ERR_KIND : KC_NETWORK_ERR_FAILED);
            return Fail(-1);
        case WaitKind::kConnect:
            return Fail(result == KCY_NETWORK_ERR_NOT_WIRELESS ? KC_NETWORK_ERR_KIND : -1);
        default:
            return Fail(-1);
        }
    }
    if (kind == WaitKind::kSignal && g.out_quality)
        *g.out_quality = g.quality;
    return Advance();
}

int32_t StepWaitRead() {
    KcyStatus result = 0;
    if (StillRunning(&result))
        return 0;
    if (kcyStatusIsFailure(result))
        return Fail(result == KCY_NETWORK_ERR_DUPLICATE ? KC_NETWORK_ERR_ADDRESS
                                                        : g.request_mode ? KC_NETWORK_ERR_FAILED : -1);
    g.working = g.read;
    g.working.flags &= 1u;
    int32_t answer = 0;
    if (g.out_property) {
        const bool down = LinkDown(Current());
        *g.out_property = g.working;
        // Bit 1 tells the caller that the link is down; a request call gets this as its result
        // instead. With bit 0 set and the link down, kcNetworkGetProperty delivers flags 3 and
        // result 0, requestProperty flags 1 and KC_NETWORK_LINK_DOWN.
        g.out_property->flags = (g.working.flags & 1u) | (down ? 2u : 0u);
        if (g.request_mode && g.current >= 0) {
            g.slots[g.current].property_valid = true;
            if (down) {
                g.out_property->flags &= ~2u;
                answer = KC_NETWORK_LINK_DOWN;
            }
        }
    }
    return Advance(answer);
}

int32_t StepWaitWrite() {
    return Wait(WaitKind::kWrite);
}
int32_t StepWaitRenew() {
    return Wait(WaitKind::kRenew);
}
int32_t StepWaitConnect() {
    return Wait(WaitKind::kConnect);
}
int32_t StepWaitSignal() {
    return Wait(WaitKind::kSignal);
}
int32_t StepWaitDisconnect() {
    return Wait(WaitKind::kDisconnect);
}

// Gives 0 with DHCP off, 1 with DHCP on but no address or an automatic one, and 3 with DHCP on and
// another address.
uint32_t DhcpStatusOf(const KcNetworkProperty& p) {
    if (!(p.flags & 1u))
        return 0;
    return p.address == 0 || kcNetworkIsAutoAddress(&p) ? 1 : 3;
}

int32_t StepDhcpStatus() {
    // RunStep overwrites last_result with what this step returns, so an earlier non-zero result
    // has to be handed on; no status is stored then.
    if (g.last_result != 0)
        return Advance(g.last_result);
    if (g.out_dhcp)
        *g.out_dhcp = DhcpStatusOf(g.working);
    return Advance();
}

// Holds the list for ten seconds after the previous step, whose Advance set the stamp: 9,999,999
// us gives 9999 and waits, 10,000,000 us gives 10000 and goes on. Returning 0 leaves index and
// stamp unchanged.
int32_t StepSettle() {
    const int32_t elapsed_ms = kcyTimerGetElapsedUs(g.stamp, kcyTimerGet()) / 1000;
    return elapsed_ms > 9999 ? Advance() : 0;
}

int32_t StepUsable() {
    return !(g.working.flags & 1u) && kcNetworkIsAutoAddress(&g.working) ? Fail(KC_NETWORK_ERR_ADDRESS) : Advance();
}

int32_t StepMediaFlag() {
    if (g.out_media)
        *g.out_media = IsWirelessSlot(g.current) ? 1 : 0;
    return Advance();
}

int32_t SaveMediaType(uint32_t media) {
    const bool main = (media & KCY_NETWORK_MASK_MAIN) != 0;
    const uint32_t wireless = (media & KCY_NETWORK_MASK_WIRELESS) ? 1 : 0;
    if (kcsSystemPropertySetNetworkMediaType(main ? 1 : 0, wireless) != 0) {
        NET_REPORT("Error: save media type (%s). ErrCode %d.\n", main ? "main" : "extend", -1);
        return int32_t(KCY_STATUS_NG);
    }
    return 0;
}

// The choice is saved before g.roles changes, so a failed save leaves the role on its old adapter.
// The role follows from the target: main slots give 0, extend slots 1.
int32_t StepSwitch() {
    if (g.target < 0 || !g.slots[g.target].present)
        return Fail(-1); // no adapter there: nothing is saved
    if (SaveMediaType(g.slots[g.target].entry.media_type) != 0)
        return Fail(-1);
    const int32_t role = (g.target == kWiredMain || g.target == kWirelessMain) ? 0 : 1;
    g.roles[role] = g.target;
    return Advance();
}

// StepWaitDisconnect must stand directly behind this step in the list: it either gets a job to
// wait for or is jumped over by the second raise of index.
int32_t StepDisconnectIfWirelessUp() {
    // Inserted by the switch: a wireless adapter whose link is up leaves its access point first.
    if (IsWirelessSlot(g.current) && !LinkDown(Current()))
        return Queued(kcyNetworkDisconnectAccessPoint(&Current()->context, &g.job));
    ++g.index; // nothing to wait for either
    return Advance();
}

int32_t StepRejectAutoStatic() {
    return !(g.working.flags & 1u) && kcNetworkIsAutoAddress(&g.working) ? Fail(KC_LIB_STATUS_ERR_INVALID_PARAM)
                                                                         : Advance();
}

int32_t StepWriteMoveToTarget();
int32_t StepMoveSecond();

// Replaces the running list; index 0 and a return without Advance make the next RunStep start at
// steps[1]. A source with a fixed address is first switched to DHCP, so it gives the address up
// before the target takes it.
int32_t StepMoveFirst() {
    g.move_setting = g.working;
    std::memset(g.steps, 0, sizeof g.steps);
    int k = 1;
    g.steps[k++] = StepBothPresent;
    if (!(g.move_setting.flags & 1u)) {
        g.working = KcNetworkProperty{1, 0, 0, 0, 0, 0};
        g.steps[k++] = StepStartWrite;
        g.steps[k++] = StepWaitWrite;
    }
    g.steps[k++] = StepMoveSecond;
    g.index = 0;
    return 0;
}

int32_t StepMoveSecond() {
    std::memset(g.steps, 0, sizeof g.steps);
    // From here on Current() is the target, so the link test, the write and the reading back apply
    // to that adapter.
    g.current = g.target;
    int k = 1;
    for (Step s : {StepLinkUp, StepWriteMoveToTarget, StepWaitWrite, StepSettle, StepStartRead, StepWaitRead,
                   StepUsable})
        g.steps[k++] = s;
    g.index = 0;
    return 0;
}

// working may still hold the DHCP setting that was written to the source, so the saved one is put
// back before the write.
int32_t StepWriteMoveToTarget() {
    g.working = g.move_setting;
    return StepStartWrite();
}

// ---- operations -----------------------------------------------------------------------------------

int32_t CheckStart(int32_t role) {
    if (!g.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    if (role != 0 && role != 1)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    if (g.busy)
        return 1;
    return 0;
}

int32_t RoleSlot(int32_t role) {
    return g.roles[role];
}

// Role 1 with wireless set gives 2 + 1 = 3, which is kWirelessExtend.
int32_t SlotFor(int32_t role, uint32_t wireless) {
    return (wireless ? kWirelessMain : kWiredMain) + role;
}

int32_t RequestFailure(const char* name, const char* format, int32_t role, int32_t code) {
    (void)name;
    NET_REPORT(format, role, code);
    return code;
}

} // namespace

// The mask matters: address 0x0501FEA9 with mask 0x0000FFFF gives 0x0000FEA9 and matches, with
// mask 0x00FFFFFF it gives 0x0001FEA9 and does not. A null property gives false.
bool kcNetworkIsAutoAddress(const KcNetworkProperty* property) {
    return property && (property->address & property->mask) == kAutoNet;
}

// Missing adapters are no error: if the enumeration fails or finds nothing, the slots stay absent
// and later operations report it. Role 0 starts on wireless when the saved media type says so, and
// on wired when that cannot be read; role 1 starts on wired.
int32_t kcNetworkInit() {
    if (g.initialised)
        return KC_LIB_STATUS_ERR_ALREADY_INIT;
    std::memset(&g, 0, sizeof g);
    if (kcyAsyncCreateObject(&g.job) != KCY_STATUS_OK)
        return KC_NETWORK_ERR_NO_OBJECT;
    KcyInterfaceList list{};
    if (kcyNetworkEnumNetworkInterface(&list, KCY_NETWORK_MASK_ROLES) == KCY_STATUS_OK) {
        for (uint32_t i = 0; i < list.count; ++i) {
            for (int s = 0; s < 4; ++s) {
                // The first adapter of a medium that opens gets the slot; if opening fails, a
                // later entry of the same medium is still tried.
                if (list.entries[i].media_type != kSlotMedia[s] || g.slots[s].present)
                    continue;
                if (kcyNetworkOpen(&g.slots[s].context, &list.entries[i]) == KCY_STATUS_OK) {
                    g.slots[s].entry = list.entries[i];
                    g.slots[s].present = true;
                }
            }
        }
    }
    uint32_t wireless = 0;
    g.roles[0] = kcsSystemPropertyGetNetworkMediaType(1, &wireless) == 0 && wireless ? kWirelessMain : kWiredMain;
    g.roles[1] = kWiredExtend;
    g.current = g.target = kNoSlot;
    g.initialised = 1;
    return 0;
}

int32_t kcNetworkExit() {
    if (!g.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    // A worker may still be using buffers and contexts inside g, so it gets a limited time to end
    // before these are released.
    if (g.busy) {
        kcyAsyncWaitForObject(&g.job, 3000);
        g.busy = 0;
    }
    kcyAsyncDeleteObject(&g.job);
    for (Slot& slot : g.slots) {
        if (slot.present)
            kcyNetworkClose(&slot.context);
    }
    WipeAccount();
    std::memset(&g, 0, sizeof g);
    return 0;
}

int32_t kcNetworkUpdate() {
    if (!g.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    RunStep();
    return 0;
}

int32_t kcNetworkGetStatus() {
    if (!g.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    return g.busy ? 1 : g.final_result;
}

// Loops without a pause, so a list that reaches StepSettle keeps the calling thread busy for about
// ten seconds there.
int32_t kcNetworkWait() {
    if (!g.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    while (g.busy)
        RunStep();
    return kcNetworkGetStatus();
}

// Returns once the list is set up. status must stay valid until the operation has ended, as
// StepDhcpStatus writes to it during a later update.
int32_t kcNetworkGetDhcpStatus(int32_t role, uint32_t* status) {
    if (const int32_t check = CheckStart(role))
        return check;
    if (!status)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    Begin({StepPresent, StepStartRead, StepWaitRead, StepDhcpStatus}, RoleSlot(role), false);
    g.out_dhcp = status;
    return 0;
}

int32_t kcNetworkGetProperty(int32_t role, KcNetworkProperty* property) {
    if (const int32_t check = CheckStart(role))
        return check;
    if (!property)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    Begin({StepPresent, StepStartRead, StepWaitRead}, RoleSlot(role), false);
    g.out_property = property;
    return 0;
}

int32_t kcNetworkModifyProperty(int32_t role, const KcNetworkProperty* property) {
    if (const int32_t check = CheckStart(role))
        return check;
    if (!property)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    g.working = *property;
    g.working.flags &= 1u;
    // The eight steps fill the list completely. After the write it pauses, reads the setting back
    // and tests that, so an automatic address found with DHCP off ends in KC_NETWORK_ERR_ADDRESS.
    Begin({StepPresent, StepLinkUp, StepStartWrite, StepWaitWrite, StepSettle, StepStartRead, StepWaitRead, StepUsable},
          RoleSlot(role), false);
    return 0;
}

int32_t kcNetworkRenewDhcp(int32_t role) {
    if (const int32_t check = CheckStart(role))
        return check;
    Begin({StepPresent, StepLinkUpRenew, StepStartRenew, StepWaitRenew, StepSettle}, RoleSlot(role), false);
    return 0;
}

int32_t kcNetworkConnectAccessPoint(int32_t role, const KcNetworkAccount* account) {
    if (const int32_t check = CheckStart(role))
        return check;
    if (!account)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    std::u16string name, phrase;
    // The limit is one above the longest allowed name, so a longer or unterminated one shows as 33
    // and is refused without reading further.
    const size_t name_length = strnlen(account->name, 33);
    const size_t phrase_length = strnlen(account->pass_phrase, 41);
    if (name_length > 32 || !plat::SjisToUtf16(account->name, name_length, &name)) {
        NET_REPORT("Error: convert account name. ErrCode %d.\n", -1);
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    }
    if (phrase_length > 40 || !plat::SjisToUtf16(account->pass_phrase, phrase_length, &phrase) || phrase.size() > 40) {
        NET_REPORT("Error: convert account password. ErrCode %d.\n", -1);
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    }
    WipeAccount();
    std::copy(name.begin(), name.end(), g.account.name);
    std::copy(phrase.begin(), phrase.end(), g.account.pass_phrase);
    // The local copy is cleared here, through volatile for the same reason as in WipeAccount;
    // g.account stays until RunStep ends the list, since StepStartConnect needs it.
    for (char16_t& c : phrase)
        *const_cast<volatile char16_t*>(&c) = 0;
    Begin({StepPresent, StepStartConnect, StepWaitConnect}, RoleSlot(role), false);
    return 0;
}

int32_t kcNetworkGetSignalStrength(int32_t role, uint8_t* quality) {
    if (const int32_t check = CheckStart(role))
        return check;
    if (!quality)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    Begin({StepPresent, StepLinkUp, StepStartSignal, StepWaitSignal}, RoleSlot(role), false);
    g.out_quality = quality;
    return 0;
}

int32_t kcNetworkGetMediaType(int32_t role, uint32_t* wireless) {
    if (const int32_t check = CheckStart(role))
        return check;
    if (!wireless)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    Begin({StepPresent, StepMediaFlag}, RoleSlot(role), false);
    g.out_media = wireless;
    return 0;
}

int32_t kcNetworkSetMediaType(int32_t role, uint32_t wireless) {
    if (const int32_t check = CheckStart(role))
        return check;
    const int32_t current = RoleSlot(role);
    g.target = SlotFor(role, wireless);
    // If the role already uses the wanted medium, an empty list ends with 0. If it has an adapter
    // of the other medium, that one is read and, when wireless with a link, disconnected before
    // the switch. If it has no adapter, just the switch remains.
    if (g.slots[current].present && IsWirelessSlot(current) == (wireless != 0)) {
        Begin({}, current, false);
    } else if (g.slots[current].present) {
        Begin({StepStartRead, StepWaitRead, StepDisconnectIfWirelessUp, StepWaitDisconnect, StepSwitch}, current,
              false);
    } else {
        Begin({StepSwitch}, current, false);
    }
    return 0;
}

int32_t kcNetworkMoveProperty(int32_t role, uint32_t wireless) {
    if (const int32_t check = CheckStart(role))
        return check;
    // Source and target are the two media of the same role, whichever it uses now. For role 0 and
    // wireless 1 the target is slot 2 and the source slot 0.
    g.target = SlotFor(role, wireless);
    g.source = SlotFor(role, wireless ? 0 : 1);
    Begin({StepBothPresent, StepStartRead, StepWaitRead, StepRejectAutoStatic, StepMoveFirst}, g.source, false);
    return 0;
}

int32_t kcNetworkGetMacAddress(int32_t role, uint8_t* buffer, uint32_t length) {
    if (!g.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    if ((role != 0 && role != 1) || !buffer || length < 6)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    if (g.busy)
        return 1;
    const Slot& slot = g.slots[RoleSlot(role)];
    if (!slot.present)
        return -1;
    std::memcpy(buffer, slot.entry.mac, 6);
    return 0;
}

int32_t kcNetworkLoadMediaType(int32_t role, uint32_t* wireless) {
    if (!wireless)
        return 0;
    // Role 0 is looked up with 1 and other roles with 0, matching SaveMediaType. A failed read is
    // answered as wired, and the call still returns 0.
    if (kcsSystemPropertyGetNetworkMediaType(role == 0 ? 1 : 0, wireless) != 0)
        *wireless = 0;
    return 0;
}

// ---- the request family ----------------------------------------------------------------------------

int32_t requestDhcpStatus(int32_t role, uint32_t start_only) {
    int32_t code = CheckStart(role);
    if (code)
        return RequestFailure("requestDhcpStatus", "Error: kcNetworkGetDhcpStatus(Eth%d). %d\n", role, code);
    Slot& slot = g.slots[RoleSlot(role)];
    slot.dhcp_valid = true;
    Begin({StepPresent, StepStartRead, StepWaitRead, StepDhcpStatus}, RoleSlot(role), true);
    g.out_dhcp = &slot.dhcp;
    // With start_only set the caller has to drive the list through kcNetworkUpdate; otherwise the
    // call blocks and returns the final result.
    return start_only ? 0 : kcNetworkWait();
}

int32_t requestMacAddress(int32_t role, uint32_t start_only) {
    int32_t code = CheckStart(role);
    if (code)
        return RequestFailure("requestMacAddress", "Error: kcNetworkGetMacAddress(Eth%d). %d\n", role, code);
    Slot& slot = g.slots[RoleSlot(role)];
    if (slot.present)
        std::memcpy(slot.mac, slot.entry.mac, 6);
    slot.mac_valid = true;
    if (!start_only)
        return slot.present ? 0 : KC_NETWORK_ERR_NO_ADAPTER;
    Begin({}, RoleSlot(role), true);
    // Must follow Begin, which sets last_result to 0. The list is empty, so the next RunStep makes
    // this value the final result.
    g.last_result = slot.present ? 0 : KC_NETWORK_ERR_NO_ADAPTER;
    return 0;
}

int32_t requestProperty(int32_t role, uint32_t start_only) {
    int32_t code = CheckStart(role);
    if (code)
        return RequestFailure("requestProperty", "Error: kcNetworkGetProperty(Eth%d). %d\n", role, code);
    Slot& slot = g.slots[RoleSlot(role)];
    // property_valid is set by StepWaitRead after a good read, not here. The zeroing gives bytes
    // that the struct does not cover a defined value, as the whole area is copied out later.
    std::memset(slot.property, 0, sizeof slot.property);
    Begin({StepPresent, StepStartRead, StepWaitRead}, RoleSlot(role), true);
    g.out_property = reinterpret_cast<KcNetworkProperty*>(slot.property);
    return start_only ? 0 : kcNetworkWait();
}

int32_t requestModifyProperty(int32_t role, const KcNetworkProperty* property, uint32_t start_only) {
    int32_t code = CheckStart(role);
    if (!code && !property)
        code = KC_LIB_STATUS_ERR_INVALID_PARAM;
    if (code)
        return RequestFailure("requestModifyProperty", "Error: kcNetworkGetProperty(Eth%d). %d\n", role, code);
    g.working = *property;
    g.working.flags &= 1u;
    Begin({StepPresent, StepLinkUp, StepStartWrite, StepWaitWrite, StepSettle, StepStartRead, StepWaitRead, StepUsable},
          RoleSlot(role), true);
    return start_only ? 0 : kcNetworkWait();
}

int32_t requestRenewDhcp(int32_t role, uint32_t start_only) {
    int32_t code = CheckStart(role);
    if (code)
        return RequestFailure("requestRenewDhcp", "Error: kcNetworkRenewDhcp(Eth%d). %d\n", role, code);
    Begin({StepPresent, StepLinkUpRenew, StepStartRenew, StepWaitRenew, StepSettle}, RoleSlot(role), true);
    return start_only ? 0 : kcNetworkWait();
}

int32_t requestDhcpStatusEth0(uint32_t s) { return requestDhcpStatus(0, s); }
int32_t requestDhcpStatusEth1(uint32_t s) { return requestDhcpStatus(1, s); }
int32_t requestMacAddressEth0(uint32_t s) { return requestMacAddress(0, s); }
int32_t requestMacAddressEth1(uint32_t s) { return requestMacAddress(1, s); }
int32_t requestPropertyEth0(uint32_t s) { return requestProperty(0, s); }
int32_t requestPropertyEth1(uint32_t s) { return requestProperty(1, s); }
int32_t requestModifyPropertyEth0(const KcNetworkProperty* p, uint32_t s) { return requestModifyProperty(0, p, s); }
int32_t requestModifyPropertyEth1(const KcNetworkProperty* p, uint32_t s) { return requestModifyProperty(1, p, s); }
int32_t requestRenewDhcpEth0(uint32_t s) { return requestRenewDhcp(0, s); }
int32_t requestRenewDhcpEth1(uint32_t s) { return requestRenewDhcp(1, s); }

namespace {

// Looks in the slot the role uses now, so a value stored before kcNetworkSetMediaType switched the
// role stays behind in the old slot. take returns false when nothing is stored.
template <typename F> int32_t TakeStored(int32_t role, const void* out, F take) {
    if (!g.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    if (!out || (role != 0 && role != 1))
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    return take(g.slots[RoleSlot(role)]) ? 0 : KC_NETWORK_ERR_NO_RESULT;
}

} // namespace

int32_t kcNetworkGetRequestedDhcpStatus(int32_t role, uint32_t* status) {
    return TakeStored(role, status, [&](Slot& slot) {
        if (!slot.dhcp_valid)
            return false;
        *status = slot.dhcp;
        // Makes this a one-time read: a second call gets KC_NETWORK_ERR_NO_RESULT until a new
        // request is made.
        slot.dhcp_valid = false;
        return true;
    });
}

int32_t kcNetworkGetRequestedMacAddress(int32_t role, uint8_t* mac) {
    return TakeStored(role, mac, [&](Slot& slot) {
        if (!slot.mac_valid)
            return false;
        std::memcpy(mac, slot.mac, 6);
        slot.mac_valid = false;
        return true;
    });
}

int32_t kcNetworkGetRequestedProperty(int32_t role, void* area) {
    return TakeStored(role, area, [&](Slot& slot) {
        if (!slot.property_valid)
            return false;
        // Copies the full KC_NETWORK_PROPERTY_AREA bytes, so the caller's area must be that large.
        std::memcpy(area, slot.property, sizeof slot.property);
        slot.property_valid = false;
        return true;
    });
}

int32_t kcNetworkGetRequestedDhcpStatusEth0(uint32_t* s) { return kcNetworkGetRequestedDhcpStatus(0, s); }
int32_t kcNetworkGetRequestedDhcpStatusEth1(uint32_t* s) { return kcNetworkGetRequestedDhcpStatus(1, s); }
int32_t kcNetworkGetRequestedMacAddressEth0(uint8_t* m) { return kcNetworkGetRequestedMacAddress(0, m); }
int32_t kcNetworkGetRequestedMacAddressEth1(uint8_t* m) { return kcNetworkGetRequestedMacAddress(1, m); }
int32_t kcNetworkGetRequestedPropertyEth0(void* a) { return kcNetworkGetRequestedProperty(0, a); }
int32_t kcNetworkGetRequestedPropertyEth1(void* a) { return kcNetworkGetRequestedProperty(1, a); }
