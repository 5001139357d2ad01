/*
 * Packs collision data into byte buffers in memory, one writer for character entries and one for
 * background triangle sets. In the entry writer, shape records become bytes as they are added,
 * while joint and rag-doll words wait in flat integer lists until Build knows the sizes it needs
 * for the header offsets. The triangle writer keeps whole colliders and turns them into bytes in
 * Build. Both Build methods leave the writer unchanged, so more can be added and built again. The
 * free function at the end edits a finished buffer in place.
 */
#include "scene/char_collision_bank_writer.h"

#include <cmath>
#include <cstring>

namespace {

// The bytes keep the host's own order, because memcpy copies the value as it lies in memory.
void PutWord(std::vector<uint8_t>* out, int32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out->insert(out->end(), b, b + 4);
}

void PutFloat(std::vector<uint8_t>* out, float v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out->insert(out->end(), b, b + 4);
}

// A point takes four floats, 16 bytes, with 1 as the fourth. The byte offsets in the record
// layouts below depend on that size.
void PutPoint(std::vector<float>* out, const ZeVector3& p) {
    out->push_back(p.x);
    out->push_back(p.y);
    out->push_back(p.z);
    out->push_back(1.0f);
}

}  // namespace

void CharaColliEntryWriter::AddShape(int32_t kind, const int32_t values[5], const std::vector<float>& data) {
    PutWord(&m_shapes, kind);
    for (int i = 0; i < 5; ++i) {
        PutWord(&m_shapes, values[i]);
    }
    // Data shorter than the kind's size is filled up with zeros: with a wanted count of 14 and 9
    // floats given, 5 zeros follow. Longer data is written whole.
    const size_t want = CharaColliShapeDataSize(kind) / 4;
    for (size_t i = 0; i < data.size() || i < want; ++i) {
        PutFloat(&m_shapes, i < data.size() ? data[i] : 0.0f);
    }
    ++m_shapeCount;
}

// Byte layout of the data: p0 at 0, p1 at 16, radius at 32, a zero at 36 and the midpoint at 40,
// 56 bytes in all.
void CharaColliEntryWriter::AddCapsule(int32_t joint, const ZeVector3& p0, const ZeVector3& p1, float radius) {
    const int32_t values[5] = {joint, 0, 0, 0, 0};
    std::vector<float> d;
    PutPoint(&d, p0);
    PutPoint(&d, p1);
    d.push_back(radius);
    d.push_back(0.0f);
    PutPoint(&d, ZeVector3{(p0.x + p1.x) * 0.5f, (p0.y + p1.y) * 0.5f, (p0.z + p1.z) * 0.5f});
    AddShape(1, values, d);
}

// No centre is stored; AppendShapeFrom puts the sphere at the origin of its joint.
void CharaColliEntryWriter::AddSphere(int32_t joint, float radius) {
    const int32_t values[5] = {joint, 0, 0, 0, 0};
    AddShape(2, values, {radius});
}

void CharaColliEntryWriter::AddTriangle(int32_t joint, const ZeVector3& a, const ZeVector3& b, const ZeVector3& c) {
    const int32_t values[5] = {joint, 0, 0, 0, 0};
    std::vector<float> d;
    PutPoint(&d, a);
    PutPoint(&d, b);
    PutPoint(&d, c);
    d.push_back(0.0f);
    PutPoint(&d, ZeVector3{0.0f, 0.0f, 0.0f});
    AddShape(3, values, d);
}

void CharaColliEntryWriter::AddQuad(int32_t joint, const ZeVector3& a, const ZeVector3& b, const ZeVector3& c,
                                    const ZeVector3& e) {
    const int32_t values[5] = {joint, 0, 0, 0, 0};
    std::vector<float> d;
    PutPoint(&d, a);
    PutPoint(&d, b);
    // This single float moves the third corner to byte 36, and the one after that corner moves the
    // fourth to byte 56. AppendShapeFrom reads the corners at 0, 16, 36 and 56.
    d.push_back(0.0f);
    PutPoint(&d, c);
    d.push_back(0.0f);
    PutPoint(&d, e);
    AddShape(4, values, d);
}

