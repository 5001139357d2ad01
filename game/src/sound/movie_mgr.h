// The movie manager (an always-present child of the mode controller) and the opening-movie mode
// (mode 8), which lays the high-score table over the movie. This build decodes no movie: an
// opened movie stays in its open-requested state, so it counts as playing and the movie mode
// ends on its 7200-frame limit. Main thread only.
#pragma once

#include "rovane/rv_task.h"

#include <cstdint>

class CSofdecMgr : public RvTask {
public:
    static constexpr int kSlots = 2;
    // Publishes itself as g_CSofdecMgr.
    explicit CSofdecMgr(RvTask* parent);
    // Clears g_CSofdecMgr when it names this manager.
    ~CSofdecMgr() override;

    // Stops the slot's movie; slots outside 0..kSlots-1 are ignored.
    void Stop(int32_t slot);

    int32_t m_iStopCount[kSlots] = {};
    // Slot 0: 0 none, 1 open requested, 2 opened and paused, 3 running; the play request.
    int32_t m_state = 0;
    int32_t m_playRequest = 0;
    int32_t m_pauseRequest = 0;
};

extern CSofdecMgr* g_CSofdecMgr;

// The manager under `parent` when none exists (the existing one otherwise); null for a null parent.
CSofdecMgr* SofdecMgr_Create(RvTask* parent);
// Stops the slot's movie (the manager acts on slot 0) and clears its state and play request;
// nothing without the manager.
void SofdecMgr_Stop(int32_t slot = 0);
// Opens the opening movie in slot 0 (state 1, open requested).
void SofdecMgr_OpenOpeningMovie();
// Slot 0: play request on, pause request off.
void SofdecMgr_Play();
// 1 while slot 0 is opening or paused after opening (states 1 and 2), else 0; 0 without the
// manager.
int SofdecMgr_IsPlaying();
// Before-delete hook on the manager's descendants, then kills it and clears the global; nothing
// without the manager.
void SofdecMgr_Kill();

class CUIHighScoreBase;

// The opening movie (mode 8): the movie with the high-score table over it, paged every 210
// frames, until the movie ends or 7200 frames have passed.
class CMovie : public RvTask {
public:
    static constexpr float kMovieFrames = 7200.0f;
    static constexpr float kPageFrames = 210.0f;
    static constexpr int kHighScoreBank = 75;

    // Under `parent` (the mode controller): attract mode on, pacing (5, 20), the opening movie
    // opened and asked to play, LED panel kind 2 without a dispenser fault.
    explicit CMovie(RvTask* parent);
    // Deletes the table; pacing back to (10, 20).
    ~CMovie() override;

    void PreUpdate() override; // builds the table once bank 75 is loaded
    void Update() override;
    void Draw() override;

    bool IsCreated() const { return (m_uTaskFlags & 0x20000000u) != 0; }

    float m_remaining = 0.0f; // frames of movie left
    float m_pageTimer = 0.0f;
    int32_t m_pageCount = 0;
    CUIHighScoreBase* m_pHighScore = nullptr;
};

// Mode creator: the movie under the mode controller as its mode task; nothing without a
// controller.
void CMovie_Create();
