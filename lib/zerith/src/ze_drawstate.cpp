// The library-wide draw state: draw flags, material flags, pass switches and statistics totals.
#include "zerith/ze_impl.h"

#include "kx/kx_object.h"
#include "ze_pending.h"

#include <cstring>

namespace {

// Keeps one shared record of drawing state in g and lets other code read or change it through
// plain functions. ZeEnv::ApplyAttr edits the material flags through it, and ZeEnv::DrawRoutine
// sets the opaque switch and the pass bits that ZePassMaskAllows compares with an object's layers.
// Statistics are summed into the same record, so ZeDrawStateReset clears them together with the
// flags. Nothing here takes a lock, so callers must not run concurrently.
struct DrawState {
    uint32_t draw_flags;
    uint64_t material_flags;
    uint32_t default_material[2];
    int32_t opaque_pass;
    int32_t culling;
    int32_t pass_mask_check;
    int32_t texture_variant;
    int32_t word_a;
    int32_t word_b;
    ZeDrawStats totals;
};

constexpr DrawState kStart = {0x307, 0x00000000000F0000ull, {0xF0000, 0}, 1, 1, 0, 0, 0, 0, {}};

DrawState g = kStart;

} // namespace

void ZeDrawStateReset() {
    g = kStart;
}

uint32_t ZeGetDrawFlags() {
    return g.draw_flags;
}

void ZeSetDrawFlags(uint32_t value) {
    g.draw_flags = value;
}

// Bits in set win over bits dropped by keep: from the starting 0x307, keep ~7 and set 2 give
// 0x302.
void ZeModifyDrawFlags(uint32_t keep, uint32_t set) {
    g.draw_flags = (g.draw_flags & keep) | set;
}

uint64_t ZeGetMaterialFlags() {
    return g.material_flags;
}

void ZeSetMaterialFlags(uint64_t value) {
    g.material_flags = value;
}

// The keep mask must be widened before it is inverted, as in ~uint64_t(0x10); an inverted 32-bit
// mask would clear the whole upper word.
void ZeModifyMaterialFlags(uint64_t keep, uint64_t set) {
    g.material_flags = (g.material_flags & keep) | set;
}

uint32_t ZeGetDefaultMaterialBits() {
    return g.default_material[0] & 0xF0000u;
}

void ZeGetDefaultMaterialFields(int32_t* a, int32_t* b) {
    *a = int32_t((g.default_material[0] >> 16) & 3);
    *b = int32_t((g.default_material[0] >> 18) & 3);
}

// Each field is cut to two bits, so 1 and 2 pack to 0x90000, and a 4 is stored as 0.
void ZeSetDefaultMaterialFields(int32_t a, int32_t b) {
    g.default_material[0] = (uint32_t(a) & 3) << 16 | (uint32_t(b) & 3) << 18;
    g.default_material[1] = 0;
}

int32_t ZeGetOpaquePass() {
    return g.opaque_pass;
}

void ZeSetOpaquePass(int32_t on) {
    g.opaque_pass = on;
}

int32_t ZeGetCulling() {
    return g.culling;
}

void ZeSetCulling(int32_t on) {
    g.culling = on;
}

int32_t ZeGetPassMaskCheck() {
    return g.pass_mask_check;
}

void ZeSetPassMaskCheck(int32_t on) {
    g.pass_mask_check = on;
}

int32_t ZeGetTextureVariant() {
    return g.texture_variant;
}

void ZeSetTextureVariant(int32_t on) {
    g.texture_variant = on;
}

void ZeSetDrawStateWordA(int32_t value) {
    g.word_a = value;
}

void ZeSetDrawStateWordB(int32_t value) {
    g.word_b = value;
}

void ZeClearStats() {
    g.totals = ZeDrawStats{};
}

void ZeAddStats(const ZeDrawStats* stats) {
    for (int i = 0; i < 9; ++i) {
        g.totals.counters[i] += stats->counters[i];
    }
}

void ZeGetStats(ZeDrawStats* out) {
    *out = g.totals;
}

int32_t ZeGetStatsFifth() {
    return g.totals.counters[4];
}

void ZeCountObjectStats(const kxObject* object, const uint32_t* hide_flags, uint32_t draw_flags,
                        int32_t count) {
    if (!object) {
        return;
    }
    ZeDrawStats one{};
    ZeKxCountObjectStats(one.counters, object, hide_flags, draw_flags);
    // The object is counted once and added count times; a zero or negative count adds nothing.
    for (int32_t i = 0; i < count; ++i) {
        ZeAddStats(&one);
    }
}

int ZePassMaskAllows(const ZeModelInstance* instance) {
    if (g.opaque_pass || !g.pass_mask_check || !instance || !instance->object) {
        return 1;
    }
    // Every layer bit of the object must be among the pass bits: layers 5 against pass 1 leaves 4
    // and is refused, while layers 0 always pass.
    const uint32_t layers = instance->object->flags & 7u;
    const uint32_t pass_bits = g.draw_flags & 7u;
    return (layers & ~pass_bits) != 0 ? 0 : 1;
}
