/*
 * Runs the end-of-stage tally as a chain of states. StartWith stores clamped values and poses the
 * players for their entrances; in each state Update waits for a motion, a roll or a clock, then
 * switches on the next part's bit in m_active and moves on. AnimateParts runs last and steps what
 * those bits allow, while the digits' entrances and rolls are stepped by the states themselves.
 * Rings, time and score share one roll, so its step count has to be cleared before each. Skip
 * jumps to the end poses, and Draw places whatever is posed.
 */
#include "ui/result_tally.h"

#include "app/data_mgr.h"
#include "app/diff_mgr.h"
#include "app/frame_timer.h"
#include "app/game_mgr.h"
#include "app/score.h"
#include "cabinet/backup_mgr.h"
#include "runner/player_mgr.h"
#include "sound/sound_mgr.h"
#include "ui/endgame_players.h"
#include "ui/time_bonus.h"
#include "zerith/ze_scalar.h"

#include <algorithm>

using namespace endgame;

namespace {

constexpr int kBank = 46;
constexpr int kFirstScene = 51;
constexpr int kSeOpen = 0xC0000;
constexpr int kSePanel = 0xC0001;
constexpr int kSeLand = 0xC0002;
constexpr int kSeRoll = 0xC0003;
constexpr int kSeRank = 0xC0004;
// The blank figures of the time digits with and without the goal.
constexpr float kBlankFigure = 8.0f;
constexpr float kNoGoalFigure = 10.0f;

} // namespace

CUIResult::CUIResult() {
    // Leaving here keeps m_pCrops and the scenes null; Draw tests m_pCrops, and the destructor's
    // deletes do nothing on null.
    if (!DataMgr_IsBankLoaded(kBank)) {
        return;
    }
    m_pCrops = TsCreateCrops(kBank, 80, 90);
    for (int i = 0; i < 14; ++i) {
        m_pScenes[i] = TsCreateScene(DataMgr_GetBankFile(kBank, kFirstScene + i));
    }
    auto scene = [this](int entry) { return m_pScenes[entry - kFirstScene]; };
    Prepare(m_panel[0], m_pCrops, scene(51), 4498);
    Prepare(m_panel[1], m_pCrops, scene(52), 4496);
    Prepare(m_zone, m_pCrops, scene(62), 4496);
    Prepare(m_character, m_pCrops, scene(59), 4494);
    for (CTsPlayer& p : m_rings) Prepare(p, m_pCrops, scene(56), 4494);
    for (CTsPlayer& p : m_hundredths) Prepare(p, m_pCrops, scene(54), 4494);
    for (CTsPlayer& p : m_seconds) Prepare(p, m_pCrops, scene(55), 4494);
    for (CTsPlayer& p : m_score) {
        Prepare(p, m_pCrops, scene(53), 4494);
        // Motion 2 holds the figures, one per frame; motion 0 is the entrance and motion 1 the
        // exit.
        Pose(p, 2, kBlankFigure);
    }
    Prepare(m_noTime, m_pCrops, scene(57), 4494);
    Prepare(m_timeFrame, m_pCrops, scene(61), 4494);
    Prepare(m_separator, m_pCrops, scene(60), 4494);
    Prepare(m_rank, m_pCrops, scene(63), 4496);
    Prepare(m_rankEffect, m_pCrops, scene(64), 4496);
}

CUIResult::~CUIResult() {
    for (Tessaly::CScene* s : m_pScenes) delete s;
    delete m_pCrops;
}

// Thresholds are tried from T(4) down to T(1), and the first one above the score gives the rank.
// With T(4) = 100 and T(3) = 200, a score of 150 passes k = 4 and returns 3; a score equal to a
// threshold has reached it.
int32_t CUIResult::RankFor(uint32_t score, int difficulty) {
    const int64_t s = score;
    for (int32_t k = 4; k >= 1; --k) {
        if (s < static_cast<int64_t>(Rule_GetScoreRank(k, difficulty))) {
            return k;
        }
    }
    return 0;
}

