// The place pop-up of the in-game HUD: the player's current place in the ranking (1 to 99 with
// its ordinal suffix), shown for a moment whenever the score task reports a new place, each
// pop-up one height slot above the last. Owned by the UI manager. Main thread only.
#pragma once

#include "ui/tessaly.h"

#include <cstdint>

class CUIPlacePopup {
public:
    static constexpr float kShowFrames = 60.0f;
    static constexpr int32_t kSlots = 5;

    // The suffix picture of a place: 0, 1, 2 for last figures 1, 2, 3 (not 11 to 13), else 3.
    static int32_t SuffixOf(uint32_t place);
    // How far below the origin a pop-up in `slot` is drawn.
    static float SlotHeight(int32_t slot) { return 200.0f + 60.0f * float(4 - slot); }

    // Builds its pictures when bank 45 is loaded; otherwise its players stay empty.
    CUIPlacePopup();
    ~CUIPlacePopup();
    CUIPlacePopup(const CUIPlacePopup&) = delete;
    CUIPlacePopup& operator=(const CUIPlacePopup&) = delete;

    // Shows `place` when it differs from the place shown; nothing otherwise.
    void SetPlace(uint32_t place);
    void Update();
    void Draw();

    int32_t m_shown = 0;
    CTsTextureCrops* m_pCrops = nullptr;
    enum { kUnits, kTens, kSuffix, kBackdrop, kPlayerCount };
    Tessaly::CScene* m_pScenes[kPlayerCount] = {};
    CTsPlayer m_players[kPlayerCount];
    uint32_t m_place = 100; // any first place is new
    float m_timer = 0.0f;   // game-speed frames before leaving
    int32_t m_slot = kSlots - 1;
};
