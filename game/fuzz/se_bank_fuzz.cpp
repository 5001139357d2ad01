// An SE bank image on the sound manager's path: the chunk array, its sound item and cue-sheet
// block, then the cue sheet read and registered with the package manager and released.
#include "sound/qe_system.h"
#include "sound/se_bank.h"
#include "sound/se_package.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Package {
    Package() {
        setenv("VELOTREK_AUDIO", "none", 1);
        QeSePackageManagerCreate();
        QeSePackageConfig config{16, 16, 256, {0, 0, 0}, 1, {}};
        QeSePackage_Initialize(&config);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Package package;
    std::vector<uint8_t> image(data, data + size);
    const uint8_t* block = nullptr;
    size_t block_size = 0;
    std::string message;
    if (!SeBankFindBlock(image.data(), image.size(), &block, &block_size, &message)) {
        return 0;
    }
    const int32_t id = QeSePackage_RegisterCueSheet(block, block_size);
    if (id != 0) {
        SoundRequest request;
        request.handle = 1;
        request.cueSheetId = id;
        QeSePackage_Play(request);
        QeSePackage_ReleaseCueSheet(id);
    }
    return 0;
}
