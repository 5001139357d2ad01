// The framework's input object over the input layer.
#include "common/lwk_input.h"

#include "common/lwk_env.h"
#include "common/lwk_heap.h"
#include "common/lwk_input_devices.h"

#include "platform/input.h"
#include "platform/window.h"

#include <cstring>
#include <vector>

namespace {

// Tag "HXIN". Owns its devices and the layer's objects.
class HxlInput : public LwkBase {
public:
    // The mouse and keyboard objects are made even when the layer or their device fails to open,
    // so those two slots are filled once construction ends. Pads get an object only for each
    // controller that OpenPads kept.
    explicit HxlInput(void* window) : m_window(window) {
        SetTag(LWK_TAG('H', 'X', 'I', 'N'));
        if (plat::InputFailed(plat::InputCreate(plat::kInputVersion, &m_system)) || m_system == nullptr) {
            // Null tells the destructor that there is no layer to release. No device is opened in
            // this case, so reads from the local devices fail through their null pointers.
            m_system = nullptr;
        } else {
            OpenPads();
            m_mouseDevice = Open(plat::kGuidSysMouse, &plat::kDataFormatMouse);
            m_keyboardDevice = Open(plat::kGuidSysKeyboard, &plat::kDataFormatKeyboard);
        }
        // With two pads open, slots 0 and 1 are filled and the other pad slots stay null, which is
        // why Poll tests each slot before use.
        for (int32_t pad = 0; pad < m_padCount; ++pad) {
            m_devices[pad] = new LwkPad(pad, 2);
        }
        m_devices[LWK_INPUT_SLOT_MOUSE] = new LwkMouse(0, 2);
        m_devices[LWK_INPUT_SLOT_KEYBOARD] = new LwkKeyboard(0, 2);
    }
    ~HxlInput() override {
        // Teardown runs from the outside in: the framework's device objects, then the layer's
        // devices, then the layer that created them.
        for (LwkInputBase*& device : m_devices) {
            delete device;
            device = nullptr;
        }
        for (plat::InputDevice* device : {m_mouseDevice, m_keyboardDevice}) {
            if (device != nullptr) {
                device->Unacquire();
                device->Release();
            }
        }
        for (plat::InputDevice*& device : m_padDevices) {
            if (device != nullptr) {
                device->Unacquire();
                device->Release();
                device = nullptr;
            }
        }
        m_padCount = 0;
        if (m_system != nullptr) {
            m_system->Release();
        }
    }
    HxlInput(const HxlInput&) = delete;
    HxlInput& operator=(const HxlInput&) = delete;

    // Answers null for a slot out of range and for a pad slot without a controller. The object
    // still owns what it returns.
    LwkInputBase* Device(int32_t slot) const {
        return slot >= 0 && slot < LWK_INPUT_SLOT_COUNT ? m_devices[slot] : nullptr;
    }

    // With tool-link input the keyboard and the mouse take the link's feed and read no device.
    // While the window (when there is one) lacks the input focus no device object is updated.
    void Poll() {
        if (m_window != nullptr && !plat::IsForegroundWindow(static_cast<plat::Window*>(m_window))) {
            return;
        }
        for (int32_t slot = 0; slot < LWK_INPUT_SLOT_MOUSE; ++slot) {
            if (m_devices[slot] != nullptr) {
                m_devices[slot]->Update();
            }
        }
        if (m_devices[LWK_INPUT_SLOT_KEYBOARD] != nullptr) {
            m_devices[LWK_INPUT_SLOT_KEYBOARD]->Update();
        }
        if (m_devices[LWK_INPUT_SLOT_MOUSE] != nullptr) {
            m_devices[LWK_INPUT_SLOT_MOUSE]->Update();
        }
    }

    // One pointer answers both questions: whether the link supplies the input, and which
    // environment to read it from.
    static LwkEnv* RemoteEnv() {
        LwkEnv* env = LwkGetEnv();
        return env != nullptr && env->IsRemoteInput() ? env : nullptr;
    }

