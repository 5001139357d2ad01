/*
 * Drives the cabinet hardware: staged bring-up, the per-frame exchange with the JVS I/O boards,
 * stored records and shutdown. OxArcadeServerInit clears the shared g_block and opens the DIP
 * switches and the log; OxArcadeServerStart arms the bring-up, which OxArcadeServerSend advances
 * one step per call until the phase is ready. After that, Send transmits the prepared requests,
 * and OxArcadeServerReceive decodes the replies, builds the next requests and flushes the credit
 * data. Hardware init, exit and transfer calls go through g_calls, a replaceable table.
 */
#include "cabinet/jvs_glue.h"

#include <cstring>

#include "kclib/kc_backup.h"
#include "kclib/kc_credit.h"
#include "kclib/kc_dipsw.h"
#include "kclib/kc_eeprom.h"
#include "kclib/kc_lib.h"
#include "kclib/kc_hm.h"
#include "kclib/kc_jvs.h"
#include "kclib/kc_log.h"
#include "kclib/kc_master.h"
#include "kclib/kc_network.h"
#include "kclib/kc_rtc.h"
#include "kclib/kc_sram.h"
#include "oxmere/ox_debug.h"

namespace {

constexpr int32_t kDefaultReadySendCount = 3;
constexpr int32_t kMinReadySendCount = 3; // one step for each bring-up state
constexpr int32_t kExchangedNodes = 2;    // only the first two records are exchanged
// Time limit for a reply, measured from when the request was sent, not from when the wait began.
constexpr int32_t kReceiveWaitUs = 15000;
constexpr int32_t kRecordRetries = 2;
constexpr uint32_t kRecordRetryWaitMs = 10;
constexpr uint32_t kExitAttempts = 100;
// Given to kcJvspAckSwInput in place of a player number to fetch the system switch byte.
constexpr uint8_t kSystemPlayer = 255;

ArcadeSystemData g_block;
int32_t g_phase = ARCADE_PHASE_NONE;
// 0 is idle; 1 to 3 name the case ArcadeInit runs on its next call.
int32_t g_init_state = 0;
int32_t g_init_steps = 0; // bring-up steps since OxArcadeServerStart
// 1 until bring-up has finished, then the result of BringUpRest: 0, or -1 when a board could not
// be read or does not fit.
int32_t g_init_result = 1;
int32_t g_ready_send_count = kDefaultReadySendCount;
ArcadeNextProcess g_next_process = {0, nullptr};
uint8_t g_exit_failures = 0;
uint8_t g_raw_pushsw = 0;
// A one-entry holding slot, empty when kind is 0. An event that cannot be completed stays here and
// is tried again on the next frame.
ArcadeCreditEvent g_event = {0, 0, 0, 0};
bool g_record_held[KC_SYSDATA_RECORD_COUNT] = {};

// The entries are positional and must follow the member order of ArcadePlatformCalls; swapping two
// functions of the same type would still compile.
const ArcadePlatformCalls kLibraryCalls = {
    kcDipswInit,   kcDipswGetDipsw, kcDipswGetPushsw, kcLogInit,       kcEepromInit,   kcJvsInit,
    kcJvsSetupBus, kcJvsGetNodeCount, kcJvsSend,      kcJvsReceive,    kcSramInit,     kcBackupInit,
    kcBackupRecordReadDup, kcBackupRecordWriteDup,    kcHmInit,        kcRtcInit,      kcNetworkInit,
    kcMasterInit,  kcNetworkExit,   kcJvsExit,        kcDipswExit,     kcLogExit,      kcRtcExit,
    kcHmExit,      kcBackupExit,    kcSramExit,       kcEepromExit,    kcMasterExitA,
    kcTimerSleep,  kcLibSaveAppHistory,
};
const ArcadePlatformCalls* g_calls = &kLibraryCalls;

// Bytes per player of a node's switch inputs.
uint8_t SwitchBytes(const ArcadeJvsNode& node) {
    // Rounds up to whole bytes: 8 switches take 1 byte, 13 take 2, and 0 take none.
    return static_cast<uint8_t>((node.info.feature.switchesPerPlayer + 7) / 8);
}

int32_t ExchangedCount() {
    const int32_t n = g_block.node_count;
    if (n <= 0) {
        return 0;
    }
    return n < kExchangedNodes ? n : kExchangedNodes;
}

// One switch byte's four values from a new reading (ok) or from none.
void UpdateSwitch(uint8_t* sw, bool ok, uint8_t value) {
    // Slot 0 is the current byte, 1 the previous one, 2 the bits that just went on and 3 the bits
    // that just went off. Going from 0x05 to 0x06 gives 0x02 in slot 2 and 0x01 in slot 3. Without
    // a reading the current byte stays and both edge slots become 0.
    sw[1] = sw[0];
    if (ok) {
        sw[0] = value;
        sw[2] = static_cast<uint8_t>(sw[0] & ~sw[1]);
        sw[3] = static_cast<uint8_t>(sw[1] & ~sw[0]);
    } else {
        sw[2] = 0;
        sw[3] = 0;
    }
}

void UpdateChannel(ArcadeJvsChannel& channel, bool ok, uint16_t value) {
    channel.previous = channel.current;
    if (ok) {
        channel.current = value;
        // The difference is taken modulo 65536, so a counter that wraps from 0xFFFE to 0x0003
        // gives 5, and a step back by one gives 0xFFFF.
        channel.delta = static_cast<uint16_t>(channel.current - channel.previous);
    } else {
        channel.delta = 0;
    }
}

// Like the three helpers below, this caps a count reported by the board at the limit CheckBoard
// enforces, so the input loops stay within the node's slots.
int Players(const ArcadeJvsNode& node) {
    const int players = node.info.feature.switchPlayers;
    return players < 2 ? players : 2;
}

int Bytes(const ArcadeJvsNode& node) {
    const int bytes = SwitchBytes(node);
    return bytes < 3 ? bytes : 3;
}

int Analogs(const ArcadeJvsNode& node) {
    const int n = node.info.feature.analogChannels;
    return n < 8 ? n : 8;
}

int Rotaries(const ArcadeJvsNode& node) {
    const int n = node.info.feature.rotaryChannels;
    return n < 4 ? n : 4;
}

// No button is seen pressed or released from stale data; the current values stay.
void JvsClearInputEdges(ArcadeJvsNode& node) {
    UpdateSwitch(node.system_sw, false, 0);
    for (int p = 0; p < Players(node); ++p) {
        for (int b = 0; b < Bytes(node); ++b) {
            UpdateSwitch(node.player_sw[p][b], false, 0);
        }
    }
    for (int i = 0; i < Analogs(node); ++i) {
        UpdateChannel(node.analog[i], false, 0);
    }
    for (int i = 0; i < Rotaries(node); ++i) {
        UpdateChannel(node.rotary[i], false, 0);
    }
}

// Once the error rate counts as high, neither the run counter nor the ring changes any more, so
// later good exchanges do not lower it. Until then a success resets the run, and the ring index
// wraps to overwrite the oldest entry.
void RecordExchange(uint32_t failed) {
    if (JvsIsErrorRateHigh()) {
        return;
    }
    g_block.fail_run = failed != 0 ? g_block.fail_run + 1 : 0;
    g_block.history[g_block.history_index] = failed;
    g_block.history_index = (g_block.history_index + 1) % kArcadeHistorySize;
}

// Hands the coin words of up to two slots and the service switches to the credit library. If one
// slot cannot be decoded it returns -1 before that call, so the library does not get a partial
// set.
int ArcadeCoinInputs(ArcadeJvsNode& node, uint32_t unit) {
    uint32_t slots = node.info.feature.coinSlots;
    slots = slots < 2 ? slots : 2;
    uint16_t words[2] = {0, 0};
    for (uint32_t slot = 1; slot <= slots; ++slot) {
        if (kcJvspAckCoinInput(&node.request, &node.reply, static_cast<uint8_t>(slot), &words[slot - 1]) < 0) {
            return -1;
        }
    }
    uint32_t service = 0;
    for (int p = 0; p < node.info.feature.switchPlayers && p < 2; ++p) {
        // Bit 6 of the player's first current switch byte becomes service bit 4 for player 0 and
        // bit 5 for player 1; both held give 0x30.
        if ((node.player_sw[p][0][0] & 0x40) != 0) {
            service |= 1u << (4 + p);
        }
    }
    kcCreditSetCoinInput(unit, slots, words, service);
    return 0;
}

// Each input is unpacked separately, so one that fails to decode loses only its own edges while
// the others update. Coins come last because ArcadeCoinInputs reads the player switches refreshed
// here.
void JvsDecodeInputs(ArcadeJvsNode& node) {
    const uint8_t bytes = SwitchBytes(node);
    uint8_t buffer[256];
    const bool system_ok = kcJvspAckSwInput(&node.request, &node.reply, kSystemPlayer, bytes, buffer) == 0;
    UpdateSwitch(node.system_sw, system_ok, buffer[0]);
    for (int p = 0; p < Players(node); ++p) {
        const bool ok = kcJvspAckSwInput(&node.request, &node.reply, static_cast<uint8_t>(p), bytes, buffer) == 0;
        for (int b = 0; b < Bytes(node); ++b) {
            UpdateSwitch(node.player_sw[p][b], ok, buffer[b]);
        }
    }
    for (int i = 0; i < Analogs(node); ++i) {
        uint16_t value = 0;
        const bool ok = kcJvspAckAnalogInput(&node.request, &node.reply, static_cast<uint8_t>(i), &value) == 0;
        UpdateChannel(node.analog[i], ok, value);
    }
    for (int i = 0; i < Rotaries(node); ++i) {
        uint16_t value = 0;
        const bool ok = kcJvspAckRotaryInput(&node.request, &node.reply, static_cast<uint8_t>(i), &value) == 0;
        UpdateChannel(node.rotary[i], ok, value);
    }
    // coin_node holds bus addresses, not array indices. The first entry feeds credit unit 1 and
    // the second unit 2; other boards pass on no coins.
    if (node.address == g_block.coin_node[0]) {
        ArcadeCoinInputs(node, 1);
    } else if (node.address == g_block.coin_node[1]) {
        ArcadeCoinInputs(node, 2);
    }
}

// In steady running this sends the requests that the preceding OxArcadeServerReceive built. If
// finishing or sending a packet fails, request_pending stays 0, so JvsReceive skips the node and a
// new request is built.
void JvsSend() {
    const int32_t n = ExchangedCount();
    for (int32_t i = 0; i < n; ++i) {
        ArcadeJvsNode& node = g_block.nodes[i];
        if (node.address == 0) {
            continue;
        }
        if (node.request_pending != 0) {
            OxPrintWarning("JvsSend: already requested.(node%d skipped)\n", node.address);
        } else if (kcJvspFinishPacket(&node.request) != 0) {
            OxPrintWarning("JvsSend: SetupPacket failed.(node%d skipped)\n", node.address);
        } else {
            const int32_t result = g_calls->jvs_send(&node.request);
            if (result != 0) {
                OxPrintWarning("JvsSend: err=%d\n", result);
            } else {
                node.request_pending = 1;
                kcTimerGetTime(&node.send_stamp);
            }
        }
    }
}

void JvsReceive() {
    const int32_t n = ExchangedCount();
    for (int32_t i = 0; i < n; ++i) {
        ArcadeJvsNode& node = g_block.nodes[i];
        if (node.address == 0 || node.request_pending == 0) {
            continue;
        }
        int32_t result = 0;
        for (;;) {
            // The clock is read before the poll, so even a request whose time has already run out
            // is polled once more, and a late reply is still accepted.
            KcyTimerTime now;
            kcTimerGetTime(&now);
            result = g_calls->jvs_receive(&node.request, &node.reply);
            if (result != 1 || kcTimerGetElapsedUs(&node.send_stamp, &now) >= kReceiveWaitUs) {
                break;
            }
        }
        if (result == 1) {
            // The request stays pending: the next receive polls the same exchange again.
            OxPrintWarning("JvsReceive: time out (%d.%06d)\n", static_cast<int>(node.send_stamp.seconds),
                           static_cast<int>(node.send_stamp.microseconds));
            JvsClearInputEdges(node);
        } else if (result == 0) {
            RecordExchange(0);
            node.request_pending = 0;
            JvsDecodeInputs(node);
        } else {
            OxPrintWarning("JvsReceive: err=%d\n", result);
            // Unlike a time-out, an error ends the exchange: clearing the flag lets
            // JvsRequestInputs build a new request in the same frame, and the failure counts
            // towards the error rate. Time-outs are not recorded in the history.
            node.request_pending = 0;
            RecordExchange(1);
            JvsClearInputEdges(node);
        }
    }
}

// Starts the packet afresh, dropping what it held, and asks only for the kinds of input the board
// reported.
void JvsBuildInputRequest(ArcadeJvsNode& node) {
    const KcJvsFeature& f = node.info.feature;
    kcJvspInitPacket(&node.request, node.address);
    if (f.switchPlayers != 0) {
        kcJvspReqSwInput(&node.request, f.switchPlayers, SwitchBytes(node));
    }
    if (f.analogChannels != 0) {
        kcJvspReqAnalogInput(&node.request, f.analogChannels);
    }
    if (f.rotaryChannels != 0) {
        kcJvspReqRotaryInput(&node.request, f.rotaryChannels);
    }
    if (f.coinSlots != 0) {
        kcJvspReqCoinInput(&node.request, f.coinSlots);
    }
}

void JvsRequestInputs() {
    const int32_t n = ExchangedCount();
    for (int32_t i = 0; i < n; ++i) {
        ArcadeJvsNode& node = g_block.nodes[i];
        if (node.address == 0) {
            continue;
        }
        // The request of an open exchange has to stay intact, because jvs_receive and the reply
        // decoders use it together with the reply.
        if (node.request_pending != 0) {
            OxPrintWarning("JvsSend: already requested.(node%d skipped)\n", node.address);
        } else {
            JvsBuildInputRequest(node);
        }
    }
}

// Edges compare the raw byte with the one from the previous ready frame, so a switch that goes on
// and off again between two calls leaves no trace.
void ArcadeUpdatePushSwitch() {
    uint8_t* sw = g_block.pushsw;
    sw[1] = sw[0];
    sw[0] = g_raw_pushsw;
    sw[2] = static_cast<uint8_t>(sw[0] & ~sw[1]);
    sw[3] = static_cast<uint8_t>(sw[1] & ~sw[0]);
}

// Handles at most one event per call. It must run after JvsRequestInputs, since
// JvsBuildInputRequest restarts the packet and would discard a coin decrease added earlier.
void ArcadeCreditEvents() {
    if (g_event.kind == 0) {
        const KcCreditEvent* event = kcCreditGetEvent();
        if (event == nullptr) {
            return;
        }
        // The fields are copied, so a retry on a later frame works from this slot without asking
        // the library for the event again.
        g_event = {event->type, event->a, event->b, event->c};
    }
    switch (g_event.kind) {
    case KC_CREDIT_EVENT_COIN: {
        OxPrintWarning("Credit Event - CoinDecrement [%X][%X][%X]\n", g_event.unit, g_event.slot, g_event.amount);
        ArcadeJvsNode* found = nullptr;
        if (g_event.unit == 1 || g_event.unit == 2) {
            // Units count from 1 and coin_node from 0. A wanted address of 0 must not match,
            // because unused node records also have address 0.
            const int32_t wanted = g_block.coin_node[g_event.unit - 1];
            const int32_t count = g_calls->jvs_get_node_count();
            for (int32_t i = 0; i < count && i < kArcadeJvsNodes; ++i) {
                if (wanted != 0 && g_block.nodes[i].address == wanted) {
                    found = &g_block.nodes[i]; // the last match wins
                }
            }
        }
        if (found == nullptr) {
            // Kept, so it is retried every frame and no later event is taken.
            OxPrintWarning("Err: JVS node was not found\n");
            return;
        }
        // On failure the kind stays set, so the decrease is attempted again on the next frame
        // instead of being lost.
        if (kcJvspReqCoinDecrease(&found->request, static_cast<uint8_t>(g_event.slot),
                                  static_cast<uint16_t>(g_event.amount)) == 0) {
            g_event.kind = 0;
        }
        return;
    }
    case KC_CREDIT_EVENT_CREDIT:
        OxPrintWarning("Credit Event - CoinCounter [%d%d%d%d]\n", g_event.unit & 1, (g_event.unit >> 1) & 1,
                       (g_event.unit >> 2) & 1, (g_event.unit >> 3) & 1);
        g_event.kind = 0;
        return;
    default:
        OxPrintWarning("Credit Event - Unknown [%X]\n", g_event.kind);
        g_event.kind = 0;
        return;
    }
}

// Refreshes the backup record in memory on every call but writes it only when the library reports
// a change or an earlier write is still owed. A failed write returns -1 with backup_dirty still
// set, so the next call tries again.
int ArcadeBackupFlush() {
    kcCreditGetCreditData(reinterpret_cast<KcCreditData*>(g_block.backup + KC_SYSDATA_BACKUP_CREDIT));
    if (kcCreditCheckCreditDataUpdate()) {
        g_block.backup_dirty = 1;
    }
    kcCreditGetCoinCounter(reinterpret_cast<KcCreditCounter*>(g_block.backup + KC_SYSDATA_BACKUP_COUNTER));
    if (kcCreditCheckCoinCounterUpdate()) {
        g_block.backup_dirty = 1;
    } else if (g_block.backup_dirty == 0) {
        return 0;
    }
    if (g_record_held[KC_SYSDATA_BACKUP]) {
        // Unreadable at bring-up: the engine counts in memory only.
        g_block.backup_dirty = 0;
        return 0;
    }
    if (g_calls->record_write(kcSysDataGetBackupRecord(KC_SYSDATA_BACKUP), g_block.backup) != 0) {
        return -1;
    }
    g_block.backup_dirty = 0;
    OxPrintWarning("backup updated\n");
    return 0;
}

// What RestoreRecord needs for one record. broken is used as a format string and must take exactly
// one %d, the result code; skipped is printed as plain text.
struct RecordText {
    uint32_t id;
    uint8_t* buffer;
    const char* broken;
    const char* skipped;
};

// Reads a stored record or fills the buffer with defaults. A storage failure gets two retries with
// a 10 ms pause before each, so there are at most three reads and 20 ms of waiting; other errors
// are not retried.
void RestoreRecord(const RecordText& r) {
    KcSysDataFiller fill = kcSysDataGetDefaultFiller(r.id);
    if (g_block.eeprom_ok == 0) {
        OxPrintWarning("%s", r.skipped);
        fill(r.buffer);
        return;
    }
    const KcBackupRecord* record = kcSysDataGetBackupRecord(r.id);
    int32_t result = g_calls->record_read(record, r.buffer);
    for (int retry = 0; retry < kRecordRetries && kcBackupIsStorageFailure(result); ++retry) {
        g_calls->sleep_ms(kRecordRetryWaitMs);
        result = g_calls->record_read(record, r.buffer);
    }
    if (result == 0) {
        return;
    }
    OxPrintWarning(r.broken, result);
    fill(r.buffer);
    // A CRC or ID error means the stored content itself is bad, so the defaults replace it. The
    // static record is the exception: its defaults stay in memory only.
    if (result == KC_BACKUP_ERR_CRC || result == KC_BACKUP_ERR_ID) {
        if (r.id != KC_SYSDATA_RECORD_STATIC) {
            g_calls->record_write(record, r.buffer);
        }
    } else {
        // The stored record may be good: nothing may be written over it in this run.
        g_record_held[r.id] = true;
    }
}

void FillDefaultRecords() {
    kcSysDataSetDefaultStatic(g_block.static_record);
    kcSysDataSetDefaultNetworkEth0(g_block.network_eth0);
    kcSysDataSetDefaultNetworkEth1(g_block.network_eth1);
    kcSysDataSetDefaultCredit(g_block.credit);
    kcSysDataSetDefaultBackup(g_block.backup);
}

void RestoreRecords() {
    const RecordText records[] = {
        {KC_SYSDATA_RECORD_STATIC, g_block.static_record,
         "ArcadeInit: KC_SYSDATA_RECORD_STATIC broken.(code=%d, use default)\n",
         "ArcadeInit: kcBackupRecordReadDup(KC_SYSDATA_RECORD_STATIC) skipped.\n"},
        {KC_SYSDATA_RECORD_NETWORK_ETH0, g_block.network_eth0,
         "ArcadeInit: KC_SYSDATA_RECORD_NETWORK_ETH0 broken.(code=%d, use default)\n",
         "ArcadeInit: kcBackupRecordReadDup(KC_SYSDATA_RECORD_NETWORK_ETH0) skipped.\n"},
        {KC_SYSDATA_RECORD_NETWORK_ETH1, g_block.network_eth1,
         "ArcadeInit: KC_SYSDATA_RECORD_NETWORK_ETH1 broken.(code=%d, use default)\n",
         "ArcadeInit: kcBackupRecordReadDup(KC_SYSDATA_RECORD_NETWORK_ETH1) skipped.\n"},
        {KC_SYSDATA_RECORD_CREDIT, g_block.credit,
         "ArcadeInit: KC_SYSDATA_RECORD_CREDIT broken.(code=%d, use default)\n",
         "ArcadeInit: kcBackupRecordReadDup(KC_SYSDATA_RECORD_CREDIT) skipped.\n"},
        {KC_SYSDATA_BACKUP, g_block.backup, "ArcadeInit: KC_SYSDATA_BACKUP broken.(code=%d, use default)\n",
         "ArcadeInit: kcBackupRecordReadDup(KC_SYSDATA_BACKUP) skipped.\n"},
    };
    for (const RecordText& r : records) {
        RestoreRecord(r);
    }
}

// Identification and function list of one node; 0, or the first failure.
int32_t ExchangeOnce(ArcadeJvsNode& node, int32_t (*build)(KcJvspRequest*)) {
    int32_t result = kcJvspInitPacket(&node.request, node.address);
    if (result == 0) {
        result = build(&node.request);
    }
    if (result == 0) {
        result = kcJvspFinishPacket(&node.request);
    }
    if (result == 0) {
        result = g_calls->jvs_send(&node.request);
    }
    if (result == 0) {
        // A result of 1 means the reply is still outstanding, so this blocks and polls until the
        // exchange succeeds or reports an error.
        do {
            result = g_calls->jvs_receive(&node.request, &node.reply);
        } while (result == 1);
    }
    return result;
}

// Makes two exchanges, first the identification and then the capabilities. Each reply is decoded
// before the next exchange, because both use the node's same request and reply buffers.
int32_t ReadNodeInfo(ArcadeJvsNode& node) {
    int32_t result = ExchangeOnce(node, kcJvspReqIoId);
    if (result == 0) {
        result = kcJvspAckIoId(&node.request, &node.reply, node.info.ident);
    }
    if (result == 0) {
        result = ExchangeOnce(node, kcJvspReqIoInfo);
    }
    if (result == 0) {
        result = kcJvspAckIoInfo(&node.request, &node.reply, &node.info);
    }
    return result;
}

// Board checks: 0 when the board fits the node record.
int32_t CheckBoard(const KcJvsFeature& f) {
    if (f.switchPlayers > 2) {
        OxPrintWarning("(I)ArcadeInit: I/O Board is Unexcepted Spac: SwitchInput.Player(%d) > %d.\n",
                       f.switchPlayers, 2);
        return -1;
    }
    if (f.switchesPerPlayer > 24) {
        OxPrintWarning("(I)ArcadeInit: I/O Board is unexcepted Spec: SwitchInput.Button(%d) > %d*8.\n",
                       f.switchesPerPlayer, 3);
        return -1;
    }
    if (f.analogChannels > 8) {
        OxPrintWarning("(I)ArcadeInit: I/O Board is unexcepted Spec: AnalogInput.Channel > %d.\n", 8);
        return -1;
    }
    if (f.rotaryChannels > 4) {
        OxPrintWarning("(I)ArcadeInit: I/O Board is unexcepted Spec: RotaryInput.Channel > %d.\n", 4);
        return -1;
    }
    return 0;
}

// Turns a library result into the flag that ArcadeExit later tests. The message must take one %d
// for the result.
uint32_t InitFlag(int32_t result, const char* message) {
    if (result == 0) {
        return 1;
    }
    OxPrintWarning(message, result);
    return 0;
}

// Only a board problem makes this fail, and it then returns before storage, clock, network and
// master are opened. A module that fails to open is printed and leaves its flag at 0, and bring-up
// carries on without it.
int BringUpRest() {
    if (g_block.jvs_ok != 0) {
        g_block.node_count = g_calls->jvs_get_node_count();
        OxPrintWarning("(I)ArcadeInit: %d JVS node(s) found.\n", g_block.node_count);
        for (int32_t i = 0; i < g_block.node_count && i < kArcadeJvsNodes; ++i) {
            ArcadeJvsNode& node = g_block.nodes[i];
            // Addresses run downwards: with two nodes, nodes[0] gets address 2 and nodes[1] gets
            // address 1.
            node.address = static_cast<uint8_t>(g_block.node_count - i);
            if (ReadNodeInfo(node) != 0 || CheckBoard(node.info.feature) != 0) {
                return -1;
            }
        }
    }
    g_block.sram_ok = InitFlag(g_calls->sram_init(), "Error kcSramInit!! %d\n");
    g_block.backup_ok = InitFlag(g_calls->backup_init(), "Error kcBackupInit!! %d\n");
    if (g_block.backup_ok == 0) {
        FillDefaultRecords();
        OxPrintWarning("ArcadeInit: kcBackupInit skipped.\n");
    } else {
        RestoreRecords();
    }
    g_block.hm_ok = InitFlag(g_calls->hm_init(), "Error kcHmInit!! %d\n");
    g_block.rtc_ok = InitFlag(g_calls->rtc_init(), "Error kcRtcInit!! %d\n");
    g_block.network_ok = InitFlag(g_calls->network_init(), "Error kcNetworkInit!! %d\n");
    if (g_calls->master_init() == 0) {
        g_block.master_ok = 1;
    } else {
        g_block.master_ok = 0;
        OxPrintWarning("Error kcMasterInit!!\n");
    }
    g_exit_failures = 0;
    return 0;
}

} // namespace

