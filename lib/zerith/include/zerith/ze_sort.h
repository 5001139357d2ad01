// The spangle sort manager of the effect framework's kernel as this library implements it, and
// the environment entry, the spangle through which a render environment's draw list is sorted and
// drawn together with the framework's own spangles.
//
// Contract
// - One frame: AddSpangle for every drawable spangle, Sort once, then for layers 0 to 31 the
//   opaque pass (order 1), the translucent pass (order 0) and the layer lists, then Clear.
//   Resident items stay from frame to frame and are sorted behind the frame's items.
// - Order of the sorted items: sort key descending (unsigned 64-bit: explicit priority x 2^32 +
//   layer x 1000 + spangle priority + 128), then depth ascending, then the order in which the
//   items were added (the frame's items first, then the resident ones). The same input gives the
//   same order in every frame.
// - Only layers 0 to 31 are drawn: AddSpangle and AddResident answer 0 and store nothing for a
//   spangle whose draw layer lies outside (SetDrawLayer(-1) stores 255).
// - A manager whose item arrays could not be allocated is failed: it ignores adds and passes and
//   its depth queries answer -1.0.
// - The pass number a spangle is told travels in the draw's third argument (LwkPassArg).
// - Main thread only; the captured state and the drawing environment are module-level values
//   that the environment's draw routine sets just before it adds or plays items.
#pragma once

#include "kernel/lwk_sort.h"
#include "kernel/lwk_spangle.h"
#include "zerith/ze_math.h"

#include <cstdint>

class ZeEnv;
class LwkCamera;
struct ZeRenderAttr;
struct ZeLightSet;

// Draw flags of a spangle (its sortBits byte).
enum : uint8_t {
    ZE_SORT_BY_TRANSLUCENCY = 0x01, // translucent ones in the translucent pass, others opaque
    ZE_SORT_BY_SELECTOR = 0x02,     // the pass selector chooses (2 opaque, 1 translucent; told pass 0)
    ZE_SORT_NOT_TRANSLUCENT = 0x04, // never in the translucent pass
    ZE_SORT_NOT_OPAQUE = 0x08,      // never in the opaque pass
    ZE_SORT_OVERLAY = 0x10,         // drawn in the overlay pass
    ZE_SORT_NO_PASS = 0x20,         // in neither the opaque nor the translucent pass
};

// Pass flags of an item.
enum : uint32_t {
    ZE_ITEM_DRAWN_OPAQUE = 0x1,
    ZE_ITEM_DRAWN_TRANSLUCENT = 0x2,
    ZE_ITEM_DRAWN_OVERLAY = 0x4,
};

// Hidden-flags of a spangle that keep it out of the layer-list draw.
constexpr uint32_t ZE_SORT_HIDDEN_FLAGS = 0x400C00;
constexpr int ZE_SORT_LAYER_COUNT = 32;
constexpr int ZE_SORT_DEFAULT_PRIORITY = 127;

// The translucency query: with a node record whose blend word (+12) is non-zero or whose flags
// have 0x10, true when the blend word is 0 or 1; otherwise the spangle's sortFlag word.
bool ZeSpangleIsSortFlagged(const LwkSpangle* spangle);
// The pass selector: the node record's word +16; 0 without a record.
uint32_t ZeSpangleGetSortMode(const LwkSpangle* spangle);
// The spangle's signed priority byte.
inline int ZeSpangleGetPriority(const LwkSpangle* spangle) {
    return int(int8_t(spangle->GetNodeByte()));
}

class ZeSpangleSortManager : public LwkSpangleSortManager {
public:
    // One item; the layer-list nodes use the same record with the two links.
    struct Item {
        LwkSpangle* spangle;
        void* drawParam;
        void* depthParam;
        float depth; // -1.0 until sorted
        int32_t layerKey;
        Item* prev;
        Item* next;
        uint64_t sortKey;
        int32_t explicitPriority;
        ZeRenderAttr* attr;
        ZeLightSet* lightSet;
        ZeVector* shaderConsts;
        int32_t applyState;
        uint32_t passFlags; // ZE_ITEM_DRAWN_*
        uint32_t order;     // position in the add order of the last Sort
    };

