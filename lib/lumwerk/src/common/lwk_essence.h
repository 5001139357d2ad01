// Essences: the resources that spangles refer to (matrices, materials, textures, models, ...).
// LwkEssence is their common base; it ties an essence to the essence reference of the spangle
// data it was made from, keeps a current entry and an optional array of parameter values.
//
// LwkEscDispatcher is the registry of essence types: per type id a factory that makes an essence
// from spangle data, and optionally a loader and a release operation for the data that essence
// references name. It exists between LwkEscDispatcherCreate and LwkEscDispatcherDestroy.
//
// LwkDrawHook is the interface through which a primitive lets an essence set up its own shading
// around a draw. A primitive calls it only for an essence whose Hook answers 1 (LwkEssenceDrawHook);
// the base answers 0 and no standard essence overrides it.
//
// Not thread safe: essences and the registry belong to the main thread.
#pragma once

#include "common/lw_variant.h"
#include "common/lwk_base.h"

#include "oxmere/ox_rel32.h"

#include <cstdint>

class LwkSpangle;
class LwkSglDataControl;

// One entry of an essence reference in loaded spangle data (8 bytes).
struct LwkEssenceRefEntry {
    uint32_t resourceIndex; // into the resource table
    int32_t resourceId;     // the resource server's id of the resource's file; -1 = none
};

// An essence reference in loaded spangle data (24 bytes; offsets are self-relative).
struct LwkEssenceRef {
    uint32_t typeId;
    uint32_t reserved;
    Rel32<LwkEssenceRefEntry> entries; // contiguous
    uint32_t entryCount;
    Rel32<LwkEssenceRef> next; // null ends the chain
    Rel32<void> params;        // parameter block of the essence; null = none
};
static_assert(sizeof(LwkEssenceRefEntry) == 8, "essence reference entries are 8 bytes");
static_assert(sizeof(LwkEssenceRef) == 24, "essence references are 24 bytes");

