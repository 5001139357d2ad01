/*
 * Plays cuts: a root spangle holds the cuts as children, and a cut runs its own item trees, built
 * from the files its item list names. Those trees hang on no parent, so the cut passes the frame
 * phases (prepare, update, draw, post-update), messages and state requests on to them itself.
 * After post-update, Step moves the cut through its states: loading, binding, waiting for the go
 * flag, playing, then a jump that starts another cut and an overlap that ends or holds this one.
 * The functions at the end find the root from a spangle and act on its cuts or on the node data.
 */
#include "kernel/lwk_arbiter.h"

#include "behaviour/lwk_momentum.h"
#include "behaviour/mom_arbiter_link.h"
#include "common/esc_cut.h"
#include "common/lwk_debug_output.h"
#include "common/lwk_log.h"
#include "common/lwk_resource.h"
#include "kernel/lwk_arbiter_data.h"
#include "kernel/lwk_core.h"
#include "kernel/lwk_registry.h"
#include "kernel/lwk_script.h"
#include "kernel/lwk_tree.h"

#include <cstring>
#include <strings.h>

namespace {

// The node's extra data when it lies in the data; null otherwise.
template <typename T> const T* ExtraData(const LwkSglDataControl* data, const LwkSpangleNodeData* node) {
    // The range test proves only that sizeof(T) bytes lie inside the data. Nothing checks that the
    // node really carries a T, so the caller must ask for the type that fits the node.
    if (data == nullptr || node == nullptr) {
        return nullptr;
    }
    const T* extra = static_cast<const T*>(node->typeData.get());
    if (extra == nullptr || data->ContainsRange(extra, sizeof(T)) == 0) {
        return nullptr;
    }
    return extra;
}

// The tag stands in for a runtime type check before the cast. Data of another kind gives null, and
// the callers then go on without a loader.
LwkSglArbiterDataCtrl* AsLoader(LwkSglDataControl* data) {
    if (data == nullptr || data->GetTag() != LWK_TAG_SADC) {
        return nullptr;
    }
    return static_cast<LwkSglArbiterDataCtrl*>(data);
}

// The caller owns the script and deletes it. Null means there is no essence, another essence type
// or no image, and callers treat that as having no script.
QndScript* MakeScript(LwkSpangle* owner, LwkEssence* essence) {
    if (essence == nullptr || essence->GetTypeId() != ESC_SCRIPT_TYPE_ID) {
        return nullptr;
    }
    const void* image = static_cast<EscScript*>(essence)->GetImage();
    if (image == nullptr) {
        return nullptr;
    }
    LwkSglDataControl* data = essence->GetDataControl();
    // The bytes from the image to the end of the data bound the script; without a data control the
    // size passed is 0.
    const uint32_t size = data != nullptr ? data->BytesFrom(image) : 0;
    QndScript* script = new QndScript(image, size, owner->GetDisplayName(), nullptr, 4);
    if (script != nullptr) {
        script->SetOwner(owner);
    }
    return script;
}

SglArbiterCut* AsCut(LwkSpangle* s) {
    if (s == nullptr || s->GetTypeId() != LWK_SPANGLE_TYPE_ARBITER_CUT) {
        return nullptr;
    }
    return static_cast<SglArbiterCut*>(s);
}

bool IsLiveCut(SglArbiterCut* c) {
    return c != nullptr && !c->IsErased() && !c->IsFailed();
}

int32_t CutNumberOfNode(const LwkSglDataControl* data, const LwkSpangleNodeData* node) {
    const LwkCutData* cut = ExtraData<LwkCutData>(data, node);
    return cut != nullptr ? cut->cutNumber : -1;
}

// The cut node with the node id among the root's child nodes; null when none.
template <typename Visit> void ForEachChildNode(LwkSpangle* root, Visit visit) {
    // Walks the node data, not the spangles, so it also reaches cuts that have not been created.
    // The visitor returns false to stop. The range test comes before the visit, so a node outside
    // the data is never read, and the guard ends the walk after 100000 nodes should the sibling
    // links form a loop.
    const LwkSpangleNodeData* node = root->GetNode();
    LwkSglDataControl* data = root->GetData();
    if (node == nullptr || data == nullptr) {
        return;
    }
    int guard = 0;
    for (const LwkSpangleNodeData* c = node->firstChild.get(); c != nullptr && guard < 100000;
         c = c->nextSibling.get(), ++guard) {
        if (data->ContainsRange(c, sizeof(*c)) == 0 || !visit(c)) {
            return;
        }
    }
}

} // namespace

// ---- arbiter root ----------------------------------------------------------------------------

SglArbiterRoot::SglArbiterRoot(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                               const LwkSpangleCreateParams* params)
    : LwkSpangle(parent, data, node, params), m_lastRequested(-1), m_routeEssenceCount(0),
      m_pRootData(nullptr), m_pDataControl(data), m_pScript(nullptr), m_pScriptKernel(nullptr),
      m_pScriptEssence(nullptr), m_debugDisplay(0), m_debugColumn(0), m_debugRow(0), m_allowed(),
      m_routeId(-1), m_registered(false) {
    // Without root data the constructor stops here, before registering, so a failed root is never
    // in the environment's list.
    m_pRootData = ExtraData<LwkArbiterRootData>(data, node);
    if (m_pRootData == nullptr) {
        SetFailed();
        return;
    }
    m_routeId = m_pRootData->routeId;
    // Only a root with paramD 0 registers with the environment. m_registered remembers it, so the
    // destructor removes just what was added.
    if (GetParamD() == 0) {
        if (LwkKernelEnv* env = LwkGetKernelEnv()) {
            env->AddArbiterRoot(this);
            m_registered = true;
        }
    }
    for (int32_t i = 0; i < GetEssenceCount(); ++i) {
        if (GetEssence(i) != nullptr && GetEssence(i)->GetTypeId() == ESC_ARBITER_ROUTE_TYPE_ID) {
            ++m_routeEssenceCount;
        }
    }
    m_pScriptEssence = FindEssence(ESC_SCRIPT_TYPE_ID, 0);
    m_pScript = MakeScript(this, m_pScriptEssence);
    if (m_pScript != nullptr) {
        // The script already runs once during construction; Update then runs it again on each
        // call.
        LwkRunScript(m_pScript);
    }
}

