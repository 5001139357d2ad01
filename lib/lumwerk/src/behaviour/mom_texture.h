// Texture sampling behaviours. MomTexturePatternAnimation (type 401, "MTPA") steps a texture
// essence through the cells of a sprite sheet (a grid or a cell table), repeats and a range of
// its textures, forward, backward or at random. MomUvSet (402, "MUST") writes the UV rectangle of
// up to three texture essences: fixed, scrolling or oscillating. MomUvScroll (403, "MTRA") sets or
// adds their UV offset: set, scroll, oscillate, one step, or one step a frame. The exposed
// parameters (UV set: u0, v0, u1, v1; UV scroll: u and v step) are read every frame.
//
// Records and cell tables are checked against the node table at construction; a record outside
// it, grid columns below 1, a texture number outside -1 to 2 or a missing first texture essence
// fails the behaviour. Not thread safe.
#pragma once

#include "behaviour/lwk_momentum.h"
#include "oxmere/ox_rel32.h"

#include <cstddef>
#include <cstdint>

class EscTexture;

constexpr uint32_t MOM_TEXTURE_PATTERN_TYPE_ID = 401;
constexpr uint32_t MOM_UV_SET_TYPE_ID = 402;
constexpr uint32_t MOM_UV_SCROLL_TYPE_ID = 403;

struct MomCell {
    float u0, v0, u1, v1;
};
static_assert(sizeof(MomCell) == 16, "cells are 16 bytes");

struct MomTexturePatternParams {
    int32_t firstTexture;
    int32_t lastTexture;
    uint32_t randomTexture;
    int32_t firstRepeat;
    int32_t lastRepeat;
    uint32_t layout; // 0 grid by rows, 1 grid by columns, 2 cell table
    int32_t columns;
    int32_t rows;   // 0 or less: as many as columns
    float interval; // time per cell; below 0 never advances
    int32_t firstCell;
    int32_t lastCell;
    uint32_t order;    // 0 forward, 1 backward, 2 random
    int32_t startCell; // below 0: random
    uint32_t loop;
    int32_t pattern; // stored in the essence's pattern word
    Rel32<MomCell> cells;
    int32_t cellCount;
};
static_assert(sizeof(MomTexturePatternParams) == 68, "pattern animation parameters are 68 bytes");

// 37 bytes in the data (the flags are one byte).
struct MomUvSetParams {
    int32_t texture; // 0 to 2, -1 all three
    uint32_t mode;   // 0 set, 1 scroll, 2 oscillate
    float rect[4];
    float uStepOrPeriod;
    float vStep;
    float intervalOrPhase;
    uint8_t
        flags; // bit 0 u1 a width, bit 1 v1 a height (mode 0), bit 2 add the current rectangle (modes 1, 2)
};
static_assert(offsetof(MomUvSetParams, flags) == 36, "UV-set flags sit at 36");
constexpr size_t MOM_UV_SET_PARAMS_SIZE = 37;

struct MomUvScrollParams {
    uint32_t mode;   // 0 set, 1 scroll, 2 oscillate, 3 one step, 4 one step a frame
    int32_t texture; // 0 to 2, -1 all three; with per-vertex offsets the entry index
    float interval;  // mode 1 step interval, mode 2 period, mode 3 countdown start
    float phase;
    float step[2]; // the initial parameters; mode 2 the minimum
    float maximum[2];
};
static_assert(sizeof(MomUvScrollParams) == 32, "UV-scroll parameters are 32 bytes");

class MomTexturePatternAnimation : public LwkMomentum {
public:
    MomTexturePatternAnimation(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    uint32_t GetTypeId() override { return MOM_TEXTURE_PATTERN_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;

    int32_t GetCell() const { return m_cell; }
    int32_t GetRepeat() const { return m_repeat; }
    int32_t GetTexture() const { return m_texture; }

    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_TEXTURE_PATTERN_TYPE_ID); }

private:
    void Advance();

    const MomTexturePatternParams* m_pParams;
    const MomCell* m_pCells;
    EscTexture* m_pTexture;
    float m_width;
    float m_height;
    int32_t m_rows;
    float m_timer;
    int32_t m_cell;
    int32_t m_repeat;
    int32_t m_texture;
};

class MomUvSet : public LwkMomentum {
public:
    MomUvSet(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences, int32_t essenceCount);
    ~MomUvSet() override;
    uint32_t GetTypeId() override { return MOM_UV_SET_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;
    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_UV_SET_TYPE_ID); }

private:
    void Handle(EscTexture* texture, float dt);

    const MomUvSetParams* m_pParams;
    EscTexture* m_pTextures[3];
    LwVariant* m_pParamArray;
    float m_timer;
    float m_half[2];
    float m_centre[2];
    float m_speed;
};

class MomUvScroll : public LwkMomentum {
public:
    MomUvScroll(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                int32_t essenceCount);
    ~MomUvScroll() override;
    uint32_t GetTypeId() override { return MOM_UV_SCROLL_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;
    float GetCountdown() const { return m_countdown; }
    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_UV_SCROLL_TYPE_ID); }

private:
    void Offset(float u, float v, bool add);

    const MomUvScrollParams* m_pParams;
    EscTexture* m_pTextures[3];
    LwVariant* m_pParamArray;
    float m_elapsed;
    float m_countdown;
};
