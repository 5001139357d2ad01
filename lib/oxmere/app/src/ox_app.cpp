// The application base and the main loop.
#include "oxmere/ox_app.h"

#include "kx/kx_dynvb.h"
#include "kx/kx_state.h"
#include "oxmere/ox_debug.h"
#include "oxmere/ox_fileserver.h"
#include "oxmere/ox_heap.h"
#include "oxmere/ox_input.h"
#include "platform/os.h"
#include "zerith/ze_model_report.h"
#include "zerith/ze_scalar.h"

namespace {

// Set by the constructor, before any window exists: the create message arrives while
// CreateWindowEx is still running, and OxmereWndProc needs this pointer to pass it on.
OxmereApplicationBase* g_application = nullptr;
// Kept apart from m_iQuitRequest: a request may come at any point of a frame, while this flag
// changes only at the top of a loop iteration.
int32_t g_quit_flag = 0;

// "サンプルフレームワーク" (sample framework) in Shift_JIS.
const char kDefaultTitle[] =
    "\x83\x54\x83\x93\x83\x76\x83\x8B\x83\x74\x83\x8C\x81\x5B\x83\x80\x83\x8F\x81\x5B\x83\x4E";
const char kDescription[] = "Oxmere Application Base Sample";
const char kCreateErrorText[] = "Error initializing.  Sample will now exit.";
const char kCreateErrorCaption[] = "OxmereApplication Sample";

constexpr uint32_t kDefaultWidth = 640;
constexpr uint32_t kDefaultHeight = 480;
constexpr uint32_t kDefaultRefreshRate = 60;
// FindDisplayMode compares against this fixed rate, not m_uRefreshRate, so the rate given to the
// constructor has no part in choosing a mode.
constexpr uint32_t kModeRefreshRate = 60;
constexpr uint32_t kMultiSampleCount = 2;
// The model library takes the shader levels the device supports.
constexpr int kShaderLevelSupported = 4;
constexpr uint32_t kRenderStateMultiSampleAntialias = 161;

// Takes the pointer by reference so that the caller's field itself becomes null, which makes a
// second release of the same field do nothing.
template <typename T> void ReleaseAndClear(T*& object) {
    if (object) {
        object->Release();
        object = nullptr;
    }
}

} // namespace

OxmereApplicationBase* OxApplicationGet() {
    return g_application;
}
// Only the loop sets the flag, so it stays 0 when Initialize failed.
int32_t OxApplicationGetQuitFlag() {
    return g_quit_flag;
}

intptr_t OxmereWndProc(plat::Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (g_application) {
        return g_application->WndProc(window, message, wparam, lparam);
    }
    return plat::DefWindowProc(window, message, wparam, lparam);
}

// ---- OxmereApplicationBase -------------------------------------------------------------------

OxmereApplicationBase::OxmereApplicationBase(const char* title, uint32_t window_width, uint32_t window_height,
                                             uint32_t screen_width, uint32_t screen_height,
                                             uint32_t refresh_rate, int argument_count, char** arguments,
                                             uint32_t window_style)
    : m_pszDescription(kDescription), m_pszTitle(title ? title : kDefaultTitle),
      m_uWindowWidth(window_width ? window_width : kDefaultWidth),
      m_uWindowHeight(window_height ? window_height : kDefaultHeight),
      m_uScreenWidth(screen_width ? screen_width : kDefaultWidth),
      m_uScreenHeight(screen_height ? screen_height : kDefaultHeight),
      m_uRefreshRate(refresh_rate ? refresh_rate : kDefaultRefreshRate), m_iQuitRequest(0), m_iExitCode(0),
      m_bPump(1), m_bKeyboard(1), m_bMouse(1), m_bPad(1), m_bFileServer(1), m_bShow(1), m_bActive(1),
      m_bMultiSample(0), m_hReservedA(nullptr), m_hWnd(nullptr), m_hReservedB(nullptr), m_pGfx(nullptr),
      m_pDevice(nullptr), m_PresentParams(), m_pDynamicBuffer(nullptr), m_pExtraResource(nullptr),
      m_iArgumentCount(argument_count), m_ppArguments(arguments), m_hInstance(nullptr),
      m_uWindowStyle(window_style ? window_style : OX_APP_DEFAULT_WINDOW_STYLE) {
    // The parameters start out windowed. FindDisplayMode may turn them to full screen, but has to
    // run before CreateDevice, which reads them.
    m_PresentParams.back_buffer_count = 1;
    m_PresentParams.swap_effect = plat::kGfxSwapEffectDiscard;
    m_PresentParams.device_window = nullptr;
    m_PresentParams.windowed = 1;
    m_PresentParams.enable_auto_depth_stencil = 1;
    m_PresentParams.auto_depth_stencil_format = plat::kGfxFmtD24S8;
    // The result may be null; CreateDevice then answers a failure and FindDisplayMode leaves the
    // mode windowed.
    m_pGfx = plat::GfxCreate(plat::kGfxSdkVersion);
    g_application = this;
}

