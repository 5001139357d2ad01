// The cell frame node type (type id 208, "Cell Frame"): draws a 2D cell layout, a tree of
// arrangement records whose nodes carry a position, a rotation and a scale and refer to lists of
// flat or gouraud cell units, each a coloured rectangle textured with a crop or with the current
// frame of a crop animation. Nodes may take a coordinate system in place of their parent space,
// or be hit areas for the mouse pointer; each node gets a world matrix that other spangles can
// follow by its number. The animation states belong to the spangle, so several cell frames over
// one data file animate apart and the loaded records are never written. Main thread only.
#pragma once

#include "kernel/lwk_spangle.h"

#include <cstdint>
#include <unordered_map>

class EscCellArrange;
class EscCellCrop;
class EscCellCropAnim;
class EscMaterial;
class EscTexture;
class LwkEssence;
class LwkSglDynamicPrimitive;
struct EscCellArrangeRecord;
struct EscCellCropRecord;

constexpr uint32_t SGL_CELL_FRAME_TYPE_ID = 208;

struct SglCellFrameData {
    float depth;           // base depth of the quads and the sorting key
    int32_t animatedUnits; // animation states to allocate
};
static_assert(sizeof(SglCellFrameData) == 8, "the cell-frame block is 8 bytes");

// The arrangement fields this type reads, from the record's start.
struct SglCellNode {
    uint32_t header;
    int32_t firstChild, lastChild, nextSibling, previousSibling; // self-relative
    uint32_t key;
    int32_t index;
    float pos[3];
    float rot; // degrees
    float scale[2];
    uint32_t word52;
    uint32_t number;
};
static_assert(sizeof(SglCellNode) == 60, "arrangement records are 60 bytes");

class SglCellFrame : public LwkSpangle {
public:
    // Failed without a block inside the node table, without the texture, material, crop and
    // arrangement essences, with an empty crop or arrangement block, a tree that leaves the node
    // table or holds more records than its count, or without its buffers.
    SglCellFrame(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                 const LwkSpangleCreateParams* params);
    ~SglCellFrame() override;

    uint32_t GetTypeId() override { return SGL_CELL_FRAME_TYPE_ID; }
    void Update(LwkSpangle* parent) override;
    void Draw(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override;
    // 0 before the first update and for an index outside the nodes; else the node's world matrix
    // under `in` (out = in x node), or, with `in` the out matrix itself, node x out.
    int GetCoordinateByIndex(const float* in, float* out, int32_t index) override;
    int32_t GetIndexedValue(int32_t) override { return m_nodeCount; }
    float GetCameraDistanceSq(LwkCamera*) override { return SortKey(); }
    float GetViewDepthSq(LwkCamera*) override { return SortKey(); }
    const char* GetDisplayName() override { return "Cell Frame"; }
    // The arrangement record under the pointer, or null.
    void* GetCellSource() override { return const_cast<SglCellNode*>(m_pHit); }
    void SetCellSource(void* record) override { m_pHit = static_cast<const SglCellNode*>(record); }

    int32_t GetNodeCount() const { return m_nodeCount; }
    // The node's world matrix by pre-order number; null out of range or for a hidden group.
    const float* GetNodeWorld(int32_t number) const;
    // The current frame of the animation state of a unit record; -1 without one.
    int32_t GetAnimationFrame(const void* unit) const;

    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params);
    static int32_t TypeId() { return int32_t(SGL_CELL_FRAME_TYPE_ID); }

private:
    struct NodeMatrices {
        float world[16];
        float local[16];
        bool valid;
    };
    struct AnimState {
        int32_t tag; // 1
        int32_t time; // 20.12 frames
        int32_t frame;
        int32_t unused;
        const void* unit;
    };

    const SglCellNode* Child(const SglCellNode* n) const;
    const SglCellNode* Last(const SglCellNode* n) const;
    const SglCellNode* Next(const SglCellNode* n) const;
    const SglCellNode* Previous(const SglCellNode* n) const;
    bool Walk(const SglCellNode* n, int32_t depth);
    void SetUpAnimations();
    void ComputeNodeMatrices(const SglCellNode* chain, const float* parentWorld);
    const float* SpaceMatrix(const SglCellNode* n, const float* parentWorld);
    void AdvanceAnimations();
    const EscCellCropRecord* ResolveCrop(uint32_t key, int32_t index, const void* unit) const;
    // The crop-animation record of the key, with its frames checked; null otherwise.
    const uint8_t* AnimationRecord(uint32_t key, int32_t index, int32_t* frameCount) const;
    void DrawNodes(const SglCellNode* chain, uint32_t colour, uint8_t mode);
    void PointerHit();
    bool HitTest(const SglCellNode* last, float x, float y);
    float SortKey() const;
    int32_t NumberOf(const SglCellNode* n) const;

    float m_world[16];
    float m_coordinate[16];
    const SglCellFrameData* m_pBlock = nullptr;
    EscTexture* m_pTexture = nullptr;
    EscMaterial* m_pMaterial = nullptr;
    EscCellCropAnim* m_pCropAnim = nullptr;
    EscCellCrop* m_pCrops = nullptr;
    EscCellArrange* m_pArrange = nullptr;
    LwkEssence* m_pUnits[4] = {nullptr, nullptr, nullptr, nullptr};
    LwkEssence* m_pShotFrame = nullptr;
    LwkEssence* m_pTransition = nullptr;
    LwkEssence* m_pRects = nullptr;
    LwkEssence* m_pCoordinates = nullptr;
    uint32_t m_config = 0;
    int32_t m_nodeCount = 0;
    const SglCellNode* m_pRoot = nullptr;
    const SglCellNode* m_pRootLast = nullptr;
    const SglCellNode* m_pHit = nullptr;
    NodeMatrices* m_pNodes = nullptr;
    std::unordered_map<const SglCellNode*, int32_t> m_numbers; // pre-order numbers
    int32_t m_counter[2] = {0, 0}; // next free state, state count
    AnimState* m_pStates = nullptr;
    std::unordered_map<const void*, AnimState*> m_unitStates;
    int32_t m_built = 0;
    int32_t m_updateState = 0;
    LwkSglDynamicPrimitive* m_pPrimitive = nullptr;
};

// Degrees to 16-bit angle units as the cell frame reads an arrangement rotation: values above 360
// lose their whole turns, the product with 182.04445 is truncated; 0 for values no angle holds.
int32_t SglCellAngle(float degrees);
