/*
 * Provides locked opens, positioned transfers, file sizes and segment checksums on plain file
 * descriptors. OpenLocked yields a descriptor whose lock lasts until it is closed, and the other
 * functions work on that descriptor without moving its file position. The transfer functions
 * report end of file as a short count with a true result, so callers must compare the count, as
 * SegmentCrc does.
 */
#include "kcs_image_io.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "kclib/kc_crc.h"
#include "kclib/kcs_image.h"

namespace kcsio {

int OpenLocked(const std::string& path, Open how, bool exclusive, int* fd) {
    int flags = O_CLOEXEC;
    bool writing = true;
    switch (how) {
    case Open::kReadExisting:
        flags |= O_RDONLY;
        writing = false;
        break;
    case Open::kWriteExisting:
        flags |= O_RDWR | O_DSYNC;
        break;
    case Open::kCreateNew:
        flags |= O_RDWR | O_DSYNC | O_CREAT | O_EXCL;
        break;
    case Open::kCreateAlways:
        // O_TRUNC is left out because it would empty a file that another holder has locked.
        flags |= O_RDWR | O_DSYNC | O_CREAT;
        break;
    case Open::kOpenAlways:
        flags |= O_RDWR | O_DSYNC | O_CREAT;
        break;
    }
    const int handle = open(path.c_str(), flags, 0600);
    if (handle < 0)
        return -errno;
    struct stat info {};
    // Directories, devices and other non-regular files are turned away with one code.
    if (fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(handle);
        return -EISDIR;
    }
    // The lock belongs to this open file, so a second open in the same process conflicts with it
    // too.
    if (flock(handle, ((writing || exclusive) ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        const int error = errno;
        close(handle);
        // O_EXCL means this call made the file, so it is removed again.
        if (how == Open::kCreateNew)
            unlink(path.c_str());
        return error == EWOULDBLOCK ? 1 : -error;
    }
    // A truncating open truncates only once the lock is had.
    if (how == Open::kCreateAlways && ftruncate(handle, 0) != 0) {
        // Saved first, since close can change errno.
        const int error = errno;
        close(handle);
        return -error;
    }
    *fd = handle;
    return 0;
}

bool ReadAt(int fd, uint64_t offset, void* buffer, size_t length, size_t* done) {
    size_t total = 0;
    while (total < length) {
        const ssize_t got = pread(fd, static_cast<uint8_t*>(buffer) + total, length - total, off_t(offset + total));
        // An interrupted call is repeated from the bytes already moved.
        if (got < 0) {
            if (errno == EINTR)
                continue;
            *done = total;
            return false;
        }
        if (got == 0)
            break;
        total += static_cast<size_t>(got);
    }
    *done = total;
    return true;
}

bool WriteAt(int fd, uint64_t offset, const void* buffer, size_t length, size_t* done) {
    size_t total = 0;
    while (total < length) {
        const ssize_t put =
            pwrite(fd, static_cast<const uint8_t*>(buffer) + total, length - total, off_t(offset + total));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            *done = total;
            return false;
        }
        if (put == 0)
            break;
        total += static_cast<size_t>(put);
    }
    *done = total;
    return true;
}

int64_t FileSize(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0)
        return -1;
    return info.st_size;
}

uint32_t Crc32(const void* data, size_t length, uint32_t initial) {
    static uint32_t table[256];
    static std::once_flag once;
    // The table is built once, even when several threads arrive together.
    std::call_once(once, [] { kcCrc32MakeTable(table); });
    uint32_t crc = initial;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        // kcCrc32Calc takes a signed 32-bit length, so 3 GiB is fed as three runs of 1 GiB, each
        // continuing from the previous value.
        const int32_t piece = length > 0x40000000u ? 0x40000000 : int32_t(length);
        crc = kcCrc32Calc(table, piece, p, crc);
        p += piece;
        length -= size_t(piece);
    }
    return crc;
}

int32_t SegmentCrc(int fd, uint64_t offset, uint64_t segment_size, bool first_segment, uint32_t* crc) {
    uint8_t buffer[4096];
    uint32_t value = 0;
    uint64_t at = 0;
    while (at < segment_size) {
        uint64_t piece = segment_size - at < sizeof buffer ? segment_size - at : sizeof buffer;
        // Segment 0 holds its own checksum and the signature, neither of which can be part of the
        // sum. A read that would cross the end of the boot ID is cut there; the next round jumps
        // to 10752 + 4 = 10756 and continues normally.
        if (first_segment && at < KCS_IMAGE_TABLE_OFFSET + 4 && at + piece > KCS_IMAGE_BOOT_ID_SIZE) {
            // Feed up to the signature block, then jump past segment 0's own table slot.
            if (at < KCS_IMAGE_BOOT_ID_SIZE) {
                piece = KCS_IMAGE_BOOT_ID_SIZE - at;
            } else {
                at = KCS_IMAGE_TABLE_OFFSET + 4;
                continue;
            }
        }
        size_t got = 0;
        // The caller's crc is left unset when the segment is cut short.
        if (!ReadAt(fd, offset + at, buffer, size_t(piece), &got) || got != piece)
            return -9;
        value = Crc32(buffer, got, value);
        at += piece;
    }
    *crc = value;
    return 0;
}

} // namespace kcsio