void CUIResult::Start() {
    CUIResultValues v;
    // Clamped before the cast, since a negative count would turn into a huge unsigned one.
    v.rings = static_cast<uint32_t>(std::clamp(GmMgr_GetRingCount(), 0, 999));
    v.score = std::min<uint32_t>(Score_GetPoints(), 999999u);
    const int32_t mode = DiffMgr_GetDiffMode();
    // Modes 0 to 2 become difficulties 1 to 3, and modes from 3 up are ranked as difficulty 1.
    v.rank = RankFor(v.score, mode < 3 ? mode + 1 : 1);
    v.time = Score_GetPlayTime();
    v.timeLeft = Score_GetTimeLeft();
    v.goal = GmMgr_IsGoal();
    v.character = PlayerMgrGetCharacterType();
    v.zone = BackupMgr_GetSelectedZone();
    StartWith(v);
}

void CUIResult::StartWith(const CUIResultValues& values) {
    m_values = values;
    // Clamped here too because callers can pass values without going through Start. The digit
    // arrays hold three and six figures, and the rank is used as a motion number that must stay
    // below 5, the exit.
    m_values.rings = std::min(m_values.rings, 999u);
    m_values.score = std::min(m_values.score, 999999u);
    m_values.rank = std::clamp(m_values.rank, 0, 4);
    SetState(kEnter);
    m_active = kPartPanel;
    m_rollSteps = 0.0f;
    Play(m_panel[0], 0);
    Play(m_panel[1], 0);
    Pose(m_rank, m_values.rank, 0.0f);
    if (m_values.rings != 0) {
        for (CTsPlayer& p : m_rings) {
            // The figure is posed first and the entrance last, because Entering looks for motion 0
            // as the current motion.
            Pose(p, 2, kBlankFigure);
            Pose(p, 0, 0.0f);
        }
    }
    const float blank = m_values.goal ? kBlankFigure : kNoGoalFigure;
    for (CTsPlayer* group : {m_hundredths, m_seconds}) {
        for (int i = 0; i < 2; ++i) {
            Pose(group[i], 2, blank);
            Pose(group[i], 0, 0.0f);
        }
    }
    for (CTsPlayer& p : m_score) {
        Pose(p, 2, kBlankFigure);
        Pose(p, 0, 0.0f);
    }
    Pose(m_zone, 2, static_cast<float>(m_values.zone));
    Pose(m_zone, 0, 0.0f);
    Pose(m_character, 2, static_cast<float>(m_values.character));
    Pose(m_character, 0, 0.0f);
    Play(m_noTime, 0);
    Play(m_timeFrame, 0);
    Play(m_separator, 0);
    Play(m_rankEffect, 0);
    if (!m_shown) {
        m_shown = 1;
        SoundMgr_PlaySE(kSeOpen, 0.4f);
    }
}

// The timer is cleared only on a real change, so each new state starts its clock at zero and a
// repeated request for the current state lets it run on.
void CUIResult::SetState(uint32_t state) {
    if (state != m_state) {
        m_rollTimer = 0.0f;
    }
    m_state = state;
}

// Once Roll has put the digits in motion 2 this returns false, so the roll is not interrupted by
// the entrance test.
bool CUIResult::Entering(const CTsPlayer* digits, int count) const {
    for (int i = 0; i < count; ++i) {
        if (digits[i].GetMotion() == 0 && !Ended(digits[i])) {
            return true;
        }
    }
    return false;
}

void CUIResult::LandFigures(CTsPlayer* digits, int count, uint64_t value) {
    for (int i = 0; i < count; ++i) {
        Pose(digits[i], 2, static_cast<float>(DigitOf(value, i)));
    }
}

