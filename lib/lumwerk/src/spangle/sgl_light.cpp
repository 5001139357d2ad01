/*
 * Sets light and fog state in the environment around the drawing of a node's children. Draw writes
 * the state and OnChildrenDrawn takes it back for fog and for directional and point lights; an
 * ambient colour or a spot is not undone there. Intensity, ranges and fog distances start from the
 * node's block but are read from the parameter array at each Draw, so a change made to a parameter
 * between draws takes effect. The light works through a record of the environment that it holds
 * until destruction, while the fog node keeps its own copy of the settings it replaces.
 */
#include "spangle/sgl_light.h"

#include "common/esc_material.h"
#include "common/esc_matrix.h"
#include "common/lw_variant.h"
#include "common/lwk_camera.h"
#include "common/lwk_debug_draw.h"
#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "common/lwk_math.h"
#include "kernel/lwk_registry.h"
#include "spangle/sgl_camera.h"
#include "spangle/sgl_particle_common.h"

#include <cstring>

namespace {

enum { kIntensity, kRangeStart, kRangeEnd, kLightParams };
enum { kFogParams = 4 };

uint32_t ColourOf(const EscMaterial* m) {
    return m != nullptr ? m->GetColor() : 0xFFFFFFFFu;
}

// One segment from a x dir to b x dir, moved by dx along x, in the colour.
void DirectionSegment(LwkEnv* env, const float* dir, float a, float b, float dx, uint32_t colour) {
    const float from[3] = {dir[0] * a + dx, dir[1] * a, dir[2] * a};
    const float to[3] = {dir[0] * b + dx, dir[1] * b, dir[2] * b};
    const uint32_t saved = env->GetDrawColor();
    env->SetDrawColor(colour);
    LwkDebugDrawLine3D(from, to, 6.0f);
    env->SetDrawColor(saved);
}

} // namespace

SglLight::SglLight(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                   const LwkSpangleCreateParams* params)
    : LwkSpangle(parent, data, node, params) {
    // The mask leaves out LWK_SF_NO_CHILDREN_DRAWN because this class depends on OnChildrenDrawn
    // to switch its light off again.
    SetStateFlags(~uint32_t(LWK_SF_NO_CHILDREN_DRAWN), 0, 0);
    m_pDiffuse = dynamic_cast<EscMaterial*>(FindEssence(ESC_MATERIAL_TYPE_ID, 0));
    m_pSpecular = dynamic_cast<EscMaterial*>(FindEssence(ESC_MATERIAL_TYPE_ID, 1));
    m_pSpotPosition = dynamic_cast<EscMatrix*>(FindEssence(ESC_MATRIX_TYPE_ID, 1));
    m_pSpotTarget = dynamic_cast<EscMatrix*>(FindEssence(ESC_MATRIX_TYPE_ID, 2));
    m_pBlock = static_cast<const SglLightData*>(SglTypeData(this, sizeof(SglLightData)));
    if (m_pBlock == nullptr) {
        SetFailed();
        return;
    }
    m_pWorld = SglMakeWorldMatrix();
    m_pParams = SglMakeParams(kLightParams);
    if (m_pWorld == nullptr || m_pParams == nullptr) {
        SetFailed();
        return;
    }
    SetWorldMatrixStorage(m_pWorld);
    SetParams(m_pParams, kLightParams);
    const int32_t kind = m_pBlock->kind;
    // The range is checked before a record is claimed, as the code below treats every kind other
    // than ambient, directional and point as a spot.
    if (kind < SGL_LIGHT_AMBIENT || kind > SGL_LIGHT_SPOT) {
        SetFailed();
        return;
    }
    if (kind != SGL_LIGHT_AMBIENT) {
        LwkEnv* env = LwkGetEnv();
        LwkLightRecord* record = nullptr;
        if (env != nullptr) {
            // Any negative number, not just -1, asks for a free record.
            record = m_pBlock->number < 0 ? env->FindFreeLight() : env->GetLight(m_pBlock->number);
        }
        if (record == nullptr) {
            SetFailed();
            return;
        }
        // Stored only once a record is found, so the destructor gives back nothing that a failed
        // constructor did not take.
        m_pRecord = record;
        m_pRecord->inUse = 1;
        m_pRecord->kind = kind == SGL_LIGHT_DIRECTIONAL ? LWK_LIGHT_DIRECTIONAL
                          : kind == SGL_LIGHT_POINT     ? LWK_LIGHT_POINT
                                                        : LWK_LIGHT_VIEW;
    }
    m_pParams[kIntensity].SetFloat(m_pBlock->intensity);
    m_pParams[kRangeStart].SetFloat(m_pBlock->rangeStart);
    m_pParams[kRangeEnd].SetFloat(m_pBlock->rangeEnd);
}

