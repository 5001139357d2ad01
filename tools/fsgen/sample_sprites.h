// The sample cell-sprite banks: the credit display's bank 1, the common sprites of bank 45, the
// game-UI bank 46 (and its language rows), the fade bank 68 and the I/O board error screen's bank
// 53. Every picture is a flat colour block of one texture strip; the table below names each
// picture's colour, so a read-back of the screen tells which picture is shown.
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

// The bank image (".bnk") of a sprite bank: banks 1, 45, 46, 53 and 68; empty for any other bank.
std::vector<unsigned char> SpriteBankImage(int bank);
// The payload of one entry of such a bank (a scene, crop table or texture image); empty for an
// entry without content.
std::vector<unsigned char> SpriteEntryImage(int bank, int entry);

} // namespace fsgen
