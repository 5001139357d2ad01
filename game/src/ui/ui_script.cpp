/*
 * Thin forwards to the score task and the UI manager; the debug text's arguments are dropped.
 */
#include "ui/ui_script.h"

#include "app/score.h"
#include "ui/ui_mgr.h"

void UISetGameUIVisible() { Score_ShowGameUI(); }

void UIDebugDrawString(const char*, float, float, float, float) { UIMgr_DebugDrawString(); }
