/*
 * Loads a ranking table and a best entry, turns them into posed sprite players and reveals them
 * over a series of updates. Update runs a three-state sequence: Fill poses the players, the rows
 * then appear from the last to the first, and Settle starts the highlight for a new place.
 * SkipIntro jumps to the end of the same sequence. Update and Draw do nothing until FadeIn sets
 * m_shown, and a new place has to be set before Settle runs to get its fanfare and highlight.
 */
#include "ui/ranking_board.h"

#include "app/data_mgr.h"
#include "app/mode_ctrl.h"
#include "render/env_mgr.h"
#include "sound/sound_mgr.h"
#include "zerith/ze_env.h"
#include "zerith/ze_math.h"

#include <new>

namespace {

constexpr int kBank = 95;
constexpr int kCropEntry = 15;
constexpr int kTextureEntry = 16;
// Scene entry of each CUIRankingBoard::Scene.
constexpr int kSceneEntries[CUIRankingBoard::kSceneCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

constexpr float kRowStep = 125.0f;
constexpr float kOwnInitialX[3] = {-180.0f, -90.0f, 0.0f};
// Offsets run from the units leftwards. The step is 65, but 90 between the third and fourth
// digits, which leaves room for the thousands separator; the row table below does the same with 48
// and 72.
constexpr float kOwnDigitX[6] = {0.0f, -65.0f, -130.0f, -220.0f, -285.0f, -350.0f};
constexpr float kRowInitialX[3] = {-134.0f, -67.0f, 0.0f};
constexpr float kRowDigitX[6] = {0.0f, -48.0f, -96.0f, -168.0f, -216.0f, -264.0f};

void Start(CTsPlayer& player, CTsTextureCrops* crops, Tessaly::CScene* scene, int32_t depth) {
    player.Start(crops, scene, false, 1.0f, depth);
    player.SetMotion(0);
    player.SetFrame(0.0f);
    player.Evaluate(false);
}

// Shows picture `frame` of motion 1, then plays motion 0 from its start.
void Pose(CTsPlayer& player, int32_t frame) {
    // The picture must be evaluated before the motion changes, because the switch to motion 0
    // would otherwise replace the chosen frame before it took effect.
    player.SetMotion(1);
    player.SetFrame(static_cast<float>(frame));
    player.Evaluate(true);
    player.SetMotion(0);
    player.SetFrame(0.0f);
    player.SetVisible(1);
}

void Step(CTsPlayer& player) {
    player.Update(1.0f);
    player.Evaluate(false);
}

// Poses the player at the end of its current motion.
void ToEnd(CTsPlayer& player) {
    // A negative frame count is clamped, so such a player is posed at frame 0.
    player.SetFrame(static_cast<float>(player.GetFrameCount() > 0 ? player.GetFrameCount() : 0));
    player.Evaluate(true);
}

void DrawAt(CTsPlayer& player, float x, float y) {
    if (!player.IsVisible()) {
        return;
    }
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    const ZeVector3 shift = {x, y, 0.0f};
    ZeMatrixTranslateSelf(&m, &shift);
    player.Draw(&m);
}

// Counts places from the units: for 12345 and k = 2 the value is cut to 123 and the answer is 3.
uint32_t Digit(uint32_t value, int k) {
    for (int i = 0; i < k; ++i) {
        value /= 10;
    }
    return value % 10;
}

} // namespace

// 1234 leaves 123, 12 and 1 in turn, so the count is 4. The cap means that a score above 999999
// shows its lowest six digits.
int32_t CUIRankingBoard::ScoreDigitCount(uint32_t score) {
    int32_t count = 1;
    for (uint32_t rest = score / 10; rest != 0 && count < kScoreDigits; rest /= 10) {
        ++count;
    }
    return count;
}

CUIRankingBoard::CUIRankingBoard(int32_t zone) : m_zone(zone) {
    // The entries are zeroed on allocation. If the allocation fails the pointer stays null, and
    // Fill shows blank rows in its place.
    m_pTable = new (std::nothrow) RankingEntry[kRows]();
    if (m_pTable != nullptr) {
        BackupMgr_GetZoneRanking(zone, m_pTable);
    }
    BackupMgr_GetBestEntry(zone, &m_own);
    m_pCrops = new (std::nothrow) CTsTextureCrops(DataMgr_GetBankFile(kBank, kCropEntry));
    if (m_pCrops != nullptr) {
        m_pCrops->SetTexture(DataMgr_GetBankFile(kBank, kTextureEntry));
    }
    for (int s = 0; s < kSceneCount; ++s) {
        m_pScenes[s] = TsCreateScene(DataMgr_GetBankFile(kBank, kSceneEntries[s]));
    }
    Start(m_board, m_pCrops, m_pScenes[kBoard], 4500);
    Start(m_highlights[0], m_pCrops, m_pScenes[kHighlightA], 4498);
    Start(m_highlights[1], m_pCrops, m_pScenes[kHighlightB], 4496);
    m_highlights[0].SetVisible(0);
    m_highlights[1].SetVisible(0);
    Start(m_frame, m_pCrops, m_pScenes[kFrame], 4494);
    for (CTsPlayer& medal : m_medals) {
        Start(medal, m_pCrops, m_pScenes[kMedal], 4498);
    }
    // The rows share one scene per kind of part, so a scene has to outlive all the players started
    // on it.
    for (int i = 0; i < kRows; ++i) {
        Start(m_rowBacks[i], m_pCrops, m_pScenes[kRowBack], 4496);
        Start(m_rowPlaces[i], m_pCrops, m_pScenes[kRowPlace], 4496);
        Start(m_rowSeparators[i], m_pCrops, m_pScenes[kRowSeparator], 4496);
    }
    for (CTsPlayer& p : m_rowInitials) {
        Start(p, m_pCrops, m_pScenes[kRowInitial], 4496);
    }
    for (CTsPlayer& p : m_rowDigits) {
        Start(p, m_pCrops, m_pScenes[kRowDigit], 4496);
    }
    Start(m_ownPlace, m_pCrops, m_pScenes[kOwnPlace], 4498);
    Start(m_ownSeparator, m_pCrops, m_pScenes[kOwnSeparator], 4498);
    for (CTsPlayer& p : m_ownInitials) {
        Start(p, m_pCrops, m_pScenes[kOwnInitial], 4498);
    }
    for (CTsPlayer& p : m_ownDigits) {
        Start(p, m_pCrops, m_pScenes[kOwnDigit], 4498);
    }
    Start(m_title, m_pCrops, m_pScenes[kTitle], 4494);
    // The zone number is the title's picture index. The title then rests at the start of motion 0,
    // since Update steps it only once the board has settled.
    Pose(m_title, zone);
}

CUIRankingBoard::~CUIRankingBoard() {
    for (Tessaly::CScene*& scene : m_pScenes) {
        delete scene;
        scene = nullptr;
    }
    delete m_pCrops;
    delete[] m_pTable;
}

void CUIRankingBoard::SetNewPlace(uint32_t place) {
    // A value outside the range leaves an earlier place as it was; passing 0 does not clear it.
    if (place >= 1 && place <= static_cast<uint32_t>(kRows)) {
        m_newPlace = place;
    }
}

void CUIRankingBoard::FadeIn() {
    m_shown = 1;
    SoundMgr_PlaySE(kFadeInCue, 1.0f);
}

// Clearing the flag stops both stepping and drawing but keeps the progress, so a later FadeIn
// carries on from the same point.
void CUIRankingBoard::FadeOut() { m_shown = 0; }

void CUIRankingBoard::FillRow(const RankingEntry& entry, CTsPlayer* back, CTsPlayer* separator,
                              CTsPlayer* initials, CTsPlayer* digits) {
    Pose(*back, entry.character);
    const int32_t count = ScoreDigitCount(entry.score);
    // The separator appears from four digits up: 999 has none, 1000 has one.
    separator->SetVisible(count > 3 ? 1 : 0);
    for (int k = 0; k < kScoreDigits; ++k) {
        if (k < count) {
            // Digits are stored units first, so 1234 puts 4, 3, 2, 1 in players 0 to 3 and hides
            // players 4 and 5.
            Pose(digits[k], static_cast<int32_t>(Digit(entry.score, k)));
        } else {
            digits[k].SetVisible(0);
        }
    }
    for (int k = 0; k < 3; ++k) {
        if (entry.letters[k] >= kBlankLetter) {
            initials[k].SetVisible(0);
        } else {
            Pose(initials[k], static_cast<int32_t>(entry.letters[k]));
        }
    }
}

void CUIRankingBoard::Fill() {
    for (int i = 0; i < 3; ++i) {
        // Motion 2 holds the medal pictures, one frame per medal, while motion 1 is kept for the
        // winning medal's loop in Settle.
        m_medals[i].SetMotion(2);
        m_medals[i].SetFrame(static_cast<float>(i));
        m_medals[i].Evaluate(true);
        m_medals[i].SetMotion(0);
        m_medals[i].SetFrame(0.0f);
    }
    for (int i = 0; i < kRows; ++i) {
        Pose(m_rowPlaces[i], i);
        // Without a table the row has three blank letters, which FillRow hides, and a score of 0,
        // which shows as a single digit.
        const RankingEntry entry = m_pTable != nullptr ? m_pTable[i] : RankingEntry{{26, 26, 26}, 0, 0};
        FillRow(entry, &m_rowBacks[i], &m_rowSeparators[i], &m_rowInitials[i * 3], &m_rowDigits[i * kScoreDigits]);
    }
    FillRow(m_own, &m_ownPlace, &m_ownSeparator, m_ownInitials, m_ownDigits);
}

// Ends the reveal. Without a new place it only changes the state; the fanfare also needs game
// mode, so the board stays silent in other modes.
void CUIRankingBoard::Settle() {
    m_state = 2;
    if (m_newPlace == 0) {
        return;
    }
    if (ModeCtrl_GetMode() == MODE_GAME) {
        SoundMgr_PlaySE(kFanfareCue, 1.0f);
    }
    m_highlights[0].SetVisible(1);
    m_highlights[1].SetVisible(1);
    // Place 2 uses medal index 1. Its loop replaces the entry motion, while the other medals keep
    // theirs.
    if (m_newPlace <= 3) {
        CTsPlayer& medal = m_medals[m_newPlace - 1];
        medal.SetMotion(1);
        medal.SetFrame(0.0f);
        medal.SetLoop(true);
        medal.Evaluate(true);
    }
}

void CUIRankingBoard::UpdateRow(int i) {
    Step(m_rowBacks[i]);
    Step(m_rowPlaces[i]);
    Step(m_rowSeparators[i]);
    for (int k = 0; k < 3; ++k) {
        Step(m_rowInitials[i * 3 + k]);
    }
    for (int k = 0; k < kScoreDigits; ++k) {
        Step(m_rowDigits[i * kScoreDigits + k]);
    }
    // Medals advance with their rows, so in the reveal they wait at their first frame until the
    // row is shown.
    if (i < 3) {
        Step(m_medals[i]);
    }
}

void CUIRankingBoard::UpdateOwnRow() {
    Step(m_ownPlace);
    Step(m_ownSeparator);
    for (CTsPlayer& p : m_ownInitials) {
        Step(p);
    }
    for (CTsPlayer& p : m_ownDigits) {
        Step(p);
    }
}

void CUIRankingBoard::SkipIntro() {
    if (m_skipped) {
        return;
    }
    m_skipped = true;
    // Before the first Update the players have no pictures yet, so they must be filled before
    // being moved to their ends.
    if (m_state == 0) {
        Fill();
    }
    for (int i = 0; i < 3; ++i) {
        ToEnd(m_medals[i]);
    }
    for (int i = 0; i < kRows; ++i) {
        m_rowShown[i] = 1;
        for (CTsPlayer* p : {&m_rowBacks[i], &m_rowPlaces[i], &m_rowSeparators[i]}) {
            ToEnd(*p);
        }
        for (int k = 0; k < 3; ++k) {
            ToEnd(m_rowInitials[i * 3 + k]);
        }
        for (int k = 0; k < kScoreDigits; ++k) {
            ToEnd(m_rowDigits[i * kScoreDigits + k]);
        }
    }
    m_allShown = 1;
    m_revealIndex = kRows;
    for (CTsPlayer* p : {&m_ownPlace, &m_ownSeparator}) {
        ToEnd(*p);
    }
    for (CTsPlayer& p : m_ownInitials) {
        ToEnd(p);
    }
    for (CTsPlayer& p : m_ownDigits) {
        ToEnd(p);
    }
    // This must follow the ToEnd calls: it restarts a winning medal in its loop, which ToEnd on
    // the medals would otherwise push to the last frame.
    Settle();
    m_introDone = 1;
}

void CUIRankingBoard::Update() {
    if (!m_shown) {
        return;
    }
    Step(m_board);
    switch (m_state) {
    case 0:
        Fill();
        m_state = 1;
        m_revealIndex = 1;
        m_revealCounter = 0;
        m_rowShown[kRows - 1] = 1;
        break;
    case 1:
        // With ten rows, the last is shown at once and the other nine follow on every fifth
        // update, the 5th to the 45th. On the 50th the index is past the end, so m_allShown is set
        // and the own row starts to move.
        if (++m_revealCounter >= kRevealUpdates) {
            m_revealCounter = 0;
            if (m_revealIndex > kRows - 1) {
                m_allShown = 1;
            } else {
                m_rowShown[kRows - 1 - m_revealIndex] = 1;
                ++m_revealIndex;
            }
        }
        if (m_allShown) {
            for (int& shown : m_rowShown) {
                shown = 1;
            }
        }
        for (int i = 0; i < kRows; ++i) {
            if (m_rowShown[i]) {
                UpdateRow(i);
            }
        }
        if (m_allShown) {
            UpdateOwnRow();
            // The own row's place player times the end of the reveal; a negative frame count is
            // taken as finished.
            if (m_ownPlace.GetFrameCount() < 0 || m_ownPlace.GetFrame() >= float(m_ownPlace.GetFrameCount())) {
                Settle();
            }
        }
        break;
    default:
        Step(m_title);
        // The introduction counts as done only when the title's motion, which starts after
        // settling, has ended as well.
        if (m_title.GetFrameCount() < 0 || m_title.GetFrame() >= float(m_title.GetFrameCount())) {
            m_introDone = 1;
        }
        m_frame.SetLoop(true);
        Step(m_frame);
        for (CTsPlayer& h : m_highlights) {
            if (h.IsVisible()) {
                Step(h);
            }
        }
        for (int i = 0; i < kRows; ++i) {
            UpdateRow(i);
        }
        UpdateOwnRow();
        break;
    }
}

void CUIRankingBoard::Draw() {
    if (!m_shown) {
        return;
    }
    ZeEnv* env = EnvMgr_GetEnv(ENV_ID_UISpr2);
    if (env == nullptr) {
        return;
    }
    // The current environment is shared state, so the caller's one is saved here and put back
    // after the last draw.
    ZeEnv* previous = ZeGetCurrentEnv();
    ZeSetCurrentEnv(env);
    for (CTsPlayer* p : {&m_board, &m_frame, &m_ownSeparator, &m_ownPlace, &m_title}) {
        DrawAt(*p, 0.0f, 0.0f);
    }
    for (int k = 0; k < 3; ++k) {
        DrawAt(m_ownInitials[k], kOwnInitialX[k], 0.0f);
    }
    for (int k = 0; k < kScoreDigits; ++k) {
        DrawAt(m_ownDigits[k], kOwnDigitX[k], 0.0f);
    }
    for (int i = 0; i < kRows; ++i) {
        if (!m_rowShown[i]) {
            continue;
        }
        const float y = kRowStep * float(i);
        DrawAt(m_rowBacks[i], 0.0f, y);
        DrawAt(m_rowPlaces[i], 0.0f, y);
        DrawAt(m_rowSeparators[i], 0.0f, y);
        for (int k = 0; k < 3; ++k) {
            DrawAt(m_rowInitials[i * 3 + k], kRowInitialX[k], y);
        }
        for (int k = 0; k < kScoreDigits; ++k) {
            DrawAt(m_rowDigits[i * kScoreDigits + k], kRowDigitX[k], y);
        }
    }
    if (m_newPlace != 0) {
        // Place 3 gives 2 steps of 125, so the highlight lies at 250, level with the third row.
        const float y = kRowStep * float(m_newPlace - 1);
        DrawAt(m_highlights[0], 0.0f, y);
        DrawAt(m_highlights[1], 0.0f, y);
    }
    for (int i = 0; i < 3; ++i) {
        DrawAt(m_medals[i], 0.0f, kRowStep * float(i));
    }
    ZeSetCurrentEnv(previous);
}
