/*
 * Keeps one file-local flag that the setter overwrites and the getter reads.
 */
#include "app/gm_hurt_dead.h"

namespace {
bool g_speed_affects_hurt_dead = false;
}

void GmMgr_SetSpeedAffectsHurtDeadMotion(bool on) { g_speed_affects_hurt_dead = on; }

bool GmMgr_IsSpeedAffectsHurtDeadMotion() { return g_speed_affects_hurt_dead; }
