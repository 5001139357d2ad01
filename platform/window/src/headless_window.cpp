// Headless window backend: windows are records only; display events come from injection.
#include "window_backend.h"

namespace plat {
namespace window_detail {
namespace {

// Keeps no state and makes no native objects: creation succeeds without touching the record, so
// its native handle stays as the core left it. Inject is the one source of events, and it calls
// the core's On functions directly rather than waiting for PumpEvents, so the event observer is
// bypassed.
class HeadlessBackend final : public Backend {
public:
    WindowBackend Kind() const override { return WindowBackend::kHeadless; }
    bool CreateNative(WindowRecord*) override { return true; }
    void DestroyNative(WindowRecord*) override {}
    void ShowNative(WindowRecord*, bool) override {}
    void ClientOrigin(WindowRecord*, int32_t* x, int32_t* y) override {
        *x = 0;
        *y = 0;
    }
    void ShowPointer(bool) override {}
    void PumpEvents() override {}

    bool Inject(WindowRecord* window, const WindowEvent& event) override {
        switch (event.kind) {
        case WindowEvent::kClose:
            OnCloseRequest(window);
            return true;
        case WindowEvent::kQuit:
            OnQuitRequest();
            return true;
        case WindowEvent::kExpose:
            OnExpose(window);
            return true;
        case WindowEvent::kFocusGained:
        case WindowEvent::kFocusLost:
            OnFocus(window, event.kind == WindowEvent::kFocusGained);
            return true;
        case WindowEvent::kKeyDown:
        case WindowEvent::kKeyUp:
            // Accepts codes 1 to 0xFE without consulting a key table, so 0x7C passes here although
            // the SDL backend has no translation for it and refuses it.
            if (event.virtual_key == 0 || event.virtual_key > 0xFE)
                return false;
            OnKey(window, event.virtual_key, event.alt, event.kind == WindowEvent::kKeyDown);
            return true;
        }
        return false;
    }

    // False tells the caller that no dialog appeared.
    bool ShowDialog(const std::string&, const std::string&, uint32_t) override { return false; }
    bool OnRealDisplay() const override { return false; }

    std::vector<DisplayMode> Modes() override { return {DisplayMode{1920, 1080, 60, 22}}; }
    // The outputs stay unwritten, so a caller must check the result before reading them.
    bool DesktopArea(uint32_t*, uint32_t*) override { return false; }
};

} // namespace

std::unique_ptr<Backend> MakeHeadlessBackend() {
    return std::make_unique<HeadlessBackend>();
}

} // namespace window_detail
} // namespace plat
