/*
 * Builds JVS request packets, then checks and reads the replies. A request passes through
 * kcyJvspInitPacket, the calls that append commands, and kcyJvspMakePacket, which sets the sum and
 * escapes the bytes. kcyJvspCheckPacket unescapes and verifies the raw reply and fills its
 * reportIndex; the Ack calls use that together with the request's commandIndex to find a command's
 * report. The request must therefore stay unchanged until its reply has been read. Packet work is
 * done in kcjvsp, while the code here checks arguments and maps outcomes to status codes.
 */
#include "kclib/kcy_jvsp.h"

#include <algorithm>
#include <cstring>

#include "kc_jvsp_core.h"
#include "kclib/kc_debug.h"
#include "kclib/kcy_string_converter.h"

int32_t kcyJvspReportLevel = 0;

namespace {

using kcjvsp::Outcome;

constexpr int kCapacity = 255;
constexpr int kLimit = 254; // an append may not bring the packet to 255 bytes
// Room for 100 characters and a terminator.
constexpr int kIdentBytes = 101;

// kTooLong is reported as a bad parameter here, which is what an append that does not fit returns.
// kcyJvspMakePacket and kcyJvspUnescape handle that outcome themselves and return
// KCY_STATUS_ERR_SIZE. The return after the switch covers values outside the enumeration.
KcyStatus Code(Outcome outcome) {
    switch (outcome) {
    case Outcome::kOk:
        return KCY_STATUS_OK;
    case Outcome::kBadArgument:
    case Outcome::kTooLong:
        return KCY_STATUS_ERR_INVALID_PARAM;
    case Outcome::kStatusUnknown:
        return KCY_STATUS_ERR_UNKNOWN_COMMAND;
    case Outcome::kStatusSum:
        return KCY_STATUS_ERR_NODE_SUM;
    case Outcome::kStatusOverflow:
        return KCY_STATUS_ERR_ACK_OVERFLOW;
    case Outcome::kNoCommand:
        return KCY_STATUS_ERR_NOT_FOUND;
    case Outcome::kReportNotOne:
        return KCY_STATUS_NG;
    case Outcome::kNoCallback:
    case Outcome::kUnknownFunction:
        return KCY_STATUS_ERR_CHARACTER;
    case Outcome::kPastData:
    case Outcome::kNoSync:
    case Outcome::kMalformed:
    case Outcome::kStatusOther:
        return KCY_STATUS_ERR_TYPE;
    }
    return KCY_STATUS_NG;
}

// The view refers to the request's own arrays and length, so an append works in place. The node
// travels with it and has to be set before the append.
KcyStatus Add(KcyJvspRequest* request, const uint8_t* bytes, int count) {
    if (!request)
        return KCY_STATUS_ERR_INVALID_PARAM;
    const kcjvsp::RequestView view{request->packet, request->commandIndex, kCapacity, &request->packetLength,
                                   request->node};
    return Code(kcjvsp::Append(view, bytes, count, kLimit));
}

KcyStatus Add1(KcyJvspRequest* request, uint8_t code) {
    return Add(request, &code, 1);
}

KcyStatus Add2(KcyJvspRequest* request, uint8_t code, uint8_t a1) {
    const uint8_t bytes[] = {code, a1};
    return Add(request, bytes, 2);
}

KcyStatus Add3(KcyJvspRequest* request, uint8_t code, uint8_t a1, uint8_t a2) {
    const uint8_t bytes[] = {code, a1, a2};
    return Add(request, bytes, 3);
}

// On success, data also carries command_offset, the place of the command in the request, from
// which callers read its arguments back. Callers that need only the status pass null for data.
KcyStatus Report(const KcyJvspRequest* request, const KcyJvspAck* reply, uint8_t code, kcjvsp::ReportData* data) {
    if (!request || !reply)
        return KCY_STATUS_ERR_INVALID_PARAM;
    uint8_t report = 0;
    const Outcome outcome = kcjvsp::GetReport(request->packet, request->commandIndex, kCapacity, reply->packet,
                                              reply->packetLength, reply->reportIndex, code, nullptr, nullptr,
                                              &report, data);
    if (outcome == Outcome::kReportNotOne)
        KCY_REPORT(kcyJvspReportLevel, L"Error Report:%d\n", report);
    return Code(outcome);
}

// The value is written only on success; a good report without any data byte gives
// KCY_STATUS_ERR_TYPE.
KcyStatus OneByte(const KcyJvspRequest* request, const KcyJvspAck* reply, uint8_t code, uint8_t* value) {
    if (!value)
        return KCY_STATUS_ERR_INVALID_PARAM;
    kcjvsp::ReportData data{};
    const KcyStatus result = Report(request, reply, code, &data);
    if (result != KCY_STATUS_OK)
        return result;
    if (data.available < 1)
        return KCY_STATUS_ERR_TYPE;
    *value = data.bytes[0];
    return KCY_STATUS_OK;
}

// Reads one 16-bit word, high byte first, with index counted from 0. Index 1 takes bytes 2 and 3
// and so needs at least 4 available; 0x12 and 0x34 there give 0x1234.
KcyStatus WordAt(const KcyJvspRequest* request, const KcyJvspAck* reply, uint8_t code, int index, uint16_t* value) {
    if (!value)
        return KCY_STATUS_ERR_INVALID_PARAM;
    kcjvsp::ReportData data{};
    const KcyStatus result = Report(request, reply, code, &data);
    if (result != KCY_STATUS_OK)
        return result;
    // The upper bound is the first argument of the command as it was sent, so this test has to
    // wait until Report has supplied command_offset.
    if (index < 0 || index >= kcjvsp::Argument(request->packet, kCapacity, data.command_offset, 1))
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (2 * index + 2 > data.available)
        return KCY_STATUS_ERR_TYPE;
    *value = static_cast<uint16_t>((data.bytes[2 * index] << 8) | data.bytes[2 * index + 1]);
    return KCY_STATUS_OK;
}

} // namespace

