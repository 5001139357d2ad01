/*
 * Moves a pool of keyed particles in the plane of the screen and draws them as quads. Update steps
 * the particles kept by the base class and then flattens the live list into a table of sprite
 * records; Draw reads only that table, so it shows the state of the last Update. The constructor
 * sizes the table once for the largest possible number of records, and a block that does not fit
 * leaves the node failed, which Update and Draw test first.
 */
#include "spangle/sgl_2d_particle2.h"

#include "common/lwk_env.h"
#include "common/lwk_heap.h"
#include "common/lwk_math.h"
#include "common/lwk_primitive.h"
#include "kernel/lwk_draw_manager.h"
#include "kernel/lwk_sgl_dynamic.h"
#include "spangle/sgl_2d_particle.h"
#include "spangle/sgl_particle_common.h"

#include <climits>
#include <cstring>

Sgl2DParticle2::Sgl2DParticle2(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                               const LwkSpangleCreateParams* params)
    : SglParticle2Base(parent, data, node, params, true) {
    m_pBlock = static_cast<const Sgl2DParticle2Data*>(SglTypeData(this, sizeof(Sgl2DParticle2Data)));
    // The product is taken in 64 bits because the record capacity below is an int32: 65536
    // particles with 32767 children would need 2147483648 records, one more than INT32_MAX, and
    // the node fails.
    if (m_pBlock == nullptr || m_pBlock->maxCount < 0 || m_pBlock->childCount < 0 ||
        int64_t(m_pBlock->maxCount) * (int64_t(m_pBlock->childCount) + 1) > INT32_MAX) {
        m_pBlock = nullptr;
        SetFailed();
        return;
    }
    const Sgl2DParticle2Data& d = *m_pBlock;
    if (!Build(SglParticle2ConfigOf(d, d.bulge), d.maxCount)) {
        m_pBlock = nullptr;
        SetFailed();
        return;
    }
    // One record for the particle and one for each child: 100 particles with 3 children need 400.
    // A maxCount of 0 leaves the table null, which the test below does not count as a failure.
    m_recordCapacity = (d.childCount + 1) * d.maxCount;
    if (m_recordCapacity > 0) {
        m_pSprites = static_cast<LwkSpriteRecord*>(
            LwkAllocData(sizeof(LwkSpriteRecord) * size_t(m_recordCapacity), 0, __FILE__, __LINE__));
    }
    m_pPrimitive = new LwkSglDynamicPrimitive(this);
    if ((m_recordCapacity > 0 && m_pSprites == nullptr) || m_pPrimitive == nullptr || m_pPrimitive->IsFailed()) {
        m_pBlock = nullptr;
        SetFailed();
        return;
    }
    // The child offsets of each pool slot, keyed with the construction key.
    for (int32_t p = 0; p < m_poolCapacity; ++p) {
        for (int32_t c = 0; c < d.childCount; ++c) {
            float* o = m_pItems[p].childOffsets + 3 * c;
            // Child c of slot p draws with the indices p + c + 1 to p + c + 3, so slot 0 child 1
            // and slot 1 child 0 both pass 2, 3 and 4. Update replaces m_key later, but the
            // offsets are not drawn again there.
            o[2] = Keyed(d.childOffsetMin[2], d.childOffsetMax[2], m_key, p + c + 3);
            o[1] = Keyed(d.childOffsetMin[1], d.childOffsetMax[1], m_key, p + c + 2);
            o[0] = Keyed(d.childOffsetMin[0], d.childOffsetMax[0], m_key, p + c + 1);
        }
    }
    // Must stay last: the updates write sprite records, so the table and the child offsets have to
    // exist. Update ignores its parent argument, hence the null.
    if (d.preRunFrames > 0) {
        SetTimeStep(1.0f);
        for (int32_t f = 0; f < d.preRunFrames; ++f) {
            Update(nullptr);
        }
    }
}

Sgl2DParticle2::~Sgl2DParticle2() {
    SglFreeBlock(m_pSprites);
    delete m_pPrimitive;
}

LwkSpangle* Sgl2DParticle2::Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                                   const LwkSpangleCreateParams* params) {
    return new Sgl2DParticle2(parent, data, node, params);
}

void Sgl2DParticle2::Update(LwkSpangle*) {
    if (IsFailed()) {
        return;
    }
    UpdateWorldMatrix();
    RunMomentums();
    m_key = CurrentKey();
    // The dead go first so that they are neither moved nor recorded. The records are built after
    // emission, so new particles are drawn from their first update, and m_age still holds the age
    // at the start of the step until the end.
    RemoveDead();
    const float s = GetTimeStep();
    MoveAll(s, nullptr);
    Emit(s, false);
    BuildRecords();
    m_age += s;
}

