// Cores: the controller a spangle may own. A core decides when the child nodes of its spangle's
// node record become live child spangles, when the spangle has run its course and whether it is
// culled. The spangle's passes call it at fixed points of every frame, before the spangle's own
// work: PreUpdate (spawning), Update (culling), PostUpdate (time, finishing), Sweep.
//
// Six core types exist, registered under their type ids in the core registry:
//   2 CorForester      time-driven spawner of an ordinary node's children; lifetime, culling
//   3 CorArbiter       core of an arbiter root: makes cut spangles on request
//   4 CorForesterRoot  spawner of a tree's root; ends the root when its children are gone
//   5 CorCoding        spawns only on request, never ends by itself
//   6 CorFeelRoot      root core of a feel tree (needs the pointer device)
//   7 CorFeel          core of a feel window: makes all children on request
//
// Times are frames. The parameter block is read through the node's core record and never
// written. Not thread safe: cores belong to the main thread.
#pragma once

#include "common/lwk_base.h"
#include "common/lwk_sgl_data.h"

#include <cstdint>

class LwkSpangle;
class LwkMouse;

// The parameter block a node's core record points to (node word +56). The owner's core reads it
// as its own block; the parent's forester reads the same block as the spawn schedule of the node.
// "Max" fields are upper bounds of a random value (floats: used when above 0; integers: used
// when larger than the lower bound).
struct LwkForesterParams {
    uint32_t coreTypeId;     // +0
    uint32_t flags;          // +4  LWK_FOREST_*
    float startDelay;        // +8
    float startDelayMax;     // +12
    float lifetime;          // +16 negative: none
    float lifetimeMax;       // +20
    float end;               // +24 end / duration of a spawn entry
    float endMax;            // +28
    int32_t perSpawn;        // +32 <= 0: one
    int32_t perSpawnMax;     // +36
    float interval;          // +40 negative: no repeat
    float intervalMax;       // +44
    uint32_t chance;         // +48 percent
    int32_t repeatCount;     // +52 <= 0: unlimited
    int32_t repeatCountMax;  // +56
    float spawnWindow;       // +60
    float spawnWindowMax;    // +64
    float freezeMargin;      // +68 off-screen margin for freezing
    float hideMargin;        // +72 off-screen margin for hiding
    float freezeDistance;    // +76
    float hideDistance;      // +80
    int32_t postNotice;      // +84 non-zero: post a simple notice when the core is built
    int32_t noticeValues[3]; // +88, +92, +96
};
static_assert(sizeof(LwkForesterParams) == 100, "forester parameter blocks are 100 bytes");

// The same block read by a forester root, a feel root and a feel window.
struct LwkRootCoreParams {
    uint32_t coreTypeId; // +0
    uint32_t word;       // +4
    int32_t endMode;     // +8 LWK_ROOT_END_*
};
static_assert(sizeof(LwkRootCoreParams) == 12, "root core parameters are 12 bytes");

// Flags of LwkForesterParams::flags.
enum : uint32_t {
    LWK_FOREST_FREEZE_OFFSCREEN = 0x1,
    LWK_FOREST_HIDE_OFFSCREEN = 0x2,
    LWK_FOREST_FREEZE_FAR = 0x4,
    LWK_FOREST_HIDE_FAR = 0x8,
    LWK_FOREST_FIRST_ALWAYS = 0x10, // the first spawn ignores the chance
};

// End mode 2: the root ends when it has no children left.
constexpr int32_t LWK_ROOT_END_NO_CHILDREN = 2;

// Core type ids.
enum : int32_t {
    LWK_CORE_FORESTER = 2,
    LWK_CORE_ARBITER = 3,
    LWK_CORE_FOREST_ROOT = 4,
    LWK_CORE_CODING = 5,
    LWK_CORE_FEEL_ROOT = 6,
    LWK_CORE_FEEL = 7,
};

// Base flag of a core that has run its course, as the players read it.
enum : uint16_t {
    LWK_CORE_FINISHED_FLAG = 0x0010,
};

