// Velotrek's program entry and its application: a window with a device, the rendering library up
// with the game's configuration and standard shaders, the data folder mounted, the sample archive
// read, the sample cube loaded and drawn turning, lit and textured, a skinned model played by its
// motion beside it, and a small task tree run every frame.
//
// VELOTREK_FRAMES=N runs N frames and ends. Without it the program runs until its window is
// closed, or 60 frames when there is no display (nothing could close it there).
#include "app/game_config.h"
#include "common/lwk_heap.h"
#include "kernel/lwk_server.h"
#include "kx/kx_draw.h"
#include "kx/kx_file.h"
#include "kx/kx_light.h"
#include "kx/kx_math.h"
#include "kx/kx_motion.h"
#include "kx/kx_node_motion.h"
#include "kx/kx_object.h"
#include "kx/kx_prim.h"
#include "kx/kx_shader.h"
#include "kx/kx_skin.h"
#include "kx/kx_state.h"
#include "kx/kx_texture.h"
#include "oxmere/ox_adxfile.h"
#include "oxmere/ox_afs.h"
#include "oxmere/ox_debug.h"
#include "oxmere/ox_file.h"
#include "oxmere/ox_fileserver.h"
#include "platform/gfx.h"
#include "platform/os.h"
#include "platform/window.h"
#include "rovane/rv_task.h"
#include "zerith/ze_app.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_container.h"
#include "zerith/ze_env.h"
#include "zerith/ze_impl.h"
#include "zerith/ze_light.h"
#include "zerith/ze_scene_object.h"
#include "zerith/ze_screen.h"
#include "zerith/ze_stdshader.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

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
// configuration and feature table, a cache of 512 entries, and the base entries built at once.
void StartStdShaders() {
    ZeStdShaderEnable(1);
    ZeStdShaderSetUseCompiled(0);
    ZeStdShaderSetCompileMissing(1);
    ZeStdShaderSetPaths("../fs/shader", "../fs/compiled", "std", ".vs", ".ps");
    if (!LoadStdShaderSources()) {
        OxPrintWarning("velotrek: the standard shader sources did not load");
    }
    // The game's configuration: normalised vertex normals, one parallel light, a 1024-texel shadow map.
    kxStdShaderConfig config;
    kxInitStdShaderConfig(&config);
    config.normalize_vtx_normal = 1;
    config.max_parallel_light = 1;
    config.shadowmap_size = 1024;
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

// The whole of a file on a mount, in 4-byte aligned storage; false (with a warning) when it cannot
// be read.
bool ReadWhole(const char* mount, const char* name, std::vector<uint32_t>* words, uint32_t* size) {
    OxFile file(mount, name);
    if (file.IsError() || !file.Load(nullptr, 0, 0) || file.GetBuffer() == nullptr) {
        OxPrintWarning("velotrek: %s%s did not read (code %d)", mount, name, file.GetErrorCode());
        return false;
    }
    *size = uint32_t(file.GetByteSize());
    words->assign(*size / 4 + 1, 0);
    std::memcpy(words->data(), file.GetBuffer(), *size);
    return true;
}

// A model file on the "fsys+" mount: relocated in place and validated (container, texture list,
// object), its textures made from the images the list names (below "model/"), its device buffers,
// and the standard shaders its meshes need registered and compiled. Answers false (with a message)
// when any step fails; Release undoes what was done.
class ModelFile {
public:
    ~ModelFile() { Release(); }

    bool Load(const char* name) {
        uint32_t size = 0;
        if (!ReadWhole("fsys+", name, &m_file, &size)) {
            return false;
        }
        if (kxRelocateChunkFile(m_file.data(), size, &m_area) != 1 || kxValidateChunkFile(&m_area) != 1) {
            OxPrintError("velotrek: %s is not a model file", name);
            return false;
        }
        // The model reader's rule: the last texture list before the first object.
        void* texlist = nullptr;
        void* object = nullptr;
        const uint32_t tags[2] = {KX_TAG_NZTL, KX_TAG_NZOB};
        void** outputs[2] = {&texlist, &object};
        if (kxFindChunks(&m_area, tags, outputs, 2, KX_FIND_LAST, KX_TAG_NZOB) < 0 || object == nullptr) {
            OxPrintError("velotrek: %s holds no object", name);
            return false;
        }
        const kxTexListData* data = static_cast<const kxTexListData*>(texlist);
        if (data != nullptr && kxValidateTexListData(&m_area, data) != 1) {
            return false;
        }
        m_object = static_cast<kxObject*>(object);
        if (kxValidateObject(&m_area, m_object, data ? int32_t(data->count) : 0) != 1) {
            m_object = nullptr;
            return false;
        }
        if (data != nullptr && !LoadTextures(data)) {
            Release();
            return false;
        }
        kxCopyObject(m_object, m_object, 0);
        m_buffers = true;
        if (!ZeStdShaderHasCache() || ZeStdShaderPrepareModel(m_object) < 0 ||
            ZeStdShaderCreatePending() < 0) {
            OxPrintError("velotrek: the shaders of %s did not compile", name);
            Release();
            return false;
        }
        return true;
    }

    // Null until a load succeeded.
    kxObject* Object() const { return m_object; }
    // The textures the model's list names; null for a model without a texture list.
    kxTexList* Textures() const { return m_textures; }

    void Release() {
        if (m_buffers) {
            kxReleaseObjectBuffers(m_object);
            m_buffers = false;
        }
        for (uint32_t i = 0; m_textures != nullptr && i < m_textures->count; ++i) {
            kxReleaseTexture(&m_textures->records[i]);
        }
        m_textures = nullptr;
        m_object = nullptr;
    }

private:
    bool LoadTextures(const kxTexListData* data) {
        m_list_buffer.assign(kxCalcTexListSize(data->count) / 8 + 1, 0);
        kxInitTexListFromData(&m_textures, data, m_list_buffer.data());
        for (uint32_t i = 0; i < data->count; ++i) {
            const std::string name = std::string("model/") + data->entries.get()[i].name.get();
            std::vector<uint32_t> image;
            uint32_t size = 0;
            kxTextureRecord* record = &m_textures->records[i];
            if (!ReadWhole("fsys+", name.c_str(), &image, &size) ||
                kxCreateTexture(record, image.data(), record->filter_preset, record->magnification_kind,
                                record->user_word_a, record->user_word_b, 0, size) != 1) {
                OxPrintError("velotrek: the texture %s could not be made", name.c_str());
                return false;
            }
        }
        return true;
    }

    std::vector<uint32_t> m_file;
    kxChunkArea m_area{};
    kxObject* m_object = nullptr;
    bool m_buffers = false;
    std::vector<uint64_t> m_list_buffer;
    kxTexList* m_textures = nullptr;
};

// The scene's lights: a soft ambient and one parallel light from the upper right.
void SetUpSampleLights() {
    kxInitLights();
    kxSetAmbientLight(0.45f, 0.45f, 0.5f);
    kxLightDesc light{};
    const float colour[4] = {1.0f, 0.95f, 0.85f, 1.0f};
    const float direction[3] = {-0.45f, -0.6f, -0.66f};
    kxInitParallelLight(&light, colour, 1.0f, direction);
    kxSetLight(0, &light, 1);
    kxSwitchLight(0, 1);
}

// The view both sample models share: a 60-degree perspective from the origin down -z, and the
// light state made current.
void SetSampleView() {
    float projection[16];
    kxMakePerspectiveMatrix(projection, 0x2AAA, 640.0f / 480.0f, 1.0f, 100.0f); // 60 degrees
    kxSetProjectionMatrix(projection, 0);
    float view[16];
    kxMakeIdentity(view);
    kxSetViewMatrix(view);
    kxSetViewForShaders(view);
    kxUpdateLightState();
}

// The sample cube ("model/cube.kxm"): a scene object over the model, turning, queued into the
// scene's environment.
class SampleModel {
public:
    bool Load() {
        std::vector<uint32_t> file;
        uint32_t size = 0;
        if (!ReadWhole("fsys+", "model/cube.kxm", &file, &size)) {
            return false;
        }
        m_model = new ZeModel(file.data(), size, 1);
        kxObject* object = m_model->GetObject();
        if (m_model->IsFailed() || m_model->GetLoadState() != ZE_LOAD_STATE_LOADED || object == nullptr) {
            OxPrintError("velotrek: model/cube.kxm is not a model file");
            return false;
        }
        if (!LoadTextures(m_model->GetInstance())) {
            return false;
        }
        if (!ZeStdShaderHasCache() || ZeStdShaderPrepareModel(object) < 0 || ZeStdShaderCreatePending() < 0) {
            OxPrintError("velotrek: the shaders of model/cube.kxm did not compile");
            return false;
        }
        m_object = new ZeObject3D(m_model);
        OxPrintInfo("velotrek: model ready (%d shaders)", kxGetCreatedStdShaderCount());
        return true;
    }

    // Root matrix: turned by the frame count about y (and a little about x), placed at the lower
    // right of the view. Queued into the current environment.
    void Draw(int frame) {
        if (m_object == nullptr) {
            return;
        }
        ZeMatrix root;
        kxMakeRotationXYZ(root.m, 0x1000, frame * 0x80, 0);
        root.m[12] = 2.2f;
        root.m[13] = -2.6f;
        root.m[14] = -7.0f;
        m_object->DrawMatrix(&root);
    }

    void Release() {
        ReleaseContainer(m_object);
        m_object = nullptr;
        ReleaseContainer(m_model);
        m_model = nullptr;
    }

private:
    static void ReleaseContainer(ZeContainer* container) {
        if (container != nullptr) {
            if (ZeContainer* unmanaged = container->Release()) {
                delete unmanaged;
            }
        }
    }

    // The images the model's texture list names (below "model/"), made into the instance's records,
    // which the model releases.
    static bool LoadTextures(ZeModelInstance* instance) {
        const kxTexListData* data = instance != nullptr ? instance->tex_list_data : nullptr;
        if (data == nullptr) {
            return true;
        }
        for (int32_t i = 0; i < instance->texture_count && uint32_t(i) < data->count; ++i) {
            const std::string name = std::string("model/") + data->entries.get()[i].name.get();
            std::vector<uint32_t> image;
            uint32_t size = 0;
            kxTextureRecord* record = &instance->textures[i];
            if (!ReadWhole("fsys+", name.c_str(), &image, &size) ||
                kxCreateTexture(record, image.data(), record->filter_preset, record->magnification_kind,
                                record->user_word_a, record->user_word_b, 0, size) != 1) {
                OxPrintError("velotrek: the texture %s could not be made", name.c_str());
                return false;
            }
        }
        return true;
    }

    ZeModel* m_model = nullptr;
    ZeObject3D* m_object = nullptr;
};

// The scene's render environment: a camera with the sample view, the display as its screen, the
// sample lights as its light set, and the framework heap and spangle server it draws with.
class SampleScene {
public:
    bool Start() {
        m_area = std::aligned_alloc(4096, kFrameworkHeapSize);
        if (m_area == nullptr) {
            return false;
        }
        m_heap = new LwkHeapTrace(m_area, uint32_t(kFrameworkHeapSize), 32);
        LwkSetObjectHeap(m_heap);
        LwkSetDataHeap(m_heap);
        LwkSetStringHeap(m_heap);
        m_server = new LwkSpangleServer(kEntries);
        LwkSetSpangleServer(m_server);

        m_camera = new ZeCamera;
        m_camera->SetPosition(0.0f, 0.0f, 0.0f);
        m_camera->SetTarget(0.0f, 0.0f, -1.0f);
        m_camera->SetUpVector(0.0f, 1.0f, 0.0f);
        m_camera->SetFovy(0x2AAA); // 60 degrees
        m_camera->SetAspect(640.0f / 480.0f);
        m_camera->SetNear(1.0f);
        m_camera->SetFar(100.0f);
        m_screen = new ZeScreen;

        const ZeColor ambient = {0.45f, 0.45f, 0.5f, 1.0f};
        m_ambient = new ZeLight;
        m_ambient->SetAmbient(&ambient);
        // The light record keeps the negated direction, which the upload hands over as the
        // direction: the model library gets (-0.45, -0.6, -0.66) as SetUpSampleLights gives it.
        const ZeVector3 direction = {0.45f, 0.6f, 0.66f};
        const ZeColor colour = {1.0f, 0.95f, 0.85f, 1.0f};
        m_sun = new ZeLight;
        m_sun->SetDirectional(&direction, &colour);
        m_sun->SetIntensity(1.0f);

        m_env = new ZeEnv(kEntries);
        if (m_env->IsFailed()) {
            return false;
        }
        m_env->SetCamera(m_camera);
        m_env->SetScreen(m_screen);
        ZeLightSet* lights = m_env->DetachLightSet();
        lights->SetAmbientLight(m_ambient);
        lights->SetLight(0, m_sun);
        ZeSetCurrentEnv(m_env);
        return true;
    }

    // Draws what was queued this frame (depth and colour were cleared by the frame begin).
    void Draw() {
        if (m_env != nullptr && !m_env->IsFailed()) {
            m_env->Draw(0);
        }
    }

    void Stop() {
        delete m_env;
        m_env = nullptr;
        for (ZeContainer* container : {static_cast<ZeContainer*>(m_sun), static_cast<ZeContainer*>(m_ambient),
                                       static_cast<ZeContainer*>(m_screen), static_cast<ZeContainer*>(m_camera)}) {
            if (container != nullptr) {
                if (ZeContainer* unmanaged = container->Release()) {
                    delete unmanaged;
                }
            }
        }
        m_sun = m_ambient = nullptr;
        m_screen = nullptr;
        m_camera = nullptr;
        if (m_server != nullptr) {
            LwkClearSpangleServer();
            delete m_server;
            m_server = nullptr;
        }
        if (m_heap != nullptr) {
            LwkSetObjectHeap(nullptr);
            LwkSetDataHeap(nullptr);
            LwkSetStringHeap(nullptr);
            delete m_heap;
            m_heap = nullptr;
        }
        std::free(m_area);
        m_area = nullptr;
    }

private:
    static constexpr size_t kFrameworkHeapSize = size_t(4) << 20;
    static constexpr int32_t kEntries = 64;

    void* m_area = nullptr;
    LwkHeapTrace* m_heap = nullptr;
    LwkSpangleServer* m_server = nullptr;
    ZeCamera* m_camera = nullptr;
    ZeScreen* m_screen = nullptr;
    ZeLight* m_ambient = nullptr;
    ZeLight* m_sun = nullptr;
    ZeEnv* m_env = nullptr;
};

// The moving sample model ("model/arm.kxm", skinned on the processor) and its node motion
// ("model/arm.kxmot"): every frame the motion is evaluated at the frame count (it repeats), the
// instance's work record skinned with the resulting palette, and the instance drawn left of the
// cube. Nothing is drawn unless both files loaded and the work record holds skinned lists.
class MovingModel {
public:
    ~MovingModel() { Release(); }

    bool Load() {
        if (!m_model.Load("model/arm.kxm") || !LoadMotion("model/arm.kxmot")) {
            Release();
            return false;
        }
        kxObject* object = m_model.Object();
        if (!(object->flags & KX_OBJECT_CPU_SKINNED) || object->node_count < 1) {
            OxPrintError("velotrek: model/arm.kxm is not a node model skinned on the processor");
            Release();
            return false;
        }
        if (kxCalcNodeDepth(object, kStackEntries) > kStackEntries) {
            OxPrintError("velotrek: model/arm.kxm nests deeper than %d nodes", kStackEntries);
            Release();
            return false;
        }
        m_work_storage.assign(kxCalcObjectWorkSize(object, 0) / 8 + 1, 0);
        m_work = reinterpret_cast<kxWorkRecord*>(m_work_storage.data());
        if (kxSetUpObjectWork(m_work, object, 0) == 0 || m_work->lists == nullptr) {
            OxPrintError("velotrek: model/arm.kxm got no work record");
            Release();
            return false;
        }
        m_palette.assign(size_t(object->node_count) * 16, 0.0f);
        OxPrintInfo("velotrek: moving model ready (%d nodes, %d motion channels, frames %g to %g)",
                    object->node_count, m_motion->channel_count, double(m_motion->start_frame),
                    double(m_motion->end_frame));
        return true;
    }

    void Draw(int frame) {
        if (m_work == nullptr) {
            return;
        }
        kxMatrixStack stack;
        kxInitMatrixStack(&stack, m_stack, kStackEntries);
        kxEvalMotionToMatrixStack(m_palette.data(), nullptr, m_model.Object(), m_motion, float(frame),
                                  nullptr, &stack, 0);
        kxSkinObjectWork(m_work, m_palette.data(), nullptr, 0);
        NotePose();

        float model[16];
        kxMakeTranslation(model, 0.2f, -3.4f, -7.0f);
        kxDrawInstance(m_work, model, nullptr, KX_TYPE_MASK_ALL, 0, 0);
    }

    // Frames skinned and drawn so far, and whether the pose moved across them.
    int Played() const { return m_played; }
    bool Moved() const { return m_moved; }

    void Release() {
        if (m_work != nullptr) {
            kxReleaseObjectWorkBuffers(m_work);
            m_work = nullptr;
        }
        m_model.Release();
        m_motion = nullptr;
    }

private:
    bool LoadMotion(const char* name) {
        uint32_t size = 0;
        if (!ReadWhole("fsys+", name, &m_motion_file, &size)) {
            return false;
        }
        if (kxRelocateChunkFile(m_motion_file.data(), size, &m_motion_area) != 1 ||
            kxValidateChunkFile(&m_motion_area) != 1 || kxReadMotion(&m_motion_area, &m_motion) != 1) {
            OxPrintError("velotrek: %s holds no valid motion", name);
            m_motion = nullptr;
            return false;
        }
        if ((m_motion->flags & KX_MOTION_KIND_MASK) != KX_MOTION_NODE) {
            OxPrintError("velotrek: %s is not a node motion", name);
            m_motion = nullptr;
            return false;
        }
        return true;
    }

    // Counts the frame played and compares its palette with the first frame's.
    void NotePose() {
        if (m_played++ == 0) {
            m_first_palette = m_palette;
            return;
        }
        for (size_t i = 0; i < m_palette.size() && !m_moved; ++i) {
            m_moved = std::fabs(m_palette[i] - m_first_palette[i]) > 1e-4f;
        }
    }

    static constexpr int32_t kStackEntries = 8;

    ModelFile m_model;
    std::vector<uint32_t> m_motion_file;
    kxChunkArea m_motion_area{};
    const kxMotion* m_motion = nullptr;
    std::vector<uint64_t> m_work_storage;
    kxWorkRecord* m_work = nullptr;
    std::vector<float> m_palette;
    float m_stack[kStackEntries * 16] = {};
    std::vector<float> m_first_palette;
    int m_played = 0;
    bool m_moved = false;
};

class VelotrekApp : public ZerithApplication {
public:
    VelotrekApp() : ZerithApplication("Velotrek", kWidth, kHeight, kWidth, kHeight) {
        // The game's configuration of the rendering library.
        m_Config = VelotrekSystemConfig(kWidth, kHeight);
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
        SetUpSampleLights();
        if (!m_scene.Start()) {
            OxPrintWarning("velotrek: the scene's environment could not be made");
        }
        if (!m_model.Load()) {
            OxPrintWarning("velotrek: the sample model is not shown");
            m_model.Release();
        }
        if (!m_moving.Load()) {
            OxPrintWarning("velotrek: the moving model is not shown");
        }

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
        m_model.Draw(m_done);
        m_scene.Draw();
        // The environment left its own light state; the directly drawn model takes the sample's.
        SetUpSampleLights();
        SetSampleView();
        m_moving.Draw(m_done);
        DrawSamplePrimitives();
        if (m_frames != kUntilClosed && m_done == m_frames) {
            PrintProbedPixels();
        }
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
        if (m_moving.Played() > 0) {
            OxPrintInfo("velotrek: moving model played %d frames, %s", m_moving.Played(),
                        m_moving.Moved() ? "moving" : "standing still");
        }
        m_moving.Release();
        m_model.Release();
        m_scene.Stop();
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
        if (!device || device->CreateTexture(8, 8, 1, 0, plat::kGfxFmtA8R8G8B8, plat::kGfxPoolManaged,
                                             &m_texture, nullptr) != plat::kGfxOk) {
            m_texture = nullptr;
            return false;
        }
        plat::GfxLockedRect locked;
        if (m_texture->LockRect(0, &locked, nullptr, 0) != plat::kGfxOk) {
            return false;
        }
        for (uint32_t y = 0; y < 8; ++y) {
            uint32_t* row =
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch);
            for (uint32_t x = 0; x < 8; ++x) {
                row[x] = ((x ^ y) & 1) ? 0xFFF0C020u : 0xFF2080E0u; // 0xAARRGGBB
            }
        }
        m_texture->UnlockRect(0);
        if (kxCalcTexListSize(1) > sizeof m_texListBuffer) {
            return false;
        }
        kxInitTexList(&m_texList, 1, m_texListBuffer);
        m_texList->records[0].texture = m_texture; // the record holds the one reference
        m_texList->records[0].width = 8;
        m_texList->records[0].height = 8;
        return true;
    }

    // VELOTREK_PIXELS="x,y x,y ...": the last frame's pixels at those points, read back from the
    // back buffer once everything is drawn, one line each ("velotrek: frame F pixel X,Y = RRGGBB",
    // or "= none" outside the frame). For checking the picture without a display.
    void PrintProbedPixels() {
        const char* text = std::getenv("VELOTREK_PIXELS");
        if (!text || !*text) {
            return;
        }
        std::vector<uint32_t> pixels;
        uint32_t width = 0;
        uint32_t height = 0;
        if (!GetDevice() || plat::GfxReadRenderTarget(GetDevice(), &pixels, &width, &height) != plat::kGfxOk) {
            OxPrintWarning("velotrek: the frame could not be read back");
            return;
        }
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
                OxPrintInfo("velotrek: frame %d pixel %ld,%ld = none", m_done, x, y);
            } else {
                OxPrintInfo("velotrek: frame %d pixel %ld,%ld = %06X", m_done, x, y,
                            unsigned(pixels[size_t(y) * width + size_t(x)] & 0xFFFFFFu));
            }
        }
    }

    // A triangle that turns with the frame count and a textured quad beside it.
    void DrawSamplePrimitives() {
        struct Vertex2D {
            float x, y;
            uint32_t colour; // 0xRRGGBBAA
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
    SampleScene m_scene;
    SampleModel m_model;
    MovingModel m_moving;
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
