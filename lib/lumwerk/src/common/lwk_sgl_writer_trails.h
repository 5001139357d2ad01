// Type-block builders of the trail, lightning, 2D and solid node types, for test fixtures, fuzz
// seeds and the sample data.
#pragma once

#include "common/lwk_sgl_writer_spangles.h"
#include "spangle/sgl_solid.h"

// A white box of size 1 without normals, texture layout 0.
SglSolidData LwkDefaultSolidData();
LwkTypeBlock LwkBuildSolidBlock(const SglSolidData& data);
