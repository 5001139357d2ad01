/*
 * Runs one play from its set-up to the change to the next mode, as a state machine inside a single
 * task that g_CGameMgr points to. Update advances the game clocks and player timers, then calls
 * RunState until the current state answers 0. Typically a state starts a screen or task and hands
 * over to a waiting state, which a message or script signal then leaves. Rings are turned into
 * tickets during play, the end award tops them up once, and UpdatePayout follows the dispenser.
 * The GmMgr_ functions reach the current manager and answer a fixed or stopwatch-based value when
 * there is none.
 */
#include "app/game_mgr.h"

#include "app/app_flags.h"
#include "app/diff_mgr.h"
#include "app/display_mode.h"
#include "app/frame_timer.h"
#include "app/game_tasks.h"
#include "app/mode_ctrl.h"
#include "app/mt_random.h"
#include "app/pause_mgr.h"
#include "app/payout_ctrl.h"
#include "app/score.h"
#include "app/script_mgr.h"
#include "boss/battle_system.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/game_log.h"
#include "cabinet/input_mgr.h"
#include "cabinet/jvs_mgr.h"
#include "cabinet/panel_mgr.h"
#include "cabinet/ticket.h"
#include "render/compositor.h"
#include "render/env_mgr.h"
#include "render/fog_reflect_mgr.h"
#include "render/light_mgr.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/player_mgr.h"
#include "scene/scene_mgr.h"
#include "sound/movie_mgr.h"
#include "sound/sound_mgr.h"
#include "track/background_mgr.h"
#include "ui/character_select.h"
#include "ui/credit_mgr.h"
#include "ui/name_entry.h"
#include "ui/ranking_screen.h"
#include "ui/screens.h"
#include "ui/staff_roll.h"
#include "ui/ui_mgr.h"

#include "oxmere/ox_debug.h"
#include "zerith/ze_system.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <new>

// Set at the start of the constructor and cleared at the end of the destructor, so the GmMgr_
// functions test it before use.
CGameMgr* g_CGameMgr = nullptr;

namespace {

// Ceiling of every amount that GmMgr_TruncTickets returns. Two such amounts still add up within 32
// bits: 1,999,999,998 is below 2,147,483,647.
constexpr int32_t kTicketMax = 999999999;
constexpr uint32_t kTaskReady = 0x20000000u;

// The state last written to the log by the running manager.
int32_t g_loggedState = 0;

int64_t CalendarNow() { return static_cast<int64_t>(std::time(nullptr)); }

// The techniques play starts without, in the order they are switched off; ids without a technique
// are passed over.
constexpr int32_t kTechniquesOffForPlay[] = {6, 5, 0, 7, 4, 1};

void SwitchTechniquesOffForPlay() {
    if (CompositorManager* manager = GetCompositorManager()) {
        for (int32_t id : kTechniquesOffForPlay) {
            if (CompositionTechnique* technique = manager->FindTechnique(id)) {
                technique->SetEnabled(false);
            }
        }
    }
}

void SwitchEveryTechniqueOff() {
    if (CompositorManager* manager = GetCompositorManager()) {
        manager->DisableAll();
    }
}

// Milliseconds since the previous game manager stored its game-end mark (a mark in the future
// counts as long ago).
uint64_t MsSinceGameEndMark() {
    const uint64_t now = OxStopwatchElapsed0();
    const uint64_t last = BackupMgr_GetCounterMark();
    // The comparison comes before the unsigned subtraction, which would wrap for a mark in the
    // future. UINT64_MAX passes the constructor's test for at least 300000 ms.
    return now >= last ? OxStopwatchToMilliseconds0(now - last) : UINT64_MAX;
}

// The script manager keeps its listeners for the life of the script manager, so the game manager
// registers one free function that forwards to the current instance (none after it is gone).
void ForwardScriptSignal(int signal) {
    if (g_CGameMgr != nullptr) {
        g_CGameMgr->OnScriptSignal(signal);
    }
}

// A draw in [0, n) that differs from a and b (n is at least 3). Without a random generator every
// draw answers 0, so after a bounded number of tries the lowest such value is taken.
int DrawAvoiding(int n, int a, int b) {
    for (int tries = 0; tries < 1000; ++tries) {
        const int v = static_cast<int>(MtRandom::RandomI(static_cast<uint32_t>(n)));
        if (v != a && v != b) {
            return v;
        }
    }
    // Two excluded values cannot cover all of 0, 1 and 2, so with n at least 3 the result stays
    // below n. For a = 0 and b = 1 the search steps to 2.
    int v = 0;
    while (v == a || v == b) {
        ++v;
    }
    return v;
}

} // namespace

// Drops the fraction and limits the result to 0 through kTicketMax. NaN and both infinities give
// 0, and the range tests come before the cast because converting an out-of-range double to an
// integer is undefined.
int32_t GmMgr_TruncTickets(double value) {
    if (!std::isfinite(value) || value <= 0.0) {
        return 0;
    }
    if (value >= static_cast<double>(kTicketMax)) {
        return kTicketMax;
    }
    return static_cast<int32_t>(value);
}

