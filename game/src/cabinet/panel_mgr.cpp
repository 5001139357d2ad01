/*
 * Turns numbered panel events into small scripts and plays them as ring frames and lamp output
 * bits. PanelMgr_PlayEvent hands an event to the controller, which looks up one pattern per group
 * and pushes it on the layer that belongs to the event. On each update the controller flushes the
 * serial link, then has every group run its layers into state and write state to its output. Rings
 * send only when state differs from what they last sent, while lamp groups write their bits on
 * each update.
 */
#include "cabinet/panel_mgr.h"

#include "app/frame_timer.h"
#include "app/mode_ctrl.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/jvs_mgr.h"
#include "platform/os.h"

#include <new>

CPanelMgr* g_CPanelMgr = nullptr;

namespace {

constexpr int kGroups = 6;
constexpr int kRings = 3;
constexpr int32_t kEvents = 25;
constexpr float kTimeWrap = 10000.0f;
constexpr int kShutdownFlushes = 30;
constexpr uint32_t kShutdownFlushWaitMs = 10;
constexpr uint32_t kLampsDarkSwitches = 0x81;

// Opcodes.
constexpr int32_t kSetColour = 1;
// Four operands follow: ring mode, first parameter, second parameter, colour. Pattern 16 begins 2,
// 1, 2, 2, 6, which is mode 1 with both parameters 2 and colour 6.
constexpr int32_t kRingMode = 2;
constexpr int32_t kCharacterColour = 3;
constexpr int32_t kZoneColour = 4;
// One operand, the length in frames; -1 holds the script here until a Push replaces the layer.
constexpr int32_t kWait = 5;
constexpr int32_t kRestart = 6;
constexpr int32_t kBlinkA = 7;
constexpr int32_t kBlinkB = 8;
constexpr int32_t kEnd = 9;

// A script is a flat list of opcodes, each followed by its operands. This one sets colour 0, waits
// 10, sets the character's colour, waits 10 and restarts. A script that restarts needs a positive
// wait on the way, because RunScripts leaves its inner loop only on a stop or an empty layer.
const int32_t kPattern1[] = {1, 0, 5, 10, 3, 5, 10, 6, 9};
const int32_t kPattern2[] = {1, 0, 5, 15, 3, 5, 15, 6, 9};
const int32_t kPattern3[] = {4, 5, 30, 1, 7, 5, 30, 6, 9};
const int32_t kPattern4[] = {3, 5, -1, 9};
const int32_t kPattern5[] = {1, 0, 5, 10, 3, 5, 10, 1, 0, 5, 10, 3, 5, 10, 9};
const int32_t kPattern6[] = {1, 0, 5, 10, 3, 5, 10, 1, 0, 5, 10, 3, 5, -1, 9};
const int32_t kPattern7[] = {1, 0, 5, 15, 1, 2, 5, 15, 6, 9};
const int32_t kPattern8[] = {1, 0, 5, 10, 1, 6, 5, 10, 6, 9};
const int32_t kPattern9[] = {1, 7, 5, 15, 1, 6, 5, 15, 1, 7, 5, 15, 1, 6, 5, 15, 9};
const int32_t kPattern10[] = {1, 0, 5, 20, 1, 2, 5, 20, 6, 9};
const int32_t kPattern11[] = {1, 0, 5, 15, 1, 7, 5, 15, 6, 9};
const int32_t kPattern12[] = {1, 6, 5, 15, 1, 7, 5, 15, 6, 9};
const int32_t kPattern13[] = {1, 7, 5, -1, 9};
const int32_t kPattern14[] = {1, 2, 5,  15, 1, 6, 5,  15, 1, 4, 5,  15, 1,
                              5, 5, 15, 1,  1, 5, 15, 1,  3, 5, 15, 6,  9};
const int32_t kPattern15[] = {1, 0, 5, 10, 1, 7, 5, 10, 1, 0, 5, 10, 1, 7, 5, 10, 9};
const int32_t kPattern16[] = {2, 1, 2, 2, 6, 5, 120, 6, 9};
const int32_t kPattern17[] = {2, 0, 2, 2, 6, 5, 120, 6, 9};

// Indexed by the pattern numbers in kEventTable. Entry 0 is null and must not reach a layer;
// PlayEvent skips it.
const int32_t* const kPatterns[18] = {nullptr,    kPattern1,  kPattern2,  kPattern3,  kPattern4,  kPattern5,
                                      kPattern6,  kPattern7,  kPattern8,  kPattern9,  kPattern10, kPattern11,
                                      kPattern12, kPattern13, kPattern14, kPattern15, kPattern16, kPattern17};

struct LedEvent {
    const char* name;
    int8_t pattern[kGroups]; // 0: the group is left alone
};
// The row number is the event id, so the order must agree with the PANEL_KIND constants: GAME is
// row 8, JACKPOT row 22. The columns follow LedController::groups: left, right and upper ring,
// bottom, control, cross.
const LedEvent kEventTable[kEvents] = {
    {"INSERT_COIN", {15, 15, 15, 15, 15, 15}},
    {"PUSH_START", {0, 0, 0, 0, 0, 0}},
    {"ADVERTISE", {16, 17, 17, 14, 14, 14}},
    {"NAME_ENTRY", {14, 14, 14, 13, 13, 13}},
    {"NAME_ENTRY_DECIDED", {14, 14, 14, 13, 13, 13}},
    {"NAME_ENTRY_END", {15, 15, 15, 13, 15, 13}},
    {"CHAR_SELECT", {14, 14, 14, 13, 14, 11}},
    {"CHAR_SELECT_DECIDED", {6, 6, 6, 13, 6, 13}},
    {"GAME", {3, 3, 3, 13, 4, 13}},
    {"SETPIECE", {16, 17, 17, 0, 0, 0}},
    {"RESULT", {16, 17, 17, 13, 4, 13}},
    {"PAYOUT", {12, 12, 12, 13, 4, 13}},
    {"GAME_OVER", {16, 17, 17, 13, 4, 0}},
    {"RANKING", {16, 17, 17, 13, 14, 0}},
    {"KEY", {0, 0, 0, 0, 0, 0}},
    {"DAMAGE", {5, 5, 5, 0, 5, 0}},
    {"RING", {9, 9, 9, 0, 0, 0}},
    {"DASH_ENABLE", {0, 0, 0, 13, 4, 0}},
    {"DASHING", {8, 8, 8, 0, 1, 0}},
    {"ACTION", {16, 17, 17, 14, 14, 2}},
    {"ACTION_RING", {0, 0, 0, 13, 0, 0}},
    {"BOSS", {10, 10, 10, 10, 10, 0}},
    {"JACKPOT", {14, 14, 14, 14, 14, 2}},
    {"JACKPOT_SUCCESS", {12, 12, 12, 0, 0, 0}},
    {"ERROR", {7, 7, 7, 7, 7, 7}},
};

constexpr int32_t kCharacterColours[9] = {1, 6, 2, 3, 2, 3, 7, 7, 6};
constexpr int32_t kZoneColours[3] = {4, 5, 1};

// Read whenever the opcode runs, so a repeating script picks up a new selection on its next pass.
// A selection out of range gets the colour of entry 0.
int32_t CharacterColour() {
    const int32_t c = BackupMgr_GetSelectedCharacter();
    return c >= 0 && c < 9 ? kCharacterColours[c] : 1;
}

int32_t ZoneColour() {
    const int32_t z = BackupMgr_GetSelectedZone();
    return z >= 0 && z < 3 ? kZoneColours[z] : 4;
}

// Restarts at zero and drops the excess, so 10000.5 becomes 0 and not 0.5.
float Wrap(float t) {
    return t >= kTimeWrap ? 0.0f : t;
}

// The lamp bits by colour index 0..7 and 10; -1 leaves the group's bits alone.
constexpr int32_t kLampBits[3][11] = {
    {0, 0x8000, 0x0002, 0x8002, 0x0001, 0x8001, 0x0003, 0x8003, -1, -1, -1},
    {0, 0x0200, 0x0800, 0x0A00, 0x0400, 0x0600, 0x0C00, 0x0E00, -1, -1, 0x0E00},
    {0, 0x1000, 0x4000, 0x5000, 0x2000, 0x3000, 0x6000, 0x7000, -1, -1, 0x7000},
};

} // namespace

