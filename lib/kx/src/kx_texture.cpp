#include "kx/kx_texture.h"

#include "kx/kx_state.h"

#include <cstring>

namespace {

int g_filter_lock = 0;

} // namespace

uint32_t kxCalcTexListSize(uint32_t count) {
    return uint32_t(sizeof(kxTexList) + count * sizeof(kxTextureRecord));
}

void kxInitTexList(kxTexList** list, uint32_t count, void* buffer) {
    kxTexList* out = static_cast<kxTexList*>(buffer);
    kxTextureRecord* records = reinterpret_cast<kxTextureRecord*>(out + 1);
    out->count = count;
    out->records = records;
    std::memset(static_cast<void*>(records), 0, count * sizeof(kxTextureRecord));
    if (count > 0) {
        records[0].user_word_a = -1;
    }
    *list = out;
}

int kxBindTextureRecord(uint32_t unit, const kxTextureRecord* record) {
    if (unit > 7) {
        return -1;
    }
    if (!record) {
        kxSetTexture(unit, nullptr);
        return 1;
    }
    if (!g_filter_lock) {
        kxSetSamplerState(unit, plat::kSampMinFilter, record->min_filter);
        kxSetSamplerState(unit, plat::kSampMipFilter, record->mip_filter);
        kxSetSamplerState(unit, plat::kSampMaxAnisotropy, record->max_anisotropy);
        kxSetSamplerState(unit, plat::kSampMagFilter, record->mag_filter);
    }
    if (((record->pixel_format >> 8) & 0xFF) == 0x72) {
        kxSetSamplerState(unit, plat::kSampAddressU, plat::kGfxTaddressClamp);
        kxSetSamplerState(unit, plat::kSampAddressV, plat::kGfxTaddressClamp);
    }
    kxSetTexture(unit, record->texture);
    return 1;
}

void kxSetTextureFilterLock(int lock) {
    g_filter_lock = lock;
}

int kxGetTextureFilterLock() {
    return g_filter_lock;
}
