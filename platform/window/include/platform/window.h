// platform/window: window classes, windows, the message queue, message boxes and the display's modes.
//
// Contract
// - A window belongs to a registered window class; the class's procedure receives every message
//   sent or dispatched to the window. Messages keep the numbers of the desktop system our libraries
//   were written for (kWmCreate ... kWmCommand).
// - CreateWindowEx sends kWmCreate to the procedure before it returns, with the new window as the
//   first argument. A procedure that answers -1 to kWmCreate makes the creation fail: the window is
//   destroyed (kWmDestroy is sent) and null is returned. DestroyWindow sends kWmDestroy, then the
//   window is gone; a window still alive at ShutdownWindowSystem is destroyed the same way.
// - Sizes are client-area sizes. Frames and captions belong to the display's window manager and
//   lie outside the client area, so AdjustWindowRect leaves the rectangle as it is and a window made
//   with the adjusted size has a client area of exactly the asked size.
// - A window larger than the desktop area (the usable area of the primary display) is shown scaled
//   down to fit it, keeping its aspect: GetClientRect still answers the asked size, which is what
//   the graphics device sizes its back buffer by, and the device scales the picture to the shown
//   size when it presents. GetWindowShownSize answers the size on the display. The headless
//   backend has no desktop area of its own, so it scales only under SetDesktopArea.
// - Titles and message texts are Shift_JIS bytes; the SDL backend converts them to UTF-8.
// - Queue: PostMessage appends to the process's message queue; PostQuitMessage flags a quit with
//   its code. PeekMessage first turns waiting display events into messages, then answers, in this
//   order: the oldest posted message, the quit message (wparam = the code; the flag is cleared
//   when it is removed), a paint message for a window that needs painting. Paint messages are not
//   queued: a window needs painting from ShowWindow or an expose event until BeginPaint (or
//   DefWindowProc's handling of kWmPaint) validates it. UpdateWindow sends kWmPaint at once when
//   the window needs painting.
// - Display events become messages: a close request -> kWmClose; the display system's quit
//   request -> kWmClose to every window; an expose -> the window needs painting; a key press ->
//   kWmKeyDown, or kWmSysKeyDown while Alt is held, with the virtual-key code in wparam and, in
//   lparam, the repeat count 1 in bits 0-15 and bit 29 set while Alt is held; a key release ->
//   kWmKeyUp / kWmSysKeyUp. Other display events only reach the event observer.
// - Backends: SDL (a real window, or SDL's offscreen driver) and headless (no display: windows are
//   records, display events come only from InjectWindowEvent). The automatic choice is SDL when
//   SDL's video system starts, else headless; SetWindowBackend forces one before the first window.
// - MessageBox writes caption and text to the debug output, then shows a dialog only when the SDL
//   backend runs on a real display (not on the offscreen or dummy drivers) and no message-box hook
//   is installed. It answers kIdOk.
// - Display modes: the modes of the primary display as the backend reports them (the headless
//   backend reports one 1920 x 1080 mode at 60 Hz). SetDisplayModes replaces the list on either
//   backend (tests do this); a null list with count 0 returns to the backend's own modes.
//
// Main thread only: nothing here is thread safe except PostMessage and PostQuitMessage.
#pragma once

#include <cstdint>
#include <vector>

