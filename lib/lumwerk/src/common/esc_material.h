// Material essences of drawing spangles: the material colour (type 101) that the KX object applies
// as its colour override, the specular colour and power (type 110) and the emission colour
// (type 111) that the kernel's primitives hand to their device primitive. Each reads its
// parameter block once, at construction, after checking that it lies inside the node table.
// Not thread safe.
#pragma once

#include "common/lwk_essence.h"

#include <cstdint>

constexpr uint32_t ESC_MATERIAL_TYPE_ID = 101;
constexpr uint32_t ESC_MATERIAL_SPECULAR_TYPE_ID = 110;
constexpr uint32_t ESC_MATERIAL_EMISSION_TYPE_ID = 111;

// Tag "EMCL". Colour 0xFFFFFFFF (alpha in the highest byte, then red, green, blue) until a block
// or SetColor gives another; made without a reference it keeps it, with a reference whose block
// is missing or leaves the node table it is failed.
class EscMaterial : public LwkEssence {
public:
    EscMaterial(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    ~EscMaterial() override;

    uint32_t GetTypeId() override { return ESC_MATERIAL_TYPE_ID; }
    uint32_t GetColor() const { return m_color; }
    // Marks the colour set; a different colour is stored and marked changed.
    void SetColor(uint32_t color);
    // 1 once SetColor was called.
    int32_t IsColorSet() const { return m_colorSet; }
    // 1 when the colour changed since a user last applied it; users clear it.
    int32_t IsChanged() const { return m_changed; }
    void ClearChanged() { m_changed = 0; }

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_MATERIAL_TYPE_ID; }

private:
    int32_t m_colorSet;
    int32_t m_changed;
    uint32_t m_color;
    const uint32_t* m_pParamBlock;
};

// Parameter block of the specular essence.
struct EscMaterialSpecularParams {
    float color[4]; // red, green, blue, alpha
    float power;
};

// Parameter block of the emission essence.
struct EscMaterialEmissionParams {
    float color[4]; // red, green, blue, alpha
};

// Tag "EMSC". Colour (1, 1, 1, 1) and power 0 until the block is read; made without a reference
// it keeps them, with a reference whose block is missing or leaves the node table it is failed.
class EscMaterialSpecular : public LwkEssence {
public:
    EscMaterialSpecular(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    ~EscMaterialSpecular() override;

    uint32_t GetTypeId() override { return ESC_MATERIAL_SPECULAR_TYPE_ID; }
    // Red, green, blue, alpha.
    const float* GetColor() const { return m_color; }
    float GetPower() const { return m_power; }

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_MATERIAL_SPECULAR_TYPE_ID; }

private:
    float m_color[4];
    float m_power;
    const EscMaterialSpecularParams* m_pParamBlock;
};

// Tag "EMSC". Colour (1, 1, 1, 1) until the block is read; failures as the specular essence's.
class EscMaterialEmission : public LwkEssence {
public:
    EscMaterialEmission(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    ~EscMaterialEmission() override;

    uint32_t GetTypeId() override { return ESC_MATERIAL_EMISSION_TYPE_ID; }
    const float* GetColor() const { return m_color; }

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_MATERIAL_EMISSION_TYPE_ID; }

private:
    float m_color[4];
    const EscMaterialEmissionParams* m_pParamBlock;
};
