// The mouse server and its readers.
//
// The server (one at most) opens the system mouse non-exclusively in the foreground and reads its
// state once a frame: the motion and wheel motion since the previous frame and four button bytes.
// Then it polls every registered reader, which keeps the pointer's client position, the
// accumulated wheel and the current, previous and held-frame state of three buttons.
//
// A server destroyed before its readers leaves them unpolled with their last state. Main thread
// only; nothing here is thread safe.
#pragma once

#include "oxmere/ox_base.h"
#include "oxmere/ox_keyboard.h"
#include "platform/input.h"

#include <cstdint>

class OxMouse;

// Buttons of the mouse readers.
enum : int {
    OX_MOUSE_LEFT = 0,
    OX_MOUSE_RIGHT = 1,
    OX_MOUSE_MIDDLE = 2,
    OX_MOUSE_BUTTON_COUNT = 3,
};

class OxMouseServer : public OxBase {
public:
    // Tag "MUSS"; creates nothing until the first Service.
    OxMouseServer();
    // Unacquires and releases the mouse and the input system; the readers stay unpolled.
    ~OxMouseServer() override;
    OxMouseServer(const OxMouseServer&) = delete;
    OxMouseServer& operator=(const OxMouseServer&) = delete;

    // One frame's work: creates the device on the first call, then reads the state and polls every
    // reader. Answers 1, or 0 after a failed creation, in the failed state, and when the device was
    // lost or not acquired (it is acquired again for the next frame).
    int Service();

    const plat::MouseState* GetState() const { return &m_State; }

    void AddReader(OxMouse* reader);
    void RemoveReader(OxMouse* reader);

    OxMouse* m_pFirstReader;
    int16_t m_sServiceState; // OX_INPUT_SERVICE_*
    plat::InputSystem* m_pInput;
    plat::InputDevice* m_pDevice;
    plat::MouseState m_State; // this frame's relative x, y, wheel and the button bytes (bit 7 down)
};

// A mouse reader's button: current and previous (0 or 1) and the frames it has been held.
struct OxMouseButton {
    uint8_t current;
    uint8_t previous;
    uint32_t held_frames;
};

// A position with the accumulated wheel.
struct OxMousePoint {
    int32_t x;
    int32_t y;
    int32_t wheel;
};

class OxMouse : public OxBase {
public:
    // Tag "MUSC"; registers with the mouse server and takes its window and state. Without one it
    // warns "Mouse server does not exist." and carries the failed flag.
    OxMouse();
    ~OxMouse() override;
    OxMouse(const OxMouse&) = delete;
    OxMouse& operator=(const OxMouse&) = delete;

    // Buttons OX_MOUSE_LEFT to OX_MOUSE_MIDDLE; any other answers 0.
    int IsPress(int button) const;
    int IsTrigger(int button) const;
    int IsRelease(int button) const;
    // Held for more frames than the delay and a whole number of intervals.
    int IsRepeat(int button) const;
    // An interval of 0 or less becomes 1.
    void SetRepeat(int32_t delay, int32_t interval);
    void GetRepeat(int32_t* delay, int32_t* interval) const;

    void GetPosition(OxMousePoint* point) const;
    // This frame's relative motion and wheel motion of the server's state; 0 without a server.
    int32_t GetDX() const;
    int32_t GetDY() const;
    int32_t GetDZ() const;
    // Stores the position and wheel and moves the system pointer to the position in the window.
    void SetPosition(int32_t x, int32_t y, int32_t wheel);

    int32_t GetX() const { return m_iX; }
    int32_t GetY() const { return m_iY; }
    int32_t GetWheel() const { return m_iWheel; }

    // Called by the server after it read the mouse: takes the pointer's client position (also
    // without a state), then, when the server's state is there, the wheel and the buttons.
    // Answers 1, or 0 without a server state.
    int Poll();

    // Called by a server that goes away while this reader lives.
    void DetachServer();

    OxMouse* m_pNext; // the server's reader list
    OxMouse* m_pPrevious;
    void* m_hWnd;                     // the mouse server's window
    const plat::MouseState* m_pState; // the server's state
    int32_t m_iFrameWidth;            // subtracted from screen positions
    int32_t m_iFrameHeight;           // caption and frame
    OxMouseServer* m_pServer;
    OxMouseButton m_Buttons[OX_MOUSE_BUTTON_COUNT];
    int32_t m_iRepeatDelay;
    int32_t m_iRepeatInterval; // at least 1
    int32_t m_iX;              // client coordinates
    int32_t m_iY;
    int32_t m_iWheel; // accumulated
};

// Creates the mouse server. Answers 0 with "mouse server already exists." when one exists (or when
// there is no memory for it), else 1.
int OxMouseServerCreate();
// Forgets the current mouse server (without destroying it) and stores the window it and its
// readers use; call it before OxMouseServerCreate.
void OxMouseServerSetWindow(void* window);
// The server's Service; 0 without a server.
int OxMouseServerTick();
// Destroys the server; 0 without one, else 1.
int OxMouseServerDestroy();
OxMouseServer* OxMouseServerGet();