// Works out what is added at the end of a play, on top of the tickets already earned. A positive
// flat amount replaces the other rules and is filled up to a multiple of unit: flat 7 with unit 3
// leaves remainder 1, so fraction is 2 and 9 are added.
GmEndAward GmMgr_ComputeEndAward(int32_t flat, int32_t unit, int32_t mercy, int32_t earned, int32_t round_up) {
    GmEndAward award;
    const bool whole_tickets = unit <= 1;
    // Keeps the remainder operations below from dividing by zero.
    if (unit < 1) {
        unit = 1;
    }
    if (flat > 0) {
        award.flat = flat;
        award.fraction = (flat % unit) != 0 ? unit - flat % unit : 0;
        return award;
    }
    mercy = mercy > 0 ? mercy : 0;
    earned = earned > 0 ? earned : 0;
    const int32_t total = earned + (round_up > 0 ? round_up : 0);
    if (total < mercy) {
        // Only the gap to the tickets already earned is added: mercy 10 with 4 earned gives 6.
        award.mercy = mercy - earned > 0 ? mercy - earned : 0;
        award.fraction = whole_tickets ? 0 : mercy % unit;
    } else {
        // The round-up ticket is part of total but not of earned, so it has to be added as well.
        // With earned 9, round_up 1 and unit 4, total is 10, the fill is 2 and fraction becomes 3,
        // which brings 9 to 12.
        award.fraction = ((total % unit) != 0 ? unit - total % unit : 0) + (round_up > 0 ? round_up : 0);
    }
    return award;
}

// Adds n rings and returns the tickets newly due, never less than 0. The total is worked out again
// from the whole tally, so fractions carry over between calls: at ratio 0.5 with no base, single
// rings give totals 0, 1, 1 and returns 0, 1, 0. In redemption mode only rings up to cap count and
// the base tickets are included; otherwise the uncapped ring count decides.
int32_t GmMgr_ApplyRings(GmRingTally& t, int32_t n, bool redemption, float ratio, int32_t cap) {
    t.ringCount += n;
    int32_t total = 0;
    int32_t delta = 0;
    if (redemption) {
        // At the cap nothing more can be earned. The plain ring count above has still grown, and
        // EndOfPlay reads that one.
        if (t.ringsCounted == cap) {
            return 0;
        }
        t.ringsCounted += n;
        if (t.ringsCounted > cap) {
            t.ringsCounted = cap;
        }
        t.ringTickets = static_cast<float>(t.ringsCounted) * ratio;
        total = GmMgr_TruncTickets(t.ringTickets) + t.baseTickets;
        delta = total - t.ticketsAwarded;
    } else {
        const float f = static_cast<float>(t.ringCount) * ratio;
        total = GmMgr_TruncTickets(f);
        delta = GmMgr_TruncTickets(f - static_cast<float>(t.ticketsAwarded));
    }
    t.ticketsAwarded = total;
    return delta > 0 ? delta : 0;
}

// The global pointer is set before the listener and the scripts, so a signal forwarded from then
// on reaches this instance. ResetGameData runs after the scripts and before the state is set to 0,
// from which the first Update starts the play.
CGameMgr::CGameMgr(RvTask* parent) : RvTask(parent) {
    g_CGameMgr = this;
    ScriptMgr_AddSignalListener(K::UTILITY::Delegate1<int, void>(&ForwardScriptSignal));
    ScriptMgr_RunFile("../fs/script/config.lua");
    ScriptMgr_RunFile("../fs/script/common.lua");
    ScriptMgr_RunFile("../fs/script/difficulty.lua");
    ScriptMgr_RunFile("../fs/script/score.lua");
    ResetGameData();
    state = 0;
    g_loggedState = 0;
    SofdecMgr_Stop();
    PauseMgr_Init();
    CreditMgr_SetAttractMode(0);
    SetOutputLampPair(0, 0);
    CreditMgr_ClearPlayerFlag(0);
    CreditMgr_ClearPlayerFlag(1);
    SoundMgr_StopAll(0);
    if (IsRedemptionMode()) {
        // The result mark follows a run of good plays. EndOfPlay sets it from -1 to 0 after a goal
        // with at least 90 rings, and each game begun within five minutes (300000 ms) of the last
        // one's end raises it by one. A longer gap puts it back to -1, and a mark already at -1
        // stays there.
        if (MsSinceGameEndMark() >= 300000u) {
            BackupMgr_SetGameResultMark(-1);
        } else if (BackupMgr_GetGameResultMark() >= 0) {
            BackupMgr_SetGameResultMark(BackupMgr_GetGameResultMark() + 1);
        }
    }
    DiffMgr_UpdateDifficulty();
    if (ScriptMgr_GetGlobalBool("GAMELOG_SWITCH_ALL")) {
        GameLog_BeginGame();
    }
    UIMgr_CounterPanelReset();
    // Calendar seconds, read back by GmMgr_GetElapsedTime; pausing the game does not stop this
    // clock.
    startTime = CalendarNow();
}

CGameMgr::~CGameMgr() {
    SoundMgr_StopAll(1);
    if (ScriptMgr_GetGlobalBool("GAMELOG_SWITCH_ALL")) {
        GameLog_WriteGameEnd();
    }
    CreditMgr_ClearGameStart();
    CreditMgr_ClearPlayerFlag(0);
    CreditMgr_ClearPlayerFlag(1);
    // The next manager's constructor measures its five-minute gap from this mark.
    BackupMgr_SetCounterMark();
    playerEntered[0] = playerEntered[1] = 0;
    if (SceneMgr_Get() != nullptr) {
        SceneReset();
    }
    ScriptMgr_Reset();
    UIMgr_SetFadeFlag(0);
    UIMgr_DestroyGameUI();
    // The children are notified while g_CGameMgr still points here, so they can still reach the
    // manager through the GmMgr_ functions.
    NotifyChildrenBeforeDelete();
    // A manager built before this one is destroyed has already put itself into the pointer, and
    // must not be cleared by the old one.
    if (g_CGameMgr == this) {
        g_CGameMgr = nullptr;
    }
}

