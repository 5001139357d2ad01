/*
 * Reads, writes and checks image files made of equal segments, held either whole or as a piece
 * whose file name gives its segment range. Opening parses the name, takes the lock and, where
 * segment 0 is present, loads the boot ID block, whose segment size then scales later offsets.
 * Checksums are compared with a table in segment 0, and a keyed digest starting at that table is
 * compared with the signature block. Callers can go through function tables, of which the DVD one
 * refuses writes and checksum checks. A KcsImageFile must be zeroed before its first open.
 */
#include <errno.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "kclib/kc_debug.h"
#include "kclib/kcs_aes.h"
#include "kclib/kcs_image.h"
#include "kcs_image_io.h"
#include "kclib/kcs_path_map.h"
#include "platform/crypto.h"

namespace {

// Largest single transfer; a longer run is split, so 600000 bytes go as 262144, 262144 and 75712.
constexpr uint64_t kTransferPiece = 262144;

// The size field is compared before the path is looked at, so a caller built with another struct
// layout is refused first.
bool ArgsOk(const KcsImageFile* file, uint32_t mode, const KcsImageOpenArgs* args) {
    if (file == nullptr || args == nullptr || args->size != sizeof(KcsImageOpenArgs) || mode > 3 || args->path[0] == 0)
        return false;
    // Both modes can end with a file that has no boot ID to take the segment size from, so the
    // caller must supply it. The other modes accept 0.
    if ((mode == KCS_IMAGE_OPEN_CREATE || mode == KCS_IMAGE_OPEN_ALWAYS) && args->segmentSize == 0)
        return false;
    return true;
}

// True for a whole image and for a piece that begins at segment 0, the files that contain the boot
// ID, signature block and checksum table.
bool StartsImage(const KcsImageFile* file) {
    return file->piece == 0 || file->firstSegment == 0;
}

// The file offset of a segment of this file, or false when it lies outside a piece.
bool SegmentOffset(const KcsImageFile* file, uint64_t segment, uint64_t* offset) {
    if (file->piece) {
        if (segment < file->firstSegment || segment > file->lastSegment)
            return false;
        // Segment numbers count from the start of the image, but a piece's file begins at its own
        // first segment. In a piece of segments 4 to 7 with 4096-byte segments, segment 6 lies at
        // (6 - 4) * 4096 = 8192.
        segment -= file->firstSegment;
    }
    // Dividing first detects a product that would not fit in 64 bits.
    if (file->segmentSize != 0 && segment > UINT64_MAX / file->segmentSize)
        return false;
    *offset = segment * file->segmentSize;
    return true;
}

// A failure before the memset leaves *file untouched; a later one leaves it with handle -1 and
// open 0, ready for another open.
int32_t OpenImpl(KcsImageFile* file, uint32_t mode, const KcsImageOpenArgs* args) {
    // The extra zeroed unit terminates the path even when the caller filled the whole array.
    char16_t path[KCS_IMAGE_PATH_LENGTH + 1] = {};
    std::memcpy(path, args->path, sizeof args->path);
    std::string host;
    if (!kcsPathMapToHost(path, &host))
        return -1;
    // This early test gives -5 or -7 before the name is parsed. The same codes are mapped again
    // after the real open, because the file can appear or vanish in between.
    const bool exists = access(host.c_str(), F_OK) == 0;
    if (!exists && (mode == KCS_IMAGE_OPEN_READ_WRITE || mode == KCS_IMAGE_OPEN_READ))
        return -5;
    if (exists && mode == KCS_IMAGE_OPEN_CREATE)
        return -7;
    KcsImageNameInfo info;
    const int32_t parsed = kcsImageParseFilename(path, &info);
    if (parsed != 0) {
        KCY_REPORT(kcsImageReportLevel, L"Error: parse file name. Code:%d\n", parsed);
        return parsed;
    }
    std::memset(file, 0, sizeof *file);
    file->handle = -1;
    file->mode = mode;
    file->piece = info.piece;
    if (info.piece) {
        file->firstSegment = info.firstSegment;
        // Refuses a range whose last segment number would wrap: first segment UINT64_MAX - 1 with
        // a count of 3 gives 2 > 1, hence -6.
        if (info.segmentCount - 1 > UINT64_MAX - info.firstSegment)
            return -6;
        file->lastSegment = info.firstSegment + info.segmentCount - 1;
    }
    kcsio::Open how = kcsio::Open::kWriteExisting;
    if (mode == KCS_IMAGE_OPEN_CREATE)
        how = kcsio::Open::kCreateNew;
    else if (mode == KCS_IMAGE_OPEN_READ)
        how = kcsio::Open::kReadExisting;
    else if (mode == KCS_IMAGE_OPEN_ALWAYS)
        how = kcsio::Open::kOpenAlways;
    int fd = -1;
    const int opened = kcsio::OpenLocked(host, how, false, &fd);
    // The lock is held elsewhere. This stays a positive code so that callers can tell a busy file
    // from a broken one.
    if (opened == 1)
        return 1;
    if (opened != 0)
        return opened == -EEXIST ? -7 : opened == -ENOENT ? -5 : -1;
    // Both fields must be set before the boot ID is read, since kcsImageFileGetBootIdImpl refuses
    // a file that is not open and reads through its handle.
    file->handle = fd;
    file->open = 1;
    // There is no block to read in a later piece or a new file, so the size comes from the
    // arguments. A later piece opened with size 0 opens, but reads from it return -5.
    if (!StartsImage(file) || mode == KCS_IMAGE_OPEN_CREATE) {
        file->segmentSize = args->segmentSize;
        return 0;
    }
    const int32_t got = kcsImageFileGetBootIdImpl(file);
    if (got == 0) {
        // The size recorded in the image replaces whatever the caller passed.
        file->segmentSize = kcsImageGetU64(file->bootId, kcs_boot_id::kSegmentSize);
        return 0;
    }
    // A file this mode has just created is empty, so its block read comes back short with -11 and
    // takes this path as well.
    if (mode == KCS_IMAGE_OPEN_ALWAYS && (got == -11 || got == -1)) {
        // The file holds no usable block: it starts again empty, held by us alone.
        if (ftruncate(fd, 0) != 0) {
            close(fd);
            std::memset(file, 0, sizeof *file);
            file->handle = -1;
            return -1;
        }
        // The failed attempt may have left deciphered bytes here.
        std::memset(file->bootId, 0, sizeof file->bootId);
        file->segmentSize = args->segmentSize;
        return 0;
    }
    // The caller gets -11 whichever code the block read gave, and closing the handle gives up the
    // lock.
    close(fd);
    std::memset(file, 0, sizeof *file);
    file->handle = -1;
    KCY_REPORT(kcsImageReportLevel, L"Error: Get Boot ID.\n");
    return -11;
}

} // namespace

