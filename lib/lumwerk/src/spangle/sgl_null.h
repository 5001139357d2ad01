// Grouping nodes without a picture: the null node type (type id 3, "Null"), which can run its
// subtree ahead by a number of frames when it is made, and the feel window (type id 800,
// "FeelWindow") with its twin the feel root ("FeelRoot"). Each carries a world matrix moved by
// its behaviours for its children and is itself never drawn. Main thread only.
#pragma once

#include "kernel/lwk_spangle.h"

#include <cstdint>

constexpr uint32_t SGL_NULL_TYPE_ID = 3;
constexpr uint32_t SGL_FEEL_WINDOW_TYPE_ID = 800;

struct SglNullData {
    int32_t preRunFrames; // 0 or less: none
};
static_assert(sizeof(SglNullData) == 4, "the null block is 4 bytes");

// A hidden node with a world matrix that runs its behaviours every update. Failed, without a
// world matrix, when its node carries no block inside the node table (`blockSize` bytes).
class SglGroupNode : public LwkSpangle {
public:
    SglGroupNode(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                 const LwkSpangleCreateParams* params, size_t blockSize);
    ~SglGroupNode() override;

    void Update(LwkSpangle* parent) override;

protected:
    const void* GetBlock() const { return m_pBlock; }

private:
    const void* m_pBlock = nullptr;
    float* m_pWorld = nullptr;
};

class SglNull : public SglGroupNode {
public:
    // Runs the four frame passes preRunFrames times over itself, its subtree and its later
    // siblings. A null that its behaviours erase meanwhile stays in the tree until the tree's
    // next sweep.
    SglNull(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
            const LwkSpangleCreateParams* params);

    uint32_t GetTypeId() override { return SGL_NULL_TYPE_ID; }
    float GetCameraDistanceSq(LwkCamera*) override { return -1.0f; }
    float GetViewDepthSq(LwkCamera*) override { return -1.0f; }
    const char* GetDisplayName() override { return "Null"; }

    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params);
    static int32_t TypeId() { return int32_t(SGL_NULL_TYPE_ID); }
};

// The feel root shares the feel window's type id and is registered just before it, so the id
// builds feel windows.
class SglFeelRoot : public SglGroupNode {
public:
    SglFeelRoot(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                const LwkSpangleCreateParams* params);

    uint32_t GetTypeId() override { return SGL_FEEL_WINDOW_TYPE_ID; }
    const char* GetDisplayName() override { return "FeelRoot"; }

    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params);
    static int32_t TypeId() { return int32_t(SGL_FEEL_WINDOW_TYPE_ID); }
};

class SglFeelWindow : public SglGroupNode {
public:
    SglFeelWindow(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                  const LwkSpangleCreateParams* params);

    uint32_t GetTypeId() override { return SGL_FEEL_WINDOW_TYPE_ID; }
    const char* GetDisplayName() override { return "FeelWindow"; }

    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params);
    static int32_t TypeId() { return int32_t(SGL_FEEL_WINDOW_TYPE_ID); }
};
