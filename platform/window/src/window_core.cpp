// The backend-independent part of the window layer: classes, window records, the queue.
#include "window_backend.h"

#include "platform/os.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace plat {
namespace window_detail {
namespace {

// Stamped into a record at creation and zeroed just before its delete. Live accepts a handle only
// when the record is still listed and carries this value.
constexpr uint32_t kLiveMagic = 0x574E4457; // "WDNW"

struct ClassRecord {
    WindowProc proc;
    void* instance;
};

// Everything the window functions share, reached through S(). queue_lock covers the queue,
// quit_pending and quit_code.
struct State {
    WindowBackend wanted = WindowBackend::kAuto;
    // Null until EnsureBackend first runs and again after ShutdownWindowSystem. SetWindowBackend
    // can change the choice only while it is null.
    std::unique_ptr<Backend> backend;
    std::map<std::string, ClassRecord> classes;
    // Owns its records through raw pointers: CreateWindowEx allocates them and DestroyWindow
    // erases and deletes them.
    std::vector<WindowRecord*> windows; // creation order

    std::mutex queue_lock;
    std::deque<Message> queue;
    // A flag instead of a queue entry, so that the quit comes after posted messages whatever the
    // order of the calls.
    bool quit_pending = false;
    int quit_code = 0;

    MessageBoxHook box_hook = nullptr;
    void* box_user = nullptr;
    WindowEventObserver observer = nullptr;
    void* observer_user = nullptr;

    // Tells a replaced but empty mode list from no replacement at all.
    bool modes_set = false;
    std::vector<DisplayMode> modes;

    uint32_t desktop_width = 0; // SetDesktopArea's; 0 x 0 for the backend's own
    uint32_t desktop_height = 0;

    WindowRecord* focus = nullptr; // the window holding the input focus
    bool pointer_shown = true;
};

State& S() {
    // Since it is not deleted, static destructors that run at exit can still reach it.
    static State* state = new State; // lives to the end of the process
    return *state;
}

Backend* EnsureBackend() {
    State& s = S();
    if (s.backend)
        return s.backend.get();
    WindowBackend wanted = s.wanted;
    if (wanted == WindowBackend::kAuto) {
        // Read only for kAuto, so an explicit SetWindowBackend choice wins over the environment.
        const char* forced = std::getenv("VELOTREK_WINDOW");
        if (forced && std::strcmp(forced, "headless") == 0)
            wanted = WindowBackend::kHeadless;
    }
    if (wanted != WindowBackend::kHeadless)
        s.backend = MakeSdlBackend();
    // Reached for a headless choice and also when the SDL backend gives null, so a request for SDL
    // can end up headless. ActiveWindowBackend tells which one runs.
    if (!s.backend)
        s.backend = MakeHeadlessBackend();
    return s.backend.get();
}

// Turns a handle into its record, or null for one that is not listed. The handle is compared as an
// address before anything is read through it, so a stale pointer is not followed.
WindowRecord* Live(Window* window) {
    if (!window)
        return nullptr;
    auto& list = S().windows;
    auto it = std::find(list.begin(), list.end(), reinterpret_cast<WindowRecord*>(window));
    if (it == list.end() || (*it)->magic != kLiveMagic)
        return nullptr;
    return *it;
}

Window* Handle(WindowRecord* record) {
    return reinterpret_cast<Window*>(record);
}

// Takes queue_lock itself, so a caller must not hold it: the mutex is not recursive.
void Post(WindowRecord* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.queue_lock);
    s.queue.push_back(Message{Handle(window), message, wparam, lparam});
}

// Both ends are inclusive, and 0 with 0 means no filter.
bool InRange(uint32_t message, uint32_t min_message, uint32_t max_message) {
    if (min_message == 0 && max_message == 0)
        return true;
    return message >= min_message && message <= max_message;
}

} // namespace

void OnCloseRequest(WindowRecord* window) {
    if (window)
        Post(window, kWmClose, 0, 0);
}

// Asks each window to close instead of posting kWmQuit, which comes from PostQuitMessage. With no
// windows, nothing is queued.
void OnQuitRequest() {
    for (WindowRecord* window : S().windows)
        Post(window, kWmClose, 0, 0);
}

