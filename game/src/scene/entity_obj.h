// Entities: the scene object that shows one 3D model. An entity owns or borrows a model instance,
// plays up to four blended skeletal motions (slots 0 and 1 current, 2 and 3 the sources of a
// running blend), four one-shot motions with fade-in and fade-out and four overlay motions over
// the blended pose, a material motion and a UV scroll, and draws the model into a render layer
// with its colour, alpha, shadow and light settings.
//
// Contract
// - An entity draws only after its first Play built a pose; the model matrix is always the scale
//   matrix x its node's local matrix, and the layer's matrix stack receives the node's parent
//   world matrix.
// - Every render-attribute word that PreDraw, Draw and PostDraw change is restored by the end of
//   PostDraw.
// - Motion slot numbers are not range-tested: callers pass 0..3.
// - Entities with a non-empty name are found by EntityFindByName (not grabbed); the latest entity
//   of a name takes the entry over, and destroying any entity of that name erases it.
// - Main thread only.
#pragma once

#include "scene/scene_node.h"
#include "scene/scene_obj.h"
#include "zerith/ze_math.h"

#include <cstdint>
#include <vector>

class Speeder;
class ZeModel;
class ZeMotion;
class ZeObject3D;
class ZeTexture;
class ZeTextureSurface;
struct kxDrawBlock;
struct kxNodePose;
struct ZeNodeFlagRecord;
struct ZeNodeOverride;

// A per-node filter of a motion slot: nonzero lets the node blend.
typedef int32_t (*MotionNodeFilter)(int32_t node);

// One motion slot; the same record for the main, overlay and one-shot slots. Callers may build
// whole records. An empty slot has no motion.
struct MotionSlot {
    ZeMotion* motion;
    float frame;
    float speed;      // frames per frame
    Speeder* speeder; // time base; null is taken as SpeederGS
    int32_t loop;
    float weight;                // main slots: blend weight; overlay and one-shot slots: the overlay mode
    float fadeIn;                // frames
    float fadeOut;               // frames
    MotionNodeFilter nodeFilter; // whole node
    MotionNodeFilter translationFilter;
    MotionNodeFilter rotationFilter;
};

// A slot for the motion: its start frame, speed 1.0, SpeederGS, no loop, the weight, the rest 0.
MotionSlot MakeMotionSlot(ZeMotion* motion, float weight = 1.0f);

constexpr int kEntityMainSlots = 4;
constexpr int kEntityOverlaySlots = 4;
constexpr int kEntityOneShotSlots = 4;

// Node override modes of SetNodeMatrixOverride (M the node matrix, O the override matrix).
enum : int32_t {
    ENTITY_OVERRIDE_NONE = -1,
    ENTITY_OVERRIDE_MULTIPLY = 0,    // M = O x M
    ENTITY_OVERRIDE_REPLACE = 1,     // M = O
    ENTITY_OVERRIDE_TRANSLATION = 2, // translation of M = translation of O
    ENTITY_OVERRIDE_ROTATION = 3,    // rotation rows of M = those of O
    ENTITY_OVERRIDE_NO_TRANSLATION = 4,
    ENTITY_OVERRIDE_NO_ROTATION = 5,
    ENTITY_OVERRIDE_ZERO_XY = 6,
    ENTITY_OVERRIDE_ZERO_YZ = 7,
    ENTITY_OVERRIDE_ZERO_XZ = 8,
    ENTITY_OVERRIDE_ZERO_X = 9,
    ENTITY_OVERRIDE_ZERO_Y = 10,
    ENTITY_OVERRIDE_ZERO_Z = 11,
};
// Applies one mode to m with o; modes outside 0..11 leave m.
void EntityApplyNodeOverride(ZeMatrix* m, const ZeMatrix* o, int32_t mode);

// Bits of draw flag word 0.
enum : int32_t {
    ENTITY_RECEIVE_MAP0 = 1,
    ENTITY_CAST_MAP0 = 2,
    ENTITY_RECEIVE_MAP1 = 4,
    ENTITY_CAST_MAP1 = 8,
};

