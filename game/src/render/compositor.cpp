/*
 * Runs post-processing over the game picture: enabled techniques are visited in list order, and
 * each enabled pass draws a textured quad into its own environment's target. PreUpdate links the
 * enabled techniques, Update copies constant values into the shader sets, and Draw gathers inputs
 * through those links, so the three must run in that order each frame. Techniques own their passes
 * and the manager owns the techniques, while the inspector holds only borrowed pointers to both.
 * The inspector is updated and drawn after the techniques, showing targets and pass inputs as
 * clickable tiles.
 */
#include "render/compositor.h"

#include "app/display_mode.h"
#include "cabinet/dev_input.h"
#include "oxmere/ox_keyboard.h"
#include "render/env_mgr.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_debug_text.h"
#include "zerith/ze_env.h"
#include "zerith/ze_prim.h"
#include "zerith/ze_screen.h"
#include "zerith/ze_shader_pass.h"
#include "zerith/ze_texture.h"

#include <algorithm>
#include <new>

namespace {

// Set by the manager's constructor and cleared by its destructor, so CreateCompositorManager can
// answer it without keeping the result of new.
CompositorManager* g_pCompositorMgr = nullptr;
RenderTargetInspector* g_pInspector = nullptr;

constexpr uint8_t kBackspaceKey = 14;
constexpr int kInspectorMouseButton = 1;

// Indexed by TechniqueId, as is kFactories, so both tables must keep the enum's order. The arrays
// are sized by TN_MAX: a new id without an entry still compiles and leaves a null at the end,
// which the label in the technique's constructor and the call in CreateTechnique cannot take.
const char* const kTechniqueNames[TN_MAX] = {
    "HDR",    "SMAA",          "Sepia",       "RadialBlur", "ColorFilter", "SoftParticles",
    "DepthOfField", "Border", "VolumeLight", "Refraction", "Depth",
};

using TechniqueFactory = CompositionTechnique* (*)(CompositorManager*);
const TechniqueFactory kFactories[TN_MAX] = {
    CreateHDRTechnique,          CreateSMAATechnique,        CreateSepiaTechnique,
    CreateRadialBlurTechnique,   CreateColorFilterTechnique, CreateSoftParticlesTechnique,
    CreateDepthOfFieldTechnique, CreateBorderTechnique,      CreateVolumeLightTechnique,
    CreateRefractionTechnique,   CreateDepthTechnique,
};

// Writes the filter into the surface's texture record as minification and magnification filter.
void ApplyFilter(ZeTextureSurface* surface, int32_t filter) {
    // The filter is stored with the texture, not with the pass, so it stays there after the draw.
    // Passes that read one surface with different filters therefore write it again at each Draw.
    ZeTextureUnit* unit = surface != nullptr ? surface->GetUnit() : nullptr;
    if (unit != nullptr && unit->m_Record.record != nullptr) {
        unit->m_Record.record->min_filter = uint32_t(filter);
        unit->m_Record.record->mag_filter = uint32_t(filter);
    }
}

// A quad over (0, 0)-(w, h) at z = -1: vertex k at w when bit 0 is set, h when bit 1 is set,
// u and v following the same bits.
void TargetQuad(ZePrimVertexTC quad[4], float x, float y, float w, float h) {
    // Corners come out as top left, top right, bottom left, bottom right. With x = 128, y = 0 and
    // w = h = 128, k = 3 gives position (256, 128) and u, v = (1, 1).
    for (int k = 0; k < 4; ++k) {
        const bool right = (k & 1) != 0;
        const bool low = (k & 2) != 0;
        quad[k] = ZePrimVertexTC{x + (right ? w : 0.0f), y + (low ? h : 0.0f), -1.0f, right ? 1.0f : 0.0f,
                                 low ? 1.0f : 0.0f, 0xFFFFFFFFu};
    }
}

ZeTextureSurface* PassColour(const CompositionPass* pass) {
    return pass != nullptr ? EnvMgr_GetEnvView(pass->envId) : nullptr;
}

} // namespace

