// The application object, its flags, the command line and the diagnostics. The ordered start-up,
// the frame and the teardown are in app_init.cpp.
//
// Effect framework: the framework's own halves (heap, kernel, servers; file protocols and fonts;
// device layer, draw manager, spangle types, type tables, analyser) are render/game_framework's
// and are only called from here. The two data-transfer records the model glue reads,
// "KXG20_MATRIX_STACK" and "STD_SHADER_DATA_BUFF", are published by InitRenderSupport in
// app_init.cpp and withdrawn by ExitRenderSupport.
#include "app/my_app.h"

#include "app/frame_timer.h"
#include "app/game_config.h"
#include "app/program_switches.h"
#include "app/display_mode.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/jvs_mgr.h"
#include "oxmere/ox_debug.h"
#include "platform/gfx.h"
#include "platform/os.h"
#include "platform/windows_path.h"
#include "platform/window.h"
#include "rovane/rv_task.h"
#include "zerith/ze_system.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

MyApp* g_MyApp = nullptr;
int g_ArgumentCount = 0;
char** g_ArgumentVector = nullptr;

namespace {

bool g_initialized = false;
bool g_platformReady = false;
char* g_commandLineCopy = nullptr;
char g_programName[] = "Velotrek";

constexpr int kUntilClosed = -1;
constexpr int kHeadlessFrames = 60;

// The frame count of VELOTREK_FRAMES, or kUntilClosed when it is not set or not a count.
int FrameCountFromEnvironment() {
    const char* text = std::getenv("VELOTREK_FRAMES");
    if (!text || !*text) {
        return kUntilClosed;
    }
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    if (*end != '\0' || n < 0 || n > 100000000) {
        OxPrintWarning("VELOTREK_FRAMES=%s is not a frame count; running until the window closes", text);
        return kUntilClosed;
    }
    return static_cast<int>(n);
}

// VELOTREK_PIXELS="x,y x,y ...": the last frame's pixels at those points, read back from the back
// buffer before it is shown, one line each ("velotrek: frame F pixel X,Y = RRGGBB", or "= none"
// outside the frame). For checking the picture without a display.
void PrintProbedPixels(plat::GfxDevice* device, int frame) {
    const char* text = std::getenv("VELOTREK_PIXELS");
    if (!text || !*text) {
        return;
    }
    std::vector<uint32_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    if (!device || plat::GfxReadRenderTarget(device, &pixels, &width, &height) != plat::kGfxOk) {
        OxPrintWarning("velotrek: the frame could not be read back");
        return;
    }
    OxPrintInfo("velotrek: frame %d size %ux%u", frame, width, height);
    const char* at = text;
    while (*at) {
        char* end = nullptr;
        long x = std::strtol(at, &end, 10);
        if (end == at || *end != ',') {
            break;
        }
        at = end + 1;
        long y = std::strtol(at, &end, 10);
        if (end == at) {
            break;
        }
        at = end;
        while (*at == ' ' || *at == ';') {
            ++at;
        }
        if (x < 0 || y < 0 || x >= long(width) || y >= long(height)) {
            OxPrintInfo("velotrek: frame %d pixel %ld,%ld = none", frame, x, y);
        } else {
            OxPrintInfo("velotrek: frame %d pixel %ld,%ld = %06X", frame, x, y,
                        unsigned(pixels[size_t(y) * width + size_t(x)] & 0xFFFFFFu));
        }
    }
}

// A value of /proc/meminfo in bytes; 0 when missing.
uint64_t MemInfoBytes(const std::string& text, const char* key) {
    size_t at = text.find(key);
    if (at == std::string::npos) {
        return 0;
    }
    return std::strtoull(text.c_str() + at + std::strlen(key), nullptr, 10) * 1024u;
}

std::string ReadWholeText(const char* path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t Megabytes(uint64_t bytes) {
    return uint32_t(bytes >> 20);
}

} // namespace

// ---- the application ------------------------------------------------------------------------

ZeSystemConfig MyApp::GameConfig(uint32_t width, uint32_t height) {
    return VelotrekSystemConfig(width, height);
}

MyApp::MyApp(const char* title, uint32_t width, uint32_t height, int argument_count, char** arguments)
    : ZerithApplication(title, width, height, width, height, 60, argument_count, arguments, 0) {
    m_Config = GameConfig(width, height);
    m_frameLimit = FrameCountFromEnvironment();
    ProgramSwitches_StartClock();
}

MyApp::~MyApp() = default;

int32_t MyApp::Initialize() {
    OxPrintInfo("MyApp::Initialize()");
    int32_t result = ZerithApplication::Initialize();
    if (result < 0) {
        return result;
    }
    const ZeColor black = {0.0f, 0.0f, 0.0f, 1.0f};
    ZeSetClearColor(&black);
    g_initialized = true;
    g_platformReady = false;
    ProgramSwitches_Start();

    if (m_frameLimit == kUntilClosed && !plat::WindowsOnRealDisplay()) {
        m_frameLimit = kHeadlessFrames;
    }
    if (m_frameLimit == kUntilClosed) {
        OxPrintInfo("velotrek: running until the window closes");
    } else {
        OxPrintInfo("velotrek: running %d frames", m_frameLimit);
    }
    AppStart(GetWindow());

    // The loop runs one more frame after it sees a request, so the request comes one frame early.
    if (m_frameLimit == 0) {
        m_bActive = 0;
    }
    if (m_frameLimit >= 0 && m_frameLimit <= 1) {
        RequestQuit(0);
    }
    return 0;
}

int32_t MyApp::Update() {
    ++m_framesDone;
    ProgramSwitches_BeforeFrame(m_framesDone);
    if (m_frameLimit != kUntilClosed && m_framesDone + 1 >= m_frameLimit) {
        QuitApplication();
    }
    try {
        GameFrame();
    } catch (const GameFrameAbort&) {
        // A pass left by the exception is over.
        if (g_RvTaskSystem != nullptr) {
            g_RvTaskSystem->m_iCurrentPass = RV_PASS_NONE;
        }
        OxPrintInfo("There is unknown exception.");
    }
    return ZerithApplication::Update();
}

int32_t MyApp::EndFrame() {
    if (IsAppInitialized() && IsPlatformReady()) {
        JvsMgr_Receive();
        JvsMgr_CheckHardwareMonitor();
        JvsMgr_RequestOutput();
    }
    // The rendering library's frame end draws the queued debug text, so the probe reads the
    // picture after it and before the base presents.
    ZeEndFrame();
    const bool last = m_frameLimit != kUntilClosed && m_framesDone == m_frameLimit;
    if (ProgramSwitches_AfterFrame(GetDevice(), m_framesDone) || last) {
        PrintProbedPixels(GetDevice(), m_framesDone);
    }
    int32_t result = OxmereApplication::EndFrame();
    JvsMgr_Send();
    FrameTimer_Wait();
    return result;
}

int32_t MyApp::Finalize() {
    OxPrintInfo("MyApp::Finalize()");
    AppEnd();
    JvsMgr_Exit();
    g_initialized = false;
    g_platformReady = false;
    OxPrintInfo("velotrek: %d frames done", m_framesDone);
    ZerithApplication::Finalize();
    return 0;
}

// ---- flags ------------------------------------------------------------------------------------

bool IsAppInitialized() {
    return g_initialized;
}

bool IsPlatformReady() {
    return g_initialized && g_platformReady;
}

void MarkPlatformReady() {
    if (g_initialized) {
        g_platformReady = true;
    }
}

void QuitApplication() {
    if (OxmereApplicationBase* app = OxApplicationGet()) {
        app->RequestQuit(0);
        // The application must not keep the vector freed below.
        if (g_ArgumentVector != nullptr && app->m_ppArguments == g_ArgumentVector) {
            app->m_ppArguments = nullptr;
            app->m_iArgumentCount = 0;
        }
    }
    FreeCommandLine();
}

// ---- command line -----------------------------------------------------------------------------

char** SplitCommandLine(const char* text) {
    FreeCommandLine();
    if (text == nullptr) {
        text = "";
    }
    size_t length = std::strlen(text);
    g_commandLineCopy = new char[length + 1];
    std::memcpy(g_commandLineCopy, text, length + 1);

    std::vector<char*> tokens;
    bool after_separator = true;
    for (char* at = g_commandLineCopy; *at; ++at) {
        if (*at == ' ' || *at == '\t') {
            *at = '\0';
            after_separator = true;
        } else if (after_separator) {
            tokens.push_back(at);
            after_separator = false;
        }
    }
    g_ArgumentCount = 1 + int(tokens.size());
    // One slot more than the count, holding null.
    g_ArgumentVector = new char*[size_t(g_ArgumentCount) + 1];
    g_ArgumentVector[0] = g_programName;
    for (size_t i = 0; i < tokens.size(); ++i) {
        g_ArgumentVector[i + 1] = tokens[i];
    }
    g_ArgumentVector[g_ArgumentCount] = nullptr;
    return g_ArgumentVector;
}

void FreeCommandLine() {
    delete[] g_ArgumentVector;
    g_ArgumentVector = nullptr;
    delete[] g_commandLineCopy;
    g_commandLineCopy = nullptr;
    g_ArgumentCount = 0;
}

// ---- diagnostics ------------------------------------------------------------------------------

void DumpMemoryStatus(int reason, uintptr_t place) {
    int error_number = errno;
    std::string meminfo = ReadWholeText("/proc/meminfo");
    std::string status = ReadWholeText("/proc/self/status");
    uint64_t total_phys = MemInfoBytes(meminfo, "MemTotal:");
    uint64_t avail_phys = MemInfoBytes(meminfo, "MemAvailable:");
    uint64_t total_page = MemInfoBytes(meminfo, "CommitLimit:");
    uint64_t committed = MemInfoBytes(meminfo, "Committed_AS:");
    uint64_t avail_page = total_page > committed ? total_page - committed : 0;
    // The process's address space: its limit (the user half of a 64-bit space when unlimited)
    // and what is not mapped yet.
    uint64_t total_virtual = uint64_t(1) << 47;
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        total_virtual = limit.rlim_cur;
    }
    uint64_t mapped = MemInfoBytes(status, "VmSize:");
    uint64_t avail_virtual = total_virtual > mapped ? total_virtual - mapped : 0;
    uint32_t load = total_phys ? uint32_t((total_phys - avail_phys) * 100 / total_phys) : 0;