OxmereApplicationBase::~OxmereApplicationBase() {
    // After a Run, Finalize has already cleared all four fields, and this test keeps the library's
    // shutdown calls from running a second time. It matters for an application that was created
    // but never run.
    if (m_pExtraResource || m_pDynamicBuffer || m_pDevice || m_pGfx) {
        ReleaseDeviceObjects();
    }
    // Withdraws only its own registration, so a later application that has published itself stays
    // reachable.
    if (g_application == this) {
        g_application = nullptr;
    }
}

int32_t OxmereApplicationBase::Create(void* instance) {
    m_hInstance = instance;
    // The rendering library's start-up resets: its model-layer reports and its random generators.
    ZeModelReportInit();
    ZeRandReset();
    // The services come before CreateAppWindow because the window's create message runs OnCreate
    // inside that call, and OnCreate already makes the input servers.
    OxDebugInit();
    OxHeapReset();
    OxStopwatchInit1();
    if (CreateAppWindow(instance) < 0) {
        return OX_APP_E_FAIL;
    }
    return 0;
}

void OxmereApplicationBase::RequestQuit(int32_t exit_code) {
    // The first code wins: after a close message has fixed 0, a later quit message with code 2
    // still ends the loop but leaves the exit code at 0.
    if (!m_iQuitRequest) {
        m_iExitCode = exit_code;
    }
    m_iQuitRequest = 1;
}

int32_t OxmereApplicationBase::Run() {
    // Resets the loop's flag but not m_iQuitRequest, so a quit requested before Run gives a loop
    // of a single iteration.
    g_quit_flag = 0;
    if (Initialize() < 0) {
        // Written directly rather than through RequestQuit, so it replaces even a code fixed by an
        // earlier request.
        m_iExitCode = OX_APP_EXIT_FAILURE;
    } else {
        plat::Message message{};
        while (g_quit_flag == 0) {
            // Looked at before the frame, not after it: a close message pumped in iteration 10 is
            // seen at the top of iteration 11, which still runs its frame and pump before the loop
            // ends.
            if (m_iQuitRequest) {
                g_quit_flag = 1;
            }
            // An inactive application skips the whole frame, server ticks included, but goes on
            // pumping messages, so it can still be closed.
            if (m_bActive) {
                BeginFrame();
                // The servers tick before Update, so the program's code works with what they
                // gathered in this same frame.
                if (m_bFileServer) {
                    OxFileServerTick();
                }
                if (m_bPad) {
                    OxPadServerTick();
                }
                if (m_bMouse) {
                    OxMouseServerTick();
                }
                if (m_bKeyboard) {
                    OxKeybdServerTick();
                }
                // A failed Update does not leave the iteration: EndFrame must still run to close
                // the scene that BeginFrame opened.
                if (Update() < 0) {
                    plat::SendMessage(m_hWnd, plat::kWmDestroy, 0, 0);
                    RequestQuit(OX_APP_EXIT_FAILURE);
                }
                EndFrame();
            }
            if (m_bPump) {
                PumpMessages(&message);
            }
            // Gives up the rest of the time slice to other ready threads, without a fixed wait.
            plat::Sleep(0);
        }
    }
    // Runs after a failed Initialize too, so the teardown is the same on both paths. Its result
    // does not change the exit code.
    Finalize();
    return m_iExitCode;
}