const char* CompositorTechniqueName(int32_t id) {
    return id >= 0 && id < TN_MAX ? kTechniqueNames[id] : "";
}

uint32_t CompositorScreenWidth() {
    int32_t width = 0;
    int32_t height = 0;
    GetScreenSize(&width, &height);
    // Negative sizes become 0 here, since a plain cast to unsigned would turn them into huge
    // widths.
    return width > 0 ? uint32_t(width) : 0u;
}

uint32_t CompositorScreenHeight() {
    int32_t width = 0;
    int32_t height = 0;
    GetScreenSize(&width, &height);
    return height > 0 ? uint32_t(height) : 0u;
}

// ---- pass -----------------------------------------------------------------------------------

CompositionPass::CompositionPass(CompositionTechnique* owner, int32_t id) : technique(owner), passId(id) {}

CompositionPass::~CompositionPass() {
    // The qualified call runs this class's Release only: a derived part is already gone by now. An
    // override of Release runs only when it is called before the delete, as the manager does
    // through the technique's Release.
    CompositionPass::Release();
}

void CompositionPass::Initialize() {
    EnvMgr_CreateRenderTarget(envId, int32_t(width), int32_t(height));
    // A pass without a target has envId -1, which is replaced by ENV_ID_COUNT for the lookup. A
    // null environment skips only the screen and camera setup; the shaders are still built.
    ZeEnv* env = EnvMgr_GetEnv(envId < 0 ? ENV_ID_COUNT : envId);
    if (env != nullptr) {
        if (ZeScreen* screen = env->GetScreen()) {
            screen->SetRect(0.0f, 0.0f, float(width), float(height));
            screen->SetCenter(float(width) * 0.5f, float(height) * 0.5f);
        }
        // The camera bound to this pass's own environment: camera ids are not environment ids.
        if (ZeCamera* camera = env->GetCamera(); camera != nullptr && height > 0) {
            // The height test above guards this division. A 1280 x 720 target gives 1280 / 720 x
            // 0.5, about 0.889.
            camera->SetAspect(float(width) / float(height) * 0.5f);
        }
    }
    // The hook comes last, so an override of OnInitialized finds the target made and the constant
    // handles stored.
    BuildShaders();
    OnInitialized();
}

// The entries point into the strings of `defines`, so the array is good only until that map
// changes. The extra reserved place is for the null pair that ends the list.
std::vector<plat::GfxMacro> CompositionPass::DefineArray() const {
    std::vector<plat::GfxMacro> macros;
    macros.reserve(defines.size() + 1);
    for (const auto& [name, definition] : defines) {
        macros.push_back(plat::GfxMacro{name.c_str(), definition.c_str()});
    }
    macros.push_back(plat::GfxMacro{nullptr, nullptr});
    return macros;
}

// Slot numbers are positions in the name-ordered maps, and Update and the value getters count the
// same way. Adding a constant can shift the others: with "b" and "c" in slots 0 and 1, a new "a"
// moves them to 1 and 2. The handles then no longer match the values until this runs again.
void CompositionPass::BuildShaders() {
    ++buildCount;
    ShaderSet_Release(&shaders);
    const std::vector<plat::GfxMacro> macros = DefineArray();
    ShaderSet_LoadVertexShader(&shaders, vertexFile.c_str(), vertexEntry.c_str(), macros.data());
    ShaderSet_LoadPixelShader(&shaders, pixelFile.c_str(), pixelEntry.c_str(), macros.data());
    int slot = 0;
    for (const auto& entry : vertexConstants) {
        if (slot >= kZeShaderBlockConstants) {
            break;
        }
        // Without a constant table the handle is null, but the slot is still used up, so later
        // names keep their positions.
        shaders.vertex_handles[slot++] = shaders.vertex_constants != nullptr
                                             ? shaders.vertex_constants->GetConstantByName(nullptr, entry.first.c_str())
                                             : nullptr;
    }
    slot = 0;
    for (const auto& entry : pixelConstants) {
        if (slot >= kZeShaderBlockConstants) {
            break;
        }
        shaders.pixel_handles[slot++] = shaders.pixel_constants != nullptr
                                            ? shaders.pixel_constants->GetConstantByName(nullptr, entry.first.c_str())
                                            : nullptr;
    }
}

