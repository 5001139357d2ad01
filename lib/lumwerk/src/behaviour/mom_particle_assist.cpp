#include "behaviour/mom_particle_assist.h"

MomParticleAssist::MomParticleAssist(LwkSpangle* spangle, const LwkSglBehaviour* record)
    : LwkMomentum(spangle, record) {
    SetTag(LWK_TAG('M', 'P', 'T', 'S'));
}

MomParticleAssist::~MomParticleAssist() = default;

void MomParticleAssist::Apply(LwkSpangle*, float*, int32_t*) {}

void MomParticleAssist::Assist(SglParticleItem*, float*, float*) {}
