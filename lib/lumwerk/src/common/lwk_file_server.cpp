// The file server.
#include "common/lwk_file_server.h"

#include "common/lwk_heap.h"

#include <new>

LwkFileServer::LwkFileServer() : m_pProtocols(nullptr), m_pDefault(nullptr) {
    SetTag(LWK_TAG('L', 'K', 'F', 'S'));
    AddFlags(0x0C);
    ClearFlags(0x01);
    LwkHeap* heap = LwkWorkHeap;
    // The default entry is allocated up front with a null factory, so FindProtocol answers null
    // for an unclaimed path until SetDefaultProtocol has filled the entry in.
    void* memory = heap != nullptr ? heap->Alloc(sizeof(Protocol)) : nullptr;
    if (memory == nullptr) {
        // Only the default entry is lacking here: the protocol list is empty but valid, so
        // AddProtocol can still be used, while SetDefaultProtocol returns 0.
        SetFailed();
        return;
    }
    m_pDefault = new (memory) Protocol{nullptr, nullptr, nullptr, heap};
}

LwkFileServer::~LwkFileServer() {
    // Entries go back to the heap they came from, whatever the work heap is by now.
    if (m_pDefault != nullptr) {
        m_pDefault->heap->Free(m_pDefault);
    }
    while (m_pProtocols != nullptr) {
        // The link lies inside the entry, so it is read before the entry is freed.
        Protocol* next = m_pProtocols->next;
        m_pProtocols->heap->Free(m_pProtocols);
        m_pProtocols = next;
    }
    m_pDefault = nullptr;
    m_pProtocols = nullptr;
    m_files.Clear();
}

int LwkFileServer::SetDefaultProtocol(LwkFcpFactory factory, LwkFcpMatcher matcher) {
    if (m_pDefault == nullptr) {
        return 0;
    }
    m_pDefault->factory = factory;
    m_pDefault->matcher = matcher;
    return 1;
}

int LwkFileServer::AddProtocol(LwkFcpFactory factory, LwkFcpMatcher matcher) {
    LwkHeap* heap = LwkWorkHeap;
    void* memory = heap != nullptr ? heap->Alloc(sizeof(Protocol)) : nullptr;
    if (memory == nullptr) {
        return 0;
    }
    Protocol* entry = new (memory) Protocol{factory, matcher, nullptr, heap};
    // tail points at the link to fill, not at an entry, so an empty list needs no case of its own:
    // the link is then m_pProtocols itself.
    Protocol** tail = &m_pProtocols;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = entry;
    return 1;
}

LwkFcpFactory LwkFileServer::FindProtocol(const char* path) const {
    for (const Protocol* p = m_pProtocols; p != nullptr; p = p->next) {
        // An entry without a matcher is passed over. The first claim ends the search, even when
        // that entry's factory is null.
        if (p->matcher != nullptr && p->matcher(path) != 0) {
            return p->factory;
        }
    }
    return m_pDefault != nullptr ? m_pDefault->factory : nullptr;
}

int LwkFileServer::RegisterFile(LwkServerObject* protocol) {
    return m_files.Register(protocol);
}

void LwkFileServer::UnregisterFile(int number) {
    m_files.Unregister(number);
}

void LwkFileServer::UpdateAll() {
    m_files.UpdateAll();
}