// Reads through the registered pointers, so a float changed after this call reaches the shader set
// only at the next Update. The walk must match the one in BuildShaders, or values land under the
// wrong handles.
void CompositionPass::Update() {
    int slot = 0;
    for (const auto& entry : vertexConstants) {
        if (slot >= kZeShaderBlockConstants) {
            break;
        }
        shaders.vertex_values[slot++] = *entry.second;
    }
    slot = 0;
    for (const auto& entry : pixelConstants) {
        if (slot >= kZeShaderBlockConstants) {
            break;
        }
        shaders.pixel_values[slot++] = *entry.second;
    }
}

void CompositionPass::Draw() {
    // Inputs are collected anew for each draw, before the current environment is switched. The
    // list stays filled afterwards, and the inspector reads it in its next Update.
    inputs.clear();
    CollectInputs();
    ZeEnv* env = EnvMgr_SetCurrentEnv(envId < 0 ? ENV_ID_COUNT : envId);
    if (env == nullptr) {
        return;
    }
    env->PushMatrix();
    // The quad is given in target pixels, so the environment's own matrix is replaced by identity
    // for this draw and brought back by PopMatrix at the end.
    ZeMatrix identity;
    ZeMatrixIdentity(&identity);
    env->LoadMatrix(&identity);
    if (ZeRenderAttr* attr = env->DetachAttr()) {
        attr->switches[3] = 0;
        attr->switches[4] = 0;
        attr->switches[5] = 0;
    }
    ZeShaderPassBegin();
    ZeShaderPassSetShaderBlock(&shaders);
    ZeShaderPassSetMode(ZE_PASS_MODE_SHADER, 0);
    if (!inputs.empty()) {
        const PassInput& main = inputs[0];
        ZeShaderPassSetSurface(main.surface);
        ZeShaderPassSetAddressMode(main.addressMode);
        // The pass's filter covers every stage: point when the main input asks for it.
        ZeShaderPassSetFilterMode(main.filter == PASS_FILTER_POINT ? 0 : 1);
        ApplyFilter(main.surface, main.filter);
        if (inputs.size() > 1) {
            // Input 0 went in through ZeShaderPassSetSurface, so the extra stages count from the
            // second input. Three inputs give a maximum stage of 2, with inputs 1 and 2 in slots 0
            // and 1.
            ZeShaderPassSetMaxStage(int32_t(inputs.size()) - 1);
            for (size_t k = 1; k < inputs.size(); ++k) {
                ZeShaderPassSetTexture(inputs[k].surface, int32_t(k) - 1);
                ApplyFilter(inputs[k].surface, inputs[k].filter);
            }
        }
    }
    ZePrimVertexTC quad[4];
    TargetQuad(quad, 0.0f, 0.0f, float(width), float(height));
    ZeShaderPassAddTexturedPrims(quad, 4, 4, &identity);
    ZeShaderPassEnd();
    env->PopMatrix();
}

// envId is kept, so a pass released by its technique asks for the release of the same target again
// when it is deleted.
void CompositionPass::Release() {
    ShaderSet_Release(&shaders);
    if (envId >= 0) {
        EnvMgr_ReleaseRenderTarget(envId);
    }
}

void CompositionPass::OnInitialized() {}

// Only stores the names. As with the pixel shader and the defines, a change after Initialize has
// no effect until BuildShaders runs again.
void CompositionPass::SetVertexShader(const std::string& file, const std::string& entry) {
    vertexFile = file;
    vertexEntry = entry;
}

