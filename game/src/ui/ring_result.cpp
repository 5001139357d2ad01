/*
 * Shows a panel with the ring count and a grade, then takes it away by itself. FadeIn copies the
 * count once and poses the players from it, Update runs the timer down and starts the exit through
 * FadeOut, and the end of the panel's exit motion clears m_shown, which gates Update, Draw and the
 * next FadeIn.
 */
#include "ui/ring_result.h"

#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "app/game_mgr.h"
#include "ui/sprite_steps.h"

namespace {

constexpr int kBank = 46;
constexpr int kCropEntry = 81;
constexpr int kTextureEntry = 91;
constexpr int kPanelEntry = 65;
constexpr int kDigitEntry = 66;
constexpr int kGradeEntry = 67;
constexpr int kLabelEntry = 68;
constexpr int32_t kDepth = 5004;
constexpr int32_t kPanelDepth = 5006;
constexpr int32_t kGradeLeaveMotion = 5;

} // namespace

int32_t CUIRingResult::GradeOf(uint32_t rings) {
    if (rings < 60) return 0;
    if (rings < 80) return 1;
    if (rings < 90) return 2;
    if (rings < 100) return 3;
    return 4;
}

// Three digits sit at 0, -205 and -410 for k = 0 to 2; a single digit sits at -205.
float CUIRingResult::DigitX(int32_t count, int k) {
    // The figure is centred on x = -205 with 205 between digits, units on the right.
    return -205.0f + 102.5f * float(count - 1) - 205.0f * float(k);
}

CUIRingResult::CUIRingResult() {
    if (!DataMgr_IsBankLoaded(kBank)) {
        return;
    }
    m_pCrops = TsCreateCrops(kBank, kCropEntry, kTextureEntry);
    for (int i = 0; i < kPlayerCount; ++i) {
        const int entry = i == kPanel ? kPanelEntry : i == kLabel ? kLabelEntry : i == kGrade ? kGradeEntry : kDigitEntry;
        m_pScenes[i] = TsCreateScene(DataMgr_GetBankFile(kBank, entry));
        m_players[i].Start(m_pCrops, m_pScenes[i], false, 1.0f, i == kPanel ? kPanelDepth : kDepth);
    }
}

CUIRingResult::~CUIRingResult() {
    for (Tessaly::CScene* scene : m_pScenes) {
        delete scene;
    }
    delete m_pCrops;
}

void CUIRingResult::FadeIn() {
    if (m_shown) {
        return;
    }
    m_shown = 1;
    const int count = GmMgr_GetRingCount();
    // A negative count shows as 0 instead of wrapping to a huge unsigned value.
    m_rings = count > 0 ? static_cast<uint32_t>(count) : 0u;
    // The count must not pass kDigits, or kDigit0 + k would reach the grade's player.
    m_digitCount = sprite::DigitCount(m_rings, kDigits);
    m_grade = GradeOf(m_rings);
    sprite::Pose(m_players[kPanel], 0, 0.0f);
    sprite::PoseThen(m_players[kLabel], 2, m_rings < 2 ? 0 : 1, 0);
    for (int k = 0; k < m_digitCount; ++k) {
        sprite::PoseThen(m_players[kDigit0 + k], 2, sprite::Digit(m_rings, k), 0);
    }
    sprite::Pose(m_players[kGrade], m_grade, 0.0f);
    m_timer = kShowFrames;
}

void CUIRingResult::FadeOut() {
    for (int i = 0; i < kPlayerCount; ++i) {
        // The grade uses motions 0 to 4 for its pictures, so it leaves with motion 5 where the
        // others use 1.
        sprite::Pose(m_players[i], i == kGrade ? kGradeLeaveMotion : 1, 0.0f);
    }
}

void CUIRingResult::Update() {
    if (!m_shown) {
        return;
    }
    if (m_timer > 0.0f) {
        m_timer -= GetFrameDeltaGS();
        if (m_timer <= 0.0f) {
            // At 0 the outer test fails from then on, so the timer starts the exit only once.
            m_timer = 0.0f;
            FadeOut();
        }
    }
    for (int i : {int(kPanel), int(kLabel), int(kGrade)}) {
        sprite::Tick(m_players[i]);
    }
    for (int k = 0; k < m_digitCount; ++k) {
        sprite::Tick(m_players[kDigit0 + k]);
    }
    // The entrance ends too, so the motion is tested as well; otherwise the panel would hide as
    // soon as it had come in.
    if (m_players[kPanel].GetMotion() == 1 && sprite::Ended(m_players[kPanel])) {
        m_shown = 0;
    }
}

void CUIRingResult::Draw() {
    if (!m_shown) {
        return;
    }
    sprite::ScreenEnv env;
    if (!env.Ready()) {
        return;
    }
    for (int i : {int(kPanel), int(kLabel), int(kGrade)}) {
        sprite::DrawAt(m_players[i], 0.0f, 0.0f);
    }
    for (int k = 0; k < m_digitCount; ++k) {
        sprite::DrawAt(m_players[kDigit0 + k], DigitX(m_digitCount, k), 0.0f);
    }
}
