/*
 * Answers the game's input queries by asking several sources in turn, and runs the recording and
 * playback of that input. Once a frame CGameInput::Update steps the manager, which refreshes the
 * JVS record in place and then moves an idle, recording or playing state machine that also picks
 * the active source. The InputMgr_ functions read whatever that step left, through Ask and AskAux,
 * so they depend on the step having run in the frame. The requests set from outside are only
 * flags, and the state machine acts on them at its next step.
 */
#include "cabinet/input_mgr.h"

#include "app/display_mode.h"
#include "app/pause_mgr.h"
#include "cabinet/dev_input.h"
#include "cabinet/input_recorder.h"
#include "cabinet/jvs_glue.h"
#include "cabinet/jvs_mgr.h"
#include "oxmere/ox_keyboard.h"
#include "oxmere/ox_pad.h"
#include "platform/input.h"
#include "ui/debug_key_chord.h"
#include "zerith/ze_scalar.h"

#include <cstring>
#include <new>

CGameInput* g_CGameInput = nullptr;
CInputMgr* g_pInputMgr = nullptr;

namespace {

constexpr uint8_t kKeyStart = plat::kDikReturn;
constexpr uint8_t kKeyButtonA = plat::kDikZ;
constexpr uint8_t kKeyButtonB = plat::kDikX;
constexpr uint8_t kKeyUp = plat::kDikUp;
constexpr uint8_t kKeyDown = plat::kDikDown;
constexpr uint8_t kKeyLeft = plat::kDikLeft;
constexpr uint8_t kKeyRight = plat::kDikRight;
// These three keys serve GetAux1, GetAux2 and GetAux3. The error key is the same as
// kKeyRecordChord, so the chord that ends a recording or playback also satisfies the GetAux2 test.
constexpr uint8_t kKeyDispenserReset = plat::kDikA;
constexpr uint8_t kKeyDispenserError = plat::kDikE;
constexpr uint8_t kKeyTicketSensor = plat::kDikC;
constexpr uint8_t kKeySecondStart = plat::kDikT;
constexpr uint8_t kKeyRecordChord = plat::kDikE;

constexpr int kMouseA = 0;
constexpr int kMouseB = 1;
constexpr int kMouseStart = 2;

constexpr uint32_t kPadStart = 0x200;
constexpr uint32_t kPadA = 0x100;
constexpr uint32_t kPadB = 0x20;
constexpr uint32_t kPadUp = 0x1;
constexpr uint32_t kPadDown = 0x2;
constexpr uint32_t kPadLeft = 0x4;
constexpr uint32_t kPadRight = 0x8;

// Release has no case of its own in the helpers below: it is their default arm, so a new value
// added here would be read as a release.
enum class Edge { kTrigger, kPress, kRelease };

int Key(uint8_t key, Edge edge) {
    const OxKeybd* keyboard = g_pDevKeyboard;
    if (keyboard == nullptr) {
        return 0;
    }
    switch (edge) {
    case Edge::kTrigger:
        return keyboard->IsTrigger(key) ? 1 : 0;
    case Edge::kPress:
        return keyboard->IsPress(key) ? 1 : 0;
    default:
        return keyboard->IsRelease(key) ? 1 : 0;
    }
}

int Mouse(int button, Edge edge) {
    switch (edge) {
    case Edge::kTrigger:
        return DevInput_IsMouseTrigger(button);
    case Edge::kPress:
        return DevInput_IsMousePress(button);
    default:
        return DevInput_IsMouseRelease(button);
    }
}

// Picks one of the pad's three masks by edge and answers 1 when any of the asked bits is set in
// it. The pad is number 0 even though it stands for device 1 of the input queries.
int Pad(uint32_t bits, Edge edge) {
    const OxPad* pad = DevInput_GetPad(0);
    if (pad == nullptr) {
        return 0;
    }
    const uint64_t mask = edge == Edge::kTrigger ? pad->m_uPressed
                          : edge == Edge::kPress ? pad->m_uCurrent
                                                 : pad->m_uReleased;
    return (mask & bits) != 0 ? 1 : 0;
}

// A mouse button or a key on device 0, a pad button on device 1.
int MouseKeyOrPad(uint8_t device, int button, uint8_t key, uint32_t pad_bits, Edge edge) {
    if (device == 0) {
        return (Mouse(button, edge) | Key(key, edge)) != 0 ? 1 : 0;
    }
    return device == 1 ? Pad(pad_bits, edge) : 0;
}

int KeyOrPad(uint8_t device, uint8_t key, uint32_t pad_bits, Edge edge) {
    if (device == 0) {
        return Key(key, edge);
    }
    return device == 1 ? Pad(pad_bits, edge) : 0;
}

using Query = int (CInputBase::*)(uint8_t);

// The sources asked, in order: mouse and keyboard, JVS, active.
enum Sources : unsigned { kMouseKeyboard = 1, kJvs = 2, kActive = 4 };

// The gate looks at the active source even when a query would ask only other sources. If the
// active source reports itself inactive, the mouse and keyboard are silenced too.
bool ManagerAnswers() {
    return g_pInputMgr != nullptr && g_pInputMgr->m_pActive != nullptr && g_pInputMgr->m_pActive->IsActive() != 0;
}

// Asks the chosen sources through a member pointer, which still dispatches virtually, and stops at
// the first nonzero answer. A source left out of the mask becomes a null entry and is skipped.
// While the JVS source is active, a mask with both kJvs and kActive asks it twice, which does not
// change the answer.
int Ask(unsigned sources, Query query, int32_t device) {
    if (!ManagerAnswers()) {
        return 0;
    }
    // The narrowing keeps the low eight bits: -1 becomes 255, which the JVS and mouse-and-keyboard
    // sources answer with 0, but 256 would become device 0.
    const uint8_t d = static_cast<uint8_t>(device);
    CInputBase* const order[] = {(sources & kMouseKeyboard) ? g_pInputMgr->m_pMouseKeyboard : nullptr,
                                 (sources & kJvs) ? g_pInputMgr->m_pJvs : nullptr,
                                 (sources & kActive) ? g_pInputMgr->m_pActive : nullptr};
    for (CInputBase* source : order) {
        if (source != nullptr && (source->*query)(d) != 0) {
            return 1;
        }
    }
    return 0;
}

using AuxQuery = int (CInputBase::*)();

int AskAux(unsigned sources, AuxQuery query) {
    if (!ManagerAnswers()) {
        return 0;
    }
    CInputBase* const order[] = {(sources & kMouseKeyboard) ? g_pInputMgr->m_pMouseKeyboard : nullptr,
                                 (sources & kJvs) ? g_pInputMgr->m_pJvs : nullptr,
                                 (sources & kActive) ? g_pInputMgr->m_pActive : nullptr};
    for (CInputBase* source : order) {
        if (source != nullptr && (source->*query)() != 0) {
            return 1;
        }
    }
    return 0;
}

// The generator states kept by InputMgr_SaveRandomState.
bool g_random_saved = false;
// Both saved states have meaning only while g_random_saved is true.
uint64_t g_saved_float_state = 0;
uint64_t g_saved_int_state = 0;

} // namespace

