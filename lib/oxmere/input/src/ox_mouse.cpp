/*
 * Polls the system mouse through one server and keeps per-reader pointer position, wheel total and
 * button history. The first service call opens the device and later ones fetch its state, then run
 * each reader's Poll. Buttons, wheel and movement come from the server's state, which readers see
 * through a pointer, while the position comes from the system cursor made relative to the window
 * origin. The window and the server must be set before a reader is constructed, because the reader
 * takes both at that moment.
 */
#include "oxmere/ox_mouse.h"
#include "ox_server_support.h"

#include "oxmere/ox_debug.h"
#include "oxmere/ox_input.h"

#include <cstring>
#include <new>

namespace {
OxMouseServer* g_server = nullptr;
void* g_window = nullptr;

constexpr uint32_t kCooperation = plat::kSclNonExclusive | plat::kSclForeground;

OxMouseServer* Need() {
    if (!g_server) {
        OxPrintWarning("mouse server does not exist.");
    }
    return g_server;
}

// The button queries go through this check before indexing m_Buttons, so an index out of range
// answers 0.
bool ValidButton(int button) {
    return button >= 0 && button < OX_MOUSE_BUTTON_COUNT;
}
} // namespace

// ---- server -------------------------------------------------------------------------------

OxMouseServer::OxMouseServer()
    : m_pFirstReader(nullptr), m_sServiceState(OX_INPUT_SERVICE_NONE), m_pInput(nullptr),
      m_pDevice(nullptr), m_State{} {
    SetTag(OX_TAG('M', 'U', 'S', 'S'));
}

OxMouseServer::~OxMouseServer() {
    // Each detach removes the current head, which ends the loop and also clears the reader's
    // pointer to the server's state before that memory goes away.
    while (m_pFirstReader) {
        m_pFirstReader->DetachServer();
    }
    OxReleaseInputObjects(m_pDevice, m_pInput);
}

int OxMouseServer::Service() {
    switch (m_sServiceState) {
    case OX_INPUT_SERVICE_NONE:
        std::memset(&m_State, 0, sizeof m_State);
        if (plat::InputFailed(plat::InputCreate(plat::kInputVersion, &m_pInput)) || !m_pInput) {
            OxPrintError("DirectInput8 Create Error.");
            m_pInput = nullptr;
            m_sServiceState = OX_INPUT_SERVICE_FAILED;
            return 0;
        }
        if (plat::InputFailed(m_pInput->CreateDevice(plat::kGuidSysMouse, &m_pDevice)) || !m_pDevice) {
            OxPrintError("CreateDevice Error.");
            m_pDevice = nullptr;
            // Service does not leave this state again; the input object already created stays
            // until the destructor releases it.
            m_sServiceState = OX_INPUT_SERVICE_FAILED;
            return 0;
        }
        m_pDevice->SetDataFormat(&plat::kDataFormatMouse);
        m_pDevice->SetCooperativeLevel(g_window, kCooperation);
        m_pDevice->Acquire();
        m_sServiceState = OX_INPUT_SERVICE_RUNNING;
        return 1;
    case OX_INPUT_SERVICE_RUNNING: {
        plat::InputResult result = m_pDevice->GetDeviceState(sizeof m_State, &m_State);
        // After a loss the device is acquired again but this tick's readers are skipped, so their
        // button history and wheel total do not advance on old data.
        if (result == plat::kErrInputLost || result == plat::kErrNotAcquired) {
            m_pDevice->Acquire();
            return 0;
        }
        for (OxMouse* reader = m_pFirstReader; reader; reader = reader->m_pNext) {
            reader->Poll();
        }
        return 1;
    }
    default:
        return 0;
    }
}

void OxMouseServer::AddReader(OxMouse* reader) { OxReaderListAdd(m_pFirstReader, reader); }

void OxMouseServer::RemoveReader(OxMouse* reader) { OxReaderListRemove(m_pFirstReader, reader); }

// ---- reader -------------------------------------------------------------------------------

// The window layer keeps frames and captions outside the client area, and the window origin is the
// client area's corner: nothing more is subtracted from the pointer's screen position.
OxMouse::OxMouse()
    : m_pNext(nullptr), m_pPrevious(nullptr), m_hWnd(g_window), m_pState(nullptr), m_iFrameWidth(0),
      m_iFrameHeight(0), m_pServer(g_server), m_Buttons{}, m_iRepeatDelay(0), m_iRepeatInterval(1), m_iX(0),
      m_iY(0), m_iWheel(0) {
    SetTag(OX_TAG('M', 'U', 'S', 'C'));
    if (!m_pServer) {
        OxPrintWarning("Mouse server does not exist.");
        AddFlags(OX_BASE_FAILED);
        return;
    }
    // This pointer refers to the server's state instead of a copy, so it is valid only while the
    // reader is attached.
    m_pState = m_pServer->GetState();
    m_pServer->AddReader(this);
}

OxMouse::~OxMouse() {
    if (m_pServer) {
        m_pServer->RemoveReader(this);
    }
}

