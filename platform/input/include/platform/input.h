// platform/input: keyboard, mouse and game-controller devices for the base library's input servers.
//
// Contract
// - Model. An input system (InputCreate) hands out device objects (CreateDevice, or one per device
//   during EnumDevicesBySemantics). Both are reference counted: AddRef/Release, the last Release
//   frees. A device keeps the layer alive after its system is released.
// - Devices and their order. There is one system keyboard, one system mouse and one device per game
//   controller or joystick that SDL reports. EnumDevicesBySemantics always reports them in this
//   order: the keyboard, the mouse, then the controllers in SDL's device-index order. A controller
//   that SDL recognises as a game controller is a gamepad (kDevTypeGamepad) with SDL's standard
//   layout; any other joystick keeps its raw axes, buttons and hats (kDevTypeJoystick, or
//   kDevTypeDriving / kDevTypeFlight for wheels and flight sticks).
// - State comes from events. The layer watches the SDL event stream (SDL_AddEventWatch), so it sees
//   each event when it enters SDL's queue: both the events SDL makes while whoever owns the window
//   pumps it, and events pushed with SDL_PushEvent. Whoever pumps needs to know nothing about input.
//   The key, mouse-button and controller states are the layer's own, kept from those events (SDL's
//   own keyboard state does not see pushed events). They start with everything up/centred when the
//   layer starts (controllers: their state when the device object is created).
// - Key codes are PC keyboard scan codes (kDik*): SDL scancodes map to them through a fixed table
//   (ScanCodeFromSdl); keys without a code are not reported. Key auto-repeat events are ignored.
// - Immediate data (GetDeviceState): the keyboard format gives 256 bytes, one per key code, bit 7
//   set while the key is down; the mouse format gives a MouseState: the motion (pixels) and wheel
//   motion (kWheelDelta per notch, positive away from the user) gathered since the previous
//   GetDeviceState of this device object, and four button bytes (left, right, middle, first extra)
//   with bit 7 set while down. Under an action map (SetActionMap) the state is one 32-bit value per
//   action, in the order of the format's actions (0 for an action that is not mapped).
// - Buffered data (GetDeviceData): with a buffer size (kPropBufferSize, or the action format's
//   buffer size) each change of an object while the device is acquired becomes one DeviceObjectData:
//   the object's offset in the data format (the key code; kMouseOffset*), or under an action map the
//   action's index in the format with the action's app_data; its new value (0x80 / 0 for keys and
//   buttons, the motion for relative axes, the scaled position for absolute axes, hundredths of
//   degrees clockwise from north or 0xFFFFFFFF for a centred hat); SDL's millisecond tick count of
//   the event; and a sequence number. Every input event the layer sees takes the next sequence number,
//   one count for all devices: the elements one event makes share it, and elements of later events
//   (on any device) have larger numbers. Elements are read oldest first. When the buffer is full,
//   further elements are dropped and the next GetDeviceData
//   answers kBufferOverflow (with what the buffer held); the oldest elements are the ones kept.
//   A fresh Acquire starts with an empty buffer; nothing is buffered while not acquired.
// - Absolute axes (controller sticks) report positions scaled onto the axis range (kPropRange,
//   default 0..65535; SetActionMap sets the format's range). The range's centre is (min + max) / 2
//   rounded toward zero; each half of the stick's travel maps linearly onto its half of the range,
//   after the dead zone (kPropDeadZone, 0..10000 of the travel from the centre, default 0): inside
//   it the axis reads the centre, and the remaining travel is spread over the whole half-range.
//   An axis change that does not change the scaled value is not buffered.
// - Acquire. A device reports data only while acquired. Acquire needs a data format or an action
//   map. Foreground devices (kSclForeground) are tied to the program having the input focus: the
//   layer counts as in the foreground until SDL reports that one of its windows lost the focus, and
//   again once one gains it (a headless run, or a window that never reports focus, is in the
//   foreground). Losing the focus takes every acquired foreground device: its next read answers
//   kErrInputLost, later reads kErrNotAcquired, and Acquire answers kErrOtherAppHasPrio until the
//   focus returns. Background devices are not affected. Exclusive access grants what non-exclusive
//   access grants (the process is the only reader) and kSclNoWinKey has no effect.
//   A controller that is unplugged is lost the same way, and Acquire then answers kErrUnplugged.
//   So that SDL passes controller events to an unfocused window, InputCreate sets SDL's hint
//   SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS to "1" (the environment may still override it).
// - Action maps. BuildActionMap fills, for one device, every action of a format that the device
//   can serve (guid_instance := the device, obj_id := its object, how := kAhDefault) and clears
//   every other action (how := kAhUnmapped, null guid, obj_id 0), so building the same format for
//   device after device leaves each device's own mapping in it. An object serves at most one action
//   (the first in format order). SetActionMap takes the actions whose guid_instance is this device
//   and whose how is not kAhUnmapped (one naming an object the device lacks is kErrInvalidParam); it
//   also sets the buffer size and the range of the mapped axes from the format. Semantics are read
//   as follows:
//     0x81xxxxKK (keyboard): the key with code KK, on the keyboard.
//     0x82000300 | offset (mouse relative axis: offset 0 x, 4 y, 8 wheel) and 0x82000400 | offset
//     (mouse button, offset 12 to 15), on the mouse.
//     Game-controller semantics (genre byte 0x01 to 0x7F): bits 9-10 give the kind (1 axis,
//     2 button, 3 hat) and the low byte the index, on controllers:
//       axes 1 x, 2 y of the left stick, 3 y, 4 x of the right stick (raw joysticks: axes 0, 1, 3, 2);
//       hat 1: the d-pad (raw joysticks: hat 0);
//       buttons 3 A, 6 B, 1 X, 5 Y, 2 left shoulder, 9 right shoulder, 7 left trigger, 8 right trigger,
//       4 back, 0xFD start, 10 left stick, 11 right stick (raw joysticks: buttons 0 to 11 in that
//       order); a trigger counts as pressed past half its travel. Other indices are not mapped.
//   The keyboard and the mouse serve no game-controller semantics, controllers no keyboard or mouse
//   semantics.
// - ConfigureDevices has no dialog to show: it checks its parameters and changes nothing.
// - Poll on a controller brings SDL's joystick state up to date (SDL_JoystickUpdate), so a read
//   right after it sees the controller as it is; keyboard and mouse need no polling (kNoEffect).
// - InputGetCursorPos / InputSetCursorPos: the pointer in screen coordinates, kept from mouse events
//   (the window the pointer last moved over, plus that window's position; with no window, the event's
//   coordinates). Setting it moves SDL's pointer within that window (or the focused one); a motion
//   event that SDL reports for the move counts as mouse motion like any other.
//
// Lifetime: release every device and system before SDL_Quit (which closes SDL's controllers under
// any device still alive). The layer starts and stops the SDL subsystems it needs by itself.
//
// Threads: InputCreate, every device and system call and the cursor calls belong to one thread
// (the main thread) and are not thread safe against each other. Events may enter SDL from any
// thread; the layer takes them under its own lock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

