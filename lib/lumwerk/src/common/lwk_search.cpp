// The search server.
#include "common/lwk_search.h"

#include "common/lwk_heap.h"

#include <new>

LwkSearchServer::LwkSearchServer() : m_pProviders(nullptr) {
    SetTag(LWK_TAG('L', 'K', 'S', 'S'));
    AddFlags(0x0C);
    ClearFlags(0x01);
}

// Reads `next` before each entry goes back to the heap. The providers' values are not touched, as
// they belong to whoever added them.
LwkSearchServer::~LwkSearchServer() {
    while (m_pProviders != nullptr) {
        Provider* next = m_pProviders->next;
        if (LwkWorkHeap != nullptr) {
            LwkWorkHeap->Free(m_pProviders);
        }
        m_pProviders = next;
    }
    m_objects.Clear();
}

bool LwkSearchServer::AddProvider(void* value, LwkSearchPredicate predicate) {
    void* memory = LwkWorkHeap != nullptr ? LwkWorkHeap->Alloc(sizeof(Provider)) : nullptr;
    if (memory == nullptr) {
        return false;
    }
    Provider* entry = new (memory) Provider{value, predicate, nullptr};
    // Appending at the tail keeps the order of the calls, and Find stops at the first match, so a
    // provider added earlier wins over a later one.
    Provider** tail = &m_pProviders;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = entry;
    return true;
}

void* LwkSearchServer::Find(const void* key) const {
    for (const Provider* p = m_pProviders; p != nullptr; p = p->next) {
        // Entries without a predicate are skipped. A matching provider whose value is null also
        // ends the search, which the caller cannot tell from no match.
        if (p->predicate != nullptr && p->predicate(key) != 0) {
            return p->value;
        }
    }
    return nullptr;
}

int LwkSearchServer::Register(LwkServerObject* object) {
    return m_objects.Register(object);
}

void LwkSearchServer::Unregister(int number) {
    m_objects.Unregister(number);
}

void LwkSearchServer::UpdateAll() {
    m_objects.UpdateAll();
}
