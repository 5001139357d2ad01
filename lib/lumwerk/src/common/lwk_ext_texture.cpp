/*
 * Looks up texture lists made elsewhere, either by identifier in a doubly linked list or from two
 * file-level slots. The free functions forward to the manager in g_manager, which passes kind 2 to
 * its list manager and answers kinds 4 and 5 from the slots. The slots belong to no manager: they
 * outlive a replacement, yet reading them still needs a working manager. Installing a manager and
 * recording one as constructed are separate states, held in two global pointers.
 */
#include "common/lwk_ext_texture.h"

namespace {

// The size is whatever the setter was given; it is stored beside the list and not read from it.
struct FixedSlot {
    LwTextureList* list;
    int width;
    int height;
};

LwkExtTextureManager* g_manager = nullptr;
FixedSlot g_slot4 = {nullptr, 0, 0};
FixedSlot g_slot5 = {nullptr, 0, 0};

} // namespace

// The manager that last completed its construction and still exists; only the fixed-slot
// setters test it.
LwkExtTextureManager* g_lwkConstructedExtTextureManager = nullptr;

// ---------------------------------------------------------------------------------------------
// LwkExtTextureManagerBase

LwkExtTextureManagerBase::LwkExtTextureManagerBase() = default;

LwkExtTextureManagerBase::~LwkExtTextureManagerBase() = default;

int LwkExtTextureManagerBase::Register(int, int32_t, LwTextureList*, int, int) {
    return 0;
}

int LwkExtTextureManagerBase::Unregister(int, int32_t) {
    return 0;
}

LwTextureList* LwkExtTextureManagerBase::Find(int, int32_t) {
    return nullptr;
}

int LwkExtTextureManagerBase::GetSize(int, int32_t, int* width, int* height) {
    if (width != nullptr) {
        *width = 0;
    }
    if (height != nullptr) {
        *height = 0;
    }
    return 0;
}

int LwkExtTextureManagerBase::Query(int, int) {
    return 0;
}

// ---------------------------------------------------------------------------------------------
// _ExtTextureListManager

_ExtTextureListManager::_ExtTextureListManager() : m_head(nullptr), m_tail(nullptr) {}

_ExtTextureListManager::~_ExtTextureListManager() {
    Entry* entry = m_head;
    while (entry != nullptr) {
        // The link is read before the entry is freed, since it is part of that memory.
        Entry* next = entry->next;
        LwkFreeObject(entry, nullptr, 0);
        entry = next;
    }
    m_head = m_tail = nullptr;
}

_ExtTextureListManager::Entry* _ExtTextureListManager::FindEntry(int32_t id) const {
    for (Entry* entry = m_head; entry != nullptr; entry = entry->next) {
        if (entry->id == id) {
            return entry;
        }
    }
    return nullptr;
}

int _ExtTextureListManager::Add(int32_t id, LwTextureList* list, int width, int height) {
    // A duplicate id is refused rather than replaced, so a new list or size for an id requires
    // Remove first.
    if (FindEntry(id) != nullptr) {
        return 0;
    }
    auto* entry = static_cast<Entry*>(LwkAllocObject(sizeof(Entry), 0, nullptr, 0));
    if (entry == nullptr) {
        return 0;
    }
    *entry = Entry{id, width, height, list, m_tail, nullptr};
    // The new entry already points back to the old tail; this adds the forward link. In an empty
    // list there is no tail, so the entry becomes head and tail at once.
    if (m_tail != nullptr) {
        m_tail->next = entry;
    } else {
        m_head = entry;
    }
    m_tail = entry;
    return 1;
}

