/*
 * Decides from game frame numbers whether a sound may start. Callers ask MayPlay and, when it
 * agrees, call NotePlay, which stores the current frame; asking alone records nothing.
 */
#include "sound/sound_filter.h"

#include "app/game_mgr.h"

#include <cstddef>

bool SoundFilterAllows(int64_t then, int64_t now, int32_t frames) {
    // As an unsigned number -1 is the largest value, so a filter with no play yet lets the sound
    // through.
    if (uint64_t(then) > uint64_t(now)) {
        return true;
    }
    return !(now - then < int64_t(frames));
}

SoundFilter_AtMostOnePerNFrame::SoundFilter_AtMostOnePerNFrame(int32_t frames) : m_frames(frames) {}

void SoundFilter_AtMostOnePerNFrame::Reset() {
    m_lastPlay = -1;
}

void SoundFilter_AtMostOnePerNFrame::NotePlay() {
    m_lastPlay = int64_t(GmMgr_GetFrameCount());
}

bool SoundFilter_AtMostOnePerNFrame::MayPlay() {
    return SoundFilterAllows(m_lastPlay, int64_t(GmMgr_GetFrameCount()), m_frames);
}

SoundFilter_AtMostMPerNFrame::SoundFilter_AtMostMPerNFrame(int32_t frames, int32_t count)
    : m_ring(new int64_t[size_t(count > 0 ? count : 1)]), m_frames(frames), m_count(count > 0 ? count : 1) {
    Reset();
}

SoundFilter_AtMostMPerNFrame::~SoundFilter_AtMostMPerNFrame() {
    delete[] m_ring;
}

void SoundFilter_AtMostMPerNFrame::Reset() {
    for (int32_t i = 0; i < m_count; ++i) {
        m_ring[i] = -1;
    }
    m_position = 0;
}

void SoundFilter_AtMostMPerNFrame::NotePlay() {
    m_ring[m_position] = int64_t(GmMgr_GetFrameCount());
    m_position = m_position + 1 >= m_count ? 0 : m_position + 1;
}

bool SoundFilter_AtMostMPerNFrame::MayPlay() {
    // m_position is at the oldest play kept. With 3 plays in 10 frames and starts at 0, 4 and 6, a
    // fourth waits until frame 10.
    return SoundFilterAllows(m_ring[m_position], int64_t(GmMgr_GetFrameCount()), m_frames);
}