// Deciphers the block at offset 0 straight into file->bootId and checks it there. After a failure
// the field may hold unusable bytes, which is why OpenImpl clears it.
int32_t kcsImageFileGetBootIdImpl(KcsImageFile* file) {
    if (file == nullptr) {
        KCY_REPORT(kcsImageReportLevel, L"Error: Invalid param.\n");
        return -3;
    }
    if (!file->open) {
        KCY_REPORT(kcsImageReportLevel, L"Error: No Init.\n");
        return -4;
    }
    // One buffer per thread keeps the block off the stack while threads cannot overwrite each
    // other's.
    static thread_local uint8_t enciphered[KCS_IMAGE_BOOT_ID_SIZE];
    size_t done = 0;
    if (!kcsio::ReadAt(file->handle, 0, enciphered, sizeof enciphered, &done)) {
        KCY_REPORT(kcsImageReportLevel, L"Error: ReadFile. Code:%d\n", errno);
        return -1;
    }
    // ReadAt treats end of file as success with fewer bytes, so a short or empty file is
    // recognised here.
    if (done != sizeof enciphered)
        return -11;
    const int32_t result = kcsImageGetBootId(enciphered, sizeof enciphered, file->bootId);
    if (result != 0) {
        KCY_REPORT(kcsImageReportLevel, L"Error: kcsImageGetBootId error. Code:%d\n", result);
        return result;
    }
    if (kcsImageCheckBootId(file->bootId) != 0) {
        KCY_REPORT(kcsImageReportLevel, L"Error: Boot ID is invalid.\n");
        return -11;
    }
    return 0;
}

