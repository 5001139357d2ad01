#include "sample_endgame.h"

#include "app/data_bank_writer.h"

#include <utility>
#include <vector>

namespace fsgen {

uint32_t EndGamePictureColor(int32_t picture) {
    // Odd multipliers keep every channel distinct for indices below 256.
    const uint32_t k = static_cast<uint32_t>(picture) + 1;
    const uint32_t r = (k * 53u + 30u) & 0xFFu;
    const uint32_t g = (k * 97u + 60u) & 0xFFu;
    const uint32_t b = (k * 29u + 200u) & 0xFFu;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

namespace {

using Entry = std::pair<uint32_t, std::vector<unsigned char>>;

// A motion of `frames` frames at (x, y), showing `pictures` (none: the picture stays).
MotionSpec At(float x, float y, int32_t frames, std::vector<int32_t> pictures = {}) {
    MotionSpec m;
    m.frames = frames;
    m.placed = true;
    m.x = x;
    m.y = y;
    m.pictures = std::move(pictures);
    return m;
}

std::vector<int32_t> Run(int32_t first, int32_t count) {
    std::vector<int32_t> pictures;
    for (int32_t k = 0; k < count; ++k) pictures.push_back(first + k);
    return pictures;
}

Entry Scene(int32_t width, int32_t height, int32_t initial, const std::vector<MotionSpec>& motions) {
    return {DATABANK_TAG_ZCSC, PictureSceneOf(kEgPictureCount, width, height, initial, motions)};
}
Entry Crops() { return {DATABANK_TAG_ZCCL, PictureStripCrops(kEgPictureCount)}; }
Entry Texture() { return {DATABANK_TAG_ZDDM, PictureStripTexture(kEgPictureCount, EndGamePictureColor)}; }

// A picture that enters and leaves in `frames` each.
Entry Panel(float x, float y, int32_t w, int32_t h, int32_t picture, int32_t frames = 20) {
    return Scene(w, h, picture, {At(x, y, frames, {picture}), At(x, y, frames, {picture})});
}

// A figure cell: enters (0) and leaves (1) keeping its figure; motion 2 frame k shows picture
// first + k.
Entry Figure(float x, float y, int32_t w, int32_t h, int32_t first, int32_t count, int32_t frames = 10) {
    return Scene(w, h, first, {At(x, y, frames), At(x, y, frames), At(x, y, count, Run(first, count))});
}

} // namespace

void AddEndGameEntries(SpriteEntries& entries, int* last) {
    auto use = [&](int entry, Entry content) {
        entries[entry] = std::move(content);
        if (entry > *last) *last = entry;
    };
    // Jackpot: the panel and its top layer enter (0) and leave (1); a digit enters (0), picks its
    // figure by motion 1's frame and leaves (2).
    use(35, Panel(540, 960, 1000, 420, kEgJackpotPanel));
    use(36, Scene(160, 220, kEgDigit0, {At(840, 1000, 20), At(840, 1000, 10, Run(kEgDigit0, 10)), At(840, 1000, 20)}));
    use(37, Panel(540, 760, 700, 100, kEgJackpotTop));
    use(77, Crops());
    use(87, Texture());

    // Result banner: enters (0), leaves (1), motion 2 picks the verdict; the star loops; the place
    // shows the medals (0-2), the badge's entry (3), the badge of place p at motion 4 frame p and
    // its leaving (5); the place digits and the suffix pick by motion 2.
    use(38, Scene(840, 180, kEgVerdict0, {At(540, 300, 20), At(540, 300, 20), At(540, 300, 10, Run(kEgVerdict0, 10))}));
    use(39, Scene(300, 30, kEgStar, {At(540, 640, 30, {kEgStar})}));
    {
        std::vector<int32_t> badges;
        for (int32_t p = 0; p < 10; ++p) badges.push_back(kEgBadge4 + (p < 4 ? 0 : p - 4));
        use(40, Scene(220, 220, kEgMedal1,
                      {At(540, 500, 20, {kEgMedal1}), At(540, 500, 20, {kEgMedal1 + 1}), At(540, 500, 20, {kEgMedal1 + 2}),
                       At(540, 500, 20), At(540, 500, 10, badges), At(540, 500, 20)}));
    }
    use(41, Figure(548, 500, 40, 56, kEgDigit0, 10, 20));
    use(42, Figure(500, 500, 40, 56, kEgDigit0, 10, 20));
    use(43, Figure(600, 500, 40, 56, kEgSuffix0, 4, 20));
    use(78, Crops());
    use(88, Texture());

    // Payout: the frame enters (0, past frame 15) and leaves (1); the base; the flash; the count
    // digits (0 the bar's animation, 1 the figure by frame); the label (0 and 1 the bar's
    // animations, 2 singular or plural); the title enters and leaves; the roller digit (0 the roll
    // position over 24 frames, 1 the stop past frame 20, 2 the figure by frame).
    use(44, Panel(540, 1000, 960, 560, kEgPayFrame, 30));
    use(45, Scene(10, 10, kEgPayBase, {At(540, 1000, 1, {kEgPayBase})}));
    use(46, Scene(960, 16, kEgPayFlash, {At(540, 730, 30, {kEgPayFlash})}));
    use(47, Scene(60, 80, kEgDigit0, {At(860, 1280, 30), At(860, 1280, 10, Run(kEgDigit0, 10))}));
    use(48, Scene(320, 60, kEgLabelOne,
                  {At(540, 1180, 30), At(540, 1180, 30), At(540, 1180, 2, {kEgLabelOne, kEgLabelMany})}));
    use(49, Panel(540, 780, 600, 80, kEgPayTitle, 30));
    use(50, Scene(160, 160, kEgDigit0, {At(900, 1000, 25), At(900, 1000, 30), At(900, 1000, 10, Run(kEgDigit0, 10))}));
    use(79, Crops());
    use(89, Texture());

    // Result tally: two panel parts; the digit groups (score 53, hundredths 54, seconds 55, rings
    // 56) enter (0) and leave (1) keeping their figure, motion 2 picks figures 0-9 and 10 the
    // dash; the stamps, frame and separator enter and leave; the runner and the zone pick their
    // picture by motion 2; the rank letters are motions 0-4, 5 leaves; the rank effect.
    use(51, Panel(540, 760, 960, 760, kEgTallyPanel));
    use(52, Panel(540, 980, 880, 300, kEgTallyPanel2));
    use(53, Figure(860, 1040, 40, 56, kEgDigit0, 11));
    use(54, Figure(860, 960, 40, 56, kEgDigit0, 11));
    use(55, Figure(860, 960, 40, 56, kEgDigit0, 11));
    use(56, Figure(860, 880, 40, 56, kEgDigit0, 11));
    use(57, Panel(780, 960, 300, 56, kEgNoTime));
    use(59, Figure(780, 520, 200, 200, kEgChar0, 10, 20));
    use(60, Panel(730, 1040, 8, 40, kEgSeparator, 10));
    use(61, Panel(780, 920, 400, 8, kEgTimeFrame, 10));
    use(62, Figure(300, 520, 240, 160, kEgZone0, 6, 20));
    {
        std::vector<MotionSpec> ranks;
        for (int32_t r = 0; r < 5; ++r) ranks.push_back(At(540, 1180, 20, {kEgRank0 + r}));
        ranks.push_back(At(540, 1180, 20));
        use(63, Scene(180, 180, kEgRank0, ranks));
    }
    use(64, Panel(540, 1300, 320, 24, kEgRankEffect));
    use(80, Crops());
    use(90, Texture());
}

SpriteEntries EndGameBankEntries(int bank, int* last) {
    SpriteEntries entries;
    if (bank == 88) {
        // Three burst layers, one 40-frame burst each.
        const int32_t sides[3] = {240, 160, 80};
        for (int32_t k = 0; k < 3; ++k) {
            entries[k] = Scene(sides[k], sides[k], kEgBurst0 + k, {At(0, 0, 40, {kEgBurst0 + k})});
        }
        entries[3] = Crops();
        entries[4] = Texture();
        *last = 4;
    } else if (bank == 101) {
        // The bar enters (0), leaves (1), fills by frame (2, tenths over frames 0-100) and plays
        // the goal (3); the face enters (0), leaves (1), rides (2) and picks the runner (3).
        std::vector<int32_t> fill;
        for (int32_t f = 0; f <= 100; ++f) fill.push_back(kEgBarFill0 + f / 10);
        entries[0] = Scene(925, 40, kEgBarFill0,
                           {At(540, 320, 20), At(540, 320, 20), At(540, 320, 101, fill), At(540, 320, 30, {kEgBarGoal})});
        entries[1] = Scene(64, 64, kEgFace0, {At(0, 0, 20), At(0, 0, 20), At(0, 0, 30), At(0, 0, 10, Run(kEgFace0, 10))});
        entries[2] = Crops();
        entries[3] = Texture();
        *last = 3;
    }
    return entries;
}

} // namespace fsgen
