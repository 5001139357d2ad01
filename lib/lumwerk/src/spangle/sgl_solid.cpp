/*
 * Builds one of six bodies (sphere, box, crystal, cylinder, ring, cone) from a node's parameter
 * block at creation, then keeps its colours and texture coordinates in step with the node's
 * material and texture. The constructor picks a builder by shape; the builder checks its sizes,
 * lets MakePrimitive choose the vertex format and writes through an accessor that hides that
 * format. Update calls Refresh, which touches vertices only when a change flag is raised and
 * leaves positions and normals as built. The cylinder and ring builders store m_divisions before
 * calling their UV writers, which Refresh calls again later with the texture window.
 */
#include "spangle/sgl_solid.h"

#include "common/esc_material.h"
#include "common/esc_texture.h"
#include "common/lwk_device.h"
#include "common/lwk_math.h"
#include "common/lwk_primitive.h"
#include "kernel/lwk_sgl_primitive.h"
#include "spangle/sgl_particle_common.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Bodies are built once; no loaded size may make more vertices than this.
constexpr int32_t kMaxSolidVertices = 1 << 20;
constexpr float kThird = 0.33333334f;

// A count from a float size field: truncated, -1 for NaN and values no body can use.
int32_t Count(float f) {
    return f > -1.0f && f < float(kMaxSolidVertices) ? int32_t(f) : -1;
}

// Scales v to unit length in place. A zero vector is left as it is, which avoids a division by
// zero but means the caller can get a zero normal back, for instance from a sphere of radius 0.
void Normalise(float* v) {
    const float q = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (q != 0.0f && q != 1.0f) {
        const float l = std::sqrt(q);
        v[0] /= l, v[1] /= l, v[2] /= l;
    }
}

// Brings a ring's inner texture radius into [0, 0.5]: whole units are added while it is below 0,
// halves taken off while it is above 0.5.
float FoldRadius(float h) {
    if (!std::isfinite(h)) {
        return 0.0f;
    }
    if (h < 0.0f) {
        h += std::ceil(-h);
    }
    if (h > 0.5f) {
        h -= 0.5f * std::ceil((h - 0.5f) / 0.5f);
    }
    return h;
}

} // namespace

// Allocates the primitive and wraps the accessor that matches its format, so that the builders can
// write every format through one base type. Each failure leaves through SetFailed, which
// MakePrimitive checks before any vertex is written.
_sglSolidPrimitive::_sglSolidPrimitive(LwkSpangle* spangle, uint32_t format, uint32_t vertexCount, uint32_t kind) {
    // The switch below sends everything it doesn't name to the PNCT case, so a format outside the
    // range has to be stopped here.
    if (format < LWK_VERTEX_PT || format > LWK_VERTEX_PNCT) {
        SetFailed();
        return;
    }
    m_pPrimitive = new LwkSglPrimitive(spangle, format, vertexCount, kind, 0);
    LwkPrimitive* p = m_pPrimitive != nullptr && !m_pPrimitive->IsFailed() ? m_pPrimitive->GetPrimitive() : nullptr;
    if (p == nullptr) {
        SetFailed();
        return;
    }
    switch (format) {
    case LWK_VERTEX_PT:
        if (LwkVertexAccessorPT* a = p->GetAccessorPT()) {
            m_pAccessor = new _sglSolidVertexAccessorPT(a);
        }
        break;
    case LWK_VERTEX_PCT:
        if (LwkVertexAccessorPCT* a = p->GetAccessorPCT()) {
            m_pAccessor = new _sglSolidVertexAccessorPCT(a);
        }
        break;
    case LWK_VERTEX_PNT:
        if (LwkVertexAccessorPNT* a = p->GetAccessorPNT()) {
            m_pAccessor = new _sglSolidVertexAccessorPNT(a);
        }
        break;
    default:
        if (LwkVertexAccessorPNCT* a = p->GetAccessorPNCT()) {
            m_pAccessor = new _sglSolidVertexAccessorPNCT(a);
        }
        break;
    }
    if (m_pAccessor == nullptr) {
        SetFailed();
    }
}

_sglSolidPrimitive::~_sglSolidPrimitive() {
    // The wrapper was made around an accessor taken from the primitive, so it goes first.
    delete m_pAccessor;
    delete m_pPrimitive;
}

