// A ".bnk" image: the chunk array's checks and item reads, then the whole bank job over it on
// the recording device (the standard-shader cache is not up): load, build over frames, free.
#include "../tests/render_test_support.h"
#include "app/data_bank.h"
#include "app/data_mgr.h"
#include "app/job_mgr.h"
#include "app/my_app.h"
#include "oxmere/ox_chunk.h"
#include "oxmere/ox_debug.h"
#include "oxmere/ox_fileserver.h"
#include "platform/gfx.h"
#include "zerith/ze_container.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kBank = 3; // "se_test"

int Quiet(const char*) {
    return 1;
}

// The scratch folder goes when the fuzzer ends.
std::string& Folder() {
    static std::string* folder = new std::string;
    return *folder;
}

void RemoveFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
}

struct World {
    World() {
        OxSetOutputCallback(&Quiet);
        OxSetOutputFlags(0);
        char folder[] = "/tmp/bank_fuzz_XXXXXX";
        if (mkdtemp(folder) == nullptr) {
            std::abort();
        }
        Folder() = folder;
        std::atexit(&RemoveFolder);
        path = std::string(folder) + "/se_test.bnk";
        OxFileServerCreate();
        OxFileServerAssign("data+", OXFS_DEVICE_HOST, (std::string(folder) + "/").c_str(), OXFS_MODE_WIN32);
        JobMgr_Init();
        DataMgr_Init();
    }
    rendertest::RecordingDevice device;
    rendertest::Library library;
    std::string path;
};

void RunToIdle() {
    for (int frame = 0; frame < 10000 && DataMgr_FrameStep() != 0; ++frame) {
        FrameServices();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World;
    plat::GfxClearCallLog(world->device.device); // the log keeps one input's draws, not a campaign's

    // The image as the job reads it: relocated in an aligned copy, then every item's words.
    std::vector<uint32_t> aligned((size + 3) / 4 + 1, 0);
    std::memcpy(aligned.data(), data, size);
    if (OxChunkArrayRelocate(aligned.data(), size, nullptr)) {
        const int groups = OxChunkArrayGetGroupCount(aligned.data());
        for (int group = 0; group < groups; ++group) {
            const int items = OxChunkArrayGetItemCount(aligned.data(), group);
            for (int item = 0; item < items; ++item) {
                if (const void* subfile = OxChunkArrayGetItem(aligned.data(), group, item)) {
                    volatile int32_t kind = DataBankKindOfTag(OxChunkGetTag(subfile));
                    (void)kind;
                }
            }
        }
    }

    FILE* file = std::fopen(world->path.c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    DataMgr_RequestLoad(kBank, int(size & 1));
    RunToIdle();
    for (int i = 0; i < DataMgr_GetBankFileCount(kBank); ++i) {
        (void)DataMgr_GetBankFile(kBank, i);
    }
    DataMgr_RequestFree(kBank, 1);
    RunToIdle();
    for (int i = 0; i < 3; ++i) {
        ZeObjectManagerEndFrame();
    }
    return 0;
}
