/*
 * Keeps a set of textures as two parallel arrays: reference-counted units and the records of a kx
 * texture list. A ZeTexture is built from surfaces, from image data, or from a table naming
 * entries of another texture, whose units it then shares. Construction failures are noted in the
 * container's flags, so a caller has to check those afterwards. Apply brings the records up to
 * date from the units and makes the list current; SetSurface marks the records stale so that the
 * next Apply copies them again.
 */
#include "ze_texture_internal.h"

#include "zerith/ze_system.h"
#include "zerith/ze_texture_file.h"

#include <cstring>
#include <new>

namespace {

constexpr uint32_t kTagTexture = OX_TAG('Z', 'T', 'E', 'X');

// Drops one reference, deleting the unit at 0.
void Drop(ZeTextureUnit* unit) {
    if (unit && unit->Release() <= 0) {
        delete unit;
    }
}

} // namespace

int ZeTexture::AllocArrays(int32_t count) {
    // A count of 0 still gets one slot, so m_ppUnits is non-null after success and the other
    // methods can use it to tell whether the arrays exist.
    m_ppUnits = static_cast<ZeTextureUnit**>(
        ZeTextureSystemAlloc(sizeof(ZeTextureUnit*) * size_t(count > 0 ? count : 1)));
    void* block = ZeTextureSystemAlloc(kxCalcTexListSize(uint32_t(count)));
    if (!m_ppUnits || !block) {
        ZeTextureSystemFree(m_ppUnits);
        ZeTextureSystemFree(block);
        m_ppUnits = nullptr;
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_TEXTURE_ALLOC);
        AddFlags(ZE_CONTAINER_FAILED);
        return 0;
    }
    // Null entries let the destructor run over a texture whose filling stopped partway, because
    // Drop skips them.
    std::memset(m_ppUnits, 0, sizeof(ZeTextureUnit*) * size_t(count > 0 ? count : 1));
    kxInitTexList(&m_pTexList, uint32_t(count), block);
    m_iCount = count;
    return 1;
}

ZeTexture::ZeTexture(ZeTextureSurface** surfaces, int32_t count)
    : ZeContainer(), m_iCount(0), m_ppUnits(nullptr), m_pTexList(nullptr), m_bSynced(0) {
    SetTag(kTagTexture);
    if (count < 0 || (count > 0 && !surfaces)) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_BAD_TEXTURE_INDEX);
        AddFlags(ZE_CONTAINER_FAILED);
        return;
    }
    if (!AllocArrays(count)) {
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        ZeTextureUnit* unit = surfaces[i] ? surfaces[i]->GetUnit() : nullptr;
        if (!unit) {
            ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_TEXTURE_SURFACE_NO_UNIT);
            AddFlags(ZE_CONTAINER_FAILED);
            return;
        }
        if (unit->GetInfo()) {
            m_pTexList->records[i] = *unit->GetInfo();
        }
        unit->AddRef();
        m_ppUnits[i] = unit;
    }
    AddFlags(ZE_CONTAINER_READY);
}

ZeTexture::ZeTexture(const void* data, size_t size)
    : ZeContainer(), m_iCount(0), m_ppUnits(nullptr), m_pTexList(nullptr), m_bSynced(0) {
    SetTag(kTagTexture);
    FromImages(data, size);
}

void ZeTexture::FromImages(const void* data, size_t size) {
    uint32_t count = 0;
    const int found = ZeFindTextureImages(data, size, nullptr, 0, &count);
    if (found == ZE_TEXFILE_EMPTY) {
        // Data that holds no images leaves the texture without arrays and with neither the ready
        // nor the failed flag set here.
        ZeReportError(ZE_LEVEL_NOTE, ZE_ERR_TEXTURE_SURFACE_EMPTY);
        return;
    }
    if (found != ZE_TEXFILE_OK) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_BAD_TEXTURE_FORMAT);
        AddFlags(ZE_CONTAINER_FAILED);
        return;
    }
    ZeTextureImageRef* images =
        static_cast<ZeTextureImageRef*>(ZeTextureSystemAlloc(sizeof(ZeTextureImageRef) * count));
    if (!images) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_TEXTURE_ALLOC);
        AddFlags(ZE_CONTAINER_FAILED);
        return;
    }
    ZeFindTextureImages(data, size, images, count, &count);
    if (AllocArrays(int32_t(count))) {
        ZeTextureSystem* system = ZeTextureSystemInstance();
        for (uint32_t i = 0; i < count; ++i) {
            auto* unit = new (std::nothrow)
                ZeTextureUnit(system, images[i].data, images[i].size, &m_pTexList->records[i]);
            if (!unit) {
                ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_TEXTURE_SURFACE_ALLOC);
                AddFlags(ZE_CONTAINER_FAILED);
                break;
            }
            // No reference has been added yet, so the failed unit is deleted directly and its slot
            // stays null.
            if (unit->IsFailed()) {
                ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_TEXTURE_SURFACE_CREATE);
                delete unit;
                AddFlags(ZE_CONTAINER_FAILED);
                break;
            }
            unit->AddRef();
            m_ppUnits[i] = unit;
        }
        if (!(m_uFlags & ZE_CONTAINER_FAILED)) {
            AddFlags(ZE_CONTAINER_READY);
        }
    }
    ZeTextureSystemFree(images);
}

