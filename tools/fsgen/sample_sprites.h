// The sample cell-sprite banks: the credit display's bank 1, the common sprites of bank 45, the
// game-UI bank 46 (and its language rows), the fade bank 68 and the I/O board error screen's bank
// 53. Every picture is a flat colour block of one texture strip; the table below names each
// picture's colour, so a read-back of the screen tells which picture is shown.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace fsgen {

enum SpritePicture : int32_t {
    kPicDigit0 = 0, // digits 0 to 9 are kPicDigit0 + d
    kPicBlank = 10,
    kPicSlash,
    kPicCreditLabel,
    kPicNoCredit,
    kPicPartCredit,
    kPicStart,
    kPicFreePlay,
    kPicLabelSetting,
    kPicCoinRate2, // coin rates 2 to 9 are kPicCoinRate2 + rate - 2
    kPicFadeBlack = kPicCoinRate2 + 8,
    kPicSecond,
    kPicReady,
    kPicGo,
    kPicAction,
    kPicGoal,
    kPicTimeOver,
    kPicThree,
    kPicTwo,
    kPicOne,
    kPicCaution,
    kPicTicketPanel,
    kPicTicketSingular,
    kPicTicketPlural,
    kPicTicketLabel,
    kPicStage2, // stages 2 to 6 are kPicStage2 + stage - 2
    kPicStagePanel = kPicStage2 + 5,
    // In-play HUD pictures.
    kPicGaugeEmpty,
    kPicGaugeFull,
    kPicGaugeFlash,
    kPicGaugeFill0, // fill tenths 0 to 10 are kPicGaugeFill0 + tenth
    kPicDashHint = kPicGaugeFill0 + 11,
    kPicSparkleRing,
    kPicSparkleBurst,
    kPicPopFrame3, // pop-up frames of three, four and five digits follow each other
    kPicPopFrame4,
    kPicPopFrame5,
    kPicPopBadge1, // the badges of bonus kinds 1 and 2
    kPicPopBadge2,
    kPicIntroBorder,
    kPicIntroName0, // names 0 to 8 of the runners, 9 the boss: kPicIntroName0 + frame
    kPicResultBeaten = kPicIntroName0 + 10,
    kPicResultFailed,
    kPicSeparator,
    kPicPromptBar0, // bar fill tenths 0 to 10 are kPicPromptBar0 + tenth
    kPicPromptIcon = kPicPromptBar0 + 11,
    kPicPromptFrame,
    kPicPromptBox,
    kPicPromptPlainBox,
    kPicPromptDeco,
    kPicPromptBonus,
    kPicSign0, // signs of kinds 0 to 4 are kPicSign0 + kind
    kPicSignOther = kPicSign0 + 5,
    kPicWarning,
    kPicPromptDark0, // direction prompts 0 to 3: dark kPicPromptDark0 + d, lit kPicPromptLit0 + d
    kPicPromptLit0 = kPicPromptDark0 + 4,
    kPicPromptEnter = kPicPromptLit0 + 4,
    kPicSwipeDark,
    kPicSwipeLit,
    kPicHalo,
    kPicCallFirst,
    kPicCallSecond,
    kPicBoardError0, // the I/O board error screen's frames 0 to 6 are kPicBoardError0 + frame
    kPicCount = kPicBoardError0 + 7
};

// 0xAARRGGBB of a picture, all opaque and all different; the fade is black.
uint32_t SpritePictureColor(int32_t picture);

// Texels per picture cell of the strip (square cells side by side).
constexpr uint32_t kSpriteCellSide = 4;

// The strip of every picture, one cell each, as a "DDM " container of one image.
std::vector<unsigned char> SpriteStripTexture();
// Its crop table ("TEXC"): crop list 0 (id 0), whose crop k (id k) is the inner half of cell k.
std::vector<unsigned char> SpriteStripCrops();

// One motion of a sample scene.
struct MotionSpec {
    int32_t frames = 30;
    bool placed = false; // drives the position
    float x = 0.0f, y = 0.0f;
    std::vector<int32_t> pictures; // one: shown throughout; several: frame k shows pictures[k]
    int32_t fadeFrom = -1;         // with fadeTo: the alpha runs from one to the other
    int32_t fadeTo = -1;
};

// A scene of one quad of width x height (pivot at its centre) showing picture `initial` of the
// strip until a motion picks another picture, with a bank per motion.
std::vector<unsigned char> PictureScene(int32_t width, int32_t height, int32_t initial,
                                        const std::vector<MotionSpec>& motions);
// The same over a strip of `pictureCount` pictures.
std::vector<unsigned char> PictureSceneOf(int32_t pictureCount, int32_t width, int32_t height, int32_t initial,
                                          const std::vector<MotionSpec>& motions);
// A strip of `count` cells coloured by `color`, and its crop table, laid out as the sprite strip.
std::vector<unsigned char> PictureStripTexture(int32_t count, uint32_t (*color)(int32_t));
std::vector<unsigned char> PictureStripCrops(int32_t count);

// The pictures of the gesture HUD (bank 81) and the boss attack reticule (bank 45 entries 69 to
// 74), on a strip of their own: white for the pictures the widgets colour, every other picture
// its own colour.
enum HudPicture : int32_t {
    kHudWhite = 0, // the gesture ring and the reticule pieces
    kHudArrowOff0, // arrows 0 to 3: off kHudArrowOff0 + i, lit kHudArrowLit0 + i
    kHudArrowLit0 = kHudArrowOff0 + 4,
    kHudBody = kHudArrowLit0 + 4,
    kHudFrame,
    kHudBack,
    kHudHit,
    kHudWarning,
    kHudGrade0, // grades 0 to 4 are kHudGrade0 + grade
    kHudGradeLeave = kHudGrade0 + 5,
    kHudTarget,
    kHudTargetHit,
    kHudMarker,
    kHudPictureCount
};
uint32_t HudPictureColor(int32_t picture);

// Where the in-play HUD's sample scene `entry` of bank 45 or 46 places its picture in the
// 1080 x 1920 design space (y down), before the widget's own offset; (0, 0) for a scene the
// widget places itself (sparkles, pop-ups, the prompt's icon) and for every other entry.
struct HudPlace {
    float x = 0.0f, y = 0.0f;
};
HudPlace HudPicturePlace(int bank, int entry);

// A bank's entries by index (data-bank tag and payload); missing ones are written as empty data
// containers up to `last`. Empty when the writer fails.
using SpriteEntries = std::map<int, std::pair<uint32_t, std::vector<unsigned char>>>;
std::vector<unsigned char> WriteSpriteBank(const SpriteEntries& entries, int last);

// The bank image (".bnk") of a sprite bank: banks 1, 45, 46, 53, 68, 81, 88 and 101; empty for
// any other bank.
std::vector<unsigned char> SpriteBankImage(int bank);
// The payload of one entry of such a bank (a scene, crop table or texture image); empty for an
// entry without content.
std::vector<unsigned char> SpriteEntryImage(int bank, int entry);

} // namespace fsgen