void OxArcadeServerInit() {
    g_phase = ARCADE_PHASE_PREINIT;
    ArcadePreInit();
    g_phase = ARCADE_PHASE_PREINIT_DONE;
}

// Must run before ArcadeInit, whose results go into the block cleared here. A module that fails to
// open is printed and leaves its flag at 0; the return value is 0 either way.
int ArcadePreInit() {
    std::memset(&g_block, 0, sizeof(g_block));
    std::memset(g_record_held, 0, sizeof(g_record_held));
    g_raw_pushsw = 0;
    g_event = {0, 0, 0, 0};
    g_init_result = 1;
    const int32_t dipsw = g_calls->dipsw_init();
    if (dipsw == 0) {
        g_block.dipsw_ok = 1;
        g_calls->dipsw_get_dipsw(&g_block.dipsw);
        g_calls->dipsw_get_pushsw(&g_raw_pushsw);
    } else {
        OxPrintWarning("Error kcDipswInit!! %d\n", dipsw);
    }
    g_block.log_ok = InitFlag(g_calls->log_init(), "Error kcLogInit!! %d\n");
    return 0;
}

void OxArcadeServerStart() {
    g_init_state = 1;
    g_init_steps = 0;
}

int ArcadeInit() {
    switch (g_init_state) {
    case 1: // open the EEPROM and the board bus
        ++g_init_steps;
        g_block.eeprom_ok = InitFlag(g_calls->eeprom_init(nullptr), "Error kcEepromInit!! %d\n");
        g_block.jvs_ok = InitFlag(g_calls->jvs_init(2), "Error kcJvsInit!! %d\n");
        g_init_state = 2;
        return 1;
    case 2: // bus set-up, polled until it stops running
        ++g_init_steps;
        // Waits while the library reports 1 and until enough steps have passed. With the default
        // count of 3, an idle bus moves on at step 2; with a count of 5, steps 2 and 3 wait and
        // step 4 moves on, so the last state runs as the fifth step.
        if (g_calls->jvs_setup_bus() == 1 || g_init_steps < g_ready_send_count - 1) {
            return 1;
        }
        g_init_state = 3;
        return 1;
    case 3: // nodes and the remaining modules, in one step
        ++g_init_steps;
        g_init_result = BringUpRest();
        return g_init_result;
    default:
        return 1;
    }
}

