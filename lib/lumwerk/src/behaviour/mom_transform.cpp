#include "behaviour/mom_transform.h"

#include "behaviour/lwk_momentum.h"
#include "common/lwk_math.h"

int32_t MomAngle(float degrees) {
    return LwkDegreesToAngle16(degrees) & 0xFFFF;
}

void MomPreRotateDegrees(float* m, const float* degrees) {
    LwkMatrixPreRotateXYZ(m, MomAngle(degrees[0]), MomAngle(degrees[1]), MomAngle(degrees[2]));
}

float MomSourceTime(LwkSpangle* spangle, int32_t source) {
    switch (source) {
    case 1:
        return LwkSpangleGetCoreTime(spangle);
    case 2:
        return LwkSpangleGetStampedCoreTime(spangle);
    case 3:
        return LwkSpangleGetParentCoreTime(spangle);
    default:
        return 0.0f;
    }
}