SglLight::~SglLight() {
    if (m_pRecord != nullptr) {
        LwkSwitchLight(m_pRecord, 0);
        m_pRecord->inUse = 0;
    }
    // The base class lets go of the parameters, and below of the matrix, before their memory is
    // freed.
    SetParams(nullptr, 0);
    SglFreeParams(m_pParams, kLightParams);
    SetWorldMatrixStorage(nullptr);
    SglFreeBlock(m_pWorld);
}

int SglLight::IsEnvironmentNode() {
    // A failed node may have no block, and this can be asked without a check of IsFailed.
    return m_pBlock != nullptr ? m_pBlock->environment : 0;
}

void SglLight::Update(LwkSpangle*) {
    if (IsFailed()) {
        return;
    }
    UpdateWorldMatrix();
    // Both matrices go back to identity before RunMomentums, so whatever momentums write into them
    // starts afresh at each Update instead of adding up, and is still there when Draw reads the
    // translation.
    if (m_pSpotPosition != nullptr) {
        LwkMatrixIdentity(m_pSpotPosition->GetMatrix());
    }
    if (m_pSpotTarget != nullptr) {
        LwkMatrixIdentity(m_pSpotTarget->GetMatrix());
    }
    RunMomentums();
}

// Needs a claimed record, so the ambient case in Draw must not call it. A missing material counts
// as opaque white.
void SglLight::TakeColours() {
    SglColorToFloats(ColourOf(m_pDiffuse), m_pRecord->diffuse);
    SglColorToFloats(ColourOf(m_pSpecular), m_pRecord->specular);
    m_pRecord->intensity = m_pParams[kIntensity].GetFloat();
}

