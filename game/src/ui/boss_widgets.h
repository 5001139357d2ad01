// The boss attack's HUD widgets: the two-step call-out shown before the attack in redemption play
// and the timing reticule over the boss. The attack owns both, starts them and calls Update and
// Draw once a frame. Without bank 45 the widgets keep their states and timers and play their
// sound cues. Main thread only.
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

// The timing reticule over the boss: markers slide along a bar towards the centre and back, and
// a swipe counts while a marker is inside the centre zone. Distances are in units of c = display
// width / 450 on a bar of 225 - 60; the markers move in Draw, which takes the boss's target point.
// Pictures from bank 45; draws into environment 52. In automatic play the reticule raises
// "OnGestureInput" itself once a window's marker is near enough the centre.
class CUIBossAttackRank {
public:
    // The pieces, the centre target and the marker.
    enum Part { kPiece0, kPiece1, kPiece2, kPiece3, kTarget, kMarker, kPartCount };

    // Reads "UITARGET_APPEAR_FRAME" (1.0 unless positive and finite).
    CUIBossAttackRank();
    ~CUIBossAttackRank();
    CUIBossAttackRank(const CUIBossAttackRank&) = delete;
    CUIBossAttackRank& operator=(const CUIBossAttackRank&) = delete;

    // running = state; state 1 restarts the reticule (outcome -1, shrinking); other states only
    // end any closing.
    void Start(float speed, int32_t state);
    // Opens (1) or closes (0) the input window; the marker starts appearing with the step
    // parameters of the boss's attack type.
    void OpenWindow(int32_t open);
    // 0 hit, 1 miss, other values while the window runs. In arcade play raises
    // "AttackBossRankSet" with where the marker stopped.
    void SetOutcome(int32_t outcome);
    // The marker was inside the centre zone on the last draw.
    int IsInZone() const { return m_inZone; }
    void BeginClose();
    void CloseTarget();
    // Nothing unless running.
    void Update();
    // Moves the markers (window open) and draws at `target` seen through the game camera;
    // nothing unless running.
    void Draw(const ZeVector& target);

    int32_t IsRunning() const { return m_running; }
    int32_t IsWindowOpen() const { return m_windowOpen; }
    int32_t GetOutcome() const { return m_outcome; }
    int32_t GetClosingState() const { return m_closingState; }
    float GetSpeed() const { return m_speed; }
    int32_t GetFrameCounter() const { return m_frameCounter; }
    int32_t GetMarkerPhase() const { return m_markerPhase; }
    float GetMarkerDistance() const { return m_markerDistance; }
    float GetReticuleScale() const { return m_reticuleScale; }
    int32_t GetBounceCount() const { return m_bounceCount; }
    int32_t GetSide() const { return m_side; }
    float GetStep() const { return m_step; }
    // The markers' screen points of the last draw (left and right, and their height).
    float GetLeftX() const { return m_markerLeftX; }
    float GetRightX() const { return m_markerRightX; }
    float GetMarkerY() const { return m_markerY; }
    // The target's screen point of the last draw.
    float GetTargetX() const { return m_targetScreen[0]; }
    float GetTargetY() const { return m_targetScreen[1]; }
    // 1 when the last draw was a bounce frame (the centre target shown in place of the pieces).
    int32_t WasBounceFrame() const { return m_bounceFrame; }
    float GetHitTolerance() const { return m_hitTolerance; }
    float GetAutoPlayDistance() const { return m_autoDistance; }
    const CTsPlayer& GetPlayer(int part) const { return m_players[part]; }

    static constexpr float kMargin = 60.0f;
    static constexpr float kBarLength = 225.0f - kMargin;
    // For tests: the counter just below where it returns to 0.
    void SetFrameCounter(int32_t value) { m_frameCounter = value; }

private:
    // The marker's travel for this draw; true on a bounce frame.
    bool MoveMarker(float unit, float x0, float y0, float width, int32_t type, float zone);
    void DrawAt(int part, float x, float y, float scale, const float colour[4]);
    // Advances `part` by `frames` and evaluates; true once its motion has ended.
    bool Play(int part, float frames);

    int32_t m_running = 0;
    CTsTextureCrops* m_pCrops = nullptr;
    Tessaly::CScene* m_pScenes[kPartCount] = {};
    CTsPlayer m_players[kPartCount];
    int32_t m_frameCounter = 0;
    float m_speed = 1.0f;
    int32_t m_windowOpen = 0;
    float m_jitter = 0.0f;
    int32_t m_inZone = 0;
    float m_markerLeftX = 0.0f;
    float m_arcHeight = 0.0f;
    float m_markerRightX = 0.0f;
    float m_markerY = 0.0f;
    float m_markerScale = 1.0f;
    int32_t m_outcome = -1;
    float m_autoDistance = 0.0f;
    float m_step = 0.0f;
    float m_stepIncrease = 0.0f;
    float m_stepDecrease = 0.0f;
    float m_stepMaximum = 0.0f;
    float m_stepMinimum = 0.0f;
    int32_t m_markerPhase = 0;
    float m_markerDistance = 0.0f;
    float m_markerX = 0.0f;
    float m_reticuleScale = 0.0f;
    float m_divisor = 1.0f;
    float m_hitTolerance = 0.0f;
    float m_missDelay = 0.0f;
    uint8_t m_side = 0;
    float m_margin = kMargin;
    int32_t m_bounceCount = 0;
    float m_lastDistance = 0.0f;
    float m_zoneWidth = 0.0f;
    int32_t m_closingState = 0;  // 0 none, 1 shrinking, 2 target closing, 3 waiting, 4 pieces closing
    float m_closingTimer = 0.0f;
    float m_shrinkTimer = 0.0f;
    float m_shrinkLength = 60.0f;
    int32_t m_counterCopy = 0;
    int32_t m_attackType = 0;
    int32_t m_bounceFrame = 0;
    int32_t m_autoInputSent = 0;
    float m_appearFrames = 1.0f;
    float m_targetScreen[2] = {0.0f, 0.0f};
};
