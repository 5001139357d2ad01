// File kit backend over the files of platform/os.
#include "platform/file_kit.h"

#include "platform/os.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace plat {

// One slot of the handle table, open on a whole file or on a member of an archive. The pending
// fields describe a read that adxf_ReadNw32 accepted and adxf_RunServer has yet to carry out.
struct AdxfFile {
    bool used;
    FileHandle host;
    uint64_t base;    // where the file starts in the host file
    uint64_t bytes;   // exact size
    int32_t sectors;  // size in whole sectors
    int32_t position; // in sectors
    int status;
    // The caller's memory; it must stay valid until the status leaves kAdxfStatReading or the
    // handle is closed.
    void* pending_buffer;
    int32_t pending_sectors;
};

namespace {

// The entries are usable only while status is kAdxfStatReadEnd. A partition that was never loaded
// has the error status.
struct Partition {
    int status = kAdxfStatError;
    std::string path;
    std::vector<AfsEntry> entries;
};

// All state of the kit. Nothing here takes a lock, so calls must not overlap between threads.
struct Kit {
    bool set_up = false;
    bool started = false;
    std::string text;
    int32_t word = 0;
    int framework = 1;
    int32_t server_setting = 0;
    int32_t start_mode = 0;
    AdxfErrorCallback error_callback = nullptr;
    void* error_argument = nullptr;
    AdxfFile handles[kAdxfMaxHandles] = {};
    Partition partitions[kAdxfMaxPartitions];
    bool rofs = false;
};

Kit g_kit;

// Formats a message for the error callback, or drops it when none is set. Text beyond 511
// characters is cut, and the buffer is gone after the call, so a callback that keeps the message
// must copy it.
__attribute__((format(printf, 1, 2))) void Report(const char* format, ...) {
    if (!g_kit.error_callback) {
        return;
    }
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_kit.error_callback(g_kit.error_argument, text);
}

bool ValidPartition(int32_t id) {
    return id >= 0 && id < kAdxfMaxPartitions;
}

// Takes the first free slot, or returns null when all are in use. On success the slot owns `host`
// and adxf_CloseHandle closes it; on null the caller still has to.
AdxfFile* NewHandle(FileHandle host, uint64_t base, uint64_t bytes) {
    for (AdxfFile& f : g_kit.handles) {
        if (!f.used) {
            f = AdxfFile{};
            f.used = true;
            f.host = host;
            f.base = base;
            f.bytes = bytes;
            // Rounds up: one byte more than a sector counts as 2 sectors, an empty file as 0.
            f.sectors = int32_t((bytes + kAdxfSectorSize - 1) / kAdxfSectorSize);
            f.status = kAdxfStatIdle;
            return &f;
        }
    }
    return nullptr;
}

// Handles point into a fixed table, so a closed one can still be tested. A pointer kept after
// closing will refer to whichever file takes the slot next.
bool Live(const AdxfFile* f) {
    return f && f->used;
}

// Reads `size` bytes at `offset` of the host file; false when the file ends first or fails.
bool ReadExactly(FileHandle host, uint64_t offset, void* buffer, size_t size) {
    if (!FileSeek(host, int64_t(offset))) {
        return false;
    }
    unsigned char* out = static_cast<unsigned char*>(buffer);
    // A read may deliver less than asked, so the loop goes on from where it stopped.
    while (size > 0) {
        int64_t n = FileRead(host, out, size);
        if (n <= 0) {
            return false;
        }
        out += n;
        size -= size_t(n);
    }
    return true;
}

// Reads the archive's header to learn the size of its index, then the index itself into the
// entries. The archive is closed again afterwards; adxf_OpenInPartition opens it anew for each
// file. The status always leaves kAdxfStatReading, so the server does not retry.
void LoadPartition(Partition& partition) {
    partition.entries.clear();
    FileHandle host = FileOpen(partition.path.c_str(), kGenericRead, kOpenExisting);
    if (host == kInvalidFile) {
        Report("cannot open archive %s", partition.path.c_str());
        partition.status = kAdxfStatError;
        return;
    }
    int64_t archive_size = FileGetSize(host);
    unsigned char header[kAfsHeaderSize] = {};
    size_t index_size = 0;
    if (archive_size >= int64_t(kAfsHeaderSize) && ReadExactly(host, 0, header, sizeof header)) {
        index_size = AfsIndexSize(header, sizeof header);
    }
    std::vector<unsigned char> index(index_size);
    // Kept as the reason when a check fails before AfsReadIndex can give a better one.
    std::string error = "not an archive";
    // The index_size test must come first: a negative archive size would become huge in the cast,
    // but it has left index_size at 0.
    bool ok = index_size > 0 && uint64_t(archive_size) >= index_size &&
              ReadExactly(host, 0, index.data(), index.size()) &&
              AfsReadIndex(index.data(), index.size(), uint64_t(archive_size), &partition.entries, &error);
    FileClose(host);
    if (!ok) {
        Report("archive %s is not readable: %s", partition.path.c_str(), error.c_str());
        partition.status = kAdxfStatError;
        return;
    }
    partition.status = kAdxfStatReadEnd;
}

void CarryOutRead(AdxfFile& f) {
    size_t want = size_t(f.pending_sectors) * kAdxfSectorSize;
    // adxf_ReadNw32 has already moved the position past this read, so the start lies
    // pending_sectors before it.
    uint64_t from = uint64_t(f.position - f.pending_sectors) * kAdxfSectorSize;
    uint64_t data = from < f.bytes ? f.bytes - from : 0;
    // Reading 3 sectors of a file 2.5 sectors long takes 2.5 from the host and fills the rest with
    // zeros. In an archive this also keeps bytes of the next member out of the buffer.
    size_t take = data < want ? size_t(data) : want;
    unsigned char* out = static_cast<unsigned char*>(f.pending_buffer);
    if (take > 0 && !ReadExactly(f.host, f.base + from, out, take)) {
        f.status = kAdxfStatError;
        f.pending_buffer = nullptr;
        Report("read error at sector %d", int(from / kAdxfSectorSize));
        return;
    }
    std::memset(out + take, 0, want - take);
    f.pending_buffer = nullptr;
    f.status = kAdxfStatReadEnd;
}

} // namespace

