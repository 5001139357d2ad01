// The font server.
#include "common/lwk_font_server.h"

#include "common/lwk_heap.h"

#include <cstring>
#include <new>

LwkFontServer::LwkFontServer() : m_pHead(nullptr) {}

LwkFontServer::~LwkFontServer() {
    while (m_pHead != nullptr) {
        // The link is read before Free releases the entry that holds it.
        Registration* next = m_pHead->next;
        Free(m_pHead);
        m_pHead = next;
    }
}

// The name goes first because its pointer is stored in the registration. Without a work heap
// neither is released.
void LwkFontServer::Free(Registration* r) {
    if (LwkWorkHeap == nullptr) {
        return;
    }
    if (r->name != nullptr) {
        LwkWorkHeap->Free(r->name);
    }
    LwkWorkHeap->Free(r);
}

bool LwkFontServer::Matches(const Registration* r, int32_t id, const char* name) {
    // A negative id means that no id was given, so it matches nothing, not even a font registered
    // under that value; such a font is found by name only.
    if (id >= 0 && id == r->id) {
        return true;
    }
    return name != nullptr && r->name != nullptr && std::strcmp(name, r->name) == 0;
}

int LwkFontServer::AddFont(LwkFontFactory factory, int32_t id, const char* name) {
    if (LwkWorkHeap == nullptr) {
        return 0;
    }
    // Both allocations are made before the list changes, so a failure leaves the registrations as
    // they were.
    char* copy = nullptr;
    if (name != nullptr) {
        size_t length = std::strlen(name) + 1;
        copy = static_cast<char*>(LwkWorkHeap->Alloc(length));
        if (copy == nullptr) {
            return 0;
        }
        std::memcpy(copy, name, length);
    }
    void* memory = LwkWorkHeap->Alloc(sizeof(Registration));
    if (memory == nullptr) {
        if (copy != nullptr) {
            LwkWorkHeap->Free(copy);
        }
        return 0;
    }
    // The old head becomes the new entry's next before m_pHead is overwritten.
    m_pHead = new (memory) Registration{factory, id, copy, m_pHead};
    return 1;
}

LwkFontFactory LwkFontServer::FindFactory(int32_t id, const char* name) const {
    for (const Registration* r = m_pHead; r != nullptr; r = r->next) {
        if (Matches(r, id, name)) {
            return r->factory;
        }
    }
    return nullptr;
}

int32_t LwkFontServer::FindId(const char* name) const {
    if (name == nullptr) {
        return -1;
    }
    for (const Registration* r = m_pHead; r != nullptr; r = r->next) {
        if (r->name != nullptr && std::strcmp(name, r->name) == 0) {
            return r->id;
        }
    }
    return -1;
}

void LwkFontServer::RemoveFont(int32_t id, const char* name) {
    // link is the pointer that leads to the entry, so the head is unlinked like the others.
    for (Registration** link = &m_pHead; *link != nullptr; link = &(*link)->next) {
        if (Matches(*link, id, name)) {
            Registration* found = *link;
            *link = found->next;
            Free(found);
            // Stops after one removal, so an older registration with the same id or name becomes
            // visible again.
            return;
        }
    }
}