    // Item arrays of `capacity` items each from the object heap; failed when either allocation
    // fails or the capacity is below 1.
    explicit ZeSpangleSortManager(int capacity);
    ~ZeSpangleSortManager() override;
    ZeSpangleSortManager(const ZeSpangleSortManager&) = delete;
    ZeSpangleSortManager& operator=(const ZeSpangleSortManager&) = delete;

    int AddSpangle(LwkSpangle* spangle, void* drawParam, void* depthParam) override;
    int AddResident(LwkSpangle* spangle, void* drawParam, void* depthParam) override;
    void Sort() override;
    void DrawOpaque(float limit, int order, int layer) override;
    void DrawTranslucent(float limit, int order, int layer) override;
    void DrawLayerList(int layer) override;
    void DrawOverlay(float limit, int order, int layer) override;
    void Clear() override;
    float NextOpaqueDepth(int order) override;
    float NextTranslucentDepth(int order) override;
    void ResetGroupCursor() override;
    LwkSpangle* NextInGroup(int* index) override;
    int CountGroup() override;
    void MarkDrawn(int index) override;

    void UseExplicitPriority(int on) { m_explicitOn = on; }
    void SetExplicitPriority(int value) { m_explicitPriority = value; }
    // Depth limit: with it on, the opaque walk (order 1) stops at the first item whose depth is at
    // most the limit, any other order at the first whose depth is at least the limit.
    void SetDepthLimit(int on) { m_depthLimitOn = on; }
    // 0: items take their depth from the spangle's slot 14, else slot 15.
    void SetDepthQuerySelect(int select) { m_depthSelect = select; }

    int GetCapacity() const { return m_capacity; }
    int GetItemCount() const { return m_itemCount; }
    int GetResidentCount() const { return m_residentCount; }
    // The items in their sorted order after Sort (frame items, then resident copies).
    const Item* GetItems() const { return m_pItems; }
    int GetLayerCount(int layer) const;
    const Item* GetLayerHead(int layer) const;

    // The creation function installed with LwkSetSortManagerFactory.
    static LwkSpangleSortManager* Create(int capacity);

private:
    void FillItem(Item* item, LwkSpangle* spangle, void* drawParam, void* depthParam) const;
    void KeyItem(Item* item) const;
    void SortLayerList(int layer);
    void DrawPass(int pass, float limit, int order, int layer);
    bool PassAdmits(int pass, LwkSpangle* spangle, int* told) const;
    int ItemIndex(int step, int count, int order) const;
    bool IsGroupMember(int index) const;

    int m_capacity;
    int m_depthLimitOn;
    int m_depthSelect;
    Item* m_pResident;
    int m_residentCount;
    Item* m_pItems;
    int m_itemCount;
    Item* m_layerHeads[ZE_SORT_LAYER_COUNT];
    int m_layerCounts[ZE_SORT_LAYER_COUNT];
    int m_groupActive;
    const void* m_pGroupKey; // the node record of the active batch group
    int m_groupStart;
    int m_groupCursor; // -1 = not started
    int m_groupOrder;
    uint8_t m_pass;
    int m_explicitOn;
    int m_explicitPriority;
};

// Sets the environment being drawn, whose attribute, light set and shader constants are restored
// from each item before it is drawn (null: no restoring).
void ZeSortSetContext(ZeEnv* env);
ZeEnv* ZeSortGetContext();
// What the next added items capture.
void ZeSortSetState(ZeRenderAttr* attr, ZeLightSet* lightSet, ZeVector* shaderConsts);
void ZeSortSetApplyState(int flag);
// Texture-channel offset and bias overrides of the model library off (mode 0 for all 20 kinds),
// depth test on with less-or-equal and writes on, colour writes for red, green and blue only.
void ZeResetTextureOverrides();

// The library's start installs this (LwkSetSortManagerFactory).
void ZeSortInstallFactory();

// Flags word bits of an entry that choose how the model-view matrix is prepared.
enum : uint32_t {
    ZE_ENTRY_COPY_TRANSLATION = 0x100,
    ZE_ENTRY_COPY_ROTATION = 0x200,
    ZE_ENTRY_SCREEN = 0x800, // model-view = world
    ZE_ENTRY_BILLBOARD_Y = 0x1000,
    ZE_ENTRY_BILLBOARD_X = 0x2000,
    ZE_ENTRY_BILLBOARD_FACE = 0x4000,
};

