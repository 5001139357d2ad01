// Piece-file bytes: a piece accepted with a camera block hands it to the set-piece camera, which
// sets up and runs 60 updates. The camera's segment index stays within the block and never goes
// back; the path never asks for a segment it did not build.
#include "runner/camera_setpiece.h"
#include "track/track_piece.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

ZeMatrix At(const ZeVector& p) {
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    m.m[12] = p.x;
    m.m[13] = p.y;
    m.m[14] = p.z;
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<TrackPiece> piece(TrackPieceReadMemory(data, size, "qdh_grass_loopl_01"));
    if (piece == nullptr || piece->cameras == nullptr) {
        return 0;
    }
    const TrackCameraBlock* block = piece->cameras;
    CCameraTypeSetPiece camera;
    camera.Setup(At(piece->inPosition), block, At(piece->outPosition));
    if (block->count < 1) {
        if (!camera.GetSegments().empty()) __builtin_trap();
        return 0;
    }
    if (camera.GetSegments().size() != size_t(block->count) || camera.GetEndIndex() < -1 ||
        camera.GetEndIndex() > block->count - 2) {
        __builtin_trap();
    }
    int32_t last = -1;
    for (int i = 0; i < 60; ++i) {
        camera.Update();
        const int32_t index = camera.GetSegmentIndex();
        if (index < last || index > block->count - 2) __builtin_trap();
        last = index;
    }
    return 0;
}