// ---- the JVS record and source ----------------------------------------------------------------

void JvsInputRecordRebuild(JvsInputRecord* record) {
    // Cleared first so that a missing node leaves no stale input behind. Entries not written below
    // stay 0, so CInputJvs answers 0 for buttons A and B, for start release and for device 1.
    std::memset(record->value, 0, sizeof(record->value));
    const ArcadeJvsNode* node = JvsMgr_GetNode(0);
    if (node == nullptr) {
        return;
    }
    const uint8_t* byte0 = node->player_sw[0][0]; // current, previous, pressed, released
    const uint8_t* byte1 = node->player_sw[0][1];
    // Shifts the wanted bit to the bottom and masks it: for 0xA0, bit 7 gives 1, bit 6 gives 0 and
    // bit 5 gives 1.
    auto bit = [](uint8_t value, int b) { return uint8_t((value >> b) & 1u); };
    record->value[16] = bit(byte0[2], 7);
    record->value[17] = bit(byte0[0], 7);
    const int directions[] = {5, 4, 3, 2}; // up, down, left, right
    for (int i = 0; i < 4; ++i) {
        // Each direction fills a trigger and press pair. Up (i = 0) goes from bit 5 to entries 22
        // and 23, right (i = 3) from bit 2 to entries 28 and 29, which are the indices CInputJvs
        // passes to Read.
        record->value[22 + 2 * i] = bit(byte0[2], directions[i]);
        record->value[23 + 2 * i] = bit(byte0[0], directions[i]);
    }
    // Entries 38 and 40 come from the pressed bytes and so mark the moment of going down, while
    // entry 39 comes from the current byte and stays 1 as long as the input is on.
    record->value[38] = bit(byte0[2], 1);
    record->value[39] = bit(byte0[0], 0);
    record->value[40] = bit(byte1[2], 6);
}

