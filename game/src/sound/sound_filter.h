// Sound filters: limits on how often one sound effect may start, counted in game frames
// (GmMgr_GetFrameCount). The sound manager keeps one per filtered SE id.
#pragma once

#include <cstdint>

class SoundFilter {
public:
    virtual ~SoundFilter() = default;
    // Forgets every play.
    virtual void Reset() = 0;
    // Records that the SE starts now.
    virtual void NotePlay() = 0;
    // Whether the SE may start now.
    virtual bool MayPlay() = 0;
};

// At least N frames between plays.
class SoundFilter_AtMostOnePerNFrame : public SoundFilter {
public:
    explicit SoundFilter_AtMostOnePerNFrame(int32_t frames);
    void Reset() override;
    void NotePlay() override;
    bool MayPlay() override;

    int64_t m_lastPlay = -1;
    int32_t m_frames;
};

// At most M plays within any N frames.
class SoundFilter_AtMostMPerNFrame : public SoundFilter {
public:
    SoundFilter_AtMostMPerNFrame(int32_t frames, int32_t count);
    ~SoundFilter_AtMostMPerNFrame() override;
    SoundFilter_AtMostMPerNFrame(const SoundFilter_AtMostMPerNFrame&) = delete;
    SoundFilter_AtMostMPerNFrame& operator=(const SoundFilter_AtMostMPerNFrame&) = delete;
    void Reset() override;
    void NotePlay() override;
    bool MayPlay() override;

    int64_t* m_ring;
    int32_t m_position = 0;
    int32_t m_frames;
    int32_t m_count;
};

// Whether `then` lets a play through at `now`: a later `then` (never, or a counter that started
// again) always does, else at least `frames` must lie between them.
bool SoundFilterAllows(int64_t then, int64_t now, int32_t frames);