// Puts the per-play fields back to their starting values. Stage -1 is what GmMgr_GetStageNo
// answers until state 0 selects stage 0.
void CGameMgr::ResetGameData() {
    stageNo[0] = -1;
    subStep = payoutPromptShown = payoutHoldReason = faultPromptStep = 0;
    chapterNo = startSceneNo = sceneNo = 0;
    entryClosed = 0;
    playerTimersOn = 0;
    playerTimerActive[0] = playerTimerActive[1] = 0;
    playerTimer[0] = playerTimer[1] = 0;
    timer = 0.0f;
    continueUsed = continueUsedThisPlay = delayEnter = 0;
    playerEntered[0] = playerEntered[1] = 0;
    payoutHeld = payoutLimitReached = endTicketsAwarded = 0;
    ringCount = ticketsAwarded = counterLimitReached = 0;
    goal = jackpot = timeUp = rankIn = 0;
}

// Does nothing unless the pause level is below 3, and the frame count and both game clocks need a
// level below 1. States and player timers can therefore go on while the game clocks stand still.
void CGameMgr::Update() {
    if (!PauseMgr_IsLevelBelow(3)) {
        return;
    }
    if (state == 5) {
        PauseMgr_SetTopLevel(0);
    }
    if (PauseMgr_IsLevelBelow(1)) {
        ++frameCount;
        gameTimeGSFraction += GetFrameDeltaGS();
        // Whole frames move into the integer counter and only the rest stays in the fraction, so
        // precision does not fall as the play gets longer. A fraction of 0.75 plus a step of 0.5
        // makes 1.25: the counter gains 1 and 0.25 remains.
        double whole = std::floor(gameTimeGSFraction);
        gameTimeGS += static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(whole)));
        gameTimeGSFraction -= whole;
        gameTimeNOGSFraction += GetFrameDelta();
        whole = std::floor(gameTimeNOGSFraction);
        gameTimeNOGS += static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(whole)));
        gameTimeNOGSFraction -= whole;
    }
    if (playerTimersOn != 0) {
        for (int i = 0; i < 2; ++i) {
            if (PlayerMgrIsPlaying(i, 1)) {
                const float sum = static_cast<float>(playerTimer[i]) + GetFrameDeltaGS();
                // A sum that is negative or not finite becomes 0, because casting it to an
                // unsigned integer would be undefined.
                playerTimer[i] = std::isfinite(sum) && sum > 0.0f ? static_cast<uint64_t>(sum) : 0;
            } else if (playerTimerActive[i] != 0) {
                // A player who stops playing has the timer cleared once; the lowered flag keeps
                // this branch from running again until message 5 raises it.
                playerTimerActive[i] = 0;
                playerTimer[i] = 0;
            }
        }
    }
    // A state that answers 1 lets its successor run in the same update: with random selection,
    // states 0, 4 and 5 all run in one call. The limit of 64 ends the loop should states ever keep
    // answering 1.
    for (int guard = 0; guard < 64 && RunState() != 0; ++guard) {
    }
    // States passed through within one update are not logged singly, so a run through 0, 4 and 5
    // appears as 0 -> 5.
    if (state != g_loggedState) {
        // One line per change of state (a message's change included), for reading a game's
        // course from the program's log.
        OxPrintInfo("GameMgr: state %d -> %d at mode frame %d, game frame %llu", int(g_loggedState), int(state),
                    ModeCtrl_GetModeFrames(), static_cast<unsigned long long>(frameCount));
        g_loggedState = state;
    }
}

// The debug text needs the debug display, which this build never switches on.
void CGameMgr::Draw() {
    if (!CheckDebugFlag()) {
        return;
    }
    static const char* const kModes[] = {"EASY", "NORMAL", "HARD"};
    const int mode = DiffMgr_GetDiffMode();
    OxPrint("Game Difficulty Mode: %s\n", (mode >= 0 && mode <= 2) ? kModes[mode] : "Unknown");
    OxPrint("System Difficulty Level: %d\n", DiffMgr_GetDiffLevel());
}

