/*
 * Keeps the player slots, with their state, score, lives and runner, and the manager that moves
 * them together. Each CPlayer is a small state machine: Update rolls the shown score, then repeats
 * RunState until no handler reports a change. The manager's flags decide where a joining player
 * waits, and the free functions change such a flag and then move the players already in play or
 * waiting. Those functions reach the slots through g_pPlayerMgr and do nothing, or return a
 * neutral value, when it is null.
 */
#include "runner/player_mgr.h"

#include "app/frame_timer.h"
#include "app/game_mgr.h"
#include "app/mode_ctrl.h"
#include "app/pause_mgr.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/input_mgr.h"
#include "runner/char_tracker.h"
#include "runner/character.h"
#include "sound/sound_mgr.h"
#include "ui/credit_mgr.h"
#include "ui/demo.h"
#include "ui/tutorial.h"
#include "ui/ui_mgr.h"
#include "zerith/ze_math.h"

#include <algorithm>
#include <cmath>
#include <new>

CPlayerMgr* g_pPlayerMgr = nullptr;

namespace {

constexpr int32_t kScoreLimit = 9999999;
constexpr int kGameMode = 9;
// Types of the attract demo's runners, by the demo cycle.
constexpr int32_t kDemoTypes[4] = {0, 1, 2, 4};

bool PauseBelow(uint16_t level) { return PauseMgr_IsLevelBelow(level); }

CPlayer* Slot(int i) { return g_pPlayerMgr ? g_pPlayerMgr->GetPlayer(i) : nullptr; }

// Slot i (0, 1) or both (2) in turn.
template <typename F>
void ForSlots(int i, F f) {
    // Any other i reaches no slot, and an empty slot is skipped.
    for (int s = 0; s < 2; ++s) {
        if (i == s || i == 2) {
            if (CPlayer* p = Slot(s)) {
                f(p);
            }
        }
    }
}

template <typename F>
void ForEachPlayer(F f) {
    ForSlots(2, f);
}

} // namespace

// ---- CPlayer ----

CPlayer::CPlayer(RvTask* parent, int index) : RvTask(parent) {
    playerIndex = uint8_t(index);
    maxLives = BackupMgr_GetOption20();
}

CPlayer::~CPlayer() { DestroyCharacter(); }

void CPlayer::SetState(int32_t s) {
    if (s == 1) {
        joined = 1;
    }
    // States 4 and 5 may be entered directly, so the steps of states 1 and 2 are run first if they
    // are still due. Those handlers call SetState themselves; the recursion ends because they set
    // initDone and playStarted beforehand, and the assignment at the end puts the requested state
    // in place.
    if (s == 4 || s == 5) {
        if (!initDone) {
            state = 1;
            RunState();
        }
        if (!playStarted) {
            state = 2;
            RunState();
        }
    }
    state = s;
}

void CPlayer::ApplyEvent(int32_t kind, int32_t value) {
    const bool chapterZero = GmMgr_GetChapterNo() == 0;
    switch (kind) {
    // Event 0 moves the shown score by the same amount, so a roll in progress keeps its gap; event
    // 1 leaves it behind for Update to catch up.
    case 0:
        if (chapterZero) chapterScore += value;
        totalScore += value;
        shownScore += value;
        break;
    case 1: {
        if (chapterZero) chapterScore += value;
        totalScore += value;
        const int32_t d = totalScore - shownScore;
        // About a tenth of the gap, in steps of ten: a gap of 1250 gives 12 * 10 = 120. The
        // minimum of 20 matters for gaps under 100, which would give speed 0 and never close.
        rollSpeed = (d / 100) * 10;
        if (d >= 0) {
            rollSpeed = std::max(rollSpeed, 20);
        } else {
            rollSpeed = std::min(rollSpeed, -20);
        }
        break;
    }
    case 2:
        if (state == 13) {
            continueTimer = 2400.0f;
        }
        if (state == 14 || state == 15) {
            SetState(12);
        }
        break;
    case 3:
        if (state == 14 || state == 15) {
            SetState(12);
        }
        break;
    case 5:
        // With maxLives 0 no life is taken and message 13 is not sent; event 6 sends it
        // regardless.
        if (maxLives != 0) {
            lives -= 1;
            if (lives <= 0) {
                GmMgr_SendMessage(13);
            }
        }
        break;
    case 6:
        lives = 0;
        GmMgr_SendMessage(13);
        break;
    default:
        break;
    }
    totalScore = std::min(totalScore, kScoreLimit);
}

