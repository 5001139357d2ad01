/*
 * Gives access to cut lists, routes and cut scripts that lie in the node table, and manages the
 * holders of loaded cut data. For lists and routes the constructor tests the block and then the
 * array it points to; the getters rely on that and check only for null and index. A route runs the
 * cut-list constructor first, then reads the same block again in its own layout. Holders go from
 * Load through the entry operations to Release, where the owned flag decides whether the data
 * control is deleted.
 */
#include "common/esc_cut.h"

#include "common/esc_check.h"
#include "common/lwk_heap.h"
#include "kernel/lwk_arbiter_data.h"

#include <new>

namespace {

const void* BlockOf(const LwkEssenceRef* ref) {
    return ref != nullptr ? ref->params.get() : nullptr;
}

} // namespace

// ---- cut list ----------------------------------------------------------------------------------

EscArbiterChunk::EscArbiterChunk(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : EscArbiterChunk(dataControl, ref, false) {}

EscArbiterChunk::EscArbiterChunk(LwkSglDataControl* dataControl, const LwkEssenceRef* ref, bool asRoute)
    : LwkEssence(dataControl, ref), m_pCuts(nullptr) {
    SetTag(LWK_TAG('E', 'S', 'C', 'R'));
    bool failed = false;
    auto* block = static_cast<const EscArbiterChunkParams*>(
        EscBlock(dataControl, BlockOf(ref), sizeof(EscArbiterChunkParams), &failed));
    // A route's array holds 4-byte numbers, but this test asks for 24-byte records: with count 3
    // it needs 72 bytes where the route uses 12. A valid route near the end of the table can fail
    // here, so asRoute drops only the cut view.
    if (block != nullptr && !EscHolds(dataControl, block->cuts.get(), block->count, ESC_CUT_RECORD_SIZE)) {
        block = nullptr;
        failed = !asRoute;
    }
    m_pCuts = block;
    if (failed) {
        SetFailed();
    }
}

EscArbiterChunk::~EscArbiterChunk() = default;

int32_t EscArbiterChunk::GetCutCount() const {
    // A negative count passes EscHolds, so it is turned into 0 here; GetCut and AnyCutEnabled
    // depend on that.
    return m_pCuts != nullptr && m_pCuts->count > 0 ? m_pCuts->count : 0;
}

const EscCutRecord* EscArbiterChunk::GetCut(int32_t index) const {
    if (index < 0 || index >= GetCutCount()) {
        return nullptr;
    }
    return m_pCuts->cuts.get() + index;
}

int EscArbiterChunk::IsCutEnabled(int32_t index) const {
    const EscCutRecord* cut = GetCut(index);
    return cut != nullptr && (cut->flags & ESC_CUT_DISABLED) == 0 ? 1 : 0;
}

int EscArbiterChunk::AnyCutEnabled() const {
    for (int32_t i = 0; i < GetCutCount(); ++i) {
        if (IsCutEnabled(i)) {
            return 1;
        }
    }
    return 0;
}

EscCutHolder* EscArbiterChunk::GetHolder(uint32_t entry) const {
    if (m_pDataControl == nullptr) {
        return nullptr;
    }
    return static_cast<EscCutHolder*>(m_pDataControl->GetEntryObject(m_pRef, entry));
}

const char* EscArbiterChunk::GetCutFileName(uint32_t entry) const {
    return m_pDataControl != nullptr ? m_pDataControl->GetEntryFileName(m_pRef, entry) : nullptr;
}

int EscArbiterChunk::IsCutDataOwned(uint32_t entry) const {
    EscCutHolder* holder = GetHolder(entry);
    return holder != nullptr ? int(holder->owned) : 0;
}

LwkSglArbiterDataCtrl* EscArbiterChunk::GetCutDataControl(uint32_t entry) const {
    EscCutHolder* holder = GetHolder(entry);
    return holder != nullptr ? holder->dataControl : nullptr;
}

int EscArbiterChunk::SetCutDataControl(uint32_t entry, LwkSglArbiterDataCtrl* dataControl) {
    EscCutHolder* holder = GetHolder(entry);
    if (holder == nullptr) {
        return 0;
    }
    // Only the pointer changes, not owned: in a holder loaded with data the new control is deleted
    // by ReleaseHolder, in one loaded without data it stays with the caller.
    holder->dataControl = dataControl;
    return 1;
}

int EscArbiterChunk::DetachCutDataControl(uint32_t entry) {
    return SetCutDataControl(entry, nullptr);
}

void* EscArbiterChunk::Load(void* data, uint32_t size, const char*) {
    void* memory = LwkAllocObject(sizeof(EscCutHolder), 0, __FILE__, __LINE__);
    if (memory == nullptr) {
        return nullptr;
    }
    auto* holder = new (memory) EscCutHolder{0, nullptr, 0};
    // Without data the holder is still returned, empty and not owning, so a control can be set
    // into it later.
    if (data != nullptr && size > 0) {
        holder->owned = 1;
        holder->dataControl = new LwkSglArbiterDataCtrl(data, nullptr, size, 32);
    }
    return holder;
}

int EscArbiterChunk::ReleaseHolder(EscCutHolder* holder) {
    if (holder == nullptr) {
        return 0;
    }
    // A detached holder has a null control here even when owned is 1, so only the holder itself is
    // freed.
    if (holder->owned != 0 && holder->dataControl != nullptr) {
        delete holder->dataControl;
    }
    LwkFreeObject(holder, __FILE__, __LINE__);
    return 1;
}

void EscArbiterChunk::Release(void* loaded, void*, uint32_t, const char*) {
    ReleaseHolder(static_cast<EscCutHolder*>(loaded));
}

LwkEssence* EscArbiterChunk::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscArbiterChunk(dataControl, ref);
}