int32_t kcsImageFileOpen(KcsImageFile* file, uint32_t mode, const KcsImageOpenArgs* args) {
    if (!ArgsOk(file, mode, args)) {
        KCY_REPORT(kcsImageReportLevel, L"Error: Invalid param.\n");
        return -3;
    }
    // The flag is read before anything initialises the struct, hence the need for a zeroed one.
    if (file->open)
        return -2;
    return OpenImpl(file, mode, args);
}

int32_t kcsImageFileClose(KcsImageFile* file) {
    if (file == nullptr) {
        KCY_REPORT(kcsImageReportLevel, L"Error: Invalid param.\n");
        return -3;
    }
    if (!file->open) {
        KCY_REPORT(kcsImageReportLevel, L"Error: No Init.\n");
        return -4;
    }
    // Closing also releases the lock. The segment size and boot ID stay in the struct until the
    // next open clears them.
    close(file->handle);
    file->handle = -1;
    file->open = 0;
    return 0;
}

int32_t kcsImageFileRead(KcsImageFile* file, uint64_t segment, uint64_t count, void* buffer, uint64_t buffer_size) {
    // Dividing the buffer size avoids an overflowing product, and it also guarantees that count *
    // segmentSize below fits in 64 bits.
    if (file == nullptr || buffer == nullptr ||
        (file->segmentSize != 0 && count > buffer_size / file->segmentSize)) {
        KCY_REPORT(kcsImageReportLevel, L"Error: Invalid param.\n");
        return -3;
    }
    if (!file->open) {
        KCY_REPORT(kcsImageReportLevel, L"Error: No Init.\n");
        return -4;
    }
    if (file->segmentSize == 0)
        return -5;
    if (!file->piece) {
        const int64_t length = kcsio::FileSize(file->handle);
        if (length < 0)
            return -1;
        // A partial segment at the end does not count: a file of 2.5 segments has segments 0 and
        // 1, and asking for 2 returns -5. Only the start of the run is tested here; a run past the
        // end shows up as a short read and returns -9.
        const uint64_t whole = uint64_t(length) / file->segmentSize;
        if (segment >= whole || segment >= (uint64_t{1} << 32))
            return -5;
    } else if (count != 0 && (count - 1 > file->lastSegment || segment > file->lastSegment - (count - 1))) {
        // The last segment of the run lies beyond the piece. A start before the piece is caught by
        // SegmentOffset.
        return -5;
    }
    uint64_t offset = 0;
    if (!SegmentOffset(file, segment, &offset))
        return -5;
    const uint64_t total = count * file->segmentSize;
    // A count of 0 skips the loop and succeeds, once the checks above have passed.
    for (uint64_t at = 0; at < total; at += kTransferPiece) {
        const uint64_t piece = total - at < kTransferPiece ? total - at : kTransferPiece;
        size_t done = 0;
        if (!kcsio::ReadAt(file->handle, offset + at, static_cast<uint8_t*>(buffer) + at, size_t(piece), &done)) {
            KCY_REPORT(kcsImageReportLevel, L"Error: ReadFile Code:%d\n", errno);
            return -9;
        }
        if (done != piece)
            return -9;
    }
    return 0;
}

int32_t kcsImageFileWrite(KcsImageFile* file, uint64_t segment, uint64_t count, const void* buffer,
                          uint64_t buffer_size) {
    if (file == nullptr || buffer == nullptr ||
        (file->segmentSize != 0 && count > buffer_size / file->segmentSize)) {
        KCY_REPORT(kcsImageReportLevel, L"Error: Invalid param.\n");
        return -3;
    }
    if (!file->open) {
        KCY_REPORT(kcsImageReportLevel, L"Error: No Init.\n");
        return -4;
    }
    if (file->mode == KCS_IMAGE_OPEN_READ)
        return -10;
    // Tests segment + count - 1 <= lastSegment without overflow: with lastSegment 9 and count 3,
    // the start may be 7 at most. A whole image has no upper limit, since writing is how a new one
    // grows.
    if (file->piece && count != 0 && (count - 1 > file->lastSegment || segment > file->lastSegment - (count - 1)))
        return -5;
    uint64_t offset = 0;
    if (!SegmentOffset(file, segment, &offset))
        return -5;
    const uint64_t total = count * file->segmentSize;
    for (uint64_t at = 0; at < total; at += kTransferPiece) {
        const uint64_t piece = total - at < kTransferPiece ? total - at : kTransferPiece;
        size_t done = 0;
        if (!kcsio::WriteAt(file->handle, offset + at, static_cast<const uint8_t*>(buffer) + at, size_t(piece),
                            &done)) {
            KCY_REPORT(kcsImageReportLevel, L"Error: WriteFile Code:%d\n", errno);
            return errno == ENOSPC ? -15 : -10;
        }
        if (done != piece)
            return -10;
    }
    // A failed flush is only a warning; writable handles carry O_DSYNC, so the writes have already
    // waited for their data.
    if (fsync(file->handle) != 0)
        KCY_REPORT(kcsImageReportLevel, L"Warning: FlushFileBuffers failed.\n");
    return 0;
}

