// The compositor: a chain of post-processing techniques over the rendered game picture. A
// technique is an ordered list of full-screen passes; a pass draws one quad with its own shaders
// into the render target of one environment (render/env_mgr.h), reading earlier passes' targets,
// the previous technique's output or the game environment. The manager task owns the techniques,
// links the enabled ones into a chain every frame (pre-update), updates and draws them, and
// answers the environment that holds the final picture (GetOutputEnvId), which the environment
// table copies onto the current target at its flush.
//
// Contract
// - One manager, made only by CreateCompositorManager; the game's flow makes none, so in play
//   GetCompositorManager is null and every entry point takes its branch for a missing manager.
// - Techniques are made only by CompositorManager::CreateTechnique, one per TechniqueId; each
//   technique kind has a factory (below) defined in its own technique_*.cpp.
// - A pass's constants are named floats (pointers into the pass, its technique or globals); their
//   values reach the shader set at the pass's next Update. At most 32 per map.
// - Pass inputs: input 0 is the main texture (sampler binding 0), input k the extra stage slot
//   k - 1 (sampler binding k). Every input clamps; the filter is linear unless a pass says point.
// - Main thread only, inside the task passes; creating techniques compiles shaders (needs a
//   graphics context) and makes render targets (needs the environment table).
#pragma once

#include "render/shader_set.h"
#include "rovane/rv_task.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CompositorManager;
class CompositionTechnique;
class ZeTextureSurface;

// Technique kinds; the script constants TN_* carry the same numbers.
enum TechniqueId : int32_t {
    TN_HDR = 0,
    TN_SMAA = 1,
    TN_Sepia = 2,
    TN_RadialBlur = 3,
    TN_ColorFilter = 4,
    TN_SoftParticles = 5,
    TN_DepthOfField = 6,
    TN_Border = 7,
    TN_VolumeLight = 8,
    TN_Refraction = 9,
    TN_Depth = 10,
    TN_MAX = 11,
};

// "HDR", "SMAA", "Sepia", ... by id; "" for an id outside 0..10.
const char* CompositorTechniqueName(int32_t id);

// Texture filters of pass inputs.
enum : int32_t {
    PASS_FILTER_POINT = 1,
    PASS_FILTER_LINEAR = 2,
};
constexpr int32_t PASS_ADDRESS_CLAMP = 3;

// One texture a pass reads: an environment's colour or depth surface (may be null when that
// target does not exist; the pass then binds nothing there).
struct PassInput {
    ZeTextureSurface* surface = nullptr;
    int32_t addressMode = PASS_ADDRESS_CLAMP;
    int32_t filter = PASS_FILTER_LINEAR;
};

// One full-screen pass. Concrete passes set their target, shaders, constants and defines in
// their constructor (or the technique does before Initialize) and list their inputs in
// CollectInputs.
class CompositionPass {
public:
    CompositionPass(CompositionTechnique* technique, int32_t passId);
    // Release, then the maps, lists and strings.
    virtual ~CompositionPass();

    // Makes the target (EnvMgr_CreateRenderTarget; kept when the size is the same), sets the
    // environment's screen rectangle (0, 0, width, height) with centre (width / 2, height / 2)
    // and the aspect width / height x 0.5 on the camera bound to the pass's own environment (none
    // bound: no aspect), then BuildShaders and OnInitialized.
    virtual void Initialize();
    // Copies the current values of the constant floats into the shader set (map order).
    virtual void Update();
    // Rebuilds the inputs and queues one textured quad over the target into the pass's
    // environment with the shader set (draw mode 21). Leaves the current environment at envId.
    virtual void Draw();
    // Releases the shaders and asks for the release of the target.
    virtual void Release();
    // Appends the pass's inputs (AddInput).
    virtual void CollectInputs() = 0;
    virtual void OnInitialized();

    // Releases and clears the shader set, compiles "<vertex file>.vs" and "<pixel file>.ps" at
    // their entries with the defines in name order, then stores the constant handles in map
    // order. A failed compile leaves that half empty (the loader reports it).
    void BuildShaders();
    // The defines in name order, ended by a null name (pointers into `defines`).
    std::vector<plat::GfxMacro> DefineArray() const;

