/*
 * Each update starts at most one play through the sound hook, picked by the block's mode and
 * count, then adds the time step to the timer that spaces repeated plays. The play count both lets
 * the first play through and ends the series, so a finished node goes on counting time in silence.
 */
#include "spangle/sgl_sound.h"

#include "common/esc_sound.h"
#include "common/lwk_sound_hook.h"
#include "spangle/sgl_particle_common.h"

SglSound::SglSound(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                   const LwkSpangleCreateParams* params)
    : LwkSpangle(parent, data, node, params) {
    m_pSound = dynamic_cast<EscSound*>(FindEssence(ESC_SOUND_TYPE_ID, 0));
    m_pBlock = static_cast<const SglSoundData*>(SglTypeData(this, sizeof(SglSoundData)));
    if (m_pSound == nullptr || m_pBlock == nullptr) {
        SetFailed();
        return;
    }
    m_handle = m_pSound->GetSoundHandle();
}

void SglSound::Update(LwkSpangle*) {
    if (IsFailed()) {
        return;
    }
    RunMomentums();
    const SglSoundData& d = *m_pBlock;
    if (d.mode == 1) {
        if (m_playCount == 0) {
            LwkSoundPlay(d.count, 1);
            m_playCount = 1;
        }
    } else if (d.mode == 0 && d.count == 0) {
        if (m_playCount == 0) {
            m_handle = m_pSound->GetSoundHandle();
            LwkSoundPlay(m_handle, 0);
            ++m_playCount;
        }
    } else if (d.mode == 0 && d.count > 0) {
        // The first play does not wait for the timer. With interval 1 and steps of 0.5, update 1
        // plays and leaves 0.5, update 2 leaves 1.0, update 3 plays again.
        if ((m_timer >= d.interval || m_playCount == 0) && m_playCount < d.count) {
            m_handle = m_pSound->GetSoundHandle();
            LwkSoundPlay(m_handle, 1);
            m_timer = 0.0f;
            ++m_playCount;
        }
    }
    m_timer += GetTimeStep();
}

LwkSpangle* SglSound::Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                             const LwkSpangleCreateParams* params) {
    return new SglSound(parent, data, node, params);
}
