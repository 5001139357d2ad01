/*
 * Gathers events from attached controllers, keyboards and mice through one DirectInput action map
 * and turns them into pad ports that readers poll. OxPadServerCreate makes the single server, and
 * OxPadServerTick then drives it: ticks wait for the window, one tick opens the devices, and later
 * ticks read events into each port's action array, fold that array into button bits and axes, and
 * poll the readers last. Device n in the enumerated list feeds port n. The server owns the device
 * manager, the settings tree and a small heap word per device, while readers are linked in but not
 * owned.
 */
#include "oxmere/ox_pad.h"
#include "ox_server_support.h"

#include "oxmere/ox_debug.h"
#include "oxmere/ox_heap.h"
#include "oxmere/ox_input.h"
#include "rovane/rv_hsl.h"
#include "zerith/ze_scalar.h"

#include <cstring>
#include <new>

namespace {

// The one server behind the flat functions. It is set by OxPadServerCreate and cleared by
// OxPadServerDestroy or OxPadServerForget.
OxPadServer* g_server = nullptr;

// With the foreground level a device cannot be acquired while the window lacks the focus, so
// ReadDevices must expect Acquire to fail.
constexpr uint32_t kCooperation = plat::kSclNonExclusive | plat::kSclForeground;
constexpr int32_t kDeviceListStep = 10;
// DirectInput counts dead zones in ten-thousandths of the axis range, so 500 is 5 percent.
constexpr uint32_t kDeadZone = 500;

// One bit per button that UpdateButtons can set: 0x3FFF covers bits 0 to 13 for actions 1 to 14,
// and 0x300 shifted by 32 gives bits 40 and 41 for actions 41 and 42.
constexpr uint64_t kDefaultSupported = 0x3FFF | (uint64_t(0x300) << 32);

// The program's own action-map identifier.
constexpr plat::Guid kActionMapGuid = {
    0x5E3A91C4, 0x7D20, 0x4B1F, {0x9A, 0x63, 0x2C, 0x18, 0xE4, 0x75, 0xB0, 0x0D}};

// The number becomes the action's app_data, comes back with each event and indexes a port's
// m_Actions. Rows of different devices share numbers, so ApplyAction need not know which kind of
// device sent an event. Changing a number from 1 to 14 also moves the button's bit.
struct ActionRow {
    uint32_t number;
    uint32_t semantic;
    const char* name;
};

// Game-controller rows first, then the keyboard's (the low byte is the key code), then the mouse's.
const ActionRow kActionTable[OX_PAD_TABLE_SIZE] = {
    {65, 0x09010202, "Axis1 Up/Down"},
    {66, 0x09008201, "Axis1 Left/Right"},
    {67, 0x09018203, "Axis2 Up/Down"},
    {68, 0x09024204, "Axis2 Left/Right"},
    {1, 0x090144E0, "UP      (Forward)"},
    {2, 0x090144E8, "DOWN    (Backward)"},
    {3, 0x0900C4E4, "LEFT    (Rotate Left)"},
    {4, 0x0900C4EC, "RIGHT   (Rotate Right)"},
    {5, 0x09000403, "A       (Strike)"},
    {6, 0x09000406, "B       (Jump)"},
    {8, 0x09000401, "X       (Shoot)"},
    {9, 0x09000405, "Y       (Dash)"},
    {11, 0x09000402, "L       (Camera)"},
    {41, 0x09000407, "L2      (Fire)"},
    {12, 0x09004409, "R       (Lock on)"},
    {42, 0x09004408, "R2      (Lock on Select)"},
    {13, 0x090004FD, "START   (Menu)"},
    {14, 0x09000404, "SELECT  (Select)"},
    {7, 0x0900440A, "C       (Ext0)"},
    {10, 0x0900440B, "Z       (Ext1)"},
    {75, 0x09004601, "HatSwitch"},
    {1, 0x810004C8, "Up"},
    {2, 0x810004D0, "Down"},
    {3, 0x810004CB, "Left"},
    {4, 0x810004CD, "Right"},
    {5, 0x8100041E, "A"},
    {6, 0x81000430, "B"},
    {7, 0x8100042E, "C"},
    {8, 0x8100042D, "X"},
    {9, 0x81000415, "Y"},
    {10, 0x8100042C, "Z"},
    {11, 0x810004C9, "L1"},
    {12, 0x810004D1, "R1"},
    {13, 0x81000439, "Start"},
    {14, 0x81000401, "Escape"},
    {66, 0x82000300, "Rotate left/right"},
    {65, 0x82000304, "Move"},
    {67, 0x82000308, "Up/Down"},
};

// Returns the server, or null after a warning. Callers turn null into their own failure value.
OxPadServer* Need() {
    if (!g_server) {
        OxPrintWarning("pad server does not exist.");
    }
    return g_server;
}

// The axis value of a pair of opposite key-style actions: -128 while only the first is held, 127
// while only the second is, else 0.
int32_t PairAxis(int32_t negative_held, int32_t positive_held) {
    if (negative_held && !positive_held) {
        return -128;
    }
    if (positive_held && !negative_held) {
        return 127;
    }
    return 0;
}

} // namespace