// Each query passes two indices, one per input set: IsStartTrigger(0) reads entry 16 and
// IsStartTrigger(1) reads entry 19. The indices are not range-checked, so they must stay below
// kJvsInputRecordSize.
int CInputJvs::Read(uint8_t device, int index0, int index1) const {
    if (m_pRecord == nullptr || device > 1) {
        return 0;
    }
    return m_pRecord->value[device == 0 ? index0 : index1];
}

// ---- the mouse-and-keyboard source ------------------------------------------------------------

int CInputMouseKeyboard::IsStartTrigger(uint8_t device) {
    if (device == 1) {
        // The conditional binds more loosely than the ||, so this is 1 when either the chord or
        // the pad answers. Device 1 has no mouse button or plain key for start.
        return IsDebugKeyChord(kKeySecondStart) || Pad(kPadStart, Edge::kTrigger) ? 1 : 0;
    }
    return MouseKeyOrPad(device, kMouseStart, kKeyStart, kPadStart, Edge::kTrigger);
}

int CInputMouseKeyboard::IsStartPress(uint8_t device) {
    if (device == 1) {
        return IsDebugKeyChord(kKeySecondStart) || Pad(kPadStart, Edge::kPress) ? 1 : 0;
    }
    return MouseKeyOrPad(device, kMouseStart, kKeyStart, kPadStart, Edge::kPress);
}

// No chord is tested here, so a start given on device 1 by the chord has no matching release; only
// the pad's release is reported.
int CInputMouseKeyboard::IsStartRelease(uint8_t device) {
    return MouseKeyOrPad(device, kMouseStart, kKeyStart, kPadStart, Edge::kRelease);
}

int CInputMouseKeyboard::IsButtonATrigger(uint8_t device) {
    return MouseKeyOrPad(device, kMouseA, kKeyButtonA, kPadA, Edge::kTrigger);
}

int CInputMouseKeyboard::IsButtonAPress(uint8_t device) {
    return MouseKeyOrPad(device, kMouseA, kKeyButtonA, kPadA, Edge::kPress);
}

int CInputMouseKeyboard::IsButtonARelease(uint8_t device) {
    return MouseKeyOrPad(device, kMouseA, kKeyButtonA, kPadA, Edge::kRelease);
}

int CInputMouseKeyboard::IsButtonBTrigger(uint8_t device) {
    return MouseKeyOrPad(device, kMouseB, kKeyButtonB, kPadB, Edge::kTrigger);
}

int CInputMouseKeyboard::IsButtonBPress(uint8_t device) {
    return MouseKeyOrPad(device, kMouseB, kKeyButtonB, kPadB, Edge::kPress);
}

int CInputMouseKeyboard::IsButtonBRelease(uint8_t device) {
    return MouseKeyOrPad(device, kMouseB, kKeyButtonB, kPadB, Edge::kRelease);
}

// Only device 0 has a pointer. For another device the caller's values stay as they were, so
// callers must set them beforehand.
void CInputMouseKeyboard::GetPointer(uint8_t device, float* position) {
    if (device == 0 && position != nullptr) {
        DevInput_GetMousePos(&position[0], &position[1]);
    }
}

int CInputMouseKeyboard::IsUpTrigger(uint8_t device) {
    return KeyOrPad(device, kKeyUp, kPadUp, Edge::kTrigger);
}

int CInputMouseKeyboard::IsUpPress(uint8_t device) {
    return KeyOrPad(device, kKeyUp, kPadUp, Edge::kPress);
}

int CInputMouseKeyboard::IsDownTrigger(uint8_t device) {
    return KeyOrPad(device, kKeyDown, kPadDown, Edge::kTrigger);
}

int CInputMouseKeyboard::IsDownPress(uint8_t device) {
    return KeyOrPad(device, kKeyDown, kPadDown, Edge::kPress);
}

int CInputMouseKeyboard::IsLeftTrigger(uint8_t device) {
    return KeyOrPad(device, kKeyLeft, kPadLeft, Edge::kTrigger);
}

int CInputMouseKeyboard::IsLeftPress(uint8_t device) {
    return KeyOrPad(device, kKeyLeft, kPadLeft, Edge::kPress);
}