// ---- results --------------------------------------------------------------------------------

using InputResult = int32_t;

constexpr InputResult InputCode(uint32_t code) { return static_cast<InputResult>(code); }

constexpr InputResult kOk = 0;
constexpr InputResult kNoEffect = 1;        // already so, or nothing to do
constexpr InputResult kBufferOverflow = 1;  // data was read, and some was lost before it
constexpr InputResult kErrGeneric = InputCode(0x80004005u);
constexpr InputResult kErrUnsupported = InputCode(0x80004001u);
constexpr InputResult kErrOtherAppHasPrio = InputCode(0x80070005u);
constexpr InputResult kErrNotAcquired = InputCode(0x8007000Cu);
constexpr InputResult kErrNotInitialized = InputCode(0x80070015u);
constexpr InputResult kErrInputLost = InputCode(0x8007001Eu);
constexpr InputResult kErrInvalidParam = InputCode(0x80070057u);
constexpr InputResult kErrAcquired = InputCode(0x800700AAu);
constexpr InputResult kErrOldVersion = InputCode(0x8007047Eu);
constexpr InputResult kErrBetaVersion = InputCode(0x80070481u);
constexpr InputResult kErrObjectNotFound = InputCode(0x80070002u);
constexpr InputResult kErrDeviceNotReg = InputCode(0x80040154u);
constexpr InputResult kErrNotBuffered = InputCode(0x80040207u);
constexpr InputResult kErrUnplugged = InputCode(0x80040209u);

