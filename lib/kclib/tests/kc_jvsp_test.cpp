/*
 * Checks the JVS packet code at two layers against bytes worked out by hand. A test of the public
 * records opens a request, adds commands and finishes it, then passes a reply built by Wire to
 * kcJvspCheckPacket, which records where each report starts so that the kcJvspAck parsers can find
 * their fields. Those tests share module state that the fixture opens and closes around each one.
 * The kcy tests run without that state and keep wire bytes apart from their records. Both layers
 * get similar damaged replies because their size limits, error codes and treatment of leftover
 * output differ.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kclib/kc_jvsp.h"
#include "kclib/kcy_jvsp.h"
#include "kclib_testing.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The wire form of a reply whose status and report bytes are `body`, written here from the wire
// table alone: sync, node 0, length, body, sum, escaped after the sync byte.
Bytes Wire(const Bytes& body, int length_adjust = 0, int sum_adjust = 0) {
    // The length byte counts the body and the sum, hence the 1. A nonzero length_adjust makes it
    // lie about the size.
    Bytes plain{0xE0, 0x00, static_cast<uint8_t>(body.size() + 1 + length_adjust)};
    plain.insert(plain.end(), body.begin(), body.end());
    uint8_t sum = 0;
    // The sum skips the sync byte but covers the adjusted length, so a wrong length still arrives
    // with a matching sum and only the length check can reject it. Wire({0x02}) gives E0 00 02 02
    // 04, where 04 is 00 + 02 + 02.
    for (size_t i = 1; i < plain.size(); ++i)
        sum = static_cast<uint8_t>(sum + plain[i]);
    // Added after the loop so that sum_adjust spoils the sum alone, and before escaping because
    // the sum itself may need an escape.
    plain.push_back(static_cast<uint8_t>(sum + sum_adjust));
    Bytes wire{0xE0};
    // Starts at 1 because the leading E0 is the one byte that must stay bare; an E0 later on
    // becomes D0 DF and a D0 becomes D0 CF.
    for (size_t i = 1; i < plain.size(); ++i) {
        if (plain[i] == 0xE0 || plain[i] == 0xD0) {
            wire.push_back(0xD0);
            wire.push_back(static_cast<uint8_t>(plain[i] - 1));
        } else {
            wire.push_back(plain[i]);
        }
    }
    return wire;
}

// Takes just the bytes that packetLength covers. Before the finish call that count already
// includes the place kept for the sum.
Bytes Packet(const KcJvspRequest& request) {
    return Bytes(request.packet, request.packet + request.packetLength);
}

// Gives each test a freshly opened module. An init that fails, for instance because an earlier
// test left the module open, stops the test before its body runs.
class JvspTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(kcJvspInit(), 0); }
    void TearDown() override { kcJvspExit(); }

    // Receives `wire` into a fresh reply and checks it against the request.
    int32_t Receive(const KcJvspRequest& request, const Bytes& wire, KcJvspAck* reply) {
        std::memset(reply, 0x5A, sizeof *reply); // stale bytes of an earlier reply
        // The reply must hold the escaped form at this point, since the check replaces it with the
        // plain bytes that the report offsets refer to. The wire may be at most 255 bytes, or the
        // narrowed length below would wrap.
        std::memcpy(reply->packet, wire.data(), wire.size());
        reply->packetLength = static_cast<uint8_t>(wire.size());
        return kcJvspCheckPacket(&request, reply);
    }
};

TEST_F(JvspTest, RequestsAreSummedAndEscapedByteForByte) {
    KcJvspRequest request;
    ASSERT_EQ(kcJvspInitPacket(&request, 1), 0);
    ASSERT_EQ(kcJvspReqIoId(&request), 0);
    ASSERT_EQ(kcJvspFinishPacket(&request), 0);
    // The length 02 counts the command and the sum, and 13 is 01 + 02 + 10.
    EXPECT_EQ(Packet(request), (Bytes{0xE0, 0x01, 0x02, 0x10, 0x13}));
    // With nothing to escape, the plain copy and the wire form are equal.
    EXPECT_EQ(Bytes(request.plain, request.plain + 5), (Bytes{0xE0, 0x01, 0x02, 0x10, 0x13}));

    // A node, an argument and a sum of E0 or D0 each go out as D0 and the byte less one.
    struct Case {
        uint8_t node;
        Bytes command;
        Bytes wire;
    } cases[] = {
        {0xE0, {0x11}, {0xE0, 0xD0, 0xDF, 0x02, 0x11, 0xF3}},
        {0x01, {0x21, 0xE0}, {0xE0, 0x01, 0x03, 0x21, 0xD0, 0xDF, 0x05}},
        {0x01, {0x21, 0xD0}, {0xE0, 0x01, 0x03, 0x21, 0xD0, 0xCF, 0xF5}},
        {0x02, {0x21, 0xBA}, {0xE0, 0x02, 0x03, 0x21, 0xBA, 0xD0, 0xDF}}, // sum 0xE0
        {0x02, {0x21, 0xAA}, {0xE0, 0x02, 0x03, 0x21, 0xAA, 0xD0, 0xCF}}, // sum 0xD0
    };
    // The same request record is reused, so each init must drop the commands and the length left
    // by the case before. The sums are taken over unescaped bytes: for the first case E0 + 02 + 11
    // is F3, although D0 DF goes out.
    for (const Case& c : cases) {
        ASSERT_EQ(kcJvspInitPacket(&request, c.node), 0);
        ASSERT_EQ(kcJvspReqRaw(&request, c.command.data(), static_cast<int32_t>(c.command.size())), 0);
        ASSERT_EQ(kcJvspFinishPacket(&request), 0);
        EXPECT_EQ(Packet(request), c.wire) << "node " << int(c.node) << " arg " << int(c.command.back());
    }

    ASSERT_EQ(kcJvspInitPacket(&request, 1), 0);
    EXPECT_EQ(kcJvspReqReset(&request), 0);
    // The reset builder replaces the node 1 given at init with FF.
    EXPECT_EQ(request.node, 0xFF);
    // The sixth byte is the sum's place, still zero until the finish call fills it with CB, the
    // low byte of FF + 03 + F0 + D9.
    EXPECT_EQ(Bytes(request.packet, request.packet + 6), (Bytes{0xE0, 0xFF, 0x03, 0xF0, 0xD9, 0x00}));
    EXPECT_EQ(kcJvspFinishPacket(&request), 0);
    EXPECT_EQ(Packet(request), (Bytes{0xE0, 0xFF, 0x03, 0xF0, 0xD9, 0xCB}));
}

TEST_F(JvspTest, PacketsStopAt255Bytes) {
    KcJvspRequest request;
    ASSERT_EQ(kcJvspInitPacket(&request, 1), 0);
    Bytes filler(250, 0x01);
    filler[0] = 0x34; // character output with its bytes
    ASSERT_EQ(kcJvspReqRaw(&request, filler.data(), 250), 0);
    // Three header bytes, 250 command bytes and the place of the sum make 254, leaving room for
    // exactly one more byte.
    EXPECT_EQ(request.packetLength, 254);
    const Bytes before = Packet(request);
    const uint8_t two[] = {0x11, 0x11};
    EXPECT_EQ(kcJvspReqRaw(&request, two, 2), KC_JVSP_ERR_LENGTH);
    // A refused command must leave the packet as it was, with no part of it added, so that the
    // caller can go on with a shorter one.
    EXPECT_EQ(Packet(request), before);
    EXPECT_EQ(kcJvspReqCmdRev(&request), 0);
    EXPECT_EQ(request.packetLength, 255);

    // Escapes that take the wire form to 256 bytes fail, leaving the sum written, unescaped.
    ASSERT_EQ(kcJvspInitPacket(&request, 1), 0);
    Bytes marks(251, 0xD0);
    marks[0] = 0x34;
    // The plain form just fits: 3 + 251 + 1 is 255. The finish call then has to double each of the
    // 250 D0 bytes, which would need 505 bytes on the wire.
    ASSERT_EQ(kcJvspReqRaw(&request, marks.data(), 251), 0);
    EXPECT_EQ(kcJvspFinishPacket(&request), KC_JVSP_ERR_LENGTH);
    EXPECT_EQ(request.packetLength, 255);

    KcJvspRequest empty;
    ASSERT_EQ(kcJvspInitPacket(&empty, 1), 0);
    // A request without a command cannot be finished, and a raw command of no bytes is refused in
    // the same way.
    EXPECT_EQ(kcJvspFinishPacket(&empty), KC_LIB_STATUS_ERR_INVALID_PARAM);
    EXPECT_EQ(kcJvspReqRaw(&empty, two, 0), KC_LIB_STATUS_ERR_INVALID_PARAM);
    EXPECT_EQ(kcJvspReqSwInput(nullptr, 1, 2), KC_LIB_STATUS_ERR_INVALID_PARAM);
}

TEST_F(JvspTest, CompoundBuildersFollowTheFunctionList) {
    KcJvspRequest request;
    ASSERT_EQ(kcJvspInitPacket(&request, 1), 0);
    ASSERT_EQ(kcJvspReqIoInfo(&request), 0);
    KcJvsFeature feature{};
    // The fields left at zero add no command, so analog and other inputs are missing from the
    // expected bytes.
    feature.switchPlayers = 2;
    feature.switchesPerPlayer = 13;
    feature.coinSlots = 2;
    feature.keycode = 1;
    ASSERT_EQ(kcJvspReqInputs(&request, &feature), 0);
    // The first four bytes come from kcJvspReqIoInfo. The switch command then asks for 2 players
    // with 2 bytes each, as 13 switches do not fit in one byte; the coin command asks for 2 slots,
    // and keycode adds the final 24.
    EXPECT_EQ(Bytes(request.packet + 3, request.packet + 13),
              (Bytes{0x11, 0x12, 0x13, 0x14, 0x20, 0x02, 0x02, 0x21, 0x02, 0x24}));
    // Each entry is the packet offset of a command's first byte: 20 02 02 starts at 7, so the next
    // command is at 10. Commands begin at 3, which leaves 0 free to mark an unused entry.
    EXPECT_EQ(Bytes(request.commandIndex, request.commandIndex + 8), (Bytes{3, 4, 5, 6, 7, 10, 12, 0}));
}

TEST_F(JvspTest, RepliesAreCheckedAndIndexed) {
    KcJvspRequest request;
    ASSERT_EQ(kcJvspInitPacket(&request, 1), 0);
    ASSERT_EQ(kcJvspReqIoId(&request), 0);
    ASSERT_EQ(kcJvspReqCmdRev(&request), 0);
    ASSERT_EQ(kcJvspFinishPacket(&request), 0);
    KcJvspAck reply;

    // 10 then 11: the report of 11 sits right after the text's terminator.
    Bytes body{0x01, 0x01, 'I', 'O', '-', 0xE0, 0x00, 0x01, 0x13};
    ASSERT_EQ(Receive(request, Wire(body), &reply), 0);
    // Offsets count plain bytes. Sync, node, length and status fill 0 to 3, so the first report is
    // at 4; its text and terminator end at 9, which puts the second at 10. In the wire form the
    // escaped E0 would have pushed it to 11.
    EXPECT_EQ(reply.reportIndex[0], 4);
    EXPECT_EQ(reply.reportIndex[1], 10);
    char text[256];
    ASSERT_EQ(kcJvspAckIoId(&request, &reply, text), 0);
    // The E0 in the text was escaped on the wire and must come back as a single character.
    EXPECT_STREQ(text, "IO-\xE0");
    uint8_t rev = 0;
    ASSERT_EQ(kcJvspAckCmdRev(&request, &reply, &rev), 0);
    EXPECT_EQ(rev, 0x13);
    // Nothing of the stale packet area survives past the received bytes.
    for (int i = reply.packetLength; i < 256; ++i)
        ASSERT_EQ(reply.packet[i], 0) << i;

    struct Case {
        const char* what;
        Bytes wire;
        int32_t result;
    } cases[] = {
        {"no sync", {0x00, 0x00, 0x02, 0x01, 0x03}, KC_JVSP_ERR_SYNC},
        {"escape at the end", {0xE0, 0x00, 0x02, 0x01, 0xD0}, KC_JVSP_ERR_MALFORMED},
        {"length byte disagrees, sum matches", Wire(body, 1), KC_JVSP_ERR_MALFORMED},
        {"wrong sum", Wire(body, 0, 1), KC_JVSP_ERR_MALFORMED},
        {"four bytes: the status byte is the sum", {0xE0, 0x00, 0x01, 0x01}, KC_JVSP_ERR_MALFORMED},
        {"status 2", Wire({0x02}), KC_JVSP_ERR_UNKNOWN},
        {"status 3", Wire({0x03}), KC_JVSP_ERR_NODE_SUM},
        {"status 4", Wire({0x04}), KC_JVSP_ERR_OVERFLOW},
        {"status 9", Wire({0x09}), KC_JVSP_ERR_SYNC},
        {"status alone: no reports", Wire({0x01}), KC_JVSP_ERR_PACKET},
        {"text without terminator", Wire({0x01, 0x01, 'I', 'O'}), KC_JVSP_ERR_PACKET},
        {"second report missing", Wire({0x01, 0x01, 'I', 0x00}), KC_JVSP_ERR_PACKET},
        {"second report cut", Wire({0x01, 0x01, 'I', 0x00, 0x01}), KC_JVSP_ERR_PACKET},
        {"failed reports take a byte each", Wire({0x01, 0x02, 0x02}), 0},
    };
    // The cases share one request with two commands, so an accepted reply needs two reports. The
    // sum is right wherever another fault is under test, as in the reply without a sync byte,
    // where 00 + 02 + 01 is 03. Reports with code 02 carry no data and still pass the check, so a
    // result of 0 does not mean that the commands succeeded.
    for (const Case& c : cases)
        EXPECT_EQ(Receive(request, c.wire, &reply), c.result) << c.what;
}

TEST_F(JvspTest, ShortRepliesNeverReadStaleInputs) {
    // Coins of an earlier, longer reply must not come back from a short one.
    KcJvspRequest request;
    ASSERT_EQ(kcJvspInitPacket(&request, 1), 0);
    ASSERT_EQ(kcJvspReqSwInput(&request, 2, 2), 0);
    ASSERT_EQ(kcJvspReqCoinInput(&request, 2), 0);
    ASSERT_EQ(kcJvspFinishPacket(&request), 0);
    KcJvspAck reply;
    // The switch report takes offsets 4 to 9: its code, the shared byte 80 and two bytes for each
    // of two players. The coin report starts at 10, with slot 1 at 11 and slot 2 at 13.
    ASSERT_EQ(Receive(request, Wire({0x01, 0x01, 0x80, 1, 2, 3, 4, 0x01, 0x00, 0x05, 0x00, 0x07}), &reply), 0);
    uint16_t coins = 0;
    ASSERT_EQ(kcJvspAckCoinInput(&request, &reply, 2, &coins), 0);
    EXPECT_EQ(coins, 7);

    // The same request answered with the coin report cut short.
    KcJvspAck short_reply = reply;
    Bytes wire = Wire({0x01, 0x01, 0x80, 1, 2, 3, 4, 0x01, 0x00, 0x05});
    // The short reply is 14 bytes long. Slot 2 would be read from offsets 13 and 14, which are now
    // the sum and the 07 left from the longer reply, so the check must go by the received length.
    std::memcpy(short_reply.packet, wire.data(), wire.size());
    short_reply.packetLength = static_cast<uint8_t>(wire.size());
    EXPECT_EQ(kcJvspCheckPacket(&request, &short_reply), KC_JVSP_ERR_PACKET);

    // A reply indexed by hand past its received length is refused by the parsers too.
    reply.packetLength = 12;
    EXPECT_EQ(kcJvspAckCoinInput(&request, &reply, 2, &coins), KC_JVSP_ERR_PACKET);
}

TEST_F(JvspTest, FixedLengthRepliesIndexTheNextCommand) {
    KcJvspRequest request;
    ASSERT_EQ(kcJvspInitPacket(&request, 1), 0);
    ASSERT_EQ(kcJvspReqMainId(&request, "HOST", 4), 0);
    ASSERT_EQ(kcJvspReqMiscSwInput(&request, 2), 0);
    ASSERT_EQ(kcJvspReqScreenPos(&request, 1), 0);
    ASSERT_EQ(kcJvspReqPayoutRemain(&request, 1), 0);
    ASSERT_EQ(kcJvspReqCmdRev(&request), 0);
    ASSERT_EQ(kcJvspFinishPacket(&request), 0);
    KcJvspAck reply;
    // After the status byte the reports take 1, 3, 5, 5 and 2 bytes. A wrong size for one of the
    // first four would shift those after it, so the revision 13 at the end proves them all.
    ASSERT_EQ(Receive(request,
                      Wire({0x01, 0x01, 0x01, 0xAA, 0xBB, 0x01, 0x01, 0x02, 0x03, 0x04, 0x01, 0x02, 0x00, 0x01,
                            0x2C, 0x01, 0x13}),
                      &reply),
              0);
    EXPECT_EQ(kcJvspAckMainId(&request, &reply), 0);
    uint8_t misc[4];
    ASSERT_EQ(kcJvspAckMiscSwInput(&request, &reply, 4, misc), 0);
    // The caller asks for 4 bytes where the reply has 2; the rest are set to zero.
    EXPECT_EQ(Bytes(misc, misc + 4), (Bytes{0xAA, 0xBB, 0, 0}));
    uint16_t x = 0, y = 0;
    ASSERT_EQ(kcJvspAckScreenPos(&request, &reply, &x, &y), 0);
    EXPECT_EQ(x, 0x0102);
    EXPECT_EQ(y, 0x0304);
    uint8_t status = 0;
    uint32_t remain = 0;
    ASSERT_EQ(kcJvspAckPayoutRemain(&request, &reply, &status, &remain), 0);
    EXPECT_EQ(status, 2);
    // The count is three bytes, high byte first: 00 01 2C is 300.
    EXPECT_EQ(remain, 0x00012Cu);
    uint8_t rev = 0;
    ASSERT_EQ(kcJvspAckCmdRev(&request, &reply, &rev), 0);
    EXPECT_EQ(rev, 0x13);
    // The null output is reported ahead of the command that was never requested, which the next
    // call shows with a real output.
    EXPECT_EQ(kcJvspAckFeature(&request, &reply, nullptr), KC_LIB_STATUS_ERR_INVALID_PARAM);
    KcJvsFeature feature;
    EXPECT_EQ(kcJvspAckFeature(&request, &reply, &feature), KC_JVSP_ERR_NO_COMMAND);
}

// Sizes a maker report as 2 bytes, the report code included, whatever command or reply it is
// given.
int32_t SizeAsTwo(const uint8_t*, int32_t, const uint8_t*, int32_t) {
    return 2;
}

TEST_F(JvspTest, MakerCommandsNeedTheCallback) {
    KcJvspRequest request;
    ASSERT_EQ(kcJvspInitPacket(&request, 1), 0);
    const uint8_t maker[] = {0x70, 0x01};
    ASSERT_EQ(kcJvspReqRaw(&request, maker, 2), 0);
    ASSERT_EQ(kcJvspReqJvsRev(&request), 0);
    ASSERT_EQ(kcJvspFinishPacket(&request), 0);
    KcJvspAck reply;
    const Bytes wire = Wire({0x01, 0x01, 0x55, 0x01, 0x30});
    // Without a callback the length of the maker report is not known, so the report after it
    // cannot be located. This has to run before the callback is set.
    EXPECT_EQ(Receive(request, wire, &reply), KC_JVSP_ERR_UNKNOWN);
    EXPECT_EQ(kcJvspSetMakerUniqueCallback(nullptr), KC_LIB_STATUS_ERR_INVALID_PARAM);
    ASSERT_EQ(kcJvspSetMakerUniqueCallback(SizeAsTwo), 0);
    // A size of 2 covers 01 55, so the next report begins at 01 30. A size of 1 would have taken
    // 55 as its report code.
    ASSERT_EQ(Receive(request, wire, &reply), 0);
    uint8_t rev = 0;
    ASSERT_EQ(kcJvspAckJvsRev(&request, &reply, &rev), 0);
    EXPECT_EQ(rev, 0x30);
}

TEST_F(JvspTest, ParsersReadTheirFields) {
    KcJvspRequest request;
    ASSERT_EQ(kcJvspInitPacket(&request, 1), 0);
    ASSERT_EQ(kcJvspReqSwInput(&request, 2, 2), 0);
    ASSERT_EQ(kcJvspReqCoinInput(&request, 2), 0);
    ASSERT_EQ(kcJvspReqAnalogInput(&request, 1), 0);
    ASSERT_EQ(kcJvspReqRotaryInput(&request, 1), 0);
    ASSERT_EQ(kcJvspReqFeature(&request), 0);
    ASSERT_EQ(kcJvspFinishPacket(&request), 0);
    KcJvspAck reply;
    ASSERT_EQ(Receive(request,
                      Wire({0x01, 0x01, 0x80, 0x11, 0x12, 0x21, 0x22, 0x01, 0x40, 0x03, 0x00, 0x00, 0x01, 0x12,
                            0x34, 0x01, 0xAB, 0xCD, 0x01, 0x01, 0x02, 0x0D, 0x00, 0x02, 0x02, 0x00, 0x00, 0x00}),
                      &reply),
              0);
    uint8_t sw[4];
    // Player 255 selects the one byte that all players share, which comes ahead of the per-player
    // bytes; players themselves count from 0.
    ASSERT_EQ(kcJvspAckSwInput(&request, &reply, 255, 4, sw), 0);
    EXPECT_EQ(Bytes(sw, sw + 4), (Bytes{0x80, 0, 0, 0}));
    ASSERT_EQ(kcJvspAckSwInput(&request, &reply, 1, 4, sw), 0);
    EXPECT_EQ(Bytes(sw, sw + 4), (Bytes{0x21, 0x22, 0, 0}));
    EXPECT_EQ(kcJvspAckSwInput(&request, &reply, 2, 4, sw), KC_LIB_STATUS_ERR_INVALID_PARAM);

    // Coin, analog and rotary parsers have the same signature, so one table can drive them.
    struct Word {
        int32_t (*parse)(const KcJvspRequest*, const KcJvspAck*, uint8_t, uint16_t*);
        uint8_t index;
        int32_t result;
        uint16_t value;
    } words[] = {
        {kcJvspAckCoinInput, 0, KC_LIB_STATUS_ERR_INVALID_PARAM, 0},
        {kcJvspAckCoinInput, 1, 0, 0x4003},
        {kcJvspAckCoinInput, 2, 0, 0x0000},
        {kcJvspAckCoinInput, 3, KC_LIB_STATUS_ERR_INVALID_PARAM, 0},
        {kcJvspAckAnalogInput, 0, 0, 0x1234},
        {kcJvspAckAnalogInput, 1, KC_LIB_STATUS_ERR_INVALID_PARAM, 0},
        {kcJvspAckRotaryInput, 0, 0, 0xABCD},
        {kcJvspAckRotaryInput, 1, KC_JVSP_ERR_PACKET, 0},
    };
    // Coin slots count from 1, while analog and rotary channels count from 0. An index past the
    // end is a bad parameter for coin and analog but a packet error for rotary. The coin word
    // comes back whole, with its high bits kept: 40 03 is 0x4003. A failed call must not put a
    // value in the output.
    for (const Word& w : words) {
        uint16_t value = 0;
        EXPECT_EQ(w.parse(&request, &reply, w.index, &value), w.result) << int(w.index);
        EXPECT_EQ(value, w.value) << int(w.index);
    }

    // Left uninitialised on purpose of the check below: the zero analog count, for a function the
    // list does not name, has to be written by the parser.
    KcJvsFeature feature;
    ASSERT_EQ(kcJvspAckFeature(&request, &reply, &feature), 0);
    EXPECT_EQ(feature.switchPlayers, 2);
    EXPECT_EQ(feature.switchesPerPlayer, 13);
    EXPECT_EQ(feature.coinSlots, 2);
    EXPECT_EQ(feature.analogChannels, 0);
}

TEST_F(JvspTest, FunctionListsDecodeToTheirEnd) {
    KcJvspRequest request;
    ASSERT_EQ(kcJvspInitPacket(&request, 1), 0);
    ASSERT_EQ(kcJvspReqFeature(&request), 0);
    ASSERT_EQ(kcJvspFinishPacket(&request), 0);
    KcJvspAck reply;
    // Indexed by hand: a list that runs to the reply's end without its terminator.
    std::memset(&reply, 0, sizeof reply);
    // Each list entry is a function code and three parameters, so the entries start at 5, 9 and
    // 13. The packet goes straight to the parser and not through kcJvspCheckPacket, which is why
    // its length and sum need not agree with its contents.
    const Bytes list{0xE0, 0x00, 0x0E, 0x01, 0x01, 0x12, 0x08, 0x00, 0x00, 0x14, 0x10, 0x02, 0x01, 0x15,
                     0x00, 0x00, 0x00, 0x00};
    std::memcpy(reply.packet, list.data(), list.size());
    reply.packetLength = static_cast<uint8_t>(list.size());
    // The report code follows the header and the status, at offset 4.
    reply.reportIndex[0] = 4;
    KcJvsFeature feature;
    ASSERT_EQ(kcJvspAckFeature(&request, &reply, &feature), 0);
    EXPECT_EQ(feature.outputSlots, 8);
    EXPECT_EQ(feature.charWidth, 16);
    EXPECT_EQ(feature.charHeight, 2);
    EXPECT_EQ(feature.charType, 1);
    EXPECT_EQ(feature.backup, 1u);

    reply.packet[5] = 0x09; // an unknown function
    EXPECT_EQ(kcJvspAckFeature(&request, &reply, &feature), KC_JVSP_ERR_PACKET);
    // The 8 from the successful call must be gone, so a failed parse does not leave the previous
    // board's features behind.
    EXPECT_EQ(feature.outputSlots, 0);
}

// Init and exit do not nest: a second init or a second exit is an error, not a counted call.
TEST_F(JvspTest, TheModuleAnswersOnlyWhileInitialised) {
    EXPECT_EQ(kcJvspIsInit(), 1);
    EXPECT_EQ(kcJvspInit(), KC_LIB_STATUS_ERR_ALREADY_INIT);
    ASSERT_EQ(kcJvspExit(), 0);
    EXPECT_EQ(kcJvspIsInit(), 0);
    EXPECT_EQ(kcJvspExit(), KC_LIB_STATUS_ERR_NO_INIT);
    KcJvspRequest request{};
    KcJvspAck reply{};
    uint16_t value = 0;
    // The module state is tested ahead of the arguments. The null output given to kcJvspAckIoInfo
    // and the request without commands would otherwise produce other errors.
    EXPECT_EQ(kcJvspInitPacket(&request, 1), KC_LIB_STATUS_ERR_NO_INIT);
    EXPECT_EQ(kcJvspReqIoId(&request), KC_LIB_STATUS_ERR_NO_INIT);
    EXPECT_EQ(kcJvspAckCoinInput(&request, &reply, 1, &value), KC_LIB_STATUS_ERR_NO_INIT);
    EXPECT_EQ(kcJvspAckIoInfo(&request, &reply, nullptr), KC_LIB_STATUS_ERR_NO_INIT);
    // Opens the module again so that TearDown has one to close.
    ASSERT_EQ(kcJvspInit(), 0);
}

// ---- device layer -----------------------------------------------------------------------------

TEST(KcyJvspTest, DeviceRecordsKeepThePlainPacket) {
    KcyJvspRequest request;
    ASSERT_EQ(kcyJvspInitPacket(&request, 0xE0), KCY_STATUS_OK);
    ASSERT_EQ(kcyJvspReqIoId(&request), KCY_STATUS_OK);
    uint8_t wire[255];
    uint8_t length = 0;
    ASSERT_EQ(kcyJvspMakePacket(&request, wire, &length), KCY_STATUS_OK);
    EXPECT_EQ(Bytes(wire, wire + length), (Bytes{0xE0, 0xD0, 0xDF, 0x02, 0x10, 0xF2}));
    EXPECT_EQ(Bytes(request.packet, request.packet + 5), (Bytes{0xE0, 0xE0, 0x02, 0x10, 0xF2}));
    EXPECT_EQ(kcyJvspFindCommand(&request, 0x10), 0);
    // The result is the command's position in the request, so 0 is a hit and -1 means absent.
    EXPECT_EQ(kcyJvspFindCommand(&request, 0x11), -1);

    // One byte less room than the public records.
    ASSERT_EQ(kcyJvspInitPacket(&request, 1), KCY_STATUS_OK);
    Bytes filler(250, 0x01);
    filler[0] = 0x34;
    EXPECT_EQ(kcyJvspAddCommand(&request, filler.data(), 250), KCY_STATUS_OK);
    // The record is full at 3 + 250 + 1 = 254 bytes. The public layer accepts this same one-byte
    // command and reaches 255.
    EXPECT_EQ(kcyJvspReqCmdRev(&request), KCY_STATUS_ERR_INVALID_PARAM);
    const uint8_t data[254] = {};
    EXPECT_EQ(kcyJvspReqGeneralOutput(&request, 254, data), KCY_STATUS_ERR_INVALID_PARAM);
}

// This layer folds sync, length, sum and unknown-status faults into one type error, where the
// public layer has separate codes. The request is checked against without having been made into a
// wire packet first.
TEST(KcyJvspTest, DeviceChecksMapStatusAndShape) {
    KcyJvspRequest request;
    ASSERT_EQ(kcyJvspInitPacket(&request, 1), KCY_STATUS_OK);
    ASSERT_EQ(kcyJvspReqFeature(&request), KCY_STATUS_OK);
    ASSERT_EQ(kcyJvspReqCmdRev(&request), KCY_STATUS_OK);
    const Bytes good = Wire({0x01, 0x01, 0x02, 0x02, 0x00, 0x00, 0x00, 0x01, 0x13});
    struct Case {
        const char* what;
        Bytes wire;
        KcyStatus result;
    } cases[] = {
        {"good", good, KCY_STATUS_OK},
        {"no sync", {0x01, 0x00, 0x02, 0x01, 0x03}, KCY_STATUS_ERR_TYPE},
        {"short", {0xE0, 0x00, 0x01, 0x01}, KCY_STATUS_ERR_TYPE},
        {"length", Wire({0x01, 0x01, 0x00, 0x01, 0x13}, 2), KCY_STATUS_ERR_TYPE},
        {"sum", Wire({0x01, 0x01, 0x00, 0x01, 0x13}, 0, 3), KCY_STATUS_ERR_TYPE},
        {"status 2", Wire({0x02}), KCY_STATUS_ERR_UNKNOWN_COMMAND},
        {"status 3", Wire({0x03}), KCY_STATUS_ERR_NODE_SUM},
        {"status 4", Wire({0x04}), KCY_STATUS_ERR_ACK_OVERFLOW},
        {"status 0", Wire({0x00}), KCY_STATUS_ERR_TYPE},
        {"list past the reply", Wire({0x01, 0x01, 0x02, 0x02, 0x00, 0x00}), KCY_STATUS_ERR_TYPE},
    };
    // A new reply for each case keeps one result from helping the next.
    for (const Case& c : cases) {
        KcyJvspAck reply;
        EXPECT_EQ(kcyJvspCheckPacket(&request, c.wire.data(), static_cast<int32_t>(c.wire.size()), &reply, nullptr),
                  c.result)
            << c.what;
    }
    KcyJvspAck reply;
    // The feature list has one entry and a zero terminator, so the check must walk it to find the
    // revision report behind it.
    ASSERT_EQ(kcyJvspCheckPacket(&request, good.data(), static_cast<int32_t>(good.size()), &reply, nullptr),
              KCY_STATUS_OK);
    KcJvsFeature feature;
    ASSERT_EQ(kcyJvspAckFeature(&request, &reply, &feature), KCY_STATUS_OK);
    EXPECT_EQ(feature.coinSlots, 2);
    uint8_t rev = 0;
    ASSERT_EQ(kcyJvspAckCmdRev(&request, &reply, &rev), KCY_STATUS_OK);
    EXPECT_EQ(rev, 0x13);
    int32_t offset = 0;
    // Looking up a command that was not requested gives an error and not an offset.
    EXPECT_EQ(kcyJvspGetReport(&request, &reply, 0x10, &offset), KCY_STATUS_ERR_NOT_FOUND);
}

TEST(KcyJvspTest, IdentificationTextsKeepAHundredCharacters) {
    KcyJvspRequest request;
    ASSERT_EQ(kcyJvspInitPacket(&request, 1), KCY_STATUS_OK);
    ASSERT_EQ(kcyJvspReqIoId(&request), KCY_STATUS_OK);
    Bytes body{0x01, 0x01};
    const std::string long_text(150, 'A');
    body.insert(body.end(), long_text.begin(), long_text.end());
    body.push_back(0);
    const Bytes wire = Wire(body);
    KcyJvspAck reply;
    ASSERT_EQ(kcyJvspCheckPacket(&request, wire.data(), static_cast<int32_t>(wire.size()), &reply, nullptr),
              KCY_STATUS_OK);
    // Room for 100 characters and the terminator. The 150 sent must be cut to fit, and the call
    // still succeeds.
    char16_t text[101];
    ASSERT_EQ(kcyJvspAckIoId(&request, &reply, text), KCY_STATUS_OK);
    EXPECT_EQ(kclibtest::Narrow(text), std::string(100, 'A'));
}

TEST(KcyJvspTest, SwitchReadsClearOnlyWhatTheyCopy) {
    KcyJvspRequest request;
    ASSERT_EQ(kcyJvspInitPacket(&request, 1), KCY_STATUS_OK);
    ASSERT_EQ(kcyJvspReqSwInput(&request, 1, 2), KCY_STATUS_OK);
    const Bytes wire = Wire({0x01, 0x01, 0x80, 0x12, 0x34});
    KcyJvspAck reply;
    ASSERT_EQ(kcyJvspCheckPacket(&request, wire.data(), static_cast<int32_t>(wire.size()), &reply, nullptr),
              KCY_STATUS_OK);
    // The nines show which bytes are written. Only the 2 bytes per player in the reply change;
    // unlike kcJvspAckSwInput, this parser leaves the rest of the caller's 4 alone, so callers
    // must clear the buffer themselves.
    uint8_t sw[4] = {9, 9, 9, 9};
    ASSERT_EQ(kcyJvspAckSwInput(&request, &reply, 0, 4, sw), KCY_STATUS_OK);
    EXPECT_EQ(Bytes(sw, sw + 4), (Bytes{0x12, 0x34, 9, 9}));
}

} // namespace
