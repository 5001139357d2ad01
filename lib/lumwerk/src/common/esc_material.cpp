#include "common/esc_material.h"

#include <cstring>

EscMaterialSpecular::EscMaterialSpecular(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : LwkEssence(dataControl, ref), m_color{1.0f, 1.0f, 1.0f, 1.0f}, m_power(0.0f), m_pParamBlock(nullptr) {
    SetTag(LWK_TAG('E', 'M', 'S', 'C'));
    if (ref == nullptr) {
        return;
    }
    m_pParamBlock = static_cast<const EscMaterialSpecularParams*>(ref->params.get());
    if (m_pParamBlock == nullptr) {
        SetFailed();
        return;
    }
    std::memcpy(m_color, m_pParamBlock->color, sizeof(m_color));
    m_power = m_pParamBlock->power;
}

EscMaterialSpecular::~EscMaterialSpecular() = default;

LwkEssence* EscMaterialSpecular::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscMaterialSpecular(dataControl, ref);
}

EscMaterialEmission::EscMaterialEmission(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : LwkEssence(dataControl, ref), m_color{1.0f, 1.0f, 1.0f, 1.0f}, m_pParamBlock(nullptr) {
    SetTag(LWK_TAG('E', 'M', 'S', 'C'));
    if (ref == nullptr) {
        return;
    }
    m_pParamBlock = static_cast<const EscMaterialEmissionParams*>(ref->params.get());
    if (m_pParamBlock == nullptr) {
        SetFailed();
        return;
    }
    std::memcpy(m_color, m_pParamBlock->color, sizeof(m_color));
}

EscMaterialEmission::~EscMaterialEmission() = default;

LwkEssence* EscMaterialEmission::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscMaterialEmission(dataControl, ref);
}