class LwkEssence : public LwkBase {
public:
    // Owner null, current entry 0, no parameters. Either argument may be null.
    LwkEssence(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    ~LwkEssence() override;

    LwkEssence(const LwkEssence&) = delete;
    LwkEssence& operator=(const LwkEssence&) = delete;

    // Selects the index when it is below the entry count; answers the entry count.
    virtual uint32_t SetCurrent(uint32_t index, int32_t spare);
    virtual uint32_t GetCurrent();
    // Entry count of the essence reference; 0 without one.
    virtual uint32_t GetCount();
    // Resource id of the entry; -1 when the index is not below GetCount.
    virtual int32_t GetEntryId(uint32_t index);
    // Null in the base.
    virtual void* GetParamBlock(int32_t a, int32_t b);
    virtual uint32_t GetTypeId() = 0;
    // 0 in the base. An essence answering 1 is a draw hook (it then derives from LwkDrawHook too).
    virtual int Hook();

    // 0 without an array; the index itself when it is not below the count; else stores the
    // float and answers 0.
    int SetParamFloat(uint32_t index, float value);
    // Stores the integer when the array exists and the index is in range.
    void SetParamInt(uint32_t index, int32_t value);
    // The parameter array is not owned.
    void SetParams(LwVariant* params, uint32_t count);

    void SetOwner(LwkSpangle* owner) { m_pOwner = owner; }
    LwkSpangle* GetOwner() const { return m_pOwner; }
    LwkSglDataControl* GetDataControl() const { return m_pDataControl; }
    const LwkEssenceRef* GetRef() const { return m_pRef; }

protected:
    LwkSpangle* m_pOwner;
    LwkSglDataControl* m_pDataControl;
    const LwkEssenceRef* m_pRef;
    uint32_t m_uCurrent;
    LwVariant* m_pParams;
    uint32_t m_uParamCount;
};

// Set-up and tear-down around a hooked draw. Before answers what the primitive's ApplyStates
// answers in its place.
class LwkDrawHook {
public:
    virtual ~LwkDrawHook() = default;
    virtual int Before() = 0;
    virtual void After() = 0;
};

// The draw hook of an essence: null for null, for an essence whose Hook does not answer 1, or
// for one that is not an LwkDrawHook.
LwkDrawHook* LwkEssenceDrawHook(LwkEssence* essence);

// ---- registry ----------------------------------------------------------------------------------

// Makes an essence from spangle data; null when it cannot.
using LwkEscFactory = LwkEssence* (*)(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
// Answers the type id that a registration files its callbacks under.
using LwkEscTypeIdFunc = uint32_t (*)();
// Makes the loaded object of a resource from its bytes (and its path, null when none); null when
// the data is not accepted.
using LwkEscLoader = void* (*)(void* data, uint32_t size, const char* path);
// Frees what the matching loader made: (loaded object, data, size, path).
using LwkEscRelease = void (*)(void* loaded, void* data, uint32_t size, const char* path);

// Number of buckets; a type id lives in bucket (type id % 20).
constexpr uint32_t LWK_ESC_DISPATCHER_BUCKETS = 20;

// Tag "LKED". Entries and extra nodes come from the work heap; they are only added or replaced,
// and the destructor frees them all.
class LwkEscDispatcher : public LwkBase {
public:
    LwkEscDispatcher();
    ~LwkEscDispatcher() override;
    LwkEscDispatcher(const LwkEscDispatcher&) = delete;
    LwkEscDispatcher& operator=(const LwkEscDispatcher&) = delete;

    // Files the callbacks under the id that typeIdFunc answers (called once): an existing entry
    // gets the new factory, loader and release (its preferred triple and extra list stay); else a
    // new entry is appended at the end of its bucket. False for a null factory or type-id
    // function, or when the entry cannot be allocated.
    bool Register(LwkEscFactory factory, LwkEscTypeIdFunc typeIdFunc, LwkEscLoader loader,
                  LwkEscRelease release);
    // For an existing entry the triple becomes the entry's preferred triple and is appended to
    // its extra list (false when the node cannot be allocated); otherwise as Register.
    bool RegisterExtra(LwkEscFactory factory, LwkEscTypeIdFunc typeIdFunc, LwkEscLoader loader,
                       LwkEscRelease release);

    // Makes the essence for the reference (its type id is the reference's first word) with the
    // preferred factory, then the extra list, then the entry's own factory; the essence made gets
    // the owner. Null for a null reference; an unregistered id or a refusal of every factory is
    // reported to the environment (error 3) and answers null.
    LwkEssence* Create(LwkSpangle* owner, LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    // Loads data of the type with the preferred loader, then the extra list, then the entry's own
    // loader; *outRelease (may be null) receives the release operation that belongs to the
    // loader that answered, and null when nothing was loaded. An unregistered id or a null result
    // is reported as in Create.
    void* Load(uint32_t typeId, void* data, uint32_t size, const char* path, LwkEscRelease* outRelease);

    // True when the id has an entry.
    bool IsRegistered(uint32_t typeId) const;

private:
    struct Extra {
        LwkEscFactory factory;
        LwkEscLoader loader;
        LwkEscRelease release;
        Extra* next;
    };
    struct Entry {
        uint32_t typeId;
        LwkEscFactory factory;
        LwkEscLoader loader;
        LwkEscRelease release;
        LwkEscFactory preferredFactory;
        LwkEscLoader preferredLoader;
        LwkEscRelease preferredRelease;
        Extra* extras;
        Entry* next;
    };

    Entry* Find(uint32_t typeId) const;
    Entry* Append(uint32_t typeId, LwkEscFactory factory, LwkEscLoader loader, LwkEscRelease release);
    static void Report(uint32_t typeId);

    Entry* m_buckets[LWK_ESC_DISPATCHER_BUCKETS];
};

// Makes the global registry when there is none.
void LwkEscDispatcherCreate();
// Deletes the global registry; nothing when there is none.
void LwkEscDispatcherDestroy();
// The global registry, or null.
LwkEscDispatcher* LwkGetEscDispatcher();

// Forwarders to the global registry: false without one.
bool LwkRegisterEssence(LwkEscFactory factory, LwkEscTypeIdFunc typeIdFunc, LwkEscLoader loader,
                        LwkEscRelease release);
bool LwkRegisterEssenceExtra(LwkEscFactory factory, LwkEscTypeIdFunc typeIdFunc, LwkEscLoader loader,
                             LwkEscRelease release);
