/*
 * Runs a JVS bus: a thread resets it, gives out node addresses and identifies the nodes, after
 * which requests and replies are exchanged without blocking. kcJvsInit opens the device, and
 * kcJvsSetupBus is then called repeatedly until it stops answering 1. Each node has a slot with
 * its own buffers and async object; kcJvsSend starts an exchange there, and kcJvsReceive polls it
 * and checks the reply. The atomic ready flag hands the slots from the thread to the callers.
 * kcJvsExit stops the thread and frees everything.
 */
#include "kclib/kc_jvs.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "kclib/kc_debug.h"
#include "kclib/kc_status.h"
#include "kclib/kcy_async.h"
#include "kclib/kcy_jvs.h"
#include "kclib/kcy_jvsp.h"
#include "kclib/kcy_string_converter.h"

int32_t kcJvsReportLevel = 0;
// These three waits are in milliseconds and are read at each use, so changes made before
// kcJvsSetupBus take effect in that setup.
uint32_t kcJvsResetWaitMs = 1000;
uint32_t kcJvsAddressWaitMs = 1000;
uint32_t kcJvsNextAddressWaitMs = 100;

namespace {

// Slot 0 serves requests to the broadcast address 0xFF; slots 1 to 31 belong to the nodes of the
// same number.
constexpr int kSlots = 32;
constexpr int kLargestAddress = 31;
constexpr int kTries = 3;

// All that belongs to one node's exchange. At most one can be in flight per slot, while different
// nodes have separate slots.
struct Slot {
    int32_t pending = 0;
    KcJvspRequest request{};
    KcJvspAck reply{};
    char16_t ident[256]{};
    KcJvsFeature feature{};
    uint8_t commandRevision = 0;
    uint8_t jvsRevision = 0;
    uint8_t communicationVersion = 0;
    uint8_t address = 0;
    KcyAsyncObject job{};
    // Records whether the async object exists, so that it is deleted only if it was created.
    bool job_made = false;
    // The device layer uses these two buffers after kcJvsSend has returned, so the slot must not
    // be replaced until its exchange has ended.
    uint8_t wire[255]{};
    uint8_t received[255]{};
    uint32_t received_length = 0;
};

struct State {
    bool initialised = false;
    std::atomic<bool> ready{false};
    KcyJvsHandle handle{};
    std::atomic<int32_t> nodes{0};
    bool thread_running = false;
    std::thread thread;
    std::atomic<bool> thread_done{false};
    // A plain integer written by the bus thread; it may be read only after thread_done is seen and
    // the thread is joined.
    int32_t thread_result = 0;
    KcyEvent* stop_event = nullptr;
    std::atomic<bool> stop{false};
    Slot slots[kSlots];
};

State* g_state = nullptr;

// Creates the state on first use. kcJvsExit deletes it, so references must not be kept beyond that
// call; kcJvsIsInit and kcJvsIsReady look at the pointer directly and create nothing.
State& S() {
    if (!g_state)
        g_state = new State;
    return *g_state;
}

// ---- the bus thread ---------------------------------------------------------------------------

// Pauses; false when the stop came.
bool Pause(State& s, uint32_t ms) {
    if (s.stop.load())
        return false;
    // The wait is on the stop event instead of a plain sleep, so kcJvsExit does not have to sit
    // out a long pause. The flag is read again afterwards to learn why the wait ended.
    if (ms > 0)
        kcyEventWait(s.stop_event, ms);
    return !s.stop.load();
}

// One synchronous exchange of a device-layer request: the result and the raw reply.
KcyStatus Exchange(State& s, KcyJvspRequest* request, uint8_t* reply, uint32_t* reply_length) {
    uint8_t wire[255];
    uint8_t wire_length = 0;
    const KcyStatus made = kcyJvspMakePacket(request, wire, &wire_length);
    if (made != KCY_STATUS_OK)
        return made;
    // The null async object makes this call synchronous. The reply buffer must hold 255 bytes, as
    // that size is passed without a check.
    return kcyJvsAccess(&s.handle, wire, wire_length, reply, 255, reply_length, nullptr);
}

bool ReadSense(State& s, uint8_t* sense) {
    return kcyJvsGetSense(&s.handle, sense, nullptr) == KCY_STATUS_OK;
}

void ClearIdentification(Slot& slot) {
    std::memset(slot.ident, 0, sizeof slot.ident);
    slot.feature = KcJvsFeature{};
    slot.commandRevision = slot.jvsRevision = slot.communicationVersion = 0;
    slot.address = 0;
}

// Asks a node first for its features and three revisions in one request, with up to three tries,
// and then once for its identification text. A node that fails either part is left with cleared
// data but is still counted on the bus.
void Identify(State& s, int node) {
    Slot& slot = s.slots[node];
    ClearIdentification(slot);
    bool identified = false;
    for (int attempt = 0; attempt < kTries && !identified; ++attempt) {
        KcyJvspRequest request;
        kcyJvspInitPacket(&request, static_cast<uint8_t>(node));
        kcyJvspReqFeature(&request);
        kcyJvspReqCmdRev(&request);
        kcyJvspReqJvsRev(&request);
        kcyJvspReqComVer(&request);
        uint8_t raw[255];
        uint32_t length = 0;
        if (Exchange(s, &request, raw, &length) != KCY_STATUS_OK)
            continue;
        KcyJvspAck reply;
        if (kcyJvspCheckPacket(&request, raw, static_cast<int32_t>(length), &reply, nullptr) != KCY_STATUS_OK)
            continue;
        // Parsed into locals and copied only when all four answers are good, so a half-valid reply
        // never reaches the slot.
        KcJvsFeature feature;
        uint8_t revisions[3];
        if (kcyJvspAckFeature(&request, &reply, &feature) != KCY_STATUS_OK ||
            kcyJvspAckCmdRev(&request, &reply, &revisions[0]) != KCY_STATUS_OK ||
            kcyJvspAckJvsRev(&request, &reply, &revisions[1]) != KCY_STATUS_OK ||
            kcyJvspAckComVer(&request, &reply, &revisions[2]) != KCY_STATUS_OK)
            continue;
        slot.feature = feature;
        slot.commandRevision = revisions[0];
        slot.jvsRevision = revisions[1];
        slot.communicationVersion = revisions[2];
        identified = true;
    }
    if (!identified)
        return;
    KcyJvspRequest request;
    kcyJvspInitPacket(&request, static_cast<uint8_t>(node));
    kcyJvspReqIoId(&request);
    uint8_t raw[255];
    uint32_t length = 0;
    KcyJvspAck reply;
    if (Exchange(s, &request, raw, &length) == KCY_STATUS_OK &&
        kcyJvspCheckPacket(&request, raw, static_cast<int32_t>(length), &reply, nullptr) == KCY_STATUS_OK) {
        kcyJvspAckIoId(&request, &reply, slot.ident); // a text that does not convert stays empty
        slot.address = static_cast<uint8_t>(node);
    } else {
        // Drops the features and revisions stored above too: a slot holds the complete
        // identification or none.
        ClearIdentification(slot);
    }
}

// Returns the number of nodes, 0 for an empty bus, or an error. It runs on the bus thread and uses
// blocking calls.
int32_t SetUp(State& s) {
    for (int i = 0; i < 2; ++i) {
        KcyJvspRequest reset;
        kcyJvspInitPacket(&reset, 0xFF);
        kcyJvspReqReset(&reset);
        uint8_t raw[255];
        uint32_t length = 0;
        // The reset is a broadcast that no node answers, so "not found" is the expected outcome;
        // any other, even success, ends the setup.
        if (Exchange(s, &reset, raw, &length) != KCY_STATUS_ERR_NOT_FOUND)
            return KC_LIB_STATUS_NG;
        if (!Pause(s, kcJvsResetWaitMs))
            return KC_LIB_STATUS_NG;
    }
    uint8_t sense = 0;
    // After a reset, sense 1 means that no node is there, while 0 and 2 are taken as failures. Any
    // other value leads on to addressing.
    if (!ReadSense(s, &sense) || sense == 0 || sense == 2)
        return KC_LIB_STATUS_NG;
    if (sense == 1)
        return 0; // no node on the bus
    int nodes = 0;
    // Gives out addresses upwards until the sense reads 2, which marks the last node. With three
    // nodes, addresses 1 and 2 leave another value, address 3 brings the 2, and nodes becomes 3.
    for (int address = 1; address <= kLargestAddress && nodes == 0; ++address) {
        if (s.stop.load())
            return KC_LIB_STATUS_NG;
        bool sent = false;
        for (int attempt = 0; attempt < kTries && !sent; ++attempt) {
            KcyJvspRequest request;
            kcyJvspInitPacket(&request, 0xFF);
            kcyJvspReqSetAddress(&request, static_cast<uint8_t>(address));
            uint8_t raw[255];
            uint32_t length = 0;
            sent = Exchange(s, &request, raw, &length) == KCY_STATUS_OK;
        }
        if (!sent || !Pause(s, kcJvsAddressWaitMs) || !ReadSense(s, &sense))
            return KC_LIB_STATUS_NG;
        if (sense == 2) {
            nodes = address;
            break;
        }
        if (!Pause(s, kcJvsNextAddressWaitMs))
            return KC_LIB_STATUS_NG;
    }
    // All 31 addresses were given out and the sense never showed the end of the chain.
    if (nodes == 0)
        return KC_LIB_STATUS_NG;
    for (int node = 1; node <= nodes; ++node)
        Identify(s, node);
    return nodes;
}

void BusThread(State* s) {
    s->ready.store(false);
    s->nodes.store(0);
    int32_t result = SetUp(*s);
    // A stop that arrives late in a successful setup still turns it into a failure, so the bus is
    // not declared ready during shutdown.
    if (result >= 0 && s->stop.load())
        result = KC_LIB_STATUS_NG;
    if (result >= 0) {
        // Runs to result inclusive, because slot 0 needs an object too: two nodes take three
        // objects. If a creation fails, only that slot is unusable and kcJvsSend answers
        // KC_JVS_ERR_BUSY for it.
        for (int slot = 0; slot <= result; ++slot) {
            if (kcyAsyncCreateObject(&s->slots[slot].job) == KCY_STATUS_OK)
                s->slots[slot].job_made = true;
        }
        s->nodes.store(result);
        // Must come after the node count and slots are written. The release store pairs with the
        // acquire in Ready, so a caller that sees ready also sees that data.
        s->ready.store(true, std::memory_order_release);
        result = 0;
    }
    s->thread_result = result;
    // Stored last, so whoever sees it set also finds thread_result written.
    s->thread_done.store(true, std::memory_order_release);
}

void JoinThread(State& s) {
    if (s.thread.joinable())
        s.thread.join();
    s.thread_running = false;
}

// ---- exchanges ----------------------------------------------------------------------------------

bool Ready(const State& s) {
    return s.ready.load(std::memory_order_acquire);
}

// The slot of a request's node, or -1 when the node is not on the bus.
int SlotOf(const State& s, const KcJvspRequest* request) {
    // A request with no packet is refused. With two nodes on the bus, node 2 gives slot 2, while 0
    // and 3 give -1.
    if (!request || request->packetLength == 0)
        return -1;
    if (request->node == 0xFF)
        return 0;
    if (request->node == 0 || request->node > s.nodes.load())
        return -1;
    return request->node;
}

// The device-layer form of a finished public request.
bool ToDevice(const KcJvspRequest& request, KcyJvspRequest* device) {
    // The public packet is in its escaped form and kcyJvspMakePacket works from the plain one, so
    // the escapes are taken out here. False means that they could not be resolved.
    std::memset(device, 0, sizeof *device);
    uint8_t length = 0;
    if (kcyJvspUnescape(device->packet, &length, sizeof device->packet, request.packet, request.packetLength) !=
        KCY_STATUS_OK)
        return false;
    device->packetLength = length;
    device->node = request.node;
    std::memcpy(device->commandIndex, request.commandIndex, sizeof device->commandIndex);
    return true;
}

int32_t SendMap(KcyStatus status) {
    // Any status that is not a failure counts as sent, including one that says the exchange is
    // still running.
    if (!kcyStatusIsFailure(status))
        return 0;
    switch (status) {
    case KCY_STATUS_ERR_INVALID_PARAM:
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    case KCY_STATUS_ERR_NO_INIT:
        return KC_LIB_STATUS_ERR_NO_INIT;
    case KCY_STATUS_ERR_ALREADY_INIT:
        return KC_LIB_STATUS_ERR_ALREADY_INIT;
    default:
        return KC_JVS_ERR_BUSY;
    }
}

int32_t ReceiveMap(KcyStatus status) {
    // Tested before the failure check so that "still running" keeps its own answer, 1.
    if (status == KCY_STATUS_BUSY)
        return 1;
    if (!kcyStatusIsFailure(status))
        return 0;
    switch (status) {
    case KCY_STATUS_ERR_INVALID_PARAM:
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    case KCY_STATUS_ERR_NO_INIT:
        return KC_LIB_STATUS_ERR_NO_INIT;
    case KCY_STATUS_ERR_NODE_SUM:
        return KC_JVS_ERR_NODE_SUM;
    case KCY_STATUS_ERR_ACK_OVERFLOW:
    case KCY_STATUS_ERR_TYPE:
        return KC_JVS_ERR_NO_ANSWER;
    case KCY_STATUS_ERR_UNKNOWN_COMMAND:
        return KC_JVS_ERR_UNKNOWN;
    default:
        return KC_JVS_ERR_BUSY;
    }
}

int32_t Checked(const State& s) {
    if (!s.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    if (!Ready(s))
        return KC_JVS_ERR_NOT_READY;
    return 0;
}

} // namespace

int32_t kcJvsInitInternal() {
    kcDebugBanner("kcJvs Build:Feb  4 2015 02:07:41 ($Rev: 2948 $)\n");
    State& s = S();
    if (s.initialised)
        return KC_LIB_STATUS_ERR_ALREADY_INIT;
    const int32_t packets = kcJvspInit();
    // A packet layer that is already initialised is good enough and does not stop this one.
    if (packets != 0 && packets != KC_LIB_STATUS_ERR_ALREADY_INIT)
        return KC_LIB_STATUS_NG;
    auto list = std::make_unique<KcyDriverDeviceList>();
    if (kcyJvsGetDevicePath(list.get()) != KCY_STATUS_OK || list->count == 0)
        return KC_LIB_STATUS_NG;
    if (kcyJvsOpen(&s.handle, list->paths[0]) != KCY_STATUS_OK)
        return KC_LIB_STATUS_NG;
    s.ready.store(false);
    s.thread_running = false;
    s.initialised = true;
    s.stop.store(false);
    s.stop_event = kcyEventCreate();
    return 0;
}

// The argument has no effect.
int32_t kcJvsInit(int32_t) {
    return kcJvsInitInternal();
}

int32_t kcJvsExit() {
    State& s = S();
    if (!s.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    // The thread sees the stop within one step: every exchange ends within its window and every
    // pause wakes on the stop event.
    s.stop.store(true);
    kcyEventSet(s.stop_event);
    // The thread uses the slots, the event and the device handle, so it must be gone before any of
    // them is released.
    JoinThread(s);
    // Deleting a request object cancels its exchange in flight and waits for it to end.
    for (Slot& slot : s.slots) {
        if (slot.job_made)
            kcyAsyncDeleteObject(&slot.job);
        slot.job_made = false;
    }
    kcyEventClose(s.stop_event);
    s.stop_event = nullptr;
    int32_t result = 0;
    // A failed close is reported, but the state is deleted all the same, so kcJvsExit cannot be
    // repeated to retry it.
    if (kcyJvsClose(&s.handle) != KCY_STATUS_OK)
        result = KC_LIB_STATUS_NG;
    kcJvspExit();
    delete g_state;
    g_state = nullptr;
    return result;
}

// Called repeatedly: the first call starts the thread and answers 1, as do later ones while it
// works. The call after it has finished joins it and returns the result, 0 or an error. Once ready
// it answers 0; after a failure the next call starts a new setup.
int32_t kcJvsSetupBus() {
    State& s = S();
    if (!s.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    if (s.thread_running) {
        if (!s.thread_done.load(std::memory_order_acquire))
            return 1;
        JoinThread(s);
        return s.thread_result;
    }
    if (Ready(s))
        return 0;
    s.ready.store(false);
    s.nodes.store(0);
    for (Slot& slot : s.slots) {
        // The object goes before the slot is overwritten, since the buffers of an exchange still
        // in flight lie in that slot.
        if (slot.job_made)
            kcyAsyncDeleteObject(&slot.job);
        slot = Slot{};
    }
    // Cleared before the thread starts; a value left from an earlier run would make the next call
    // join at once and block.
    s.thread_done.store(false);
    s.thread_running = true;
    s.thread = std::thread(BusThread, &s);
    return 1;
}

int32_t kcJvsIsInit() {
    return g_state && g_state->initialised ? 1 : 0;
}

int32_t kcJvsIsReady() {
    return g_state && g_state->initialised && Ready(*g_state) ? 1 : 0;
}

int32_t kcJvsGetNodeCount() {
    const State& s = S();
    const int32_t checked = Checked(s);
    return checked != 0 ? checked : s.nodes.load();
}

// Nodes are numbered from 1. A node that could not be identified still succeeds, with zeroed data.
int32_t kcJvsGetNodeInfo(int32_t node, KcJvsNodeInfo* info) {
    const State& s = S();
    const int32_t checked = Checked(s);
    if (checked != 0)
        return checked;
    if (!info || node < 1 || node > s.nodes.load())
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    const Slot& slot = s.slots[node];
    std::memset(info, 0, sizeof *info);
    // A text that cannot be converted gives an empty name, and the other fields are still filled.
    if (kcyStringConverterWcstombs(slot.ident, info->ident, sizeof info->ident) != KCY_STATUS_OK)
        info->ident[0] = '\0';
    info->feature = slot.feature;
    info->commandRevision = slot.commandRevision;
    info->jvsRevision = slot.jvsRevision;
    info->communicationVersion = slot.communicationVersion;
    return 0;
}

int32_t kcJvsSend(const KcJvspRequest* request) {
    State& s = S();
    const int32_t checked = Checked(s);
    if (checked != 0)
        return checked;
    const int index = SlotOf(s, request);
    if (index < 0)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    Slot& slot = s.slots[index];
    if (!slot.job_made)
        return KC_JVS_ERR_BUSY;
    // A slot whose exchange is in flight keeps it; one that has ended gives its result up.
    if (slot.job.busy && kcyAsyncWaitForObject(&slot.job, 0) == KCY_STATUS_BUSY)
        return KC_JVS_ERR_BUSY;
    KcyJvspRequest device;
    if (!ToDevice(*request, &device))
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    uint8_t wire_length = 0;
    const KcyStatus made = kcyJvspMakePacket(&device, slot.wire, &wire_length);
    if (made != KCY_STATUS_OK)
        return SendMap(made);
    // A copy is kept because kcJvsReceive checks the reply against the request that was sent, and
    // the caller may reuse its own.
    slot.request = *request;
    // A finished reply that was not fetched is given up here, as its buffer is about to be reused.
    slot.pending = 0;
    slot.received_length = 0;
    const KcyStatus started = kcyJvsAccess(&s.handle, slot.wire, wire_length, slot.received,
                                           sizeof slot.received, &slot.received_length, &slot.job);
    if (!kcyStatusIsFailure(started))
        slot.pending = 1;
    return SendMap(started);
}

// Never waits: 1 means the exchange is still running. The request passed in only selects the slot
// by its node. Pending is cleared on success alone, so after a failed reply it stays set until the
// next kcJvsSend to that node.
int32_t kcJvsReceive(const KcJvspRequest* request, KcJvspAck* reply) {
    State& s = S();
    const int32_t checked = Checked(s);
    if (checked != 0)
        return checked;
    const int index = SlotOf(s, request);
    if (index < 0 || !reply)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    Slot& slot = s.slots[index];
    if (!slot.pending)
        return KC_JVS_ERR_NOT_SENT;
    const KcyStatus waited = kcyAsyncWaitForObject(&slot.job, 0);
    if (waited == KCY_STATUS_BUSY)
        return 1;
    if (waited != KCY_STATUS_OK)
        return KC_JVS_ERR_BUSY;
    const KcyStatus result = kcyAsyncGetResult(&slot.job);
    if (result == KCY_STATUS_ERR_NOT_FOUND)
        return KC_JVS_ERR_NO_ANSWER;
    if (result == KCY_STATUS_ERR_HARDWARE)
        return KC_JVS_ERR_HARDWARE;
    if (kcyStatusIsFailure(result))
        return KC_JVS_ERR_BUSY;
    KcyJvspRequest device;
    if (!ToDevice(slot.request, &device))
        return KC_JVS_ERR_BUSY;
    KcyJvspAck checked_reply;
    // Checked against the stored request in device form, which carries the command positions the
    // reply has to match.
    const KcyStatus check = kcyJvspCheckPacket(&device, slot.received, static_cast<int32_t>(slot.received_length),
                                               &checked_reply, nullptr);
    if (check != KCY_STATUS_OK)
        return ReceiveMap(check);
    KcJvspAck& stored = slot.reply;
    std::memset(&stored, 0, sizeof stored);
    std::memcpy(stored.reportIndex, checked_reply.reportIndex, sizeof checked_reply.reportIndex);
    std::memcpy(stored.packet, checked_reply.packet, checked_reply.packetLength);
    stored.packetLength = checked_reply.packetLength;
    stored.node = 0;
    *reply = stored;
    slot.pending = 0;
    return 0;
}

// Fetches the reply to the previous request for this node and then sends the new one, so each call
// returns the answer to an earlier call. Beyond the argument and state checks it returns 0, and
// the two outcomes must be read from receive_result and send_result.
int32_t kcJvsExchange(KcJvspRequest* sent, KcJvspAck* reply, const KcJvspRequest* request,
                      int32_t* receive_result, int32_t* send_result) {
    if (!receive_result || !send_result)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    State& s = S();
    int32_t checked = Checked(s);
    if (checked == 0 && (!sent || !reply || SlotOf(s, request) < 0))
        checked = KC_LIB_STATUS_ERR_INVALID_PARAM;
    if (checked != 0) {
        *receive_result = *send_result = checked;
        return checked;
    }
    Slot& slot = s.slots[SlotOf(s, request)];
    *receive_result = 2;
    // Without an earlier request, receive_result keeps the 2 set above. If that request is still
    // running, it becomes 1 and the new send is refused as busy.
    if (slot.pending) {
        *receive_result = kcJvsReceive(&slot.request, reply);
        // The caller gets the old request along with its reply. This happens before the send, so
        // sent and request must be different objects.
        if (*receive_result == 0)
            *sent = slot.request;
    }
    *send_result = kcJvsSend(request);
    return 0;
}