class EntityObj : public SceneObj {
public:
    // Defaults: layer 9, drawn, alpha 1.0, light scene 4, priority 127; the draw flags copied
    // from the scene manager (-1 each without one). The name (null = empty) is registered.
    EntityObj(ZeObject3D* model, bool ownsModel, const char* name);
    // Unregisters the name, frees the work areas, releases the material animator, the owned
    // model and the private texture list, and leaves its node's listeners.
    ~EntityObj() override;

    void Play() override;
    void PreDraw() override;
    void Draw() override;
    void PostDraw() override;
    void SetNode(SceneNode* node) override;
    // The node's parent world matrix (identity without node) into dst; returns dst.
    virtual ZeMatrix* GetParentMatrix(ZeMatrix* dst);

    // ---- model ----
    // Releases the owned model and the private texture list; the new model is borrowed.
    void SetModel(ZeObject3D* model);
    ZeObject3D* GetModel() const { return m_model; }
    float GetModelRadius() const;
    // On first use builds the private texture list (copies of the model's surfaces) and binds
    // it; then texture `index` becomes the surface. Nothing without a model or texture list.
    void SetTexture(int32_t index, ZeTextureSurface* surface);
    ZeTexture* GetPrivateTextures() const { return m_textures; }

    // ---- placement and look ----
    void UpdateModelMatrix();
    void SetScale(float x, float y, float z);
    const ZeMatrix& GetModelMatrix() const { return m_modelMatrix; }
    void SetLayer(int32_t envId) { m_layer = envId; }
    int32_t GetLayer() const { return m_layer; }
    void SetVisible(bool on) { m_drawFlag = on ? 1 : 0; }
    bool IsVisible() const { return m_drawFlag != 0; }
    void SetHiddenCaster(bool on) { m_hiddenCaster = on ? 1 : 0; }
    void SetAlpha(float alpha) { m_alpha = alpha; }
    float GetAlpha() const { return m_alpha; }
    void SetMaterialColor(float r, float g, float b);
    void SetMaterialCallbacks(bool on) { m_materialCallbacks = on ? 1 : 0; }
    void SetCameraLight(uint8_t on) { m_cameraLight = on; }
    void SetPriorityOverride(bool on) { m_priorityOverride = on ? 1 : 0; }
    void SetPriorityValue(int16_t value) { m_priorityValue = value; }
    void SetAttrWordOverride(bool on, float value);
    void SetLightColorOverride(bool on, float r, float g, float b);
    void SetLightScene(int32_t scene) { m_lightScene = scene; }
    int32_t GetLightScene() const { return m_lightScene; }
    void SetExtraLayerDraw(bool on, const ZeVector& colour);
    void SetExtraAttrFlag(bool on) { m_extraAttrFlag = on ? 1 : 0; }
    void SetShading(bool on) { m_shading = on ? 1 : 0; }
    void SetUVScroll(bool on, float speedU, float speedV);
    void SetUVOffset(float u, float v);
    float GetUVOffsetU() const { return m_uvOffsetU; }
    float GetUVOffsetV() const { return m_uvOffsetV; }
    void SetDrawFlagWord(int index, int32_t value);
    int32_t GetDrawFlagWord(int index) const;

    // ---- main motions (slot 0 unless a slot is given) ----
    // Carries slot 0's overshoot past a non-looping end into the new motion; saves slots 0 and 1
    // as blend sources (unless a blend is in its first half); slot 1 emptied.
    void SetMotion(ZeMotion* motion);
    void SetMotionLoop(ZeMotion* motion);
    void SaveMotionForBlend(bool freeze);
    void SetMotionBlendTime(float frames);
    float GetBlendElapsed() const { return m_blendElapsed; }
    float GetBlendDuration() const { return m_blendDuration; }
    ZeMotion* GetMotion() const { return m_main[0].motion; }
    float GetMotionFrame() const { return m_main[0].frame; }
    void SetMotionFrame(float frame) { m_main[0].frame = frame; }
    void SetMotionSpeed(float speed) { m_main[0].speed = speed; }
    float GetMaxMotionFrame() const;
    float GetMotionLength() const;
    bool IsMotionEnd() const { return IsLayerMotionEnd(0); }