// ---- device manager -----------------------------------------------------------------------

OxPadUtil::OxPadUtil(void* window, const char* user_name, const plat::ActionFormat& format,
                     OxPadUtilCallback callback, void* callback_user)
    : m_hWnd(window), m_pszUserName(user_name), m_pInput(nullptr), m_pDevices(nullptr), m_iDeviceCount(0),
      m_iDeviceCapacity(0), m_Format(format), m_pCallback(callback), m_pCallbackUser(callback_user) {}

// Devices go before the list that holds them and before the input object that created them.
OxPadUtil::~OxPadUtil() {
    ReleaseDevices();
    if (m_pDevices) {
        OxHeapFree(m_pDevices);
        m_pDevices = nullptr;
    }
    m_iDeviceCapacity = 0;
    if (m_pInput) {
        m_pInput->Release();
        m_pInput = nullptr;
    }
}

plat::InputResult OxPadUtil::Create() {
    plat::InputResult result = plat::InputCreate(plat::kInputVersion, &m_pInput);
    // A call that reports success but yields no object also counts as a failure. The pointer is
    // nulled so that the destructor does not release it and Enumerate refuses to run.
    if (plat::InputFailed(result) || !m_pInput) {
        m_pInput = nullptr;
        return plat::InputFailed(result) ? result : plat::kErrGeneric;
    }
    return Enumerate();
}

// Drops the old entries first, so a repeated call rebuilds the list instead of adding duplicates.
// The storage is kept and filled again. User words must be freed before this call, because
// ReleaseDevices does not touch them and the count falls to 0.
plat::InputResult OxPadUtil::Enumerate() {
    if (!m_pInput) {
        return plat::kErrNotInitialized;
    }
    ReleaseDevices();
    return m_pInput->EnumDevicesBySemantics(m_pszUserName, &m_Format, EnumCallback, this,
                                            plat::kEdbsflAttachedOnly);
}

plat::InputResult OxPadUtil::Configure() {
    if (!m_pInput) {
        return plat::kErrNotInitialized;
    }
    plat::ConfigureParams params{};
    params.size = sizeof params;
    params.user_count = 1;
    params.user_names = m_pszUserName;
    params.format_count = 1;
    params.formats = &m_Format;
    params.window = m_hWnd;
    return m_pInput->ConfigureDevices(nullptr, &params, plat::kCdEdit, nullptr);
}

// The pointer goes stale when AddDevice moves the list to larger storage or the list is released,
// so it should not be kept across an enumeration.
OxPadUtilDevice* OxPadUtil::GetDevice(int index) const {
    return (index >= 0 && index < m_iDeviceCount) ? &m_pDevices[index] : nullptr;
}

