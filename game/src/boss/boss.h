// The boss of one boss stage: a task under the battle system that owns the boss scene object
// (Drovik) and creates the nine controller tasks as its children. At every phase start it switches
// on the controllers the new phase needs and the others off. The controllers are deleted with the
// boss by the task tree. Main thread only.
#pragma once

#include "rovane/rv_task.h"
#include "zerith/ze_math.h"

#include <cstdint>

class Drovik;
class BossVisualController;
class BossAudioController;
class BossMissileChase;
class BossMineDeployment;
class BossFlyBy;
class BossFlyOff;
class BossAttack;
class BossMovementController;
class BossAnimationController;

// What the HUD reads of the boss's current attack: its type (0, 1 or 2), the divisor of the
// progress value and the progress value that blend the reticule's colour.
struct BossAttackRecord {
    int32_t type = 0;
    int32_t divisor = 1;
    float progress = 0.0f;
};

class Boss : public RvTask {
public:
    // Listens to "OnBossBattlePhaseStart" (priority 2) and creates the boss object at the origin
    // without rotation. No controllers until CreateControllers.
    explicit Boss(RvTask* parent);
    // Removes the boss's listeners, detaches the boss object from the scene and drops its
    // reference; the task tree then deletes the controllers.
    ~Boss() override;

    // Creates and binds the nine controllers and sets their start switches. Call once.
    void CreateControllers();
    // Switches every controller off.
    void Shutdown();
    // The phase-start reaction; `arg` points to the int phase index of the battle system.
    void OnPhaseStart(void* arg);

    // Pass-throughs to the boss object; they do nothing (reads give zero / identity) without it.
    void SetPosition(const ZeVector& position);
    void GetPosition(ZeVector* position) const;
    // The carrier node's local matrix; setting it refreshes the world matrix at once.
    void SetLocalMatrix(const ZeMatrix& matrix);
    void GetLocalMatrix(ZeMatrix* matrix) const;
    void GetWorldMatrix(ZeMatrix* matrix) const;

    // The controllers (null before CreateControllers) and the boss object (not null after
    // construction unless allocation failed). Not owned by the caller.
    BossVisualController* GetVisualController() const { return m_visual; }
    BossAudioController* GetAudioController() const { return m_audio; }
    BossMissileChase* GetMissileChase() const { return m_missileChase; }
    BossMineDeployment* GetMineDeployment() const { return m_mineDeployment; }
    BossFlyBy* GetFlyBy() const { return m_flyBy; }
    BossFlyOff* GetFlyOff() const { return m_flyOff; }
    BossAttack* GetAttack() const { return m_attack; }
    BossMovementController* GetMovementController() const { return m_movement; }
    BossAnimationController* GetAnimationController() const { return m_animation; }
    Drovik* GetDrovik() const { return m_drovik; }
    const BossAttackRecord& GetAttackRecord() const { return m_attackRecord; }
    void SetAttackRecord(const BossAttackRecord& record) { m_attackRecord = record; }

private:
    BossMissileChase* m_missileChase = nullptr;
    BossMineDeployment* m_mineDeployment = nullptr;
    BossFlyBy* m_flyBy = nullptr;
    BossFlyOff* m_flyOff = nullptr;
    BossAttack* m_attack = nullptr;
    ZeMatrix m_reserved;  // copied from the all-zero matrix; not used
    BossVisualController* m_visual = nullptr;
    BossAnimationController* m_animation = nullptr;
    BossAudioController* m_audio = nullptr;
    BossMovementController* m_movement = nullptr;
    Drovik* m_drovik = nullptr;  // one reference held
    BossAttackRecord m_attackRecord;
};