// The core parameter block of a node record of `data`; null without a node or core record, or
// when the block does not lie whole in the data's node table (a short block is not read).
const LwkForesterParams* LwkGetForesterParams(const LwkSglDataControl* data, const LwkSpangleNodeData* node);
// End mode of the node's block read as LwkRootCoreParams; 0 when it has none.
int32_t LwkGetRootEndMode(const LwkSglDataControl* data, const LwkSpangleNodeData* node);

class LwkCore : public LwkBase {
public:
    // Tag "LWCB"; clocks at 0. `treeTop` is 1 for the top spangle of a tree.
    explicit LwkCore(int32_t treeTop);
    ~LwkCore() override;

    LwkCore(const LwkCore&) = delete;
    LwkCore& operator=(const LwkCore&) = delete;

    // ---- virtual operations, in slot order (slot 0 is the destructor) ----------------------
    virtual int32_t GetTypeId() = 0;
    // Before the spangle's OnPrepare and before its children: spawns what is due.
    virtual void PreUpdate(LwkSpangle* spangle) = 0;
    // Before the spangle's Update: culling.
    virtual void Update(LwkSpangle* spangle) = 0;
    // Before the spangle's OnPostUpdate: advances time, ends the spangle.
    virtual void PostUpdate(LwkSpangle* spangle) = 0;
    // Before the sweep deletes erased spangles; `spangle` is the owner.
    virtual void Sweep(LwkSpangle* spangle) = 0;
    // Child node `id` (-1 all) made live; answers the first spangle made by the last spawn, or
    // null.
    virtual LwkSpangle* CreateChildren(int32_t id, int32_t multiplier, int32_t createNow, int32_t stateId,
                                       int32_t instance) = 0;
    // Erases the live children of node `id` (-1 all) whose instance is `instance` or -1.
    virtual void EraseChildrenByKey(int32_t id, int32_t instance) = 0;
    // Erases the live children of node `id` (-1 all).
    virtual void EraseChildren(int32_t id) = 0;
    virtual int IsFinished();
    // Spawns whatever is due at once.
    virtual void Flush();
    // Mutes (enable 0) or unmutes the spawning of child node `id` (-1 all).
    virtual void SetChildSpawn(int32_t id, int32_t enable);

    int32_t GetTreeTop() const { return m_treeTop; }
    // Frames since the core started.
    float GetElapsed() const { return m_elapsed; }
    void SetElapsed(float frames) { m_elapsed = frames; }
    // Frames since the spangle's last state change that reset the clock; behaviours run on it.
    float GetStateElapsed() const { return m_stateElapsed; }
    void SetStateElapsed(float frames) { m_stateElapsed = frames; }
    void ResetStateElapsed() { m_stateElapsed = 0.0f; }

protected:
    // Elapsed and state elapsed += the spangle's time step.
    void AdvanceClocks(LwkSpangle* spangle);

    int32_t m_treeTop;
    float m_elapsed;
    float m_stateElapsed;
};

// One spawn schedule for one child node (a chain holds the entries of one child).
struct LwkForestEntry {
    const LwkSpangleNodeData* node;
    const LwkForesterParams* params; // the child's block (a fixed default without one)
    int32_t instance;
    float localTime; // frames since the entry started
    uint32_t flags;  // LWK_ENTRY_*
    float startTime; // elapsed time of the first spawn
    float end;       // -1 none
    int32_t currentCount;
    int32_t multiplier;
    float nextTime;      // -1 none
    int32_t repeatsLeft; // -1 unlimited
    float spawnWindow;   // -1 none
    int32_t serial;
    int32_t stateId;
    int32_t creationFrame;
    LwkForestEntry* next;
};

enum : uint32_t {
    LWK_ENTRY_STARTED = 0x1,
    LWK_ENTRY_EXPIRED = 0x2,
    LWK_ENTRY_MUTED = 0x4,
    LWK_ENTRY_CREATED_NOW = 0x8,
};

// State bits of a forester.
enum : uint32_t {
    LWK_FOREST_PENDING = 0x1,
    LWK_FOREST_DONE = 0x2,
    LWK_FOREST_FLUSHED = 0x4,
};