void CompositionPass::SetPixelShader(const std::string& file, const std::string& entry) {
    pixelFile = file;
    pixelEntry = entry;
}

void CompositionPass::SetDefine(const std::string& name, const std::string& definition) {
    defines[name] = definition;
}

void CompositionPass::ClearDefines() {
    defines.clear();
}

// The order of calls decides the binding: the first input becomes the main texture and later ones
// the extra stages, so CollectInputs must add them in the order the shader expects.
void CompositionPass::AddInput(const PassInput& input) {
    inputs.push_back(input);
}

void CompositionPass::AddColourInput(int32_t env, int32_t filter) {
    AddInput(PassInput{EnvMgr_GetEnvView(env), PASS_ADDRESS_CLAMP, filter});
}

void CompositionPass::AddDepthInput(int32_t env, int32_t filter) {
    AddInput(PassInput{EnvMgr_GetEnvDepth(env), PASS_ADDRESS_CLAMP, filter});
}

// A missing pass still adds an input, with a null surface, so the inputs after it keep their
// slots.
void CompositionPass::AddPassInput(int32_t id, int32_t filter) {
    const CompositionPass* pass = technique != nullptr ? technique->FindPass(id) : nullptr;
    AddInput(PassInput{PassColour(pass), PASS_ADDRESS_CLAMP, filter});
}

// Depends on the `previous` link set by PreUpdate. The first enabled technique has none and so
// reads the game environment; a later one reads the last pass of the enabled technique before it.
int32_t CompositionPass::GetInputEnvId() const {
    const CompositionTechnique* previous = technique != nullptr ? technique->previous : nullptr;
    const CompositionPass* last = previous != nullptr ? previous->GetLastPass() : nullptr;
    return last != nullptr ? last->envId : ENV_ID_Game;
}

void CompositionPass::SetTarget(int32_t env, uint32_t w, uint32_t h) {
    envId = env;
    width = w;
    height = h;
}

void CompositionPass::AddVertexConstant(const std::string& name, float* value) {
    // A full map still accepts a name it already has, since that only swaps the pointer and needs
    // no new slot. Null pointers are refused because Update dereferences each entry without a
    // check.
    if (value != nullptr && (vertexConstants.size() < size_t(kZeShaderBlockConstants) || vertexConstants.count(name))) {
        vertexConstants[name] = value;
    }
}

void CompositionPass::AddPixelConstant(const std::string& name, float* value) {
    if (value != nullptr && (pixelConstants.size() < size_t(kZeShaderBlockConstants) || pixelConstants.count(name))) {
        pixelConstants[name] = value;
    }
}

bool CompositionPass::SetVertexConstant(const std::string& name, float value) {
    auto found = vertexConstants.find(name);
    if (found == vertexConstants.end()) {
        return false;
    }
    *found->second = value;
    return true;
}

bool CompositionPass::SetPixelConstant(const std::string& name, float value) {
    auto found = pixelConstants.find(name);
    if (found == pixelConstants.end()) {
        return false;
    }
    *found->second = value;
    return true;
}

// Finds the slot by counting entries up to the name. The result is the copy made by the last
// Update, which can differ from the float just written by SetPixelConstant. With a null `value`
// the call only tells whether the name has a slot.
bool CompositionPass::GetPixelShaderValue(const std::string& name, float* value) const {
    int slot = 0;
    for (const auto& entry : pixelConstants) {
        if (entry.first == name) {
            if (value != nullptr && slot < kZeShaderBlockConstants) {
                *value = shaders.pixel_values[slot];
            }
            return slot < kZeShaderBlockConstants;
        }
        ++slot;
    }
    return false;
}

bool CompositionPass::GetVertexShaderValue(const std::string& name, float* value) const {
    int slot = 0;
    for (const auto& entry : vertexConstants) {
        if (entry.first == name) {
            if (value != nullptr && slot < kZeShaderBlockConstants) {
                *value = shaders.vertex_values[slot];
            }
            return slot < kZeShaderBlockConstants;
        }
        ++slot;
    }
    return false;
}

