// The pad server, its device manager and the pad readers.
//
// The pad server (one at most) maps every attached device onto four pad ports through action
// mapping with a fixed table of 38 actions. The input layer enumerates the keyboard first, then the
// mouse, then the game controllers; device i feeds port i, and devices past the fourth are not read.
// Each frame the server reads up to ten buffered events per device into the port's action values,
// turns those into the port's 64-bit button word and 15 raw axes, and polls every pad reader. A
// reader turns its port into current, pressed, released and repeat words and normalised axes.
//
// Button bits of a port: actions 1 to 14 give bits 0 to 13 (up, down, left, right, A, B, C, X, Y,
// Z, L, R, start, select/escape), actions 41 and 42 bits 40 and 41; the hat also sets bits 0 to 3.
// Axes: 0 and 1 the first stick (up and right positive), 2 and 3 the second, 12 the hat angle,
// 13 and 14 the hat's vertical and horizontal components.
//
// A server destroyed before its readers leaves them failed and unpolled. Main thread only; nothing
// here is thread safe.
#pragma once

#include "oxmere/ox_base.h"
#include "oxmere/ox_keyboard.h"
#include "platform/input.h"

#include <cstdint>

class OxPad;
class RvHslRoot;

constexpr int OX_PAD_PORT_COUNT = 4;
constexpr int OX_PAD_AXIS_COUNT = 15;
// Action values of a port are indexed by action number, 0 to 76.
constexpr int OX_PAD_ACTION_COUNT = 77;
constexpr int OX_PAD_ACTION_HAT = 75;
constexpr uint32_t OX_PAD_TABLE_SIZE = 38;
// Elements read from one device per frame.
constexpr uint32_t OX_PAD_EVENTS_PER_FRAME = 10;

// Status bits of a port record.
enum : uint8_t {
    OX_PAD_PORT_CONSTRUCTED = 0x04,
    OX_PAD_PORT_RESET = 0x20, // reset request: the next reader poll reports no edges
    OX_PAD_PORT_ACTIVE = 0x40,
    OX_PAD_PORT_INPUT_READY = 0x80,
};

// Port states. 1002 (or 1003) asks for a reset; the next service reconfigures the port.
enum : int16_t {
    OX_PAD_PORT_STATE_RESET = 0,
    OX_PAD_PORT_STATE_DEFAULTS = 300,
    OX_PAD_PORT_STATE_ACTIVATE = 301,
    OX_PAD_PORT_STATE_START = 1000,
    OX_PAD_PORT_STATE_RUNNING = 1001,
    OX_PAD_PORT_STATE_RESET_REQUEST = 1002,
    OX_PAD_PORT_STATE_RESETTING = 1003,
    OX_PAD_PORT_STATE_FAILED = -1,
};

// Service states of the pad server.
enum : int32_t {
    OX_PAD_SERVICE_NEW = 0,
    OX_PAD_SERVICE_START = 300,
    OX_PAD_SERVICE_WAIT_WINDOW = 301,
    OX_PAD_SERVICE_INPUT_READY = 302,
    OX_PAD_SERVICE_RUNNING = 1000,
    OX_PAD_SERVICE_FAILED = -1,
};

// Flag of the pad server: the input devices are set up.
constexpr uint32_t OX_PAD_SERVER_INPUT_READY = 0x80000000u;

// One pad port.
struct OxPadPort {
    uint8_t m_uPort; // 0 to 3
    uint8_t m_uReserved0;
    uint8_t m_uStatus; // OX_PAD_PORT_* bits
    uint8_t m_uReserved1;
    int16_t m_sState;    // OX_PAD_PORT_STATE_*
    int32_t m_iHoldFlag; // copied into each pad reader
    uint64_t m_uButtons;
    int16_t m_RawAxes[OX_PAD_AXIS_COUNT];
    uint64_t m_uSupportedButtons;
    uint8_t m_AxisPresent[OX_PAD_AXIS_COUNT];
    uint64_t m_uDefaultSupportedButtons;
    uint8_t m_DefaultAxisPresent[OX_PAD_AXIS_COUNT];
    int32_t m_iStatusLevel; // 0, then 1 once configured
    int32_t m_iRequiredLevel;
    int32_t m_Actions[OX_PAD_ACTION_COUNT];

    bool TestStatus(uint8_t bits) const { return (m_uStatus & bits) != 0; }
    void SetStatus(uint8_t bits) { m_uStatus = uint8_t(m_uStatus | bits); }
    void ClearStatus(uint8_t bits) { m_uStatus = uint8_t(m_uStatus & ~bits); }
};

// A device kept by the device manager, with the word its per-device step attached.
struct OxPadUtilDevice {
    plat::InputDevice* device;
    void* user;
};

