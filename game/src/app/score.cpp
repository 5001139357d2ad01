/*
 * Keeps the score, play clock, distance points and gameplay HUD of one run in a single task
 * reached through g_CScore. PreUpdate builds the widgets when their data bank is loaded; until
 * then Update does no more than read the clock, and Draw returns at once. After that Update
 * advances timers and animation frames, and Draw turns them into widget poses. Game events enter
 * through the Score_ functions, which mostly end in AddPoints, where the total is capped and the
 * popup, pop animation and rank display are started. A frame counter of -1 means that its
 * animation is not running.
 */
#include "app/score.h"

#include "app/data_mgr.h"
#include "app/diff_mgr.h"
#include "app/frame_timer.h"
#include "app/game_mgr.h"
#include "app/pause_mgr.h"
#include "app/script_mgr.h"
#include "boss/boss_demo.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/panel_mgr.h"
#include "oxmere/ox_debug.h"
#include "render/env_mgr.h"
#include "runner/camera_table.h"
#include "runner/character.h"
#include "runner/player_mgr.h"
#include "scene/scene_layer.h"
#include "ui/demo.h"
#include "ui/tutorial.h"
#include "ui/ui_mgr.h"
#include "ui/widgets.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_math.h"

#include <cmath>
#include <new>


// Set by the constructor and cleared by the destructor. The Score_ functions test it before use,
// so they may be called when no score task exists.
CScore* g_CScore = nullptr;

namespace {

constexpr int kCommonSpriteBank = 45;
constexpr int kSpriteLayer = 52;
// The ring-loss popup stands above the runner's joint 7 as the game camera sees it.
constexpr int32_t kRingLossJoint = 7;
constexpr int32_t kRingLossCamera = CAM_ID_Game;
constexpr float kRingLossRise = 300.0f;

struct WidgetRow {
    int32_t entry;
    int32_t depth;
    int32_t play;  // 0 both, 1 score play, 2 redemption play
};

// Bank 45 entries and depths by widget (odometer digit layers 0, 1, 2 repeat per digit).
const WidgetRow kWidgetRows[CScore::W_COUNT] = {
    {49, 5000, 0}, {59, 5000, 1}, {51, 5000, 1}, {60, 5000, 1}, {50, 5000, 1}, {52, 5000, 1},
    {53, 5000, 1}, {56, 4998, 1}, {57, 4998, 1}, {58, 4998, 1}, {61, 5000, 2}, {62, 4996, 2},
    {65, 4998, 2}, {64, 4998, 2}, {66, 4998, 2}, {65, 4998, 2}, {64, 4998, 2}, {66, 4998, 2},
    {65, 4998, 2}, {64, 4998, 2}, {66, 4998, 2}, {65, 4998, 2}, {64, 4998, 2}, {66, 4998, 2},
    {63, 4994, 2}, {54, 5000, 0}, {55, 5000, 0}, {79, 4900, 0},
};

// Evaluates at once because callers pose one widget with two motions in a row, such as the digit
// and then the blink, before they draw it. The order of such calls is part of the result.
void Pose(CTsPlayer& w, int32_t motion, float frame) {
    w.SetMotion(motion);
    w.SetFrame(frame);
    w.Evaluate(true);
}

// Poses `motion` at the end of its frames (frame 0 without a scene).
void PoseEnd(CTsPlayer& w, int32_t motion) {
    w.SetMotion(motion);
    int32_t count = w.GetFrameCount();
    w.SetFrame(count > 0 ? static_cast<float>(count) : 0.0f);
    w.Evaluate(true);
}

// Digit i counts from the units: DigitOf(4725, 2) divides down to 47 and returns 7. Places beyond
// the number give 0, so numbers are drawn with leading zeros.
uint32_t DigitOf(uint32_t value, int32_t i) {
    for (int32_t k = 0; k < i; ++k) value /= 10;
    return value % 10;
}
constexpr int kPanelRingPickup = 16;
constexpr float kRingLightFrames = 60.0f;

uint64_t ClockNowMs() {
    return OxStopwatchToMilliseconds0(OxStopwatchElapsed0());
}

// Truncation toward zero to 64 bits, keeping the low 32 bits; non-finite values give 0.
uint32_t TruncLow32(double v) {
    // The bound lies just below 2^63, about 9.22e18, so the cast to int64_t below stays defined. A
    // negative value wraps in the low 32 bits: -1.5 becomes -1 and then 0xFFFFFFFF.
    if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(v)));
}

// For script globals read as a number, whose fraction is dropped; GlobalIntPoints reads the ones
// fetched as integers.
uint32_t GlobalNumberPoints(const char* name) {
    return TruncLow32(ScriptMgr_GetGlobalNumber(name));
}

uint32_t GlobalIntPoints(const char* name) {
    return static_cast<uint32_t>(ScriptMgr_GetGlobalInt(name));
}

// trunc(x) plus one when the fraction is at least one half; non-finite gives 99.
int32_t RoundHalfUp(float x) {
    // The range test also keeps the int32_t cast below defined. 99 is the worst rank GetRank
    // reports.
    if (!std::isfinite(x) || x > 1.0e6f || x < -1.0e6f) return 99;
    float t = std::trunc(x);
    int32_t r = static_cast<int32_t>(t);
    // 54.5 gives 55 and 54.4 gives 54. For negative x the difference is zero or negative, so such
    // values just truncate: -2.7 gives -2.
    if (x - t >= 0.5f) ++r;
    return r;
}

}  // namespace

// The mode is read once here and stays fixed for the life of the task. The clock reading makes the
// first Update measure from construction instead of from zero. Each owned object can be null, by
// mode or by failed allocation, so users test the pointer.
CScore::CScore(RvTask* parent) : RvTask(parent) {
    g_CScore = this;
    m_uLastClockMs = ClockNowMs();
    m_bRedemption = BackupMgr_GetGameMode() == 0;
    m_pRingSparkle = new (std::nothrow) CUIRingSparkle();
    if (!m_bRedemption) m_pScorePopup = new (std::nothrow) CUIScorePopup();
    if (!BossDemo_IsActive()) m_pDashGauge = new (std::nothrow) CUIDashGauge();
}