// Recomputes the checksum of one segment and compares it with the stored one: 0 when equal, -11
// when different, -9 when the slot or the segment cannot be read in full.
int32_t kcsImageFileVerify(KcsImageFile* file, uint64_t segment) {
    if (file == nullptr) {
        KCY_REPORT(kcsImageReportLevel, L"Error: Invalid param.\n");
        return -3;
    }
    if (!file->open) {
        KCY_REPORT(kcsImageReportLevel, L"Error: No Init.\n");
        return -4;
    }
    // The table lives in segment 0: a piece without it cannot be checked.
    uint64_t offset = 0;
    if (!StartsImage(file) || file->segmentSize == 0 || !SegmentOffset(file, segment, &offset) ||
        segment > (UINT64_MAX - KCS_IMAGE_TABLE_OFFSET) / 4)
        return -5;
    uint8_t stored[4];
    size_t done = 0;
    // Slots are 4 bytes each, so with the table at 10752 the slot of segment 3 is at 10764.
    if (!kcsio::ReadAt(file->handle, KCS_IMAGE_TABLE_OFFSET + 4 * segment, stored, 4, &done) || done != 4)
        return -9;
    uint32_t crc = 0;
    if (kcsio::SegmentCrc(file->handle, offset, file->segmentSize, segment == 0, &crc) != 0)
        return -9;
    return crc == kcsImageGetU32(stored, 0) ? 0 : -11;
}

// Hands out the copy loaded at open and does not read the file again, so segment 0 written through
// this handle shows up only after a reopen.
int32_t kcsImageFileGetBootId(KcsImageFile* file, uint8_t* output) {
    if (file == nullptr || output == nullptr) {
        KCY_REPORT(kcsImageReportLevel, L"Error: Invalid param.\n");
        return -3;
    }
    if (!file->open) {
        KCY_REPORT(kcsImageReportLevel, L"Error: No Init.\n");
        return -4;
    }
    // A newly created file had no block to load.
    if (file->mode == KCS_IMAGE_OPEN_CREATE)
        return -5;
    if (!StartsImage(file)) {
        KCY_REPORT(kcsImageReportLevel, L"Error: No Boot ID data.\n");
        return -5;
    }
    std::memcpy(output, file->bootId, KCS_IMAGE_BOOT_ID_SIZE);
    return 0;
}

int32_t kcsImageFileVerifySign(KcsImageFile* file) {
    if (file == nullptr) {
        KCY_REPORT(kcsImageReportLevel, L"Error: Invalid param.\n");
        return -3;
    }
    if (!file->open) {
        KCY_REPORT(kcsImageReportLevel, L"Error: No Init.\n");
        return -4;
    }
    if (file->mode == KCS_IMAGE_OPEN_CREATE)
        return -5;
    if (!StartsImage(file) || (file->piece && file->lastSegment >= 1 && file->lastSegment < 8)) {
        KCY_REPORT(kcsImageReportLevel, L"Error: No Boot ID data.\n");
        return -5;
    }
    uint8_t sign[KCS_IMAGE_SIGN_BLOCK_SIZE];
    size_t done = 0;
    if (!kcsio::ReadAt(file->handle, KCS_IMAGE_BOOT_ID_SIZE, sign, sizeof sign, &done)) {
        KCY_REPORT(kcsImageReportLevel, L"Error: ReadFile. Code:%d\n", errno);
        return -1;
    }
    if (done != sizeof sign) {
        KCY_REPORT(kcsImageReportLevel, L"Error: ReadFile. read size error\n");
        return -1;
    }
    uint8_t digest[20];
    const int32_t result = kcsImageSignedDigest(file->handle, file->segmentSize, digest);
    if (result != 0)
        return result;
    // The digest takes the first 20 bytes of the signature block; the rest is not compared. The
    // comparison time does not depend on where the bytes differ.
    if (!plat::ConstantTimeEqual(digest, sign, 20)) {
        KCY_REPORT(kcsImageReportLevel, L"Error: Sign error\n");
        return -11;
    }
    return 0;
}

