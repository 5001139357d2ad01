// SDL2 backend of platform/input: devices fed by an event watch on SDL's event stream.

#include "platform/input.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

// BuildActionMap writes this into an action that it leaves unmapped.
const Guid kGuidNull{};
// Identifiers of our own for the system keyboard and mouse.
const Guid kGuidSysKeyboard{0x56544B42, 0x6B65, 0x7962, {'s', 'y', 's', ' ', 'k', 'e', 'y', 's'}};
const Guid kGuidSysMouse{0x56544D53, 0x6D6F, 0x7573, {'s', 'y', 's', 'm', 'o', 'u', 's', 'e'}};

// A format here is a kind number plus the size of the state block. SetDataFormat compares both
// with the device's own entry, and GetDeviceState demands the same size, so a change to MouseState
// or JoystickState changes what callers must pass.
const DataFormat kDataFormatKeyboard{1, 256};
const DataFormat kDataFormatMouse{2, sizeof(MouseState)};
const DataFormat kDataFormatJoystick{3, sizeof(JoystickState)};

// Compares field by field. The last eight bytes are a plain array, which has no built-in
// comparison by value, hence the memcmp.
bool operator==(const Guid& a, const Guid& b) {
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
           std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

namespace {

constexpr Uint32 kSubsystems = SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER;
constexpr uint32_t kNoOffset = 0xFFFFFFFFu;
// The same bit pattern as -1. Hat angles are kept in the signed raw field, so a centred hat is
// stored there as -1 and turns back into 0xFFFFFFFF when it is cast for the caller.
constexpr uint32_t kPovCentred = 0xFFFFFFFFu;
constexpr int32_t kTriggerPressed = 16384;  // past half of a trigger's 0..32767 travel

// Instance GUID of a controller: SDL's instance id in a tagged identifier of our own.
Guid ControllerGuid(SDL_JoystickID instance) {
    // The instance id goes into data1, so CreateDevice can find a controller by rebuilding this
    // value for each connected index. SDL hands out a new instance id on reconnection, so a GUID
    // kept from before an unplug does not match the replugged controller.
    return Guid{static_cast<uint32_t>(instance), 0x5654, 0x4A53, {'c', 'o', 'n', 't', 'r', 'o', 'l', 'r'}};
}

enum class DeviceKind { Keyboard, Mouse, Controller, Joystick };
enum class ObjectKind { Key, RelAxis, Button, AbsAxis, Pov };
// None means that neither SetDataFormat nor SetActionMap has succeeded yet, and Acquire refuses
// such a device. Whichever of the two succeeds last decides the layout of state reads and of
// buffered records.
enum class Mode { None, Format, Actions };

// One key, axis, button or hat of a device. Its position in the device's object list is its
// internal handle, while id is what callers see. The source number has meaning only together with
// kind and trigger, because SDL numbers axes and buttons separately.
struct DeviceObject {
    ObjectKind kind;
    uint32_t id;
    uint32_t offset = kNoOffset;  // offset in the data format
    int source = -1;              // key code, mouse axis or button, SDL axis, button or hat
    bool trigger = false;         // a controller trigger read as a button (source is the SDL axis)
    // The output range applies to absolute axes. With the defaults of 0 and 65535 a stick at rest
    // reads 32767, the truncated midpoint.
    int32_t range_min = 0;
    int32_t range_max = 65535;
    // In ten-thousandths of the travel from centre to end: 2500 ignores the inner quarter on both
    // sides. SetProperty keeps it at 10000 or less.
    uint32_t dead_zone = 0;
    int32_t raw = 0;  // pads: SDL axis value, button 0/1, trigger axis value, or hat angle
};

// Controller button slots, in the instance order shared by gamepads and raw joysticks.
constexpr SDL_GameControllerButton kSlotButtons[] = {
    SDL_CONTROLLER_BUTTON_A,         SDL_CONTROLLER_BUTTON_B,           SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,         SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_INVALID,  // left trigger
    SDL_CONTROLLER_BUTTON_INVALID,  // right trigger
    SDL_CONTROLLER_BUTTON_BACK,      SDL_CONTROLLER_BUTTON_START,       SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK, SDL_CONTROLLER_BUTTON_GUIDE,
};
// These two slots hold SDL_CONTROLLER_BUTTON_INVALID in the table above, because SDL reports the
// triggers as axes. InitController tests for the slot numbers before it reads the table, so the
// positions and these constants must move together.
constexpr int kSlotLeftTrigger = 6;
constexpr int kSlotRightTrigger = 7;

// Game-controller semantic index to button slot; -1 when the index is not served.
int ButtonSlotForIndex(uint32_t index) {
    // The result is a button instance number, which ObjectOfKind then looks up. Index 1, for
    // example, gives slot 2, the X button of a gamepad. On a raw joystick the same slot is simply
    // its third button.
    switch (index) {
    case 3: return 0;
    case 6: return 1;
    case 1: return 2;
    case 5: return 3;
    case 2: return 4;
    case 9: return 5;
    case 7: return 6;
    case 8: return 7;
    case 4: return 8;
    case 0xFD: return 9;
    case 10: return 10;
    case 11: return 11;
    default: return -1;
    }
}

// Game-controller semantic axis index to axis instance (left x, left y, right x, right y).
int AxisForIndex(uint32_t index) {
    // Indices 3 and 4 are crossed on purpose of the axis order: 3 gives instance 3, right y, and 4
    // gives instance 2, right x. This agrees with JoystickNow, which puts right x in z and right y
    // in rz.
    switch (index) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 3;
    case 4: return 2;
    default: return -1;
    }
}

// Turns the direction bits into a column and a row, each from -1 to 1, and looks up the angle in
// hundredths of a degree, clockwise from up. Right with up gives x = 1 and y = -1, so
// kAngles[0][2], which is 4500. Opposite directions held together cancel out, so left with right
// reads as centred.
uint32_t PovFromHat(uint8_t hat) {
    int x = ((hat & SDL_HAT_RIGHT) ? 1 : 0) - ((hat & SDL_HAT_LEFT) ? 1 : 0);
    int y = ((hat & SDL_HAT_DOWN) ? 1 : 0) - ((hat & SDL_HAT_UP) ? 1 : 0);
    static const uint32_t kAngles[3][3] = {
        {31500, 0, 4500},       // up-left, up, up-right
        {27000, kPovCentred, 9000},
        {22500, 18000, 13500},  // down-left, down, down-right
    };
    return kAngles[y + 1][x + 1];
}

// Maps a raw SDL axis value to the object's range, with the dead zone cut out and the rest
// stretched so that full travel still reaches the end. With range -1000..1000 and dead zone 5000,
// raw -24576 is 0.75 of the travel; (0.75 - 0.5) / 0.5 is 0.5, so the result is -500.
int32_t ScaleAxis(const DeviceObject& o, int32_t raw) {
    // 64-bit arithmetic, because the sum or difference of two 32-bit limits can overflow 32 bits.
    int64_t low = o.range_min;
    int64_t high = o.range_max;
    int64_t centre = (low + high) / 2;
    double dead = o.dead_zone / 10000.0;
    // The two sides have different divisors since SDL's axis runs from -32768 to 32767. Each
    // extreme then comes out as exactly 1.0 and lands on range_min or range_max.
    double travel = raw >= 0 ? raw / 32767.0 : -static_cast<double>(raw) / 32768.0;
    travel = std::min(travel, 1.0);
    // This also covers raw 0 with no dead zone. With a dead zone of 10000 it catches every input,
    // since travel is capped at 1.0, and so the division below never sees a zero divisor.
    if (travel <= dead) {
        return static_cast<int32_t>(centre);
    }
    double g = (travel - dead) / (1.0 - dead);
    if (raw > 0) {
        return static_cast<int32_t>(centre + std::llround(g * static_cast<double>(high - centre)));
    }
    return static_cast<int32_t>(centre - std::llround(g * static_cast<double>(centre - low)));
}

// A trigger's raw is an axis position and needs a threshold: 16383 is up and 16384 is down. Other
// buttons keep 0 or 1.
bool ButtonDown(const DeviceObject& o) { return o.trigger ? o.raw >= kTriggerPressed : o.raw != 0; }

// The value a pad object reports, used both for state reads and for buffered records so that the
// two agree. Buttons use 0x80 for down, like the keys and mouse buttons in the hub. Keys and
// relative axes do not keep their value in raw and are read by CurrentValue instead.
uint32_t PadValue(const DeviceObject& o) {
    switch (o.kind) {
    case ObjectKind::AbsAxis: return static_cast<uint32_t>(ScaleAxis(o, o.raw));
    case ObjectKind::Button: return ButtonDown(o) ? 0x80 : 0;
    case ObjectKind::Pov: return static_cast<uint32_t>(o.raw);
    default: return 0;
    }
}

// Writes at most kInputNameSize - 1 characters and a terminator, and an empty string for a null
// name. Bytes outside printable ASCII become '?', one per byte, so a two-byte UTF-8 letter shows
// up as two question marks.
void CopyName(char* out, const char* name) {
    size_t i = 0;
    for (; name && name[i] && i + 1 < kInputNameSize; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        out[i] = (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    out[i] = '\0';
}

// The size fields must match this build's structures before the action array is walked. data_size
// allows four bytes per action, so three actions need 12, which is the block GetDeviceState fills
// in action mode. A null array passes when there are no actions.
bool ValidFormat(const ActionFormat* f) {
    return f && f->size == sizeof(ActionFormat) && f->action_size == sizeof(InputAction) &&
           (f->num_actions == 0 || f->actions) && f->data_size == 4 * f->num_actions;
}

class SdlDevice;

// The layer's shared state: the event watch, the kept key, button and pointer state, and the live
// devices. One exists while any system or device does.
struct Hub {
    // Guards the hub's fields and the mutable part of the devices. It is not recursive, and
    // OnEvent takes it, so code that holds it must not make an SDL call that can raise an event,
    // nor release the last reference to a device.
    std::mutex lock;
    // Plain pointers that own nothing. A device adds itself in Register and takes itself out in
    // its destructor, both under the lock, so OnEvent does not meet a deleted device.
    std::vector<SdlDevice*> devices;
    // Kept up to date even while no device is acquired. A keyboard acquired while a key is held
    // therefore reads that key as down at once, and two keyboard devices see the same state.
    uint8_t keys[256] = {};
    uint8_t mouse_buttons[4] = {};
    // True after a window lost the focus and until one gains it. It starts false, so foreground
    // devices can be acquired before any focus event has come in.
    bool background = false;
    // Shared by the devices, so records from a keyboard and a mouse can be put in order. The
    // number belongs to the event: a diagonal mouse move gives an x and a y record with the same
    // one. Events that leave no record can use up numbers as well, so gaps are normal.
    uint32_t sequence = 0;
    // SDL id of the window that cursor_x and cursor_y are relative to. Zero means there is no such
    // window and the coordinates are taken as they stand.
    uint32_t cursor_window = 0;
    int32_t cursor_x = 0;
    int32_t cursor_y = 0;

    Hub();
    ~Hub();
    void OnEvent(const SDL_Event& event);
};

// Weak, so that the systems and devices alone keep the hub alive. When the last of them goes, the
// hub shuts down, and the next OpenHub builds a new one with cleared state.
std::weak_ptr<Hub> g_hub;

// SDL calls this as an event is added to its queue, before the application polls it, and on the
// thread that adds it. That is why OnEvent locks. SDL ignores the return value of a watch.
int SDLCALL WatchEvents(void* user, SDL_Event* event) {
    static_cast<Hub*>(user)->OnEvent(*event);
    return 0;
}

// OpenHub must have initialised the subsystems before this runs, because the destructor gives that
// initialisation back.
Hub::Hub() { SDL_AddEventWatch(WatchEvents, this); }

Hub::~Hub() {
    // Goes first, so that no event can reach a hub that is being torn down. SDL removes a watch by
    // the pair of function and pointer, which must equal the one given in the constructor.
    SDL_DelEventWatch(WatchEvents, this);
    SDL_QuitSubSystem(kSubsystems);
}

std::shared_ptr<Hub> OpenHub() {
    std::shared_ptr<Hub> hub = g_hub.lock();
    if (hub) {
        return hub;
    }
    // The layer applies its own foreground rule; SDL must not drop joystick events for an
    // unfocused window.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // SDL counts these initialisations. The one made here is matched by the SDL_QuitSubSystem in
    // the hub's destructor, so an application that uses the same subsystems itself is not
    // disturbed.
    if (SDL_InitSubSystem(kSubsystems) != 0) {
        return nullptr;
    }
    hub = std::make_shared<Hub>();
    g_hub = hub;
    return hub;
}

// The distinct key codes of the scan-code table, in code order.
const std::vector<uint8_t>& KeyCodes() {
    static const std::vector<uint8_t> codes = [] {
        bool seen[256] = {};
        for (int s = 0; s < SDL_NUM_SCANCODES; ++s) {
            // Several SDL scan codes may lead to the same key code. Marking them in a table
            // removes the duplicates, so the keyboard gets one object per code.
            seen[ScanCodeFromSdl(s)] = true;
        }
        std::vector<uint8_t> list;
        // Starts at 1 because 0 stands for a key without a code, which OnEvent drops too.
        for (int c = 1; c < 256; ++c) {
            if (seen[c]) {
                list.push_back(static_cast<uint8_t>(c));
            }
        }
        return list;
    }();
    return codes;
}

// A device of one of four kinds behind a single interface. An Init method fills the object list
// and registers the device with the hub; the hub then calls the On methods under its lock, and
// these update values and pass changes to Deliver. Readers go through CheckReadable and see either
// the current state or the buffered records. The list is not resized after Init, which keeps
// indices and pointers into it valid.
class SdlDevice final : public InputDevice {
public:
    SdlDevice(std::shared_ptr<Hub> hub, DeviceKind kind) : hub_(std::move(hub)), kind_(kind) {}

    // Builds the keyboard or the mouse.
    void InitSystemDevice() {
        if (kind_ == DeviceKind::Keyboard) {
            guid_ = kGuidSysKeyboard;
            dev_type_ = kDevTypeKeyboard;
            name_ = "Keyboard";
            // Indexed directly by key code, with -1 for codes that have no object.
            key_object_.assign(256, -1);
            for (uint8_t code : KeyCodes()) {
                key_object_[code] = static_cast<int>(objects_.size());
                DeviceObject o{ObjectKind::Key, kDftPshButton | DftMakeInstance(code)};
                // A key's code is at once its instance, its offset in the 256-byte state block and
                // its source, so the state can be copied straight from the hub's key array.
                o.offset = code;
                o.source = code;
                objects_.push_back(o);
            }
        } else {
            guid_ = kGuidSysMouse;
            dev_type_ = kDevTypeMouse;
            name_ = "Mouse";
            // The order matters: axes take positions 0 to 2 and buttons 3 to 6. OnMouseMotion,
            // OnMouseButton and ObjectForSemantic compute these positions instead of searching for
            // them.
            for (uint32_t axis = 0; axis < 3; ++axis) {
                DeviceObject o{ObjectKind::RelAxis, kDftRelAxis | DftMakeInstance(axis)};
                o.offset = kMouseOffsetX + 4 * axis;
                o.source = static_cast<int>(axis);
                objects_.push_back(o);
            }
            for (uint32_t button = 0; button < 4; ++button) {
                DeviceObject o{ObjectKind::Button, kDftPshButton | DftMakeInstance(button)};
                o.offset = kMouseOffsetButton0 + button;
                o.source = static_cast<int>(button);
                objects_.push_back(o);
            }
        }
        Register();
    }

    // Opens SDL's device at `index`; false when SDL cannot.
    bool InitController(int index) {
        // SDL answers yes here when it has a mapping for the device. Such a device is read through
        // the controller calls with a fixed layout; others are read as raw joysticks with whatever
        // axes, hats and buttons they report.
        if (SDL_IsGameController(index)) {
            controller_ = SDL_GameControllerOpen(index);
            if (!controller_) {
                return false;
            }
            // This pointer belongs to the controller object and must not be closed on its own; the
            // destructor closes controller_ alone when both are set.
            joystick_ = SDL_GameControllerGetJoystick(controller_);
            kind_ = DeviceKind::Controller;
            dev_type_ = kDevTypeGamepad;
        } else {
            joystick_ = SDL_JoystickOpen(index);
            if (!joystick_) {
                return false;
            }
            kind_ = DeviceKind::Joystick;
            switch (SDL_JoystickGetType(joystick_)) {
            case SDL_JOYSTICK_TYPE_GAMECONTROLLER: dev_type_ = kDevTypeGamepad; break;
            case SDL_JOYSTICK_TYPE_WHEEL: dev_type_ = kDevTypeDriving; break;
            case SDL_JOYSTICK_TYPE_FLIGHT_STICK: dev_type_ = kDevTypeFlight; break;
            default: dev_type_ = kDevTypeJoystick; break;
            }
        }
        instance_ = SDL_JoystickInstanceID(joystick_);
        guid_ = ControllerGuid(instance_);
        SDL_JoystickGUID product = SDL_JoystickGetGUID(joystick_);
        static_assert(sizeof product.data == sizeof(Guid), "GUID size");
        std::memcpy(&product_, product.data, sizeof product_);
        // SDL may have no name for the device and return null, which std::string must not be built
        // from.
        const char* name = SDL_JoystickName(joystick_);
        name_ = name ? name : "Joystick";

        if (kind_ == DeviceKind::Controller) {
            for (int axis = 0; axis < 4; ++axis) {
                DeviceObject o{ObjectKind::AbsAxis, kDftAbsAxis | DftMakeInstance(axis)};
                o.source = axis;  // SDL's LEFTX, LEFTY, RIGHTX, RIGHTY
                // Objects start from the present position, not from zero. The handlers report
                // differences from raw, so a stick already held over at opening must be known
                // here.
                o.raw = SDL_GameControllerGetAxis(controller_, static_cast<SDL_GameControllerAxis>(axis));
                objects_.push_back(o);
            }
            // The four d-pad buttons have consecutive numbers in SDL. They are folded into one set
            // of hat bits and shown as a single POV, so they do not appear among the button
            // objects.
            for (int button = SDL_CONTROLLER_BUTTON_DPAD_UP; button <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
                 ++button) {
                if (SDL_GameControllerGetButton(controller_, static_cast<SDL_GameControllerButton>(button))) {
                    dpad_ |= DpadBit(button);
                }
            }
            DeviceObject pov{ObjectKind::Pov, kDftPov | DftMakeInstance(0)};
            pov.raw = static_cast<int32_t>(PovFromHat(dpad_));
            objects_.push_back(pov);
            for (int slot = 0; slot < static_cast<int>(std::size(kSlotButtons)); ++slot) {
                DeviceObject o{ObjectKind::Button, kDftPshButton | DftMakeInstance(slot)};
                if (slot == kSlotLeftTrigger || slot == kSlotRightTrigger) {
                    o.trigger = true;
                    o.source = slot == kSlotLeftTrigger ? SDL_CONTROLLER_AXIS_TRIGGERLEFT
                                                        : SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
                    o.raw = SDL_GameControllerGetAxis(controller_, static_cast<SDL_GameControllerAxis>(o.source));
                } else {
                    o.source = kSlotButtons[slot];
                    o.raw = SDL_GameControllerGetButton(controller_, kSlotButtons[slot]);
                }
                objects_.push_back(o);
            }
        } else {
            // SDL returns a negative number on failure, which is treated as having none of that
            // kind.
            int axes = std::max(SDL_JoystickNumAxes(joystick_), 0);
            int hats = std::max(SDL_JoystickNumHats(joystick_), 0);
            int buttons = std::max(SDL_JoystickNumButtons(joystick_), 0);
            for (int i = 0; i < axes; ++i) {
                DeviceObject o{ObjectKind::AbsAxis, kDftAbsAxis | DftMakeInstance(i)};
                o.source = i;
                o.raw = SDL_JoystickGetAxis(joystick_, i);
                objects_.push_back(o);
            }
            for (int i = 0; i < hats; ++i) {
                DeviceObject o{ObjectKind::Pov, kDftPov | DftMakeInstance(i)};
                o.source = i;
                o.raw = static_cast<int32_t>(PovFromHat(SDL_JoystickGetHat(joystick_, i)));
                objects_.push_back(o);
            }
            for (int i = 0; i < buttons; ++i) {
                DeviceObject o{ObjectKind::Button, kDftPshButton | DftMakeInstance(i)};
                o.source = i;
                o.raw = SDL_JoystickGetButton(joystick_, i);
                objects_.push_back(o);
            }
        }
        // Comes last, since the hub can deliver events from another thread as soon as the device
        // is listed. A device whose opening failed has returned earlier and is never listed.
        Register();
        return true;
    }

    uint32_t AddRef() override { return ++refs_; }

    // The last release runs the destructor, which takes the hub lock, so this must not be called
    // with that lock held. The count is copied to a local because the members are gone after the
    // delete.
    uint32_t Release() override {
        uint32_t left = --refs_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    InputResult GetDeviceInfo(DeviceInstance* info) override {
        if (!info || info->size != sizeof(DeviceInstance)) {
            return kErrInvalidParam;
        }
        info->guid_instance = guid_;
        info->guid_product = product_;
        info->dev_type = dev_type_;
        CopyName(info->instance_name, name_.c_str());
        CopyName(info->product_name, name_.c_str());
        return kOk;
    }

    InputResult SetDataFormat(const DataFormat* format) override {
        if (!format) {
            return kErrInvalidParam;
        }
        // Gamepads and raw joysticks share one format.
        const DataFormat* own = kind_ == DeviceKind::Keyboard ? &kDataFormatKeyboard
                                : kind_ == DeviceKind::Mouse  ? &kDataFormatMouse
                                                              : &kDataFormatJoystick;
        if (!own || format->kind != own->kind || format->data_size != own->data_size) {
            return kErrInvalidParam;
        }
        std::lock_guard<std::mutex> guard(hub_->lock);
        if (acquired_) {
            return kErrAcquired;
        }
        // Choosing a data format throws away an earlier action map together with the records
        // buffered under it, whose ofs fields held action numbers. The buffer size stays as it
        // was.
        mode_ = Mode::Format;
        actions_.clear();
        action_of_object_.clear();
        buffer_.clear();
        return kOk;
    }

    InputResult SetCooperativeLevel(InputWindow window, uint32_t flags) override {
        const uint32_t known = kSclExclusive | kSclNonExclusive | kSclForeground | kSclBackground | kSclNoWinKey;
        bool exclusive = flags & kSclExclusive;
        bool foreground = flags & kSclForeground;
        // Of each pair exactly one flag must be set: comparing the two for equality rejects both
        // and neither. kSclNoWinKey is accepted only with foreground, and a null window only for
        // non-exclusive background use.
        if ((flags & ~known) || exclusive == bool(flags & kSclNonExclusive) ||
            foreground == bool(flags & kSclBackground) || ((flags & kSclNoWinKey) && !foreground) ||
            (!window && (exclusive || foreground))) {
            return kErrInvalidParam;
        }
        std::lock_guard<std::mutex> guard(hub_->lock);
        if (acquired_) {
            return kErrAcquired;
        }
        // The foreground choice is the one part of the level that is kept. It decides whether
        // Acquire checks the focus and whether a focus loss takes the device away.
        foreground_ = foreground;
        return kOk;
    }

    // Starts a fresh reading period: records, overflow, summed mouse motion and a pending loss are
    // all cleared, so nothing from before is reported. The checks run in a fixed order, and a
    // device that is already acquired returns early with its buffer untouched.
    InputResult Acquire() override {
        std::lock_guard<std::mutex> guard(hub_->lock);
        if (acquired_) {
            return kNoEffect;
        }
        // The flag is not reset anywhere, so after an unplug this object stays unusable and a new
        // device has to be created.
        if (unplugged_) {
            return kErrUnplugged;
        }
        if (mode_ == Mode::None) {
            return kErrInvalidParam;
        }
        if (foreground_ && hub_->background) {
            return kErrOtherAppHasPrio;
        }
        acquired_ = true;
        lost_ = false;
        overflow_ = false;
        buffer_.clear();
        std::fill(std::begin(motion_), std::end(motion_), 0);
        return kOk;
    }

    InputResult Unacquire() override {
        std::lock_guard<std::mutex> guard(hub_->lock);
        // Cleared before the test below, so that a caller who answers a loss with Unacquire does
        // not get kErrInputLost later.
        lost_ = false;
        if (!acquired_) {
            return kNoEffect;
        }
        acquired_ = false;
        return kOk;
    }

    InputResult Poll() override {
        {
            std::lock_guard<std::mutex> guard(hub_->lock);
            // A pending loss is reported here and used up by it; the next read then gives
            // kErrNotAcquired.
            InputResult result = CheckReadable();
            if (result != kOk) {
                return result;
            }
            if (!joystick_) {
                return kNoEffect;
            }
        }
        // Outside the lock: the update sends events through the watch.
        SDL_JoystickUpdate();
        return kOk;
    }

    InputResult GetDeviceState(uint32_t size, void* data) override {
        std::lock_guard<std::mutex> guard(hub_->lock);
        InputResult result = CheckReadable();
        if (result != kOk) {
            return result;
        }
        if (!data) {
            return kErrInvalidParam;
        }
        if (mode_ == Mode::Actions) {
            // Four bytes per action in the order of the caller's format. An action with no object
            // on this device reads 0 but keeps its place, so the positions match the caller's
            // array.
            if (size != 4 * actions_.size()) {
                return kErrInvalidParam;
            }
            uint32_t* values = static_cast<uint32_t*>(data);
            for (size_t a = 0; a < actions_.size(); ++a) {
                values[a] = actions_[a].object < 0 ? 0 : CurrentValue(objects_[actions_[a].object]);
            }
        } else if (joystick_) {
            if (size != kDataFormatJoystick.data_size) {
                return kErrInvalidParam;
            }
            JoystickState state = JoystickNow();
            std::memcpy(data, &state, sizeof state);
        } else if (kind_ == DeviceKind::Keyboard) {
            if (size != kDataFormatKeyboard.data_size) {
                return kErrInvalidParam;
            }
            std::memcpy(data, hub_->keys, sizeof hub_->keys);
        } else {
            if (size != kDataFormatMouse.data_size) {
                return kErrInvalidParam;
            }
            MouseState state{motion_[0], motion_[1], motion_[2], {}};
            std::memcpy(state.buttons, hub_->mouse_buttons, sizeof state.buttons);
            std::memcpy(data, &state, sizeof state);
        }
        // Mouse motion is a sum since the last successful read and starts again here. The failed
        // calls above return before this line and lose no motion.
        std::fill(std::begin(motion_), std::end(motion_), 0);
        return kOk;
    }

    // Moves records out, oldest first. On entry count is the room in data, on return the number
    // written. Records beyond that room stay queued for the next call.
    InputResult GetDeviceData(uint32_t element_size, DeviceObjectData* data, uint32_t* count,
                              uint32_t flags) override {
        if (element_size != sizeof(DeviceObjectData) || !count || !data || flags != 0) {
            return kErrInvalidParam;
        }
        std::lock_guard<std::mutex> guard(hub_->lock);
        InputResult result = CheckReadable();
        if (result != kOk) {
            *count = 0;
            return result;
        }
        if (buffer_size_ == 0) {
            *count = 0;
            return kErrNotBuffered;
        }
        uint32_t n = std::min<uint32_t>(*count, static_cast<uint32_t>(buffer_.size()));
        for (uint32_t i = 0; i < n; ++i) {
            data[i] = buffer_.front();
            buffer_.pop_front();
        }
        *count = n;
        // Reported once, together with the records that survived. With a buffer of two and three
        // events, the caller gets the first two records and kBufferOverflow; the next call returns
        // kOk again unless more were dropped.
        result = overflow_ ? kBufferOverflow : kOk;
        overflow_ = false;
        return result;
    }

    InputResult SetProperty(uint32_t property, const PropHeader* header) override {
        if (!header || header->header_size != sizeof(PropHeader)) {
            return kErrInvalidParam;
        }
        std::lock_guard<std::mutex> guard(hub_->lock);
        if (property == kPropBufferSize) {
            if (header->size != sizeof(PropDword) || header->how != kPhDevice || header->obj != 0) {
                return kErrInvalidParam;
            }
            // The size can change only while the device is not acquired, and Acquire empties the
            // queue, so a reading period runs with one size throughout.
            if (acquired_) {
                return kErrAcquired;
            }
            buffer_size_ = reinterpret_cast<const PropDword*>(header)->data;
            return kOk;
        }
        if (property == kPropAxisMode) {
            if (header->size != sizeof(PropDword) || header->how != kPhDevice || header->obj != 0) {
                return kErrInvalidParam;
            }
            if (!joystick_) {
                return kNoEffect;
            }
            // Controller axes report positions; that is the only mode there is.
            return reinterpret_cast<const PropDword*>(header)->data == kPropAxisModeAbs ? kOk : kErrUnsupported;
        }
        if (property != kPropDeadZone && property != kPropRange) {
            return kErrUnsupported;
        }
        uint32_t dead_zone = 0;
        int32_t low = 0;
        int32_t high = 0;
        if (property == kPropDeadZone) {
            if (header->size != sizeof(PropDword)) {
                return kErrInvalidParam;
            }
            dead_zone = reinterpret_cast<const PropDword*>(header)->data;
            if (dead_zone > 10000) {
                return kErrInvalidParam;
            }
        } else {
            if (header->size != sizeof(PropRange)) {
                return kErrInvalidParam;
            }
            low = reinterpret_cast<const PropRange*>(header)->min;
            high = reinterpret_cast<const PropRange*>(header)->max;
            // An empty or reversed range is refused, so ScaleAxis can rely on the minimum lying
            // below the maximum.
            if (low >= high) {
                return kErrInvalidParam;
            }
        }
        std::vector<DeviceObject*> targets;
        InputResult result = SelectObjects(*header, &targets);
        if (result != kOk) {
            return result;
        }
        // Naming a single object that is not an absolute axis is an error, while a request for the
        // whole device just skips such objects. The test of how comes first because a whole-device
        // list may be empty; in the other modes SelectObjects has returned exactly one object.
        if (header->how != kPhDevice && targets[0]->kind != ObjectKind::AbsAxis) {
            return kErrUnsupported;
        }
        bool any = false;
        for (DeviceObject* o : targets) {
            if (o->kind != ObjectKind::AbsAxis) {
                continue;
            }
            any = true;
            if (property == kPropDeadZone) {
                o->dead_zone = dead_zone;
            } else {
                o->range_min = low;
                o->range_max = high;
            }
        }
        // A whole-device request on a keyboard or mouse finds no absolute axis and ends here with
        // kNoEffect.
        return any ? kOk : kNoEffect;
    }

    InputResult GetProperty(uint32_t property, PropHeader* header) override {
        if (!header || header->header_size != sizeof(PropHeader)) {
            return kErrInvalidParam;
        }
        std::lock_guard<std::mutex> guard(hub_->lock);
        if (property == kPropBufferSize) {
            if (header->size != sizeof(PropDword) || header->how != kPhDevice || header->obj != 0) {
                return kErrInvalidParam;
            }
            reinterpret_cast<PropDword*>(header)->data = buffer_size_;
            return kOk;
        }
        if (property != kPropDeadZone && property != kPropRange) {
            return kErrUnsupported;
        }
        // Axes can have different settings, so a whole-device query has no single answer and is
        // refused, although SetProperty accepts that form.
        if (header->size != (property == kPropDeadZone ? sizeof(PropDword) : sizeof(PropRange)) ||
            header->how == kPhDevice) {
            return kErrInvalidParam;
        }
        std::vector<DeviceObject*> targets;
        InputResult result = SelectObjects(*header, &targets);
        if (result != kOk) {
            return result;
        }
        const DeviceObject* o = targets[0];
        if (o->kind != ObjectKind::AbsAxis) {
            return kErrUnsupported;
        }
        if (property == kPropDeadZone) {
            reinterpret_cast<PropDword*>(header)->data = o->dead_zone;
        } else {
            reinterpret_cast<PropRange*>(header)->min = o->range_min;
            reinterpret_cast<PropRange*>(header)->max = o->range_max;
        }
        return kOk;
    }

    // Writes a proposed binding into the caller's actions and leaves the device as it is. It takes
    // effect when the format is handed to SetActionMap, so the caller can edit it in between.
    // Existing bindings in the array are overwritten, also those to other devices.
    InputResult BuildActionMap(ActionFormat* format, const char* /*user*/, uint32_t flags) override {
        if (!ValidFormat(format) || flags != kBamDefault) {
            return kErrInvalidParam;
        }
        std::vector<int> objects = ResolveActions(*format);
        bool any = false;
        for (uint32_t a = 0; a < format->num_actions; ++a) {
            InputAction& action = format->actions[a];
            if (objects[a] >= 0) {
                action.guid_instance = guid_;
                action.obj_id = objects_[objects[a]].id;
                action.how = kAhDefault;
                any = true;
            } else {
                action.guid_instance = kGuidNull;
                action.obj_id = 0;
                action.how = kAhUnmapped;
            }
        }
        return any ? kOk : kNoEffect;
    }

    // Builds the new map in local vectors and installs it only after every action has been checked
    // and the device found not acquired, so a failed call leaves the old map working. On success
    // it replaces a data format set earlier.
    InputResult SetActionMap(ActionFormat* format, const char* /*user*/, uint32_t flags) override {
        if (!ValidFormat(format) || (flags & ~(kSamNoUser | kSamForceSave))) {
            return kErrInvalidParam;
        }
        std::vector<MappedAction> actions(format->num_actions);
        std::vector<int> action_of_object(objects_.size(), -1);
        for (uint32_t a = 0; a < format->num_actions; ++a) {
            const InputAction& action = format->actions[a];
            actions[a].app_data = action.app_data;
            // A format may carry bindings for several devices. Those of others are skipped without
            // an error and read as 0 here.
            if (action.how == kAhUnmapped || action.guid_instance != guid_) {
                continue;
            }
            int object = ObjectById(action.obj_id);
            if (object < 0) {
                return kErrInvalidParam;
            }
            // An object serves one action. If two name the same object, the first in the array
            // gets it and the later one stays unbound, which keeps the two tables exact inverses
            // of each other.
            if (action_of_object[object] < 0) {
                action_of_object[object] = static_cast<int>(a);
                actions[a].object = object;
            }
        }
        std::lock_guard<std::mutex> guard(hub_->lock);
        if (acquired_) {
            return kErrAcquired;
        }
        mode_ = Mode::Actions;
        actions_ = std::move(actions);
        action_of_object_ = std::move(action_of_object);
        buffer_size_ = format->buffer_size;
        buffer_.clear();
        // The format's range is applied to bound axes when it is a real range; with equal or
        // reversed limits the axes keep what they had.
        if (format->axis_min < format->axis_max) {
            for (const MappedAction& action : actions_) {
                if (action.object >= 0 && objects_[action.object].kind == ObjectKind::AbsAxis) {
                    objects_[action.object].range_min = format->axis_min;
                    objects_[action.object].range_max = format->axis_max;
                }
            }
        }
        return kOk;
    }

    InputResult GetCapabilities(DeviceCaps* caps) override {
        if (!caps || caps->size != sizeof(DeviceCaps)) {
            return kErrInvalidParam;
        }
        DeviceCaps out{};
        out.size = sizeof(DeviceCaps);
        out.flags = kDidcAttached;
        out.dev_type = dev_type_;
        // Counts objects, not SDL's own figures. A gamepad therefore has 4 axes, 13 buttons and 1
        // POV: its triggers count as buttons and its d-pad as the POV. A mouse has 3 axes and 4
        // buttons.
        for (const DeviceObject& o : objects_) {
            if (o.kind == ObjectKind::AbsAxis || o.kind == ObjectKind::RelAxis) {
                ++out.axes;
            } else if (o.kind == ObjectKind::Button || o.kind == ObjectKind::Key) {
                ++out.buttons;
            } else if (o.kind == ObjectKind::Pov) {
                ++out.povs;
            }
        }
        *caps = out;
        return kOk;
    }

    // Runs without the hub lock, so the callback may call back into the device. A stop requested
    // by the callback is a normal end and still returns kOk.
    InputResult EnumObjects(int (*callback)(uint32_t id, uint32_t type, void* ref), void* ref,
                            uint32_t types) override {
        if (!callback) {
            return kErrInvalidParam;
        }
        for (const DeviceObject& o : objects_) {
            // The low byte of an id holds the type flags and is matched as a mask; types of 0 lets
            // everything through.
            const uint32_t type = o.id & 0xFF;
            if (types != 0 && (type & types) == 0) {
                continue;
            }
            if (callback(o.id, type, ref) == kEnumStop) {
                break;
            }
        }
        return kOk;
    }

    // Mapping flags for an enumeration callback (kEdbsMappedPri1/2).
    uint32_t MappedPriorities(const ActionFormat& format) const {
        std::vector<int> objects = ResolveActions(format);
        uint32_t flags = 0;
        for (uint32_t a = 0; a < format.num_actions; ++a) {
            if (objects[a] >= 0) {
                // Bit 0x4000 of a semantic marks the second priority. Only actions that found an
                // object count, so the result is 0 when this device can serve none.
                flags |= (format.actions[a].semantic & 0x4000) ? kEdbsMappedPri2 : kEdbsMappedPri1;
            }
        }
        return flags;
    }

    // ---- event delivery (hub lock held) ----

    DeviceKind kind() const { return kind_; }

    void OnKey(uint8_t code, uint32_t value, uint32_t time, uint32_t sequence) {
        int object = key_object_[code];
        if (object >= 0) {
            Deliver(object, value, time, sequence);
        }
    }

    void OnMouseMotion(int32_t dx, int32_t dy, int32_t dz, uint32_t time, uint32_t sequence) {
        // Motion made while the device is not acquired must not be added up, or the first read
        // after Acquire would jump.
        if (!acquired_) {
            return;
        }
        const int32_t deltas[3] = {dx, dy, dz};
        for (int axis = 0; axis < 3; ++axis) {
            if (deltas[axis] != 0) {
                motion_[axis] += deltas[axis];
                // Each axis that moved gives its own record. The delta is stored as its unsigned
                // bit pattern, so the reader has to cast it back to a signed value.
                Deliver(axis, static_cast<uint32_t>(deltas[axis]), time, sequence);
            }
        }
    }

    void OnMouseButton(int button, bool down, uint32_t time, uint32_t sequence) {
        Deliver(3 + button, down ? 0x80 : 0, time, sequence);
    }

    // True for a pad whichever kind it is. Removal is matched with this and not with Serves,
    // because SDL announces it as a joystick event for gamepads too.
    bool Uses(SDL_JoystickID instance) const { return joystick_ && instance == instance_; }

    // Gamepads read SDL's controller events, raw joysticks its joystick events.
    bool Serves(SDL_JoystickID instance, bool controller_event) const {
        // SDL sends both joystick and controller events for a gamepad. Without this choice each
        // movement would be handled twice, the second time with raw numbers that do not fit the
        // controller layout.
        return Uses(instance) && controller_event == (kind_ == DeviceKind::Controller);
    }

    void OnPadAxis(int axis, int32_t value, uint32_t time, uint32_t sequence) {
        for (size_t i = 0; i < objects_.size(); ++i) {
            DeviceObject& o = objects_[i];
            // The kind must be checked along with the number: on a gamepad 4 is both the left
            // trigger's axis and the Back button.
            if (o.source != axis || !(o.kind == ObjectKind::AbsAxis || o.trigger)) {
                continue;
            }
            uint32_t before = PadValue(o);
            o.raw = value;
            uint32_t after = PadValue(o);
            // Compares reported values, not raw ones. A stick moving inside its dead zone, or a
            // trigger going from 10000 to 15000, updates raw but gives no record; the trigger
            // reports 0x80 once it reaches 16384.
            if (after != before) {
                Deliver(static_cast<int>(i), after, time, sequence);
            }
        }
    }

    void OnPadButton(int button, bool down, uint32_t time, uint32_t sequence) {
        if (kind_ == DeviceKind::Controller && button >= SDL_CONTROLLER_BUTTON_DPAD_UP &&
            button <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT) {
            // The bits are kept between events because SDL reports one d-pad button at a time.
            // With up held, pressing right gives up and right together and the angle 4500; letting
            // go of up then leaves 9000.
            dpad_ = down ? (dpad_ | DpadBit(button)) : (dpad_ & ~DpadBit(button));
            OnPov(0, dpad_, time, sequence);
            return;
        }
        for (size_t i = 0; i < objects_.size(); ++i) {
            DeviceObject& o = objects_[i];
            if (o.kind == ObjectKind::Button && !o.trigger && o.source == button) {
                int32_t raw = down ? 1 : 0;
                // SDL's state may repeat what InitController has already read, so an unchanged
                // button is not reported again.
                if (o.raw != raw) {
                    o.raw = raw;
                    Deliver(static_cast<int>(i), PadValue(o), time, sequence);
                }
            }
        }
    }

    void OnPov(int hat, uint8_t bits, uint32_t time, uint32_t sequence) {
        int32_t angle = static_cast<int32_t>(PovFromHat(bits));
        for (size_t i = 0; i < objects_.size(); ++i) {
            DeviceObject& o = objects_[i];
            // A gamepad has one POV made from its d-pad and no hat number in source, so the number
            // is compared for raw joysticks only.
            if (o.kind == ObjectKind::Pov && (kind_ == DeviceKind::Controller || o.source == hat) &&
                o.raw != angle) {
                o.raw = angle;
                Deliver(static_cast<int>(i), PadValue(o), time, sequence);
            }
        }
    }

    void OnUnplugged() {
        unplugged_ = true;
        TakeAway();
    }

    void OnFocusLost() {
        if (foreground_) {
            TakeAway();
        }
    }

private:
    struct MappedAction {
        int object = -1;
        uintptr_t app_data = 0;
    };

    ~SdlDevice() override {
        {
            // The device leaves the hub's list first and under the lock, so no event is being
            // delivered to it when the SDL handle is closed. The lock is let go before closing.
            // The hub itself outlives this body, since hub_ is destroyed after it, and SDL's
            // subsystems are thus still up.
            std::lock_guard<std::mutex> guard(hub_->lock);
            auto& list = hub_->devices;
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
        }
        if (controller_) {
            SDL_GameControllerClose(controller_);
        } else if (joystick_) {
            SDL_JoystickClose(joystick_);
        }
    }

    static uint8_t DpadBit(int button) {
        switch (button) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP: return SDL_HAT_UP;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return SDL_HAT_DOWN;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return SDL_HAT_LEFT;
        default: return SDL_HAT_RIGHT;
        }
    }

    void Register() {
        std::lock_guard<std::mutex> guard(hub_->lock);
        hub_->devices.push_back(this);
    }

    // Ends the acquisition and notes that it was not the caller's doing. A device that was not
    // acquired has nothing to lose and gets no loss report.
    void TakeAway() {
        if (acquired_) {
            acquired_ = false;
            lost_ = true;
        }
    }

    // The gate for the reading methods; the hub lock must be held. A loss is reported exactly once
    // as kErrInputLost, then the device counts as merely not acquired until Acquire succeeds.
    InputResult CheckReadable() {
        if (lost_) {
            lost_ = false;
            return kErrInputLost;
        }
        return acquired_ ? kOk : kErrNotAcquired;
    }

    // The joystick state of a controller from the kept object values (hub lock held).
    JoystickState JoystickNow() const {
        JoystickState state{};
        // Hats that the device does not have must read as centred; the zero left by the
        // initialisation would mean up.
        std::fill(std::begin(state.pov), std::end(state.pov), kPovCentred);
        int32_t* axes[8] = {&state.x, &state.y, &state.z, &state.rx, &state.ry, &state.rz, &state.sliders[0],
                            &state.sliders[1]};
        if (kind_ == DeviceKind::Controller) {
            // SDL's LEFTX, LEFTY, RIGHTX, RIGHTY to x, y, z, rz.
            static const int kGamepadAxis[4] = {0, 1, 2, 5};
            for (const DeviceObject& o : objects_) {
                if (o.kind == ObjectKind::AbsAxis && o.source >= 0 && o.source < 4) {
                    *axes[kGamepadAxis[o.source]] = ScaleAxis(o, o.raw);
                } else if (o.kind == ObjectKind::Pov) {
                    state.pov[0] = static_cast<uint32_t>(o.raw);
                } else if (o.kind == ObjectKind::Button && !o.trigger && o.source >= 0 && o.source < 32) {
                    // Positions follow SDL's button numbers here, not the slot order of the object
                    // ids: the left shoulder has instance 4 but sits at buttons[9]. The d-pad
                    // fills its own SDL numbers below as well as pov[0].
                    state.buttons[o.source] = ButtonDown(o) ? 0x80 : 0;
                }
            }
            for (int b = SDL_CONTROLLER_BUTTON_DPAD_UP; b <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT; ++b) {
                state.buttons[b] = (dpad_ & DpadBit(b)) ? 0x80 : 0;
            }
            return state;
        }
        // A raw joystick fills the structure in object order, with up to 8 axes, 4 hats and 32
        // buttons. What exceeds this is missing from the state, though it still exists as an
        // object and can be bound to an action.
        int axis = 0;
        int pov = 0;
        int button = 0;
        for (const DeviceObject& o : objects_) {
            if (o.kind == ObjectKind::AbsAxis && axis < 8) {
                *axes[axis++] = ScaleAxis(o, o.raw);
            } else if (o.kind == ObjectKind::Pov && pov < 4) {
                state.pov[pov++] = static_cast<uint32_t>(o.raw);
            } else if (o.kind == ObjectKind::Button && button < 32) {
                state.buttons[button++] = ButtonDown(o) ? 0x80 : 0;
            }
        }
        return state;
    }

    // The source of a value depends on the kind: keys and mouse buttons come from the hub's shared
    // state, mouse axes from this device's own sum, and pads from the value kept in the object.
    uint32_t CurrentValue(const DeviceObject& o) const {
        switch (o.kind) {
        case ObjectKind::Key: return hub_->keys[o.source];
        case ObjectKind::RelAxis: return static_cast<uint32_t>(motion_[o.source]);
        case ObjectKind::Button:
            return kind_ == DeviceKind::Mouse ? hub_->mouse_buttons[o.source] : PadValue(o);
        default: return PadValue(o);
        }
    }

    // Queues one change for buffered reading; the hub lock must be held. Callers update their
    // state first, so immediate reads work even when nothing is queued here, as with a buffer size
    // of 0.
    void Deliver(int object, uint32_t value, uint32_t time, uint32_t sequence) {
        if (!acquired_ || buffer_size_ == 0) {
            return;
        }
        DeviceObjectData element{};
        if (mode_ == Mode::Actions) {
            // In action mode ofs carries the action's position in the format instead of an offset,
            // and changes of objects without an action are dropped.
            int action = action_of_object_[object];
            if (action < 0) {
                return;
            }
            element.ofs = static_cast<uint32_t>(action);
            element.app_data = actions_[action].app_data;
        } else {
            element.ofs = objects_[object].offset;
        }
        element.data = value;
        element.timestamp = time;
        element.sequence = sequence;
        // When the queue is full the new record is dropped and the older ones stay, so the caller
        // sees an unbroken start of the sequence followed by a gap.
        if (buffer_.size() >= buffer_size_) {
            overflow_ = true;
            return;
        }
        buffer_.push_back(element);
    }

    int ObjectById(uint32_t id) const {
        for (size_t i = 0; i < objects_.size(); ++i) {
            if (objects_[i].id == id) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    int ObjectOfKind(ObjectKind kind, int instance) const {
        // Takes the -1 of the index tables, so ObjectForSemantic can pass their result on without
        // a check of its own.
        if (instance < 0) {
            return -1;
        }
        for (size_t i = 0; i < objects_.size(); ++i) {
            if (objects_[i].kind == kind && DftGetInstance(objects_[i].id) == static_cast<uint32_t>(instance)) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // Splits a semantic into genre, type and index and returns an object position or -1. For a
    // pad, 0x01000401 has genre 1, type bits (semantic >> 9) & 3 = 2, a button, and index 1, which
    // is slot 2 and so the X button of a gamepad.
    int ObjectForSemantic(uint32_t semantic) const {
        uint32_t genre = semantic >> 24;
        uint32_t low = semantic & 0xFF;
        if (genre == 0x81) {
            // For this genre the low byte is the key code itself. The kind test must come first,
            // because key_object_ is empty on other devices.
            return kind_ == DeviceKind::Keyboard ? key_object_[low] : -1;
        }
        if (genre == 0x82) {
            if (kind_ != DeviceKind::Mouse) {
                return -1;
            }
            uint32_t type = (semantic >> 8) & 0xFF;
            // The index is a byte offset into the mouse state and must fall on the start of a
            // four-byte axis: 4 gives object 1, while 5 is refused.
            if (type == 0x03 && low <= kMouseOffsetZ && low % 4 == 0) {
                return static_cast<int>(low / 4);
            }
            if (type == 0x04 && low >= kMouseOffsetButton0 && low < kMouseOffsetButton0 + 4) {
                return static_cast<int>(3 + low - kMouseOffsetButton0);
            }
            return -1;
        }
        if (genre == 0 || genre >= 0x80 || !joystick_) {
            return -1;
        }
        switch ((semantic >> 9) & 3) {
        case 1: return ObjectOfKind(ObjectKind::AbsAxis, AxisForIndex(low));
        case 2: return ObjectOfKind(ObjectKind::Button, ButtonSlotForIndex(low));
        case 3: return low == 1 ? ObjectOfKind(ObjectKind::Pov, 0) : -1;
        default: return -1;
        }
    }

    // The object serving each action of the format, or -1; each object serves one action.
    std::vector<int> ResolveActions(const ActionFormat& format) const {
        std::vector<int> result(format.num_actions, -1);
        std::vector<bool> taken(objects_.size(), false);
        for (uint32_t a = 0; a < format.num_actions; ++a) {
            int object = ObjectForSemantic(format.actions[a].semantic);
            // First come, first served: a later action that asks for an object already taken stays
            // at -1. SetActionMap settles duplicates the same way.
            if (object >= 0 && !taken[object]) {
                taken[object] = true;
                result[a] = object;
            }
        }
        return result;
    }

    // Turns a property header into the objects it addresses. On kOk the two single-object forms
    // have added exactly one pointer. The pointers reach into objects_ and hold because that list
    // does not change after Init.
    InputResult SelectObjects(const PropHeader& header, std::vector<DeviceObject*>* out) {
        switch (header.how) {
        case kPhDevice:
            if (header.obj != 0) {
                return kErrInvalidParam;
            }
            for (DeviceObject& o : objects_) {
                out->push_back(&o);
            }
            return kOk;
        case kPhByOffset:
            // Offsets have a meaning only under a data format; in action mode objects are
            // addressed by id.
            if (mode_ != Mode::Format) {
                return kErrObjectNotFound;
            }
            for (DeviceObject& o : objects_) {
                if (o.offset == header.obj) {
                    out->push_back(&o);
                    return kOk;
                }
            }
            return kErrObjectNotFound;
        case kPhById: {
            int object = ObjectById(header.obj);
            if (object < 0) {
                return kErrObjectNotFound;
            }
            out->push_back(&objects_[object]);
            return kOk;
        }
        default: return kErrInvalidParam;
        }
    }

    // Keeps the event watch and SDL's subsystems running for as long as this device lives, even
    // when the system that created it has been released.
    std::shared_ptr<Hub> hub_;
    // Starts at 1, the reference that belongs to whoever created the device.
    std::atomic<uint32_t> refs_{1};
    DeviceKind kind_;
    Guid guid_{};
    Guid product_{};
    uint32_t dev_type_ = 0;
    std::string name_;
    SDL_GameController* controller_ = nullptr;
    SDL_Joystick* joystick_ = nullptr;
    SDL_JoystickID instance_ = -1;
    std::vector<DeviceObject> objects_;
    std::vector<int> key_object_;  // keyboard: key code to object
    uint8_t dpad_ = 0;             // gamepad: d-pad as SDL hat bits

    // Guarded by the hub lock from here on.
    Mode mode_ = Mode::None;
    // actions_ leads from action to object and action_of_object_ back again. They must be changed
    // together: state reads use the first, buffered records the second and then the first.
    std::vector<MappedAction> actions_;
    std::vector<int> action_of_object_;
    bool foreground_ = false;
    bool acquired_ = false;
    // Set when focus loss or an unplug ended the acquisition, and cleared by the first read that
    // reports it, by Acquire or by Unacquire.
    bool lost_ = false;
    bool unplugged_ = false;
    uint32_t buffer_size_ = 0;
    std::deque<DeviceObjectData> buffer_;
    bool overflow_ = false;
    int32_t motion_[3] = {};  // mouse motion since the last GetDeviceState
};

// Gives the position in the hub's button array, with right before middle, unlike SDL's numbering.
// Buttons without a place there give -1 and are ignored.
int MouseButtonIndex(uint8_t button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    default: return -1;
    }
}

// Brings one SDL event into the shared state and passes it to the devices it concerns. The lock is
// held throughout, so a reader sees an event either wholly or not at all, and the devices' On
// methods must not lock again.
void Hub::OnEvent(const SDL_Event& e) {
    std::lock_guard<std::mutex> guard(lock);
    const uint32_t time = e.common.timestamp;
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        // The system's auto-repeat is no change of the key.
        if (e.key.repeat) {
            return;
        }
        uint8_t code = ScanCodeFromSdl(e.key.keysym.scancode);
        uint8_t value = e.type == SDL_KEYDOWN ? 0x80 : 0;
        if (code == 0 || keys[code] == value) {
            return;
        }
        keys[code] = value;
        ++sequence;
        for (SdlDevice* d : devices) {
            if (d->kind() == DeviceKind::Keyboard) {
                d->OnKey(code, value, time, sequence);
            }
        }
        return;
    }
    case SDL_MOUSEMOTION:
        // The cursor position is recorded before the early return, so that InputGetCursorPos stays
        // right even when an event carries no relative motion.
        cursor_window = e.motion.windowID;
        cursor_x = e.motion.x;
        cursor_y = e.motion.y;
        if (e.motion.xrel == 0 && e.motion.yrel == 0) {
            return;
        }
        ++sequence;
        for (SdlDevice* d : devices) {
            if (d->kind() == DeviceKind::Mouse) {
                d->OnMouseMotion(e.motion.xrel, e.motion.yrel, 0, time, sequence);
            }
        }
        return;
    case SDL_MOUSEWHEEL: {
        // SDL marks a reversed wheel with this flag; negating y undoes the reversal. One notch is
        // then reported as kWheelDelta.
        int32_t notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        if (notches == 0) {
            return;
        }
        ++sequence;
        for (SdlDevice* d : devices) {
            if (d->kind() == DeviceKind::Mouse) {
                d->OnMouseMotion(0, 0, notches * kWheelDelta, time, sequence);
            }
        }
        return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        cursor_window = e.button.windowID;
        cursor_x = e.button.x;
        cursor_y = e.button.y;
        int button = MouseButtonIndex(e.button.button);
        uint8_t value = e.type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0;
        // The same rule as for keys: only a real change of state is numbered and delivered. The
        // cursor position above is taken from the event in either case.
        if (button < 0 || mouse_buttons[button] == value) {
            return;
        }
        mouse_buttons[button] = value;
        ++sequence;
        for (SdlDevice* d : devices) {
            if (d->kind() == DeviceKind::Mouse) {
                d->OnMouseButton(button, value != 0, time, sequence);
            }
        }
        return;
    }
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            background = true;
            for (SdlDevice* d : devices) {
                d->OnFocusLost();
            }
        } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
            background = false;
        }
        return;
    case SDL_JOYAXISMOTION:
    case SDL_CONTROLLERAXISMOTION: {
        bool controller = e.type == SDL_CONTROLLERAXISMOTION;
        SDL_JoystickID which = controller ? e.caxis.which : e.jaxis.which;
        int axis = controller ? e.caxis.axis : e.jaxis.axis;
        int32_t value = controller ? e.caxis.value : e.jaxis.value;
        ++sequence;
        for (SdlDevice* d : devices) {
            if (d->Serves(which, controller)) {
                d->OnPadAxis(axis, value, time, sequence);
            }
        }
        return;
    }
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        bool controller = e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP;
        SDL_JoystickID which = controller ? e.cbutton.which : e.jbutton.which;
        int button = controller ? e.cbutton.button : e.jbutton.button;
        bool down = e.type == SDL_JOYBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONDOWN;
        ++sequence;
        for (SdlDevice* d : devices) {
            if (d->Serves(which, controller)) {
                d->OnPadButton(button, down, time, sequence);
            }
        }
        return;
    }
    case SDL_JOYHATMOTION:
        ++sequence;
        for (SdlDevice* d : devices) {
            if (d->Serves(e.jhat.which, false)) {
                d->OnPov(e.jhat.hat, e.jhat.value, time, sequence);
            }
        }
        return;
    case SDL_JOYDEVICEREMOVED:
        for (SdlDevice* d : devices) {
            // For a removal this field holds the instance id, so it can be compared directly. More
            // than one device may be open on the same pad, and the loop informs them all.
            if (d->Uses(e.jdevice.which)) {
                d->OnUnplugged();
            }
        }
        return;
    default: return;
    }
}

// Creates devices and enumerates them. It has no input state of its own: it shares the hub with
// its devices, which may live on after it.
class SdlSystem final : public InputSystem {
public:
    explicit SdlSystem(std::shared_ptr<Hub> hub) : hub_(std::move(hub)) {}

    uint32_t AddRef() override { return ++refs_; }

    uint32_t Release() override {
        uint32_t left = --refs_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    InputResult CreateDevice(const Guid& guid, InputDevice** device) override {
        if (!device) {
            return kErrInvalidParam;
        }
        *device = nullptr;
        if (guid == kGuidSysKeyboard || guid == kGuidSysMouse) {
            *device = MakeSystemDevice(guid == kGuidSysKeyboard ? DeviceKind::Keyboard : DeviceKind::Mouse);
            return kOk;
        }
        int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i) {
            // The device index can shift when pads come and go, so the GUID carries the instance
            // id and the index is looked up anew for each call.
            if (ControllerGuid(SDL_JoystickGetDeviceInstanceID(i)) == guid) {
                SdlDevice* made = MakeController(i);
                if (!made) {
                    return kErrGeneric;
                }
                *device = made;
                return kOk;
            }
        }
        return kErrDeviceNotReg;
    }

    InputResult EnumDevicesBySemantics(const char* /*user*/, ActionFormat* format,
                                       EnumDevicesBySemanticsCallback callback, void* ref,
                                       uint32_t flags) override {
        const uint32_t known = kEdbsflThisUser | kEdbsflForceFeedback | kEdbsflAvailableDevices |
                               kEdbsflMultiMiceKeyboards | kEdbsflNonGamingDevices;
        if (!ValidFormat(format) || !callback || (flags & ~known)) {
            return kErrInvalidParam;
        }
        // No device here is offered as having force feedback, so a search limited to such devices
        // ends well but without a callback.
        if (flags & kEdbsflForceFeedback) {
            return kOk;
        }
        // The devices are made before the first callback so that the number remaining is exact.
        // With one pad connected there are three, and the callbacks see 2, 1 and 0. A pad that
        // cannot be opened is left out.
        std::vector<SdlDevice*> found;
        found.push_back(MakeSystemDevice(DeviceKind::Keyboard));
        found.push_back(MakeSystemDevice(DeviceKind::Mouse));
        int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i) {
            if (SdlDevice* made = MakeController(i)) {
                found.push_back(made);
            }
        }
        size_t next = 0;
        for (; next < found.size(); ++next) {
            SdlDevice* device = found[next];
            DeviceInstance info{};
            info.size = sizeof info;
            device->GetDeviceInfo(&info);
            uint32_t remaining = static_cast<uint32_t>(found.size() - next - 1);
            int answer = callback(&info, device, device->MappedPriorities(*format), remaining, ref);
            // Gives up the enumeration's own reference. A callback that wants to keep the device
            // must have called AddRef, otherwise it is deleted here.
            device->Release();
            if (answer == kEnumStop) {
                // The current device has just been released, so the clean-up loop below must begin
                // at the one after it.
                ++next;
                break;
            }
        }
        for (; next < found.size(); ++next) {
            found[next]->Release();
        }
        return kOk;
    }

    InputResult ConfigureDevices(ConfigureDevicesCallback /*callback*/, ConfigureParams* params,
                                 uint32_t flags, void* /*ref*/) override {
        if (!params || params->size != sizeof(ConfigureParams) || (flags != kCdDefault && flags != kCdEdit)) {
            return kErrInvalidParam;
        }
        for (uint32_t i = 0; i < params->format_count; ++i) {
            // The null test sits inside the loop, so a null array is accepted when format_count is
            // 0.
            if (!params->formats || !ValidFormat(&params->formats[i])) {
                return kErrInvalidParam;
            }
        }
        return kOk;
    }

private:
    ~SdlSystem() override = default;

    SdlDevice* MakeSystemDevice(DeviceKind kind) {
        SdlDevice* device = new SdlDevice(hub_, kind);
        device->InitSystemDevice();
        return device;
    }

    SdlDevice* MakeController(int index) {
        // Joystick is a provisional kind; InitController replaces it once it knows what SDL
        // opened. If the opening fails, Release deletes the device, and its destructor copes with
        // handles that are still null.
        SdlDevice* device = new SdlDevice(hub_, DeviceKind::Joystick);
        if (!device->InitController(index)) {
            device->Release();
            return nullptr;
        }
        return device;
    }

    std::shared_ptr<Hub> hub_;
    std::atomic<uint32_t> refs_{1};
};

}  // namespace