int32_t CPlayer::GetValue(int32_t kind, int32_t index) const {
    if (state == 0) {
        return 0;
    }
    // The order is what kind 4 callers index by, from 0 for chapterScore to 4 for continues.
    const int32_t words[5] = {chapterScore, totalScore, shownScore, rollSpeed, continues};
    switch (kind) {
    case 0:
        return totalScore;
    case 1:
        return shownScore;
    case 2:
        return lives;
    case 3: {
        const int32_t w = GmMgr_GetStageNo() + 4;
        return (w >= 0 && w < 5) ? words[w] : 0;
    }
    case 4:
        return (index >= 0 && index < 5) ? words[index] : 0;
    default:
        return 0;
    }
}

void CPlayer::CreateCharacter(int32_t type) {
    // The tutorial wins over the demo, and both override the caller's type. Demo cycle 7 gives 7 %
    // 4 = 3 and so type 4; otherwise -1 asks for the stored selection.
    if (Tutorial_IsActive()) {
        type = 0;
    } else if (Demo_IsActive()) {
        type = kDemoTypes[Demo_GetCycle() % 4];
    } else if (type == -1) {
        type = BackupMgr_GetSelectedCharacter();
    }
    // A runner still held is taken down first, so that only one runs and owns the globals.
    DestroyCharacter();
    characterType = type;
    const ZeVector origin = {0.0f, 0.0f, 0.0f, 1.0f};
    ZeQuaternion rotation;
    rotation.Set(0.0f, 0.0f, 0.0f, 1.0f);
    character = new (std::nothrow) Character(playerIndex != 0, type, origin, rotation);
    lives = maxLives;
}

void CPlayer::DestroyCharacter() {
    if (character == nullptr) {
        return;
    }
    character->DetachFromScene();
    Character* c = character;
    // Cleared before Release, so code run from Release cannot reach the leaving runner through
    // this player.
    character = nullptr;
    c->Release();
}

void CPlayer::ClearScores() {
    chapterScore = totalScore = shownScore = rollSpeed = continues = 0;
}

// States 12 to 15 count as playing only in the wide sense.
bool CPlayer::IsPlaying(bool wide) const { return state >= 1 && state <= (wide ? 15 : 11); }

void CPlayer::Update() {
    if (PauseBelow(1)) {
        totalScore = std::clamp(totalScore, 0, kScoreLimit);
        if (GmMgr_GetChapterNo() == 0) {
            chapterScore = std::min(chapterScore, kScoreLimit);
        }
        // The float holds the score exactly because kScoreLimit is below 2^24; a limit above that
        // would lose single points.
        shownScore = int32_t(std::trunc(GetFrameDeltaGS() * float(rollSpeed) + float(shownScore)));
        if ((rollSpeed > 0 && shownScore >= totalScore) || (rollSpeed < 0 && shownScore <= totalScore)) {
            shownScore = totalScore;
            rollSpeed = 0;
        }
        shownScore = std::clamp(shownScore, 0, kScoreLimit);
    }
    if (PauseBelow(3)) {
        if (numberShown && continueTimer < 0.0f) {
            continueTimer += GetFrameDelta();
            if (continueTimer >= 0.0f) {
                numberShown = 0;
                UIMgr_DestroyNumberDisplay();
            }
            UIMgr_SetNumberDisplayValue(continueTimer + 2605.0f);
        }
        if (state != 13 && state != 0) {
            numberShown = 0;
            continueTimer = 0.0f;
        }
    }
    // A handler that keeps changing state would loop forever; no handler chain is longer than
    // four steps.
    for (int guard = 0; guard < 16 && RunState(); ++guard) {
    }
}

void CPlayer::LateUpdate() {
    // Counts only updates with the button up, so the 3 set at a paid start needs three of them to
    // run out.
    if (startLock > 0 && !InputMgr_IsStartPress(playerIndex)) {
        startLock -= 1;
    }
}