SglArbiterRoot::~SglArbiterRoot() {
    if (m_registered) {
        if (LwkKernelEnv* env = LwkGetKernelEnv()) {
            env->RemoveArbiterRoot(this);
        }
    }
    delete m_pScript;
}

LwkSpangle* SglArbiterRoot::Create(LwkSpangle* parent, LwkSglDataControl* data,
                                   const LwkSpangleNodeData* node, const LwkSpangleCreateParams* params) {
    return new SglArbiterRoot(parent, data, node, params);
}

LwkSglArbiterDataCtrl* SglArbiterRoot::GetLoader() const {
    return AsLoader(m_pDataControl);
}

// The script runs first and the loader second, so files the script asks for can be handled in the
// same frame.
void SglArbiterRoot::Update(LwkSpangle*) {
    if (IsFailed() || GetNode() == nullptr) {
        return;
    }
    if (m_pScript != nullptr) {
        LwkRunScript(m_pScript);
    }
    if (LwkSglArbiterDataCtrl* loader = GetLoader()) {
        loader->Update();
    }
    // One finished cut is enough to finish the root, even while others still play. Erased cuts no
    // longer count. Nothing here takes the root's flag back.
    for (LwkSpangle* c = GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
        SglArbiterCut* cut = AsCut(c);
        if (cut != nullptr && !cut->IsErased() && (cut->GetFlags() & LWK_CUT_FINISHED) != 0) {
            AddFlags(LWK_SPANGLE_FINISHED);
            break;
        }
    }
}

// Draws only the debug text, one row per cut; the picture itself comes from the cuts' DrawTree.
void SglArbiterRoot::Draw(LwkSpangle*, LwkSpangleSortManager*, void*) {
    if (m_debugDisplay == 0) {
        return;
    }
    LwkSetDebugFontSize(10.0f, 20.0f);
    const int32_t column = m_debugColumn;
    int32_t row = m_debugRow;
    LwkDebugPrint(column, row++, "[Arbiter] FINISH %d", (GetFlags() & LWK_SPANGLE_FINISHED) != 0 ? 1 : 0);
    LwkDebugPrint(column, row++, "[Playing Cut]");
    int line = 0;
    for (LwkSpangle* c = GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
        SglArbiterCut* cut = AsCut(c);
        if (cut == nullptr) {
            continue;
        }
        // RUN needs both the go flag and an active cut. A cut that is held or still waiting for
        // its go shows WAIT.
        const bool run = (cut->GetFlags() & LWK_CUT_GO) != 0 && (cut->GetStateFlags() & LWK_SF_INACTIVE) == 0;
        LwkDebugPrint(column, row++, "[No:%d][CUT:%d ][ST:%d ]:%s", line++, int(cut->GetCutNumber()),
                      int(cut->GetStage()), run ? "RUN" : "WAIT");
    }
    if (LwkSglArbiterDataCtrl* loader = GetLoader()) {
        loader->DrawDebug(0, 20);
    }
}

// Answers null and passes nothing on, so a message broadcast to the root does not reach the cuts
// this way. Code that wants them calls the children directly, as LwkArbiterCreateCut does.
LwkSpangle* SglArbiterRoot::BroadcastMessage(int32_t, int32_t, int32_t, int32_t, int32_t) {
    return nullptr;
}

void SglArbiterRoot::RequestStateInCuts(int32_t nodeId, int32_t stateId) {
    for (LwkSpangle* c = GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
        if (AsCut(c) != nullptr && !c->IsErased()) {
            c->RequestState(c, nodeId, stateId, -1);
        }
    }
}

SglArbiterCut* SglArbiterRoot::CreateCut(int32_t nodeId) {
    // The qualified call goes round this class's own override, which would return null. AsCut
    // turns a result that is not a cut into null.
    return AsCut(LwkSpangle::BroadcastMessage(nodeId, 1, 0, -1, -1));
}

// Numbers of 0 and below are ignored, so such cuts can never be on the list. If the list cannot
// grow, the root is marked failed and no exception leaves.
void SglArbiterRoot::AddAllowedCut(int32_t cutNumber) {
    if (cutNumber <= 0) {
        return;
    }
    try {
        m_allowed.push_back(cutNumber);
    } catch (...) {
        SetFailed();
    }
}

// Decides by cut number, which is first looked up from the node id and stays -1 when no child node
// has that id. Example without a route (-1): the list {3, 5} allows cut 5 and refuses 4, while an
// empty list allows every cut. With route 2 an empty list allows nothing by itself: cut 4 then
// needs a route essence whose default is 2 and which contains 4.
int SglArbiterRoot::IsCutAllowed(int32_t nodeId) {
    int32_t n = -1;
    ForEachChildNode(this, [&](const LwkSpangleNodeData* c) {
        if (c->nodeId == nodeId) {
            n = CutNumberOfNode(GetData(), c);
            return false;
        }
        return true;
    });
    auto listed = [&]() {
        for (int32_t a : m_allowed) {
            if (a == n) {
                return true;
            }
        }
        return false;
    };
    if (m_routeId == -1) {
        return m_allowed.empty() || listed() ? 1 : 0;
    }
    if (listed()) {
        return 1;
    }
    for (int32_t i = 0; i < GetEssenceCount(); ++i) {
        LwkEssence* e = GetEssence(i);
        if (e != nullptr && e->GetTypeId() == ESC_ARBITER_ROUTE_TYPE_ID) {
            auto* route = static_cast<EscArbiterRoute*>(e);
            if (route->GetRouteDefault() == m_routeId && route->HasRouteCut(n) != 0) {
                return 1;
            }
        }
    }
    return 0;
}

