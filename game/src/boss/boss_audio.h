// The boss's audio controller: the sound cues of the boss battle, each played on request of the
// other boss parts. Cue ids are bank << 16 | cue; voices go to the voice port, sound effects are
// played with a volume. It has no per-frame work. The enabled switch is kept for the boss task;
// the play operations do not consult it. Main thread only.
#pragma once

#include "rovane/rv_task.h"

#include <cstdint>

class BossAudioController : public RvTask {
public:
    explicit BossAudioController(RvTask* parent) : RvTask(parent) {}

    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }

    // Voice attackVoice (fly-by and missile chase).
    void PlayAttackVoice();
    // Voice flyOffVoice.
    void PlayFlyOffVoice();
    // Voice approachVoiceRedemption, only while no voice plays.
    void PlayApproachVoiceRedemption();
    // The rocket-launch effect at the volume (the attack-phase cue while the current phase's
    // kind is 4).
    void PlayMissileSE(float volume);
    // Voice approachVoice.
    void PlayApproachVoice();
    // Effect hitSE at 1.0, then voice hit1Voice, hit2Voice or hit3Voice.
    void PlayHit1();
    void PlayHit2();
    void PlayHit3();
    void PlayStrikeSE();
    void PlayFailSE();
    // Voice outroVoice, except while the boss demo runs.
    void PlayOutroVoice();
    void PlayFailVoice();
    void PlayOutroEndVoice();

    // The cue table, in field order.
    bool m_enabled = false;
    int32_t m_attackVoice = 0x3000C;
    int32_t m_spareVoice = 0x3000A;  // no operation plays it
    int32_t m_flyOffVoice = 0x30002;
    int32_t m_approachVoiceRedemption = 0x3000A;
    int32_t m_missileSE = 0x10005;
    int32_t m_missileSEAttackPhase = 0x10005;
    int32_t m_hitSE = 0x10004;
    int32_t m_approachVoice = 0x30006;
    int32_t m_strikeSE = 0x6001B;
    int32_t m_failSE = 0x40006;
    int32_t m_hit1Voice = 0x30007;
    int32_t m_hit2Voice = 0x30008;
    int32_t m_hit3Voice = 0x30009;
    int32_t m_spareVoice2 = 0x3000B;  // no operation plays it
    int32_t m_outroVoice = 0x3000B;
    int32_t m_failVoice = 0x30005;
    int32_t m_outroEndVoice = 0x3000A;
    float m_spareVolume = 0.8f;  // not read
};
