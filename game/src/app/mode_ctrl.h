// The mode controller: the top-level task under the task system's root that runs one of the
// game's eleven modes at a time (0 I/O-board connection, 1 tickets owed, 2 logo, 3 title, 4 demo,
// 5 tutorial, 6 boss demo, 7 staff roll, 8 opening movie, 9 the game, 10 I/O-board error). It owns
// the always-present child tasks (UI, difficulty, credits, input, movie, hidden sequence, panels,
// automatic play) and binds the render environments to their cameras when it is built.
//
// A switch takes two frames: a request is pending; on the next pass A the old mode's task is
// killed and the banks of groups 6 and 3 are freed (the kill frame); on a later pass A, once the
// sweep has deleted the old task, the new mode is made current and its creator runs (the creation
// frame). Main thread only.
#pragma once

#include "rovane/rv_task.h"

#include <cstdint>

class ZeLight;

enum : int32_t {
    MODE_JVS_CON = 0,
    MODE_LEFT_TICKET = 1,
    MODE_LOGO = 2,
    MODE_TITLE = 3,
    MODE_DEMO = 4,
    MODE_TUTORIAL = 5,
    MODE_BOSS_DEMO = 6,
    MODE_STAFF_ROLL = 7,
    MODE_MOVIE = 8,
    MODE_GAME = 9,
    MODE_JVS_ERR = 10,
    MODE_COUNT = 11,
};

// One row of the mode table. A creator allocates its mode's task and hands it to
// ModeCtrl_SetModeTask; when it cannot allocate it hands nothing over.
struct ModeTableRow {
    void (*create)();
    int32_t frame_limit;    // 0: no limit
    int32_t next_mode[4];   // by the cabinet's game-type setting (0..3)
};

// The 11 rows and the end marker (no creator, every other word 0x80000001).
extern const ModeTableRow g_ModeTable[MODE_COUNT + 1];

class CModeCtrl : public RvTask {
public:
    // A root task of the system; publishes itself as g_CModeCtrl, creates the always-present
    // children, sets up the render environments (those that exist) and runs mode 0's creator.
    explicit CModeCtrl(RvTaskSystem* system);
    // Clears g_CModeCtrl when it names this controller.
    ~CModeCtrl() override;

    // The test switch, then the mode switch (kill frame or creation frame).
    void PreUpdate() override;
    // The automatic-play overlay (blinking).
    void Draw() override;
    // Counts the frames in the current mode; applies the row's frame limit.
    void LateUpdate() override;

    // When a request for mode 9 (the game) is already pending the new request is ignored;
    // otherwise `mode` becomes the pending request. A mode outside 0..10 changes nothing.
    virtual void RequestMode(int mode);

    int GetMode() const { return m_mode; }
    int GetRequestedMode() const { return m_requested; }
    bool IsRequestPending() const { return m_pending; }
    int GetModeFrames() const { return m_frames; }
    // The row's frame limit: the current mode's for a negative argument, 0 above 11.
    int GetFrameLimit(int mode) const;
    // The current mode's task; null between the kill of one mode and the creation of the next,
    // and when a creator could not allocate.
    RvTask* GetModeTask() const { return m_pModeTask; }
    void SetModeTask(RvTask* task) { m_pModeTask = task; }
    int GetAttractState() const { return m_attract; }
    void SetAttractState(int state) { m_attract = state; }

    // Attaches the controller's lights to environments 6 and 50..52 again and repeats the
    // framework light set-up of environments 6, 7, 9 and 50..52.
    void ReapplyLights();

private:
    void SetUpEnvironments();
    void StartMode();

    int m_mode = 0;
    int m_requested = 0;
    bool m_pending = false;
    int m_frames = 0;
    const ModeTableRow* m_pTable = nullptr;
    RvTask* m_pModeTask = nullptr;
    int m_startWord = 1;
    int m_attract = -1;
    // Environment 49 (ambient, directional); environments 6 and 50..52 (ambient, directional);
    // four spare.
    ZeLight* m_pLights[8] = {};
    int m_drawCounter = 0;
};

extern CModeCtrl* g_CModeCtrl;

// Creates the controller under the task system's root when a task system exists and no
// controller does; answers the controller (null without a task system).
CModeCtrl* ModeCtrl_Create(RvTaskSystem* system);
// Kills the controller (the task system's sweep or destruction deletes it) and clears the
// global; nothing without one.
void ModeCtrl_Destroy();
// The current mode; 0 without a controller.
int ModeCtrl_GetMode();
// Frames since the current mode was created (0 in its creation frame); 0 without a controller.
int ModeCtrl_GetModeFrames();
void ModeCtrl_RequestMode(int mode);
// The pending flag; false without a controller.
bool ModeCtrl_IsPendingRequest();
// Ends the current mode by requesting its successor: from the title the attract rotation
// (tutorial, demo, then the boss demo in redemption mode with option 68 on, else the tutorial
// again); from the game the logo; otherwise the row's next mode. In mode 10 (no successor)
// nothing changes. Nothing without a controller.
void ModeCtrl_GoNextMode();
// Stores the task a mode creator made as the controller's current mode task.
void ModeCtrl_SetModeTask(RvTask* task);
// The controller's current mode task, or null.
RvTask* ModeCtrl_GetModeTask();
// True in modes 9 and 7.
bool ModeCtrl_IsGameOrStaffRoll();
// False without a controller; true in modes 2, 4, 5, 6 and 8; in mode 3 the title flag; in mode 7
// the staff-roll flag; false otherwise.
bool ModeCtrl_IsAttract(bool title, bool staff_roll);
// See CModeCtrl::ReapplyLights; nothing without a controller.
void ModeCtrl_ReapplyLights();
// Draws "ADVERTISE LOOP" large in yellow, then restores the debug text's size 8 and colour -1.
void ModeCtrl_DrawAdvertiseLoop();