// Zeroes the packet, its index and its length, so it is needed before the first append and again
// before a request is reused.
KcyStatus kcyJvspInitPacket(KcyJvspRequest* request, uint8_t node) {
    if (!request)
        return KCY_STATUS_ERR_INVALID_PARAM;
    std::memset(request, 0, sizeof *request);
    request->node = node;
    return KCY_STATUS_OK;
}

KcyStatus kcyJvspAddCommand(KcyJvspRequest* request, const uint8_t* bytes, int32_t count) {
    return Add(request, bytes, count);
}

// The last byte of the packet is the place of the sum. It is overwritten, not appended, so
// repeated calls do not lengthen the packet. A return of 0 can mean a null or too short request,
// but it can also be a real sum.
uint8_t kcyJvspCalcSum(KcyJvspRequest* request) {
    if (!request || request->packetLength < 2)
        return 0;
    const uint8_t sum = kcjvsp::Sum(request->packet, request->packetLength);
    request->packet[request->packetLength - 1] = sum;
    return sum;
}

// The sum is stored in the request first, since it has to be escaped with the rest. Escaping goes
// to a local buffer, so the output is untouched on failure. No capacity is passed: the output must
// have room for the escaped form, up to 256 bytes.
KcyStatus kcyJvspMakePacket(KcyJvspRequest* request, uint8_t* output, uint8_t* output_length) {
    if (!request || !output || !output_length || request->packetLength == 0)
        return KCY_STATUS_ERR_INVALID_PARAM;
    kcyJvspCalcSum(request);
    uint8_t escaped[256];
    int length = 0;
    if (kcjvsp::Escape(request->packet, request->packetLength, escaped, 256, &length) != Outcome::kOk)
        return KCY_STATUS_ERR_SIZE;
    std::memcpy(output, escaped, static_cast<size_t>(length));
    *output_length = static_cast<uint8_t>(length);
    return KCY_STATUS_OK;
}

KcyStatus kcyJvspUnescape(uint8_t* destination, uint8_t* output_length, int32_t capacity, const uint8_t* source,
                          int32_t count) {
    if (!destination || !output_length || !source || count < 0 || capacity < 0)
        return KCY_STATUS_ERR_INVALID_PARAM;
    int length = 0;
    // The cap of 255 keeps the length within the uint8_t it is returned in, even if the caller
    // offers more room.
    const Outcome outcome = kcjvsp::Unescape(source, count, destination, std::min(capacity, 255), &length);
    if (outcome == Outcome::kTooLong)
        return KCY_STATUS_ERR_SIZE;
    if (outcome != Outcome::kOk)
        return KCY_STATUS_ERR_TYPE;
    *output_length = static_cast<uint8_t>(length);
    return KCY_STATUS_OK;
}

