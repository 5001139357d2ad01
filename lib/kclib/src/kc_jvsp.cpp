/*
 * Builds JVS request packets one command at a time and reads the node's answers back out of the
 * reply. A caller runs kcJvspInit, then kcJvspInitPacket, some request builders and
 * kcJvspFinishPacket. Once a reply has arrived, kcJvspCheckPacket unpacks it and the matching
 * kcJvspAck parsers pick out values. Builders funnel into Add and parsers into Report, and both
 * turn the core's Outcome into a status code through Code. Request and reply belong together:
 * parsers find a command in the request's unescaped copy, then use the reply's report index to
 * reach its data. The state held here is an initialised flag and one callback.
 */
#include "kclib/kc_jvsp.h"

#include <algorithm>
#include <cstring>

#include "kc_jvsp_core.h"
#include "kclib/kc_debug.h"
#include "kclib/kc_status.h"

int32_t kcJvspReportLevel = 0;

namespace {

using kcjvsp::Outcome;

// Bound given to the core for the packet, plain and index arrays. kcJvspFinishPacket and
// kcJvspCheckPacket copy whole packet arrays out of locals of this size, so those arrays must not
// grow past it.
constexpr int kCapacity = 256;
// Packet lengths are stored through uint8_t casts, so a request may not grow beyond 255 bytes even
// though the array has room for 256.
constexpr int kLimit = 255;

struct State {
    bool initialised = false;
    KcJvspMakerUniqueCallback callback = nullptr;
};
State g_state;

// Folds the core's outcomes into the public codes, and several share one: a missing sync byte and
// an unlisted status both give KC_JVSP_ERR_SYNC. There is no default label, so compilers that
// check enum switches can flag a new Outcome left out here; at run time it would give
// KC_LIB_STATUS_NG.
int32_t Code(Outcome outcome) {
    switch (outcome) {
    case Outcome::kOk:
        return KC_LIB_STATUS_OK;
    case Outcome::kBadArgument:
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    case Outcome::kPastData:
    case Outcome::kUnknownFunction:
        return KC_JVSP_ERR_PACKET;
    case Outcome::kNoSync:
    case Outcome::kStatusOther:
        return KC_JVSP_ERR_SYNC;
    case Outcome::kMalformed:
        return KC_JVSP_ERR_MALFORMED;
    case Outcome::kTooLong:
        return KC_JVSP_ERR_LENGTH;
    case Outcome::kStatusUnknown:
    case Outcome::kNoCallback:
        return KC_JVSP_ERR_UNKNOWN;
    case Outcome::kStatusSum:
        return KC_JVSP_ERR_NODE_SUM;
    case Outcome::kStatusOverflow:
        return KC_JVSP_ERR_OVERFLOW;
    case Outcome::kReportNotOne:
        return KC_JVSP_ERR_REPORT;
    case Outcome::kNoCommand:
        return KC_JVSP_ERR_NO_COMMAND;
    }
    return KC_LIB_STATUS_NG;
}

// Common end of the request builders. The module check comes before the pointer check, so an
// uninitialised module is reported as such whatever the arguments are; other functions here keep
// the same precedence.
int32_t Add(KcJvspRequest* request, const uint8_t* bytes, int count) {
    if (!g_state.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    if (!request)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    // The view borrows the request's own arrays and a pointer to its length, so Append works
    // directly on the caller's request. The node is passed along too, which is why a builder that
    // changes it must do so before calling Add.
    const kcjvsp::RequestView view{request->packet, request->commandIndex, kCapacity, &request->packetLength,
                                   request->node};
    return Code(kcjvsp::Append(view, bytes, count, kLimit));
}

int32_t Add1(KcJvspRequest* request, uint8_t code) {
    return Add(request, &code, 1);
}

int32_t Add2(KcJvspRequest* request, uint8_t code, uint8_t a1) {
    const uint8_t bytes[] = {code, a1};
    return Add(request, bytes, 2);
}

// The amount goes out high byte first: 300 is 0x012C and is sent as 0x01, 0x2C.
int32_t AddAmount(KcJvspRequest* request, uint8_t code, uint8_t slot, uint16_t amount) {
    const uint8_t bytes[] = {code, slot, static_cast<uint8_t>(amount >> 8), static_cast<uint8_t>(amount)};
    return Add(request, bytes, 4);
}

int32_t AddCounted(KcJvspRequest* request, uint8_t code, uint8_t count, const uint8_t* data) {
    // Data is checked here because memcpy runs before Add gets to check anything. The conditional
    // keeps the no-init error ahead of the parameter error. Null data is refused even when count
    // is 0.
    if (!data)
        return g_state.initialised ? KC_LIB_STATUS_ERR_INVALID_PARAM : KC_LIB_STATUS_ERR_NO_INIT;
    // Sized for the largest count a uint8_t can hold, so the copy always fits. Whether the command
    // then fits in the packet is for Append to decide: a count of 255 makes 257 bytes, more than
    // kLimit.
    uint8_t bytes[2 + 255];
    bytes[0] = code;
    bytes[1] = count;
    std::memcpy(bytes + 2, data, count);
    return Add(request, bytes, 2 + count);
}

// Starts a parser: the module and pointer checks, then the command's report and its data.
int32_t Report(const KcJvspRequest* request, const KcJvspAck* reply, uint8_t code, kcjvsp::ReportData* data) {
    if (!g_state.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    if (!request || !reply)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    uint8_t report = 0;
    // The two null arguments are the position and offset outputs, which only kcJvspGetReport asks
    // for. data may be null as well, when the caller wants just the verdict on the report.
    const Outcome outcome = kcjvsp::GetReport(request->plain, request->commandIndex, kCapacity, reply->packet,
                                              reply->packetLength, reply->reportIndex, code, nullptr, nullptr,
                                              &report, data);
    // The returned code is the same for each bad report value, so this log line is the one place
    // where the actual byte shows up.
    if (outcome == Outcome::kReportNotOne)
        KC_REPORT(kcJvspReportLevel, "Error Report:%d\n", report);
    return Code(outcome);
}

// For commands where success or failure of the report is the whole answer, so no data is
// requested.
int32_t ReportOnly(const KcJvspRequest* request, const KcJvspAck* reply, uint8_t code) {
    return Report(request, reply, code, nullptr);
}

int32_t OneByte(const KcJvspRequest* request, const KcJvspAck* reply, uint8_t code, uint8_t* value) {
    // The pointer is judged only when the module is initialised. Otherwise control falls through
    // to Report, which returns the no-init error. The other parsers with output pointers use the
    // same pattern or test the flag first.
    if (g_state.initialised && !value)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    kcjvsp::ReportData data{};
    const int32_t result = Report(request, reply, code, &data);
    if (result != 0)
        return result;
    // A good report does not guarantee data behind it, so the length is checked before reading.
    // The caller's value is left untouched on failure.
    if (data.available < 1)
        return KC_JVSP_ERR_PACKET;
    *value = data.bytes[0];
    return 0;
}

// Reads a big-endian word: bytes 0x12, 0x34 give 0x1234. Callers must first make sure that two
// bytes are available.
uint16_t Word(const uint8_t* bytes) {
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

// A 16-bit value at index `index` of the command's data, the index checked against the
// request's count argument first.
int32_t WordAt(const KcJvspRequest* request, const KcJvspAck* reply, uint8_t code, int index, int32_t range_error,
               uint16_t* value) {
    if (g_state.initialised && !value)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    kcjvsp::ReportData data{};
    const int32_t result = Report(request, reply, code, &data);
    if (result != 0)
        return result;
    // Argument 1 of the sent command is the number of items asked for, so an index past it has no
    // data in this reply. The negative test matters for coin slots, where slot 0 arrives as index
    // -1. The caller picks the error code.
    if (index < 0 || index >= kcjvsp::Argument(request->plain, kCapacity, data.command_offset, 1))
        return range_error;
    // Both bytes of the word must be present: index 2 occupies bytes 4 and 5, so at least 6 must
    // be available.
    if (2 * index + 2 > data.available)
        return KC_JVSP_ERR_PACKET;
    *value = Word(data.bytes + 2 * index);
    return 0;
}

} // namespace

int32_t kcJvspInit() {
    // Printed before the state check, so a repeated call that fails still shows the banner.
    kcDebugBanner("kcJvsp Build:Feb  4 2015 02:07:41 ($Rev: 4492 $)\n");
    if (g_state.initialised)
        return KC_LIB_STATUS_ERR_ALREADY_INIT;
    g_state.callback = nullptr;
    g_state.initialised = true;
    return 0;
}

int32_t kcJvspExit() {
    if (!g_state.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    // Resets the callback along with the flag, so it has to be registered again after the next
    // kcJvspInit.
    g_state = State{};
    return 0;
}

int32_t kcJvspIsInit() {
    return g_state.initialised ? 1 : 0;
}

int32_t kcJvspSetMakerUniqueCallback(KcJvspMakerUniqueCallback callback) {
    if (!g_state.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    if (!callback)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    // A later call replaces the earlier callback. Null was refused above, so clearing it takes
    // kcJvspExit followed by kcJvspInit.
    g_state.callback = callback;
    return 0;
}

int32_t kcJvspInitPacket(KcJvspRequest* request, uint8_t node) {
    if (!g_state.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    if (!request)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    // Clears the length, the command index and the plain copy left by earlier use. A finished
    // request holds escaped bytes and must pass through here before new commands are added. A
    // length of 0 also marks a request with no commands, which kcJvspFinishPacket rejects.
    std::memset(request, 0, sizeof *request);
    request->node = node;
    return 0;
}

int32_t kcJvspAddCommand(KcJvspRequest* request, const uint8_t* bytes, int32_t count) {
    return Add(request, bytes, count);
}

// Seals the request for sending. Call it once per request: a second call would write a sum over
// the last escaped byte and replace the plain copy with escaped data.
int32_t kcJvspFinishPacket(KcJvspRequest* request) {
    if (!g_state.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    if (!request || request->packetLength == 0)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    const int length = request->packetLength;
    // The length already counts the checksum's place, so the sum goes into the last byte instead
    // of extending the packet. With a length of 8 it lands at index 7.
    request->packet[length - 1] = kcjvsp::Sum(request->packet, length);
    // Must happen after the sum is written and before escaping. Parsers look up commands and
    // arguments here by offset, and escaping can insert bytes that would shift those offsets.
    std::memcpy(request->plain, request->packet, sizeof request->plain);
    // Zero-filled because the whole array is copied back, which leaves zeros after the escaped
    // bytes.
    uint8_t escaped[kCapacity] = {};
    int escaped_length = 0;
    // On failure the packet keeps its unescaped bytes and its old length, with the sum already in
    // place.
    if (kcjvsp::Escape(request->packet, length, escaped, kCapacity, &escaped_length) != Outcome::kOk)
        return KC_JVSP_ERR_LENGTH;
    std::memcpy(request->packet, escaped, sizeof request->packet);
    request->packetLength = static_cast<uint8_t>(escaped_length);
    return 0;
}

// Rewrites the reply in place, replacing the received bytes and length with the unescaped ones.
// Run it once per received reply and before any parser, since its last step builds the index they
// depend on.
int32_t kcJvspCheckPacket(const KcJvspRequest* request, KcJvspAck* reply) {
    if (!g_state.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    if (!request || !reply)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    // Tested on the raw bytes, so an empty reply or one that does not start with the sync byte is
    // turned away before any unescaping.
    if (reply->packetLength == 0 || reply->packet[0] != kcjvsp::kSync)
        return KC_JVSP_ERR_SYNC;
    uint8_t plain[kCapacity] = {};
    int length = 0;
    if (kcjvsp::Unescape(reply->packet, reply->packetLength, plain, kCapacity, &length) != Outcome::kOk)
        return KC_JVSP_ERR_MALFORMED;
    // The area past the received bytes never keeps an earlier reply.
    std::memcpy(reply->packet, plain, sizeof reply->packet);
    reply->packetLength = static_cast<uint8_t>(length);
    const Outcome valid = kcjvsp::Validate(reply->packet, length);
    // The raw packet has already passed the sync test, so a sync failure at this stage is reported
    // as a malformed packet, not as lost sync.
    if (valid != Outcome::kOk)
        return Code(valid == Outcome::kNoSync ? Outcome::kMalformed : valid);
    // Byte 3 follows sync, node and length. It is read only once Validate has accepted the packet,
    // and a bad status ends the check before any reports are indexed.
    const Outcome status = kcjvsp::StatusOutcome(reply->packet[3]);
    if (status != Outcome::kOk)
        return Code(status);
    return kcJvspMakeReportIndex(request, reply);
}

int32_t kcJvspFindCommand(const KcJvspRequest* request, uint8_t code) {
    if (!g_state.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    if (!request)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    const int i = kcjvsp::FindCommand(request->plain, request->commandIndex, kCapacity, code);
    // Success returns the core's result, not a status, so 0 is a valid hit.
    return i < 0 ? KC_JVSP_ERR_NO_COMMAND : i;
}

int32_t kcJvspGetReport(const KcJvspRequest* request, const KcJvspAck* reply, uint8_t code, int32_t* position,
                        int32_t* report_offset) {
    if (!g_state.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    if (!request || !reply || !position || !report_offset)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    int found = 0;
    int offset = 0;
    uint8_t report = 0;
    const Outcome outcome = kcjvsp::GetReport(request->plain, request->commandIndex, kCapacity, reply->packet,
                                              reply->packetLength, reply->reportIndex, code, &found, &offset,
                                              &report, nullptr);
    // The outputs are filled even when the report itself is bad, so a caller can still locate it.
    // They stay untouched only when the request holds no such command.
    if (outcome != Outcome::kNoCommand) {
        *position = found;
        *report_offset = offset;
    }
    if (outcome == Outcome::kReportNotOne)
        KC_REPORT(kcJvspReportLevel, "Error Report:%d\n", report);
    return Code(outcome);
}

int32_t kcJvspMakeReportIndex(const KcJvspRequest* request, KcJvspAck* reply) {
    if (!g_state.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    if (!request || !reply)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    // A JVS reply does not repeat the command codes, so the reports have to be matched against the
    // plain request. The request must therefore be finished, and be the one this reply answers.
    const Outcome outcome =
        kcjvsp::MakeReportIndex(request->plain, request->commandIndex, kCapacity, reply->packet, reply->packetLength,
                                reply->reportIndex, kCapacity, g_state.callback);
    // The callback is passed on even when it is null. Its absence becomes an error only if the
    // core reports that it needed one.
    if (outcome == Outcome::kNoCallback)
        KC_REPORT(kcJvspReportLevel, "No Maker UniqueCallback Func\n");
    return Code(outcome);
}

// ---- request builders -------------------------------------------------------------------------

int32_t kcJvspReqReset(KcJvspRequest* request) {
    // Overrides the node given to kcJvspInitPacket with the broadcast address, and it stays that
    // way for the rest of the request. The guard only protects the write; Add reports the error
    // itself.
    if (g_state.initialised && request)
        request->node = 0xFF;
    return Add2(request, 0xF0, 0xD9);
}

int32_t kcJvspReqSetAddress(KcJvspRequest* request, uint8_t address) {
    // Broadcast as well, because a node has no address of its own until this command assigns one.
    if (g_state.initialised && request)
        request->node = 0xFF;
    return Add2(request, 0xF1, address);
}

// The code bytes in these builders are repeated in the matching kcJvspAck parsers, so a change to
// one needs the same change in the other.
int32_t kcJvspReqIoId(KcJvspRequest* request) { return Add1(request, 0x10); }
int32_t kcJvspReqCmdRev(KcJvspRequest* request) { return Add1(request, 0x11); }
int32_t kcJvspReqJvsRev(KcJvspRequest* request) { return Add1(request, 0x12); }
int32_t kcJvspReqComVer(KcJvspRequest* request) { return Add1(request, 0x13); }
int32_t kcJvspReqFeature(KcJvspRequest* request) { return Add1(request, 0x14); }

// Sends exactly length bytes, with no count byte and no added terminator. If the receiver needs a
// terminating zero, the caller must include it in length.
int32_t kcJvspReqMainId(KcJvspRequest* request, const char* text, uint8_t length) {
    if (!text)
        return g_state.initialised ? KC_LIB_STATUS_ERR_INVALID_PARAM : KC_LIB_STATUS_ERR_NO_INIT;
    uint8_t bytes[1 + 255];
    bytes[0] = 0x15;
    std::memcpy(bytes + 1, text, length);
    return Add(request, bytes, 1 + length);
}

// Both arguments are read back from the plain copy by kcJvspAckSwInput to work out where each
// player's bytes lie.
int32_t kcJvspReqSwInput(KcJvspRequest* request, uint8_t players, uint8_t bytes_per_player) {
    const uint8_t bytes[] = {0x20, players, bytes_per_player};
    return Add(request, bytes, 3);
}

// For coin, analog and rotary inputs this argument is a count, not an index. WordAt later uses it
// as the upper bound for the slot or channel being read.
int32_t kcJvspReqCoinInput(KcJvspRequest* request, uint8_t slots) { return Add2(request, 0x21, slots); }
int32_t kcJvspReqAnalogInput(KcJvspRequest* request, uint8_t channels) { return Add2(request, 0x22, channels); }
int32_t kcJvspReqRotaryInput(KcJvspRequest* request, uint8_t channels) { return Add2(request, 0x23, channels); }
int32_t kcJvspReqKeycodeInput(KcJvspRequest* request) { return Add1(request, 0x24); }
int32_t kcJvspReqScreenPos(KcJvspRequest* request, uint8_t channel) { return Add2(request, 0x25, channel); }
int32_t kcJvspReqMiscSwInput(KcJvspRequest* request, uint8_t count) { return Add2(request, 0x26, count); }
int32_t kcJvspReqPayoutRemain(KcJvspRequest* request, uint8_t slot) { return Add2(request, 0x2E, slot); }

int32_t kcJvspReqCoinDecrease(KcJvspRequest* request, uint8_t slot, uint16_t amount) {
    return AddAmount(request, 0x30, slot, amount);
}

int32_t kcJvspReqPayoutIncrease(KcJvspRequest* request, uint8_t slot, uint16_t amount) {
    return AddAmount(request, 0x31, slot, amount);
}

int32_t kcJvspReqGeneralOutput(KcJvspRequest* request, uint8_t count, const uint8_t* data) {
    return AddCounted(request, 0x32, count, data);
}

// count is the number of 16-bit values, not bytes. Two values 0x0102 and 0xA0B0 become 0x33, 0x02,
// 0x01, 0x02, 0xA0, 0xB0.
int32_t kcJvspReqAnalogOutput(KcJvspRequest* request, uint8_t count, const uint16_t* values) {
    if (!values)
        return g_state.initialised ? KC_LIB_STATUS_ERR_INVALID_PARAM : KC_LIB_STATUS_ERR_NO_INIT;
    uint8_t bytes[2 + 2 * 255];
    bytes[0] = 0x33;
    bytes[1] = count;
    for (int i = 0; i < count; ++i) {
        bytes[2 + 2 * i] = static_cast<uint8_t>(values[i] >> 8);
        bytes[3 + 2 * i] = static_cast<uint8_t>(values[i]);
    }
    return Add(request, bytes, 2 + 2 * count);
}

int32_t kcJvspReqCharOutput(KcJvspRequest* request, uint8_t count, const uint8_t* data) {
    return AddCounted(request, 0x34, count, data);
}

int32_t kcJvspReqCoinIncrease(KcJvspRequest* request, uint8_t slot, uint16_t amount) {
    return AddAmount(request, 0x35, slot, amount);
}

int32_t kcJvspReqPayoutDecrease(KcJvspRequest* request, uint8_t slot, uint16_t amount) {
    return AddAmount(request, 0x36, slot, amount);
}

int32_t kcJvspReqGeneralOutput2(KcJvspRequest* request, uint8_t index, uint8_t data) {
    const uint8_t bytes[] = {0x37, index, data};
    return Add(request, bytes, 3);
}

int32_t kcJvspReqGeneralOutput3(KcJvspRequest* request, uint8_t index, uint8_t data) {
    const uint8_t bytes[] = {0x38, index, data};
    return Add(request, bytes, 3);
}

int32_t kcJvspReqRaw(KcJvspRequest* request, const uint8_t* bytes, int32_t count) {
    // Rejects null or empty input before it gets to the core, whereas kcJvspAddCommand hands its
    // arguments straight to Add.
    if (!bytes || count < 1)
        return g_state.initialised ? KC_LIB_STATUS_ERR_INVALID_PARAM : KC_LIB_STATUS_ERR_NO_INIT;
    return Add(request, bytes, count);
}

int32_t kcJvspReqIoInfo(KcJvspRequest* request) {
    // Adds four commands and stops at the first failure. Those already added stay in the request,
    // so after an error it should be started again with kcJvspInitPacket. kcJvspAckIoInfo reads
    // the four answers.
    int32_t result = kcJvspReqCmdRev(request);
    if (result == 0)
        result = kcJvspReqJvsRev(request);
    if (result == 0)
        result = kcJvspReqComVer(request);
    if (result == 0)
        result = kcJvspReqFeature(request);
    return result;
}

int32_t kcJvspReqInputs(KcJvspRequest* request, const KcJvsFeature* feature) {
    if (!g_state.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    if (!request || !feature)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    // Stays 0 if the node has none of these inputs. The call then succeeds without adding
    // anything, and a request that is otherwise empty will be refused by kcJvspFinishPacket.
    int32_t result = 0;
    // Switches are counted in bits but requested in whole bytes, rounded up: 13 switches give (13
    // + 7) / 8 = 2 bytes.
    if (feature->switchPlayers != 0 && feature->switchesPerPlayer != 0)
        result = kcJvspReqSwInput(request, feature->switchPlayers,
                                  static_cast<uint8_t>((feature->switchesPerPlayer + 7) / 8));
    if (result == 0 && feature->coinSlots != 0)
        result = kcJvspReqCoinInput(request, feature->coinSlots);
    if (result == 0 && feature->analogChannels != 0)
        result = kcJvspReqAnalogInput(request, feature->analogChannels);
    if (result == 0 && feature->rotaryChannels != 0)
        result = kcJvspReqRotaryInput(request, feature->rotaryChannels);
    if (result == 0 && feature->keycode != 0)
        result = kcJvspReqKeycodeInput(request);
    return result;
}

// ---- reply parsers ----------------------------------------------------------------------------

int32_t kcJvspAckSetAddress(const KcJvspRequest* q, const KcJvspAck* a) { return ReportOnly(q, a, 0xF1); }
int32_t kcJvspAckMainId(const KcJvspRequest* q, const KcJvspAck* a) { return ReportOnly(q, a, 0x15); }
int32_t kcJvspAckCoinDecrease(const KcJvspRequest* q, const KcJvspAck* a) { return ReportOnly(q, a, 0x30); }
int32_t kcJvspAckPayoutIncrease(const KcJvspRequest* q, const KcJvspAck* a) { return ReportOnly(q, a, 0x31); }
int32_t kcJvspAckGeneralOutput(const KcJvspRequest* q, const KcJvspAck* a) { return ReportOnly(q, a, 0x32); }
int32_t kcJvspAckAnalogOutput(const KcJvspRequest* q, const KcJvspAck* a) { return ReportOnly(q, a, 0x33); }
int32_t kcJvspAckCharOutput(const KcJvspRequest* q, const KcJvspAck* a) { return ReportOnly(q, a, 0x34); }
int32_t kcJvspAckCoinIncrease(const KcJvspRequest* q, const KcJvspAck* a) { return ReportOnly(q, a, 0x35); }
int32_t kcJvspAckPayoutDecrease(const KcJvspRequest* q, const KcJvspAck* a) { return ReportOnly(q, a, 0x36); }
int32_t kcJvspAckGeneralOutput2(const KcJvspRequest* q, const KcJvspAck* a) { return ReportOnly(q, a, 0x37); }
int32_t kcJvspAckGeneralOutput3(const KcJvspRequest* q, const KcJvspAck* a) { return ReportOnly(q, a, 0x38); }

// There is no size parameter, so text must have room for up to kCapacity bytes, including the
// terminator.
int32_t kcJvspAckIoId(const KcJvspRequest* request, const KcJvspAck* reply, char* text) {
    if (g_state.initialised && !text)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    kcjvsp::ReportData data{};
    const int32_t result = Report(request, reply, 0x10, &data);
    if (result != 0)
        return result;
    const int room = std::min(data.available, kCapacity);
    // The search stays within the available data, so a name without a terminator is an error and
    // text is left unwritten.
    const void* end = std::memchr(data.bytes, 0, static_cast<size_t>(room));
    if (!end)
        return KC_JVSP_ERR_PACKET;
    // The extra 1 copies the terminator: for "AB" the distance is 2 and 3 bytes are copied.
    std::memcpy(text, data.bytes, static_cast<size_t>(static_cast<const uint8_t*>(end) - data.bytes) + 1);
    return 0;
}

int32_t kcJvspAckCmdRev(const KcJvspRequest* q, const KcJvspAck* a, uint8_t* v) { return OneByte(q, a, 0x11, v); }
int32_t kcJvspAckJvsRev(const KcJvspRequest* q, const KcJvspAck* a, uint8_t* v) { return OneByte(q, a, 0x12, v); }
int32_t kcJvspAckComVer(const KcJvspRequest* q, const KcJvspAck* a, uint8_t* v) { return OneByte(q, a, 0x13, v); }
int32_t kcJvspAckKeycodeInput(const KcJvspRequest* q, const KcJvspAck* a, uint8_t* v) {
    return OneByte(q, a, 0x24, v);
}

int32_t kcJvspAckFeature(const KcJvspRequest* request, const KcJvspAck* reply, KcJvsFeature* feature) {
    if (g_state.initialised && !feature)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    kcjvsp::ReportData data{};
    const int32_t result = Report(request, reply, 0x14, &data);
    if (result != 0)
        return result;
    // Decoding can still fail after a good report, so its outcome goes through the same mapping.
    return Code(kcjvsp::DecodeFeature(data, feature));
}

int32_t kcJvspAckIoInfo(const KcJvspRequest* request, const KcJvspAck* reply, KcJvsNodeInfo* info) {
    if (!g_state.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    if (!info)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    // The fields are filled in order, so after a failure those read before it hold new values and
    // the rest are unchanged.
    int32_t result = kcJvspAckCmdRev(request, reply, &info->commandRevision);
    if (result == 0)
        result = kcJvspAckJvsRev(request, reply, &info->jvsRevision);
    if (result == 0)
        result = kcJvspAckComVer(request, reply, &info->communicationVersion);
    if (result == 0)
        result = kcJvspAckFeature(request, reply, &info->feature);
    return result;
}

int32_t kcJvspAckSwInput(const KcJvspRequest* request, const KcJvspAck* reply, uint8_t player, int32_t length,
                         uint8_t* output) {
    if (!g_state.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    if (!request || !reply || !output || length < 0) {
        KC_REPORT(kcJvspReportLevel, "Error Param!!\n");
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    }
    kcjvsp::ReportData data{};
    const int32_t result = Report(request, reply, 0x20, &data);
    if (result != 0) {
        KC_REPORT(kcJvspReportLevel, "Error kcJvspGetReport!!\n");
        return result;
    }
    // Cleared only after a good report, so an earlier failure leaves the buffer as it was. When
    // length exceeds the bytes per player, the tail reads as zero.
    std::memset(output, 0, static_cast<size_t>(length));
    const int players = kcjvsp::Argument(request->plain, kCapacity, data.command_offset, 1);
    const int per_player = kcjvsp::Argument(request->plain, kCapacity, data.command_offset, 2);
    int from = 0;
    int count = 0;
    // Players count from 0, and their bytes follow one shared leading byte. With 2 players of 2
    // bytes each, player 1 starts at 1 + 1 * 2 = 3 and takes bytes 3 and 4.
    if (player < players) {
        from = 1 + player * per_player;
        count = std::min(per_player, static_cast<int>(length));
    } else if (player == 255) {
        // Player 255 selects the shared leading byte: from stays 0 and at most one byte is copied.
        count = std::min(1, static_cast<int>(length));
    } else {
        KC_REPORT(kcJvspReportLevel, "Error Invalid Player!!\n");
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    }
    // Uses the clipped count, so a short reply is accepted as long as it covers what the caller
    // asked for.
    if (from + count > data.available)
        return KC_JVSP_ERR_PACKET;
    std::memcpy(output, data.bytes + from, static_cast<size_t>(count));
    return 0;
}

int32_t kcJvspAckCoinInput(const KcJvspRequest* request, const KcJvspAck* reply, uint8_t slot, uint16_t* value) {
    // Coin slots count from 1, unlike the analog and rotary channels, so slot 1 reads index 0 and
    // slot 0 is refused. The word is returned whole, with no bits masked off.
    return WordAt(request, reply, 0x21, static_cast<int>(slot) - 1, KC_LIB_STATUS_ERR_INVALID_PARAM, value);
}

int32_t kcJvspAckAnalogInput(const KcJvspRequest* request, const KcJvspAck* reply, uint8_t channel,
                             uint16_t* value) {
    return WordAt(request, reply, 0x22, channel, KC_LIB_STATUS_ERR_INVALID_PARAM, value);
}

int32_t kcJvspAckRotaryInput(const KcJvspRequest* request, const KcJvspAck* reply, uint8_t channel,
                             uint16_t* value) {
    // An out-of-range channel gives KC_JVSP_ERR_PACKET here, the same code as a reply that is too
    // short, so callers cannot tell the two apart.
    return WordAt(request, reply, 0x23, channel, KC_JVSP_ERR_PACKET, value);
}

int32_t kcJvspAckScreenPos(const KcJvspRequest* request, const KcJvspAck* reply, uint16_t* x, uint16_t* y) {
    if (g_state.initialised && (!x || !y))
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    kcjvsp::ReportData data{};
    const int32_t result = Report(request, reply, 0x25, &data);
    if (result != 0)
        return result;
    // Both words are required before either output is written, so x and y always come from the
    // same reply.
    if (data.available < 4)
        return KC_JVSP_ERR_PACKET;
    *x = Word(data.bytes);
    *y = Word(data.bytes + 2);
    return 0;
}

int32_t kcJvspAckMiscSwInput(const KcJvspRequest* request, const KcJvspAck* reply, int32_t length,
                             uint8_t* output) {
    if (g_state.initialised && (!output || length < 0))
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    kcjvsp::ReportData data{};
    const int32_t result = Report(request, reply, 0x26, &data);
    if (result != 0)
        return result;
    // Report has already returned if the module is not initialised, so output and length are known
    // to have passed the check above.
    std::memset(output, 0, static_cast<size_t>(length));
    // Copies the smaller of the byte count requested and the caller's buffer: 4 requested with a
    // length of 2 copies 2. There is no shared leading byte here, so data starts at offset 0.
    const int count =
        std::min(static_cast<int>(kcjvsp::Argument(request->plain, kCapacity, data.command_offset, 1)),
                 static_cast<int>(length));
    if (count > data.available)
        return KC_JVSP_ERR_PACKET;
    std::memcpy(output, data.bytes, static_cast<size_t>(count));
    return 0;
}

int32_t kcJvspAckPayoutRemain(const KcJvspRequest* request, const KcJvspAck* reply, uint8_t* status,
                              uint32_t* count) {
    if (g_state.initialised && (!status || !count))
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    kcjvsp::ReportData data{};
    const int32_t result = Report(request, reply, 0x2E, &data);
    if (result != 0)
        return result;
    // One status byte, then a 24-bit big-endian count: bytes 0x01, 0x02, 0x03 give 0x010203, or
    // 66051.
    if (data.available < 4)
        return KC_JVSP_ERR_PACKET;
    *status = data.bytes[0];
    *count = (static_cast<uint32_t>(data.bytes[1]) << 16) | (static_cast<uint32_t>(data.bytes[2]) << 8) |
             data.bytes[3];
    return 0;
}