// ---- cut ---------------------------------------------------------------------------------------

SglArbiterCut::SglArbiterCut(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                             const LwkSpangleCreateParams* params)
    : LwkSpangle(parent, data, node, params), m_pCutData(nullptr), m_frameCounter(0), m_overlapFrames(0),
      m_pDrawWord(nullptr), m_stage(-1), m_itemCount(0), m_ppItemRoots(nullptr), m_pItemMatrices(nullptr),
      m_pParams(nullptr), m_pDataControl(data), m_pSharedServer(nullptr), m_pOwnServer(nullptr),
      m_pItemList(nullptr), m_pScripts{nullptr, nullptr},
      m_pScriptKernel(nullptr), m_pScriptEssences{nullptr, nullptr}, m_state(LWK_CUT_CREATED),
      m_jumpTarget(-1), m_preload(), m_itemCommands(), m_requests(), m_preloader{nullptr, 0},
      m_itemsUpdated(false) {
    // Both the cut data and the forester parameters are required. Failing here leaves the item
    // count at 0 and the pointers null, which the destructor copes with.
    m_pCutData = ExtraData<LwkCutData>(data, node);
    m_pParams = LwkGetForesterParams(data, node);
    if (m_pCutData == nullptr || m_pParams == nullptr) {
        SetFailed();
        return;
    }
    // A stage of -1 means none of its own; a cut that jumps here then hands over its stage (see
    // the jump state in Step).
    m_stage = m_pCutData->stage;
    LwkSglArbiterDataCtrl* loader = AsLoader(data);
    m_pSharedServer = loader != nullptr ? loader->GetResourceServer() : nullptr;
    m_pOwnServer = new LwkResourceServer();
    LwkEssence* list = FindEssence(ESC_ARBITER_CHUNK_TYPE_ID, 0);
    if (m_pOwnServer == nullptr || list == nullptr || list->IsFailed()) {
        SetFailed();
        return;
    }
    m_pItemList = static_cast<EscArbiterChunk*>(list);
    const int32_t count = m_pItemList->GetCutCount();
    LwkLog("[Arbiter][Cut] Play %d AFC data.\n", int(count));
    m_pScriptEssences[0] = FindEssence(ESC_SCRIPT_TYPE_ID, 0);
    m_pScriptEssences[1] = FindEssence(LWK_ESC_CUT_SCRIPT2_TYPE_ID, 0);
    for (int i = 0; i < 2; ++i) {
        // The scripts are only made here. Unlike the root's script they first run in Update, once
        // the cut plays.
        m_pScripts[i] = MakeScript(this, m_pScriptEssences[i]);
    }
    SetStateFlags(~uint32_t(LWK_SF_NO_ON_PREPARE | LWK_SF_NO_POST_UPDATE), 0, 0);
    // A list whose single item has file index -1 counts as empty. The item count then stays 0 and
    // every loop over the items does nothing.
    const bool empty = count <= 0 || (count == 1 && Item(0)->fileIndex == -1);
    if (!empty) {
        m_ppItemRoots = LwkNewArray<LwkSpangle*>(size_t(count));
        m_pItemMatrices = LwkNewArray<float>(size_t(count) * 16);
        if (m_ppItemRoots == nullptr || m_pItemMatrices == nullptr) {
            SetFailed();
            return;
        }
        // Set only after both arrays exist, because the destructor releases this many items.
        m_itemCount = count;
        for (int32_t i = 0; i < count; ++i) {
            const LwkCutItem* item = Item(i);
            m_ppItemRoots[i] = nullptr;
            float* m = m_pItemMatrices + 16 * i;
            // Elements 0, 5, 10 and 15 are the diagonal, so this is the identity. The offset then
            // lands in 12 to 14, the translation: an offset of (1, 2, 3) gives m[12] = 1, m[13] =
            // 2, m[14] = 3. Item i starts at float 16 * i, item 2 at 32.
            for (int k = 0; k < 16; ++k) {
                m[k] = (k % 5) == 0 ? 1.0f : 0.0f;
            }
            m[12] += item->offset[0];
            m[13] += item->offset[1];
            m[14] += item->offset[2];
            if (item->fileIndex < 0) {
                continue;
            }
            LwkSglArbiterDataCtrl* embedded = m_pItemList->GetCutDataControl(uint32_t(item->fileIndex));
            // Data the list owns is ready and gets the shared resources at once. Other files are
            // requested from the loader, and the loading state waits until they arrive.
            if (embedded != nullptr && m_pItemList->IsCutDataOwned(uint32_t(item->fileIndex)) != 0) {
                if (IsNested(i) && loader != nullptr) {
                    embedded->SetResourceDirectory(loader->GetResourceDirectory().GetText());
                }
                if (m_pSharedServer != nullptr) {
                    embedded->BindResources(m_pSharedServer);
                }
            } else if (loader != nullptr) {
                loader->Request(m_pItemList, item->fileIndex);
            }
        }
    }
    ClearFlags(LWK_CUT_GO | LWK_CUT_BOUND);
    m_state = LWK_CUT_CREATED;
}

// The item trees stand on data controls held by the list or the loader, so they go before the
// loader is told to release the list. The cut's own resource server is deleted last, after the
// items bound to it.
SglArbiterCut::~SglArbiterCut() {
    for (int32_t i = 0; i < m_itemCount; ++i) {
        ReleaseItem(i);
    }
    LwkDeleteArray(m_ppItemRoots);
    LwkDeleteArray(m_pItemMatrices);
    for (QndScript*& s : m_pScripts) {
        delete s;
        s = nullptr;
    }
    if (LwkSglArbiterDataCtrl* loader = AsLoader(m_pDataControl)) {
        if (m_pItemList != nullptr) {
            loader->Release(m_pItemList);
        }
    }
    delete m_pOwnServer;
}