// ArcadeInit returns 1 while steps remain. Either final result, 0 or -1, makes the phase ready,
// and the first JvsSend follows in the same call; OxArcadeServerGetInitResult tells the two apart.
void OxArcadeServerSend() {
    if (g_phase != ARCADE_PHASE_READY) {
        if (ArcadeInit() == 1) {
            return;
        }
        g_phase = ARCADE_PHASE_READY;
    }
    JvsSend();
}

// The order matters: replies are decoded before JvsRequestInputs restarts the packets, coin
// decreases are added to the new packets, and the flush comes after the coin inputs have been
// passed on. Before the phase is ready it does nothing and returns 0.
int OxArcadeServerReceive() {
    if (g_phase != ARCADE_PHASE_READY) {
        return 0;
    }
    ArcadeUpdatePushSwitch();
    JvsReceive();
    JvsRequestInputs();
    ArcadeCreditEvents();
    return ArcadeBackupFlush();
}

// A null argument keeps the next process set earlier, so repeated calls need not pass it again.
int OxArcadeServerFinish(const ArcadeNextProcess* next) {
    if (next != nullptr) {
        g_next_process = *next;
    }
    return ArcadeExit();
}

// Returns 0 once everything is closed, 3 when it should be called again and -1 when the attempts
// are used up. The flag of each closed module is cleared, so a repeated call resumes at the one
// that failed.
int ArcadeExit() {
    struct Module {
        uint32_t* flag;
        int32_t (*exit)();
        // The result that means the module was not open; it counts as closed.
        int32_t not_initialised;
        const char* message;
    };
    const Module modules[] = {
        {&g_block.network_ok, g_calls->network_exit, -3, "Error kcNetworkExit!!\n"},
        {&g_block.jvs_ok, g_calls->jvs_exit, -3, "Error kcJvsExit!!\n"},
        {&g_block.dipsw_ok, g_calls->dipsw_exit, -3, "Error kcDipswExit!!\n"},
        {&g_block.log_ok, g_calls->log_exit, -3, "Error kcLogExit!!\n"},
        {&g_block.rtc_ok, g_calls->rtc_exit, -3, "Error kcRtcExit!!\n"},
        {&g_block.hm_ok, g_calls->hm_exit, -3, "Error kcHmExit!!\n"},
        {&g_block.backup_ok, g_calls->backup_exit, KC_BACKUP_ERR_NO_INIT, "Error kcBackupExit!!\n"},
        {&g_block.sram_ok, g_calls->sram_exit, -3, "Error kcSramExit!!\n"},
        {&g_block.eeprom_ok, g_calls->eeprom_exit, -3, "Error kcEepromExit!!\n"},
    };
    auto fail = [](const char* message) {
        OxPrintWarning("%s", message);
        // The count runs on across calls: failures 1 to 99 return 3 and the 100th returns -1.
        // BringUpRest resets it when it completes.
        ++g_exit_failures;
        return g_exit_failures < kExitAttempts ? 3 : -1;
    };
    for (const Module& m : modules) {
        if (*m.flag != 1) {
            continue;
        }
        const int32_t result = m.exit();
        if (result != 0 && result != m.not_initialised) {
            return fail(m.message);
        }
        *m.flag = 0;
    }
    // The master module goes last, after the others have closed, and is the one that receives the
    // next process.
    if (g_block.master_ok == 1) {
        const int32_t result = g_calls->master_exit(g_next_process.code, g_next_process.text);
        if (result != 0 && result != -3) {
            return fail("Error kcMasterExit!!\n");
        }
        g_block.master_ok = 0;
    }
    g_phase = ARCADE_PHASE_NONE;
    g_init_state = 0;
    g_init_steps = 0;
    return 0;
}

