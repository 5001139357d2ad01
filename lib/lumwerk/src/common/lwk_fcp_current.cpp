// The local-file protocol: files through the platform's file calls, directories through the
// standard library, threaded operations on one worker thread each.
#include "common/lwk_file.h"

#include "common/lwk_heap.h"

#include "platform/os.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace {

// The path handed to the system: the scheme skipped, "\" turned into "/".
std::string SystemPath(const char* path) {
    return plat::HostPath(LwkFcpSkipScheme(path));
}

// Reads exactly size bytes; false on an error or a short file.
bool ReadAll(plat::FileHandle file, void* buffer, uint32_t size) {
    // Loops because one read call may return fewer bytes than asked. With size 10 and a first read
    // of 6, the next call asks for 4 bytes at out + 6. Size 0 succeeds without touching the file.
    auto* out = static_cast<char*>(buffer);
    uint32_t done = 0;
    while (done < size) {
        int64_t got = plat::FileRead(file, out + done, size - done);
        // A result of 0 means the file ended before size bytes were read, which counts as failure
        // just like a negative error result.
        if (got <= 0) {
            return false;
        }
        done += static_cast<uint32_t>(got);
    }
    return true;
}

bool WriteAll(plat::FileHandle file, const void* buffer, uint32_t size) {
    const auto* in = static_cast<const char*>(buffer);
    uint32_t done = 0;
    while (done < size) {
        int64_t put = plat::FileWrite(file, in + done, size - done);
        // A write that makes no progress counts as failure, so the loop cannot spin forever on a
        // result of 0.
        if (put <= 0) {
            return false;
        }
        done += static_cast<uint32_t>(put);
    }
    return true;
}

} // namespace

LwkFcpCurrent::LwkFcpCurrent(LwkFile* owner, const char* path, LwkFileCallback callback, uint32_t user_value)
    : LwkFcpBase(owner, path, callback, user_value), m_args{nullptr, nullptr, 0, 0, OP_READ, nullptr} {}

LwkFcpCurrent::~LwkFcpCurrent() {
    // The join has to happen here, before any member goes away: the worker uses this object, and
    // destroying a std::thread that is still joinable terminates the program.
    JoinWorker();
}

void LwkFcpCurrent::Update() {}

bool LwkFcpCurrent::WorkerRunning() const {
    // Both tests are needed. A finished worker stays joinable until someone joins it, so only the
    // owner's busy bit tells whether it is still working.
    return m_worker.joinable() && IsOwnerBusy();
}