// Sets a flag rather than queueing, so several exposes before a repaint merge into one kWmPaint.
void OnExpose(WindowRecord* window) {
    if (window)
        window->needs_paint = true;
}

void OnFocus(WindowRecord* window, bool gained) {
    State& s = S();
    // A loss counts only if that window still holds the focus. If B's gain is reported before A's
    // loss, the focus stays with B.
    if (gained)
        s.focus = window;
    else if (s.focus == window)
        s.focus = nullptr;
}

void OnKey(WindowRecord* window, uint32_t virtual_key, bool alt, bool down) {
    if (!window)
        return;
    uint32_t message = alt ? (down ? kWmSysKeyDown : kWmSysKeyUp) : (down ? kWmKeyDown : kWmKeyUp);
    // The low 16 bits carry a repeat count of 1. Releasing a key without Alt therefore gives
    // 0xC0000001 once the two top flags are added.
    intptr_t lparam = 1 | (alt ? kKeyAltDown : 0);
    if (!down)
        lparam |= intptr_t(3) << 30; // previous state down, transition up
    Post(window, message, virtual_key, lparam);
}

// Passes over windows in destruction, so an event that arrives while kWmDestroy is being handled
// finds no record.
WindowRecord* FindByNative(const void* native) {
    for (WindowRecord* window : S().windows)
        if (window->native == native && !window->destroying)
            return window;
    return nullptr;
}

WindowRecord* AnyWindow() {
    for (WindowRecord* window : S().windows)
        if (!window->destroying)
            return window;
    return nullptr;
}

// Writes through user unconditionally, so it must not be null.
WindowEventObserver Observer(void** user) {
    *user = S().observer_user;
    return S().observer;
}

} // namespace window_detail

using namespace window_detail;

bool SetWindowBackend(WindowBackend backend) {
    State& s = S();
    if (s.backend)
        return false;
    s.wanted = backend;
    return true;
}

// Starts the backend if none runs yet, after which SetWindowBackend answers false until shutdown.
WindowBackend ActiveWindowBackend() {
    return EnsureBackend()->Kind();
}

bool WindowsOnRealDisplay() {
    return EnsureBackend()->OnRealDisplay();
}

void ShutdownWindowSystem() {
    State& s = S();
    // Windows go first, newest to oldest, because DestroyWindow still needs the backend and calls
    // each procedure. The list is read again each turn, as a procedure may destroy other windows
    // too.
    while (!s.windows.empty())
        DestroyWindow(Handle(s.windows.back()));
    s.classes.clear();
    {
        std::lock_guard<std::mutex> lock(s.queue_lock);
        s.queue.clear();
        s.quit_pending = false;
        s.quit_code = 0;
    }
    s.box_hook = nullptr;
    s.box_user = nullptr;
    s.observer = nullptr;
    s.observer_user = nullptr;
    s.modes_set = false;
    s.modes.clear();
    s.desktop_width = 0;
    s.desktop_height = 0;
    s.backend.reset();
    s.wanted = WindowBackend::kAuto;
}

bool RegisterWindowClass(const WindowClass* window_class) {
    if (!window_class || !window_class->name || !window_class->proc)
        return false;
    State& s = S();
    if (s.classes.count(window_class->name))
        return false;
    s.classes[window_class->name] = ClassRecord{window_class->proc, window_class->instance};
    return true;
}

// Refused while a window of the class exists. The second argument is ignored.
bool UnregisterWindowClass(const char* name, void*) {
    if (!name)
        return false;
    State& s = S();
    auto it = s.classes.find(name);
    if (it == s.classes.end())
        return false;
    for (WindowRecord* window : s.windows)
        if (window->class_name == name)
            return false;
    s.classes.erase(it);
    return true;
}

// Leaves the rectangle as it is: sizes here are client sizes, with no frame added.
bool AdjustWindowRect(Rect* rect, uint32_t, bool) {
    return rect != nullptr;
}

