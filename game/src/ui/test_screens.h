// The developer test screens, each a task under the test root made by its spawner, which keeps
// it as the current test screen: the effect viewer plays four effect data sets of bank 60 and
// flies its camera with the keyboard; the pad test prints the state of the two pads; the gun test
// boots the scene managers and runs the stage script "test1". Nothing in the game spawns them.
// Main thread only.
#pragma once

#include "rovane/rv_task.h"

#include <cstdint>

class FizmoticForester;
class OxPad;

// The effect viewer's camera position, shared by every viewer: (0, 2, 10) at the start.
extern float g_FizmoticCameraX;
extern float g_FizmoticCameraY;
extern float g_FizmoticCameraZ;

class CFizmoticTest : public RvTask {
public:
    static constexpr int kPlayerCount = 4;
    static constexpr int kEffectBank = 60;
    static constexpr int kShaderBank = 38;
    static constexpr float kCameraStep = 16.666666f;

    // Stops every sound and asks for banks 38 and 60.
    explicit CFizmoticTest(RvTask* parent);
    // Unloads and deletes each of the four players once.
    ~CFizmoticTest() override;

    // Pass A at pause level below 3: once both banks are in, the shaders, the camera, a light
    // manager and the four players with bank 60 entries 6, 5, 1 and 2; afterwards the current
    // player's pre-update in environment 9.
    void PreUpdate() override;
    // Pass B: the camera keys, the player keys, the camera lines, the replay key and the current
    // player's step.
    void Update() override;
    // Pass C and pass D: the current player's draw and post-update in environment 9.
    void Draw() override;
    void LateUpdate() override;

    // Environment 9's screen and camera from the screen size and the shared position.
    static void SetUpCamera();

    FizmoticForester* m_pPlayers[kPlayerCount] = {}; // A, B, C, D
    FizmoticForester* m_pCurrent = nullptr;
    int32_t m_playIds[kPlayerCount] = {-1, -1, -1, -1};
    int32_t m_currentId = -1;
    bool m_bStarted = false;
};

class CDevPadTest : public RvTask {
public:
    static constexpr int kPages = 2;

    // Page 0 and the two pads of the operator input (taken again at every update and draw, as the
    // operator input may make them anew).
    explicit CDevPadTest(RvTask* parent);
    ~CDevPadTest() override;

    // Pass B: the started counter, a click of mouse button 0 turns the page, the frame counter.
    void Update() override;
    // Pass C: the title line and, on page 0, each pad's buttons and analog values.
    void Draw() override;

    // "ON " or "OFF".
    static const char* OnOff(bool on) { return on ? "ON " : "OFF"; }

    int32_t m_frames = 0;
    int32_t m_started = 0;
    int32_t m_page = 0;
    OxPad* m_pPads[2] = {};
};

class CKrGunTest : public RvTask {
public:
    static constexpr int kSceneStartedSignal = 5;
    static constexpr int kQuitSignal = 7;

    // Attract mode off, a sound handle, the physics world, scene, light and camera control
    // managers under itself, "a+" mapped to the bank folder, every sound stopped, its signal
    // handler registered, "test1" run and compositor techniques 7, 4 and 1 enabled.
    explicit CKrGunTest(RvTask* parent);
    // Resets the scene, removes the handler, resets the script state, attract mode on, releases
    // the sound handle.
    ~CKrGunTest() override;

    // Pass B at pause level below 1: the camera control update.
    void Update() override;
    void Draw() override {}

    // 5 sets the fixed camera up and marks the test started; 7 ends the program in an automatic
    // test run.
    void OnScriptSignal(int signal);

    int32_t m_soundHandle = -1;
    bool m_bStarted = false;
};

// Spawners: the screen under the test root, kept as its current screen; null without a test root
// or memory.
CFizmoticTest* FizmoticTestCreate();
CDevPadTest* DevPadTestCreate();
CKrGunTest* KrGunTestCreate();
