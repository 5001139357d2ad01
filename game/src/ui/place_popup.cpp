/*
 * Poses four sprite players, for the units, tens, suffix and backdrop, and runs them through an
 * entry, a hold and an exit. SetPlace picks the pictures, restarts the players and moves on one
 * height slot; Update then advances them, and Draw puts the visible ones at the slot's height. The
 * suffix player serves as the clock: the ends of its motions 0 and 1 decide when the figures
 * change motion and when the pop-up disappears.
 */
#include "ui/place_popup.h"

#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "ui/sprite_steps.h"

namespace {

constexpr int kBank = 45;
constexpr int kCropEntry = 90;
constexpr int kTextureEntry = 102;
constexpr int kSceneEntries[CUIPlacePopup::kPlayerCount] = {77, 76, 78, 75};
constexpr int32_t kDepths[CUIPlacePopup::kPlayerCount] = {4998, 4998, 4998, 5000};
constexpr float kFast = 2.0f;

void Play(CTsPlayer& player, int32_t motion, float speed) {
    player.SetMotion(motion);
    player.SetFrame(0.0f);
    player.SetSpeed(speed);
    player.Evaluate(false);
}

} // namespace

// The tens figure overrides the last one: 21 gives 0, but 11 and 112 have a tens figure of 1 and
// give 3.
int32_t CUIPlacePopup::SuffixOf(uint32_t place) {
    const uint32_t last = place % 10;
    if (last >= 1 && last <= 3 && (place / 10) % 10 != 1) {
        return static_cast<int32_t>(last - 1);
    }
    return 3;
}

CUIPlacePopup::CUIPlacePopup() {
    if (!DataMgr_IsBankLoaded(kBank)) {
        return;
    }
    m_pCrops = TsCreateCrops(kBank, kCropEntry, kTextureEntry);
    for (int i = 0; i < kPlayerCount; ++i) {
        m_pScenes[i] = TsCreateScene(DataMgr_GetBankFile(kBank, kSceneEntries[i]));
        m_players[i].Start(m_pCrops, m_pScenes[i], false, 1.0f, kDepths[i]);
    }
}

CUIPlacePopup::~CUIPlacePopup() {
    for (Tessaly::CScene* scene : m_pScenes) {
        delete scene;
    }
    delete m_pCrops;
}

void CUIPlacePopup::SetPlace(uint32_t place) {
    if (place == m_place) {
        return;
    }
    m_place = place;
    m_shown = 1;
    const bool twoFigures = place > 9;
    m_players[kTens].SetVisible(twoFigures ? 1 : 0);
    m_players[kUnits].SetVisible(1);
    const auto show = [](CTsPlayer& player, int32_t picture) {
        sprite::PoseThen(player, 2, picture, 0);
        player.SetSpeed(kFast);
    };
    show(m_players[kUnits], sprite::Digit(place, 0));
    if (twoFigures) {
        show(m_players[kTens], sprite::Digit(place, 1));
    }
    show(m_players[kSuffix], SuffixOf(place));
    Play(m_players[kBackdrop], 0, kFast);
    // The slot starts at 4, so the first pop-up wraps to slot 0 and is drawn at 440; later ones go
    // to 380, 320, 260 and 200, then back to 440.
    m_slot = (m_slot + 1) % kSlots;
    m_timer = kShowFrames;
}

void CUIPlacePopup::Update() {
    if (!m_shown) {
        return;
    }
    for (CTsPlayer& player : m_players) {
        sprite::Tick(player);
    }
    CTsPlayer& suffix = m_players[kSuffix];
    if (sprite::Ended(suffix)) {
        // Once in motion 3 the suffix matches neither branch, so the figures stay up until the
        // timer below starts motion 1.
        if (suffix.GetMotion() == 0) {
            for (int i : {int(kUnits), int(kTens), int(kSuffix)}) {
                Play(m_players[i], 3, 1.0f);
            }
        } else if (suffix.GetMotion() == 1) {
            m_shown = 0;
            return;
        }
    }
    if (m_timer > 0.0f) {
        m_timer -= GetFrameDeltaGS();
        if (m_timer <= 0.0f) {
            m_timer = 0.0f;
            for (CTsPlayer& player : m_players) {
                Play(player, 1, kFast);
            }
        }
    }
}

void CUIPlacePopup::Draw() {
    if (!m_shown) {
        return;
    }
    sprite::ScreenEnv env;
    if (!env.Ready()) {
        return;
    }
    const float y = SlotHeight(m_slot);
    for (int i : {int(kBackdrop), int(kUnits), int(kTens), int(kSuffix)}) {
        if (m_players[i].IsVisible()) {
            sprite::DrawAt(m_players[i], 0.0f, y);
        }
    }
}