// The raw bytes must lie outside reply, which is cleared first. The order of the checks matters:
// the shortest length is tested before bytes 2 and 3 are read, and the sum before the status is
// believed. After a failure past the unescaping, reply still holds the packet, but its status code
// alone tells that the reports are not usable.
KcyStatus kcyJvspCheckPacket(const KcyJvspRequest* request, const uint8_t* raw, int32_t raw_length,
                             KcyJvspAck* reply, KcJvspMakerUniqueCallback callback) {
    if (!request || !raw || !reply || raw_length < 0)
        return KCY_STATUS_ERR_INVALID_PARAM;
    std::memset(reply, 0, sizeof *reply);
    if (raw_length < 1 || raw[0] != kcjvsp::kSync) {
        KCY_REPORT(kcyJvspReportLevel, L"No sync code in pPacket.\n");
        return KCY_STATUS_ERR_TYPE;
    }
    const KcyStatus unescaped =
        kcyJvspUnescape(reply->packet, &reply->packetLength, kCapacity, raw, raw_length);
    if (unescaped != KCY_STATUS_OK)
        return unescaped;
    const int length = reply->packetLength;
    if (length < kcjvsp::kShortestReply) {
        KCY_REPORT(kcyJvspReportLevel, L"pPacket length Error\n");
        KCY_REPORT(kcyJvspReportLevel, L"length : %02d\n", length);
        return KCY_STATUS_ERR_TYPE;
    }
    // Byte 2 counts the bytes that follow it, the sum included: a value of 5 belongs to a packet
    // of 8 bytes.
    if (reply->packet[2] + 3 != length) {
        KCY_REPORT(kcyJvspReportLevel, L"Check Length Error\n");
        KCY_REPORT(kcyJvspReportLevel, L"pJvsAck->packet[2] + 3  : %02d\n", reply->packet[2] + 3);
        KCY_REPORT(kcyJvspReportLevel, L"pJvsAck->packetLength : %02d\n", length);
        return KCY_STATUS_ERR_TYPE;
    }
    const uint8_t sum = kcjvsp::Sum(reply->packet, length);
    if (sum != reply->packet[length - 1]) {
        KCY_REPORT(kcyJvspReportLevel, L"Check Sum Error\n");
        KCY_REPORT(kcyJvspReportLevel, L"Calc   Sum : %02X\n", sum);
        KCY_REPORT(kcyJvspReportLevel, L"Packet Sum : %02X\n", reply->packet[length - 1]);
        return KCY_STATUS_ERR_TYPE;
    }
    // A reply whose overall status is not kOk ends here, before its reports are indexed.
    const Outcome status = kcjvsp::StatusOutcome(reply->packet[3]);
    if (status != Outcome::kOk)
        return Code(status);
    return Code(kcjvsp::MakeReportIndex(request->packet, request->commandIndex, kCapacity, reply->packet, length,
                                        reply->reportIndex, kCapacity, callback));
}

int32_t kcyJvspFindCommand(const KcyJvspRequest* request, uint8_t code) {
    if (!request)
        return -1;
    return kcjvsp::FindCommand(request->packet, request->commandIndex, kCapacity, code);
}

KcyStatus kcyJvspGetReport(const KcyJvspRequest* request, const KcyJvspAck* reply, uint8_t code,
                           int32_t* report_offset) {
    if (!request || !reply || !report_offset)
        return KCY_STATUS_ERR_INVALID_PARAM;
    int offset = 0;
    uint8_t report = 0;
    const Outcome outcome = kcjvsp::GetReport(request->packet, request->commandIndex, kCapacity, reply->packet,
                                              reply->packetLength, reply->reportIndex, code, nullptr, &offset,
                                              &report, nullptr);
    // The offset is stored even when the report is a failure, so the caller can still look at it.
    // Only a command absent from the request leaves the caller's value alone.
    if (outcome != Outcome::kNoCommand)
        *report_offset = offset;
    if (outcome == Outcome::kReportNotOne)
        KCY_REPORT(kcyJvspReportLevel, L"Error Report:%d\n", report);
    return Code(outcome);
}

