/*
 * Builds request packets, turns bytes into their escaped form and back, checks replies and matches
 * reports to commands. A request starts with a length of 0 and grows through Append, which notes
 * the start of its commands in command_index and keeps the last byte for the sum. A reply goes
 * through Unescape, Validate and MakeReportIndex before GetReport, because the later steps work on
 * plain bytes and rely on a checked length. Nothing is remembered between calls; the caller's
 * buffers hold the whole state.
 */
#include "kc_jvsp_core.h"

#include <cstring>

namespace kcjvsp {

// Both refusals come before the first write, so a refused call leaves the packet as it was.
// Example: two bytes put into an empty packet land at 3 and 4, the length byte becomes 1 + 2 = 3,
// the sum place is 5 and the total is 6. The length byte thus stays the total minus 3.
Outcome Append(const RequestView& request, const uint8_t* bytes, int count, int limit) {
    if (!bytes || count <= 0)
        return Outcome::kBadArgument;
    uint8_t* packet = request.packet;
    int length = *request.length;
    bool fresh = length == 0;
    if (fresh)
        length = 4; // sync, node, length byte and the reserved sum
    if (length + count > limit)
        return Outcome::kTooLong;
    if (fresh) {
        packet[0] = kSync;
        packet[1] = request.node;
        packet[2] = 1;
        packet[3] = 0;
    }
    // The new bytes start on the old sum place, which then moves behind them.
    const int offset = length - 1;
    std::memcpy(packet + offset, bytes, static_cast<size_t>(count));
    packet[2] = static_cast<uint8_t>(packet[2] + count);
    length += count;
    packet[length - 1] = 0;
    *request.length = static_cast<uint8_t>(length);
    for (int i = 0; i < request.capacity; ++i) {
        // A command starts at offset 3 or later, so 0 can mark a free entry and end the list for
        // the readers.
        if (request.command_index[i] == 0) {
            request.command_index[i] = static_cast<uint8_t>(offset);
            break;
        }
    }
    return Outcome::kOk;
}

uint8_t Sum(const uint8_t* packet, int length) {
    uint8_t sum = 0;
    // Leaves out the sync byte and the sum byte itself; the addition wraps at 256.
    for (int i = 1; i <= length - 2; ++i)
        sum = static_cast<uint8_t>(sum + packet[i]);
    return sum;
}

Outcome Escape(const uint8_t* packet, int length, uint8_t* output, int capacity, int* output_length) {
    int out = 0;
    for (int i = 0; i < length; ++i) {
        const uint8_t b = packet[i];
        // The leading sync must stay bare to mark the start. Later on, E0 becomes D0 DF and D0
        // becomes D0 CF.
        const bool escaped = i > 0 && (b == kSync || b == kMark);
        // One byte of the capacity stays unused: a result of 10 bytes needs a capacity of 11.
        if (out + (escaped ? 2 : 1) >= capacity)
            return Outcome::kTooLong;
        if (escaped) {
            output[out++] = kMark;
            output[out++] = static_cast<uint8_t>(b - 1);
        } else {
            output[out++] = b;
        }
    }
    *output_length = out;
    return Outcome::kOk;
}

Outcome Unescape(const uint8_t* raw, int count, uint8_t* output, int capacity, int* output_length) {
    int out = 0;
    for (int i = 0; i < count; ++i) {
        uint8_t b = raw[i];
        // Reverses Escape, so D0 DF gives E0 again. A mark as the last byte has no partner to
        // restore and is malformed.
        if (i > 0 && b == kMark) {
            if (i + 1 >= count)
                return Outcome::kMalformed;
            b = static_cast<uint8_t>(raw[++i] + 1);
        }
        if (out >= capacity)
            return Outcome::kTooLong;
        output[out++] = b;
    }
    *output_length = out;
    return Outcome::kOk;
}

Outcome Validate(const uint8_t* reply, int length) {
    if (length < 1 || reply[0] != kSync)
        return Outcome::kNoSync;
    // The shortest length is tested first so that reply[2] exists. The length byte counts what
    // follows it, sum included: a 5-byte reply carries 2.
    if (length < kShortestReply || length != reply[2] + 3)
        return Outcome::kMalformed;
    if (Sum(reply, length) != reply[length - 1])
        return Outcome::kMalformed;
    return Outcome::kOk;
}

Outcome StatusOutcome(uint8_t status) {
    switch (status) {
    case 1:
        return Outcome::kOk;
    case 2:
        return Outcome::kStatusUnknown;
    case 3:
        return Outcome::kStatusSum;
    case 4:
        return Outcome::kStatusOverflow;
    default:
        return Outcome::kStatusOther;
    }
}

uint8_t Argument(const uint8_t* plain, int capacity, int offset, int k) {
    const int at = offset + k;
    return at >= 0 && at < capacity ? plain[at] : 0;
}

bool HasNoReply(uint8_t code) {
    return code == 0x2F || code == 0xF0 || code == 0xF2;
}

int FixedReplyLength(const uint8_t* plain, int capacity, int offset) {
    const uint8_t code = plain[offset];
    const int a1 = Argument(plain, capacity, offset, 1);
    const int a2 = Argument(plain, capacity, offset, 2);
    switch (code) {
    case 0x11:
    case 0x12:
    case 0x13:
    case 0x24:
        return 2;
    case 0x15:
    case 0xF1:
        return 1;
    case 0x20:
        // Arguments 2 and 2 give 6: the report, the system byte and four data bytes.
        return a1 * a2 + 2;
    case 0x21:
    case 0x22:
    case 0x23:
        // Two bytes per unit of the argument and the report: 2 gives 5.
        return 2 * a1 + 1;
    case 0x25:
    case 0x2E:
        return 5;
    case 0x26:
        // The report and the requested bytes (the system byte belongs to command 20 only).
        return a1 + 1;
    default:
        if (code >= 0x30 && code <= 0x38)
            return 1;
        return -1;
    }
}

bool IsKnownCode(uint8_t code) {
    return code == 0x10 || code == 0x14 || HasNoReply(code) || (code >= 0x11 && code <= 0x15) ||
           (code >= 0x20 && code <= 0x26) || code == 0x2E || (code >= 0x30 && code <= 0x38) || code == 0xF1;
}

Outcome MakeReportIndex(const uint8_t* plain, const uint8_t* command_index, int capacity,
                        const uint8_t* reply, int reply_length, uint8_t* report_index, int index_capacity,
                        MakerCallback callback) {
    std::memset(report_index, 0, static_cast<size_t>(index_capacity));
    const int end = reply_length - 1; // the sum byte: reports lie before it
    // The first report follows sync, node, length and status. Reports carry no position of their
    // own, so one wrong size here shifts the entries after it.
    int o = 4;
    for (int i = 0; i < capacity && i < index_capacity && command_index[i] != 0; ++i) {
        const int offset = command_index[i];
        if (offset >= capacity)
            return Outcome::kPastData;
        const uint8_t code = plain[offset];
        if (HasNoReply(code)) {
            // The position does not advance, so the next command that has a reply gets the same
            // one.
            report_index[i] = static_cast<uint8_t>(o < 256 ? o : 255);
            continue;
        }
        if (o >= end)
            return Outcome::kPastData;
        report_index[i] = static_cast<uint8_t>(o);
        if (code == 0x10 || code == 0x14) {
            // A report other than 1 brings no data; just its own byte is passed.
            if (reply[o] != 1) {
                o += 1;
                continue;
            }
            // Code 14 lists entries of 4 bytes, and stepping by 4 keeps a 0 inside an entry from
            // ending the list. With the report at 4 and entries at 5 and 9, the closing 0 is at 13
            // and the next report at 14.
            const int step = code == 0x10 ? 1 : 4;
            o += 1;
            while (o < end && reply[o] != 0)
                o += step;
            if (o >= end)
                return Outcome::kPastData;
            o += 1; // the terminating 0
            continue;
        }
        if (!IsKnownCode(code)) {
            if (!callback)
                return Outcome::kNoCallback;
            // The returned size counts from the report byte, which has not been tested yet, so the
            // callback must cope with reports other than 1. A negative size passes one byte.
            const int32_t size = callback(plain + offset, reply_length - offset, reply + o, reply_length - o);
            o += size < 0 ? 1 : size;
            if (o > end)
                return Outcome::kPastData;
            continue;
        }
        if (reply[o] != 1) {
            o += 1;
            continue;
        }
        const int size = FixedReplyLength(plain, capacity, offset);
        // Ending right at the sum is allowed: in a 7-byte reply, 2 bytes from 4 reach 6.
        if (o + size > end)
            return Outcome::kPastData;
        o += size;
    }
    return Outcome::kOk;
}

int FindCommand(const uint8_t* plain, const uint8_t* command_index, int capacity, uint8_t code) {
    for (int i = 0; i < capacity && command_index[i] != 0; ++i) {
        // The first match wins when a request holds the same code twice.
        if (command_index[i] < capacity && plain[command_index[i]] == code)
            return i;
    }
    return -1;
}

Outcome GetReport(const uint8_t* plain, const uint8_t* command_index, int capacity, const uint8_t* reply,
                  int reply_length, const uint8_t* report_index, uint8_t code, int* position, int* report_offset,
                  uint8_t* report, ReportData* data) {
    const int i = FindCommand(plain, command_index, capacity, code);
    if (i < 0)
        return Outcome::kNoCommand;
    const int o = report_index[i];
    if (position)
        *position = i;
    if (report_offset)
        *report_offset = o;
    // An entry left at 0 by MakeReportIndex fails here.
    if (o < 4 || o >= reply_length - 1)
        return Outcome::kPastData;
    if (report)
        *report = reply[o];
    if (reply[o] != 1)
        return Outcome::kReportNotOne;
    if (data) {
        data->bytes = reply + o + 1;
        // Runs up to the sum, so it also spans the reports of later commands: in a 14-byte reply
        // with the report at 4 it is 14 - 1 - 5 = 8.
        data->available = reply_length - 1 - (o + 1);
        data->command_offset = command_index[i];
    }
    return Outcome::kOk;
}

Outcome DecodeFeature(const ReportData& data, KcJvsFeature* feature) {
    std::memset(feature, 0, sizeof *feature);
    for (int at = 0; at < data.available; at += 4) {
        const uint8_t* r = data.bytes + at;
        // Tested before the size check, because the closing 0 is a single byte and not a full
        // entry.
        if (r[0] == 0)
            return Outcome::kOk;
        if (at + 4 > data.available)
            return Outcome::kPastData;
        switch (r[0]) {
        case 0x01:
            feature->switchPlayers = r[1];
            feature->switchesPerPlayer = r[2];
            break;
        case 0x02:
            feature->coinSlots = r[1];
            break;
        case 0x03:
            feature->analogChannels = r[1];
            feature->analogBits = r[2];
            break;
        case 0x04:
            feature->rotaryChannels = r[1];
            break;
        case 0x05:
            feature->keycode = 1;
            break;
        case 0x06:
            feature->screenXBits = r[1];
            feature->screenYBits = r[2];
            feature->screenChannels = r[3];
            break;
        case 0x07:
            feature->miscSwitchesHigh = r[1];
            feature->miscSwitchesLow = r[2];
            break;
        case 0x10:
            feature->cardSlots = r[1];
            break;
        case 0x11:
            feature->hopperChannels = r[1];
            break;
        case 0x12:
            feature->outputSlots = r[1];
            break;
        case 0x13:
            feature->analogOutputChannels = r[1];
            break;
        case 0x14:
            feature->charWidth = r[1];
            feature->charHeight = r[2];
            feature->charType = r[3];
            break;
        case 0x15:
            feature->backup = 1;
            break;
        default:
            // Fields decoded from earlier entries stay filled in.
            return Outcome::kUnknownFunction;
        }
    }
    return Outcome::kOk;
}

} // namespace kcjvsp
