// The sound node type (type id 500, "Sound"): starts a sound through the framework's sound hook
// once, or a given number of times at a fixed interval, while its tree updates. It draws
// nothing; the hook is silent here, so the node's play count and timer are what it leaves.
// Main thread only.
#pragma once

#include "kernel/lwk_spangle.h"

#include <cstdint>

class EscSound;

constexpr uint32_t SGL_SOUND_TYPE_ID = 500;

struct SglSoundData {
    int32_t mode;   // 0 from the sound essence, 1 the given sound once
    int32_t count;  // mode 0: number of plays (0: one without repeat flag); mode 1: the sound
    float interval; // mode 0 with a count: time between plays
};
static_assert(sizeof(SglSoundData) == 12, "the sound block is 12 bytes");

class SglSound : public LwkSpangle {
public:
    // Failed without a block inside the node table or without a sound essence (500, first).
    SglSound(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
             const LwkSpangleCreateParams* params);

    uint32_t GetTypeId() override { return SGL_SOUND_TYPE_ID; }
    void Update(LwkSpangle* parent) override;
    const char* GetDisplayName() override { return "Sound"; }

    int32_t GetPlayCount() const { return m_playCount; }
    float GetTimer() const { return m_timer; }
    // The handle of the last play from the essence (-1 before it).
    int32_t GetSoundHandle() const { return m_handle; }

    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params);
    static int32_t TypeId() { return int32_t(SGL_SOUND_TYPE_ID); }

private:
    const SglSoundData* m_pBlock = nullptr;
    int32_t m_handle = -1;
    int32_t m_playCount = 0;
    float m_timer = 0.0f;
    EscSound* m_pSound = nullptr;
};