// Runs the current state once and answers 1 if the next state should run in this same update, 0 to
// wait for the next one. Waiting states such as 3, 11, 13, 23 and 25 have no case here: they reach
// the default and stay until OnMessage moves them on.
int CGameMgr::RunState() {
    switch (state) {
    case 0: {
        // The game clock and ticket count started here are closed in BookAndLeave.
        BackupMgr_StartGameClock();
        TicketMgr_StartGame();
        ModeCtrl_ReapplyLights();
        int32_t width = 0;
        int32_t height = 0;
        GetScreenSize(&width, &height);
        EnvMgr_CreateRenderTarget(6, width, height);
        const ZeColor clear = {0.0f, 0.0f, 0.0f, 0.0f};
        ZeSetClearColor(&clear);
        SwitchEveryTechniqueOff();
        CreateGameTasks(this);
        stageNo[0] = chapterNo = startSceneNo = sceneNo = 0;
        PlayerMgrClearScores();
        UIMgr_CreateGameUI();
        if (IsRedemptionMode() && BackupMgr_GetRandomSelectSwitch() != 0) {
            int32_t prev_char = -1;
            int32_t cur_char = -1;
            int32_t prev_zone = -1;
            int32_t cur_zone = -1;
            BackupMgr_GetCharacterSelection(&prev_char, &cur_char);
            BackupMgr_GetZoneSelection(&prev_zone, &cur_zone);
            // The character must differ from the last two. The zone avoids only the last one,
            // hence cur_zone twice: with three zones, avoiding two different ones would leave a
            // single choice and no draw at all. The selection screen in states 2 and 3 is skipped.
            const int ch = DrawAvoiding(9, prev_char, cur_char);
            const int zone = DrawAvoiding(3, cur_zone, cur_zone);
            BackupMgr_SetLastSelection(ch, zone);
            state = 4;
        } else {
            state = 2;
        }
        return 1;
    }
    case 2:
        if (IsRedemptionMode()) {
            CharacterSelect_Create(this);
        } else {
            CharacterZoneSelect_Create(this);
        }
        state = 3;
        SoundMgr_PlayBGM(3, -1.0f, -1.0f);
        return 0;
    case 4: {
        // Set before the scene is loaded, so a state change made by a message or signal during the
        // calls below is not overwritten.
        state = 5;
        LightMgr_ResetLight(0, 0);
        LightMgr_ResetLight(0, 1);
        PlayerMgrPrepareForPlay();
        SofdecMgr_Stop();
        SwitchTechniquesOffForPlay();
        // Without a name for the stage no scene script is loaded, but the rest of the preparation
        // still runs.
        if (const char* stage = GetStageName(stageNo[chapterNo])) {
            char name[64];
            std::snprintf(name, sizeof name, "Stage%s", stage);
            SceneLoaqscript(name);
        }
        continueUsedThisPlay = 0;
        FogMgr_SetFogEnable(0);
        LightMgr_SetEnvColor0(0.26f, 0.19f, 0.16f, 0.0f);
        LightMgr_SetEnvColor1(0.5f, 0.7f, 1.0f, 4.0f, 0);
        PanelMgr_SetKind(8);
        return 1;
    }
    case 5:
        CameraUpdateControl();
        // While tickets are paid during play, the panel shows the limit before a dispenser fault.
        // Once reached, the limit stays in force through counterLimitReached, even if the queue
        // shrinks again.
        if (BackupMgr_GetPayDuringGame() == 0) {
            UIMgr_CounterPanelReset();
        } else if (counterLimitReached != 0) {
            UIMgr_CounterPanelShowCount(0);
        } else {
            const int limit = BackupMgr_GetTicketLimit();
            const int unit = BackupMgr_GetTicketTableValue() > 0 ? BackupMgr_GetTicketTableValue() : 1;
            // The queue count is multiplied by unit before it is compared with the limit, and a
            // limit of 0 means none. With unit 2 and 50 left, a limit of 100 is reached.
            if (limit != 0 && unit * TicketQueue_GetLeftCount() >= limit) {
                counterLimitReached = 1;
                UIMgr_CounterPanelShowCount(0);
            } else if (!TicketQueue_HasFault()) {
                UIMgr_CounterPanelReset();
            } else if (TicketQueue_IsErrorFault()) {
                UIMgr_CounterPanelOut();
            } else {
                UIMgr_CounterPanelIn();
            }
        }
        return 0;
    case 10:
        Score_HideNow();
        timer = 0.0f;
        BackupMgr_NoteTimeSpanA(3);
        // The task gets this manager as its parent and no pointer is kept; state 11 then waits for
        // message 14.
        new (std::nothrow) CGameOver(this);
        state = 11;
        return 1;
    // Clears the play away before the staff roll. BookAndLeave repeats some of these calls because
    // the way through state 10 does not pass here, so on this path the boss reset and the
    // character removal run twice.
    case 12: {
        const ZeColor black = {0.0f, 0.0f, 0.0f, 1.0f};
        ZeSetClearColor(&black);
        CreditMgr_SetAttractMode(0);
        PlayerMgrEnterStaffRoll();
        UIMgr_SetFadeFlag(0);
        BackgroundClearParts();
        if (BossBattleSystem* boss = GetBossBattleSystem()) {
            boss->Reset();
        }
        PlayerMgrDestroyCharacter(0);
        new (std::nothrow) CStaffRoll(this, BackupMgr_GetSelectedCharacter(), BackupMgr_GetSelectedZone());
        state = 13;
        return 1;
    }
    case 18: {
        PanelMgr_SetKind(10);
        timer = 0.0f;
        state = 19;
        UIMgr_SetFadeFlag(1);
        UIMgr_ResultStart();
        UIMgr_SectionBarStart();
        UIMgr_ResultBannerStart();
        SoundMgr_PlayBGM(3, 40.0f, 40.0f);
        RankingEntry table[kRankingPlaces] = {};
        BackupMgr_GetZoneRanking(DiffMgr_GetDiffMode(), table);
        // Equalling the score in last place is enough to rank in.
        if (Score_GetPoints() >= table[kRankingPlaces - 1].score) {
            rankIn = 1;
        }
        subStep = 0;
        BackupMgr_NoteTimeSpanA(2);
        return 1;
    }
    // Leads the result screen through its steps: 0 waits for the count and fanfare, 1 for the
    // finished display, 2 for the closing animation, and 3 marks the end. A start press cuts steps
    // 0 and 1 short.
    case 19:
        timer += GetFrameDelta();
        if (subStep == 0) {
            if (InputMgr_IsStartTrigger(0)) {
                UIMgr_ResultSkip();
                UIMgr_ResultBannerShowPlaceNow();
                UIMgr_SectionBarSkipToEnd();
                subStep = 1;
            } else if (UIMgr_ResultIsComplete() && UIMgr_ResultBannerIsFanfarePlayed()) {
                subStep = 1;
            }
        } else if (subStep == 1) {
            if (InputMgr_IsStartTrigger(0)) {
                UIMgr_ResultShow(0);
                UIMgr_SectionBarFinish(0);
                UIMgr_ResultBannerLeave(1, 0);
                // Makes the wait of step 2 already over after a skip. Without a skip the timer
                // starts at 0 and step 2 lasts 30 frames, half a second at 60 per second.
                timer = 30.0f;
                subStep = 2;
            } else if (UIMgr_ResultIsFinished()) {
                UIMgr_ResultShow(1);
                UIMgr_SectionBarFinish(1);
                UIMgr_ResultBannerLeave(1, 1);
                timer = 0.0f;
                subStep = 2;
            }
        } else if (subStep == 2 && timer >= 30.0f) {
            // A score outside the ranking goes straight to game over. With name entry switched
            // off, the last initials are set before state 24 records the score.
            if (rankIn == 0) {
                state = 10;
            } else if (BackupMgr_GetNameEntrySwitch() == 0) {
                BackupMgr_SetLastInitials();
                state = 24;
            } else {
                state = 22;
            }
            BackupMgr_NoteTimeSpanB(2);
            timer = 0.0f;
            subStep = 3;
        }
        return 0;
    case 20:
        timer = 0.0f;
        state = 21;
        PanelMgr_SetKind(11);
        UIMgr_SetFadeFlag(1);
        UIMgr_PayOutFadeIn();
        UIMgr_TicketCountStart();
        UIMgr_SectionBarStart();
        UIMgr_ResultBannerStart();
        SoundMgr_PlayBGM(3, 40.0f, 40.0f);
        payoutHoldReason = 0;
        subStep = 0;
        if (goal != 0) {
            TicketMgr_SetMark();
        }
        BackupMgr_NoteTimeSpanA(1);
        return 1;
    case 21:
        return UpdatePayout();
    case 22:
        state = 23;
        // Music that is already reserved is left to play on and not started again.
        if (SoundMgr_GetReservedBGM() != 3) {
            SoundMgr_PlayBGM(3, -1.0f, -1.0f);
        }
        BackupMgr_NoteTimeSpanA(5);
        NameEntry_Create(this);
        return 1;
    case 24: {
        state = 25;
        // The score is recorded first because the ranking screen needs the resulting place.
        // Message 11 or 12 then ends state 25.
        const int rank = BackupMgr_RecordScore(Score_GetPoints());
        RankingCreate(this, rank);
        BackupMgr_NoteTimeSpanA(6);
        return 1;
    }
    default:
        return 0;
    }
}

