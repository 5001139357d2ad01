// kx draw settings as the material applier reads them.
#pragma once

#include "kx/kx_draw_settings.h"

#include <cstdint>

struct kxColourOverride {
    int32_t mode;
    float rgb[3];
};

struct kxValueOverride {
    int32_t mode;
    float value;
};

struct kxOffsetOverride {
    int32_t mode;
    float offset[2];
};

struct kxDrawOverrides {
    kxColourOverride ambient;
    kxColourOverride diffuse;
    kxColourOverride specular;
    kxValueOverride alpha;
    int32_t blend_kind;
    kxOffsetOverride stage_offset[KX_STAGE_KIND_COUNT];
    kxOffsetOverride unit_offset[KX_OVERRIDE_UNIT_COUNT];
    kxValueOverride stage_bias[KX_STAGE_KIND_COUNT];
};

const kxDrawOverrides& kxGetDrawOverrides();
// The slot records themselves; null for a slot outside its range.
const kxProjTexParam* kxProjTextureSlot(int32_t slot);
const kxShadowTexParam* kxShadowTextureSlot(int32_t slot);
const kxSamplerParams& kxSamplerDefaultsRecord();
