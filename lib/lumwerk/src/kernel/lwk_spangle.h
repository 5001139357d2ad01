// The node of every effect tree: LwkSpangle, made from a node record of a loaded spangle data
// file through the spangle type registry, linked into a tree of parents, children and siblings,
// with its essences, three behaviour lists, an optional core, a texture list and state, the
// states of its node record and the matrices that place it. The owner of a tree runs five
// recursive passes over its root once per frame: PrepareTree, UpdateTree, DrawTree,
// PostUpdateTree and SweepTree (each with a null parent at the root).
//
// Every pointer word of a loaded record is read through Rel32::get(); nothing is written into
// loaded data. Not thread safe: trees belong to the main thread.
#pragma once

#include "common/lwk_base.h"
#include "common/lwk_sgl_data.h"
#include "kernel/lwk_texture_state.h"

#include <cstdint>

namespace plat {
class GfxTexture;
}

class LwkCore;
class LwkEssence;
class LwkMomentum;
class LwkSpangleAnchor;
class LwkSpangleSortManager;
class LwkCamera;
class LwkDynamicPrimitive;
class LwTextureList;
class LwVariant;

// State flags of a spangle (GetStateFlags).
enum : uint32_t {
    LWK_SF_ERASED = 0x1,
    LWK_SF_HAS_CHILD = 0x2,
    LWK_SF_INACTIVE = 0x4,
    LWK_SF_SKIP_PREPARE = 0x8,
    LWK_SF_SKIP_UPDATE = 0x10,
    LWK_SF_SKIP_DRAW = 0x20,
    LWK_SF_SKIP_POST = 0x40,
    LWK_SF_NO_ON_PREPARE = 0x80,
    LWK_SF_NO_UPDATE = 0x100,
    LWK_SF_NO_CHILDREN_UPDATED = 0x200,
    LWK_SF_HIDDEN = 0x400,
    LWK_SF_NO_CHILDREN_DRAWN = 0x800,
    LWK_SF_NO_POST_UPDATE = 0x1000,
    LWK_SF_DELETING = 0x2000,
    LWK_SF_WORLD_FROZEN = 0x4000,
    LWK_SF_RUNNING = 0x8000,
    LWK_SF_COORD_TARGET = 0x10000,
    LWK_SF_SCRIPT = 0x20000,
    LWK_SF_PREPARED = 0x40000,
    LWK_SF_UPDATED = 0x80000,
    LWK_SF_SKIP_BROADCAST = 0x100000,
    LWK_SF_FROZEN = 0x200000,
    LWK_SF_CORE_HIDDEN = 0x400000,
    LWK_SF_SKIP_DRAW_ONCE = 0x800000,
    LWK_SF_INITIAL = 0x1A80,
    LWK_SF_FINISHED = 0x1F80, // what a finishing core sets
};

// Node flags read by the kernel (node record word +8).
enum : uint32_t {
    LWK_NODE_AUTO_START = 0x1,
    LWK_NODE_NO_DRAW = 0x8,
    LWK_NODE_DEPTH_WRITE_OFF = 0x10,
    LWK_NODE_DEPTH_TEST_OFF = 0x20,
    LWK_NODE_LINGER = 0x40,
    LWK_NODE_BATCH = 0x100,
    LWK_NODE_SHOW_ON_STATE = 0x200,
    LWK_NODE_HALF_RATE = 0x800,
    LWK_NODE_ANCHORED = 0x40000000,
};

// Base flags of a ready spangle (besides LWK_BASE_FAILED); 0x10 is a finished tree.
enum : uint16_t {
    LWK_SPANGLE_READY = 0x000C,
    LWK_SPANGLE_FINISHED = 0x0010,
};

// The spangle type id of a tree's top node record.
constexpr uint32_t LWK_SPANGLE_TYPE_ROOT = 2;

// Creation parameters handed to a spangle factory.
struct LwkSpangleCreateParams {
    int32_t instance = -1;
    float paramA = -1.0f;
    float paramB = -1.0f;
    int32_t paramC = 1;
    int32_t paramD = 0;
    int32_t treeTop = 0;
    int32_t paramE = 0;
    int32_t initialState = -1; // -1 = the node's default state
};

