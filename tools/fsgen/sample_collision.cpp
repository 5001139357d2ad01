/*
 * Generates a track's collision mesh from formulas and saves it. BuildSampleTrack walks the strip
 * segment by segment and takes road corners and wall feet from Road, which adds the height from
 * BankAt, so neighbouring triangles meet at the same points. WriteSampleCollision builds all the
 * bytes before it writes the file.
 */
#include "sample_collision.h"

#include "fsgen.h"
#include "scene/col_mesh_writer.h"

#include <algorithm>

namespace fsgen {

namespace {

constexpr float kLaneWidth = 2.0f;
constexpr int kLanes = 3;
// The bank's bends at 60, 70, 90 and 100 and both ends of the gap are multiples of this length, so
// they fall on segment borders.
constexpr float kSegmentLength = 2.0f;
constexpr int kSegments = 100;
constexpr float kWallHeight = 2.0f;
// The bank raises the right edge by up to 1.5 between z = -60 and -100, ramping over 10 units.
constexpr float kBankHeight = 1.5f;
// The gap: no road between z = -130 and -140.
constexpr float kGapStart = -130.0f;
constexpr float kGapEnd = -140.0f;

float BankAt(float z) {
    const float d = -z;
    if (d <= 60.0f || d >= 100.0f) {
        return 0.0f;
    }
    // The smallest term wins: 65 units along gives 0.5 and a height of 0.75, while 80 gives the
    // full 1.5.
    return kBankHeight * std::min({1.0f, (d - 60.0f) / 10.0f, (100.0f - d) / 10.0f});
}

ZeVector3 Road(float x, float z) {
    const float half = kLaneWidth * kLanes * 0.5f;
    // The height grows from 0 at the left edge to the full bank at the right: x = 1 at z = -80
    // gives 1.5 * 4 / 6 = 1.
    return ZeVector3{x, BankAt(z) * (x + half) / (2.0f * half), z};
}

}  // namespace

void BuildSampleTrack(ColMeshWriter* writer) {
    writer->AddGroup(0x8000);
    writer->AddGroup(0x800000);
    ColMeshGroup& road = writer->Groups()[0];
    ColMeshGroup& wall = writer->Groups()[1];
    const float half = kLaneWidth * kLanes * 0.5f;
    for (int s = 0; s < kSegments; ++s) {
        const float z0 = -kSegmentLength * static_cast<float>(s);
        const float z1 = z0 - kSegmentLength;
        // Skips segments 65 to 69, walls included; a segment only partly inside the gap would be
        // kept.
        if (z0 <= kGapStart && z1 >= kGapEnd) {
            continue;
        }
        for (int lane = 0; lane < kLanes; ++lane) {
            const float x0 = -half + kLaneWidth * static_cast<float>(lane);
            const float x1 = x0 + kLaneWidth;
            // Counter-clockwise seen from above: the faces point up.
            writer->AddTriangle(road, Road(x0, z0), Road(x1, z0), Road(x1, z1));
            writer->AddTriangle(road, Road(x0, z0), Road(x1, z1), Road(x0, z1));
        }
        for (const float x : {-half, half}) {
            const ZeVector3 a = Road(x, z0), b = Road(x, z1);
            const ZeVector3 c{x, b.y + kWallHeight, z1}, d{x, a.y + kWallHeight, z0};
            writer->AddTriangle(wall, a, b, c);
            writer->AddTriangle(wall, a, c, d);
        }
    }
}

bool WriteSampleCollision(const std::string& folder) {
    if (!MakeFolders(folder)) {
        return false;
    }
    ColMeshWriter writer;
    BuildSampleTrack(&writer);
    const std::vector<uint8_t> bytes = writer.Build();
    return WriteFile(folder + "/" + kSampleTrackCollision, bytes.data(), bytes.size());
}

}  // namespace fsgen