LwkSpangle* SglArbiterCut::Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                                  const LwkSpangleCreateParams* params) {
    return new SglArbiterCut(parent, data, node, params);
}

const LwkCutItem* SglArbiterCut::Item(int32_t i) const {
    return reinterpret_cast<const LwkCutItem*>(m_pItemList->GetCut(i));
}

int32_t SglArbiterCut::GetCutNumber() const {
    return m_pCutData != nullptr ? m_pCutData->cutNumber : -1;
}

// Null also covers an item that is in range but not built, because its start frame has not come or
// its data is missing.
LwkSpangle* SglArbiterCut::GetItemRoot(int32_t i) const {
    return i >= 0 && i < m_itemCount ? m_ppItemRoots[i] : nullptr;
}

// Judged by the file name alone: the text after the last dot must be "aab" in any letter case.
// "scene.AAB" is nested, "scene.aab.bin" is not, nor is a name without a dot.
bool SglArbiterCut::IsNested(int32_t i) const {
    const LwkCutItem* item = Item(i);
    const char* name = item != nullptr && item->fileIndex >= 0
                           ? m_pItemList->GetCutFileName(uint32_t(item->fileIndex))
                           : nullptr;
    if (name == nullptr) {
        return false;
    }
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr && strcasecmp(dot + 1, "aab") == 0;
}

// Null means either that the item has no file or that its data is not there yet. Callers that must
// tell the two apart look at fileIndex, as the loading state does.
LwkSglDataControl* SglArbiterCut::ItemData(int32_t i) {
    const LwkCutItem* item = Item(i);
    if (item == nullptr || item->fileIndex < 0) {
        return nullptr;
    }
    const uint32_t index = uint32_t(item->fileIndex);
    if (m_pItemList->IsCutDataOwned(index) != 0) {
        return m_pItemList->GetCutDataControl(index);
    }
    LwkSglArbiterDataCtrl* loader = AsLoader(m_pDataControl);
    return loader != nullptr ? loader->GetDataControl(m_pItemList, item->fileIndex) : nullptr;
}

SglArbiterRoot* SglArbiterCut::GetArbiterRoot() {
    LwkSpangle* p = GetParent();
    return p != nullptr && p->GetTypeId() == LWK_SPANGLE_TYPE_ARBITER_ROOT ? static_cast<SglArbiterRoot*>(p)
                                                                           : nullptr;
}

// A remembered cut may have been deleted meanwhile, so its pointer is not followed here but looked
// up among the siblings. The serial tells it from a newer cut at the same address.
SglArbiterCut* SglArbiterCut::Live(const CutRef& ref) const {
    if (ref.cut == nullptr || GetParent() == nullptr) {
        return nullptr;
    }
    LwkSpangle* first = GetParent()->GetFirstChild();
    if (first == nullptr || first->ContainsSpangle(ref.cut, ref.serial) == 0) {
        return nullptr;
    }
    return ref.cut;
}

// Only siblings under the same parent are searched, and erased or failed cuts are passed over, so
// a node id whose cut is going away counts as free.
SglArbiterCut* SglArbiterCut::FindLiveCut(int32_t nodeId) const {
    if (GetParent() == nullptr) {
        return nullptr;
    }
    for (LwkSpangle* s = GetParent()->GetFirstChild(); s != nullptr; s = s->GetNextSibling()) {
        SglArbiterCut* c = AsCut(s);
        if (IsLiveCut(c) && c->GetNodeId() == nodeId) {
            return c;
        }
    }
    return nullptr;
}

// The first request wins: until ResetForPlay sets the target back to -1, later ones are ignored.
// The frame counter restarts because the overlap is counted with it. The jump itself happens in
// the next Step.
void SglArbiterCut::RequestJump(int32_t nodeId, int32_t overlapFrames) {
    if (IsFailed() || m_jumpTarget != -1) {
        return;
    }
    m_jumpTarget = nodeId;
    m_overlapFrames = overlapFrames;
    m_frameCounter = 0;
    m_state = LWK_CUT_JUMP;
}

// Creates a cut ahead of a jump. It returns null if this cut has failed or is already jumping, if
// the parent is no arbiter root, or if the root does not allow the node's cut.
SglArbiterCut* SglArbiterCut::PreLoad(int32_t nodeId) {
    SglArbiterRoot* root = GetArbiterRoot();
    if (IsFailed() || m_jumpTarget != -1 || root == nullptr || root->IsCutAllowed(nodeId) == 0) {
        return nullptr;
    }
    if (SglArbiterCut* existing = FindLiveCut(nodeId)) {
        existing->m_state = LWK_CUT_HELD;
        LwkLog("[Arbiter][LoadFile] Exist!: %d.\n", int(nodeId));
        return existing;
    }
    SglArbiterCut* cut = AsCut(root->SendMessageToCore(nodeId, 1, 1, -1, -1));
    if (cut == nullptr) {
        return nullptr;
    }
    // The held state keeps the new cut from playing by itself until Start. Its constructor has
    // already asked for its files, so they can load meanwhile.
    cut->m_state = LWK_CUT_HELD;
    // The link is kept on both sides with serials, since either cut can be deleted before the
    // other.
    m_preload.push_back({cut, cut->GetSerial()});
    cut->m_preloader = {this, GetSerial()};
    LwkLog("[Arbiter][LoadFile] PreLoad: %d.\n", int(nodeId));
    return cut;
}

// Sets flag and state together. The flag alone would not wake a held cut, as the held state clears
// it on each step. Going through loading again costs no extra step when data and resources are
// ready.
void SglArbiterCut::Start() {
    if (IsFailed()) {
        return;
    }
    AddFlags(LWK_CUT_GO);
    m_state = LWK_CUT_LOADING;
}

