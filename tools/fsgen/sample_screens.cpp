#include "sample_screens.h"

#include "app/data_bank_writer.h"
#include "sample_sprites.h"

namespace fsgen {

uint32_t ScreenPictureColor(int32_t picture) {
    // Odd multipliers keep every channel distinct below 256; the offsets keep clear of the
    // sprite strip's colours.
    const uint32_t k = static_cast<uint32_t>(picture) + 1;
    const uint32_t r = (k * 53u + 7u) & 0xFFu;
    const uint32_t g = (k * 29u + 201u) & 0xFFu;
    const uint32_t b = (k * 97u + 133u) & 0xFFu;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

ScreenPlace ScreenPicturePlace(int32_t picture) {
    switch (picture) {
    case kScrLogo:
        return {0.0f, 0.0f, 512, 256};
    case kScrTitleBack:
        return {0.0f, 0.0f, 1200, 600};
    case kScrTitleMiddle:
        return {100.0f, 50.0f, 800, 400};
    case kScrTitleFront:
        return {200.0f, 100.0f, 400, 200};
    default:
        return {0.0f, 0.0f, 64, 64};
    }
}

namespace {

using Entry = std::pair<uint32_t, std::vector<unsigned char>>;

// A still picture at its design place, one motion of `frames` frames.
Entry Picture(int32_t picture, int32_t frames) {
    const ScreenPlace place = ScreenPicturePlace(picture);
    MotionSpec motion;
    motion.frames = frames;
    motion.placed = true;
    motion.x = place.x;
    motion.y = place.y;
    motion.pictures = {picture};
    return {DATABANK_TAG_ZCSC, PictureSceneOf(kScrPictureCount, place.width, place.height, picture, {motion})};
}

Entry Crops() { return {DATABANK_TAG_ZCCL, PictureStripCrops(kScrPictureCount)}; }
Entry Texture() { return {DATABANK_TAG_ZDDM, PictureStripTexture(kScrPictureCount, ScreenPictureColor)}; }

} // namespace

std::vector<unsigned char> ScreenBankImage(int bank) {
    SpriteEntries entries;
    int last = -1;
    switch (bank) {
    case 5:
        entries[0] = Picture(kScrLogo, kLogoFrames);
        entries[1] = Crops();
        entries[2] = Texture();
        last = 2;
        break;
    case 6:
        entries[0] = Picture(kScrTitleBack, kTitleLayerFrames);
        entries[1] = Picture(kScrTitleMiddle, kTitleLayerFrames);
        entries[2] = Picture(kScrTitleFront, kTitleLayerFrames);
        entries[3] = Crops();
        entries[4] = Texture();
        last = 4;
        break;
    default:
        return {};
    }
    return WriteSpriteBank(entries, last);
}

} // namespace fsgen
