/*
 * Keeps per-essence state (current entry, borrowed parameter array) and maps type ids to the
 * callbacks that make essences and load their data. The registry is a fixed table of buckets, each
 * a linked list of entries, and an entry may carry a list of extra callback triples. Create and
 * Load walk the same candidates in the same order: preferred, extras, the entry's own. Both update
 * the preferred triple, so a success in one changes what the other tries first.
 * LwkEscDispatcherCreate must run before the forwarders can register anything.
 */
#include "common/lwk_essence.h"

#include "common/lwk_env.h"
#include "common/lwk_heap.h"

#include <cstdio>
#include <new>

LwkEssence::LwkEssence(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : m_pOwner(nullptr), m_pDataControl(dataControl), m_pRef(ref), m_uCurrent(0), m_pParams(nullptr),
      m_uParamCount(0) {}

LwkEssence::~LwkEssence() = default;

// The count comes back whether or not the index was taken, so a caller detects a refusal by index
// >= result. A refused index leaves the earlier selection: with 3 entries, SetCurrent(3, 0)
// answers 3 and changes nothing.
uint32_t LwkEssence::SetCurrent(uint32_t index, int32_t) {
    uint32_t count = GetCount();
    if (index < count) {
        m_uCurrent = index;
    }
    return count;
}

uint32_t LwkEssence::GetCurrent() {
    return m_uCurrent;
}

uint32_t LwkEssence::GetCount() {
    return m_pRef ? m_pRef->entryCount : 0;
}

int32_t LwkEssence::GetEntryId(uint32_t index) {
    if (index >= GetCount()) {
        return -1;
    }
    // The entry array can be null even when entryCount is not zero, so the range test alone does
    // not permit the access.
    const LwkEssenceRefEntry* entries = m_pRef->entries.get();
    return entries ? entries[index].resourceId : -1;
}

void* LwkEssence::GetParamBlock(int32_t, int32_t) {
    return nullptr;
}

int LwkEssence::Hook() {
    return 0;
}

int LwkEssence::SetParamFloat(uint32_t index, float value) {
    if (!m_pParams) {
        return 0;
    }
    if (index >= m_uParamCount) {
        return int(index);
    }
    m_pParams[index].SetFloat(value);
    return 0;
}

void LwkEssence::SetParamInt(uint32_t index, int32_t value) {
    if (m_pParams && index < m_uParamCount) {
        m_pParams[index].SetInt(value);
    }
}

// Only the pointer is kept, so the array must outlive its use here. A null array forces the count
// to 0, whatever count was passed.
void LwkEssence::SetParams(LwVariant* params, uint32_t count) {
    m_pParams = params;
    m_uParamCount = params ? count : 0;
}

LwkDrawHook* LwkEssenceDrawHook(LwkEssence* essence) {
    if (!essence || essence->Hook() != 1) {
        return nullptr;
    }
    // LwkDrawHook is no base of LwkEssence, so this is a cross cast resolved at run time. It
    // yields null when an essence answers 1 without deriving from the hook interface.
    return dynamic_cast<LwkDrawHook*>(essence);
}

// ---- registry ----------------------------------------------------------------------------------

namespace {

LwkEscDispatcher* g_escDispatcher = nullptr;

// Ids that differ by a multiple of 20 share a bucket: 3, 23 and 43 all land in bucket 3, and Find
// tells them apart by the full id.
uint32_t Bucket(uint32_t typeId) {
    return typeId % LWK_ESC_DISPATCHER_BUCKETS;
}

void* WorkAlloc(size_t size) {
    LwkHeap* heap = LwkWorkHeap;
    return heap != nullptr ? heap->Alloc(size) : nullptr;
}

// Without a work heap nothing is freed, so the heap has to outlive the registry for the nodes to
// be returned to it.
void WorkFree(void* p) {
    if (LwkHeap* heap = LwkWorkHeap) {
        heap->Free(p);
    }
}

} // namespace

LwkEscDispatcher::LwkEscDispatcher() : m_buckets{} {
    SetTag(LWK_TAG('L', 'K', 'E', 'D'));
    ClearFlags(0x0003);
}

LwkEscDispatcher::~LwkEscDispatcher() {
    for (Entry*& head : m_buckets) {
        while (Entry* entry = head) {
            // The head moves on before the node is freed, because the next pointer lies inside the
            // memory being released. The extras go first for the same reason: only the entry leads
            // to them.
            head = entry->next;
            while (Extra* extra = entry->extras) {
                entry->extras = extra->next;
                WorkFree(extra);
            }
            WorkFree(entry);
        }
    }
}

LwkEscDispatcher::Entry* LwkEscDispatcher::Find(uint32_t typeId) const {
    for (Entry* e = m_buckets[Bucket(typeId)]; e != nullptr; e = e->next) {
        if (e->typeId == typeId) {
            return e;
        }
    }
    return nullptr;
}

bool LwkEscDispatcher::IsRegistered(uint32_t typeId) const {
    return Find(typeId) != nullptr;
}

// Does not look for an existing id; both callers run Find first, which keeps ids unique. The
// preferred triple and the extra list start out null.
LwkEscDispatcher::Entry* LwkEscDispatcher::Append(uint32_t typeId, LwkEscFactory factory, LwkEscLoader loader,
                                                  LwkEscRelease release) {
    void* memory = WorkAlloc(sizeof(Entry));
    if (memory == nullptr) {
        return nullptr;
    }
    Entry* entry =
        new (memory) Entry{typeId, factory, loader, release, nullptr, nullptr, nullptr, nullptr, nullptr};
    Entry** link = &m_buckets[Bucket(typeId)];
    while (*link != nullptr) {
        link = &(*link)->next;
    }
    *link = entry;
    return entry;
}

bool LwkEscDispatcher::Register(LwkEscFactory factory, LwkEscTypeIdFunc typeIdFunc, LwkEscLoader loader,
                                LwkEscRelease release) {
    if (factory == nullptr || typeIdFunc == nullptr) {
        return false;
    }
    const uint32_t typeId = typeIdFunc();
    // Replacing the entry's own triple does not put it first: a preferred triple set earlier is
    // still tried before it.
    if (Entry* entry = Find(typeId)) {
        entry->factory = factory;
        entry->loader = loader;
        entry->release = release;
        return true;
    }
    return Append(typeId, factory, loader, release) != nullptr;
}

// With A filed by Register and then B and C added here, the extras are B, C and the preferred
// triple is C. Create then tries C first, walks the extras next and falls back to A. For an id
// without an entry, the triple becomes the entry's own and no preferred one is set.
bool LwkEscDispatcher::RegisterExtra(LwkEscFactory factory, LwkEscTypeIdFunc typeIdFunc, LwkEscLoader loader,
                                     LwkEscRelease release) {
    if (factory == nullptr || typeIdFunc == nullptr) {
        return false;
    }
    const uint32_t typeId = typeIdFunc();
    Entry* entry = Find(typeId);
    if (entry == nullptr) {
        return Append(typeId, factory, loader, release) != nullptr;
    }
    // The node is allocated before the entry is changed, so a failure leaves both the extra list
    // and the preferred triple as they were.
    void* memory = WorkAlloc(sizeof(Extra));
    if (memory == nullptr) {
        return false;
    }
    Extra* extra = new (memory) Extra{factory, loader, release, nullptr};
    Extra** link = &entry->extras;
    while (*link != nullptr) {
        link = &(*link)->next;
    }
    *link = extra;
    entry->preferredFactory = factory;
    entry->preferredLoader = loader;
    entry->preferredRelease = release;
    return true;
}

void LwkEscDispatcher::Report(uint32_t typeId) {
    LwkEnv* env = LwkGetEnv();
    if (env == nullptr) {
        return;
    }
    char text[16];
    // The id is printed as signed and padded to four places: 7 gives "   7" and 0xFFFFFFFF gives "
    // -1". The longest result, -2147483648, takes 12 bytes with its terminator and fits the
    // buffer.
    std::snprintf(text, sizeof(text), "%4d", int32_t(typeId));
    env->ReportError(LWK_ERROR_NO_ESSENCE_TYPE, text);
}

LwkEssence* LwkEscDispatcher::Create(LwkSpangle* owner, LwkSglDataControl* dataControl,
                                     const LwkEssenceRef* ref) {
    if (ref == nullptr) {
        return nullptr;
    }
    const uint32_t typeId = ref->typeId;
    Entry* entry = Find(typeId);
    if (entry == nullptr) {
        Report(typeId);
        return nullptr;
    }
    LwkEssence* essence = nullptr;
    if (entry->preferredFactory != nullptr) {
        essence = entry->preferredFactory(dataControl, ref);
    }
    // Skipped when the preferred factory has already made an essence. The extra that succeeds is
    // stored as a whole triple, so the factory, loader and release in the preferred fields always
    // come from one registration.
    for (Extra* extra = entry->extras; essence == nullptr && extra != nullptr; extra = extra->next) {
        essence = extra->factory(dataControl, ref);
        if (essence != nullptr) {
            entry->preferredFactory = extra->factory;
            entry->preferredLoader = extra->loader;
            entry->preferredRelease = extra->release;
        }
    }
    if (essence == nullptr) {
        // A success of the entry's own factory is not recorded as preferred, so later calls still
        // ask the extras before it.
        essence = entry->factory(dataControl, ref);
    }
    if (essence == nullptr) {
        Report(typeId);
        return nullptr;
    }
    essence->SetOwner(owner);
    return essence;
}

void* LwkEscDispatcher::Load(uint32_t typeId, void* data, uint32_t size, const char* path,
                             LwkEscRelease* outRelease) {
    LwkEscRelease release = nullptr;
    void* loaded = nullptr;
    Entry* entry = Find(typeId);
    if (entry != nullptr) {
        if (entry->preferredLoader != nullptr) {
            // The release is picked before its loader runs and is overwritten by each later
            // candidate, so on success it belongs to the loader that made the object.
            release = entry->preferredRelease;
            loaded = entry->preferredLoader(data, size, path);
        }
        bool extraAnswered = false;
        for (Extra* extra = entry->extras; loaded == nullptr && extra != nullptr; extra = extra->next) {
            // An extra may be registered with a factory only; it takes no part in loading.
            if (extra->loader == nullptr) {
                continue;
            }
            release = extra->release;
            loaded = extra->loader(data, size, path);
            if (loaded != nullptr) {
                extraAnswered = true;
                entry->preferredFactory = extra->factory;
                entry->preferredLoader = extra->loader;
                entry->preferredRelease = extra->release;
            }
        }
        if (loaded == nullptr && !extraAnswered && entry->loader != nullptr) {
            release = entry->release;
            loaded = entry->loader(data, size, path);
        }
    }
    if (loaded == nullptr) {
        // A release without an object would only be handed a null object later.
        release = nullptr;
        Report(typeId);
    }
    if (outRelease != nullptr) {
        *outRelease = release;
    }
    return loaded;
}

// ---- global registry ----------------------------------------------------------------------

void LwkEscDispatcherCreate() {
    // A repeated call keeps the existing registry together with the types already filed in it.
    if (g_escDispatcher == nullptr) {
        g_escDispatcher = new LwkEscDispatcher();
    }
}

void LwkEscDispatcherDestroy() {
    delete g_escDispatcher;
    g_escDispatcher = nullptr;
}

LwkEscDispatcher* LwkGetEscDispatcher() {
    return g_escDispatcher;
}

bool LwkRegisterEssence(LwkEscFactory factory, LwkEscTypeIdFunc typeIdFunc, LwkEscLoader loader,
                        LwkEscRelease release) {
    return g_escDispatcher != nullptr && g_escDispatcher->Register(factory, typeIdFunc, loader, release);
}

bool LwkRegisterEssenceExtra(LwkEscFactory factory, LwkEscTypeIdFunc typeIdFunc, LwkEscLoader loader,
                             LwkEscRelease release) {
    return g_escDispatcher != nullptr && g_escDispatcher->RegisterExtra(factory, typeIdFunc, loader, release);
}