// A time of 4537 lands 45 in the seconds and 37 in the hundredths; the seconds wrap at 60, so
// whole minutes do not show.
void CUIResult::LandTime() {
    LandFigures(m_seconds, 2, (m_values.time / 100) % 60);
    LandFigures(m_hundredths, 2, m_values.time % 100);
}

// Each call adds a step and some time. The figures change only when the time since the last change
// reaches a limit that grows with the steps, so the roll slows down. Once kRollSteps is reached,
// the next time the limit is met lands the real figures; a zero value with skipWhenZero lands at
// the first limit.
bool CUIResult::Roll(CTsPlayer* digits, int count, uint64_t value, bool skipWhenZero) {
    m_rollSteps += 1.0f;
    m_rollTimer += GetFrameDelta() / 60.0f;
    // 182.04445 is 65536 / 360, so this is a quarter degree per step. Step 4 gives 1 degree and a
    // wait of about 0.017 s, step 40 gives 10 degrees and about 0.176 s.
    const ZeAngle angle = static_cast<ZeAngle>(m_rollSteps * 0.25f * 182.04445f);
    if (m_rollTimer < ZeTan(angle)) {
        return false;
    }
    if (m_rollSteps < static_cast<float>(kRollSteps) && !(skipWhenZero && value == 0)) {
        m_rollTimer = 0.0f;
        for (int i = 0; i < count; ++i) {
            int32_t figure = m_lastFigures[i];
            for (int tries = 0; tries < 32 && figure == m_lastFigures[i]; ++tries) {
                figure = ZeRandInt(10);
                figure = figure == 0 ? 1 : figure;
            }
            if (figure == m_lastFigures[i]) {
                // After 32 draws equal to the last figure the next one is taken, 4 to 5 or 9 to 1,
                // so the digit still changes.
                figure = figure % 9 + 1;
            }
            m_lastFigures[i] = figure;
            Pose(digits[i], 2, static_cast<float>(figure));
        }
        SoundMgr_PlaySE(kSeRoll, 1.0f);
        return false;
    }
    LandFigures(digits, count, value);
    return true;
}

