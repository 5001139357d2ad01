// Node transform steps shared by the node walks, the node poses and culling. Not part of the
// library's interface.
#pragma once

#include "kx/kx_node_motion.h"

#include <cstdint>

namespace kxnode {

// Turns the matrix by the three angles in the rotation order of the node flags (XYZ unless XZY or
// ZXY is named).
inline void RotateInOrder(float* matrix, uint32_t node_flags, const int32_t* angles) {
    switch (node_flags & KX_NODE_ROTATION_ORDER) {
    case KX_ROTATION_XZY:
        kxRotateMatrixXZY(matrix, angles[0], angles[1], angles[2]);
        break;
    case KX_ROTATION_ZXY:
        kxRotateMatrixZXY(matrix, angles[0], angles[1], angles[2]);
        break;
    default:
        kxRotateMatrixXYZ(matrix, angles[0], angles[1], angles[2]);
        break;
    }
}

} // namespace kxnode
