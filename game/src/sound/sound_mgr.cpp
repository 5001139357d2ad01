#include "sound/sound_mgr.h"

#include "app/mode_ctrl.h"
#include "cabinet/backup_mgr.h"

CSoundMgr* g_pSoundMgr = nullptr;

void SoundMgr_Init() {
    if (g_pSoundMgr == nullptr) {
        g_pSoundMgr = new CSoundMgr();
    }
    CSoundMgr* mgr = g_pSoundMgr;
    ++mgr->setup_count;
    for (int i = 0; i < 16; ++i) {
        mgr->handleReserved[i] = 0;
        mgr->seBankCueSheet[i] = 0;
        mgr->seBankVolume[i] = i == 7 ? 0.69f : 1.0f;
    }
    mgr->currentBGMId = -1;
    mgr->autoHandle = 13;
    mgr->entireVolume = 1.8f;
}

void SoundMgr_Exit() {
    delete g_pSoundMgr;
    g_pSoundMgr = nullptr;
}

void SoundMgr_LoadArchives() {
    if (g_pSoundMgr != nullptr) {
        g_pSoundMgr->archives_loaded = 1;
    }
}

void SoundMgr_Update() {}

void SoundMgr_StopAll(int /*all*/) {}

int SoundMgr_LoadSEBank(int /*bank*/) {
    return 0;
}

int SoundMgr_UnloadSEBank(int /*bank*/) {
    return 0;
}

void SoundMgr_PlayBGM(int id) {
    if (g_pSoundMgr == nullptr || id == -1) {
        return;
    }
    g_pSoundMgr->currentBGMId = id;
    g_pSoundMgr->bgmPlaying = 1;
    ++g_pSoundMgr->bgmPlayCount;
}

void SoundMgr_StopBGM() {
    if (g_pSoundMgr == nullptr) {
        return;
    }
    g_pSoundMgr->currentBGMId = -1;
    g_pSoundMgr->bgmPlaying = 0;
    ++g_pSoundMgr->bgmStopCount;
}

void SoundMgr_FadeOutBGM(int32_t frames) {
    if (g_pSoundMgr == nullptr) {
        return;
    }
    g_pSoundMgr->bgmFadeOutFrames = frames;
    ++g_pSoundMgr->bgmFadeOutCount;
    g_pSoundMgr->currentBGMId = -1;
    g_pSoundMgr->bgmPlaying = 0;
}

namespace {

bool IsHandle(int32_t handle) { return handle >= 0 && handle < 16; }

float SeAttractFactor() {
    if (ModeCtrl_IsGameOrStaffRoll()) {
        return 1.0f;
    }
    static const float kFactors[5] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    const int32_t level = BackupMgr_GetAttractVolume();
    return level >= 0 && level < 5 ? kFactors[level] : 1.0f;
}

void PlayOnHandle(int32_t handle, int cue, int32_t parameter, float volume) {
    CSoundMgr* mgr = g_pSoundMgr;
    if (mgr == nullptr || cue == -1) {
        return;
    }
    if (handle == -1) {
        handle = mgr->autoHandle;
        mgr->autoHandle = handle + 1 >= 16 ? 13 : handle + 1;
    }
    if (!IsHandle(handle)) {
        return;
    }
    const int32_t slot = (cue >> 16) & 0xF;
    float level = mgr->seBankVolume[slot] * volume * mgr->entireVolume;
    if (cue != 0x70000 && cue != 0x70001 && cue != 0x70002) {
        level *= SeAttractFactor();
    }
    SoundRequest request;
    request.handle = handle;
    request.cueSheetId = (cue >> 16) < 16 ? mgr->seBankCueSheet[slot] : 0;
    request.cueIndex = cue & 0xFFFF;
    request.volume = level;
    request.parameter = parameter;
    if (mgr->handleReserved[handle] != 0) {
        mgr->lastRequest[handle] = request;
    }
    QeSePackage_Play(request);
}

} // namespace