// Shown size: the client size, scaled down with its aspect kept when it exceeds the desktop area.
static void FitToDesktop(WindowRecord* record) {
    // These values stand when the area is unknown or the window fits, an exact match included.
    record->shown_width = record->width;
    record->shown_height = record->height;
    uint32_t area_width = 0, area_height = 0;
    if (!GetDesktopArea(&area_width, &area_height))
        return;
    if (uint32_t(record->width) <= area_width && uint32_t(record->height) <= area_height)
        return;
    // The smaller ratio makes both sides fit. For 1080 x 1920 on a 1920 x 1080 area the ratios are
    // 1.78 and 0.5625, so the window is shown at 607 x 1080, the 607.5 being cut down.
    double scale = std::min(double(area_width) / record->width, double(area_height) / record->height);
    // Keeps a very thin window at one pixel: 10000 x 1 on 1000 x 1000 scales by 0.1, and its
    // height would otherwise become 0.
    record->shown_width = std::max(1, int(record->width * scale));
    record->shown_height = std::max(1, int(record->height * scale));
}

// Position, parent and the last three arguments are ignored. The procedure gets kWmCreate before
// this returns, on the caller's thread and not through the queue.
Window* CreateWindowEx(uint32_t ex_style, const char* class_name, const char* title, uint32_t style, int, int,
                       int width, int height, Window*, void*, void*, void*) {
    if (!class_name)
        return nullptr;
    State& s = S();
    auto it = s.classes.find(class_name);
    if (it == s.classes.end())
        return nullptr;
    Backend* backend = EnsureBackend();
    auto* record = new WindowRecord{};
    record->magic = kLiveMagic;
    record->class_name = class_name;
    record->title = title ? title : "";
    record->proc = it->second.proc;
    record->style = style;
    record->ex_style = ex_style;
    // Each side falls back on its own, so a default width can go with a given height. Both are
    // positive from here on, which FitToDesktop's casts and divisions rely on.
    record->width = (width == kCwUseDefault || width <= 0) ? 640 : width;
    record->height = (height == kCwUseDefault || height <= 0) ? 480 : height;
    FitToDesktop(record);
    // On failure the record is not listed yet and its procedure has seen no message, so a plain
    // delete is enough.
    if (!backend->CreateNative(record)) {
        delete record;
        return nullptr;
    }
    // Must come before kWmCreate, since functions called by the procedure look the handle up in
    // this list.
    s.windows.push_back(record);
    Window* handle = Handle(record);
    // An answer of -1 refuses the window. It is then destroyed the normal way, so the procedure
    // still sees kWmDestroy.
    if (record->proc(handle, kWmCreate, 0, 0) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    return handle;
}

bool DestroyWindow(Window* window) {
    WindowRecord* record = Live(window);
    if (!record || record->destroying)
        return false;
    State& s = S();
    // Set before the procedure runs, so that a nested DestroyWindow from its kWmDestroy handling
    // answers false instead of recursing.
    record->destroying = true;
    // The record is still listed and its native window still exists here, so the procedure can go
    // on using the handle.
    record->proc(window, kWmDestroy, 0, 0);
    s.backend->DestroyNative(record);
    if (s.focus == record)
        s.focus = nullptr;
    // Searched for only now, because the procedure may have changed the list.
    s.windows.erase(std::find(s.windows.begin(), s.windows.end(), record));
    {
        // Drops what is still queued for the window, so that PeekMessage hands out no message for
        // a deleted record.
        std::lock_guard<std::mutex> lock(s.queue_lock);
        s.queue.erase(std::remove_if(s.queue.begin(), s.queue.end(),
                                     [window](const Message& m) { return m.window == window; }),
                      s.queue.end());
    }
    record->magic = 0;
    delete record;
    return true;
}

bool IsWindow(Window* window) {
    return Live(window) != nullptr;
}

// Answers whether the window was visible before, not whether the call worked: the first show of a
// hidden window gives false. Every command but kSwHide shows it.
bool ShowWindow(Window* window, int command) {
    WindowRecord* record = Live(window);
    if (!record)
        return false;
    bool was_visible = record->visible;
    bool visible = command != kSwHide;
    if (visible != record->visible) {
        record->visible = visible;
        S().backend->ShowNative(record, visible);
        if (visible)
            record->needs_paint = true;
        // Showing takes the focus from whichever window had it; hiding gives it up only if this
        // window holds it.
        OnFocus(record, visible);
    }
    return was_visible;
}

bool GetWindowClientOrigin(Window* window, int32_t* x, int32_t* y) {
    WindowRecord* record = Live(window);
    if (!record)
        return false;
    int32_t ox = 0, oy = 0;
    S().backend->ClientOrigin(record, &ox, &oy);
    if (x)
        *x = ox;
    if (y)
        *y = oy;
    return true;
}

bool IsForegroundWindow(Window* window) {
    WindowRecord* record = Live(window);
    return record != nullptr && S().focus == record;
}

// Keeps a flag, not a count: one call with true undoes several with false. The answer is the
// earlier state.
bool ShowPointer(bool show) {
    State& s = S();
    bool was = s.pointer_shown;
    s.pointer_shown = show;
    EnsureBackend()->ShowPointer(show);
    return was;
}

bool IsPointerShown() {
    return S().pointer_shown;
}

bool UpdateWindow(Window* window) {
    WindowRecord* record = Live(window);
    if (!record)
        return false;
    // Calls the procedure directly, past the queue. needs_paint stays set unless the procedure
    // calls BeginPaint.
    if (record->needs_paint && record->visible)
        record->proc(window, kWmPaint, 0, 0);
    return true;
}

bool IsWindowVisible(Window* window) {
    WindowRecord* record = Live(window);
    return record && record->visible;
}

// Gives the client size even when the window is shown scaled down; GetWindowShownSize gives the
// other.
bool GetClientRect(Window* window, Rect* rect) {
    WindowRecord* record = Live(window);
    if (!record || !rect)
        return false;
    *rect = Rect{0, 0, record->width, record->height};
    return true;
}

uint32_t GetWindowStyle(Window* window) {
    WindowRecord* record = Live(window);
    return record ? record->style : 0;
}

// The pointer leads into the record, so it is valid no longer than the window.
const char* GetWindowTitle(Window* window) {
    WindowRecord* record = Live(window);
    return record ? record->title.c_str() : "";
}

void* GetNativeWindow(Window* window) {
    WindowRecord* record = Live(window);
    return record && S().backend->Kind() == WindowBackend::kSdl ? record->native : nullptr;
}

intptr_t SendMessage(Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    WindowRecord* record = Live(window);
    if (!record)
        return 0;
    return record->proc(window, message, wparam, lparam);
}

// A null window is accepted and queued, but DispatchMessage passes such a message to no procedure.
bool PostMessage(Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.queue_lock);
    if (window) {
        // Checked under the queue lock only; a window destroyed meanwhile drops its messages.
        bool alive = false;
        for (WindowRecord* record : s.windows)
            if (Handle(record) == window)
                alive = true;
        if (!alive)
            return false;
    }
    s.queue.push_back(Message{window, message, wparam, lparam});
    return true;
}

