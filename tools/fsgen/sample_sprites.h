// The sample cell-sprite banks: the credit display's bank 1, the common sprites of bank 45, the
// game-UI bank 46 (and its language rows) and the fade bank 68. Every picture is a flat colour
// block of one texture strip; the table below names each picture's colour, so a read-back of the
// screen tells which picture is shown.
#pragma once

#include <cstdint>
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
    kPicCount
};

// 0xAARRGGBB of a picture, all opaque and all different; the fade is black.
uint32_t SpritePictureColor(int32_t picture);

// Texels per picture cell of the strip (square cells side by side).
constexpr uint32_t kSpriteCellSide = 4;

// The strip of every picture, one cell each, as a "DDM " container of one image.
std::vector<unsigned char> SpriteStripTexture();
// Its crop table ("TEXC"): crop list 0 (id 0), whose crop k (id k) is the inner half of cell k.
std::vector<unsigned char> SpriteStripCrops();

// The bank image (".bnk") of a sprite bank: banks 1, 45, 46 and 68; empty for any other bank.
std::vector<unsigned char> SpriteBankImage(int bank);
// The payload of one entry of such a bank (a scene, crop table or texture image); empty for an
// entry without content.
std::vector<unsigned char> SpriteEntryImage(int bank, int entry);

} // namespace fsgen