CScore::~CScore() {
    delete m_pRingSparkle;
    delete m_pScorePopup;
    delete m_pDashGauge;
    delete m_pCrops[0];
    delete m_pCrops[1];
    for (Tessaly::CScene* scene : m_pScenes) delete scene;
    // A newer task may already have put itself in g_CScore; its pointer must survive the end of
    // this one.
    if (g_CScore == this) g_CScore = nullptr;
}

// Creates the crop tables first, since Start takes them, then one scene and player per widget, and
// last the resting poses. PreUpdate calls it once, after the bank is loaded.
void CScore::BuildWidgets() {
    // The crop tables of entries 87 (A, textured from 99) and 91 (B, textured from 103).
    const int32_t cropEntries[2][2] = {{87, 99}, {91, 103}};
    for (int k = 0; k < 2; ++k) {
        m_pCrops[k] = new (std::nothrow) CTsTextureCrops(DataMgr_GetBankFile(kCommonSpriteBank, cropEntries[k][0]));
        if (m_pCrops[k]) m_pCrops[k]->SetTexture(DataMgr_GetBankFile(kCommonSpriteBank, cropEntries[k][1]));
    }
    for (int32_t w = 0; w < W_COUNT; ++w) {
        const bool ringLoss = w == W_RING_LOSS;
        m_pScenes[w] = TsCreateScene(DataMgr_GetBankFile(kCommonSpriteBank, kWidgetRows[w].entry));
        // The ring-loss widget differs from the others: it uses the second crop table and passes
        // 2.0 instead of 1.0.
        m_Widgets[w].Start(m_pCrops[ringLoss ? 1 : 0], m_pScenes[w], false, ringLoss ? 2.0f : 1.0f,
                           kWidgetRows[w].depth);
        Pose(m_Widgets[w], 0, 0.0f);
    }
    for (int32_t w : {W_POP, W_DIGIT}) {
        PoseEnd(m_Widgets[w], 2);
        PoseEnd(m_Widgets[w], 3);
        Pose(m_Widgets[w], 0, 0.0f);
    }
    // Frame 10 is the resting position of an odometer wheel, the same value m_fOdoPos starts with.
    for (int32_t k = 0; k < 12; ++k) Pose(m_Widgets[W_ODO_DIGIT + k], 0, 10.0f);
    PoseEnd(m_Widgets[W_ODO_FRAME], 0);
    Pose(m_Widgets[W_WARN_PANEL], 1, 0.0f);
    Pose(m_Widgets[W_WARN_HUNDREDTHS], 2, 0.0f);
    Pose(m_Widgets[W_WARN_SECONDS], 2, 0.0f);
    // The end of motion 1 is the idle state of the ring-loss popup: UpdateRingLoss moves on from
    // motions 0 and 3 but not from 1. Score_ClearRings starts it again with motion 0.
    PoseEnd(m_Widgets[W_RING_LOSS], 1);
}

void CScore::PreUpdate() {
    // Tried again on each call until the bank is there; m_bBuilt is set last and makes the build
    // happen once.
    if (m_bBuilt || !DataMgr_IsBankLoaded(kCommonSpriteBank)) return;
    BuildWidgets();
    if (m_pRingSparkle) m_pRingSparkle->Load();
    if (m_pDashGauge) m_pDashGauge->Load();
    if (m_pScorePopup) m_pScorePopup->Load();
    m_bBuilt = true;
}

void CScore::Update() {
    uint64_t now = ClockNowMs();
    // The difference is unsigned, so a reading below the last one would wrap to a huge step; it
    // counts as no time instead.
    uint64_t step = now >= m_uLastClockMs ? now - m_uLastClockMs : 0;
    m_uLastClockMs = now;
    // The clock reading above must stay before this return. Time spent paused is then dropped
    // frame by frame; otherwise the first step after a pause would add the whole pause to the play
    // clock.
    if (!PauseMgr_IsLevelBelow(1) || !m_bBuilt) return;

    UpdateRingLight();
    if (m_bRedemption && !Tutorial_IsActive()) UpdateOdometer();
    UpdateClock(step);
    // The blink runs to frame 20 and holds there until UpdateClock restarts it at the next second.
    if (m_fBlinkFrame >= 0.0f) {
        m_fBlinkFrame += GetFrameDelta();
        if (m_fBlinkFrame > 20.0f) m_fBlinkFrame = 20.0f;
    }
    UpdateTimeOver();
    UpdateInOut();
    if (m_pRingSparkle) m_pRingSparkle->Update();
    if (m_pDashGauge) {
        m_pDashGauge->Update();
        // Once a hold asked for by RequestHold is done, the gauge is gone for the rest of this
        // task. From then on Score_IsDashGaugeFull answers 1 and the other gauge calls do nothing.
        if (m_pDashGauge->IsHoldDone()) {
            delete m_pDashGauge;
            m_pDashGauge = nullptr;
        }
    }
    // Tested before the advance below, so the last pop frame is still drawn once. With a frame
    // delta of 1 the counter goes 0, 1.5, 3 and so on to 21, and the next update ends the pop.
    if (m_fPopFrame >= 20.0f) {
        m_fPopFrame = -1.0f;
        m_uPopValue = 0;
    }
    if (m_fPopFrame >= 0.0f) m_fPopFrame += 1.5f * GetFrameDelta();
    UpdateRingLoss();
    if (m_bMeterEnabled && !m_bMeterSuspended && !m_bRedemption) UpdateMeterPoints();
    if (m_pScorePopup) m_pScorePopup->Update();
}

void CScore::UpdateAfterChildren() {
    if (m_pScorePopup) m_pScorePopup->UpdateAnchor();
}

int32_t CScore::GetClockDisplay() const {
    if (m_bRedemption) return 0;
    // Exactly 1000 hundredths left already selects the warning widgets.
    return Score_GetTimeLeft() > 1000 ? 1 : 2;
}

