/*
 * Plays the runner automatically: one current state out of a named registry acts each frame, while
 * script globals supply the timing and parameter ranges for four skill levels. Restart must run
 * before the ranges are useful, since it loads them all and selects the first state. Update then
 * counts the button cooldowns down and drives the state, and CanPress tells whether a button's
 * wait is over. OnGameEnd counts finished games and steps unattended runs through the levels. The
 * free functions forward to the single instance in g_AutoPlay and return defaults when there is
 * none.
 */
#include "runner/auto_play.h"

#include <cmath>
#include <cstdint>
#include <new>
#include <string>

#include "app/event_dispatch.h"
#include "app/frame_timer.h"
#include "app/script_mgr.h"
#include "boss/battle_system.h"
#include "cabinet/jvs_mgr.h"
#include "runner/auto_play_states.h"
#include "runner/character.h"
#include "runner/opening_guide.h"
#include "zerith/ze_scalar.h"

AutoPlay* g_AutoPlay = nullptr;

namespace {

// These strings are both the registry keys and the names given to AutoPlayCreateState, so a
// renamed state must be changed in its callers too.
const char* const kStateNames[] = {"SafeRun",  "PreJumpOver", "NormalJumping",  "RollThrough",
                                   "PreRollThrough", "GapJump", "TrackEndJump", "PreGapJump",
                                   "PreAttack", "Attacking",   "MissileRun",     "SetPiecePickup"};
// Index is aiLevel: 0 is GENIUS and 3 is STUPID, so a lower number means a stronger player. The
// names also form the script keys.
const char* const kLevelNames[] = {"GENIUS", "SMART", "NORMAL", "STUPID"};
const char* const kParamNames[] = {"STANDARD", "GESTUREACTION", "SETPIECE", "BOSSMISSILE", "BOSSACTION"};
const char* const kDirNames[] = {"UP", "DOWN", "LR"};

int ReadInt(const std::string& key) {
    return static_cast<int>(std::trunc(ScriptMgr_GetGlobalNumber(key.c_str())));
}

// trunc(rand(max - min) + min), the span and base taken as unsigned 32-bit values.
int DrawBetween(const std::pair<int, int>& p) {
    const float span = static_cast<float>(static_cast<uint32_t>(p.second - p.first));
    const float base = static_cast<float>(static_cast<uint32_t>(p.first));
    return static_cast<int>(std::trunc(ZeRandFloat(span) + base));
}

}  // namespace

AutoPlay::AutoPlay(RvTask* parent) : RvTask(parent) {
    // Published before the states are created, so the free functions already reach this instance
    // during their construction.
    g_AutoPlay = this;
    if (ScriptMgr_GetGlobalBool("AUTOPLAY_ENABLE")) enabled = 1;
    if (GetSystemStatusBit0() != 0) enabled = 1;
    EventDispatch::AddListener("OnBossBattlePhaseStart", this, &AutoPlay::OnBossPhaseStart, 2);
    for (const char* name : kStateNames) {
        registry.emplace_back(name, AutoPlayCreateState(name, this));
    }
    // A random level applies only to ordinary play; both unattended modes below override it with
    // 3, the start of their level sequence.
    aiLevel = ZeRandInt(4);
    autoRun = ScriptMgr_GetGlobalBool("AUTOPLAY_AUTORUN_ENABLE") ? 1 : 0;
    if (autoRun) {
        autoRunCount = ReadInt("AUTOPLAY_AUTORUN_COUNT");
        autoRunDiffMode = 0;
        aiLevel = 3;
        autoRunStep = 0;
    }
    autoLevel = ScriptMgr_GetGlobalBool("AUTOPLAY_AUTOLEVEL_ENABLE") ? 1 : 0;
    if (autoLevel) {
        autoLevelCount = ReadInt("AUTOPLAY_AUTOLEVEL_COUNT");
        aiLevel = 3;
    }
}

AutoPlay::~AutoPlay() {
    // Listeners go first, so no boss event can arrive while the states are being deleted.
    EventDispatch::RemoveOwner(this);
    if (g_AutoPlay == this) g_AutoPlay = nullptr;
    current = nullptr;
    // The registry owns the states, and they are deleted in reverse order of creation. `current`
    // only points into it, hence the reset above.
    for (auto it = registry.rbegin(); it != registry.rend(); ++it) delete it->second;
    registry.clear();
}

