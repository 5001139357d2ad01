// A sound recording image in both replay players, every frame played through the sound manager.
#include "sound/play_rec_snd.h"
#include "sound/sound_mgr.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (SoundMgr_Init(), true);
    (void)ready;
    CSEPlayRecSnd effects;
    CVoicePlayRecSnd music;
    for (CPlayRecSndBase* player :
         {static_cast<CPlayRecSndBase*>(&effects), static_cast<CPlayRecSndBase*>(&music)}) {
        if (player->SetImage(data, size) == 0) {
            continue;
        }
        for (int32_t frame = 0; frame <= player->m_iLastFrame && frame < 256; ++frame) {
            player->PlayFrame(frame);
        }
    }
    return 0;
}
