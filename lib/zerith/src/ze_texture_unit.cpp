/*
 * Makes the texture behind a unit in one of three ways, chosen by the kind bits of its type: a
 * plain target record, a device texture for buffers and render or depth targets, or an image found
 * in the caller's data. Each unit links itself into its system's list on construction and out
 * again on destruction. In deferred mode an image unit only stores its data and joins the pending
 * queue; CreateNow later makes the texture and moves the unit to the resident list. Both lists use
 * the same pair of queue links, so a unit is on one of them at most.
 */
#include "ze_texture_internal.h"

#include "kx/kx_state.h"
#include "oxmere/ox_debug.h"
#include "zerith/ze_system.h"
#include "zerith/ze_texture_file.h"

#include <cstring>

namespace {

// What the device kinds make.
struct DeviceKind {
    const char* prefix;
    // Used only as text: MakeDeviceKind calls the device's CreateTexture for each kind, whatever
    // name stands here.
    const char* call; // the device call named in the failure line
    uint32_t usage;
};

DeviceKind KindOf(uint32_t kind) {
    switch (kind) {
    case ZE_TEXTYPE_BUFFER:
        return {"ZE_TEXTURE_BUFFER", "CreateTexture", plat::kGfxUsageDynamic};
    case ZE_TEXTYPE_RENDER:
        return {"ZE_TEXTURE_WIN_RENDER", "D3DXCreateTexture", plat::kGfxUsageRenderTarget};
    case ZE_TEXTYPE_DEPTHSTENCIL:
        return {"ZE_TEXTURE_WIN_DEPTHSTENCIL", "D3DXCreateTexture", plat::kGfxUsageRenderTarget};
    case ZE_TEXTYPE_DEPTH:
        return {"ZE_TEXTURE_WIN_DEPTH", "CreateTexture", plat::kGfxUsageDepthStencil};
    // Shadow textures land here, because the constructor lets only the kinds accepted by
    // IsDeviceKind through to this function.
    default:
        return {"ZE_TEXTURE_WIN_SHADOW", "CreateTexture", plat::kGfxUsageDepthStencil};
    }
}

// Only buffer and render kinds look at the low byte: 20 gives a render target of four 16-bit
// floats, and a value without a case falls back to A8R8G8B8. The depth kinds ignore it.
uint32_t DeviceFormat(uint32_t type) {
    const uint32_t low = type & 0xFF;
    switch (type & ZE_TEXTYPE_KIND_MASK) {
    case ZE_TEXTYPE_BUFFER:
        return low == 16 ? plat::kGfxFmtL8 : low == 17 ? plat::kGfxFmtA8L8 : plat::kGfxFmtA8R8G8B8;
    case ZE_TEXTYPE_RENDER:
        return low == 8    ? plat::kGfxFmtX8R8G8B8
               : low == 20 ? plat::kGfxFmtA16B16G16R16F
               : low == 21 ? plat::kGfxFmtA32B32G32R32F
                           : plat::kGfxFmtA8R8G8B8;
    case ZE_TEXTYPE_DEPTHSTENCIL:
        return plat::kGfxFmtG16R16F;
    case ZE_TEXTYPE_DEPTH:
        return ZeTextureHasIntz() ? plat::kGfxFmtIntz : plat::kGfxFmtD24S8;
    default:
        return plat::kGfxFmtD24S8;
    }
}

bool IsDeviceKind(uint32_t kind) {
    return kind == ZE_TEXTYPE_BUFFER || kind == ZE_TEXTYPE_RENDER || kind == ZE_TEXTYPE_DEPTHSTENCIL ||
           kind == ZE_TEXTYPE_DEPTH || kind == ZE_TEXTYPE_SHADOW;
}

// Keeps a record that already exists. A new one is zeroed, so its texture is null until an image
// is made.
bool AllocRecord(ZeTexUnitRecord* unit) {
    if (unit->record) {
        return true;
    }
    unit->record = static_cast<kxTextureRecord*>(ZeGraphicsAlloc(sizeof(kxTextureRecord)));
    if (!unit->record) {
        return false;
    }
    std::memset(unit->record, 0, sizeof(kxTextureRecord));
    return true;
}

} // namespace

ZeTextureUnit::ZeTextureUnit(ZeTextureSystem* system, kxTextureRecord* info, uint32_t width, uint32_t height,
                             uint32_t type, const void* data, size_t size)
    : m_pNext(nullptr), m_pPrevious(nullptr), m_iRefCount(0), m_pSystem(system), m_uType(type),
      m_pPendingData(nullptr), m_bPendingCopy(0), m_bInfoValid(0), m_pQueueNext(nullptr),
      m_pQueuePrevious(nullptr) {
    SetTag(OX_TAG('Z', 'T', 'X', 'U'));
    ZeTexUnitInit(&m_Record);
    // Linked before anything can fail, so the destructor can unlink made and failed units alike.
    Link();
    const uint32_t kind = type & ZE_TEXTYPE_KIND_MASK;
    if (kind == ZE_TEXTYPE_PLAIN) {
        if (!ZeTexUnitForTarget(&m_Record, width, height, -1, -1)) {
            ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_TEXTURE_SURFACE_CREATE);
            AddFlags(ZE_TEXUNIT_FAILED);
            return;
        }
        m_bInfoValid = 1;
        if (info) {
            *info = *m_Record.record;
        }
    } else if (IsDeviceKind(kind)) {
        MakeDeviceKind(info, width, height);
    } else {
        MakeFromData(info, data, size);
    }
    // Only units that did not fail are counted. The flag tells the destructor whether to take the
    // count back, so a failed unit does not lower it.
    if (!(m_uFlags & ZE_TEXUNIT_FAILED)) {
        AddFlags(ZE_TEXUNIT_MADE);
        if (m_pSystem) {
            ++m_pSystem->m_iUnitCount;
        }
    }
}

