// Velotrek's program entry and its application: a window with a device, the rendering library up
// with the game's configuration and standard shaders, the data folder mounted, the sample archive
// read, and a small task tree run every frame.
//
// VELOTREK_FRAMES=N runs N frames and ends. Without it the program runs until its window is
// closed, or 60 frames when there is no display (nothing could close it there).
#include "kx/kx_prim.h"
#include "kx/kx_texture.h"
#include "oxmere/ox_adxfile.h"
#include "oxmere/ox_afs.h"
#include "kx/kx_shader.h"
#include "oxmere/ox_debug.h"
#include "oxmere/ox_file.h"
#include "oxmere/ox_fileserver.h"
#include "platform/os.h"
#include "platform/window.h"
#include "rovane/rv_task.h"
#include "zerith/ze_app.h"
#include "zerith/ze_stdshader.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// The program's own folder becomes the current directory, so that "../fs/" is its data folder.
void EnterProgramFolder() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return;
    }
    path[n] = '\0';
    std::string folder(path);
    size_t slash = folder.rfind('/');
    if (slash != std::string::npos && chdir(folder.substr(0, slash).c_str()) != 0) {
        OxPrintWarning("cannot enter %s", folder.substr(0, slash).c_str());
    }
}

constexpr int kUntilClosed = -1;
constexpr int kHeadlessFrames = 60;

