// SDL window backend: one SDL window per window, made for an OpenGL 4.5 core context.
#include "window_backend.h"

#include "platform/os.h"

#include <SDL2/SDL.h>

#include <cstring>

namespace plat {
namespace window_detail {
namespace {

// One row ties a virtual-key code to both SDL names of a key. Incoming events are matched by
// keycode alone; the scancode is there so that an injected event carries both, as a real one does.
struct KeyMap {
    uint32_t virtual_key;
    SDL_Keycode keycode;
    SDL_Scancode scancode;
};

// Row order matters where a code appears twice (Return, Shift, Control, Alt): FromVirtualKey takes
// the first row, so an injected kVkShift becomes the left Shift key. In the other direction both
// rows give the same code, so left and right keys are not told apart.
constexpr KeyMap kKeys[] = {
    {kVkBack, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE}, {kVkTab, SDLK_TAB, SDL_SCANCODE_TAB},
    {kVkReturn, SDLK_RETURN, SDL_SCANCODE_RETURN},     {kVkReturn, SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER},
    {kVkShift, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT},      {kVkShift, SDLK_RSHIFT, SDL_SCANCODE_RSHIFT},
    {kVkControl, SDLK_LCTRL, SDL_SCANCODE_LCTRL},      {kVkControl, SDLK_RCTRL, SDL_SCANCODE_RCTRL},
    {kVkMenu, SDLK_LALT, SDL_SCANCODE_LALT},           {kVkMenu, SDLK_RALT, SDL_SCANCODE_RALT},
    {kVkEscape, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE},     {kVkSpace, SDLK_SPACE, SDL_SCANCODE_SPACE},
    {kVkLeft, SDLK_LEFT, SDL_SCANCODE_LEFT},           {kVkUp, SDLK_UP, SDL_SCANCODE_UP},
    {kVkRight, SDLK_RIGHT, SDL_SCANCODE_RIGHT},        {kVkDown, SDLK_DOWN, SDL_SCANCODE_DOWN},
};

// Tries the table first, then three runs of consecutive keycodes. SDL's letter keycodes are
// lower-case ASCII, so SDLK_c gives 'A' + 2 = 0x43, and SDLK_F5 gives 0x70 + 4 = 0x74. Zero means
// no translation, and Translate then drops the key.
uint32_t ToVirtualKey(SDL_Keycode keycode) {
    for (const KeyMap& key : kKeys)
        if (key.keycode == keycode)
            return key.virtual_key;
    if (keycode >= SDLK_a && keycode <= SDLK_z)
        return 'A' + uint32_t(keycode - SDLK_a);
    if (keycode >= SDLK_0 && keycode <= SDLK_9)
        return '0' + uint32_t(keycode - SDLK_0);
    if (keycode >= SDLK_F1 && keycode <= SDLK_F12)
        return kVkF1 + uint32_t(keycode - SDLK_F1);
    return 0;
}

// Reverse of ToVirtualKey, used for injection. The outputs are written only when it answers true.
bool FromVirtualKey(uint32_t virtual_key, SDL_Keycode* keycode, SDL_Scancode* scancode) {
    for (const KeyMap& key : kKeys) {
        if (key.virtual_key == virtual_key) {
            *keycode = key.keycode;
            *scancode = key.scancode;
            return true;
        }
    }
    if (virtual_key >= 'A' && virtual_key <= 'Z') {
        *keycode = SDLK_a + SDL_Keycode(virtual_key - 'A');
        *scancode = SDL_Scancode(SDL_SCANCODE_A + (virtual_key - 'A'));
        return true;
    }
    // Digits need two cases because SDL's scancodes run 1 to 9 and then 0, while its keycodes run
    // 0 to 9. Offsetting from '0' would give the wrong scancodes.
    if (virtual_key >= '1' && virtual_key <= '9') {
        *keycode = SDLK_1 + SDL_Keycode(virtual_key - '1');
        *scancode = SDL_Scancode(SDL_SCANCODE_1 + (virtual_key - '1'));
        return true;
    }
    if (virtual_key == '0') {
        *keycode = SDLK_0;
        *scancode = SDL_SCANCODE_0;
        return true;
    }
    // The upper bound is exclusive: 0x7B is F12, and 0x7C is refused.
    if (virtual_key >= kVkF1 && virtual_key < kVkF1 + 12) {
        *keycode = SDLK_F1 + SDL_Keycode(virtual_key - kVkF1);
        *scancode = SDL_Scancode(SDL_SCANCODE_F1 + (virtual_key - kVkF1));
        return true;
    }
    return false;
}

// Alpha makes no difference to the number: both 32-bit layouts answer 22.
uint32_t ToDeviceFormat(uint32_t sdl_format) {
    switch (sdl_format) {
    case SDL_PIXELFORMAT_RGB888:
    case SDL_PIXELFORMAT_ARGB8888:
        return 22;
    case SDL_PIXELFORMAT_RGB565:
        return 23;
    default:
        return 0;
    }
}

// Events take one path whether real or injected: they wait in SDL's queue until PumpEvents takes
// them, shows them to the observer and hands them to Translate, which finds the window record and
// calls the core. An object of this class exists only while SDL's video system is started, since
// MakeSdlBackend starts it first and the destructor stops it.
class SdlBackend final : public Backend {
public:
    // Balances the SDL_InitSubSystem call in MakeSdlBackend; other SDL subsystems keep running.
    ~SdlBackend() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

