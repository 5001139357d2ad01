// kx dynamic vertex buffer: the one device vertex buffer that every on-the-fly vertex goes through,
// used as a ring of bytes.
//
// Contract
// - The application creates the buffer with the device, hands it over with kxSetDynamicBuffer and
//   forgets it with kxForgetDynamicBuffer before releasing it; the library does not own it.
// - A reservation appends at the write offset with a no-overwrite lock, so earlier draws of the
//   frame can still read their bytes; one that does not fit before the end starts again at 0
//   with a discard lock. A reservation that ends exactly at the capacity still appends.
// - A reservation larger than the capacity, or with no buffer, is refused: null pointer, lock
//   flag 0, offsets unchanged. A draw whose reservation is refused draws nothing.
// - Every draw through the buffer writes its bytes, unlocks, sets stream 0 to the buffer at
//   kxGetDynamicBufferOffset with its stride, draws and sets stream 0 back to no buffer.
// Main thread only; the offsets are library-wide and unlocked.
#pragma once

#include "platform/gfx.h"

#include <cstdint>

void kxSetDynamicBuffer(plat::GfxVertexBuffer* buffer, uint32_t capacity);
void kxForgetDynamicBuffer();
plat::GfxVertexBuffer* kxGetDynamicBuffer();
uint32_t kxGetDynamicBufferCapacity();
// Reserves `bytes` bytes and stores a writable pointer to them in *data (null when refused).
// Answers the lock flag used (kGfxLockNoOverwrite or kGfxLockDiscard), or 0 when refused.
uint32_t kxLockDynamicBuffer(void** data, uint32_t bytes);
void kxUnlockDynamicBuffer();
// Where the most recent reservation starts.
uint32_t kxGetDynamicBufferOffset();
