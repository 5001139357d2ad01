/*
 * Configures the standard-shader library for the game, then feeds it a fixed list of shader keys
 * in small batches. ShaderMgrInit has to come first, because it sets the key counter back to 0 and
 * registration would start over. ShaderMgr_BuildInitialShaders is called repeatedly until it
 * answers true, and the progress functions read the same counter. The counter and the up flag live
 * in g_state, which start-up and shutdown replace as a whole. The key list is constant, and
 * registration and lookup share it.
 */
#include "render/shader_mgr.h"

#include "app/display_mode.h"
#include "kx/kx_shader.h"
#include "oxmere/ox_debug.h"
#include "oxmere/ox_file.h"
#include "zerith/ze_debug_text.h"
#include "zerith/ze_stdshader.h"
#include "zerith/ze_texture.h"

namespace {

// registered is both the number of keys done and the index of the next one, so it must only grow
// in steps that follow the list order.
struct BuildState {
    bool up = false;
    int32_t registered = 0;
    int32_t perCall = SHADER_MGR_KEYS_PER_CALL;
    int32_t blink = 0;
};

BuildState g_state;

// The loops run 2 * 2 * 3 * 3 * 2 = 72 times and fill the array exactly; a changed loop bound
// needs a matching SHADER_MGR_INITIAL_KEY_COUNT, or n runs past the end. An index is lighting * 36
// + base * 18 + transform * 6 + shadow * 2 + colour, so key 45 is lighting 1, base 0, transform 1,
// shadow 1, colour 1.
struct InitialKeys {
    kxStdShaderKey keys[SHADER_MGR_INITIAL_KEY_COUNT];
    InitialKeys() {
        int32_t n = 0;
        for (int32_t lighting = 0; lighting < 2; ++lighting) {
            for (int32_t base = 0; base < 2; ++base) {
                for (int32_t transform = 0; transform < 3; ++transform) {
                    for (int32_t shadow = 0; shadow < 3; ++shadow) {
                        for (int32_t colour = 0; colour < 2; ++colour) {
                            // Fresh options for each key, so a texture coordinate source set for
                            // one key does not carry over into the next.
                            kxStdShaderOptions options;
                            kxInitStdShaderOptions(&options);
                            options.lighting = lighting;
                            options.vertex_normal = lighting;
                            options.base_texture = base;
                            if (base != 0) {
                                options.texcoord_sources[0] = 0;
                            }
                            options.transform_mode = transform;
                            options.shadow_textures = shadow;
                            options.vertex_colour = colour;
                            kxMakeStdShaderKey(&keys[n++], &options);
                        }
                    }
                }
            }
        }
    }
};

// The list is built at the first call, not at program start, and stays in place until exit, so
// pointers into it remain valid after ShaderMgr_Shutdown.
const InitialKeys& Keys() {
    static const InitialKeys keys;
    return keys;
}

// The tables are handed out as bare pointers without a length, so this closing pair is the only
// mark of their end and must stay last.
constexpr uint32_t kEnd = 0xFFFFFFFFu;
constexpr ZeStdShaderFeature kBankTable0[] = {{0x10000, 0}, {0x10000, 2}, {kEnd, kEnd}};
constexpr ZeStdShaderFeature kBankTable1[] = {{0x10000, 0}, {0x10000, 2}, {kEnd, kEnd}};
constexpr ZeStdShaderFeature kBankTable2[] = {
    {0x10000, 0}, {0x10000, 2}, {0x10000, 0}, {0x10000, 0x80002}, {kEnd, kEnd}};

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
    // Runs before the assignments, which would otherwise be overwritten; fields not assigned below
    // keep what it sets.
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

// A failing step prints a warning and clears ok, but the later steps still run. The manager
// therefore counts as up even after an answer of 0, and ShaderMgr_Shutdown is still needed to
// release it.
int ShaderMgrInit() {
    int ok = 1;
    // Standard shaders load from the compiled store; a variant missing there is compiled from
    // the sources and written to it.
    ZeStdShaderEnable(1);
    ZeStdShaderSetUseCompiled(1);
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
    ZeStdShaderSetDefaultLightingMode(3, 3);
    kxSetShaderUserConstant(0, 1.0f, 1.0f, 1.0f, 1.0f);
    kxSetShaderUserConstant(1, 1.0f, 1.0f, 1.0f, 4.0f);
    kxSetShaderReady(1);
    ZeTextureProbeDeviceFormats();
    return ok;
}

// The up flag makes a second call, or one without start-up, do nothing. The final reset also
// returns the key counter to 0, so the initial build no longer reports done.
void ShaderMgr_Shutdown() {
    if (!g_state.up) {
        return;
    }
    ZeStdShaderShutdown();
    ZeStdShaderEnable(0);
    kxSetShaderReady(0);
    ZeStdShaderFreeSources();
    g_state = BuildState{};
}

bool ShaderMgr_IsUp() {
    return g_state.up;
}

// Keys are registered even while the manager is not up; only the rebuild is skipped then. At three
// keys per call the 24th call reaches 72 and is the first to answer true.
bool ShaderMgr_BuildInitialShaders() {
    if (g_state.registered < SHADER_MGR_INITIAL_KEY_COUNT) {
        int32_t end = g_state.registered + g_state.perCall;
        // Matters when perCall does not divide 72: with 5, the 15th call would aim at 75 and is
        // cut to 72, which keeps the index inside the list.
        if (end > SHADER_MGR_INITIAL_KEY_COUNT) {
            end = SHADER_MGR_INITIAL_KEY_COUNT;
        }
        while (g_state.registered < end) {
            kxRegisterStdShader(&Keys().keys[g_state.registered]);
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
    // Both counts become float before the division; as integers the ratio would stay 0 until the
    // last key.
    out->ratio = float(g_state.registered) / float(SHADER_MGR_INITIAL_KEY_COUNT);
}

int ShaderMgr_CreatePendingStdShaders() {
    return g_state.up ? ZeStdShaderCreatePending() : 0;
}

const kxStdShaderKey* ShaderMgr_GetInitialKey(int32_t index) {
    if (index < 0 || index >= SHADER_MGR_INITIAL_KEY_COUNT) {
        return nullptr;
    }
    return &Keys().keys[index];
}

void ShaderMgr_DrawBuildProgress() {
    int32_t w = 0;
    int32_t h = 0;
    GetScreenSize(&w, &h);
    const bool done = ShaderMgr_IsInitialBuildDone();
    ZeDebugSetColor(0xFFFFFFFFu);
    ZeDebugSetCharSize(8);
    ZeDebugPrintf(w / 2 - 104, h / 2, "Building Initial Shader");
    for (int32_t i = 0; i < 10; ++i) {
        // Integer division picks the last filled cell, so cell 0 is filled from the start. With 36
        // keys 360 / 72 = 5 fills cells 0 to 5, and from 65 keys on all ten are filled.
        const bool filled = done || g_state.registered * 10 / SHADER_MGR_INITIAL_KEY_COUNT >= i;
        ZeDebugPrintf(w / 2 + 16 * i - 80, h / 2 + 24, filled ? "O" : ".");
    }
    if (!done) {
        // The flag flips once per draw, so the mark alternates with every call, beginning with the
        // star.
        const bool wasOn = g_state.blink != 0;
        g_state.blink = wasOn ? 0 : 1;
        ZeDebugPrintf(w / 2 - 120, h / 2, wasOn ? "." : "*");
    }
}

const ZeStdShaderFeature* ShaderMgr_GetFeatureTable() {
    return ZeStdShaderGameFeatureTable();
}

const ZeStdShaderFeature* ShaderMgr_GetBankFeatureTable(int32_t index) {
    switch (index) {
    case 0:
        return kBankTable0;
    case 1:
        return kBankTable1;
    case 2:
        return kBankTable2;
    default:
        return nullptr;
    }
}