// Runs a keyed SHA-1 over the bytes from the checksum table to the end of segment 7. The table is
// inside that range, so checksums have to be final before the signature is made.
int32_t kcsImageSignedDigest(int fd, uint64_t segment_size, uint8_t* digest) {
    KcsImageHmacContext hmac{};
    int32_t result = kcsImageHmacInit(&hmac);
    if (result != 0) {
        KCY_REPORT(kcsImageReportLevel, L"Error: kcsImageHmacInit error = %d\n", result);
        return result;
    }
    const uint64_t end = 8 * segment_size;
    uint8_t buffer[4096];
    size_t done = 0;
    // With 4096-byte segments the range is 10752 to 32768, or 22016 bytes: five full buffers and
    // one of 1536.
    for (uint64_t at = KCS_IMAGE_TABLE_OFFSET; result == 0 && at < end; at += sizeof buffer) {
        const uint64_t piece = end - at < sizeof buffer ? end - at : sizeof buffer;
        if (!kcsio::ReadAt(fd, at, buffer, size_t(piece), &done)) {
            KCY_REPORT(kcsImageReportLevel, L"Error: ReadFile. Code:%d\n", errno);
            result = -1;
        } else if (done != piece) {
            KCY_REPORT(kcsImageReportLevel, L"Error: ReadFile. no data\n");
            result = -5;
        } else if (kcsImageHmacSetData(&hmac, buffer, uint32_t(piece)) != 0) {
            result = -1;
        }
    }
    uint32_t written = 0;
    if (result == 0 && kcsImageHmacGetHmac(&hmac, digest, 20, &written) != 0) {
        KCY_REPORT(kcsImageReportLevel, L"Error: kcsImageHmacGetHmac error = %d\n", -1);
        result = -1;
    }
    // Reached on success and on read or hash errors alike, so the hash object is released once in
    // one place.
    kcsImageHmacExit(&hmac);
    return result;
}

int32_t kcsImageFileGetVtable(KcsImageVtable* table) {
    if (table == nullptr)
        return -3;
    *table = KcsImageVtable{kcsImageFileOpen,   kcsImageFileClose,     kcsImageFileRead,      kcsImageFileWrite,
                            kcsImageFileVerify, kcsImageFileGetBootId, kcsImageFileVerifySign};
    return 0;
}

namespace {

// Repeats the argument checks so that bad arguments give -3 and an open file -2 before an
// unsuitable mode gives -8.
int32_t DvdOpen(KcsImageFile* file, uint32_t mode, const KcsImageOpenArgs* args) {
    if (file == nullptr || args == nullptr || args->size != sizeof(KcsImageOpenArgs) || mode > 3 ||
        args->path[0] == 0) {
        KCY_REPORT(kcsImageReportLevel, L"Error: Invalid param.\n");
        return -3;
    }
    if (file->open)
        return -2;
    if (mode != KCS_IMAGE_OPEN_READ)
        return -8;
    return kcsImageFileOpen(file, KCS_IMAGE_OPEN_READ, args);
}

int32_t DvdWrite(KcsImageFile*, uint64_t, uint64_t, const void*, uint64_t) {
    return -8;
}

int32_t DvdVerify(KcsImageFile*, uint64_t) {
    return -8;
}

int32_t SharedOpen(KcsImageFile* file, uint32_t mode, const KcsImageOpenArgs* args) {
    if (file == nullptr || args == nullptr)
        return -3;
    return kcsImageFileOpen(file, mode, args);
}

} // namespace