// The node is replaced before the append because Add passes it on, and it stays 0xFF for commands
// added later. A null request skips the write and is refused by Add.
KcyStatus kcyJvspReqReset(KcyJvspRequest* request) {
    if (request)
        request->node = 0xFF;
    return Add2(request, 0xF0, 0xD9);
}

KcyStatus kcyJvspReqSetAddress(KcyJvspRequest* request, uint8_t address) {
    if (request)
        request->node = 0xFF;
    return Add2(request, 0xF1, address);
}

KcyStatus kcyJvspReqIoId(KcyJvspRequest* request) { return Add1(request, 0x10); }
KcyStatus kcyJvspReqCmdRev(KcyJvspRequest* request) { return Add1(request, 0x11); }
KcyStatus kcyJvspReqJvsRev(KcyJvspRequest* request) { return Add1(request, 0x12); }
KcyStatus kcyJvspReqComVer(KcyJvspRequest* request) { return Add1(request, 0x13); }
KcyStatus kcyJvspReqFeature(KcyJvspRequest* request) { return Add1(request, 0x14); }

KcyStatus kcyJvspReqSwInput(KcyJvspRequest* request, uint8_t players, uint8_t bytes_per_player) {
    return Add3(request, 0x20, players, bytes_per_player);
}

KcyStatus kcyJvspReqCoinInput(KcyJvspRequest* request, uint8_t slots) { return Add2(request, 0x21, slots); }
KcyStatus kcyJvspReqAnalogInput(KcyJvspRequest* request, uint8_t channels) { return Add2(request, 0x22, channels); }

// The amount goes out high byte first: 300 is 0x012C and becomes 0x01, 0x2C.
KcyStatus kcyJvspReqCoinDecrease(KcyJvspRequest* request, uint8_t slot, uint16_t amount) {
    const uint8_t bytes[] = {0x30, slot, static_cast<uint8_t>(amount >> 8), static_cast<uint8_t>(amount)};
    return Add(request, bytes, 4);
}

KcyStatus kcyJvspReqGeneralOutput(KcyJvspRequest* request, uint8_t count, const uint8_t* data) {
    // 253 data bytes are what the local array holds behind the two leading bytes. The packet limit
    // in Add is tighter, so the largest counts pass here and are refused there.
    if (!data || count > 253)
        return KCY_STATUS_ERR_INVALID_PARAM;
    uint8_t bytes[2 + 253];
    bytes[0] = 0x32;
    bytes[1] = count;
    std::memcpy(bytes + 2, data, count);
    return Add(request, bytes, 2 + count);
}

KcyStatus kcyJvspReqGeneralOutput2(KcyJvspRequest* request, uint8_t index, uint8_t data) {
    return Add3(request, 0x37, index, data);
}

KcyStatus kcyJvspReqGeneralOutput3(KcyJvspRequest* request, uint8_t index, uint8_t data) {
    return Add3(request, 0x38, index, data);
}

// These replies are read for their outcome alone, so no report data is requested.
KcyStatus kcyJvspAckSetAddress(const KcyJvspRequest* q, const KcyJvspAck* a) { return Report(q, a, 0xF1, nullptr); }
KcyStatus kcyJvspAckCoinDecrease(const KcyJvspRequest* q, const KcyJvspAck* a) { return Report(q, a, 0x30, nullptr); }
KcyStatus kcyJvspAckGeneralOutput(const KcyJvspRequest* q, const KcyJvspAck* a) { return Report(q, a, 0x32, nullptr); }
KcyStatus kcyJvspAckGeneralOutput2(const KcyJvspRequest* q, const KcyJvspAck* a) { return Report(q, a, 0x37, nullptr); }
KcyStatus kcyJvspAckGeneralOutput3(const KcyJvspRequest* q, const KcyJvspAck* a) { return Report(q, a, 0x38, nullptr); }