// Needs a material, a texture and a parameter block, and then a successful build; otherwise the
// node is marked failed and Update does nothing.
SglSolid::SglSolid(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                   const LwkSpangleCreateParams* params)
    : LwkSpangle(parent, data, node, params) {
    m_pWorld = SglMakeWorldMatrix();
    if (m_pWorld == nullptr) {
        SetFailed();
        return;
    }
    SetWorldMatrixStorage(m_pWorld);
    // The cast gives null for an essence of another class, so the check below covers both a
    // missing and a mistyped one.
    m_pMaterial = dynamic_cast<EscMaterial*>(FindEssence(ESC_MATERIAL_TYPE_ID, 0));
    m_pTexture = dynamic_cast<EscTexture*>(FindEssence(ESC_TEXTURE_TYPE_ID, 0));
    m_pBlock = static_cast<const SglSolidData*>(SglTypeData(this, sizeof(SglSolidData)));
    if (m_pMaterial == nullptr || m_pTexture == nullptr || m_pBlock == nullptr) {
        SetFailed();
        return;
    }
    bool built = false;
    switch (m_pBlock->shape) {
    case 0:
        built = BuildSphere();
        break;
    case 1:
        built = BuildBox();
        break;
    case 2:
        built = BuildCrystal();
        break;
    case 3:
        built = BuildCylinder();
        break;
    case 4:
        built = BuildRing();
        break;
    case 5:
        built = BuildCone();
        break;
    default:
        break;
    }
    // A builder can fail before or after it has made m_pSolid. Deleting and clearing it here lets
    // Draw and AddToBatch rely on a plain null test, and the counts go back to 0 with it.
    if (!built) {
        delete m_pSolid;
        m_pSolid = nullptr;
        m_vertexCount = 0;
        m_batch = 0;
        SetFailed();
        return;
    }
    // Follows the finished vertex writes; Update makes the same call after each Refresh that
    // reports a change.
    m_pSolid->GetStaticPrimitive()->GetPrimitive()->Reserved14();
}

SglSolid::~SglSolid() {
    // The base class still holds the matrix pointer and its destructor runs after this body, so
    // the pointer is taken away before the block is freed.
    SetWorldMatrixStorage(nullptr);
    SglFreeBlock(m_pWorld);
    delete m_pSolid;
}

LwkSpangle* SglSolid::Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                             const LwkSpangleCreateParams* params) {
    return new SglSolid(parent, data, node, params);
}

// Chooses the format from two questions: lighting mode 6 adds normals, and the caller's flag adds
// a colour per vertex. With both it is PNCT, with neither PT. Builders write normals and colours
// through the accessor whatever the format. On failure m_pSolid may be left allocated; the
// constructor deletes it. m_vertexCount is set only on success.
bool SglSolid::MakePrimitive(bool perVertexColours, uint32_t vertexCount, uint32_t kind) {
    const bool normals = m_pBlock->lighting == 6;
    const uint32_t format = perVertexColours ? (normals ? LWK_VERTEX_PNCT : LWK_VERTEX_PCT)
                                             : (normals ? LWK_VERTEX_PNT : LWK_VERTEX_PT);
    m_pSolid = new _sglSolidPrimitive(this, format, vertexCount, kind);
    if (m_pSolid == nullptr || m_pSolid->IsFailed()) {
        return false;
    }
    m_vertexCount = int32_t(vertexCount);
    return true;
}

// Builds m vertical slices of 2 x n vertices each: a pole, n - 1 pairs on the slice's two edges,
// and the other pole. The slices run alternately down and up, so each ends at the pole where the
// next begins, and the repeated pole joins them into one triangle strip through triangles of no
// area.
bool SglSolid::BuildSphere() {
    const SglSolidData& d = *m_pBlock;
    const float R = d.size0;
    const int32_t n = Count(d.size1), m = Count(d.size2);
    // The product is taken in 64 bits because n and m can each come close to 2^20: 65536 x 65536 x
    // 2 is 2^33, which would wrap to 0 in 32 bits and pass. As an example, 1000 by 1000 needs
    // 2000000 vertices and is refused, the limit being 1048576.
    if (n < 1 || m < 1 || int64_t(2) * n * m > kMaxSolidVertices) {
        return false;
    }
    if (!MakePrimitive(false, uint32_t(2 * n * m), 1)) {
        return false;
    }
    m_builderValue = 2 * n;
    _sglSolidVertexAccessorBase* a = m_pSolid->GetAccessor();
    const int32_t A = LwkDegreesToAngle16(180.0f / float(n));
    const int32_t B = LwkDegreesToAngle16(360.0f / float(m));
    int32_t p = 0;
    float u0 = 0.0f;
    const float du = 1.0f / float(m), dv = 1.0f / float(n);
    for (int32_t s = 0; s < m; ++s) {
        const int32_t q = (p + B) & 0xFFFF;
        const float u1 = u0 + du, uc = u0 + 0.5f * du;
        const float sp = LwkSin16(p), cp = LwkCos16(p), sq = LwkSin16(q), cq = LwkCos16(q);
        uint32_t v = uint32_t(2 * n * s);
        // Even slices run from the top pole to the bottom one, odd slices back up. The poles take
        // the u in the middle of the slice, since both edges meet there.
        const bool down = (s & 1) == 0;
        const float poleY = down ? R : -R, poleN = down ? 1.0f : -1.0f;
        a->SetPositionNormalUV(v++, 0.0f, poleY, 0.0f, 0.0f, poleN, 0.0f, uc, down ? 0.0f : 1.0f);
        int32_t angle = 0;
        float tv = 0.0f;
        for (int32_t k = 1; k < n; ++k) {
            float rr, y, tex;
            if (down) {
                angle = (angle + A) & 0xFFFF;
                tv += dv;
                rr = LwkSin16(angle) * R;
                y = LwkCos16(angle) * R;
                tex = tv;
            } else {
                // Going up, the angle counts backwards from 0 and both results are negated: at -A
                // the radius is sin(A) x R and the height -cos(A) x R, the first ring above the
                // bottom pole.
                angle = (angle - A) & 0xFFFF;
                tv += dv;
                y = -LwkCos16(angle) * R;
                rr = -LwkSin16(angle) * R;
                tex = 1.0f - tv;
            }
            float first[3] = {sp * rr, y, cp * rr}, second[3] = {sq * rr, y, cq * rr};
            float fu = u0, su = u1;
            // Running upwards would turn the triangles over, so the two edges change places,
            // together with their u values, to keep the same winding as the downward slices.
            if (!down) {
                std::swap(first, second);
                std::swap(fu, su);
            }
            for (int e = 0; e < 2; ++e) {
                const float* pos = e == 0 ? first : second;
                // On a sphere around the origin the direction of the position is also the normal.
                float nrm[3] = {pos[0], pos[1], pos[2]};
                Normalise(nrm);
                a->SetPositionNormalUV(v++, pos[0], pos[1], pos[2], nrm[0], nrm[1], nrm[2], e == 0 ? fu : su, tex);
            }
        }
        a->SetPositionNormalUV(v, 0.0f, -poleY, 0.0f, 0.0f, -poleN, 0.0f, uc, down ? 1.0f : 0.0f);
        p = q;
        u0 += du;
    }
    a->SetAllColors(0xFFFFFFFFu);
    return true;
}