// Leads the payout through its steps. Step 0 waits for the screen, steps 1 and 2 prepare and
// follow the dispenser, step 3 holds the result for three seconds, and step 4 lets it fade before
// the state changes. payoutHoldReason is 1 for the ticket limit, 2 for a dispenser fault and 0 for
// neither, while payoutHeld tells whether the hold is still in force. The counter panel is brought
// up to date after every step.
int CGameMgr::UpdatePayout() {
    const int unit = BackupMgr_GetTicketTableValue() > 0 ? BackupMgr_GetTicketTableValue() : 1;
    switch (subStep) {
    case 0:
        if (UIMgr_PayOutIsDone()) {
            payoutLimitReached = 0;
            // The paid count is multiplied by unit before it is subtracted. With counters A = 40
            // and B = 3, unit 2 and 5 paid, owed is 40 - 10 + 3 = 33, so a limit of 33 or less
            // holds the payout.
            const int owed = TicketMgr_GetCounterA() - unit * TicketQueue_GetPaidCount() + TicketMgr_GetCounterB();
            const int limit = BackupMgr_GetTicketLimit();
            if (TicketMgr_CanPay() && limit != 0 && limit <= owed) {
                payoutLimitReached = 1;
                // The stop is requested before TicketMgr_PayWon is called below, so the limit is
                // known when the payout begins.
                TicketQueue_RequestLimitStop();
                payoutHoldReason = 1;
                payoutHeld = 1;
            } else if (TicketMgr_CanPay() && TicketQueue_HasFault()) {
                payoutHoldReason = 2;
                payoutHeld = 1;
            }
            TicketMgr_PayWon();
            payoutPromptShown = 0;
            subStep = 1;
        }
        break;
    case 1:
        payoutPromptShown = 0;
        subStep = 2;
        break;
    case 2:
        // The first pass only raises the flag, so the dispenser is not examined until the next
        // update.
        if (payoutPromptShown == 0) {
            payoutPromptShown = 1;
            break;
        }
        // The count on screen stands still during a hold or fault and is refreshed only while
        // payout runs normally.
        if (payoutHeld == 0 && !TicketQueue_HasFault() && BackupMgr_IsRedemption()) {
            const int left = unit * TicketQueue_GetLeftCount();
            UIMgr_PayOutSetCount(left);
            if (left == 0) {
                UIMgr_TicketCountClear();
            }
        }
        // Without a hold, a fault keeps the payout here until the device query answers nonzero.
        // The step ends once the queue is empty and no fault is present.
        if (payoutHoldReason == 0) {
            if (TicketQueue_HasFault()) {
                if (TicketMgr_QueryDevice() != 0) {
                    TicketQueue_ClearFault();
                }
            } else if (TicketQueue_GetLeftCount() <= 0) {
                payoutPromptShown = 0;
                subStep = 3;
            }
        } else if (payoutHoldReason == 1) {
            if (payoutHeld != 0 && TicketMgr_QueryDevice() != 0) {
                // Ending a limit hold flushes the queue and goes straight to step 3. The reason
                // stays 1, so later tests must look at payoutHeld as well.
                payoutHeld = 0;
                TicketMgr_FlushQueue();
                subStep = 3;
                UIMgr_TicketCountClear();
                if (TicketQueue_HasFault()) {
                    TicketQueue_ClearFault();
                }
            }
        } else if (payoutHoldReason == 2) {
            if (payoutHeld != 0 && TicketMgr_QueryDevice() != 0) {
                payoutHeld = 0;
                // Unlike the limit hold, a released fault hold stays in step 2. With the reason
                // back at 0, the next updates wait for the queue to empty.
                payoutHoldReason = 0;
                if (TicketQueue_HasFault()) {
                    TicketQueue_ClearFault();
                }
            }
        }
        break;
    case 3:
        payoutPromptShown = 0;
        // Counted in seconds here but in frames in step 4, so the timer has to be cleared between
        // the two.
        timer += GetFrameDelta() / 60.0f;
        if (timer >= 3.0f) {
            UIMgr_PayOutFadeOut();
            UIMgr_SetFireWorkFadeOut();
            UIMgr_SectionBarFinish(1);
            UIMgr_ResultBannerLeave(1, 1);
            subStep = 4;
            timer = 0.0f;
        }
        break;
    case 4:
        timer += GetFrameDelta();
        if (timer >= 30.0f) {
            BackupMgr_NoteTimeSpanB(1);
            // A jackpot goes to the staff roll, any other result to game over. Step 5 has no case
            // of its own, so it does nothing.
            state = jackpot != 0 ? 12 : 10;
            subStep = 5;
        }
        break;
    default:
        break;
    }
    // The counter panel follows the hold and the dispenser.
    if ((payoutHeld != 0 || TicketQueue_HasFault()) && subStep != 0) {
        int changed = 0;
        if (payoutHoldReason == 1 && payoutHeld != 0) {
            changed = UIMgr_CounterPanelShowCount(1);
        } else if (TicketQueue_IsErrorFault()) {
            changed = UIMgr_CounterPanelOut();
        } else {
            changed = UIMgr_CounterPanelIn();
        }
        if (changed != 0) {
            PanelMgr_SetKind(24);
            UIMgr_PayOutSetFaultShown(1);
            TicketMgr_OnFault();
        }
    } else {
        // Neither held nor faulty (or the panel is not up yet).
        if (UIMgr_CounterPanelReset() != 0) {
            PanelMgr_SetKind(10);
            UIMgr_PayOutSetFaultShown(0);
            TicketMgr_OnFaultCleared();
        }
    }
    return 0;
}