// One behaviour slot of a spangle's lists, one per behaviour record.
struct LwkMomentumSlot {
    LwkMomentum* object = nullptr; // owned; null until due or after it expired
    int32_t key = 0;
    uint32_t flags = 0; // LWK_MSLOT_*
    float start = 0.0f;
    float length = 0.0f;
    int32_t spare[2] = {0, 0};
    const LwkSglBehaviour* record = nullptr; // the record the slot was made from (loaded data)
};

enum : uint32_t {
    LWK_MSLOT_INITIALISED = 0x1,
    LWK_MSLOT_EXPIRED = 0x2,
};

// A state change requested while behaviours run; executed after the running list.
struct LwkStateRequest {
    LwkSpangle* target; // null = the spangle that queued it
    int32_t nodeId;
    int32_t stateId;
    int32_t instance;
    int32_t kind; // 0 through the whole chain, 1 below one spangle
    LwkStateRequest* next;
};

class LwkSpangle : public LwkBase {
public:
    // Detached spangle: no parent, no data, no node record.
    LwkSpangle();
    // The constructor of every type: links the spangle at the end of the parent's children,
    // makes its core when the node names one and, unless the creation parameters mark a tree
    // top, its essences, its current state and its first and last behaviour slots. Any of the
    // pointers may be null.
    LwkSpangle(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
               const LwkSpangleCreateParams* params);
    // A spangle without node record with `essenceCount` empty essence entries and a type-5
    // core (null when the core registry has none).
    LwkSpangle(LwkSpangle* parent, LwkSglDataControl* data, int32_t instance, int32_t essenceCount);
    // Deletes every child, unlinks itself (unless its parent is deleting it), releases what it
    // owns; spangles that took this one as coordinate parent get their own parent back.
    ~LwkSpangle() override;

    LwkSpangle(const LwkSpangle&) = delete;
    LwkSpangle& operator=(const LwkSpangle&) = delete;

    // ---- virtual operations, in slot order (slot 0 is the destructor) ----------------------
    virtual uint32_t GetTypeId() = 0;                                                         // 1
    virtual void DrawTree(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg);        // 2
    virtual void OnPrepare(LwkSpangle* parent);                                               // 3
    virtual void Update(LwkSpangle* parent);                                                  // 4
    virtual void OnChildrenUpdated(LwkSpangle* parent);                                       // 5
    virtual void Draw(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg);            // 6
    virtual void OnChildrenDrawn(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg); // 7
    virtual void OnPostUpdate(LwkSpangle* parent);                                            // 8
    virtual int CanDelete();                                                                  // 9
    // 0 when the spangle offers no coordinate. The key is a name (null: none).
    virtual int GetCoordinateByKey(const float* in, float* out, const char* key); // 10
    virtual int GetCoordinateByIndex(const float* in, float* out, int32_t index); // 11
    virtual int32_t GetIndexedValue(int32_t index);                               // 12
    virtual int32_t Slot13(int32_t value);                                        // 13
    // -1 without world matrix or camera.
    virtual float GetCameraDistanceSq(LwkCamera* camera);                                             // 14
    virtual float GetViewDepthSq(LwkCamera* camera);                                                  // 15
    virtual const char* GetDisplayName();                                                             // 16
    virtual float GetArea();                                                                          // 17
    virtual void Slot18(int32_t value);                                                               // 18
    virtual void Erase();                                                                             // 19
    virtual void RequestState(LwkSpangle* target, int32_t nodeId, int32_t stateId, int32_t instance); // 20
    virtual void RequestStateBelow(LwkSpangle* target, int32_t nodeId, int32_t stateId,
                                   int32_t instance); // 21
    virtual void* GetCellSource();                    // 22
    virtual void SetCellSource(void* source);         // 23
    // The core's CreateChildren (a node id, b multiplier, c create now, d state id, e instance),
    // then the same on every child not marked LWK_SF_SKIP_BROADCAST (the mark is cleared).
    virtual LwkSpangle* BroadcastMessage(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e); // 24
    // The core's CreateChildren only; null without a core.
    virtual LwkSpangle* SendMessageToCore(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e); // 25
    // The core's EraseChildrenByKey (a node id, b instance), then the same on every child.
    virtual void BroadcastToCores(int32_t a, int32_t b); // 26
    // 0, or the index unchanged when it is not below the parameter count.
    virtual int32_t SetParamInt(int32_t index, int32_t value);       // 27
    virtual int32_t SetParamFloat(int32_t index, float value);       // 28
    virtual void Slot29(int32_t a, int32_t b, int32_t c, int32_t d); // 29
    virtual int IsCulled(float radius);                              // 30
    virtual int IsFartherThan(float distance);                       // 31
    virtual int IsNearerThan(float distance);                        // 32
    virtual void SetCullDistance(float distance);                    // 33
    virtual float GetCullDistance();                                 // 34
    virtual int IsEnvironmentNode();                                 // 35
    virtual int CanBatch();                                          // 36
    virtual int32_t GetBatchVertexCount();                           // 37
    virtual void AddToBatch(LwkDynamicPrimitive* primitive);         // 38