// Lays the show or hide transition over the pose a widget already has, so it must run after the
// widget's own poses and before its draw. DrawWidget keeps that order.
void CScore::PoseInOut(int32_t w) {
    if (m_fInOutFrame < 0.0f) return;
    // The warning widgets have a transition for hiding but none for showing; in the latter case
    // their current pose stays.
    if (w == W_WARN_PANEL || w == W_WARN_HUNDREDTHS || w == W_WARN_SECONDS) {
        if (m_iInOutDir == 1) m_Widgets[w].SetMotion(w == W_WARN_PANEL ? 1 : 2);
        else return;
    } else if (w == W_ODO_FRAME || w == W_RING_LOSS) {
        return;
    } else if (!m_bScoreWidgetsInOut && (w == W_LABEL || w == W_DIGIT || w == W_POP)) {
        // With m_bScoreWidgetsInOut at 0, as Score_BossBattleStart sets it, the score itself stays
        // on screen while the rest leaves.
        return;
    } else {
        m_Widgets[w].SetMotion(m_iInOutDir == 1 ? 1 : 0);
    }
    m_Widgets[w].SetFrame(m_fInOutFrame);
    m_Widgets[w].Evaluate(true);
}

void CScore::DrawWidget(int32_t w, float x) {
    CTsPlayer& p = m_Widgets[w];
    if (!p.IsVisible()) return;
    PoseInOut(w);
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    ZeVector3 at{x, 0.0f, 0.0f};
    ZeMatrixTranslate(&m, &m, &at);
    p.Draw(&m);
}

// Draws one widget several times, posed anew for each digit, from the units leftward. Value 45
// with count 3 and step -45 puts 5 at x 0, 4 at -45 and 0 at -90. The gap shifts digits from the
// fourth on.
void CScore::DrawDigits(int32_t w, uint32_t value, int32_t count, int32_t motion, float step, float gap) {
    for (int32_t i = 0; i < count; ++i) {
        Pose(m_Widgets[w], motion, static_cast<float>(DigitOf(value, i)));
        DrawWidget(w, (i < 3 ? 0.0f : gap) + step * static_cast<float>(i));
    }
}

// Goes from the highest digit down so that it can tell leading zeros, which use layer 1, from real
// digits on layer 0. For 205 the thousands wheel uses layer 1 and the other three use layer 0, the
// inner zero included.
void CScore::DrawOdometer() {
    bool leading = true;
    for (int32_t j = 3; j >= 0; --j) {
        const float x = -79.0f * static_cast<float>(j);
        const int32_t digit = m_iOdoCurrent[j];
        CTsPlayer& layer0 = m_Widgets[W_ODO_DIGIT + 3 * j];
        CTsPlayer& layer1 = m_Widgets[W_ODO_DIGIT + 3 * j + 1];
        CTsPlayer& layer2 = m_Widgets[W_ODO_DIGIT + 3 * j + 2];
        CTsPlayer& shown = leading && digit == 0 ? layer1 : layer0;
        if (!(leading && digit == 0)) leading = false;
        Pose(shown, 3, static_cast<float>(digit));
        Pose(shown, 2, m_fOdoPos[j]);
        DrawWidget(&shown == &layer1 ? W_ODO_DIGIT + 3 * j + 1 : W_ODO_DIGIT + 3 * j, x);
        if (&shown == &layer0 && m_fOdoFlash >= 0.0f) {
            Pose(layer2, 1, static_cast<float>(digit));
            Pose(layer2, 0, m_fOdoFlash);
            DrawWidget(W_ODO_DIGIT + 3 * j + 2, x);
        }
        // Beyond position 10 the wheel is turning, and the following digit is drawn as well, 10
        // frames behind. With digit 9 at position 14.5, a 0 is posed at frame 4.5.
        if (m_fOdoPos[j] > 10.0f) {
            Pose(layer1, 3, static_cast<float>((digit + 1) % 10));
            Pose(layer1, 2, m_fOdoPos[j] - 10.0f);
            DrawWidget(W_ODO_DIGIT + 3 * j + 1, x);
        }
    }
}