// Bridges the C-style callback to the object passed as ref. It continues even when AddDevice
// leaves a device out, so one failure does not hide the devices after it.
int OxPadUtil::EnumCallback(const plat::DeviceInstance* instance, plat::InputDevice* device,
                            uint32_t /*flags*/, uint32_t /*remaining*/, void* ref) {
    static_cast<OxPadUtil*>(ref)->AddDevice(instance, device);
    return plat::kEnumContinue;
}

void OxPadUtil::AddDevice(const plat::DeviceInstance* instance, plat::InputDevice* device) {
    // DirectInput refuses a new cooperative level or action map on an acquired device, so the
    // device is let go first.
    device->Unacquire();
    device->SetCooperativeLevel(m_hWnd, kCooperation);
    // The list grows by ten entries at a time: capacity 0 becomes 10, and the eleventh device
    // makes it 20. The new block is allocated before the old one is freed, so a failed allocation
    // leaves the existing entries intact.
    if (m_iDeviceCount == m_iDeviceCapacity) {
        const int32_t capacity = m_iDeviceCapacity + kDeviceListStep;
        auto* grown = static_cast<OxPadUtilDevice*>(OxHeapAlloc(sizeof(OxPadUtilDevice) * size_t(capacity)));
        if (!grown) {
            return; // the device is left out
        }
        if (m_iDeviceCount) {
            // Entries move as raw bytes, so OxPadUtilDevice must stay trivially copyable.
            std::memcpy(grown, m_pDevices, sizeof(OxPadUtilDevice) * size_t(m_iDeviceCount));
        }
        if (m_pDevices) {
            OxHeapFree(m_pDevices);
        }
        m_pDevices = grown;
        m_iDeviceCapacity = capacity;
    }
    // The enumeration's own reference does not outlast the callback, so the list takes one, which
    // ReleaseDevices gives back. Taking it after the growth step means a device left out holds no
    // extra reference.
    device->AddRef();
    OxPadUtilDevice* entry = &m_pDevices[m_iDeviceCount++];
    entry->device = device;
    // The storage is raw heap memory, so the field must be nulled before the callback runs. If the
    // callback fails early, FreeUserWords then finds null rather than garbage.
    entry->user = nullptr;
    // The callback sets device properties before the action map is applied. If it fails, the
    // mapping is skipped but the entry stays in the list and keeps its place in the numbering.
    if (m_pCallback && plat::InputFailed(m_pCallback(entry, instance, m_pCallbackUser))) {
        return;
    }
    device->BuildActionMap(&m_Format, m_pszUserName, plat::kBamDefault);
    device->SetActionMap(&m_Format, m_pszUserName, plat::kSamDefault);
}

// Gives back the reference taken in AddDevice. The array and its capacity survive for the next
// enumeration.
void OxPadUtil::ReleaseDevices() {
    for (int32_t i = 0; i < m_iDeviceCount; ++i) {
        m_pDevices[i].device->Unacquire();
        m_pDevices[i].device->Release();
        m_pDevices[i].device = nullptr;
    }
    m_iDeviceCount = 0;
}

// ---- server -------------------------------------------------------------------------------

OxPadServer::OxPadServer()
    : m_Ports{}, m_iPortCount(OX_PAD_PORT_COUNT), m_uPadFlags(0), m_iServiceState(OX_PAD_SERVICE_NEW),
      m_iStartWord(0), m_pszSettings(nullptr), m_pSettings(nullptr), m_pFirstReader(nullptr),
      m_pDeviceManager(nullptr), m_Format{}, m_hWnd(nullptr), m_ActionMapGuid(kActionMapGuid),
      m_pActions(m_ActionTable), m_iConfigure(0), m_ActionTable{} {
    SetTag(OX_TAG('P', 'A', 'D', 'S'));
    for (int i = 0; i < OX_PAD_PORT_COUNT; ++i) {
        OxPadPort& port = m_Ports[i];
        port.m_uPort = uint8_t(i);
        port.m_uStatus = OX_PAD_PORT_CONSTRUCTED;
        port.m_iHoldFlag = 1;
        port.m_iRequiredLevel = 1;
        // A centred hat is -1. Zero would mean 0 degrees, which UpdateButtons reads as up being
        // held.
        port.m_Actions[OX_PAD_ACTION_HAT] = -1;
    }
}

