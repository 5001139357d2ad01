// Loads arbitrary files as install lists under the fuzz key. A list that loads must list its
// entries, and a commit of it either fails its check or writes a file that loads again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "kcs_fuzz_keys.h"
#include "kclib/kcs_icf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KcsFuzzUseTestKeys();
    static const std::string path = "/tmp/kclib_fuzz_list_" + std::to_string(getpid());
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    const std::u16string wide(path.begin(), path.end());
    std::unique_ptr<KcsIcfContext> list(new KcsIcfContext());
    if (kcsIcfLoad(list.get(), wide.c_str(), 1) == 0) {
        uint32_t count = 0;
        std::unique_ptr<KcsIcfInfoRecord[]> records(new KcsIcfInfoRecord[KCS_ICF_MAX_ENTRIES]);
        if (kcsIcfGetImageInfo(list.get(), records.get(), KCS_ICF_MAX_ENTRIES, &count) != 0)
            __builtin_trap();
        if (kcsIcfCommit(list.get()) == 0) {
            std::unique_ptr<KcsIcfContext> again(new KcsIcfContext());
            if (kcsIcfLoad(again.get(), wide.c_str(), 2) != 0)
                __builtin_trap();
        }
    }
    unlink(path.c_str());
    return 0;
}
