/*
 * Puts a spangle into another frame of reference by rewriting its world matrix, and reports
 * through `changed` when the accumulator was altered too. MomCoordinate picks one entry at
 * construction and Apply branches on its kind: a bind or freeze is made once and marked
 * LWK_MOMENTUM_DONE, while the camera kinds run again on each call. MomDimensionConvert has no
 * such end state and converts the current position each time. Both can hand the rotation from the
 * world matrix to the accumulator through MoveOrientation.
 */
#include "behaviour/mom_coordinate.h"

#include "common/lwk_camera.h"
#include "common/lwk_env.h"
#include "common/lwk_math.h"
#include "kernel/lwk_spangle.h"

#include <cstring>

namespace {

// Elements 0-11 of `from` into `to`, and `from`'s rotation reset to the identity's.
void MoveOrientation(float* from, float* to) {
    std::memcpy(to, from, 12 * sizeof(float));
    std::memcpy(from, LWK_IDENTITY_MATRIX, 12 * sizeof(float));
    // Elements 12 to 14 are untouched on both sides, so each matrix keeps its own translation.
    from[15] = 1.0f;
}

} // namespace

// ---- binding ---------------------------------------------------------------------------------

MomCoordinate::MomCoordinate(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                             int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_pEntry(nullptr), m_pName(nullptr) {
    SetTag(LWK_TAG('M', 'C', 'D', 'S'));
    const auto* p = static_cast<const MomCoordinateParams*>(CheckParams(sizeof(MomCoordinateParams)));
    if (p == nullptr) {
        return;
    }
    // The instance number selects the entry only when there are several instances, and one past
    // the end falls back to entry 0. With 3 entries, instance 2 takes entry 2 and instance 3 takes
    // entry 0.
    const int32_t count = spangle->GetParamC();
    const int32_t index = count > 1 && spangle->GetParamD() < p->entryCount ? spangle->GetParamD() : 0;
    const MomCoordinateEntry* entries = p->entries.get();
    // An empty list fails here, since index 0 is not below an entryCount of 0; a negative instance
    // number fails too.
    if (index < 0 || index >= p->entryCount ||
        !ContainsArray(entries, p->entryCount, sizeof(MomCoordinateEntry))) {
        SetFailed();
        return;
    }
    m_pEntry = &entries[index];
    if (m_pEntry->kind == MOM_COORD_ATTACHMENT && m_pEntry->attachIndex < 0 &&
        m_pEntry->name.get() != nullptr) {
        m_pName = CheckText(m_pEntry->name.get());
        if (m_pName == nullptr) {
            SetFailed();
            return;
        }
        // An empty name counts as none, so Bind follows the target as a whole and looks up no
        // attachment point.
        if (m_pName[0] == '\0') {
            m_pName = nullptr;
        }
    }
}

LwkMomentum* MomCoordinate::Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                                   int32_t essenceCount) {
    return new MomCoordinate(spangle, record, essences, essenceCount);
}

// Copies the target's matrix once and records the binding. `mode` is 0 for a plain bind, 1 for an
// attachment when the spangle has no world matrix, and 2 when the attachment's transform was
// fetched into the accumulator. If the target or the spangle's node is not there yet, it returns
// without LWK_MOMENTUM_DONE, so the next Apply tries again.
void MomCoordinate::Bind(LwkSpangle* spangle, float* accumulator, int32_t* changed) {
    const MomCoordinateEntry& e = *m_pEntry;
    LwkSpangle* root = spangle->GetRoot();
    LwkSpangle* target = root != nullptr ? root->FindByNodeId(int32_t(e.nodeId)) : nullptr;
    if (target == nullptr || spangle->GetNode() == nullptr) {
        return; // again next frame
    }
    spangle->SetCoordinateParent(target);
    float* world = spangle->GetWorldMatrix();
    const float* targetWorld = target->GetWorldMatrix();
    int32_t mode = 0;
    int32_t index = -1;
    if (e.kind == MOM_COORD_ATTACHMENT) {
        index = e.attachIndex;
        if (world == nullptr) {
            mode = 1;
        } else if (index >= 0 || m_pName != nullptr) {
            mode = 2;
            if (index >= 0) {
                target->GetCoordinateByIndex(accumulator, accumulator, index);
            } else {
                target->GetCoordinateByKey(accumulator, accumulator, m_pName);
            }
            *changed = 1;
        }
    }
    if (world != nullptr) {
        // This overwrites the whole matrix, so the attachment can only be multiplied in
        // afterwards. A target without a world matrix counts as the identity.
        std::memcpy(world, targetWorld != nullptr ? targetWorld : LWK_IDENTITY_MATRIX, 16 * sizeof(float));
        if (mode == 2) {
            LwkMatrixPreMultiply(world, accumulator);
        }
        // Comes after the attachment is applied, so the rotation moved out is that of target and
        // attachment combined.
        if (e.translationOnly == 1) {
            MoveOrientation(world, accumulator);
            *changed = 1;
        }
    }
    if (e.kind == MOM_COORD_ATTACHMENT) {
        spangle->SetCoordinate(mode, int32_t(e.translationOnly), index);
    } else {
        spangle->SetCoordinate(0, 0, -1);
    }
    AddFlags(LWK_MOMENTUM_DONE);
}