    // ---- tree ------------------------------------------------------------------------------
    // Makes the spangle of tree `treeIndex` of `data` as a child of this one (tree top flag 1).
    // Null without data, registry, tree or factory.
    LwkSpangle* CreateFromNode(LwkSglDataControl* data, int32_t treeIndex, int32_t stateId);
    LwkSpangle* GetRoot();
    // Nearest spangle, this one included, whose node record is of type 2; null when none.
    LwkSpangle* FindTreeTop();
    // The data file's name of this spangle's tree (its first tree's name when the top is not
    // one of its trees); null without data or trees.
    const char* GetTreeName();

    // ---- the five passes (call on the root with a null parent) ----------------------------
    void PrepareTree(LwkSpangle* parent);
    void UpdateTree(LwkSpangle* parent);
    void PostUpdateTree(LwkSpangle* parent);
    // Sweeps the sibling chain that starts here; deletes erased spangles. This spangle itself
    // is deleted last when it is erased, so the caller must not use it afterwards then; with
    // keepSelf it is left (with its subtree) to a later sweep instead.
    void SweepTree(bool keepSelf = false);
    // Draws this spangle at once, bracketed by the device layer's draw-state sequence.
    void DrawNow(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg);

    // ---- search (erased spangles and their subtrees are skipped) ----------------------------
    LwkSpangle* FindByNodeId(int32_t nodeId);
    LwkSpangle* FindByNodeIdAndInstance(int32_t nodeId, int32_t instance);
    LwkSpangle* FindByNumber(int32_t number);
    int HasNodeIdInTree(int32_t nodeId);
    int ContainsSpangle(const LwkSpangle* spangle);
    // 1 when a live spangle of this chain and its subtrees is `spangle` with the creation serial
    // `serial`. The pointer is only compared, never followed, so it may be stale.
    int ContainsSpangle(const LwkSpangle* spangle, uint64_t serial);
    // Fills the collected array over this spangle, its later siblings and their subtrees
    // (nodeId -1: every spangle with a node record). 0 when none matched or allocation failed.
    int CollectByNodeId(int32_t nodeId);
    LwkSpangle** GetCollected() const { return m_ppCollected; }
    int32_t GetCollectedCount() const { return m_collectedCount; }
    int32_t CountChildren(int32_t nodeId);
    int32_t CountInTree(int32_t nodeId, int32_t depth);
    LwkEssence* FindEssence(uint32_t typeId, int32_t n);
    LwkEssence* FindEssenceByEntry(int32_t entryId, int32_t n);
    // n < 0: the world matrix; else the transform of the n-th matrix essence. Null when missing.
    float* GetMatrix(int32_t n);
    LwkMomentum* FindMomentum(uint32_t typeId);
    LwkMomentum* FindMomentumByKey(int32_t key);
    // The number of cuts an arbiter root keeps preloaded ahead: 1, as no root keeps a setting.
    int32_t GetPreloadDepth() const { return 1; }
    int32_t GetCurrentStateId();
    int32_t GetStateCount();

    // ---- states ------------------------------------------------------------------------------
    // State index for a state id (-1 default, -2 the current state's follow-up); without a
    // match -1 when failValue is non-zero, else 0. 0 without a node record.
    int32_t ResolveState(int32_t stateId, int32_t failValue);
    // Nothing for an index not below the state count.
    void SetState(int32_t index, int32_t keepMatrix);
    // Negative result of ResolveState as is; otherwise queued while behaviours run, else set.
    int32_t RequestStateById(int32_t stateId);
    void QueueStateRequest(LwkSpangle* target, int32_t nodeId, int32_t stateId, int32_t kind,
                           int32_t instance);