ZeTextureUnit::ZeTextureUnit(ZeTextureSystem* system, const void* data, size_t size, kxTextureRecord* info)
    : ZeTextureUnit(system, info, 0, 0, 0, data, size) {}

ZeTextureUnit::~ZeTextureUnit() {
    // The queue comes first because it also frees a private copy of the data, and that needs the
    // system's heap.
    UnlinkQueue();
    if (m_pSystem) {
        if (m_pPrevious) {
            m_pPrevious->m_pNext = m_pNext;
        } else if (m_pSystem->m_pUnits == this) {
            m_pSystem->m_pUnits = m_pNext;
        }
        if (m_pNext) {
            m_pNext->m_pPrevious = m_pPrevious;
        }
        if (m_uFlags & ZE_TEXUNIT_MADE) {
            --m_pSystem->m_iUnitCount;
        }
    }
    ZeTexUnitRelease(&m_Record);
}

void ZeTextureUnit::Link() {
    if (!m_pSystem) {
        return;
    }
    m_pNext = m_pSystem->m_pUnits;
    if (m_pNext) {
        m_pNext->m_pPrevious = this;
    }
    m_pSystem->m_pUnits = this;
}

// A failed device call is reported but does not mark the unit as failed: it stays usable with a
// null texture in its record, and the frame buffer constructor checks for that.
void ZeTextureUnit::MakeDeviceKind(kxTextureRecord* info, uint32_t width, uint32_t height) {
    if (!ZeTexUnitForTarget(&m_Record, width, height, -1, -1)) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_TEXTURE_SURFACE_CREATE);
        AddFlags(ZE_TEXUNIT_FAILED);
        return;
    }
    const uint32_t kind = m_uType & ZE_TEXTYPE_KIND_MASK;
    const DeviceKind what = KindOf(kind);
    kxTextureRecord* record = m_Record.record;
    plat::GfxDevice* device = kxGetDevice();
    plat::GfxTexture* texture = nullptr;
    plat::GfxResult result = plat::kGfxErrInvalidCall;
    if (device) {
        result = device->CreateTexture(width, height, 1, what.usage, DeviceFormat(m_uType),
                                       plat::kGfxPoolDefault, &texture, nullptr);
    }
    if (result != plat::kGfxOk) {
        texture = nullptr;
        if (kind == ZE_TEXTYPE_DEPTH) {
            OxPrint("ZE_TEXTURE_WIN_DEPTH: res = 0x%x\n", uint32_t(result));
        }
        OxPrint("%s: %s is failed: coltype %d, width %d, height %d, xbTexHeader = %x\n", what.prefix,
                what.call, int(m_uType), int(width), int(height), 0u);
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_UNEXPECTED);
    }
    kxSetTextureFilter(record, 0, 0);
    record->texture = texture;
    if (texture) {
        // The type is split into its top and low byte: 0x03000014 would be stored as type 3 and
        // format 20.
        m_Record.created_type = int32_t(m_uType >> 24);
        m_Record.created_format = int32_t(m_uType & 0xFF);
    }
    // Render targets are drawn into: their records are never final.
    m_bInfoValid = kind != ZE_TEXTYPE_RENDER;
    if (info) {
        *info = *record;
    }
}