// The board's code swaps the bits worth 2 and 4 of the colour index: 2 becomes 4, 3 becomes 5,
// while 6 and 7 stay the same.
int32_t LedColourCode(int32_t colour) {
    static const int32_t kCodes[8] = {0, 1, 4, 5, 2, 3, 6, 7};
    return colour >= 1 && colour <= 7 ? kCodes[colour] : 0;
}

int32_t LedModeParameter(int32_t parameter) {
    return parameter >= 1 && parameter <= 5 ? parameter + 1 : 1;
}

// For 1 to 7 the index works as three bits, each with its own lamp bit. In the bottom group 1 is
// 0x8000 and 2 is 0x0002, so 3 gives 0x8002.
int32_t LedLampBits(int group, int32_t colour) {
    if (group < 0 || group > 2 || colour < 0 || colour > 10) {
        return -1;
    }
    return kLampBits[group][colour];
}

// Layer 2 is for the coin event and layer 1 for ids 1, 15 and 16. These cover the layer 0 scripts,
// which keep running underneath and show again once the upper script ends.
int32_t LedEventLayer(int32_t event) {
    if (event == 0) {
        return 2;
    }
    return event == 1 || event == 15 || event == 16 ? 1 : 0;
}

// ---- groups -------------------------------------------------------------------------------

