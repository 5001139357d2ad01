// The scene manager: the task that owns a running game's scene graph (the root node, a camera
// node with a CameraObj and a UI node with a UICameraObj, both under the root), the data banks a
// stage script loaded with the unload-on-reset option, a 16-entry material palette and three
// default draw flags. Its task passes drive the node passes (scene_node.h):
// - pass A: root PreUpdate, unless paused;
// - pass B: root Update, unless paused; after the children, root PostUpdate only in a frame
//   whose update ran;
// - pass C: root Draw, paused or not; the first paused frame first refreshes every world matrix;
// - pass D: root LateUpdate, unless paused.
// Paused means the pause level is not below 1.
//
// One instance at a time, published through the free functions below, which answer the stated
// default without a manager. Main thread only.
#pragma once

#include "rovane/rv_task.h"
#include "zerith/ze_math.h"

#include <cstdint>
#include <set>

class SceneNode;

enum : int {
    SCENE_PALETTE_SIZE = 16,
    SCENE_DRAW_FLAG_COUNT = 3,
};

class SceneMgr : public RvTask {
public:
    // The manager as a child task of the parent, published as the instance; null on failure.
    static SceneMgr* Create(RvTask* parent);

    explicit SceneMgr(RvTask* parent);
    // Releases the UI node, the camera node and the root; the requested banks stay loaded.
    ~SceneMgr() override;

    void PreUpdate() override;
    void Update() override;
    void UpdateAfterChildren() override;
    void Draw() override;
    void LateUpdate() override;

    // Drops the tree for a new one (root, camera node, UI node), queues freeing of every
    // requested bank in ascending order and empties the set. Palette and draw flags stay.
    void Reset();

    SceneNode* GetRootNode() const { return m_root; }
    SceneNode* GetCameraNode() const { return m_cameraNode; }
    SceneNode* GetUINode() const { return m_uiNode; }
    const std::set<int32_t>& GetRequestedBanks() const { return m_requestedBanks; }

private:
    friend ZeColor SceneGetPaletteColor(int index);
    friend int SceneSetPaletteColor(int index, uint32_t rgb);
    friend int32_t SceneGetDrawFlag(int index);
    friend void SceneSetDrawFlag(int index, int32_t value);
    friend void SceneClearBankSet();
    friend void SceneBankReqLoad(int bank, bool unloadOnReset);
    friend void SceneBankReqUnload(int bank);

    void BuildTree();
    void ReleaseTree();

    std::set<int32_t> m_requestedBanks;
    SceneNode* m_root;
    SceneNode* m_cameraNode;
    SceneNode* m_uiNode;
    ZeColor m_palette[SCENE_PALETTE_SIZE];
    int32_t m_drawFlags[SCENE_DRAW_FLAG_COUNT];
    bool m_updated;
    bool m_running;
};

// The instance, or null.
SceneMgr* SceneMgr_Get();

// The nodes, or null without a manager.
SceneNode* SceneGetRootNode();
SceneNode* SceneGetCameraNode();
SceneNode* SceneGetUINode();

// Default draw flag 0..2; -1 without a manager or for an index outside 0..2.
int32_t SceneGetDrawFlag(int index);
// Nothing without a manager or for an index outside 0..2.
void SceneSetDrawFlag(int index, int32_t value);
// Palette entry 0..15; four zeros without a manager or for an index outside 0..15.
ZeColor SceneGetPaletteColor(int index);
// Entry = (r / 255, g / 255, b / 255, 1.0) from 0xRRGGBB; answers 0, or the index when there is
// no manager. An index outside 0..15 changes nothing.
int SceneSetPaletteColor(int index, uint32_t rgb);
inline bool SceneIsPaletteIndex(int index) { return index >= 0 && index < SCENE_PALETTE_SIZE; }
inline bool SceneIsDrawFlagIndex(int index) { return index >= 0 && index < SCENE_DRAW_FLAG_COUNT; }

// SceneMgr::Reset; the manager must exist (nothing happens without one).
void SceneReset();
// Loads "../fs/script/" + name + ".lua" as the script manager's main coroutine; answers the
// script manager's result.
bool SceneLoaqscript(const char* name);
// Empties the requested-bank set (nothing without a manager).
void SceneClearBankSet();
// Registers the scripts' resource-id globals again.
void SceneRegisterResourceIds();

// Bank requests of the stage script. The bank number must be valid (0..102); callers check.
// Queues loading with the bank's load flag; with unloadOnReset the bank joins the requested set.
void SceneBankReqLoad(int bank, bool unloadOnReset);
// Queues freeing (mode 0) and removes the bank from the requested set.
void SceneBankReqUnload(int bank);