// ---- set-up and shutdown ------------------------------------------------------------------

void adxf_Setup(const AdxfSetupRecord* record, int framework) {
    // Closes handles and unloads partitions of an earlier session. It also clears `started`, so
    // adxf_Start must follow every set-up.
    adxf_Shutdown();
    g_kit.set_up = true;
    g_kit.text = record && record->text ? record->text : "";
    g_kit.word = record ? record->word : 0;
    g_kit.framework = framework;
}

// Forgets all partitions. Handles already open on an archive go on working, since each has its own
// host file.
void adxf_Initialize() {
    for (Partition& p : g_kit.partitions) {
        p = Partition{};
    }
}

void adxf_SetServerSetting(int32_t setting) {
    g_kit.server_setting = setting;
}
int32_t adxf_GetServerSetting() {
    return g_kit.server_setting;
}

void adxf_SetErrorCallback(AdxfErrorCallback callback, void* argument) {
    g_kit.error_callback = callback;
    g_kit.error_argument = argument;
}

void adxf_Start(int32_t mode) {
    g_kit.start_mode = mode;
    // Without a set-up before it, a start has no effect and the open calls keep returning null.
    g_kit.started = g_kit.set_up;
}

// Leaves the error callback and the server setting in place for the next session.
void adxf_Shutdown() {
    for (AdxfFile& f : g_kit.handles) {
        adxf_CloseHandle(f.used ? &f : nullptr);
    }
    for (Partition& p : g_kit.partitions) {
        p = Partition{};
    }
    g_kit.set_up = false;
    g_kit.started = false;
    g_kit.rofs = false;
}

bool adxf_IsStarted() {
    return g_kit.started;
}

int adxf_RofsStart(int32_t, int32_t, int32_t, void*) {
    g_kit.rofs = true;
    return 1;
}

void adxf_RofsFinish() {
    g_kit.rofs = false;
}

// ---- files --------------------------------------------------------------------------------

AdxfFile* adxf_OpenByPath(const char* path, int32_t) {
    if (!g_kit.started || !path) {
        return nullptr;
    }
    FileHandle host = FileOpen(path, kGenericRead, kOpenExisting);
    if (host == kInvalidFile) {
        Report("cannot open %s", path);
        return nullptr;
    }
    int64_t bytes = FileGetSize(host);
    AdxfFile* f = bytes >= 0 ? NewHandle(host, 0, uint64_t(bytes)) : nullptr;
    // Both failures end here, and the host file must be closed since no slot took it over.
    if (!f) {
        FileClose(host);
        if (bytes >= 0) {
            Report("no free handle for %s", path);
        } else {
            Report("cannot read the size of %s", path);
        }
    }
    return f;
}

AdxfFile* adxf_OpenInPartition(int32_t partition_id, int32_t file_id) {
    if (!g_kit.started) {
        return nullptr;
    }
    // The id is checked before it is used as an index.
    if (!ValidPartition(partition_id) || g_kit.partitions[partition_id].status != kAdxfStatReadEnd) {
        Report("partition %d is not loaded", int(partition_id));
        return nullptr;
    }
    Partition& p = g_kit.partitions[partition_id];
    if (file_id < 0 || size_t(file_id) >= p.entries.size()) {
        Report("partition %d has no file %d", int(partition_id), int(file_id));
        return nullptr;
    }
    FileHandle host = FileOpen(p.path.c_str(), kGenericRead, kOpenExisting);
    if (host == kInvalidFile) {
        Report("cannot open archive %s", p.path.c_str());
        return nullptr;
    }
    const AfsEntry& e = p.entries[size_t(file_id)];
    // Offset and size limit the handle to its member, so sector 0 is the start of that file and
    // not of the archive.
    AdxfFile* f = NewHandle(host, e.offset, e.size);
    if (!f) {
        FileClose(host);
        Report("no free handle for partition %d", int(partition_id));
    }
    return f;
}

