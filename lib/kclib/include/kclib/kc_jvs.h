// kcJvs: the I/O board bus: set-up on a thread of its own, then one exchange per node at a time.
//
// Contract
// - kcJvsInitInternal opens the bus driver (the first present interface); kcJvsSetupBus starts
//   the bus thread (reset twice, address the boards while the sense says some wait, identify each
//   node) and is polled until it stops answering 1: 0 once the bus is ready with its node count,
//   -1 when the set-up failed (a later call starts a new attempt).
// - kcJvsSend starts the exchange of a finished request with node 1 to n, or 0xFF (slot 0);
//   kcJvsReceive polls it without blocking: 1 while it runs, 0 with the checked reply. A send to
//   a slot whose exchange is still in flight answers -5 and leaves the slot as it was; a slot
//   whose exchange has ended, failed or not, takes a new request.
// - kcJvsExit stops the bus thread (it ends within one step), cancels every exchange in flight
//   and waits for it, then closes the driver; it may be called in any state.
// - Every function is called from one thread; the bus thread only writes the node slots before
//   the bus is ready.
#pragma once

#include <cstdint>

#include "kclib/kc_jvsp.h"
#include "kclib/kc_status.h"

constexpr int32_t KC_JVS_ERR_BUSY = -5;        // failed exchange, or a slot still in flight
constexpr int32_t KC_JVS_ERR_NO_ANSWER = -6;   // no answer, or a malformed one
constexpr int32_t KC_JVS_ERR_NOT_SENT = -8;    // receive without a send
constexpr int32_t KC_JVS_ERR_HARDWARE = -9;    // the line failed
constexpr int32_t KC_JVS_ERR_UNKNOWN = -13;    // the node's status 2
constexpr int32_t KC_JVS_ERR_NOT_READY = -14;  // the bus is not ready
constexpr int32_t KC_JVS_ERR_NODE_SUM = -15;   // the node's status 3

extern int32_t kcJvsReportLevel;
// The bus thread's pauses: after each reset, before the sense read that follows an address, and
// before the next address (1,000, 1,000 and 100 ms); tests shorten them.
extern uint32_t kcJvsResetWaitMs;
extern uint32_t kcJvsAddressWaitMs;
extern uint32_t kcJvsNextAddressWaitMs;

int32_t kcJvsInitInternal();
// The game's entry; the argument is not used.
int32_t kcJvsInit(int32_t mode);
int32_t kcJvsExit();
int32_t kcJvsSetupBus();
int32_t kcJvsIsInit();
int32_t kcJvsIsReady();
int32_t kcJvsGetNodeCount();
int32_t kcJvsGetNodeInfo(int32_t node, KcJvsNodeInfo* info);
int32_t kcJvsSend(const KcJvspRequest* request);
int32_t kcJvsReceive(const KcJvspRequest* request, KcJvspAck* reply);
// Receives what the new request's slot has pending (into `sent` and `reply`), then sends the new
// request: the receive result (2 when nothing was pending) and the send result.
int32_t kcJvsExchange(KcJvspRequest* sent, KcJvspAck* reply, const KcJvspRequest* request,
                      int32_t* receive_result, int32_t* send_result);
