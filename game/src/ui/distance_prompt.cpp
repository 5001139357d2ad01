/*
 * Shows how far the run has come, as a column of four boxes beside a bar and an icon. FadeIn sets
 * the opening motions and m_shown. Update then advances the players, and when the bar's opening
 * motion ends it reveals the icon and lets AnimateBoxes run. NextSegment hands the highlight from
 * one box to the next, and Finish freezes the progress. FadeOut only starts the closing motions:
 * m_shown stays set until Update sees the bar's closing motion end, so Update and Draw must keep
 * running after it.
 */
#include "ui/widgets.h"

#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "app/payout_ctrl.h"
#include "app/stage_mgr.h"
#include "cabinet/backup_mgr.h"
#include "render/env_mgr.h"
#include "runner/character.h"
#include "runner/player_mgr.h"
#include "scene/scene_layer.h"
#include "ui/tessaly.h"

#include <cmath>
#include <new>

namespace {

constexpr int kBank = 45;
constexpr int kSpriteLayer = 52;

struct PlayerRow {
    int entry;
    int crops;  // 0 = A (83 on 95), 1 = B (84 on 96)
    int32_t depth;
};

// Maps a player index to its bank entry, crop set and depth. Indices 8 to 23 are four figures for
// each of the four boxes, so player 13 gives (13 - 8) % 4 = 1 and entry 24. Indices 25 to 34 are
// the bonus figures, and the default row takes what is left. The order must match the k... index
// constants used with m_pPlayers.
PlayerRow RowOf(int i) {
    static const int kFigureEntries[4] = {25, 24, 23, 22};
    static const int kBonusEntries[10] = {21, 16, 15, 14, 13, 12, 20, 19, 18, 17};
    if (i < 4) return {11, 1, 4994};
    if (i < 8) return {8, 0, 4994};
    if (i < 24) return {kFigureEntries[(i - 8) % 4], 1, 4992};
    if (i == 24) return {26, 1, 4994};
    if (i < 35) return {kBonusEntries[i - 25], 1, 4994};
    switch (i) {
        case 35: return {6, 0, 4994};
        case 36: return {9, 0, 4996};
        case 37: return {10, 0, 4998};
        case 38: return {4, 0, 5000};
        default: return {7, 0, 4990};
    }
}

// Bonus groups: first player and figure count.
constexpr int kBonusFirst[4] = {25, 26, 28, 31};
// Group g holds g + 1 figures, so the four groups fill players 25 to 34 without overlap. A
// three-digit bonus uses group 2, players 28 to 30.
constexpr int kBonusCount[4] = {1, 2, 3, 4};
constexpr float kBoxY[4] = {0.0f, 161.0f, 322.0f, 483.0f};

// A missing player or a negative frame count counts as ended, so no state waits for a motion that
// cannot run.
bool Ended(const CTsPlayer* p) {
    if (p == nullptr) return true;
    const int32_t count = p->GetFrameCount();
    return count < 0 || p->GetFrame() >= static_cast<float>(count);
}

// Does not evaluate: the new motion takes effect at the next Evaluate, unlike Pose, which
// evaluates at once.
void Play(CTsPlayer* p, int32_t motion) {
    if (p == nullptr) return;
    p->SetMotion(motion);
    p->SetFrame(0.0f);
}

void Pose(CTsPlayer* p, int32_t motion, float frame) {
    if (p == nullptr) return;
    p->SetMotion(motion);
    p->SetFrame(frame);
    p->Evaluate(false);
}

void Advance(CTsPlayer* p) {
    if (p == nullptr) return;
    p->Update(1.0f);
    p->Evaluate(false);
}

void DrawAt(CTsPlayer* p, float x, float y) {
    if (p == nullptr) return;
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    ZeVector3 v{x, y, 0.0f};
    ZeMatrixTranslate(&m, &m, &v);
    p->Draw(&m);
}

// Zero has one digit; 120 leaves 12, then 1, then 0 and gives 3.
int DigitCount(int32_t v) {
    int n = 1;
    for (int32_t rest = v / 10; rest != 0; rest /= 10) ++n;
    return n;
}

}  // namespace

