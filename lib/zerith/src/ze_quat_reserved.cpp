/*
 * Both quaternion functions only report ZE_ERR_NOT_IMPLEMENTED at error level and return 0; their
 * arguments stay untouched.
 */
#include "zerith/ze_quat_reserved.h"

#include "zerith/ze_system.h"

int ZeQuatReserved0(ZeQuaternion*, const ZeQuaternion*) {
    ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NOT_IMPLEMENTED);
    return 0;
}

int ZeQuatReserved1(ZeQuaternion*, const ZeQuaternion*, const ZeQuaternion*) {
    ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NOT_IMPLEMENTED);
    return 0;
}
