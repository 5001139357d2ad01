#include "sample_attract.h"

#include "app/data_bank_writer.h"
#include "sample_sprites.h"

namespace fsgen {

uint32_t AttractPictureColor(int32_t picture) {
    // Other multipliers and offsets than the sprite and screen strips', every channel distinct.
    const uint32_t k = static_cast<uint32_t>(picture) + 1;
    const uint32_t r = (k * 41u + 19u) & 0xFFu;
    const uint32_t g = (k * 83u + 61u) & 0xFFu;
    const uint32_t b = (k * 23u + 229u) & 0xFFu;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

AttractPlace AttractPicturePlace(int32_t picture) {
    // Screen-sprite units run from the top left corner of the 1080 x 1920 screen.
    if (picture >= kAtrDigit0 && picture < kAtrDigit0 + 10) {
        // The units digit; the demo moves the others to its left.
        return {900.0f, 1520.0f, 120, 160};
    }
    switch (picture) {
    case kAtrPanelBack: // above the digits' row: pictures of one depth do not overlap
        return {540.0f, 1340.0f, 1000, 160};
    case kAtrPanelLamp:
        return {100.0f, 1200.0f, 80, 80};
    case kAtrPanelLabel:
        return {540.0f, 1220.0f, 600, 60};
    case kAtrPanelShine:
        return {540.0f, 1660.0f, 1000, 30};
    case kAtrPanelFlash:
        return {980.0f, 1200.0f, 80, 80};
    case kAtrRoll:
        return {540.0f, static_cast<float>(kRollSheetHeight) / 2.0f, 600, kRollSheetHeight};
    case kAtrRollFrame:
        return {540.0f, 60.0f, 1080, 120};
    case kAtrRollEnd:
        return {540.0f, 960.0f, 500, 200};
    default:
        return {0.0f, 0.0f, 0, 0};
    }
}

namespace {

using Entry = std::pair<uint32_t, std::vector<unsigned char>>;

MotionSpec Still(int32_t picture) {
    const AttractPlace place = AttractPicturePlace(picture);
    MotionSpec motion;
    motion.frames = kAttractMotionFrames;
    motion.placed = true;
    motion.x = place.x;
    motion.y = place.y;
    motion.pictures = {picture};
    return motion;
}

Entry Scene(int32_t initial, const std::vector<MotionSpec>& motions) {
    const AttractPlace place = AttractPicturePlace(initial);
    return {DATABANK_TAG_ZCSC, PictureSceneOf(kAtrPictureCount, place.width, place.height, initial, motions)};
}

// A panel picture: motion 0 its entry, motion 1 its loop, both still.
Entry Panel(int32_t picture) { return Scene(picture, {Still(picture), Still(picture)}); }

// The bonus digit: motions 0 and 1 keep what the pose chose, motion 2 frame n shows figure n.
Entry Digit() {
    MotionSpec keep = Still(kAtrDigit0);
    keep.pictures.clear();
    MotionSpec figures = keep;
    figures.frames = 10;
    for (int32_t d = 0; d < 10; ++d) {
        figures.pictures.push_back(kAtrDigit0 + d);
    }
    return Scene(kAtrDigit0, {keep, keep, figures});
}

Entry Crops() { return {DATABANK_TAG_ZCCL, PictureStripCrops(kAtrPictureCount)}; }
Entry Texture() { return {DATABANK_TAG_ZDDM, PictureStripTexture(kAtrPictureCount, AttractPictureColor)}; }

SpriteEntries AttractEntries(int bank, int* last) {
    SpriteEntries entries;
    *last = -1;
    if (bank >= 69 && bank <= 74) {
        // The demo's panel players 0, 1 and 2 play entries 2, 4 and 0.
        entries[0] = Panel(kAtrPanelShine);
        entries[1] = Panel(kAtrPanelLamp);
        entries[2] = Panel(kAtrPanelBack);
        entries[3] = Digit();
        entries[4] = Panel(kAtrPanelLabel);
        entries[5] = Panel(kAtrPanelFlash);
        entries[6] = Crops();
        entries[7] = Texture();
        *last = 7;
    } else if (bank == 102) {
        entries[0] = Scene(kAtrRoll, {Still(kAtrRoll)});
        entries[1] = Scene(kAtrRollFrame, {Still(kAtrRollFrame)});
        entries[2] = Scene(kAtrRollEnd, {Still(kAtrRollEnd)});
        entries[3] = Crops();
        entries[4] = Texture();
        *last = 4;
    }
    return entries;
}

} // namespace

std::vector<unsigned char> AttractBankImage(int bank) {
    int last = -1;
    const SpriteEntries entries = AttractEntries(bank, &last);
    return last < 0 ? std::vector<unsigned char>() : WriteSpriteBank(entries, last);
}

std::vector<unsigned char> AttractEntryImage(int bank, int entry) {
    int last = -1;
    const SpriteEntries entries = AttractEntries(bank, &last);
    const auto it = entries.find(entry);
    return it != entries.end() ? it->second.second : std::vector<unsigned char>();
}

} // namespace fsgen
