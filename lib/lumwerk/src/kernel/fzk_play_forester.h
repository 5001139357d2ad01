// The forest player: plays effect data of the effect-authoring tool as one forest of spangle trees
// under a single root, and runs the frame's steps over it, which its owner calls in this order:
// pre-update, update, draw, post-update. The game derives its effect player from it.
//
// Loaded effect files are entries, addressed by a serial id handed out at load time; id -1
// addresses every entry. Ids come from one counter shared by every player of the program. Each
// top-level tree of an entry's file has one tree slot, empty until the tree is built. A slot keeps
// the tree top and its creation serial; the tree counts as alive only while a live spangle under
// the root carries both, so a later spangle built at a freed tree's address is never taken for
// it. A tree that other code erased (spangle commands, scripts) is found gone before its slot is
// used and its slot is marked gone: a gone slot is never rebuilt and counts as not alive.
//
// A derived player that hands its draw to the 3D library keeps the library's draw record
// (GetDrawRecord / SetDrawRecord): the library sets it when it queues the draw and clears it when
// the draw has run or was detached. The base keeps none.
//
// An entry's data file is an arbiter data control (LwkSglArbiterDataCtrl), so that an arbiter
// file played as an entry reads its external item files itself, on file-protocol worker threads,
// binding them to the player's resource server; for other effect files its loader stays idle.
// Item files are read from the folder of LoadFile's path, or by their bare names for data loaded
// from memory.
//
// Every operation does nothing (answering 0, 1 or -1 as documented) when the root could not be
// made. Operations on an id that matches no entry do nothing.
//
// Main thread only; not thread safe.
#pragma once

#include "common/lw_string.h"
#include "common/lwk_base.h"

#include <cstddef>
#include <cstdint>

class LwkResourceServer;
class LwkSglDataControl;
class LwkSpangle;
class LwkSpangleSortManager;
class FzkForestRoot;
class SglRoot;
namespace plat {
class GfxTexture;
}

// One tree slot of an entry.
struct FzkTreeSlot {
    LwkSpangle* tree = nullptr; // the built tree top, or null; compared only, never followed
    uint64_t serial = 0;        // the tree top's creation serial
    int32_t gone = 0;           // 1: the tree was erased by other code; never rebuilt
};

// One loaded effect file of a forest player.
class _fzkFstInfo : public LwkBase {
public:
    _fzkFstInfo();
    ~_fzkFstInfo() override;
    _fzkFstInfo(const _fzkFstInfo&) = delete;
    _fzkFstInfo& operator=(const _fzkFstInfo&) = delete;

    // Destroys the data file, frees the tree table and the data copy, clears the name.
    virtual void Release();

    LwString name;                            // the path of LoadFile; empty for data from memory
    void* dataCopy = nullptr;                 // owned, data heap
    LwkSglDataControl* dataFile = nullptr;    // owned; an LwkSglArbiterDataCtrl
    FzkTreeSlot* trees = nullptr;             // owned, treeCount slots
    int32_t treeCount = 0;
    _fzkFstInfo* next = nullptr;
    int32_t entryId = -1;
    int32_t treeIndex = -1; // the tree set index the player gave the entry's trees
};

class FzkPlayForester : public LwkBase {
public:
    // The resource server binds the resources of loaded effect data (may be null).
    explicit FzkPlayForester(LwkResourceServer* resourceServer);
    FzkPlayForester(const FzkPlayForester&) = delete;
    FzkPlayForester& operator=(const FzkPlayForester&) = delete;