void MomCoordinate::Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) {
    LwkEnv* env = LwkGetEnv();
    if ((GetFlags() & LWK_MOMENTUM_DONE) != 0 || env == nullptr) {
        return;
    }
    switch (m_pEntry->kind) {
    case MOM_COORD_BIND:
    case MOM_COORD_ATTACHMENT:
        Bind(spangle, accumulator, changed);
        break;
    case MOM_COORD_CAMERA_TARGET:
    case MOM_COORD_CAMERA_POSITION: {
        LwkCamera* camera = env->GetCamera();
        if (camera == nullptr) {
            return;
        }
        float v[4];
        if (m_pEntry->kind == MOM_COORD_CAMERA_POSITION) {
            camera->GetPosition(v);
        } else {
            camera->GetTarget(v);
        }
        spangle->FreezeWorldMatrix();
        // Starting from the identity drops any rotation or scale the world matrix had; only the
        // camera point remains.
        float m[16];
        LwkMatrixIdentity(m);
        m[12] = v[0];
        m[13] = v[1];
        m[14] = v[2];
        spangle->SetWorldMatrix(m);
        LwkMatrixPreTranslate(accumulator, v);
        *changed = 1;
        break;
    }
    case MOM_COORD_FREEZE:
        spangle->FreezeWorldMatrix();
        AddFlags(LWK_MOMENTUM_DONE);
        break;
    default:
        break;
    }
}

// ---- screen and world ------------------------------------------------------------------------

MomDimensionConvert::MomDimensionConvert(LwkSpangle* spangle, const LwkSglBehaviour* record,
                                         LwkEssence** essences, int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_pParams(nullptr) {
    SetTag(LWK_TAG('M', 'D', 'C', 'R'));
    // Asks for the 9 bytes the data holds, not the padded sizeof of 12, which would refuse a
    // record ending right at the table's edge.
    m_pParams = static_cast<const MomDimensionConvertParams*>(CheckParams(MOM_DIMENSION_CONVERT_BYTES));
}

LwkMomentum* MomDimensionConvert::Create(LwkSpangle* spangle, const LwkSglBehaviour* record,
                                         LwkEssence** essences, int32_t essenceCount) {
    return new MomDimensionConvert(spangle, record, essences, essenceCount);
}

void MomDimensionConvert::Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) {
    float* world = spangle->GetWorldMatrix();
    LwkEnv* env = LwkGetEnv();
    if (world == nullptr || env == nullptr) {
        return;
    }
    const float p[3] = {world[12], world[13], world[14]};
    float out[3];
    if (m_pParams->direction != 0) {
        float w[3] = {p[0], p[1], p[2]};
        env->ScreenToWorld(w, p);
        float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        if (env->GetCamera() != nullptr) {
            env->GetCamera()->GetPosition(c);
        }
        // Walks `depth` units from the camera along the ray through the point. With the camera at
        // z = 10, the point at z = 4 and depth 5, d goes from -6 to -1 and the result is z = 5. A
        // zero-length ray skips the division and gives the camera position.
        float d[3] = {w[0] - c[0], w[1] - c[1], w[2] - c[2]};
        const float sq = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        if (sq != 0.0f && sq != 1.0f) {
            const float inv = 1.0f / LwkSqrtF(sq);
            d[0] *= inv;
            d[1] *= inv;
            d[2] *= inv;
        }
        for (int i = 0; i < 3; ++i) {
            out[i] = c[i] + d[i] * m_pParams->depth;
        }
    } else {
        // A sphere of radius 0 is a single point, so the visibility test serves as a projection
        // here and its verdict is ignored.
        float x = 0.0f;
        float y = 0.0f;
        env->IsSphereVisible(p, 0.0f, &x, &y);
        out[0] = x;
        out[1] = y;
        out[2] = -1.0f;
    }
    if ((m_pParams->flags & 1u) != 0) {
        MoveOrientation(world, accumulator);
    }
    // The accumulator's translation is replaced by the step taken, not added to: moving x from 3
    // to 10 stores 10 in world and 7 in the accumulator.
    for (int i = 0; i < 3; ++i) {
        world[12 + i] = out[i];
        accumulator[12 + i] = out[i] - p[i];
    }
    world[15] = 1.0f;
    accumulator[15] = 1.0f;
    *changed = 1;
}