// The per-device step of the device manager, run for each device it keeps before the device's
// action map is built. A failure leaves the device kept without an action map.
typedef plat::InputResult (*OxPadUtilCallback)(OxPadUtilDevice* entry, const plat::DeviceInstance* instance,
                                               void* user);

// The device manager: the input system and every device found for an action format.
class OxPadUtil : public OxBase {
public:
    // Keeps a copy of the format (its action table stays the caller's and receives the mappings).
    OxPadUtil(void* window, const char* user_name, const plat::ActionFormat& format,
              OxPadUtilCallback callback, void* callback_user);
    // Unacquires and releases every device, then the input system. The per-device words are the
    // callback owner's to free first.
    ~OxPadUtil() override;
    OxPadUtil(const OxPadUtil&) = delete;
    OxPadUtil& operator=(const OxPadUtil&) = delete;

    // Creates the input system and enumerates the devices. Answers the failure of either.
    plat::InputResult Create();
    // Releases the devices kept so far and enumerates again.
    plat::InputResult Enumerate();
    // Opens the input system's device configuration in edit mode for the format.
    plat::InputResult Configure();

    int GetDeviceCount() const { return m_iDeviceCount; }
    // Null outside 0 .. count - 1.
    OxPadUtilDevice* GetDevice(int index) const;

    void* m_hWnd;
    const char* m_pszUserName;
    plat::InputSystem* m_pInput;
    OxPadUtilDevice* m_pDevices;
    int32_t m_iDeviceCount;
    int32_t m_iDeviceCapacity; // starts at 10, grows by 10
    plat::ActionFormat m_Format;
    OxPadUtilCallback m_pCallback;
    void* m_pCallbackUser;

private:
    static int EnumCallback(const plat::DeviceInstance* instance, plat::InputDevice* device, uint32_t flags,
                            uint32_t remaining, void* ref);
    void AddDevice(const plat::DeviceInstance* instance, plat::InputDevice* device);
    void ReleaseDevices();
};

class OxPadServer : public OxBase {
public:
    // Tag "PADS": four ports (constructed, hold flag 1, required level 1, hat centred), state 0.
    OxPadServer();
    // Frees the per-device words, the device manager and the settings tree, clears the ready bits.
    ~OxPadServer() override;
    OxPadServer(const OxPadServer&) = delete;
    OxPadServer& operator=(const OxPadServer&) = delete;

    // One frame's work: waits for the input window, sets the devices up, then reads the devices,
    // runs every port and polls every reader. Answers 0 when a port or a reader failed, else 1 (also
    // while waiting and once failed).
    int Service();

    OxPadPort* GetPort(int port); // null outside 0..3
    int GetDeviceType(int index) const;

    bool IsInputReady() const { return (m_uPadFlags & OX_PAD_SERVER_INPUT_READY) != 0; }
    void SetInputReady() { m_uPadFlags |= OX_PAD_SERVER_INPUT_READY; }
    void ClearInputReady() { m_uPadFlags &= ~OX_PAD_SERVER_INPUT_READY; }

    void AddReader(OxPad* reader);
    void RemoveReader(OxPad* reader);

    // Keeps the text pointer and parses it into a new tree (null when it does not parse).
    void LoadSettings(const char* text);
    void FreeSettings();

    OxPadPort m_Ports[OX_PAD_PORT_COUNT];
    int32_t m_iPortCount;
    uint32_t m_uPadFlags;
    int32_t m_iServiceState; // OX_PAD_SERVICE_*
    int32_t m_iStartWord;
    const char* m_pszSettings; // the caller's
    RvHslRoot* m_pSettings;
    OxPad* m_pFirstReader;
    OxPadUtil* m_pDeviceManager;
    plat::ActionFormat m_Format;
    void* m_hWnd;
    plat::Guid m_ActionMapGuid;
    plat::InputAction* m_pActions; // the format's action table, m_ActionTable
    int32_t m_iConfigure;
    plat::InputAction m_ActionTable[OX_PAD_TABLE_SIZE];

private:
    bool SetUpInput();
    void ReadDevices();
    void FreeUserWords();
    int ServicePort(OxPadPort* port);
    static void ApplyAction(OxPadPort* port, uintptr_t number, int32_t value);
    static void UpdateButtons(OxPadPort* port);
    static plat::InputResult DeviceStep(OxPadUtilDevice* entry, const plat::DeviceInstance* instance,
                                        void* user);
};

// One axis of a pad reader.
struct OxPadAxis {
    int16_t centre;
    int16_t dead_zone;
    int16_t follow;  // the reference follows the value when they differ by more than this
    int16_t trigger; // distance of the reference from the centre that yields the direction bits
    uint64_t positive_bits;
    uint64_t negative_bits;
    int16_t value;
    int16_t reference;
    float normal; // value and reference mapped onto the axis's range
    float normal_reference;
};