    OxPrint("lHighWaterCount = %llx (%dMB)\n", static_cast<unsigned long long>(total_virtual),
            int(Megabytes(total_virtual)));
    OxPrint("lTotalCount     = %llx (%dMB)\n", static_cast<unsigned long long>(avail_virtual),
            int(Megabytes(avail_virtual)));
    OxPrint("[Win32]Available virtual address space is %uMB\n", Megabytes(avail_virtual));
    OxPrint("MemoryLoad %d/100\n", int(load));
    OxPrint("TotalPhys %5uMB - AvailPhys %5uMB = UsedPhys %5uMB\n", Megabytes(total_phys),
            Megabytes(avail_phys), Megabytes(total_phys - avail_phys));
    OxPrint("TotalVrt  %5uMB - AvailVrtl %5uMB = UsedVrtl %5uMB\n", Megabytes(total_virtual),
            Megabytes(avail_virtual), Megabytes(total_virtual - avail_virtual));
    OxPrint("TotalPage %5uMB - AvailPage %5uMB = UsedPage %5uMB\n", Megabytes(total_page),
            Megabytes(avail_page), Megabytes(total_page - avail_page));
    // strerror knows every error number, also one out of the table's range.
    OxPrint("_sys_errlist[%d]= %s\n", error_number, std::strerror(error_number));
    OxPrint("reason = %d\n", reason);
    OxPrint("place  = %lx\n", static_cast<unsigned long>(place));
}

