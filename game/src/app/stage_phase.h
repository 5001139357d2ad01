// Stage phases: sections of the run between two distances. Each phase applies its settings when
// it is entered (power-up mode, allowed difficulty levels, run speed), announces itself through
// the event "OnStagePhaseChange" (a pointer to the int phase number) and hands over to the next
// phase, or leaves the chain, when the runner's distance reaches its end less its end margin.
// The stage manager creates, owns and deletes the phases. Main thread only.
#pragma once

#include <cstdint>

class StageMgr;

enum : int32_t {
    STAGE_PHASE_HTP = 0,
    STAGE_PHASE_A = 1,
    STAGE_PHASE_B = 2,
    STAGE_PHASE_C = 3,
    STAGE_PHASE_D = 4,
    STAGE_PHASE_E = 5,
    STAGE_PHASE_F = 6,
    STAGE_PHASE_G = 7,
    STAGE_PHASE_H = 8,
    STAGE_PHASE_COUNT = 9,  // also the phase index before any phase list was set
};

class StagePhase {
public:
    explicit StagePhase(StageMgr* owner) : owner(owner) {}
    virtual ~StagePhase() = default;
    StagePhase(const StagePhase&) = delete;
    StagePhase& operator=(const StagePhase&) = delete;

    // Called when the phase becomes current.
    virtual void Enter() = 0;
    // Called every frame on the current phase with the runner's run distance.
    virtual void Update(float distance) = 0;
    // Called when another phase replaces this one or the stage manager leaves it.
    virtual void Exit() = 0;
    // Stores the values; end = start + length.
    virtual void Init(float start, float length, int32_t levelMask, int32_t index, float speedRate,
                      int32_t powerupMode);
    // Counts the stage's track events (kind 0x400) between start and end - 1 into objectCount
    // and hands (index, count) to the payout controller. Nothing without a stage manager or its
    // track info.
    virtual void CountObjects();
    virtual int32_t GetIndex();
    // end - endMargin.
    virtual float GetEndDistance();
    // end - endMargin - start, never below 0.
    virtual float GetLengthToEnd();
    virtual void SetStart(float value);
    virtual void SetEnd(float value);

    StageMgr* owner;
    float start = 0.0f;
    float end = 0.0f;
    int32_t levelMask = 0;
    int32_t index = 0;
    float speedRate = 1.0f;
    int32_t powerupMode = 0;
    int32_t objectCount = 0;
    float endMargin = 0.0f;

protected:
    // PowerupMgrSetMode, DiffMgr_SetLevelMask, TrackSyncDifficulty, CharacterSetSpeedRate.
    void ApplySettings();
    // False when the phase must stay silent: the stage background is not ready, or (with
    // operator option 20 on) the runner is dead or its death finished and player 0 has fewer
    // than 2 lives.
    bool PassesGate();
    // Raises "OnStagePhaseChange" with a pointer to n.
    static void Announce(int32_t n);
    bool HandOverReached(float distance) { return distance >= end - endMargin; }
};

// One class per phase type; the names are the class names "PhaseHTP", "PhaseA" ... "PhaseH".
class PhaseHTP : public StagePhase {
public:
    explicit PhaseHTP(StageMgr* owner) : StagePhase(owner) {}
    void Enter() override;
    void Update(float distance) override;
    void Exit() override;
};
class PhaseA : public StagePhase {
public:
    explicit PhaseA(StageMgr* owner) : StagePhase(owner) {}
    void Enter() override;
    void Update(float distance) override;
    void Exit() override;
};
class PhaseB : public StagePhase {
public:
    explicit PhaseB(StageMgr* owner) : StagePhase(owner) {}
    void Enter() override;
    void Update(float distance) override;
    void Exit() override;
};
class PhaseC : public StagePhase {
public:
    explicit PhaseC(StageMgr* owner) : StagePhase(owner) {}
    void Enter() override;
    void Update(float distance) override;
    void Exit() override;
};
class PhaseD : public StagePhase {
public:
    explicit PhaseD(StageMgr* owner) : StagePhase(owner) {}
    void Enter() override;
    void Update(float distance) override;
    void Exit() override;
};
class PhaseE : public StagePhase {
public:
    explicit PhaseE(StageMgr* owner) : StagePhase(owner) {}
    void Enter() override;
    void Update(float distance) override;
    void Exit() override;
};
class PhaseF : public StagePhase {
public:
    explicit PhaseF(StageMgr* owner) : StagePhase(owner) {}
    void Enter() override;
    void Update(float distance) override;
    void Exit() override;
};
class PhaseG : public StagePhase {
public:
    explicit PhaseG(StageMgr* owner) : StagePhase(owner) {}
    void Enter() override;
    void Update(float distance) override;
    void Exit() override;
};
class PhaseH : public StagePhase {
public:
    explicit PhaseH(StageMgr* owner) : StagePhase(owner) {}
    void Enter() override;
    void Update(float distance) override;
    void Exit() override;
};

// The class name of phase type 0..8 ("PhaseHTP" ... "PhaseH"); null outside.
const char* StagePhase_GetName(int32_t type);
// A new phase of type 0..8 owned by the caller; null outside.
StagePhase* StagePhase_Create(int32_t type, StageMgr* owner);

// The end margin of PhaseE in redemption mode and of PhaseF in arcade mode, before the boss
// approach: the boss's approach pieces x 16 are added for PhaseE.
constexpr double kStagePhaseGoalMargin = 34.578425;
