/*
 * Implements the chain of phases and what each one triggers. Enter applies the settings first and
 * only then asks the gate, so a silenced phase still changes the difficulty and speed, and its
 * Update still hands over. In redemption mode the chain runs from PhaseHTP to PhaseE, whose Exit
 * starts the boss; in the other modes it pauses after PhaseB and reaches its goal at the end of
 * PhaseF. Changes go through the owning stage manager, which calls Exit and Enter in turn.
 */
#include "app/stage_phase.h"

#include "app/diff_mgr.h"
#include "app/event_dispatch.h"
#include "app/payout_ctrl.h"
#include "app/score.h"
#include "app/script_mgr.h"
#include "app/stage_mgr.h"
#include "boss/battle_system.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/game_log.h"
#include "runner/character.h"
#include "runner/player_mgr.h"
#include "sound/sound_mgr.h"
#include "track/background_mgr.h"
#include "track/track_mgrs.h"
#include "track/track_gen.h"
#include "track/track_info.h"
#include "ui/ui_mgr.h"

#include <new>
#include <vector>

namespace {

constexpr int kSignalGoal = 14;
constexpr uint32_t kPhaseSound = 0x90007;
constexpr int kInfoPhase = 10;

// Game mode 0 is redemption; any other value takes the arcade branches below.
bool IsRedemption() { return BackupMgr_GetGameMode() == 0; }

void GroupLog(int32_t group) { GameLog_SetGroupResult(group, 1); }
void PhaseSound() { SoundMgr_PlaySE(static_cast<int>(kPhaseSound), 1.0f); }
void PhaseBanner(int n) { UIMgr_SetInfoFadeIn(kInfoPhase, n); }

void ChangeTo(StageMgr* owner, const char* name) {
    if (owner != nullptr) {
        owner->ChangePhase(name);
    }
}

void Leave(StageMgr* owner) {
    if (owner != nullptr) {
        owner->LeavePhase();
    }
}

// Indexed by phase type, so the order must match the STAGE_PHASE_ values; the stage manager also
// finds the next phase by adding 1 to the index.
const char* const kNames[STAGE_PHASE_COUNT] = {"PhaseHTP", "PhaseA", "PhaseB", "PhaseC", "PhaseD",
                                               "PhaseE",   "PhaseF", "PhaseG", "PhaseH"};

}  // namespace

// ---- base -----------------------------------------------------------------------------------

void StagePhase::Init(float start_, float length, int32_t levelMask_, int32_t index_, float speedRate_,
                      int32_t powerupMode_) {
    start = start_;
    // endMargin is not set here: it stays 0 until an Enter changes it.
    end = start_ + length;
    levelMask = levelMask_;
    index = index_;
    speedRate = speedRate_;
    powerupMode = powerupMode_;
}

void StagePhase::CountObjects() {
    if (owner == nullptr || owner->trackInfo == nullptr) {
        return;
    }
    std::vector<TrackObjectHit> hits;
    // A phase from 0 to 100 is searched from 0 to 99.
    owner->trackInfo->FindKind1024InRange(&hits, start, end - 1.0f);
    objectCount = static_cast<int32_t>(hits.size());
    PayoutCtrl_SetPhaseObjectCount(index, objectCount);
}

int32_t StagePhase::GetIndex() { return index; }

// A negative margin puts this point beyond the end: with end 500 and margin -46 it is 546.
float StagePhase::GetEndDistance() { return end - endMargin; }

float StagePhase::GetLengthToEnd() {
    float length = end - endMargin - start;
    // With start 100, end 120 and a margin of 34.6 the difference is -14.6, which reads as 0.
    return length < 0.0f ? 0.0f : length;
}

// Unlike Init, this leaves the end where it is, so the length changes.
void StagePhase::SetStart(float value) { start = value; }

void StagePhase::SetEnd(float value) { end = value; }

void StagePhase::ApplySettings() {
    PowerupMgrSetMode(powerupMode);
    DiffMgr_SetLevelMask(static_cast<uint32_t>(levelMask));
    TrackSyncDifficulty();
    CharacterSetSpeedRate(speedRate);
}