// The bounding sphere of an object entry's user data (kinds 1 to 3): centre in the object's
// space and radius; 0 when there is none. Installed by whoever queues object entries.
using ZeEntrySphereQuery = int (*)(void* userData, float* centre3, float* radius);
void ZeSortSetSphereQuery(ZeEntrySphereQuery query);

class ZeLwkEnvEntry : public LwkSpangle {
public:
    // The draw callback: (entry, the environment being drawn, pass); its answer is the draw's.
    using Callback = int (*)(ZeLwkEnvEntry* entry, ZeEnv* env, int pass);

    ZeLwkEnvEntry();
    ~ZeLwkEnvEntry() override;

    uint32_t GetTypeId() override { return 0; }
    void Update(LwkSpangle*) override {}
    // Calls DrawEntry with the pass carried by `arg`.
    void Draw(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override;
    int GetCoordinateByKey(const float*, float*, const char*) override { return 0; }
    int GetCoordinateByIndex(const float*, float*, int32_t) override { return 0; }
    // Distance from the camera's position to the world matrix's translation; 0.0 without a
    // camera or matrices.
    float GetCameraDistanceSq(LwkCamera* camera) override;
    // Depth along the view: kinds 1 to 3 from the object's bounding sphere (centre, near side,
    // far side), other kinds -z of the model-view translation.
    float GetViewDepthSq(LwkCamera* camera) override;
    const char* GetDisplayName() override { return "unknown"; }

    // The callback's answer with (this, the environment being drawn, pass); 0 without one.
    int DrawEntry(int pass);
    // Model-view from the world matrix and the view by the flags word; nothing without matrices.
    void PrepareMatrix(const ZeMatrix* view);

    uint32_t GetEntryFlags() const { return m_entryFlags; }
    void SetEntryFlags(uint32_t flags) { m_entryFlags = flags; }
    int32_t GetKind() const { return m_kind; }
    void SetKind(int32_t kind) { m_kind = kind; }
    int32_t GetPriority() const { return m_priority; }
    void SetPriority(int32_t priority) { m_priority = int32_t(int16_t(priority)); }
    uint8_t GetSelectorA() const { return m_selectorA; }
    uint8_t GetSelectorB() const { return m_selectorB; }
    void SetSelectorA(uint32_t value) { m_selectorA = uint8_t(value & 0xF); }
    void SetSelectorB(uint32_t value) { m_selectorB = uint8_t(value & 0xF); }
    // The entry's matrix pair: world, then model-view (32 floats, not owned).
    ZeMatrix* GetMatrices() const { return m_pMatrices; }
    void SetMatrices(ZeMatrix* pair) { m_pMatrices = pair; }
    ZeMatrix* GetWorldMatrix() const { return m_pMatrices; }
    ZeMatrix* GetModelViewMatrix() const { return m_pMatrices ? m_pMatrices + 1 : nullptr; }
    Callback GetCallback() const { return m_callback; }
    void SetCallback(Callback callback) { m_callback = callback; }
    void* GetUserData() const { return m_pUserData; }
    void SetUserData(void* data) { m_pUserData = data; }
    ZeRenderAttr* GetAttr() const { return m_pAttr; }
    ZeLightSet* GetLightSet() const { return m_pLightSet; }
    ZeVector* GetShaderConsts() const { return m_pShaderConsts; }
    void SetCaptured(ZeRenderAttr* attr, ZeLightSet* lightSet, ZeVector* consts) {
        m_pAttr = attr;
        m_pLightSet = lightSet;
        m_pShaderConsts = consts;
    }
    // The copy of the environment's vector block.
    ZeVector* GetVectors() { return m_vectors; }
    const ZeVector* GetVectors() const { return m_vectors; }
    void SetVectors(const ZeVector* block);

private:
    uint32_t m_entryFlags;
    int32_t m_kind;
    int32_t m_priority;
    uint8_t m_selectorA;
    uint8_t m_selectorB;
    ZeMatrix* m_pMatrices;
    Callback m_callback;
    void* m_pUserData;
    ZeRenderAttr* m_pAttr;
    ZeLightSet* m_pLightSet;
    ZeVector* m_pShaderConsts;
    ZeVector m_vectors[4];
};