// The order of the early returns decides what stays visible: the sparkle and the gauge are drawn
// in the tutorial too, and the score popup even while m_bDraw is 0.
void CScore::Draw() {
    if (!m_bBuilt || Demo_IsActive() || BossDemo_IsActive()) return;
    if (m_pRingSparkle) m_pRingSparkle->Draw();
    if (m_pDashGauge) m_pDashGauge->Draw(m_bDraw);
    if (Tutorial_IsActive()) return;
    if (m_pScorePopup) m_pScorePopup->Draw();
    if (!m_bDraw) return;
    if (ZeEnv* env = EnvMgr_GetEnv(kSpriteLayer)) SceneSetCurrentLayer(env);

    DrawWidget(W_BASE, 0.0f);
    if (!m_bRedemption) {
        DrawWidget(W_LABEL, 0.0f);
        const bool popping = m_fPopFrame >= 0.0f;
        // During a pop the number shown is the total stored when the pop began; points added
        // meanwhile appear when it ends.
        const uint32_t value = popping ? m_uPopValue : m_uPoints;
        for (int32_t i = 0; i < 6; ++i) {
            Pose(m_Widgets[W_DIGIT], 2, static_cast<float>(DigitOf(value, i)));
            if (popping) Pose(m_Widgets[W_DIGIT], 3, m_fPopFrame);
            // Digits from the thousands on are moved a further 27 left: digit 2 sits at -90 and
            // digit 3 at -162.
            DrawWidget(W_DIGIT, (i < 3 ? 0.0f : -27.0f) - 45.0f * static_cast<float>(i));
        }
        if (popping) {
            Pose(m_Widgets[W_POP], 2, m_fPopFrame);
            DrawWidget(W_POP, 0.0f);
        }
        DrawWidget(W_TIME_PANEL, 0.0f);
        const uint32_t left = static_cast<uint32_t>(Score_GetTimeLeft());
        // The time left is in hundredths. For 4237 the seconds are 42, while DrawDigits takes the
        // lowest two digits of the raw value, 37.
        const uint32_t seconds = (left / 100) % 60;
        if (GetClockDisplay() == 1) {
            DrawDigits(W_HUNDREDTHS, left, 2, 2, -46.0f, 0.0f);
            DrawDigits(W_SECONDS, seconds, 2, 2, -50.5f, 0.0f);
        } else {
            Pose(m_Widgets[W_WARN_PANEL], 0, m_fBlinkFrame);
            DrawWidget(W_WARN_PANEL, 0.0f);
            DrawDigits(W_WARN_HUNDREDTHS, left, 2, 1, -46.0f, 0.0f);
            for (int32_t m = 0; m < 2; ++m) {
                Pose(m_Widgets[W_WARN_SECONDS], 1, static_cast<float>(DigitOf(seconds, m)));
                Pose(m_Widgets[W_WARN_SECONDS], 0, m_fBlinkFrame);
                DrawWidget(W_WARN_SECONDS, -50.5f * static_cast<float>(m));
            }
        }
    } else {
        DrawWidget(W_TICKET_LABEL1, 0.0f);
        DrawWidget(W_TICKET_LABEL2, 0.0f);
        DrawOdometer();
        DrawWidget(W_ODO_FRAME, 0.0f);
    }
    int32_t rings = GmMgr_GetRingCount();
    // Three digits are drawn, and the value is cast to unsigned, so it is held within 0..999.
    if (rings > 999) rings = 999;
    if (rings < 0) rings = 0;
    DrawDigits(W_RING_DIGIT, static_cast<uint32_t>(rings), 3, 2, -45.0f, 0.0f);
    // Frame 10 takes the place of a lives count when the option is off.
    Pose(m_Widgets[W_LIVES], 2, BackupMgr_GetOption20() ? static_cast<float>(PlayerMgrGetLives(0)) : 10.0f);
    DrawWidget(W_LIVES, 0.0f);
    CTsPlayer& loss = m_Widgets[W_RING_LOSS];
    // Drawn without DrawWidget because it needs a full position, not just an x offset.
    if (loss.IsVisible()) {
        ZeMatrix m;
        ZeMatrixIdentity(&m);
        ZeVector3 at{m_fRingLossPos[0], m_fRingLossPos[1], m_fRingLossPos[2]};
        ZeMatrixTranslate(&m, &m, &at);
        loss.Draw(&m);
    }
}

// Plays motion 0, then 3, then 1, and rests at the end of 1. The animation advances by 1 per
// update regardless of the frame delta, and it goes on when the position below cannot be updated.
void CScore::UpdateRingLoss() {
    CTsPlayer& p = m_Widgets[W_RING_LOSS];
    p.Update(1.0f);
    const int32_t count = p.GetFrameCount();
    if (count >= 0 && p.GetFrame() >= static_cast<float>(count)) {
        if (p.GetMotion() == 0) Pose(p, 3, 0.0f);
        else if (p.GetMotion() == 3) Pose(p, 1, 0.0f);
    }
    // Its place: the runner's joint 7 seen through the game camera, 300 pixels higher. Without a
    // runner or a camera, or with the joint outside the camera's depth range, it stays put.
    ZeCamera* camera = CameraTableGetCamera(kRingLossCamera);
    if (g_pFirstCharacter == nullptr || camera == nullptr) return;
    const ZeVector joint = CharacterGetJointPosition(kRingLossJoint);
    // Starts from the old position with the rise added back, so if WorldToScreen leaves the vector
    // alone, the subtraction below gives the old place again. A joint at screen y 500 puts the
    // popup at y 200.
    ZeVector3 screen{m_fRingLossPos[0], m_fRingLossPos[1] + kRingLossRise, 0.0f};
    camera->WorldToScreen(0, &joint, &screen, CameraTableGetView(kRingLossCamera));
    m_fRingLossPos[0] = screen.x;
    m_fRingLossPos[1] = screen.y - kRingLossRise;
    m_fRingLossPos[2] = 0.0f;
}

void CScore::SetAllVisible(int32_t visible, bool scoreWidgetsToo) {
    for (int32_t w = 0; w < W_COUNT; ++w) {
        // Skipped widgets keep whatever visibility they had.
        if (!scoreWidgetsToo && (w == W_LABEL || w == W_DIGIT || w == W_POP)) continue;
        m_Widgets[w].SetVisible(visible);
    }
}

// Pickups during a running light do not restart it; Score_AddRings sets the pending time to 60
// instead. If more than 30 of that is left when the light ends, the last pickup was recent and a
// new light starts. A pickup about 20 frames before the end leaves about 40 and renews it; one 40
// frames before leaves 20 and does not.
void CScore::UpdateRingLight() {
    float dt = GetFrameDelta();
    if (m_fLightLeft > 0.0f) {
        m_fLightLeft -= dt;
        // The light ends when its time runs out, also on a whole-frame step that lands on 0.
        if (m_fLightLeft <= 0.0f) {
            // Must be exactly 0, because Score_AddRings compares with 0.0f to see whether the
            // light is off.
            m_fLightLeft = 0.0f;
            if (m_fLightPending > 30.0f) {
                PanelMgr_SetKind(kPanelRingPickup);
                m_fLightLeft = kRingLightFrames;
                m_fLightPending = 0.0f;
            }
        }
    }
    if (m_fLightPending > 0.0f) {
        m_fLightPending -= dt;
        if (m_fLightPending < 0.0f) m_fLightPending = 0.0f;
    }
}