    // ---- virtual operations, in slot order ----------------------------------------------------
    // Slot 0: deletes the root with every tree, then every entry of both lists.
    ~FzkPlayForester() override;
    // Slot 1: the pre-update step (loop rebuilds, the prepare pass unless paused, a pending
    // colour override).
    virtual void PreUpdate();
    // Slot 2: the update step; paused: only trees never updated, then the anchors.
    virtual void Update();
    // Slot 3: draws the forest's trees through the given sort manager (may be null).
    virtual void Draw(LwkSpangleSortManager* sort);
    // Slot 4: the post-update step and the sweep, then frees unloaded entries; nothing while
    // paused.
    virtual void PostUpdate();
    // The 3D library's pending draw record, or null (the base keeps none).
    virtual void* GetDrawRecord() const { return nullptr; }
    virtual void SetDrawRecord(void*) {}

    // ---- entries ------------------------------------------------------------------------------
    // Loads effect data held in memory: `byteCount` bytes at `data`, whose second 32-bit word is
    // its size. Answers the new entry id, or -1 without root, for null data, fewer than 8 bytes,
    // a size word of 0 or above `byteCount`, data that does not parse or a failed allocation
    // (nothing is kept then). The data is copied; the caller's bytes are not used afterwards.
    int32_t Load(const void* data, size_t byteCount, int playNow);
    // Builds the entry's trees that are not built (-1: of every entry), then runs the prepare
    // pass on the root.
    void Play(int32_t id);
    // Erases every built tree of the entry (or all) that is still alive and empties its slot.
    void Stop(int32_t id);
    // 1 without root, or when every tree of the selected entries is built, alive and its core
    // reports finished; an entry without trees counts as finished.
    int IsPlayEnd(int32_t id);
    // 1 when every built tree of the selected entries is alive; 0 for an empty or gone slot.
    int AreTreesAlive(int32_t id);
    // Stop, then Play: finished trees are built again; a tree other code erased is not.
    void Replay(int32_t id);
    // Erases the entry's live trees and moves the entry (-1: every entry) to the release list;
    // it is freed at the next PostUpdate that runs (not while paused). Answers 1 when some entry
    // moved, 0 without root or when none matched.
    int Unload(int32_t id);
    // The same for the entries whose name equals `name` (all set: every entry, the name ignored).
    // Answers 1 when some entry moved.
    int UnloadByName(const char* name, int all);
    // Loads a file read whole through the framework's file access; the entry keeps the path as
    // its name, takes no id from the counter (its id is -1: reached through id -1 or by name) and
    // its trees are built at once. 0 without root, for an empty or unreadable file or data that
    // does not parse.
    int LoadFile(const char* path);
    // Erases every live built tree and empties its slot; gone slots stay gone.
    void StopAllTrees();
    // StopAllTrees, builds every empty slot, then `count` rounds of the prepare pass, the update
    // pass, two device state resets, the post-update pass and the sweep. Frees nothing.
    void RunFrames(int32_t count);

    // ---- forest-wide settings -----------------------------------------------------------------
    // Places the whole forest: copied into the root's offset matrix (16 floats).
    void SetOffsetMatrix(const float* matrix);
    // Stores the colour override (node id and entry id -1: all) and applies it at once; applied
    // again at every pre-update while set.
    void SetColour(int32_t nodeId, uint32_t colour, int32_t entryId);
    // Resets the override and restores the material colour 0xFFFFFFFF.
    void ClearColour();
    // Switches the emission of the particle spangles of the node; answers entryId.
    int32_t SetEmission(int32_t nodeId, int on, int32_t entryId);
    // The cores' child spawning of the node's spangles; answers entryId.
    int32_t SetChildSpawn(int32_t nodeId, int enable, int32_t entryId);
    // The draw options of the root and every tree top.
    void SetDrawOptions(uint32_t keepMask, uint32_t setBits, int recursive);
    void SetCullDistance(float distance);
    // Replaces the texture list of the root and of every tree top (not recursively) by one over
    // the texture pack (null: an empty list).
    void SetTextureList(const uint8_t* pack, size_t size);
    // Gives the root and every spangle of every tree a texture list holding the live `texture`
    // (not owned), e.g. a render target read as a depth source.
    void SetTextureSource(plat::GfxTexture* texture);
    // The tree set index of the root, every entry and every tree top; Clear resets it to -1.
    void SetTreeIndex(int32_t index);
    void ClearTreeIndex();
    int32_t GetTreeIndex() const { return m_treeIndex; }
    // Binds every entry's resources again, once per tree: by the entry's tree index as group
    // when it is above 0, else the plain binding. Nothing without a resource server.
    void BindAllResources();
    // Prints a heading line and each entry's resource listing to the tool console.
    void PrintResources();

