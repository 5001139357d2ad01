// Type-block builders of the trail, lightning, 2D and solid node types, for test fixtures, fuzz
// seeds and the sample data.
#pragma once

#include "common/lwk_sgl_writer_spangles.h"
#include "spangle/sgl_2d_locus_belt.h"
#include "spangle/sgl_2d_primitive.h"
#include "spangle/sgl_line.h"
#include "spangle/sgl_locus_belt.h"
#include "spangle/sgl_locus_flag.h"
#include "spangle/sgl_solid.h"
#include "spangle/sgl_thunder.h"

#include <vector>

// A white box of size 1 without normals, texture layout 0.
SglSolidData LwkDefaultSolidData();
LwkTypeBlock LwkBuildSolidBlock(const SglSolidData& data);
// Lines of 8 points and width 1 from the origin, one every 2 frames with a life of 20, at rest
// without velocity or acceleration.
SglLineData LwkDefaultLineData();
// keyCount and the key pointer come from `keys`; a negative keyCount in `head` is kept as given.
LwkTypeBlock LwkBuildLineBlock(const SglLineData& head, const std::vector<SglLineColorKey>& keys);

// A 64 x 64 rectangle at (0, 0), in front (depth 0), over the full texture window.
Sgl2DPrimitiveData LwkDefault2DPrimitiveData();
LwkTypeBlock LwkBuild2DPrimitiveBlock(const Sgl2DPrimitiveData& data);

// A linear belt of 8 samples and 7 segments, width 1, opaque, texture length 1.
SglLocusBeltData LwkDefaultLocusBeltData();
LwkTypeBlock LwkBuildLocusBeltBlock(const SglLocusBeltData& data);

// A linear bolt of 8 segments, width 1, jitter 0.2, regenerated every frame, always shown.
SglThunderData LwkDefaultThunderData();
// A fixed control point at (x, y, z), white, width factor 1, not attached.
SglThunderPoint LwkThunderPointAt(float x, float y, float z);
// controlCount and the pointer come from `points`; a negative controlCount in `head` is kept.
LwkTypeBlock LwkBuildThunderBlock(const SglThunderData& head, const std::vector<SglThunderPoint>& points);

// A linear 2D belt of 8 samples and 7 segments, 8 pixels wide, opaque, in front (depth -1).
Sgl2DLocusBeltData LwkDefault2DLocusBeltData();
LwkTypeBlock LwkBuild2DLocusBeltBlock(const Sgl2DLocusBeltData& data);

// A linear flag of 8 samples and 7 segments between this spangle's point and one a unit above
// it, white edges, opaque, texture length 1.
SglLocusFlagData LwkDefaultLocusFlagData();
LwkTypeBlock LwkBuildLocusFlagBlock(const SglLocusFlagData& data);

// One solid node of each shape (ids firstId onwards, as children of `parent`) with its essences
// over one shared 4 x 4 white texture; answers how many nodes were added.
int32_t LwkAddTrailSamples(LwkSglWriter& writer, uint32_t parent, int32_t firstId, uint32_t flags = 0);
