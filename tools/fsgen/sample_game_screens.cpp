#include "sample_game_screens.h"

#include "app/data_bank_writer.h"
#include "app/data_mgr.h"

#include <cstring>
#include <utility>

namespace fsgen {

uint32_t GameScreenPictureColor(int32_t picture) {
    // Odd multipliers keep every channel distinct below 256; the offsets keep clear of the
    // other strips' colours.
    const uint32_t k = static_cast<uint32_t>(picture) + 1;
    const uint32_t r = (k * 59u + 11u) & 0xFFu;
    const uint32_t g = (k * 83u + 170u) & 0xFFu;
    const uint32_t b = (k * 113u + 61u) & 0xFFu;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

namespace {

using Entry = std::pair<uint32_t, std::vector<unsigned char>>;

// A motion of `frames` frames at the scene's place showing `pictures` (none: the picture a pose
// chose stays; one: throughout; several: frame k shows pictures[k]).
struct Move {
    int32_t frames;
    std::vector<int32_t> pictures;
};

Entry Scene(int32_t initial, const GsPlace& place, const std::vector<Move>& moves) {
    std::vector<MotionSpec> motions;
    for (const Move& move : moves) {
        MotionSpec m;
        m.frames = move.frames;
        m.placed = true;
        m.x = place.x;
        m.y = place.y;
        m.pictures = move.pictures;
        motions.push_back(m);
    }
    return {DATABANK_TAG_ZCSC, PictureSceneOf(kGsPictureCount, place.width, place.height, initial, motions)};
}

std::vector<int32_t> Run(int32_t first, int32_t count) {
    std::vector<int32_t> pictures;
    for (int32_t k = 0; k < count; ++k) {
        pictures.push_back(first + k);
    }
    return pictures;
}

Entry Crops() { return {DATABANK_TAG_ZCCL, PictureStripCrops(kGsPictureCount)}; }
Entry Texture() { return {DATABANK_TAG_ZDDM, PictureStripTexture(kGsPictureCount, GameScreenPictureColor)}; }

GsPlace Shifted(const GsPlace& place, float dx, float dy) {
    return {place.x + dx, place.y + dy, place.width, place.height};
}

// A digit scene: motions 0 and 1 enter and leave, 2 shows digit n at frame n, 3 the warning
// digits the same way.
Entry DigitScene(const GsPlace& place) {
    return Scene(kGsDigit0, place,
                 {{kGsCellFrames, {}}, {kGsCellFrames, {}}, {10, Run(kGsDigit0, 10)}, {10, Run(kGsWarnDigit0, 10)}});
}

// A select cell: motions 0 and 1 enter and leave, 2 shows id n at frame n.
Entry CellScene(int32_t first, int32_t count, const GsPlace& place) {
    return Scene(first, place, {{kGsCellFrames, {}}, {kGsCellFrames, {}}, {count, Run(first, count)}});
}

// Bank 61: the roulette and the arcade select.
SpriteEntries SelectEntries() {
    SpriteEntries e;
    const float side = 300.0f;
    e[0] = CellScene(kGsCharacter0, 9, Shifted(kGsCurrentCharacter, -side, 0.0f));
    e[1] = CellScene(kGsCharacter0, 9, Shifted(kGsCurrentCharacter, side, 0.0f));
    e[2] = CellScene(kGsCharacter0, 9, kGsCurrentCharacter);
    e[3] = DigitScene(kGsCountdownTens);
    e[4] = DigitScene(kGsCountdownUnits);
    e[5] = Scene(kGsSelectBack, {540.0f, 960.0f, 1080, 1920}, {{kGsCellFrames, {}}, {kGsCellFrames, {}}});
    // Decoration 0 blinks with motions 4 and 5; decoration 1 and the start indicator with 2.
    const std::vector<int32_t> blink = {kGsDecoOff, kGsDecoOn};
    e[6] = Scene(kGsDecoOff, {150.0f, 150.0f, 80, 80},
                 {{kGsCellFrames, {}}, {kGsCellFrames, {}}, {2, blink}, {2, blink}, {2, blink}, {2, blink}});
    e[7] = Scene(kGsIndicatorOff, {540.0f, 1500.0f, 300, 80},
                 {{kGsCellFrames, {}}, {kGsCellFrames, {}}, {2, {kGsIndicatorOff, kGsIndicatorOn}}});
    e[8] = Scene(kGsDecided, {540.0f, 650.0f, 300, 40}, {{30, {}}, {30, {}}});
    e[9] = CellScene(kGsZone0, 3, Shifted(kGsCurrentZone, -side, 0.0f));
    e[10] = CellScene(kGsZone0, 3, Shifted(kGsCurrentZone, side, 0.0f));
    e[11] = Scene(kGsConfirm, {540.0f, 700.0f, 300, 30}, {{kGsCellFrames, {}}, {kGsCellFrames, {}}});
    e[12] = CellScene(kGsZone0, 3, kGsCurrentZone);
    e[13] = CellScene(kGsDifficulty0, 3, Shifted(kGsCurrentDifficulty, -side, 0.0f));
    e[14] = CellScene(kGsDifficulty0, 3, kGsCurrentDifficulty);
    e[15] = CellScene(kGsDifficulty0, 3, Shifted(kGsCurrentDifficulty, side, 0.0f));
    e[16] = Scene(kGsDecidedZone, {540.0f, 1000.0f, 300, 40}, {{30, {}}, {30, {}}});
    for (int i = 17; i <= 19; ++i) {
        e[i] = Scene(kGsLayer, {60.0f + 60.0f * float(i - 17), 1850.0f, 40, 40}, {{kGsCellFrames, {}}});
    }
    e[20] = Crops();
    e[21] = Texture();
    return e;
}

// Bank 89: the name entry.
SpriteEntries NameEntryEntries() {
    SpriteEntries e;
    e[0] = Scene(kGsEntryBack, {540.0f, 960.0f, 1080, 1920}, {{kGsCellFrames, {}}});
    // Decoration 65: 0 still, 1 leaving, 2 to 5 blink by frame, 6 its first picture.
    const std::vector<int32_t> blink = {kGsDecoOff, kGsDecoOn};
    e[1] = Scene(kGsDecoOff, {150.0f, 150.0f, 80, 80},
                 {{kGsCellFrames, {}}, {kGsCellFrames, {}}, {2, blink}, {2, blink}, {2, blink}, {2, blink}, {1, {kGsDecoOff}}});
    e[2] = Scene(kGsDecoOff, {930.0f, 150.0f, 80, 80}, {{kGsCellFrames, {}}, {kGsCellFrames, {}}, {2, blink}});
    // Slot markers, looping under the slot being edited.
    for (int i = 0; i < 3; ++i) {
        e[3 + i] = Scene(kGsSlotMarker, {kGsEntered0.x + 140.0f * float(i), kGsEntered0.y + 80.0f, 100, 16},
                         {{30, {}}});
    }
    // Entered letters (slot 0 is entry 8): 0 still, 1 the arrival (36 frames), 2 letter n at
    // frame n.
    for (int i = 0; i < 3; ++i) {
        e[8 - i] = Scene(kGsLetterA, Shifted(kGsEntered0, 140.0f * float(i), 0.0f),
                         {{10, {}}, {36, {}}, {26, Run(kGsLetterA, 26)}});
    }
    // Cell buttons: 0 still, 1 the intro run (15 frames), 2 selected.
    e[9] = Scene(kGsButton, kGsButtonPlace, {{10, {kGsButton}}, {15, {kGsButtonRun}}, {20, {kGsButtonSelected}}});
    // Cell glyphs: 0 the intro, 3 glyph n at frame n (26 letters, delete, end), 4 selected.
    e[10] = Scene(kGsLetterA, kGsGlyphPlace,
                  {{kGsLetterIntroFrames, {}}, {10, {}}, {10, {}}, {28, Run(kGsLetterA, 28)}, {20, {}}});
    // The timer: entry 11 the ones, entry 12 the tens.
    e[11] = DigitScene(Shifted(kGsEntryDigitTens, 80.0f, 0.0f));
    e[12] = DigitScene(kGsEntryDigitTens);
    e[13] = Crops();
    e[14] = Texture();
    return e;
}

bool EndsWith(const char* text, const char* suffix) {
    const size_t n = std::strlen(text);
    const size_t m = std::strlen(suffix);
    return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

// The entries and the last index of bank `bank`'s own content (select, name entry).
SpriteEntries BankEntries(int bank, int* last) {
    *last = -1;
    if (bank == 61) {
        *last = 21;
        return SelectEntries();
    }
    if (bank >= 0 && bank < DATABANK_COUNT && EndsWith(DataMgr_GetBankName(bank), "_nameentry")) {
        *last = 14;
        return NameEntryEntries();
    }
    return {};
}

} // namespace

void AddGameScreenHudEntries(int bank, SpriteEntries& entries, int* last) {
    auto use = [&](int entry, Entry content) {
        entries[entry] = std::move(content);
        if (entry > *last) *last = entry;
    };
    const Move still = {kGsPanelFrames, {}};
    if (bank == 46) {
        // Time bonus: the panel enters (0), holds (1) and leaves (2); the digits pick their
        // figure with motion 2.
        use(28, Scene(kGsTbPanel, kGsTbPanelPlace, {still, still, still}));
        use(29, Scene(kGsTbSecond, Shifted(kGsTbPanelPlace, 0.0f, -120.0f), {still, still}));
        const auto digits = [&](const GsPlace& place) {
            return Scene(kGsDigit0, place, {still, still, {10, Run(kGsDigit0, 10)}});
        };
        use(30, digits(kGsTbHundredths));
        use(31, digits(kGsTbSeconds));
        use(32, Scene(kGsTbThird, Shifted(kGsTbPanelPlace, 0.0f, 320.0f), {still, still}));
        use(33, digits(kGsTbBonus));
        use(34, Scene(kGsTbSeparator, kGsTbSeparatorPlace, {still, still}));
        use(76, Crops());
        use(86, Texture());
        // Ring result: the panel enters (0) and leaves (1); the label picks singular or plural
        // with motion 2; the grade shows grade g in motion g and leaves with motion 5.
        use(65, Scene(kGsRrPanel, kGsRrPanelPlace, {still, still}));
        use(66, Scene(kGsDigit0, kGsRrDigit, {still, still, {10, Run(kGsDigit0, 10)}}));
        std::vector<Move> grades;
        for (int32_t g = 0; g < 5; ++g) {
            grades.push_back({kGsPanelFrames, {kGsRrGrade0 + g}});
        }
        grades.push_back(still);
        use(67, Scene(kGsRrGrade0, kGsRrGrade, grades));
        use(68, Scene(kGsRrSingular, kGsRrLabel, {still, still, {2, {kGsRrSingular, kGsRrPlural}}}));
        use(81, Crops());
        use(91, Texture());
    }
    if (bank == 45) {
        // Place pop-up: 0 enters, 1 leaves, 2 picks the figure or suffix, 3 holds.
        const Move quick = {kGsPopupFrames, {}};
        const Move hold = {30, {}};
        use(75, Scene(kGsPpBackdrop, kGsPpBackdropPlace, {quick, quick}));
        use(76, Scene(kGsDigit0, kGsPpTens, {quick, quick, {10, Run(kGsDigit0, 10)}, hold}));
        use(77, Scene(kGsDigit0, kGsPpUnits, {quick, quick, {10, Run(kGsDigit0, 10)}, hold}));
        use(78, Scene(kGsPpSuffix0, kGsPpSuffix, {quick, quick, {4, Run(kGsPpSuffix0, 4)}, hold}));
        use(90, Crops());
        use(102, Texture());
    }
}

std::vector<unsigned char> GameScreenBankImage(int bank) {
    int last = -1;
    const SpriteEntries entries = BankEntries(bank, &last);
    return last < 0 ? std::vector<unsigned char>() : WriteSpriteBank(entries, last);
}

std::vector<unsigned char> GameScreenEntryImage(int bank, int entry) {
    int last = -1;
    SpriteEntries entries = BankEntries(bank, &last);
    if (last < 0) {
        AddGameScreenHudEntries(bank, entries, &last);
    }
    const auto it = entries.find(entry);
    return it != entries.end() ? it->second.second : std::vector<unsigned char>();
}

} // namespace fsgen