void SglLight::Draw(LwkSpangle*, LwkSpangleSortManager*, void*) {
    LwkEnv* env = LwkGetEnv();
    if (IsFailed() || env == nullptr) {
        return;
    }
    // Elements 12 to 14 hold the translation, which is the node's world position.
    const float* own = m_pWorld + 12;
    const bool debug = LwkIsKernelDebugDisplay();
    switch (m_pBlock->kind) {
    case SGL_LIGHT_AMBIENT: {
        float rgba[4];
        SglColorToFloats(ColourOf(m_pDiffuse), rgba);
        env->SetAmbientColor(rgba);
        break;
    }
    case SGL_LIGHT_DIRECTIONAL: {
        // OnChildrenDrawn cleared this after the previous drawing, so it has to be set again
        // before the record is applied.
        m_pRecord->inUse = 1;
        // The node's position is read as a vector from the world origin: a node at (0, -5, 0)
        // shines along (0, -1, 0). How far away it stands makes no difference.
        float d[4] = {own[0], own[1], own[2], 0.0f};
        LwkNormalize4(m_pRecord->direction, d);
        TakeColours();
        LwkApplyParallelLight(m_pRecord);
        if (debug) {
            float identity[16];
            LwkMatrixIdentity(identity);
            env->SetWorldMatrix(identity);
            // The gizmo lies on the side the light comes from. For direction (0, -1, 0) the
            // diffuse line runs from (0, 50, 0) to (0, 40, 0), with the specular one 2 units
            // beside it in x.
            const float back[3] = {-m_pRecord->direction[0], -m_pRecord->direction[1], -m_pRecord->direction[2]};
            DirectionSegment(env, back, 50.0f, 40.0f, 0.0f, ColourOf(m_pDiffuse));
            DirectionSegment(env, back, 50.0f, 40.0f, 2.0f, ColourOf(m_pSpecular));
        }
        break;
    }
    case SGL_LIGHT_POINT: {
        m_pRecord->inUse = 1;
        m_pRecord->position[0] = own[0], m_pRecord->position[1] = own[1], m_pRecord->position[2] = own[2];
        m_pRecord->position[3] = 1.0f;
        TakeColours();
        m_pRecord->rangeStart = m_pParams[kRangeStart].GetFloat();
        m_pRecord->rangeEnd = m_pParams[kRangeEnd].GetFloat();
        LwkApplyPointLight(m_pRecord);
        if (debug) {
            // The rings are drawn around the node through its world matrix, then identity is put
            // back for what follows.
            env->SetWorldMatrix(m_pWorld);
            LwkDebugDrawSphereRings(m_pRecord->rangeStart, 32);
            LwkDebugDrawSphereRings(m_pRecord->rangeEnd, 16);
            float identity[16];
            LwkMatrixIdentity(identity);
            env->SetWorldMatrix(identity);
        }
        break;
    }
    default: { // spot
        m_pRecord->inUse = 1;
        float* p = m_pRecord->position;
        float* t = m_pRecord->target;
        if (m_pSpotPosition != nullptr) {
            std::memcpy(p, m_pSpotPosition->GetMatrix() + 12, 3 * sizeof(float));
        } else {
            LwkNormalize4(p, p);
        }
        if (m_pSpotTarget != nullptr) {
            std::memcpy(t, m_pSpotTarget->GetMatrix() + 12, 3 * sizeof(float));
        } else {
            LwkNormalize4(t, t);
        }
        // The matrix translations are offsets from the node: with the node at (10, 0, 0), an
        // offset of (0, 5, 0) gives (10, 5, 0). Only the position is added, so the node's rotation
        // and scale do not turn or stretch them.
        for (int i = 0; i < 3; ++i) {
            p[i] += own[i];
            t[i] += own[i];
        }
        std::memset(m_pRecord->diffuse, 0, sizeof m_pRecord->diffuse);
        std::memset(m_pRecord->specular, 0, sizeof m_pRecord->specular);
        m_pRecord->intensity = 0.0f;
        m_pRecord->rangeStart = 0.0f;
        m_pRecord->rangeEnd = 0.0f;
        LwkApplyLightToDevice(m_pRecord);
        if (debug) {
            if (m_pSpotPosition != nullptr) {
                LwkDebugDrawAxes(m_pSpotPosition->GetMatrix(), 10.0f);
            }
            if (m_pSpotTarget != nullptr) {
                LwkDebugDrawAxes(m_pSpotTarget->GetMatrix(), 10.0f);
            }
            const float up[3] = {0.0f, 1.0f, 0.0f};
            float view[16];
            LwkLookAt(view, p, t, up);
            LwkCamera* camera = env->GetCamera();
            LwkDebugDrawCamera(view, ColourOf(m_pDiffuse), camera != nullptr ? camera->GetFov() : 10922,
                               camera != nullptr ? camera->GetAspect() : 1.0f, 1.0f, 100.0f);
        }
        break;
    }
    }
}

// Clearing inUse and applying the record again switches the light off for nodes drawn later.
// m_pRecord is kept, so the next Draw can turn the same record on. An ambient node has no record
// and leaves at the first check.
void SglLight::OnChildrenDrawn(LwkSpangle*, LwkSpangleSortManager*, void*) {
    if (IsFailed() || m_pRecord == nullptr) {
        return;
    }
    if (m_pBlock->kind == SGL_LIGHT_DIRECTIONAL) {
        m_pRecord->inUse = 0;
        LwkApplyParallelLight(m_pRecord);
    } else if (m_pBlock->kind == SGL_LIGHT_POINT) {
        m_pRecord->inUse = 0;
        LwkApplyPointLight(m_pRecord);
    }
}

LwkSpangle* SglLight::Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                             const LwkSpangleCreateParams* params) {
    return new SglLight(parent, data, node, params);
}

