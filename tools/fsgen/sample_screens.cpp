/*
 * Builds sample sprite banks from flat-coloured pictures that all sit in one strip. A bank number
 * is first reduced to the bank whose content it shares, then a table of entries is filled with
 * scenes, one crop table and one texture, and the result is either written as a whole bank or
 * picked apart for a single entry. Scenes, crops and texture are all built with the same picture
 * count, so a picture number has to mean the same strip cell in each of them. Places come from one
 * lookup, which the scene builders use for both position and size.
 */
#include "sample_screens.h"

#include "app/data_bank_writer.h"
#include "app/data_mgr.h"
#include "sample_sprites.h"

#include <cstring>

namespace fsgen {

namespace {

// The tickets-still-owed screen sits across the top of the screen, its frame whole on it
// (the screen sprites' origin is the top left corner).
constexpr float kOwedX = 540.0f;
// With places taken as centres, the 1000 by 500 frame spans x 40 to 1040 and y 50 to 550.
constexpr float kOwedY = 300.0f;

} // namespace

uint32_t ScreenPictureColor(int32_t picture) {
    // Odd multipliers keep every channel distinct below 256; the offsets keep clear of the
    // sprite strip's colours.
    const uint32_t k = static_cast<uint32_t>(picture) + 1;
    // Picture 0 gives k = 1, so r = 60, g = 230 and b = 230, or 0xFF3CE6E6. For picture 1 the
    // green sum is 259 and wraps to 3. The colours would repeat only after 256 pictures.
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
    case kScrOwedFrame:
        return {kOwedX, kOwedY, 1000, 500};
    case kScrOwedEmpty:
    case kScrOwedError:
    case kScrOwedPaying:
    case kScrOwedLimit:
        // The four message pictures share one place, 150 above the frame's centre, so switching
        // motion swaps the message without moving it.
        return {kOwedX, kOwedY - 150.0f, 600, 80};
    case kScrGameOverEnter:
    case kScrGameOverHold:
    case kScrGameOverLeave:
        return {0.0f, 0.0f, 800, 160};
    case kScrRankBoard:
        return {0.0f, 500.0f, 1400, 1300};
    case kScrRankFrame:
        return {0.0f, 500.0f, 1450, 1350};
    case kScrRankHighlightA:
    case kScrRankHighlightB:
        return {-100.0f, 0.0f, 900, 110};
    case kScrRankBackdrop:
        return {-350.0f, 0.0f, 200, 100};
    case kScrRankOwnPlace:
        return {-350.0f, 1300.0f, 200, 100};
    case kScrRankSeparator:
        return {-340.0f, 30.0f, 12, 12};
    default:
        // From here on pictures are matched as runs of consecutive numbers, which a case label
        // cannot express; the runs rely on the picture numbers staying contiguous.
        if (picture >= kScrRankMedal1 && picture < kScrRankMedal1 + 3) {
            return {-500.0f, 0.0f, 90, 90};
        }
        if (picture == kScrPanelBackdrop) {
            return {0.0f, 0.0f, 600, 300};
        }
        if (picture >= kScrPanelError && picture <= kScrPanelCountLayer) {
            return {0.0f, 0.0f, 200, 60};
        }
        if (picture == kScrPanelLabel) {
            return {-200.0f, 0.0f, 120, 40};
        }
        if (picture >= kScrHsPage0 && picture < kScrHsPage0 + 4) {
            return {0.0f, 0.0f, 1000, 300};
        }
        if (picture == kScrHsCharacter) {
            return {300.0f, 0.0f, 120, 120};
        }
        if (picture == kScrHsSeparator) {
            return {-215.0f, 20.0f, 12, 12};
        }
        if (picture >= kScrHsZone0 && picture < kScrHsZone0 + 3) {
            return {0.0f, -200.0f, 600, 80};
        }
        if (picture >= kScrRankTitle0 && picture < kScrRankTitle0 + 3) {
            return {0.0f, -120.0f, 700, 100};
        }
        // Pictures without a place of their own, such as digits and letters, get a 64 by 64 block
        // at the origin.
        return {0.0f, 0.0f, 64, 64};
    }
}

