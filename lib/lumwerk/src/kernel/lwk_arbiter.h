// Cut sequencing: an arbiter file's tree holds an arbiter root (type 5) whose children are cuts
// (type 6). A cut plays a list of items, each a whole effect file placed at an offset and started
// at a frame of the cut; it preloads the next cut, jumps to it with an overlap, and on leaving
// releases its items or keeps the resident ones. External item files are read by the arbiter
// file's loader (LwkSglArbiterDataCtrl). Cut requests (by number) reach every live cut of every
// registered arbiter root.
//
// Not thread safe: everything runs on the main thread inside the tree passes.
#pragma once

#include "kernel/lwk_spangle.h"

#include <cstdint>
#include <vector>

class EscArbiterChunk;
class LwkResourceServer;
class LwkSglArbiterDataCtrl;
class QndScript;
class SglArbiterCut;

constexpr uint32_t LWK_SPANGLE_TYPE_ARBITER_ROOT = 5;
constexpr uint32_t LWK_SPANGLE_TYPE_ARBITER_CUT = 6;
// Essence of a cut's second program.
constexpr uint32_t LWK_ESC_CUT_SCRIPT2_TYPE_ID = 700;

// Base flags of a cut (besides LWK_BASE_FAILED).
enum : uint16_t {
    LWK_CUT_BOUND = 0x4,
    LWK_CUT_GO = 0x8,
    LWK_CUT_FINISHED = 0x10,
};

// Cut states.
enum : int32_t {
    LWK_CUT_CREATED = 1,
    LWK_CUT_LOADING = 2,
    LWK_CUT_BINDING = 3,
    LWK_CUT_WAITING = 4,
    LWK_CUT_PLAYING = 5,
    LWK_CUT_JUMP = 6,
    LWK_CUT_OVERLAP = 7,
    LWK_CUT_ENDED = 8,
    LWK_CUT_HELD = 9,
    LWK_CUT_RESTART = 10,
};

// Extra data of a cut node and of an arbiter root node.
struct LwkCutData {
    int32_t cutNumber;
    int32_t stage; // -1 none
    int32_t finishWithItems;
};
struct LwkArbiterRootData {
    int32_t routeId; // -1 none
};

// An item of a cut's item list (24 bytes).
struct LwkCutItem {
    int32_t fileIndex; // -1 in a single item: the cut is empty
    int32_t startFrame;
    float offset[3];
    uint32_t flags; // LWK_CUT_ITEM_RELEASE
};
static_assert(sizeof(LwkCutItem) == 24, "cut items are 24 bytes");
constexpr uint32_t LWK_CUT_ITEM_RELEASE = 0x2;

class SglArbiterRoot : public LwkSpangle {
public:
    // Fails without root data. A root without parent and with paramD 0 registers with the
    // kernel environment; its script (essence 900) is made and run once.
    SglArbiterRoot(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                   const LwkSpangleCreateParams* params);
    ~SglArbiterRoot() override;

    uint32_t GetTypeId() override { return LWK_SPANGLE_TYPE_ARBITER_ROOT; }
    // Runs the script and the loader; finished when a child cut is.
    void Update(LwkSpangle* parent) override;
    void Draw(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override;
    const char* GetDisplayName() override { return "Arbiter Root"; }
    // Does nothing: cuts are made through CreateCut and the core.
    LwkSpangle* BroadcastMessage(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) override;
    virtual void RequestStateInCuts(int32_t nodeId, int32_t stateId);
    // The base broadcast (node id, 1, 0, -1, -1); answers the cut made, or null.
    virtual SglArbiterCut* CreateCut(int32_t nodeId);

    int IsCutAllowed(int32_t nodeId);
    void AddAllowedCut(int32_t cutNumber);
    void ClearAllowedCuts() { m_allowed.clear(); }
    void SetRoute(int32_t routeId) { m_routeId = routeId; }
    void SetDebugDisplay(int on) { m_debugDisplay = on; }
    void SetDebugPosition(int32_t column, int32_t row) {
        m_debugColumn = column;
        m_debugRow = row;
    }
    int32_t GetLastRequestedCut() const { return m_lastRequested; }
    void SetLastRequestedCut(int32_t cut) { m_lastRequested = cut; }
    int32_t GetRouteId() const { return m_routeId; }
    // The arbiter file's loader, or null when the data control is not one.
    LwkSglArbiterDataCtrl* GetLoader() const;

    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params);
    static int32_t TypeId() { return int32_t(LWK_SPANGLE_TYPE_ARBITER_ROOT); }

private:
    int32_t m_lastRequested;
    int32_t m_routeEssenceCount;
    const LwkArbiterRootData* m_pRootData;
    LwkSglDataControl* m_pDataControl;
    QndScript* m_pScript;
    [[maybe_unused]] void* m_pScriptKernel; // null: the shared kernel
    LwkEssence* m_pScriptEssence;
    int32_t m_debugDisplay;
    int32_t m_debugColumn;
    int32_t m_debugRow;
    std::vector<int32_t> m_allowed;
    int32_t m_routeId;
    bool m_registered;
};

class SglArbiterCut : public LwkSpangle {
public:
    // Fails without cut data, parameter block, item list or its own resource server.
    SglArbiterCut(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                  const LwkSpangleCreateParams* params);
    // Erases and frees the item roots, destroys the scripts, releases the files in the loader.
    ~SglArbiterCut() override;