// ---- fog ---------------------------------------------------------------------------------------

SglFog::SglFog(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
               const LwkSpangleCreateParams* params)
    : LwkSpangle(parent, data, node, params) {
    SetStateFlags(~uint32_t(LWK_SF_NO_CHILDREN_DRAWN), 0, 0);
    m_pMaterial = dynamic_cast<EscMaterial*>(FindEssence(ESC_MATERIAL_TYPE_ID, 0));
    m_pBlock = static_cast<const SglFogData*>(SglTypeData(this, sizeof(SglFogData)));
    if (m_pMaterial == nullptr || m_pBlock == nullptr) {
        SetFailed();
        return;
    }
    m_pParams = SglMakeParams(kFogParams);
    if (m_pParams == nullptr) {
        SetFailed();
        return;
    }
    m_pParams[0].SetFloat(m_pBlock->start);
    m_pParams[1].SetFloat(m_pBlock->end);
    m_pParams[2].SetFloat(m_pBlock->density);
    m_pParams[3].SetFloat(m_pBlock->fourth);
    SetParams(m_pParams, kFogParams);
    // Read before this node has drawn anything, so the destructor can bring back the colour from
    // before its own changes.
    if (LwkEnv* env = LwkGetEnv()) {
        m_clearColor = env->GetClearColor();
    }
}

SglFog::~SglFog() {
    LwkEnv* env = LwkGetEnv();
    // A node that did not fail has its block, material and parameters, all of which ApplyFog
    // reads. It therefore has to run before the parameters are freed below.
    if (!IsFailed() && env != nullptr) {
        if (m_pBlock->offWhenDestroyed != 0) {
            env->SetFogEnable(0);
        } else {
            ApplyFog();
        }
        if (m_pBlock->restoreClearColor != 0) {
            env->SetClearColor(m_clearColor);
        }
    }
    SetParams(nullptr, 0);
    SglFreeParams(m_pParams, kFogParams);
}

// Callers check the environment and IsFailed first; neither is tested here.
void SglFog::ApplyFog() {
    LwkEnv* env = LwkGetEnv();
    env->SetFogEnable(1);
    env->SetFogMode(m_pBlock->mode);
    env->SetFogColor(m_pMaterial->GetColor());
    env->SetFog(m_pParams[0].GetFloat(), m_pParams[1].GetFloat(), m_pParams[2].GetFloat(), m_pParams[3].GetFloat());
}

void SglFog::Update(LwkSpangle*) {
    if (!IsFailed()) {
        RunMomentums();
    }
}

void SglFog::Draw(LwkSpangle*, LwkSpangleSortManager*, void*) {
    LwkEnv* env = LwkGetEnv();
    if (IsFailed() || env == nullptr) {
        return;
    }
    // The order follows the fields of Saved, and the reading must come before ApplyFog overwrites
    // the values. Nested fog nodes unwind correctly this way: an inner node that finds start 10
    // puts 10 back, and the outer one then restores what it found itself.
    m_saved = {env->GetFogEnable(), env->GetFogMode(),    env->GetFogColor(), env->GetFogStart(),
               env->GetFogEnd(),    env->GetFogDensity(), env->GetFogFourth()};
    ApplyFog();
    // The clear colour is not part of m_saved, so it outlasts the children. The destructor resets
    // it when restoreClearColor is set.
    if (m_pBlock->replaceClearColor != 0) {
        env->SetClearColor(m_pMaterial->GetColor());
    }
}

void SglFog::OnChildrenDrawn(LwkSpangle*, LwkSpangleSortManager*, void*) {
    LwkEnv* env = LwkGetEnv();
    if (IsFailed() || env == nullptr) {
        return;
    }
    env->SetFogEnable(m_saved.enable);
    env->SetFogMode(m_saved.mode);
    env->SetFogColor(m_saved.colour);
    env->SetFog(m_saved.start, m_saved.end, m_saved.density, m_saved.fourth);
}

LwkSpangle* SglFog::Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                           const LwkSpangleCreateParams* params) {
    return new SglFog(parent, data, node, params);
}