    // ---- placement ---------------------------------------------------------------------------
    void UpdateWorldMatrix();
    void RunMomentums();
    void SetCoordinate(int32_t mode, int32_t translationOnly, int32_t index);
    void SetCoordinateParent(LwkSpangle* spangle);
    LwkSpangle* GetCoordinateParent() const { return m_pCoordinateParent; }
    void FreezeWorldMatrix();
    void SetWorldMatrix(const float* matrix);
    float* GetWorldMatrix() const { return m_pWorldMatrix; }
    float* GetLocalMatrix() { return m_localMatrix; }
    float* GetStateMatrix() const { return m_pStateMatrix; }
    void SetOffsetTranslation(float x, float y, float z);
    void OffsetTranslationInTree(int32_t nodeId, int32_t instance, float x, float y, float z);
    void SetDrawLayer(int32_t layer);
    void ResetDrawLayer();
    uint8_t GetDrawLayer() const { return m_drawLayer; }
    // Translation row of the world matrix; nothing without one.
    void GetPosition(float* out3) const;
    void SetPosition(const float* in3);

    // ---- anchors -----------------------------------------------------------------------------
    void ApplyAnchors(LwkSpangle* parent, const float* matrix, float handleSize);
    void RefreshAnchors(LwkSpangle* parent);
    LwkSpangleAnchor* GetAnchor() const { return m_pAnchor; }

    // ---- flags and look ----------------------------------------------------------------------
    void SetHidden(int on);
    void SetNoUpdate(int on);
    void SetCoreHidden(int on);
    void SetFrozen(int on);
    void SetSkipDrawOnce(int on);
    void SetStateFlags(uint32_t keepMask, uint32_t setBits, int recursive);
    void SetDrawOptions(uint32_t keepMask, uint32_t setBits, int recursive);
    // Replaces the texture list by one over the given texture pack (null: an empty list).
    void SetTextureList(const uint8_t* pack, size_t size, int recursive);
    // Replaces the texture list by one holding `texture` (a live render target, not owned: it
    // must outlive the list or be replaced first). A null texture gives an empty list.
    void SetTextureSource(plat::GfxTexture* texture, int recursive);
    void SetCore(LwkCore* core);

    // ---- tree helpers ------------------------------------------------------------------------
    void NotifyCoresInTree();
    void SetParamFloatInTree(int32_t nodeId, int32_t index, float value);
    void SetParamIntInTree(int32_t nodeId, int32_t index, int32_t value);
    void SendSlot29InTree(int32_t nodeId, int32_t a, int32_t b, int32_t c, int32_t d);