// ---- technique ------------------------------------------------------------------------------

CompositionTechnique::CompositionTechnique(CompositorManager* owner, int32_t techniqueId)
    : manager(owner), id(techniqueId), label(std::string("Shader|") + CompositorTechniqueName(techniqueId)) {}

CompositionTechnique::~CompositionTechnique() {
    for (CompositionPass* pass : passes) {
        delete pass;
    }
    passes.clear();
}

// BuildPasses is virtual and so cannot be called from the base constructor to reach the derived
// version; this separate step must run once the object is complete, and CreateTechnique does so
// right after the factory.
void CompositionTechnique::Initialize() {
    BuildPasses();
    for (CompositionPass* pass : passes) {
        pass->label = label;
        pass->Initialize();
    }
}

void CompositionTechnique::Update() {
    for (CompositionPass* pass : passes) {
        if (pass->enabled) {
            pass->Update();
        }
    }
}

void CompositionTechnique::Draw() {
    for (CompositionPass* pass : passes) {
        if (pass->enabled) {
            pass->Draw();
        }
    }
}

void CompositionTechnique::Release() {
    for (CompositionPass* pass : passes) {
        pass->Release();
    }
}

void CompositionTechnique::SetEnabled(bool flag) {
    enabled = flag;
}

void CompositionTechnique::AddPass(CompositionPass* pass) {
    if (pass != nullptr) {
        passes.push_back(pass);
    }
}

// The last pass's target counts as the technique's output, for the next technique and for
// GetOutputEnvId alike. The pass's `enabled` flag is not looked at.
CompositionPass* CompositionTechnique::GetLastPass() const {
    return passes.empty() ? nullptr : passes.back();
}

CompositionPass* CompositionTechnique::GetPassAt(int32_t index) const {
    return index >= 0 && size_t(index) < passes.size() ? passes[size_t(index)] : nullptr;
}

CompositionPass* CompositionTechnique::FindPass(int32_t wanted) const {
    for (CompositionPass* pass : passes) {
        if (pass->passId == wanted) {
            return pass;
        }
    }
    return nullptr;
}

bool CompositionTechnique::SetConstant(const std::string& name, float value) {
    for (CompositionPass* pass : passes) {
        // The search ends at the first match, so when several passes share a name only the first
        // one is changed, and within a pass the vertex map hides an equal name in the pixel map.
        if (pass->SetVertexConstant(name, value) || pass->SetPixelConstant(name, value)) {
            return true;
        }
    }
    return false;
}

// ---- manager --------------------------------------------------------------------------------

CompositorManager::CompositorManager(RvTask* parent) : RvTask(parent) {
    g_pCompositorMgr = this;
    int32_t width = 0;
    int32_t height = 0;
    GetScreenSize(&width, &height);
    EnvMgr_CreateRenderTarget(ENV_ID_GamePre, width, height);
    EnvMgr_CreateRenderTarget(ENV_ID_Game, width, height);
    if (ZeEnv* game = EnvMgr_GetEnv(ENV_ID_Game)) {
        game->m_iSwitchB = 0;
    }
    GetRenderTargetInspector()->Register(this);
}

CompositorManager::~CompositorManager() {
    // The inspector goes first because it holds raw pointers to this manager and to passes deleted
    // below.
    DestroyRenderTargetInspector();
    for (CompositionTechnique* technique : techniques) {
        technique->Release();
        delete technique;
    }
    techniques.clear();
    EnvMgr_ReleaseRenderTarget(ENV_ID_Game);
    EnvMgr_ReleaseRenderTarget(ENV_ID_GamePre);
    if (g_pCompositorMgr == this) {
        g_pCompositorMgr = nullptr;
    }
}