// Time-driven spawner of an ordinary node's children (type 2, tag "FEST").
class CorForester : public LwkCore {
public:
    // Builds one entry (multiplier 1, the given state id and instance) for every child node with
    // the auto-start flag; failed without a spangle.
    CorForester(LwkSpangle* spangle, int32_t treeTop, int32_t stateId, int32_t instance);
    ~CorForester() override;

    int32_t GetTypeId() override { return LWK_CORE_FORESTER; }
    void PreUpdate(LwkSpangle* spangle) override;
    void Update(LwkSpangle* spangle) override;
    void PostUpdate(LwkSpangle* spangle) override;
    void Sweep(LwkSpangle* spangle) override;
    LwkSpangle* CreateChildren(int32_t id, int32_t multiplier, int32_t createNow, int32_t stateId,
                               int32_t instance) override;
    void EraseChildrenByKey(int32_t id, int32_t instance) override;
    void EraseChildren(int32_t id) override;
    int IsFinished() override;
    void Flush() override;
    void SetChildSpawn(int32_t id, int32_t enable) override;

    // Inspection: the chain of child i (null outside or without one), the child count, the
    // state bits, the frame counter and the end time (-1 none).
    LwkForestEntry* GetChain(uint32_t child) const;
    uint32_t GetChildCount() const { return m_childCount; }
    uint32_t GetState() const { return m_state; }
    int32_t GetFrameCounter() const { return m_frameCounter; }
    float GetEndTime() const { return m_endTime; }

    static LwkCore* Create(LwkSpangle* spangle, int32_t treeTop, int32_t stateId, int32_t instance);
    static int32_t TypeId() { return LWK_CORE_FORESTER; }

protected:
    // The root variant leaves the own parameter block unset.
    CorForester(LwkSpangle* spangle, int32_t treeTop, int32_t stateId, int32_t instance, bool ownParams);

    LwkForestEntry* MakeEntry(const LwkSpangleNodeData* node, int32_t multiplier, int32_t stateId,
                              int32_t instance);
    static void FreeChain(LwkForestEntry* entry);
    // Number of spawns due now for the entry (0 none).
    int32_t DueCount(LwkForestEntry* entry);
    // Spawns n times; `now` marks the spangles just created. Answers the first spangle made.
    LwkSpangle* Spawn(LwkForestEntry* entry, int32_t n, bool now);
    void EraseMatching(int32_t id, int32_t instance, bool byInstance);
    // Sets the finished bit and the spangle's finished state flags.
    void Finish(LwkSpangle* spangle);
    // True when the owner has no live child left.
    bool ChildrenGone(LwkSpangle* spangle) const;

    LwkSpangle* m_pOwner;
    const LwkSpangleNodeData* m_pNode;
    const LwkForesterParams* m_pParams;
    LwkForestEntry** m_ppChains;
    uint32_t m_childCount;
    float m_endTime;
    uint32_t m_state;
    int32_t m_frameCounter;
};

// Spawner of a tree's root (type 4, tag "FSTR"): never culls, has no lifetime, ends the root by
// its end mode.
class CorForesterRoot : public CorForester {
public:
    CorForesterRoot(LwkSpangle* spangle, int32_t treeTop, int32_t stateId, int32_t instance);

    int32_t GetTypeId() override { return LWK_CORE_FOREST_ROOT; }
    void PreUpdate(LwkSpangle* spangle) override;
    void Update(LwkSpangle* spangle) override;
    void PostUpdate(LwkSpangle* spangle) override;
    void Sweep(LwkSpangle* spangle) override;
    int IsFinished() override;

    static LwkCore* Create(LwkSpangle* spangle, int32_t treeTop, int32_t stateId, int32_t instance);
    static int32_t TypeId() { return LWK_CORE_FOREST_ROOT; }

private:
    int32_t m_endMode; // LwkRootCoreParams::endMode of the node's block, 0 without one
};

// Spawns only on request (type 5, tag "FSTC"): no timed spawning, never ends by itself.
class CorCoding : public CorForester {
public:
    CorCoding(LwkSpangle* spangle, int32_t treeTop, int32_t stateId, int32_t instance);

    int32_t GetTypeId() override { return LWK_CORE_CODING; }
    void PreUpdate(LwkSpangle* spangle) override;
    void Update(LwkSpangle* spangle) override;
    void PostUpdate(LwkSpangle* spangle) override;
    void Sweep(LwkSpangle* spangle) override;
    int IsFinished() override;