CUIDistancePrompt::CUIDistancePrompt() {
    m_pCrops[0] = TsCreateCrops(kBank, 83, 95);
    m_pCrops[1] = TsCreateCrops(kBank, 84, 96);
    for (int i = 0; i < kPlayers; ++i) {
        const PlayerRow row = RowOf(i);
        m_pScenes[i] = TsCreateScene(DataMgr_GetBankFile(kBank, row.entry));
        m_pPlayers[i] = new (std::nothrow) CTsPlayer();
        // A failed allocation leaves a null slot, which is why the helpers and the direct uses
        // below test for null.
        if (m_pPlayers[i] == nullptr) continue;
        m_pPlayers[i]->Start(m_pCrops[row.crops], m_pScenes[i], false, 1.0f, row.depth);
        Pose(m_pPlayers[i], 0, 0.0f);
    }
    if (m_pPlayers[kIcon] != nullptr) m_pPlayers[kIcon]->SetVisible(0);
    // The kind is also the index of the first box player of that kind, so m_boxKind[i] + i is the
    // player of box i.
    const int32_t kind = BackupMgr_GetGameMode() != 0 || BackupMgr_GetRedemptionOption48() != 0 ? kBoxPlain : kBoxFigures;
    for (int32_t& k : m_boxKind) k = kind;
}

CUIDistancePrompt::~CUIDistancePrompt() {
    // Players go first, because they were started on the scenes and crops deleted after them.
    for (CTsPlayer* p : m_pPlayers) delete p;
    for (Tessaly::CScene* s : m_pScenes) delete s;
    delete m_pCrops[0];
    delete m_pCrops[1];
}

bool CUIDistancePrompt::Redemption() const { return BackupMgr_GetGameMode() == 0; }

float CUIDistancePrompt::ProgressAt(float distance) const {
    const float length = m_segmentEnd - m_segmentStart;
    // An empty or reversed segment would make the division meaningless, so progress becomes a
    // plain reached or not reached. Otherwise a segment from 200 to 600 gives 0.25 at distance
    // 300.
    if (!(length > 0.0f)) return distance >= m_segmentEnd ? 1.0f : 0.0f;
    const float p = (distance - m_segmentStart) / length;
    return p > 1.0f ? 1.0f : p;
}

void CUIDistancePrompt::PlayBox(int i, int32_t motion) {
    Play(m_pPlayers[m_boxKind[i] + i], motion);
    // Only a figures box has its four digit players moved along with it; box 2 owns kBoxDigits + 8
    // to kBoxDigits + 11.
    if (m_boxKind[i] == kBoxFigures) {
        for (int k = 0; k < 4; ++k) Play(m_pPlayers[kBoxDigits + 4 * i + k], motion);
    }
}

