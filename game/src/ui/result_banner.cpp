/*
 * Shows a banner for the outcome of a game and then, in a second pass, one for the player's place.
 * Start chooses the picture and poses the players, Update moves through numbered phases (delay,
 * show, delayed exit, exit, restart) and Leave begins the exit. After a normal result the exit
 * leads to phase 4, which calls Start again in ranking mode. The visibility of the place player
 * and the digit players decides which of them are stepped and sent out.
 */
#include "ui/result_banner.h"

#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "app/game_mgr.h"
#include "app/score.h"
#include "cabinet/backup_mgr.h"
#include "runner/character.h"
#include "sound/sound_mgr.h"
#include "ui/endgame_players.h"
#include "ui/ui_mgr.h"
#include "zerith/ze_scalar.h"

using namespace endgame;

namespace {

constexpr int kBank = 46;
constexpr int kSeFanfare = 0x90007;

bool Arcade() { return BackupMgr_GetGameMode() != 0; }

int32_t TwoOrThree() { return ZeRandInt(2) == 0 ? 2 : 3; }

} // namespace

CUIResultBanner::CUIResultBanner() {
    if (!DataMgr_IsBankLoaded(kBank)) {
        return;
    }
    m_pCrops = TsCreateCrops(kBank, 78, 88);
    for (int i = 0; i < 6; ++i) {
        // Scene 0 is the banner, 1 the star, 2 the whole-place picture and 3 to 5 the three
        // figures.
        m_pScenes[i] = TsCreateScene(DataMgr_GetBankFile(kBank, 38 + i));
    }
    Prepare(m_banner, m_pCrops, m_pScenes[0], 4498);
    Prepare(m_place, m_pCrops, m_pScenes[2], 4496);
    for (int i = 0; i < 3; ++i) {
        Prepare(m_digits[i], m_pCrops, m_pScenes[3 + i], 4496);
    }
    Prepare(m_star, m_pCrops, m_pScenes[1], 4496);
    m_star.SetLoop(true);
    m_star.SetVisible(0);
}

CUIResultBanner::~CUIResultBanner() {
    for (Tessaly::CScene* s : m_pScenes) delete s;
    delete m_pCrops;
}

int32_t CUIResultBanner::Verdict(const CUIBannerGame& game) {
    if (!game.goal) {
        // The cause is compared as a whole value, not bit by bit: 4 and 8 both give 0, but 12
        // falls to the default 2.
        switch (game.failCause) {
        case 4: case 8: case 16: case 512: return 0;
        case 32: case 64: case 128: return 1;
        case 1: return 7;
        case 2: return 6;
        default: return 2;
        }
    }
    if (!game.dash) {
        return game.runner ? 2 : TwoOrThree();
    }
    if (!game.runner) {
        return 3;
    }
    // With both flags set and redemption on, 50 rings give 5, while 51 go on to the random choice.
    if (game.redemption && game.rings < 51) {
        return 5;
    }
    return TwoOrThree();
}

// 23 gives 3, 2 and suffix 3; 12 gives 2, 1 and suffix 0. PreparePlace handles 1 to 9 with whole
// pictures, so the suffix test can start at 20. A negative place is treated as 0.
void CUIResultBanner::PlaceFigures(int32_t place, int32_t* units, int32_t* tens, int32_t* suffix) {
    const int32_t p = place < 0 ? 0 : place;
    *units = p % 10;
    *tens = (p / 10) % 10;
    *suffix = p >= 20 && p % 10 >= 1 && p % 10 <= 3 ? p % 10 : 0;
}

void CUIResultBanner::PoseBanner(bool final) {
    // The verdict doubles as the picture's frame in motion 2, except that the place banner has its
    // own picture, 9, in arcade mode.
    const int32_t picture = m_verdict == kPlaceVerdict && Arcade() ? 9 : m_verdict;
    Pose(m_banner, 2, static_cast<float>(picture));
    if (final) {
        PoseEnd(m_banner, 0);
    } else {
        Pose(m_banner, 0, 0.0f);
    }
}

void CUIResultBanner::PreparePlace(int32_t p, bool final) {
    auto enter = [final](CTsPlayer& player, int32_t motion) {
        if (final) {
            PoseEnd(player, motion);
        } else {
            Pose(player, motion, 0.0f);
        }
    };
    if (p >= 1 && p <= 9) {
        m_place.SetVisible(1);
        // Places 1 to 3 have their own motions, so place 2 enters with motion 1. Places 4 to 9
        // share motion 3 and first take their picture from motion 4, frame 7 for place 7.
        if (p <= 3) {
            enter(m_place, p - 1);
        } else {
            Pose(m_place, 4, static_cast<float>(p));
            enter(m_place, 3);
        }
        for (CTsPlayer& d : m_digits) d.SetVisible(0);
        // Set for places 1 to 9, this later lets Update show the star.
        m_placeDecided = 1;
        return;
    }
    int32_t figures[3];
    PlaceFigures(p, &figures[0], &figures[1], &figures[2]);
    for (int i = 0; i < 3; ++i) {
        m_digits[i].SetVisible(1);
        Pose(m_digits[i], 2, static_cast<float>(figures[i]));
        enter(m_digits[i], 0);
    }
    // The whole picture and the figures exclude each other, which Update relies on when it picks
    // the player that times the fanfare.
    m_place.SetVisible(0);
}