int AppendProgramLog(const char* text) {
    std::string path;
    if (!plat::WindowsPathToHost("y:\\VTBX\\Velotrek_R.log", &path)) {
        return 0;
    }
    FILE* file = std::fopen(path.c_str(), "a+");
    if (file == nullptr) {
        return 0;
    }
    std::fprintf(file, "%s", text ? text : "");
    std::fclose(file);
    return 1;
}

// ---- the program entry ------------------------------------------------------------------------

int ProgramMain(const char* command_line, MyAppMaker make) {
    JvsMgr_Init();
    SplitCommandLine(command_line);
    ProgramSwitches_SelectDisplayRow();
    ResetDisplayModeFlags();
    int32_t width = 0;
    int32_t height = 0;
    GetWindowSize(&width, &height);
    BackupMgr_Create(width, height);

    char title[64];
    std::snprintf(title, sizeof title, "Velotrek | %s", "Release_Tolk");
    g_MyApp = make ? make(title, uint32_t(width), uint32_t(height), g_ArgumentCount, g_ArgumentVector)
                   : new MyApp(title, uint32_t(width), uint32_t(height), g_ArgumentCount, g_ArgumentVector);
    if (g_MyApp->Create(nullptr) < 0) {
        OxPrintError("velotrek: the window or the device could not be made");
        OxErrorTrap();
    }
    int32_t exit_code = g_MyApp->Run();

    BackupMgr_Destroy();
    QuitApplication();
    delete g_MyApp;
    g_MyApp = nullptr;
    return exit_code;
}
