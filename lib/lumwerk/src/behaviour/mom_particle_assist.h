// The particle assist behaviour (type id 800, tag "MPTS"): the first-generation particle types
// hand it every live particle while they build their draw records, with the particle's scale
// pair and texture window, so that it can animate the particle's colour, size and pattern over
// its life. This form changes nothing: the particle keeps the emitter's colour, its size and the
// whole texture. Its factory is not registered yet. Not thread safe.
#pragma once

#include "behaviour/lwk_momentum.h"

#include <cstdint>

struct SglParticleItem;

constexpr uint32_t MOM_PARTICLE_ASSIST_TYPE_ID = 800;

class MomParticleAssist : public LwkMomentum {
public:
    MomParticleAssist(LwkSpangle* spangle, const LwkSglBehaviour* record);
    ~MomParticleAssist() override;

    uint32_t GetTypeId() override { return MOM_PARTICLE_ASSIST_TYPE_ID; }
    // Changes nothing.
    void Apply(LwkSpangle* spangle, float* matrix, int32_t* changed) override;
    // One live particle: `scale` is the (x, y) pair the sprite size is multiplied by and
    // `window` the texture window (u0, v0, u1, v1); either may be changed, as may the
    // particle's colour and pattern fields. Leaves all three as they are.
    virtual void Assist(SglParticleItem* particle, float* scale, float* window);
};
