#include "sample_banks.h"

#include "app/data_bank_writer.h"
#include "app/data_mgr.h"
#include "fsgen.h"
#include "zerith/ze_texture_file.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace fsgen {
namespace {

bool ReadWhole(const std::string& path, std::vector<unsigned char>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !bytes->empty();
}

// Reads a file of the model folder, writing the sample models there when it is missing.
bool ReadModelFile(const std::string& model_folder, const char* name, std::vector<unsigned char>* bytes) {
    const std::string path = model_folder + "/" + name;
    if (ReadWhole(path, bytes)) {
        return true;
    }
    if (!MakeFolders(model_folder) || !WriteSampleModel(model_folder) || !WriteSampleArm(model_folder) ||
        !ReadWhole(path, bytes)) {
        std::fprintf(stderr, "fsgen: cannot read %s\n", path.c_str());
        return false;
    }
    return true;
}

bool WriteModelBank(const std::string& path, const std::string& model_folder) {
    std::vector<unsigned char> cube, image, arm, motion;
    if (!ReadModelFile(model_folder, kSampleModelFile, &cube) ||
        !ReadModelFile(model_folder, kSampleModelImage, &image) ||
        !ReadModelFile(model_folder, kSampleArmFile, &arm) || !ReadModelFile(model_folder, kSampleArmMotion, &motion)) {
        return false;
    }
    const ZeTextureImageRef images[] = {{image.data(), image.size()}};
    const char* const names[] = {kSampleModelImage};
    const std::vector<unsigned char> pack = ZeWriteDdmContainer(images, names, 1);
    const uint32_t references[] = {0};
    const std::vector<unsigned char> table = ZeWriteTextureTable(references, 1);
    static const char kNote[] = "velotrek sample data container";

    DataBankWriter writer;
    bool ok = !pack.empty() && !table.empty() && writer.AddFile(0, DATABANK_TAG_ZTEX, pack) &&
              writer.AddFile(0, DATABANK_TAG_ZMDL, cube) && writer.AddFile(0, DATABANK_TAG_ZTTB, table) &&
              writer.AddFile(0, DATABANK_TAG_ZMDL, arm) && writer.AddFile(0, DATABANK_TAG_ZMOT, motion) &&
              writer.AddFile(0, DATABANK_TAG_ZCCL, kNote, sizeof(kNote)) && writer.WriteFile(path);
    if (!ok) {
        std::fprintf(stderr, "fsgen: cannot write %s\n", path.c_str());
    }
    return ok;
}

} // namespace

bool WriteSampleBanks(const std::string& folder, const std::string& model_folder) {
    if (!MakeFolders(folder)) {
        std::fprintf(stderr, "fsgen: cannot make %s\n", folder.c_str());
        return false;
    }
    const std::vector<unsigned char> empty = DataBankWriteEmpty();
    for (int bank = 0; bank < DATABANK_COUNT; ++bank) {
        const char* name = DataMgr_GetBankName(bank);
        const std::string path = folder + "/" + name + ".bnk";
        if (std::strcmp(name, kSampleModelBank) == 0) {
            if (!WriteModelBank(path, model_folder)) {
                return false;
            }
        } else if (!WriteFile(path, empty.data(), empty.size())) {
            std::fprintf(stderr, "fsgen: cannot write %s\n", path.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace fsgen
