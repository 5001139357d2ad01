/*
 * Keeps shared objects alive by holding one reference for each slot or name they are entered
 * under. Before GrabableRegistryInit and after GrabableRegistryExit, lookups answer null and
 * entries are refused. Lookups hand out the pointer without a grab.
 */
#include "grabable_registry.h"

GrabableRegistry* g_GrabableRegistry = nullptr;

void GrabableRegistryInit() {
    if (!g_GrabableRegistry) {
        g_GrabableRegistry = new GrabableRegistry();
    }
}

void GrabableRegistryExit() {
    if (!g_GrabableRegistry) {
        return;
    }
    // Deleting the registry frees only its containers, so the references are given back first.
    GrabableRegistryClear();
    delete g_GrabableRegistry;
    g_GrabableRegistry = nullptr;
}

void GrabableRegistryClear() {
    if (!g_GrabableRegistry) {
        return;
    }
    for (auto& entry : g_GrabableRegistry->named) {
        entry.second->Release();
    }
    g_GrabableRegistry->named.clear();
    for (Grabable*& slot : g_GrabableRegistry->slots) {
        GrabableSafeRelease(slot);
    }
}

Grabable* GrabableRegistryGet(int index) {
    if (!g_GrabableRegistry || index < 0 || index >= GrabableRegistry::kSlots) {
        return nullptr;
    }
    return g_GrabableRegistry->slots[index];
}

Grabable* GrabableRegistryFind(const char* name) {
    if (!g_GrabableRegistry || !name) {
        return nullptr;
    }
    auto it = g_GrabableRegistry->named.find(name);
    return it == g_GrabableRegistry->named.end() ? nullptr : it->second;
}

bool GrabableRegistrySet(int index, Grabable* object) {
    if (!g_GrabableRegistry || !object || index < 0 || index >= GrabableRegistry::kSlots) {
        return false;
    }
    // Grabbing first matters when the slot already holds this object: a count of 1 goes to 2 and
    // back to 1, where releasing first would reach 0 and delete it.
    object->Grab();
    GrabableSafeRelease(g_GrabableRegistry->slots[index]);
    g_GrabableRegistry->slots[index] = object;
    return true;
}

bool GrabableRegistryAdd(const char* name, Grabable* object) {
    if (!g_GrabableRegistry || !object || !name) {
        return false;
    }
    object->Grab();
    // A new name gets a null entry here, which the release below skips.
    Grabable*& entry = g_GrabableRegistry->named[name];
    GrabableSafeRelease(entry);
    entry = object;
    return true;
}