CompositionTechnique* CompositorManager::CreateTechnique(int32_t id, int32_t position) {
    // An existing technique is returned where it stands; `position` is ignored for it.
    if (CompositionTechnique* existing = FindTechnique(id)) {
        return existing;
    }
    if (id < 0 || id >= TN_MAX) {
        return nullptr;
    }
    CompositionTechnique* technique = kFactories[id](this);
    if (technique == nullptr) {
        return nullptr;
    }
    // Initialised before it joins the list, so FindTechnique does not find it during its own
    // setup. Its `previous` is still null then, and GetInputEnvId answers ENV_ID_Game until
    // PreUpdate has linked it.
    technique->Initialize();
    // The negative test must come first, as the cast would make -1 a huge number. With three
    // techniques, position 1 inserts before the second, while 3, 4 and -1 all put the new one at
    // the end.
    if (position < 0 || size_t(position) > techniques.size()) {
        techniques.push_back(technique);
    } else {
        techniques.insert(techniques.begin() + position, technique);
    }
    return technique;
}

CompositionTechnique* CompositorManager::FindTechnique(int32_t id) const {
    for (CompositionTechnique* technique : techniques) {
        if (technique->id == id) {
            return technique;
        }
    }
    return nullptr;
}

CompositionTechnique* CompositorManager::GetTechniqueAt(int32_t index) const {
    return index >= 0 && size_t(index) < techniques.size() ? techniques[size_t(index)] : nullptr;
}

void CompositorManager::RemoveTechnique(int32_t id) {
    for (auto it = techniques.begin(); it != techniques.end();) {
        CompositionTechnique* technique = *it;
        if (technique->id != id) {
            ++it;
            continue;
        }
        technique->Release();
        // Later techniques must not keep a pointer to the deleted one.
        for (CompositionTechnique* other : techniques) {
            if (other->previous == technique) {
                other->previous = nullptr;
            }
        }
        // The inspector reads through selectedPass in every Update, so the selection must be
        // dropped before the delete frees the pass.
        if (g_pInspector != nullptr && g_pInspector->selectedPass != nullptr &&
            g_pInspector->selectedPass->technique == technique) {
            g_pInspector->selectedPass = nullptr;
            g_pInspector->state = RenderTargetInspector::STATE_OVERVIEW;
        }
        delete technique;
        it = techniques.erase(it);
    }
}

void CompositorManager::DisableAll() {
    for (CompositionTechnique* technique : techniques) {
        technique->SetEnabled(false);
    }
}

// Walks backwards and stops at the first enabled technique. If that one has no passes the answer
// is -1, even when an earlier enabled technique has a target.
int32_t CompositorManager::GetOutputEnvId() const {
    for (auto it = techniques.rbegin(); it != techniques.rend(); ++it) {
        if ((*it)->enabled) {
            const CompositionPass* last = (*it)->GetLastPass();
            return last != nullptr ? last->envId : -1;
        }
    }
    return -1;
}

void CompositorManager::PreUpdate() {
    CompositionTechnique* lastSeen = nullptr;
    for (CompositionTechnique* technique : techniques) {
        if (technique->enabled) {
            // With A and C enabled and B disabled between them, C links to A and A to null. B
            // keeps its old link, which is why RemoveTechnique clears the pointer in the whole
            // list and not just in the next technique.
            technique->previous = lastSeen;
            lastSeen = technique;
        }
    }
}

void CompositorManager::Update() {
    for (CompositionTechnique* technique : techniques) {
        if (technique->enabled) {
            technique->Update();
        }
    }
    if (g_pInspector != nullptr) {
        g_pInspector->Update();
    }
}

void CompositorManager::Draw() {
    for (CompositionTechnique* technique : techniques) {
        if (technique->enabled) {
            technique->Draw();
        }
    }
    if (g_pInspector != nullptr) {
        g_pInspector->Draw();
    }
}