void PostQuitMessage(int exit_code) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.queue_lock);
    s.quit_pending = true;
    s.quit_code = exit_code;
}

// Looks in a fixed order: posted messages, then the quit, then paints. Passing no kPmRemove leaves
// the message in place.
bool PeekMessage(Message* message, Window* window, uint32_t min_message, uint32_t max_message,
                 uint32_t remove) {
    if (!message)
        return false;
    State& s = S();
    // Runs before queue_lock is taken, because event callbacks such as OnKey take that lock in
    // Post.
    EnsureBackend()->PumpEvents();
    {
        std::lock_guard<std::mutex> lock(s.queue_lock);
        for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
            if (window && it->window != window)
                continue;
            if (!InRange(it->message, min_message, max_message))
                continue;
            *message = *it;
            if (remove & kPmRemove)
                s.queue.erase(it);
            return true;
        }
        // The window filter is not applied to the quit, only the message range.
        if (s.quit_pending && InRange(kWmQuit, min_message, max_message)) {
            *message = Message{nullptr, kWmQuit, uintptr_t(s.quit_code), 0};
            if (remove & kPmRemove)
                s.quit_pending = false;
            return true;
        }
    }
    // Made up from needs_paint on the spot, oldest window first. kPmRemove does not consume it:
    // the same paint comes back on each call until BeginPaint clears the flag.
    if (InRange(kWmPaint, min_message, max_message)) {
        for (WindowRecord* record : s.windows) {
            if (window && Handle(record) != window)
                continue;
            if (record->needs_paint && record->visible && !record->destroying) {
                *message = Message{Handle(record), kWmPaint, 0, 0};
                return true;
            }
        }
    }
    return false;
}

