// The particle assist behaviour (type id 800, tag "MPTS"): the particle types hand it every live
// particle while they build their draw records, with the particle's scale pair and texture
// window, and it animates the particle's colour (colour keys of the material behaviour, by age,
// looping or spread over the life), its size (factor keys) and its pattern cell over its age.
// It has no per-frame work of its own.
//
// The record and its key arrays are checked against the node table at construction; a mode that
// is on with fewer than one key, or a pattern with fewer than one column, fails the behaviour,
// which then changes no particle. Not thread safe.
#pragma once

#include "behaviour/lwk_momentum.h"
#include "behaviour/mom_material.h"
#include "oxmere/ox_rel32.h"

#include <cstdint>

struct SglParticleItem;

constexpr uint32_t MOM_PARTICLE_ASSIST_TYPE_ID = 800;

struct MomSizeKey {
    float x;
    float y;
    float duration;
};
static_assert(sizeof(MomSizeKey) == 12, "size keys are 12 bytes");

// Colour and size modes: 0 or less off, 2 loop over the keys' total, 3 spread over the life,
// other values play the keys once by age. Pattern modes: 0 or less off, 1 step and stop, 2 step
// and wrap, 3 spread over the life, 10 random steps.
struct MomParticleAssistParams {
    Rel32<MomMaterialKey> colorKeys;
    Rel32<MomSizeKey> sizeKeys;
    int32_t colorKeyCount;
    int32_t sizeKeyCount;
    int32_t colorMode;
    int32_t sizeMode;
    int32_t patternMode;
    int32_t columns;
    int32_t rows; // 0 or less: as many as the columns
    float interval;
    int32_t lastCell;
    uint32_t randomFirstCell;
};
static_assert(sizeof(MomParticleAssistParams) == 48, "particle-assist parameters are 48 bytes");

class MomParticleAssist : public LwkMomentum {
public:
    MomParticleAssist(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences = nullptr,
                      int32_t essenceCount = 0);
    ~MomParticleAssist() override;

    uint32_t GetTypeId() override { return MOM_PARTICLE_ASSIST_TYPE_ID; }
    // One live particle: `scale` is the (x, y) pair the sprite size is multiplied by and
    // `window` the texture window (u0, v0, u1, v1); the particle's colour and pattern fields may
    // change too. Nothing when failed.
    virtual void Assist(SglParticleItem* particle, float* scale, float* window);

    // The colour key the last particle used.
    int32_t GetColorKey() const { return m_colorKey; }

    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_PARTICLE_ASSIST_TYPE_ID); }

private:
    uint32_t Colour(const SglParticleItem* p);
    uint32_t KeyColour(int32_t k, float age, bool previous) const;
    void Size(const SglParticleItem* p, float* scale) const;
    bool Pattern(SglParticleItem* p) const;

    const MomParticleAssistParams* m_pParams;
    const MomMaterialKey* m_pColors;
    const MomSizeKey* m_pSizes;
    float m_colorTotal;
    float m_sizeTotal;
    float m_cellWidth;
    float m_cellHeight;
    int32_t m_colorKey;
};