void CLEDBase::Push(const LedStep& step, int layer) {
    // A new script replaces the one on its layer, so a layer holds at most one step and the other
    // layers are untouched.
    layers[layer].clear();
    // The timer is common to the three rings, so a layer 0 script pushed on one ring restarts it
    // for all of them.
    if (layer == 0 && shared_timer != nullptr) {
        *shared_timer = 0.0f;
    }
    layers[layer].push_back(step);
}

// Layers run from 0 to 2 and each instruction copies its step into state, so the highest layer
// with a script wins. Within a layer, instructions run until one stops the loop. With all layers
// empty, state keeps its last values and the output stays as it was.
void CLEDBase::RunScripts(float delta) {
    for (std::deque<LedStep>& layer : layers) {
        while (!layer.empty()) {
            LedStep& s = layer.front();
            bool stop = false;
            bool removed = false;
            s.opcode = s.command[0];
            switch (s.opcode) {
            case kSetColour:
                s.colour = s.command[1];
                s.ring_mode_on = 0;
                s.command += 2;
                break;
            case kRingMode:
                s.ring_mode = s.command[1];
                s.first = s.command[2];
                s.second = s.command[3];
                s.colour = s.command[4];
                s.ring_mode_on = 1;
                s.command += 5;
                break;
            case kCharacterColour:
                s.colour = CharacterColour();
                s.ring_mode_on = 0;
                s.command += 1;
                break;
            case kZoneColour:
                s.colour = ZoneColour();
                s.ring_mode_on = 0;
                s.command += 1;
                break;
            case kWait: {
                const float limit = static_cast<float>(s.command[1]);
                // The command pointer stays on this wait, so the script holds its colour and never
                // reaches the end opcode behind it.
                if (s.command[1] == -1) {
                    stop = true;
                    break;
                }
                s.wait += delta;
                if (s.wait < limit) {
                    stop = true;
                    break;
                }
                s.command += 2;
                s.wait = 0.0f;
                // A frame at least as long as the wait ends the pass here. Otherwise a delta of 20
                // would run through every 10-frame wait of a restarting script and the loop would
                // not end. With a delta of 1, a wait of 10 is over on the tenth update, whose
                // delta also counts towards the next wait.
                stop = delta >= limit;
                break;
            }
            case kRestart:
                s.command = s.start;
                s.wait = 0.0f;
                break;
            case kBlinkA:
            case kBlinkB:
                if (shared_timer != nullptr && s.command[3] > 0) {
                    const int32_t period = s.command[3];
                    const int32_t t = static_cast<int32_t>(*shared_timer);
                    s.colour = t % period < period / 2 ? s.command[1] : s.command[2];
                    s.ring_mode_on = 0;
                }
                stop = true;
                break;
            case kEnd:
                // The pop destroys the step that s refers to, so removed keeps the code below from
                // reading it.
                layer.pop_front();
                removed = true;
                break;
            default:
                // An unknown opcode has no known length, so the script stays on it instead of
                // stepping into its operands.
                stop = true;
                break;
            }
            if (!removed) {
                s.time = Wrap(s.time + delta);
                state = s;
            }
            if (stop) {
                break;
            }
        }
    }
}