// The frame count of VELOTREK_FRAMES, or kUntilClosed when it is not set.
int FrameCount() {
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

// Prints a line every `period` of its own updates.
class Ticker : public RvTask {
public:
    Ticker(RvTask* parent, const char* name, int period) : RvTask(parent), m_name(name), m_period(period) {}
    void Update() override {
        if (++m_updates % m_period == 0) {
            OxPrintInfo("%s: update %d", m_name, m_updates);
        }
    }

private:
    const char* m_name;
    int m_period;
    int m_updates = 0;
};

// Kills itself after a number of updates; the sweep at the end of that frame deletes it.
class Fuse : public RvTask {
public:
    Fuse(RvTask* parent, int updates) : RvTask(parent), m_left(updates) {}
    ~Fuse() override { OxPrintInfo("fuse: deleted"); }
    void Update() override {
        if (--m_left == 0) {
            OxPrintInfo("fuse: burnt out");
            Kill();
        }
    }

private:
    int m_left;
};

// Runs the passes of `mask` in their fixed order: 1 pre-update, 2 update, 4 draw, 8 late
// update, 16 sweep.
void RunPasses(RvTaskSystem* system, uint32_t mask) {
    if (mask & 1) {
        system->RunPreUpdate();
    }
    if (mask & 2) {
        system->RunUpdate();
    }
    if (mask & 4) {
        system->RunDraw();
    }
    if (mask & 8) {
        system->RunLateUpdate();
    }
    if (mask & 16) {
        system->Sweep();
    }
}

// The game's mounts, all read through the file kit.
const struct {
    const char* letter;
    const char* path;
} kMounts[] = {{"fsys+", "../fs"},
               {"data+", "../fs/bank/"},
               {"afs+", "../fs/afs/"},
               {"shader+", "../fs/shader/"},
               {"bgm+", "../fs/bgm/"}};

// Mounts the data folder on the file server the application made and starts the file kit.
bool StartFiles() {
    for (const auto& mount : kMounts) {
        OxFileServerAssign(mount.letter, OXFS_DEVICE_HOST, mount.path, OXFS_MODE_ADX);
    }
    OxAdxConfig config{};
    config.max_files = 7;
    return OxAdxSystemInit(&config, 0, 15) != 0;
}

void StopFiles() {
    OxAdxSystemFinish();
    for (const auto& mount : kMounts) {
        OxFileServerUnassign(mount.letter);
    }
}

// Reads the data folder's README through the "fsys+" mount and reports its size.
void ReportDataFolder() {
    OxFile file("fsys+", "README.txt");
    if (file.IsError() || !file.Load(nullptr, 0, 0)) {
        OxPrintWarning("velotrek: no data folder at ../fs (code %d)", file.GetErrorCode());
        return;
    }
    OxPrintInfo("velotrek: data folder ready (README.txt, %d bytes)", file.GetByteSize());

    // The sample archive on the "afs+" mount: load its partition, then read its first file.
    OxAfsPartition description = {1, 2, nullptr};
    OxAfsManager archive("afs+", "sample.afs", &description);
    if (!archive.Load() || archive.IsFailed()) {
        OxPrintWarning("velotrek: afs+sample.afs did not load");
        return;
    }
    OxAdxFile member(&archive, 0);
    char text[64] = {};
    if (!member.Read(text, 0, sizeof text - 1)) {
        OxPrintWarning("velotrek: afs+sample.afs file 0 did not read (code %d)", member.GetErrorCode());
        return;
    }
    OxPrint("velotrek: afs+sample.afs file 0: %s", text);
}

// Entries of the model library's standard-shader cache.
constexpr int32_t kStdShaderCacheEntries = 512;

// The standard-shader sources read from the "shader+" mount and handed to the rendering library,
// which keeps its own copies.
bool LoadStdShaderSources() {
    OxFile vertex("shader+", "kxstdshader.vs");
    OxFile pixel("shader+", "kxstdshader.ps");
    if (vertex.IsError() || pixel.IsError() || !vertex.Load(nullptr, 0, 0) || !pixel.Load(nullptr, 0, 0)) {
        return false;
    }
    ZeStdShaderSetSources(static_cast<const char*>(vertex.GetBuffer()), uint32_t(vertex.GetByteSize()),
                          static_cast<const char*>(pixel.GetBuffer()), uint32_t(pixel.GetByteSize()));
    return true;
}

// The standard shaders as the game starts them: compiled in memory from the sources, the game's
// feature table, a cache of 512 entries, and the base entries built at once.
void StartStdShaders() {
    ZeStdShaderEnable(1);
    ZeStdShaderSetUseCompiled(0);
    ZeStdShaderSetCompileMissing(1);
    ZeStdShaderSetPaths("../fs/shader", "../fs/compiled", "std", ".vs", ".ps");
    if (!LoadStdShaderSources()) {
        OxPrintWarning("velotrek: the standard shader sources did not load");
    }
    kxStdShaderConfig config;
    kxInitStdShaderConfig(&config);
    ZeStdShaderSetFeatureTable(ZeStdShaderGameFeatureTable());
    ZeStdShaderInitCache(&config, kStdShaderCacheEntries);
    if (ZeStdShaderRebuild() < 0) {
        OxPrintWarning("velotrek: the standard shaders did not compile");
    }
    OxPrintInfo("velotrek: standard shaders ready, %d of %d entries created", kxGetCreatedStdShaderCount(),
                kxGetRegisteredStdShaderCount());
}

void StopStdShaders() {
    ZeStdShaderShutdown();
    ZeStdShaderEnable(0);
    ZeStdShaderFreeSources();
}

class VelotrekApp : public ZerithApplication {
public:
    VelotrekApp() : ZerithApplication("Velotrek", kWidth, kHeight, kWidth, kHeight) {
        // The game's configuration of the rendering library.
        ZeSystemConfig& c = m_Config;
        c = ZeSystemConfig{};
        c.frame_rate = 59.94f;
        c.info_value = 1;
        c.display_width = kWidth;
        c.display_height = kHeight;
        c.second_width = kWidth;
        c.second_height = kHeight;
        c.window_mode = 1;
        c.shader_constant_count = 11;
        c.texture_value = 4096;
        c.entry_work_size = 4194304;
        c.debug_char_capacity = 4352;
        c.debug_format_size = 512;
        c.prim_work_size = 524288;
    }

    int32_t CreateAppWindow(void* instance) override {
        int32_t result = ZerithApplication::CreateAppWindow(instance);
        if (result < 0) {
            OxPrintError("velotrek: no window or no graphics device");
            return result;
        }
        if (!CreateSampleTexture()) {
            OxPrintWarning("velotrek: the sample texture could not be made");
        }
        const plat::GfxPresentParams* params = GetPresentParams();
        OxPrintInfo("velotrek: device ready, %ux%u %s", params->back_buffer_width, params->back_buffer_height,
                    params->windowed ? "windowed" : "full screen");
        return result;
    }

    int32_t Initialize() override {
        EnterProgramFolder();
        int32_t result = ZerithApplication::Initialize();
        if (result < 0) {
            return result;
        }
        m_frames = FrameCount();
        if (m_frames == kUntilClosed && !plat::WindowsOnRealDisplay()) {
            m_frames = kHeadlessFrames;
        }
        if (m_frames == kUntilClosed) {
            OxPrintInfo("velotrek: running until the window closes");
        } else {
            OxPrintInfo("velotrek: running %d frames", m_frames);
        }
        if (!StartFiles()) {
            OxPrintError("velotrek: the file kit did not start");
            return OX_APP_E_FAIL;
        }
        ReportDataFolder();
        StartStdShaders();

        m_system = new RvTaskSystem;
        RvTask* scene = new RvTask(m_system);
        new Ticker(scene, "ticker", 20);
        new Ticker(scene, "blinker", 30);
        new Fuse(scene, 45);

        // The loop runs one more frame after it sees a request, so the request comes one frame early.
        if (m_frames == 0) {
            m_bActive = 0;
        }
        if (m_frames >= 0 && m_frames <= 1) {
            RequestQuit(0);
        }
        OxStopwatchStart1();
        return 0;
    }

    int32_t UserUpdate() override {
        ++m_done;
        if (m_frames != kUntilClosed && m_done + 1 >= m_frames) {
            RequestQuit(0);
        }
        OxAdxSystemTick();
        RunPasses(m_system, 7);
        return 0;
    }

    int32_t UserDraw() override {
        RunPasses(m_system, 24);
        DrawSamplePrimitives();
        return 0;
    }

    int32_t EndFrame() override {
        int32_t result = ZerithApplication::EndFrame();
        // Frames keep to a fixed schedule from the start, so a late frame does not push the rest.
        uint64_t due = uint64_t(m_done) * kFrameMicroseconds;
        while (OxStopwatchToMicroseconds1(OxStopwatchElapsed1()) < due) {
            plat::Sleep(1);
        }
        return result;
    }

    int32_t Finalize() override {
        if (m_texture) {
            m_texture->Release();
            m_texture = nullptr;
            m_texList = nullptr;
        }
        delete m_system;
        m_system = nullptr;
        StopStdShaders();
        StopFiles();
        OxPrintInfo("velotrek: %d frames done", m_done);
        return ZerithApplication::Finalize();
    }

private:
    // An 8 x 8 checker of two colours, for the textured quad.
    bool CreateSampleTexture() {
        plat::GfxDevice* device = GetDevice();
        if (!device || device->CreateTexture(8, 8, 1, 0, plat::kGfxFmtA8R8G8B8, plat::kGfxPoolManaged, &m_texture,
                                             nullptr) != plat::kGfxOk) {
            m_texture = nullptr;
            return false;
        }
        plat::GfxLockedRect locked;
        if (m_texture->LockRect(0, &locked, nullptr, 0) != plat::kGfxOk) {
            return false;
        }
        for (uint32_t y = 0; y < 8; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch);
            for (uint32_t x = 0; x < 8; ++x) {
                row[x] = ((x ^ y) & 1) ? 0xFFF0C020u : 0xFF2080E0u;  // 0xAARRGGBB
            }
        }
        m_texture->UnlockRect(0);
        if (kxCalcTexListSize(1) > sizeof m_texListBuffer) {
            return false;
        }
        kxInitTexList(&m_texList, 1, m_texListBuffer);
        m_texList->records[0].texture = m_texture;  // the record holds the one reference
        m_texList->records[0].width = 8;
        m_texList->records[0].height = 8;
        return true;
    }

    // A triangle that turns with the frame count and a textured quad beside it.
    void DrawSamplePrimitives() {
        struct Vertex2D {
            float x, y;
            uint32_t colour;  // 0xRRGGBBAA
        };
        struct TexturedVertex2D {
            float x, y;
            uint32_t colour;
            float u, v;
        };
        float shift = float(m_done % 120) * 2.0f;
        const Vertex2D triangle[3] = {{80.0f + shift, 360.0f, 0xFF4040FFu},
                                      {200.0f + shift, 360.0f, 0x40FF40FFu},
                                      {140.0f + shift, 240.0f, 0x4040FFFFu}};
        kxSetPrimitiveTexture(nullptr, 0);
        kxBeginPrimitive(KX_PRIM_2D, 0);
        kxDrawPrimitive(KX_PRIM_TRIANGLE_LIST, triangle, 3, 0.0f);
        kxEndPrimitive();

        if (!m_texList) {
            return;
        }
        const TexturedVertex2D quad[4] = {{400.0f, 120.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
                                          {560.0f, 120.0f, 0xFFFFFFFFu, 1.0f, 0.0f},
                                          {400.0f, 280.0f, 0xFFFFFFFFu, 0.0f, 1.0f},
                                          {560.0f, 280.0f, 0xFFFFFFFFu, 1.0f, 1.0f}};
        kxSetPrimitiveTexture(m_texList, 0);
        kxSetPrimitiveTextureMode(0, 0, 1, 1);
        kxBeginPrimitive(KX_PRIM_2D_TEX, 0);
        kxDrawPrimitive(KX_PRIM_TRIANGLE_STRIP, quad, 4, 0.0f);
        kxEndPrimitive();
        kxSetPrimitiveTexture(nullptr, 0);
    }

    static constexpr uint32_t kWidth = 640;
    static constexpr uint32_t kHeight = 480;
    static constexpr uint64_t kFrameMicroseconds = 1000000 / 60;

    int m_frames = kUntilClosed;
    plat::GfxTexture* m_texture = nullptr;
    kxTexList* m_texList = nullptr;
    alignas(8) unsigned char m_texListBuffer[128] = {};
    int m_done = 0;
    RvTaskSystem* m_system = nullptr;
};

} // namespace

int main() {
    auto* app = new VelotrekApp;
    if (app->Create(nullptr) < 0) {
        OxPrintError("velotrek: the window or the device could not be made");
        OxErrorTrap(1);
    }
    int32_t exit_code = app->Run();
    delete app;
    plat::ShutdownWindowSystem();
    OxPrintInfo("velotrek: done");
    OxDebugExit();
    return exit_code;
}
