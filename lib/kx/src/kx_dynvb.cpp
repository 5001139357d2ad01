/*
 * Hands out space in one vertex buffer supplied by the caller, front to back, and starts over with
 * a discarding lock when a request no longer fits. After kxSetDynamicBuffer, each successful
 * kxLockDynamicBuffer is paired with kxUnlockDynamicBuffer, and kxGetDynamicBufferOffset tells
 * where that lock began.
 */
#include "kx/kx_dynvb.h"

namespace {

struct DynamicBuffer {
    plat::GfxVertexBuffer* buffer;
    uint32_t capacity;
    uint32_t write_offset;
    uint32_t last_offset;
};

DynamicBuffer g_dynamic = {};

} // namespace

void kxSetDynamicBuffer(plat::GfxVertexBuffer* buffer, uint32_t capacity) {
    g_dynamic.buffer = buffer;
    g_dynamic.capacity = capacity;
    g_dynamic.write_offset = 0;
    g_dynamic.last_offset = 0;
}

// Drops the pointer without releasing the buffer.
void kxForgetDynamicBuffer() {
    g_dynamic = DynamicBuffer{};
}

plat::GfxVertexBuffer* kxGetDynamicBuffer() {
    return g_dynamic.buffer;
}

uint32_t kxGetDynamicBufferCapacity() {
    return g_dynamic.capacity;
}

uint32_t kxLockDynamicBuffer(void** data, uint32_t bytes) {
    *data = nullptr;
    if (!g_dynamic.buffer || bytes > g_dynamic.capacity) {
        return 0;
    }
    uint32_t offset = g_dynamic.write_offset;
    uint32_t flag = plat::kGfxLockNoOverwrite;
    // With capacity 1000 and write offset 900, 100 bytes still fit, while 200 restart at 0.
    if (uint64_t(offset) + bytes > g_dynamic.capacity) {
        offset = 0;
        flag = plat::kGfxLockDiscard;
    }
    void* locked = nullptr;
    if (plat::GfxFailed(g_dynamic.buffer->Lock(offset, bytes, &locked, flag)) || !locked) {
        return 0;
    }
    *data = locked;
    g_dynamic.last_offset = offset;
    g_dynamic.write_offset = offset + bytes;
    return flag;
}

void kxUnlockDynamicBuffer() {
    if (g_dynamic.buffer) {
        g_dynamic.buffer->Unlock();
    }
}

uint32_t kxGetDynamicBufferOffset() {
    return g_dynamic.last_offset;
}