int CInputMouseKeyboard::IsRightTrigger(uint8_t device) {
    return KeyOrPad(device, kKeyRight, kPadRight, Edge::kTrigger);
}

int CInputMouseKeyboard::IsRightPress(uint8_t device) {
    return KeyOrPad(device, kKeyRight, kPadRight, Edge::kPress);
}

// Reads the plain key as held, so it answers 1 on every frame the key is down; the other two aux
// inputs need a chord.
int CInputMouseKeyboard::GetAux1() {
    return Key(kKeyDispenserReset, Edge::kPress);
}

int CInputMouseKeyboard::GetAux2() {
    return IsDebugKeyChord(kKeyDispenserError) ? 1 : 0;
}

int CInputMouseKeyboard::GetAux3() {
    return IsDebugKeyChord(kKeyTicketSensor) ? 1 : 0;
}

// ---- the manager ------------------------------------------------------------------------------

CInputMgr::CInputMgr()
    : m_pMouseKeyboard(new CInputMouseKeyboard()), m_pJvs(nullptr), m_pAutoPlay(new CInputAutoPlay()),
      m_pActive(nullptr), m_pRecorder(new CInputRecorder()), m_uRecordRequest(0), m_uPlayRequest(0), m_iState(0),
      m_uPlaybackStarted(0), m_iFrame(0), m_iRecordedLength(0x7FFFFFFF), m_JvsRecord{} {
    // The JVS source keeps a pointer into this object, so the record has to live as long as the
    // source does. The recorded length starts at the largest int32_t, so a playback before any
    // recording of this run is not cut short by length.
    m_pJvs = new CInputJvs(&m_JvsRecord);
    m_pActive = m_pJvs;
}

// m_pActive only borrows one of the sources freed here, so it is cleared and not deleted.
CInputMgr::~CInputMgr() {
    delete m_pMouseKeyboard;
    delete m_pJvs;
    delete m_pAutoPlay;
    delete m_pRecorder;
    m_pActive = nullptr;
}

void CInputMgr::Update() {
    // Done before the pause check, so live input stays current while loading, recording and
    // playback stand still.
    JvsInputRecordRebuild(&m_JvsRecord);
    if (!PauseMgr_IsLevelBelow(1)) {
        return;
    }
    // InputMgr_LoadRecording only starts a load; this call carries it forward, one step per
    // unpaused frame.
    m_pRecorder->m_pRecorder->StepLoad();
    switch (m_iState) {
    case 0:
        m_pActive = m_pJvs;
        // A record request wins when both are set. The play request is left standing and starts
        // playback once the recording has ended. This step only changes state: the first word is
        // stored or played at the next one.
        if (m_uRecordRequest != 0) {
            m_iState = 1;
            m_iRecordedLength = 0;
            m_iFrame = 0;
        } else if (m_uPlayRequest != 0) {
            m_iState = 2;
            m_iFrame = 0;
        }
        break;
    case 1: {
        CIPRecorder* recorder = m_pRecorder->m_pRecorder;
        // The active source is still the JVS one that state 0 selected. The frame index and the
        // length rise together, so after three steps words 0 to 2 are stored and the length is 3.
        recorder->Store(m_iFrame, InputRecorder_BuildWord(m_pActive));
        ++m_iFrame;
        ++m_iRecordedLength;
        // The recorder's last index stops at capacity - 1, so it never reports full and a long
        // recording runs on until the chord or the cleared request.
        if (recorder->IsFull() || IsDebugKeyChord(kKeyRecordChord) || m_uRecordRequest == 0) {
            // m_iRecordedLength is kept on purpose of the next playback, which uses it as its
            // limit; only the next recording resets it.
            m_pRecorder->FinishRecording();
            m_iState = 0;
            m_uRecordRequest = 0;
            m_iFrame = 0;
        }
        break;
    }
    case 2:
        // The switch to the recorded source happens once, on the first playing step, and the flag
        // is cleared again when playback ends.
        if (m_uPlaybackStarted == 0) {
            m_pActive = m_pRecorder;
            m_uPlaybackStarted = 1;
        }
        // The length test follows the increment: with a length of 3, the third step sets frame 2,
        // raises m_iFrame to 3 and hands the active role back to the JVS source in the same call.
        m_pRecorder->SetFrame(m_iFrame);
        ++m_iFrame;
        // Playback after a load runs by the recorded length of this run, not the file's.
        if (m_iFrame >= m_iRecordedLength || IsDebugKeyChord(kKeyRecordChord) || m_uPlayRequest == 0) {
            m_pActive = m_pJvs;
            m_iState = 0;
            m_uPlaybackStarted = 0;
            m_uPlayRequest = 0;
            m_iFrame = 0;
        }
        break;
    default:
        break;
    }
}