    // ---- accessors ---------------------------------------------------------------------------
    int32_t GetInstance() const { return m_instance; }
    void SetInstance(int32_t instance) { m_instance = instance; }
    int32_t GetNumber() const { return m_number; }
    void SetNumber(int32_t number) { m_number = number; }
    LwkSglDataControl* GetData() const { return m_pData; }
    const LwkSpangleNodeData* GetNode() const { return m_pNode; }
    // Node id of the node record; -1 without one.
    int32_t GetNodeId() const;
    uint32_t GetNodeFlags() const;
    uint32_t GetDrawOptions() const { return m_drawOptions; }
    LwTextureList* GetTextureList() const { return m_pTextureList; }
    LwkTextureState* GetTextureState() { return &m_textureState; }
    LwkCore* GetCore() const { return m_pCore; }
    LwkEssence** GetEssences() const { return m_ppEssences; }
    int32_t GetEssenceCount() const { return m_essenceCount; }
    // Essence slot i (null outside the array); SetEssence replaces (and deletes) the old one.
    LwkEssence* GetEssence(int32_t i) const;
    void SetEssence(int32_t i, LwkEssence* essence);
    LwkMomentumSlot* GetFirstList() const { return m_pFirstList; }
    int32_t GetFirstCount() const { return m_firstCount; }
    LwkMomentumSlot* GetStateList() const { return m_pStateList; }
    int32_t GetStateListCount() const { return m_stateCount; }
    LwkMomentumSlot* GetLastList() const { return m_pLastList; }
    int32_t GetLastCount() const { return m_lastCount; }
    int32_t GetTreeIndex() const { return m_treeIndex; }
    // The players place a tree in a tree set.
    void SetTreeIndex(int32_t index) { m_treeIndex = index; }
    LwkSpangle* GetFirstChild() const { return m_pFirstChild; }
    LwkSpangle* GetPrevSibling() const { return m_pPrevSibling; }
    LwkSpangle* GetNextSibling() const { return m_pNextSibling; }
    LwkSpangle* GetParent() const { return m_pParent; }
    uint32_t GetStateFlags() const { return m_stateFlags; }
    bool IsErased() const { return (m_stateFlags & LWK_SF_ERASED) != 0; }
    float GetTimeStep() const { return m_timeStep; }
    void SetTimeStep(float step) { m_timeStep = step; }
    float GetParamA() const { return m_paramA; }
    void SetParamA(float value) { m_paramA = value; }
    float GetParamB() const { return m_paramB; }
    void SetParamB(float value) { m_paramB = value; }
    int32_t GetParamC() const { return m_paramC; }
    int32_t GetParamD() const { return m_paramD; }
    int32_t GetParamE() const { return m_paramE; }
    int32_t GetStateIndex() const { return m_stateIndex; }
    int32_t GetParamCount() const { return m_paramCount; }
    LwVariant* GetParams() const { return m_pParams; }
    int32_t GetSortFlag() const { return m_sortFlag; }
    void SetSortFlag(int32_t flag) { m_sortFlag = flag; }
    int32_t GetPerfFileId() const { return m_perfFileId; }
    void SetPerfFileId(int32_t id) { m_perfFileId = id; }
    int32_t GetUpdateMicros() const { return m_updateMicros; }
    int32_t GetDrawMicros() const { return m_drawMicros; }
    uint8_t GetSortBits() const { return m_sortBits; }
    void SetSortBits(uint8_t bits) { m_sortBits = bits; }
    uint8_t GetNodeByte() const { return m_nodeByte; }
    uint8_t GetParity() const { return m_parity; }
    // The core's state clock; 0 without a core.
    float GetCoreClock() const;
    // The environment's frame parity byte; 0 without an environment.
    static uint8_t GetFrameParity();
    // The tree-top flag of the creation parameters.
    int32_t IsTreeTop() const { return m_treeTop; }
    // The creation serial: taken at construction from a process-wide counter, never reused, so
    // it tells a spangle from a later one built at the same address.
    uint64_t GetSerial() const { return m_serial; }
    // The matrix a running script behaviour builds for this spangle and lends it while it runs;
    // null otherwise. Not owned.
    float* GetScriptMatrix() const { return m_pScriptMatrix; }
    void SetScriptMatrix(float* matrix) { m_pScriptMatrix = matrix; }

    // The process-wide creation parity toggle (the next spangle gets the flipped value).
    static void ResetParityToggle(uint8_t value);

protected:
    // Types that keep per-type parameters hand their array here (not owned).
    void SetParams(LwVariant* params, int32_t count) {
        m_pParams = params;
        m_paramCount = count;
    }
    // Types with a transform own their world matrix and hand it here.
    void SetWorldMatrixStorage(float* matrix) { m_pWorldMatrix = matrix; }

private:
    void InitFields(LwkSpangle* parent);
    void LinkToParent();
    void BuildEssences();
    void BuildSlots(const LwkSglBehaviourList* list, LwkMomentumSlot** out, int32_t* count);
    LwkMomentumSlot* MakeSlots(const LwkSglBehaviour* first, int32_t count);
    void InitSlot(LwkMomentumSlot* slot, const LwkSglBehaviour* record);
    void InstantiateSlot(LwkMomentumSlot* slot);
    void InstantiateDue(LwkMomentumSlot* slots, int32_t count);
    void ExpireDue(LwkMomentumSlot* slots, int32_t count);
    static void DestroySlots(LwkMomentumSlot* slots, int32_t count);
    void RetireStateList();
    void DestroyRetired();
    void ExecuteRequests();
    void RunList(LwkMomentumSlot* slots, int32_t count, bool intoLocal);
    const LwkSglState* GetStateRecord(int32_t index) const;
    bool IsHalfRateSkipped() const;
    void RequestInChain(LwkSpangle* first, int32_t nodeId, int32_t stateId, int32_t instance,
                        bool matchInstance, bool chain);
    void ApplyRequest(int32_t stateId);
    void DeleteChildren();
    void ResetCoordinateUsers(LwkSpangle* root);
    int CanDeleteTree();
    bool SweepChildren();