    static LwkCore* Create(LwkSpangle* spangle, int32_t treeTop, int32_t stateId, int32_t instance);
    static int32_t TypeId() { return LWK_CORE_CODING; }
};

// Core of an arbiter root (type 3, tag "FEST"): makes cut spangles (type 6) on request.
class CorArbiter : public LwkCore {
public:
    // Makes at once every child whose parameter word +4 is non-zero; a made cut of a cut node
    // (instance 6) is held (base flag 8) until the arbiter root starts it.
    CorArbiter(LwkSpangle* spangle, int32_t treeTop, int32_t stateId, int32_t instance);

    int32_t GetTypeId() override { return LWK_CORE_ARBITER; }
    void PreUpdate(LwkSpangle*) override {}
    void Update(LwkSpangle*) override {}
    void PostUpdate(LwkSpangle*) override {}
    void Sweep(LwkSpangle*) override {}
    // A cut for child node `id`; without such a child the request goes to the owner's
    // BroadcastMessage. Null when nothing was made.
    LwkSpangle* CreateChildren(int32_t id, int32_t multiplier, int32_t createNow, int32_t stateId,
                               int32_t instance) override;
    void EraseChildrenByKey(int32_t, int32_t) override {}
    void EraseChildren(int32_t) override {}

    static LwkCore* Create(LwkSpangle* spangle, int32_t treeTop, int32_t stateId, int32_t instance);
    static int32_t TypeId() { return LWK_CORE_ARBITER; }

private:
    LwkSpangle* MakeCut(const LwkSpangleNodeData* child);

    LwkSpangle* m_pOwner;
    const LwkSpangleNodeData* m_pNode;
    const LwkForesterParams* m_pParams;
};

// Core of a feel window (type 7, tag "AFFS"): makes all children on request, never by time.
class CorFeel : public LwkCore {
public:
    CorFeel(LwkSpangle* spangle, int32_t treeTop, int32_t stateId, int32_t instance);

    int32_t GetTypeId() override { return LWK_CORE_FEEL; }
    void PreUpdate(LwkSpangle* spangle) override;
    void Update(LwkSpangle*) override {}
    void PostUpdate(LwkSpangle* spangle) override;
    void Sweep(LwkSpangle* spangle) override;
    LwkSpangle* CreateChildren(int32_t id, int32_t multiplier, int32_t createNow, int32_t stateId,
                               int32_t instance) override;
    void EraseChildrenByKey(int32_t, int32_t) override {}
    void EraseChildren(int32_t) override {}
    int IsFinished() override;

    static LwkCore* Create(LwkSpangle* spangle, int32_t treeTop, int32_t stateId, int32_t instance);
    static int32_t TypeId() { return LWK_CORE_FEEL; }

protected:
    LwkSpangle* m_pOwner;
    const LwkSpangleNodeData* m_pNode;
    const LwkForesterParams* m_pParams;
    int32_t m_endMode;
    uint32_t m_feelState; // bit 0 cleared each frame, bit 1 finished
};

// Root core of a feel tree (type 6, tag "AFFR"); failed without a spangle or a pointer device.
class CorFeelRoot : public CorFeel {
public:
    CorFeelRoot(LwkSpangle* spangle, int32_t treeTop, int32_t stateId, int32_t instance);

    int32_t GetTypeId() override { return LWK_CORE_FEEL_ROOT; }
    void PreUpdate(LwkSpangle*) override {}
    void Update(LwkSpangle* spangle) override;
    void PostUpdate(LwkSpangle* spangle) override;
    void Sweep(LwkSpangle*) override {}
    int IsFinished() override;

    static LwkCore* Create(LwkSpangle* spangle, int32_t treeTop, int32_t stateId, int32_t instance);
    static int32_t TypeId() { return LWK_CORE_FEEL_ROOT; }

private:
    LwkMouse* m_pMouse;
};

// Registers the six core types (2 to 7, in that order) in the core registry; answers how many
// were accepted (0 without a registry).
int32_t LwkRegisterStandardCores();