ScreenPlace OwedDigitPlace(int32_t player) {
    // Owed digits in the upper row, player 3 leftmost; paid digits below, player 4 rightmost.
    if (player < 4) {
        // The x step runs backwards: player 0 is at 480 + 120 = 600 and player 3 at 480.
        return {kOwedX - 60.0f + 40.0f * float(3 - player), kOwedY + 60.0f, 32, 48};
    }
    // Players 4 to 7 use the same columns, from 600 for player 4 down to 480 for player 7.
    return {kOwedX + 60.0f - 40.0f * float(player - 4), kOwedY - 40.0f, 32, 48};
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

// A scene whose motions each show one picture at its place.
Entry Motions(int32_t initial, const std::vector<int32_t>& pictures, int32_t frames) {
    // The scene has a single size, taken from the initial picture, while each motion takes only
    // its position from its own picture. Pictures grouped here should therefore have equal sizes.
    const ScreenPlace place = ScreenPicturePlace(initial);
    std::vector<MotionSpec> motions;
    // List order is motion order: motion n shows pictures[n], whatever the initial picture is.
    for (int32_t picture : pictures) {
        MotionSpec motion;
        motion.frames = frames;
        motion.placed = true;
        motion.x = ScreenPicturePlace(picture).x;
        motion.y = ScreenPicturePlace(picture).y;
        motion.pictures = {picture};
        motions.push_back(motion);
    }
    return {DATABANK_TAG_ZCSC, PictureSceneOf(kScrPictureCount, place.width, place.height, initial, motions)};
}

// A digit scene at `place`: frame n of motion 0 shows digit n.
Entry Digit(const ScreenPlace& place) {
    MotionSpec motion;
    motion.frames = 10;
    motion.placed = true;
    motion.x = place.x;
    motion.y = place.y;
    // One picture per frame over ten frames, so holding the motion at frame 7 shows digit 7.
    for (int32_t d = 0; d < 10; ++d) {
        motion.pictures.push_back(kScrDigit0 + d);
    }
    return {DATABANK_TAG_ZCSC, PictureSceneOf(kScrPictureCount, place.width, place.height, kScrDigit0, {motion})};
}

// A ranking-board element: motion 0 enters showing what a pose chose, motion 1 frame n shows
// pictures1[n], motion 2 frame n pictures2[n] (a still motion for an empty list).
Entry Selector(int32_t initial, const std::vector<int32_t>& pictures1, const std::vector<int32_t>& pictures2 = {}) {
    const ScreenPlace place = ScreenPicturePlace(initial);
    // No pictures are set for this motion, so it leaves the picture chosen before it in place.
    MotionSpec enter;
    enter.frames = kRankEntryFrames;
    enter.placed = true;
    enter.x = place.x;
    enter.y = place.y;
    std::vector<MotionSpec> motions = {enter};
    for (const std::vector<int32_t>* list : {&pictures1, &pictures2}) {
        // Copying the entry motion carries its place over, so that the element does not jump
        // between motions. Both lists are always visited, which keeps the scene at three motions
        // even when one list is empty.
        MotionSpec m = enter;
        // A list of 26 letters gives 26 frames, one for each letter; an empty list would give zero
        // frames, so it becomes a still motion of 30.
        m.frames = list->empty() ? 30 : int32_t(list->size());
        m.pictures = *list;
        motions.push_back(m);
    }
    return {DATABANK_TAG_ZCSC, PictureSceneOf(kScrPictureCount, place.width, place.height, initial, motions)};
}

// Run(10, 3) gives 10, 11, 12; a count of zero gives an empty list.
std::vector<int32_t> Run(int32_t first, int32_t count) {
    std::vector<int32_t> pictures;
    for (int32_t k = 0; k < count; ++k) {
        pictures.push_back(first + k);
    }
    return pictures;
}

bool EndsWith(const char* text, const char* suffix) {
    const size_t n = std::strlen(text);
    const size_t m = std::strlen(suffix);
    // The length test must come first, since text + n - m would point before the string when the
    // suffix is longer.
    return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

// The bank whose content a bank row holds: the language rows hold the English row's content.
int ContentBankOf(int bank) {
    // Numbers outside the table are handed back unchanged, before the name lookup can be asked for
    // them.
    if (bank < 0 || bank >= DATABANK_COUNT) {
        return bank;
    }
    const char* name = DataMgr_GetBankName(bank);
    if (EndsWith(name, "_tserror")) {
        return 54;
    }
    if (EndsWith(name, "_gameover")) {
        return 62;
    }
    if (EndsWith(name, "_ranking")) {
        return 95;
    }
    if (EndsWith(name, "_highscore")) {
        return 75;
    }
    if (EndsWith(name, "_tgerror")) {
        return 82;
    }
    // Banks without one of these suffixes keep their own number, which is how 5 and 6 reach their
    // cases in ScreenEntries.
    return bank;
}

Entry Crops() { return {DATABANK_TAG_ZCCL, PictureStripCrops(kScrPictureCount)}; }
Entry Texture() { return {DATABANK_TAG_ZDDM, PictureStripTexture(kScrPictureCount, ScreenPictureColor)}; }

} // namespace

namespace {

SpriteEntries ScreenEntries(int bank, int* lastOut) {
    SpriteEntries entries;
    // Stays at -1 for a bank without content here, which ScreenBankImage takes as the sign to
    // return nothing. Otherwise it must equal the highest index filled, and that is the texture's
    // in each case below.
    int last = -1;
    switch (ContentBankOf(bank)) {
    case 54:
        entries[0] = Picture(kScrOwedFrame, 30);
        // The scene starts on the paying picture, yet motion 0 shows the empty one; a caller
        // selects a message by motion number, not by the initial picture.
        entries[1] = Motions(kScrOwedPaying, {kScrOwedEmpty, kScrOwedError, kScrOwedPaying, kScrOwedLimit}, 30);
        for (int32_t j = 0; j < 8; ++j) {
            entries[2 + j] = Digit(OwedDigitPlace(j));
        }
        entries[10] = Crops();
        entries[11] = Texture();
        last = 11;
        break;
    case 62:
        // Entries 0 and 2 get identical scenes. Index 1 is left out of the map, so asking for that
        // entry alone yields an empty image.
        for (int e : {0, 2}) {
            entries[e] = Motions(kScrGameOverEnter, {kScrGameOverEnter, kScrGameOverHold, kScrGameOverLeave},
                                 kGameOverFrames);
        }
        entries[3] = Crops();
        entries[4] = Texture();
        last = 4;
        break;
    case 82:
        entries[0] = Picture(kScrPanelBackdrop, 30);
        // The digit's place is given outright, as the lookup by picture would answer 64 by 64
        // instead of 32 by 48.
        entries[1] = Digit(ScreenPlace{0.0f, 0.0f, 32, 48});
        entries[2] = Motions(kScrPanelError, {kScrPanelError, kScrPanelEmpty, kScrPanelCount}, 30);
        entries[3] = Motions(kScrPanelErrorLayer, {kScrPanelErrorLayer, kScrPanelEmptyLayer, kScrPanelCountLayer}, 30);
        entries[4] = Picture(kScrPanelLabel, 30);
        entries[5] = Crops();
        entries[6] = Texture();
        last = 6;
        break;
    case 75:
        entries[0] = Selector(kScrHsPage0, {}, Run(kScrHsPage0, 4));
        entries[1] = Selector(kScrHsCharacter, {}, {kScrHsCharacter});
        entries[2] = Selector(kScrLetterA, {}, Run(kScrLetterA, 26));
        entries[3] = Selector(kScrDigit0, {}, Run(kScrDigit0, 10));
        entries[4] = Selector(kScrHsSeparator, {}, {kScrHsSeparator});
        entries[5] = Selector(kScrDigit0, {}, Run(kScrDigit0, 10));
        // Unlike the other elements of this bank, the zone title picks its picture with motion 1,
        // and its motion 2 is the still one.
        entries[6] = Selector(kScrHsZone0, Run(kScrHsZone0, 3), {});
        entries[7] = Crops();
        entries[8] = Texture();
        last = 8;
        break;
    case 95:
        entries[0] = Picture(kScrRankBoard, kRankEntryFrames);
        entries[1] = Picture(kScrRankFrame, kRankEntryFrames);
        entries[2] = Picture(kScrRankHighlightA, kRankEntryFrames);
        entries[3] = Picture(kScrRankHighlightB, kRankEntryFrames);
        entries[4] = Selector(kScrRankBackdrop, {kScrRankBackdrop});
        entries[5] = Selector(kScrRankOwnPlace, {kScrRankOwnPlace});
        entries[6] = Selector(kScrLetterA, Run(kScrLetterA, 26));
        entries[7] = Selector(kScrLetterA, Run(kScrLetterA, 26));
        entries[8] = Selector(kScrDigit0, Run(kScrDigit0, 10));
        entries[9] = Picture(kScrRankSeparator, kRankEntryFrames);
        entries[10] = Selector(kScrDigit0, Run(kScrDigit0, 10));
        entries[11] = Picture(kScrRankSeparator, kRankEntryFrames);
        entries[12] = Selector(kScrDigit0, Run(kScrDigit0, 10));
        // The medals are picked with motion 2, so the empty first list is needed to keep motion 1
        // as a still placeholder.
        entries[13] = Selector(kScrRankMedal1, {}, Run(kScrRankMedal1, 3));
        entries[14] = Selector(kScrRankTitle0, Run(kScrRankTitle0, 3));
        entries[15] = Crops();
        entries[16] = Texture();
        last = 16;
        break;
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
        break;
    }
    *lastOut = last;
    return entries;
}

} // namespace

std::vector<unsigned char> ScreenBankImage(int bank) {
    int last = -1;
    const SpriteEntries entries = ScreenEntries(bank, &last);
    // The test is on last, not on the map, because last is also what tells the writer how far the
    // entry table reaches.
    return last < 0 ? std::vector<unsigned char>() : WriteSpriteBank(entries, last);
}

// Builds the bank's full set of entries and returns one payload without its tag. An unknown bank
// leaves the map empty, so it ends in the same empty result as an absent entry.
std::vector<unsigned char> ScreenEntryImage(int bank, int entry) {
    int last = -1;
    const SpriteEntries entries = ScreenEntries(bank, &last);
    const auto it = entries.find(entry);
    return it != entries.end() ? it->second.second : std::vector<unsigned char>();
}

} // namespace fsgen
