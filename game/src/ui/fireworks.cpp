/*
 * Runs firework bursts at random places, each made of stacked layers that share one position and
 * one blended colour. Update starts the bursts one after another on a common clock, then advances
 * the active ones and restarts each with a new place and new colours when its first layer ends.
 * Draw only submits the players.
 */
#include "ui/fireworks.h"

#include "app/data_mgr.h"
#include "common/lwk_math.h"
#include "sound/sound_mgr.h"
#include "ui/endgame_players.h"
#include "ui/ui_mgr.h"
#include "zerith/ze_scalar.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace endgame;

namespace {

constexpr int kBank = 88;
constexpr int kCues[CUIFireWork::kBursts] = {0xF0004, 0xF0005, 0xF0006};
// Measured on one clock that is not reset between bursts, so the third starts 5 updates after the
// second.
constexpr float kStartClock[CUIFireWork::kBursts] = {0.0f, 10.0f, 15.0f};
constexpr float kChangeFrames = 25.0f;
constexpr float kScale = 0.004f;

} // namespace

constexpr CUIFireWork::Colour CUIFireWork::kColours[4];

CUIFireWork::CUIFireWork() {
    for (int k = 0; k < kBursts; ++k) PlaceBurst(k);
    // Without the bank m_pCrops stays null, which Draw and the restart in Update use as the sign
    // that there is nothing to show.
    if (!DataMgr_IsBankLoaded(kBank)) {
        return;
    }
    m_pCrops = TsCreateCrops(kBank, 3, 4);
    for (int k = 0; k < kBursts; ++k) {
        for (int layer = 0; layer < kLayers; ++layer) {
            m_pScenes[k][layer] = TsCreateScene(DataMgr_GetBankFile(kBank, layer));
            // Layers B and C one step nearer each, so they show over the layer before them.
            Prepare(m_players[k][layer], m_pCrops, m_pScenes[k][layer], 4500 - layer);
        }
        PickColours(k);
    }
}

CUIFireWork::~CUIFireWork() {
    for (auto& burst : m_pScenes) {
        for (Tessaly::CScene* s : burst) delete s;
    }
    delete m_pCrops;
}

void CUIFireWork::PlaceBurst(int k) {
    m_x[k] = LwkRandomRangeF(110.0f, 942.0f);
    m_y[k] = LwkRandomRangeF(160.0f, 1742.0f);
}

void CUIFireWork::PickColours(int k) {
    for (Colour& c : m_colours[k]) c = kColours[ZeRandInt(4) & 3];
}

void CUIFireWork::PlayBurstSound(int cue) {
    if (m_soundOn && UIMgr_PayOutIsFaultShown() == 0) {
        SoundMgr_PlaySE(cue, 0.8f);
    }
}

float CUIFireWork::Channel(float from, float to, float counter) {
    const int32_t a = static_cast<int32_t>(from);
    const int32_t b = static_cast<int32_t>(to);
    // The step per frame is a whole number: 0 to 255 gives 255 / 25 = 10, so counter 25 reaches
    // 250 and, scaled, 1.0. A difference below 25 gives step 0 and the channel stays at its start
    // colour.
    const int32_t step = (std::abs(b - a) / static_cast<int32_t>(kChangeFrames)) * (a <= b ? 1 : -1);
    const float value = (static_cast<float>(step) * counter + from) * kScale;
    return std::clamp(value, 0.0f, 255.0f * kScale);
}

void CUIFireWork::ColourBurst(int k) {
    const float f = m_players[k][0].GetFrame();
    // The first layer's frame picks the leg, colour 0 to 1 up to frame 25 and 1 to 2 after it; the
    // second leg's counter starts again by taking off 25.
    const bool first = f <= kChangeFrames;
    const Colour& from = m_colours[k][first ? 0 : 1];
    const Colour& to = m_colours[k][first ? 1 : 2];
    const float counter = first ? m_counter[k] : m_counter[k] - kChangeFrames;
    const float r = Channel(from.r, to.r, counter);
    const float g = Channel(from.g, to.g, counter);
    const float b = Channel(from.b, to.b, counter);
    for (CTsPlayer& p : m_players[k]) p.SetColor(r, g, b, 1.0f);
}

void CUIFireWork::Update() {
    if (!m_shown) {
        return;
    }
    if (m_burstsStarted < kBursts) {
        m_clock += 1.0f;
        // At most one burst starts per update, and the first does so on the first shown update.
        if (m_clock >= kStartClock[m_burstsStarted]) {
            PlayBurstSound(kCues[m_burstsStarted]);
            m_burstActive[m_burstsStarted] = 1;
            m_burstsStarted += 1;
        }
    }
    for (int k = 0; k < kBursts; ++k) {
        if (!m_burstActive[k]) {
            continue;
        }
        m_counter[k] += 1.0f;
        ColourBurst(k);
        for (CTsPlayer& p : m_players[k]) Step(p, 1.0f);
        // A player without a scene counts as ended, so without the crops test each update would
        // restart the burst and its sound.
        if (m_pCrops != nullptr && Ended(m_players[k][0])) {
            PlayBurstSound(kCues[ZeRandInt(3) % 3]);
            for (CTsPlayer& p : m_players[k]) Pose(p, 0, 0.0f);
            PlaceBurst(k);
            // The counter must return to 0 together with the frame, or the new colours would start
            // part way through their blend.
            m_counter[k] = 0.0f;
            PickColours(k);
        }
    }
}

void CUIFireWork::Draw() {
    if (!m_shown || m_pCrops == nullptr || !BeginDraw()) {
        return;
    }
    for (int k = 0; k < kBursts; ++k) {
        for (CTsPlayer& p : m_players[k]) DrawAt(p, m_x[k], m_y[k]);
    }
}
