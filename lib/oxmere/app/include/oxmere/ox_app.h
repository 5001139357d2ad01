// The application base: the window class and window, the graphics system and device with their
// present parameters, the one-megabyte dynamic vertex buffer handed to the model library, the
// library services, the input and file servers, and the main loop.
//
// The program derives its application from OxmereApplication and talks to it through twelve
// virtual operations (slots 0 to 11 below, in this order). Exactly one application exists at a
// time: the constructor publishes it (OxApplicationGet) and the destructor withdraws it.
//
// Lifecycle: construction (no window, no device) -> Create (services started, window made,
// OnCreate run; a derived CreateAppWindow makes the device) -> Run (Initialize, one frame per loop
// iteration, Finalize) -> destruction.
//
// Ending the loop: RequestQuit (or the window's close message, or a quit message the pump takes)
// asks the loop to end; one more full iteration runs after the loop has seen the request. The
// first request fixes the exit code that Run answers: the quit message's code, the code given to
// RequestQuit (0 for a close message), or OX_APP_EXIT_FAILURE when an Update failed. A failed
// Initialize skips the frames and Run answers OX_APP_EXIT_FAILURE.
//
// Main thread only: the window, the loop, every virtual operation and the servers' ticks run on the
// thread that calls Run. Nothing here is thread safe.
#pragma once

#include "oxmere/ox_base.h"
#include "platform/gfx.h"
#include "platform/window.h"

#include <cstdint>

// Failure result of the application's operations.
constexpr int32_t OX_APP_E_FAIL = int32_t(0x80004005u);
// Run's answer when the start-up or an update failed.
constexpr int32_t OX_APP_EXIT_FAILURE = 1;
// The code of the quit message posted on a failed OnCreate and on the cancel command.
constexpr int32_t OX_APP_QUIT_CODE_CANCEL = 2;
// Size of the dynamic vertex buffer made with the device.
constexpr uint32_t OX_APP_DYNAMIC_BUFFER_SIZE = 1048576;
// Window style given by a zero style argument: caption, system menu, sizing frame, minimise box.
constexpr uint32_t OX_APP_DEFAULT_WINDOW_STYLE = 0x00CE0000u;

class OxmereApplicationBase : public OxBase {
public:
    // A zero size, rate or style takes its default (640 x 480 window and screen, 60 Hz, the default
    // style); a null title takes the built-in one. Creates the graphics system and publishes the
    // application. The texts and the argument list stay the caller's.
    OxmereApplicationBase(const char* title, uint32_t window_width, uint32_t window_height,
                          uint32_t screen_width, uint32_t screen_height, uint32_t refresh_rate,
                          int argument_count, char** arguments, uint32_t window_style);
    // Slot 0. Releases what the device teardown has not released yet and withdraws the application.
    ~OxmereApplicationBase() override;
    OxmereApplicationBase(const OxmereApplicationBase&) = delete;
    OxmereApplicationBase& operator=(const OxmereApplicationBase&) = delete;

    virtual int32_t OnCreate() = 0;            // slot 1: from the window's create message
    virtual int32_t Initialize() = 0;          // slot 2: first step of Run; negative skips the frames
    virtual int32_t Update() = 0;              // slot 3: once a frame, between BeginFrame and EndFrame
    virtual int32_t Finalize() = 0;            // slot 4: last step of Run
    virtual int32_t BeginFrame() = 0;          // slot 5
    virtual int32_t EndFrame() = 0;            // slot 6
    virtual int32_t UserUpdate() { return 0; } // slot 7: hook for the program
    virtual int32_t UserDraw() { return 0; }   // slot 8: hook for the program
    virtual int32_t CreateAppWindow(void* instance) = 0; // slot 9
    virtual intptr_t WndProc(plat::Window* window, uint32_t message, uintptr_t wparam,
                             intptr_t lparam) = 0;                               // 10
    virtual void GetClearColor(uint8_t* red, uint8_t* green, uint8_t* blue) = 0; // slot 11

    // Stores the instance, starts the library services, then calls CreateAppWindow. Answers 0, or
    // OX_APP_E_FAIL when CreateAppWindow answered a negative value.
    int32_t Create(void* instance);
    // The main loop; answers the exit code (see the top of this file).
    int32_t Run();
    // Makes the device on the window (windowed unless FindDisplayMode chose a full-screen mode),
    // hands it to the model library and makes the dynamic vertex buffer. Called by a derived
    // CreateAppWindow after the window exists. Answers 0, or a negative value when no device
    // could be made or the dynamic vertex buffer could not be made.
    int32_t CreateDevice();
    // Turns the present parameters to full screen when the display has a mode of exactly this size
    // at 60 Hz (format X8R8G8B8); otherwise only the full-screen refresh rate is set to 0.
    void FindDisplayMode(uint32_t width, uint32_t height);
    // Drains the message queue into `message`. A quit message destroys the window, unregisters the
    // class and requests quit with the message's code; the pump ends there.
    void PumpMessages(plat::Message* message);
    // Hands the buffer and the device back from the model library, then releases the extra
    // resource, the dynamic vertex buffer, the device and the graphics system, each only when set,
    // clearing each field.
    void ReleaseDeviceObjects();