// Asking does not use the request up; it stays until the next ResetForPlay.
int SglArbiterCut::IsCutRequested(int32_t cutNumber) const {
    for (int32_t r : m_requests) {
        if (r == cutNumber) {
            return 1;
        }
    }
    return 0;
}

void SglArbiterCut::QueueCutRequest(int32_t cutNumber) {
    try {
        m_requests.push_back(cutNumber);
    } catch (...) {
        SetFailed();
    }
}

// Rebuilds the list with only the entries for the node id. Other live cuts are erased, and entries
// whose cut is gone are dropped without being touched.
void SglArbiterCut::KeepPreloaded(int32_t nodeId) {
    std::vector<CutRef> keep;
    for (const CutRef& ref : m_preload) {
        SglArbiterCut* c = Live(ref);
        if (c == nullptr) {
            continue;
        }
        if (c->GetNodeId() == nodeId) {
            keep.push_back(ref);
        } else {
            c->Erase();
        }
    }
    m_preload.swap(keep);
}

// Compares addresses only and removes the first match, so the cut need not be alive.
void SglArbiterCut::ForgetPreloaded(const SglArbiterCut* cut) {
    for (size_t i = 0; i < m_preload.size(); ++i) {
        if (m_preload[i].cut == cut) {
            m_preload.erase(m_preload.begin() + long(i));
            return;
        }
    }
}

// Stores the command for items built later; items that already exist are not changed. Kinds 0 to 2
// are accepted, and BuildDueItems replays those of kind 1 as state requests. Returns 1 when
// stored, 0 for a refused value or when memory runs out.
int SglArbiterCut::AddItemCommand(int32_t kind, int32_t nodeId, int32_t a, int32_t b) {
    if (kind > 2 || kind < 0 || nodeId < 0 || a < 0 || b < 0) {
        return 0;
    }
    try {
        m_itemCommands.push_back({kind, nodeId, a, b});
    } catch (...) {
        SetFailed();
        return 0;
    }
    return 1;
}

// Items are searched in list order and the first match wins, so a node id used in two files gives
// the earlier item's spangle.
LwkSpangle* SglArbiterCut::FindInItems(int32_t nodeId) {
    for (int32_t i = 0; i < m_itemCount; ++i) {
        if (m_ppItemRoots[i] != nullptr) {
            if (LwkSpangle* s = m_ppItemRoots[i]->FindByNodeId(nodeId)) {
                return s;
            }
        }
    }
    return nullptr;
}

// Looks at the first tree of each item, not at the item root. An item that is not built, or has no
// tree, does not hold the result back, so a cut without items counts as finished.
int SglArbiterCut::AreItemsFinished() {
    for (int32_t i = 0; i < m_itemCount; ++i) {
        LwkSpangle* first = m_ppItemRoots[i] != nullptr ? m_ppItemRoots[i]->GetFirstChild() : nullptr;
        if (first != nullptr && (first->GetFlags() & LWK_SPANGLE_FINISHED) == 0) {
            return 0;
        }
    }
    return 1;
}

// Called on every playing step, so it must skip what is already built. An item with start frame 0
// is built as play begins; one with 30 follows when the counter reaches 30, which is 30 steps
// later. An item whose data is missing is tried again on the next step.
void SglArbiterCut::BuildDueItems() {
    for (int32_t i = 0; i < m_itemCount; ++i) {
        const LwkCutItem* item = Item(i);
        if (m_ppItemRoots[i] != nullptr || item->startFrame > m_frameCounter) {
            continue;
        }
        LwkSglDataControl* dc = ItemData(i);
        if (dc == nullptr) {
            continue;
        }
        // The root has neither parent nor node, so the item tree stays outside the cut's own child
        // list. That is why the cut must drive, search and release it by hand.
        SglRoot* root = new SglRoot(nullptr, dc, nullptr, nullptr);
        if (root == nullptr) {
            SetFailed();
            return;
        }
        root->SetWorldMatrix(m_pItemMatrices + 16 * i);
        LwkCore* core = CorForesterRoot::Create(root, 1, -1, -1);
        if (core != nullptr) {
            root->SetCore(core);
        }
        const int32_t trees = LwkSglGetTreeCount(dc);
        // All trees of the file go under the one root, and the cores are notified only after the
        // last of them exists.
        for (int32_t t = 0; t < trees; ++t) {
            root->CreateFromNode(dc, t, -1);
        }
        root->NotifyCoresInTree();
        // Commands are not replayed into nested arbiter files, only into plain ones.
        if (!IsNested(i)) {
            for (const ItemCommand& c : m_itemCommands) {
                if (c.kind == 1) {
                    root->RequestState(root, c.nodeId, c.a, -1);
                }
            }
        }
        m_ppItemRoots[i] = root;
    }
}

void SglArbiterCut::ReleaseItem(int32_t i) {
    LwkSpangle* root = m_ppItemRoots != nullptr ? m_ppItemRoots[i] : nullptr;
    if (root == nullptr) {
        return;
    }
    // The slot is emptied before the erase, so calls that come back to the cut meanwhile no longer
    // find this item.
    m_ppItemRoots[i] = nullptr;
    root->Erase();
    root->SweepTree(); // deletes the erased root
}

// Puts the cut back to frame 0 and allows a new jump. Requests from before are dropped so they
// cannot trigger anything in the new play.
void SglArbiterCut::ResetForPlay() {
    m_frameCounter = 0;
    m_overlapFrames = 0;
    m_jumpTarget = -1;
    // The behaviours of the last list start over (their finished bit cleared).
    for (int32_t i = 0; i < GetLastCount(); ++i) {
        if (LwkMomentum* m = GetLastList()[i].object) {
            m->ClearFlags(0x10);
            if (m->GetTypeId() == MOM_ARBITER_LINK_TYPE_ID) {
                static_cast<MomArbiterLink*>(m)->Restart();
            }
        }
    }
    m_requests.clear();
}

