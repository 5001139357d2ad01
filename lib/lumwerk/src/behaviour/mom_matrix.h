// The matrix behaviour (type 100, tag "MTRA"): tracks of constant, linear, accelerated or sine
// values, optionally drawn at random, each turned into a translation, Euler rotation in degrees,
// scale or camera-facing turn of a target matrix (the spangle's world matrix or a matrix
// essence). Each frame every active track's transform is multiplied into the target and into the
// kernel's accumulator.
//
// The parameter record and its tracks are checked against the node table at construction; a
// record outside it fails the behaviour. Not thread safe.
#pragma once

#include "behaviour/lwk_momentum.h"
#include "oxmere/ox_rel32.h"

#include <cstdint>

constexpr uint32_t MOM_MATRIX_TYPE_ID = 100;

// One track (116 bytes in the data).
struct MomMatrixTrack {
    int32_t kind;          // 0 constant, 1 linear, 2 accelerated, 3 sine, 4-7 the same drawn at random, 100 screen
    int32_t operation;     // 0 translate, 1 rotate, 2 scale, 100 face camera, 101 screen align, 102-104 axis turns
    int32_t translateMode; // 0/1 value, 2 target position + value, 3 camera-space point, 4 camera-space offset
    int32_t seedMode;      // 0 make key, 1 time key, 2 true random, 3 true random every frame
    int32_t timeSource;    // 0 own clock, 1 core time, 2 stamped core time, 3 parent's core time
    int32_t uniform;
    float start;
    float end; // below 0: never ends
    int32_t hold;
    float period;
    float periodHigh;
    float phase;
    float phaseHigh;
    float a[4];
    float aHigh[4];
    float b[4];
    float bHigh[4];
};
static_assert(sizeof(MomMatrixTrack) == 116, "matrix tracks are 116 bytes");

struct MomMatrixParams {
    int32_t target; // with essence index below 0: 0 world matrix, 1 / 2 matrix essence 1 / 2
    uint32_t trackCount;
    Rel32<MomMatrixTrack> tracks;
};
static_assert(sizeof(MomMatrixParams) == 12, "matrix parameters are 12 bytes");

class MomMatrix : public LwkMomentum {
public:
    struct TrackState {
        float value[4];
        float a[4];
        float b[4];
        float speed; // degrees per time unit
        float phase;
        int32_t key;
    };

    MomMatrix(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences, int32_t essenceCount);
    ~MomMatrix() override;

    uint32_t GetTypeId() override { return MOM_MATRIX_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;

    float GetClock() const { return m_clock; }
    const TrackState* GetTrackState(uint32_t i) const;

    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_MATRIX_TYPE_ID); }

    // The camera operations on a target, multiplied into the accumulator too; each then moves the
    // target `distance` toward the camera when |distance| > 1e-7. Nothing without a camera.
    // Operation 102, 103 or 104 turns about local X, Y or Z.
    static void FaceCamera(float* target, float distance, float* accumulator);
    static void ScreenAlign(float* target, float distance, float* accumulator);
    static void TurnAxisToCamera(float* target, int32_t operation, float distance, float* accumulator);

    // From (0, 0, 1)-like `from` to `to` (unit vectors): 1 and the rotation, or 0 and the identity
    // when they are nearly opposite (sqrt (2 (1 + from . to)) below `minimum`).
    static int ArcRotation(float* out, const float* from, const float* to, float minimum = 0.01f);

private:
    float DrawValue(const MomMatrixTrack& t, float low, float high, int32_t key) const;
    void DrawVector(const MomMatrixTrack& t, const float* low, const float* high, int32_t key, bool isA,
                    float* out) const;
    void DrawAll(const MomMatrixTrack& t, TrackState& s) const;
    float GetTime(int32_t source) const;
    void Update(const MomMatrixTrack& t, TrackState& s);

    const MomMatrixParams* m_pParams;
    const MomMatrixTrack* m_pTracks;
    TrackState* m_pStates;
    float m_clock;
};
