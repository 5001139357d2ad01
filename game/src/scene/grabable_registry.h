// The named object registry: shared reference-counted objects reachable by name and by one of
// 27 fixed indices, so that loaders can reuse an object instead of building it again. The
// registry grabs what it holds and releases it when cleared. Main thread only.
#pragma once

#include "grabable.h"

#include <map>
#include <string>

class GrabableRegistry {
public:
    static constexpr int kSlots = 27;

    Grabable* slots[kSlots] = {};
    std::map<std::string, Grabable*> named;
};

extern GrabableRegistry* g_GrabableRegistry;

// Creates the registry when it does not exist yet.
void GrabableRegistryInit();
// Clears and deletes the registry; harmless without one.
void GrabableRegistryExit();
// Releases every named object, then every indexed one, and empties both.
void GrabableRegistryClear();
// The object in slot index, or null: without a registry, or for an index outside 0 to 26.
Grabable* GrabableRegistryGet(int index);
// The object registered under the name, or null (also without a registry). The caller grabs the
// object when it keeps it.
Grabable* GrabableRegistryFind(const char* name);
// Enters an object (grabbed) under a slot or a name, releasing what was there. False, and
// nothing grabbed, without a registry, for a null object or name, or an index outside 0 to 26.
bool GrabableRegistrySet(int index, Grabable* object);
bool GrabableRegistryAdd(const char* name, Grabable* object);
