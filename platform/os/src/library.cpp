/*
 * Serves library handles from a table in memory: names are registered with maps from ordinal to
 * address, and loading looks a name up and returns a handle. Each handle has its own copy of the
 * map, so export lookups need no lock and a later reset of the table does not disturb it. The
 * caller gives the handle back through LibraryFree.
 */
#include "platform/library.h"

#include <mutex>
#include <vector>

#include "platform/os.h"

namespace plat {

struct Library {
    std::map<uint32_t, void*> exports;
};

namespace {

std::mutex g_mutex;
std::vector<std::pair<std::u16string, std::map<uint32_t, void*>>> g_registered;

bool SameName(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII letters only; other characters must be equal.
        auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

Library* LibraryLoad(const char16_t* name, long* error) {
    if (error) {
        *error = kErrorSuccess;
    }
    if (!name) {
        if (error) {
            *error = kErrorInvalidParameter;
        }
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    // With a name registered twice, the first entry wins.
    for (const auto& entry : g_registered) {
        if (SameName(entry.first, name)) {
            return new Library{entry.second};
        }
    }
    if (error) {
        *error = kErrorFileNotFound;
    }
    return nullptr;
}

void* LibraryGetExport(Library* library, uint32_t ordinal) {
    if (!library) {
        return nullptr;
    }
    auto it = library->exports.find(ordinal);
    return it == library->exports.end() ? nullptr : it->second;
}

void LibraryFree(Library* library) { delete library; }

void LibraryRegisterForTests(const std::u16string& name, const std::map<uint32_t, void*>& exports) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_registered.emplace_back(name, exports);
}

void LibraryResetForTests() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_registered.clear();
}

}  // namespace plat