void CUIDistancePrompt::Update() {
    // A segment end of 0 stops everything here, the fade motions included, even while the prompt
    // is shown.
    if (!m_shown || m_segmentEnd == 0.0f) return;
    // m_advanced is a one-time request: it raises the count by one and is cleared, and the count
    // stops at 4.
    if (m_advanced && m_segmentCount < 4) {
        ++m_segmentCount;
        m_advanced = 0;
    }
    if (!m_finished) {
        m_progress = ProgressAt(CharacterGetRunDistance());
        // Outside redemption play the bar is held at the start of its segment in these cases,
        // whatever the distance.
        if (!Redemption() && ((StageMgr_GetPhaseIndex() < 4 && m_segmentCount >= 2) || m_frozen)) m_progress = 0.0f;
    }
    if (CTsPlayer* bar = m_pPlayers[kBar]) {
        const int32_t motion = bar->GetMotion();
        if (motion == 0) {
            bar->Update(1.0f);
            if (Ended(bar)) {
                m_iconShown = 1;
                if (m_pPlayers[kIcon]) m_pPlayers[kIcon]->SetVisible(1);
                Play(bar, 2);
            }
        } else if (motion == 1) {
            bar->Update(1.0f);
            if (Ended(bar)) m_shown = 0;
        } else if (motion == 2 && !m_iconChange) {
            // Motion 2 is positioned by progress, not by time. Each completed segment adds 160 *
            // 100 / 810, about 19.75 frames, so count 2 at half progress gives about 39.5 plus
            // half of kSegmentFrames. The bar stands still while m_iconChange is set.
            bar->SetFrame(kSegmentFrames * m_progress + 160.0f * static_cast<float>(m_segmentCount) * 100.0f / 810.0f);
        }
        bar->Evaluate(false);
    }
    // The icon's frame selects the character type, so it is posed again on each update and never
    // advanced.
    Pose(m_pPlayers[kIcon], m_pPlayers[kIcon] ? m_pPlayers[kIcon]->GetMotion() : 0,
         static_cast<float>(PlayerMgrGetCharacterType()));
    if (m_iconShown) AnimateBoxes();
    Advance(m_pPlayers[kBarFrame]);
}

void CUIDistancePrompt::AnimateBoxes() {
    // The same condition under which Draw shows these players, so both must change together.
    if (Redemption() && BackupMgr_GetRedemptionOption48() == 0 && BackupMgr_GetRedemptionOption68() != 0) {
        for (int j = 0; j < 2; ++j) {
            CTsPlayer* p = m_pPlayers[j == 0 ? kDecoBack : kDecoFront];
            if (p == nullptr) continue;
            p->Update(1.0f);
            // Once the opening motion ends, the motion that FadeOut saved is resumed; 0 means
            // there is none to resume.
            if (Ended(p) && p->GetMotion() == 0 && m_remembered[j] != 0) Play(p, m_remembered[j]);
        }
        if (CTsPlayer* front = m_pPlayers[kDecoFront]) {
            if (Ended(front) && front->GetMotion() == 4) {
                // Motion 4 loops by hand, and the back player is rewound with the front one so the
                // two stay in step.
                front->SetFrame(0.0f);
                if (m_pPlayers[kDecoBack]) m_pPlayers[kDecoBack]->SetFrame(0.0f);
            } else if (Ended(front) && front->GetMotion() == 5) {
                // The closing motion is over, so Update stops calling this method; the boxes below
                // still get this last pass.
                m_iconShown = 0;
            }
            front->Evaluate(false);
        }
        if (m_pPlayers[kDecoBack]) m_pPlayers[kDecoBack]->Evaluate(false);
        if (m_bonusGroup >= 0) {
            for (int k = 0; k < kBonusCount[m_bonusGroup]; ++k) Advance(m_pPlayers[kBonusFirst[m_bonusGroup] + k]);
        }
        Advance(m_pPlayers[kBonusPanel]);
    }
    for (int i = 0; i < 4; ++i) {
        if (!m_boxShown[i]) continue;
        CTsPlayer* box = m_pPlayers[m_boxKind[i] + i];
        if (box == nullptr) continue;
        Advance(box);
        if (m_boxKind[i] == kBoxFigures) {
            for (int k = 0; k < 4; ++k) Advance(m_pPlayers[kBoxDigits + 4 * i + k]);
        }
        if (!Ended(box)) continue;
        const int32_t motion = box->GetMotion();
        // After opening, only the current segment's box goes on to motion 1 and then loops in
        // motion 3; the others hold their last frame. Motion 2 hides a box only when NextSegment
        // marked it as leaving, so boxes closed by FadeOut can come back with FadeIn.
        if (motion == 0 && i == m_segmentCount) PlayBox(i, 1);
        else if (motion == 1) PlayBox(i, 3);
        else if (motion == 3) box->SetFrame(0.0f);
        else if (motion == 2 && m_boxLeaving[i]) m_boxShown[i] = 0;
    }
}

