// The ordered start-up and teardown of the game's services, the frame driver with the staged
// start, and the frame services. Main thread only.
#include "app/afs_mgr.h"
#include "app/data_mgr.h"
#include "app/display_mode.h"
#include "app/event_dispatch.h"
#include "app/frame_timer.h"
#include "app/job_mgr.h"
#include "app/mode_ctrl.h"
#include "app/mt_random.h"
#include "app/my_app.h"
#include "app/pause_mgr.h"
#include "app/payout_ctrl.h"
#include "app/script_mgr.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/dev_input.h"
#include "cabinet/input_mgr.h"
#include "cabinet/jvs_mgr.h"
#include "cabinet/ticket.h"
#include "common/lwk_data_transfer.h"
#include "common/lwk_device.h"
#include "kx/kx_g20/lw_model.h"
#include "kx/kx_light.h"
#include "kx/kx_state.h"
#include "oxmere/ox_adxfile.h"
#include "oxmere/ox_debug.h"
#include "oxmere/ox_fileserver.h"
#include "oxmere/ox_thread.h"
#include "platform/gfx.h"
#include "render/env_mgr.h"
#include "render/game_framework.h"
#include "render/shader_mgr.h"
#include "rovane/rv_task.h"
#include "runner/camera_table.h"
#include "scene/grabable_registry.h"
#include "sound/qe_system.h"
#include "sound/sfd_server.h"
#include "sound/sound_mgr.h"
#include "ui/credit_mgr.h"
#include "zerith/ze_impl.h"
#include "zerith/ze_scalar.h"
#include "zerith/ze_texture.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

// Exists from TaskInit to TaskExit and is null otherwise, which RunGameTasks checks before it runs
// a phase.
RvTaskSystem* g_RvTaskSystem = nullptr;

