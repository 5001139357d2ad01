// The rendering library's application class.
#include "zerith/ze_app.h"

#include "oxmere/ox_heap.h"
#include "platform/window.h"

#include <cstring>

namespace {

// Windows sets bit 29 of a key message's lparam while Alt is down.
constexpr uint32_t kAltHeld = 1u << 29;

// Cuts the fraction off instead of rounding: 0.1 becomes 25.5 and then 25, 1.0 becomes 255. The
// component has to lie between 0 and 1.
uint8_t ToByte(float component) {
    return uint8_t(int32_t(component * 255.0f));
}

} // namespace

ZerithApplication::ZerithApplication(const char* title, uint32_t window_width, uint32_t window_height,
                                     uint32_t screen_width, uint32_t screen_height, uint32_t refresh_rate,
                                     int argument_count, char** arguments, uint32_t window_style)
    : OxmereApplication(title, window_width, window_height, screen_width, screen_height, refresh_rate,
                        argument_count, arguments, window_style),
      m_uWorkAreaSize(0), m_pWorkArea(nullptr), m_Config{}, m_ClearColor{0.0f, 0.0f, 0.0f, 0.0f},
      m_iReserved(0), m_bAltEnter(0), m_bWindowed(1) {
    // The constructor only fills in the configuration; the library itself starts in Initialize.
    m_Config.frame_rate = 59.94f;
    m_Config.info_value = 1;
    m_Config.display_width = m_uWindowWidth;
    m_Config.display_height = m_uWindowHeight;
    m_Config.second_width = 640;
    m_Config.second_height = 480;
    m_Config.published_40 = 0;
    m_Config.window_mode = 1;
    m_Config.reserved_48 = 0;
    m_Config.region_a_size = 0;
    m_Config.object_heap_size = 1048576;
    m_Config.texture_heap_size = 16777216;
    m_Config.texture_value = 4096;
    m_Config.entry_work_size = 1048576;
    m_Config.region_f_size = 2097152;
    m_Config.graphics_heap_size = 1048576;
    m_Config.debug_char_capacity = 1024;
    m_Config.debug_format_size = 256;
}

ZerithApplication::~ZerithApplication() {
    if (m_pWorkArea) {
        // Finalize did not run: the library still lives in the work area.
        ZeShutdown();
        OxHeapFree(m_pWorkArea);
        m_pWorkArea = nullptr;
    }
}

int32_t ZerithApplication::Initialize() {
    const int32_t result = OxmereApplication::Initialize();
    // The size is worked out from the same configuration that ZeInit gets, so the configuration
    // must not change between the two calls.
    m_uWorkAreaSize = ZeGetWorkAreaSize(&m_Config);
    m_pWorkArea = OxHeapAllocAligned(m_uWorkAreaSize, 64);
    if (!m_pWorkArea) {
        return OX_APP_E_FAIL;
    }
    if (ZeInit(m_hReservedA, m_hWnd, m_hReservedB, &m_Config, m_pWorkArea) != 1) {
        return OX_APP_E_FAIL;
    }
    m_ClearColor = ZeColor{0.1f, 0.1f, 0.3f, 1.0f};
    ZeSetClearColor(&m_ClearColor);
    return result;
}

int32_t ZerithApplication::Update() {
    // The key handler only sets the flag and the switch happens here, outside message handling;
    // several presses before one update count as one.
    if (m_bAltEnter) {
        m_bWindowed = m_bWindowed ? 0 : 1;
        ZeToggleWindowMode();
        m_bAltEnter = 0;
    }
    return OxmereApplication::Update();
}

// The library goes down before its memory is freed, and the base class comes last. The cleared
// pointer keeps the destructor from shutting the library down a second time.
int32_t ZerithApplication::Finalize() {
    ZeShutdown();
    if (m_pWorkArea) {
        OxHeapFree(m_pWorkArea);
        m_pWorkArea = nullptr;
    }
    return OxmereApplication::Finalize();
}

int32_t ZerithApplication::BeginFrame() {
    const int32_t result = OxmereApplication::BeginFrame();
    ZeBeginFrame();
    return result;
}

// Closes in the reverse order of BeginFrame, so the library's frame lies inside the base class's
// frame.
int32_t ZerithApplication::EndFrame() {
    ZeEndFrame();
    return OxmereApplication::EndFrame();
}

int32_t ZerithApplication::CreateAppWindow(void* instance) {
    if (!m_bWindowed) {
        // The style has to be in place before the base class creates the window.
        m_uWindowStyle = plat::kWsPopup;
    }
    const int32_t result = OxmereApplication::CreateAppWindow(instance);
    if (result < 0) {
        return result;
    }
    if (!m_bWindowed) {
        FindDisplayMode(m_Config.display_width, m_Config.display_height);
    }
    if (CreateDevice() < 0) {
        return OX_APP_E_FAIL;
    }
    return result;
}

intptr_t ZerithApplication::WndProc(plat::Window* window, uint32_t message, uintptr_t wparam,
                                    intptr_t lparam) {
    // Alt+Enter is noted here and the message still goes on to the base class.
    if (message == plat::kWmSysKeyDown && wparam == plat::kVkReturn && (uint32_t(lparam) & kAltHeld)) {
        m_bAltEnter = 1;
    }
    return OxmereApplication::WndProc(window, message, wparam, lparam);
}

void ZerithApplication::GetClearColor(uint8_t* red, uint8_t* green, uint8_t* blue) {
    const ZeColor* colour = ZeGetClearColor();
    *red = ToByte(colour->r);
    *green = ToByte(colour->g);
    *blue = ToByte(colour->b);
}

int32_t ZerithApplication::SetFullScreen() {
    // Returns the former flag, 1 for windowed. CreateAppWindow reads the new value when it picks
    // the window style.
    const int32_t previous = m_bWindowed;
    m_bWindowed = 0;
    FindDisplayMode(m_Config.display_width, m_Config.display_height);
    return previous;
}

// Only stores the style; in full screen CreateAppWindow replaces it with the popup style.
uint32_t ZerithApplication::SetWindowStyle(uint32_t style) {
    const uint32_t previous = m_uWindowStyle;
    m_uWindowStyle = style;
    return previous;
}
