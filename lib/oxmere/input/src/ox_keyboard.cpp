/*
 * Polls the system keyboard through one server object and hands each registered reader its own
 * copy of the 256 key bytes. The first service call only opens the device; later calls fetch the
 * state and then poll the reader list, so edges and held counts advance once per successful tick.
 * Readers bind to the server that exists when they are constructed, so the server has to be
 * created first.
 */
#include "oxmere/ox_keyboard.h"
#include "ox_server_support.h"

#include "oxmere/ox_debug.h"

#include <cstring>
#include <new>

namespace {
OxKeybdServer* g_server = nullptr;
void* g_window = nullptr;

// With foreground cooperation the device is lost when the window goes to the background, which is
// why the running state acquires it again on each tick.
constexpr uint32_t kCooperation = plat::kSclNonExclusive | plat::kSclForeground;

OxKeybdServer* Need() {
    if (!g_server) {
        OxPrintWarning("keyboard server does not exist.");
    }
    return g_server;
}
} // namespace

// ---- server -------------------------------------------------------------------------------

OxKeybdServer::OxKeybdServer()
    : m_pFirstReader(nullptr), m_KeyState{}, m_iServiceState(OX_INPUT_SERVICE_NONE), m_pInput(nullptr),
      m_pDevice(nullptr) {
    SetTag(OX_TAG('K', 'B', 'D', 'S'));
}

OxKeybdServer::~OxKeybdServer() {
    // The loop ends because DetachServer takes the head off the list. Detached readers may outlive
    // the server, since their server pointer is null afterwards.
    while (m_pFirstReader) {
        m_pFirstReader->DetachServer();
    }
    OxReleaseInputObjects(m_pDevice, m_pInput);
}

int OxKeybdServer::Service() {
    switch (m_iServiceState) {
    case OX_INPUT_SERVICE_NONE:
        std::memset(m_KeyState, 0, sizeof m_KeyState);
        if (plat::InputFailed(plat::InputCreate(plat::kInputVersion, &m_pInput)) || !m_pInput) {
            OxPrintError("DirectInput8 Create Error.");
            m_pInput = nullptr;
            // The failed state is final for Service: later calls reach the default branch and
            // answer 0 without another attempt.
            m_iServiceState = OX_INPUT_SERVICE_FAILED;
            return 0;
        }
        if (plat::InputFailed(m_pInput->CreateDevice(plat::kGuidSysKeyboard, &m_pDevice)) || !m_pDevice) {
            OxPrintError("CreateDevice Error.");
            m_pDevice = nullptr;
            m_iServiceState = OX_INPUT_SERVICE_FAILED;
            return 0;
        }
        m_pDevice->SetDataFormat(&plat::kDataFormatKeyboard);
        m_pDevice->SetCooperativeLevel(g_window, kCooperation);
        m_pDevice->Acquire();
        m_iServiceState = OX_INPUT_SERVICE_RUNNING;
        return 1;
    case OX_INPUT_SERVICE_RUNNING: {
        // While the device cannot be acquired the tick still answers 1, but no reader is polled,
        // so keys and held counts stay as they were.
        if (plat::InputFailed(m_pDevice->Acquire())) {
            return 1;
        }
        if (m_pDevice->GetDeviceState(sizeof m_KeyState, m_KeyState) == plat::kErrInputLost) {
            m_pDevice->Acquire();
            return 0;
        }
        for (OxKeybd* reader = m_pFirstReader; reader; reader = reader->m_pNext) {
            reader->Poll();
        }
        return 1;
    }
    default:
        return 0;
    }
}

void OxKeybdServer::AddReader(OxKeybd* reader) { OxReaderListAdd(m_pFirstReader, reader); }

void OxKeybdServer::RemoveReader(OxKeybd* reader) { OxReaderListRemove(m_pFirstReader, reader); }

// ---- reader -------------------------------------------------------------------------------