void CUIResult::Update() {
    if (!m_shown) {
        return;
    }
    // The states run before AnimateParts, so they test the pose left by the last call, and a part
    // switched on here gets its first step in the same call.
    switch (m_state) {
    case kEnter:
        if (Ended(m_panel[0])) {
            m_active |= kPartPictures;
            SetState(kZone);
            SoundMgr_PlaySE(kSePanel, 2.0f);
        }
        break;
    case kZone:
        if (Ended(m_zone)) {
            m_active |= kPartFigures;
            SetState(kPanel);
        }
        break;
    case kPanel:
        // Tested with >= because the motion can step past frame 9; m_soundPlayed keeps the cue
        // from repeating.
        if (!m_soundPlayed && m_panel[1].GetFrame() >= 9.0f) {
            m_soundPlayed = 1;
            SoundMgr_PlaySE(kSePanel, 2.0f);
        }
        if (Ended(m_panel[1])) {
            m_active |= kPartRings;
            SetState(kRings);
            // SetState clears the roll timer but not the step count; a leftover count of 40 or
            // more would land the next figures without a roll.
            m_rollSteps = 0.0f;
        }
        break;
    case kRings:
        if (Entering(m_rings, 3)) {
            for (CTsPlayer& p : m_rings) Step(p, 2.0f);
        } else if (Roll(m_rings, 3, m_values.rings, true)) {
            m_active |= kPartTime;
            SetState(kTime);
            m_rollSteps = 0.0f;
            if (m_values.rings != 0) SoundMgr_PlaySE(kSeLand, 1.0f);
        }
        break;
    case kTime:
        if (NoTime()) {
            Step(m_noTime, 1.0f);
            if (Ended(m_noTime)) {
                m_active |= kPartScore;
                SetState(kScore);
                m_rollSteps = 0.0f;
            }
        } else if (Entering(m_hundredths, 2) || Entering(m_seconds, 2)) {
            for (CTsPlayer* group : {m_hundredths, m_seconds}) {
                for (int i = 0; i < 2; ++i) Step(group[i], 2.0f);
            }
            Step(m_timeFrame, 2.0f);
        } else if (!m_values.goal) {
            // Without a goal nothing rolls: the digits have entered with the no-goal figure and
            // keep it.
            m_active |= kPartScore;
            SetState(kScore);
            m_rollSteps = 0.0f;
        } else if (Roll(m_seconds, 2, (m_values.time / 100) % 60, false)) {
            // Only the seconds have rolled; the hundredths kept their blank figure until this call
            // sets both pairs.
            LandTime();
            SoundMgr_PlaySE(kSeLand, 1.0f);
            m_active |= kPartScore;
            SetState(kScore);
            m_rollSteps = 0.0f;
        }
        break;
    case kScore:
        if (Entering(m_score, 6)) {
            for (CTsPlayer& p : m_score) Step(p, 2.0f);
            Step(m_separator, 2.0f);
        } else if (Roll(m_score, 6, m_values.score, true)) {
            if (m_values.score != 0) SoundMgr_PlaySE(kSeLand, 1.0f);
            m_active |= kPartRankWait;
            SetState(kRankWait);
        }
        break;
    case kRankWait:
        // The roll timer doubles as the pause clock here, cleared by SetState on entry.
        m_rollTimer += GetFrameDelta() / 60.0f;
        if (m_rollTimer >= 0.5f) {
            m_active |= kPartRank;
            SetState(kRank);
            m_rankShown = 1;
            SoundMgr_PlaySE(kSeRank, 1.0f);
        }
        break;
    case kRank:
        if (Ended(m_rank)) {
            m_active |= kPartEffect;
            SetState(kEffect);
        }
        break;
    case kEffect:
        m_rollTimer += GetFrameDelta() / 60.0f;
        if (m_rollTimer >= 3.0f) {
            m_finished = 1;
            SetState(kDone);
        }
        break;
    default:
        break;
    }
    AnimateParts();
}

void CUIResult::AnimateParts() {
    if (m_active & kPartPanel) {
        Step(m_panel[0], 2.0f);
        // The motion test matters: the entrance ends too, and without it the tally would hide as
        // soon as the panel was in.
        if (m_panel[0].GetMotion() == 1 && Ended(m_panel[0])) {
            m_shown = 0;
        }
    }
    if (m_active & kPartPictures) {
        Step(m_zone, 2.0f);
        Step(m_character, 2.0f);
    }
    if (m_active & kPartFigures) {
        Step(m_panel[1], 2.0f);
        // A digit in motion 2 holds its figure as the frame, so advancing it would change the
        // number. Only the exit is advanced here, and other poses are just evaluated again.
        auto leave = [](CTsPlayer& p) {
            if (p.GetMotion() == 1) p.Update(1.0f);
            p.Evaluate(false);
        };
        for (CTsPlayer& p : m_rings) leave(p);
        for (CTsPlayer& p : m_hundredths) leave(p);
        for (CTsPlayer& p : m_seconds) leave(p);
        leave(NoTime() ? m_noTime : m_timeFrame);
        for (CTsPlayer& p : m_score) leave(p);
        leave(m_separator);
    }
    if (m_active & kPartRank) {
        Step(m_rank, 1.0f);
    }
    if (m_active & kPartEffect) {
        Step(m_rankEffect, 1.0f);
        if (Ended(m_rankEffect)) {
            m_complete = 1;
        }
    }
}

