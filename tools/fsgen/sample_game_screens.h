// The sample pictures of the screens at the start and end of a game and of three in-game HUD
// panels: the select screens (bank 61 "character_select"), the name entry (bank 89
// "EN_nameentry" and its language rows), the time bonus and the ring result (bank 46 entries
// 28-34 and 65-68 with their own crop tables and textures) and the place pop-up (bank 45 entries
// 75-78). Every picture is a flat colour block of one strip of its own; the table below names
// each picture, so a read-back of the screen tells which picture is shown and where.
#pragma once

#include "sample_sprites.h"

#include <cstdint>
#include <vector>

namespace fsgen {

enum GameScreenPicture : int32_t {
    kGsDigit0 = 0,                  // digits 0 to 9
    kGsWarnDigit0 = kGsDigit0 + 10, // the countdown's last-seconds digits 0 to 9
    kGsLetterA = kGsWarnDigit0 + 10, // letters A to Z, then the delete and end glyphs
    kGsDelete = kGsLetterA + 26,
    kGsEnd,
    kGsCharacter0,                  // characters 0 to 8
    kGsZone0 = kGsCharacter0 + 9,   // zones 0 to 2
    kGsDifficulty0 = kGsZone0 + 3,  // difficulties 0 to 2
    kGsSelectBack = kGsDifficulty0 + 3,
    kGsIndicatorOff,                // the roulette's start indicator, off and lit
    kGsIndicatorOn,
    kGsDecoOff,                     // the decorations' blink pictures, off and lit
    kGsDecoOn,
    kGsDecided,                     // decided effects and the confirm layer
    kGsDecidedZone,
    kGsConfirm,
    kGsLayer,                       // the select's remaining layers
    kGsEntryBack,                   // name entry: background, button off / running / selected,
    kGsButton,                      // slot marker
    kGsButtonRun,
    kGsButtonSelected,
    kGsSlotMarker,
    kGsTbPanel,                     // time bonus: panel, second and third layers, separator
    kGsTbSecond,
    kGsTbThird,
    kGsTbSeparator,
    kGsRrPanel,                     // ring result: panel, singular and plural labels, grades 0-4
    kGsRrSingular,
    kGsRrPlural,
    kGsRrGrade0,
    kGsPpBackdrop = kGsRrGrade0 + 5, // place pop-up: backdrop, suffixes 0 to 3
    kGsPpSuffix0,
    kGsPictureCount = kGsPpSuffix0 + 4
};

// 0xAARRGGBB of a picture, all opaque and all different.
uint32_t GameScreenPictureColor(int32_t picture);

// Frames of the motions the screens wait on.
constexpr int32_t kGsCellFrames = 20;      // select cells' entry and leaving motions
constexpr int32_t kGsPanelFrames = 20;     // HUD panels' entry, hold and leaving motions
constexpr int32_t kGsLetterIntroFrames = 20;
constexpr int32_t kGsPopupFrames = 10;     // the pop-up's entry and leaving motions (played at 2x)

// A picture's centre and size.
struct GsPlace {
    float x, y;
    int32_t width, height;
};

// Design places (centres) of the pictures read back by the tests, in screen-sprite units (origin
// top left, y down).
constexpr GsPlace kGsCurrentCharacter = {540.0f, 500.0f, 200, 200};
constexpr GsPlace kGsCurrentZone = {540.0f, 900.0f, 200, 120};
constexpr GsPlace kGsCurrentDifficulty = {540.0f, 1150.0f, 200, 80};
constexpr GsPlace kGsCountdownTens = {500.0f, 200.0f, 48, 64};
constexpr GsPlace kGsCountdownUnits = {580.0f, 200.0f, 48, 64};
// Name entry: a cell's glyph sits at the cell's translation with its button as a bar below, the
// first entered letter and its slot marker here (the others 140 to the right each).
constexpr GsPlace kGsButtonPlace = {0.0f, 65.0f, 140, 20}; // a bar under the glyph
constexpr GsPlace kGsGlyphPlace = {0.0f, 0.0f, 80, 100};
constexpr GsPlace kGsEntered0 = {400.0f, 400.0f, 100, 120};
constexpr GsPlace kGsEntryDigitTens = {500.0f, 250.0f, 48, 64};
// Time bonus: where the panel, the hundredths, seconds and bonus digits and the separator sit
// before the panel's offsets.
constexpr GsPlace kGsTbPanelPlace = {540.0f, 700.0f, 900, 100}; // a band above the figures
constexpr GsPlace kGsTbHundredths = {640.0f, 800.0f, 30, 40};
constexpr GsPlace kGsTbSeconds = {440.0f, 800.0f, 40, 50};
constexpr GsPlace kGsTbBonus = {400.0f, 930.0f, 40, 50};
constexpr GsPlace kGsTbSeparatorPlace = {433.0f, 950.0f, 10, 10};
// Ring result: panel, label, the digits' design place (drawn 205 to the left for one digit) and
// the grade.
constexpr GsPlace kGsRrPanelPlace = {540.0f, 1000.0f, 1000, 500};
constexpr GsPlace kGsRrLabel = {540.0f, 840.0f, 300, 60};
constexpr GsPlace kGsRrDigit = {745.0f, 1000.0f, 150, 150};
constexpr GsPlace kGsRrGrade = {540.0f, 1180.0f, 200, 100};
// Place pop-up: units, tens, suffix and backdrop at slot height 0 (drawn 200 to 440 lower).
constexpr GsPlace kGsPpUnits = {900.0f, 0.0f, 40, 50};
constexpr GsPlace kGsPpTens = {855.0f, 0.0f, 40, 50};
constexpr GsPlace kGsPpSuffix = {950.0f, 0.0f, 40, 30};
constexpr GsPlace kGsPpBackdropPlace = {910.0f, 0.0f, 200, 60};

// The bank image of bank 61 or of a name-entry row (89 and its language rows); empty for any
// other bank.
std::vector<unsigned char> GameScreenBankImage(int bank);
// The payload of one entry of such a bank, or of the HUD entries below; empty for an entry
// without content.
std::vector<unsigned char> GameScreenEntryImage(int bank, int entry);
// Adds the time bonus and ring result entries (bank 46) or the place pop-up entries (bank 45) to
// a sprite bank's entries; `last` grows to cover them.
void AddGameScreenHudEntries(int bank, SpriteEntries& entries, int* last);

} // namespace fsgen