// The caller's text must have room for 101 characters, the size given to the converter.
KcyStatus kcyJvspAckIoId(const KcyJvspRequest* request, const KcyJvspAck* reply, char16_t* text) {
    if (!text)
        return KCY_STATUS_ERR_INVALID_PARAM;
    kcjvsp::ReportData data{};
    const KcyStatus result = Report(request, reply, 0x10, &data);
    if (result != KCY_STATUS_OK)
        return result;
    // The text up to its terminator, cut to 100 bytes.
    char narrow[kIdentBytes] = {};
    // The last byte of the zeroed array is never filled, so the text is terminated even when the
    // report has no terminator of its own.
    const int room = std::min(data.available, kIdentBytes - 1);
    for (int i = 0; i < room && data.bytes[i] != 0; ++i)
        narrow[i] = static_cast<char>(data.bytes[i]);
    const KcyStatus converted = kcyStringConverterMbstowcs(narrow, text, kIdentBytes * sizeof(char16_t));
    if (converted != KCY_STATUS_OK) {
        KCY_REPORT(kcyJvspReportLevel, L"Error Code : %d\n", static_cast<int>(converted));
        return KCY_STATUS_ERR_TYPE;
    }
    return KCY_STATUS_OK;
}

KcyStatus kcyJvspAckCmdRev(const KcyJvspRequest* q, const KcyJvspAck* a, uint8_t* v) { return OneByte(q, a, 0x11, v); }
KcyStatus kcyJvspAckJvsRev(const KcyJvspRequest* q, const KcyJvspAck* a, uint8_t* v) { return OneByte(q, a, 0x12, v); }
KcyStatus kcyJvspAckComVer(const KcyJvspRequest* q, const KcyJvspAck* a, uint8_t* v) { return OneByte(q, a, 0x13, v); }

KcyStatus kcyJvspAckFeature(const KcyJvspRequest* request, const KcyJvspAck* reply, KcJvsFeature* feature) {
    if (!feature)
        return KCY_STATUS_ERR_INVALID_PARAM;
    kcjvsp::ReportData data{};
    const KcyStatus result = Report(request, reply, 0x14, &data);
    if (result != KCY_STATUS_OK)
        return result;
    return Code(kcjvsp::DecodeFeature(data, feature));
}

// Byte 0 of the report stands before the per-player blocks, and player 255 selects that byte.
// Otherwise players count from 0: with 2 players of 2 bytes each, player 1 starts at 1 + 1 * 2 = 3
// and takes bytes 3 and 4, so 5 must be available. The layout comes from the arguments in the
// request, not from the reply. A length below the block size cuts the copy; a larger one leaves
// the rest of the output untouched.
KcyStatus kcyJvspAckSwInput(const KcyJvspRequest* request, const KcyJvspAck* reply, uint8_t player,
                            int32_t length, uint8_t* output) {
    if (!output || length < 0)
        return KCY_STATUS_ERR_INVALID_PARAM;
    kcjvsp::ReportData data{};
    const KcyStatus result = Report(request, reply, 0x20, &data);
    if (result != KCY_STATUS_OK)
        return result;
    const int players = kcjvsp::Argument(request->packet, kCapacity, data.command_offset, 1);
    const int per_player = kcjvsp::Argument(request->packet, kCapacity, data.command_offset, 2);
    int from = 0;
    int count = 0;
    if (player < players) {
        from = 1 + player * per_player;
        count = std::min(per_player, static_cast<int>(length));
    } else if (player == 255) {
        count = std::min(1, static_cast<int>(length));
    } else {
        return KCY_STATUS_ERR_INVALID_PARAM;
    }
    if (from + count > data.available)
        return KCY_STATUS_ERR_TYPE;
    std::memcpy(output, data.bytes + from, static_cast<size_t>(count));
    return KCY_STATUS_OK;
}

// Slots count from 1 here: slot 1 reads word 0, and slot 0 becomes index -1, which WordAt refuses.
KcyStatus kcyJvspAckCoinInput(const KcyJvspRequest* request, const KcyJvspAck* reply, uint8_t slot,
                              uint16_t* value) {
    return WordAt(request, reply, 0x21, static_cast<int>(slot) - 1, value);
}

// Channels, unlike coin slots, count from 0 and are used as the index directly.
KcyStatus kcyJvspAckAnalogInput(const KcyJvspRequest* request, const KcyJvspAck* reply, uint8_t channel,
                                uint16_t* value) {
    return WordAt(request, reply, 0x22, channel, value);
}
