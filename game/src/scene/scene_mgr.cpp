/*
 * Owns the scene graph of the running game and drives it from the task passes. The constructor
 * publishes the instance, builds the root with its camera and UI nodes, then creates the enemy and
 * background managers as child tasks. Each frame the passes forward to the root, and two flags
 * carry state between them: m_updated links Update to UpdateAfterChildren, and m_running lets Draw
 * notice the start of a pause. Reset replaces the tree and frees the banks recorded by
 * SceneBankReqLoad.
 */
#include "scene/scene_mgr.h"

#include "app/data_mgr.h"
#include "app/pause_mgr.h"
#include "app/script_mgr.h"
#include "scene/camera_obj.h"
#include "scene/scene_node.h"
#include "scene/scene_obj.h"
#include "script/resource_ids.h"
#include "track/background_mgr.h"
#include "track/enemy_mgr.h"

#include <new>
#include <string>

namespace {

SceneMgr* g_sceneMgr = nullptr;

bool IsRunning() { return PauseMgr_IsLevelBelow(1); }

SceneNode* MakeNode(SceneNode* parent) {
    SceneNode* node = new SceneNode();
    node->InitWithMatrix(parent, nullptr);
    return node;
}

// Hangs the object on a new node under the parent; the node's reference goes to the caller.
SceneNode* MakeNodeWith(SceneNode* parent, SceneObj* obj) {
    SceneNode* node = MakeNode(parent);
    if (obj) {
        // The node takes its own reference before the creation reference is dropped; in the
        // reverse order the object could be destroyed first.
        node->AttachObject(obj);
        obj->Release();
    }
    return node;
}

// Refreshes the world matrix of every node that is not dead, parents first.
void RefreshWorldMatrices(SceneNode* node) {
    // A dead node ends the walk for its whole subtree.
    if (node->IsDead()) {
        return;
    }
    node->UpdateWorldMatrix();
    for (const SceneNode::ChildEntry& entry : node->GetChildren()) {
        if (!entry.removed) {
            RefreshWorldMatrices(entry.child);
        }
    }
}

}  // namespace

SceneMgr* SceneMgr::Create(RvTask* parent) {
    SceneMgr* mgr = new (std::nothrow) SceneMgr(parent);
    // Repeats the constructor's assignment on success; on a failed allocation it leaves the
    // instance null.
    g_sceneMgr = mgr;
    return mgr;
}

SceneMgr::SceneMgr(RvTask* parent)
    : RvTask(parent),
      m_root(nullptr),
      m_cameraNode(nullptr),
      m_uiNode(nullptr),
      m_palette{},
      m_drawFlags{},
      m_updated(false),
      m_running(false) {
    // Published first, so lookups made while the rest of the constructor runs already find this
    // manager.
    g_sceneMgr = this;
    m_root = MakeNode(nullptr);
    ScriptRegisterResourceIds();
    m_cameraNode = MakeNodeWith(m_root, CameraObjCreate());
    m_uiNode = MakeNodeWith(m_root, UICameraObjCreate());
    EnemyMgr::Create(this);
    CBackgroundMgr::Create(this);
    for (ZeColor& entry : m_palette) {
        entry = ZeColor{0.0f, 0.0f, 0.0f, 0.0f};
    }
    for (int32_t& flag : m_drawFlags) {
        flag = 0;
    }
}

SceneMgr::~SceneMgr() {
    ReleaseTree();
    // Destroying an older manager must not clear the pointer to a newer one.
    if (g_sceneMgr == this) {
        g_sceneMgr = nullptr;
    }
}

void SceneMgr::BuildTree() {
    m_root = MakeNode(nullptr);
    m_cameraNode = MakeNodeWith(m_root, CameraObjCreate());
    m_uiNode = MakeNodeWith(m_root, UICameraObjCreate());
}

void SceneMgr::ReleaseTree() {
    GrabableSafeRelease(m_uiNode);
    GrabableSafeRelease(m_cameraNode);
    GrabableSafeRelease(m_root);
}

void SceneMgr::PreUpdate() {
    if (IsRunning() && m_root) {
        m_root->PreUpdate();
    }
}

void SceneMgr::Update() {
    if (IsRunning() && m_root) {
        m_updated = true;
        m_root->Update();
    }
}

