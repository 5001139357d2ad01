// The boss's two scripted flights. BossFlyBy is the entrance of the intro phase: the boss sweeps
// along the track above the runner on a progress curve while its intro motion and camera clip
// play, with the attack voice after 2.3 s; it ends after the curve's last key time (game-speed
// seconds) wherever the boss is. BossFlyOff is the exit of the transition phase: the boss settles
// ahead of the runner, turns to face backward, plays its fly-off motion and rises out of view (on
// unscaled time); in redemption play it also runs the approach's ticket and caution notices and,
// with the redemption option at settings word 68, its own flight after the boss music starts.
// Each flight runs once per enabling. Both need the boss task reachable through GetBoss for their
// controllers. Main thread only.
#pragma once

#include "rovane/rv_task.h"
#include "zerith/ze_math.h"

#include <cstdint>
#include <memory>

class BossMovementController;
class BossAnimationController;
class BossAudioController;
class KeyframeCurve;

class BossFlyBy : public RvTask {
public:
    // The progress curve is built here.
    explicit BossFlyBy(RvTask* parent);
    ~BossFlyBy() override;

    // The flight while enabled and the pause level is below 3.
    void Update() override;

    // Takes the boss's movement, animation and audio controllers; sets the positions, the curve,
    // anim time 0.0, voice time 2.3 and hover on.
    void Start();
    // Enabling sets state 0, disabling -1.
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_enabled != 0; }
    int32_t GetState() const { return m_state; }
    float GetElapsed() const { return m_elapsed; }
    const KeyframeCurve* GetCurve() const { return m_curve.get(); }
    // The curve's last key time: the flight's length in game-speed seconds.
    float GetDuration() const;

private:
    // One step of the flight: 1 when it ended.
    bool StepFlight();

    uint8_t m_enabled = 0;
    BossMovementController* m_movement = nullptr;    // not owned
    BossAnimationController* m_animation = nullptr;  // not owned
    BossAudioController* m_audio = nullptr;          // not owned
    ZeVector3 m_startPosition{8.0f, 5.5f, -14.0f};
    ZeVector3 m_endPosition{8.0f, 5.5f, 14.0f};
    std::unique_ptr<KeyframeCurve> m_curve;
    float m_animTime = 0.0f;
    float m_voiceTime = 2.3f;
    uint8_t m_hover = 1;
    int32_t m_state = -1;
    float m_elapsed = 0.0f;  // seconds
    uint8_t m_animPlayed = 0;
    uint8_t m_voicePlayed = 0;
};

class BossFlyOff : public RvTask {
public:
    // Builds the rise curve (0.7 s in arcade play, 1.0 s in redemption play) and takes the marks
    // from the runner's run distance now (redemption play only; the music mark 0 while the boss
    // demo runs).
    explicit BossFlyOff(RvTask* parent);
    ~BossFlyOff() override;

    // Whenever enabled, without a pause check.
    void Update() override;

    // Takes the boss's movement, animation and audio controllers.
    void Start();
    // Enabling from state -1 sets 0 (a running flight keeps its state); disabling sets -1.
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_enabled != 0; }
    int32_t GetState() const { return m_flightState; }

    // State for the owners and tests.
    int32_t GetSoundState() const { return m_soundState; }
    int32_t GetNoticeState() const { return m_noticeState; }
    float GetMusicMark() const { return m_musicMark; }
    float GetNoticeMark(int i) const { return i >= 0 && i < 4 ? m_noticeMarks[i] : 0.0f; }
    float GetDistanceMark() const { return m_distanceMark; }
    float GetElapsed() const { return m_elapsed; }
    const KeyframeCurve* GetRiseCurve() const { return m_riseCurve.get(); }

private:
    void SoundStep();
    void NoticeStep();
    void ArcadeFlight();
    void RedemptionFlight();
    // The glide to the settling place ahead of the runner; sound state 0.
    void Settle();
    // Turns the boss to look backward along its tracker.
    void FaceBackward();
    // States 4 and 5 of both flights.
    void FinishFlight();

    uint8_t m_enabled = 0;
    BossMovementController* m_movement = nullptr;    // not owned
    BossAnimationController* m_animation = nullptr;  // not owned
    BossAudioController* m_audio = nullptr;          // not owned
    ZeVector3 m_riseTarget{0.0f, 20.0f, 0.0f};
    std::unique_ptr<KeyframeCurve> m_riseCurve;
    float m_settleTrackOffset = 10.0f;
    float m_settleHeight = 4.0f;
    float m_settleLead = 1.0f;  // times 1.5 and the runner's speed
    float m_spareValue = 1.0f;  // not read
    uint8_t m_hover = 1;
    float m_spareValue2 = 5.0f;  // not read
    int32_t m_soundState = -1;
    float m_soundMark = 0.0f;
    int32_t m_flightState = -1;
    float m_distanceMark = 0.0f;
    float m_elapsed = 0.0f;  // seconds
    float m_musicMark = 0.0f;
    float m_noticeMarks[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t m_noticeState = -1;
    float m_runDistance = 0.0f;
};