    WindowBackend Kind() const override { return WindowBackend::kSdl; }

    bool CreateNative(WindowRecord* window) override {
        // The GL attributes must be set before SDL_CreateWindow, because SDL chooses the window's
        // pixel format from them. Later changes would not alter a window already made.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        // The window's own framebuffer asks for no depth or stencil bits.
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
        uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
        // Popup wins when both style bits are set; with neither bit the window has a frame but a
        // fixed size.
        if (window->style & kWsPopup)
            flags |= SDL_WINDOW_BORDERLESS;
        else if (window->style & kWsThickFrame)
            flags |= SDL_WINDOW_RESIZABLE;
        std::string title = SjisToUtf8(window->title.c_str());
        // Uses the shown size, not the client size: a 1600 x 1200 client fitted down to 1200 x 900
        // gets a 1200 x 900 SDL window.
        SDL_Window* native = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                              window->shown_width, window->shown_height, flags);
        if (!native) {
            std::string line = std::string("window: ") + SDL_GetError() + "\n";
            DebugOutput(line.c_str());
            return false;
        }
        window->native = native;
        return true;
    }

    void DestroyNative(WindowRecord* window) override {
        if (window->native)
            SDL_DestroyWindow(static_cast<SDL_Window*>(window->native));
        // Clearing the handle makes a repeated call harmless.
        window->native = nullptr;
    }

    void ClientOrigin(WindowRecord* window, int32_t* x, int32_t* y) override {
        int wx = 0, wy = 0;
        SDL_GetWindowPosition(static_cast<SDL_Window*>(window->native), &wx, &wy);
        *x = wx;
        *y = wy;
    }

    void ShowPointer(bool show) override { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

    void ShowNative(WindowRecord* window, bool visible) override {
        auto* native = static_cast<SDL_Window*>(window->native);
        if (visible)
            SDL_ShowWindow(native);
        else
            SDL_HideWindow(native);
    }

    void PumpEvents() override {
        SDL_Event event;
        // Drains the whole queue. The observer is looked up again for each event, so a change made
        // during the loop holds from the next event, and it also sees events that Translate
        // ignores.
        while (SDL_PollEvent(&event)) {
            void* user = nullptr;
            if (WindowEventObserver observer = Observer(&user))
                observer(&event, user);
            Translate(event);
        }
    }

    // Only queues the event; the core hears of it at the next PumpEvents. SDL copies the event, so
    // the local variable may go out of scope.
    bool Inject(WindowRecord* window, const WindowEvent& injected) override {
        SDL_Event event;
        std::memset(&event, 0, sizeof event);
        // A null window gives id 0, which Target later resolves to the first live window.
        uint32_t id = window ? SDL_GetWindowID(static_cast<SDL_Window*>(window->native)) : 0;
        switch (injected.kind) {
        case WindowEvent::kQuit:
            event.type = SDL_QUIT;
            break;
        case WindowEvent::kClose:
        case WindowEvent::kExpose:
            event.type = SDL_WINDOWEVENT;
            event.window.windowID = id;
            event.window.event =
                injected.kind == WindowEvent::kClose ? SDL_WINDOWEVENT_CLOSE : SDL_WINDOWEVENT_EXPOSED;
            break;
        case WindowEvent::kFocusGained:
        case WindowEvent::kFocusLost:
            event.type = SDL_WINDOWEVENT;
            event.window.windowID = id;
            event.window.event = injected.kind == WindowEvent::kFocusGained ? SDL_WINDOWEVENT_FOCUS_GAINED
                                                                            : SDL_WINDOWEVENT_FOCUS_LOST;
            break;
        case WindowEvent::kKeyDown:
        case WindowEvent::kKeyUp: {
            SDL_Keycode keycode;
            SDL_Scancode scancode;
            if (!FromVirtualKey(injected.virtual_key, &keycode, &scancode))
                return false;
            bool down = injected.kind == WindowEvent::kKeyDown;
            event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            event.key.windowID = id;
            event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
            event.key.keysym.sym = keycode;
            event.key.keysym.scancode = scancode;
            // The left Alt bit is enough for Translate's KMOD_ALT test to see Alt as held.
            event.key.keysym.mod = injected.alt ? KMOD_LALT : KMOD_NONE;
            break;
        }
        }
        // SDL answers 1 when the event was queued, 0 when an event filter dropped it and a
        // negative number on error, so both failures answer false.
        return SDL_PushEvent(&event) == 1;
    }

    // The driver name is null while no video driver is running, which counts as no real display.
    bool OnRealDisplay() const override {
        const char* driver = SDL_GetCurrentVideoDriver();
        return driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
    }

    bool ShowDialog(const std::string& text, const std::string& caption, uint32_t type) override {
        if (!OnRealDisplay())
            return false;
        uint32_t flags = (type & kMbIconError) ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
        return SDL_ShowSimpleMessageBox(flags, SjisToUtf8(caption.c_str()).c_str(),
                                        SjisToUtf8(text.c_str()).c_str(), nullptr) == 0;
    }

    // Display 0 is the primary one. A failed count is negative, so the loop does not run and the
    // list is empty; a mode that cannot be read is skipped without ending the listing.
    std::vector<DisplayMode> Modes() override {
        std::vector<DisplayMode> modes;
        int count = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode mode;
            if (SDL_GetDisplayMode(0, i, &mode) != 0 || mode.w <= 0 || mode.h <= 0)
                continue;
            modes.push_back(DisplayMode{uint32_t(mode.w), uint32_t(mode.h), uint32_t(mode.refresh_rate),
                                        ToDeviceFormat(mode.format)});
        }
        return modes;
    }