OxKeybd::OxKeybd()
    : m_pNext(nullptr), m_pPrevious(nullptr), m_HeldFrames{}, m_iRepeatInterval(1), m_iRepeatDelay(0),
      m_pServer(g_server), m_uCurrent(1), m_KeyState{} {
    // Both key buffers start zeroed, so a key already down at the first poll shows up as a
    // trigger.
    SetTag(OX_TAG('K', 'B', 'D', 'C'));
    if (!m_pServer) {
        OxPrintWarning("Keyboard server does not exist.");
        AddFlags(OX_BASE_FAILED);
        return;
    }
    m_pServer->AddReader(this);
}

OxKeybd::~OxKeybd() {
    if (m_pServer) {
        m_pServer->RemoveReader(this);
    }
}

void OxKeybd::DetachServer() {
    if (m_pServer) {
        m_pServer->RemoveReader(this);
        m_pServer = nullptr;
    }
}

int OxKeybd::IsPress(uint8_t key) const {
    return (Current()[key] & 0x80) ? 1 : 0;
}

int OxKeybd::IsTrigger(uint8_t key) const {
    return ((Current()[key] & 0x80) && !(Previous()[key] & 0x80)) ? 1 : 0;
}

int OxKeybd::IsRelease(uint8_t key) const {
    return (!(Current()[key] & 0x80) && (Previous()[key] & 0x80)) ? 1 : 0;
}

// The trigger frame answers 1 first; after that the held count must pass the delay and be a
// multiple of the interval. With delay 20 and interval 5, a key answers on frame 1 and then on
// frames 25, 30 and 35.
int OxKeybd::IsRepeat(uint8_t key) const {
    if (IsTrigger(key)) {
        return 1;
    }
    const int64_t held = m_HeldFrames[key];
    return (held > m_iRepeatDelay && held % m_iRepeatInterval == 0) ? 1 : 0;
}

void OxKeybd::SetRepeat(int32_t delay, int32_t interval) {
    m_iRepeatDelay = delay;
    // The interval is a divisor in IsRepeat, so zero and negative values become 1.
    m_iRepeatInterval = interval > 0 ? interval : 1;
}

void OxKeybd::GetRepeat(int32_t* delay, int32_t* interval) const {
    if (delay) {
        *delay = m_iRepeatDelay;
    }
    if (interval) {
        *interval = m_iRepeatInterval;
    }
}

void OxKeybd::Poll() {
    if (!m_pServer) {
        return;
    }
    // Flipping the index between 0 and 1 overwrites the older buffer and leaves the last poll's
    // keys intact for the trigger and release tests.
    m_uCurrent ^= 1;
    std::memcpy(m_KeyState[m_uCurrent], m_pServer->GetState(), 256);
    const uint8_t* current = m_KeyState[m_uCurrent];
    for (int key = 0; key < 256; ++key) {
        // Bit 0x80 marks a key as down. The count is 1 on the first held poll and returns to 0 on
        // release.
        m_HeldFrames[key] = (current[key] & 0x80) ? m_HeldFrames[key] + 1 : 0;
    }
}

// ---- flat functions -----------------------------------------------------------------------

int OxKeybdServerCreate() {
    if (g_server) {
        OxPrintWarning("Keybord Server already exist.");
        return 0;
    }
    g_server = new (std::nothrow) OxKeybdServer;
    return g_server ? 1 : 0;
}

int OxKeybdServerSetWindow(void* window) {
    g_server = nullptr;
    g_window = window;
    return window ? 1 : 0;
}

int OxKeybdServerTick() {
    OxKeybdServer* server = Need();
    return server ? server->Service() : 0;
}

int OxKeybdServerDestroy() {
    if (OxKeybdServer* server = Need()) {
        // The global is cleared before the delete, so nothing running during destruction can
        // obtain the dying server through OxKeybdServerGet.
        g_server = nullptr;
        delete server;
    }
    return 1;
}

OxKeybdServer* OxKeybdServerGet() {
    return g_server;
}

const uint8_t* OxKeybdServerGetState() {
    OxKeybdServer* server = Need();
    return server ? server->GetState() : nullptr;
}
