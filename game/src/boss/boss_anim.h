// The boss's motions: a task that plays every motion of the boss by animation id (0..27), with
// the camera clips of its two camera animations, and runs the missile-shot choreography: the
// missile chase schedules shot times, and the controller chooses, starts and time-stretches a
// lead-in, fire and recover motion so that the boss fires at each scheduled time. Times are
// game-speed seconds. Nothing runs while the pause level is 3 or more.
//
// Needs the boss task reachable through GetBoss and owning its object when constructed.
// Main thread only.
#pragma once

#include "rovane/rv_task.h"
#include "zerith/ze_math.h"

#include <cstdint>
#include <vector>

class BossAudioController;
class BossMissileChase;
class BossMovementController;
class BossVisualController;
class CameraAnimation;
class CameraClip;

constexpr int kBossAnimCount = 28;
constexpr int kBossAnimNone = 28;
// Ids with roles of their own.
constexpr int kBossAnimIdle = 0;
constexpr int kBossAnimIntro = 1;
constexpr int kBossAnimFlyOff = 11;
constexpr int kBossAnimHit1 = 14;
constexpr int kBossAnimHit2 = 15;
constexpr int kBossAnimHit3 = 16;
constexpr int kBossAnimVictory1 = 17;
constexpr int kBossAnimVictory2 = 18;
constexpr int kBossAnimVictory3 = 19;
constexpr int kBossAnimFrozen = 27;

// Boss-bank motion file index of an animation id; -1 outside 0..27.
int BossAnimMotionIndex(int id);

class BossAnimationController : public RvTask {
public:
    // Builds camera A and camera B under the boss's carrier node and takes camera B's first
    // anchor from the object (which starts body motion 21). Idle (state -1), empty queue.
    explicit BossAnimationController(RvTask* parent);
    // State -1, releases both cameras, deletes every clip.
    ~BossAnimationController() override;

    // Clears a requested queue, advances the clock, follows body node 3 with camera B's anchor
    // while a hit or victory id plays, runs one step of the shot sequence and applies the freeze
    // frame.
    void Update() override;

    // Takes the boss's controllers, builds the camera clips (on the first call only) and fills the
    // motion table.
    void Start();
    // On: the shot sequence waits for shots (state 0); off: idle (state -1).
    void SetEnabled(bool enabled);

    // Plays the id's motion on the body at the speed (ids 14 to 16 also on the second body);
    // clears the freeze frame. Ids outside 0..27 do nothing.
    void PlayAnim(int id, float speed);
    void PlayIdle() { PlayAnim(kBossAnimIdle, 1.0f); }
    // PlayAnim, then the id's clips on cameras A and B, then the freeze frame (-1 for none).
    void PlayAnimWithClips(int id, float speed, int freezeFrame);
    void PlayAnimDefault(int id) { PlayAnimWithClips(id, 1.0f, -1); }
    // The id is the current one and the body motion has not ended.
    bool IsAnimPlaying(int id) const;
    // Whether the id's clip on camera A / B plays; false for an id without one.
    bool IsClipAPlaying(int id) const;
    bool IsClipBPlaying(int id) const;
    // End frame of the id's motion / 60; 0 for an id outside 0..27 or a missing motion.
    float GetAnimDuration(int id) const;

    // Queues a shot at clock + delay (multi: the centre set in the missile phase) and runs one
    // sequence step at once.
    void ScheduleShot(float delay, int multi);
    // Empties the queue at the start of the next update.
    void ClearSchedule() { m_clearRequest = 1; }
    // Stops camera B's clips once the clock has left 0.
    void StopCameraB();
    // The body drawn when on, the second body when off.
    void ShowSecondBody(bool on);

    // One step of the shot sequence (Update and ScheduleShot run it).
    void SequenceStep();

    // State for the owners and tests.
    int GetCurrentId() const { return m_currentId; }
    int GetState() const { return m_state; }
    float GetClock() const { return m_clock; }
    const std::vector<float>& GetShotQueue() const { return m_queue; }
    int GetFreezeFrame() const { return m_freezeFrame; }
    int GetChosenLeadIn() const { return m_leadInId; }
    float GetStretchRatio() const { return m_stretchRatio; }
    CameraAnimation* GetCameraA() const { return m_cameraA; }
    CameraAnimation* GetCameraB() const { return m_cameraB; }
    CameraClip* GetClipA(int id) const;
    CameraClip* GetClipB(int id) const;
    const ZeMatrix& GetCameraBAnchor() const { return m_anchorB; }

private:
    // Picks the lead-in / fire / recover set by phase and lane and the launch side, then waits
    // or starts the lead-in.
    void ChooseSet();
    void StartLeadIn();
    // Pops the due shot and computes the stretch ratio toward the next.
    void PopShot();
    // Seconds until the time, at least one frame.
    float TimeUntil(float due) const;
    void BuildClips();

    uint8_t m_enabled;
    int32_t m_longLeadIn;
    int32_t m_shortLeadIn;
    int32_t m_fire;
    int32_t m_recover;
    BossVisualController* m_visual;
    BossAudioController* m_audio;
    BossMissileChase* m_chase;
    BossMovementController* m_move;
    float m_stretchLimit;
    CameraAnimation* m_cameraA;
    CameraAnimation* m_cameraB;
    CameraClip* m_clipsA[kBossAnimCount];
    CameraClip* m_clipsB[kBossAnimCount];
    float m_clock;
    std::vector<float> m_queue;
    int32_t m_multiShot;
    int32_t m_motions[kBossAnimCount];
    int32_t m_currentId;
    ZeMatrix m_anchorB;
    uint8_t m_clearRequest;
    int32_t m_state;
    int32_t m_leadInId;
    float m_leadInDuration;
    float m_recoverPlusLeadIn;
    float m_stretchRatio;
    float m_shortLeadInDuration;
    float m_longLeadInDuration;
    float m_fireDuration;
    float m_recoverDuration;
    int32_t m_freezeFrame;
};
