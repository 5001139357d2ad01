/*
 * Turns the remaining play time into bonus points, a step per update, and shows both figures on an
 * animated panel. Start resets the figures, Update runs the states from waiting through converting
 * and showing the result to the digits leaving, and Draw places the sprites. While converting and
 * showing the result, Draw poses the digits from m_remaining and m_bonus; before and after that
 * their own motions play. Outside arcade mode just the panel is animated, without figures or
 * conversion.
 */
#include "ui/time_bonus.h"

#include "app/data_mgr.h"
#include "app/diff_mgr.h"
#include "app/frame_timer.h"
#include "app/score.h"
#include "app/script_mgr.h"
#include "cabinet/backup_mgr.h"
#include "sound/sound_mgr.h"
#include "ui/sprite_steps.h"

#include <algorithm>

int Rule_GetScoreRank(int rank, int difficulty) { return ScriptMgr_CallRuleInt("GetScoreRank", rank, difficulty); }

namespace {

constexpr int kBank = 46;
constexpr int kCropEntry = 76;
constexpr int kTextureEntry = 86;
constexpr int32_t kDepth = 5000;
constexpr float kWaitFrames = 60.0f;
constexpr float kAddEvery = 6.0f;
constexpr float kResultFrames = 48.0f;
constexpr float kHundredthsStep = 36.0f;
constexpr float kSecondsStep = 47.0f;
constexpr float kDigitStep = 47.0f;
constexpr float kThousandsGap = 20.0f;
constexpr float kRedemptionDrop = 100.0f;

bool Arcade() { return BackupMgr_GetGameMode() != 0; }

Tessaly::CScene* Scene(int entry) { return TsCreateScene(DataMgr_GetBankFile(kBank, entry)); }

} // namespace

// Players share the crops, and several share a scene: two time digits per time scene and the six
// bonus digits on one. With the bank not loaded the pointers stay null.
CUITimeBonus::CUITimeBonus() {
    if (!DataMgr_IsBankLoaded(kBank)) {
        return;
    }
    m_pCrops = TsCreateCrops(kBank, kCropEntry, kTextureEntry);
    m_pPanelScene = Scene(28);
    m_pSecondScene = Scene(29);
    m_pHundredthsScene = Scene(30);
    m_pSecondsScene = Scene(31);
    m_pThirdScene = Scene(32);
    m_pBonusScene = Scene(33);
    m_pSeparatorScene = Scene(34);
    m_panel.Start(m_pCrops, m_pPanelScene, false, 1.0f, kDepth);
    m_second.Start(m_pCrops, m_pSecondScene, false, 1.0f, kDepth);
    m_third.Start(m_pCrops, m_pThirdScene, false, 1.0f, kDepth);
    for (int i = 0; i < 4; ++i) {
        m_time[i].Start(m_pCrops, i < 2 ? m_pHundredthsScene : m_pSecondsScene, false, 1.0f, kDepth);
    }
    for (CTsPlayer& digit : m_bonusDigits) {
        digit.Start(m_pCrops, m_pBonusScene, false, 1.0f, kDepth);
    }
    m_separator.Start(m_pCrops, m_pSeparatorScene, false, 1.0f, kDepth);
}

CUITimeBonus::~CUITimeBonus() {
    // Scenes are freed one by one rather than per player, since a scene can serve several players.
    for (Tessaly::CScene* scene : {m_pPanelScene, m_pSecondScene, m_pThirdScene, m_pHundredthsScene,
                                   m_pSecondsScene, m_pBonusScene, m_pSeparatorScene}) {
        delete scene;
    }
    delete m_pCrops;
}

int32_t CUITimeBonus::TimeFigure(int i) const {
    // Seconds within the minute, so the result fits two digits: 4512 hundredths give 45 here, and
    // the four figures from i = 0 up are 2, 1, 5 and 4.
    const uint32_t seconds = (m_remaining / 100) % 60;
    switch (i) {
    case 0:
        return sprite::Digit(m_remaining, 0);
    case 1:
        return sprite::Digit(m_remaining, 1);
    case 2:
        return sprite::Digit(seconds, 0);
    default:
        return sprite::Digit(seconds, 1);
    }
}