void CScore::UpdateClock(uint64_t stepMs) {
    if (!m_bClockRunning || Tutorial_IsActive()) return;
    uint64_t oldElapsed = m_uElapsedMs;
    // The total is kept in milliseconds and divided when read, so steps shorter than a hundredth
    // are not lost. Redemption play counts too, for Score_GetPlayTime.
    m_uElapsedMs += stepMs;
    if (m_bRedemption) return;
    int64_t limit = SCORE_TIME_LIMIT;
    int64_t newH = static_cast<int64_t>(m_uElapsedMs / 10);
    int64_t oldH = static_cast<int64_t>(oldElapsed / 10);
    // Restarts the blink when the shown second changes within the last 1000 hundredths. Going from
    // 4999 to 5002 elapsed takes the time left from 1001 to 998, so the second changes from 10 to
    // 9.
    if (newH >= limit - 1000 && ((limit - oldH) / 100) % 60 != ((limit - newH) / 100) % 60)
        m_fBlinkFrame = 0.0f;
}

void CScore::UpdateTimeOver() {
    // Redemption play does not get past this test, since its time left is a constant 3000.
    if (m_bTimeOverHandled || Score_GetTimeLeft() > 0 || CharacterIsDeathFinished()) return;
    GmMgr_SetTimeOver();
    // Marked as handled once the kill is accepted; while CharacterKill returns 0, the next update
    // tries again.
    if (CharacterKill(1, 0) != 0) m_bTimeOverHandled = 1;
}

// Frame 12 is kept for one draw before the transition ends. Widgets are made invisible at the end
// of a hide, not at its start, or the out-animation would not be seen.
void CScore::UpdateInOut() {
    if (m_fInOutFrame >= 12.0f) {
        m_fInOutFrame = -1.0f;
        if (m_iInOutDir == 1) {
            SetAllVisible(0, m_bScoreWidgetsInOut != 0);
            if (m_pDashGauge) m_pDashGauge->SetVisible(0);
        }
    } else if (m_fInOutFrame >= 0.0f) {
        m_fInOutFrame += GetFrameDelta();
        if (m_fInOutFrame > 12.0f) m_fInOutFrame = 12.0f;
    }
}

// Turns four wheels toward the ticket value. Position 10 shows a digit at rest, and past 20 the
// wheel has reached the next one, so it steps on and returns to 10. Wheels turn forward only: from
// 8 to 1 goes through 9 and 0. The wheel being followed may rest a little past 10 by the tenths: a
// value of 12.3 lets the units stop near 13.
void CScore::UpdateOdometer() {
    float v = GmMgr_GetTicketValue();
    // Keeps the value finite and in range for the int32_t cast below.
    if (!std::isfinite(v) || v < 0.0f) v = 0.0f;
    if (v > 1.0e9f) v = 1.0e9f;
    int32_t shown = static_cast<int32_t>(v);
    float tenth = (v - static_cast<float>(shown)) * 10.0f;
    // A positive option value replaces the ticket value and has no fraction.
    int32_t flat = BackupMgr_GetRedemptionOption48();
    if (flat > 0) {
        shown = flat;
        tenth = 0.0f;
    }
    m_iOdoShown = shown;
    float dt = GetFrameDelta();
    if (m_fOdoFlash >= 0.0f) {
        m_fOdoFlash += dt;
        if (m_fOdoFlash > 20.0f) m_fOdoFlash = -1.0f;
    }
    int lead = 0;
    int carry = 0;
    float scale = 1.0f;
    for (int j = 0; j < 4; ++j, scale *= 10.0f) {
        int32_t digit = static_cast<int32_t>(std::fmod(std::trunc(static_cast<float>(shown) / scale), 10.0f));
        // A wheel takes a new target when it is the lead, or when the wheel below is not about to
        // wrap and this digit differs. From 18 to 21 the units go from 8 toward 1, so the tens
        // wait; with the units at 9 the lead moves up and both wheels roll together.
        bool take = j == lead || (carry && digit != m_iOdoCurrent[j]);
        if (take) {
            if (j != lead) lead = j;
            m_iOdoTarget[j] = digit;
            m_fOdoLimit[j] = tenth + 10.0f;
        } else {
            m_fOdoLimit[j] = 10.0f;
        }
        int32_t cur = m_iOdoCurrent[j];
        int32_t tgt = m_iOdoTarget[j];
        if (cur == 9) ++lead;
        // The next wheel may follow when this one can reach its target without passing 9.
        carry = static_cast<uint32_t>(cur) <= static_cast<uint32_t>(tgt) && static_cast<uint32_t>(tgt) < 9u;
        int32_t u = tgt < cur ? tgt + 10 : tgt;
        // One speed is shared by the four wheels: it rises while a wheel is more than one step
        // behind, falls otherwise, and stays within 0.4..1.0.
        m_fOdoSpeed += u > cur + 1 ? 0.1f : -0.1f;
        if (m_fOdoSpeed < 0.4f) m_fOdoSpeed = 0.4f;
        if (m_fOdoSpeed > 1.0f) m_fOdoSpeed = 1.0f;
        m_fOdoPos[j] += dt * m_fOdoSpeed;
        if (cur == tgt) {
            if (m_fOdoPos[j] > m_fOdoLimit[j]) m_fOdoPos[j] = m_fOdoLimit[j];
        } else if (m_fOdoPos[j] > 20.0f) {
            m_iOdoCurrent[j] = (cur + 1) % 10;
            m_fOdoPos[j] = 10.0f;
            m_fOdoFlash = 0.0f;
            CTsPlayer& frame = m_Widgets[W_ODO_FRAME];
            const int32_t count = frame.GetFrameCount();
            // The frame animation restarts only after it has finished, so quick digit steps do not
            // cut it off.
            if (count >= 0 && frame.GetFrame() >= static_cast<float>(count)) frame.SetFrame(0.0f);
        }
    }
    m_Widgets[W_ODO_FRAME].Update(1.0f);
}

