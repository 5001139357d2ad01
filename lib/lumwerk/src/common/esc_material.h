// Material essences of drawing spangles: the specular colour and power (type 110) and the
// emission colour (type 111) that the kernel's primitives hand to their device primitive. Both
// read their parameter block once, at construction. Not thread safe.
#pragma once

#include "common/lwk_essence.h"

#include <cstdint>

constexpr uint32_t ESC_MATERIAL_SPECULAR_TYPE_ID = 110;
constexpr uint32_t ESC_MATERIAL_EMISSION_TYPE_ID = 111;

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
// it keeps them, with a reference but no block it is failed.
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
