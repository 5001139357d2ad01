#include "behaviour/mom_transform.h"

#include "common/lwk_math.h"

int32_t MomAngle(float degrees) {
    return LwkDegreesToAngle16(degrees) & 0xFFFF;
}

void MomPreRotateDegrees(float* m, const float* degrees) {
    LwkMatrixPreRotateXYZ(m, MomAngle(degrees[0]), MomAngle(degrees[1]), MomAngle(degrees[2]));
}