    void SetLayerMotion(int n, ZeMotion* motion);
    ZeMotion* GetLayerMotion(int n) const { return m_main[n].motion; }
    void SetLayerMotionFrame(int n, float frame) { m_main[n].frame = frame; }
    float GetLayerMotionFrame(int n) const { return m_main[n].frame; }
    void SetLayerMotionSpeed(int n, float speed) { m_main[n].speed = speed; }
    float GetLayerMotionSpeed(int n) const { return m_main[n].speed; }
    void SetLayerMotionSpeeder(int n, Speeder* speeder) { m_main[n].speeder = speeder; }
    Speeder* GetLayerMotionSpeeder(int n) const { return m_main[n].speeder; }
    void SetLayerMotionLoop(int n, bool loop) { m_main[n].loop = loop ? 1 : 0; }
    bool GetLayerMotionLoop(int n) const { return m_main[n].loop != 0; }
    void SetLayerMotionWeight(int n, float weight) { m_main[n].weight = weight; }
    float GetLayerMotionWeight(int n) const { return m_main[n].weight; }
    void SetLayerMotionNodeFilter(int n, MotionNodeFilter whole, MotionNodeFilter translation,
                                  MotionNodeFilter rotation);
    bool IsLayerMotionEnd(int n) const;
    const MotionSlot& GetMainSlot(int n) const { return m_main[n]; }

    // ---- overlay and one-shot motions ----
    void SetOverlayMotion(int n, const MotionSlot& record) { m_overlay[n] = record; }
    void ClearOverlayMotion(int n);
    bool IsOverlayMotionEnd(int n) const;
    const MotionSlot& GetOverlaySlot(int n) const { return m_overlay[n]; }
    // Into the first empty one-shot slot; when all are busy, into the one of greatest progress
    // (first on ties; slot 0 when none has progressed). Answers the slot used.
    int PlayOneShotMotion(const MotionSlot& record);
    const MotionSlot& GetOneShotSlot(int n) const { return m_oneShot[n]; }
    void ClearMainMotions();
    void ClearAllMotions();

    // The velocity (units per second) of a node's translation under the first main slot that
    // holds a motion; (0, 0, 0, 1) when none does.
    void GetMotionVelocity(ZeVector* out, int32_t node);

    // ---- material motion ----
    void SetMaterialMotion(ZeMotion* motion);
    ZeMotion* GetMaterialMotion() const { return m_materialMotion; }
    void SetMaterialMotionFrame(float frame);
    float GetMaterialMotionFrame() const { return m_materialFrame; }
    void SetMaterialMotionLoop(bool loop) { m_materialLoop = loop ? 1 : 0; }
    bool GetMaterialMotionLoop() const { return m_materialLoop != 0; }
    void SetMaterialMotionSpeed(float speed) { m_materialSpeed = speed; }
    float GetMaterialMotionSpeed() const { return m_materialSpeed; }
    void SetMaterialMotionIntegerFrames(bool on) { m_materialInteger = on ? 1 : 0; }
    ZeModel* GetMaterialAnimator() const { return m_materialAnimator; }

    // ---- nodes ----
    // Ignored unless 0 <= node < node count; mode -1 removes the node's override.
    void SetNodeMatrixOverride(int32_t node, const ZeMatrix* matrix, int32_t mode);
    // The node's matrix in model space (identity and 0 without model or for a bad index).
    int GetNodeMatrix(ZeMatrix* out, int32_t node);
    // out = identity, then the node's matrix of the motion at the frame.
    int GetMotionNodeMatrix(ZeMatrix* out, ZeMotion* motion, int32_t node, float frame);
    // A caller-owned buffer that receives node 0's matrix each time the palette is built.
    void SetRootMatrixOutput(ZeMatrix* out) { m_rootOutput = out; }
    // Builds the palette from the pose (creating work areas as needed) and hands it to the model.
    void ApplyMotion();
    // The steps of Play, for callers that drive them one by one.
    void UpdateUVScroll();
    void AdvanceMotions();
    void BlendPose();
    bool HasPalette() const { return !m_palette.empty(); }
    int32_t GetNodeCount() const;

