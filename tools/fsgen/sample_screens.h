// The sample banks of the attract and end-of-game screens: the logo (bank 5) and the title
// (bank 6). Every picture is a flat colour block of the screens' own strip at a fixed design
// position; the table below names each picture's colour and place, so a read-back of the screen
// tells which picture is shown and where.
#pragma once

#include <cstdint>
#include <vector>

namespace fsgen {

enum ScreenPicture : int32_t {
    kScrDigit0 = 0,            // digits 0 to 9 are kScrDigit0 + d
    kScrLetterA = 10,          // letters A to Z are kScrLetterA + k
    kScrLogo = kScrLetterA + 26,
    kScrTitleBack,
    kScrTitleMiddle,
    kScrTitleFront,
    kScrOwedFrame,     // tickets still owed: the frame
    kScrOwedEmpty,     // status pictures: dispenser empty, error, paying, over the limit
    kScrOwedError,
    kScrOwedPaying,
    kScrOwedLimit,
    kScrGameOverEnter, // the game-over banner's motions 0 (entry), 1 (hold), 2 (leave)
    kScrGameOverHold,
    kScrGameOverLeave,
    kScrRankBoard,     // the ranking board: board, frame, the two highlights, row backdrop,
    kScrRankFrame,     // own place, separator, medals 1 to 3 and the titles of zones 0 to 2
    kScrRankHighlightA,
    kScrRankHighlightB,
    kScrRankBackdrop,
    kScrRankOwnPlace,
    kScrRankSeparator,
    kScrRankMedal1,
    kScrRankTitle0 = kScrRankMedal1 + 3,
    kScrHsPage0 = kScrRankTitle0 + 3, // the high-score frame's pages 0 to 3 (redemption 0, 1;
                                      // arcade 0, 1)
    kScrHsCharacter = kScrHsPage0 + 4,
    kScrHsSeparator,
    kScrHsZone0,                      // zone titles 0 to 2
    kScrPanelBackdrop = kScrHsZone0 + 3, // the dispenser fault panel: backdrop, message pictures
    kScrPanelError,                      // error, empty and counting, their second layers, the
    kScrPanelEmpty,                      // counting label
    kScrPanelCount,
    kScrPanelErrorLayer,
    kScrPanelEmptyLayer,
    kScrPanelCountLayer,
    kScrPanelLabel,
    kScrPictureCount
};

// 0xAARRGGBB of a screen picture, all opaque, all different and different from every sprite
// picture's colour.
uint32_t ScreenPictureColor(int32_t picture);

// Where a screen picture sits: centre (x, y) in the screen-sprite environment's units and its
// size.
struct ScreenPlace {
    float x, y;
    int32_t width, height;
};
ScreenPlace ScreenPicturePlace(int32_t picture);

// Where digit player j of the tickets-still-owed screen shows its digit: players 0 to 3 the
// owed figure, 4 to 7 the paid figure.
ScreenPlace OwedDigitPlace(int32_t player);

// Frames of the logo's motion 0 and of each title layer's motion 0.
constexpr int32_t kLogoFrames = 30;
constexpr int32_t kTitleLayerFrames = 60;

// Frames of every ranking-board element's entering motion 0.
constexpr int32_t kRankEntryFrames = 20;

// Frames of the game-over banner's motions 0 to 2.
constexpr int32_t kGameOverFrames = 20;

// The bank image (".bnk") of a screen bank: the logo 5, the title 6, tickets still owed 54
// ("EN_tserror"), game over 62 ("EN_gameover"), the fault panel 82 ("EN_tgerror"), the
// high-score table 75 ("EN_highscore"), the
// ranking board 95 ("EN_ranking"), each language row of the last two holding the
// same content; empty for any other bank.
std::vector<unsigned char> ScreenBankImage(int bank);
// The payload of one entry of such a bank (scene, crop table or texture); empty for an entry
// without content.
std::vector<unsigned char> ScreenEntryImage(int bank, int entry);

} // namespace fsgen
