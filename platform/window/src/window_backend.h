// Internal: what the window core asks of a backend, and what a backend tells the core.
#pragma once

#include "platform/window.h"

#include <memory>
#include <string>

namespace plat {
namespace window_detail {

struct WindowRecord {
    uint32_t magic;
    std::string class_name;
    std::string title;
    WindowProc proc;
    uint32_t style;
    uint32_t ex_style;
    int width; // the client size as asked
    int height;
    int shown_width; // the size on the display (less than the client size when scaled to fit)
    int shown_height;
    bool visible;
    bool needs_paint;
    bool destroying;
    void* native; // the backend's own handle
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual WindowBackend Kind() const = 0;
    // Makes the native window of `window` (hidden); false when it cannot.
    virtual bool CreateNative(WindowRecord* window) = 0;
    virtual void DestroyNative(WindowRecord* window) = 0;
    virtual void ShowNative(WindowRecord* window, bool visible) = 0;
    // Turns waiting display events into core calls (below).
    virtual void PumpEvents() = 0;
    virtual bool Inject(WindowRecord* window, const WindowEvent& event) = 0;
    // Shows a dialog when the backend has a display for it; answers whether it did.
    virtual bool ShowDialog(const std::string& text, const std::string& caption, uint32_t type) = 0;
    virtual std::vector<DisplayMode> Modes() = 0;
    // The usable area of the primary display; false when there is none.
    virtual bool DesktopArea(uint32_t* width, uint32_t* height) = 0;
    // True when windows appear on a display a person sees (not headless, offscreen or dummy).
    virtual bool OnRealDisplay() const = 0;
    // The client area's top-left corner on the screen.
    virtual void ClientOrigin(WindowRecord* window, int32_t* x, int32_t* y) = 0;
    virtual void ShowPointer(bool show) = 0;
};

std::unique_ptr<Backend> MakeHeadlessBackend();
// Null when SDL's video system cannot start.
std::unique_ptr<Backend> MakeSdlBackend();

// Core entry points for backends (main thread).
void OnCloseRequest(WindowRecord* window);
void OnQuitRequest();
void OnExpose(WindowRecord* window);
void OnFocus(WindowRecord* window, bool gained);
void OnKey(WindowRecord* window, uint32_t virtual_key, bool alt, bool down);
// The live window whose native handle is `native`, or null.
WindowRecord* FindByNative(const void* native);
// The first live window, or null.
WindowRecord* AnyWindow();
WindowEventObserver Observer(void** user);

} // namespace window_detail
} // namespace plat