// Also 1 while a read is pending; just a dead handle or a failed read gives 0.
int adxf_HandleReady(AdxfFile* file) {
    return Live(file) && file->status != kAdxfStatError ? 1 : 0;
}

// A pending read is dropped with the slot, so the server no longer writes to its buffer and the
// caller may free it.
void adxf_CloseHandle(AdxfFile* file) {
    if (!Live(file)) {
        return;
    }
    FileClose(file->host);
    *file = AdxfFile{};
}

// Queues a read without doing it; adxf_RunServer fills the buffer later. Returns the sectors
// accepted, fewer near the end of the file, or -1 when refused. At the end it accepts 0 and still
// passes through kAdxfStatReading.
int32_t adxf_ReadNw32(AdxfFile* file, int32_t sectors, void* buffer) {
    if (!Live(file) || file->status == kAdxfStatReading || sectors < 0 || !buffer) {
        return -1;
    }
    // With 10 sectors and the position at 8, a request for 4 becomes 2 and the position moves to
    // 10.
    int32_t left = file->sectors - file->position;
    int32_t n = sectors < left ? sectors : left;
    file->pending_buffer = buffer;
    file->pending_sectors = n;
    file->position += n;
    file->status = kAdxfStatReading;
    return n;
}

int adxf_GetStat(AdxfFile* file) {
    return Live(file) ? file->status : kAdxfStatError;
}

// Refused during a pending read, because CarryOutRead works out its start from the position.
int32_t adxf_Seek(AdxfFile* file, int32_t sector, int32_t origin) {
    if (!Live(file) || file->status == kAdxfStatReading) {
        return -1;
    }
    int64_t from;
    switch (origin) {
    case 0:
        from = 0;
        break;
    case 1:
        from = file->position;
        break;
    case 2:
        from = file->sectors;
        break;
    default:
        return -1;
    }
    // 64 bits keep the sum from overflowing. A target equal to the size is allowed and means the
    // end of the file.
    int64_t target = from + sector;
    if (target < 0 || target > file->sectors) {
        return -1;
    }
    file->position = int32_t(target);
    return file->position;
}

int32_t adxf_GetFsizeSct(AdxfFile* file) {
    return Live(file) ? file->sectors : -1;
}

int64_t adxf_GetFsizeByte64(AdxfFile* file) {
    return Live(file) ? int64_t(file->bytes) : -1;
}

// ---- partitions ---------------------------------------------------------------------------

int adxf_StartPartitionLoad(int32_t partition_id, const char* path, const void*, void* work) {
    if (!ValidPartition(partition_id)) {
        return 0;
    }
    // Like a read, a load is just queued here; adxf_RunServer does it.
    Partition& p = g_kit.partitions[partition_id];
    p.entries.clear();
    // `work` must not be null, though the index is kept in the partition's own vector.
    if (!g_kit.started || !path || !work) {
        p.status = kAdxfStatError;
        return 0;
    }
    p.path = path;
    p.status = kAdxfStatReading;
    return 1;
}

int adxf_PartitionStatus(int32_t partition_id) {
    return ValidPartition(partition_id) ? g_kit.partitions[partition_id].status : kAdxfStatError;
}

int32_t adxf_PartitionFileCount(int32_t partition_id) {
    // -1 tells a partition that is not loaded from one with no files.
    if (adxf_PartitionStatus(partition_id) != kAdxfStatReadEnd) {
        return -1;
    }
    return int32_t(g_kit.partitions[partition_id].entries.size());
}

// ---- server -------------------------------------------------------------------------------

void adxf_RunServer() {
    // Carries out everything queued, blocking until the host reads are done. Partitions come
    // first, then file reads.
    for (Partition& p : g_kit.partitions) {
        if (p.status == kAdxfStatReading) {
            LoadPartition(p);
        }
    }
    for (AdxfFile& f : g_kit.handles) {
        if (f.used && f.status == kAdxfStatReading) {
            CarryOutRead(f);
        }
    }
}

void adxf_WaitFrame() {
    constexpr uint64_t kFrame = 1000000000ull / 60;
    uint64_t now = 0;
    QueryPerformanceCounter(&now);
    // Time to the next multiple of a 60th of a second, rounded up to whole milliseconds, with the
    // counter taken as nanoseconds. At 10,000,000 into a frame, 6,666,666 are left, which gives 7
    // ms.
    uint64_t left_ms = (kFrame - now % kFrame + 999999) / 1000000;
    Sleep(uint32_t(left_ms < 1 ? 1 : left_ms > 17 ? 17 : left_ms));
}

} // namespace plat