// Gives each face its own cell of the texture: the whole of it in layout 0, a third by a third in
// layout 1, a quarter by a quarter in layout 2. Face 4 in layout 1 starts at (1/3, 1/3); face 5 in
// layout 2 starts at (0.25, 0.25). An unknown layout has cell size 0, which puts every corner at
// (0, 0).
void SglSolid::WriteBoxUV() {
    _sglSolidVertexAccessorBase* a = m_pSolid->GetAccessor();
    const int32_t layout = m_pBlock->uvLayout;
    // Must keep the corner order of the faces table in BuildBox: two triangles that share the
    // second and third corner.
    const float corner[6][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int f = 0; f < 6; ++f) {
        float cu = 0.0f, cv = 0.0f, cell = 1.0f;
        if (layout == 1) {
            cell = kThird, cu = float(f % 3) / 3.0f, cv = float(f / 3) / 3.0f;
        } else if (layout == 2) {
            cell = 0.25f, cu = float(f & 3) / 4.0f, cv = float(f >> 2) / 4.0f;
        } else if (layout != 0) {
            cell = 0.0f;
        }
        for (int c = 0; c < 6; ++c) {
            a->SetUV(uint32_t(6 * f + c), cu + corner[c][0] * cell, cv + corner[c][1] * cell);
        }
    }
}

bool SglSolid::BuildBox() {
    // Six faces of two triangles, with no vertex shared between faces, so that each face can have
    // its own flat normal and texture cell.
    if (!MakePrimitive(false, 36, 0)) {
        return false;
    }
    m_builderValue = 4;
    m_batch = 1;
    // The sizes are full edge lengths and the box is centred on the origin, hence the halves.
    const float x = m_pBlock->size0 / 2, y = m_pBlock->size1 / 2, z = m_pBlock->size2 / 2;
    const float faces[6][6][3] = {
        {{-x, y, -z}, {-x, y, z}, {x, y, -z}, {x, y, -z}, {-x, y, z}, {x, y, z}},
        {{-x, y, z}, {-x, -y, z}, {x, y, z}, {x, y, z}, {-x, -y, z}, {x, -y, z}},
        {{-x, -y, z}, {-x, -y, -z}, {x, -y, z}, {x, -y, z}, {-x, -y, -z}, {x, -y, -z}},
        {{-x, y, -z}, {-x, -y, -z}, {-x, y, z}, {-x, y, z}, {-x, -y, -z}, {-x, -y, z}},
        {{x, y, -z}, {x, -y, -z}, {-x, y, -z}, {-x, y, -z}, {x, -y, -z}, {-x, -y, -z}},
        {{x, y, z}, {x, -y, z}, {x, y, -z}, {x, y, -z}, {x, -y, z}, {x, -y, -z}},
    };
    const float normals[6][3] = {{0, 1, 0}, {0, 0, 1}, {0, -1, 0}, {-1, 0, 0}, {0, 0, -1}, {1, 0, 0}};
    _sglSolidVertexAccessorBase* a = m_pSolid->GetAccessor();
    for (int f = 0; f < 6; ++f) {
        for (int c = 0; c < 6; ++c) {
            const float* p = faces[f][c];
            a->SetPositionNormal(uint32_t(6 * f + c), p[0], p[1], p[2], normals[f][0], normals[f][1], normals[f][2]);
        }
    }
    WriteBoxUV();
    a->SetAllColors(0xFFFFFFFFu);
    return true;
}

