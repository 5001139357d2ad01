/*
 * Holds the sort manager creation function and the global server pointer, and files numbered
 * objects in five singly linked chains. The creation function has to be installed before a server
 * is constructed: the constructor is the one place that calls it, so a later installation gives an
 * existing server no sort manager. Entries own only their links, and the number is taken from the
 * object once, at registration.
 */
#include "kernel/lwk_server.h"

#include "kernel/lwk_sort.h"

namespace {

LwkSortManagerFactory g_sortFactory = nullptr;
LwkSpangleServer* g_server = nullptr;

} // namespace

void LwkSetSortManagerFactory(LwkSortManagerFactory factory) {
    g_sortFactory = factory;
}

LwkSortManagerFactory LwkGetSortManagerFactory() {
    return g_sortFactory;
}

LwkSpangleServer::LwkSpangleServer(int capacity) : m_pSortManager(nullptr), m_buckets{} {
    SetTag(LWK_TAG('S', 'S', 'G', 'S'));
    if (capacity != 0 && g_sortFactory) {
        m_pSortManager = g_sortFactory(capacity);
    }
}

LwkSpangleServer::~LwkSpangleServer() {
    delete m_pSortManager;
    m_pSortManager = nullptr;
    for (Entry*& head : m_buckets) {
        while (head) {
            Entry* next = head->next;
            LwkFreeObject(head, nullptr, 0);
            head = next;
        }
    }
}

int LwkSpangleServer::Bucket(int32_t number) {
    // The remainder keeps the sign of the number, so a negative one is shifted into range: -7
    // gives -2, then bucket 3.
    int b = number % kBucketCount;
    return b < 0 ? b + kBucketCount : b;
}

int LwkSpangleServer::Register(void* object, LwkServerNumberFunction numberFunction) {
    if (!object || !numberFunction) {
        return 0;
    }
    int32_t number = numberFunction(object);
    // Walking the address of each link leaves `link` at the chain's terminating null, so an empty
    // bucket needs no case of its own. Equal numbers share a bucket, so this one chain decides
    // uniqueness for the whole table.
    Entry** link = &m_buckets[Bucket(number)];
    for (; *link; link = &(*link)->next) {
        if ((*link)->number == number) {
            return 0;
        }
    }
    auto* entry = static_cast<Entry*>(LwkAllocObject(sizeof(Entry), 0, __FILE__, __LINE__));
    if (!entry) {
        return 0;
    }
    entry->object = object;
    entry->number = number;
    entry->next = nullptr;
    *link = entry;
    return 1;
}

void* LwkSpangleServer::Find(int32_t number) const {
    for (const Entry* e = m_buckets[Bucket(number)]; e; e = e->next) {
        if (e->number == number) {
            return e->object;
        }
    }
    return nullptr;
}

int LwkSetSpangleServer(LwkSpangleServer* server) {
    if (g_server) {
        return 0;
    }
    g_server = server;
    return 1;
}

void LwkClearSpangleServer() {
    g_server = nullptr;
}

LwkSpangleServer* LwkGetSpangleServer() {
    return g_server;
}
