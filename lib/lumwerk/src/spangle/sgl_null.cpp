/*
 * Builds hidden grouping nodes whose work is to keep a world matrix current for their children.
 * The shared base constructor finds the node's block and makes the matrix; the null then reads a
 * frame count and runs passes over the tree, while the feel nodes add nothing of their own. A node
 * that failed on the way neither updates nor runs ahead.
 */
#include "spangle/sgl_null.h"

#include "spangle/sgl_particle_common.h"

SglGroupNode::SglGroupNode(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                           const LwkSpangleCreateParams* params, size_t blockSize)
    : LwkSpangle(parent, data, node, params) {
    m_pBlock = SglTypeData(this, blockSize);
    if (m_pBlock == nullptr) {
        SetFailed();
        return;
    }
    m_pWorld = SglMakeWorldMatrix();
    if (m_pWorld == nullptr) {
        SetFailed();
        return;
    }
    SetWorldMatrixStorage(m_pWorld);
    SetHidden(1);
}

SglGroupNode::~SglGroupNode() {
    // The matrix is detached before it is freed because the LwkSpangle destructor still runs after
    // this body.
    SetWorldMatrixStorage(nullptr);
    SglFreeBlock(m_pWorld);
}

void SglGroupNode::Update(LwkSpangle*) {
    if (IsFailed()) {
        return;
    }
    UpdateWorldMatrix();
    RunMomentums();
}

SglNull::SglNull(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                 const LwkSpangleCreateParams* params)
    : SglGroupNode(parent, data, node, params, sizeof(SglNullData)) {
    // A failed base may have no block, and the next statement would then read through a null
    // pointer.
    if (IsFailed()) {
        return;
    }
    const int32_t frames = static_cast<const SglNullData*>(GetBlock())->preRunFrames;
    // Every round finishes before the constructor returns: 30 frames means 30 rounds of four
    // passes, 120 passes in all.
    for (int32_t i = 0; i < frames; ++i) {
        PrepareTree(nullptr);
        UpdateTree(nullptr);
        PostUpdateTree(nullptr);
        SweepTree(true);
    }
}

LwkSpangle* SglNull::Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                            const LwkSpangleCreateParams* params) {
    return new SglNull(parent, data, node, params);
}

// Feel nodes read nothing of their block; one word of it must be there.
SglFeelRoot::SglFeelRoot(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                         const LwkSpangleCreateParams* params)
    : SglGroupNode(parent, data, node, params, 4) {}

LwkSpangle* SglFeelRoot::Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                                const LwkSpangleCreateParams* params) {
    return new SglFeelRoot(parent, data, node, params);
}

SglFeelWindow::SglFeelWindow(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                             const LwkSpangleCreateParams* params)
    : SglGroupNode(parent, data, node, params, 4) {}

LwkSpangle* SglFeelWindow::Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                                  const LwkSpangleCreateParams* params) {
    return new SglFeelWindow(parent, data, node, params);
}
