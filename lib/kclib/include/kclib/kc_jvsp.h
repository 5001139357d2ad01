// kcJvsp: the I/O board bus's packets, public records.
//
// Contract
// - A request is built by kcJvspInitPacket, then one builder call per command, then
//   kcJvspFinishPacket exactly once (it sums and escapes the packet in place, keeping the plain
//   form in `plain`). A failed append or finish leaves the record usable for kcJvspInitPacket.
// - A reply is checked against the request it answers: kcJvspCheckPacket unescapes the raw
//   bytes held in the reply's `packet`, validates sync, length and sum, zeroes the packet area
//   past the received length and indexes one report per request command. Every index entry and
//   every parser read lies within the received bytes: a report that does not fit answers -5.
// - Parsers start with kcJvspGetReport and return its failure unchanged.
// - Every function but the packet functions answers -3 while the module is not initialised.
// - Not thread safe: the module state is set up once; records belong to their caller.
#pragma once

#include <cstdint>

constexpr int32_t KC_JVSP_ERR_PACKET = -5;       // reply data past the received bytes
constexpr int32_t KC_JVSP_ERR_SYNC = -6;         // no sync byte, or an unknown status
constexpr int32_t KC_JVSP_ERR_REPORT = -7;       // the command's report is not 1
constexpr int32_t KC_JVSP_ERR_LENGTH = -10;      // the packet would pass 255 bytes
constexpr int32_t KC_JVSP_ERR_NO_COMMAND = -11;  // the command is not in the request
constexpr int32_t KC_JVSP_ERR_UNKNOWN = -13;     // status 2, or an unknown code without callback
constexpr int32_t KC_JVSP_ERR_NODE_SUM = -18;    // status 3: the node saw a sum error
constexpr int32_t KC_JVSP_ERR_MALFORMED = -19;   // escape at the end, wrong length or sum
constexpr int32_t KC_JVSP_ERR_OVERFLOW = -20;    // status 4: acknowledge overflow

struct KcJvspRequest {
    uint8_t packet[256];
    uint8_t plain[256];
    uint8_t commandIndex[256];
    uint8_t packetLength;
    uint8_t node;
};

struct KcJvspAck {
    uint8_t reportIndex[256];
    uint8_t packet[256];
    uint8_t packetLength;
    uint8_t node;
};

struct KcJvsFeature {
    uint8_t switchPlayers;
    uint8_t switchesPerPlayer;
    uint8_t coinSlots;
    uint8_t analogChannels;
    uint8_t analogBits;
    uint8_t rotaryChannels;
    uint32_t keycode;
    uint8_t screenXBits;
    uint8_t screenYBits;
    uint8_t screenChannels;
    uint8_t miscSwitchesHigh;
    uint8_t miscSwitchesLow;
    uint8_t cardSlots;
    uint8_t hopperChannels;
    uint8_t outputSlots;
    uint8_t analogOutputChannels;
    uint8_t charWidth;
    uint8_t charHeight;
    uint8_t charType;
    uint32_t backup;
};

struct KcJvsNodeInfo {
    char ident[256];
    KcJvsFeature feature;
    uint8_t commandRevision;
    uint8_t jvsRevision;
    uint8_t communicationVersion;
};

// Sizes a maker's own command: the command's bytes in the plain request, the room from it to the
// reply's end, the reply bytes at its report and their room. Answers the report block's length,
// or a negative count for a one-byte block.
using KcJvspMakerUniqueCallback = int32_t (*)(const uint8_t* command, int32_t command_room,
                                              const uint8_t* report, int32_t report_room);

extern int32_t kcJvspReportLevel;

int32_t kcJvspInit();
int32_t kcJvspExit();
int32_t kcJvspIsInit();
int32_t kcJvspSetMakerUniqueCallback(KcJvspMakerUniqueCallback callback);

int32_t kcJvspInitPacket(KcJvspRequest* request, uint8_t node);
int32_t kcJvspAddCommand(KcJvspRequest* request, const uint8_t* bytes, int32_t count);
int32_t kcJvspFinishPacket(KcJvspRequest* request);
int32_t kcJvspCheckPacket(const KcJvspRequest* request, KcJvspAck* reply);
int32_t kcJvspFindCommand(const KcJvspRequest* request, uint8_t code);
int32_t kcJvspGetReport(const KcJvspRequest* request, const KcJvspAck* reply, uint8_t code,
                        int32_t* position, int32_t* report_offset);
int32_t kcJvspMakeReportIndex(const KcJvspRequest* request, KcJvspAck* reply);

