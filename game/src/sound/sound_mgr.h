// The game's sound manager: one instance behind a global pointer, reached through the free
// functions below, each of which does nothing without the manager. This build makes and destroys
// the manager; music, voices and effects come later. Main thread only.
#pragma once

class CSoundMgr {
public:
    int setup_count = 0;     // raised by every SoundMgr_Init
    int archives_loaded = 0; // 1 after SoundMgr_LoadArchives
};

// Null before SoundMgr_Init and after SoundMgr_Exit.
extern CSoundMgr* g_pSoundMgr;

// Creates the manager when there is none, then runs its set-up (again on each call).
void SoundMgr_Init();
// Destroys the manager and clears the global.
void SoundMgr_Exit();
// Loads the music and voice archives.
void SoundMgr_LoadArchives();
// The periodic step.
void SoundMgr_Update();
// Stops the sounds of ports 2-4, or of all five ports when `all` is set; nothing to stop in this
// build.
void SoundMgr_StopAll(int all);
// Registers and unregisters the sound bank held in data bank `bank`: 0, nothing is registered in
// this build.
int SoundMgr_LoadSEBank(int bank);
int SoundMgr_UnloadSEBank(int bank);
// Starts music `id` on the music port; nothing in this build.
void SoundMgr_PlayBGM(int id);
// Plays sound cue `cue` at `volume`; nothing in this build.
void SoundMgr_PlaySE(int cue, float volume = 1.0f);
