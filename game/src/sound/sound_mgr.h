// The game's sound manager: music (two BGM stream ports used in turn, so one piece fades out while
// the next fades in), jingles and voices on ports of their own, sound effects from the SE banks'
// cue sheets on sixteen handles, with bank, entire and attract volumes and rate filters. One
// instance behind a global pointer, reached through the free functions below; each does nothing
// (or answers the value its comment gives) without the manager. Main thread only.
//
// Ports: 0 and 1 BGM, 2 jingle, 3 voice, 4 the fifth port of the jingle/voice group.
// Stream ids: AFS partition << 16 | file (partitions 0 and 1 hold "bgm.afs", 3 the voice archive).
// SE ids: bank slot << 16 | cue; a slot outside 0..15 plays nothing.
// Handles: 0 the credit sound, 1..10 reserved by SoundMgr_AllocSEHandle, 11 and 12 explicit
// callers only, 13..15 taken in turn by plays without a handle; a handle outside 0..15 (other
// than -1, which is automatic) is refused by every handle operation.
#pragma once

#include "sound/se_package.h"

#include <cstdint>
#include <map>
#include <unordered_map>

class OxAfsManager;
class SoundFilter;

struct SeBankRecord {
    int32_t cueSheetId = 0; // 0: not loaded
    void* data = nullptr;   // from the package manager's memory
    int32_t size = 0;
    int32_t dataBank = -1; // the data bank the slot holds
};

class CSoundMgr {
public:
    CSoundMgr();
    ~CSoundMgr();
    CSoundMgr(const CSoundMgr&) = delete;
    CSoundMgr& operator=(const CSoundMgr&) = delete;

    int32_t m_bInitialized = 0;
    OxAfsManager* m_pArchives[4] = {};
    float m_fBgmMasterRequested = 0.0f;
    float m_fBgmMasterApplied = 0.0f;
    float m_fJingleMasterRequested = 0.0f;
    float m_fJingleMasterApplied = 0.0f;
    float m_fBgmFactorRequested = 0.0f;
    float m_fBgmFactorApplied = 0.0f;
    float m_fJingleFactorRequested = 0.0f;
    float m_fJingleFactorApplied = 0.0f;
    int32_t m_iHandleReserved[16] = {};
    SeBankRecord m_SeBanks[16];
    float m_fSeBankVolume[16] = {};
    float m_fSeBankDefault[16] = {};
    SoundRequest m_LastRequest[16];
    int32_t m_iCurrentBGMPort = 0;
    int32_t m_iCurrentBGMId = -1;
    std::unordered_map<int32_t, SoundFilter*> m_Filters;
    int32_t m_iAutoHandle = 0;
    float m_fEntireApplied = 0.0f;
    float m_fEntireRequested = 0.0f;
    int32_t m_iBGMMode = 0;
    std::map<int32_t, float> m_StoredFade; // port -> fade-out frames, -1.0 none
};

// Null before SoundMgr_Init and after SoundMgr_Exit.
extern CSoundMgr* g_pSoundMgr;

// Creates the manager when there is none, then runs its set-up (again on each call: a repeated
// call first releases what the earlier one loaded).
void SoundMgr_Init();
// Releases the ports, archives and banks and destroys the manager.
void SoundMgr_Exit();
// Loads "bgm.afs" as partitions 0 and 1 and the language's voice archive as partition 3, waiting
// on the frame services for each.
void SoundMgr_LoadArchives();
// The volume bookkeeping (run by the frame services' timed step).
void SoundMgr_Update();
// Stops ports 2-4 (all five with `all`, which also forgets the current BGM id), every SE handle
// but 0 and 11, clears the reservations and restores the default bank volumes.
void SoundMgr_StopAll(int all);
// Registers the cue sheet of data bank `bank` ("data+" name ".bnk") in its slot: 1, or 0 with a
// message (no file, a read error, a bank whose chunk array, item, cue-sheet block or cue sheet
// does not lie in the file, a slot another bank holds). Nothing is registered on 0.
int SoundMgr_LoadSEBank(int bank);
// Frees the slot when `bank` holds it; 0.
int SoundMgr_UnloadSEBank(int bank);

