// External textures: the registry of texture lists produced at run time (render targets of
// other nodes, and two fixed global slots the program fills), which texture lists bind in place
// of a texture of their own.
//
// Kinds: 2 registered lists by identifier; 4 and 5 the two fixed slots; every other kind has no
// textures here. One manager exists per program behind a global pointer; the free functions
// answer 0 or null without it. The manager does not own the lists. Not thread safe.
#pragma once

#include "common/lwk_base.h"

#include <cstdint>

class LwTextureList;

// The null registry: every operation answers nothing.
class LwkExtTextureManagerBase : public LwkBase {
public:
    LwkExtTextureManagerBase();
    ~LwkExtTextureManagerBase() override;

    virtual int Register(int kind, int32_t id, LwTextureList* list, int width, int height);
    virtual int Unregister(int kind, int32_t id);
    virtual LwTextureList* Find(int kind, int32_t id);
    // Writes 0 to each non-null out; answers 0.
    virtual int GetSize(int kind, int32_t id, int* width, int* height);
    virtual int Query(int a, int b);
};

// The list of registered entries (kind 2), in registration order.
class _ExtTextureListManager : public LwkBase {
public:
    struct Entry {
        int32_t id;
        int width;
        int height;
        LwTextureList* list; // not owned
        Entry* prev;
        Entry* next;
    };

    _ExtTextureListManager();
    // Frees every entry; the lists are not touched.
    ~_ExtTextureListManager() override;

    // Appends an entry at the tail; 0 when the id exists or the entry cannot be allocated.
    int Add(int32_t id, LwTextureList* list, int width, int height);
    // Unlinks and frees the entry with the id; 0 when absent.
    int Remove(int32_t id);
    Entry* FindEntry(int32_t id) const;

    Entry* GetHead() const { return m_head; }
    Entry* GetTail() const { return m_tail; }

private:
    Entry* m_head;
    Entry* m_tail;
};

class LwkExtTextureManager : public LwkExtTextureManagerBase {
public:
    // Needs the framework's global environment (LwkGetEnv): without it, or when the list
    // manager cannot be made, the manager is failed. Otherwise it records itself as the
    // constructed manager, which lets the fixed-slot setters work.
    LwkExtTextureManager();
    ~LwkExtTextureManager() override;

    // Kind 2 only: 1, or 0 for a duplicate id or an allocation failure.
    int Register(int kind, int32_t id, LwTextureList* list, int width, int height) override;
    // Kind 2 only: 1, or 0 when absent.
    int Unregister(int kind, int32_t id) override;
    // Kind 2 the registered list (null when absent); 4 and 5 the fixed slots' lists.
    LwTextureList* Find(int kind, int32_t id) override;
    // 0 when either out is null, or for kind 2 an absent id (outs untouched); kinds 4 and 5 the
    // slot's size; other kinds 0 and 0. Answers 1 otherwise.
    int GetSize(int kind, int32_t id, int* width, int* height) override;
    int Query(int a, int b) override;

    _ExtTextureListManager* GetListManager() const { return m_lists; }

private:
    _ExtTextureListManager* m_lists; // owned
};

// Replaces any existing manager by a new one; 0 when it cannot be made or failed.
int LwkCreateExtTextureManager();
void LwkDestroyExtTextureManager();
LwkExtTextureManager* LwkGetExtTextureManager();
// Replaces the global pointer (nothing is deleted; the caller keeps ownership).
void LwkSetExtTextureManager(LwkExtTextureManager* manager);
int LwkRegisterExtTexture(int kind, int32_t id, LwTextureList* list, int width, int height);
int LwkUnregisterExtTexture(int kind, int32_t id);
LwTextureList* LwkFindExtTexture(int kind, int32_t id);
int LwkGetExtTextureSize(int kind, int32_t id, int* width, int* height);
int LwkQueryExtTexture(int a, int b);
// The fixed slots (kinds 4 and 5), global to the program: set only once a manager has been
// constructed; they keep their values when managers are replaced.
void LwkSetExtTextureSlot4(LwTextureList* list, int width, int height);
void LwkSetExtTextureSlot5(LwTextureList* list, int width, int height);
