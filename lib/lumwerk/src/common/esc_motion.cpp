/*
 * Loads three kinds of motion wrapper over KX images and lets an essence choose which entry is
 * current. Loading and releasing go through two templates, so the three types differ only in the
 * wrapper class. Selection, frame and lookup live in EscMotion; the derived types override just
 * EndFrameOf, through which the end-frame queries reach the right wrapper type. The current and
 * previous indices are the shared state, and entry objects are fetched anew from the data control
 * at each query.
 */
#include "common/esc_motion.h"

#include "common/lwk_sgl_data.h"
#include "kx/kx_g20/lw_motion.h"

namespace {

// Makes a wrapper of type W over the image; null (the wrapper destroyed) when its load fails.
template <typename W> void* LoadWrapper(void* data, uint32_t size) {
    if (data == nullptr || size == 0 || !LwIsKxImage(data, size)) {
        return nullptr;
    }
    auto* wrapper = new W();
    if (wrapper == nullptr) {
        return nullptr;
    }
    if (wrapper->Load(data, size, LwkSglDataControl::LoadingFixedUpFlag(data)) != 1) {
        delete wrapper;
        return nullptr;
    }
    // The cast to LwkBase before the pointer becomes void* matters: EntryObject and ReleaseWrapper
    // cast the void* back to LwkBase, which is only valid if exactly that pointer was stored.
    return static_cast<LwkBase*>(wrapper);
}

// Undoes LoadWrapper's casts in reverse order, so W must be the type the entry was loaded with.
// The image must still be readable, as it is tested before the delete.
template <typename W> void ReleaseWrapper(void* loaded, void* data, uint32_t size) {
    if (loaded != nullptr && LwIsKxImage(data, size)) {
        delete static_cast<W*>(static_cast<LwkBase*>(loaded));
    }
}

} // namespace

EscMotion::EscMotion(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : LwkEssence(dataControl, ref), m_reserved0(0), m_frame(0.0f), m_selectionValue(-1), m_previous(-1),
      m_blendOn(0), m_blendSource(-1.0f), m_blendWeight(0.0f) {
    SetTag(LWK_TAG('E', 'M', 'O', 'T'));
    // A virtual call in a constructor runs this class's version, also while a derived essence is
    // being built. With no entries it changes neither index.
    SelectMotion(0, -1);
}

EscMotion::~EscMotion() = default;

// Returns the entry count even when the index was refused. An index above INT32_MAX turns negative
// in the cast and is refused by SelectMotion.
uint32_t EscMotion::SetCurrent(uint32_t index, int32_t) {
    SelectMotion(int32_t(index), -1);
    return GetCount();
}

void EscMotion::SelectMotion(int32_t index, int32_t value) {
    // With eight entries and 2 current, selecting 5 gives previous 2 and current 5; selecting 9
    // then leaves both alone. Selecting 5 again makes previous and current equal.
    if (index >= 0 && uint32_t(index) < GetCount()) {
        m_previous = int32_t(m_uCurrent);
        m_uCurrent = uint32_t(index);
    }
    m_selectionValue = value;
}

uint32_t EscMotion::GetCurrentMotionIndex() {
    return GetCurrent();
}

float EscMotion::GetFrame() {
    return m_frame;
}

void EscMotion::SetFrame(float frame) {
    m_frame = frame;
}

LwkBase* EscMotion::EntryObject(uint32_t entry) const {
    if (m_pDataControl == nullptr || m_pRef == nullptr) {
        return nullptr;
    }
    return static_cast<LwkBase*>(m_pDataControl->GetEntryObject(m_pRef, entry));
}

LwkBase* EscMotion::GetCurrentMotion() {
    return EntryObject(m_uCurrent);
}

LwkBase* EscMotion::GetMotion(int32_t index) {
    if (index == -1) {
        return GetCurrentMotion();
    }
    if (index < 0 || uint32_t(index) >= GetCount()) {
        return nullptr;
    }
    return EntryObject(uint32_t(index));
}

// The cast is unchecked, so each essence type must override this to match the wrapper its own Load
// creates.
float EscMotion::EndFrameOf(LwkBase* motion) {
    return motion != nullptr ? static_cast<LwMotion*>(motion)->GetEndFrame() : 0.0f;
}

float EscMotion::GetCurrentEndFrame() {
    return EndFrameOf(GetCurrentMotion());
}

uint32_t EscMotion::GetMotionCount() {
    return GetCount();
}

LwkBase* EscMotion::GetPreviousMotion() {
    return m_previous >= 0 ? EntryObject(uint32_t(m_previous)) : nullptr;
}

float EscMotion::GetPreviousEndFrame() {
    return EndFrameOf(GetPreviousMotion());
}

LwkEssence* EscMotion::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscMotion(dataControl, ref);
}

void* EscMotion::Load(void* data, uint32_t size, const char*) {
    return LoadWrapper<LwMotion>(data, size);
}

void EscMotion::Release(void* loaded, void* data, uint32_t size, const char*) {
    ReleaseWrapper<LwMotion>(loaded, data, size);
}

EscMorphMotion::EscMorphMotion(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : EscMotion(dataControl, ref) {
    // Replaces the tag set by the base constructor, which has already made the initial selection.
    SetTag(LWK_TAG('E', 'M', 'M', 'T'));
}

float EscMorphMotion::EndFrameOf(LwkBase* motion) {
    return motion != nullptr ? static_cast<LwMorphMotion*>(motion)->GetEndFrame() : 0.0f;
}

LwkEssence* EscMorphMotion::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscMorphMotion(dataControl, ref);
}

void* EscMorphMotion::Load(void* data, uint32_t size, const char*) {
    return LoadWrapper<LwMorphMotion>(data, size);
}

void EscMorphMotion::Release(void* loaded, void* data, uint32_t size, const char*) {
    ReleaseWrapper<LwMorphMotion>(loaded, data, size);
}

EscMaterialMotion::EscMaterialMotion(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : EscMotion(dataControl, ref) {
    // The tag equals that of EscMorphMotion, so only GetTypeId tells the two apart.
    SetTag(LWK_TAG('E', 'M', 'M', 'T'));
}

float EscMaterialMotion::EndFrameOf(LwkBase* motion) {
    return motion != nullptr ? static_cast<LwMaterialMotion*>(motion)->GetEndFrame() : 0.0f;
}

LwkEssence* EscMaterialMotion::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscMaterialMotion(dataControl, ref);
}

void* EscMaterialMotion::Load(void* data, uint32_t size, const char*) {
    return LoadWrapper<LwMaterialMotion>(data, size);
}

void EscMaterialMotion::Release(void* loaded, void* data, uint32_t size, const char*) {
    ReleaseWrapper<LwMaterialMotion>(loaded, data, size);
}
