// The game's sound manager: one instance behind a global pointer, reached through the free
// functions below, each of which does nothing without the manager. This build makes and destroys
// the manager; music, voices and effects come later. Main thread only.
#pragma once

#include "sound/se_package.h"

#include <vector>

class CSoundMgr {
public:
    int setup_count = 0;     // raised by every SoundMgr_Init
    int archives_loaded = 0; // 1 after SoundMgr_LoadArchives
    int handleReserved[16] = {};
    int32_t seBankCueSheet[16] = {};  // cue sheet id per SE bank slot, 0 = not loaded
    float seBankVolume[16] = {};
    SoundRequest lastRequest[16];
    int32_t currentBGMId = -1;
    int32_t autoHandle = 13;
    float entireVolume = 1.8f;
    int bgmPlaying = 0;  // the current BGM port plays (status 3)
    float bgmVolume = 1.0f;  // fade-in target of the current BGM port
    // The last automatic stream fade: port, frames, target volume, stop flag (-1 port: none).
    int32_t fadePort = -1;
    int32_t fadeFrames = 0;
    float fadeTarget = 0.0f;
    int fadeStop = 0;
    // Music requests as this build keeps them: plays started, stops, and the last fade-out.
    int32_t bgmPlayCount = 0;
    int32_t bgmStopCount = 0;
    int32_t bgmFadeOutCount = 0;
    int32_t bgmFadeOutFrames = -1;
    // Voices as this build keeps them: every requested cue, oldest first, and the voice port's
    // playing flag (never set by this build).
    std::vector<int32_t> voiceRequests;
    int voicePlaying = 0;
    // Every handle SoundMgr_StopSEHandle was asked to stop, oldest first.
    std::vector<int32_t> stoppedSEHandles;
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
// Starts music `id` on the music port: it becomes the current BGM id and plays.
void SoundMgr_PlayBGM(int id);
// Stops the current music at once: no current BGM id, nothing plays.
void SoundMgr_StopBGM();
// Fades the current music out over `frames` frames, then it stops: no current BGM id, nothing
// plays (at once in this build, which records the frames).
void SoundMgr_FadeOutBGM(int32_t frames);

// Sound effects. An SE id is bank slot << 16 | cue. Each play fills a SoundRequest (handle, the
// slot's cue sheet, the cue, bank volume x volume x entire volume, the parameter) and hands it to
// the package manager's play (QeSePackage_Play); id -1 plays nothing. Handles: 0 the credit sound,
// 1..10 reserved by SoundMgr_AllocSEHandle, 13..15 taken in turn by plays without a handle.
// A reserved handle keeps its last request. Nothing without the manager.
void SoundMgr_PlaySE(int cue, float volume = 1.0f);
void SoundMgr_PlaySEWithParam(int cue, int32_t parameter, float volume);
void SoundMgr_PlaySEOnHandle(int32_t handle, int cue, float volume);
// With *handle -1: reserves a handle and plays on it, storing the handle (left -1 when all ten
// are taken); a variable that holds a handle makes the call do nothing. Without the manager the
// variable becomes 0.
void SoundMgr_PlaySEWithHandle(int32_t* handle, int cue, float volume);
// The lowest free handle of 1..10, now reserved; -1 when all ten are; 0 without the manager.
int32_t SoundMgr_AllocSEHandle();
// Clears the reservation of handle 0..15; other values are ignored.
void SoundMgr_ReleaseSEHandle(int32_t handle);
int SoundMgr_IsSEHandleReserved(int32_t handle);
// When *handle holds a handle: stops it, releases it and sets the variable to -1.
void SoundMgr_StopSE(int32_t* handle);
// SE 0x70002 on handle 0 at volume 1.0.
void SoundMgr_PlayCreditSE();
// The handle the credit display plays its coin and credit cues on: 0, the default port.
int32_t SoundMgr_GetCreditSEHandle();
// The last request kept for handle 0..15; null outside that range or without the manager.
const SoundRequest* SoundMgr_GetLastRequest(int32_t handle);
// Stops the effect playing on handle 0..15 (the reservation stays); other values are ignored.
void SoundMgr_StopSEHandle(int32_t handle);
// The volume of SE bank slot 0..15, applied to its later plays; other slots are ignored.
void SoundMgr_SetSEBankVolume(int32_t bank, float volume);

// Voices: plays the voice cue (bank << 16 | cue) on the voice port; this build keeps the request.
void SoundMgr_PlayVoice(int cue);
// Whether the voice port plays; 0 without the manager.
int SoundMgr_IsVoicePlaying();

// Starts an automatic fade of stream `port` to `target` over `frames`; a set stop flag also
// clears the current BGM id. This build records the fade on the manager.
void SoundMgr_StreamAutoFadeStart(int32_t port, int32_t frames, float target, int stop);
// The current BGM port (0 in this build); -1 without the manager.
int32_t SoundMgr_GetCurrentBGM();
// Whether the current BGM port plays; 0 without the manager.
int SoundMgr_IsBGMPlaying();
// The full target volume of the current BGM port; 0.0 without the manager.
float SoundMgr_RefreshBGMVolume();
