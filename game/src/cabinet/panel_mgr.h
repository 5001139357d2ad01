// The cabinet's LED panel: three LED rings on the serial LED board and three lamp groups on the
// I/O board's outputs. Game code names events ("GAME", "RING", ...); each event gives every group
// a small pattern script, and a per-group interpreter plays the scripts frame by frame on three
// layers (a higher layer shows over a lower one while it lasts). The panel manager task, an
// always-present child of the mode controller, owns the controller. Main thread only.
#pragma once

#include "cabinet/led_link.h"
#include "rovane/rv_task.h"

#include <cstdint>
#include <deque>

class LedController;

// One running pattern script on a layer of a group.
struct LedStep {
    int32_t event = 0;
    const int32_t* command = nullptr;
    const int32_t* start = nullptr;
    float wait = 0.0f;
    // s0 running time (frames), s1 colour index, s2 opcode, s3 the event's name, s4 ring-mode
    // flag, s5 ring mode, s6 second and s7 first mode parameter.
    float time = 0.0f;
    int32_t colour = 0;
    int32_t opcode = 0;
    const char* name = nullptr;
    int32_t ring_mode_on = 0;
    int32_t ring_mode = 0;
    int32_t second = 0;
    int32_t first = 0;
};

class CLEDBase {
public:
    virtual ~CLEDBase() = default;
    virtual void UpdateOutput() = 0;

    // Runs the layers' scripts for this frame.
    void RunScripts(float delta);
    void Push(const LedStep& step, int layer);

    LedStep state; // the values of the last step run
    std::deque<LedStep> layers[3];
    LedController* controller = nullptr; // rings only
    float* shared_timer = nullptr;       // rings only
    int32_t last_mode = -1;
    int32_t last_second = -1;
    int32_t last_colour = -1;
    int32_t last_first = -1;
    int32_t sent = 0;
};

class CLEDRingBase : public CLEDBase {
public:
    void UpdateOutput() override;
    int32_t channel = 2;
};
class CLEDRingLeftSide : public CLEDRingBase {};
class CLEDRingRightSide : public CLEDRingBase {};
class CLEDRingUpperSide : public CLEDRingBase {};

class CLEDBottom : public CLEDBase {
public:
    void UpdateOutput() override;
};
class CLEDControl : public CLEDBase {
public:
    void UpdateOutput() override;
};
class CLEDCross : public CLEDBase {
public:
    void UpdateOutput() override;
};

class LedController {
public:
    // Opens the link on port 2 and queues its reset frame.
    LedController();
    // Off frames for the rings, the lamps dark, then the link flushed 30 times over about 300 ms
    // and closed.
    ~LedController();
    LedController(const LedController&) = delete;
    LedController& operator=(const LedController&) = delete;

    void PlayEvent(int32_t event);
    // Once a frame: the link's flush, the six groups, the shared timer, the lamps dark while the
    // test switch or push switch 0 is down.
    void Update();
    // The same with a given frame length (60 Hz frames).
    void Update(float delta);

    LedSerialLink* link;
    CLEDBase* groups[6]; // left, right, upper ring, bottom, control, cross
    int32_t last_event = 0;
    float shared_timer = 0.0f;
};

class CPanelMgr : public RvTask {
public:
    // Publishes itself as g_CPanelMgr and builds the controller.
    explicit CPanelMgr(RvTask* parent);
    // Clears g_CPanelMgr when it names this manager, then shuts the controller down.
    ~CPanelMgr() override;
    void Update() override;
    void Draw() override {}

    int32_t last_event = -1; // the last event played; -1 none yet
    LedController* controller = nullptr;
};

// Event ids (0..24).
constexpr int32_t PANEL_KIND_ADVERTISE = 2;
constexpr int32_t PANEL_KIND_GAME = 8;
constexpr int32_t PANEL_KIND_PAYOUT = 11;
constexpr int32_t PANEL_KIND_RING = 16;
constexpr int32_t PANEL_KIND_JACKPOT = 22;
constexpr int32_t PANEL_KIND_ERROR = 24;

extern CPanelMgr* g_CPanelMgr;

// The manager under `parent` when none exists (the existing one otherwise); null for a null parent.
CPanelMgr* CPanelMgr_Create(RvTask* parent);
// Before-delete hook on the manager's descendants, then kills it and clears the global; nothing
// without the manager.
void PanelMgr_Kill();
// Plays an event unless refused: nothing without the manager or for an id outside 0..24; ids 8
// to 22 other than 11 and 16 only in the game mode (9).
void PanelMgr_SetKind(int32_t kind);
// Plays the event and remembers it as the last one; nothing without the manager or for an id
// outside 0..24.
void PanelMgr_PlayEvent(int32_t kind);
// The last event played; -1 without the manager or before the first.
int32_t PanelMgr_GetLastKind();

// The board's colour code of a colour index (0 for anything outside 1..7) and the board's value
// of a mode parameter (1 for anything outside 1..5).
int32_t LedColourCode(int32_t colour);
int32_t LedModeParameter(int32_t parameter);
// The lamp bits of a colour index for bottom (0), control (1) and cross (2); -1 leaves the bits.
int32_t LedLampBits(int group, int32_t colour);
// The layer an event's steps go to.
int32_t LedEventLayer(int32_t event);