void OxMouse::DetachServer() {
    if (m_pServer) {
        m_pServer->RemoveReader(this);
        m_pServer = nullptr;
    }
    // With the state pointer null, the movement getters answer 0 and Poll updates the position
    // only.
    m_pState = nullptr;
}

int OxMouse::IsPress(int button) const {
    return ValidButton(button) ? m_Buttons[button].current : 0;
}

int OxMouse::IsTrigger(int button) const {
    return (ValidButton(button) && m_Buttons[button].current && !m_Buttons[button].previous) ? 1 : 0;
}

int OxMouse::IsRelease(int button) const {
    return (ValidButton(button) && !m_Buttons[button].current && m_Buttons[button].previous) ? 1 : 0;
}

// Unlike the keyboard reader there is no separate answer for the first frame. With delay 20 and
// interval 5, a held button first answers on frame 25, then on 30 and 35; with the initial delay 0
// and interval 1 it answers on each held frame.
int OxMouse::IsRepeat(int button) const {
    if (!ValidButton(button)) {
        return 0;
    }
    const int64_t held = m_Buttons[button].held_frames;
    return (held > m_iRepeatDelay && held % m_iRepeatInterval == 0) ? 1 : 0;
}

void OxMouse::SetRepeat(int32_t delay, int32_t interval) {
    m_iRepeatDelay = delay;
    // IsRepeat takes a remainder by the interval, so anything below 1 is replaced by 1.
    m_iRepeatInterval = interval > 0 ? interval : 1;
}

void OxMouse::GetRepeat(int32_t* delay, int32_t* interval) const {
    if (delay) {
        *delay = m_iRepeatDelay;
    }
    if (interval) {
        *interval = m_iRepeatInterval;
    }
}

// Answers the values stored by the last Poll or SetPosition, without asking the system again;
// point must not be null.
void OxMouse::GetPosition(OxMousePoint* point) const {
    point->x = m_iX;
    point->y = m_iY;
    point->wheel = m_iWheel;
}

// Reads the movement of the server's latest state directly, so it changes with the server's tick
// and is not accumulated by the reader.
int32_t OxMouse::GetDX() const {
    return m_pState ? m_pState->x : 0;
}

int32_t OxMouse::GetDY() const {
    return m_pState ? m_pState->y : 0;
}

int32_t OxMouse::GetDZ() const {
    return m_pState ? m_pState->z : 0;
}

// Takes window-relative coordinates and adds the origin to move the system cursor. With the origin
// at 100, 50, a call with 10, 20 puts the cursor at 110, 70 on the screen.
void OxMouse::SetPosition(int32_t x, int32_t y, int32_t wheel) {
    m_iX = x;
    m_iY = y;
    m_iWheel = wheel;
    int32_t left = 0;
    int32_t top = 0;
    OxInputGetWindowOrigin(m_hWnd, &left, &top);
    plat::InputSetCursorPos(x + left, y + top);
}

int OxMouse::Poll() {
    int32_t left = 0;
    int32_t top = 0;
    OxInputGetWindowOrigin(m_hWnd, &left, &top);
    int32_t cursor_x = 0;
    int32_t cursor_y = 0;
    // When the cursor cannot be read the last position is kept. Otherwise the origin is
    // subtracted: a cursor at x 500 with the window's left at 100 and frame width 0 gives 400.
    if (plat::InputGetCursorPos(&cursor_x, &cursor_y)) {
        m_iX = cursor_x - m_iFrameWidth - left;
        m_iY = cursor_y - m_iFrameHeight - top;
    }
    if (!m_pState) {
        return 0;
    }
    // The device reports wheel movement as a change per read, so it is summed here; SetPosition
    // sets the total's new starting value.
    m_iWheel += m_pState->z;
    for (int b = 0; b < OX_MOUSE_BUTTON_COUNT; ++b) {
        OxMouseButton& button = m_Buttons[b];
        // The old value has to be saved before the new one is stored, since trigger and release
        // compare the two.
        button.previous = button.current;
        if (m_pState->buttons[b] & 0x80) {
            button.current = 1;
            ++button.held_frames;
        } else {
            button.current = 0;
            button.held_frames = 0;
        }
    }
    return 1;
}

// ---- flat functions -----------------------------------------------------------------------

int OxMouseServerCreate() {
    if (g_server) {
        OxPrintWarning("mouse server already exists.");
        return 0;
    }
    g_server = new (std::nothrow) OxMouseServer;
    return g_server ? 1 : 0;
}

void OxMouseServerSetWindow(void* window) {
    g_server = nullptr;
    g_window = window;
}

int OxMouseServerTick() {
    OxMouseServer* server = Need();
    return server ? server->Service() : 0;
}

int OxMouseServerDestroy() {
    OxMouseServer* server = Need();
    if (!server) {
        return 0;
    }
    // Clearing the global first keeps OxMouseServerGet from returning a server that is being
    // destroyed.
    g_server = nullptr;
    delete server;
    return 1;
}

OxMouseServer* OxMouseServerGet() {
    return g_server;
}
