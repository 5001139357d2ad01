// The rendering library's application class: the application base with the library's
// configuration, its work area, its start-up and shutdown, its frame steps inside the base frame
// steps, a full-screen display mode at start when windowed use is off, the Alt+Enter request and
// the clear colour.
//
// Lifecycle: construction (defaults) -> the derived constructor fills the configuration -> Create
// (window and device) -> Initialize (library up) -> frames -> Finalize (library down, work area
// freed, base finalize). Main thread only.
#pragma once

#include "oxmere/ox_app.h"
#include "zerith/ze_math.h"
#include "zerith/ze_system.h"

#include <cstddef>
#include <cstdint>

class ZerithApplication : public OxmereApplication {
public:
    ZerithApplication(const char* title = nullptr, uint32_t window_width = 0, uint32_t window_height = 0,
                      uint32_t screen_width = 0, uint32_t screen_height = 0, uint32_t refresh_rate = 0,
                      int argument_count = 0, char** arguments = nullptr, uint32_t window_style = 0);
    ~ZerithApplication() override;

    // The base Initialize, then the work area and ZeInit; OX_APP_E_FAIL when ZeInit fails.
    int32_t Initialize() override;
    // Flips the window mode when Alt+Enter is pending, then the base Update.
    int32_t Update() override;
    // ZeShutdown, the work area freed, then the base Finalize.
    int32_t Finalize() override;
    // The base BeginFrame, then ZeBeginFrame; answers the base result.
    int32_t BeginFrame() override;
    // ZeEndFrame, then the base EndFrame; answers the base result.
    int32_t EndFrame() override;
    // Pop-up style when full screen; the base window, the display mode, then the device.
    int32_t CreateAppWindow(void* instance) override;
    // Alt+Enter (a system key-down of Return with bit 29 of lparam) sets the request.
    intptr_t WndProc(plat::Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam) override;
    // The library clear colour, each component x 255 truncated.
    void GetClearColor(uint8_t* red, uint8_t* green, uint8_t* blue) override;

    // Clears windowed, looks for a display mode of the configured size; answers the previous value.
    int32_t SetFullScreen();
    // Answers the previous style.
    uint32_t SetWindowStyle(uint32_t style);

    ZeSystemConfig* GetConfig() { return &m_Config; }
    void* GetWorkArea() const { return m_pWorkArea; }
    size_t GetWorkAreaSize() const { return m_uWorkAreaSize; }
    int32_t IsWindowed() const { return m_bWindowed; }
    int32_t IsAltEnterPending() const { return m_bAltEnter; }

    size_t m_uWorkAreaSize;
    void* m_pWorkArea;
    ZeSystemConfig m_Config;
    ZeColor m_ClearColor;
    int32_t m_iReserved;
    int32_t m_bAltEnter;
    int32_t m_bWindowed;
};