// Builds a cone-like body with a flat base of irregular corners and one triangular facet per side.
// The base is a fan of n - 2 triangles and the sides are n more, 6 x n - 6 vertices in all: 5
// sides give 9 + 15 = 24.
bool SglSolid::BuildCrystal() {
    const SglSolidData& d = *m_pBlock;
    // Six vertices a side must stay within the body limit.
    if (d.extraSides > kMaxSolidVertices / 6 - 3) {
        return false;
    }
    // A negative field asks for a random number of sides; otherwise it counts the sides beyond the
    // minimum of 3.
    const int32_t n = d.extraSides < 0 ? LwkRandomRangeI(3, 5) : d.extraSides + 3;
    const float R = d.size0;
    const float H = LwkRandomRangeF(d.size1, d.size2);
    if (!MakePrimitive(false, uint32_t(6 * n - 6), 0)) {
        return false;
    }
    m_builderValue = 3;
    m_batch = 1;
    _sglSolidVertexAccessorBase* a = m_pSolid->GetAccessor();
    // Each corner may move forward by up to 0.6 of its share of the turn, less than a whole share,
    // so the corners keep their order. With 5 sides the share is 72 degrees and the shift at most
    // 43.2.
    const float w = 360.0f / float(n), j = 0.6f * w;
    // Index of the vertex where base corner k is first written. The first triangle holds corners 0
    // to 2; each later corner ends a triangle of its own, so corner 3 is vertex 5 and corner 4 is
    // vertex 8.
    auto corner = [&](int32_t k) { return uint32_t(k < 3 ? k : 3 * (k - 2) + 2); };
    for (int32_t k = 0; k < n; ++k) {
        (void)LwkRandomF(j); // decides a wrap past a full turn, which k x w + j never reaches
        const int32_t angle = LwkDegreesToAngle16(float(k) * w + LwkRandomF(j));
        const float rr = d.radiusMin < 0.0f ? R : LwkRandomRangeF(d.radiusMin, R);
        const float c = LwkCos16(angle), s = LwkSin16(angle);
        const float scale = R != 0.0f ? rr / R : 0.0f;
        // Starts the next fan triangle from corner 0 and the previous corner. Both were completed
        // in earlier passes, so the copies carry finished positions, normals and texture
        // coordinates.
        if (k >= 3) {
            a->CopyVertex(corner(k) - 2, 0);
            a->CopyVertex(corner(k) - 1, corner(k - 1));
        }
        // The base is mapped to a disc of radius 0.25 around (0.25, 0.75), in the lower half of
        // the texture; the sides use the upper half. A corner pulled in to half the radius is
        // pulled in to half the disc as well.
        a->SetPositionNormalUV(corner(k), c * rr, -H / 2, s * rr, 0.0f, -1.0f, 0.0f, c * scale * 0.25f + 0.25f,
                               s * scale * 0.25f + 0.75f);
    }
    uint32_t v = uint32_t(3 * n - 6);
    float su = 0.0f;
    const float step = 1.0f / float(n);
    for (int32_t e = 0; e < n; ++e) {
        // Corners are read back from the base instead of being computed again, because their angle
        // and radius were random. The modulo joins the last side to corner 0.
        const uint32_t p1 = corner(e), p2 = corner((e + 1) % n);
        const float x1 = a->GetX(p1), z1 = a->GetZ(p1), x2 = a->GetX(p2), z2 = a->GetZ(p2);
        a->SetPositionXYZ(v, 0.0f, H / 2, 0.0f);
        a->CopyVertex(v + 1, p1);
        a->CopyVertex(v + 2, p2);
        float nrm[3] = {H * (z1 - z2), x2 * z1 - x1 * z2, H * (x2 - x1)};
        Normalise(nrm);
        for (uint32_t i = 0; i < 3; ++i) {
            a->SetNormalXYZ(v + i, nrm[0], nrm[1], nrm[2]);
        }
        // The copied vertices still hold the base's texture coordinates, so all three are written
        // anew: the tip at the middle of the top edge, the lower corners along v = 0.5.
        a->SetUV(v, 0.5f, 0.0f);
        a->SetUV(v + 1, su, 0.5f);
        a->SetUV(v + 2, su + step, 0.5f);
        su += step;
        v += 3;
    }
    a->SetAllColors(0xFFFFFFFFu);
    return true;
}

