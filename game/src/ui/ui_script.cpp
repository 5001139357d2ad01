#include "ui/ui_script.h"

#include "app/score.h"
#include "boss/boss_demo.h"
#include "ui/ui_mgr.h"

void UISetGameUIVisible() {
    if (BossDemo_IsActive() == 0) {
        Score_SetVisible(0);
    }
    UIMgr_SetGameUIVisible();
}

void UIDebugDrawString(const char*, float, float, float, float) { UIMgr_DebugDrawString(); }