MoveState* AutoPlay::FindState(const char* name) const {
    if (name == nullptr) return nullptr;
    for (const auto& e : registry) {
        if (e.first == name) return e.second;
    }
    return nullptr;
}

int AutoPlay::SetState(const char* name) {
    if (!enabled) return 0;
    MoveState* next = FindState(name);
    if (next == nullptr) return 0;
    // An unknown name has already returned, so the old state is left only when a successor exists.
    // Asking for the current state again runs its Exit and Enter.
    if (current != nullptr) current->Exit();
    current = next;
    return current->Enter();
}

void AutoPlay::SetTarget(float distance) {
    if (current != nullptr) current->SetTarget(distance);
}

int AutoPlay::RandomParam(int param) {
    if (param < 0 || param >= kParamCount || aiLevel < 0 || aiLevel >= kLevelCount) return 0;
    return DrawBetween(ranges[aiLevel * kParamCount + param]);
}

void AutoPlay::RestartCooldowns() {
    if (aiLevel < 0 || aiLevel >= kLevelCount) return;
    for (int same = 0; same < 2; ++same) {
        for (int group = 0; group < 3; ++group) {
            // Despite its name, `same` = 0 selects the same-button half and 1 the different-button
            // half. Level 1, group 2, different button reads intervals[12 + 3 + 2], entry 17, and
            // fills cooldowns[5].
            cooldowns[same * 3 + group] = DrawBetween(intervals[same * 12 + aiLevel * 3 + group]);
        }
    }
}

int AutoPlay::CanPress(int kind) const {
    if (kind < 1 || kind > 4) return 0;
    // Kinds 1 and 2 use the UP and DOWN groups, while 3 and 4 share LR. They still count as
    // different buttons: kind 4 after kind 3 checks cooldowns[5], and kind 3 after itself checks
    // cooldowns[2].
    const int group = kind == 1 ? 0 : (kind == 2 ? 1 : 2);
    return cooldowns[(kind == m_lastButton ? 0 : 3) + group] == 0 ? 1 : 0;
}

void AutoPlay::Restart() {
    if (!enabled) return;
    // Assigned directly, so unlike SetState this runs neither Exit nor Enter.
    current = FindState("SafeRun");
    for (int level = 0; level < kLevelCount; ++level) {
        for (int p = 0; p < kParamCount; ++p) {
            // Builds keys such as NORMAL_SETPIECE_MIN and, below,
            // SMART_SAMEBUTTON_LR_INTERVAL_MAX. Every level is loaded, so OnGameEnd can change
            // aiLevel without reading the script again.
            const std::string key = std::string(kLevelNames[level]) + "_" + kParamNames[p];
            ranges[level * kParamCount + p] = {ReadInt(key + "_MIN"), ReadInt(key + "_MAX")};
        }
        for (int g = 0; g < 3; ++g) {
            const std::string dir = std::string("_") + kDirNames[g] + "_INTERVAL";
            const std::string lv = kLevelNames[level];
            intervals[level * 3 + g] = {ReadInt(lv + "_SAMEBUTTON" + dir + "_MIN"),
                                        ReadInt(lv + "_SAMEBUTTON" + dir + "_MAX")};
            intervals[12 + level * 3 + g] = {ReadInt(lv + "_DIFFERENTBUTTON" + dir + "_MIN"),
                                             ReadInt(lv + "_DIFFERENTBUTTON" + dir + "_MAX")};
        }
    }
    // Zero matches no button kind, so the first press is judged by the different-button cooldowns.
    m_lastButton = 0;
}

void AutoPlay::Update() {
    if (!enabled || OpeningGuideIsActive()) return;
    const float delta = GetFrameDeltaGS();
    for (int& c : cooldowns) {
        // The fraction is dropped, so 10 less a delta of 1.5 becomes 8. Stopping at zero matters
        // because CanPress tests for exactly 0.
        const int next = static_cast<int>(std::trunc(static_cast<float>(c) - delta));
        c = next > 0 ? next : 0;
    }
    // Checked after the countdown: at the track's end the state pauses but cooldowns go on,
    // whereas the opening guide stops both.
    if (CharacterIsAtTrackEnd()) return;
    if (current != nullptr) current->Update();
}

