// The score task: points, the ring counter of the dash gauge, the kill combo, boss points, the play
// clock and the rank estimate of one game run, and the score part of the gameplay HUD. Every
// scoring event goes through the Score_ free functions, which forward to the single instance and
// answer a fixed value (stated with each) when no score task exists. Main thread only.
#pragma once

#include "rovane/rv_task.h"
#include "ui/tessaly.h"

#include <cstdint>

class CUIScorePopup;
class CUIDashGauge;
class CUIRingSparkle;

class CScore : public RvTask {
public:
    // Publishes itself as g_CScore and takes the first clock reading. Owns a ring sparkle always,
    // a score popup in score play and a dash gauge unless the boss demo runs.
    explicit CScore(RvTask* parent);
    // Deletes the owned objects; clears g_CScore when it names this task.
    ~CScore() override;

    // Builds the HUD widgets once data bank 45 is loaded.
    void PreUpdate() override;
    // Clock, counters, animations and distance points; see the free functions.
    void Update() override;
    void UpdateAfterChildren() override;
    void Draw() override;

    // Central adder: saturates at 999,999. Nothing while scoring is disabled or the tutorial,
    // the attract demo or the boss demo runs.
    void AddPoints(uint32_t value, int popup, int popupKind, int pop, int rank);
    // Rank estimate 1..99 from the zone ranking (score play) or the high score (redemption).
    int32_t GetRank() const;
    // Pays 100 points per 100 / points-per-metre metres travelled; at most once per call.
    void UpdateMeterPoints();
    // 0 show (in-animation), 1 hide (out-animation, clock stops).
    void SetHidden(int hide);

    // Which clock widgets the draw shows: 0 none (redemption play), 1 the normal digits, 2 the
    // warning widgets of the last 10 seconds.
    int32_t GetClockDisplay() const;

    bool IsRedemption() const { return m_bRedemption; }
    bool IsBuilt() const { return m_bBuilt; }

    // HUD widgets, in draw order.
    enum Widget : int32_t {
        W_BASE, W_LABEL, W_DIGIT, W_POP, W_TIME_PANEL, W_HUNDREDTHS, W_SECONDS,
        W_WARN_PANEL, W_WARN_HUNDREDTHS, W_WARN_SECONDS, W_TICKET_LABEL1, W_TICKET_LABEL2,
        W_ODO_DIGIT,                  // digit j, layer l at W_ODO_DIGIT + 3 j + l
        W_ODO_FRAME = W_ODO_DIGIT + 12,
        W_RING_DIGIT, W_LIVES, W_RING_LOSS,
        W_COUNT,
    };

    // Result.
    uint32_t m_uPoints = 0;
    int32_t m_iRingCounter = 0;
    uint32_t m_uCombo = 0;
    int32_t m_iBossPoints = 0;
    int32_t m_bScoringEnabled = 0;

    // Play clock.
    uint64_t m_uLastClockMs = 0;
    uint64_t m_uElapsedMs = 0;
    int32_t m_bClockRunning = 0;
    int32_t m_bTimeOverHandled = 0;

    // Distance points.
    int32_t m_bMeterEnabled = 1;
    int32_t m_bMeterSuspended = 0;
    float m_fLastDistance = 0.0f;
    float m_fAccumDistance = 0.0f;

    // HUD state.
    int32_t m_bDraw = 0;
    float m_fInOutFrame = -1.0f;
    int32_t m_iInOutDir = 0;
    int32_t m_bScoreWidgetsInOut = 1;
    float m_fPopFrame = -1.0f;
    uint32_t m_uPopValue = 0;
    float m_fBlinkFrame = -1.0f;
    float m_fLightLeft = 0.0f;
    float m_fLightPending = 0.0f;

    // Ticket odometer (redemption play), digit 0 the units.
    int32_t m_iOdoShown = 0;
    int32_t m_iOdoCurrent[4] = {};
    int32_t m_iOdoTarget[4] = {};
    float m_fOdoLimit[4] = {10.0f, 10.0f, 10.0f, 10.0f};
    float m_fOdoPos[4] = {10.0f, 10.0f, 10.0f, 10.0f};
    float m_fOdoSpeed = 0.4f;
    float m_fOdoFlash = -1.0f;

    // Ring-loss popup position on the screen.
    float m_fRingLossPos[3] = {};

    CTsTextureCrops* m_pCrops[2] = {};
    Tessaly::CScene* m_pScenes[W_COUNT] = {}; // one per widget, owned
    CTsPlayer m_Widgets[W_COUNT];

    CUIRingSparkle* m_pRingSparkle = nullptr;
    CUIScorePopup* m_pScorePopup = nullptr;
    CUIDashGauge* m_pDashGauge = nullptr;

private:
    void UpdateClock(uint64_t stepMs);
    void UpdateTimeOver();
    void UpdateInOut();
    void UpdateOdometer();
    void UpdateRingLight();
    void UpdateRingLoss();
    void BuildWidgets();
    void SetAllVisible(int32_t visible, bool scoreWidgetsToo);
    void DrawWidget(int32_t w, float x);
    void PoseInOut(int32_t w);
    void DrawDigits(int32_t w, uint32_t value, int32_t count, int32_t motion, float step, float gap);
    void DrawOdometer();

    bool m_bRedemption = false;
    bool m_bBuilt = false;
};

extern CScore* g_CScore;

// Play-clock limit of score play in hundredths (60.00 s); redemption play shows 3000 always.
constexpr int32_t SCORE_TIME_LIMIT = 6000;
constexpr uint32_t SCORE_POINTS_MAX = 999999;

// Free functions; the value in the trailing comment is the answer without a score task.
void Score_AddRings(int32_t rings, int32_t burst);  // nothing
void Score_ClearRings();                            // nothing
int32_t Score_GetRingCount();                       // 0
uint32_t Score_GetPoints();                         // 0
void Score_AddPoints(int32_t points);               // nothing (score play only)
void Score_AddKill(int32_t kind);                   // nothing; kind 2 gives nothing
void Score_AddDodge(uint32_t kindBit);              // nothing
void Score_AddRingStreak();                         // nothing
void Score_AddGestureHit(int32_t which);            // nothing
void Score_AddGestureRank(int32_t rank);            // nothing
void Score_AddBossHit(uint32_t damage);             // nothing
void Score_AddBossClear(int32_t grade);             // nothing
int32_t Score_GetBossPoints();                      // 0
uint32_t Score_GetCombo();                          // 0
void Score_ClearCombo();                            // nothing
int32_t Score_GetRank();                            // 99
int32_t Score_GetTimeLeft();                        // 0, in hundredths
uint32_t Score_GetPlayTime();                       // 0, in hundredths
void Score_Enable();                                // nothing
void Score_Disable();                               // nothing
void Score_SuspendPlay();                           // nothing
void Score_ResumePlay();                            // nothing
void Score_ResetRun();                              // nothing
void Score_BossBattleStart();                       // nothing
void Score_OnGoal();                                // nothing
void Score_PhaseRingBurst();                        // nothing
void Score_SetVisible(int32_t hide);                // nothing
void Score_HideNow();                               // nothing
void Score_HudOut();                                // nothing
void Score_HudIn();                                 // nothing
void Score_ShowGameUI();                            // nothing
int32_t Score_IsDashGaugeFull();                    // 1 (also 1 without a gauge)
void Score_StartDash();                             // nothing without a gauge
// The script rule "GetPointsPerMeter"(mode); 0 when the rule is missing or fails.
float Score_GetPointsPerMeter(int32_t diffMode);
