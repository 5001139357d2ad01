// The lit box the sample models are built from, and the object file that holds one.
#pragma once

#include "kx/kx_object_writer.h"

#include <vector>

namespace fsgen {

// A box of half width `halfWidth` and height `height` standing on the origin: four sides and the
// top, each one strip of two triangles with its own normal, lit with the diffuse colour (see
// SampleMaterial). Rigid on its single node, node 0, which draws with matrix 0.
kxObjectDesc SampleBox(float halfWidth, float height, const float diffuse[4]);

// Replaces the nodes of `object` with a chain of `nodes` nodes going up from the origin `step`
// apart: node n draws with matrix n, is bound at its rest height and hangs from node n - 1.
void SampleNodeChain(kxObjectDesc* object, int nodes, float step);

// The object file (one object chunk) of `object`; empty when the writer fails.
std::vector<unsigned char> SampleObjectFile(const kxObjectDesc& object);

// A node motion file of `frames` frames in which node 0 turns once about y.
std::vector<unsigned char> SampleTurnMotionFile(float frames);

} // namespace fsgen