void SceneMgr::UpdateAfterChildren() {
    // Tests the flag rather than the pause level, so a pause that begins during the children's
    // updates still gets its matching PostUpdate.
    if (m_updated) {
        m_updated = false;
        if (m_root) {
            m_root->PostUpdate();
        }
    }
}

// Over the frames run, run, paused, paused, the matrices are refreshed only in the third, because
// m_running is cleared there. Later paused frames draw the same matrices.
void SceneMgr::Draw() {
    if (IsRunning()) {
        m_running = true;
    } else if (m_running) {
        if (m_root) {
            RefreshWorldMatrices(m_root);
        }
        m_running = false;
    }
    if (m_root) {
        m_root->Draw();
    }
}

void SceneMgr::LateUpdate() {
    if (IsRunning() && m_root) {
        m_root->LateUpdate();
    }
}

// The old tree is released before its banks are queued for freeing. The enemy and background
// managers are not recreated, and node pointers fetched earlier must be fetched again.
void SceneMgr::Reset() {
    ReleaseTree();
    BuildTree();
    for (int32_t bank : m_requestedBanks) {
        DataMgr_RequestFree(bank, 0);
    }
    m_requestedBanks.clear();
}

SceneMgr* SceneMgr_Get() { return g_sceneMgr; }

SceneNode* SceneGetRootNode() { return g_sceneMgr ? g_sceneMgr->GetRootNode() : nullptr; }
SceneNode* SceneGetCameraNode() { return g_sceneMgr ? g_sceneMgr->GetCameraNode() : nullptr; }
SceneNode* SceneGetUINode() { return g_sceneMgr ? g_sceneMgr->GetUINode() : nullptr; }

int32_t SceneGetDrawFlag(int index) {
    if (!g_sceneMgr || !SceneIsDrawFlagIndex(index)) {
        return -1;
    }
    return g_sceneMgr->m_drawFlags[index];
}

void SceneSetDrawFlag(int index, int32_t value) {
    if (g_sceneMgr && SceneIsDrawFlagIndex(index)) {
        g_sceneMgr->m_drawFlags[index] = value;
    }
}

ZeColor SceneGetPaletteColor(int index) {
    if (!g_sceneMgr || !SceneIsPaletteIndex(index)) {
        return ZeColor{0.0f, 0.0f, 0.0f, 0.0f};
    }
    return g_sceneMgr->m_palette[index];
}

// 0xFF8000 becomes about (1.0, 0.502, 0.0, 1.0). A bad index still answers 0, so the result tells
// only whether a manager exists.
int SceneSetPaletteColor(int index, uint32_t rgb) {
    if (!g_sceneMgr) {
        return index;
    }
    if (SceneIsPaletteIndex(index)) {
        g_sceneMgr->m_palette[index] =
            ZeColor{static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
                    static_cast<float>(rgb & 0xFF) / 255.0f, 1.0f};
    }
    return 0;
}

void SceneReset() {
    if (g_sceneMgr) {
        g_sceneMgr->Reset();
    }
}

// A null name counts as empty, giving "../fs/script/.lua".
bool SceneLoaqscript(const char* name) {
    std::string path = "../fs/script/";
    path += name ? name : "";
    path += ".lua";
    return ScriptMgr_LoadCoroutine(path.c_str());
}

// Frees nothing: the forgotten banks stay loaded through the next Reset.
void SceneClearBankSet() {
    if (g_sceneMgr) {
        g_sceneMgr->m_requestedBanks.clear();
    }
}

void SceneRegisterResourceIds() { ScriptRegisterResourceIds(); }

void SceneBankReqLoad(int bank, bool unloadOnReset) {
    DataMgr_RequestLoad(bank, DataMgr_GetBankLoadFlag(bank));
    // The set holds a bank once however often it is requested, so Reset queues a single free.
    // Without a manager the load is still queued but not remembered.
    if (unloadOnReset && g_sceneMgr) {
        g_sceneMgr->m_requestedBanks.insert(bank);
    }
}

void SceneBankReqUnload(int bank) {
    if (g_sceneMgr) {
        // Forgotten here so that Reset does not queue a second free.
        g_sceneMgr->m_requestedBanks.erase(bank);
    }
    DataMgr_RequestFree(bank, 0);
}