inline bool InputSucceeded(InputResult result) { return result >= 0; }
inline bool InputFailed(InputResult result) { return result < 0; }

constexpr uint32_t kInputVersion = 0x0800;

// ---- identifiers ----------------------------------------------------------------------------

struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
bool operator==(const Guid& a, const Guid& b);
inline bool operator!=(const Guid& a, const Guid& b) { return !(a == b); }

extern const Guid kGuidNull;
extern const Guid kGuidSysKeyboard;
extern const Guid kGuidSysMouse;

// An opaque window handle, as the window layer hands it out; never dereferenced here.
using InputWindow = void*;

// ---- device kinds and descriptions ----------------------------------------------------------

// Device type in the low byte of DeviceInstance::dev_type (the other bytes are 0).
constexpr uint32_t kDevTypeDevice = 0x11;
constexpr uint32_t kDevTypeMouse = 0x12;
constexpr uint32_t kDevTypeKeyboard = 0x13;
constexpr uint32_t kDevTypeJoystick = 0x14;
constexpr uint32_t kDevTypeGamepad = 0x15;
constexpr uint32_t kDevTypeDriving = 0x16;
constexpr uint32_t kDevTypeFlight = 0x17;
constexpr uint32_t kDevTypeFirstPerson = 0x18;
constexpr uint32_t kDevTypeScreenPointer = 0x1A;

constexpr size_t kInputNameSize = 260;

struct DeviceInstance {
    uint32_t size;  // sizeof(DeviceInstance), set by the caller
    Guid guid_instance;
    Guid guid_product;
    uint32_t dev_type;
    char instance_name[kInputNameSize];  // ASCII; other characters become '?'
    char product_name[kInputNameSize];
};

// Object types and instances in an object id.
constexpr uint32_t kDftRelAxis = 0x01;
constexpr uint32_t kDftAbsAxis = 0x02;
constexpr uint32_t kDftAxis = 0x03;
constexpr uint32_t kDftPshButton = 0x04;
constexpr uint32_t kDftButton = 0x0C;
constexpr uint32_t kDftPov = 0x10;
constexpr uint32_t kDftInstanceMask = 0x00FFFF00;
constexpr uint32_t DftMakeInstance(uint32_t n) { return (n & 0xFFFF) << 8; }
constexpr uint32_t DftGetInstance(uint32_t id) { return (id & kDftInstanceMask) >> 8; }

// ---- data formats -------------------------------------------------------------------------

struct DataFormat {
    uint32_t kind;
    uint32_t data_size;
};
extern const DataFormat kDataFormatKeyboard;  // 256 bytes
extern const DataFormat kDataFormatMouse;     // MouseState
extern const DataFormat kDataFormatJoystick;  // JoystickState, game controllers

// Immediate state of a game controller under kDataFormatJoystick: the axes scaled onto their
// ranges (a gamepad's left stick x and y, its right stick z and rz; a raw joystick its axes in
// SDL's order over x, y, z, rx, ry, rz and the two sliders; absent axes 0), points of view in
// hundredths of degrees clockwise from north or kPovCentred (a gamepad's d-pad is pov 0, a raw
// joystick's hats in order), and 32 button bytes with bit 7 set while down (a gamepad's buttons
// in SDL's standard order, a trigger counting past half its travel is not a button here; a raw
// joystick's buttons in SDL's order).
struct JoystickState {
    int32_t x, y, z;
    int32_t rx, ry, rz;
    int32_t sliders[2];
    uint32_t pov[4];
    uint8_t buttons[32];
};
static_assert(sizeof(JoystickState) == 80, "joystick state layout");

// Capabilities of a device (GetCapabilities): the record's size (set by the caller), flags
// (kDidcAttached), the device type as in DeviceInstance, and the counts of its axis, button and
// point-of-view objects; the force-feedback and revision words are 0.
struct DeviceCaps {
    uint32_t size;
    uint32_t flags;
    uint32_t dev_type;
    uint32_t axes;
    uint32_t buttons;
    uint32_t povs;
    uint32_t ff_sample_period;
    uint32_t ff_min_time_resolution;
    uint32_t firmware_revision;
    uint32_t hardware_revision;
    uint32_t ff_driver_version;
};
static_assert(sizeof(DeviceCaps) == 44, "capability record layout");
constexpr uint32_t kDidcAttached = 0x01;

