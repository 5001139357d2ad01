// The sample pictures of the end-of-game widgets: the jackpot panel, the result banner, the payout
// panel and the result tally in bank 46, the fireworks' bank 88 and the section bar's bank 101.
// Every picture is a flat colour block of its own strip (one strip per crop table); the table
// below names each picture, so a read-back tells which one is shown.
#pragma once

#include "sample_sprites.h"

#include <cstdint>

namespace fsgen {

enum EndGamePicture : int32_t {
    kEgDigit0 = 0, // digits 0 to 9 are kEgDigit0 + d
    kEgDash = 10,  // figure 10: no figure
    kEgTallyPanel,
    kEgTallyPanel2,
    kEgZone0, // zones 0 to 5
    kEgChar0 = kEgZone0 + 6, // runners 0 to 9
    kEgNoTime = kEgChar0 + 10,
    kEgTimeFrame,
    kEgSeparator,
    kEgRank0, // rank letters 0 (best) to 4
    kEgRankEffect = kEgRank0 + 5,
    kEgPayFrame,
    kEgPayBase,
    kEgPayFlash,
    kEgPayTitle,
    kEgLabelOne,
    kEgLabelMany,
    kEgJackpotPanel,
    kEgJackpotTop,
    kEgVerdict0, // banner pictures 0 to 9 (9: the place in arcade play)
    kEgMedal1 = kEgVerdict0 + 10, // medals of places 1 to 3
    kEgBadge4 = kEgMedal1 + 3,    // badges of places 4 to 9
    kEgSuffix0 = kEgBadge4 + 6,   // ordinal suffixes: common, of 1, 2 and 3
    kEgStar = kEgSuffix0 + 4,
    kEgBurst0, // the three burst layers
    kEgBarFill0 = kEgBurst0 + 3, // the bar's fill by tenths 0 to 10
    kEgBarGoal = kEgBarFill0 + 11,
    kEgFace0, // faces of runners 0 to 9
    kEgPictureCount = kEgFace0 + 10
};

// 0xAARRGGBB of a picture; all opaque and all different.
uint32_t EndGamePictureColor(int32_t picture);

// Adds the end-of-game entries of bank 46 (scenes 35 to 64, crops 77 to 80, textures 87 to 90);
// `last` grows to cover them.
void AddEndGameEntries(SpriteEntries& entries, int* last);
// The entries of bank 88 "fireworks" and bank 101 "setionbar"; none for other banks.
SpriteEntries EndGameBankEntries(int bank, int* last);

} // namespace fsgen
