// The character collision kit's two bank-file formats, read from data-bank files (or from
// plain bytes) and written by char_collision_bank_writer.h. Both readers check every count and
// offset against the bytes they are given; a bad file is refused with a message naming it and
// nothing of it is kept. All words are little-endian 32-bit, floats IEEE single.
//
// Enemy collision entry (offsets from the start of the entry's data):
//     0  shape count S        16  shape array offset
//     4  joint count J        20  joint array offset
//     8  rag-doll count A     24  rag-doll array A offset
//    12  rag-doll count B     28  rag-doll array B offset
//   Shape records, S in a row: a 24-byte head (kind, five values; value 0 names the joint the
//   shape follows) and the kind's data: kind 1, a capsule, 56 bytes (two points, radius, a value,
//   a point); kind 2, a sphere on the joint, 4 bytes (radius); kind 3, a triangle, 68 bytes
//   (three points, a value, a point); kind 4, a quad, 72 bytes (two points, a value, a point, a
//   value, a point). Points are (x, y, z, w). Any other kind has no data.
//   Joint records are 16 bytes, rag-doll records 12 bytes (kept as they are).
//
// Background collider set: an optional first word of -1 (a flag, skipped), the triangle count
// N, then N triangles of 52 bytes: three points (x, y, z), the plane normal (x, y, z) and the
// attribute (int32).
//
// Main thread only.
#pragma once

#include "zerith/ze_math.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t kCharaColliEntryHeaderSize = 32;
constexpr size_t kCharaColliShapeHeadSize = 24;
constexpr size_t kCharaColliJointSize = 16;
constexpr size_t kCharaColliRagSize = 12;
constexpr size_t kBgColliderSize = 52;

// Data bytes that follow the head of a source shape record of that kind (0 for any other kind).
size_t CharaColliShapeDataSize(int32_t kind);

// One entry of an enemy's shape list; data points into the entry's own copy of the file.
struct CharaColliShapeSource {
    int32_t kind;
    int32_t values[5];
    const uint8_t* data;  // null for a kind without data
};

struct CharaColliEntry {
    std::vector<uint8_t> bytes;  // the entry's own copy; every pointer below lies in it
    std::vector<CharaColliShapeSource> shapes;
    int32_t jointCount = 0;
    const uint8_t* joints = nullptr;
    int32_t ragCountA = 0;
    const uint8_t* ragA = nullptr;
    int32_t ragCountB = 0;
    const uint8_t* ragB = nullptr;

    CharaColliEntry() = default;
    CharaColliEntry(const CharaColliEntry&) = delete;
    CharaColliEntry& operator=(const CharaColliEntry&) = delete;
};

// Fills `out` from the bytes. False, with a message naming `what`, when a count is negative or
// an array or record does not lie within the bytes; `out` is then left empty.
bool CharaColliEntry_Parse(const void* data, size_t size, CharaColliEntry* out, const char* what);

struct BgCollider {
    ZeVector3 p[3];
    ZeVector3 normal;
    int32_t attribute;
};

// False, with a message naming `what`, when the count is negative or needs more bytes than
// remain; `out` is then left empty.
bool BgColliderSet_Parse(const void* data, size_t size, std::vector<BgCollider>* out, const char* what);

// The payload of a loaded bank's file and its size; false (outputs untouched) when the bank is
// not loaded, the entry is missing or it holds no data.
bool CharaColliGetBankData(int bank, int entry, const void** data, size_t* size);