void ZeTextureUnit::MakeFromData(kxTextureRecord* info, const void* data, size_t size) {
    // The image inside the data (an unknown signature is the model layer's error 8), which must
    // hold all of it.
    if (!data) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_TEXTURE_SURFACE_CREATE);
        AddFlags(ZE_TEXUNIT_FAILED);
        return;
    }
    const void* image = ZeCheckImage(data);
    if (!image) {
        AddFlags(ZE_TEXUNIT_FAILED);
        return;
    }
    // Zero means that the data does not hold the whole image, so nothing is read from it.
    const uint32_t bytes = ZeTextureImageBytes(data, size);
    if (bytes == 0) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_TEXTURE_SURFACE_CREATE);
        AddFlags(ZE_TEXUNIT_FAILED);
        return;
    }
    if (m_pSystem && m_pSystem->m_bDeferred) {
        if (m_pSystem->m_bCopyData) {
            // The size is rounded up to a multiple of 4: 10 bytes become 13, and clearing the low
            // two bits leaves 12. Widening to size_t first keeps the addition from wrapping at 32
            // bits where size_t is larger.
            void* copy = ZeTextureSystemAlloc((size_t(bytes) + 3) & ~size_t(3));
            if (!copy) {
                ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_TEXTURE_ALLOC);
                AddFlags(ZE_TEXUNIT_FAILED);
                return;
            }
            std::memcpy(copy, image, bytes);
            m_pPendingData = copy;
            m_bPendingCopy = 1;
        } else {
            // Without a copy the caller's data must stay valid and unchanged until CreateNow has
            // run or the unit is deleted.
            m_pPendingData = image;
        }
        // The record is prepared without a texture; the FIFO takes the unit at its tail.
        if (!AllocRecord(&m_Record)) {
            // The unit is not queued yet, but it may already own a copy; UnlinkQueue frees that
            // from the destructor.
            ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_TEXTURE_SURFACE_CREATE);
            AddFlags(ZE_TEXUNIT_FAILED);
            return;
        }
        m_pQueuePrevious = m_pSystem->m_pPendingTail;
        if (m_pQueuePrevious) {
            m_pQueuePrevious->m_pQueueNext = this;
        } else {
            m_pSystem->m_pPendingHead = this;
        }
        m_pSystem->m_pPendingTail = this;
        // The unit counts as made from here on, although m_bInfoValid stays 0 until CreateNow
        // succeeds.
        return;
    }
    if (ZeTexUnitFromImage(&m_Record, image, nullptr, -1, -1) != 1) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_TEXTURE_SURFACE_CREATE);
        AddFlags(ZE_TEXUNIT_FAILED);
        return;
    }
    m_bInfoValid = 1;
    if (info) {
        *info = *m_Record.record;
    }
}

// Drops the pending data and takes the unit off whichever queue it is on. The data is handled
// before the queue test because a unit that failed halfway can own a copy without being queued.
// Calling it again does nothing.
void ZeTextureUnit::UnlinkQueue() {
    if (m_pPendingData) {
        if (m_bPendingCopy) {
            ZeTextureSystemFree(const_cast<void*>(m_pPendingData));
        }
        m_pPendingData = nullptr;
        m_bPendingCopy = 0;
    }
    if (!m_pSystem) {
        return;
    }
    ZeTextureSystem* system = m_pSystem;
    // A lone unit has no neighbours, so the list heads must be compared too.
    const bool queued =
        m_pQueuePrevious || m_pQueueNext || system->m_pPendingHead == this || system->m_pResident == this;
    if (!queued) {
        return;
    }
    // With no previous unit this is the head of one of the two lists, and the comparisons tell
    // which. Only the pending queue keeps a tail.
    if (m_pQueuePrevious) {
        m_pQueuePrevious->m_pQueueNext = m_pQueueNext;
    } else if (system->m_pPendingHead == this) {
        system->m_pPendingHead = m_pQueueNext;
    } else if (system->m_pResident == this) {
        system->m_pResident = m_pQueueNext;
    }
    if (m_pQueueNext) {
        m_pQueueNext->m_pQueuePrevious = m_pQueuePrevious;
    } else if (system->m_pPendingTail == this) {
        system->m_pPendingTail = m_pQueuePrevious;
    }
    m_pQueueNext = nullptr;
    m_pQueuePrevious = nullptr;
}

// Returns 1 even when the image cannot be made; the failure shows only in the report and in
// m_bInfoValid. A unit with nothing pending is left alone.
int ZeTextureUnit::CreateNow() {
    if (!m_pPendingData) {
        return 1;
    }
    // Read before UnlinkQueue, which moves the head on to the next unit.
    const bool head = m_pSystem && m_pSystem->m_pPendingHead == this;
    if (ZeTexUnitFromImage(&m_Record, m_pPendingData, nullptr, -1, -1) == 1) {
        m_bInfoValid = 1;
    } else {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_TEXTURE_SURFACE_CREATE);
    }
    // Off the pending FIFO (freeing a private copy); the oldest unit joins the resident list, a
    // unit made out of order is only unlinked.
    UnlinkQueue();
    if (head) {
        // UnlinkQueue has cleared both links, so the unit can go in at the front with no previous
        // unit.
        m_pQueueNext = m_pSystem->m_pResident;
        if (m_pQueueNext) {
            m_pQueueNext->m_pQueuePrevious = this;
        }
        m_pSystem->m_pResident = this;
    }
    return 1;
}

int ZeTextureUnit::Reload(kxTextureRecord* info, const void* data, size_t size) {
    // Pending data is used up first; otherwise a later CreateNow would put the old image over the
    // new one.
    CreateNow();
    if (!m_Record.record) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_TEXTURE_SURFACE_EMPTY);
        return 0;
    }
    // The order matters: null is ruled out before the signature is read, and the size is checked
    // before the image is used. The record's present type and format are passed on, where the
    // first creation passes -1 for both.
    if (!data || !ZeCheckImage(data) || ZeTextureImageBytes(data, size) == 0 ||
        ZeTexUnitFromImage(&m_Record, data, nullptr, m_Record.type, m_Record.format) != 1) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_TEXTURE_SURFACE_CREATE);
        return 0;
    }
    m_bInfoValid = 1;
    if (info) {
        *info = *m_Record.record;
    }
    return 1;
}