// Builds the wall as a triangle list of 6 vertices per division and, with caps, adds 6 more per
// division after the whole wall. Texture coordinates come last, from WriteCylinderUV, which needs
// m_divisions.
bool SglSolid::BuildCylinder() {
    const SglSolidData& d = *m_pBlock;
    const int32_t n = Count(d.size2);
    const bool caps = (d.caps & 1) != 0;
    // Counts 12 vertices per division even without caps, so the limit on n doesn't depend on the
    // flag.
    if (n < 1 || int64_t(n) * 12 > kMaxSolidVertices) {
        return false;
    }
    if (!MakePrimitive(true, uint32_t(caps ? 12 * n : 6 * n), 0)) {
        return false;
    }
    m_divisions = n;
    m_builderValue = 3;
    const float R = d.size0, h = d.size1 / 2;
    // The alphas go in the top byte over white, so 0x80 gives 0x80FFFFFF. Both values are kept
    // because Refresh blends the material colour with them, not with what the vertices hold at the
    // time.
    m_upper = (uint32_t(d.alphaTop) << 24) | 0x00FFFFFFu;
    m_lower = (uint32_t(d.alphaBottom) << 24) | 0x00FFFFFFu;
    const int32_t A = LwkDegreesToAngle16(360.0f / float(n));
    _sglSolidVertexAccessorBase* a = m_pSolid->GetAccessor();
    auto edge = [&](int32_t k, float* e) {
        // The first and the last edge use the same exact point. A 16-bit angle step can't always
        // add up to a full turn (65536 isn't divisible by 7), and the wall would otherwise not
        // close.
        if (k == 0 || k == n) {
            e[0] = 0.0f, e[1] = R;
        } else {
            const int32_t angle = int32_t((int64_t(k) * A) & 0xFFFF);
            e[0] = LwkSin16(angle) * R, e[1] = LwkCos16(angle) * R;
        }
    };
    for (int32_t i = 0; i < n; ++i) {
        float P[2], N[2];
        edge(i, P);
        edge(i + 1, N);
        float np[3], nn[3];
        // Smooth walls give each edge its own outward normal, so neighbouring divisions shade
        // alike where they meet. Otherwise both edges take the direction of the division's middle,
        // which gives flat faces.
        if ((d.smooth & 2) != 0) {
            np[0] = P[0], np[1] = 0.0f, np[2] = P[1];
            nn[0] = N[0], nn[1] = 0.0f, nn[2] = N[1];
            if (i == 0) {
                np[0] = 0.0f, np[2] = 1.0f;
            }
            Normalise(np);
            Normalise(nn);
        } else {
            np[0] = (P[0] + N[0]) / 2, np[1] = 0.0f, np[2] = (P[1] + N[1]) / 2;
            Normalise(np);
            nn[0] = np[0], nn[1] = np[1], nn[2] = np[2];
        }
        const uint32_t v = uint32_t(6 * i);
        // The order is top, bottom, top, top, bottom, bottom; kSideTop in Refresh repeats this
        // pattern and must change with it.
        a->SetPositionNormalColor(v, P[0], h, P[1], np[0], np[1], np[2], m_upper);
        a->SetPositionNormalColor(v + 1, P[0], -h, P[1], np[0], np[1], np[2], m_lower);
        a->SetPositionNormalColor(v + 2, N[0], h, N[1], nn[0], nn[1], nn[2], m_upper);
        a->CopyVertex(v + 3, v + 2);
        a->CopyVertex(v + 4, v + 1);
        a->SetPositionNormalColor(v + 5, N[0], -h, N[1], nn[0], nn[1], nn[2], m_lower);
    }
    if (caps) {
        for (int32_t i = 0; i < n; ++i) {
            // Takes the rim from the finished wall: vertex 6 x i + 2 is the far top edge of
            // division i, and the last division goes back to vertex 0. The bottom triangle lists
            // the rim the other way round so that it faces down.
            const uint32_t p = uint32_t(6 * i), q = i + 1 < n ? uint32_t(6 * i + 2) : 0u;
            const float px = a->GetX(p), pz = a->GetZ(p), qx = a->GetX(q), qz = a->GetZ(q);
            const uint32_t v = uint32_t(6 * n + 6 * i);
            a->SetPositionNormalColor(v, 0.0f, h, 0.0f, 0.0f, 1.0f, 0.0f, m_upper);
            a->SetPositionNormalColor(v + 1, px, h, pz, 0.0f, 1.0f, 0.0f, m_upper);
            a->SetPositionNormalColor(v + 2, qx, h, qz, 0.0f, 1.0f, 0.0f, m_upper);
            a->SetPositionNormalColor(v + 3, 0.0f, -h, 0.0f, 0.0f, -1.0f, 0.0f, m_lower);
            a->SetPositionNormalColor(v + 4, qx, -h, qz, 0.0f, -1.0f, 0.0f, m_lower);
            a->SetPositionNormalColor(v + 5, px, -h, pz, 0.0f, -1.0f, 0.0f, m_lower);
        }
    }
    WriteCylinderUV(false);
    return true;
}

