/*
 * Turns the KX images behind a reference's entries into model objects and hands them out by entry
 * index. Load makes the object, GetModel fetches it through the data control, and Release deletes
 * it.
 */
#include "common/esc_model.h"

#include "common/lwk_sgl_data.h"
#include "kx/kx_g20/lw_model.h"
#include "kx/kx_g20/lw_motion.h"

EscModel::EscModel(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) : LwkEssence(dataControl, ref) {
    SetTag(LWK_TAG('E', 'M', 'D', 'L'));
    m_uCurrent = 0;
}

EscModel::~EscModel() = default;

LwModelG20Base* EscModel::GetModel(int32_t index) {
    if (m_pDataControl == nullptr || m_pRef == nullptr) {
        return nullptr;
    }
    uint32_t entry = index == -1 ? m_uCurrent : uint32_t(index);
    // The current entry is range-checked too. With three entries, index 2 gives entry 2, while 3
    // and -2 both give entry 0; EscMotion::GetMotion answers null for such indices instead.
    if (index < -1 || entry >= GetCount()) {
        entry = 0;
    }
    return static_cast<LwModelG20Base*>(m_pDataControl->GetEntryObject(m_pRef, entry));
}

uint32_t EscModel::GetModelCount() {
    return GetCount();
}

int32_t EscModel::GetModelSpare() {
    return 0;
}

uint32_t EscModel::GetCurrentModel() {
    return GetCurrent();
}

LwkEssence* EscModel::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscModel(dataControl, ref);
}

void* EscModel::Load(void* data, uint32_t size, const char*) {
    if (data == nullptr || size == 0) {
        return nullptr;
    }
    return LwCreateModel(data, size, LwkSglDataControl::LoadingFixedUpFlag(data));
}

void EscModel::Release(void* loaded, void* data, uint32_t size, const char*) {
    // The image must still be intact here, because the object is deleted only while its data is
    // recognised.
    if (loaded != nullptr && LwIsKxImage(data, size)) {
        delete static_cast<LwModelG20Base*>(loaded);
    }
}