void LwkFcpCurrent::JoinWorker() {
    // Joining a thread that was never started or was already joined throws, so the check makes
    // repeated calls harmless.
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

bool LwkFcpCurrent::Read(void* buffer, uint32_t offset, uint32_t size) {
    if (WorkerRunning()) {
        return false;
    }
    return ReadWith(LwkWorkHeap, buffer, offset, size);
}

bool LwkFcpCurrent::ReadWith(LwkHeap* heap, void* buffer, uint32_t offset, uint32_t size) {
    // The error bit is not cleared here or in any other state change of this protocol. LwkFile
    // refuses operations once it is set, so a retry after a failure needs a new LwkFile.
    SetOwnerState(LWK_FILE_BUSY, LWK_FILE_DONE);
    FreeLoaded();
    // Zeroed together with the buffer, so each failing exit below leaves size 0 and no loaded
    // bytes.
    m_loadedSize = 0;
    plat::FileHandle file = plat::FileOpen(LwkFcpSkipScheme(m_pszPath), plat::kGenericRead, plat::kOpenExisting);
    if (file == plat::kInvalidFile) {
        SetOwnerState(LWK_FILE_ERROR, LWK_FILE_BUSY);
        return false;
    }
    bool ok = true;
    if (size == 0) {
        int64_t length = plat::FileGetSize(file);
        // Sizes are 32 bits wide, so an empty file and one longer than UINT32_MAX bytes are both
        // refused instead of being cut to a wrong size.
        ok = length > 0 && length <= int64_t(UINT32_MAX);
        size = ok ? static_cast<uint32_t>(length) : 0;
    }
    // From here each step runs only if the ones before it succeeded. Size 0 takes the full length
    // without subtracting the offset: for a 100-byte file and offset 40, ReadAll wants 100 bytes,
    // finds 60 and fails.
    ok = ok && plat::FileSeek(file, offset);
    void* target = buffer;
    if (ok && target == nullptr) {
        ok = AllocLoaded(heap, size);
        target = m_pLoaded;
    }
    ok = ok && ReadAll(file, target, size);
    // Closed before the result is tested, so success and failure both release the handle.
    plat::FileClose(file);
    if (!ok) {
        FreeLoaded();
        SetOwnerState(LWK_FILE_ERROR, LWK_FILE_BUSY);
        return false;
    }
    m_loadedSize = size;
    // Comes after the loaded buffer and size are stored, because a polling thread may read them as
    // soon as busy clears. The callback follows, so it already sees the file as done.
    SetOwnerState(LWK_FILE_DONE, LWK_FILE_BUSY);
    if (m_callback != nullptr) {
        m_callback(m_userValue);
    }
    return true;
}

bool LwkFcpCurrent::Write(const void* buffer, uint32_t size) {
    if (WorkerRunning()) {
        return false;
    }
    return WriteNow(buffer, size);
}

bool LwkFcpCurrent::WriteNow(const void* buffer, uint32_t size) {
    SetOwnerState(LWK_FILE_BUSY, LWK_FILE_DONE);
    // A null buffer is accepted only with size 0, which leaves an empty file. This is tested
    // before the open, since kCreateAlways would already have discarded the old content.
    bool ok = buffer != nullptr || size == 0;
    plat::FileHandle file = plat::kInvalidFile;
    if (ok) {
        file = plat::FileOpen(LwkFcpSkipScheme(m_pszPath), plat::kGenericWrite, plat::kCreateAlways);
        ok = file != plat::kInvalidFile;
    }
    ok = ok && WriteAll(file, buffer, size);
    if (file != plat::kInvalidFile) {
        // The close result counts as part of the write. FileClose stands on the left of && so that
        // it runs even when the write has already failed.
        ok = plat::FileClose(file) && ok;
    }
    SetOwnerState(ok ? LWK_FILE_DONE : LWK_FILE_ERROR, LWK_FILE_BUSY);
    return ok;
}

uint32_t LwkFcpCurrent::GetSize() {
    if (WorkerRunning()) {
        return 0;
    }
    return SizeNow();
}

uint32_t LwkFcpCurrent::SizeNow() {
    SetOwnerState(LWK_FILE_BUSY, LWK_FILE_DONE);
    // The loaded buffer always matches the loaded size: a new size drops the old bytes.
    FreeLoaded();
    uint32_t size = 0;
    plat::FileHandle file = plat::FileOpen(LwkFcpSkipScheme(m_pszPath), plat::kGenericRead, plat::kOpenExisting);
    if (file != plat::kInvalidFile) {
        int64_t length = plat::FileGetSize(file);
        // An empty file, a failed length query and a length above UINT32_MAX all give 0.
        size = length > 0 && length <= int64_t(UINT32_MAX) ? static_cast<uint32_t>(length) : 0;
        plat::FileClose(file);
    }
    m_loadedSize = size;
    SetOwnerState(LWK_FILE_DONE, LWK_FILE_BUSY);
    return size;
}

bool LwkFcpCurrent::Start(Operation operation, void* buffer, uint32_t second, uint32_t third) {
    if (IsOwnerBusy()) {
        return false;
    }
    // A worker that has cleared busy is at most finishing its callback.
    JoinWorker();
    // Busy is set before the thread exists, so a caller that polls right after Start returns
    // cannot mistake the file for idle, and a second Start is refused.
    SetOwnerState(LWK_FILE_BUSY, LWK_FILE_DONE);
    // The heap is taken here, on the starting thread: the worker never reads the work heap slot.
    m_args = ThreadArgs{this, buffer, second, third, operation, LwkWorkHeap};
    try {
        // std::thread copies m_args, so the worker runs on its own copy of the arguments. The
        // buffer behind the pointer is not copied.
        m_worker = std::thread(&LwkFcpCurrent::WorkerMain, m_args);
    } catch (const std::system_error&) {
        // No worker will ever clear busy in this case, so it is cleared here; otherwise the file
        // would stay busy for good.
        SetOwnerState(LWK_FILE_ERROR, LWK_FILE_BUSY);
        return false;
    }
    return true;
}

void LwkFcpCurrent::WorkerMain(ThreadArgs args) {
    // Workers of different files do not exclude each other: the heap serialises itself and
    // every file has its own protocol.
    switch (args.operation) {
    case OP_READ:
        // The results of these calls are dropped: the caller learns the outcome from the owner's
        // flags and the loaded size.
        args.protocol->ReadWith(args.heap, args.buffer, args.second, args.third);
        break;
    case OP_WRITE:
        args.protocol->WriteNow(args.buffer, args.second);
        break;
    case OP_SIZE:
        args.protocol->SizeNow();
        break;
    }
}

bool LwkFcpCurrent::ReadAsync(void* buffer, uint32_t offset, uint32_t size) {
    // The meaning of the two numbers depends on the operation: a read passes offset and size, a
    // write passes its size as second and leaves third at 0.
    return Start(OP_READ, buffer, offset, size);
}

bool LwkFcpCurrent::WriteAsync(const void* buffer, uint32_t size) {
    // Constness is dropped only to fit the shared argument block. WorkerMain hands the pointer to
    // WriteNow, which takes it as const again.
    return Start(OP_WRITE, const_cast<void*>(buffer), size, 0);
}

bool LwkFcpCurrent::GetSizeAsync() {
    return Start(OP_SIZE, nullptr, 0, 0);
}

uint32_t LwkFcpCurrent::GetLoadedSize() {
    return IsOwnerBusy() ? 0 : m_loadedSize;
}

bool LwkFcpCurrent::MakeDirectory(const char* path) {
    if (path == nullptr || LwkFcpSkipScheme(path)[0] == '\0') {
        return false;
    }
    std::error_code error;
    // create_directory reports false without an error when the directory already exists, so that
    // case answers false too.
    bool made = std::filesystem::create_directory(SystemPath(path), error);
    return made && !error;
}

int LwkFcpCurrent::Command(uint32_t /*argument*/) {
    return 0;
}

bool LwkFcpCurrent::RemoveDirectory(const char* path) {
    if (path == nullptr || LwkFcpSkipScheme(path)[0] == '\0') {
        return false;
    }
    std::error_code error;
    const std::filesystem::path target(SystemPath(path));
    // symlink_status does not follow links, so a link to a directory is refused, as are plain
    // files and missing paths. The remove call below then fails if the directory still has
    // entries.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(target, error))) {
        return false;
    }
    return std::filesystem::remove(target, error) && !error;
}

bool LwkFcpCurrent::DeleteTree(const char* path) {
    if (path == nullptr) {
        return false;
    }
    std::string target = SystemPath(path);
    if (!target.empty() && target.back() == '/') {
        target.pop_back();
    }
    // Tested after the trailing slash is dropped, so a path that was only "/" is refused here and
    // never reaches remove_all.
    if (target.empty()) {
        return false;
    }
    std::error_code error;
    // remove_all returns the number of entries deleted, 0 for a missing path and the largest
    // uintmax_t value on error. An error can come after part of the tree is already gone.
    std::uintmax_t removed = std::filesystem::remove_all(target, error);
    return !error && removed != static_cast<std::uintmax_t>(-1) && removed > 0;
}