    // The pre-draw and post-draw material callbacks of the water material.
    static int MaterialPreDraw(kxDrawBlock* block);
    static int MaterialPostDraw(kxDrawBlock* block);

private:
    void SubscribeNode(SceneNode* node);
    void UnsubscribeNode(SceneNode* node);
    bool EnsureWork();
    // Blends node j of the pose towards src under the slot's filters.
    static void BlendPoseNode(kxNodePose* dst, const kxNodePose* src, float weight, const MotionSlot& slot,
                              int32_t j);

    ZeObject3D* m_model;
    int32_t m_ownsModel;
    ZeTexture* m_textures;
    int32_t m_layer;
    int32_t m_drawFlag;
    ZeMatrix m_scaleMatrix;
    ZeMatrix m_modelMatrix;
    int32_t m_hiddenCaster;
    float m_savedColour[4];
    uint32_t m_savedFlags;
    bool m_saved;
    float m_colour[3];
    float m_alpha;
    int32_t m_materialCallbacks;
    MotionSlot m_main[kEntityMainSlots];
    MotionSlot m_overlay[kEntityOverlaySlots];
    MotionSlot m_oneShot[kEntityOneShotSlots];
    std::vector<kxNodePose> m_pose;
    std::vector<kxNodePose> m_tempPose;
    std::vector<ZeMatrix> m_palette;
    std::vector<ZeNodeOverride> m_overrides;
    std::vector<ZeNodeFlagRecord> m_overrideRecords;
    std::vector<float> m_nodeWeights;
    float m_blendElapsed;
    float m_blendDuration;
    ZeMatrix* m_rootOutput;
    ZeMotion* m_materialMotion;
    ZeModel* m_materialAnimator;
    ZeModel* m_materialBase; // the model's own model while the animator stands in for it
    float m_materialFrame;
    int32_t m_materialLoop;
    float m_materialSpeed;
    int32_t m_materialInteger;
    int32_t m_extraLayer;
    ZeVector m_extraColour;
    int32_t m_lightOverride;
    float m_lightColour[3];
    int32_t m_lightScene;
    int32_t m_priorityOverride;
    int16_t m_priorityValue;
    int32_t m_attrOverride;
    float m_attrValue;
    float m_attrSaved;
    uint8_t m_cameraLight;
    int32_t m_extraAttrFlag;
    int32_t m_uvScroll;
    float m_uvOffsetU;
    float m_uvOffsetV;
    float m_uvSpeedU;
    float m_uvSpeedV;
    int32_t m_drawFlags[3];
    int32_t m_shading;
    SceneNode* m_subscribed;
};

// The entity registered under the name, or null.
EntityObj* EntityFindByName(const char* name);

// The script functions' entity side. Each finds the entity by name and does nothing (or answers
// 0.0) when none has it. Motions and objects are looked up by the callers (the bindings), which
// refuse bad banks and entries of the wrong kind before calling.
void EntitySetMotionByName(const char* name, ZeMotion* motion, bool loop, float blendFrames);
// x, y or z (axis 0..2) of node `node`'s model-space matrix x the entity node's world matrix;
// identity stands in for a missing node.
float EntityGetWorldPos(const char* name, int32_t node, int axis);
void EntitySetTextureByName(const char* name, int32_t index, ZeTexture* objectTextures);
void EntitySetAlphaByName(const char* name, float alpha);
void EntitySetScaleByName(const char* name, float x, float y, float z);
void EntitySetCameraLightByName(const char* name, uint8_t on);
// Frame count (end - start) of a motion; 0.0 for null.
float EntityMotionFrameCount(const ZeMotion* motion);