// Takes messages from the tasks and from scripts. Messages that move the play on test the current
// state first, so one that comes late or twice changes nothing. The answer is 1 even for an
// unknown kind; GmMgr_SendMessage gives 0 when there is no manager.
int CGameMgr::OnMessage(int kind) {
    switch (kind) {
    case 4:
        SofdecMgr_Stop();
        PlayerMgrEndWait();
        break;
    case 5:
        // Both timers restart from 0, and only players who are playing now are marked active.
        playerTimersOn = 1;
        for (int i = 0; i < 2; ++i) {
            playerTimerActive[i] = PlayerMgrIsPlaying(i, 1) ? 1 : 0;
            playerTimer[i] = 0;
        }
        break;
    case 6:
        playerTimersOn = 0;
        break;
    case 8:
        if (state == 23) {
            BackupMgr_NoteTimeSpanB(5);
            state = 24;
        }
        break;
    case 9:
        if (state == 3) {
            state = 4;
        }
        break;
    case 10:
        if (state == 5) {
            // Redemption mode goes to the ticket payout, other modes to the score result.
            state = IsRedemptionMode() ? 20 : 18;
        }
        break;
    case 11:
    case 12:
        if (state == 25) {
            BackupMgr_NoteTimeSpanB(6);
            // After the ranking, 11 leads to game over and 12 to the staff roll.
            state = kind == 11 ? 10 : 12;
        }
        break;
    case 13:
        EndOfPlay();
        break;
    case 14:
        // Only the game-over and staff-roll states may close the books, so a repeated message
        // elsewhere cannot book a play.
        if (state == 11 || state == 13) {
            BookAndLeave();
        }
        break;
    default:
        break;
    }
    return 1;
}

void CGameMgr::OnScriptSignal(int signal) {
    switch (signal) {
    case 5: // scene started
        // Entries noted earlier by GmMgr_SetPlayerEntered are passed to the player manager only
        // now, when the scene has started.
        for (int i = 0; i < 2; ++i) {
            if (playerEntered[i] != 0) {
                PlayerMgrMarkEntered(i);
            }
        }
        CkcCtrlMgrSetNearPlane(0.1f);
        SetTaskFlags(GetTaskFlags() | kTaskReady);
        break;
    case 6: // scene ended: the single chapter is always the last
        OnMessage(4);
        // Set whatever the current state is. A signal 12 that follows has no effect, because
        // message 10 acts only in state 5.
        state = 18;
        break;
    case 12: // final result
        GmMgr_SendMessage(10);
        break;
    default:
        break;
    }
}

// Closes the scoring and awards the end tickets before scripts receive signal 11. The rest is for
// redemption mode; other modes record their score in state 24.
void CGameMgr::EndOfPlay() {
    Score_Disable();
    AwardEndTickets();
    ScriptMgr_SendSignal(11);
    if (!IsRedemptionMode()) {
        return;
    }
    if (jackpot != 0) {
        PanelMgr_SetKind(23);
    }
    // A good play starts the mark at 0 but leaves a running one alone, since the constructor does
    // the counting. Any other play ends the run with -1.
    if (goal != 0 && ringCount >= 90) {
        if (BackupMgr_GetGameResultMark() == -1) {
            BackupMgr_SetGameResultMark(0);
        }
    } else {
        BackupMgr_SetGameResultMark(-1);
    }
    // The ring count serves as the score here, and a negative count is stored as 0 because the
    // unsigned cast would make it huge.
    BackupMgr_RecordScore(static_cast<uint32_t>(ringCount > 0 ? ringCount : 0));
}