bool CPlayer::RunState() {
    CPlayerMgr* mgr = g_pPlayerMgr;
    switch (state) {
    case 0:
        // CreditMgr_PayCredit comes last, so no credit is asked for until pause, play and start
        // press all allow it.
        if (PauseBelow(3) && GmMgr_IsInPlay() && InputMgr_IsStartTrigger(playerIndex) &&
            CreditMgr_PayCredit(playerIndex, 0)) {
            ClearScores();
            SetState(1);
            GmMgr_SendMessage(3);
            startLock = 3;
            if (ModeCtrl_GetMode() == kGameMode) {
                BackupMgr_StartPlayer(playerIndex);
                GmMgr_SetPlayerEntered(playerIndex);
                SoundMgr_PlayCreditSE();
            }
            return true;
        }
        return false;
    case 1:
        joined = 1;
        initDone = 1;
        // The first flag set wins, in the order hold, pause, wait, state 5. States 6 and 7 have no
        // handler; PlayerMgrPrepareForPlay and PlayerMgrEndWait lead out of them to 2.
        if (mgr && mgr->holdMode) {
            SetState(4);
        } else if (mgr && mgr->pauseRequested) {
            SetState(6);
        } else if (mgr && mgr->waitRequested) {
            SetState(7);
        } else if (mgr && mgr->stateFiveRequested) {
            SetState(5);
        } else {
            SetState(2);
        }
        return true;
    case 2:
        numberShown = 0;
        playStarted = 1;
        SetState(3);
        return true;
    case 3:
        if (ModeCtrl_GetMode() != kGameMode && PauseBelow(1)) {
            // Moves this player to 4 as well, since 3 counts as playing. Outside mode 9 a reset
            // hold therefore runs through 2 and 3 back to 4 while the pause level allows it.
            PlayerMgrSetHoldMode(1);
            return true;
        }
        return false;
    default:
        return false;
    }
}

// ---- CPlayerMgr ----

CPlayerMgr* CPlayerMgr::Create(RvTask* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    return new (std::nothrow) CPlayerMgr(parent);
}

CPlayerMgr::CPlayerMgr(RvTask* parent) : RvTask(parent) {
    g_pPlayerMgr = this;
    players[0] = new (std::nothrow) CPlayer(this, 0);
    if (ModeCtrl_GetMode() == kGameMode) {
        // Starts already granted through CreditMgr enter at state 1 without paying here; the marks
        // are cleared only after both slots have been read.
        for (int i = 0; i < 2; ++i) {
            if (players[i] != nullptr && CreditMgr_IsGameStarted(i)) {
                players[i]->SetState(1);
                BackupMgr_StartPlayer(i);
                GmMgr_SetPlayerEntered(i);
            }
        }
        CreditMgr_ClearGameStart();
    }
}

CPlayerMgr::~CPlayerMgr() {
    // A newer manager may already have taken the global, which must then stay.
    if (g_pPlayerMgr == this) {
        g_pPlayerMgr = nullptr;
    }
}

// ---- free functions ----

int PlayerMgrGetPlayingSide(bool wide) {
    const CPlayer* a = Slot(0);
    const CPlayer* b = Slot(1);
    const bool pa = a && a->IsPlaying(wide);
    const bool pb = b && b->IsPlaying(wide);
    // 2 means both, as in ForSlots, so the result can be passed on as a slot; -1 reaches none.
    if (pa && pb) return 2;
    if (pa) return 0;
    if (pb) return 1;
    return -1;
}

int PlayerMgrIsPlaying(int i, bool wide) {
    if (i == 2) {
        // Here 2 asks whether both play at once, not whether either does.
        const CPlayer* a = Slot(0);
        const CPlayer* b = Slot(1);
        return (a && a->IsPlaying(wide) && b && b->IsPlaying(wide)) ? 1 : 0;
    }
    const CPlayer* p = Slot(i);
    return (p && p->IsPlaying(wide)) ? 1 : 0;
}