void SglArbiterCut::OnPrepare(LwkSpangle*) {
    if (IsFailed() || !IsPlaying()) {
        return;
    }
    // Here a single finished item finishes the cut, provided the cut data asks for it;
    // AreItemsFinished wants all built items finished. The root picks the flag up in its Update.
    for (int32_t i = 0; i < m_itemCount; ++i) {
        LwkSpangle* first = m_ppItemRoots[i] != nullptr ? m_ppItemRoots[i]->GetFirstChild() : nullptr;
        if (first != nullptr && (first->GetFlags() & LWK_SPANGLE_FINISHED) != 0 &&
            m_pCutData->finishWithItems != 0) {
            AddFlags(LWK_CUT_FINISHED);
        }
    }
    for (int32_t i = 0; i < m_itemCount; ++i) {
        if (m_ppItemRoots[i] != nullptr) {
            m_ppItemRoots[i]->PrepareTree(nullptr);
        }
    }
    // Marks the items as not yet updated this frame; Update sets it again, and DrawTree checks it.
    m_itemsUpdated = false;
}

void SglArbiterCut::Update(LwkSpangle*) {
    if (IsFailed() || !IsPlaying()) {
        return;
    }
    // Scripts and behaviours come before the items, so what they change in the item trees shows in
    // the same frame.
    for (QndScript* s : m_pScripts) {
        if (s != nullptr) {
            LwkRunScript(s);
        }
    }
    RunMomentums();
    for (int32_t i = 0; i < m_itemCount; ++i) {
        LwkSpangle* root = m_ppItemRoots[i];
        if (root == nullptr) {
            continue;
        }
        // Matrix and time step are written again each frame because no parent hands them down. The
        // matrix holds only the item's offset, and the cut's time step sets the item's pace.
        root->SetWorldMatrix(m_pItemMatrices + 16 * i);
        root->SetTimeStep(GetTimeStep());
        root->UpdateTree(nullptr);
    }
    m_itemsUpdated = true;
}

void SglArbiterCut::DrawTree(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) {
    if (!IsFailed() && IsPlaying() && !IsErased()) {
        for (int32_t i = 0; i < m_itemCount; ++i) {
            LwkSpangle* root = m_ppItemRoots[i];
            if (root == nullptr) {
                continue;
            }
            // Items that Update has not reached this frame are updated now, so they are not drawn
            // from a state that was never computed.
            if (!m_itemsUpdated) {
                root->UpdateTree(nullptr);
            }
            LwkSpangle* first = root->GetFirstChild();
            // An item whose first tree is itself an arbiter gets no sort manager; other items
            // share the one passed in.
            const bool nested = first != nullptr && first->GetTypeId() == LWK_SPANGLE_TYPE_ARBITER_ROOT;
            root->DrawTree(nullptr, nested ? nullptr : sort, arg);
        }
        m_itemsUpdated = true;
    }
    LwkSpangle::DrawTree(parent, sort, arg);
}

void SglArbiterCut::OnPostUpdate(LwkSpangle*) {
    if (IsFailed()) {
        return;
    }
    // Items are finished and swept before Step, so items that Step builds are not post-updated
    // before their first update. Step also runs when the cut is not playing, since loading and
    // waiting depend on it.
    if (IsPlaying()) {
        for (int32_t i = 0; i < m_itemCount; ++i) {
            if (m_ppItemRoots[i] != nullptr) {
                m_ppItemRoots[i]->PostUpdateTree(nullptr);
                m_ppItemRoots[i]->SweepTree(); // the item root itself is never erased here
            }
        }
    }
    Step();
}