    void SetVertexShader(const std::string& file, const std::string& entry);
    void SetPixelShader(const std::string& file, const std::string& entry);
    void SetDefine(const std::string& name, const std::string& definition);
    void ClearDefines();
    void AddInput(const PassInput& input);
    // Input helpers: the colour (EnvMgr_GetEnvView) or depth surface (EnvMgr_GetEnvDepth) of id.
    void AddColourInput(int32_t envId, int32_t filter = PASS_FILTER_LINEAR);
    void AddDepthInput(int32_t envId, int32_t filter = PASS_FILTER_LINEAR);
    // The colour target of the pass with `passId` in the same technique (nothing when missing).
    void AddPassInput(int32_t passId, int32_t filter = PASS_FILTER_LINEAR);
    // The EnvId of the last pass of the technique's previous technique; 9 (ENV_ID_Game) when there
    // is none or it has no passes.
    int32_t GetInputEnvId() const;
    CompositionTechnique* GetTechnique() const { return technique; }
    // Target and size; used by the constructors before Initialize.
    void SetTarget(int32_t env, uint32_t w, uint32_t h);
    // Registers a named float; the pointer must outlive the pass.
    void AddVertexConstant(const std::string& name, float* value);
    void AddPixelConstant(const std::string& name, float* value);
    // Writes through the named pointer: true when the name is in that map.
    bool SetVertexConstant(const std::string& name, float value);
    bool SetPixelConstant(const std::string& name, float value);
    // The value the shader set holds for a pixel (vertex) constant after the last Update; false
    // when the name is not in the map.
    bool GetPixelShaderValue(const std::string& name, float* value) const;
    bool GetVertexShaderValue(const std::string& name, float* value) const;

    CompositionTechnique* technique;
    bool enabled = true;
    int32_t passId;
    int32_t envId = -1;
    uint32_t width = 0;
    uint32_t height = 0;
    std::string vertexFile = "PostProcessing";
    std::string vertexEntry = "main";
    std::string pixelFile;
    std::string pixelEntry;
    std::map<std::string, std::string> defines;
    CShaderSet shaders;
    std::map<std::string, float*> vertexConstants;
    std::map<std::string, float*> pixelConstants;
    std::vector<PassInput> inputs;
    std::string label;
    int32_t buildCount = 0; // BuildShaders calls so far
};

// Base of the techniques.
class CompositionTechnique {
public:
    CompositionTechnique(CompositorManager* manager, int32_t id);
    // Deletes every pass.
    virtual ~CompositionTechnique();

    // BuildPasses, then for every pass: the label copied in and the pass's Initialize.
    virtual void Initialize();
    // Every enabled pass's Update, in order. Overrides do their own work first, then call this.
    virtual void Update();
    // Every enabled pass's Draw, in order.
    virtual void Draw();
    // Every pass's Release.
    virtual void Release();
    virtual void SetEnabled(bool flag);
    // Creates and appends the technique's passes.
    virtual void BuildPasses() = 0;

    // Takes ownership.
    void AddPass(CompositionPass* pass);
    CompositionPass* GetLastPass() const;
    CompositionPass* GetPassAt(int32_t index) const;
    CompositionPass* FindPass(int32_t passId) const;
    int32_t GetPassCount() const { return static_cast<int32_t>(passes.size()); }
    const char* GetName() const { return CompositorTechniqueName(id); }
    // The first pass whose vertex map, else pixel map, has the name gets the value; an unknown
    // name changes nothing. False when no pass knows it.
    bool SetConstant(const std::string& name, float value);

    CompositorManager* manager;
    bool enabled = true;
    bool inspect = false;
    int32_t id;
    std::vector<CompositionPass*> passes;
    std::string label;
    CompositionTechnique* previous = nullptr;
};

// The manager task.
class CompositorManager : public RvTask {
public:
    // Becomes the global instance, makes the targets of ENV_ID_GamePre and ENV_ID_Game at the
    // screen size, turns off ENV_ID_Game's clear-colour switch and registers with the inspector.
    explicit CompositorManager(RvTask* parent);
    // Destroys the inspector, releases and deletes every technique, asks for the release of the
    // two game targets and clears the global instance.
    ~CompositorManager() override;

