// The I/O-board connection screen (mode 0) and the I/O-board error screen (mode 10): tasks under
// the mode controller. Main thread only.
#pragma once

#include "rovane/rv_task.h"

#include <cstdint>

// Runs the remaining start-up steps behind the boot progress line, one step a frame, and ends the
// mode once they are done.
class CJvsCon : public RvTask {
public:
    // Stops the sound of every port.
    explicit CJvsCon(RvTask* parent);
    ~CJvsCon() override;

    // One boot step; the next mode is requested once the boot work is done.
    void PreUpdate() override;

    int32_t m_iFrames = 0;
    int32_t m_iStep = 0;
};

class CTsPlayer;
class CTsTextureCrops;
namespace Tessaly {
class CScene;
}

// The error screen: one frame of bank 53's sprite scene, chosen by the board state once the bank
// has loaded (it keeps trying every frame until then); a later change of the board state does not
// change the screen. Stays until the program ends or another mode is forced.
class CJvsErr : public RvTask {
public:
    // Builds the sprite player, asks for bank 53 and stops the sound of every port.
    explicit CJvsErr(RvTask* parent);
    // Deletes the scene and the crops and frees bank 53.
    ~CJvsErr() override;
    void PreUpdate() override;
    void Update() override;
    void Draw() override;

    CTsPlayer* m_pPlayer = nullptr;
    Tessaly::CScene* m_pScene = nullptr;
    CTsTextureCrops* m_pCrops = nullptr;
};

// The task flag of a set-up error screen.
constexpr uint32_t kJvsErrSetUpFlag = 0x20000000u;
// The scene frame the error screen shows for a board state: 1 → 1, 2 → 6, 4 → 5, 5 → 3, 6 → 4,
// any other 0.
int32_t JvsErr_FrameOfBoardState(int32_t state);

// Mode creators: the new task under the mode controller (g_CModeCtrl), handed to
// ModeCtrl_SetModeTask; nothing without a controller.
void CJvsCon_Create();
void CJvsErr_Create();