    // ---- broadcasts to every built tree top (each answers 1) ----------------------------------
    int RequestStateAll(int32_t nodeId, int32_t stateId);
    int CreateChildrenNow(int32_t nodeId, int32_t stateId);
    int CreateChildren(int32_t nodeId);
    int EraseChildren(int32_t nodeId);

    // ---- axes display -------------------------------------------------------------------------
    // Switches the axes display on: at every draw, axes of length 10 at the coordinate `index`
    // of each spangle of the node (-1: all) of the built trees.
    void ShowAxes(int32_t nodeId, int32_t index);
    void HideAxes() { m_showAxes = 0; }
    int32_t IsShowingAxes() const { return m_showAxes; }

    // ---- state the owner sets -----------------------------------------------------------------
    int32_t IsPaused() const { return m_paused; }
    void SetPaused(int32_t paused) { m_paused = paused; }
    int32_t IsLoop() const { return m_loop; }
    void SetLoop(int32_t loop) { m_loop = loop; }
    // The root's time step, which the update pass hands down the trees (nothing without root).
    void SetTimeStep(float step);
    float GetTimeStep() const;
    // The time handed to the anchors while paused (1.0).
    float GetAnchorTime() const { return m_anchorTime; }
    void SetAnchorTime(float value) { m_anchorTime = value; }

    LwkResourceServer* GetResourceServer() const { return m_pResourceServer; }
    // Null when it could not be made.
    SglRoot* GetRoot() const;
    int32_t GetLoadStatus() const { return m_loadStatus; }
    int32_t IsAllFinished() const { return m_allFinished; }
    // The entry with the id, or null.
    _fzkFstInfo* FindEntry(int32_t id) const;
    int32_t GetEntryCount() const;
    // Unloaded entries waiting for the next PostUpdate.
    int32_t GetReleasedCount() const;

private:
    bool Selects(const _fzkFstInfo* entry, int32_t id) const { return id == -1 || entry->entryId == id; }
    // The slot's tree when a live spangle under the root is its tree top with its serial;
    // otherwise null (and a built tree found gone marks its slot gone).
    LwkSpangle* LiveTree(FzkTreeSlot* slot);
    void BuildTree(_fzkFstInfo* entry, int32_t index);
    void ApplyColour();
    void FreeReleased();
    void DrawAxes();
    void AppendEntry(_fzkFstInfo* entry);
    // Stops and moves the entries that `pick` selects to the release list; 1 when one moved.
    template <typename Pick> int UnloadWhere(Pick pick);
    // Calls visit(tree top) for every live built tree.
    template <typename Visit> void ForEachTree(Visit visit);
    static void DeleteList(_fzkFstInfo* list);

    FzkForestRoot* m_pRoot;
    LwkResourceServer* m_pResourceServer;
    _fzkFstInfo* m_pEntries;
    _fzkFstInfo* m_pReleaseList;
    int32_t m_allFinished;
    float m_anchorTime;
    int32_t m_showAxes;
    int32_t m_showAxesNodeId;
    int32_t m_showAxesIndex;
    int32_t m_loadStatus;
    int32_t m_paused;
    int32_t m_loop;
    int32_t m_colourPending;
    int32_t m_colourEntry;
    int32_t m_colourNode;
    int32_t m_colourValue;
    int32_t m_treeIndex;
};

// The next entry id of the shared counter, without taking it.
int32_t FzkPeekNextEntryId();