void CUITimeBonus::ShowTimeFigures() {
    for (int i = 0; i < 4; ++i) {
        // In motion 2 the frame number is the figure to show, so posing at frame 7 shows a 7.
        sprite::Pose(m_time[i], 2, static_cast<float>(TimeFigure(i)));
    }
    for (int k = 0; k < kBonusDigits; ++k) {
        sprite::Pose(m_bonusDigits[k], 2, static_cast<float>(sprite::Digit(m_bonus, k)));
    }
}

void CUITimeBonus::Start() {
    // A second call while the panel is up must not restart the count or clear points still
    // pending.
    if (m_shown) {
        return;
    }
    m_shown = 1;
    m_state = 0;
    m_timer = 0.0f;
    sprite::Pose(m_panel, 0, 0.0f);
    if (!Arcade()) {
        return;
    }
    sprite::Pose(m_second, 0, 0.0f);
    sprite::Pose(m_third, 0, 0.0f);
    const int32_t left = Score_GetTimeLeft();
    // A negative time left becomes 0; cast straight to unsigned it would be a huge time to
    // convert.
    m_remaining = left > 0 ? static_cast<uint32_t>(left) : 0u;
    for (int i = 0; i < 4; ++i) {
        sprite::PoseThen(m_time[i], 2, TimeFigure(i), 0);
    }
    m_bonus = 0;
    m_pending = 0;
    m_digitCount = 1;
    sprite::PoseThen(m_bonusDigits[0], 2, 0, 0);
    // The higher bonus digits are set to the end of motion 0. They stay undrawn until m_digitCount
    // reaches them.
    for (int k = 1; k < kBonusDigits; ++k) {
        sprite::Pose(m_bonusDigits[k], 2, 0.0f);
        sprite::Pose(m_bonusDigits[k], 0, sprite::LastFrame(m_bonusDigits[k]));
    }
    m_separator.SetMotion(0);
    sprite::Pose(m_separator, 0, sprite::LastFrame(m_separator));
}

void CUITimeBonus::Convert() {
    // Points reach the score in batches. With frame steps of 1.0 the first hand-over comes at the
    // seventh call and carries the six earlier steps; this call's points go into the next batch.
    if (m_timer > kAddEvery) {
        Score_AddPoints(static_cast<int32_t>(m_pending));
        m_pending = 0;
        m_timer = 0.0f;
    }
    // A negative rule value counts as none; the products are taken wide and every total stops
    // at the largest figure the panel shows.
    const int64_t rule = ScriptMgr_CallRuleInt("GetPointsPerRemainTime", DiffMgr_GetDiffMode());
    const uint64_t perUnit = rule > 0 ? static_cast<uint64_t>(rule) : 0u;
    const auto add = [](uint32_t total, uint64_t points) {
        // The sum is made in 64 bits before it is capped, so it cannot wrap: 999900 plus 200 gives
        // 999999.
        return static_cast<uint32_t>(std::min<uint64_t>(uint64_t(total) + points, kMaxBonus));
    };
    // The last step converts what is left, which may be less than kStep or even 0, and hands the
    // pending points over at once. At 10 points per hundredth, 50 hundredths go 50, 30, 10, 0 and
    // add 200, 200 and 100.
    if (m_remaining <= kStep) {
        const uint64_t points = perUnit * m_remaining;
        m_pending = add(m_pending, points);
        m_bonus = add(m_bonus, points);
        Score_AddPoints(static_cast<int32_t>(m_pending));
        m_pending = 0;
        m_remaining = 0;
        m_state = 2;
        m_timer = 0.0f;
        SoundMgr_PlaySE(kDoneCue, 1.0f);
    } else {
        const uint64_t points = perUnit * kStep;
        m_bonus = add(m_bonus, points);
        m_pending = add(m_pending, points);
        m_remaining -= kStep;
        SoundMgr_PlaySE(kStepCue, 1.0f);
    }
    // Taken after both branches so that Draw lays out the digits for the new bonus.
    m_digitCount = sprite::DigitCount(m_bonus, kBonusDigits);
}