OxPadServer::~OxPadServer() {
    // Each pass starts again from the head, so the loop ends only because DetachServer takes the
    // reader off this list. Readers outlive the server and are not deleted here.
    while (m_pFirstReader) {
        m_pFirstReader->DetachServer();
    }
    // The words are reached through the manager's device list, so they must be freed before the
    // manager is deleted.
    FreeUserWords();
    delete m_pDeviceManager;
    m_pDeviceManager = nullptr;
    for (OxPadPort& port : m_Ports) {
        port.ClearStatus(OX_PAD_PORT_INPUT_READY);
    }
    ClearInputReady();
    FreeSettings();
}

OxPadPort* OxPadServer::GetPort(int port) {
    return (port >= 0 && port < OX_PAD_PORT_COUNT) ? &m_Ports[port] : nullptr;
}

// Sorts the device at a list index into 0 for game controllers, 1 for a keyboard, 2 for a mouse or
// screen pointer and 3 for the rest. A missing device or a failed query gives 4.
int OxPadServer::GetDeviceType(int index) const {
    const OxPadUtilDevice* entry = m_pDeviceManager ? m_pDeviceManager->GetDevice(index) : nullptr;
    if (!entry) {
        return 4;
    }
    plat::DeviceInstance info{};
    info.size = sizeof info;
    if (plat::InputFailed(entry->device->GetDeviceInfo(&info))) {
        return 4;
    }
    // The low byte holds the main type and the bits above it the subtype. The range test that
    // follows relies on the controller types having consecutive values.
    const uint32_t type = info.dev_type & 0xFF;
    if (type >= plat::kDevTypeJoystick && type <= plat::kDevTypeFirstPerson) {
        return 0;
    }
    if (type == plat::kDevTypeKeyboard) {
        return 1;
    }
    if (type == plat::kDevTypeMouse || type == plat::kDevTypeScreenPointer) {
        return 2;
    }
    return 3;
}

// New readers go to the head, so Service polls the newest first.
void OxPadServer::AddReader(OxPad* reader) { OxReaderListAdd(m_pFirstReader, reader); }

void OxPadServer::RemoveReader(OxPad* reader) { OxReaderListRemove(m_pFirstReader, reader); }

void OxPadServer::LoadSettings(const char* text) {
    FreeSettings();
    // Only the pointer is stored, so the caller must keep the text alive for as long as
    // m_pszSettings may be read.
    m_pszSettings = text;
    RvHslParser parser;
    m_pSettings = parser.Parse(text);
}

void OxPadServer::FreeSettings() {
    m_pszSettings = nullptr;
    delete m_pSettings;
    m_pSettings = nullptr;
}

