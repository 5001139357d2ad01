// The mask node type (type id 1002, "Mask"): a textured quadrilateral through which the node's
// children are to be seen. The node hands its four corners to a mask object every time they
// change, opens the mask before its children are drawn and closes it after them; the mask
// object here does nothing with them, so the children draw as under a plain grouping node. With
// the node's debug-display bit the node draws its rectangle. Main thread only.
#pragma once

#include "common/lwk_base.h"
#include "kernel/lwk_spangle.h"

#include <cstdint>

class EscTexture;
class LwTextureList;

constexpr uint32_t SGL_MASK_TYPE_ID = 1002;

struct SglMaskData {
    uint32_t unused;
    float x0, y0; // texture corner top-left
    float x1, y1; // bottom-left
    float x2, y2; // top-right
    float x3, y3; // bottom-right
};
static_assert(sizeof(SglMaskData) == 36, "the mask block is 36 bytes");

// What a masking back end receives: the corners (0-3, position and texture coordinates), then
// once a frame Draw before the masked subtree and End after it. The base does nothing.
class LwkMaskBase : public LwkBase {
public:
    virtual void SetCorner(int32_t corner, float x, float y, float u, float v);
    virtual void Draw(const float* worldMatrix, LwTextureList* textures);
    virtual void End();
};

class LwkMask : public LwkMaskBase {
public:
    ~LwkMask() override = default;
};

class SglMask : public LwkSpangle {
public:
    // Failed without a block inside the node table, or when the world matrix or the mask
    // object cannot be made. The texture essence (300, first) is optional.
    SglMask(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
            const LwkSpangleCreateParams* params);
    ~SglMask() override;

    uint32_t GetTypeId() override { return SGL_MASK_TYPE_ID; }
    void Update(LwkSpangle* parent) override;
    void Draw(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override;
    void OnChildrenDrawn(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override;
    float GetCameraDistanceSq(LwkCamera*) override { return 1.0f; }
    float GetViewDepthSq(LwkCamera*) override { return 1.0f; }
    const char* GetDisplayName() override { return "Mask"; }
    int IsEnvironmentNode() override { return 1; }

    // Null for a failed node.
    LwkMaskBase* GetMask() const { return m_pMask; }
    // The maker of the mask objects of nodes built from here on (null: LwkMask); a masking back
    // end installs its own. The node owns what it answers.
    typedef LwkMaskBase* (*MaskFactory)();
    static void SetMaskFactory(MaskFactory factory);

    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params);
    static int32_t TypeId() { return int32_t(SGL_MASK_TYPE_ID); }

private:
    void SetCorners(float left, float top, float right, float bottom);

    const SglMaskData* m_pBlock = nullptr;
    EscTexture* m_pTexture = nullptr;
    LwkMaskBase* m_pMask = nullptr;
    float* m_pWorld = nullptr;
};
