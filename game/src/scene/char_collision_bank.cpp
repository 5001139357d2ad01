/*
 * Turns raw collision bytes into checked structures and finds such bytes in a loaded bank. Both
 * parsers empty their output first and fill it only after the checks have passed, so a refusal
 * leaves it empty. A parsed entry points into its own copy of the bytes, whereas
 * CharaColliGetBankData hands on the pointer it gets from the bank without copying.
 */
#include "scene/char_collision_bank.h"

#include "app/data_mgr.h"
#include "render/data_container.h"

#include "oxmere/ox_debug.h"

#include <cstring>

namespace {

// Copied bytewise, since offsets in the data need not be multiples of 4.
int32_t ReadWord(const uint8_t* p) {
    int32_t v = 0;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

float ReadFloat(const uint8_t* p) {
    float v = 0.0f;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

ZeVector3 ReadVec3(const uint8_t* p) { return ZeVector3{ReadFloat(p), ReadFloat(p + 4), ReadFloat(p + 8)}; }

// An array of `count` records of `record` bytes at `offset` lies within `size` bytes.
bool ArrayFits(int32_t count, int32_t offset, size_t record, size_t size) {
    if (count < 0 || offset < 0) {
        return false;
    }
    // An empty array passes with any non-negative offset; nothing is then read there.
    if (count == 0) {
        return true;
    }
    // 64-bit values and the subtraction keep the sum from wrapping: 3 records of 16 bytes at 100
    // fit a size of 148 but not 147.
    const uint64_t start = static_cast<uint32_t>(offset);
    const uint64_t bytes = static_cast<uint64_t>(static_cast<uint32_t>(count)) * record;
    return start <= size && bytes <= size - start;
}

}  // namespace

size_t CharaColliShapeDataSize(int32_t kind) {
    switch (kind) {
        case 1:
            return 56;
        case 2:
            return 4;
        case 3:
            return 68;
        case 4:
            return 72;
        default:
            return 0;
    }
}

bool CharaColliEntry_Parse(const void* data, size_t size, CharaColliEntry* out, const char* what) {
    out->bytes.clear();
    out->shapes.clear();
    out->jointCount = out->ragCountA = out->ragCountB = 0;
    out->joints = out->ragA = out->ragB = nullptr;
    if (!what) {
        what = "(bytes)";
    }
    if (!data || size < kCharaColliEntryHeaderSize) {
        OxPrint("CharaColli: %s: entry shorter than its header\n", what);
        return false;
    }
    const auto* in = static_cast<const uint8_t*>(data);
    const int32_t shapeCount = ReadWord(in + 0);
    const int32_t jointCount = ReadWord(in + 4);
    const int32_t ragCountA = ReadWord(in + 8);
    const int32_t ragCountB = ReadWord(in + 12);
    const int32_t shapeOffset = ReadWord(in + 16);
    const int32_t jointOffset = ReadWord(in + 20);
    const int32_t ragOffsetA = ReadWord(in + 24);
    const int32_t ragOffsetB = ReadWord(in + 28);
    if (!ArrayFits(jointCount, jointOffset, kCharaColliJointSize, size) ||
        !ArrayFits(ragCountA, ragOffsetA, kCharaColliRagSize, size) ||
        !ArrayFits(ragCountB, ragOffsetB, kCharaColliRagSize, size)) {
        OxPrint("CharaColli: %s: joint or rag-doll array outside the entry\n", what);
        return false;
    }
    // Each shape record needs at least its head: a first bound before the walk.
    if (!ArrayFits(shapeCount, shapeOffset, kCharaColliShapeHeadSize, size)) {
        OxPrint("CharaColli: %s: shape list outside the entry\n", what);
        return false;
    }
    // Keeps offsets rather than pointers, as the copy to point into is made only after the whole
    // list has passed.
    struct Place {
        int32_t kind;
        int32_t values[5];
        size_t dataAt;
    };
    std::vector<Place> places;
    places.reserve(static_cast<size_t>(shapeCount));
    size_t at = static_cast<uint32_t>(shapeOffset);
    for (int32_t i = 0; i < shapeCount; ++i) {
        // `at` never exceeds `size` here, because ArrayFits bounded the start and each advance is
        // checked first; otherwise the unsigned subtraction would wrap.
        if (size - at < kCharaColliShapeHeadSize) {
            OxPrint("CharaColli: %s: shape %d outside the entry\n", what, i);
            return false;
        }
        Place place{};
        place.kind = ReadWord(in + at);
        for (int v = 0; v < 5; ++v) {
            place.values[v] = ReadWord(in + at + 4 + 4 * v);
        }
        at += kCharaColliShapeHeadSize;
        // Records vary in length: a capsule takes 24 + 56 = 80 bytes, a kind without data just 24,
        // so a shape is found only by walking those before it.
        const size_t extra = CharaColliShapeDataSize(place.kind);
        if (size - at < extra) {
            OxPrint("CharaColli: %s: shape %d outside the entry\n", what, i);
            return false;
        }
        place.dataAt = at;
        at += extra;
        places.push_back(place);
    }

    // The pointers below lie in this copy, so the caller's bytes may go afterwards, but `bytes`
    // must not be resized or reassigned while they are in use.
    out->bytes.assign(in, in + size);
    const uint8_t* base = out->bytes.data();
    for (const Place& place : places) {
        CharaColliShapeSource source{};
        source.kind = place.kind;
        std::memcpy(source.values, place.values, sizeof(source.values));
        source.data = CharaColliShapeDataSize(place.kind) ? base + place.dataAt : nullptr;
        out->shapes.push_back(source);
    }
    out->jointCount = jointCount;
    out->joints = jointCount ? base + jointOffset : nullptr;
    out->ragCountA = ragCountA;
    out->ragA = ragCountA ? base + ragOffsetA : nullptr;
    out->ragCountB = ragCountB;
    out->ragB = ragCountB ? base + ragOffsetB : nullptr;
    return true;
}

bool BgColliderSet_Parse(const void* data, size_t size, std::vector<BgCollider>* out, const char* what) {
    out->clear();
    if (!what) {
        what = "(bytes)";
    }
    const auto* in = static_cast<const uint8_t*>(data);
    size_t at = 0;
    if (!data || size < 4) {
        OxPrint("BgColli: %s: no collider count\n", what);
        return false;
    }
    // With the flag word the count sits at 4 and the triangles start at 8, so two triangles need 8
    // + 2 * 52 = 112 bytes; without it, 108.
    if (ReadWord(in) == -1) {
        at = 4;
        if (size < 8) {
            OxPrint("BgColli: %s: no collider count\n", what);
            return false;
        }
    }
    const int32_t count = ReadWord(in + at);
    at += 4;
    if (!ArrayFits(count, static_cast<int32_t>(at), kBgColliderSize, size)) {
        OxPrint("BgColli: %s: %d colliders need more bytes than remain\n", what, count);
        return false;
    }
    out->reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* r = in + at + static_cast<size_t>(i) * kBgColliderSize;
        BgCollider c{};
        for (int k = 0; k < 3; ++k) {
            c.p[k] = ReadVec3(r + 12 * k);
        }
        c.normal = ReadVec3(r + 36);
        c.attribute = ReadWord(r + 48);
        out->push_back(c);
    }
    return true;
}

bool CharaColliGetBankData(int bank, int entry, const void** data, size_t* size) {
    const ZeContainer* file = DataMgr_GetBankFile(bank, entry);
    const auto* container = dynamic_cast<const CDataContainer*>(file);
    const void* payload = DataMgr_GetFileData(file);
    // Also refuses a file that is not a CDataContainer, since its start and size are needed below.
    if (!container || !payload) {
        return false;
    }
    // The file size counts from the file's start, so the bytes before the payload are taken off: a
    // payload 32 bytes into a 1000-byte file has 968.
    const size_t skipped =
        static_cast<size_t>(static_cast<const uint8_t*>(payload) - static_cast<const uint8_t*>(container->GetFile()));
    *data = payload;
    *size = container->GetFileSize() - skipped;
    return true;
}