void CUIResult::Show(int flag) {
    if (flag == 0) {
        m_shown = 0;
        return;
    }
    for (CTsPlayer* p : {&m_panel[0], &m_panel[1], &m_zone, &m_character, &m_noTime, &m_timeFrame, &m_separator,
                         &m_rankEffect}) {
        Play(*p, 1);
    }
    // Motions 0 to 4 of this player are the ranks, so its exit is motion 5.
    Play(m_rank, 5);
    for (CTsPlayer* group : {m_rings, m_hundredths, m_seconds}) {
        for (int i = 0; i < (group == m_rings ? 3 : 2); ++i) Play(group[i], 1);
    }
    for (CTsPlayer& p : m_score) Play(p, 1);
    m_active |= kPartPanel;
}

void CUIResult::Skip() {
    if (m_complete) {
        return;
    }
    // The chain goes on from kEffect, so m_finished still follows after its three seconds.
    SetState(kEffect);
    m_active = kPartPanel;
    m_complete = 1;
    m_rankShown = 1;
    PoseEnd(m_panel[0], 0);
    PoseEnd(m_panel[1], 0);
    if (!NoTime()) {
        if (m_values.goal) {
            LandTime();
        } else {
            for (CTsPlayer* group : {m_hundredths, m_seconds}) {
                for (int i = 0; i < 2; ++i) Pose(group[i], 2, kNoGoalFigure);
            }
        }
        // Figures go in before the entrance is posed at its end, the same order as in StartWith.
        for (CTsPlayer* group : {m_hundredths, m_seconds}) {
            for (int i = 0; i < 2; ++i) PoseEnd(group[i], 0);
        }
        PoseEnd(m_timeFrame, 0);
    }
    LandFigures(m_rings, 3, m_values.rings);
    LandFigures(m_score, 6, m_values.score);
    for (CTsPlayer& p : m_rings) PoseEnd(p, 0);
    for (CTsPlayer& p : m_score) PoseEnd(p, 0);
    PoseEnd(m_rank, m_values.rank);
    for (CTsPlayer* p : {&m_zone, &m_character, &m_noTime, &m_rankEffect, &m_separator}) {
        PoseEnd(*p, 0);
    }
}

void CUIResult::Draw() {
    // Cleared before the early return, so a draw that shows nothing reports no digits and no
    // separator.
    m_drawnScoreDigits = 0;
    m_drawnSeparator = 0;
    if (!m_shown || m_pCrops == nullptr || !BeginDraw()) {
        return;
    }
    for (CTsPlayer* p : {&m_panel[0], &m_panel[1], &m_rank, &m_rankEffect, &m_zone, &m_character}) {
        DrawAt(*p, 0.0f, 0.0f);
    }
    const int32_t scoreDigits = DigitCount(m_values.score);
    for (int32_t i = 0; i < scoreDigits && i < 6; ++i) {
        // Digits are 48 apart, with 21 more from the fourth on to make room for the separator:
        // indices 0 to 4 land at 0, -48, -96, -165 and -213.
        const float x = i < 3 ? -48.0f * float(i) : -(48.0f * float(i) + 21.0f);
        m_drawnScoreX[i] = x;
        DrawAt(m_score[i], x, 0.0f);
    }
    m_drawnScoreDigits = std::min(scoreDigits, 6);
    if (scoreDigits > 3) {
        DrawAt(m_separator, 0.0f, 0.0f);
        m_drawnSeparator = 1;
    }
    const int32_t ringDigits = DigitCount(m_values.rings);
    for (int32_t i = 0; i < ringDigits && i < 3; ++i) {
        DrawAt(m_rings[i], -48.0f * float(i), 0.0f);
    }
    if (NoTime()) {
        DrawAt(m_noTime, 0.0f, 0.0f);
    } else {
        // Hundredths rightmost, the seconds left of a gap for the point.
        for (int i = 0; i < 2; ++i) {
            // The hundredths land at 0 and -48, the seconds at -117 and -165.
            DrawAt(m_hundredths[i], -48.0f * float(i), 0.0f);
            DrawAt(m_seconds[i], -(48.0f * float(i + 2) + 21.0f), 0.0f);
        }
    }
    DrawAt(m_timeFrame, 0.0f, 0.0f);
}