// High after 10 failures in a row, or after 60 failures anywhere among the entries kept in the
// ring.
int JvsIsErrorRateHigh() {
    if (g_block.fail_run > 9) {
        return 1;
    }
    int failures = 0;
    for (uint32_t entry : g_block.history) {
        failures += entry != 0 ? 1 : 0;
    }
    return failures >= 60 ? 1 : 0;
}

void OxArcadeServerSetPushSwitches(uint8_t bits) {
    g_raw_pushsw = bits;
}

int32_t OxArcadeServerGetInitResult() {
    return g_init_result;
}

// The range test comes first, so an unknown id answers 0 without reading the array.
int OxArcadeServerIsRecordHeld(uint32_t record_id) {
    return record_id < KC_SYSDATA_RECORD_COUNT && g_record_held[record_id] ? 1 : 0;
}

ArcadeSystemData* OxArcadeServerGetSystemData() {
    return &g_block;
}

int32_t OxArcadeServerGetPhase() {
    return g_phase;
}

int32_t OxArcadeServerGetInitState() {
    return g_init_state;
}

const ArcadeNextProcess* OxArcadeServerGetNextProcess() {
    return &g_next_process;
}

const ArcadeCreditEvent* OxArcadeServerGetCreditEvent() {
    return &g_event;
}

int32_t ArcadePlatformWriteRecord(uint32_t record_id, void* buffer) {
    return g_calls->record_write(kcSysDataGetBackupRecord(record_id), buffer);
}

const ArcadePlatformCalls& ArcadePlatformCurrentCalls() {
    return *g_calls;
}

const ArcadePlatformCalls& ArcadePlatformLibraryCalls() {
    return kLibraryCalls;
}

// Null restores the library's own table. The table is referenced and not copied, so it has to stay
// alive while it is in use.
void OxArcadeServerSetPlatformCalls(const ArcadePlatformCalls* calls) {
    g_calls = calls != nullptr ? calls : &kLibraryCalls;
}

// The count is read only while ArcadeInit is in state 2, so a change made after that state has
// passed does not affect the current bring-up.
void OxArcadeServerSetReadySendCount(int32_t count) {
    g_ready_send_count = count < kMinReadySendCount ? kMinReadySendCount : count;
}