namespace {

// The next case for StepStagedStart. The cases run from 0 to 3; 4 has no case and is where the
// start comes to rest.
int g_stagedStartState = 0;
uint64_t g_powerOnTime = 0;
// Starts at 0, so the first timed services run once the microsecond count has passed 8000.
uint32_t g_lastServiceStamp = 0;
uint32_t g_timedServiceRuns = 0;

// The thread service's heap area.
constexpr size_t kThreadServiceAreaSize = size_t(256) << 10;
// Serves the thread service as its memory, so ExitSystem frees it only after
// OxThreadServerFinalize.
std::unique_ptr<unsigned char[]> g_threadServiceArea;

// The game's file-server prefixes, assigned and removed in this order.
const struct {
    const char* letter;
    const char* path;
} kPrefixes[] = {{"fsys+", "../fs"},
                 {"data+", "../fs/bank/"},
                 {"afs+", "../fs/afs/"},
                 {"shader+", "../fs/shader/"},
                 {"bgm+", "../fs/bgm/"}};

// What InitRenderSupport publishes in the data-transfer registry, kept until ExitRenderSupport.
struct RenderSupport {
    // The registry is given the addresses of stack and shaderData, and those in turn are set up
    // with pointers into the vector and strings below. None of these members may move or be
    // resized while they are published.
    kxMatrixStack stack{};
    std::vector<float> matrices;
    std::string moduleFolder;
    std::string vertexSource;
    std::string pixelSource;
    LwStdShaderData shaderData{};
    // These two flags hold the results of the add calls, so ExitRenderSupport removes only the
    // entries that were really added.
    bool stackPublished = false;
    bool shaderDataPublished = false;
};
RenderSupport* g_renderSupport = nullptr;

// The program's own folder (no trailing slash); empty when it cannot be read.
std::string ModuleFolder() {
    char path[4096];
    // readlink does not terminate the path, so one byte is held back for the terminator written
    // below: at most 4095 bytes are read and the zero goes to path[4095] at the latest.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return std::string();
    }
    path[n] = '\0';
    std::string folder(path);
    size_t slash = folder.rfind('/');
    // "/opt/game/bin/run" gives "/opt/game/bin". A program directly under "/" gives an empty
    // string, which SetWorkingDirectory takes as nothing to enter.
    return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

// The folder entered in place of the program's own one; empty: the program's own folder.
std::string& WorkFolderOverride() {
    // Constructed on first use, so the folder can be set before any other start-up code has run.
    static std::string folder;
    return folder;
}

// The program's own folder (or the one a tool set) becomes the current directory, so that
// "../fs/" is its data folder.
void SetWorkingDirectory() {
    std::string folder = WorkFolderOverride().empty() ? ModuleFolder() : WorkFolderOverride();
    // Failing to enter the folder only warns; start-up goes on in the old directory, and the
    // relative prefix paths are then taken from there.
    if (!folder.empty() && chdir(folder.c_str()) != 0) {
        OxPrintWarning("cannot enter %s", folder.c_str());
    }
}

bool ReadWholeFile(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    // When the file cannot be opened, *text is left as it was.
    if (!in) {
        return false;
    }
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The model library's matrix stack, lights and projection for the effect framework's model glue,
// and the standard-shader sources it builds from, published under their names.
void InitRenderSupport() {
    if (g_renderSupport != nullptr) {
        return;
    }
    g_renderSupport = new RenderSupport;
    RenderSupport& support = *g_renderSupport;
    // Sixteen floats for each 4x4 matrix. The vector gets its full size before its pointer is
    // handed over, because a later resize could move the storage away from under the stack.
    support.matrices.assign(size_t(LW_KX_MATRIX_STACK_ENTRIES) * 16, 0.0f);
    kxInitMatrixStack(&support.stack, support.matrices.data(), LW_KX_MATRIX_STACK_ENTRIES);
    support.stackPublished = LwkDataTransferAddNamed(&support.stack, LW_KX_MATRIX_STACK_NAME, 0, 0);

    kxInitLights();
    kxSetAmbientLight(0.8f, 0.8f, 0.8f);
    float projection[16];
    kxMakePerspectiveMatrix(projection, 10922, 1.3333f, 1.0f, 10000.0f);
    kxSetProjectionMatrix(projection, 0);
    kxLightDesc light{};
    const float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float direction[3] = {-1.0f, -1.0f, 0.0f};
    kxInitParallelLight(&light, colour, 1.0f, direction);
    kxSetLight(0, &light, KX_LIGHT_PARALLEL);
    kxSwitchLight(0, 1);

    support.moduleFolder = ModuleFolder();
    // Built from the program's own folder, so a folder set with App_SetWorkFolder does not change
    // where these two sources are read.
    const std::string shaders = support.moduleFolder + "/../fs/shader/";
    // Without both sources only the shader data stays unpublished; the matrix stack, lights and
    // projection set up above remain in use.
    if (!ReadWholeFile(shaders + "kxstdshader.vs", &support.vertexSource) ||
        !ReadWholeFile(shaders + "kxstdshader.ps", &support.pixelSource)) {
        OxPrintWarning("the standard shader sources are not in %s", shaders.c_str());
        return;
    }
    // The published record borrows the strings' storage, so it is filled only after both files are
    // read, and the strings must not change afterwards.
    support.shaderData.vertexSize = uint32_t(support.vertexSource.size());
    support.shaderData.pixelSize = uint32_t(support.pixelSource.size());
    support.shaderData.vertexSource = support.vertexSource.data();
    support.shaderData.pixelSource = support.pixelSource.data();
    support.shaderData.moduleDir = support.moduleFolder.c_str();
    support.shaderDataPublished = LwkDataTransferAddNamed(&support.shaderData, LW_STD_SHADER_DATA_NAME, 0, 0);
}

void ExitRenderSupport() {
    if (g_renderSupport == nullptr) {
        return;
    }
    // Both names leave the registry before the delete, so it does not keep pointers into freed
    // memory.
    if (g_renderSupport->shaderDataPublished) {
        LwkDataTransferRemoveNamed(LW_STD_SHADER_DATA_NAME);
    }
    if (g_renderSupport->stackPublished) {
        LwkDataTransferRemoveNamed(LW_KX_MATRIX_STACK_NAME);
    }
    delete g_renderSupport;
    g_renderSupport = nullptr;
}

uint32_t MicrosecondsLow32() {
    // Cutting to 32 bits makes the value wrap about every 71.6 minutes, so only unsigned
    // differences between two readings are meaningful.
    return uint32_t(OxStopwatchToMicroseconds0(OxStopwatchElapsed0()));
}

// One transition of the staged start.
void StepStagedStart() {
    // RunGameTasks calls this on entry and RunFrame calls that twice, so the start can advance by
    // two states in one frame.
    switch (g_stagedStartState) {
    case 0:
        if (IsAppInitialized()) {
            JvsMgr_StartArcadeInit();
        }
        g_stagedStartState = 1;
        break;
    case 1:
        // Tests the same condition as state 0: when the app is not initialized, no arcade init was
        // started and there is nothing to wait for.
        if (!IsAppInitialized() || JvsMgr_IsArcadeInitDone()) {
            g_stagedStartState = 2;
        }
        break;
    case 2:
        // All of this runs within one call and is finished before the next state creates the mode
        // controller.
        BackupMgr_Load();
        PayoutCtrl_Create();
        BackupMgr_InitResetDate();
        SoundMgr_LoadArchives();
        JvsMgr_CheckStaticInfo();
        g_stagedStartState = 3;
        break;
    case 3:
        ModeCtrl_Create(g_RvTaskSystem);
        // The state advances whether or not the platform is ready, so owed tickets are resumed at
        // most once per staged start.
        if (IsPlatformReady()) {
            TicketMgr_ResumeOwed();
        }
        g_stagedStartState = 4;
        break;
    default:
        break;
    }
}

} // namespace

// ---- start-up and teardown --------------------------------------------------------------------

void AppStart(plat::Window* window) {
    // The system services come first because InitApp registers files with the effect framework
    // created there. Stopwatch channel 0 must also be running before InitApp, which takes the
    // power-on time from it.
    InitSystem(window);
    OxStopwatchInit0();
    OxStopwatchStart0();
    InitApp();
    OxPrintInfo("InitDeviceObjects");
}

void AppEnd() {
    ExitApp();
    ExitSystem();
}

void InitSystem(plat::Window* window) {
    if (!g_threadServiceArea) {
        g_threadServiceArea.reset(new unsigned char[kThreadServiceAreaSize]);
    }
    OxThreadServiceConfig thread_config{g_threadServiceArea.get(), kThreadServiceAreaSize, 0, 0};
    OxThreadServerInitialize(&thread_config);
    OxPrintInfo("OxThreadServerInitialize()");

    QeSystemConfig sound{};
    sound.first_word = 0;
    sound.adx_port_count = 5;
    sound.window = window;
    sound.word3 = 0;
    sound.se_package.max_cue_sheets = 16;
    sound.se_package.max_se_objects = 16;
    sound.se_package.kit_memory_size = 256;
    sound.se_package.use_system_allocator = 1;
    if (QeSystemInitBegin(&sound) != 0) {
        OxPrint("QeSystemInitBegin() failed\n");
        OxErrorTrap();
    }
    OxPrintInfo("QeSystemInitBegin()");

    OxAdxConfig adx{};
    adx.max_files = 7;
    // The sound system's start is split in two, and the OxAdx system is brought up between its
    // begin and end calls; keep that nesting.
    OxAdxSystemInit(&adx, 0, 15);
    OxPrintInfo("OxAdxSystemInit()");

    if (QeSystemInitEnd() != 0) {
        OxPrint("QeSystemInitEnd() failed\n");
        OxErrorTrap();
    }
    OxPrintInfo("QeSystemInitEnd()");

    // Zero means failure here, the reverse of the two QeSystemInit calls above.
    if (LwkGameFrameworkCreate(LWK_GAME_HEAP_SIZE) == 0) {
        OxPrint("LwkGameFrameworkCreate() failed: no effect heap area or script system\n");
        OxErrorTrap();
    }
    EnvMgr_Create();
    CameraTableCreate();
}

void ExitSystem() {
    // Takes down what InitSystem set up, in reverse order.
    CameraTableDestroy();
    EnvMgr_Destroy();
    LwkGameFrameworkDestroy();
    OxAdxSystemFinish();
    QeSystemEnd();
    OxThreadServerFinalize();
    g_threadServiceArea.reset();
}

// Null clears the override just as an empty string does. The folder is read when InitApp enters
// it, so a later call has no effect until InitApp runs again.
void App_SetWorkFolder(const char* folder) { WorkFolderOverride() = folder != nullptr ? folder : ""; }

int InitApp() {
    // Comes first because the prefix paths assigned below, such as "../fs/bank/", are relative to
    // the current directory.
    SetWorkingDirectory();
    int32_t width = 0;
    int32_t height = 0;
    GetScreenSize(&width, &height);

    LwkGameFrameworkRegisterFiles();
    InitRenderSupport();

    kxSetRenderState(22, 1);
    kxSetRenderState(137, 0);
    kxSetRenderState(7, 1);

    LwkGameFrameworkStartDevice(kxGetDevice(), uint32_t(width), uint32_t(height));

    // The prefixes are in place before the managers below are started.
    for (const auto& prefix : kPrefixes) {
        OxFileServerAssign(prefix.letter, OXFS_DEVICE_HOST, prefix.path, OXFS_MODE_ADX);
    }
    DevInput_Init();

    OxPrintInfo("JvsMgr_DebugInit()");
    JvsMgr_DebugInit();
    GrabableRegistryInit();
    OxPrintInfo("AfsMgr_Init()");
    AfsMgr_Init();
    OxPrintInfo("JobMgr_Init()");
    JobMgr_Init();
    OxPrintInfo("DataMgr_Init()");
    DataMgr_Init();
    OxPrintInfo("g_CPauseMgr.Init()");
    g_CPauseMgr.Init();
    OxPrintInfo("ShaderMgrInit()");
    ShaderMgrInit();
    OxPrintInfo("SoundMgr_Init()");
    SoundMgr_Init();
    OxPrintInfo("ScriptMgr_Init()");
    ScriptMgr_Init();
    ScriptMgr_StartupHook();
    // The direct call above covers this start; the registered hook stays until ExitApp clears the
    // state hooks.
    ScriptMgr_AddStateHook(K::UTILITY::Delegate0<void>(&ScriptMgr_StartupHook));
    OxPrintInfo("TicketMgr_Init()");
    TicketQueue_Create();
    OxPrintInfo("ArcadeMgr_Init()");
    TicketMgr_Create();

    OxPrintInfo("MtRandomInitByArray()");
    uint64_t ticks = OxStopwatchElapsed1();
    // Both halves of the tick count go into the key, low half first: 0x100000002 gives {2, 1}.
    const uint32_t key[2] = {uint32_t(ticks), uint32_t(ticks >> 32)};
    MtRandomInitByArray(key, 2);
    ZeRandSeed(uint32_t(OxStopwatchElapsed1()));
    ZeRandFloatSetState(OxStopwatchElapsed1());
    ZeRandIntSetState(OxStopwatchElapsed1());

    RvSfdServerCreate(60.0f, 1);
    FrameTimer_Init(kFrameTimerGameConfig);

    OxPrintInfo("TaskInit()");
    // Fails only when the task system cannot be allocated. The services started above stay up, and
    // ExitApp is what takes them down.
    if (!TaskInit()) {
        return 0;
    }
    OxPrintInfo("InitPowerOnTimer()");
    InitPowerOnTimer();
    return 1;
}

int ExitApp() {
    // The mode and payout controllers and the task system go first, so none of them outlives the
    // services removed below.
    TaskExit();
    EventDispatch::Clear();
    ExitRenderSupport();
    MtRandomExit();
    TicketMgr_Destroy();
    TicketQueue_Destroy();
    ScriptMgr_Exit();
    ScriptMgr_ClearStateHooks();
    LwkGameFrameworkStopDevice();
    // These two waits come before DataMgr_Exit and JobMgr_Delete, so both managers still exist
    // while outstanding work drains.
    DataMgr_FreeAllAndWait();
    DataMgr_WaitIdle();
    ShaderMgr_Shutdown();
    DataMgr_Exit();
    JobMgr_Delete();
    RvSfdServerDestroy();
    SoundMgr_Exit();
    FrameTimer_Exit();
    AfsMgr_Exit();
    GrabableRegistryExit();
    if (OxFileServerGet() != nullptr) {
        for (const auto& prefix : kPrefixes) {
            OxFileServerUnassign(prefix.letter);
        }
    }
    DevInput_Exit();
    return 1;
}

int TaskInit() {
    if (g_RvTaskSystem == nullptr) {
        g_RvTaskSystem = new (std::nothrow) RvTaskSystem;
        if (g_RvTaskSystem == nullptr) {
            return 0;
        }
    }
    // Also reset when the task system already existed, so the staged start runs again from its
    // first state.
    g_stagedStartState = 0;
    return 1;
}

int TaskExit() {
    // The mode controller was created on the task system, so it has to go before that system is
    // deleted.
    ModeCtrl_Destroy();
    PayoutCtrl_Destroy();
    delete g_RvTaskSystem;
    g_RvTaskSystem = nullptr;
    return 1;
}

void InitPowerOnTimer() {
    g_powerOnTime = OxStopwatchElapsed0();
}

uint64_t GetPowerOnTime() {
    // Ticks of stopwatch channel 0 since InitPowerOnTimer.
    return OxStopwatchElapsed0() - g_powerOnTime;
}

// ---- the frame --------------------------------------------------------------------------------

void GameFrame() {
    RunFrame();
    TakeDisplayModeChanged();
    FrameServices();
}

int RunFrame() {
    uint64_t start = OxStopwatchToMicroseconds0(OxStopwatchElapsed0());

    // After the previous frame's drawing: the device layer's scratch area is whole again.
    if (LwkDirectXDevice* device = LwkGetDevice()) {
        device->EndFrame();
    }
    DevInput_Update();
    PauseMgr_FrameStep();
    EnvMgr_SyncEffectCameras();
    ScriptMgr_FrameStep();
    if (IsPlatformReady() && InputMgr_Exists()) {
        TicketQueue_Update();
        TicketMgr_Update();
    }
    // Mask 7 is 1 + 2 + 4: pre-update, update and draw. The second call's 24 is 8 + 16, late
    // update and sweep, which therefore run after the movie server and the effect flush.
    RunGameTasks(7);
    RvSfdServerExecute();
    EnvMgr_FlushAll();
    RunGameTasks(24);

    if (plat::GfxDevice* device = kxGetDevice()) {
        int32_t width = 0;
        int32_t height = 0;
        GetScreenSize(&width, &height);
        // Puts the viewport back to the whole screen with the full depth range once the tasks have
        // drawn.
        plat::GfxViewport viewport{0, 0, uint32_t(width), uint32_t(height), 0.0f, 1.0f};
        device->SetViewport(&viewport);
    }
    ZeModifyDrawFlags(~0u, 0x300);

    DataMgr_FrameStep();
    ShaderMgr_CreatePendingStdShaders();

    uint64_t now = OxStopwatchToMicroseconds0(OxStopwatchElapsed0());
    // The measured span ends here, so the time spent in FrameServices is not part of it.
    ReportLongFrame(now - start);
    return 1;
}

bool ReportLongFrame(uint64_t elapsed_microseconds) {
    // 199999 stays silent and 200000 is reported as 200ms. The division drops the remainder, so
    // 200999 is also printed as 200ms.
    if (elapsed_microseconds <= 199999) {
        return false;
    }
    // Both texts live in their own static buffers.
    const char* date = GetDateText();
    const char* time = GetTimeText();
    OxPrint("*** LONG TIME CONSUMING WARNING *** ( This Frame ) Time Consuming : %dms   Current Date : %s   "
            "Current Time : %s\n",
            int(elapsed_microseconds / 1000), date, time);
    return true;
}

int RunGameTasks(uint32_t mask) {
    // Runs before the null test and whatever the mask, so even a call with mask 0 advances the
    // staged start.
    StepStagedStart();
    if (g_RvTaskSystem == nullptr) {
        return 1;
    }
    if (mask & 1) {
        g_RvTaskSystem->RunPreUpdate();
    }
    if (mask & 2) {
        g_RvTaskSystem->RunUpdate();
    }
    if (mask & 4) {
        g_RvTaskSystem->RunDraw();
    }
    if (mask & 8) {
        g_RvTaskSystem->RunLateUpdate();
    }
    if (mask & 0x10) {
        g_RvTaskSystem->Sweep();
    }
    return 1;
}

int GetStagedStartState() {
    return g_stagedStartState;
}

void FrameServices() {
    ZeTextureSystemCreateOne();
    if (OxFileServerGet() != nullptr) {
        OxFileServerTick();
    }
    OxAdxSystemTick();
    QeSystemExecute();

    // The low 32 bits of the microsecond count, compared as an unsigned difference, so the gate
    // keeps working when that count wraps.
    uint32_t now = MicrosecondsLow32();
    // With a stamp of 0xFFFFF000 and now at 0x00001F41 the difference is 0x2F41, or 12097, and the
    // services run although now is the smaller number.
    if (uint32_t(now - g_lastServiceStamp) > 8000) {
        // The stamp takes the current time instead of adding 8000, so a long stall is followed by
        // one run and not by a burst of catch-up runs.
        g_lastServiceStamp = now;
        ++g_timedServiceRuns;
        BackupMgr_Service();
        CreditMgr_WatchCoins();
        SoundMgr_Update();
    }
}

uint32_t FrameServicesTimedRuns() {
    return g_timedServiceRuns;
}