// ---- route -------------------------------------------------------------------------------------

EscArbiterRoute::EscArbiterRoute(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : EscArbiterChunk(dataControl, ref, true), m_pRoute(nullptr) {
    // The base needed just 8 bytes of block; the route layout has a third field and needs 12, so
    // the block is checked again.
    bool failed = false;
    auto* route = static_cast<const EscArbiterRouteParams*>(
        EscBlock(dataControl, BlockOf(ref), sizeof(EscArbiterRouteParams), &failed));
    if (route != nullptr && !EscHolds(dataControl, route->cuts.get(), route->count, sizeof(int32_t))) {
        route = nullptr;
        failed = true;
    }
    if (failed) {
        // Neither view of a bad block is served.
        m_pCuts = nullptr;
        SetFailed();
        return;
    }
    m_pRoute = route;
    // Replaces the tag set by the base; a failed route returned above and keeps the base tag.
    SetTag(LWK_TAG('E', 'S', 'A', 'R'));
}

EscArbiterRoute::~EscArbiterRoute() = default;

int EscArbiterRoute::HasRouteCut(int32_t value) const {
    if (m_pRoute == nullptr) {
        return 0;
    }
    const int32_t* cuts = m_pRoute->cuts.get();
    // With a count of 0 or less the array was not checked, and the loop does not read it.
    for (int32_t i = 0; i < m_pRoute->count; ++i) {
        if (cuts[i] == value) {
            return 1;
        }
    }
    return 0;
}

int32_t EscArbiterRoute::GetRouteDefault() const {
    return m_pRoute != nullptr ? m_pRoute->defaultCut : -1;
}

LwkEssence* EscArbiterRoute::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscArbiterRoute(dataControl, ref);
}

// ---- script ------------------------------------------------------------------------------------

EscScript::EscScript(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : LwkEssence(dataControl, ref), m_pParamBlock(nullptr), m_pImage(nullptr) {
    SetTag(LWK_TAG('E', 'V', 'S', 'C'));
    bool failed = false;
    m_pParamBlock = static_cast<const EscScriptParams*>(
        EscBlock(dataControl, BlockOf(ref), sizeof(EscScriptParams), &failed));
    if (failed) {
        SetFailed();
        return;
    }
    // Resolved once here; a failed script returned above and keeps a null image.
    m_pImage = m_pParamBlock->image.get();
}

EscScript::~EscScript() = default;

LwkEssence* EscScript::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscScript(dataControl, ref);
}