namespace plat {

struct Window; // a window handle

using WindowProc = intptr_t (*)(Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// Where the client area's top-left corner lies on the screen (frames and captions lie outside
// it, so this is the window's own position). The headless backend answers (0, 0). False for an
// unknown window.
bool GetWindowClientOrigin(Window* window, int32_t* x, int32_t* y);
// Whether the window holds the input focus (is the foreground window): a window takes the focus
// when it is shown or when the display reports that it gained it, and loses it when hidden,
// destroyed or when the display reports the loss (kFocusGained / kFocusLost).
bool IsForegroundWindow(Window* window);
// Shows or hides the pointer over the program's windows; answers whether it was shown before.
bool ShowPointer(bool show);
bool IsPointerShown();

// ---- messages -----------------------------------------------------------------------------

constexpr uint32_t kWmNull = 0x0000;
constexpr uint32_t kWmCreate = 0x0001;
constexpr uint32_t kWmDestroy = 0x0002;
constexpr uint32_t kWmPaint = 0x000F;
constexpr uint32_t kWmClose = 0x0010;
constexpr uint32_t kWmQuit = 0x0012;
constexpr uint32_t kWmKeyDown = 0x0100;
constexpr uint32_t kWmKeyUp = 0x0101;
constexpr uint32_t kWmSysKeyDown = 0x0104;
constexpr uint32_t kWmSysKeyUp = 0x0105;
constexpr uint32_t kWmCommand = 0x0111;

// lparam bit of key messages: Alt was held.
constexpr intptr_t kKeyAltDown = intptr_t(1) << 29;

// Virtual-key codes of the keys the display events are translated for.
constexpr uint32_t kVkBack = 0x08;
constexpr uint32_t kVkTab = 0x09;
constexpr uint32_t kVkReturn = 0x0D;
constexpr uint32_t kVkShift = 0x10;
constexpr uint32_t kVkControl = 0x11;
constexpr uint32_t kVkMenu = 0x12; // Alt
constexpr uint32_t kVkEscape = 0x1B;
constexpr uint32_t kVkSpace = 0x20;
constexpr uint32_t kVkLeft = 0x25;
constexpr uint32_t kVkUp = 0x26;
constexpr uint32_t kVkRight = 0x27;
constexpr uint32_t kVkDown = 0x28;
constexpr uint32_t kVkF1 = 0x70; // F1 .. F12 are 0x70 .. 0x7B
// Digits and letters use their upper-case ASCII codes ('0'-'9', 'A'-'Z').

constexpr uint32_t kIdOk = 1;
constexpr uint32_t kIdCancel = 2;

// Message-box type bits (only recorded; every box answers kIdOk).
constexpr uint32_t kMbOk = 0x00;
constexpr uint32_t kMbIconError = 0x10;

// PeekMessage removal flag.
constexpr uint32_t kPmNoRemove = 0;
constexpr uint32_t kPmRemove = 1;

// ShowWindow commands.
constexpr int kSwHide = 0;
constexpr int kSwShow = 5;

// Window styles.
constexpr uint32_t kWsPopup = 0x80000000u;
constexpr uint32_t kWsCaption = 0x00C00000u;
constexpr uint32_t kWsSysMenu = 0x00080000u;
constexpr uint32_t kWsThickFrame = 0x00040000u; // resizable
constexpr uint32_t kWsMinimizeBox = 0x00020000u;
constexpr uint32_t kWsExAcceptFiles = 0x00000010u;

constexpr int kCwUseDefault = int(0x80000000u);

struct Message {
    Window* window; // null for the quit message
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
};

struct Rect {
    int32_t left, top, right, bottom;
};

struct WindowClass {
    const char* name; // Shift_JIS; compared byte for byte
    WindowProc proc;
    void* instance; // kept, not interpreted
};

// ---- backend and system -------------------------------------------------------------------

enum class WindowBackend { kAuto, kSdl, kHeadless };

// Chooses the backend of the next window system start. Answers false (nothing changed) while the
// system runs (a window exists or ShutdownWindowSystem has not been called since).
bool SetWindowBackend(WindowBackend backend);
// The backend in use; starts the window system when it has not started yet.
WindowBackend ActiveWindowBackend();
// True when windows appear on a display a person sees: the SDL backend on a driver other than
// "offscreen" or "dummy". Starts the window system when it has not started yet.
bool WindowsOnRealDisplay();
// Destroys every window, forgets classes, queue, quit flag, display-mode list and hooks, and stops
// SDL's video system when it was started here. The next call starts afresh (tests use this).
void ShutdownWindowSystem();

// ---- classes and windows ------------------------------------------------------------------

// False when the name is null or a class of that name is registered.
bool RegisterWindowClass(const WindowClass* window_class);
// False when no class of that name is registered or a window of the class exists.
bool UnregisterWindowClass(const char* name, void* instance);

bool AdjustWindowRect(Rect* rect, uint32_t style, bool menu);

// Width and height are the client size (kCwUseDefault gives 640 x 480); x and y are ignored.
// Returns null when the class is unknown, the backend cannot make the window or kWmCreate
// answered -1.
Window* CreateWindowEx(uint32_t ex_style, const char* class_name, const char* title, uint32_t style, int x,
                       int y, int width, int height, Window* parent, void* menu, void* instance, void* param);
bool DestroyWindow(Window* window);
bool IsWindow(Window* window);

// Answers whether the window was visible before.
bool ShowWindow(Window* window, int command);
bool UpdateWindow(Window* window);
bool IsWindowVisible(Window* window);
bool GetClientRect(Window* window, Rect* rect);
uint32_t GetWindowStyle(Window* window);
// Title as given (Shift_JIS); empty for an unknown window.
const char* GetWindowTitle(Window* window);
// The SDL_Window of the SDL backend; null for a headless window.
void* GetNativeWindow(Window* window);
// The size the window takes on the display: the client size, or less when it was scaled down to
// fit the desktop area. False for an unknown window.
bool GetWindowShownSize(Window* window, int32_t* width, int32_t* height);

// The desktop area windows are fitted into: the backend's (the primary display's usable area on
// the SDL backend), or the one SetDesktopArea gave. False when there is none (headless, or the
// display does not say).
bool GetDesktopArea(uint32_t* width, uint32_t* height);
// Replaces the desktop area for windows made afterwards (tests do this); 0 x 0 returns to the
// backend's own. ShutdownWindowSystem forgets it.
void SetDesktopArea(uint32_t width, uint32_t height);

// ---- messages -----------------------------------------------------------------------------

// Calls the window's procedure at once; 0 for an unknown window.
intptr_t SendMessage(Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// Thread safe. False for a window that is not alive (a null window posts a thread message).
bool PostMessage(Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// Thread safe.
void PostQuitMessage(int exit_code);
// `window` null takes messages of every window and thread messages; min = max = 0 takes every
// message number. Answers true and fills `message` when one was there.
bool PeekMessage(Message* message, Window* window, uint32_t min_message, uint32_t max_message,
                 uint32_t remove);
bool TranslateMessage(const Message* message);
// Calls the procedure of the message's window; 0 for thread messages.
intptr_t DispatchMessage(const Message* message);
// kWmClose destroys the window; kWmPaint validates it; everything else answers 0.
intptr_t DefWindowProc(Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// Validate the window (it no longer needs painting).
void BeginPaint(Window* window);
void EndPaint(Window* window);

// ---- message boxes ------------------------------------------------------------------------

using MessageBoxHook = void (*)(Window* window, const char* text, const char* caption, uint32_t type,
                                void* user);
uint32_t MessageBox(Window* window, const char* text, const char* caption, uint32_t type);
// Receives every message box instead of a dialog (still after the debug output). Null removes it.
void SetMessageBoxHook(MessageBoxHook hook, void* user);

// ---- display events -----------------------------------------------------------------------

// A display event in the layer's own terms, for injection.
struct WindowEvent {
    enum Kind { kClose, kExpose, kKeyDown, kKeyUp, kQuit, kFocusGained, kFocusLost } kind;
    uint32_t virtual_key; // key events
    bool alt;             // key events: Alt held
};

// Delivers the event as the display would: the SDL backend pushes the matching SDL event (so the
// next PeekMessage translates it like a real one); the headless backend queues the translated
// messages directly. False for an unknown window or a key without a translation.
bool InjectWindowEvent(Window* window, const WindowEvent& event);

// Sees every SDL event the pump takes (the argument is a const SDL_Event*), before translation.
// The input layer keeps its key state from these. Null removes it. Not called by the headless
// backend.
using WindowEventObserver = void (*)(const void* sdl_event, void* user);
void SetWindowEventObserver(WindowEventObserver observer, void* user);

// ---- display modes ------------------------------------------------------------------------

struct DisplayMode {
    uint32_t width;
    uint32_t height;
    uint32_t refresh_rate; // hertz, 0 when unknown
    uint32_t format;       // device format number: 22 (X8R8G8B8), 23 (R5G6B5), 0 unknown
};

std::vector<DisplayMode> GetDisplayModes();
void SetDisplayModes(const DisplayMode* modes, uint32_t count);

} // namespace plat
