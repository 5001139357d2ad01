// platform/os: loading the cabinet's vendor libraries and binding their exports by ordinal.
//
// Contract
// - The cabinet's libraries (the platform's video library among them) do not exist on this
//   system, and its shared libraries have no export ordinals: LibraryLoad loads nothing and
//   answers kErrorFileNotFound, except for libraries a test registered in the process
//   (LibraryRegisterForTests), which load by their name (compared without regard to case).
// - LibraryGetExport answers null for an ordinal the library does not export.
// - Thread safe.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace plat {

struct Library;

// Null on failure, with the reason in `error` (may be null).
Library* LibraryLoad(const char16_t* name, long* error);
void* LibraryGetExport(Library* library, uint32_t ordinal);
// Null is ignored.
void LibraryFree(Library* library);

void LibraryRegisterForTests(const std::u16string& name, const std::map<uint32_t, void*>& exports);
// Forgets every registered library.
void LibraryResetForTests();

}  // namespace plat
