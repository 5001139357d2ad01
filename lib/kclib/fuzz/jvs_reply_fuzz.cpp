// Feeds fuzzed raw replies to the bus packets' reply path, against requests of every command:
// unescaping, checks, the report index and every parser, in the public and the device layer.
// Nothing may read outside the packets or trip the sanitizers.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "kclib/kc_jvsp.h"
#include "kclib/kcy_jvsp.h"

namespace {

// The requests the first input byte picks from: every command with a reply, alone and together.
void Build(uint8_t pick, KcJvspRequest* request, KcyJvspRequest* device) {
    // Both requests are started afresh for each input, and the chosen case then appends several
    // commands to them, so one reply has to answer a sequence of commands.
    kcJvspInitPacket(request, 1);
    kcyJvspInitPacket(device, 1);
    const uint8_t text[] = "HOST";
    const uint8_t out[] = {0x12, 0x34};
    const uint16_t analog[] = {0x100, 0x200};
    switch (pick % 6) {
    case 0:
        kcJvspReqIoId(request);
        kcJvspReqIoInfo(request);
        kcyJvspReqIoId(device);
        kcyJvspReqFeature(device);
        kcyJvspReqCmdRev(device);
        break;
    case 1:
        // Shift binds tighter than &, so this is (pick >> 4) & 3. Pick 0xF1 (241, remainder 1)
        // passes 3 and 3; pick 0x01 passes 0 and 0.
        kcJvspReqSwInput(request, pick >> 4 & 3, pick >> 6);
        kcJvspReqCoinInput(request, 2);
        kcJvspReqAnalogInput(request, 2);
        kcJvspReqRotaryInput(request, 1);
        kcyJvspReqSwInput(device, 2, 2);
        // Ranges from 0 to 15, so a request for no input at all is built too.
        kcyJvspReqCoinInput(device, pick >> 4);
        kcyJvspReqAnalogInput(device, 1);
        break;
    case 2:
        kcJvspReqKeycodeInput(request);
        kcJvspReqScreenPos(request, 1);
        kcJvspReqMiscSwInput(request, pick >> 3);
        kcJvspReqPayoutRemain(request, 1);
        kcyJvspReqCoinDecrease(device, 1, 1);
        kcyJvspReqGeneralOutput(device, 2, out);
        break;
    case 3:
        // The array also holds the literal's terminator; the length of 4 leaves it out.
        kcJvspReqMainId(request, reinterpret_cast<const char*>(text), 4);
        kcJvspReqCoinDecrease(request, 1, 1);
        kcJvspReqPayoutIncrease(request, 1, 1);
        kcJvspReqGeneralOutput(request, 2, out);
        kcJvspReqAnalogOutput(request, 2, analog);
        kcJvspReqCharOutput(request, 2, out);
        kcJvspReqCoinIncrease(request, 1, 1);
        kcJvspReqPayoutDecrease(request, 1, 1);
        kcJvspReqGeneralOutput2(request, 0, 1);
        kcJvspReqGeneralOutput3(request, 0, 1);
        kcyJvspReqGeneralOutput2(device, 0, 1);
        kcyJvspReqGeneralOutput3(device, 0, 1);
        break;
    case 4: {
        // The first byte runs from 0x40 (pick 4) to 0x5F (pick 250). The sum is an int, which the
        // braces would refuse to narrow without the cast.
        const uint8_t maker[] = {static_cast<uint8_t>(0x40 + (pick >> 3)), 0x01};
        kcJvspReqRaw(request, maker, 2);
        kcJvspReqCmdRev(request);
        kcyJvspReqSetAddress(device, 1);
        break;
    }
    default:
        kcJvspReqSetAddress(request, 1);
        kcJvspReqReset(request);
        kcJvspReqFeature(request);
        kcyJvspReqReset(device);
        kcyJvspReqJvsRev(device);
        kcyJvspReqComVer(device);
        break;
    }
    kcJvspFinishPacket(request);
}

// Answers -1 to 3, taken from the reply itself: a first byte of 7 gives 1, and 5 gives -1. The
// answer may exceed the room (room 1, first byte 4 gives 3), so callers meet bad lengths too. With
// no room the report is not read.
int32_t Maker(const uint8_t*, int32_t, const uint8_t* report, int32_t room) {
    return room > 0 ? report[0] % 5 - 1 : -1;
}

// Results are ignored on purpose: parsers also run for commands the request does not hold, and
// must refuse those without a stray read or write.
void ParseAll(const KcJvspRequest& q, const KcJvspAck& a) {
    char text[256];
    uint8_t byte = 0;
    // Larger than the longest raw reply, 255 bytes.
    uint8_t buffer[300];
    uint16_t word = 0, x = 0, y = 0;
    uint32_t count = 0;
    KcJvsFeature feature;
    KcJvsNodeInfo info{};
    kcJvspAckIoId(&q, &a, text);
    kcJvspAckCmdRev(&q, &a, &byte);
    kcJvspAckKeycodeInput(&q, &a, &byte);
    kcJvspAckFeature(&q, &a, &feature);
    kcJvspAckIoInfo(&q, &a, &info);
    for (uint8_t player : {uint8_t(0), uint8_t(1), uint8_t(3), uint8_t(255)})
        kcJvspAckSwInput(&q, &a, player, sizeof buffer, buffer);
    // Build passes at most 2 to these three inputs, so slots 2 and 3 ask for more than was
    // requested.
    for (uint8_t slot = 0; slot < 4; ++slot) {
        kcJvspAckCoinInput(&q, &a, slot, &word);
        kcJvspAckAnalogInput(&q, &a, slot, &word);
        kcJvspAckRotaryInput(&q, &a, slot, &word);
    }
    kcJvspAckScreenPos(&q, &a, &x, &y);
    kcJvspAckMiscSwInput(&q, &a, sizeof buffer, buffer);
    kcJvspAckPayoutRemain(&q, &a, &byte, &count);
    kcJvspAckMainId(&q, &a);
    kcJvspAckGeneralOutput3(&q, &a);
}

void ParseAll(const KcyJvspRequest& q, const KcyJvspAck& a) {
    char16_t text[101];
    uint8_t byte = 0;
    uint8_t buffer[300];
    uint16_t word = 0;
    KcJvsFeature feature;
    kcyJvspAckIoId(&q, &a, text);
    kcyJvspAckCmdRev(&q, &a, &byte);
    kcyJvspAckJvsRev(&q, &a, &byte);
    kcyJvspAckComVer(&q, &a, &byte);
    kcyJvspAckFeature(&q, &a, &feature);
    kcyJvspAckSwInput(&q, &a, 1, sizeof buffer, buffer);
    kcyJvspAckSwInput(&q, &a, 255, sizeof buffer, buffer);
    kcyJvspAckCoinInput(&q, &a, 1, &word);
    kcyJvspAckAnalogInput(&q, &a, 0, &word);
    kcyJvspAckSetAddress(&q, &a);
    kcyJvspAckCoinDecrease(&q, &a);
    kcyJvspAckGeneralOutput(&q, &a);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One byte picks the request and at most 255 remain, the most the 8-bit packetLength can hold.
    if (size < 1 || size > 256)
        return 0;
    // The module's state outlives a call, so only the first input normally starts it.
    if (!kcJvspIsInit())
        kcJvspInit();
    KcJvspRequest request;
    KcyJvspRequest device;
    Build(data[0], &request, &device);
    const uint8_t* raw = data + 1;
    const size_t length = size - 1;

    // Bit 7 turns the callback on for both layers; the same byte has already picked the request.
    if (data[0] & 0x80)
        kcJvspSetMakerUniqueCallback(Maker);
    KcJvspAck reply;
    // The fill must come before the copy and the length, which it would overwrite. It gives the
    // bytes behind a short reply a fixed value, so runs repeat.
    std::memset(&reply, 0xA5, sizeof reply);
    std::memcpy(reply.packet, raw, length);
    reply.packetLength = static_cast<uint8_t>(length);
    if (kcJvspCheckPacket(&request, &reply) == 0)
        ParseAll(request, reply);
    // Restarts the module only after parsing is over, and leaves it initialised for the next
    // input.
    if (data[0] & 0x80) {
        kcJvspExit();
        kcJvspInit();
    }

    // This layer reads the raw bytes directly and takes the callback as an argument. The output
    // starts unset, so it is parsed only after KCY_STATUS_OK.
    KcyJvspAck device_reply;
    if (kcyJvspCheckPacket(&device, raw, static_cast<int32_t>(length), &device_reply,
                           (data[0] & 0x80) ? Maker : nullptr) == KCY_STATUS_OK)
        ParseAll(device, device_reply);
    return 0;
}