// Advances the server by one tick. It returns 0 only when a port or a reader fails; waiting for
// the window and a failed set-up both return 1.
int OxPadServer::Service() {
    switch (m_iServiceState) {
    case OX_PAD_SERVICE_NEW:
    case OX_PAD_SERVICE_START:
        m_iStartWord = 16;
        m_iServiceState = OX_PAD_SERVICE_WAIT_WINDOW;
        [[fallthrough]];
    case OX_PAD_SERVICE_WAIT_WINDOW:
        m_hWnd = OxInputGetWindow();
        if (!m_hWnd) {
            // The state stays at waiting, so the next tick asks for the window again.
            return 1;
        }
        if (!SetUpInput()) {
            OxPrintWarning("DirectInput init error.");
            // The next tick falls to the default case, so set-up is not tried again unless the
            // state is put back from outside.
            m_iServiceState = OX_PAD_SERVICE_FAILED;
            return 1;
        }
        SetInputReady();
        for (OxPadPort& port : m_Ports) {
            port.SetStatus(OX_PAD_PORT_INPUT_READY);
        }
        // This tick ends without reading anything. Ports and readers are first serviced on the
        // next one.
        m_iServiceState = OX_PAD_SERVICE_INPUT_READY;
        return 1;
    case OX_PAD_SERVICE_INPUT_READY:
    case OX_PAD_SERVICE_RUNNING: {
        m_iServiceState = OX_PAD_SERVICE_RUNNING;
        // The order matters: events fill the action arrays, ports turn those into buttons and
        // axes, and readers then see this tick's values. Polling the readers earlier would put
        // them a tick behind.
        ReadDevices();
        int result = 1;
        for (OxPadPort& port : m_Ports) {
            // A failure is noted but the loop goes on, so one bad port does not stop the other
            // ports or the readers.
            if (!ServicePort(&port)) {
                OxPrintError("pad port processing error.");
                result = 0;
            }
        }
        // The link is read after Poll returns, so a reader must not remove or delete itself while
        // being polled. Removal nulls m_pNext, which would end the walk early.
        for (OxPad* reader = m_pFirstReader; reader; reader = reader->m_pNext) {
            if (!reader->Poll()) {
                OxPrintError("pad client processing error.");
                result = 0;
            }
        }
        return result;
    }
    default:
        m_iServiceState = OX_PAD_SERVICE_FAILED;
        return 1;
    }
}

// Builds the action table and format, then opens the devices. The format points into
// m_ActionTable, so the table must live as long as the device manager.
bool OxPadServer::SetUpInput() {
    for (uint32_t i = 0; i < OX_PAD_TABLE_SIZE; ++i) {
        plat::InputAction& action = m_ActionTable[i];
        action = plat::InputAction{};
        action.app_data = kActionTable[i].number;
        action.semantic = kActionTable[i].semantic;
        action.flags = 0;
        action.action_name = kActionTable[i].name;
    }
    m_Format = plat::ActionFormat{};
    m_Format.size = sizeof m_Format;
    m_Format.action_size = sizeof(plat::InputAction);
    // Each action takes one four-byte value in the device data.
    m_Format.data_size = 4 * OX_PAD_TABLE_SIZE;
    m_Format.num_actions = OX_PAD_TABLE_SIZE;
    m_Format.actions = m_pActions;
    m_Format.guid_action_map = m_ActionMapGuid;
    m_Format.genre = 0x09000000;
    // GetDeviceData reads buffered events, so the buffer size must not be 0.
    m_Format.buffer_size = 16;
    // The ends match what PairAxis returns, so a held key and a fully pushed stick give the same
    // axis value.
    m_Format.axis_min = -128;
    m_Format.axis_max = 127;

    delete m_pDeviceManager;
    m_pDeviceManager = new (std::nothrow) OxPadUtil(m_hWnd, nullptr, m_Format, DeviceStep, this);
    // A failed allocation and a failed Create share one path. Deleting null does nothing, and the
    // nulled pointer makes ReadDevices return at once.
    if (!m_pDeviceManager || plat::InputFailed(m_pDeviceManager->Create())) {
        OxPrintError("m_pInputDeviceManager->Create() : error has occured.");
        delete m_pDeviceManager;
        m_pDeviceManager = nullptr;
        return false;
    }
    return true;
}

// Called by AddDevice for each device found. It sets the dead zone and hangs a zeroed heap word on
// the entry, which the server owns and FreeUserWords frees.
plat::InputResult OxPadServer::DeviceStep(OxPadUtilDevice* entry, const plat::DeviceInstance* /*instance*/,
                                          void* /*user*/) {
    plat::PropDword dead{{sizeof(plat::PropDword), sizeof(plat::PropHeader), 0, plat::kPhDevice}, kDeadZone};
    // The result is ignored, so a device that rejects the property is still listed.
    entry->device->SetProperty(plat::kPropDeadZone, &dead.header);
    void* word = OxHeapAlloc(sizeof(uint32_t));
    if (!word) {
        return plat::kErrGeneric;
    }
    std::memset(word, 0, sizeof(uint32_t));
    entry->user = word;
    return plat::kOk;
}