    int32_t m_instance;
    int32_t m_number;
    LwkSglDataControl* m_pData;
    const LwkSpangleNodeData* m_pNode;
    uint32_t m_drawOptions;
    LwTextureList* m_pTextureList;
    LwkTextureState m_textureState;
    LwkCore* m_pCore;
    LwkEssence** m_ppEssences;
    int32_t m_essenceCount;
    LwkMomentumSlot* m_pFirstList;
    int32_t m_firstCount;
    LwkMomentumSlot* m_pStateList;
    int32_t m_stateCount;
    LwkMomentumSlot* m_pLastList;
    int32_t m_lastCount;
    LwkStateRequest* m_pRequests;
    struct Retired {
        LwkMomentumSlot* slots;
        int32_t count;
        Retired* next;
    };
    Retired* m_pRetired;
    int32_t m_treeIndex;
    int32_t m_savedTreeIndex;
    LwkSpangle* m_pFirstChild;
    LwkSpangle* m_pPrevSibling;
    LwkSpangle* m_pNextSibling;
    LwkSpangle* m_pParent;
    LwkSpangle* m_pLastChild;
    LwkSpangle* m_pCoordinateParent;
    LwkSpangle** m_ppCollected;
    int32_t m_collectedCount;
    LwkSpangleAnchor* m_pAnchor;
    float m_localMatrix[16];
    float* m_pStateMatrix;
    float* m_pOffsetMatrix;
    float* m_pFrozenMatrix;
    float* m_pWorldMatrix;
    LwVariant* m_pParams;
    uint32_t m_stateFlags;
    float m_timeStep;
    float m_paramA;
    float m_paramB;
    int32_t m_paramC;
    int32_t m_paramD;
    int32_t m_paramE;
    int32_t m_stateIndex;
    int32_t m_paramCount;
    int32_t m_sortFlag;
    int32_t m_coordinateMode;
    int32_t m_coordinateTranslationOnly;
    int32_t m_coordinateIndex;
    int32_t m_perfFileId;
    int32_t m_updateMicros;
    int32_t m_drawMicros;
    uint8_t m_sortBits;
    uint8_t m_drawLayer;
    uint8_t m_nodeByte;
    uint8_t m_parity;
    int32_t m_treeTop;
    uint64_t m_serial;
    float* m_pScriptMatrix = nullptr;
};

// The text that a self-relative offset word of a loaded node record (or of its block) points at:
// null for a word of 0, without data, or when the text does not end inside the node table.
const char* LwkSglNodeText(const LwkSglDataControl* data, const uint32_t* word);

// The kernel's root type (type id 2, "Root"): owns an identity world matrix, starts hidden,
// keeps received parameters (newest first, one per id) and a cull distance.
class SglRoot : public LwkSpangle {
public:
    SglRoot(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
            const LwkSpangleCreateParams* params);
    ~SglRoot() override;

    uint32_t GetTypeId() override { return LWK_SPANGLE_TYPE_ROOT; }
    void Update(LwkSpangle* parent) override;
    float GetCameraDistanceSq(LwkCamera* camera) override;
    float GetViewDepthSq(LwkCamera* camera) override;
    const char* GetDisplayName() override { return "Root"; }
    void SetCullDistance(float distance) override { m_cullDistance = distance; }
    float GetCullDistance() override { return m_cullDistance; }

    // Pushes a new entry and frees an older one of the same id.
    void SetReceivedParam(int32_t id, int32_t a, int32_t b, int32_t c);
    void SetReceivedParam(int32_t id, int32_t a, float b, int32_t c);
    // Copies the entry's words into the non-null outputs; 0 when there is none.
    int GetReceivedParam(int32_t id, int32_t* a, int32_t* b, int32_t* c) const;

    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params);
    static int32_t TypeId() { return int32_t(LWK_SPANGLE_TYPE_ROOT); }

private:
    struct Received {
        int32_t id;
        int32_t words[3];
        Received* next;
    };
    Received* m_pReceived;
    float m_cullDistance;
    float m_world[16];
};
