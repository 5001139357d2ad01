#include "render/shader_mgr.h"

#include "kx/kx_shader.h"
#include "oxmere/ox_debug.h"
#include "oxmere/ox_file.h"
#include "zerith/ze_stdshader.h"

namespace {

struct BuildState {
    bool up = false;
    int32_t registered = 0;
    int32_t perCall = SHADER_MGR_KEYS_PER_CALL;
    int32_t blink = 0;
};

BuildState g_state;

// Reads both standard-shader sources from "shader+" and hands them to the rendering library,
// which keeps its own copies: false when either cannot be read.
bool LoadSources() {
    OxFile vertex("shader+", "kxstdshader.vs");
    OxFile pixel("shader+", "kxstdshader.ps");
    if (vertex.IsError() || pixel.IsError() || !vertex.Load(nullptr, 0, 0) || !pixel.Load(nullptr, 0, 0) ||
        vertex.GetBuffer() == nullptr || pixel.GetBuffer() == nullptr) {
        return false;
    }
    OxPrintWarning("STDSHADER SIZE %d", int(vertex.GetByteSize()));
    OxPrintWarning("STDSHADER SIZE %d", int(pixel.GetByteSize()));
    ZeStdShaderSetSources(static_cast<const char*>(vertex.GetBuffer()), uint32_t(vertex.GetByteSize()),
                          static_cast<const char*>(pixel.GetBuffer()), uint32_t(pixel.GetByteSize()));
    return true;
}

// The game's standard-shader configuration: normalised vertex normals, three parallel and three
// point lights, fog model 3 with distance fog, 11 user constants, a 1024-texel shadow map.
kxStdShaderConfig GameShaderConfig() {
    kxStdShaderConfig c;
    kxInitStdShaderConfig(&c);
    c.normalize_vtx_normal = 1;
    c.max_parallel_light = 3;
    c.max_point_light = 3;
    c.max_spot_light = 0;
    c.light_ambient = 0;
    c.pointlight_distatten = 0;
    c.spotlight_distatten = 0;
    c.fog_model = 3;
    c.distance_fog = 1;
    c.frag_fog = 0;
    c.max_user_uniform = 11;
    c.vtx_specular = 0;
    c.calc_vtx_binormal = 0;
    c.shadowmap_size = 1024;
    return c;
}

} // namespace

int ShaderMgrInit() {
    int ok = 1;
    // Standard shaders compile in memory from the sources; a variant missing from the compiled
    // store is compiled.
    ZeStdShaderEnable(1);
    ZeStdShaderSetUseCompiled(0);
    ZeStdShaderSetCompileMissing(1);
    ZeStdShaderSetPaths("../fs/shader", "../fs/compiled", "std", ".vs", ".ps");
    if (!LoadSources()) {
        OxPrintWarning("ShaderMgrInit: the standard shader sources did not load");
        ok = 0;
    }
    const kxStdShaderConfig config = GameShaderConfig();
    ZeStdShaderSetFeatureTable(ZeStdShaderGameFeatureTable());
    if (ZeStdShaderInitCache(&config, SHADER_MGR_CACHE_ENTRIES) != 0) {
        OxPrintWarning("ShaderMgrInit: the standard-shader cache could not be set up");
        ok = 0;
    }
    if (ZeStdShaderRebuild() < 0) {
        OxPrintWarning("ShaderMgrInit: the standard shaders did not compile");
        ok = 0;
    }
    g_state = BuildState{};
    g_state.up = true;
    return ok;
}

void ShaderMgr_Shutdown() {
    if (!g_state.up) {
        return;
    }
    ZeStdShaderShutdown();
    ZeStdShaderEnable(0);
    ZeStdShaderFreeSources();
    g_state = BuildState{};
}

bool ShaderMgr_IsUp() {
    return g_state.up;
}

bool ShaderMgr_BuildInitialShaders() {
    if (g_state.registered < SHADER_MGR_INITIAL_KEY_COUNT) {
        int32_t end = g_state.registered + g_state.perCall;
        if (end > SHADER_MGR_INITIAL_KEY_COUNT) {
            end = SHADER_MGR_INITIAL_KEY_COUNT;
        }
        // The initial build list holds no key yet: each step only advances the count.
        while (g_state.registered < end) {
            ++g_state.registered;
        }
        if (g_state.up) {
            ZeStdShaderRebuild();
        }
    }
    return ShaderMgr_IsInitialBuildDone();
}

bool ShaderMgr_IsInitialBuildDone() {
    return g_state.registered >= SHADER_MGR_INITIAL_KEY_COUNT;
}

int32_t ShaderMgr_GetRegisteredKeyCount() {
    return g_state.registered;
}

void ShaderMgr_GetBuildProgress(ShaderMgrBuildProgress* out) {
    if (out == nullptr) {
        return;
    }
    out->done = ShaderMgr_IsInitialBuildDone() ? 1 : 0;
    out->ratio = float(g_state.registered) / float(SHADER_MGR_INITIAL_KEY_COUNT);
}

int ShaderMgr_CreatePendingStdShaders() {
    return g_state.up ? ZeStdShaderCreatePending() : 0;
}