void CScore::AddPoints(uint32_t value, int popup, int popupKind, int pop, int rank) {
    if (!m_bScoringEnabled || Tutorial_IsActive() || Demo_IsActive() || BossDemo_IsActive()) return;
    uint32_t sum = m_uPoints + value;
    // The second test catches a sum that wrapped around 32 bits. 999950 plus 100 is over the limit
    // and becomes 999999.
    if (sum > SCORE_POINTS_MAX || sum < m_uPoints) sum = SCORE_POINTS_MAX;
    m_uPoints = sum;
    // Redemption play still adds to the total, but shows none of the effects below.
    if (m_bRedemption || value == 0) return;
    if (popup) {
        if (m_pScorePopup) m_pScorePopup->Add(static_cast<int>(value), popupKind);
        // A popup always brings the pop animation with it, whatever the caller passed for pop.
        pop = 1;
    }
    // A running pop is not restarted and keeps its stored value.
    if (pop && m_fPopFrame < 0.0f) {
        m_fPopFrame = 0.0f;
        m_uPopValue = m_uPoints;
    }
    if (rank) UIMgr_PlacePopupSetPlace(GetRank());
}

// Redemption play compares rings with the high score: with a high score of 100, 50 rings give 50 /
// (99 / 99), rank 50. Score play looks for a place in the zone table and, below it, estimates a
// rank from the distance to the last entry.
int32_t CScore::GetRank() const {
    if (m_bRedemption) {
        int32_t h = static_cast<int32_t>(BackupMgr_GetHighScoreValue());
        int32_t g = GmMgr_GetRingCount();
        if (g >= h) return 1;
        // From here on h is greater than g and g is at least 2, so the divisor below cannot be
        // zero.
        if (g <= 1) return 99;
        float num = static_cast<float>(static_cast<uint32_t>(h - g));
        float den = static_cast<float>(static_cast<uint32_t>(h - 1)) / 99.0f;
        // Just below the high score the quotient rounds to 0; the rank stays within 1..99.
        const int32_t r = RoundHalfUp(num / den);
        return r < 1 ? 1 : r;
    }
    RankingEntry table[kRankingPlaces] = {};
    BackupMgr_GetZoneRanking(DiffMgr_GetDiffMode(), table);
    int32_t rank = 0;
    for (int i = 0; i < kRankingPlaces; ++i) {
        // The first entry not above the points wins, which relies on the table running from best
        // to worst.
        if (table[i].score <= m_uPoints) {
            rank = i + 1;
            break;
        }
    }
    // Comes after the search on purpose: 100 points or fewer are 99, even if the table holds
    // entries that low.
    if (m_uPoints <= 100) return 99;
    if (rank != 0) return rank;
    uint32_t t = table[kRankingPlaces - 1].score;
    // No entry was reached and the points exceed 100, so t is larger than both and neither
    // subtraction wraps. With t 9000 and 4550 points this is 4450 / 100 + 10 = 54.5, rank 55.
    float num = static_cast<float>(t - m_uPoints);
    float den = static_cast<float>(t - 100u) / 89.0f;
    int32_t r = RoundHalfUp(num / den + 10.0f);
    // Just below the last entry the quotient rounds to 0; the estimated ranks begin at 11.
    if (r == 10) r = 11;
    return r;
}

void CScore::UpdateMeterPoints() {
    float d = CharacterGetTravelled();
    // Counted before the rate is checked, so distance covered while the rate is 0 is kept for
    // later.
    m_fAccumDistance += d - m_fLastDistance;
    m_fLastDistance = d;
    float p = Score_GetPointsPerMeter(DiffMgr_GetDiffMode());
    // The negated comparison also rejects NaN, and the division below needs a positive rate.
    if (!(p > 0.0f) || !std::isfinite(p)) return;
    if (m_fAccumDistance * p >= 100.0f) {
        // Whole metres are taken off: at 3 points per metre, 100 points cost 34 metres. Payment
        // may come at 33.5 metres, which leaves -0.5 to make up. Anything left over is paid in
        // later updates.
        m_fAccumDistance -= std::ceil(100.0f / p);
        AddPoints(100, 0, 0, 0, 1);
    }
}

// Showing makes the widgets visible at once and resets their poses, but does not start the clock;
// Score_Enable does that. Hiding stops the clock and leaves the widgets visible until UpdateInOut
// finishes.
void CScore::SetHidden(int hide) {
    if (hide == 0) {
        m_iInOutDir = 0;
        m_fInOutFrame = 0.0f;
        m_bDraw = 1;
        SetAllVisible(1, true);
        if (m_bBuilt) {
            PoseEnd(m_Widgets[W_POP], 2);
            for (int32_t k = 0; k < 12; ++k) Pose(m_Widgets[W_ODO_DIGIT + k], 0, 10.0f);
            PoseEnd(m_Widgets[W_DIGIT], 3);
            Pose(m_Widgets[W_WARN_PANEL], 1, 0.0f);
            Pose(m_Widgets[W_WARN_HUNDREDTHS], 2, 0.0f);
            Pose(m_Widgets[W_WARN_SECONDS], 2, 0.0f);
        }
        if (m_pDashGauge) m_pDashGauge->SetVisible(1);
    } else {
        m_iInOutDir = 1;
        m_fInOutFrame = 0.0f;
        m_bClockRunning = 0;
    }
    if (m_pDashGauge) m_pDashGauge->Flash(m_iInOutDir, 0);
}

// ---- free functions ----

void Score_AddRings(int32_t rings, int32_t burst) {
    CScore* s = g_CScore;
    if (!s || !s->m_bScoringEnabled) return;
    // The panel light comes before the tutorial check, so pickups light it in the tutorial without
    // changing a count.
    if (s->m_fLightLeft == 0.0f) {
        PanelMgr_SetKind(kPanelRingPickup);
        s->m_fLightLeft = kRingLightFrames;
    } else {
        s->m_fLightPending = kRingLightFrames;
    }
    if (Tutorial_IsActive()) return;
    s->m_iRingCounter += rings;
    if (s->m_pRingSparkle) s->m_pRingSparkle->AddRings(rings, burst);
    GmMgr_AddRings(rings);
    if (!s->IsRedemption()) {
        // The script rule gives the points for one ring in the current mode: 3 rings at 10 each
        // add 30.
        int32_t per = ScriptMgr_CallRuleInt("GetPointsPerRing", DiffMgr_GetDiffMode());
        s->AddPoints(static_cast<uint32_t>(rings) * static_cast<uint32_t>(per), 0, 0, 1, 1);
    }
}

