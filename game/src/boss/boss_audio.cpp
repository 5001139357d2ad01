/*
 * Turns boss battle events into sound manager calls, passing on the cues held in the controller's
 * members. Nothing here changes those members; two voices depend on a playback or demo check, and
 * the missile effect depends on the current battle phase.
 */
#include "boss/boss_audio.h"

#include "boss/battle_system.h"
#include "boss/boss_demo.h"
#include "sound/sound_mgr.h"

namespace {

// The phase kind whose rockets take the attack-phase launch cue.
constexpr int32_t kAttackPhaseKind = 4;

// Without a battle system or a current phase this is false, so PlayMissileSE then falls back to
// the ordinary cue.
bool InAttackPhase() {
    BossBattleSystem* battle = GetBossBattleSystem();
    const BossBattlePhase* phase = battle != nullptr ? battle->GetCurrentPhase() : nullptr;
    return phase != nullptr && phase->kind == kAttackPhaseKind;
}

}  // namespace

void BossAudioController::PlayAttackVoice() { SoundMgr_PlayVoice(m_attackVoice); }

void BossAudioController::PlayFlyOffVoice() { SoundMgr_PlayVoice(m_flyOffVoice); }

// A request made while a voice is playing is dropped, not queued; PlayApproachVoice has no such
// check.
void BossAudioController::PlayApproachVoiceRedemption() {
    if (SoundMgr_IsVoicePlaying() == 0) {
        SoundMgr_PlayVoice(m_approachVoiceRedemption);
    }
}

void BossAudioController::PlayMissileSE(float volume) {
    SoundMgr_PlaySE(InAttackPhase() ? m_missileSEAttackPhase : m_missileSE, volume);
}

void BossAudioController::PlayApproachVoice() { SoundMgr_PlayVoice(m_approachVoice); }

// The three hits share one effect at full volume and differ only in the voice.
void BossAudioController::PlayHit1() {
    SoundMgr_PlaySE(m_hitSE, 1.0f);
    SoundMgr_PlayVoice(m_hit1Voice);
}

void BossAudioController::PlayHit2() {
    SoundMgr_PlaySE(m_hitSE, 1.0f);
    SoundMgr_PlayVoice(m_hit2Voice);
}

void BossAudioController::PlayHit3() {
    SoundMgr_PlaySE(m_hitSE, 1.0f);
    SoundMgr_PlayVoice(m_hit3Voice);
}

void BossAudioController::PlayStrikeSE() { SoundMgr_PlaySE(m_strikeSE, 1.0f); }

void BossAudioController::PlayFailSE() { SoundMgr_PlaySE(m_failSE, 1.0f); }

// Stays silent during the boss demo, unlike PlayOutroEndVoice, which plays regardless.
void BossAudioController::PlayOutroVoice() {
    if (BossDemo_IsActive() == 0) {
        SoundMgr_PlayVoice(m_outroVoice);
    }
}

void BossAudioController::PlayFailVoice() { SoundMgr_PlayVoice(m_failVoice); }

void BossAudioController::PlayOutroEndVoice() { SoundMgr_PlayVoice(m_outroEndVoice); }
