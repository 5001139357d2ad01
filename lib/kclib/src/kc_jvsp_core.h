// The bus packets' algorithms shared by the public records and the device layer's records. Each
// layer maps the outcomes to its own codes. Every read is bounded by the capacities passed in.
#pragma once

#include <cstdint>

#include "kclib/kc_jvsp.h"

namespace kcjvsp {

enum class Outcome {
    kOk,
    kBadArgument,
    kPastData,        // a report or its data runs past the received bytes
    kNoSync,
    kMalformed,       // escape at the end, length or sum wrong, shorter than a reply can be
    kTooLong,         // the packet would pass its limit, or unescaping passes the capacity
    kStatusUnknown,   // status 2
    kStatusSum,       // status 3
    kStatusOverflow,  // status 4
    kStatusOther,     // any other status
    kReportNotOne,
    kNoCommand,
    kNoCallback,      // an unknown code and no maker-unique callback
    kUnknownFunction, // a function list with an unknown code
};

using MakerCallback = int32_t (*)(const uint8_t* command, int32_t command_room, const uint8_t* report,
                                  int32_t report_room);

constexpr uint8_t kSync = 0xE0;
constexpr uint8_t kMark = 0xD0;
constexpr int kShortestReply = 5; // sync, node, length, status, sum

// One request's bytes as the algorithms see them.
struct RequestView {
    uint8_t* packet;
    uint8_t* command_index;
    int capacity; // of packet, plain and command_index alike
    uint8_t* length;
    uint8_t node;
};

// Appends a command; `limit` is the largest total length the packet may reach.
Outcome Append(const RequestView& request, const uint8_t* bytes, int count, int limit);
uint8_t Sum(const uint8_t* packet, int length);
// Escapes `length` bytes into `output` of `capacity`; fails when the result reaches it.
Outcome Escape(const uint8_t* packet, int length, uint8_t* output, int capacity, int* output_length);
Outcome Unescape(const uint8_t* raw, int count, uint8_t* output, int capacity, int* output_length);
// Sync, shortest length, length byte and sum of an unescaped reply.
Outcome Validate(const uint8_t* reply, int length);
Outcome StatusOutcome(uint8_t status);

// The report length of the command at `offset` of the plain request, its report byte included;
// -1 for a code without a fixed length (10, 14, no-reply codes and unknown codes).
int FixedReplyLength(const uint8_t* plain, int capacity, int offset);
bool HasNoReply(uint8_t code);
bool IsKnownCode(uint8_t code);

// Indexes one report per request command; `report_index` has `index_capacity` entries and is
// cleared first.
Outcome MakeReportIndex(const uint8_t* plain, const uint8_t* command_index, int capacity,
                        const uint8_t* reply, int reply_length, uint8_t* report_index, int index_capacity,
                        MakerCallback callback);

int FindCommand(const uint8_t* plain, const uint8_t* command_index, int capacity, uint8_t code);

// The data of one command's report: what follows the report byte, up to the sum byte.
struct ReportData {
    const uint8_t* bytes;
    int available;
    int command_offset; // of the command in the plain request
};

// Finds the command, checks its report is 1 and answers its data. `report` gets the report byte
// when the command was found.
Outcome GetReport(const uint8_t* plain, const uint8_t* command_index, int capacity, const uint8_t* reply,
                  int reply_length, const uint8_t* report_index, uint8_t code, int* position, int* report_offset,
                  uint8_t* report, ReportData* data);

// The plain request's argument k (1-based) of the command at `offset`, 0 past the capacity.
uint8_t Argument(const uint8_t* plain, int capacity, int offset, int k);

// Decodes the function list that follows a report of command 14.
Outcome DecodeFeature(const ReportData& data, KcJvsFeature* feature);

} // namespace kcjvsp