// Must run before the device list is released or rebuilt, while the entries can still be reached.
// Nulling each pointer makes a second call harmless.
void OxPadServer::FreeUserWords() {
    if (!m_pDeviceManager) {
        return;
    }
    for (int i = 0; i < m_pDeviceManager->GetDeviceCount(); ++i) {
        OxPadUtilDevice* entry = m_pDeviceManager->GetDevice(i);
        if (entry->user) {
            OxHeapFree(entry->user);
            entry->user = nullptr;
        }
    }
}

// Moves buffered events from the first devices into the ports with the same index. Devices beyond
// the port count are not read.
void OxPadServer::ReadDevices() {
    if (!m_pDeviceManager) {
        return;
    }
    if (m_iConfigure) {
        // The request is cleared first, so it opens the configuration screen once. The words are
        // then freed, and the list is enumerated anew so that each device gets its action map
        // built from the changed settings.
        m_iConfigure = 0;
        FreeUserWords();
        m_pDeviceManager->Configure();
        m_pDeviceManager->Enumerate();
    }
    const int count = m_pDeviceManager->GetDeviceCount();
    for (int i = 0; i < count && i < OX_PAD_PORT_COUNT; ++i) {
        plat::InputDevice* device = m_pDeviceManager->GetDevice(i)->device;
        const plat::InputResult acquired = device->Acquire();
        // kNoEffect means the device was already acquired. On other results the device is skipped
        // and its port keeps the action values it last had.
        if (acquired != plat::kOk && acquired != plat::kNoEffect) {
            continue;
        }
        device->Poll();
        plat::DeviceObjectData data[OX_PAD_EVENTS_PER_FRAME];
        // Goes in as the room in the array and comes back as the number of events read.
        uint32_t read = OX_PAD_EVENTS_PER_FRAME;
        if (plat::InputFailed(device->GetDeviceData(sizeof(plat::DeviceObjectData), data, &read, 0))) {
            continue;
        }
        // Events are applied in order, so the last one for an action wins. A press and release
        // within one tick leave the button up.
        for (uint32_t e = 0; e < read && e < OX_PAD_EVENTS_PER_FRAME; ++e) {
            ApplyAction(&m_Ports[i], data[e].app_data, int32_t(data[e].data));
        }
    }
}

// Stores one event in the port's action array. Numbers outside the three ranges, such as 15 or 45,
// are dropped, which also keeps the index within known slots.
void OxPadServer::ApplyAction(OxPadPort* port, uintptr_t number, int32_t value) {
    int32_t* actions = port->m_Actions;
    if ((number >= 1 && number <= 14) || (number >= 33 && number <= 44)) {
        // A pressed button arrives as 128, and other values count as released. Pressing Up sends
        // number 1, so actions[1] becomes 1 and actions[65] becomes -128; holding Down as well
        // brings the axis back to 0.
        actions[number] = value == 128 ? 1 : 0;
        if (number <= 4) {
            // Key-style axes follow the held state of both keys, so a lost event cannot leave them set.
            actions[65] = PairAxis(actions[1], actions[2]);
            actions[66] = PairAxis(actions[3], actions[4]);
        }
    } else if (number >= 65 && number <= 75) {
        actions[number] = value;
    }
}

