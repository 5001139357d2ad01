// The sample banks of the attract runs: the demo overlay (bank 69 "EN_demo" and its language rows
// 70 to 74) and the staff roll (bank 102 "staffroll"). Every picture is a flat colour block of
// their own strip at a fixed design position, named in the table below, so a read-back tells which
// picture is shown and where.
#pragma once

#include <cstdint>
#include <vector>

namespace fsgen {

enum AttractPicture : int32_t {
    kAtrDigit0 = 0,     // the bonus figures 0 to 9 are kAtrDigit0 + d
    kAtrPanelBack = 10, // demo panel scene entry 2 (the demo's panel player 0): the backdrop
    kAtrPanelLamp,      // entry 1
    kAtrPanelLabel,     // entry 4 (panel player 1): the bonus caption
    kAtrPanelShine,     // entry 0 (panel player 2): the bonus frame
    kAtrPanelFlash,     // entry 5
    kAtrRoll,           // the staff roll's sheet (entry 0)
    kAtrRollFrame,      // its frame (entry 1)
    kAtrRollEnd,        // its closing picture (entry 2)
    kAtrPictureCount
};

// 0xAARRGGBB of an attract picture, all opaque, all different and different from the sprite and
// screen pictures' colours.
uint32_t AttractPictureColor(int32_t picture);

// Where an attract picture sits: centre (x, y) in the screen-sprite environment's units and size.
struct AttractPlace {
    float x, y;
    int32_t width, height;
};
AttractPlace AttractPicturePlace(int32_t picture);

// The staff roll's sheet is taller than its run of 7100 units; its top edge starts at the
// screen's top, the frame lies along the top and the end picture shows in the middle.
constexpr int32_t kRollSheetHeight = 7400;

// Frames of every demo panel motion and of the staff roll's end motion.
constexpr int32_t kAttractMotionFrames = 30;

// The bank image (".bnk") of bank 69 to 74 or 102; empty for any other bank.
std::vector<unsigned char> AttractBankImage(int bank);
// The payload of one entry of such a bank; empty for an entry without content.
std::vector<unsigned char> AttractEntryImage(int bank, int entry);

} // namespace fsgen
