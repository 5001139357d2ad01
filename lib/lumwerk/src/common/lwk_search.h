// The search server of a render environment: search providers asked in order, and a numbered list
// of registered objects kept like the file server's open files. Its environment creates and
// deletes it. Not thread safe.
#pragma once

#include "common/lwk_base.h"
#include "common/lwk_server_object.h"

// Nonzero when the provider answers for the key.
typedef int (*LwkSearchPredicate)(const void* key);

// Tag "LKSS". The constructor sets flag bits 2 and 3 and clears bit 0. Entries come from the work
// heap.
class LwkSearchServer : public LwkBase {
public:
    LwkSearchServer();
    // Frees every entry (not the registered objects).
    ~LwkSearchServer() override;
    LwkSearchServer(const LwkSearchServer&) = delete;
    LwkSearchServer& operator=(const LwkSearchServer&) = delete;

    // Appends a provider; false when the entry cannot be allocated.
    bool AddProvider(void* value, LwkSearchPredicate predicate);
    // The value of the first provider, in order, whose predicate answers for the key; null when
    // none does.
    void* Find(const void* key) const;

    // As LwkFileServer::RegisterFile, UnregisterFile and UpdateAll.
    int Register(LwkServerObject* object);
    void Unregister(int number);
    void UpdateAll();

private:
    struct Provider {
        void* value;
        LwkSearchPredicate predicate;
        Provider* next;
    };

    Provider* m_pProviders;
    _lwkServerList m_objects;
};
