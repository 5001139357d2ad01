// Whether the game speed affects hurt and dead motions (and with them the physics world's steps).
// False at start; the same with or without a game manager. Main thread only.
#pragma once

void GmMgr_SetSpeedAffectsHurtDeadMotion(bool on);
bool GmMgr_IsSpeedAffectsHurtDeadMotion();