void CUITimeBonus::UpdateDigits() {
    for (CTsPlayer& digit : m_time) {
        sprite::Tick(digit);
    }
    for (int k = 0; k < m_digitCount; ++k) {
        sprite::Tick(m_bonusDigits[k]);
    }
    // The separator belongs between the third and fourth digits, so it takes part from four digits
    // on.
    if (m_digitCount > 3) {
        sprite::Tick(m_separator);
    }
}

void CUITimeBonus::Update() {
    if (!m_shown) {
        return;
    }
    sprite::Tick(m_panel);
    const bool arcade = Arcade();
    if (arcade) {
        const float step = GetFrameDeltaGS();
        switch (m_state) {
        case 0:
            m_timer += step;
            // The limit must be passed, not just reached: with steps of 1.0 the state changes on
            // the 61st update.
            if (m_timer > kWaitFrames) {
                m_state = 1;
                m_timer = 0.0f;
            }
            break;
        case 1:
            m_timer += step;
            Convert();
            break;
        case 2:
            m_timer += step;
            if (m_timer > kResultFrames) {
                // Time digits, shown bonus digits and separator change to motion 1 together; state
                // 3 then ticks them, and Draw stops posing them by value.
                for (CTsPlayer& digit : m_time) {
                    sprite::Pose(digit, 1, 0.0f);
                }
                for (int k = 0; k < m_digitCount; ++k) {
                    sprite::Pose(m_bonusDigits[k], 1, 0.0f);
                }
                if (m_digitCount > 3) {
                    sprite::Pose(m_separator, 1, 0.0f);
                }
                sprite::Pose(m_second, 1, 0.0f);
                sprite::Pose(m_third, 1, 0.0f);
                m_state = 3;
                m_timer = 0.0f;
            }
            break;
        default:
            break;
        }
        sprite::Tick(m_second);
        sprite::Tick(m_third);
        // In states 1 and 2 the frame of a digit is its figure, so ticking it would disturb the
        // number shown.
        if (m_state == 0 || m_state == 3) {
            UpdateDigits();
        }
    }
    if (!sprite::Ended(m_panel)) {
        return;
    }
    // In arcade mode the panel steps through motions 0, 1 and 2; otherwise it goes from 0 straight
    // to 2. The end of motion 2 hides everything and allows Start again.
    const int32_t motion = m_panel.GetMotion();
    if (motion == 2) {
        m_shown = 0;
        return;
    }
    // The panel is held at the end of its motion until the conversion is done.
    if (arcade && m_state < 2) {
        return;
    }
    sprite::Pose(m_panel, arcade ? motion + 1 : 2, 0.0f);
}

void CUITimeBonus::Draw() {
    if (!m_shown) {
        return;
    }
    sprite::ScreenEnv env;
    if (!env.Ready()) {
        return;
    }
    const bool arcade = Arcade();
    sprite::DrawAt(m_panel, 0.0f, arcade ? 0.0f : kRedemptionDrop);
    if (!arcade) {
        return;
    }
    sprite::DrawAt(m_second, 0.0f, 0.0f);
    sprite::DrawAt(m_third, 0.0f, 0.0f);
    if (m_state == 1 || m_state == 2) {
        ShowTimeFigures();
    }
    sprite::DrawAt(m_time[1], 0.0f, 0.0f);
    sprite::DrawAt(m_time[0], kHundredthsStep, 0.0f);
    sprite::DrawAt(m_time[3], 0.0f, 0.0f);
    sprite::DrawAt(m_time[2], kSecondsStep, 0.0f);
    // Digits are placed from the units leftwards, with a gap after the third. Five digits start at
    // 4 * 47 + 20 = 208 and go to 208, 161, 114, 47 and 0.
    float x = float(m_digitCount - 1) * kDigitStep + (m_digitCount >= 4 ? kThousandsGap : 0.0f);
    for (int k = 0; k < m_digitCount; ++k) {
        sprite::DrawAt(m_bonusDigits[k], x, 0.0f);
        x -= kDigitStep;
        if (k == 2) {
            x -= kThousandsGap;
        }
    }
    if (m_digitCount >= 4) {
        // Lines the separator up with the thousands digit: at 47 for five digits.
        sprite::DrawAt(m_separator, float(m_digitCount - 4) * kDigitStep, 0.0f);
    }
}