void Score_ClearRings() {
    CScore* s = g_CScore;
    if (!s) return;
    s->m_iRingCounter = 0;
    // Besides clearing the counter this starts the ring-loss animation, which UpdateRingLoss
    // carries on.
    Pose(s->m_Widgets[CScore::W_RING_LOSS], 0, 0.0f);
}

// This is the task's own counter; the HUD digits come from GmMgr_GetRingCount.
int32_t Score_GetRingCount() { return g_CScore ? g_CScore->m_iRingCounter : 0; }
uint32_t Score_GetPoints() { return g_CScore ? g_CScore->m_uPoints : 0; }

void Score_AddPoints(int32_t points) {
    if (g_CScore && !g_CScore->IsRedemption())
        g_CScore->AddPoints(static_cast<uint32_t>(points), 0, 0, 1, 1);
}

// The bonus grows with the combo: with a base of 100 and a multiplier of 0.5, the fourth kill
// gives 0.5 * 3 * 100 + 100 = 250. The growth stops at 20 kills while the counter itself goes on.
// The counter also rises when AddPoints turns the points down.
void Score_AddKill(int32_t kind) {
    CScore* s = g_CScore;
    if (!s || kind == 2 || s->IsRedemption()) return;
    s->m_uCombo += 1;
    uint32_t base = GlobalNumberPoints("POINTS_PER_ROLLINGKILL");
    uint32_t n = s->m_uCombo > 20 ? 20 : s->m_uCombo;
    float mult = ScriptMgr_GetGlobalNumber("COMBO_MULTIPLIER");
    float v = mult * static_cast<float>(n - 1) * 100.0f + static_cast<float>(base);
    s->AddPoints(TruncLow32(v), 1, 2, 1, 1);
}

// Expects a single bit. Another value, two bits together included, yields 0 points, and AddPoints
// then shows no popup.
void Score_AddDodge(uint32_t kindBit) {
    CScore* s = g_CScore;
    if (!s || s->IsRedemption()) return;
    const char* name = nullptr;
    switch (kindBit) {
        case 2: name = "POINTS_PER_DUCK_OBSTACLE_UP"; break;
        case 4: name = "POINTS_PER_DUCK_OBSTACLE_DOWN"; break;
        case 8: name = "POINTS_PER_DUCK_OBSTACLE_LR"; break;
        case 16: name = "POINTS_PER_DUCK_PASSMISSILE"; break;
        case 32: name = "POINTS_PER_DUCK_JUMPMISSILE"; break;
        case 64: name = "POINTS_PER_DUCK_DUCKMISSILE"; break;
        default: break;
    }
    s->AddPoints(name ? GlobalIntPoints(name) : 0, 1, 1, 1, 1);
}

void Score_AddRingStreak() {
    CScore* s = g_CScore;
    if (!s) return;
    // Placed before the redemption check, so the gauge is refilled in both kinds of play.
    if (s->m_pDashGauge) s->m_pDashGauge->TutorialRefill();
    if (s->IsRedemption()) return;
    s->AddPoints(GlobalIntPoints("RING_STREAK_POINTS"), 1, 3, 1, 1);
}

void Score_AddGestureHit(int32_t which) {
    CScore* s = g_CScore;
    if (!s || s->IsRedemption()) return;
    const char* name = which == 0 ? "GESTURE_HIT_POINTS_1" : which == 1 ? "GESTURE_HIT_POINTS_2" : nullptr;
    s->AddPoints(name ? GlobalIntPoints(name) : 0, 1, 0, 1, 1);
}

void Score_AddGestureRank(int32_t rank) {
    static const char* const kNames[] = {"GESTURE_RANK_D_POINTS", "GESTURE_RANK_C_POINTS",
                                         "GESTURE_RANK_B_POINTS", "GESTURE_RANK_A_POINTS",
                                         "GESTURE_RANK_S_POINTS"};
    CScore* s = g_CScore;
    if (!s || s->IsRedemption()) return;
    s->AddPoints(rank >= 1 && rank <= 5 ? GlobalIntPoints(kNames[rank - 1]) : 0, 1, 0, 1, 1);
}

// The fraction is dropped: a multiplier of 1.5 and damage 7 give 10. The boss tally is raised
// separately and does not depend on AddPoints accepting the points.
void Score_AddBossHit(uint32_t damage) {
    CScore* s = g_CScore;
    if (!s || s->IsRedemption()) return;
    uint32_t v = TruncLow32(ScriptMgr_GetGlobalNumber("BOSS_HIT_MULTIPLIER") * static_cast<float>(damage));
    s->m_iBossPoints += static_cast<int32_t>(v);
    s->AddPoints(v, 1, 0, 1, 1);
}

// Grades other than 0 and 1 share the B points, but grade 4 does not count as a boss success. The
// last argument is 0, so the rank display is not updated here.
void Score_AddBossClear(int32_t grade) {
    CScore* s = g_CScore;
    if (!s || s->IsRedemption()) return;
    if (grade != 4) GmMgr_SetBossSuccess();
    const char* name = grade == 0   ? "BOSS_BATTLE_S_SUCCESS_POINTS"
                       : grade == 1 ? "BOSS_BATTLE_A_SUCCESS_POINTS"
                                    : "BOSS_BATTLE_B_SUCCESS_POINTS";
    uint32_t v = GlobalNumberPoints(name);
    s->m_iBossPoints += static_cast<int32_t>(v);
    s->AddPoints(v, 1, 0, 1, 0);
}

int32_t Score_GetBossPoints() { return g_CScore ? g_CScore->m_iBossPoints : 0; }
uint32_t Score_GetCombo() { return g_CScore ? g_CScore->m_uCombo : 0; }
void Score_ClearCombo() {
    if (g_CScore) g_CScore->m_uCombo = 0;
}
int32_t Score_GetRank() { return g_CScore ? g_CScore->GetRank() : 99; }

