// Scene objects: a model with an optional texture list, a motion and frame, an optional blend
// motion over it, an optional additive motion and morph, per-node overrides and hide flags, 20
// texture-offset pairs and user data.
//
// Drawing does not draw at once: Draw captures the object's draw state into draw nodes in the
// per-frame entry work area and queues them as an entry of the current environment; the entry's
// callback (ZeModelDrawCallback, ze_model_draw.h) draws them when the environment is drawn.
// Only a model in load state 3 is drawn. A blend motion applies to one draw: the draw that uses it
// clears it. Objects can be chained (first child, next sibling) and are then queued as one entry.
//
// Main thread only.
#pragma once

#include "zerith/ze_container.h"
#include "zerith/ze_model_draw.h"

#include <cstddef>
#include <cstdint>

class ZeEnv;
class ZeMorph;
class ZeMorphMotion;

constexpr uint32_t ZE_TAG_ZOBJ = OX_TAG('Z', 'O', 'B', 'J');

class ZeObject3D : public ZeContainer {
public:
    ZeObject3D();
    explicit ZeObject3D(ZeModel* model);
    ZeObject3D(ZeModel* model, ZeMotion* motion);
    ZeObject3D(ZeModel* model, ZeMotion* motion, ZeTexture* textures);
    ZeObject3D(ZeModel* model, ZeTexture* textures);
    // The other object's model, texture list and motion; the pass-mask check is on.
    explicit ZeObject3D(ZeObject3D* other);
    ~ZeObject3D() override;

    void CanRelocate(void*, void*) override {}
    void OnRelocated(void*, void*) override {}

    void SetModel(ZeModel* model);
    void SetMotion(ZeMotion* motion);
    void SetFrame(float frame);
    void SetTextureList(ZeTexture* list);
    void SetModelMotionTextures(ZeModel* model, ZeMotion* motion, ZeTexture* list);
    // Weight clamped to 0..1 (0.0: the motion's pose, 1.0: the blend motion's).
    void SetBlendMotion(ZeMotion* motion, float frame, float weight);
    void SetBlendFromPrevious(float frame, float weight);
    void SetBlendWeight(float weight);
    // Returns and clears the blend motion.
    ZeMotion* TakeBlendMotion();
    void SetAdditiveMotion(ZeMotion* motion, float frame);
    void SetAdditiveFrame(float frame);
    void ClearAdditiveMotion();
    void SetPaletteMode(int32_t on);
    void SetMorph(ZeMorph* morph);
    void SetMorphSource(ZeMorphMotion* source);
    void SetMorphFrame(float frame) { m_State.morph_frame = frame; }

    // The record's matrix for the caller to fill, or null for a bad node (or no model).
    ZeMatrix* SetNodeOverride(int32_t node, int32_t reset_matrix, int32_t mode);
    void SetNodeOverrideMode(int32_t node, int32_t mode);
    void ClearNodeOverride(int32_t node) { SetNodeOverrideMode(node, -1); }
    void ClearAllNodeOverrides();
    // Error 108 for a bad node or no model.
    void SetNodeHidden(int32_t node, int32_t on);
    void SetNodeFlagRecord(int32_t node, ZeNodeOverride* record);
    void ClearNodeFlagRecords();

    // Channel below 0 sets all 20.
    void SetTextureOffset(int32_t channel, float u, float v);
    // Index 0 adds to channels 0 and 1, index k above 0 to channel k - 1.
    void AddTextureOffset(int32_t index, float du, float dv);
    // Index 0 reads channel 0, index k above 0 channel k - 1.
    void GetTextureOffset(int32_t index, float* u, float* v) const;

    int32_t GetNodeCount() const;
    // Identity and 0 for no model or a bad node.
    int GetNodeMatrix(ZeMatrix* out, int32_t node);
    int GetNodeWorldMatrix(ZeMatrix* out, const ZeMatrix* parent, int32_t node);
    int GetNodeMatrixTransformed(ZeMatrix* out, const ZeVector3* translation, const ZeVector3i* angles,
                                 const ZeVector3* scale, int32_t node);
    void UpdateAndGetRootMatrix(ZeMatrix* out);
    void UpdateNodeMatrices();
    int UpdatePalette(const ZeMatrix* matrices, int32_t count);

    // Queue the object into the current environment; 0 in every case.
    int Draw();
    int DrawWithUserData(const void* data, int32_t size);
    int DrawMatrix(const ZeMatrix* matrix);
    int DrawTransformed(const ZeVector3* translation, const ZeVector3i* angles, const ZeVector3* scale);
    int DrawInstances(const ZeMatrix* matrices, int32_t count);
    // motions[i] / frames[i] for instance i; a null motion takes the object's.
    int DrawInstanceMotions(const ZeMatrix* matrices, int32_t count, ZeMotion* const* motions,
                            const float* frames);
    int DrawStub(int32_t value);

    float GetFrame() const { return m_State.frame; }
    int32_t GetTextureIndex() const { return m_State.texture_index; }
    int32_t GetPaletteMode() const { return m_bPaletteMode; }
    float GetEndFrame() const;
    float GetTextureOffsetU() const { return m_State.offset_u[0]; }
    const ZeDrawState& GetState() const { return m_State; }
    int IsDirty() const { return m_bDirty; }
    ZePalette* GetPalette() const { return m_pPalette; }
    ZeMotion* GetBlendMotion() const { return m_State.blend_motion; }

    void SetFirstChild(ZeObject3D* child) { m_pFirstChild = child; }
    void SetNextSibling(ZeObject3D* sibling) { m_pNextSibling = sibling; }
    void SetVectorMode(int32_t mode) { m_iVectorMode = mode; }
    void SetVectors(const ZeVector* vectors);

    // The rebuild's node-override step (public for the palette fills' callback).
    static void OverrideCallback(int32_t node, ZeMatrix* matrix, ZeNodeOverride* record);
    // Applies one override mode to M with R (modes 0-11; others leave M).
    static void ApplyOverride(ZeMatrix* m, const ZeMatrix* r, int32_t mode);

    ZeDrawState m_State;
    ZeVector m_Vectors[4];
    int32_t m_iReserved;
    ZeObject3D* m_pFirstChild;
    ZeObject3D* m_pNextSibling;
    int32_t m_iVectorMode; // 0 = the environment's
    void* m_pUserData;
    int32_t m_iUserSize;
    int32_t m_bPaletteMode;
    ZeMotion* m_pAdditive;
    float m_fAdditiveFrame;
    ZeMotion* m_pPrevMotion;
    float m_fPrevFrame;
    ZePalette* m_pPalette;
    int32_t m_bDirty;
    int32_t m_bBlendConsumed;
    ZePoseBuffer* m_pPoseA;
    ZePoseBuffer* m_pPoseB;
    ZeMotion* m_pBlendSource;
    int32_t m_bHeldBlend;
    uint16_t* m_pHideWords;
    ZeNodeOverride* m_pOverrides;
    ZeMatrix m_Root;
    int32_t m_bCopied;
    void* m_pInstanceWork;
    ZePalette* m_pNodeWork;
    ZeNodeFlagRecord* m_pFlagRecords;

private:
    void Init();
    void FreeBuffers();
    int EnsurePalette();
    void Rebuild();
    int Queue(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e);
};
