// The kernel's type registries: spangle types (LwkSglDispatcher), momentum types
// (LwkMomDispatcher) and core types (LwkCoreDispatcher) map the type ids stored in spangle data
// to factory functions. Small ids live in a direct table that every instance of a registry class
// shares (made by the first instance, freed when the last one is destroyed); larger ids live in
// 20 hash buckets of each instance. One global instance of each is made by the kernel start.
//
// LwkKernelEnv is the global list of the arbiter roots alive in the program.
//
// Main thread only: registries are filled at start-up and read afterwards.
#pragma once

#include "common/lwk_base.h"

#include <cstdint>

class LwkSpangle;
class LwkMomentum;
class LwkCore;
class LwkEssence;
class LwkSglDataControl;
struct LwkSpangleNodeData;
struct LwkSpangleCreateParams;
struct LwkSglBehaviour;

using LwkSpangleFactory = LwkSpangle* (*)(LwkSpangle* parent, LwkSglDataControl* data,
                                          const LwkSpangleNodeData* node,
                                          const LwkSpangleCreateParams* params);
using LwkMomentumFactory = LwkMomentum* (*)(LwkSpangle* spangle, const LwkSglBehaviour* record,
                                            LwkEssence** essences, int32_t essenceCount);
using LwkCoreFactory = LwkCore* (*)(LwkSpangle* spangle, int32_t treeTop, int32_t stateId, int32_t instance);
using LwkTypeIdFunction = int32_t (*)();

constexpr int LWK_DISPATCHER_BUCKETS = 20;
constexpr uint32_t LWK_SPANGLE_DIRECT_COUNT = 2500;
constexpr uint32_t LWK_MOMENTUM_DIRECT_COUNT = 1300;
constexpr uint32_t LWK_CORE_DIRECT_COUNT = 8;

// Common part of the three registries. Factories are stored type-erased.
class LwkTypeDispatcher : public LwkBase {
public:
    using AnyFactory = void (*)();

    // The table shared by every instance of one registry class.
    struct Shared {
        AnyFactory* table; // null until the first instance, or when it could not be allocated
        int32_t instances;
    };

    ~LwkTypeDispatcher() override;
    LwkTypeDispatcher(const LwkTypeDispatcher&) = delete;
    LwkTypeDispatcher& operator=(const LwkTypeDispatcher&) = delete;

    // Stores the factory in the shared direct table (replacing an earlier one). 0 when failed,
    // for a null argument, an id beyond the direct range or a missing table.
    int RegisterDirect(AnyFactory factory, LwkTypeIdFunction typeIdFunction);
    // Appends to bucket (id mod 20). 0 when failed, for a null argument, an id within the
    // direct range, an id already in its bucket or an allocation failure.
    int RegisterHashed(AnyFactory factory, LwkTypeIdFunction typeIdFunction);
    // The factory of the id, or null (nothing is reported here).
    AnyFactory FindFactory(uint32_t typeId) const;
    // True when the id lies in the direct table, false otherwise (for the tests).
    bool IsInDirectTable(uint32_t typeId) const;
    // The bucket holding the id, or -1.
    int32_t FindBucket(uint32_t typeId) const;

    uint32_t GetDirectCount() const { return m_directCount; }
    static int32_t GetInstanceCount(const Shared& shared) { return shared.instances; }

protected:
    LwkTypeDispatcher(uint32_t tag, Shared* shared, uint32_t directCount);

private:
    struct Entry {
        AnyFactory factory;
        uint32_t typeId;
        Entry* next;
    };
    Entry* m_buckets[LWK_DISPATCHER_BUCKETS];
    Shared* m_pShared;
    uint32_t m_directCount;
};

class LwkSglDispatcher : public LwkTypeDispatcher {
public:
    // Tag "LKSD"; the first instance allocates the shared table of 2,500 factories.
    LwkSglDispatcher();
    ~LwkSglDispatcher() override;
    // Ids up to 2499 go to the direct table, others to the buckets.
    int Register(LwkSpangleFactory factory, LwkTypeIdFunction typeIdFunction);
    // Null, reported (kind 1, "%4d") through the environment, when nothing is registered.
    LwkSpangleFactory Find(uint32_t typeId) const;
    static Shared s_shared;
};

class LwkMomDispatcher : public LwkTypeDispatcher {
public:
    // Tag "LKMD"; shared table of 1,300 factories.
    LwkMomDispatcher();
    ~LwkMomDispatcher() override;
    int Register(LwkMomentumFactory factory, LwkTypeIdFunction typeIdFunction);
    // Null, reported with kind 2, when nothing is registered.
    LwkMomentumFactory Find(uint32_t typeId) const;
    static Shared s_shared;
};

