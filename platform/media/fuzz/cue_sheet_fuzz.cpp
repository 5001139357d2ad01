// Cue-sheet reading of arbitrary bytes, then one render of each cue read.
#include "platform/cue_kit.h"

#include <cstddef>
#include <cstdint>

// Plays the first cues of an accepted sheet together on one player and mixes a single block, so
// the renderer works on whatever offsets, loops and waveforms the reader let through.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string message;
    plat::CueSheet* sheet = plat::cue_ReadSheet(data, size, &message);
    if (sheet == nullptr) {
        return 0;
    }
    plat::CueRenderer* renderer = plat::cue_CreateRenderer(plat::kCueRate, plat::kCueBlockFrames, 8, 2);
    plat::CueObject* object = plat::cue_CreateObject(renderer, "fuzz");
    plat::CuePlayer* player = plat::cue_CreatePlayer(object);
    float out[plat::kCueBlockFrames * plat::kCueOutputChannels];
    // Each start adds a voice while earlier ones play on, so eight cues fill the renderer's eight
    // voices.
    for (int32_t i = 0; i < plat::cue_SheetCueCount(sheet) && i < 8; ++i) {
        plat::cue_SetCue(player, sheet, i);
        // 1200 cents is one octave up, twice the normal rate.
        plat::cue_SetPitch(player, 1200.0f);
        plat::cue_Start(player);
    }
    plat::cue_Render(renderer, out, plat::kCueBlockFrames);
    plat::cue_DestroyObject(object);
    plat::cue_DestroyRenderer(renderer);
    plat::cue_DestroySheet(sheet);
    return 0;
}
