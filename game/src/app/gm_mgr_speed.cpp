#include "app/gm_mgr_speed.h"

#include "app/frame_timer.h"

float GmMgr_GetSpeed() {
    return GameSpeed;
}