// The cases fall through on purpose, so a port asking for a reset is cleared, given its defaults,
// activated and updated within one call. An unknown state marks the port failed and returns 0.
int OxPadServer::ServicePort(OxPadPort* port) {
    switch (port->m_sState) {
    case OX_PAD_PORT_STATE_RESET_REQUEST:
        port->m_sState = OX_PAD_PORT_STATE_RESETTING;
        [[fallthrough]];
    case OX_PAD_PORT_STATE_RESET:
    case OX_PAD_PORT_STATE_RESETTING:
        port->ClearStatus(OX_PAD_PORT_ACTIVE);
        port->m_sState = OX_PAD_PORT_STATE_RESET;
        port->m_uButtons = 0;
        port->m_uSupportedButtons = 0;
        port->m_uDefaultSupportedButtons = 0;
        port->m_iStatusLevel = 0;
        std::memset(port->m_AxisPresent, 0, sizeof port->m_AxisPresent);
        std::memset(port->m_DefaultAxisPresent, 0, sizeof port->m_DefaultAxisPresent);
        [[fallthrough]];
    case OX_PAD_PORT_STATE_DEFAULTS:
        port->m_uDefaultSupportedButtons = kDefaultSupported;
        std::memset(port->m_DefaultAxisPresent, 1, sizeof port->m_DefaultAxisPresent);
        port->m_iStatusLevel = 1;
        port->m_sState = OX_PAD_PORT_STATE_ACTIVATE;
        [[fallthrough]];
    case OX_PAD_PORT_STATE_ACTIVATE:
    case OX_PAD_PORT_STATE_START:
        port->SetStatus(OX_PAD_PORT_ACTIVE | OX_PAD_PORT_RESET);
        port->m_uSupportedButtons = port->m_uDefaultSupportedButtons;
        std::memcpy(port->m_AxisPresent, port->m_DefaultAxisPresent, sizeof port->m_AxisPresent);
        port->m_sState = OX_PAD_PORT_STATE_RUNNING;
        [[fallthrough]];
    case OX_PAD_PORT_STATE_RUNNING:
        // While the active flag is clear, the port keeps its last buttons and axes and still
        // counts as a success.
        if (port->TestStatus(OX_PAD_PORT_ACTIVE)) {
            UpdateButtons(port);
        }
        return 1;
    default:
        port->m_sState = OX_PAD_PORT_STATE_FAILED;
        return 0;
    }
}

// Rebuilds the button bits from zero and refreshes the raw axes from the action array. Stick axes
// do not set direction bits here, but the hat does.
void OxPadServer::UpdateButtons(OxPadPort* port) {
    const int32_t* actions = port->m_Actions;
    uint64_t buttons = 0;
    for (int n = 1; n <= 14; ++n) {
        if (actions[n]) {
            // Action n maps to bit n - 1, so START, number 13, is bit 12. Actions 41 and 42 below
            // follow the same rule.
            buttons |= uint64_t(1) << (n - 1);
        }
    }
    if (actions[41]) {
        buttons |= uint64_t(1) << 40;
    }
    if (actions[42]) {
        buttons |= uint64_t(1) << 41;
    }

    int16_t* axes = port->m_RawAxes;
    // The vertical axes are negated so that up is positive: holding Up gives actions[65] = -128
    // and axes[0] = 128. That value needs the 16-bit type, as it would not fit in a signed byte.
    axes[0] = int16_t(-actions[65]);
    axes[1] = int16_t(actions[66]);
    axes[2] = int16_t(-actions[67]);
    axes[3] = int16_t(actions[68]);
    // Copies actions 69 to 73 to axes 4 to 8. Action 73 then appears again negated in axes[9], and
    // 74 fills axes 10 and 11 with opposite signs. The action table has no row for 69 to 74, so no
    // event writes them.
    for (int i = 0; i < 5; ++i) {
        axes[4 + i] = int16_t(actions[69 + i]);
    }
    axes[9] = int16_t(-actions[73]);
    axes[10] = int16_t(actions[74]);
    axes[11] = int16_t(-actions[74]);

    const int32_t hat = actions[OX_PAD_ACTION_HAT];
    if (hat == -1) {
        axes[12] = 0;
        axes[13] = 0;
        axes[14] = 0;
    } else {
        axes[12] = int16_t(hat);
        // Hundredths of degrees to turn units (65,536 a turn), in single precision.
        const float turn = float(axes[12]) / 100.0f * 0.017453292f * 10430.378f;
        const ZeAngle angle = ZeAngle(turn);
        // The hat angle runs clockwise from up, so sine gives right and cosine gives up. A hat
        // value of 9000 is 90 degrees, or about 16,384 turn units: the sine is near 1 and sets bit
        // 3, while any tiny cosine is cut to 0 by the integer cast and sets neither up nor down.
        axes[14] = int16_t(int32_t(ZeSin(angle) * 127.0f));
        axes[13] = int16_t(int32_t(ZeCos(angle) * 127.0f));
        if (axes[14] > 0) {
            buttons |= 1u << 3;
        } else if (axes[14] < 0) {
            buttons |= 1u << 2;
        }
        if (axes[13] > 0) {
            buttons |= 1u << 0;
        } else if (axes[13] < 0) {
            buttons |= 1u << 1;
        }
    }
    port->m_uButtons = buttons;
}