void Sgl2DParticle2::StartPosition(SglParticle2Item* p, int32_t k, int32_t, int32_t) {
    const Sgl2DParticle2Data& d = *m_pBlock;
    float* out = p->start;
    out[0] = out[1] = out[2] = 0.0f;
    switch (d.emitShape) {
    // A rectangle centred on the origin, with radiusMax as its full width and radiusMin as its
    // full height: a radiusMax of 100 gives x from -50 to 50.
    case 2:
        out[0] = Keyed(0.0f, d.radiusMax, k, 7) - d.radiusMax / 2.0f;
        out[1] = Keyed(0.0f, d.radiusMin, k, 8) - d.radiusMin / 2.0f;
        break;
    case 3: {
        float r = Keyed(d.radiusMin, d.radiusMax, k, 10);
        int32_t a = KeyedI(0, 0xFFFF, k, 11);
        out[0] = LwkCos16(a) * r;
        out[1] = LwkSin16(a) * r;
        break;
    }
    // z is still 0 here, so the unit vector lies in the plane and its scaled length is the whole
    // radius.
    case 6: {
        out[0] = Keyed(-1.0f, 1.0f, k, 7);
        out[1] = Keyed(-1.0f, 1.0f, k, 8);
        SglUnit3(out);
        float r = Keyed(d.radiusMin, d.radiusMax, k, 10);
        out[0] *= r, out[1] *= r;
        break;
    }
    case 10:
        if (m_pEmitTable != nullptr && m_emitTableCount > 0) {
            out[0] = Keyed(-1.0f, 1.0f, k, 7);
            out[1] = Keyed(-1.0f, 1.0f, k, 8);
            out[2] = Keyed(-1.0f, 1.0f, k, 9);
            SglUnit3(out);
            float r = Keyed(d.radiusMin, d.radiusMax, k, 10);
            // Rows of four floats taken in turn by the emission count: with 3 rows, emission 7
            // uses row 1.
            const float* e = m_pEmitTable + 4 * (m_emitted % m_emitTableCount);
            for (int a = 0; a < 3; ++a) {
                out[a] = out[a] * r + e[a];
            }
        }
        break;
    default:
        break;
    }
    // Replaces whatever z the shape computed; a shape without a case starts at (0, 0, -1).
    out[2] = -1.0f;
}

// Only x and y of the motion set the angle. With faceMotion at 0 the answer is INT32_MIN instead
// of an angle.
int32_t Sgl2DParticle2::MotionAngle(const float*, const float* motion) {
    return m_pBlock->faceMotion != 0 ? Sgl2DMotionAngle(motion[0], motion[1]) : INT32_MIN;
}

void Sgl2DParticle2::BuildRecords() {
    const Sgl2DParticle2Data& d = *m_pBlock;
    m_recordCount = 0;
    for (SglParticle2Item* p = m_pLive; p != nullptr && m_recordCount < m_recordCapacity; p = p->next) {
        LwkSpriteRecord r{p->position[0], p->position[1], p->position[2], p->colour, p->width, p->height,
                          p->window[0], p->window[1], p->window[2], p->window[3], p->angle};
        m_pSprites[m_recordCount++] = r;
        for (int32_t c = 0; c < d.childCount && m_recordCount < m_recordCapacity; ++c) {
            // A child copies colour, size, window and angle from its particle and differs only in
            // x and y; the z of its offset is not added.
            LwkSpriteRecord child = r;
            child.x += p->childOffsets[3 * c];
            child.y += p->childOffsets[3 * c + 1];
            m_pSprites[m_recordCount++] = child;
        }
    }
}

void Sgl2DParticle2::Draw(LwkSpangle*, LwkSpangleSortManager* sort, void*) {
    if (IsFailed() || m_recordCount == 0) {
        return;
    }
    const Sgl2DParticle2Data& d = *m_pBlock;
    LwkEnv* env = LwkGetEnv();
    // Six vertices for each record, so 10 records ask for 60. When Begin refuses, End is not
    // called either.
    if (!m_pPrimitive->Begin(sort, LWK_VERTEX_PCT, uint32_t(m_verticesPerSprite * m_recordCount), 2,
                             LWK_PRIM_TRIANGLE_LIST, nullptr, 0)) {
        return;
    }
    const bool world = d.space != 2 && d.emitShape != 6;
    LwkDynamicPrimitive* primitive = m_pPrimitive->GetPrimitive();
    for (int32_t i = 0; i < m_recordCount; ++i) {
        const LwkSpriteRecord& r = m_pSprites[i];
        float c[3] = {r.x, r.y, r.z};
        if (world) {
            // Reads x, y and z as an array of three floats, so these members must stay adjacent
            // and in this order in LwkSpriteRecord.
            SglTransformPoint(m_pWorld, &r.x, c);
        }
        if (env != nullptr) {
            float v[3];
            SglTransformPoint(env->GetViewMatrix(), c, v);
            c[0] = v[0], c[1] = v[1], c[2] = v[2];
        }
        // Only the centre has been transformed; width, height and angle come from the record
        // unchanged by the world and view matrices.
        SglAddScreenSprite(primitive, c, r);
    }
    m_pPrimitive->End();
}