// ---- request builders -------------------------------------------------------------------------
int32_t kcJvspReqReset(KcJvspRequest* request);
int32_t kcJvspReqSetAddress(KcJvspRequest* request, uint8_t address);
int32_t kcJvspReqIoId(KcJvspRequest* request);
int32_t kcJvspReqCmdRev(KcJvspRequest* request);
int32_t kcJvspReqJvsRev(KcJvspRequest* request);
int32_t kcJvspReqComVer(KcJvspRequest* request);
int32_t kcJvspReqFeature(KcJvspRequest* request);
int32_t kcJvspReqMainId(KcJvspRequest* request, const char* text, uint8_t length);
int32_t kcJvspReqSwInput(KcJvspRequest* request, uint8_t players, uint8_t bytes_per_player);
int32_t kcJvspReqCoinInput(KcJvspRequest* request, uint8_t slots);
int32_t kcJvspReqAnalogInput(KcJvspRequest* request, uint8_t channels);
int32_t kcJvspReqRotaryInput(KcJvspRequest* request, uint8_t channels);
int32_t kcJvspReqKeycodeInput(KcJvspRequest* request);
int32_t kcJvspReqScreenPos(KcJvspRequest* request, uint8_t channel);
int32_t kcJvspReqMiscSwInput(KcJvspRequest* request, uint8_t count);
int32_t kcJvspReqPayoutRemain(KcJvspRequest* request, uint8_t slot);
int32_t kcJvspReqCoinDecrease(KcJvspRequest* request, uint8_t slot, uint16_t amount);
int32_t kcJvspReqPayoutIncrease(KcJvspRequest* request, uint8_t slot, uint16_t amount);
int32_t kcJvspReqGeneralOutput(KcJvspRequest* request, uint8_t count, const uint8_t* data);
int32_t kcJvspReqAnalogOutput(KcJvspRequest* request, uint8_t count, const uint16_t* values);
int32_t kcJvspReqCharOutput(KcJvspRequest* request, uint8_t count, const uint8_t* data);
int32_t kcJvspReqCoinIncrease(KcJvspRequest* request, uint8_t slot, uint16_t amount);
int32_t kcJvspReqPayoutDecrease(KcJvspRequest* request, uint8_t slot, uint16_t amount);
int32_t kcJvspReqGeneralOutput2(KcJvspRequest* request, uint8_t index, uint8_t data);
int32_t kcJvspReqGeneralOutput3(KcJvspRequest* request, uint8_t index, uint8_t data);
int32_t kcJvspReqRaw(KcJvspRequest* request, const uint8_t* bytes, int32_t count);
// 11, 12, 13 and 14, stopping at the first failure.
int32_t kcJvspReqIoInfo(KcJvspRequest* request);
// 20, 21, 22, 23 and 24, each only where the function list has it.
int32_t kcJvspReqInputs(KcJvspRequest* request, const KcJvsFeature* feature);

// ---- reply parsers ----------------------------------------------------------------------------
int32_t kcJvspAckSetAddress(const KcJvspRequest* request, const KcJvspAck* reply);
int32_t kcJvspAckMainId(const KcJvspRequest* request, const KcJvspAck* reply);
int32_t kcJvspAckCoinDecrease(const KcJvspRequest* request, const KcJvspAck* reply);
int32_t kcJvspAckPayoutIncrease(const KcJvspRequest* request, const KcJvspAck* reply);
int32_t kcJvspAckGeneralOutput(const KcJvspRequest* request, const KcJvspAck* reply);
int32_t kcJvspAckAnalogOutput(const KcJvspRequest* request, const KcJvspAck* reply);
int32_t kcJvspAckCharOutput(const KcJvspRequest* request, const KcJvspAck* reply);
int32_t kcJvspAckCoinIncrease(const KcJvspRequest* request, const KcJvspAck* reply);
int32_t kcJvspAckPayoutDecrease(const KcJvspRequest* request, const KcJvspAck* reply);
int32_t kcJvspAckGeneralOutput2(const KcJvspRequest* request, const KcJvspAck* reply);
int32_t kcJvspAckGeneralOutput3(const KcJvspRequest* request, const KcJvspAck* reply);
// Copies the identification text with its terminator into the 256-byte `text`.
int32_t kcJvspAckIoId(const KcJvspRequest* request, const KcJvspAck* reply, char* text);
int32_t kcJvspAckCmdRev(const KcJvspRequest* request, const KcJvspAck* reply, uint8_t* value);
int32_t kcJvspAckJvsRev(const KcJvspRequest* request, const KcJvspAck* reply, uint8_t* value);
int32_t kcJvspAckComVer(const KcJvspRequest* request, const KcJvspAck* reply, uint8_t* value);
int32_t kcJvspAckKeycodeInput(const KcJvspRequest* request, const KcJvspAck* reply, uint8_t* value);
int32_t kcJvspAckFeature(const KcJvspRequest* request, const KcJvspAck* reply, KcJvsFeature* feature);
// The three revisions and the function list; the identification text is left alone.
int32_t kcJvspAckIoInfo(const KcJvspRequest* request, const KcJvspAck* reply, KcJvsNodeInfo* info);
// Player 0 .. players-1, or 255 for the system byte; the whole buffer is cleared first.
int32_t kcJvspAckSwInput(const KcJvspRequest* request, const KcJvspAck* reply, uint8_t player,
                         int32_t length, uint8_t* output);
// Slot 1 .. slots; the coin word as the node sends it (status in the top two bits).
int32_t kcJvspAckCoinInput(const KcJvspRequest* request, const KcJvspAck* reply, uint8_t slot,
                           uint16_t* value);
int32_t kcJvspAckAnalogInput(const KcJvspRequest* request, const KcJvspAck* reply, uint8_t channel,
                             uint16_t* value);
int32_t kcJvspAckRotaryInput(const KcJvspRequest* request, const KcJvspAck* reply, uint8_t channel,
                             uint16_t* value);
int32_t kcJvspAckScreenPos(const KcJvspRequest* request, const KcJvspAck* reply, uint16_t* x,
                           uint16_t* y);
int32_t kcJvspAckMiscSwInput(const KcJvspRequest* request, const KcJvspAck* reply, int32_t length,
                             uint8_t* output);
int32_t kcJvspAckPayoutRemain(const KcJvspRequest* request, const KcJvspAck* reply, uint8_t* status,
                              uint32_t* count);
