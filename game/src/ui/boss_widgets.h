// The boss attack's HUD widgets: the two-step call-out shown before the attack in redemption play
// and the timing reticule over the boss. The attack owns both, starts them and calls Update and
// Draw once a frame. This build draws nothing (bank 45 holds no sprites yet): the widgets keep
// their states and timers and play their sound cues. Main thread only.
#pragma once

#include "ui/tessaly.h"

#include <cstdint>

// The argument of "AttackBossRankSet": where the reticule's marker stopped against the centre.
struct AttackBossRankRecord {
    float value;    // the marker's last distance
    float target;   // the bar length (the centre)
    float range;    // the zone width
    int32_t count;  // bounces before the outcome
    int32_t success;  // 1 unless the outcome was a miss
};

// The call-out: picture 0 enters, runs with a sound near its end, a pause with a second sound,
// picture 1, a longer pause, then the closing pose; the music is lowered to 70 percent while it
// is up. Time is game-speed frames. Without bank 45 every motion counts as ended at once, so the
// sequence runs through its timers alone.
class CUIBossAttackCall {
public:
    // Closed (state -1, step -1); the pictures are built when bank 45 is loaded.
    CUIBossAttackCall();
    ~CUIBossAttackCall();
    CUIBossAttackCall(const CUIBossAttackCall&) = delete;
    CUIBossAttackCall& operator=(const CUIBossAttackCall&) = delete;

    // Starts the sequence (entering): cue 0xA0005, the music faded over 25 frames to 0.7 of its
    // volume. Any state.
    void Open();
    // Starts the leaving motions; the music fades back over 25 frames. Any state.
    void Close();
    // Running (state 2) at step 3.
    int IsSequenceDone() const { return (m_state == 2 && m_step == 3) ? 1 : 0; }
    // State -1.
    int IsClosed() const { return m_state == -1 ? 1 : 0; }
    // Nothing unless shown.
    void Update();
    // Both pictures and the closing picture into environment 52; nothing unless shown.
    void Draw();

    int IsShown() const { return m_shown; }
    int32_t GetState() const { return m_state; }
    const CTsPlayer& GetPicture(int i) const { return m_pictures[i & 1]; }
    const CTsPlayer& GetClosing() const { return m_closing; }
    int32_t GetStep() const { return m_step; }
    float GetTimer() const { return m_timer; }

private:
    // The player's motion has ended (always so without frames).
    static bool MotionEnded(const CTsPlayer& player);
    static void Play(CTsPlayer& player, int32_t motion);
    static void Advance(CTsPlayer& player);

    int32_t m_shown = 0;
    CTsTextureCrops* m_pCrops = nullptr;
    Tessaly::CScene* m_pScenes[2] = {nullptr, nullptr};
    CTsPlayer m_pictures[2];
    int32_t m_state = -1;  // -1 closed, 0 entering, 1 leaving, 2 running
    float m_timer = 0.0f;
    int32_t m_step = -1;
    int32_t m_soundPlayed = 0;
    CTsTextureCrops* m_pSecondCrops = nullptr;
    Tessaly::CScene* m_pSecondScene = nullptr;
    CTsPlayer m_closing;
};

// The timing reticule. This build has no marker travel: the marker counts as in the zone while
// the window is open, and an outcome is announced as a marker stopped at the centre.
class CUIBossAttackRank {
public:
    CUIBossAttackRank();
    ~CUIBossAttackRank();
    CUIBossAttackRank(const CUIBossAttackRank&) = delete;
    CUIBossAttackRank& operator=(const CUIBossAttackRank&) = delete;

    // running = state; state 1 restarts the reticule (outcome -1, shrinking); other states only
    // end any closing.
    void Start(float speed, int32_t state);
    // Opens (1) or closes (0) the input window.
    void OpenWindow(int32_t open);
    // 0 hit, 1 miss, other values while the window runs. In arcade play raises
    // "AttackBossRankSet" with the marker's record (stopped at the centre: last distance and bar
    // length 165, zone width 1, no bounce).
    void SetOutcome(int32_t outcome);
    // 1 while the window is open (no marker travel in this build).
    int IsInZone() const { return m_windowOpen != 0 ? 1 : 0; }
    void BeginClose();
    void CloseTarget();
    // Nothing unless running.
    void Update();
    void Draw() {}

    int32_t IsRunning() const { return m_running; }
    int32_t IsWindowOpen() const { return m_windowOpen; }
    int32_t GetOutcome() const { return m_outcome; }
    int32_t GetClosingState() const { return m_closingState; }
    float GetSpeed() const { return m_speed; }

    static constexpr float kMargin = 60.0f;
    static constexpr float kBarLength = 225.0f - kMargin;

private:
    int32_t m_running = 0;
    CTsTextureCrops* m_pCrops = nullptr;
    int32_t m_frameCounter = 0;
    float m_speed = 1.0f;
    int32_t m_windowOpen = 0;
    float m_jitter = 0.0f;
    int32_t m_inZone = 0;
    float m_markerScale = 1.0f;
    int32_t m_outcome = -1;
    int32_t m_markerPhase = 0;
    float m_markerDistance = 0.0f;
    float m_missDelay = 0.0f;
    int32_t m_bounceCount = 0;
    float m_lastDistance = kBarLength;
    float m_zoneWidth = 1.0f;
    int32_t m_closingState = 0;  // 0 none, 1 shrinking, 2 target closing, 3 waiting, 4 pieces closing
    float m_closingTimer = 0.0f;
    float m_shrinkTimer = 0.0f;
    float m_shrinkLength = 60.0f;
};
