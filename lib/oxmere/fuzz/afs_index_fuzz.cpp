// Feeds arbitrary bytes to the archive index reader as an archive image and checks what an
// accepted index promises: one entry per file of the header's count, every file on a sector
// boundary, after the index and the file before it, inside the archive; a larger archive accepts
// what a smaller one did; the writer rebuilds the same files. The same image is then loaded as a
// partition of the file kit, which must agree with the reader and read each file's bytes back.
#include "platform/afs_archive.h"
#include "platform/file_kit.h"
#include "platform/os.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

uint64_t RoundUp(uint64_t value) {
    return (value + plat::kAfsSectorSize - 1) / plat::kAfsSectorSize * plat::kAfsSectorSize;
}

const std::string& ImagePath() {
    static const std::string path = [] {
        const char* base = std::getenv("TMPDIR");
        return std::string(base && *base ? base : "/tmp") + "/afs_index_fuzz." + std::to_string(getpid()) +
               ".afs";
    }();
    static const bool cleanup = std::atexit([] { unlink(path.c_str()); }) == 0;
    Require(cleanup);
    return path;
}

void CheckKit(const uint8_t* data, size_t size, const std::vector<plat::AfsEntry>& entries, bool accepted) {
    static bool started = [] {
        plat::adxf_Setup(nullptr, 1);
        plat::adxf_Initialize();
        plat::adxf_Start(-1);
        return true;
    }();
    Require(started);
    plat::FileHandle out = plat::FileOpen(ImagePath().c_str(), plat::kGenericWrite, plat::kCreateAlways);
    Require(out != plat::kInvalidFile);
    Require(plat::FileWrite(out, data, size) == int64_t(size) || size == 0);
    plat::FileClose(out);

    char work[4];
    Require(plat::adxf_StartPartitionLoad(0, ImagePath().c_str(), nullptr, work) == 1);
    plat::adxf_RunServer();
    if (!accepted) {
        Require(plat::adxf_PartitionStatus(0) == plat::kAdxfStatError);
        return;
    }
    Require(plat::adxf_PartitionStatus(0) == plat::kAdxfStatReadEnd);
    Require(plat::adxf_PartitionFileCount(0) == int32_t(entries.size()));
    static std::vector<uint8_t> buffer;
    for (size_t i = 0; i < entries.size() && i < 4; ++i) {
        plat::AdxfFile* file = plat::adxf_OpenInPartition(0, int32_t(i));
        Require(file != nullptr);
        int32_t sectors = plat::adxf_GetFsizeSct(file);
        Require(uint64_t(sectors) * plat::kAfsSectorSize == RoundUp(entries[i].size));
        Require(plat::adxf_GetFsizeByte64(file) == int64_t(entries[i].size));
        if (sectors == 0) {
            plat::adxf_CloseHandle(file);
            continue;
        }
        buffer.assign(size_t(sectors) * plat::kAfsSectorSize, 0xA5);
        Require(plat::adxf_ReadNw32(file, sectors, buffer.data()) == sectors);
        plat::adxf_RunServer();
        Require(plat::adxf_GetStat(file) == plat::kAdxfStatReadEnd);
        Require(std::memcmp(buffer.data(), data + entries[i].offset, entries[i].size) == 0);
        for (size_t b = entries[i].size; b < buffer.size(); ++b) {
            Require(buffer[b] == 0);
        }
        plat::adxf_CloseHandle(file);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t input_size) {
    // The input is the start of the archive; its last two bytes say how many zeros follow, so
    // that small inputs reach files on later sectors.
    size_t pad = input_size >= 2 ? size_t(input[input_size - 2]) | size_t(input[input_size - 1]) << 8 : 0;
    std::vector<uint8_t> archive(input, input + input_size);
    archive.resize(input_size + pad, 0);
    const uint8_t* data = archive.data();
    const size_t size = archive.size();

    std::vector<plat::AfsEntry> entries;
    std::string error;
    const bool accepted = plat::AfsReadIndex(data, size, size, &entries, &error);
    // The reader needs only the index: the input alone gives the same answer when it holds it.
    if (plat::AfsIndexSize(input, input_size) > 0 && plat::AfsIndexSize(input, input_size) <= input_size) {
        std::vector<plat::AfsEntry> from_input;
        Require(plat::AfsReadIndex(input, input_size, size, &from_input, nullptr) == accepted);
        Require(from_input.size() == entries.size());
    }
    if (!accepted) {
        Require(entries.empty());
        Require(!error.empty());
        CheckKit(data, size, entries, false);
        return 0;
    }

    const size_t index_size = plat::AfsIndexSize(data, size);
    Require(index_size >= plat::kAfsHeaderSize && index_size <= size);
    Require(index_size == plat::kAfsHeaderSize + entries.size() * 8);
    uint64_t free_from = RoundUp(index_size);
    for (const plat::AfsEntry& e : entries) {
        Require(e.offset % plat::kAfsSectorSize == 0);
        Require(e.offset >= free_from);
        Require(uint64_t(e.offset) + e.size <= size);
        free_from = uint64_t(e.offset) + e.size;
    }

    // A longer archive accepts the same index.
    std::vector<plat::AfsEntry> again;
    Require(plat::AfsReadIndex(data, size, uint64_t(size) + 4096, &again, nullptr));
    Require(again.size() == entries.size());

    // The writer rebuilds the same files, and its image reads back.
    std::vector<plat::AfsMember> members;
    for (const plat::AfsEntry& e : entries) {
        members.push_back({data + e.offset, e.size});
    }
    std::vector<uint8_t> image;
    Require(plat::AfsBuild(members.data(), members.size(), &image));
    Require(image.size() % plat::kAfsSectorSize == 0);
    Require(plat::AfsReadIndex(image.data(), image.size(), image.size(), &again, &error));
    Require(again.size() == entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        Require(again[i].size == entries[i].size);
        Require(std::memcmp(image.data() + again[i].offset, data + entries[i].offset, entries[i].size) == 0);
    }

    CheckKit(data, size, entries, true);
    return 0;
}