void OxmereApplicationBase::PumpMessages(plat::Message* message) {
    // The null window takes messages for any window of this thread as well as the quit message,
    // which belongs to no window.
    while (plat::PeekMessage(message, nullptr, 0, 0, plat::kPmRemove)) {
        if (message->message == plat::kWmQuit) {
            // The window goes first, because a window class can't be unregistered while a window
            // of it still exists.
            plat::DestroyWindow(m_hWnd);
            plat::UnregisterWindowClass(m_pszTitle, m_hInstance);
            RequestQuit(int32_t(message->wparam));
            return;
        }
        plat::TranslateMessage(message);
        plat::DispatchMessage(message);
    }
}

int32_t OxmereApplicationBase::CreateDevice() {
    plat::GfxPresentParams& params = m_PresentParams;
    // In full screen FindDisplayMode has already set the format and the interval, and they are
    // kept.
    if (params.windowed) {
        params.windowed = 1;
        params.back_buffer_format = 0;
        params.presentation_interval = plat::kGfxPresentIntervalOne;
    }
    if (!m_pGfx) {
        return OX_APP_E_FAIL;
    }
    // When the display can't do it, the parameters stay as they were and the device is made
    // without multisampling; this is not a failure.
    if (m_bMultiSample == 1 &&
        !plat::GfxFailed(m_pGfx->CheckDeviceMultiSampleType(0, plat::kGfxDevTypeHal, plat::kGfxFmtX8R8G8B8, 1,
                                                            kMultiSampleCount, nullptr))) {
        // Multisampling works only with the discard swap effect.
        params.swap_effect = plat::kGfxSwapEffectDiscard;
        params.multisample_type = kMultiSampleCount;
    }

    // Tried from fastest to slowest: hardware vertex processing, then software vertex processing
    // on the same hardware device, then the reference device.
    static const struct {
        uint32_t device_type;
        uint32_t behavior;
    } kAttempts[] = {
        {plat::kGfxDevTypeHal, plat::kGfxCreateHardwareVertexProcessing},
        {plat::kGfxDevTypeHal, plat::kGfxCreateSoftwareVertexProcessing},
        {plat::kGfxDevTypeRef, plat::kGfxCreateSoftwareVertexProcessing},
    };
    plat::GfxDevice* device = nullptr;
    for (const auto& attempt : kAttempts) {
        if (!plat::GfxFailed(
                m_pGfx->CreateDevice(0, attempt.device_type, m_hWnd, attempt.behavior, &params, &device)) &&
            device) {
            break;
        }
        // Cleared after a failed attempt, so that a non-null pointer after the loop means that an
        // attempt succeeded.
        device = nullptr;
    }
    if (!device) {
        return OX_APP_E_FAIL;
    }
    m_pDevice = device;
    kxInitDevice(m_pDevice, &params, kShaderLevelSupported, kShaderLevelSupported);
    if (m_bMultiSample == 1) {
        kxSetRenderState(kRenderStateMultiSampleAntialias, 1);
    }

    plat::GfxVertexBuffer* buffer = nullptr;
    // On failure the device stays in m_pDevice, and ReleaseDeviceObjects lets it go later.
    if (plat::GfxFailed(m_pDevice->CreateVertexBuffer(OX_APP_DYNAMIC_BUFFER_SIZE, plat::kGfxUsageDynamic, 0,
                                                      plat::kGfxPoolDefault, &buffer, nullptr)) ||
        !buffer) {
        OxPrintError("the dynamic vertex buffer could not be made");
        return OX_APP_E_FAIL;
    }
    m_pDynamicBuffer = buffer;
    // The library only uses the buffer; the application keeps it and has to make the library
    // forget it before releasing it.
    kxSetDynamicBuffer(m_pDynamicBuffer, OX_APP_DYNAMIC_BUFFER_SIZE);
    // Clears the field without releasing it, so a derived class must store its extra resource
    // after CreateDevice has returned.
    m_pExtraResource = nullptr;
    return 0;
}