struct MouseState {
    int32_t x;
    int32_t y;
    int32_t z;
    uint8_t buttons[4];
};
static_assert(sizeof(MouseState) == 16, "mouse state layout");

constexpr uint32_t kMouseOffsetX = 0;
constexpr uint32_t kMouseOffsetY = 4;
constexpr uint32_t kMouseOffsetZ = 8;
constexpr uint32_t kMouseOffsetButton0 = 12;  // buttons 0 to 3 at 12 to 15
constexpr int32_t kWheelDelta = 120;

struct DeviceObjectData {
    uint32_t ofs;
    uint32_t data;
    uint32_t timestamp;  // milliseconds, SDL's tick count of the event
    uint32_t sequence;
    uintptr_t app_data;  // the action's app_data under an action map, else 0
};

// ---- cooperative levels -------------------------------------------------------------------

constexpr uint32_t kSclExclusive = 0x01;
constexpr uint32_t kSclNonExclusive = 0x02;
constexpr uint32_t kSclForeground = 0x04;
constexpr uint32_t kSclBackground = 0x08;
constexpr uint32_t kSclNoWinKey = 0x10;

// ---- properties ---------------------------------------------------------------------------

constexpr uint32_t kPropBufferSize = 1;  // PropDword, whole device, elements
constexpr uint32_t kPropRange = 4;       // PropRange, absolute axes
constexpr uint32_t kPropDeadZone = 5;    // PropDword, absolute axes, 0..10000
constexpr uint32_t kPropAxisMode = 2;    // PropDword, whole device: kPropAxisModeAbs only
constexpr uint32_t kPropAxisModeAbs = 0;
constexpr uint32_t kPropAxisModeRel = 1;

constexpr uint32_t kPhDevice = 0;    // obj 0: the whole device
constexpr uint32_t kPhByOffset = 1;  // obj: an offset in the data format set with SetDataFormat
constexpr uint32_t kPhById = 2;      // obj: an object id

struct PropHeader {
    uint32_t size;         // size of the whole property record
    uint32_t header_size;  // sizeof(PropHeader)
    uint32_t obj;
    uint32_t how;
};
struct PropDword {
    PropHeader header;
    uint32_t data;
};
struct PropRange {
    PropHeader header;
    int32_t min;
    int32_t max;
};

// ---- action mapping -----------------------------------------------------------------------

constexpr uint32_t kAhUnmapped = 0x00;
constexpr uint32_t kAhDefault = 0x20;

struct InputAction {
    uintptr_t app_data;
    uint32_t semantic;
    uint32_t flags;
    const char* action_name;
    Guid guid_instance;
    uint32_t obj_id;
    uint32_t how;
};

struct ActionFormat {
    uint32_t size;         // sizeof(ActionFormat)
    uint32_t action_size;  // sizeof(InputAction)
    uint32_t data_size;    // 4 x num_actions
    uint32_t num_actions;
    InputAction* actions;
    Guid guid_action_map;
    uint32_t genre;
    uint32_t buffer_size;
    int32_t axis_min;
    int32_t axis_max;
    void* string_module;
    uint64_t timestamp;
    uint32_t crc;
    char action_map_name[kInputNameSize];
};

constexpr uint32_t kBamDefault = 0;  // the only build there is
constexpr uint32_t kSamDefault = 0;
constexpr uint32_t kSamNoUser = 1;
constexpr uint32_t kSamForceSave = 2;

// EnumDevicesBySemantics flags. Every attached device is reported whatever the flags, except that
// kEdbsflForceFeedback reports none (no device here offers force feedback).
constexpr uint32_t kEdbsflAttachedOnly = 0x0000;
constexpr uint32_t kEdbsflThisUser = 0x0010;
constexpr uint32_t kEdbsflForceFeedback = 0x0100;
constexpr uint32_t kEdbsflAvailableDevices = 0x1000;
constexpr uint32_t kEdbsflMultiMiceKeyboards = 0x2000;
constexpr uint32_t kEdbsflNonGamingDevices = 0x4000;

// Flags handed to the enumeration callback: the device maps actions of priority 1 / priority 2
// (semantic bit 0x4000 clear / set).
constexpr uint32_t kEdbsMappedPri1 = 0x01;
constexpr uint32_t kEdbsMappedPri2 = 0x02;