    // SDL's usable bounds leave out areas the desktop reserves, such as task bars. On failure the
    // outputs are untouched.
    bool DesktopArea(uint32_t* width, uint32_t* height) override {
        SDL_Rect area;
        if (SDL_GetDisplayUsableBounds(0, &area) != 0 || area.w <= 0 || area.h <= 0)
            return false;
        *width = uint32_t(area.w);
        *height = uint32_t(area.h);
        return true;
    }

private:
    // Id 0 means the event names no window, so the first live one receives it. A nonzero id that
    // SDL or the core no longer knows, as when an event outlives its window, gives null and the
    // event is dropped.
    static WindowRecord* Target(uint32_t window_id) {
        if (window_id == 0)
            return AnyWindow();
        SDL_Window* native = SDL_GetWindowFromID(window_id);
        return native ? FindByNative(native) : nullptr;
    }

    static void Translate(const SDL_Event& event) {
        switch (event.type) {
        case SDL_QUIT:
            OnQuitRequest();
            break;
        case SDL_WINDOWEVENT: {
            WindowRecord* window = Target(event.window.windowID);
            if (!window)
                break;
            switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                OnCloseRequest(window);
                break;
            case SDL_WINDOWEVENT_EXPOSED:
                OnExpose(window);
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
            case SDL_WINDOWEVENT_FOCUS_LOST:
                OnFocus(window, event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED);
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED: {
                // A window shown at its client size follows the display's size; a scaled one
                // keeps its client size (the back buffer's) and only shows at the new size.
                bool scaled = window->shown_width != window->width || window->shown_height != window->height;
                // The scaled test has to come before these writes, as they replace the size it
                // compares. An unscaled 800 x 600 window resized to 1024 x 768 changes both sizes;
                // a 1920 x 1080 client shown at 1280 x 720 and resized to 960 x 540 changes only
                // the shown one.
                window->shown_width = event.window.data1;
                window->shown_height = event.window.data2;
                if (!scaled) {
                    window->width = event.window.data1;
                    window->height = event.window.data2;
                }
                break;
            }
            default:
                break;
            }
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            uint32_t virtual_key = ToVirtualKey(event.key.keysym.sym);
            WindowRecord* window = Target(event.key.windowID);
            if (!virtual_key || !window)
                break;
            bool down = event.type == SDL_KEYDOWN;
            // Pressing Alt itself counts as Alt held even if the modifier bits do not show it yet.
            // Its release counts only when the bits still report an Alt key, for example the other
            // one.
            bool alt = (event.key.keysym.mod & KMOD_ALT) != 0 || (virtual_key == kVkMenu && down);
            OnKey(window, virtual_key, alt, down);
            break;
        }
        default:
            break;
        }
    }
};

} // namespace

std::unique_ptr<Backend> MakeSdlBackend() {
    // The hint must precede the video start, where SDL reads it; it makes the X11 driver create
    // contexts through EGL instead of GLX.
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    // On failure no backend object is made, so its destructor cannot stop a video system that
    // never started.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return nullptr;
    return std::make_unique<SdlBackend>();
}

} // namespace window_detail
} // namespace plat