CGameInput::CGameInput(RvTask* parent) : RvTask(parent) {
    // Both globals are overwritten without a check; the test in CGameInput_Create is what keeps to
    // a single task.
    g_pInputMgr = new CInputMgr();
    g_CGameInput = this;
}

CGameInput::~CGameInput() {
    // A task that is not the published one leaves the manager alone, since the manager belongs to
    // the published task.
    if (g_CGameInput == this) {
        g_CGameInput = nullptr;
        delete g_pInputMgr;
        g_pInputMgr = nullptr;
    }
}

void CGameInput::Update() {
    if (g_pInputMgr != nullptr && g_CGameInput == this) {
        g_pInputMgr->Update();
    }
}

CGameInput* CGameInput_Create(RvTask* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    if (g_CGameInput == nullptr) {
        // The pointer is not kept because the constructor publishes the task in g_CGameInput. If
        // the task's own allocation fails, the global stays null and null is returned.
        new (std::nothrow) CGameInput(parent);
    }
    return g_CGameInput;
}

int InputMgr_Exists() {
    return g_pInputMgr != nullptr ? 1 : 0;
}

// Names the JVS source besides the active one, so the board's start input is still heard while a
// recording plays.
int InputMgr_IsStartTrigger(int32_t device) {
    return Ask(kMouseKeyboard | kJvs | kActive, &CInputBase::IsStartTrigger, device);
}

int InputMgr_IsStartPress(int32_t device) {
    return Ask(kMouseKeyboard | kJvs | kActive, &CInputBase::IsStartPress, device);
}

int InputMgr_IsStartRelease(int32_t device) {
    return Ask(kMouseKeyboard | kJvs | kActive, &CInputBase::IsStartRelease, device);
}

int InputMgr_IsStartTriggerPrimary() {
    return InputMgr_IsStartTrigger(0);
}

// The JVS source is asked only when it is the active one, so during playback its buttons do not
// mix with the recorded input; the mouse and keyboard still do.
int InputMgr_IsButtonATrigger(int32_t device) {
    return Ask(kMouseKeyboard | kActive, &CInputBase::IsButtonATrigger, device);
}

int InputMgr_IsButtonAPress(int32_t device) {
    return Ask(kMouseKeyboard | kActive, &CInputBase::IsButtonAPress, device);
}

int InputMgr_IsButtonARelease(int32_t device) {
    return Ask(kMouseKeyboard | kActive, &CInputBase::IsButtonARelease, device);
}

// Button B is asked of the active source alone, so the mouse and keyboard bindings for it do not
// reach the game while another source is active.
int InputMgr_IsButtonBTrigger(int32_t device) {
    return Ask(kActive, &CInputBase::IsButtonBTrigger, device);
}

int InputMgr_IsButtonBPress(int32_t device) {
    return Ask(kActive, &CInputBase::IsButtonBPress, device);
}

int InputMgr_IsButtonBRelease(int32_t device) {
    return Ask(kActive, &CInputBase::IsButtonBRelease, device);
}

int InputMgr_IsUpTrigger(int32_t device) {
    return Ask(kMouseKeyboard | kActive, &CInputBase::IsUpTrigger, device);
}

// The press queries have always asked for the first input set.
int InputMgr_IsUpPress(int32_t /*device*/) {
    return Ask(kMouseKeyboard | kActive, &CInputBase::IsUpPress, 0);
}

int InputMgr_IsDownTrigger(int32_t device) {
    return Ask(kMouseKeyboard | kActive, &CInputBase::IsDownTrigger, device);
}

int InputMgr_IsDownPress(int32_t /*device*/) {
    return Ask(kMouseKeyboard | kActive, &CInputBase::IsDownPress, 0);
}

int InputMgr_IsLeftTrigger(int32_t device) {
    return Ask(kMouseKeyboard | kActive, &CInputBase::IsLeftTrigger, device);
}

int InputMgr_IsLeftPress(int32_t /*device*/) {
    return Ask(kMouseKeyboard | kActive, &CInputBase::IsLeftPress, 0);
}

int InputMgr_IsRightTrigger(int32_t device) {
    return Ask(kMouseKeyboard | kActive, &CInputBase::IsRightTrigger, device);
}