// "continue" enters the next state in the same call, "return" waits for the next frame. A cut with
// its go flag, loaded data and no pending resources thus runs from created to playing in one call.
void SglArbiterCut::Step() {
    for (;;) {
        switch (m_state) {
        case LWK_CUT_CREATED:
            m_state = LWK_CUT_LOADING;
            continue;
        // One item with a file but no data keeps the whole cut here, so playing never starts with
        // half the files. Items without a file are not waited for.
        case LWK_CUT_LOADING: {
            for (int32_t i = 0; i < m_itemCount; ++i) {
                if (Item(i)->fileIndex >= 0 && ItemData(i) == nullptr) {
                    return;
                }
            }
            LwkSglArbiterDataCtrl* loader = AsLoader(m_pDataControl);
            // The second directory's files go into the cut's own server. This runs once per pass
            // through loading, because the state moves on right after.
            if (loader != nullptr && loader->IsDirectoryGiven() != 0 &&
                loader->GetSecondDirectory().GetLength() > 0) {
                for (int32_t i = 0; i < m_itemCount; ++i) {
                    if (LwkSglDataControl* dc = ItemData(i)) {
                        dc->RequestResourceFiles(m_pOwnServer, loader->GetSecondDirectory().GetText());
                    }
                }
            }
            m_state = LWK_CUT_BINDING;
            continue;
        }
        case LWK_CUT_BINDING:
            // Both servers must be idle before anything is bound. Only the cut's own server is
            // driven from here; the shared one is merely looked at. The flag is read before the
            // update, so a load that ends in it is noticed one step later.
            if ((m_pOwnServer->GetFlags() & LWK_RESOURCE_PENDING) != 0 ||
                (m_pSharedServer != nullptr && (m_pSharedServer->GetFlags() & LWK_RESOURCE_PENDING) != 0)) {
                m_pOwnServer->Update();
                return;
            }
            for (int32_t i = 0; i < m_itemCount; ++i) {
                if (LwkSglDataControl* dc = ItemData(i)) {
                    dc->BindResources(m_pOwnServer);
                    if (m_pSharedServer != nullptr) {
                        dc->BindResources(m_pSharedServer);
                    }
                }
            }
            // From now on LwkArbiterRequestCut can deliver requests to this cut.
            AddFlags(LWK_CUT_BOUND);
            m_state = LWK_CUT_WAITING;
            continue;
        case LWK_CUT_WAITING:
            if ((GetFlags() & LWK_CUT_GO) == 0) {
                return;
            }
            // The reset must come first: items are due by the frame counter, and a value left from
            // an earlier play would build late items at once.
            ResetForPlay();
            BuildDueItems();
            m_state = LWK_CUT_PLAYING;
            return;
        case LWK_CUT_PLAYING:
            ++m_frameCounter;
            BuildDueItems();
            return;
        case LWK_CUT_JUMP: {
            SglArbiterCut* target = nullptr;
            // A preloaded cut is preferred, as its files may already be there. Only if none is
            // alive is the target created on the spot.
            for (const CutRef& ref : m_preload) {
                SglArbiterCut* c = Live(ref);
                if (c != nullptr && c->GetNodeId() == m_jumpTarget) {
                    target = c;
                    break;
                }
            }
            if (target == nullptr) {
                SglArbiterRoot* root = GetArbiterRoot();
                target = root != nullptr ? root->CreateCut(m_jumpTarget) : nullptr;
                if (target != nullptr) {
                    // Entered before the clean-up, so that the new target is among the entries
                    // kept while the other preloaded cuts are erased.
                    m_preload.push_back({target, target->GetSerial()});
                    KeepPreloaded(m_jumpTarget);
                }
            }
            if (target != nullptr) {
                target->Start();
                // Passing the stage on lets a later jump by stage still find the running cut after
                // a change.
                if (target->m_stage == -1) {
                    target->m_stage = m_stage;
                }
                target->m_preloader = {nullptr, 0};
            }
            // Goes on even when no target could be made, so the old cut ends or is held all the
            // same.
            m_state = LWK_CUT_OVERLAP;
            continue;
        }
        case LWK_CUT_OVERLAP: {
            ++m_frameCounter;
            // With an overlap of 3 the counter goes 1, 2, 3 and the third step ends the cut, the
            // first being the step of the jump. Overlaps of 0 and 1 both end it in the jump's own
            // step.
            if (m_frameCounter < m_overlapFrames) {
                return;
            }
            bool resident = false;
            for (int32_t i = 0; i < m_itemCount; ++i) {
                // One item without the release flag keeps the cut. With flags release, none,
                // release, items 0 and 2 go, item 1 stays and the cut is held. If every item is to
                // be released, or there are none, the cut is erased.
                if ((Item(i)->flags & LWK_CUT_ITEM_RELEASE) == 0) {
                    resident = true;
                }
            }
            if (resident) {
                for (int32_t i = 0; i < m_itemCount; ++i) {
                    if ((Item(i)->flags & LWK_CUT_ITEM_RELEASE) != 0) {
                        ReleaseItem(i);
                    }
                }
                m_state = LWK_CUT_HELD;
            } else {
                Erase();
                for (int32_t i = 0; i < m_itemCount; ++i) {
                    ReleaseItem(i);
                }
                m_state = LWK_CUT_ENDED;
            }
            // Drops only the references; the cuts themselves are left alone.
            m_preload.clear();
            return;
        }
        case LWK_CUT_ENDED:
        case LWK_CUT_HELD:
            ClearFlags(LWK_CUT_GO | LWK_CUT_BOUND);
            return;
        case LWK_CUT_RESTART:
            AddFlags(LWK_CUT_GO);
            // Returns instead of continuing, so loading begins on the next step.
            m_state = LWK_CUT_LOADING;
            return;
        default:
            return;
        }
    }
}

LwkSpangle* SglArbiterCut::BroadcastMessage(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
    if (IsFailed() || !IsPlaying()) {
        return nullptr;
    }
    // Every built item receives the message even after one has answered; the last answer that is
    // not null is returned.
    LwkSpangle* result = nullptr;
    for (int32_t i = 0; i < m_itemCount; ++i) {
        if (m_ppItemRoots[i] != nullptr) {
            if (LwkSpangle* s = m_ppItemRoots[i]->BroadcastMessage(a, b, c, d, e)) {
                result = s;
            }
        }
    }
    return result;
}

void SglArbiterCut::BroadcastToCores(int32_t a, int32_t b) {
    if (IsFailed() || !IsPlaying()) {
        return;
    }
    for (int32_t i = 0; i < m_itemCount; ++i) {
        if (m_ppItemRoots[i] != nullptr) {
            m_ppItemRoots[i]->BroadcastToCores(a, b);
        }
    }
}

// Unlike the broadcasts this does not ask whether the cut plays, so the built items of a held cut
// change state too.
void SglArbiterCut::RequestStateInItems(int32_t nodeId, int32_t stateId) {
    for (int32_t i = 0; i < m_itemCount; ++i) {
        if (m_ppItemRoots[i] != nullptr) {
            m_ppItemRoots[i]->RequestState(m_ppItemRoots[i], nodeId, stateId, -1);
        }
    }
}

// Goes up to the root and from there to all cuts that are not erased, this one included. Without
// an arbiter root as parent nothing happens.
void SglArbiterCut::RequestStateInCuts(int32_t nodeId, int32_t stateId) {
    if (SglArbiterRoot* root = GetArbiterRoot()) {
        root->RequestStateInCuts(nodeId, stateId);
    }
}

// ---- root operations -------------------------------------------------------------------------

SglArbiterRoot* LwkArbiterRootOf(LwkSpangle* root) {
    // Accepts the arbiter root itself or a spangle whose first child is one, such as the root of
    // an item tree. Deeper or later children are not searched.
    if (root == nullptr) {
        return nullptr;
    }
    if (root->GetTypeId() == LWK_SPANGLE_TYPE_ARBITER_ROOT) {
        return static_cast<SglArbiterRoot*>(root);
    }
    LwkSpangle* first = root->GetFirstChild();
    if (first != nullptr && first->GetTypeId() == LWK_SPANGLE_TYPE_ARBITER_ROOT) {
        return static_cast<SglArbiterRoot*>(first);
    }
    return nullptr;
}

