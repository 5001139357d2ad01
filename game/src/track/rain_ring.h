// The payout ring shower: while tickets are paid out after a game, golden rings fall from the
// top edge of the screen, bounce off the side walls and the bottom edge for their first two
// seconds with a ring sound, tumble through their animation frames and drop out below the
// screen. The more tickets have been paid, the denser the rain. Owned by the UI manager, which
// updates and draws it in its passes. Main thread only.
#pragma once

#include "ui/tessaly.h"
#include "zerith/ze_math.h"

#include <cstdint>
#include <vector>

// One falling ring in screen pixels (x to the right, y downwards).
struct RainRingDrop {
    ZeVector position; // w = 1
    ZeVector velocity; // pixels per update, w = 1
    float frame;       // animation frame
    float scale;
    float gravity;         // added to the vertical velocity each update
    float angularVelocity; // animation frames per 60 Hz frame
    float radius;          // 18 x scale
    float age;             // seconds
};

class RainRing {
public:
    // Builds the crop table, scene and player from data bank 45 (nothing is drawn while they are
    // missing), reads the screen size and the RAINRING_ script globals (a missing one reads 0).
    // Inactive.
    RainRing();
    ~RainRing();
    RainRing(const RainRing&) = delete;
    RainRing& operator=(const RainRing&) = delete;

    // Starts the rain: the interval becomes 1 / (intensity x (N + 1)), N the tickets paid so far
    // in ticket units (a negative N counts as 0).
    void Start();
    // Ends spawning; live rings keep falling.
    void Stop();
    // Spawns by the interval (recomputed from N, infinite while N or the intensity is 0) and
    // moves, bounces, animates and removes the rings.
    void Update();
    // Draws every ring into ENV_ID_UISpr2.
    void Draw();

    // Tickets paid so far in ticket units: both ticket-manager counters less the owed units in
    // tickets; may be negative.
    static int64_t PaidUnits();

    CTsTextureCrops* m_pCrops = nullptr; // owned
    Tessaly::CScene* m_pScene = nullptr; // owned
    CTsPlayer m_player;
    std::vector<RainRingDrop> m_rings;
    float m_interval = 0.0f;   // seconds between two new rings
    float m_spawnTimer = 0.0f; // seconds since the last new ring
    int32_t m_active = 0;
    uint32_t m_screenWidth = 0;
    uint32_t m_screenHeight = 0;
    float m_horizontalVelocity[2] = {0.0f, 0.0f}; // min, max
    float m_verticalVelocity[2] = {0.0f, 0.0f};
    float m_scale[2] = {0.0f, 0.0f};
    float m_gravity[2] = {0.0f, 0.0f};
    float m_angularVelocity[2] = {0.0f, 0.0f};
    float m_intensity = 0.0f;
    float m_baseRadius = 18.0f;
    float m_horizontalSpringLoss = 0.0f;
    float m_verticalSpringLoss = 0.0f;
    float m_finalVertical = 0.0f;

private:
    void Spawn();
    // The seconds between rings for a rate of rings per second; infinite for a rate that is not
    // above 0.
    static float IntervalFor(float rate);
};

// The ring sound of a floor bounce and its volume.
constexpr int RAINRING_BOUNCE_CUE = 0xF0001; // SND_SE_PAYOUT_RINGRAIN
constexpr float RAINRING_BOUNCE_VOLUME = 0.4f;