ZeTexture::ZeTexture(const void* table, size_t size, ZeTexture* source, const void* skip_check, uint32_t)
    : ZeContainer(), m_iCount(0), m_ppUnits(nullptr), m_pTexList(nullptr), m_bSynced(0) {
    SetTag(kTagTexture);
    FromTable(table, size, source, skip_check);
}

void ZeTexture::FromTable(const void* table, size_t size, ZeTexture* source, const void* skip_check) {
    const unsigned char* references = nullptr;
    uint32_t count = 0;
    const int read = ZeReadTextureTable(table, size, &references, &count);
    if (read != ZE_TEXFILE_OK) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_BAD_TEXTURE_FORMAT);
        AddFlags(ZE_CONTAINER_FAILED);
        return;
    }
    if (!source || !source->m_ppUnits) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_TEXTURE_EMPTY);
        AddFlags(ZE_CONTAINER_FAILED);
        return;
    }
    if (count == 0) {
        return;
    }
    // A non-null skip_check lets the source be shorter than the table. A table of 3 entries naming
    // 0, 1 and 1 then works with a source of 2; without it, the texture is left empty and not
    // marked as failed.
    if (!skip_check && uint32_t(source->m_iCount) < count) {
        ZeReportError(ZE_LEVEL_NOTE, ZE_ERR_BAD_TEXTURE_INDEX);
        return;
    }
    // Every entry must name a source entry that holds a unit; nothing is shared before all do.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = ZeTextureTableEntry(ZeTextureTableReference(references, i));
        if (entry >= uint32_t(source->m_iCount) || !source->m_ppUnits[entry]) {
            ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_BAD_TEXTURE_INDEX);
            AddFlags(ZE_CONTAINER_FAILED);
            return;
        }
    }
    if (!AllocArrays(int32_t(count))) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = ZeTextureTableEntry(ZeTextureTableReference(references, i));
        m_pTexList->records[i] = source->m_pTexList->records[entry];
        m_ppUnits[i] = source->m_ppUnits[entry];
        // A source entry named twice gets one reference per use, matching the destructor, which
        // drops one per slot.
        m_ppUnits[i]->AddRef();
    }
    AddFlags(ZE_CONTAINER_READY);
}

ZeTexture::~ZeTexture() {
    if (m_ppUnits) {
        for (int32_t i = 0; i < m_iCount; ++i) {
            Drop(m_ppUnits[i]);
        }
    }
    ZeTextureSystemFree(m_ppUnits);
    ZeTextureSystemFree(m_pTexList);
}

ZeTextureUnit* ZeTexture::GetUnit(int32_t index) const {
    if (!m_ppUnits || index < 0 || index >= m_iCount) {
        return nullptr;
    }
    return m_ppUnits[index];
}

// Puts another unit in one slot; the old unit is deleted if this was its last reference. A surface
// without a unit marks the whole texture as failed but leaves the old unit in place.
int ZeTexture::SetSurface(ZeTextureSurface* surface, int32_t index) {
    if (!m_ppUnits || index < 0 || index >= m_iCount) {
        return 0;
    }
    ZeTextureUnit* unit = surface ? surface->GetUnit() : nullptr;
    if (!unit) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_TEXTURE_SURFACE_NO_UNIT);
        AddFlags(ZE_CONTAINER_FAILED);
        return 0;
    }
    if (m_ppUnits[index] == unit) {
        return 1;
    }
    unit->AddRef();
    Drop(m_ppUnits[index]);
    m_ppUnits[index] = unit;
    if (unit->GetInfo()) {
        m_pTexList->records[index] = *unit->GetInfo();
    }
    m_bSynced = 0;
    return 1;
}

int ZeTexture::Apply() {
    if (!m_ppUnits) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_TEXTURE_EMPTY);
        return 0;
    }
    // Records are copied again on each call until all units have valid information. With 3 units
    // and the middle one not ready, records 0 and 2 are refreshed, the flag stays 0 and the next
    // Apply tries again; the list is set in either case.
    if (!m_bSynced) {
        bool all = true;
        for (int32_t i = 0; i < m_iCount; ++i) {
            ZeTextureUnit* unit = m_ppUnits[i];
            if (unit && unit->m_bInfoValid && unit->GetInfo()) {
                m_pTexList->records[i] = *unit->GetInfo();
            } else {
                all = false;
            }
        }
        m_bSynced = all ? 1 : 0;
    }
    kxSetTexList(m_pTexList);
    return 1;
}

// Splits a texture reference word; the return value tells which form it had. Below 0x1000000 the
// word is an index in list 0, so 5 gives list 0, index 5. Otherwise the top byte only marks the
// form: 0x01020003 gives list 2, index 3.
int ZeTextureDecodeRef(uint32_t word, int32_t* list, int32_t* index) {
    if (word < 0x1000000u) {
        *list = 0;
        *index = int32_t(word & 0xFFFFFFu);
        return 0;
    }
    *list = int32_t((word >> 16) & 0xFF);
    *index = int32_t(word & 0xFFFF);
    return 1;
}
