// kcyJvsp: the I/O board bus's packets, device-layer records.
//
// Contract
// - The same packets as kcJvsp (kc_jvsp.h) on records of 255-byte arrays that always hold the
//   plain packet: kcyJvspMakePacket sums and escapes a copy into the caller's buffer of at most
//   255 bytes. An append fails when the packet would reach 255 bytes.
// - kcyJvspCheckPacket unescapes raw bytes into a reply record and checks and indexes them;
//   every index entry and parser read lies within the received bytes (KCY_STATUS_ERR_TYPE when
//   a report does not fit). Status 2, 3 and 4 answer KCY_STATUS_ERR_UNKNOWN_COMMAND,
//   KCY_STATUS_ERR_NODE_SUM and KCY_STATUS_ERR_ACK_OVERFLOW.
// - No module state; thread safe on distinct records.
#pragma once

#include <cstdint>

#include "kclib/kc_jvsp.h"
#include "kclib/kc_status.h"

struct KcyJvspRequest {
    uint8_t packet[255];
    uint8_t commandIndex[255];
    uint8_t packetLength;
    uint8_t node;
};

struct KcyJvspAck {
    uint8_t packet[255];
    uint8_t reportIndex[255];
    uint8_t packetLength;
    uint8_t node;
};

extern int32_t kcyJvspReportLevel;

KcyStatus kcyJvspInitPacket(KcyJvspRequest* request, uint8_t node);
KcyStatus kcyJvspAddCommand(KcyJvspRequest* request, const uint8_t* bytes, int32_t count);
// Writes the sum into the request's sum byte and answers it.
uint8_t kcyJvspCalcSum(KcyJvspRequest* request);
// The escaped wire bytes of the request into `output` (255 bytes).
KcyStatus kcyJvspMakePacket(KcyJvspRequest* request, uint8_t* output, uint8_t* output_length);
KcyStatus kcyJvspUnescape(uint8_t* destination, uint8_t* output_length, int32_t capacity, const uint8_t* source,
                          int32_t count);
KcyStatus kcyJvspCheckPacket(const KcyJvspRequest* request, const uint8_t* raw, int32_t raw_length,
                             KcyJvspAck* reply, KcJvspMakerUniqueCallback callback);
// The command's position in the request, -1 when absent.
int32_t kcyJvspFindCommand(const KcyJvspRequest* request, uint8_t code);
KcyStatus kcyJvspGetReport(const KcyJvspRequest* request, const KcyJvspAck* reply, uint8_t code,
                           int32_t* report_offset);

KcyStatus kcyJvspReqReset(KcyJvspRequest* request);
KcyStatus kcyJvspReqSetAddress(KcyJvspRequest* request, uint8_t address);
KcyStatus kcyJvspReqIoId(KcyJvspRequest* request);
KcyStatus kcyJvspReqCmdRev(KcyJvspRequest* request);
KcyStatus kcyJvspReqJvsRev(KcyJvspRequest* request);
KcyStatus kcyJvspReqComVer(KcyJvspRequest* request);
KcyStatus kcyJvspReqFeature(KcyJvspRequest* request);
KcyStatus kcyJvspReqSwInput(KcyJvspRequest* request, uint8_t players, uint8_t bytes_per_player);
KcyStatus kcyJvspReqCoinInput(KcyJvspRequest* request, uint8_t slots);
KcyStatus kcyJvspReqAnalogInput(KcyJvspRequest* request, uint8_t channels);
KcyStatus kcyJvspReqCoinDecrease(KcyJvspRequest* request, uint8_t slot, uint16_t amount);
// At most 253 data bytes.
KcyStatus kcyJvspReqGeneralOutput(KcyJvspRequest* request, uint8_t count, const uint8_t* data);
KcyStatus kcyJvspReqGeneralOutput2(KcyJvspRequest* request, uint8_t index, uint8_t data);
KcyStatus kcyJvspReqGeneralOutput3(KcyJvspRequest* request, uint8_t index, uint8_t data);

KcyStatus kcyJvspAckSetAddress(const KcyJvspRequest* request, const KcyJvspAck* reply);
// At most 100 characters and a terminator into `text` (101 characters), from the system code page.
KcyStatus kcyJvspAckIoId(const KcyJvspRequest* request, const KcyJvspAck* reply, char16_t* text);
KcyStatus kcyJvspAckCmdRev(const KcyJvspRequest* request, const KcyJvspAck* reply, uint8_t* value);
KcyStatus kcyJvspAckJvsRev(const KcyJvspRequest* request, const KcyJvspAck* reply, uint8_t* value);
KcyStatus kcyJvspAckComVer(const KcyJvspRequest* request, const KcyJvspAck* reply, uint8_t* value);
KcyStatus kcyJvspAckFeature(const KcyJvspRequest* request, const KcyJvspAck* reply, KcJvsFeature* feature);
// Clears only the bytes it copies.
KcyStatus kcyJvspAckSwInput(const KcyJvspRequest* request, const KcyJvspAck* reply, uint8_t player,
                            int32_t length, uint8_t* output);
KcyStatus kcyJvspAckCoinInput(const KcyJvspRequest* request, const KcyJvspAck* reply, uint8_t slot,
                              uint16_t* value);
KcyStatus kcyJvspAckAnalogInput(const KcyJvspRequest* request, const KcyJvspAck* reply, uint8_t channel,
                                uint16_t* value);
KcyStatus kcyJvspAckCoinDecrease(const KcyJvspRequest* request, const KcyJvspAck* reply);
KcyStatus kcyJvspAckGeneralOutput(const KcyJvspRequest* request, const KcyJvspAck* reply);
KcyStatus kcyJvspAckGeneralOutput2(const KcyJvspRequest* request, const KcyJvspAck* reply);
KcyStatus kcyJvspAckGeneralOutput3(const KcyJvspRequest* request, const KcyJvspAck* reply);