void SoundMgr_PlaySE(int cue, float volume) { PlayOnHandle(-1, cue, 0, volume); }

void SoundMgr_PlaySEWithParam(int cue, int32_t parameter, float volume) { PlayOnHandle(-1, cue, parameter, volume); }

void SoundMgr_PlaySEOnHandle(int32_t handle, int cue, float volume) { PlayOnHandle(handle, cue, 0, volume); }

void SoundMgr_PlaySEWithHandle(int32_t* handle, int cue, float volume) {
    if (handle == nullptr || *handle != -1) {
        return;
    }
    *handle = SoundMgr_AllocSEHandle();
    if (*handle > 0) {
        PlayOnHandle(*handle, cue, 0, volume);
    }
}

int32_t SoundMgr_AllocSEHandle() {
    if (g_pSoundMgr == nullptr) {
        return 0;
    }
    for (int32_t h = 1; h <= 10; ++h) {
        if (g_pSoundMgr->handleReserved[h] == 0) {
            g_pSoundMgr->handleReserved[h] = 1;
            return h;
        }
    }
    return -1;
}

void SoundMgr_ReleaseSEHandle(int32_t handle) {
    if (g_pSoundMgr != nullptr && IsHandle(handle)) {
        g_pSoundMgr->handleReserved[handle] = 0;
    }
}

int SoundMgr_IsSEHandleReserved(int32_t handle) {
    return g_pSoundMgr != nullptr && IsHandle(handle) && g_pSoundMgr->handleReserved[handle] != 0 ? 1 : 0;
}

void SoundMgr_StopSE(int32_t* handle) {
    if (g_pSoundMgr == nullptr || handle == nullptr || !IsHandle(*handle)) {
        return;
    }
    QeSePackage_Stop(*handle);
    SoundMgr_ReleaseSEHandle(*handle);
    *handle = -1;
}

void SoundMgr_StopSEHandle(int32_t handle) {
    if (g_pSoundMgr == nullptr || !IsHandle(handle)) {
        return;
    }
    g_pSoundMgr->stoppedSEHandles.push_back(handle);
    QeSePackage_Stop(handle);
}

void SoundMgr_SetSEBankVolume(int32_t bank, float volume) {
    if (g_pSoundMgr != nullptr && bank >= 0 && bank < 16) {
        g_pSoundMgr->seBankVolume[bank] = volume;
    }
}

void SoundMgr_PlayVoice(int cue) {
    if (g_pSoundMgr != nullptr) {
        g_pSoundMgr->voiceRequests.push_back(cue);
    }
}

int SoundMgr_IsVoicePlaying() { return g_pSoundMgr != nullptr && g_pSoundMgr->voicePlaying != 0 ? 1 : 0; }

void SoundMgr_PlayCreditSE() { PlayOnHandle(0, 0x70002, 0, 1.0f); }

int32_t SoundMgr_GetCreditSEHandle() { return 0; }

const SoundRequest* SoundMgr_GetLastRequest(int32_t handle) {
    if (g_pSoundMgr == nullptr || !IsHandle(handle)) {
        return nullptr;
    }
    return &g_pSoundMgr->lastRequest[handle];
}

void SoundMgr_StreamAutoFadeStart(int32_t port, int32_t frames, float target, int stop) {
    CSoundMgr* mgr = g_pSoundMgr;
    if (mgr == nullptr) {
        return;
    }
    mgr->fadePort = port;
    mgr->fadeFrames = frames;
    mgr->fadeTarget = target;
    mgr->fadeStop = stop;
    if (stop != 0) {
        mgr->currentBGMId = -1;
    }
}

int32_t SoundMgr_GetCurrentBGM() { return g_pSoundMgr != nullptr ? 0 : -1; }

int SoundMgr_IsBGMPlaying() { return g_pSoundMgr != nullptr && g_pSoundMgr->bgmPlaying != 0 ? 1 : 0; }

float SoundMgr_RefreshBGMVolume() { return g_pSoundMgr != nullptr ? g_pSoundMgr->bgmVolume : 0.0f; }
