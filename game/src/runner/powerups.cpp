/*
 * Keeps the state of the dash, the magnet and the shield and turns it into effects on the runner.
 * Events and pickups mostly just set flags; Character::UpdatePowerUps then runs each object's
 * Update, which acts on them, and reads the magnet and shield flags back to stop or break their
 * effects. A pickup therefore shows its effect at once, while the power-up itself becomes active
 * in a later Update. The objects are reached through global pointers that may be null, so each use
 * tests them first.
 */
#include "runner/powerups.h"

#include "app/diff_mgr.h"
#include "app/event_dispatch.h"
#include "app/frame_timer.h"
#include "app/score.h"
#include "app/script_mgr.h"
#include "cabinet/backup_mgr.h"
#include "runner/char_ball.h"
#include "runner/character.h"
#include "runner/runner_effects.h"
#include "sound/sound_mgr.h"

namespace {

// These pointers own nothing: the setters only replace them and free no object, so whoever deletes
// a published object must unpublish it first.
DashState* g_pDash = nullptr;
MagnetState* g_pMagnet = nullptr;
ShieldState* g_pShield = nullptr;

constexpr int kPriority = 2;
// With these limits successive pickups after a new game give 25, 20, 20: 35 - 10 is 25, then 15 is
// raised to the minimum.
constexpr int32_t kLevelStart = 35;
constexpr int32_t kLevelMinimum = 20;
constexpr int32_t kLevelStep = 10;
constexpr int kPickupSound = 0x20002;

} // namespace

DashState* DashGet() { return g_pDash; }
MagnetState* MagnetGet() { return g_pMagnet; }
ShieldState* ShieldGet() { return g_pShield; }
void DashSet(DashState* state) { g_pDash = state; }
void MagnetSet(MagnetState* state) { g_pMagnet = state; }
void ShieldSet(ShieldState* state) { g_pShield = state; }

// ---- dash ----

DashState::DashState() {
    EventDispatch::AddListener("OnNewGameStarted", this, &DashState::OnNewGameStarted, kPriority);
    EventDispatch::AddListener("OnDashStarted", this, &DashState::OnDashStarted, kPriority);
    EventDispatch::AddListener("OnDashStop", this, &DashState::OnDashStop, kPriority);
    EventDispatch::AddListener("OnDashFinishingSoon", this, &DashState::OnDashFinishingSoon, kPriority);
    EventDispatch::AddListener("OnDashFinished", this, &DashState::OnDashFinished, kPriority);
    EventDispatch::AddListener("OnBriskoDeath", this, &DashState::OnBriskoDeath, kPriority);
    EventDispatch::AddListener("OnBriskoResurrection", this, &DashState::OnBriskoResurrection, kPriority);
    EventDispatch::AddListener("OnSpringStart", this, &DashState::OnSpringStart, kPriority);
    EventDispatch::AddListener("OnSpringEnd", this, &DashState::OnSpringEnd, kPriority);
}

// The listeners were registered with this object's address, so they must be gone before it is.
DashState::~DashState() { EventDispatch::RemoveOwner(this); }

// A running dash is handled first and the frame ends there, so a start requested meanwhile stays
// pending and is taken up on a later frame, after the dash has ended.
void DashState::Update() {
    if (enabled == 0) {
        return;
    }
    if (active != 0) {
        if (stopRequested == 0 && suspended == 0) {
            return;
        }
        if (suspended == 0 && outsideSpring != 0 && finishingSoon == 0) {
            return;  // the stop waits for the gauge's "finishing soon" outside a spring
        }
        // Suspension passes this test and the two above, so a death ends the dash on the next
        // Update even when no stop was requested.
        if (stopAllowed == 0 && suspended == 0) {
            return;
        }
        active = 0;
        stopRequested = 0;
        finishingSoon = 0;
        return;
    }
    // A start that arrives while suspended begins nothing: OnBriskoResurrection clears it together
    // with the suspension.
    if (startRequested != 0 && suspended == 0) {
        active = 1;
        startRequested = 0;
        stopRequested = 0;
        finishingSoon = 0;
    }
}

