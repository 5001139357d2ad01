// Reads arbitrary bytes as a stored value file, directly and through the store: a file that
// parses must be the image the writer makes of what was read, and a query of it must answer
// exactly that data, or refuse the file as corrupt.
#include "platform/registry.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// A store of its own, made once per run, with one key holding the value "F".
struct Store {
    static inline std::string s_root;
    std::string value_path;
    plat::RegKey* key = nullptr;
    Store() {
        char pattern[] = "/tmp/velotrek-regfuzz-XXXXXX";
        if (!mkdtemp(pattern)) {
            std::abort();
        }
        std::string root = pattern;
        s_root = root;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(s_root, ignored);
        });
        setenv("VELOTREK_STATE_DIR", (root + "/state").c_str(), 1);
        setenv("VELOTREK_RUNTIME_DIR", (root + "/run").c_str(), 1);
        if (plat::RegCreateKey(plat::RegRootLocalMachine(), u"Fuzz", plat::kRegOptionNonVolatile,
                               plat::kRegAllAccess, &key, nullptr) != plat::kErrorSuccess ||
            plat::RegSetValue(key, u"F", plat::kRegBinary, "x", 1) != plat::kErrorSuccess) {
            std::abort();
        }
        // The layout of the file-backed store: a key's folder holds "v" + the folded name.
        value_path = root + "/state/registry/machine/kFUZZ/vF";
        if (access(value_path.c_str(), F_OK) != 0) {
            std::abort();
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Store store;
    uint32_t type = 0;
    std::u16string name;
    std::string value;
    bool parsed = plat::RegParseValueFile(data, size, &type, &name, &value);
    if (parsed) {
        std::string again = plat::RegBuildValueFile(type, name, value.data(), static_cast<uint32_t>(value.size()));
        if (again.size() != size || std::memcmp(again.data(), data, size) != 0) {
            std::abort();
        }
    }

    FILE* file = std::fopen(store.value_path.c_str(), "wb");
    if (!file) {
        std::abort();
    }
    if (size > 0) {
        std::fwrite(data, 1, size, file);
    }
    std::fclose(file);
    uint32_t read_size = 0;
    long error = plat::RegQueryValue(store.key, u"F", nullptr, nullptr, &read_size);
    if (error != (parsed ? plat::kErrorSuccess : plat::kErrorRegistryCorrupt)) {
        std::abort();
    }
    if (parsed) {
        std::string buffer(read_size, '\0');
        uint32_t stored_type = 0;
        if (plat::RegQueryValue(store.key, u"F", &stored_type, buffer.empty() ? nullptr : &buffer[0],
                                &read_size) != plat::kErrorSuccess ||
            stored_type != type || buffer != value) {
            std::abort();
        }
    }
    return 0;
}
