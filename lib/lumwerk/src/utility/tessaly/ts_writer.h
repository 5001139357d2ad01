// Writers of cell-sprite data images ("DBLK" blocks tagged "SCNE", "TEXC" and "TSPK") from the
// in-memory classes, and a builder of scenes and crop tables for sample data and fixtures. A
// written image reads back equal and rewrites to the same bytes. The writers answer an empty
// image for content the format cannot hold (a count above 65,535, a text longer than 65,535
// bytes, a payload above 16 MiB).
#pragma once

#include "utility/tessaly/ts_data.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace Tessaly {

// A data image: the 16-byte header with `tag` (at most four characters) and `payload`.
std::vector<uint8_t> WriteDataBlock(const char* tag, const std::vector<uint8_t>& payload, int32_t header = 0);
std::vector<uint8_t> WriteScene(const CScene& scene);
std::vector<uint8_t> WriteTexCrops(const CTexCrops& crops);
// Entries in order; a crop-table entry writes the pack's crop table.
std::vector<uint8_t> WriteScenePack(const CScenePack& pack);

// Builder. Every added element answers its index.
int32_t AddCast(CFamily& family, const CCast& cast);
// A drawn textured quad of `width` x `height` with white colours and the given patterns.
int32_t AddQuadFace(CFamily& family, int32_t id, int32_t width, int32_t height, std::initializer_list<CPattern> patterns,
                    int32_t drawFlags = 0);
// A motion of cast `castId` with empty tracks.
CMotion& AddMotion(CAnimBank& bank, int32_t castId);
// Step keys at frames 0 .. n - 1 holding indexes 0 .. n - 1: frame k shows pattern k.
void SetPictureSelector(CKeyFrameInt& pattern, int32_t n);
// A crop list `id` whose crop k (id k) is rects[k].
int32_t AddCropList(CTexCrops& crops, int32_t id, const char* name, const std::vector<CRect>& rects);

} // namespace Tessaly