void DashState::OnNewGameStarted(void*) {
    enabled = 1;
    startRequested = stopRequested = active = finishingSoon = suspended = 0;
    outsideSpring = 1;
}

void DashState::OnDashStarted(void*) {
    startRequested = 1;
    // A new start during a dash makes a stop outside a spring wait for a fresh
    // "OnDashFinishingSoon".
    finishingSoon = 0;
}

void DashState::OnDashStop(void*) { stopRequested = 1; }

void DashState::OnDashFinishingSoon(void*) { finishingSoon = 1; }

void DashState::OnDashFinished(void*) { stopRequested = 1; }

void DashState::OnBriskoDeath(void*) { suspended = 1; }

void DashState::OnBriskoResurrection(void*) {
    enabled = 1;
    // Unlike a new game, this leaves outsideSpring as the spring events last set it.
    startRequested = stopRequested = active = finishingSoon = suspended = 0;
}

void DashState::OnSpringStart(void*) { outsideSpring = 0; }

void DashState::OnSpringEnd(void*) { outsideSpring = 1; }

// ---- magnet and shield ----

TimedPowerUp::TimedPowerUp(const char* durationRule, bool keepEndingInSpring)
    : m_durationRule(durationRule), m_keepEndingInSpring(keepEndingInSpring) {}

TimedPowerUp::~TimedPowerUp() { EventDispatch::RemoveOwner(this); }

void TimedPowerUp::Listen() {
    EventDispatch::AddListener("OnNewGameStarted", this, &TimedPowerUp::OnNewGameStarted, kPriority);
    EventDispatch::AddListener("OnBriskoDeath", this, &TimedPowerUp::OnBriskoDeath, kPriority);
    EventDispatch::AddListener("OnBriskoResurrection", this, &TimedPowerUp::OnBriskoResurrection, kPriority);
    EventDispatch::AddListener("OnBriskoStumble", this, &TimedPowerUp::OnBriskoStumble, kPriority);
    EventDispatch::AddListener("OnSpringStart", this, &TimedPowerUp::OnSpringStart, kPriority);
    EventDispatch::AddListener("OnSpringEnd", this, &TimedPowerUp::OnSpringEnd, kPriority);
}

void TimedPowerUp::Update() {
    if (enabled == 0) {
        return;
    }
    // A spring pause holds back the clock and also the ending by suspension below.
    if (active != 0 && springPaused == 0) {
        // The frame delta counts sixtieths of a second: a delta of 1 takes about 0.0167 from the
        // remaining seconds, a delta of 2 about 0.0333.
        remaining -= GetFrameDeltaGS() / 60.0f;
        // A remainder of exactly 0 is not over yet; it falls through to the threshold test and
        // counts as ending soon.
        if (remaining < 0.0f || suspended != 0) {
            Clear();
        } else if (remaining < endingThreshold) {
            endingSoon = 1;
        }
    }
    if (requested != 0 && suspended == 0) {
        const int redemption = BackupMgr_GetGameMode() == 0 ? 1 : 2;
        // The rule's duration replaces the time that was left instead of adding to it, which is
        // why endingSoon is cleared as well.
        remaining = ScriptMgr_CallRuleNumber(m_durationRule, DiffMgr_GetDiffLevel(), redemption);
        active = 1;
        endingSoon = 0;
        requested = 0;
    }
}

void TimedPowerUp::LowerLevel() {
    level -= kLevelStep;
    if (level < kLevelMinimum) {
        level = kLevelMinimum;
    }
}

void TimedPowerUp::OnNewGameStarted(void*) {
    enabled = 1;
    requested = active = endingSoon = suspended = springPaused = 0;
    level = kLevelStart;
}

