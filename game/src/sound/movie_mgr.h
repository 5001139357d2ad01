// The movie manager (an always-present child of the mode controller) and the opening-movie mode
// (mode 8). The manager plays one movie slot: it opens the opening movie, starts it paused once its
// header is analysed, runs it on request, pauses it with the game's pause level, fades it, sets its
// level from the attract volume and draws its Y, U and V planes full screen through the compose
// shaders. Main thread only.
#pragma once

#include "render/shader_set.h"
#include "rovane/rv_task.h"
#include "sound/sfd_display.h"

#include <cstdint>

class ZeEnv;

struct SofdecSlotVertex {
    float x, y, z, u, v;
    uint32_t colour;
};

struct SofdecSlot {
    RvSfdSimple* movie;
    int32_t second_audio;
    int32_t state; // 0 none, 1 open requested, 2 opened and paused, 3 running
    int32_t play_request;
    int32_t pause_request;
    int32_t loop;
    int32_t file_index[17];
    int32_t file_count;
    int32_t last_concat;
    float elapsed; // half frames since the current file began
    int32_t fade_type; // 0 none, 1 in, 2 out
    float fade_start;
    float fade_end;
    float fade_alpha;
    int32_t blend;
    SofdecSlotVertex vertices[4];
};

struct SofdecShader {
    CShaderSet set;
    int32_t alpha_slot; // the "Alpha" constant, -1 when the shader has none
    float alpha;
};

class CSofdecMgr : public RvTask {
public:
    static constexpr int kSlots = 1;
    static constexpr int kShaderSets = 3;
    static constexpr uint32_t kWorkSize = 0x2000000;

    // Publishes itself as g_CSofdecMgr; loads the compose shaders.
    explicit CSofdecMgr(RvTask* parent);
    // Clears g_CSofdecMgr when it names this manager; kills the slot's movie.
    ~CSofdecMgr() override;

    void Update() override;
    void Draw() override;

    void OpenOpeningMovie();
    // Kills the movie and clears the slot.
    void Stop(int32_t slot);
    int IsPlaying() const;
    void ApplyAttractVolume();

    SofdecSlot m_Slot = {};
    SofdecShader m_Shaders[kShaderSets] = {};
    int32_t m_iShaderSet = 0;
    int32_t m_iStopCount[kSlots] = {};
};

extern CSofdecMgr* g_CSofdecMgr;

// The manager under `parent` when none exists (the existing one otherwise); null for a null parent.
CSofdecMgr* SofdecMgr_Create(RvTask* parent);
// Every call below does nothing (or answers its default) without the manager; they act on slot 0.
void SofdecMgr_OpenOpeningMovie();
void SofdecMgr_Play();
void SofdecMgr_SetPause(int32_t slot, int32_t flag);
void SofdecMgr_Stop(int32_t slot = 0);
// 0 without a movie or once it has ended; 1 while it opens, waits or plays.
int SofdecMgr_IsPlaying();
void SofdecMgr_SetFade(int32_t slot, int32_t type, float start, float end);
void SofdecMgr_SetBlend(int32_t slot, int32_t flag);
void SofdecMgr_AddFile(int32_t slot, int32_t index);
void SofdecMgr_SetVolumeLevel(int32_t slot, int32_t level);
// -1 without the manager or movie.
int32_t SofdecMgr_GetVolumeLevel(int32_t slot);
// The level set on the movie for an attract volume level 0..4 (at the sound manager's movie
// volume).
int32_t SofdecMgr_AttractLevel(int32_t attract_level);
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
