// The runner's springs, spring clouds and boss attack flight. This build launches no spring and
// flies no attack: the steps do nothing, and only the count of live clouds is kept.
#include "runner/character.h"

void Character::SpringStart() {}
void Character::UpdateSpring() {}
void Character::SpringLand() {}
void Character::SpringApexLoop() {}
void Character::SpringDescent() {}
void Character::SpringEnd() {}
void Character::SpringEndRun() {}
void Character::UpdateClouds() {}
void Character::SpawnCloud() {}

void Character::OnCloudGone() { cloudCount -= 1; }

void Character::BossAttackStart() {}
void Character::UpdateBossFlight() {}
void Character::SpringLoopMotion() {}
void Character::PlayGestureMotion(int32_t) {}