bool StagePhase::PassesGate() {
    if (!BackgroundIsStageReady()) {
        return false;
    }
    // With the option on, a dead runner with 1 life left silences the phase; with 2 lives it does
    // not.
    if (BackupMgr_GetOption20() != 0 && (CharacterIsDead() || CharacterIsDeathFinished()) &&
        PlayerMgrGetLives(0) < 2) {
        return false;
    }
    return true;
}

void StagePhase::Announce(int32_t n) {
    // Listeners receive the address of this local, which is gone after the return, so they must
    // not keep it.
    int32_t value = n;
    EventDispatch::GenerateEvent("OnStagePhaseChange", &value);
}

// ---- the phases -----------------------------------------------------------------------------

void PhaseHTP::Enter() { ApplySettings(); }
void PhaseHTP::Update(float distance) {
    if (HandOverReached(distance)) {
        ChangeTo(owner, "PhaseA");
    }
}
void PhaseHTP::Exit() {}

void PhaseA::Enter() {
    ApplySettings();
    if (!PassesGate()) {
        return;
    }
    Announce(1);
    if (IsRedemption()) {
        // Group numbers run one behind the phase numbers: PhaseA logs 0, PhaseE logs 4, and
        // PhaseE's Exit logs 5.
        GroupLog(0);
    }
}
void PhaseA::Update(float distance) {
    if (HandOverReached(distance)) {
        ChangeTo(owner, "PhaseB");
    }
}
void PhaseA::Exit() {}

void PhaseB::Enter() {
    ApplySettings();
    if (!PassesGate()) {
        return;
    }
    if (IsRedemption()) {
        GroupLog(1);
        Score_PhaseRingBurst();
    } else {
        // Lets the phase last 46 units past its end. When the gate refuses, this line is not
        // reached and the margin is unchanged.
        endMargin = -46.0f;
    }
    Announce(2);
    PhaseSound();
    PhaseBanner(2);
}
void PhaseB::Update(float distance) {
    if (!HandOverReached(distance)) {
        return;
    }
    if (IsRedemption()) {
        ChangeTo(owner, "PhaseC");
    } else {
        // No phase is current afterwards, but the manager keeps index 2, so StageMgr_NextPhase
        // continues with PhaseC.
        Leave(owner);
    }
}
void PhaseB::Exit() {
    if (!IsRedemption()) {
        UIMgr_DistancePromptNextSegment();
    }
}

void PhaseC::Enter() {
    ApplySettings();
    if (!PassesGate()) {
        return;
    }
    Announce(3);
    PhaseBanner(3);
    if (IsRedemption()) {
        GroupLog(2);
        PhaseSound();
        Score_PhaseRingBurst();
    }
}
void PhaseC::Update(float distance) {
    if (HandOverReached(distance)) {
        ChangeTo(owner, "PhaseD");
    }
}
void PhaseC::Exit() {}

void PhaseD::Enter() {
    ApplySettings();
    if (!PassesGate()) {
        return;
    }
    Announce(4);
    // Outside redemption this phase only raises its event, with no banner or sound.
    if (IsRedemption()) {
        PhaseBanner(4);
        PhaseSound();
        GroupLog(3);
        Score_PhaseRingBurst();
    }
}
void PhaseD::Update(float distance) {
    if (HandOverReached(distance)) {
        ChangeTo(owner, "PhaseE");
    }
}
void PhaseD::Exit() {}