void OxmereApplicationBase::FindDisplayMode(uint32_t width, uint32_t height) {
    plat::GfxPresentParams& params = m_PresentParams;
    // Cleared before the search, so that a search without a match leaves 0 and touches no other
    // parameter.
    params.fullscreen_refresh_rate = 0;
    if (!m_pGfx) {
        return;
    }
    uint32_t count = m_pGfx->GetAdapterModeCount(0, plat::kGfxFmtX8R8G8B8);
    for (uint32_t index = 0; index < count; ++index) {
        plat::GfxDisplayMode mode{};
        if (plat::GfxFailed(m_pGfx->EnumAdapterModes(0, plat::kGfxFmtX8R8G8B8, index, &mode))) {
            continue;
        }
        // The match is exact in all three values: for 640 x 480, a mode of that size at 75 Hz is
        // passed over and the search goes on.
        if (mode.width == width && mode.height == height && mode.refresh_rate == kModeRefreshRate) {
            params.back_buffer_width = width;
            params.back_buffer_height = height;
            params.fullscreen_refresh_rate = kModeRefreshRate;
            params.back_buffer_format = plat::kGfxFmtX8R8G8B8;
            params.windowed = 0;
            params.presentation_interval = plat::kGfxPresentIntervalOne;
            return;
        }
    }
}

// The library lets go first, since it works with the device and the buffer. Then come the
// resources made from the device, the device, and last the system that made it. With m_pGfx
// cleared, a later CreateDevice fails.
void OxmereApplicationBase::ReleaseDeviceObjects() {
    kxForgetDynamicBuffer();
    kxShutdownDevice();
    ReleaseAndClear(m_pExtraResource);
    ReleaseAndClear(m_pDynamicBuffer);
    ReleaseAndClear(m_pDevice);
    ReleaseAndClear(m_pGfx);
}

// ---- OxmereApplication -----------------------------------------------------------------------

OxmereApplication::OxmereApplication(const char* title, uint32_t window_width, uint32_t window_height,
                                     uint32_t screen_width, uint32_t screen_height, uint32_t refresh_rate,
                                     int argument_count, char** arguments, uint32_t window_style)
    : OxmereApplicationBase(title, window_width, window_height, screen_width, screen_height, refresh_rate,
                            argument_count, arguments, window_style) {}

OxmereApplication::~OxmereApplication() = default;

int32_t OxmereApplication::OnCreate() {
    // Runs inside the create message, where WndProc has already stored m_hWnd. Each server that
    // needs the window gets it before it is created.
    OxInputSetWindow(m_hWnd);
    if (m_bMouse) {
        OxMouseServerSetWindow(m_hWnd);
        OxMouseServerCreate();
    }
    if (m_bKeyboard) {
        OxKeybdServerSetWindow(m_hWnd);
        OxKeybdServerCreate();
    }
    // Done even when the pad server is disabled, and before a new one is made.
    OxPadServerForget();
    if (m_bPad) {
        OxPadServerCreate();
    }
    return 0;
}

int32_t OxmereApplication::Initialize() {
    if (m_bPump == 1 && m_bShow == 1) {
        plat::ShowWindow(m_hWnd, plat::kSwShow);
        plat::UpdateWindow(m_hWnd);
    }
    // The enable flags are read anew here, at each tick and in Finalize, so they should keep their
    // values from creation to teardown.
    if (m_bFileServer) {
        OxFileServerCreate();
    }
    return 0;
}

int32_t OxmereApplication::Update() {
    int32_t result = UserUpdate();
    // A failed UserUpdate skips UserDraw for this frame. Positive results count as success and
    // become 0.
    if (result < 0) {
        return result;
    }
    result = UserDraw();
    if (result < 0) {
        return result;
    }
    return 0;
}

int32_t OxmereApplication::Finalize() {
    if (m_bPad) {
        OxPadServerDestroy();
    }
    if (m_bFileServer) {
        OxFileServerDestroy();
    }
    if (m_bKeyboard) {
        OxKeybdServerDestroy();
    }
    if (m_bMouse) {
        OxMouseServerDestroy();
    }
    // Takes the graphics system along with the device, so BeginFrame and EndFrame do nothing from
    // here on. The servers are already gone by now.
    ReleaseDeviceObjects();
    OxHeapReset();
    return 0;
}