// Music. Fade values are frames; 0 or less means none.
void SoundMgr_PlayBGM(int id, float fade_in, float fade_out);
void SoundMgr_StopBGM();
void SoundMgr_FadeOutBGM(float frames);
void SoundMgr_InterruptBGM(int id, float fade_in, float fade_out, float hold);
void SoundMgr_ResumeBGM(float fade_in);
void SoundMgr_SetBGMMode(int32_t mode);
int32_t SoundMgr_GetBGMMode(); // 0 without the manager
void SoundMgr_SetBGMVolume(float volume);
// A set stop flag also forgets the current BGM id when `port` is 0 or 1.
void SoundMgr_StreamAutoFadeStart(int32_t port, int32_t frames, float target, int stop);
int SoundMgr_IsStreamFading(int32_t port); // 0 without the manager
int SoundMgr_IsBGMPlaying();               // 0 without the manager
int32_t SoundMgr_GetCurrentBGM();          // the current BGM port; -1 without the manager
int32_t SoundMgr_GetReservedBGM();         // the current BGM id; -1 without the manager
float SoundMgr_RefreshBGMVolume();         // 0.0 without the manager
float SoundMgr_GetMovieVolume();           // 1.0; 0.0 without the manager
// Starts stream `id` on `port` in plain mode; -1 plays nothing.
void SoundMgr_StartStream(int32_t port, int id);

// Voices.
void SoundMgr_PlayVoice(int id);
void SoundMgr_StopVoice();
int SoundMgr_IsVoicePlaying(); // 0 without the manager

// Sound effects: id -1 plays nothing; a volume that is not finite counts as 0.
void SoundMgr_PlaySE(int id, float volume = 1.0f);
void SoundMgr_PlaySEWithParam(int id, int32_t parameter, float volume);
void SoundMgr_PlaySEOnHandle(int32_t handle, int id, float volume);
// With *handle -1: reserves a handle and plays on it, storing the handle (left -1 when all ten
// are taken or without the manager); a variable that holds a handle makes the call do nothing.
void SoundMgr_PlaySEWithHandle(int32_t* handle, int id, float volume);
// The lowest free handle of 1..10, now reserved; -1 when all ten are, or without the manager.
int32_t SoundMgr_AllocSEHandle();
void SoundMgr_ReleaseSEHandle(int32_t handle);
int SoundMgr_IsSEHandleReserved(int32_t handle);
int SoundMgr_IsSEHandlePlaying(int32_t handle);
int32_t SoundMgr_CountFreeSEHandles();
// When *handle holds a handle: stops it, releases it and sets the variable to -1.
void SoundMgr_StopSE(int32_t* handle);
void SoundMgr_StopSEHandle(int32_t handle);
void SoundMgr_StopAllSE();
// SE 0x70002 on handle 0 at volume 1.0.
void SoundMgr_PlayCreditSE();
// The handle the credit display plays its coin and credit cues on: 0, the default port.
int32_t SoundMgr_GetCreditSEHandle();
// The last request kept for a reserved handle 0..15; null outside that range or without the manager.
const SoundRequest* SoundMgr_GetLastRequest(int32_t handle);
// The current volume of slot 0..15.
void SoundMgr_SetSEBankVolume(float volume, int32_t slot);
void SoundMgr_ResetSEBankVolumes();
// The handle's player: its volume from the bank volume of `id` (and the part control for the
// first form, which only sets the volume: cue sheets here carry no control parameters).
void SoundMgr_SetSEPartControl(int32_t handle, int id, float value);
void SoundMgr_RefreshSEVolume(int32_t handle, int id);
// Filters: `count` 2 or more at most that many per `frames`, 1 one per `frames`, 0 or less none
// (counts above 1024 count as 1024). Answers the id.
int SoundMgr_SetSoundFilter(int id, int32_t frames, int32_t count);
void SoundMgr_ClearSoundFilter(int id);
// Clears the filters and re-creates the default ones; BGM mode 0.
void SoundMgr_Reset();

// The script-facing functions: nothing (or the value given) while the stage-script checker runs.
void SoundPlaySE(int id, float volume);
int32_t SoundPlaySEWithGetPlayHandle(int id, float volume);
bool SoundIsSEPortUsing(int32_t handle);
void SoundStopSE(int32_t handle);
void SoundStopAllSE();
void SoundPlayBGM(int id, float fade_in, float fade_out);
void SoundStopBGM(float frames);
void SoundPlayVoice(int id);
void SoundPlayJingle(int id);
void SoundStopJingle(float frames);
void SoundSetSEBankVolume(int32_t slot, float volume);
void SoundStreamAutoFadeStart(float frames, float target);
void SoundSetEntireVolume(float volume);
void SoundSetSoundFilter(int id, int32_t frames, int32_t count);
void SoundClearSoundFilter(int id);