// ---- flat functions -----------------------------------------------------------------------

int OxPadServerCreate() {
    // A second call returns 0 and leaves the existing server in place.
    if (g_server) {
        OxPrintWarning("pad server already exists.");
        return 0;
    }
    g_server = new (std::nothrow) OxPadServer;
    return g_server ? 1 : 0;
}

// Drops the pointer without deleting the server, so the object must be freed by someone else.
void OxPadServerForget() {
    g_server = nullptr;
}

int OxPadServerDestroy() {
    OxPadServer* server = Need();
    if (!server) {
        return 0;
    }
    // Cleared before the delete, so code that runs during destruction finds no server instead of
    // one half torn down.
    g_server = nullptr;
    delete server;
    return 1;
}

int OxPadServerTick() {
    OxPadServer* server = Need();
    return server ? server->Service() : 0;
}

// Gives no warning on null, so it can be used to test whether a server exists.
OxPadServer* OxPadServerGet() {
    return g_server;
}

int OxPadGetDeviceType(int index) {
    OxPadServer* server = Need();
    return server ? server->GetDeviceType(index) : 4;
}

// Only sets a flag. ReadDevices acts on it during a later tick, and until then
// OxPadServerClearConfigure can withdraw it.
int OxPadServerRequestConfigure() {
    OxPadServer* server = Need();
    if (!server) {
        return 0;
    }
    server->m_iConfigure = 1;
    return 1;
}

int OxPadServerClearConfigure() {
    OxPadServer* server = Need();
    if (!server) {
        return 0;
    }
    server->m_iConfigure = 0;
    return 1;
}

int OxPadServerGetConfigure() {
    OxPadServer* server = Need();
    return server ? server->m_iConfigure : 0;
}

// Returns 0 for a missing server or a port out of range, the same as for a flag of 0. New ports
// start with 1.
int OxPadGetHoldFlag(int port) {
    OxPadServer* server = Need();
    OxPadPort* record = server ? server->GetPort(port) : nullptr;
    return record ? record->m_iHoldFlag : 0;
}

int OxPadSetHoldFlag(int port, int value) {
    OxPadServer* server = Need();
    OxPadPort* record = server ? server->GetPort(port) : nullptr;
    if (!record) {
        return 0;
    }
    record->m_iHoldFlag = value;
    return 1;
}

int OxPadGetRequiredLevel(int port) {
    OxPadServer* server = Need();
    OxPadPort* record = server ? server->GetPort(port) : nullptr;
    return record ? record->m_iRequiredLevel : 0;
}

// The result tells whether a server exists, not whether the text parsed. The text must stay alive,
// as LoadSettings keeps its pointer.
int OxPadServerLoadSettings(const char* text) {
    OxPadServer* server = Need();
    if (!server) {
        return 0;
    }
    server->LoadSettings(text);
    return 1;
}

int OxPadServerFreeSettings() {
    OxPadServer* server = Need();
    if (!server) {
        return 0;
    }
    server->FreeSettings();
    return 1;
}

int OxPadSetDefaultSupportRequireLevel() {
    OxPrintInfo("OxPadSetDefaultSupportRequireLevel() is not supported.");
    return 1;
}