void AutoPlay::OnGameEnd() {
    if (enabled) ++gameCounter;
    // Each batch of autoRunCount games advances the step 0, 1, 2; then the level goes 3, 2, 1;
    // then the difficulty mode goes 0, 1, 2. That makes 27 batches, or 270 games for a count of
    // 10, before automatic play turns itself off. Level 0 is not visited.
    if (autoRun && gameCounter == autoRunCount) {
        gameCounter = 0;
        if (autoRunStep < 2) {
            ++autoRunStep;
        } else {
            autoRunStep = 0;
            if (aiLevel == 3) {
                aiLevel = 2;
            } else if (aiLevel == 2) {
                aiLevel = 1;
            } else if (aiLevel == 1) {
                aiLevel = 3;
                if (autoRunDiffMode < 2) {
                    ++autoRunDiffMode;
                } else {
                    enabled = 0;
                    autoRun = 0;
                }
            }
        }
    }
    // The shorter sequence has one batch per level, 3, 2, 1, and then disables play.
    if (autoLevel && gameCounter == autoLevelCount) {
        gameCounter = 0;
        if (aiLevel == 3) {
            aiLevel = 2;
        } else if (aiLevel == 2) {
            aiLevel = 1;
        } else if (aiLevel == 1) {
            enabled = 0;
            autoLevel = 0;
        }
    }
}

void AutoPlay::OnBossPhaseStart(void* arg) {
    BossBattleSystem* bs = GetBossBattleSystem();
    if (arg == nullptr || bs == nullptr) return;
    // The event argument points to the phase number as an int32_t. Phase kinds other than 4 and 5
    // leave the current state alone.
    const BossBattlePhase* phase = bs->GetPhase(*static_cast<const int32_t*>(arg));
    if (phase == nullptr) return;
    if (phase->kind == 4) SetState("MissileRun");
    else if (phase->kind == 5) SetState("SafeRun");
}

AutoPlay* AutoPlay_Create(RvTask* parent) {
    if (parent == nullptr) return nullptr;
    // The result of `new` is not needed because the constructor sets g_AutoPlay. A later call
    // returns the existing instance whatever its parent, and a failed allocation returns null.
    if (g_AutoPlay == nullptr) new (std::nothrow) AutoPlay(parent);
    return g_AutoPlay;
}

int AutoPlayIsEnabled() { return g_AutoPlay != nullptr ? g_AutoPlay->enabled : 0; }
int AutoPlayIsAutoRun() { return g_AutoPlay != nullptr ? g_AutoPlay->autoRun : 0; }
int AutoPlayGetAutoRunStep() { return g_AutoPlay != nullptr ? g_AutoPlay->autoRunStep : 0; }
int AutoPlayGetDiffMode() { return g_AutoPlay != nullptr ? g_AutoPlay->autoRunDiffMode : 0; }
int AutoPlayGetAILevel() { return g_AutoPlay != nullptr ? g_AutoPlay->aiLevel : 3; }

std::pair<int, int> AutoPlayGetParamRange(int param) {
    AutoPlay* a = g_AutoPlay;
    if (a == nullptr || param < 0 || param >= AutoPlay::kParamCount || a->aiLevel < 0 ||
        a->aiLevel >= AutoPlay::kLevelCount) {
        return {0, 0};
    }
    return a->ranges[a->aiLevel * AutoPlay::kParamCount + param];
}

void AutoPlayRestart() {
    if (g_AutoPlay != nullptr) g_AutoPlay->Restart();
}

int AutoPlaySetState(const char* name) { return g_AutoPlay != nullptr ? g_AutoPlay->SetState(name) : 0; }

void AutoPlayOnGameEnd() {
    if (g_AutoPlay != nullptr) g_AutoPlay->OnGameEnd();
}

void AutoPlayResetLogoCount() {
    if (g_AutoPlay != nullptr) g_AutoPlay->logoCount = 0;
}

void AutoPlayCountLogo() {
    if (g_AutoPlay != nullptr) ++g_AutoPlay->logoCount;
}

int AutoPlayMayStartGame() {
    if (g_AutoPlay == nullptr) return 1;
    // With AUTOPLAY_INCLUDE_ADV set, at least two logos must have been counted since the last
    // reset; otherwise the game may start at once.
    return (!ScriptMgr_GetGlobalBool("AUTOPLAY_INCLUDE_ADV") || g_AutoPlay->logoCount > 1) ? 1 : 0;
}