    // The two sources treat the row differently. The link changes at most one key per call and
    // leaves the others, so the caller must keep the row between calls; the local device rebuilds
    // the whole row. A pressed key is 1 from the link but 0x80 from the device, so test for
    // non-zero.
    void ReadKeys(uint8_t* row) {
        if (LwkEnv* env = RemoteEnv()) {
            int32_t key = -1;
            int32_t state = 0;
            // The range test must come before the scan code lookup. A key that is out of range or
            // has no scan code is taken from the feed and dropped.
            if (env->TakeRemoteKey(&key, &state) && key >= 0 && key < LWK_KEY_COUNT && LwkKeyScanCode(key) != 0) {
                row[key] = state == 1 ? 1 : 0;
            }
            return;
        }
        // Clearing before the read means that a failed read reports every key as up instead of
        // leaving keys held.
        std::memset(row, 0, LWK_KEY_COUNT);
        uint8_t state[256];
        if (!Read(m_keyboardDevice, sizeof state, state)) {
            return;
        }
        for (int32_t code = 0; code < LWK_KEY_COUNT; ++code) {
            // Scan code 0 marks a key code without a physical key; its entry keeps the 0 from the
            // clear.
            if (uint8_t scan = LwkKeyScanCode(code)) {
                row[code] = state[scan] & 0x80;
            }
        }
    }

    int32_t PadCount() const { return m_padCount; }

    // Clears the record; fills it from the pad's joystick state and answers 1 when it can be
    // read. A failed poll or read acquires the device again and answers 0.
    int ReadPad(int32_t number, LwkPadRecord* record) {
        *record = LwkPadRecord{};
        // Opened pads fill the array from 0 without gaps, so a number below m_padCount names an
        // opened device.
        plat::InputDevice* device = number >= 0 && number < m_padCount ? m_padDevices[number] : nullptr;
        if (device == nullptr) {
            return 0;
        }
        plat::JoystickState state{};
        if (plat::InputFailed(device->Poll()) || plat::InputFailed(device->GetDeviceState(sizeof state, &state))) {
            device->Acquire();
            return 0;
        }
        LwkPadRecordFromJoystick(reinterpret_cast<const uint8_t*>(&state), record);
        return 1;
    }

    // The local path updates the record in place: z adds up over calls, and x and y keep their old
    // values when the pointer position cannot be read. The caller must therefore pass the same
    // record each time. A failed device read answers 0 and leaves it untouched.
    int ReadMouse(LwkMouseRecord* record) {
        if (LwkEnv* env = RemoteEnv()) {
            int32_t x = 0;
            int32_t y = 0;
            env->GetRemoteMouse(&x, &y, nullptr);
            const LwkRemoteInput& remote = env->GetRemoteInput();
            record->x = float(x);
            record->y = float(y);
            record->z = 0.0f;
            // Bit 0 is left, bit 1 right and bit 2 middle, as in the local path; left and middle
            // together give 5.
            record->buttons = (remote.buttonLeft == 1 ? 1u : 0u) | (remote.buttonRight == 1 ? 2u : 0u) |
                              (remote.buttonMiddle == 1 ? 4u : 0u);
            return 1;
        }
        plat::MouseState state{};
        if (!Read(m_mouseDevice, sizeof state, &state)) {
            return 0;
        }
        int32_t x = 0;
        int32_t y = 0;
        // The position comes from the system pointer, not from the device's own x and y; the
        // device supplies only z and the buttons.
        if (plat::InputGetCursorPos(&x, &y)) {
            int32_t ox = 0;
            int32_t oy = 0;
            plat::GetWindowClientOrigin(static_cast<plat::Window*>(m_window), &ox, &oy);
            float sx = 1.0f;
            float sy = 1.0f;
            Scale(&sx, &sy);
            // Screen position to render units: with a client area 1280 wide at screen x 100 and a
            // render width of 640, sx is 2 and pointer x 740 gives (740 - 100) / 2 = 320. The
            // 64-bit subtraction cannot overflow.
            record->x = float(int64_t(x) - ox) / sx;
            record->y = float(int64_t(y) - oy) / sy;
        }
        record->z += float(state.z);
        // Layer button bytes: left, right, middle.
        record->buttons = 0;
        for (int b = 0; b < 3; ++b) {
            if (state.buttons[b] & 0x80) {
                record->buttons |= 1u << b;
            }
        }
        return 1;
    }