int _ExtTextureListManager::Remove(int32_t id) {
    Entry* entry = FindEntry(id);
    if (entry == nullptr) {
        return 0;
    }
    // Each side is patched on its own, with the head or tail standing in for a missing neighbour.
    // Removing B from A, B, C links A and C; removing a sole entry sets both head and tail to
    // null.
    if (entry->prev != nullptr) {
        entry->prev->next = entry->next;
    } else {
        m_head = entry->next;
    }
    if (entry->next != nullptr) {
        entry->next->prev = entry->prev;
    } else {
        m_tail = entry->prev;
    }
    LwkFreeObject(entry, nullptr, 0);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// LwkExtTextureManager (its constructor is with the kernel's services)

LwkExtTextureManager::~LwkExtTextureManager() {
    delete m_lists;
    m_lists = nullptr;
    // Cleared only when the record names this object, so destroying an older manager does not
    // disable the slot setters for one constructed after it.
    if (g_lwkConstructedExtTextureManager == this) {
        g_lwkConstructedExtTextureManager = nullptr;
    }
}

int LwkExtTextureManager::Register(int kind, int32_t id, LwTextureList* list, int width, int height) {
    // The fixed slots cannot be filled through here: kinds 4 and 5 answer 0 and are set by their
    // own functions.
    if (IsFailed() || m_lists == nullptr || kind != 2) {
        return 0;
    }
    return m_lists->Add(id, list, width, height);
}

int LwkExtTextureManager::Unregister(int kind, int32_t id) {
    if (IsFailed() || m_lists == nullptr || kind != 2) {
        return 0;
    }
    return m_lists->Remove(id);
}

LwTextureList* LwkExtTextureManager::Find(int kind, int32_t id) {
    if (IsFailed() || m_lists == nullptr) {
        return nullptr;
    }
    switch (kind) {
    case 2: {
        _ExtTextureListManager::Entry* entry = m_lists->FindEntry(id);
        // Null can also mean that the id was registered with a null list, since Add accepts one;
        // GetSize tells the cases apart by answering 1 for a registered id.
        return entry != nullptr ? entry->list : nullptr;
    }
    case 4:
        return g_slot4.list;
    case 5:
        return g_slot5.list;
    default:
        return nullptr;
    }
}

// The result says whether the outs were written, not whether a texture exists. An unset slot
// answers 1 with size 0 by 0, and so does an unknown kind such as 3, while an absent id of kind 2
// answers 0.
int LwkExtTextureManager::GetSize(int kind, int32_t id, int* width, int* height) {
    if (IsFailed() || m_lists == nullptr || width == nullptr || height == nullptr) {
        return 0;
    }
    switch (kind) {
    case 2: {
        _ExtTextureListManager::Entry* entry = m_lists->FindEntry(id);
        if (entry == nullptr) {
            return 0;
        }
        *width = entry->width;
        *height = entry->height;
        return 1;
    }
    case 4:
        *width = g_slot4.width;
        *height = g_slot4.height;
        return 1;
    case 5:
        *width = g_slot5.width;
        *height = g_slot5.height;
        return 1;
    default:
        *width = 0;
        *height = 0;
        return 1;
    }
}

int LwkExtTextureManager::Query(int, int) {
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The global manager

int LwkCreateExtTextureManager() {
    // The old manager goes before the new one is made, so a failure leaves no manager at all.
    // Identifiers registered with the old one are lost and have to be registered again.
    LwkDestroyExtTextureManager();
    auto* manager = new LwkExtTextureManager();
    if (manager == nullptr) {
        return 0;
    }
    if (manager->IsFailed()) {
        // A failed manager is never installed, so the free functions keep answering 0 or null.
        delete manager;
        return 0;
    }
    g_manager = manager;
    return 1;
}

void LwkDestroyExtTextureManager() {
    delete g_manager;
    g_manager = nullptr;
}

LwkExtTextureManager* LwkGetExtTextureManager() {
    return g_manager;
}

void LwkSetExtTextureManager(LwkExtTextureManager* manager) {
    g_manager = manager;
}

// The kind is not checked here; the manager decides, and a missing manager gives the same 0 as a
// refused registration.
int LwkRegisterExtTexture(int kind, int32_t id, LwTextureList* list, int width, int height) {
    return g_manager != nullptr ? g_manager->Register(kind, id, list, width, height) : 0;
}

int LwkUnregisterExtTexture(int kind, int32_t id) {
    return g_manager != nullptr ? g_manager->Unregister(kind, id) : 0;
}

LwTextureList* LwkFindExtTexture(int kind, int32_t id) {
    return g_manager != nullptr ? g_manager->Find(kind, id) : nullptr;
}

int LwkGetExtTextureSize(int kind, int32_t id, int* width, int* height) {
    return g_manager != nullptr ? g_manager->GetSize(kind, id, width, height) : 0;
}

int LwkQueryExtTexture(int a, int b) {
    return g_manager != nullptr ? g_manager->Query(a, b) : 0;
}

void LwkSetExtTextureSlot4(LwTextureList* list, int width, int height) {
    // Tests the constructed manager, not the installed one, so a slot can be filled before a
    // manager is made global. Without a constructed manager the call is dropped silently and the
    // slot keeps its former value.
    if (g_lwkConstructedExtTextureManager != nullptr) {
        g_slot4 = FixedSlot{list, width, height};
    }
}

void LwkSetExtTextureSlot5(LwTextureList* list, int width, int height) {
    if (g_lwkConstructedExtTextureManager != nullptr) {
        // List and size are replaced together, so Find and GetSize describe the same texture. The
        // list is not owned, so it must stay valid while the slot names it; passing null empties
        // the slot.
        g_slot5 = FixedSlot{list, width, height};
    }
}
