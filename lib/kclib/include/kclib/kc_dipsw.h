// kcDipsw: the board's DIP and push switches and its two LEDs.
//
// Contract
// - Answers 0, 1 while a request still runs, or: -1 the function is missing (or an unlisted
//   device failure), -2 bad argument, -3 not initialised, -4 already initialised, -5 device
//   failure, -7 another request pending, -8 nothing pending.
// - One request at a time: a Request call leaves it pending until its Result call sees it end.
//   A request that ended clears the pending kind whatever its result, and a failure is answered
//   once; a wait that only times out keeps it pending.
// - kcDipswExit gives a pending request 10 ms, then cancels it and waits for it before closing.
// - Not thread safe: one thread (the game's main thread) calls the module.
#pragma once

#include <cstdint>

constexpr int32_t KC_DIPSW_ERR_DEVICE = -5;
constexpr int32_t KC_DIPSW_ERR_PENDING = -7;
constexpr int32_t KC_DIPSW_ERR_NOT_PENDING = -8;

// LED flags: bit 0 LED 1 on, bit 1 LED 1 off, bit 2 LED 2 on, bit 3 LED 2 off.
constexpr uint32_t KC_DIPSW_LED1_ON = 0x1;
constexpr uint32_t KC_DIPSW_LED1_OFF = 0x2;
constexpr uint32_t KC_DIPSW_LED2_ON = 0x4;
constexpr uint32_t KC_DIPSW_LED2_OFF = 0x8;

extern int32_t kcDipswReportLevel;

int32_t kcDipswInit();
int32_t kcDipswExit();
int32_t kcDipswWaitPending();

int32_t kcDipswGetDipsw(uint8_t* value);
int32_t kcDipswRequestGetDipsw();
int32_t kcDipswGetDipswEx(uint8_t* value, int32_t asynchronous);
int32_t kcDipswGetDipswResult(uint8_t* value, int32_t timeout_ms);
int32_t kcDipswGetPushsw(uint8_t* value);
int32_t kcDipswRequestGetPushsw();
int32_t kcDipswGetPushswEx(uint8_t* value, int32_t asynchronous);
int32_t kcDipswGetPushswResult(uint8_t* value, int32_t timeout_ms);
int32_t kcDipswSetLed(uint32_t flags);
int32_t kcDipswRequestSetLed(uint32_t flags);
int32_t kcDipswSetLedResult(int32_t timeout_ms);

// Kept for older callers; they do nothing.
int32_t kcDipswSetJvsIoctl(int32_t flag);
int32_t kcDipswRequestSetJvsIoctl(int32_t flag);
int32_t kcDipswGetJvsIoctl();
int32_t kcDipswSetJvsIoctlResult(int32_t value);