class LwkCoreDispatcher : public LwkTypeDispatcher {
public:
    // Tag "LKCD"; shared table of 8 factories.
    LwkCoreDispatcher();
    ~LwkCoreDispatcher() override;
    // Null without a factory; nothing is reported.
    LwkCoreFactory Find(uint32_t typeId) const;
    static Shared s_shared;
};

// ---- spangle types -------------------------------------------------------------------------
// Makes the global instance when there is none.
void LwkCreateSpangleRegistry();
// Destroys the global instance; its destructor lowers the instance count and frees the shared
// table when the count reaches 0, so another instance keeps a working table.
void LwkDestroySpangleRegistry();
LwkSglDispatcher* LwkGetSpangleRegistry();
int LwkRegisterSpangleType(LwkSpangleFactory factory, LwkTypeIdFunction typeIdFunction);
// Told the id of every spangle type the global registry takes, in the order taken; null for
// none. For start-up diagnostics and the tests of the registration order.
using LwkSpangleRegistrationWatcher = void (*)(uint32_t typeId);
void LwkSetSpangleRegistrationWatcher(LwkSpangleRegistrationWatcher watcher);
LwkSpangleFactory LwkFindSpangleFactory(uint32_t typeId);
// Sets the instance count to 0: the next instance destroyed frees the shared table. Only for a
// program that knows no other instance is alive.
void LwkResetSpangleRegistryCount();

// ---- momentum types ------------------------------------------------------------------------
void LwkCreateMomentumRegistry();
void LwkDestroyMomentumRegistry();
LwkMomDispatcher* LwkGetMomentumRegistry();
int LwkRegisterMomentumType(LwkMomentumFactory factory, LwkTypeIdFunction typeIdFunction);
LwkMomentumFactory LwkFindMomentumFactory(uint32_t typeId);
void LwkResetMomentumRegistryCount();

// ---- core types ----------------------------------------------------------------------------
// Makes the global instance and registers the standard cores (LwkRegisterStandardCores).
void LwkCreateCoreRegistry();
void LwkDestroyCoreRegistry();
LwkCoreDispatcher* LwkGetCoreRegistry();
// Direct table only: 0 for ids above 7.
int LwkRegisterCoreType(LwkCoreFactory factory, LwkTypeIdFunction typeIdFunction);
// Buckets only: 0 for ids below 8.
int LwkRegisterCoreTypeHashed(LwkCoreFactory factory, LwkTypeIdFunction typeIdFunction);
LwkCoreFactory LwkFindCoreFactory(uint32_t typeId);
void LwkResetCoreRegistryCount();

// The six standard cores (2 to 7) in that order; defined beside the cores.
int32_t LwkRegisterStandardCores();

// ---- standard tables -----------------------------------------------------------------------
// Register every type of the framework that exists, in the table order.
void LwkRegisterStandardSpangles();
void LwkRegisterStandardMomentums();
void LwkRegisterStandardEssences();

// ---- kernel environment --------------------------------------------------------------------
class LwkKernelEnv : public LwkBase {
public:
    // Tag "LWKE", empty list.
    LwkKernelEnv();
    ~LwkKernelEnv() override;
    LwkKernelEnv(const LwkKernelEnv&) = delete;
    LwkKernelEnv& operator=(const LwkKernelEnv&) = delete;

    // Appends the root unless it is null or already listed.
    void AddArbiterRoot(LwkSpangle* root);
    void RemoveArbiterRoot(LwkSpangle* root);
    // Hands the cut request to every listed root whose base flag 0x10 is clear: each queues it in
    // its live cuts (LwkArbiterRequestCut).
    void RequestCutAll(int32_t cut);
    int32_t CountArbiterRoots() const;

    // Flag word; bit 31 (LWK_KERNEL_DEBUG_DISPLAY) asks the camera and light nodes for gizmos
    // in place of their settings.
    uint32_t GetKernelFlags() const { return m_kernelFlags; }
    void SetKernelFlags(uint32_t flags) { m_kernelFlags = flags; }

private:
    struct Node {
        LwkSpangle* root;
        Node* next;
    };
    Node* m_pHead;
    uint32_t m_kernelFlags = 0;
};

constexpr uint32_t LWK_KERNEL_DEBUG_DISPLAY = 0x80000000u;
// True when the kernel environment exists and its debug-display bit is set.
bool LwkIsKernelDebugDisplay();

// The kernel environment made by the kernel start; null before it.
LwkKernelEnv* LwkGetKernelEnv();
// Sets the second global pointer without changing ownership.
void LwkSetKernelEnv(LwkKernelEnv* env);
// The second global pointer.
LwkKernelEnv* LwkGetCurrentKernelEnv();