namespace {

// Visits erased and failed cuts as well, so the visitor must filter. The sibling link is read
// after the visit, so the visitor must not delete the cut.
template <typename Visit> void ForEachCut(SglArbiterRoot* root, Visit visit) {
    for (LwkSpangle* c = root->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
        if (SglArbiterCut* cut = AsCut(c)) {
            visit(cut);
        }
    }
}

} // namespace

void LwkArbiterRequestCut(LwkSpangle* spangle, int32_t cutNumber) {
    SglArbiterRoot* root = LwkArbiterRootOf(spangle);
    if (root == nullptr) {
        return;
    }
    ForEachCut(root, [&](SglArbiterCut* cut) {
        // Cuts that are erased, inactive or not yet bound miss the request. The root still records
        // the number below, even if no cut took it.
        if (!cut->IsErased() && (cut->GetFlags() & LWK_CUT_BOUND) != 0 &&
            (cut->GetStateFlags() & LWK_SF_INACTIVE) == 0) {
            cut->QueueCutRequest(cutNumber);
        }
    });
    root->SetLastRequestedCut(cutNumber);
}

void LwkArbiterCreateCut(LwkSpangle* spangle, int32_t nodeId, int32_t state) {
    if (SglArbiterRoot* root = LwkArbiterRootOf(spangle)) {
        for (LwkSpangle* c = root->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
            // Addresses each child directly because the root's own BroadcastMessage stops there.
            // Cuts that are not playing ignore it.
            c->BroadcastMessage(nodeId, 1, 0, state, -1);
        }
    }
}

void LwkArbiterEraseChildren(LwkSpangle* spangle, int32_t nodeId) {
    if (SglArbiterRoot* root = LwkArbiterRootOf(spangle)) {
        for (LwkSpangle* c = root->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
            c->BroadcastToCores(nodeId, -1);
        }
    }
}

void LwkArbiterEraseCut(LwkSpangle* spangle, int32_t nodeId) {
    SglArbiterRoot* root = LwkArbiterRootOf(spangle);
    if (root == nullptr) {
        return;
    }
    SglArbiterCut* found = nullptr;
    ForEachCut(root, [&](SglArbiterCut* cut) {
        if (found == nullptr && IsLiveCut(cut) && cut->GetNodeId() == nodeId) {
            found = cut;
        }
    });
    if (found == nullptr) {
        return;
    }
    // Every cut forgets it before the erase, so that none can still pick it from its preload list
    // as a jump target; Live does not test the erased flag.
    ForEachCut(root, [&](SglArbiterCut* cut) { cut->ForgetPreloaded(found); });
    found->Erase();
}

void LwkArbiterJumpByStage(LwkSpangle* spangle, int32_t stage, int32_t nodeId) {
    if (SglArbiterRoot* root = LwkArbiterRootOf(spangle)) {
        ForEachCut(root, [&](SglArbiterCut* cut) {
            if (IsLiveCut(cut) && cut->GetStage() == stage) {
                // Overlap 0 ends or holds the old cut in the same step that starts the new one. A
                // cut already on its way to another target keeps it.
                cut->RequestJump(nodeId, 0);
            }
        });
    }
}

// -1 stands for no arbiter root, no such node, and a node without cut data alike.
int32_t LwkArbiterGetCutOfNodeId(LwkSpangle* spangle, int32_t nodeId) {
    SglArbiterRoot* root = LwkArbiterRootOf(spangle);
    if (root == nullptr) {
        return -1;
    }
    int32_t n = -1;
    ForEachChildNode(root, [&](const LwkSpangleNodeData* c) {
        if (c->nodeId == nodeId) {
            n = CutNumberOfNode(root->GetData(), c);
            return false;
        }
        return true;
    });
    return n;
}

// The reverse lookup, returning the first node with the number, or -1. Pass a real cut number: -1
// would match nodes without cut data, which report that value.
int32_t LwkArbiterGetNodeIdOfCut(LwkSpangle* spangle, int32_t cutNumber) {
    SglArbiterRoot* root = LwkArbiterRootOf(spangle);
    if (root == nullptr) {
        return -1;
    }
    int32_t id = -1;
    ForEachChildNode(root, [&](const LwkSpangleNodeData* c) {
        if (CutNumberOfNode(root->GetData(), c) == cutNumber) {
            id = c->nodeId;
            return false;
        }
        return true;
    });
    return id;
}

void LwkArbiterAddAllowedCut(LwkSpangle* spangle, int32_t cutNumber) {
    if (SglArbiterRoot* root = LwkArbiterRootOf(spangle)) {
        root->AddAllowedCut(cutNumber);
    }
}

// What an empty list means depends on the route: with route -1 it allows every cut, otherwise only
// those of the matching route essences.
void LwkArbiterClearAllowedCuts(LwkSpangle* spangle) {
    if (SglArbiterRoot* root = LwkArbiterRootOf(spangle)) {
        root->ClearAllowedCuts();
    }
}

void LwkArbiterSetRoute(LwkSpangle* spangle, int32_t routeId) {
    if (SglArbiterRoot* root = LwkArbiterRootOf(spangle)) {
        root->SetRoute(routeId);
    }
}

void LwkArbiterSetDebugDisplay(LwkSpangle* spangle, int on) {
    if (SglArbiterRoot* root = LwkArbiterRootOf(spangle)) {
        root->SetDebugDisplay(on);
    }
}

void LwkArbiterSetDebugPosition(LwkSpangle* spangle, int32_t column, int32_t row) {
    if (SglArbiterRoot* root = LwkArbiterRootOf(spangle)) {
        root->SetDebugPosition(column, row);
    }
}

void LwkArbiterRequestCutAll(int32_t cutNumber) {
    if (LwkKernelEnv* env = LwkGetKernelEnv()) {
        env->RequestCutAll(cutNumber);
    }
}