int InputMgr_IsRightPress(int32_t /*device*/) {
    return Ask(kMouseKeyboard | kActive, &CInputBase::IsRightPress, 0);
}

int InputMgr_GetAux1() {
    return AskAux(kMouseKeyboard | kJvs | kActive, &CInputBase::GetAux1);
}

// Unlike GetAux1, this and GetAux3 reach the JVS source only while it is active, so not during
// playback.
int InputMgr_GetAux2() {
    return AskAux(kMouseKeyboard | kActive, &CInputBase::GetAux2);
}

int InputMgr_GetAux3() {
    return AskAux(kMouseKeyboard | kActive, &CInputBase::GetAux3);
}

void InputMgr_GetPointerPos(int32_t device, float* x, float* y) {
    if (g_pInputMgr == nullptr || g_pInputMgr->m_pActive == nullptr) {
        return;
    }
    // Starts at zero because a source without a pointer writes nothing; with the JVS source active
    // the result is therefore 0, 0. The division is not clamped: 960 on a width of 1920 gives 0.5,
    // and a pointer outside the screen gives a value outside 0 to 1.
    float position[2] = {0.0f, 0.0f};
    g_pInputMgr->m_pActive->GetPointer(static_cast<uint8_t>(device), position);
    int32_t width = 0;
    int32_t height = 0;
    GetScreenSize(&width, &height);
    if (x != nullptr) {
        *x = width != 0 ? position[0] / float(width) : 0.0f;
    }
    if (y != nullptr) {
        *y = height != 0 ? position[1] / float(height) : 0.0f;
    }
}

void InputMgr_GetPointerPixels(int32_t device, int32_t* x, int32_t* y) {
    if (g_pInputMgr == nullptr || g_pInputMgr->m_pActive == nullptr) {
        return;
    }
    float position[2] = {0.0f, 0.0f};
    // The conversion below drops the fraction toward zero, so 12.9 becomes 12.
    g_pInputMgr->m_pActive->GetPointer(static_cast<uint8_t>(device), position);
    if (x != nullptr) {
        *x = int32_t(position[0]);
    }
    if (y != nullptr) {
        *y = int32_t(position[1]);
    }
}

void InputMgr_SetRecordRequest(uint32_t value) {
    if (g_pInputMgr != nullptr) {
        g_pInputMgr->m_uRecordRequest = value;
    }
}

void InputMgr_SetPlayRequest(uint32_t value) {
    if (g_pInputMgr != nullptr) {
        g_pInputMgr->m_uPlayRequest = value;
    }
}

void InputMgr_ClearRecordRequest() {
    InputMgr_SetRecordRequest(0);
}

void InputMgr_RequestPlay() {
    InputMgr_SetPlayRequest(1);
}

void InputMgr_SaveRandomState() {
    // A second call before InputMgr_StopPlay must not save again, or the kept states would be
    // replaced by ones from after the seeding.
    if (g_pInputMgr == nullptr || g_random_saved) {
        return;
    }
    ZeRandSeed(0);
    g_saved_float_state = ZeRandFloatSetState(0);
    g_saved_int_state = ZeRandIntSetState(0);
    g_random_saved = true;
}

// Restores the generators at once, but the active source changes only at the manager's next
// unpaused step. A playback that ends by itself does not restore them, so this call is needed
// after it too.
void InputMgr_StopPlay() {
    if (g_pInputMgr == nullptr) {
        return;
    }
    g_pInputMgr->m_uPlayRequest = 0;
    if (g_random_saved) {
        ZeRandSeed(0);
        ZeRandFloatSetState(g_saved_float_state);
        ZeRandIntSetState(g_saved_int_state);
        g_random_saved = false;
    }
}

// A return of 1 means the load was started, not that it worked. It neither waits for the data nor
// requests playback.
int InputMgr_LoadRecording(const char* device_path, const char* name) {
    if (g_pInputMgr == nullptr) {
        return 0;
    }
    g_pInputMgr->m_pRecorder->m_pRecorder->StartLoad(device_path, name);
    return 1;
}

int InputMgr_IsRecordingLoaded() {
    if (g_pInputMgr == nullptr) {
        return 0;
    }
    // Load state 5 alone counts as loaded. The state advances in CInputMgr::Update, so a caller
    // must poll across frames and not loop within one.
    return g_pInputMgr->m_pRecorder->m_pRecorder->GetLoadState() == 5 ? 1 : 0;
}
