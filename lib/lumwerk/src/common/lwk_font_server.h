// The font server of a render environment: font factories registered by id and name. Its
// environment creates and deletes it. Not thread safe.
#pragma once

#include "common/lwk_base.h"

#include <cstdint>

class LwkFontBase;

// Makes a new font implementation, or null.
typedef LwkFontBase* (*LwkFontFactory)();

// Keeps the tag "BASE". Registrations come from the work heap, newest first.
class LwkFontServer : public LwkBase {
public:
    LwkFontServer();
    // Frees every registration and its name copy.
    ~LwkFontServer() override;
    LwkFontServer(const LwkFontServer&) = delete;
    LwkFontServer& operator=(const LwkFontServer&) = delete;

    // Registers the factory under the id and a copy of the name (null for none) in front of every
    // earlier registration, which a registration of the same id or name thereby hides. 1, or 0
    // when the registration or the name copy cannot be allocated.
    int AddFont(LwkFontFactory factory, int32_t id, const char* name);
    // The factory of the newest registration whose id equals `id` (when `id` is 0 or more) or
    // whose name equals `name` byte for byte (when given); null when none.
    LwkFontFactory FindFactory(int32_t id, const char* name) const;
    // The id of the newest registration with that name; -1 when none or for a null name.
    int32_t FindId(const char* name) const;
    // Unlinks and frees the registration FindFactory (id, name) would pick; nothing when none.
    void RemoveFont(int32_t id, const char* name);

private:
    struct Registration {
        LwkFontFactory factory;
        int32_t id;
        char* name;
        Registration* next;
    };

    static bool Matches(const Registration* r, int32_t id, const char* name);
    static void Free(Registration* r);

    Registration* m_pHead;
};