// Writes the coordinates for the whole texture when window is false, walls and caps alike. With
// window true it moves only the walls into the texture's current rectangle, and the caps keep the
// coordinates from the build.
void SglSolid::WriteCylinderUV(bool window) {
    const SglSolidData& d = *m_pBlock;
    const int32_t n = m_divisions, layout = d.uvLayout;
    const bool caps = (d.caps & 1) != 0;
    _sglSolidVertexAccessorBase* a = m_pSolid->GetAccessor();
    const float R = d.size0, H = d.size1;
    const float span = 2 * R + H;
    // The part of the height that a cap takes when cap, wall and cap are unrolled one below the
    // other. With R = 1 and H = 2 it is 1 / 4: the caps lie at v 0 to 0.25 and 0.75 to 1, the wall
    // between them. A zero span gives 0 instead of a division by zero.
    const float share = span != 0.0f ? R / span : 0.0f;
    float l = 0.0f, t = 0.0f, r = 1.0f, b = 1.0f;
    if (window) {
        const float* w = m_pTexture->GetUVRect();
        l = w[0], t = w[1], r = w[2], b = w[3];
    }
    const int32_t A = LwkDegreesToAngle16(360.0f / float(n));
    float ui = 0.0f;
    const float du = 1.0f / float(n);
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t v = uint32_t(6 * i);
        const bool last = i == n - 1;
        float side[6][2] = {};
        if (window) {
            const float w = r - l;
            const float u0 = l + w * float(i) / float(n), u1raw = l + w * float(i + 1) / float(n);
            if (layout == 0 || layout == 1) {
                const float m = (b - t) * share;
                const float u1 = last ? (layout == 1 ? 1.0f : r) : u1raw;
                const float s[6][2] = {{u0, t + m}, {u0, b - m}, {u1, t + m}, {u1, t + m}, {u0, b - m}, {u1raw, b - m}};
                std::copy(&s[0][0], &s[0][0] + 12, &side[0][0]);
            } else if (layout == 2) {
                const float u1 = last ? r : u1raw;
                const float s[6][2] = {{u0, t + 0.5f}, {u0, b}, {u1, t + 0.5f}, {u1, t + 0.5f}, {u0, b}, {u1, b}};
                std::copy(&s[0][0], &s[0][0] + 12, &side[0][0]);
            } else {
                return;
            }
            for (uint32_t c = 0; c < 6; ++c) {
                a->SetUV(v + c, side[c][0], side[c][1]);
            }
            continue;
        }
        // The last division ends at exactly 1, whatever rounding the summed steps have gathered.
        const float u1 = last ? 1.0f : ui + du;
        float caps6[6][2] = {};
        if (layout == 0 || layout == 1) {
            const float s = share;
            const float sv[6][2] = {{ui, s}, {ui, 1 - s}, {u1, s}, {u1, s}, {ui, 1 - s}, {u1, 1 - s}};
            std::copy(&sv[0][0], &sv[0][0] + 12, &side[0][0]);
            // Layout 0 gathers all cap triangles at one middle point, while layout 1 centres each
            // over its own division.
            const float uc = layout == 0 ? 0.5f : (ui + u1) / 2;
            const float cv[6][2] = {{uc, 0}, {ui, s}, {u1, s}, {uc, 1}, {u1, 1 - s}, {ui, 1 - s}};
            std::copy(&cv[0][0], &cv[0][0] + 12, &caps6[0][0]);
        } else if (layout == 2) {
            // Layout 2 puts the wall in the lower half of the texture and the caps above it as two
            // discs of radius 0.25, around (0.25, 0.25) and (0.75, 0.25).
            const float sv[6][2] = {{ui, 0.5f}, {ui, 1}, {u1, 0.5f}, {u1, 0.5f}, {ui, 1}, {u1, 1}};
            std::copy(&sv[0][0], &sv[0][0] + 12, &side[0][0]);
            const int32_t a0 = int32_t((int64_t(i) * A) & 0xFFFF), a1 = (a0 + A) & 0xFFFF;
            const float cv[6][2] = {{0.25f, 0.25f},
                                    {LwkSin16(a0) * 0.25f + 0.25f, LwkCos16(a0) * 0.25f + 0.25f},
                                    {LwkSin16(a1) * 0.25f + 0.25f, LwkCos16(a1) * 0.25f + 0.25f},
                                    {0.75f, 0.25f},
                                    {LwkSin16(a1) * 0.25f + 0.75f, LwkCos16(a1) * 0.25f + 0.25f},
                                    {LwkSin16(a0) * 0.25f + 0.75f, LwkCos16(a0) * 0.25f + 0.25f}};
            std::copy(&cv[0][0], &cv[0][0] + 12, &caps6[0][0]);
        }
        for (uint32_t c = 0; c < 6; ++c) {
            a->SetUV(v + c, side[c][0], side[c][1]);
            if (caps) {
                a->SetUV(uint32_t(6 * n) + v + c, caps6[c][0], caps6[c][1]);
            }
        }
        ui += du;
    }
}

bool SglSolid::BuildRing() {
    const SglSolidData& d = *m_pBlock;
    const float ri = d.size0, ro = d.size1;
    const int32_t n = Count(d.size2);
    // The negated comparisons also refuse NaN. The lower bound on the outer radius protects the
    // divisions by it in WriteRingUV.
    if (!(ro >= 1e-7f) || !(ri < ro) || n < 1 || int64_t(n) * 6 > kMaxSolidVertices) {
        return false;
    }
    // Layout 1 adds a pair of vertices halfway along each division. The divisions form one strip,
    // each starting with a copy of the edge before it, so that neighbours can have different
    // texture coordinates on the same edge.
    const int32_t k = d.uvLayout == 1 ? 6 : 4;
    if (!MakePrimitive(true, uint32_t(n * k), 1)) {
        return false;
    }
    m_divisions = n;
    m_builderValue = k;
    _sglSolidVertexAccessorBase* a = m_pSolid->GetAccessor();
    const int32_t A = LwkDegreesToAngle16(360.0f / float(n));
    const uint32_t white = 0x00FFFFFFu;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t v = uint32_t(k * i);
        const int32_t a1 = int32_t((int64_t(i + 1) * A) & 0xFFFF);
        const float s1 = LwkSin16(a1), c1 = LwkCos16(a1);
        if (i == 0) {
            a->SetPositionNormalColor(0, 0.0f, 0.0f, ri, 0.0f, 1.0f, 0.0f, white);
            a->SetPositionNormalColor(1, 0.0f, 0.0f, ro, 0.0f, 1.0f, 0.0f, white);
        } else {
            a->CopyVertex(v, v - 2);
            a->CopyVertex(v + 1, v - 1);
        }
        const uint32_t inner = v + uint32_t(k - 2), outer = inner + 1;
        // The last edge is copied from the first, so the ring closes exactly whatever the angle
        // step was rounded to.
        if (i == n - 1) {
            a->CopyVertex(inner, 0);
            a->CopyVertex(outer, 1);
        } else {
            a->SetPositionNormalColor(inner, s1 * ri, 0.0f, c1 * ri, 0.0f, 1.0f, 0.0f, white);
            a->SetPositionNormalColor(outer, s1 * ro, 0.0f, c1 * ro, 0.0f, 1.0f, 0.0f, white);
        }
        if (k == 6) {
            // These points lie halfway along the straight edges, not on the circle, so the outline
            // is the same as with 4 vertices.
            a->SetPositionNormalColor(v + 2, (a->GetX(v) + a->GetX(inner)) / 2, 0.0f,
                                      (a->GetZ(v) + a->GetZ(inner)) / 2, 0.0f, 1.0f, 0.0f, white);
            a->SetPositionNormalColor(v + 3, (a->GetX(v + 1) + a->GetX(outer)) / 2, 0.0f,
                                      (a->GetZ(v + 1) + a->GetZ(outer)) / 2, 0.0f, 1.0f, 0.0f, white);
        }
    }
    // Written after the copies, so that the last division ends at the full repeat in layout 1.
    WriteRingUV(false);
    return true;
}