void CUIDistancePrompt::FadeIn() {
    if (m_shown) return;
    if (!Redemption()) {
        for (int i = 0; i < 4; ++i) {
            if (!m_boxShown[i]) continue;
            if (m_boxLeaving[i]) m_boxShown[i] = 0;
            else PlayBox(i, 0);
        }
    } else {
        // After Finish the front player keeps the motion chosen there.
        if (!m_finished) Play(m_pPlayers[kDecoFront], 0);
        Play(m_pPlayers[kDecoBack], 0);
        const bool plain = BackupMgr_GetRedemptionOption48() != 0;
        int32_t before = PayoutCtrl_GetPhaseBaseTickets(1);
        for (int i = 0; i < 4; ++i) {
            m_boxValue[i] = PayoutCtrl_GetPhaseBaseTickets(i + 2);
            // Box i stands for phase i + 2, and a value equal to the phase before it is not
            // repeated in figures. Phases 1 to 5 worth 10, 10, 20, 20, 30 make boxes 0 and 2
            // plain.
            if (!plain && m_boxValue[i] == before) m_boxKind[i] = kBoxPlain;
            before = m_boxValue[i];
            if (m_boxKind[i] == kBoxFigures) {
                int32_t scale = 1;
                for (int k = 0; k < 4; ++k, scale *= 10)
                    Pose(m_pPlayers[kBoxDigits + 4 * i + k], 2, static_cast<float>(m_boxValue[i] / scale % 10));
            }
            PlayBox(i, 0);
        }
        const uint32_t bonus = BackupMgr_GetBonusValue();
        // The cap at 9999 keeps m_bonusGroup within 0 to 3, the range of the group tables. A bonus
        // of 250 has 3 digits, so players 28, 29 and 30 are posed at frames 0, 5 and 2, units
        // first.
        const int digits = DigitCount(static_cast<int32_t>(bonus > 9999 ? 9999 : bonus));
        m_bonusGroup = digits - 1;
        uint32_t scale = 1;
        for (int k = 0; k < digits; ++k, scale *= 10) {
            CTsPlayer* figure = m_pPlayers[kBonusFirst[m_bonusGroup] + k];
            Pose(figure, 2, static_cast<float>(bonus / scale % 10));
            Play(figure, 0);
        }
        Play(m_pPlayers[kBonusPanel], 0);
    }
    Play(m_pPlayers[kBar], 0);
    Pose(m_pPlayers[kIcon], 0, static_cast<float>(PlayerMgrGetCharacterType()));
    Play(m_pPlayers[kBarFrame], 0);
    m_shown = 1;
}

void CUIDistancePrompt::FadeOut() {
    if (!m_shown) return;
    if (!Redemption()) {
        for (int i = 0; i < 4; ++i) PlayBox(i, 2);
    } else {
        // The current motions must be saved before Play overwrites them; AnimateBoxes resumes them
        // after the next fade-in.
        if (!m_finished && m_pPlayers[kDecoFront]) {
            m_remembered[1] = m_pPlayers[kDecoFront]->GetMotion();
            Play(m_pPlayers[kDecoFront], 5);
        }
        Play(m_pPlayers[kBarFrame], 1);
        if (m_pPlayers[kDecoBack]) {
            m_remembered[0] = m_pPlayers[kDecoBack]->GetMotion();
            Play(m_pPlayers[kDecoBack], 3);
        }
        for (int i = 0; i < 4; ++i) PlayBox(i, 2);
        if (m_bonusGroup >= 0) {
            for (int k = 0; k < kBonusCount[m_bonusGroup]; ++k) Play(m_pPlayers[kBonusFirst[m_bonusGroup] + k], 2);
        }
        for (int k = 0; k < 16; ++k) Play(m_pPlayers[kBoxDigits + k], 2);
        Play(m_pPlayers[kBonusPanel], 1);
    }
    Play(m_pPlayers[kBar], 1);
    if (m_pPlayers[kIcon]) m_pPlayers[kIcon]->SetVisible(0);
    m_iconChange = 0;
}