    // The existing technique of `id`, else a new one (initialised) inserted before `position`
    // (outside 0..count, -1 included: at the end). Null for an id outside 0..10 or a kind whose
    // factory answers null.
    CompositionTechnique* CreateTechnique(int32_t id, int32_t position = -1);
    CompositionTechnique* FindTechnique(int32_t id) const;
    CompositionTechnique* GetTechniqueAt(int32_t index) const;
    int32_t GetTechniqueCount() const { return static_cast<int32_t>(techniques.size()); }
    // Releases, deletes and unlists every technique of `id`.
    void RemoveTechnique(int32_t id);
    void DisableAll();
    // The EnvId of the last pass of the last enabled technique; -1 when none is enabled or it has
    // no passes.
    int32_t GetOutputEnvId() const;

    // Chain linking: each enabled technique's `previous` becomes the enabled one before it.
    void PreUpdate() override;
    // Enabled techniques' Update in order, then the inspector's.
    void Update() override;
    // Enabled techniques' Draw in order, then the inspector's.
    void Draw() override;

    std::vector<CompositionTechnique*> techniques;
};

// Makes the manager as a child of `parent` when none exists; answers the global manager (null for
// a null parent and no manager).
CompositorManager* CreateCompositorManager(RvTask* parent);
// The global manager, or null.
CompositorManager* GetCompositorManager();

// Factories of the technique kinds, each defined beside its technique: technique_hdr.cpp (HDR),
// technique_single.cpp (Sepia, RadialBlur, ColorFilter, SoftParticles, Border, VolumeLight,
// Refraction), technique_smaa.cpp (SMAA), technique_dof.cpp (DepthOfField, Depth). Each
// constructs its technique without initialising it.
CompositionTechnique* CreateHDRTechnique(CompositorManager* manager);
CompositionTechnique* CreateSMAATechnique(CompositorManager* manager);
CompositionTechnique* CreateSepiaTechnique(CompositorManager* manager);
CompositionTechnique* CreateRadialBlurTechnique(CompositorManager* manager);
CompositionTechnique* CreateColorFilterTechnique(CompositorManager* manager);
CompositionTechnique* CreateSoftParticlesTechnique(CompositorManager* manager);
CompositionTechnique* CreateDepthOfFieldTechnique(CompositorManager* manager);
CompositionTechnique* CreateBorderTechnique(CompositorManager* manager);
CompositionTechnique* CreateVolumeLightTechnique(CompositorManager* manager);
CompositionTechnique* CreateRefractionTechnique(CompositorManager* manager);
CompositionTechnique* CreateDepthTechnique(CompositorManager* manager);

// Screen size helpers of the techniques (GetScreenSize as unsigned pixels).
uint32_t CompositorScreenWidth();
uint32_t CompositorScreenHeight();

// ---- the render-target inspector (debug overlay) --------------------------------------------

// One thumbnail.
struct InspectorTile {
    ZeTextureSurface* surface = nullptr;
    std::string label;
    float x = 0.0f;
    float y = 0.0f;
};

// Shows every inspected pass's target as a 128 x 128 tile in ENV_ID_DebugEnv; a click on a tile
// (mouse button 1) selects the pass, then one of its inputs; Backspace steps back. Only techniques
// with `inspect` set are shown.
class RenderTargetInspector {
public:
    enum : int32_t { STATE_OVERVIEW = 0, STATE_PASS = 1, STATE_INPUT = 2 };
    static constexpr int32_t kTileSize = 128;

    RenderTargetInspector();

    void Register(CompositorManager* manager);
    void Unregister(CompositorManager* manager);
    void Update();
    void Draw();

    std::vector<CompositorManager*> managers;
    std::vector<InspectorTile> tiles;
    int32_t columns = 0;
    int32_t rows = 0;
    int32_t state = STATE_OVERVIEW;
    int32_t previousState = STATE_OVERVIEW;
    float mouseX = 0.0f;
    float mouseY = 0.0f;
    CompositionPass* selectedPass = nullptr;
    std::string passLabel;
    int32_t selectedInput = -1;
    std::string inputLabel;

private:
    void AddTile(ZeTextureSurface* surface, const std::string& label);
    // The tile under the mouse when button 1 went down this frame, else -1.
    int32_t ClickedTile() const;
};

// The inspector, made on first use.
RenderTargetInspector* GetRenderTargetInspector();
// Destroys it (nothing when none exists).
void DestroyRenderTargetInspector();