// Takes down what is left of the play, books its time and tickets, and hands over to the next
// mode. The mode change is asked for last, after the totals have been read from this manager.
void CGameMgr::BookAndLeave() {
    BackgroundClearParts();
    if (BossBattleSystem* boss = GetBossBattleSystem()) {
        boss->Reset();
    }
    PlayerMgrDestroyCharacter(0);
    ReflectMgr_ClearReflect(0);
    UIMgr_SetFadeFlag(0);
    UIMgr_DestroyGameUI();
    FogMgr_SetFogEnable(0);
    SwitchEveryTechniqueOff();
    BackupMgr_NoteTimeSpanB(3);
    const int side = PlayerMgrGetPlayingSide(0);
    // Side 2 stands for both players, so it adds play time to each of them.
    if (side == 0 || side == 2) {
        BackupMgr_AddPlayTime(0);
    }
    if (side == 1 || side == 2) {
        BackupMgr_AddPlayTime(1);
    }
    if (BackupMgr_IsRedemption()) {
        if (CreditMgr_IsFreePlay() == 1) {
            BackupMgr_CountFreePlayGameEnd();
            BackupMgr_AddFreePlayTickets(ticketsAwarded);
            if (BackupMgr_GetRedemptionOption64() != 0) {
                BackupMgr_AddFreePlayTickets(TicketMgr_GetCounterC());
            }
        } else if (BackupMgr_GetRedemptionOption48() != 0) {
            BackupMgr_AddFlatTickets(ticketsAwarded);
        }
    } else {
        BackupMgr_AddNoTicketModeTickets(GetTotalTickets());
    }
    TicketMgr_EndGame();
    BackupMgr_EndGameClock();
    ModeCtrl_GoNextMode();
}

// Copies the counters into a plain tally, applies the rule and writes the results back.
// baseTickets is not copied back because GmMgr_ApplyRings does not change it. Returns the tickets
// handed to the ticket manager.
int CGameMgr::AddRings(int n) {
    GmRingTally t{ringCount, ticketsAwarded, baseTickets, ringsCounted, ringTickets};
    const int delta = GmMgr_ApplyRings(t, n, IsRedemptionMode(), PayoutCtrl_GetRingRatio(), PayoutCtrl_GetRingCap());
    ringCount = t.ringCount;
    ticketsAwarded = t.ticketsAwarded;
    ringsCounted = t.ringsCounted;
    ringTickets = t.ringTickets;
    // With a flat award the counters are still kept up to date, but nothing is paid per ring;
    // AwardEndTickets adds the flat amount at the end.
    if (BackupMgr_GetRedemptionOption48() != 0 || delta <= 0) {
        return 0;
    }
    TicketMgr_AddTickets(delta);
    return delta;
}

// Sets a new base, with negative values taken as 0, and starts the ring tally again from nothing
// while ringCount is kept. Only a rise is paid: going from 5 awarded to a base of 8 adds 3.
void CGameMgr::SetBaseTickets(int tickets) {
    tickets = tickets > 0 ? tickets : 0;
    const int old = ticketsAwarded;
    ticketsAwarded = tickets;
    baseTickets = tickets;
    ringsCounted = 0;
    ringTickets = 0.0f;
    if (BackupMgr_GetRedemptionOption48() == 0 && tickets - old > 0) {
        TicketMgr_AddTickets(tickets - old);
    }
}

// Adds the ring tickets, the base in redemption mode, and counter C. The sum is made in double and
// limited afterwards, so it cannot overflow an int.
int CGameMgr::GetEarnedTickets() const {
    double e = 0.0;
    if (IsRedemptionMode()) {
        e = static_cast<double>(GmMgr_TruncTickets(ringTickets)) + baseTickets;
    } else {
        e = static_cast<double>(GmMgr_TruncTickets(static_cast<float>(ringCount) * PayoutCtrl_GetRingRatio()));
    }
    return GmMgr_TruncTickets(e + TicketMgr_GetCounterC());
}

// Answers 1 when the rings leave part of a ticket over, outside redemption mode only. At ratio
// 0.5, 7 rings make 3.5 and give 1, while 8 rings make exactly 4 and give 0.
int CGameMgr::GetRoundUpTicket() const {
    if (IsRedemptionMode()) {
        return 0;
    }
    const float f = static_cast<float>(ringCount) * PayoutCtrl_GetRingRatio();
    return std::isfinite(f) && f > static_cast<float>(GmMgr_TruncTickets(f)) ? 1 : 0;
}

int CGameMgr::GetTotalTickets() const { return GmMgr_TruncTickets(static_cast<double>(GetEarnedTickets()) + GetRoundUpTicket()); }

void CGameMgr::AwardEndTickets() {
    // The flag is raised before anything is added, so a second end-of-play message awards nothing
    // more.
    if (endTicketsAwarded != 0) {
        return;
    }
    endTicketsAwarded = 1;
    const int mercy = IsRedemptionMode() ? BackupMgr_GetMercyTickets() : 0;
    const GmEndAward award = GmMgr_ComputeEndAward(BackupMgr_GetRedemptionOption48(), BackupMgr_GetTicketTableValue(), mercy,
                                                   GetEarnedTickets(), GetRoundUpTicket());
    if (award.flat > 0) {
        TicketMgr_AddTickets(award.flat);
        OxPrint("[ADD TICKET] FLAT TICKETS = %d\n", award.flat);
    }
    if (award.mercy > 0) {
        TicketMgr_AddTickets(award.mercy);
        OxPrint("[ADD TICKET] MERCY TICKETS = %d\n", award.mercy);
    }
    if (award.fraction > 0) {
        TicketMgr_AddTickets(award.fraction);
        OxPrint("[ADD TICKET] FRACTION TICKETS = %d\n", award.fraction);
    }
}

// Needs the mode controller, which becomes the parent of the new task and receives it as the
// mode's task.
void CGameMgr_Create() {
    if (g_CModeCtrl == nullptr) {
        return;
    }
    ModeCtrl_SetModeTask(new (std::nothrow) CGameMgr(g_CModeCtrl));
}

void GmMgr_Create() { CGameMgr_Create(); }