int32_t OxmereApplication::BeginFrame() {
    uint8_t red = 0, green = 0, blue = 0;
    // Asked for even without a device, so an override is called once for each frame begun.
    GetClearColor(&red, &green, &blue);
    if (!m_pDevice) {
        return 0;
    }
    // Packed as alpha, red, green, blue from the top byte down: red 0x12, green 0x34 and blue 0x56
    // give 0xFF123456.
    uint32_t color = 0xFF000000u | (uint32_t(red) << 16) | (uint32_t(green) << 8) | uint32_t(blue);
    m_pDevice->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, color, 1.0f, 0);
    m_pDevice->BeginScene();
    return 0;
}

int32_t OxmereApplication::EndFrame() {
    if (!m_pDevice) {
        return 0;
    }
    m_pDevice->EndScene();
    m_pDevice->Present(nullptr, nullptr, nullptr, nullptr);
    return 0;
}

int32_t OxmereApplication::CreateAppWindow(void* instance) {
    plat::Rect rect = {0, 0, int32_t(m_uWindowWidth), int32_t(m_uWindowHeight)};
    // Grows the client rectangle by the frame and the caption, which makes left and top negative.
    // A result of (-8, -31, 648, 488) would give a window of 656 x 519 around a client area of 640
    // x 480.
    plat::AdjustWindowRect(&rect, m_uWindowStyle, false);
    // The title doubles as the class name, and PumpMessages unregisters the class by that same
    // title and instance.
    plat::WindowClass window_class = {m_pszTitle, OxmereWndProc, instance};
    if (!plat::RegisterWindowClass(&window_class)) {
        return OX_APP_E_FAIL;
    }
    plat::CreateWindowEx(plat::kWsExAcceptFiles, m_pszTitle, m_pszTitle, m_uWindowStyle, plat::kCwUseDefault,
                         plat::kCwUseDefault, rect.right - rect.left, rect.bottom - rect.top, nullptr,
                         nullptr, instance, nullptr);
    // The handle CreateWindowEx returns is not used: WndProc stored it in m_hWnd during the create
    // message, before that call came back.
    return m_hWnd ? 0 : OX_APP_E_FAIL;
}

intptr_t OxmereApplication::WndProc(plat::Window* window, uint32_t message, uintptr_t wparam,
                                    intptr_t lparam) {
    switch (message) {
    case plat::kWmCreate:
        m_hWnd = window;
        // The answer 1 does not cancel the window, as only -1 would. Creation goes on, and the
        // posted quit message ends the loop with code 2 once the pump takes it.
        if (OnCreate() < 0) {
            plat::MessageBox(window, kCreateErrorText, kCreateErrorCaption, plat::kMbIconError);
            plat::PostQuitMessage(OX_APP_QUIT_CODE_CANCEL);
            return 1;
        }
        return 0;
    case plat::kWmPaint:
        // The pair draws nothing, as the frames do the drawing, but it marks the window as
        // painted; without it the system would keep sending paint messages.
        plat::BeginPaint(window);
        plat::EndPaint(window);
        return 0;
    case plat::kWmClose:
        // Not passed to the default procedure, which would destroy the window at once; the last
        // iteration can still draw into it.
        RequestQuit(0);
        return 1;
    case plat::kWmCommand:
        // The low 16 bits hold the command's id; the high bits tell where it came from and are
        // masked off.
        if ((wparam & 0xFFFF) == plat::kIdCancel) {
            plat::PostQuitMessage(OX_APP_QUIT_CODE_CANCEL);
        }
        return 0;
    default:
        return plat::DefWindowProc(window, message, wparam, lparam);
    }
}

// BeginFrame asks again each frame, so an override may change the background while the program
// runs.
void OxmereApplication::GetClearColor(uint8_t* red, uint8_t* green, uint8_t* blue) {
    *red = 0;
    *green = 0;
    *blue = 0;
}
