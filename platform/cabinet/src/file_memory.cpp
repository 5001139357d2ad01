// File backend of the cabinet's memories: each memory is a file of its size in the state
// directory, synced at every write (see cabinet_memory.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "memory_common.h"

namespace plat {

namespace {

// One file of a fixed size, reopened when the state directory changes or the file is gone.
class SizedFile {
public:
    SizedFile(const char* name, uint64_t size) : m_name(name), m_size(size) {}
    ~SizedFile() { Close(); }
    // Each object owns its descriptor; a copy would close the same number twice, possibly hitting
    // a file opened since.
    SizedFile(const SizedFile&) = delete;
    SizedFile& operator=(const SizedFile&) = delete;

    // The open descriptor, or -1 when the file cannot be made or opened.
    int Get() {
        const std::string directory = StateDirectory();
        if (directory.empty()) {
            // Dropping the old descriptor keeps requests from still reaching the file of the
            // former directory.
            Close();
            return -1;
        }
        const std::string path = directory + "/" + m_name;
        if (m_fd >= 0 && path == m_path) {
            struct stat info;
            // A deleted file stays usable through its descriptor, but with a link count of 0 its
            // bytes would vanish at close, so it is reopened by name. A file cut short since the
            // last call also goes back through Open, which extends it again.
            if (::fstat(m_fd, &info) == 0 && info.st_nlink > 0 && uint64_t(info.st_size) >= m_size) {
                return m_fd;
            }
        }
        // Close also clears m_path, so after a failed Open the state is -1 with no path and the
        // next call tries again.
        Close();
        m_fd = Open(path, directory);
        if (m_fd >= 0) {
            m_path = path;
        }
        return m_fd;
    }

    void Close() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = -1;
        m_path.clear();
    }

private:
    int Open(const std::string& path, const std::string& directory) const {
        bool made = true;
        // O_EXCL tells whether this call created the file, which decides below if the directory
        // needs syncing.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) {
            made = false;
            fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        }
        if (fd < 0) {
            return -1;
        }
        struct stat info;
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            return -1;
        }
        // A 40-byte file for the 64-byte DS grows to 64, with bytes 40 to 63 reading as zero; a
        // longer file keeps its length.
        if (uint64_t(info.st_size) < m_size) {
            // Extending never changes bytes already there, so two processes doing it at
            // once agree.
            if (::ftruncate(fd, static_cast<off_t>(m_size)) != 0 || ::fsync(fd) != 0) {
                ::close(fd);
                return -1;
            }
        }
        if (made && !DirectorySync(directory.c_str())) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    std::string m_name;
    uint64_t m_size;
    std::string m_path;
    int m_fd = -1;
};

// Loops because pread may deliver fewer bytes than asked. End of file (0) before `size` bytes
// counts as failure, and `buffer` may then be partly filled.
bool ReadAt(int fd, uint64_t offset, uint8_t* buffer, uint32_t size) {
    uint32_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<uint32_t>(n);
    }
    return true;
}

// Success means written and synced. On failure the pieces already written stay in the file.
bool WriteAt(int fd, uint64_t offset, const uint8_t* data, uint32_t size) {
    uint32_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<uint32_t>(n);
    }
    return ::fdatasync(fd) == 0;
}

class FileMemory : public CabinetDeviceModel {
public:
    // Constructing opens nothing; a file is made only when Run first calls Get on it.
    explicit FileMemory(CabinetMemoryKind memory)
        : m_memory(memory),
          m_file(memory_detail::FileName(memory), CabinetMemorySize(memory)),
          m_config(memory_detail::ConfigFileName(), kCabinetEepromConfigSize) {}

    // A refused request is answered by the return value alone and never completed. Any other
    // outcome, errors included, goes through CabinetRequestComplete once while the call itself
    // returns kErrorSuccess.
    long Start(CabinetRequest* request, const CabinetRequestInfo& info) override {
        memory_detail::Operation operation;
        bool refuse = false;
        long error = memory_detail::Decode(m_memory, info, &operation, &refuse);
        if (refuse) {
            return error;
        }
        if (error == kErrorSuccess) {
            // One request at a time: each finishes (its bytes synced) before the next starts.
            std::lock_guard<std::mutex> lock(m_mutex);
            error = Run(operation);
        }
        CabinetRequestComplete(request, error, error == kErrorSuccess ? operation.transferred : 0);
        return kErrorSuccess;
    }

private:
    // Call with m_mutex held: it also guards the descriptors and paths inside m_file and m_config,
    // which have no lock of their own.
    long Run(const memory_detail::Operation& operation) {
        using memory_detail::Op;
        switch (operation.op) {
        case Op::kNone:
            return kErrorSuccess;
        case Op::kGeometry: {
            const CabinetDiskGeometry geometry = CabinetMemoryGeometry(m_memory);
            // Copied bytewise because the output is a plain byte buffer with no promised
            // alignment. No file is touched, so geometry is answered even when the file cannot be
            // opened.
            std::memcpy(operation.output, &geometry, sizeof geometry);
            return kErrorSuccess;
        }
        case Op::kRead:
        case Op::kWrite:
        case Op::kConfigRead:
        case Op::kConfigWrite:
            break;
        }
        const bool config = operation.op == Op::kConfigRead || operation.op == Op::kConfigWrite;
        const int fd = config ? m_config.Get() : m_file.Get();
        if (fd < 0) {
            return kErrorNotReady;
        }
        const bool read = operation.op == Op::kRead || operation.op == Op::kConfigRead;
        const bool ok = read ? ReadAt(fd, operation.offset, operation.output, operation.size)
                             : WriteAt(fd, operation.offset, operation.input, operation.size);
        return ok ? kErrorSuccess : kErrorIoDevice;
    }

    CabinetMemoryKind m_memory;
    std::mutex m_mutex;
    SizedFile m_file;
    SizedFile m_config;
};

}  // namespace

std::shared_ptr<CabinetDeviceModel> CabinetMakeFileMemory(CabinetMemoryKind memory) {
    // Each model has its own mutex and descriptors, so two models of one memory do not take turns
    // with each other.
    return std::make_shared<FileMemory>(memory);
}

}  // namespace plat