constexpr int kEnumStop = 0;
constexpr int kEnumContinue = 1;

constexpr uint32_t kCdDefault = 0;
constexpr uint32_t kCdEdit = 1;

struct ConfigureParams {
    uint32_t size;  // sizeof(ConfigureParams)
    uint32_t user_count;
    const char* user_names;
    uint32_t format_count;
    ActionFormat* formats;
    InputWindow window;
};

// ---- objects ------------------------------------------------------------------------------

class InputDevice {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

    // kErrInvalidParam when info is null or its size is not sizeof(DeviceInstance).
    virtual InputResult GetDeviceInfo(DeviceInstance* info) = 0;
    // kDataFormatKeyboard on the keyboard, kDataFormatMouse on the mouse, kDataFormatJoystick on
    // controllers (which also take action maps). Replaces an action map. kErrAcquired while acquired.
    virtual InputResult SetDataFormat(const DataFormat* format) = 0;
    // Exactly one of exclusive / non-exclusive and one of foreground / background; a null window
    // only with non-exclusive background. The default is non-exclusive background.
    virtual InputResult SetCooperativeLevel(InputWindow window, uint32_t flags) = 0;
    // kOk when newly acquired, kNoEffect when already acquired; see the contract for the failures.
    virtual InputResult Acquire() = 0;
    // kOk, or kNoEffect when not acquired.
    virtual InputResult Unacquire() = 0;
    virtual InputResult Poll() = 0;
    // size must be the format's data size (or 4 x the action count under an action map).
    virtual InputResult GetDeviceState(uint32_t size, void* data) = 0;
    // element_size must be sizeof(DeviceObjectData); *count: room in, elements read out; flags 0.
    // kErrNotBuffered while the buffer size is 0.
    virtual InputResult GetDeviceData(uint32_t element_size, DeviceObjectData* data, uint32_t* count,
                                      uint32_t flags) = 0;
    // kErrObjectNotFound for an object the device lacks, kErrUnsupported for a property the object
    // does not have; a whole-device axis property on a device without absolute axes is kNoEffect.
    // The buffer size cannot change while acquired (kErrAcquired). Axis properties are read per
    // object (a whole-device read is kErrInvalidParam).
    virtual InputResult SetProperty(uint32_t property, const PropHeader* header) = 0;
    virtual InputResult GetProperty(uint32_t property, PropHeader* header) = 0;
    // kOk when the device maps at least one action, kNoEffect when none. user may be null.
    virtual InputResult BuildActionMap(ActionFormat* format, const char* user, uint32_t flags) = 0;
    virtual InputResult SetActionMap(ActionFormat* format, const char* user, uint32_t flags) = 0;
    // kErrInvalidParam when caps is null or its size is not sizeof(DeviceCaps).
    virtual InputResult GetCapabilities(DeviceCaps* caps) = 0;
    // Calls back once per object whose type bits meet `types` (kDftAxis, kDftButton, kDftPov, or
    // 0 for all) with its object id and type bits, in the device's object order, until the
    // callback answers kEnumStop.
    virtual InputResult EnumObjects(int (*callback)(uint32_t id, uint32_t type, void* ref), void* ref,
                                    uint32_t types) = 0;

protected:
    virtual ~InputDevice() = default;
};

// Called once per device; the device is released when the callback returns, so a callback that
// keeps it calls AddRef. remaining: how many devices are still to come. Returns kEnumContinue or
// kEnumStop.
using EnumDevicesBySemanticsCallback = int (*)(const DeviceInstance* instance, InputDevice* device,
                                               uint32_t flags, uint32_t remaining, void* ref);
using ConfigureDevicesCallback = int (*)(void* target, void* ref);

class InputSystem {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

    // kGuidSysKeyboard, kGuidSysMouse, or a controller's instance GUID from an enumeration
    // (kErrDeviceNotReg when no such device is attached).
    virtual InputResult CreateDevice(const Guid& guid, InputDevice** device) = 0;
    virtual InputResult EnumDevicesBySemantics(const char* user, ActionFormat* format,
                                               EnumDevicesBySemanticsCallback callback, void* ref,
                                               uint32_t flags) = 0;
    virtual InputResult ConfigureDevices(ConfigureDevicesCallback callback, ConfigureParams* params,
                                         uint32_t flags, void* ref) = 0;

protected:
    virtual ~InputSystem() = default;
};