InputResult InputCreate(uint32_t version, InputSystem** system) {
    if (!system) {
        return kErrInvalidParam;
    }
    *system = nullptr;
    // The version must match exactly, and the two error codes tell the caller in which direction
    // it differs. The output is already null by then, so a failure leaves no stale pointer behind.
    if (version < kInputVersion) {
        return kErrOldVersion;
    }
    if (version > kInputVersion) {
        return kErrBetaVersion;
    }
    std::shared_ptr<Hub> hub = OpenHub();
    if (!hub) {
        return kErrGeneric;
    }
    *system = new SdlSystem(std::move(hub));
    return kOk;
}

// Reports the cursor in desktop coordinates from the last position the hub recorded. SDL gives
// positions relative to a window, so the window's own position is added: 20, 30 in a window at
// 100, 50 becomes 120, 80. Without a hub it returns false and leaves the outputs alone.
bool InputGetCursorPos(int32_t* x, int32_t* y) {
    std::shared_ptr<Hub> hub = g_hub.lock();
    if (!hub || !x || !y) {
        return false;
    }
    uint32_t window_id;
    {
        std::lock_guard<std::mutex> guard(hub->lock);
        window_id = hub->cursor_window;
        *x = hub->cursor_x;
        *y = hub->cursor_y;
    }
    // The window may have been closed since the event, in which case SDL finds none for the id and
    // the stored coordinates are returned unchanged.
    if (SDL_Window* window = window_id ? SDL_GetWindowFromID(window_id) : nullptr) {
        int wx = 0;
        int wy = 0;
        SDL_GetWindowPosition(window, &wx, &wy);
        *x += wx;
        *y += wy;
    }
    return true;
}