CompositorManager* CreateCompositorManager(RvTask* parent) {
    if (g_pCompositorMgr == nullptr && parent != nullptr) {
        new (std::nothrow) CompositorManager(parent);
    }
    return g_pCompositorMgr;
}

CompositorManager* GetCompositorManager() {
    return g_pCompositorMgr;
}

// ---- inspector ------------------------------------------------------------------------------

RenderTargetInspector::RenderTargetInspector() {
    // Worked out once, when the inspector is made, so a later change of screen size does not alter
    // the layout. A width of 1280 gives 10 columns.
    columns = int32_t(CompositorScreenWidth()) / kTileSize;
    rows = int32_t(CompositorScreenHeight()) / kTileSize;
}

void RenderTargetInspector::Register(CompositorManager* manager) {
    if (manager != nullptr && std::find(managers.begin(), managers.end(), manager) == managers.end()) {
        managers.push_back(manager);
    }
}

void RenderTargetInspector::Unregister(CompositorManager* manager) {
    managers.erase(std::remove(managers.begin(), managers.end(), manager), managers.end());
}

void RenderTargetInspector::AddTile(ZeTextureSurface* surface, const std::string& text) {
    const int32_t index = int32_t(tiles.size());
    // At least one column, so a screen narrower than a tile does not divide by zero. With 10
    // columns, tile 12 lands at x = 256, y = 128.
    const int32_t perRow = columns > 0 ? columns : 1;
    InspectorTile tile;
    tile.surface = surface;
    tile.label = text;
    tile.x = float((index % perRow) * kTileSize);
    tile.y = float((index / perRow) * kTileSize);
    tiles.push_back(tile);
}

int32_t RenderTargetInspector::ClickedTile() const {
    if (DevInput_IsMouseTrigger(kInspectorMouseButton) == 0) {
        return -1;
    }
    for (size_t k = 0; k < tiles.size(); ++k) {
        const InspectorTile& tile = tiles[k];
        // Both bounds are strict, so a click exactly on the edge between two tiles selects
        // neither.
        if (tile.x < mouseX && mouseX < tile.x + float(kTileSize) && tile.y < mouseY &&
            mouseY < tile.y + float(kTileSize)) {
            return int32_t(k);
        }
    }
    return -1;
}

void RenderTargetInspector::Update() {
    // Tiles are rebuilt on each update, before ClickedTile tests them. previousState keeps the
    // state from before this update, so Draw can tell a state just entered from one already held.
    tiles.clear();
    previousState = state;
    DevInput_GetMousePos(&mouseX, &mouseY);
    const bool back = g_pDevKeyboard != nullptr && g_pDevKeyboard->IsTrigger(kBackspaceKey) != 0;
    if (state == STATE_OVERVIEW) {
        // Runs parallel to `tiles`: each pass is added to both lists together, so the index from
        // ClickedTile fits either one.
        std::vector<std::pair<CompositionPass*, std::string>> shown;
        for (CompositorManager* manager : managers) {
            for (CompositionTechnique* technique : manager->techniques) {
                if (!technique->enabled || !technique->inspect) {
                    continue;
                }
                int32_t k = 0;
                for (CompositionPass* pass : technique->passes) {
                    if (!pass->enabled) {
                        continue;
                    }
                    // The number counts enabled passes only. If the first of three is disabled,
                    // the other two show as Pass0 and Pass1.
                    std::string text = std::string("[") + technique->GetName() + "]" + "Pass" + std::to_string(k++);
                    AddTile(PassColour(pass), text);
                    shown.emplace_back(pass, text);
                }
            }
        }
        const int32_t hit = ClickedTile();
        if (hit >= 0) {
            selectedPass = shown[size_t(hit)].first;
            passLabel = shown[size_t(hit)].second;
            state = STATE_PASS;
        }
        // One state is handled per update, so the click that chose a pass is not tested again
        // against that pass's input tiles.
        return;
    }
    // Turning off the technique's `inspect` flag also drops the selection. From STATE_INPUT this
    // takes two updates, first back to STATE_PASS and then to the overview.
    const bool lost = selectedPass == nullptr || selectedPass->technique == nullptr || !selectedPass->technique->inspect;
    if (state == STATE_PASS) {
        if (selectedPass != nullptr) {
            for (size_t k = 0; k < selectedPass->inputs.size(); ++k) {
                // One tile per input in the same order, null surfaces included, so the clicked
                // tile's index can serve directly as selectedInput.
                AddTile(selectedPass->inputs[k].surface, "Texture" + std::to_string(k));
            }
        }
        const int32_t hit = ClickedTile();
        if (hit >= 0) {
            selectedInput = hit;
            inputLabel = tiles[size_t(hit)].label;
            state = STATE_INPUT;
        }
        // Tested after the click, so Backspace or a lost selection in the same update undoes the
        // choice of an input.
        if (back || lost) {
            selectedPass = nullptr;
            passLabel.clear();
            selectedInput = -1;
            inputLabel.clear();
            state = STATE_OVERVIEW;
        }
        return;
    }
    if (back || lost) {
        selectedInput = -1;
        inputLabel.clear();
        state = STATE_PASS;
    }
}