int32_t kcsImageDvdGetVtable(KcsImageVtable* table) {
    if (table == nullptr)
        return -3;
    *table = KcsImageVtable{DvdOpen,   kcsImageFileClose,     kcsImageFileRead,      DvdWrite,
                            DvdVerify, kcsImageFileGetBootId, kcsImageFileVerifySign};
    return 0;
}

int32_t kcsImageLanGetVtable(KcsImageVtable* table) {
    if (table == nullptr)
        return -3;
    *table = KcsImageVtable{SharedOpen,         kcsImageFileClose,     kcsImageFileRead,      kcsImageFileWrite,
                            kcsImageFileVerify, kcsImageFileGetBootId, kcsImageFileVerifySign};
    return 0;
}

int32_t kcsImageKcfsGetVtable(KcsImageVtable* table) {
    return kcsImageLanGetVtable(table);
}

namespace {
// Only its address matters: it makes the provider field of an initialised context non-null.
uint8_t g_hmac_provider = 0;
}

// Writes a 64-byte key to output, which must have room for it; info may be null and otherwise
// receives the length.
int32_t kcsImageHmacMakeKey(uint8_t* output, uint32_t output_size, uint32_t* info) {
    if (output == nullptr)
        return -3;
    if (output_size < 64)
        return -14;
    if (kcsKeyGetSignKey(output) != 0)
        return -1;
    if (info != nullptr)
        *info = 64;
    return 0;
}

int32_t kcsImageHmacInit(KcsImageHmacContext* context) {
    if (context == nullptr)
        return -3;
    // Cleared first, so that kcsImageHmacExit after a failed start finds nothing to release and
    // returns -4.
    context->provider = nullptr;
    context->hash = nullptr;
    uint8_t key[64];
    if (kcsImageHmacMakeKey(key, sizeof key, nullptr) != 0) {
        plat::Cleanse(key, sizeof key);
        KCY_REPORT(kcsImageReportLevel, L"Error: BCryptCreateHash error = %d\n", -1);
        return -1;
    }
    context->provider = &g_hmac_provider;
    context->hash = plat::HmacSha1Create(key, sizeof key);
    // The key bytes are wiped as soon as the hash object has been made, before its result is even
    // tested.
    plat::Cleanse(key, sizeof key);
    if (context->hash == nullptr) {
        KCY_REPORT(kcsImageReportLevel, L"Error: BCryptCreateHash error = %d\n", -1);
        context->provider = nullptr;
        return -1;
    }
    return 0;
}

int32_t kcsImageHmacSetData(KcsImageHmacContext* context, const void* data, uint32_t length) {
    if (context == nullptr || context->hash == nullptr || data == nullptr)
        return -3;
    if (!plat::HmacSha1Update(static_cast<plat::HmacSha1*>(context->hash), data, length)) {
        KCY_REPORT(kcsImageReportLevel, L"Error: BCryptHashData status = %d\n", -1);
        return -1;
    }
    return 0;
}

int32_t kcsImageHmacGetHmac(KcsImageHmacContext* context, uint8_t* output, uint32_t output_size,
                            uint32_t* written) {
    if (context == nullptr || context->hash == nullptr || output == nullptr || written == nullptr)
        return -3;
    if (output_size < plat::kSha1DigestLength) {
        KCY_REPORT(kcsImageReportLevel, L"Error: hash size error\n");
        return -14;
    }
    if (!plat::HmacSha1Finish(static_cast<plat::HmacSha1*>(context->hash), output)) {
        KCY_REPORT(kcsImageReportLevel, L"Error: BCryptFinishHash status = %d\n", -1);
        return -1;
    }
    *written = plat::kSha1DigestLength;
    return 0;
}

int32_t kcsImageHmacExit(KcsImageHmacContext* context) {
    if (context == nullptr)
        return -3;
    // A second exit ends here, because the first one nulls both fields.
    if (context->provider == nullptr && context->hash == nullptr)
        return -4;
    plat::HmacSha1Destroy(static_cast<plat::HmacSha1*>(context->hash));
    context->hash = nullptr;
    context->provider = nullptr;
    return 0;
}