// Starts the layer (SDL's event, joystick and game-controller subsystems) and answers a system.
// version must be kInputVersion (kErrOldVersion below it, kErrBetaVersion above); kErrGeneric when
// SDL cannot start.
InputResult InputCreate(uint32_t version, InputSystem** system);

// The pointer in screen coordinates. False when no input system exists.
bool InputGetCursorPos(int32_t* x, int32_t* y);
bool InputSetCursorPos(int32_t x, int32_t y);

// The key code of an SDL scancode, 0 for a scancode with no key code (or out of range).
uint8_t ScanCodeFromSdl(int sdl_scancode);

// ---- key codes ----------------------------------------------------------------------------

constexpr uint8_t kDikEscape = 0x01;
constexpr uint8_t kDik1 = 0x02;
constexpr uint8_t kDik2 = 0x03;
constexpr uint8_t kDik3 = 0x04;
constexpr uint8_t kDik4 = 0x05;
constexpr uint8_t kDik5 = 0x06;
constexpr uint8_t kDik6 = 0x07;
constexpr uint8_t kDik7 = 0x08;
constexpr uint8_t kDik8 = 0x09;
constexpr uint8_t kDik9 = 0x0A;
constexpr uint8_t kDik0 = 0x0B;
constexpr uint8_t kDikMinus = 0x0C;
constexpr uint8_t kDikEquals = 0x0D;
constexpr uint8_t kDikBack = 0x0E;
constexpr uint8_t kDikTab = 0x0F;
constexpr uint8_t kDikQ = 0x10;
constexpr uint8_t kDikW = 0x11;
constexpr uint8_t kDikE = 0x12;
constexpr uint8_t kDikR = 0x13;
constexpr uint8_t kDikT = 0x14;
constexpr uint8_t kDikY = 0x15;
constexpr uint8_t kDikU = 0x16;
constexpr uint8_t kDikI = 0x17;
constexpr uint8_t kDikO = 0x18;
constexpr uint8_t kDikP = 0x19;
constexpr uint8_t kDikLBracket = 0x1A;
constexpr uint8_t kDikRBracket = 0x1B;
constexpr uint8_t kDikReturn = 0x1C;
constexpr uint8_t kDikLControl = 0x1D;
constexpr uint8_t kDikA = 0x1E;
constexpr uint8_t kDikS = 0x1F;
constexpr uint8_t kDikD = 0x20;
constexpr uint8_t kDikF = 0x21;
constexpr uint8_t kDikG = 0x22;
constexpr uint8_t kDikH = 0x23;
constexpr uint8_t kDikJ = 0x24;
constexpr uint8_t kDikK = 0x25;
constexpr uint8_t kDikL = 0x26;
constexpr uint8_t kDikSemicolon = 0x27;
constexpr uint8_t kDikApostrophe = 0x28;
constexpr uint8_t kDikGrave = 0x29;
constexpr uint8_t kDikLShift = 0x2A;
constexpr uint8_t kDikBackslash = 0x2B;
constexpr uint8_t kDikZ = 0x2C;
constexpr uint8_t kDikX = 0x2D;
constexpr uint8_t kDikC = 0x2E;
constexpr uint8_t kDikV = 0x2F;
constexpr uint8_t kDikB = 0x30;
constexpr uint8_t kDikN = 0x31;
constexpr uint8_t kDikM = 0x32;
constexpr uint8_t kDikComma = 0x33;
constexpr uint8_t kDikPeriod = 0x34;
constexpr uint8_t kDikSlash = 0x35;
constexpr uint8_t kDikRShift = 0x36;
constexpr uint8_t kDikMultiply = 0x37;
constexpr uint8_t kDikLMenu = 0x38;  // left Alt
constexpr uint8_t kDikSpace = 0x39;
constexpr uint8_t kDikCapital = 0x3A;
constexpr uint8_t kDikF1 = 0x3B;
constexpr uint8_t kDikF2 = 0x3C;
constexpr uint8_t kDikF3 = 0x3D;
constexpr uint8_t kDikF4 = 0x3E;
constexpr uint8_t kDikF5 = 0x3F;
constexpr uint8_t kDikF6 = 0x40;
constexpr uint8_t kDikF7 = 0x41;
constexpr uint8_t kDikF8 = 0x42;
constexpr uint8_t kDikF9 = 0x43;
constexpr uint8_t kDikF10 = 0x44;
constexpr uint8_t kDikNumLock = 0x45;
constexpr uint8_t kDikScroll = 0x46;
constexpr uint8_t kDikNumpad7 = 0x47;
constexpr uint8_t kDikNumpad8 = 0x48;
constexpr uint8_t kDikNumpad9 = 0x49;
constexpr uint8_t kDikSubtract = 0x4A;
constexpr uint8_t kDikNumpad4 = 0x4B;
constexpr uint8_t kDikNumpad5 = 0x4C;
constexpr uint8_t kDikNumpad6 = 0x4D;
constexpr uint8_t kDikAdd = 0x4E;
constexpr uint8_t kDikNumpad1 = 0x4F;
constexpr uint8_t kDikNumpad2 = 0x50;
constexpr uint8_t kDikNumpad3 = 0x51;
constexpr uint8_t kDikNumpad0 = 0x52;
constexpr uint8_t kDikDecimal = 0x53;
constexpr uint8_t kDikOem102 = 0x56;  // the extra key beside left Shift on ISO keyboards
constexpr uint8_t kDikF11 = 0x57;
constexpr uint8_t kDikF12 = 0x58;
constexpr uint8_t kDikF13 = 0x64;
constexpr uint8_t kDikF14 = 0x65;
constexpr uint8_t kDikF15 = 0x66;
constexpr uint8_t kDikKana = 0x70;
constexpr uint8_t kDikAbntC1 = 0x73;  // the "\ _" key of Japanese keyboards
constexpr uint8_t kDikConvert = 0x79;
constexpr uint8_t kDikNoConvert = 0x7B;
constexpr uint8_t kDikYen = 0x7D;
constexpr uint8_t kDikNumpadEquals = 0x8D;
constexpr uint8_t kDikPrevTrack = 0x90;
constexpr uint8_t kDikNextTrack = 0x99;
constexpr uint8_t kDikNumpadEnter = 0x9C;
constexpr uint8_t kDikRControl = 0x9D;
constexpr uint8_t kDikMute = 0xA0;
constexpr uint8_t kDikCalculator = 0xA1;
constexpr uint8_t kDikPlayPause = 0xA2;
constexpr uint8_t kDikMediaStop = 0xA4;
constexpr uint8_t kDikVolumeDown = 0xAE;
constexpr uint8_t kDikVolumeUp = 0xB0;
constexpr uint8_t kDikWebHome = 0xB2;
constexpr uint8_t kDikNumpadComma = 0xB3;
constexpr uint8_t kDikDivide = 0xB5;
constexpr uint8_t kDikSysRq = 0xB7;
constexpr uint8_t kDikRMenu = 0xB8;  // right Alt
constexpr uint8_t kDikPause = 0xC5;
constexpr uint8_t kDikHome = 0xC7;
constexpr uint8_t kDikUp = 0xC8;
constexpr uint8_t kDikPrior = 0xC9;  // Page Up
constexpr uint8_t kDikLeft = 0xCB;
constexpr uint8_t kDikRight = 0xCD;
constexpr uint8_t kDikEnd = 0xCF;
constexpr uint8_t kDikDown = 0xD0;
constexpr uint8_t kDikNext = 0xD1;  // Page Down
constexpr uint8_t kDikInsert = 0xD2;
constexpr uint8_t kDikDelete = 0xD3;
constexpr uint8_t kDikLWin = 0xDB;
constexpr uint8_t kDikRWin = 0xDC;
constexpr uint8_t kDikApps = 0xDD;
constexpr uint8_t kDikPower = 0xDE;
constexpr uint8_t kDikSleep = 0xDF;
constexpr uint8_t kDikWebSearch = 0xE5;
constexpr uint8_t kDikWebFavorites = 0xE6;
constexpr uint8_t kDikWebRefresh = 0xE7;
constexpr uint8_t kDikWebStop = 0xE8;
constexpr uint8_t kDikWebForward = 0xE9;
constexpr uint8_t kDikWebBack = 0xEA;
constexpr uint8_t kDikMyComputer = 0xEB;
constexpr uint8_t kDikMail = 0xEC;
constexpr uint8_t kDikMediaSelect = 0xED;

}  // namespace plat
