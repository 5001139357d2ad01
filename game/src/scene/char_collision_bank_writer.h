// Writers of the character collision kit's bank-file formats (layouts in
// char_collision_bank.h), for sample data, tests and fuzz seeds.
#pragma once

#include "scene/char_collision_bank.h"

#include <cstdint>
#include <vector>

class CharaColliEntryWriter {
public:
    // One source shape record: the head and the data bytes given (a kind of 1 to 4 takes exactly
    // its data size; bytes beyond it are written too, for records of unknown kinds).
    void AddShape(int32_t kind, const int32_t values[5], const std::vector<float>& data);
    // Shape helpers in joint space: a capsule p0-p1, a sphere, a triangle and a quad.
    void AddCapsule(int32_t joint, const ZeVector3& p0, const ZeVector3& p1, float radius);
    void AddSphere(int32_t joint, float radius);
    void AddTriangle(int32_t joint, const ZeVector3& a, const ZeVector3& b, const ZeVector3& c);
    void AddQuad(int32_t joint, const ZeVector3& a, const ZeVector3& b, const ZeVector3& c, const ZeVector3& d);
    void AddJoint(int32_t a, int32_t b, int32_t c, int32_t d);
    void AddRagA(int32_t a, int32_t b, int32_t c);
    void AddRagB(int32_t a, int32_t b, int32_t c);

    // Header, shapes, joints, rag-doll arrays in this order.
    std::vector<uint8_t> Build() const;

private:
    std::vector<uint8_t> m_shapes;
    int32_t m_shapeCount = 0;
    std::vector<int32_t> m_joints;
    std::vector<int32_t> m_ragA;
    std::vector<int32_t> m_ragB;
};

class BgColliderSetWriter {
public:
    // The normal is computed from the winding (a, b, c counter-clockwise seen from its side).
    void AddTriangle(const ZeVector3& a, const ZeVector3& b, const ZeVector3& c, int32_t attribute);
    // With the leading -1 word when `flagWord` is set.
    std::vector<uint8_t> Build(bool flagWord) const;

private:
    std::vector<BgCollider> m_colliders;
};

// Overwrites the 32-bit word at `offset` (for broken fixtures); nothing past the end.
void CharaColliPatchWord(std::vector<uint8_t>* bytes, size_t offset, int32_t value);