int PlayerMgrGetLives(int kind) {
    if (kind < 0 || kind > 2) {
        return 0;
    }
    int total = 0;
    ForSlots(kind, [&](CPlayer* p) {
        // Players in states 12 to 15 add nothing, whatever their lives field holds.
        if (p->IsPlaying(false)) total += p->lives;
    });
    return total;
}

void PlayerMgrSetLives(int i, int n) {
    // The inner max keeps the upper bound from dropping below 0, as std::clamp needs low <= high.
    // With maxLives 3, a request for 5 becomes 3; reaching 0 here sends no message 13.
    ForSlots(i, [&](CPlayer* p) { p->lives = std::clamp(n, 0, std::max(p->maxLives, 0)); });
}

void PlayerMgrApplyEvent(int i, int kind, int value) {
    ForSlots(i, [&](CPlayer* p) { p->ApplyEvent(kind, value); });
}

int PlayerMgrGetValue(int i, int kind, int index) {
    const CPlayer* p = (i == 0 || i == 1) ? Slot(i) : nullptr;
    return p ? p->GetValue(kind, index) : 0;
}

int PlayerMgrGetCharacterType() {
    const CPlayer* p = Slot(0);
    if (p == nullptr || p->characterType == -1) {
        return 0;
    }
    return p->characterType;
}

void PlayerMgrCreateCharacter(int i, int type) {
    if (CPlayer* p = (i == 0 || i == 1) ? Slot(i) : nullptr) {
        p->CreateCharacter(type);
    }
}

void PlayerMgrDestroyCharacter(int i) {
    if (CPlayer* p = (i == 0 || i == 1) ? Slot(i) : nullptr) {
        p->DestroyCharacter();
    }
}

float PlayerMgrGetDistance(int i) {
    const CPlayer* p = (i == 0 || i == 1) ? Slot(i) : nullptr;
    // A missing runner or tracker also gives 0, so 0 does not prove that a runner stands at the
    // start.
    if (p == nullptr || p->character == nullptr || p->character->tracker == nullptr) {
        return 0.0f;
    }
    return p->character->tracker->GetRunDistance();
}

void PlayerMgrSetHoldMode(int kind) {
    if (g_pPlayerMgr == nullptr) {
        return;
    }
    // The flag outlasts this call: a player joining later reads it in state 1 and is held too.
    g_pPlayerMgr->holdMode = 1;
    g_pPlayerMgr->holdKind = kind;
    ForEachPlayer([](CPlayer* p) {
        if (p->IsPlaying(false)) p->SetState(4);
    });
}

void PlayerMgrResetHoldMode() {
    if (g_pPlayerMgr == nullptr) {
        return;
    }
    g_pPlayerMgr->holdMode = 0;
    g_pPlayerMgr->holdKind = 0;
    ForEachPlayer([](CPlayer* p) {
        if (p->state == 4) p->SetState(2);
    });
}

void PlayerMgrPrepareForPlay() {
    if (g_pPlayerMgr == nullptr) {
        return;
    }
    // Cleared so that later joiners no longer go to 6. Players in other states, held ones
    // included, stay where they are.
    g_pPlayerMgr->pauseRequested = 0;
    ForEachPlayer([](CPlayer* p) {
        if (p->state == 6) p->SetState(2);
    });
}

void PlayerMgrEndWait() {
    if (g_pPlayerMgr == nullptr) {
        return;
    }
    g_pPlayerMgr->waitRequested = 0;
    ForEachPlayer([](CPlayer* p) {
        if (p->state == 7) p->SetState(2);
    });
}

int PlayerMgrEnterStaffRoll() {
    if (g_pPlayerMgr == nullptr) {
        return 0;
    }
    g_pPlayerMgr->staffRoll = 1;
    ForEachPlayer([](CPlayer* p) {
        // RunState has no handler for 11, so the players stay there until another call sets their
        // state.
        if (p->IsPlaying(false)) p->SetState(11);
    });
    return 0;
}

void PlayerMgrClearScores() {
    ForEachPlayer([](CPlayer* p) { p->ClearScores(); });
}

void PlayerMgrMarkEntered(int i) {
    ForSlots(i, [](CPlayer* p) { p->entered = 1; });
}