    // Moves the system pointer to render-screen position (x, y).
    void SetCursor(float x, float y) {
        int32_t ox = 0;
        int32_t oy = 0;
        plat::GetWindowClientOrigin(static_cast<plat::Window*>(m_window), &ox, &oy);
        float sx = 1.0f;
        float sy = 1.0f;
        Scale(&sx, &sy);
        // Reverses the conversion in ReadMouse: x 320 with factor 2 and origin 100 goes to 740.
        // The cast drops any fraction before the origin is added.
        plat::InputSetCursorPos(int32_t(x * sx) + ox, int32_t(y * sy) + oy);
    }

private:
    // Client pixels per render-screen unit in x and y; 1 where a factor is not above 1e-7 or
    // without a window or environment.
    void Scale(float* sx, float* sy) const {
        // Outputs are written only when a usable factor is found, so callers must set both to 1
        // first.
        plat::Rect client{};
        LwkEnv* env = LwkGetEnv();
        if (m_window == nullptr || env == nullptr ||
            !plat::GetClientRect(static_cast<plat::Window*>(m_window), &client)) {
            return;
        }
        // A zero screen size gives 0 here instead of a division by zero. That 0, like an empty
        // client area, fails the 1e-7 test below, so ReadMouse never divides by 0.
        const float fx = env->GetScreenWidth() != 0 ? float(client.right - client.left) / float(env->GetScreenWidth()) : 0.0f;
        const float fy = env->GetScreenHeight() != 0 ? float(client.bottom - client.top) / float(env->GetScreenHeight()) : 0.0f;
        if (fx > 1e-7f) {
            *sx = fx;
        }
        if (fy > 1e-7f) {
            *sy = fy;
        }
    }

    // The attached game controllers, in the layer's enumeration order, up to eight; a device
    // whose capabilities cannot be read keeps no slot.
    void OpenPads() {
        struct Found {
            std::vector<plat::Guid> guids;
        } found;
        plat::ActionFormat format{};
        format.size = sizeof format;
        format.action_size = sizeof(plat::InputAction);
        m_system->EnumDevicesBySemantics(
            nullptr, &format,
            [](const plat::DeviceInstance* info, plat::InputDevice*, uint32_t, uint32_t, void* ref) {
                // The low byte holds the device type. Keyboards and mice are skipped because the
                // constructor opens them itself.
                const uint32_t type = info->dev_type & 0xFF;
                if (type == plat::kDevTypeKeyboard || type == plat::kDevTypeMouse) {
                    return plat::kEnumContinue;
                }
                auto* f = static_cast<Found*>(ref);
                f->guids.push_back(info->guid_instance);
                // The eighth entry ends the enumeration. This limit must not exceed
                // LWK_INPUT_SLOT_MOUSE, the size of m_padDevices.
                return f->guids.size() < 8 ? plat::kEnumContinue : plat::kEnumStop;
            },
            &found, plat::kEdbsflAttachedOnly);
        for (const plat::Guid& guid : found.guids) {
            plat::InputDevice* device = nullptr;
            if (plat::InputFailed(m_system->CreateDevice(guid, &device)) || device == nullptr) {
                continue;
            }
            plat::DeviceCaps caps{};
            caps.size = sizeof caps;
            // Only the success of the query matters; the capabilities themselves are not used.
            if (plat::InputFailed(device->GetCapabilities(&caps))) {
                device->Release();
                continue;
            }
            device->SetDataFormat(&plat::kDataFormatJoystick);
            device->EnumObjects(
                [](uint32_t id, uint32_t, void* ref) {
                    // Gives each axis, addressed by its object id, the range -255 to 255, so axis
                    // values do not depend on the controller model.
                    plat::PropRange range{{sizeof(plat::PropRange), sizeof(plat::PropHeader), id, plat::kPhById},
                                          -255, 255};
                    static_cast<plat::InputDevice*>(ref)->SetProperty(plat::kPropRange, &range.header);
                    return plat::kEnumContinue;
                },
                device, plat::kDftAxis);
            plat::PropDword mode{{sizeof(plat::PropDword), sizeof(plat::PropHeader), 0, plat::kPhDevice},
                                 plat::kPropAxisModeAbs};
            device->SetProperty(plat::kPropAxisMode, &mode.header);
            device->SetCooperativeLevel(m_window, plat::kSclNonExclusive | plat::kSclBackground);
            device->Acquire();
            // The count grows only for a fully set up pad, so numbers close up: if the second of
            // three controllers fails, the third becomes pad 1.
            m_padDevices[m_padCount++] = device;
        }
    }