// A remap row: when the input mask meets the buttons, the output bits are added.
struct OxPadRemap {
    uint64_t input;
    uint64_t output;
};

// A key-map pair: while the key is down, the bits are added to the low buttons.
struct OxPadKeyMap {
    uint32_t key;
    uint32_t bits;
};

class OxPad : public OxBase {
public:
    // Tag "PADC". Registers with the pad server and takes the port's required level and hold flag,
    // the axes' resting raw values, then polls once. A port outside 0..3 ("Illegal port number.") or
    // a missing server ("Pad server does not exist.") leave it failed and unregistered.
    explicit OxPad(int port);
    // Unregisters and deletes the keyboard reader of the key map.
    ~OxPad() override;
    OxPad(const OxPad&) = delete;
    OxPad& operator=(const OxPad&) = delete;

    // Called by the server each frame. Answers 0 when failed, else 1.
    virtual int Poll();
    // The port's button word; 0 when failed.
    virtual uint64_t GetRawButtons();
    // The port's raw value of an axis; 0 when failed or for an axis outside 0..14.
    virtual int16_t GetRawAxis(int axis);

    // Whether either mask meets the port's supported buttons; 0 when failed.
    int SupportsButtons(uint32_t low_mask, uint32_t high_mask) const;
    // The port's axis-present flag; 0 when failed or for an axis outside 0..14.
    int HasAxis(int axis) const;
    // The port's active bit (OX_PAD_PORT_ACTIVE) when its status level reaches the required level;
    // 0 when failed.
    int IsActive() const;
    int GetStatusLevel() const;
    // Adds keyboard keys to the buttons: the given map (pairs ended by a pair of zeros), or the
    // default map for null. Creates the keyboard reader the map is read through.
    void SetKeyMap(const OxPadKeyMap* map);
    void SetMode(uint32_t value) { m_uMode = value | 0x80; }

    // Called by a server that goes away while this reader lives.
    void DetachServer();

    OxPadServer* m_pServer;
    OxPad* m_pNext; // the server's reader list
    OxPad* m_pPrevious;
    int32_t m_iPort;
    float m_fRepeatTimer;
    float m_fRepeatPhase; // -1 while no button is held
    float m_fTimerStep;   // added per poll while held
    float m_fRepeatDelay;
    float m_fRepeatInterval;
    int32_t m_iHoldFlag; // a new press does not restart the repeat timer
    uint32_t m_uMode;    // not consulted here
    int32_t m_iEnable;   // 1: read the port
    int32_t m_iForce;    // 1: read the port even when it is not ready
    uint64_t m_uCurrent;
    uint64_t m_uPressed;
    uint64_t m_uReleased;
    uint64_t m_uRepeat;
    uint64_t m_uPrevious;
    OxPadAxis m_Axes[OX_PAD_AXIS_COUNT];
    int16_t m_LastRaw[OX_PAD_AXIS_COUNT]; // raw values at construction
    uint8_t m_Moved[OX_PAD_AXIS_COUNT];   // the axis has left its construction-time value
    const OxPadRemap* m_pRemap;           // rows ended by a row of zeros
    int32_t m_iRequiredLevel;
    OxKeybd* m_pKeyReader;
    const OxPadKeyMap* m_pKeyMap;

private:
    const OxPadPort* Port() const;
    uint64_t StepAxis(OxPadAxis* axis);
};

// The default remap table and key map of the pad readers.
extern const OxPadRemap OX_PAD_DEFAULT_REMAP[];
extern const OxPadKeyMap OX_PAD_DEFAULT_KEY_MAP[];

// Creates the pad server: 0 with "pad server already exists." when one exists (or when there is no
// memory for it), else 1.
int OxPadServerCreate();
// Forgets the pad server without destroying it.
void OxPadServerForget();
// 0 without a server, else 1.
int OxPadServerDestroy();
// The server's Service; 0 without a server.
int OxPadServerTick();
OxPadServer* OxPadServerGet();
// Kind of the device manager's device: 0 game controller, 1 keyboard, 2 pointer, 3 any other
// type, 4 no such device or no server.
int OxPadGetDeviceType(int index);
// The configure request: at the next service the server opens the device configuration and
// enumerates the devices again.
int OxPadServerRequestConfigure();
int OxPadServerClearConfigure();
int OxPadServerGetConfigure();
// A port's hold flag and required level; 0 for a port outside 0..3.
int OxPadGetHoldFlag(int port);
int OxPadSetHoldFlag(int port, int value);
int OxPadGetRequiredLevel(int port);
// Keeps the text pointer (the text stays the caller's) and parses it into a tree; answers 1.
int OxPadServerLoadSettings(const char* text);
int OxPadServerFreeSettings();
// Not supported: says so at information level and answers 1.
int OxPadSetDefaultSupportRequireLevel();
