/*
 * Keeps the single texture system: the heap for texture data, the list of units, and the queue of
 * units whose textures are still to be made. Units link themselves into its lists and take
 * themselves out again, so the system must outlive them. In deferred mode new units wait in the
 * pending queue until CreateOne or CreateAll makes them, oldest first. The file also remembers
 * whether the device supports the INTZ depth format.
 */
#include "ze_texture_internal.h"

#include "kx/kx_state.h"
#include "oxmere/ox_heap.h"
#include "zerith/ze_renderstate.h"
#include "zerith/ze_system.h"

#include <cstring>
#include <new>

namespace {

ZeTextureSystem* g_system = nullptr;
int g_probed = 0;
int g_has_intz = 0;

// Reports the missing system as an error. The deferred, copy and pending calls test g_system
// themselves and return 0 without a report.
bool HaveSystem() {
    if (g_system) {
        return true;
    }
    ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NO_TEXTURE_SYSTEM);
    return false;
}

} // namespace

ZeTextureSystem::ZeTextureSystem(OxHeap* heap)
    : m_pHeap(heap), m_pUnits(nullptr), m_iUnitCount(0), m_pResident(nullptr), m_pPendingHead(nullptr),
      m_pPendingTail(nullptr), m_bDeferred(0), m_bCopyData(1) {
    SetTag(OX_TAG('Z', 'T', 'X', 'S'));
}

ZeTextureSystem::~ZeTextureSystem() {
    // This only warns. Remaining units still point to the system and would reach through it when
    // they are deleted.
    if (m_iUnitCount != 0 || m_pUnits) {
        ZeReportError(ZE_LEVEL_WARNING, ZE_ERR_TEXTURE_UNITS_REMAIN);
    }
}

int ZeTextureSystemCreate(OxHeap* heap) {
    if (g_system) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_TEXTURE_SYSTEM_EXISTS);
        return 0;
    }
    g_system = new (std::nothrow) ZeTextureSystem(heap);
    g_probed = 0; // the device may be another one: probe again on first use
    if (!g_system) {
        ZeReportError(ZE_LEVEL_FATAL, ZE_ERR_TEXTURE_SYSTEM_INIT);
        return 0;
    }
    return 1;
}

int ZeTextureSystemDestroy() {
    if (!HaveSystem()) {
        return 0;
    }
    delete g_system;
    g_system = nullptr;
    return 1;
}

// Forgets the system without deleting it, so its destructor and the warning there do not run, and
// the next Create succeeds.
void ZeTextureSystemReset() {
    g_system = nullptr;
}

ZeTextureSystem* ZeTextureSystemInstance() {
    return g_system;
}

OxHeap* ZeTextureSystemGetHeap() {
    return HaveSystem() ? g_system->m_pHeap : nullptr;
}

void* ZeTextureSystemAlloc(size_t bytes) {
    if (g_system && g_system->m_pHeap) {
        return g_system->m_pHeap->Alloc(bytes);
    }
    return OxHeapAlloc(bytes);
}

// The heap is chosen anew at each call, so a block must be freed under the same system state it
// was allocated in; otherwise it goes back to the wrong heap.
void ZeTextureSystemFree(void* block) {
    if (!block) {
        return;
    }
    if (g_system && g_system->m_pHeap) {
        g_system->m_pHeap->Free(block);
    } else {
        OxHeapFree(block);
    }
}

int ZeTextureSystemHeapInfo(OxHeapStatistics* out) {
    if (!HaveSystem()) {
        return 0;
    }
    if (!g_system->m_pHeap) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_TEXTURE_NO_HEAP);
        return 0;
    }
    g_system->m_pHeap->GetStatistics(out);
    return 1;
}

// Returns the new setting, not the previous one. Units already queued stay queued when deferral is
// turned off.
int ZeTextureSystemSetDeferred(int on) {
    if (!g_system) {
        return 0;
    }
    g_system->m_bDeferred = on;
    return on;
}

int ZeTextureSystemIsDeferred() {
    return g_system ? g_system->m_bDeferred : 0;
}

int ZeTextureSystemSetCopyData(int on) {
    if (!g_system) {
        return 0;
    }
    g_system->m_bCopyData = on;
    return on;
}

int ZeTextureSystemGetCopyData() {
    return g_system ? g_system->m_bCopyData : 0;
}

// Needs deferral to be on as well as a queued unit, so CreateAll stops at once when it is off;
// CreateOne looks only at the queue.
int ZeTextureSystemHasPending() {
    return g_system && g_system->m_pPendingHead && g_system->m_bDeferred ? 1 : 0;
}

int ZeTextureSystemCreateOne() {
    if (!HaveSystem()) {
        return 0;
    }
    if (g_system->m_pPendingHead) {
        g_system->m_pPendingHead->CreateNow();
    }
    return 1;
}

int ZeTextureSystemCreateAll() {
    if (!HaveSystem()) {
        return 0;
    }
    // Ends because CreateNow takes the head off the queue even when making its texture fails.
    while (ZeTextureSystemHasPending()) {
        ZeTextureSystemCreateOne();
    }
    return 1;
}

int32_t ZeTextureSystemCount() {
    if (!HaveSystem()) {
        return 0;
    }
    return g_system->m_iUnitCount;
}

// Walks from the newest unit, since units are linked in at the front: 0 is the last one made. A
// negative n or one past the end gives null.
ZeTextureUnit* ZeTextureSystemGet(int32_t n) {
    if (!HaveSystem()) {
        return nullptr;
    }
    ZeTextureUnit* unit = g_system->m_pUnits;
    for (int32_t i = 0; i < n && unit; ++i) {
        unit = unit->m_pNext;
    }
    return n < 0 ? nullptr : unit;
}

void ZeTextureProbeDeviceFormats() {
    g_has_intz = 0;
    // Set before the device is checked, so a failed probe also counts and the answer stays 0 until
    // the next probe or ZeTextureSystemCreate.
    g_probed = 1;
    plat::GfxDevice* device = kxGetDevice();
    plat::GfxSystem* system = nullptr;
    if (!device || device->GetSystem(&system) != plat::kGfxOk) {
        return;
    }
    plat::GfxCaps caps{};
    plat::GfxDisplayMode mode{};
    if (device->GetDeviceCaps(&caps) == plat::kGfxOk &&
        system->GetAdapterDisplayMode(plat::kGfxAdapterDefault, &mode) == plat::kGfxOk) {
        g_has_intz = system->CheckDeviceFormat(plat::kGfxAdapterDefault, caps.device_type, mode.format,
                                               plat::kGfxUsageDepthStencil, plat::kGfxRtypeTexture,
                                               plat::kGfxFmtIntz) == plat::kGfxOk;
    }
    system->Release();
}

int ZeTextureHasIntz() {
    if (!g_probed) {
        ZeTextureProbeDeviceFormats();
    }
    return g_has_intz;
}