void SglSolid::WriteRingUV(bool window) {
    const SglSolidData& d = *m_pBlock;
    const int32_t n = m_divisions, layout = d.uvLayout;
    const float ri = d.size0, ro = d.size1;
    _sglSolidVertexAccessorBase* a = m_pSolid->GetAccessor();
    float l = 0.0f, t = 0.0f, r = 1.0f, b = 1.0f;
    if (window) {
        const float* w = m_pTexture->GetUVRect();
        l = w[0], t = w[1], r = w[2], b = w[3];
    }
    const int32_t A = LwkDegreesToAngle16(360.0f / float(n));
    // Only whole repeats are used, so the texture meets itself where the ring closes: with 4
    // divisions, 2.7 becomes 2 and the full texture advances 0.5 per division, ending at 2. Values
    // that aren't finite or reach a million count as 0.
    const float repeat = std::isfinite(d.uvRepeat) && std::fabs(d.uvRepeat) < 1e6f ? std::trunc(d.uvRepeat) : 0.0f;
    if (layout == 1) {
        const float g = (r - l) * repeat / float(n);
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t v = uint32_t(6 * i);
            const float u0 = l + float(i) * g, u1 = l + float(i + 1) * g;
            a->SetUV(v, u0, t);
            a->SetUV(v + 1, u0, b);
            a->SetUV(v + 2, u0 + g / 2, t);
            a->SetUV(v + 3, u0 + g / 2, b);
            a->SetUV(v + 4, u1, t);
            a->SetUV(v + 5, u1, b);
        }
        return;
    }
    // Other layouts get (0, 0) once, at the build, and later window changes leave them alone. They
    // have 4 vertices per division, as only layout 1 has 6.
    if (layout != 0 && layout != 2) {
        if (!window) {
            for (int32_t v = 0; v < 4 * n; ++v) {
                a->SetUV(uint32_t(v), 0.0f, 0.0f);
            }
        }
        return;
    }
    // Maps the ring to a disc around the middle of the texture, with the outer edge at radius 0.5.
    // Radii 1 and 2 give 0.25 and 0.5.
    float hi = ri / (2 * ro), ho = 0.5f;
    int32_t rho = 0;
    const bool polar = window && layout == 0;
    // In layout 0 the window acts in polar terms: its left edge turns the ring, its top moves it
    // outwards and its width scales the radii. For radii 1 and 2, full width and a top of 1, the
    // inner radius 0.75 folds to 0.25 and the outer is 0.5, the same as for a top of 0.
    if (polar) {
        hi = FoldRadius(ri * (r - l) / (2 * ro) + t * 0.5f);
        ho = (ro - ri) * (r - l) / (2 * ro) + hi;
        rho = LwkDegreesToAngle16(l * 360.0f);
    }
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t v = uint32_t(4 * i);
        for (int e = 0; e < 2; ++e) {
            const int32_t angle = int32_t((int64_t(i + e) * A + rho) & 0xFFFF);
            const float s = LwkSin16(angle), c = LwkCos16(angle);
            for (int o = 0; o < 2; ++o) {
                const float rad = o == 0 ? hi : ho;
                float u = s * rad + 0.5f, w = c * rad + 0.5f;
                if (window && layout == 2) {
                    u = u * (r - l) + l;
                    w = w * (b - t) + t;
                }
                // The index gives the strip order within a division: near inner, near outer, far
                // inner, far outer.
                a->SetUV(v + uint32_t(2 * e + o), u, w);
            }
        }
    }
}