// Serial frames go out only on a change, compared against the last_ fields. They start at -1 and
// state.colour at 0, so a ring without a script sends one off frame on its first update.
void CLEDRingBase::UpdateOutput() {
    if (controller == nullptr) {
        return;
    }
    LedSerialLink& link = *controller->link;
    const uint8_t ch = static_cast<uint8_t>(channel);
    if (state.ring_mode_on != 0) {
        // All four values must match, because a change in any one of them needs a new frame.
        if (state.ring_mode == last_mode && state.second == last_second && state.colour == last_colour &&
            state.first == last_first) {
            return;
        }
        const int32_t code = LedColourCode(state.colour);
        if (state.ring_mode >= 0 && state.ring_mode <= 5) {
            if (code == 0) {
                link.SendOff(ch);
            } else {
                // Modes 0 to 5 become commands 0x71 to 0x76. Pattern 16 on channel 0 gives command
                // 0x72 with both parameters raised from 2 to 3 and colour code 6.
                link.SendMode(static_cast<uint8_t>(kLedCommandModeFirst + state.ring_mode), ch,
                              static_cast<uint8_t>(LedModeParameter(state.first)),
                              static_cast<uint8_t>(LedModeParameter(state.second)),
                              static_cast<uint8_t>(code), 0);
            }
        } else if (state.ring_mode == 6) {
            link.SendOff(ch);
        }
        last_mode = state.ring_mode;
        last_second = state.second;
        last_colour = state.colour;
        last_first = state.first;
        sent = 1;
        return;
    }
    if (state.colour == last_colour) {
        return;
    }
    if (state.colour >= 1 && state.colour <= 7) {
        link.SendColor(ch, static_cast<uint8_t>(LedColourCode(state.colour)));
    } else if (state.colour <= 0) {
        link.SendOff(ch);
    }
    last_colour = state.colour;
    // No ring mode equals -1, so a later ring mode is sent again even with the parameters it had
    // before.
    last_mode = -1;
    sent = 1;
}

// Written on each update without a change test, which brings the lamps back after
// LedController::Update has darkened them. Bits of -1 leave the output as it is.
void CLEDBottom::UpdateOutput() {
    const int32_t bits = LedLampBits(0, state.colour);
    if (bits >= 0) {
        SetOutputField8003(static_cast<uint32_t>(bits));
    }
}

void CLEDControl::UpdateOutput() {
    const int32_t bits = LedLampBits(1, state.colour);
    if (bits >= 0) {
        SetOutputFieldE00(static_cast<uint32_t>(bits));
    }
}

void CLEDCross::UpdateOutput() {
    const int32_t bits = LedLampBits(2, state.colour);
    if (bits >= 0) {
        SetOutputField7000(static_cast<uint32_t>(bits));
    }
}

// ---- controller ---------------------------------------------------------------------------

LedController::LedController() : link(new LedSerialLink()) {
    CLEDRingBase* left = new CLEDRingLeftSide();
    CLEDRingBase* right = new CLEDRingRightSide();
    CLEDRingBase* upper = new CLEDRingUpperSide();
    left->channel = 0;
    right->channel = 1;
    upper->channel = 2;
    groups[0] = left;
    groups[1] = right;
    groups[2] = upper;
    groups[3] = new CLEDBottom();
    groups[4] = new CLEDControl();
    groups[5] = new CLEDCross();
    link->Init();
    // Only the rings get these pointers. They point into this object, so it must stay at its
    // address while the groups live.
    for (int g = 0; g < kRings; ++g) {
        groups[g]->controller = this;
        groups[g]->shared_timer = &shared_timer;
    }
}

LedController::~LedController() {
    for (uint8_t ch = 0; ch < kRings; ++ch) {
        link->SendOff(ch);
    }
    SetOutputField8003(0);
    SetOutputFieldE00(0);
    SetOutputField7000(0);
    for (int g = kGroups - 1; g >= 0; --g) {
        delete groups[g];
        groups[g] = nullptr;
    }
    for (uint8_t ch = 0; ch < kRings; ++ch) {
        link->SendOff(ch);
    }
    // SendOff only queues, so the flushes must come before Close, which discards whatever is still
    // waiting. Thirty rounds of 10 ms give the port about 300 ms to take the bytes.
    for (int i = 0; i < kShutdownFlushes; ++i) {
        link->FlushAndPoll();
        plat::Sleep(kShutdownFlushWaitMs);
    }
    link->Close();
    delete link;
}