void CUIDistancePrompt::Finish() {
    m_finished = 1;
    if (Redemption()) {
        Pose(m_pPlayers[kDecoBack], 1, 0.0f);
        // The front motion number is the digit count of the phase 6 tickets: 85 selects motion 2.
        Pose(m_pPlayers[kDecoFront], DigitCount(PayoutCtrl_GetPhaseBaseTickets(6)), 0.0f);
    }
}

// Starts box c + 1 and sends box c away; after the last box the decoration changes instead. The
// count is not touched here, since Update raises it from m_advanced.
void CUIDistancePrompt::NextSegment() {
    const int c = m_segmentCount;
    if (c >= 0 && c <= 2) {
        PlayBox(c + 1, 1);
    } else if (c == 3) {
        Play(m_pPlayers[kDecoBack], 2);
        Play(m_pPlayers[kDecoFront], 4);
    }
    if (c >= 0 && c < 4) {
        PlayBox(c, 2);
        m_boxLeaving[c] = 1;
    }
}

void CUIDistancePrompt::Draw() {
    if (!m_shown) return;
    if (ZeEnv* env = EnvMgr_GetEnv(kSpriteLayer)) SceneSetCurrentLayer(env);
    if (!Redemption() || BackupMgr_GetRedemptionOption48() != 0 || BackupMgr_GetRedemptionOption68() == 0) {
        DrawAt(m_pPlayers[kBarFrame], 0.0f, -45.0f);
    } else {
        DrawAt(m_pPlayers[kDecoBack], 0.0f, 0.0f);
        DrawAt(m_pPlayers[kDecoFront], 0.0f, 0.0f);
        if (m_bonusGroup >= 0) {
            for (int k = 0; k < kBonusCount[m_bonusGroup]; ++k)
                DrawAt(m_pPlayers[kBonusFirst[m_bonusGroup] + k], 0.0f, 0.0f);
        }
        DrawAt(m_pPlayers[kBonusPanel], 0.0f, 0.0f);
    }
    for (int i = 0; i < 4; ++i) {
        if (!m_boxShown[i]) continue;
        const float y = -53.0f - kBoxY[i];
        if (m_boxKind[i] == kBoxFigures) {
            for (int k = 0; k < 4; ++k) DrawAt(m_pPlayers[kBoxDigits + 4 * i + k], 0.0f, y);
        }
        DrawAt(m_pPlayers[m_boxKind[i] + i], 0.0f, y);
    }
    float y = IconY();
    CTsPlayer* icon = m_pPlayers[kIcon];
    float scale = 1.0f;
    if (m_iconChange && icon != nullptr && icon->IsVisible()) {
        // The bounce is timed by Draw calls. Lift and scale shrink linearly with the timer,
        // reaching no lift and scale 1 at 0, where clearing m_iconChange lets Update move the bar
        // again.
        m_bounceTimer -= 1.0f;
        if (m_bounceTimer <= 0.0f) {
            m_bounceTimer = 0.0f;
            m_iconChange = 0;
        }
        y += m_bounceLift * m_bounceTimer;
        scale = m_bounceScale * m_bounceTimer + 1.0f;
    }
    m_lastIconY = y;
    if (icon != nullptr) {
        ZeMatrix m;
        ZeMatrixIdentity(&m);
        ZeVector3 v{104.0f, y, 0.0f};
        ZeMatrixTranslate(&m, &m, &v);
        // Only the first eight elements are scaled; the rest stay as the translation left them.
        for (int i = 0; i < 8; ++i) m.m[i] *= scale;
        icon->Draw(&m);
    }
    DrawAt(m_pPlayers[kBar], 0.0f, 0.0f);
}
