#include "sample_sprites.h"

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

namespace {

constexpr int32_t kCropList = 0;

} // namespace

std::vector<unsigned char> SpriteStripTexture() {
    const uint32_t width = kSpriteCellSide * kPicCount;
    const uint32_t height = kSpriteCellSide;
    std::vector<uint32_t> texels(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            texels[size_t(y) * width + x] = SpritePictureColor(int32_t(x / kSpriteCellSide));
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

std::vector<unsigned char> SpriteStripCrops() {
    CTexCrops crops;
    std::vector<CRect> rects;
    const float width = float(kSpriteCellSide * kPicCount);
    for (int32_t k = 0; k < kPicCount; ++k) {
        const float left = (float(k * int32_t(kSpriteCellSide)) + 1.0f) / width;
        const float right = (float((k + 1) * int32_t(kSpriteCellSide)) - 1.0f) / width;
        rects.push_back(CRect{left, 0.25f, right, 0.75f});
    }
    AddCropList(crops, kCropList, "sprites", rects);
    return WriteTexCrops(crops);
}

namespace {

// One motion of a sample scene.
struct MotionSpec {
    int32_t frames = 30;
    bool placed = false; // drives the position
    float x = 0.0f, y = 0.0f;
    std::vector<int32_t> pictures; // one: shown throughout; several: frame k shows pictures[k]
    int32_t fadeFrom = -1;         // with fadeTo: the alpha runs from one to the other
    int32_t fadeTo = -1;
};

// One quad of width x height (pivot at its centre) showing `initial` until a motion picks another
// picture, and a bank per motion.
std::vector<unsigned char> PictureScene(int32_t width, int32_t height, int32_t initial,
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
    for (int32_t k = 0; k < kPicCount; ++k) {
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

// Entries by index; missing ones are empty data containers.
using Entries = std::map<int, std::pair<uint32_t, std::vector<unsigned char>>>;

std::vector<unsigned char> WriteBank(const Entries& entries, int last) {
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

std::pair<uint32_t, std::vector<unsigned char>> Scene(std::vector<unsigned char> image) {
    return {DATABANK_TAG_ZCSC, std::move(image)};
}
std::pair<uint32_t, std::vector<unsigned char>> Crops() { return {DATABANK_TAG_ZCCL, SpriteStripCrops()}; }
std::pair<uint32_t, std::vector<unsigned char>> Texture() { return {DATABANK_TAG_ZDDM, SpriteStripTexture()}; }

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
        return entries;
    }
    case 53:
        *last = 2;
        return BoardErrorEntries();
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
    return last < 0 ? std::vector<unsigned char>() : WriteBank(entries, last);
}

std::vector<unsigned char> SpriteEntryImage(int bank, int entry) {
    int last = -1;
    const Entries entries = BankEntries(bank, &last);
    const auto it = entries.find(entry);
    return it != entries.end() ? it->second.second : std::vector<unsigned char>();
}

} // namespace fsgen