void PhaseE::Enter() {
    ApplySettings();
    if (!PassesGate()) {
        return;
    }
    Announce(5);
    PhaseBanner(5);
    PhaseSound();
    if (IsRedemption()) {
        // Three approach pieces give 3 x 16 + 34.578425 = 82.578425; on a track of length 1000 the
        // hand-over then comes at about 917.42.
        double margin = static_cast<double>(BossApproachPieceCount()) * 16.0 + kStagePhaseGoalMargin;
        endMargin = static_cast<float>(margin);
        // Replaces the end that Init stored, so the margin counts back from the end of the whole
        // track.
        end = TrackGetTotalLength();
        GroupLog(4);
        Score_PhaseRingBurst();
    }
}
void PhaseE::Update(float distance) {
    if (!HandOverReached(distance)) {
        return;
    }
    if (IsRedemption()) {
        Leave(owner);
    } else {
        ChangeTo(owner, "PhaseF");
    }
}
void PhaseE::Exit() {
    // The gate is asked again, because the runner may have died since Enter; if it refuses,
    // neither the signal nor the boss is started.
    if (!IsRedemption() || !PassesGate()) {
        return;
    }
    ScriptMgr_SendSignal(kSignalGoal);
    GroupLog(5);
    // Without a boss system the signal, the log and the event still go out.
    if (BossBattleSystem* boss = GetBossBattleSystem()) {
        boss->Prepare();
        boss->Enable();
    }
    // Number 6 is announced here although PhaseE is ending; PhaseF's Enter uses the same number.
    Announce(6);
}

void PhaseF::Enter() {
    bool arcade = !IsRedemption();
    // ApplySettings is not used because in redemption mode the level mask must stay as the earlier
    // phase left it; only power-up mode and speed change.
    PowerupMgrSetMode(powerupMode);
    CharacterSetSpeedRate(speedRate);
    if (arcade) {
        DiffMgr_SetLevelMask(static_cast<uint32_t>(levelMask));
        TrackSyncDifficulty();
    }
    if (!PassesGate()) {
        return;
    }
    if (arcade) {
        // The same goal distance as in PhaseE, but without room for boss approach pieces.
        endMargin = static_cast<float>(kStagePhaseGoalMargin);
        end = TrackGetTotalLength();
        PhaseBanner(6);
        PhaseSound();
    }
    Announce(6);
}
void PhaseF::Update(float distance) {
    if (!HandOverReached(distance)) {
        return;
    }
    if (IsRedemption()) {
        ChangeTo(owner, "PhaseG");
    } else {
        Leave(owner);
    }
}
void PhaseF::Exit() {
    // The counterpart of PhaseE's Exit for the other modes: it sends the same signal, without a
    // boss or a log entry.
    if (IsRedemption() || !PassesGate()) {
        return;
    }
    ScriptMgr_SendSignal(kSignalGoal);
    Announce(7);
}

void PhaseG::Enter() { ApplySettings(); }
// No hand-over: the phase stays current until it is changed from outside. PhaseH does the same.
void PhaseG::Update(float) {}
void PhaseG::Exit() {}

void PhaseH::Enter() { ApplySettings(); }
void PhaseH::Update(float) {}
void PhaseH::Exit() {}

// ---- factory --------------------------------------------------------------------------------

const char* StagePhase_GetName(int32_t type) {
    // The null for an unknown type can go straight to FindPhase, which answers null for it.
    return type >= 0 && type < STAGE_PHASE_COUNT ? kNames[type] : nullptr;
}

// Also null when memory runs out. The new phase has default values until Init is called, and its
// index is 0 whatever the type.
StagePhase* StagePhase_Create(int32_t type, StageMgr* owner) {
    switch (type) {
    case STAGE_PHASE_HTP: return new (std::nothrow) PhaseHTP(owner);
    case STAGE_PHASE_A: return new (std::nothrow) PhaseA(owner);
    case STAGE_PHASE_B: return new (std::nothrow) PhaseB(owner);
    case STAGE_PHASE_C: return new (std::nothrow) PhaseC(owner);
    case STAGE_PHASE_D: return new (std::nothrow) PhaseD(owner);
    case STAGE_PHASE_E: return new (std::nothrow) PhaseE(owner);
    case STAGE_PHASE_F: return new (std::nothrow) PhaseF(owner);
    case STAGE_PHASE_G: return new (std::nothrow) PhaseG(owner);
    case STAGE_PHASE_H: return new (std::nothrow) PhaseH(owner);
    default: return nullptr;
    }
}