void RenderTargetInspector::Draw() {
    ZeEnv* env = EnvMgr_SetCurrentEnv(ENV_ID_DebugEnv);
    if (env == nullptr) {
        return;
    }
    // In the frame of the click previousState is still STATE_PASS, so the pass and its tiles are
    // drawn once more. The chosen input fills the screen from the next update on, when no tiles
    // are added.
    const bool inputShown = state == STATE_INPUT && previousState == STATE_INPUT;
    const float screenWidth = float(CompositorScreenWidth());
    const float screenHeight = float(CompositorScreenHeight());
    auto drawQuad = [](ZeTextureSurface* surface, float x, float y, float w, float h) {
        ZePrimVertexTC quad[4];
        TargetQuad(quad, x, y, w, h);
        ZeShaderPassBegin();
        ZeShaderPassSetSurface(surface);
        ZeShaderPassSetMode(ZE_PASS_MODE_SCREEN_TEXTURED, 0);
        ZeShaderPassAddTexturedPrims(quad, 4, 4, nullptr);
        ZeShaderPassEnd();
    };
    if (selectedPass != nullptr) {
        ZeTextureSurface* surface = PassColour(selectedPass);
        // Draw rebuilds the pass's inputs each frame and the list may have become shorter since
        // the click; an index out of range falls back to the pass's own target.
        if (inputShown && selectedInput >= 0 && size_t(selectedInput) < selectedPass->inputs.size()) {
            surface = selectedPass->inputs[size_t(selectedInput)].surface;
        }
        drawQuad(surface, 0.0f, 0.0f, screenWidth, screenHeight);
        const std::string text = state == STATE_INPUT ? passLabel + " : " + inputLabel : passLabel;
        ZeDebugPrintf(0, int32_t(screenHeight) - 16, "%s", text.c_str());
    }
    // Tiles come after the full-screen quad so that they lie on top of it.
    if (!inputShown) {
        for (const InspectorTile& tile : tiles) {
            drawQuad(tile.surface, tile.x, tile.y, float(kTileSize), float(kTileSize));
            ZeDebugPrintf(int32_t(tile.x), int32_t(tile.y), "%s", tile.label.c_str());
        }
    }
}

// After DestroyRenderTargetInspector a further call makes a new inspector with no managers, which
// shows nothing until one registers.
RenderTargetInspector* GetRenderTargetInspector() {
    if (g_pInspector == nullptr) {
        g_pInspector = new RenderTargetInspector();
    }
    return g_pInspector;
}

void DestroyRenderTargetInspector() {
    delete g_pInspector;
    // The manager's Update and Draw test this pointer, and GetRenderTargetInspector makes a new
    // object only when it is null.
    g_pInspector = nullptr;
}