void CUIResultBanner::Start(int ranking) {
    // A running banner is not restarted; it must become inactive first.
    if (m_active) {
        return;
    }
    m_active = 1;
    m_phase = 0;
    m_timer = 0.0f;
    m_placeReady = 0;
    if (ranking) {
        m_rankingMode = 1;
        m_verdict = kPlaceVerdict;
    } else {
        CUIBannerGame game;
        game.goal = GmMgr_IsGoal();
        game.failCause = CharacterGetKillValue();
        game.dash = m_dashFlag;
        game.runner = m_runnerFlag;
        game.redemption = Arcade() ? 0 : 1;
        game.rings = GmMgr_GetRingCount();
        m_verdict = Verdict(game);
    }
    if (m_verdict == kPlaceVerdict) {
        PreparePlace(Score_GetRank(), false);
    }
    PoseBanner(false);
}

void CUIResultBanner::Leave(int finish, int play) {
    if (!play) {
        m_active = 0;
        return;
    }
    m_finishAfterLeaving = finish;
    m_timer = 0.0f;
    // With finish set, the exit waits ten updates in phase 2 and then ends the banner. Without it
    // the exit starts at once and leads on to the place banner.
    m_phase = finish == 0 ? 3 : 2;
    Play(m_banner, 1);
    m_star.SetVisible(0);
    if (m_verdict == kPlaceVerdict) {
        // The whole-place picture leaves with motion 5, because its motions 0 to 3 are entries;
        // the banner and the figures leave with motion 1.
        if (m_place.IsVisible()) Play(m_place, 5);
        for (CTsPlayer& d : m_digits) {
            if (d.IsVisible()) Play(d, 1);
        }
    }
}

void CUIResultBanner::Fanfare() {
    SoundMgr_PlaySE(kSeFanfare, 1.0f);
    m_fanfarePlayed = 1;
}

// Jumps to the finished place display. Playing the fanfare first sets its flag, so Update does not
// play it again when it finds the motions at their ends.
void CUIResultBanner::ShowPlaceNow() {
    if (m_fanfarePlayed) {
        return;
    }
    Fanfare();
    m_verdict = kPlaceVerdict;
    PoseBanner(true);
    PreparePlace(Score_GetRank(), true);
    m_rankingMode = 1;
    m_placeReady = 1;
    m_phase = 1;
}

void CUIResultBanner::Update() {
    if (!m_active) {
        return;
    }
    switch (m_phase) {
    case 0:
        // This delay counts updates, whereas phase 1 adds up the frame delta.
        m_timer += 1.0f;
        if (m_timer >= 10.0f) {
            m_timer = 0.0f;
            m_phase = 1;
        }
        break;
    case 1:
        m_timer += GetFrameDelta();
        Step(m_banner, 2.0f);
        if (m_star.IsVisible()) Step(m_star, 2.0f);
        if (m_placeReady) {
            if (m_place.IsVisible()) {
                Step(m_place, 2.0f);
                if (Ended(m_place) && !m_fanfarePlayed) Fanfare();
            }
            if (m_digits[0].IsVisible()) {
                for (CTsPlayer& d : m_digits) Step(d, 2.0f);
                if (Ended(m_digits[0]) && !m_fanfarePlayed) Fanfare();
            }
        }
        // The place holds its first frame until the timer reaches 20. As this test comes after the
        // stepping, the place starts to move on the next update.
        if (m_verdict == kPlaceVerdict && !m_placeReady && m_timer >= 20.0f) {
            if (m_placeDecided) m_star.SetVisible(1);
            m_placeReady = 1;
        }
        // In ranking mode nothing here ends the display; it stays until Leave is called.
        if (!m_rankingMode) {
            if (Arcade()) {
                if (UIMgr_ResultIsFinished()) {
                    m_timer = 0.0f;
                    Leave(0, 1);
                }
            } else if (m_waitingForPayout) {
                if (UIMgr_PayOutIsDone()) {
                    // The timer has been running during the payout, so it is reset to give the
                    // banner a full 60 frames afterwards.
                    m_timer = 0.0f;
                    m_waitingForPayout = 0;
                }
            } else if (m_timer >= 60.0f) {
                Leave(0, 1);
            }
        }
        break;
    case 2:
        m_timer += 1.0f;
        if (m_timer >= 10.0f) {
            m_timer = 0.0f;
            m_phase = 3;
        }
        break;
    case 3:
        Step(m_banner, 2.0f);
        if (m_place.IsVisible()) Step(m_place, 2.0f);
        for (CTsPlayer& d : m_digits) {
            if (d.IsVisible()) Step(d, 2.0f);
        }
        // Only the banner's motion decides the end of the exit; the place and figures are stepped
        // but not waited for.
        if (Ended(m_banner)) {
            if (m_finishAfterLeaving) {
                m_active = 0;
            } else {
                m_timer = 0.0f;
                m_phase = 4;
            }
        }
        break;
    case 4:
        for (CTsPlayer* p : {&m_banner, &m_place, &m_digits[0], &m_digits[1], &m_digits[2], &m_star}) {
            Pose(*p, 0, 0.0f);
        }
        m_star.SetVisible(0);
        // The flag must be cleared before Start, which returns at once while the banner is active.
        m_active = 0;
        Start(1);
        break;
    default:
        break;
    }
}

void CUIResultBanner::Draw() {
    // The order of the tests keeps BeginDraw from being called when there is nothing to draw.
    if (!m_active || m_pCrops == nullptr || !BeginDraw()) {
        return;
    }
    DrawAt(m_banner, 0.0f, 0.0f);
    if (m_verdict == kPlaceVerdict) {
        DrawAt(m_place, 0.0f, 0.0f);
        for (CTsPlayer& d : m_digits) DrawAt(d, 0.0f, 0.0f);
    }
    if (m_star.IsVisible()) {
        DrawAt(m_star, 0.0f, 0.0f);
    }
}
