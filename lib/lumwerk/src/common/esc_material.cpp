/*
 * Copies color values out of a checked parameter block into members, which hold defaults until
 * then. The three constructors share one pattern: without a reference they keep the defaults and
 * do not fail, while a reference whose block is not accepted fails the essence. EscMaterial also
 * takes a new color later and flags the change.
 */
#include "common/esc_material.h"

#include "common/esc_block.h"

#include <cstring>

EscMaterial::EscMaterial(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : LwkEssence(dataControl, ref), m_colorSet(0), m_changed(0), m_color(0xFFFFFFFFu),
      m_pParamBlock(nullptr) {
    SetTag(LWK_TAG('E', 'M', 'C', 'L'));
    if (ref == nullptr) {
        return;
    }
    m_pParamBlock = static_cast<const uint32_t*>(LwkEscCheckedBlock(dataControl, ref, sizeof(uint32_t)));
    if (m_pParamBlock == nullptr) {
        SetFailed();
        return;
    }
    m_color = m_pParamBlock[0];
    // Marks the block's color as new even when it equals the default; without a reference the flag
    // stays 0.
    m_changed = 1;
}

EscMaterial::~EscMaterial() = default;

void EscMaterial::SetColor(uint32_t color) {
    // Set on each call, even for an equal color, while m_changed is raised only by a different one
    // and is not cleared here.
    m_colorSet = 1;
    if (color != m_color) {
        m_color = color;
        m_changed = 1;
    }
}

LwkEssence* EscMaterial::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscMaterial(dataControl, ref);
}

EscMaterialSpecular::EscMaterialSpecular(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : LwkEssence(dataControl, ref), m_color{1.0f, 1.0f, 1.0f, 1.0f}, m_power(0.0f), m_pParamBlock(nullptr) {
    SetTag(LWK_TAG('E', 'M', 'S', 'C'));
    // Keeps the defaults: color components of 1 and a power of 0.
    if (ref == nullptr) {
        return;
    }
    m_pParamBlock = static_cast<const EscMaterialSpecularParams*>(
        LwkEscCheckedBlock(dataControl, ref, sizeof(EscMaterialSpecularParams)));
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
    m_pParamBlock = static_cast<const EscMaterialEmissionParams*>(
        LwkEscCheckedBlock(dataControl, ref, sizeof(EscMaterialEmissionParams)));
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
