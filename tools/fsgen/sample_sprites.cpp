#include "sample_sprites.h"

#include "sample_endgame.h"
#include "sample_game_screens.h"

#include "app/data_bank_writer.h"
#include "platform/gfx.h"
#include "platform/gfx_image.h"
#include "utility/tessaly/ts_writer.h"
#include "zerith/ze_texture_file.h"

#include <cstdio>
#include <functional>
#include <map>

namespace fsgen {

using namespace Tessaly;

uint32_t SpritePictureColor(int32_t picture) {
    if (picture == kPicFadeBlack) {
        return 0xFF000000u;
    }
    // Distinct bytes per channel for every index below 256.
    const uint32_t k = static_cast<uint32_t>(picture) + 1;
    const uint32_t r = (k * 37u + 20u) & 0xFFu;
    const uint32_t g = (k * 73u + 90u) & 0xFFu;
    const uint32_t b = (k * 151u + 40u) & 0xFFu;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

uint32_t HudPictureColor(int32_t picture) {
    return picture == kHudWhite ? 0xFFFFFFFFu : SpritePictureColor(200 + picture);
}

namespace {

constexpr int32_t kCropList = 0;

} // namespace

std::vector<unsigned char> SpriteStripTexture() { return PictureStripTexture(kPicCount, SpritePictureColor); }

std::vector<unsigned char> PictureStripTexture(int32_t count, uint32_t (*color)(int32_t)) {
    const uint32_t width = kSpriteCellSide * uint32_t(count);
    const uint32_t height = kSpriteCellSide;
    std::vector<uint32_t> texels(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            texels[size_t(y) * width + x] = color(int32_t(x / kSpriteCellSide));
        }
    }
    plat::GfxImagePixelFormat pixel{};
    std::vector<uint8_t> image;
    const char* reason = nullptr;
    if (!plat::GfxImagePixelFormatOf(plat::kGfxFmtA8R8G8B8, &pixel) ||
        !plat::GfxDdsWrite(width, height, 1, pixel, texels.data(), texels.size() * 4, &image, &reason)) {
        std::fprintf(stderr, "fsgen: the sprite strip: %s\n", reason ? reason : "no pixel format");
        return {};
    }
    const ZeTextureImageRef images[] = {{image.data(), image.size()}};
    const char* const names[] = {"sprites.dds"};
    return ZeWriteDdmContainer(images, names, 1);
}

std::vector<unsigned char> SpriteStripCrops() { return PictureStripCrops(kPicCount); }

std::vector<unsigned char> PictureStripCrops(int32_t count) {
    CTexCrops crops;
    std::vector<CRect> rects;
    const float width = float(kSpriteCellSide * uint32_t(count));
    for (int32_t k = 0; k < count; ++k) {
        const float left = (float(k * int32_t(kSpriteCellSide)) + 1.0f) / width;
        const float right = (float((k + 1) * int32_t(kSpriteCellSide)) - 1.0f) / width;
        rects.push_back(CRect{left, 0.25f, right, 0.75f});
    }
    AddCropList(crops, kCropList, "sprites", rects);
    return WriteTexCrops(crops);
}

std::vector<unsigned char> PictureScene(int32_t width, int32_t height, int32_t initial,
                                        const std::vector<MotionSpec>& motions) {
    return PictureSceneOf(kPicCount, width, height, initial, motions);
}

std::vector<unsigned char> PictureSceneOf(int32_t pictureCount, int32_t width, int32_t height, int32_t initial,
                                          const std::vector<MotionSpec>& motions) {
    CScene scene;
    CFamily& family = *scene.GetFamily(scene.AddFamily());
    CCast cast;
    cast.id = 1;
    cast.faceId = 1;
    cast.flags = kCastRelativePosition | kCastInheritRotation | kCastInheritScale | kCastInheritColor |
                 kCastInheritVisibility;
    cast.pivotX = float(width) / 2.0f;
    cast.pivotY = float(height) / 2.0f;
    AddCast(family, cast);
    // Pattern k names picture k.
    const int32_t face = AddQuadFace(family, 1, width, height, {});
    CFace& f = *family.GetFaceList().GetFace(face);
    for (int32_t k = 0; k < pictureCount; ++k) {
        f.patterns.Append(CPattern{kCropList, k});
    }
    f.initialCropList = kCropList;
    f.initialCrop = initial;
    for (const MotionSpec& spec : motions) {
        CAnimBank& bank = *scene.GetAnimBank(scene.AddAnimBank(spec.frames));
        CMotion& motion = AddMotion(bank, 1);
        if (spec.placed) {
            motion.x.AddKey(0, spec.x);
            motion.y.AddKey(0, spec.y);
        }
        if (spec.pictures.size() == 1) {
            motion.pattern.AddKey(0, spec.pictures[0], kKeyStep);
        } else {
            for (size_t k = 0; k < spec.pictures.size(); ++k) {
                motion.pattern.AddKey(int32_t(k), spec.pictures[k], kKeyStep);
            }
        }
        if (spec.fadeFrom >= 0) {
            motion.color.AddKey(0, CColor{255, 255, 255, uint8_t(spec.fadeFrom)});
            motion.color.AddKey(spec.frames, CColor{255, 255, 255, uint8_t(spec.fadeTo)});
        }
    }
    return WriteScene(scene);
}

namespace {

MotionSpec Still(int32_t frames = 30) {
    MotionSpec m;
    m.frames = frames;
    return m;
}

MotionSpec Showing(std::vector<int32_t> pictures, int32_t frames = 30) {
    MotionSpec m;
    m.frames = frames;
    m.pictures = std::move(pictures);
    return m;
}

std::vector<int32_t> Digits() {
    std::vector<int32_t> digits;
    for (int32_t d = 0; d < 10; ++d) {
        digits.push_back(kPicDigit0 + d);
    }
    return digits;
}

// Where the credit poses 0 to 7 put a label (layout 1; layout 2 sides 0, 1; in-game sides 0, 1;
// the popup).
const float kPoseX[8] = {0, 0, 0, -300, -300, 300, 300, 0};

// A credit-bank scene showing `picture`: poses 0 to 7 place it (cell `cell` of a number 28 to the
// right), 8 is the running animation over 90 frames; `extra` gives motions from 9 on.
std::vector<unsigned char> CreditScene(int32_t picture, int32_t cell, const std::vector<MotionSpec>& extra) {
    std::vector<MotionSpec> motions;
    for (int32_t p = 0; p < 8; ++p) {
        MotionSpec m = Showing({picture}, 30);
        m.placed = true;
        m.x = kPoseX[p] + 28.0f * float(cell);
        m.y = 0.0f;
        motions.push_back(m);
    }
    motions.push_back(Showing({picture}, 90));
    motions.insert(motions.end(), extra.begin(), extra.end());
    return PictureScene(24, 32, picture, motions);
}

std::vector<unsigned char> CreditLabel(int32_t picture) { return CreditScene(picture, 0, {Showing({picture}, 90)}); }

// A coin-rate label: motion 9 shows it once, motions rate + 7 (rates 2 to 9) the price.
std::vector<unsigned char> CoinRateLabel() {
    std::vector<MotionSpec> extra;
    for (int32_t rate = 2; rate <= 9; ++rate) {
        extra.push_back(Showing({kPicCoinRate2 + rate - 2}, 90));
    }
    return CreditScene(kPicCoinRate2, 0, extra);
}

// Digit cell j: motions 8 + d show digit d, 18 a blank, 19 "/".
std::vector<unsigned char> DigitCell(int32_t j) {
    std::vector<MotionSpec> motions;
    for (int32_t p = 0; p < 8; ++p) {
        MotionSpec m = Showing({kPicBlank}, 30);
        m.placed = true;
        m.x = kPoseX[p] + 28.0f * float(j);
        motions.push_back(m);
    }
    for (int32_t d = 0; d < 10; ++d) {
        motions.push_back(Showing({kPicDigit0 + d}, 90));
    }
    motions.push_back(Showing({kPicBlank}, 90));
    motions.push_back(Showing({kPicSlash}, 90));
    return PictureScene(24, 32, kPicBlank, motions);
}

// An info scene: motion 0 enters, 1 leaves, 2 and 3 pick from their lists by frame (a still
// motion for an empty list), 4 holds, 5 leaves again.
std::vector<unsigned char> InfoScene(int32_t initial, std::vector<int32_t> two, std::vector<int32_t> three,
                                     int32_t width = 320, int32_t height = 96) {
    std::vector<MotionSpec> motions = {Still(30), Still(30)};
    motions.push_back(two.empty() ? Still(30) : Showing(two, 60));
    motions.push_back(three.empty() ? Still(30) : Showing(three, 60));
    motions.push_back(Still(30));
    motions.push_back(Still(30));
    return PictureScene(width, height, initial, motions);
}

// A stage caption: motions 0 to 4 name stages 2 to 6, motion 5 leaves.
std::vector<unsigned char> StageCaption() {
    std::vector<MotionSpec> motions;
    for (int32_t s = 0; s < 5; ++s) {
        motions.push_back(Showing({kPicStage2 + s}, 30));
    }
    motions.push_back(Still(30));
    return PictureScene(160, 48, kPicStage2, motions);
}

using Entries = SpriteEntries;

} // namespace

std::vector<unsigned char> WriteSpriteBank(const SpriteEntries& entries, int last) {
    DataBankWriter writer;
    static const unsigned char kEmpty[16] = {};
    for (int i = 0; i <= last; ++i) {
        const auto it = entries.find(i);
        const bool ok = it == entries.end() ? writer.AddFile(0, DATABANK_TAG_ZCCL, kEmpty, sizeof kEmpty)
                                            : writer.AddFile(0, it->second.first, it->second.second);
        if (!ok) {
            return {};
        }
    }
    return writer.Write();
}

namespace {

std::pair<uint32_t, std::vector<unsigned char>> Scene(std::vector<unsigned char> image) {
    return {DATABANK_TAG_ZCSC, std::move(image)};
}
std::pair<uint32_t, std::vector<unsigned char>> Crops() { return {DATABANK_TAG_ZCCL, SpriteStripCrops()}; }
std::pair<uint32_t, std::vector<unsigned char>> Texture() { return {DATABANK_TAG_ZDDM, SpriteStripTexture()}; }

} // namespace

HudPlace HudPicturePlace(int bank, int entry) {
    // Bank 45: the gauge at the bottom; the distance prompt's bar at x 104 spanning the icon's
    // travel (y 1172 up to 372) with the frame's rail left of it, its boxes beside it (the
    // widget moves box i up by 53 + 161 i), the figures of a box units first, the redemption
    // decorations and bonus at the top of the bar; the call-out's two pictures one above the other. Bank 46: the intro's
    // border, name and result with the figures inside the border, the separator after the first
    // figure; the track sign centred (the widget moves it down by 1050, the warning by 100); the
    // gesture prompt's direction above the runner with the halo at its top left corner, the
    // swipe picture below it.
    static const std::map<std::pair<int, int>, HudPlace> kPlaces = {
        {{45, 2}, {540.0f, 1800.0f}},  {{45, 4}, {104.0f, 772.0f}},   {{45, 6}, {78.0f, 817.0f}},
        {{45, 8}, {200.0f, 1172.0f}},  {{45, 11}, {200.0f, 1172.0f}}, {{45, 25}, {236.0f, 1172.0f}},
        {{45, 24}, {214.0f, 1172.0f}}, {{45, 23}, {192.0f, 1172.0f}}, {{45, 22}, {170.0f, 1172.0f}},
        {{45, 9}, {104.0f, 320.0f}},   {{45, 10}, {104.0f, 320.0f}},  {{45, 26}, {260.0f, 300.0f}},
        {{45, 21}, {260.0f, 300.0f}},  {{45, 16}, {271.0f, 300.0f}},  {{45, 15}, {249.0f, 300.0f}},
        {{45, 14}, {282.0f, 300.0f}},  {{45, 13}, {260.0f, 300.0f}},  {{45, 12}, {238.0f, 300.0f}},
        {{45, 20}, {293.0f, 300.0f}},  {{45, 19}, {271.0f, 300.0f}},  {{45, 18}, {249.0f, 300.0f}},
        {{45, 17}, {227.0f, 300.0f}},  {{45, 67}, {540.0f, 640.0f}},  {{45, 68}, {540.0f, 860.0f}},
        {{46, 0}, {540.0f, 760.0f}},   {{46, 1}, {540.0f, 720.0f}},   {{46, 2}, {540.0f, 720.0f}},
        {{46, 3}, {488.0f, 822.0f}},   {{46, 4}, {470.0f, 810.0f}},   {{46, 72}, {540.0f, 0.0f}},
        {{46, 69}, {540.0f, 420.0f}},  {{46, 70}, {540.0f, 1300.0f}}, {{46, 71}, {420.0f, 280.0f}},
    };
    const auto it = kPlaces.find({bank, entry});
    return it != kPlaces.end() ? it->second : HudPlace();
}

namespace {

// A picture scene of bank `bank`'s HUD entry `entry`: every motion places the quad where
// HudPicturePlace puts that entry.
std::vector<unsigned char> PlacedScene(int bank, int entry, int32_t width, int32_t height, int32_t initial,
                                       std::vector<MotionSpec> motions) {
    const HudPlace at = HudPicturePlace(bank, entry);
    for (MotionSpec& m : motions) {
        m.x += at.x;
        m.y += at.y;
        m.placed = true;
    }
    return PictureScene(width, height, initial, motions);
}

// The in-play HUD's entries of bank `bank` (its pictures, crop tables and textures); `last`
// grows to cover them.
void AddHudEntries(int bank, Entries& entries, int* last) {
    auto use = [&](int entry, std::pair<uint32_t, std::vector<unsigned char>> content) {
        entries[entry] = std::move(content);
        if (entry > *last) *last = entry;
    };
    if (bank == 45) {
        // Dash gauge: motions 0 and 1 flash, 2 empty and the full pulse, 3 the fill (frame =
        // level x 100 picks the tenth), 4 full.
        std::vector<int32_t> fill;
        for (int32_t f = 0; f <= 100; ++f) fill.push_back(kPicGaugeFill0 + f / 10);
        use(2, Scene(PlacedScene(45, 2, 256, 48, kPicGaugeEmpty,
                                  {Showing({kPicGaugeFlash}, 10), Showing({kPicGaugeFlash}, 10),
                                   Showing({kPicGaugeEmpty}, 30), Showing(fill, 101), Showing({kPicGaugeFull}, 30)})));
        // Dash hint: enter, repeat, leave.
        use(3, Scene(PictureScene(160, 64, kPicDashHint,
                                  {Showing({kPicDashHint}, 20), Showing({kPicDashHint}, 30), Showing({kPicDashHint}, 20)})));
        use(82, Crops());
        use(94, Texture());
        // Ring sparkles: one picture each, motion 0 their spin.
        use(27, Scene(PictureScene(24, 24, kPicSparkleRing, {Showing({kPicSparkleRing}, 40)})));
        use(29, Scene(PictureScene(24, 24, kPicSparkleBurst, {Showing({kPicSparkleBurst}, 40)})));
        // The payout's ring shower: the ring picture, motion 0 its spin (crops 85, texture 97).
        use(28, Scene(PictureScene(48, 48, kPicSparkleRing, {Showing({kPicSparkleRing}, 40)})));
        use(85, Crops());
        use(97, Texture());
        // Pop-ups: motion 0 the float (it leaves the picture alone), motion 1 the figure or badge.
        const auto popFrame = [](int32_t picture, int32_t width) {
            return Scene(PictureScene(width, 48, picture, {Showing({picture}, 225), Showing({picture}, 10)}));
        };
        const auto popFigure = [](int32_t place, int32_t digits) {
            MotionSpec floating = Still(225);
            floating.placed = true;
            floating.x = 20.0f * float(digits - 1) - 40.0f * float(place);
            return Scene(PictureScene(32, 40, kPicDigit0, {floating, Showing(Digits(), 10)}));
        };
        use(30, popFrame(kPicPopFrame4, 180));
        use(31, popFrame(kPicPopFrame3, 140));
        use(35, popFrame(kPicPopFrame5, 220));
        for (int32_t i = 0; i < 3; ++i) use(32 + i, popFigure(i, 3));
        for (int32_t i = 0; i < 4; ++i) use(45 + i, popFigure(i, 4));
        for (int32_t i = 0; i < 5; ++i) use(36 + i, popFigure(i, 5));
        {
            MotionSpec floating = Still(225);
            floating.placed = true;
            floating.y = -48.0f;
            use(41, Scene(PictureScene(64, 32, kPicPopBadge1, {floating, Showing({kPicPopBadge1, kPicPopBadge2}, 10)})));
        }
        for (int32_t i = 0; i < 3; ++i) {
            MotionSpec floating = Still(225);
            floating.placed = true;
            floating.x = i == 2 ? 100.0f : 140.0f;
            floating.y = -48.0f;
            use(i == 0 ? 44 : 41 + i, Scene(PictureScene(32, 40, kPicDigit0, {floating, Showing(Digits(), 10)})));
        }
        use(86, Crops());
        use(98, Texture());
        // Distance prompt: the bar (enter, leave, fill by tenths over frames 0-100), the icon,
        // the frame, the boxes, their figures (motion 2 picks the figure), decorations, bonus.
        std::vector<int32_t> bar;
        for (int32_t f = 0; f <= 100; ++f) bar.push_back(kPicPromptBar0 + f / 10);
        use(4, Scene(PlacedScene(45, 4, 40, 810, kPicPromptBar0, {Still(20), Still(20), Showing(bar, 101)})));
        const auto six = [](int entry, int32_t picture, int32_t w, int32_t h) {
            return Scene(PlacedScene(45, entry, w, h, picture, {Still(20), Still(20), Still(20), Still(20), Still(20), Still(20)}));
        };
        // The frame: a rail left of the bar (a flat block around it would hide the bar).
        use(6, six(6, kPicPromptFrame, 12, 830));
        // The icon: the widget places it on the bar.
        use(7, Scene(PictureScene(48, 48, kPicPromptIcon, {Still(20), Still(20), Still(20), Still(20), Still(20), Still(20)})));
        use(8, six(8, kPicPromptPlainBox, 120, 140));
        use(9, six(9, kPicPromptDeco, 80, 80));
        use(10, six(10, kPicPromptDeco, 90, 90));
        use(11, six(11, kPicPromptBox, 120, 140));
        for (int e = 12; e <= 25; ++e) {
            use(e, Scene(PlacedScene(45, e, 20, 32, kPicDigit0, {Still(20), Still(20), Showing(Digits(), 10), Still(20)})));
        }
        use(26, six(26, kPicPromptBonus, 160, 60));
        // Boss attack call-out: enter, leave, run.
        use(67, Scene(PlacedScene(45, 67, 600, 160, kPicCallFirst,
                                   {Showing({kPicCallFirst}, 10), Showing({kPicCallFirst}, 10), Showing({kPicCallFirst}, 40)})));
        use(68, Scene(PlacedScene(45, 68, 600, 160, kPicCallSecond,
                                   {Showing({kPicCallSecond}, 10), Showing({kPicCallSecond}, 10), Showing({kPicCallSecond}, 20)})));
        use(88, Crops());
        use(100, Texture());
        use(83, Crops());
        use(84, Crops());
        use(95, Texture());
        use(96, Texture());
        // The bank runs to the last texture the score widgets read.
        if (*last < 103) *last = 103;
    }
    if (bank == 46) {
        // Character intro: border and name enter (0, opaque) and leave (1, fading out); motion 2 picks
        // the name or the result by frame; the figures pick by motion 2's frame too.
        MotionSpec entering = Still(20);
        entering.fadeFrom = 255;
        entering.fadeTo = 255;
        MotionSpec leaving = Still(20);
        leaving.fadeFrom = 255;
        leaving.fadeTo = 0;
        const std::vector<MotionSpec> moves = {entering, leaving};
        use(0, Scene(PlacedScene(46, 0, 600, 200, kPicIntroBorder, moves)));
        std::vector<int32_t> names;
        for (int32_t k = 0; k < 10; ++k) names.push_back(kPicIntroName0 + k);
        use(1, Scene(PlacedScene(46, 1, 400, 80, kPicIntroName0, {entering, leaving, Showing(names, 10)})));
        use(2, Scene(PlacedScene(46, 2, 400, 80, kPicResultBeaten,
                                  {entering, leaving, Showing({kPicResultBeaten, kPicResultFailed}, 2)})));
        use(3, Scene(PlacedScene(46, 3, 8, 40, kPicSeparator, moves)));
        use(4, Scene(PlacedScene(46, 4, 20, 40, kPicDigit0, {entering, leaving, Showing(Digits(), 10)})));
        use(73, Crops());
        use(83, Texture());
        // Track signs: 0 enter, 1 hold and leave, 2 picks the sign by frame (kinds 0-4), 3 and 4
        // the other sign, 5 the warning's entry, 6 its leaving.
        std::vector<int32_t> signs;
        for (int32_t k = 0; k < 5; ++k) signs.push_back(kPicSign0 + k);
        use(72, Scene(PlacedScene(46, 72, 480, 120, kPicSign0,
                                   {Still(12), Still(30), Showing(signs, 5), Showing({kPicSignOther}, 12),
                                    Showing({kPicSignOther}, 30), Showing({kPicWarning}, 12), Showing({kPicWarning}, 12)})));
        // Gesture prompt: directions 0-3 dark at frame 0 and lit at frame 1, motion 4 entering;
        // the general prompt likewise; the halo's entry and loop.
        std::vector<MotionSpec> directions;
        for (int32_t d = 0; d < 4; ++d) directions.push_back(Showing({kPicPromptDark0 + d, kPicPromptLit0 + d}, 2));
        directions.push_back(Showing({kPicPromptEnter}, 20));
        use(69, Scene(PlacedScene(46, 69, 200, 200, kPicPromptDark0, directions)));
        use(70, Scene(PlacedScene(46, 70, 300, 120, kPicSwipeDark, {Showing({kPicSwipeDark, kPicSwipeLit}, 2)})));
        use(71, Scene(PlacedScene(46, 71, 120, 120, kPicHalo, {Still(20), Still(30)})));
        use(82, Crops());
        use(92, Texture());
    }
    AddGameScreenHudEntries(bank, entries, last);
}

std::pair<uint32_t, std::vector<unsigned char>> HudCrops() { return {DATABANK_TAG_ZCCL, PictureStripCrops(kHudPictureCount)}; }
std::pair<uint32_t, std::vector<unsigned char>> HudTexture() {
    return {DATABANK_TAG_ZDDM, PictureStripTexture(kHudPictureCount, HudPictureColor)};
}

// A HUD-strip motion of `frames` frames placing its quad at (x, y) and showing `pictures`.
MotionSpec HudPlaced(float x, float y, std::vector<int32_t> pictures, int32_t frames) {
    MotionSpec m = Showing(std::move(pictures), frames);
    m.placed = true;
    m.x = x;
    m.y = y;
    return m;
}

std::vector<unsigned char> HudScene(int32_t width, int32_t height, int32_t initial, const std::vector<MotionSpec>& motions) {
    return PictureSceneOf(kHudPictureCount, width, height, initial, motions);
}

// Bank 81, the gesture HUD: arrows (0, 2, 3, 1 for arrows 0 to 3: motion 0 frame 0 off, frame 1
// lit; motion 1 the blink, lit on even frames), body, grade, back, frame, warning, ring, hit
// burst; crops 11, texture 12. The pictures sit where the HUD shows them before it moves them
// up by 300.
Entries ActionEntries() {
    Entries entries;
    const float cx = 540.0f;
    const float cy = 1260.0f;
    const float arrowAt[4][2] = {{cx, 980.0f}, {cx + 220.0f, cy}, {cx, 1440.0f}, {cx - 220.0f, cy}};
    const int arrowEntry[4] = {0, 2, 3, 1};
    for (int32_t i = 0; i < 4; ++i) {
        std::vector<int32_t> blink;
        for (int32_t f = 0; f <= 64; ++f) blink.push_back(f % 2 == 0 ? kHudArrowLit0 + i : kHudArrowOff0 + i);
        const float x = arrowAt[i][0];
        const float y = arrowAt[i][1];
        entries[arrowEntry[i]] = Scene(HudScene(
            80, 80, kHudArrowOff0 + i, {HudPlaced(x, y, {kHudArrowOff0 + i, kHudArrowLit0 + i}, 2), HudPlaced(x, y, blink, 65)}));
    }
    // Opening (20 frames), steady, closing (30, the back's 40).
    const auto threeMoves = [&](int32_t picture, float y, int32_t closing) {
        return std::vector<MotionSpec>{HudPlaced(cx, y, {picture}, 20), HudPlaced(cx, y, {picture}, 30),
                                       HudPlaced(cx, y, {picture}, closing)};
    };
    entries[4] = Scene(HudScene(100, 100, kHudBody, threeMoves(kHudBody, cy, 30)));
    std::vector<MotionSpec> grades;
    for (int32_t g = 0; g < 5; ++g) grades.push_back(Showing({kHudGrade0 + g}, 61));
    grades.push_back(Showing({kHudGradeLeave}, 61));
    entries[5] = Scene(HudScene(200, 80, kHudGrade0, grades));
    entries[6] = Scene(HudScene(600, 40, kHudBack, threeMoves(kHudBack, 1580.0f, 40)));
    entries[7] = Scene(HudScene(600, 40, kHudFrame, threeMoves(kHudFrame, 1520.0f, 30)));
    entries[8] = Scene(HudScene(240, 40, kHudWarning, {HudPlaced(cx, 1070.0f, {kHudWarning}, 10)}));
    entries[9] = Scene(HudScene(300, 300, kHudWhite, {HudPlaced(cx, cy, {kHudWhite}, 97)}));
    entries[10] = Scene(HudScene(200, 200, kHudHit, {HudPlaced(cx, cy, {kHudHit}, 20)}));
    entries[11] = HudCrops();
    entries[12] = HudTexture();
    return entries;
}

// The boss attack reticule's entries of bank 45: pieces 69, 74, 70, 71 (motion 0 appearing, 1
// standing, 2 leaving; the standing one placed at the four corners of the marker), the centre
// target 72 (motion 0 its 40-frame hit flash, 1 its closing) and the marker 73; crops 89 and
// texture 101 on the HUD strip.
void AddReticuleEntries(Entries& entries, int* last) {
    const int pieceEntries[4] = {69, 74, 70, 71};
    const float corner[4][2] = {{-30.0f, -30.0f}, {30.0f, -30.0f}, {30.0f, 30.0f}, {-30.0f, 30.0f}};
    for (int i = 0; i < 4; ++i) {
        const float x = corner[i][0];
        const float y = corner[i][1];
        entries[pieceEntries[i]] = Scene(HudScene(
            40, 40, kHudWhite,
            {HudPlaced(x, y, {kHudWhite}, 10), HudPlaced(x, y, {kHudWhite}, 20), HudPlaced(x, y, {kHudWhite}, 10)}));
    }
    entries[72] = Scene(HudScene(80, 80, kHudTarget, {Showing({kHudTargetHit}, 40), Showing({kHudTarget}, 20)}));
    entries[73] = Scene(HudScene(40, 40, kHudMarker, {Showing({kHudMarker}, 20)}));
    entries[89] = HudCrops();
    entries[101] = HudTexture();
    if (*last < 101) *last = 101;
}

// Bank 53, the I/O board error screen: entry 0 a full-screen scene whose motion 0 holds one frame
// per message the screen picks by board state (frame k shows kPicBoardError0 + k), entry 1 the
// crops, entry 2 the texture.
Entries BoardErrorEntries() {
    std::vector<int32_t> frames;
    for (int32_t k = 0; k < 7; ++k) {
        frames.push_back(kPicBoardError0 + k);
    }
    Entries entries;
    entries[0] = Scene(PictureScene(4096, 4096, kPicBoardError0, {Showing(frames, 7)}));
    entries[1] = Crops();
    entries[2] = Texture();
    return entries;
}

// The entries of a sprite bank and its last entry index; no entries for other banks.
Entries BankEntries(int bank, int* last) {
    Entries entries;
    *last = -1;
    switch (bank) {
    case 1:
        entries[1] = Scene(CreditLabel(kPicCreditLabel));
        entries[2] = Scene(CoinRateLabel());
        entries[3] = Scene(CoinRateLabel());
        for (int j = 0; j < 6; ++j) {
            entries[4 + j] = Scene(DigitCell(j));
        }
        entries[10] = Scene(CreditLabel(kPicFreePlay));
        entries[11] = Scene(CreditLabel(kPicNoCredit));
        entries[12] = Scene(CreditLabel(kPicPartCredit));
        entries[15] = Scene(CreditLabel(kPicStart));
        entries[16] = Scene(CreditLabel(kPicLabelSetting));
        entries[17] = Crops();
        entries[18] = Texture();
        *last = 18;
        return entries;
    case 45:
        entries[0] = Scene(PictureScene(64, 64, kPicSecond, {Showing({kPicSecond}, 30)}));
        entries[80] = Crops();
        entries[92] = Texture();
        *last = 92;
        AddHudEntries(bank, entries, last);
        AddReticuleEntries(entries, last);
        return entries;
    case 46: {
        const std::vector<int32_t> words = {kPicAction, kPicAction, kPicAction, kPicGoal, kPicTimeOver};
        entries[5] = Scene(InfoScene(kPicCaution, {}, {}));
        entries[6] = Scene(InfoScene(kPicCaution, {}, {}));
        entries[7] = Scene(InfoScene(kPicAction, {}, words));
        entries[8] = Scene(InfoScene(kPicStagePanel, {}, {}));
        {
            // The stage panel's caption: motions 0 to 4 the stages, 5 leaving.
            entries[9] = Scene(StageCaption());
        }
        entries[10] = Scene(InfoScene(kPicReady, {}, {kPicReady, kPicGo}));
        entries[11] = Scene(InfoScene(kPicThree, {kPicThree, kPicTwo, kPicOne}, {}));
        entries[12] = Scene(InfoScene(kPicTicketPanel, {}, {}));
        entries[13] = Scene(InfoScene(kPicTicketSingular, {kPicTicketSingular, kPicTicketPlural}, {}));
        for (int e : {14, 16, 17, 18, 20, 21, 22, 23, 24, 25}) {
            entries[e] = Scene(InfoScene(kPicDigit0, Digits(), {}, 24, 32));
        }
        entries[15] = Scene(InfoScene(kPicTicketPanel, {}, {}));
        entries[19] = Scene(InfoScene(kPicTicketPanel, {}, {}));
        entries[26] = Scene(InfoScene(kPicTicketLabel, {}, {}));
        entries[27] = Scene(StageCaption());
        entries[74] = Crops();
        entries[75] = Crops();
        entries[84] = Texture();
        entries[85] = Texture();
        *last = 85;
        AddHudEntries(bank, entries, last);
        AddEndGameEntries(entries, last);
        return entries;
    }
    case 88:
    case 101:
        return EndGameBankEntries(bank, last);
    case 53:
        *last = 2;
        return BoardErrorEntries();
    case 81:
        *last = 12;
        return ActionEntries();
    case 68: {
        MotionSpec in = Showing({kPicFadeBlack}, 30);
        in.fadeFrom = 255;
        in.fadeTo = 0;
        MotionSpec out = Showing({kPicFadeBlack}, 30);
        out.fadeFrom = 0;
        out.fadeTo = 255;
        entries[0] = Scene(PictureScene(4096, 4096, kPicFadeBlack, {in, out}));
        entries[1] = Crops();
        entries[2] = Texture();
        *last = 2;
        return entries;
    }
    default:
        return entries;
    }
}

} // namespace

std::vector<unsigned char> SpriteBankImage(int bank) {
    int last = -1;
    const Entries entries = BankEntries(bank, &last);
    return last < 0 ? std::vector<unsigned char>() : WriteSpriteBank(entries, last);
}

std::vector<unsigned char> SpriteEntryImage(int bank, int entry) {
    int last = -1;
    const Entries entries = BankEntries(bank, &last);
    const auto it = entries.find(entry);
    return it != entries.end() ? it->second.second : std::vector<unsigned char>();
}

} // namespace fsgen