// Groups with pattern 0 keep their current script. DAMAGE, for example, puts pattern 5 on layer 1
// of the rings and the control group, and leaves bottom and cross alone. An event whose row is all
// zeros, such as KEY, changes only last_event.
void LedController::PlayEvent(int32_t event) {
    if (event < 0 || event >= kEvents) {
        return;
    }
    last_event = event;
    const LedEvent& e = kEventTable[event];
    const int32_t layer = LedEventLayer(event);
    for (int g = 0; g < kGroups; ++g) {
        const int pattern = e.pattern[g];
        if (pattern == 0) {
            continue;
        }
        LedStep step;
        step.event = event;
        step.command = kPatterns[pattern];
        // Kept apart from command, which advances, so that the restart opcode can return to the
        // beginning.
        step.start = kPatterns[pattern];
        step.name = e.name;
        groups[g]->Push(step, layer);
    }
}

void LedController::Update() {
    Update(GetFrameDelta());
}

void LedController::Update(float delta) {
    // The flush comes before the groups run, so frames they queue in this update reach the port in
    // the next one.
    link->FlushAndPoll();
    for (CLEDBase* group : groups) {
        group->RunScripts(delta);
        group->UpdateOutput();
    }
    shared_timer = Wrap(shared_timer + delta);
    // Must follow the groups, which have just written their lamp bits. The scripts go on running
    // meanwhile and the rings are not affected.
    if ((GetSwitchWord1() & kLampsDarkSwitches) != 0) {
        SetOutputField8003(0);
        SetOutputFieldE00(0);
        SetOutputField7000(0);
    }
}

// ---- the panel manager --------------------------------------------------------------------

CPanelMgr::CPanelMgr(RvTask* parent) : RvTask(parent) {
    g_CPanelMgr = this;
    controller = new LedController();
}

CPanelMgr::~CPanelMgr() {
    // PanelMgr_Kill clears the global itself, so another manager may be published before this one
    // is destroyed; the test leaves that one in place.
    if (g_CPanelMgr == this) {
        g_CPanelMgr = nullptr;
    }
    delete controller;
    controller = nullptr;
}

void CPanelMgr::Update() {
    if (controller != nullptr) {
        controller->Update();
    }
}

CPanelMgr* CPanelMgr_Create(RvTask* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    if (g_CPanelMgr == nullptr) {
        // The result is not needed, because the constructor publishes the object in g_CPanelMgr.
        // If the allocation fails, the global stays null and null is returned.
        new (std::nothrow) CPanelMgr(parent);
    }
    return g_CPanelMgr;
}

void PanelMgr_Kill() {
    CPanelMgr* mgr = g_CPanelMgr;
    if (mgr == nullptr) {
        return;
    }
    // The descendants are notified while the manager is still intact, so this has to come before
    // Kill.
    mgr->NotifyChildrenBeforeDelete();
    mgr->Kill();
    g_CPanelMgr = nullptr;
}

// The mode test relies on the in-game ids being contiguous from 8 to 22. DAMAGE (15) is refused
// outside the game mode, while ADVERTISE (2) and ERROR (24) pass.
void PanelMgr_SetKind(int32_t kind) {
    if (g_CPanelMgr == nullptr) {
        return;
    }
    // The in-game events play only in the game mode; the payout and ring events always.
    if (kind >= PANEL_KIND_GAME && kind <= PANEL_KIND_JACKPOT && kind != PANEL_KIND_PAYOUT &&
        kind != PANEL_KIND_RING && ModeCtrl_GetMode() != MODE_GAME) {
        return;
    }
    PanelMgr_PlayEvent(kind);
}

// Skips the mode test of PanelMgr_SetKind. The id is checked before it is stored, so a refused
// event does not change what PanelMgr_GetLastKind returns.
void PanelMgr_PlayEvent(int32_t kind) {
    if (g_CPanelMgr == nullptr || kind < 0 || kind >= kEvents) {
        return;
    }
    g_CPanelMgr->last_event = kind;
    if (g_CPanelMgr->controller != nullptr) {
        g_CPanelMgr->controller->PlayEvent(kind);
    }
}

int32_t PanelMgr_GetLastKind() {
    return g_CPanelMgr != nullptr ? g_CPanelMgr->last_event : -1;
}