void TimedPowerUp::OnBriskoDeath(void*) { suspended = 1; }

// Lifts the suspension but keeps the lowered level; the return to 35 is in OnNewGameStarted.
void TimedPowerUp::OnBriskoResurrection(void*) { suspended = 0; }

void TimedPowerUp::OnBriskoStumble(void*) { Clear(); }

void TimedPowerUp::OnSpringStart(void*) {
    // A shield that is already ending keeps running down through the spring. The magnet is built
    // with false here, so it is paused in either case.
    if (m_keepEndingInSpring && endingSoon != 0) {
        return;
    }
    springPaused = 1;
}

void TimedPowerUp::OnSpringEnd(void*) { springPaused = 0; }

MagnetState::MagnetState() : TimedPowerUp("GetMagnetDuration", false) {
    Listen();
    EventDispatch::AddListener("OnBriskoRespawn", this, &MagnetState::OnBriskoRespawn, kPriority);
}

void MagnetState::OnBriskoRespawn(void*) {
    DashState* dash = DashGet();
    // A missing dash object counts as no dash, so the magnet ends.
    if (dash == nullptr || dash->IsActive() == 0) {
        Clear();
    }
}

ShieldState::ShieldState() : TimedPowerUp("GetShieldDuration", true) { Listen(); }

// ---- the runner's side ----

void Character::UpdatePowerUps() {
    if (DashState* dash = DashGet()) {
        dash->Update();
    }
    if (MagnetState* magnet = MagnetGet()) {
        magnet->Update();
        // The effect goes as soon as the magnet is ending, which by default is the last 0.6
        // seconds before the magnet itself stops. The call repeats on later frames and does
        // nothing once the slot is empty.
        if ((magnet->IsActive() == 0 || magnet->IsEndingSoon() != 0) && effects != nullptr) {
            effects->StopMagnet();
        }
    }
    if (ShieldState* shield = ShieldGet()) {
        shield->Update();
        if (effects != nullptr) {
            if (shield->IsActive() == 0) {
                effects->StopShield();
            } else if (shield->IsEndingSoon() != 0) {
                // Reached on every frame of the ending phase, but BreakShield plays its effect
                // only while the shield slot is still filled, so it shows once.
                effects->BreakShield(model);
            }
        }
    }
}

void Character::PickUpMagnet() {
    MagnetState* magnet = MagnetGet();
    if (magnet == nullptr) {
        return;
    }
    magnet->LowerLevel();
    // When Update takes up this request, it does so before UpdatePowerUps tests IsActive, so the
    // effect started below is kept. While suspended the magnet stays inactive and that effect is
    // stopped again.
    magnet->Request();
    SoundMgr_PlaySE(kPickupSound, 0.4f);
    if (effects != nullptr) {
        effects->StartMagnet();
    }
}

void Character::PickUpShield() {
    ShieldState* shield = ShieldGet();
    if (shield == nullptr) {
        return;
    }
    shield->LowerLevel();
    shield->Request();
    SoundMgr_PlaySE(kPickupSound, 0.4f);
    if (effects != nullptr) {
        effects->StartShield();
    }
}

void Character::PickUpItem() {
    const int32_t k = ScriptGetItemRatio(DiffMgr_GetDiffMode(), BackupMgr_GetGameMode() == 0);
    int32_t rings = 0;
    switch (k) {
    case 0:
        // PickUpShield and PickUpMagnet play the pickup sound themselves, so these cases return
        // before the shared call below.
        PickUpShield();
        return;
    case 1:
        rings = 10;
        break;
    case 2:
        rings = 20;
        break;
    case 3:
        PickUpMagnet();
        return;
    default:
        // Other results give nothing, not even the sound.
        return;
    }
    SoundMgr_PlaySE(kPickupSound, 0.4f);
    Score_AddRings(rings, 1);
    if (effects != nullptr) {
        effects->PlayRingBonus(model, rings);
    }
}
