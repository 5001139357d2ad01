#include "sound/sound_mgr.h"

CSoundMgr* g_pSoundMgr = nullptr;

void SoundMgr_Init() {
    if (g_pSoundMgr == nullptr) {
        g_pSoundMgr = new CSoundMgr();
    }
    ++g_pSoundMgr->setup_count;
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

void SoundMgr_PlayBGM(int) {}

void SoundMgr_PlaySE(int, float) {}