    // Asks the loop to end. The first request's code becomes the exit code.
    void RequestQuit(int32_t exit_code = 0);
    bool IsQuitRequested() const { return m_iQuitRequest != 0; }
    int32_t GetExitCode() const { return m_iExitCode; }

    const char* GetTitle() const { return m_pszTitle; }
    uint32_t GetWindowWidth() const { return m_uWindowWidth; }
    uint32_t GetWindowHeight() const { return m_uWindowHeight; }
    uint32_t GetWindowStyle() const { return m_uWindowStyle; }
    plat::GfxDevice* GetDevice() const { return m_pDevice; }
    plat::GfxPresentParams* GetPresentParams() { return &m_PresentParams; }
    plat::Window* GetWindow() const { return m_hWnd; }

    const char* m_pszDescription; // informational only
    const char* m_pszTitle;       // window class name and window title (Shift_JIS)
    uint32_t m_uWindowWidth;      // wanted client size
    uint32_t m_uWindowHeight;
    uint32_t m_uScreenWidth; // kept for derived classes
    uint32_t m_uScreenHeight;
    uint32_t m_uRefreshRate;
    int32_t m_iQuitRequest; // 1: the loop ends after one more iteration
    int32_t m_iExitCode;    // fixed by the first quit request
    int32_t m_bPump;        // the loop pumps messages; Initialize may show the window
    int32_t m_bKeyboard;    // create, tick and destroy the keyboard server
    int32_t m_bMouse;       // the same for the mouse server
    int32_t m_bPad;         // the same for the pad server
    int32_t m_bFileServer;  // the same for the file server
    int32_t m_bShow;        // with m_bPump: Initialize shows the window
    int32_t m_bActive;      // the loop runs a frame in each iteration
    int32_t m_bMultiSample; // ask for 2-sample multisampling when supported
    void* m_hReservedA;     // passed on to the rendering library; never set here
    plat::Window* m_hWnd;   // stored by the create message
    void* m_hReservedB;     // passed on to the rendering library; never set here
    plat::GfxSystem* m_pGfx;
    plat::GfxDevice* m_pDevice;
    plat::GfxPresentParams m_PresentParams;
    plat::GfxVertexBuffer* m_pDynamicBuffer;
    plat::GfxUnknown* m_pExtraResource; // released at teardown when a derived class stored one
    int m_iArgumentCount;
    char** m_ppArguments;
    void* m_hInstance;
    uint32_t m_uWindowStyle;
};

// The application the program derives from: fills every slot of the base.
class OxmereApplication : public OxmereApplicationBase {
public:
    OxmereApplication(const char* title = nullptr, uint32_t window_width = 0, uint32_t window_height = 0,
                      uint32_t screen_width = 0, uint32_t screen_height = 0, uint32_t refresh_rate = 0,
                      int argument_count = 0, char** arguments = nullptr, uint32_t window_style = 0);
    ~OxmereApplication() override;

    // Gives the window to the input layer and creates the enabled input servers; their failures
    // do not fail it. Answers 0.
    int32_t OnCreate() override;
    // Shows the window (pump and show flags both set), creates the file server when enabled.
    // Answers 0.
    int32_t Initialize() override;
    // UserUpdate, then UserDraw; the first negative result is answered, else 0.
    int32_t Update() override;
    // Destroys the enabled servers (pad, file, keyboard, mouse), releases the device objects and
    // stops the library services. Answers 0.
    int32_t Finalize() override;
    // Clears target and depth to the clear colour (alpha 0xFF), depth 1 and stencil 0, then begins
    // the scene. Without a device it does nothing. Answers 0.
    int32_t BeginFrame() override;
    // Ends the scene and presents. Without a device it does nothing. Answers 0.
    int32_t EndFrame() override;
    // Registers the window class (named by the title) and creates the window with a client area of
    // the window size. Answers 0 when the window exists, else OX_APP_E_FAIL. Makes no device.
    int32_t CreateAppWindow(void* instance) override;
    intptr_t WndProc(plat::Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam) override;
    // Black.
    void GetClearColor(uint8_t* red, uint8_t* green, uint8_t* blue) override;
};

// The window procedure of the application's window class: forwards to the application's WndProc,
// or to the default procedure when no application exists.
intptr_t OxmereWndProc(plat::Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// The application, or null.
OxmereApplicationBase* OxApplicationGet();
// The loop's quit flag: 1 from the iteration in which the loop saw the quit request until the next
// Run starts.
int32_t OxApplicationGetQuitFlag();