bool TranslateMessage(const Message* message) {
    return message != nullptr;
}

intptr_t DispatchMessage(const Message* message) {
    if (!message || !message->window)
        return 0;
    return SendMessage(message->window, message->message, message->wparam, message->lparam);
}

intptr_t DefWindowProc(Window* window, uint32_t message, uintptr_t, intptr_t) {
    switch (message) {
    case kWmClose:
        DestroyWindow(window);
        return 0;
    case kWmPaint:
        // Without this a procedure that leaves painting to the default would get kWmPaint again
        // and again.
        BeginPaint(window);
        EndPaint(window);
        return 0;
    default:
        return 0;
    }
}

void BeginPaint(Window* window) {
    if (WindowRecord* record = Live(window))
        record->needs_paint = false;
}

void EndPaint(Window*) {}

uint32_t MessageBox(Window* window, const char* text, const char* caption, uint32_t type) {
    // Null texts become empty ones, as building a std::string from a null pointer is undefined.
    std::string line = std::string(caption ? caption : "") + ": " + (text ? text : "") + "\n";
    DebugOutput(line.c_str());
    State& s = S();
    // A hook takes the place of the dialog. The answer is kIdOk on both paths, whatever buttons
    // the type asks for.
    if (s.box_hook) {
        s.box_hook(window, text ? text : "", caption ? caption : "", type, s.box_user);
        return kIdOk;
    }
    EnsureBackend()->ShowDialog(text ? text : "", caption ? caption : "", type);
    return kIdOk;
}

void SetMessageBoxHook(MessageBoxHook hook, void* user) {
    S().box_hook = hook;
    S().box_user = user;
}

bool InjectWindowEvent(Window* window, const WindowEvent& event) {
    WindowRecord* record = Live(window);
    // Quit is the one event that needs no window; the backend then gets a null record.
    if (!record && event.kind != WindowEvent::kQuit)
        return false;
    return EnsureBackend()->Inject(record, event);
}

void SetWindowEventObserver(WindowEventObserver observer, void* user) {
    S().observer = observer;
    S().observer_user = user;
}

bool GetWindowShownSize(Window* window, int32_t* width, int32_t* height) {
    WindowRecord* record = Live(window);
    if (!record)
        return false;
    if (width)
        *width = record->shown_width;
    if (height)
        *height = record->shown_height;
    return true;
}

bool GetDesktopArea(uint32_t* width, uint32_t* height) {
    State& s = S();
    uint32_t w = s.desktop_width, h = s.desktop_height;
    // If either side is 0, the backend is asked for both. On failure the caller's values stay
    // untouched.
    if ((w == 0 || h == 0) && !EnsureBackend()->DesktopArea(&w, &h))
        return false;
    if (width)
        *width = w;
    if (height)
        *height = h;
    return true;
}

// Affects windows created later; existing ones keep their shown size, as FitToDesktop runs only at
// creation.
void SetDesktopArea(uint32_t width, uint32_t height) {
    State& s = S();
    s.desktop_width = width;
    s.desktop_height = height;
}

std::vector<DisplayMode> GetDisplayModes() {
    State& s = S();
    if (s.modes_set)
        return s.modes;
    return EnsureBackend()->Modes();
}

void SetDisplayModes(const DisplayMode* modes, uint32_t count) {
    State& s = S();
    // Null with a count of 0 returns to the backend's modes. A non-null pointer with 0 sets an
    // empty list instead.
    if (!modes && count == 0) {
        s.modes_set = false;
        s.modes.clear();
        return;
    }
    s.modes_set = true;
    s.modes.assign(modes, modes + (modes ? count : 0));
}

} // namespace plat