int32_t Score_GetTimeLeft() {
    CScore* s = g_CScore;
    if (!s) return 0;
    if (s->IsRedemption()) return 3000;
    // Elapsed time is rounded down to hundredths, so 59994 ms still leaves 1, and 0 is reached at
    // a full 60000 ms.
    int64_t left = SCORE_TIME_LIMIT - static_cast<int64_t>(s->m_uElapsedMs / 10);
    return left > 0 ? static_cast<int32_t>(left) : 0;
}

uint32_t Score_GetPlayTime() {
    return g_CScore ? static_cast<uint32_t>(g_CScore->m_uElapsedMs / 10) : 0;
}

void Score_Enable() {
    if (!g_CScore) return;
    g_CScore->m_bScoringEnabled = 1;
    g_CScore->m_bClockRunning = 1;
    if (!Tutorial_IsActive() && g_CScore->m_pDashGauge) g_CScore->m_pDashGauge->Fill();
}

// The gauge is asked to hold rather than deleted here; Update deletes it when the hold is done.
void Score_Disable() {
    if (!g_CScore) return;
    g_CScore->m_bScoringEnabled = 0;
    g_CScore->m_bClockRunning = 0;
    g_CScore->m_bMeterEnabled = 0;
    if (g_CScore->m_pDashGauge) g_CScore->m_pDashGauge->RequestHold();
}

// In stage type 2 the clock and the gauge keep running and just the distance points stop.
void Score_SuspendPlay() {
    if (!g_CScore) return;
    g_CScore->m_bMeterSuspended = 1;
    if (GmMgr_GetStageType() != 2) {
        g_CScore->m_bClockRunning = 0;
        if (g_CScore->m_pDashGauge) g_CScore->m_pDashGauge->Pause();
    }
}

void Score_ResumePlay() {
    if (!g_CScore) return;
    g_CScore->m_bMeterSuspended = 0;
    if (GmMgr_GetStageType() == 1) g_CScore->m_bClockRunning = 1;
    if (g_CScore->m_pDashGauge) g_CScore->m_pDashGauge->Resume();
    // Distance points were not updated during the suspension. Taking the present distance as the
    // new start keeps the metres covered meanwhile from being paid.
    g_CScore->m_fLastDistance = CharacterGetTravelled();
}

// Clears the combo, counters and effects but keeps the points and the elapsed time.
void Score_ResetRun() {
    CScore* s = g_CScore;
    if (!s) return;
    if (s->m_pRingSparkle) s->m_pRingSparkle->Reset();
    if (s->m_pDashGauge) s->m_pDashGauge->Reset();
    if (s->m_pScorePopup) s->m_pScorePopup->Reset();
    s->m_uCombo = 0;
    s->m_iRingCounter = 0;
    s->m_fAccumDistance = 0.0f;
    s->m_iBossPoints = 0;
    s->m_fPopFrame = -1.0f;
    s->m_uPopValue = 0;
    if (!GmMgr_IsGoal()) s->m_bClockRunning = 1;
}

// Slides the HUD out but leaves the label, digits and pop widget in place. The clock is not
// stopped here.
void Score_BossBattleStart() {
    CScore* s = g_CScore;
    if (!s) return;
    s->m_iInOutDir = 1;
    s->m_fInOutFrame = 0.0f;
    s->m_bScoreWidgetsInOut = 0;
    s->m_iBossPoints = 0;
}

void Score_OnGoal() {
    CScore* s = g_CScore;
    if (!s) return;
    // The gauge is cut short first and then asked to hold, after which Update can remove it.
    if (s->m_pDashGauge) {
        s->m_pDashGauge->CutShort();
        s->m_pDashGauge->RequestHold();
    }
    s->m_bClockRunning = 0;
    s->m_bMeterEnabled = 0;
    if (s->IsRedemption()) Score_PhaseRingBurst();
}

void Score_PhaseRingBurst() {
    CScore* s = g_CScore;
    // No burst when the option supplies a fixed odometer value.
    if (s && s->m_pRingSparkle && BackupMgr_GetRedemptionOption48() == 0) s->m_pRingSparkle->Burst();
}

// The argument means hide: 0 shows the HUD and any other value hides it.
void Score_SetVisible(int32_t hide) {
    if (g_CScore) g_CScore->SetHidden(hide);
}

void Score_HideNow() {
    // Takes effect at the next draw, with no out-animation and with the clock untouched.
    if (g_CScore) g_CScore->m_bDraw = 0;
}

// Unlike Score_SetVisible(1), this leaves the clock running. The score widgets leave too, even if
// a boss battle start had exempted them.
void Score_HudOut() {
    CScore* s = g_CScore;
    if (!s) return;
    s->m_iInOutDir = 1;
    s->m_fInOutFrame = 0.0f;
    s->m_bScoreWidgetsInOut = 1;
}

void Score_HudIn() {
    CScore* s = g_CScore;
    if (!s) return;
    s->m_iInOutDir = 0;
    s->m_fInOutFrame = 0.0f;
    s->m_bScoreWidgetsInOut = 1;
    for (int32_t w : {CScore::W_LABEL, CScore::W_DIGIT, CScore::W_POP}) s->m_Widgets[w].SetVisible(1);
}

void Score_ShowGameUI() {
    // In the boss demo the HUD is not shown, yet scoring and the clock are still enabled.
    if (!BossDemo_IsActive()) Score_SetVisible(0);
    Score_Enable();
}

int32_t Score_IsDashGaugeFull() {
    return g_CScore && g_CScore->m_pDashGauge ? g_CScore->m_pDashGauge->IsFull() : 1;
}

void Score_StartDash() {
    if (g_CScore && g_CScore->m_pDashGauge) g_CScore->m_pDashGauge->StartDash();
}

float Score_GetPointsPerMeter(int32_t diffMode) {
    float p = ScriptMgr_CallRuleNumber("GetPointsPerMeter", static_cast<double>(diffMode));
    // A rate of 0 makes UpdateMeterPoints pay nothing.
    return std::isfinite(p) ? p : 0.0f;
}