void CharaColliEntryWriter::AddJoint(int32_t a, int32_t b, int32_t c, int32_t d) {
    m_joints.insert(m_joints.end(), {a, b, c, d});
}

void CharaColliEntryWriter::AddRagA(int32_t a, int32_t b, int32_t c) { m_ragA.insert(m_ragA.end(), {a, b, c}); }

void CharaColliEntryWriter::AddRagB(int32_t a, int32_t b, int32_t c) { m_ragB.insert(m_ragB.end(), {a, b, c}); }

std::vector<uint8_t> CharaColliEntryWriter::Build() const {
    // Offsets count from the start of the entry. With 100 bytes of shapes and two joints, the
    // joints start 100 bytes after the header and the first rag-doll list 32 bytes later.
    const int32_t shapeOffset = static_cast<int32_t>(kCharaColliEntryHeaderSize);
    const int32_t jointOffset = shapeOffset + static_cast<int32_t>(m_shapes.size());
    const int32_t ragOffsetA = jointOffset + static_cast<int32_t>(m_joints.size() * 4);
    const int32_t ragOffsetB = ragOffsetA + static_cast<int32_t>(m_ragA.size() * 4);
    std::vector<uint8_t> out;
    PutWord(&out, m_shapeCount);
    // The lists are flat, so counts come from dividing by the words per record: four for a joint,
    // three for a rag-doll record.
    PutWord(&out, static_cast<int32_t>(m_joints.size() / 4));
    PutWord(&out, static_cast<int32_t>(m_ragA.size() / 3));
    PutWord(&out, static_cast<int32_t>(m_ragB.size() / 3));
    PutWord(&out, shapeOffset);
    PutWord(&out, jointOffset);
    PutWord(&out, ragOffsetA);
    PutWord(&out, ragOffsetB);
    out.insert(out.end(), m_shapes.begin(), m_shapes.end());
    for (int32_t v : m_joints) {
        PutWord(&out, v);
    }
    for (int32_t v : m_ragA) {
        PutWord(&out, v);
    }
    for (int32_t v : m_ragB) {
        PutWord(&out, v);
    }
    return out;
}

void BgColliderSetWriter::AddTriangle(const ZeVector3& a, const ZeVector3& b, const ZeVector3& c, int32_t attribute) {
    BgCollider col{};
    col.p[0] = a;
    col.p[1] = b;
    col.p[2] = c;
    // The normal is the cross product of edges a-b and a-c. With a at the origin, b at (1,0,0) and
    // c at (0,1,0) it comes out as (0,0,1); swapping b and c flips it.
    const float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const float vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    float nx = uy * vz - uz * vy;
    float ny = uz * vx - ux * vz;
    float nz = ux * vy - uy * vx;
    const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
    // A triangle without area keeps a zero normal instead of dividing by zero.
    if (len > 0.0f) {
        nx /= len, ny /= len, nz /= len;
    }
    col.normal = ZeVector3{nx, ny, nz};
    col.attribute = attribute;
    m_colliders.push_back(col);
}

std::vector<uint8_t> BgColliderSetWriter::Build(bool flagWord) const {
    std::vector<uint8_t> out;
    if (flagWord) {
        PutWord(&out, -1);
    }
    PutWord(&out, static_cast<int32_t>(m_colliders.size()));
    // A collider takes 13 words, 52 bytes: nine for the corners, three for the normal and one for
    // the attribute.
    for (const BgCollider& c : m_colliders) {
        for (const ZeVector3& p : c.p) {
            PutFloat(&out, p.x);
            PutFloat(&out, p.y);
            PutFloat(&out, p.z);
        }
        PutFloat(&out, c.normal.x);
        PutFloat(&out, c.normal.y);
        PutFloat(&out, c.normal.z);
        PutWord(&out, c.attribute);
    }
    return out;
}

void CharaColliPatchWord(std::vector<uint8_t>* bytes, size_t offset, int32_t value) {
    // Testing the offset first keeps the subtraction from wrapping below zero. With 10 bytes and
    // offset 7 just 3 remain, so nothing is written.
    if (offset > bytes->size() || bytes->size() - offset < 4) {
        return;
    }
    std::memcpy(bytes->data() + offset, &value, 4);
}