int GmMgr_GetState() { return g_CGameMgr ? g_CGameMgr->state : 0; }
// Answers -1 without a manager because 0 is a real chapter.
int GmMgr_GetChapterNo() { return g_CGameMgr ? g_CGameMgr->chapterNo : -1; }
int GmMgr_GetStartSceneNo() { return g_CGameMgr ? g_CGameMgr->startSceneNo : 0; }
int GmMgr_GetSceneNo() { return g_CGameMgr ? g_CGameMgr->sceneNo : 0; }
int GmMgr_SetSceneNo(int n) {
    if (!g_CGameMgr) {
        return 0;
    }
    g_CGameMgr->sceneNo = n;
    return 1;
}
// Only chapter 0 has a stage here; any other chapter number answers -1.
int GmMgr_GetStageNo() {
    if (!g_CGameMgr || g_CGameMgr->chapterNo != 0) {
        return -1;
    }
    return g_CGameMgr->stageNo[0];
}
int GmMgr_SendMessage(int kind) { return g_CGameMgr ? g_CGameMgr->OnMessage(kind) : 0; }
int GmMgr_IsInPlay() {
    if (!g_CGameMgr || g_CGameMgr->entryClosed != 0) {
        return 0;
    }
    const int s = g_CGameMgr->state;
    return (s == 1 || s == 5 || s == 6 || s == 7) ? 1 : 0;
}
// Notes the entry for the scene start, where script signal 5 passes it on. A player number other
// than 0 or 1 is ignored but still answers 1.
int GmMgr_SetPlayerEntered(int player) {
    if (!g_CGameMgr) {
        return 0;
    }
    if (player == 0 || player == 1) {
        g_CGameMgr->playerEntered[player] = 1;
    }
    return 1;
}

namespace {
// Stands in for the game clocks when there is no manager: stopwatch time as frames at 60 per
// second, or 0 if the frequency is 0.
double StopwatchFrames() {
    const uint64_t freq = OxStopwatchGetFrequency0();
    return freq != 0 ? static_cast<double>(OxStopwatchElapsed0()) / static_cast<double>(freq) * 60.0 : 0.0;
}
} // namespace

uint64_t GmMgr_GetFrameCount() {
    if (g_CGameMgr) {
        return g_CGameMgr->frameCount;
    }
    const uint64_t freq = OxStopwatchGetFrequency0();
    const uint64_t ticks = OxStopwatchElapsed0();
    // Whole seconds and the remaining ticks are converted separately, so the full tick count is
    // never multiplied by 60, which could overflow. At frequency 1000, 2500 ticks give 2 * 60 +
    // 500 * 60 / 1000 = 150.
    return freq != 0 ? ticks / freq * 60u + ticks % freq * 60u / freq : 0;
}
double GmMgr_GetGameTime() {
    return g_CGameMgr ? static_cast<double>(g_CGameMgr->gameTimeGS) + g_CGameMgr->gameTimeGSFraction : StopwatchFrames();
}
double GmMgr_GetGameTimeNOGS() {
    return g_CGameMgr ? static_cast<double>(g_CGameMgr->gameTimeNOGS) + g_CGameMgr->gameTimeNOGSFraction : StopwatchFrames();
}
// Either pointer may be null, and without a manager both outputs keep their values. Minutes start
// again after an hour: 3725 seconds give 2 minutes and 5 seconds.
void GmMgr_GetElapsedTime(int* minutes, int* seconds) {
    if (!g_CGameMgr) {
        return;
    }
    const int64_t elapsed = CalendarNow() - g_CGameMgr->startTime;
    if (minutes) {
        *minutes = static_cast<int>((elapsed / 60) % 60);
    }
    if (seconds) {
        *seconds = static_cast<int>(elapsed % 60);
    }
}
void GmMgr_SetDelayEnter(bool on) {
    if (g_CGameMgr) {
        g_CGameMgr->delayEnter = on ? 1 : 0;
    }
}
int GmMgr_AddRings(int n) { return g_CGameMgr ? g_CGameMgr->AddRings(n) : 0; }
int GmMgr_GetRingCount() { return g_CGameMgr ? g_CGameMgr->ringCount : 0; }
void GmMgr_SetGoal() {
    if (g_CGameMgr) {
        g_CGameMgr->goal = 1;
    }
}
void GmMgr_SetBossSuccess() {
    if (g_CGameMgr) {
        g_CGameMgr->jackpot = 1;
    }
}
void GmMgr_SetTimeOver() {
    if (g_CGameMgr) {
        g_CGameMgr->timeUp = 1;
    }
}
int GmMgr_IsGoal() { return g_CGameMgr ? g_CGameMgr->goal : 0; }
int GmMgr_IsJackpot() { return g_CGameMgr ? g_CGameMgr->jackpot : 0; }
int GmMgr_IsTimeUp() { return g_CGameMgr ? g_CGameMgr->timeUp : 0; }
void GmMgr_SetStageType(int type) {
    if (g_CGameMgr) {
        g_CGameMgr->stageType = type;
    }
}
// Without a manager the answer is 7, not 0 as in most of these getters.
int GmMgr_GetStageType() { return g_CGameMgr ? g_CGameMgr->stageType : 7; }
int GmMgr_IsRankIn() { return g_CGameMgr ? g_CGameMgr->rankIn : 0; }
// Drops the fraction of the ring tickets before adding the base. Counter C is left out, unlike in
// GetEarnedTickets.
int GmMgr_GetTicketCount() {
    return g_CGameMgr ? GmMgr_TruncTickets(static_cast<double>(GmMgr_TruncTickets(g_CGameMgr->ringTickets)) +
                                           g_CGameMgr->baseTickets)
                      : 0;
}
// The same sum with the fraction kept: base 3 and 1.5 ring tickets give 4.5 here and 4 from
// GmMgr_GetTicketCount.
float GmMgr_GetTicketValue() {
    return g_CGameMgr ? static_cast<float>(g_CGameMgr->baseTickets) + g_CGameMgr->ringTickets : 0.0f;
}
void GmMgr_SetBaseTickets(int tickets) {
    if (g_CGameMgr) {
        g_CGameMgr->SetBaseTickets(tickets);
    }
}
int GmMgr_IsAutoTest() { return 0; }