    // Needs a created layer. The caller owns the device returned; a failed Acquire is not reported
    // here, since Read tries again after a failed read.
    plat::InputDevice* Open(const plat::Guid& guid, const plat::DataFormat* format) {
        plat::InputDevice* device = nullptr;
        if (plat::InputFailed(m_system->CreateDevice(guid, &device)) || device == nullptr) {
            return nullptr;
        }
        device->SetDataFormat(format);
        // Foreground access is tied to a window, so without one the device is opened for
        // background access.
        device->SetCooperativeLevel(m_window, plat::kSclNonExclusive | (m_window != nullptr ? plat::kSclForeground : plat::kSclBackground));
        device->Acquire();
        return device;
    }
    // A failed read acquires the device again and reads as nothing for this poll.
    static bool Read(plat::InputDevice* device, uint32_t size, void* data) {
        if (device == nullptr) {
            return false;
        }
        if (plat::InputFailed(device->GetDeviceState(size, data))) {
            device->Acquire();
            return false;
        }
        return true;
    }

    // Borrowed from the caller and never released here; may be null.
    void* m_window;
    plat::InputSystem* m_system = nullptr;
    plat::InputDevice* m_mouseDevice = nullptr;
    plat::InputDevice* m_keyboardDevice = nullptr;
    plat::InputDevice* m_padDevices[LWK_INPUT_SLOT_MOUSE] = {};
    int32_t m_padCount = 0;
    LwkInputBase* m_devices[LWK_INPUT_SLOT_COUNT] = {};
};

// The one input object. It is assigned only after its constructor returns, so the functions below
// act as if there were no input while it is being built.
HxlInput* g_input = nullptr;

} // namespace

int LwkCreateInput(void* window) {
    // A second call keeps the existing object and ignores its window argument; call
    // LwkDestroyInput first to change windows. The answer 1 means that the object exists, not that
    // any device was opened.
    if (g_input == nullptr) {
        g_input = new HxlInput(window);
    }
    return g_input != nullptr ? 1 : 0;
}

void LwkDestroyInput() {
    delete g_input;
    g_input = nullptr;
}

void LwkPollInput() {
    if (g_input != nullptr) {
        g_input->Poll();
    }
}

LwkInputBase* LwkGetInputDevice(int32_t slot) {
    return g_input != nullptr ? g_input->Device(slot) : nullptr;
}

LwkMouse* LwkGetMouse() {
    // The cast relies on the constructor placing an LwkMouse in this slot; null passes through
    // unchanged.
    return static_cast<LwkMouse*>(LwkGetInputDevice(LWK_INPUT_SLOT_MOUSE));
}

LwkKeyboard* LwkGetKeyboard() {
    return static_cast<LwkKeyboard*>(LwkGetInputDevice(LWK_INPUT_SLOT_KEYBOARD));
}

void LwkSetCursor(float x, float y) {
    if (g_input != nullptr) {
        g_input->SetCursor(x, y);
    }
}

void LwkShowCursor(int show) {
    plat::ShowPointer(show != 0);
}

int32_t LwkGetPadCount() {
    return g_input != nullptr ? g_input->PadCount() : 0;
}

int _lwkInputReadPad(int32_t number, LwkPadRecord* record) {
    if (g_input == nullptr) {
        *record = LwkPadRecord{};
        return 0;
    }
    return g_input->ReadPad(number, record);
}

void _lwkInputReadKeys(uint8_t* row) {
    if (g_input != nullptr) {
        g_input->ReadKeys(row);
    } else {
        // Without an input object every key reads as up, whereas _lwkInputReadMouse leaves its
        // record as it was.
        std::memset(row, 0, LWK_KEY_COUNT);
    }
}

int _lwkInputReadMouse(LwkMouseRecord* record) {
    return g_input != nullptr ? g_input->ReadMouse(record) : 0;
}