// Builds an open cone standing on y = 0 as one strip of rim and tip pairs. Here size0 is the
// height and size1 the radius, unlike the cylinder, where size0 is the radius.
bool SglSolid::BuildCone() {
    const SglSolidData& d = *m_pBlock;
    const int32_t n = Count(d.size2);
    if (n < 1 || int64_t(n) * 2 + 2 > kMaxSolidVertices) {
        return false;
    }
    if (!MakePrimitive(false, uint32_t(2 * (n + 1)), 1)) {
        return false;
    }
    const float hh = d.size0, rb = d.size1;
    _sglSolidVertexAccessorBase* a = m_pSolid->GetAccessor();
    for (int32_t i = 0; i <= n; ++i) {
        // The last factor is 65536 / (2 x pi), radians to 16-bit angle units; with 4 sides the
        // step is about 16384.
        const int32_t angle = int32_t(float(i) * 6.2831855f / float(n) * 10430.378f);
        const float s = LwkSin16(angle), c = LwkCos16(angle);
        // Fills the strip from its end backwards, so the rim runs against the growing angle. The
        // tip is repeated for each rim point because each copy has its own normal.
        const uint32_t v = uint32_t(2 * (n - i));
        a->SetPositionNormalUV(v, s * rb, 0.0f, c * rb, s, 0.0f, c, (s + 1) / 2, (c + 1) / 2);
        a->SetPositionNormalUV(v + 1, 0.0f, hh, 0.0f, s, 0.0f, c, 0.5f, 0.5f);
    }
    a->SetAllColors(m_pMaterial->GetColor());
    return true;
}

// Applies a changed material colour, then a changed texture window, and returns whether Update has
// to follow up. The material's flag is cleared once the colour is written. Needs a successful
// build, since it uses the block, material and solid unchecked.
bool SglSolid::Refresh() {
    const int32_t shape = m_pBlock->shape;
    _sglSolidVertexAccessorBase* a = m_pSolid->GetAccessor();
    bool changed = false;
    if (m_pMaterial->IsChanged()) {
        const uint32_t c = m_pMaterial->GetColor();
        if (shape == 3) {
            // Blends from the stored end colours, so that repeated colour changes don't build up
            // on each other and the alpha of each end still counts.
            const uint32_t up = LwkColorBlend(m_upper, c, 4), low = LwkColorBlend(m_lower, c, 4);
            const bool caps = (m_pBlock->caps & 1) != 0;
            for (int32_t i = 0; i < m_divisions; ++i) {
                for (int32_t part = 0; part < (caps ? 2 : 1); ++part) {
                    const uint32_t v = uint32_t(6 * m_divisions * part + 6 * i);
                    static const bool kSideTop[6] = {true, false, true, true, false, false};
                    for (uint32_t k = 0; k < 6; ++k) {
                        // Caps: the first three vertices are the top triangle.
                        const bool upper = part == 0 ? kSideTop[k] : k < 3;
                        a->SetColor(v + k, upper ? up : low);
                    }
                }
            }
        } else if (shape == 4) {
            for (int32_t v = 0; v < m_vertexCount; ++v) {
                a->SetColor(uint32_t(v), c);
            }
        } else {
            a->SetAllColors(c);
        }
        m_pMaterial->ClearChanged();
        changed = true;
    }
    // Sphere, crystal and cone keep the coordinates from their build and don't follow the window.
    if ((shape == 1 || shape == 3 || shape == 4) && m_pTexture->IsUVRectChanged()) {
        changed = true;
        if (shape == 1) {
            if (m_pBlock->uvLayout == 0) {
                const float* w = m_pTexture->GetUVRect();
                // The same corner order as in WriteBoxUV, with the window's edges in place of 0
                // and 1.
                const float uv[6][2] = {{w[0], w[1]}, {w[0], w[3]}, {w[2], w[1]}, {w[2], w[1]}, {w[0], w[3]}, {w[2], w[3]}};
                for (uint32_t v = 0; v < 36; ++v) {
                    a->SetUV(v, uv[v % 6][0], uv[v % 6][1]);
                }
                m_pTexture->ClearUVRectChanged();
            }
        } else {
            if (shape == 3) {
                WriteCylinderUV(true);
            } else {
                WriteRingUV(true);
            }
            m_pTexture->ClearUVRectChanged();
        }
    }
    return changed;
}

void SglSolid::Update(LwkSpangle*) {
    // A failed node may have no block, material or solid, all of which Refresh uses.
    if (IsFailed()) {
        return;
    }
    UpdateWorldMatrix();
    RunMomentums();
    if (Refresh()) {
        m_pSolid->GetStaticPrimitive()->GetPrimitive()->Reserved14();
    }
}

void SglSolid::Draw(LwkSpangle*, LwkSpangleSortManager* sort, void*) {
    // Null after a failed build, so such a node draws nothing.
    if (m_pSolid != nullptr) {
        m_pSolid->GetStaticPrimitive()->Draw(sort, m_pWorld, 0);
    }
}

// Appends the built vertices together with this node's world matrix; without a body or a target it
// appends nothing.
void SglSolid::AddToBatch(LwkDynamicPrimitive* primitive) {
    if (m_pSolid != nullptr && primitive != nullptr) {
        primitive->AppendPrimitive(m_pSolid->GetStaticPrimitive()->GetPrimitive(), m_pWorld);
    }
}