    uint32_t GetTypeId() override { return LWK_SPANGLE_TYPE_ARBITER_CUT; }
    void DrawTree(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override;
    void OnPrepare(LwkSpangle* parent) override;
    void Update(LwkSpangle* parent) override;
    // The item roots' post-update and sweep, then one step of the state machine.
    void OnPostUpdate(LwkSpangle* parent) override;
    const char* GetDisplayName() override { return "Arbiter Cut"; }
    // Forwarded to the item roots while playing; null otherwise.
    LwkSpangle* BroadcastMessage(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) override;
    void BroadcastToCores(int32_t a, int32_t b) override;
    virtual void RequestStateInItems(int32_t nodeId, int32_t stateId);
    virtual void RequestStateInCuts(int32_t nodeId, int32_t stateId);

    // Ignored when failed or a jump is pending.
    void RequestJump(int32_t nodeId, int32_t overlapFrames);
    // A held cut for the node id (an existing live one, else a new one through the root's core);
    // null when failed, a jump is pending or the root does not allow the cut.
    SglArbiterCut* PreLoad(int32_t nodeId);
    void Start();
    int IsCutRequested(int32_t cutNumber) const;
    void QueueCutRequest(int32_t cutNumber);
    // Keeps only the preloaded cut with that node id; the others are erased.
    void KeepPreloaded(int32_t nodeId);
    void ForgetPreloaded(const SglArbiterCut* cut);
    // Refused for a kind above 2 or a negative node id, a or b; 1 when stored.
    int AddItemCommand(int32_t kind, int32_t nodeId, int32_t a, int32_t b);
    // An item root's spangle with the node id; null when none.
    LwkSpangle* FindInItems(int32_t nodeId);
    int AreItemsFinished();
    SglArbiterRoot* GetArbiterRoot();

    int32_t GetState() const { return m_state; }
    int32_t GetFrameCounter() const { return m_frameCounter; }
    int32_t GetStage() const { return m_stage; }
    void SetStage(int32_t stage) { m_stage = stage; }
    int32_t GetCutNumber() const;
    int32_t GetItemCount() const { return m_itemCount; }
    // Item root i, null until built (or once released).
    LwkSpangle* GetItemRoot(int32_t i) const;
    int32_t GetPreloadCount() const { return int32_t(m_preload.size()); }
    // The cut that preloaded this one while it lives; null otherwise.
    SglArbiterCut* GetPreloader() const { return Live(m_preloader); }
    // True while playing (states 5 to 7).
    bool IsPlaying() const { return m_state >= LWK_CUT_PLAYING && m_state <= LWK_CUT_OVERLAP; }

    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params);
    static int32_t TypeId() { return int32_t(LWK_SPANGLE_TYPE_ARBITER_CUT); }

private:
    struct ItemCommand {
        int32_t kind;
        int32_t nodeId;
        int32_t a;
        int32_t b;
    };
    struct CutRef {
        SglArbiterCut* cut;
        uint64_t serial;
    };

    void Step();
    const LwkCutItem* Item(int32_t i) const;
    LwkSglDataControl* ItemData(int32_t i);
    bool IsNested(int32_t i) const;
    void BuildDueItems();
    void ReleaseItem(int32_t i);
    void ResetForPlay();
    // The cut referred to when it is still a live sibling; null otherwise.
    SglArbiterCut* Live(const CutRef& ref) const;
    SglArbiterCut* FindLiveCut(int32_t nodeId) const;

    const LwkCutData* m_pCutData;
    int32_t m_frameCounter;
    int32_t m_overlapFrames;
    [[maybe_unused]] void* m_pDrawWord; // items draw with the sort manager the cut receives
    int32_t m_stage;
    int32_t m_itemCount;
    LwkSpangle** m_ppItemRoots;
    float* m_pItemMatrices; // 16 floats per item
    const void* m_pParams;
    LwkSglDataControl* m_pDataControl;
    LwkResourceServer* m_pSharedServer;
    LwkResourceServer* m_pOwnServer;
    EscArbiterChunk* m_pItemList;
    QndScript* m_pScripts[2];
    [[maybe_unused]] void* m_pScriptKernel; // null: the shared kernel
    LwkEssence* m_pScriptEssences[2];
    int32_t m_state;
    int32_t m_jumpTarget;
    std::vector<CutRef> m_preload;
    std::vector<ItemCommand> m_itemCommands;
    std::vector<int32_t> m_requests;
    CutRef m_preloader;
    bool m_itemsUpdated;
};

// Root operations: `root` is an arbiter root, or a tree root whose first child is one; other
// spangles are ignored (queries answer -1).
void LwkArbiterRequestCut(LwkSpangle* root, int32_t cutNumber);
void LwkArbiterCreateCut(LwkSpangle* root, int32_t nodeId, int32_t state);
void LwkArbiterEraseChildren(LwkSpangle* root, int32_t nodeId);
void LwkArbiterEraseCut(LwkSpangle* root, int32_t nodeId);
void LwkArbiterJumpByStage(LwkSpangle* root, int32_t stage, int32_t nodeId);
int32_t LwkArbiterGetCutOfNodeId(LwkSpangle* root, int32_t nodeId);
int32_t LwkArbiterGetNodeIdOfCut(LwkSpangle* root, int32_t cutNumber);
void LwkArbiterAddAllowedCut(LwkSpangle* root, int32_t cutNumber);
void LwkArbiterClearAllowedCuts(LwkSpangle* root);
void LwkArbiterSetRoute(LwkSpangle* root, int32_t routeId);
void LwkArbiterSetDebugDisplay(LwkSpangle* root, int on);
void LwkArbiterSetDebugPosition(LwkSpangle* root, int32_t column, int32_t row);
// The arbiter root that `root` designates; null otherwise.
SglArbiterRoot* LwkArbiterRootOf(LwkSpangle* root);

// Hands the cut number to every arbiter root registered in the kernel environment that is not
// finished; nothing without an environment.
void LwkArbiterRequestCutAll(int32_t cutNumber);