bool InputSetCursorPos(int32_t x, int32_t y) {
    std::shared_ptr<Hub> hub = g_hub.lock();
    if (!hub) {
        return false;
    }
    uint32_t window_id;
    {
        std::lock_guard<std::mutex> guard(hub->lock);
        window_id = hub->cursor_window;
    }
    SDL_Window* window = window_id ? SDL_GetWindowFromID(window_id) : nullptr;
    // If no event has named a window yet, or that window is gone, the one with the keyboard focus
    // is used, then the one under the mouse. These need SDL's video subsystem, which the hub does
    // not start itself.
    if (!window && SDL_WasInit(SDL_INIT_VIDEO)) {
        window = SDL_GetKeyboardFocus() ? SDL_GetKeyboardFocus() : SDL_GetMouseFocus();
    }
    int32_t cx = x;
    int32_t cy = y;
    if (window) {
        int wx = 0;
        int wy = 0;
        SDL_GetWindowPosition(window, &wx, &wy);
        cx -= wx;
        cy -= wy;
        // Called without the hub lock, because the warp can raise a motion event that comes back
        // through OnEvent, which takes it.
        SDL_WarpMouseInWindow(window, cx, cy);
    }
    std::lock_guard<std::mutex> guard(hub->lock);
    // Stores the new position at once, so InputGetCursorPos agrees without waiting for a motion
    // event. With no window the id is 0 and the coordinates stay as given, so they read back
    // unchanged.
    hub->cursor_window = window ? SDL_GetWindowID(window) : 0;
    hub->cursor_x = cx;
    hub->cursor_y = cy;
    return true;
}

}  // namespace plat
