/*
 * Builds signed whole images and cuts pieces out of them. A whole image is made in a fixed order:
 * file, payload, checksums, then signature, because each step covers bytes written by the one
 * before. Pieces are raw segment copies made through the image file functions.
 */
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "kclib/kcs_image.h"
#include "kcs_image_io.h"
#include "kclib/kcs_path_map.h"

namespace {

// A path that is too long is cut to leave a terminator, which the zeroed struct supplies.
KcsImageOpenArgs Args(const char16_t* path, uint64_t segment_size) {
    KcsImageOpenArgs args{};
    args.size = sizeof args;
    const uint32_t length = kcsImageTextLength(path, KCS_IMAGE_PATH_LENGTH - 1);
    std::memcpy(args.path, path, length * sizeof(char16_t));
    args.segmentSize = segment_size;
    return args;
}

} // namespace

int32_t kcsImageCalcSign(const char16_t* path, uint8_t* block) {
    if (path == nullptr || block == nullptr)
        return -3;
    KcsImageFile file{};
    const KcsImageOpenArgs args = Args(path, 0);
    int32_t result = kcsImageFileOpen(&file, KCS_IMAGE_OPEN_READ, &args);
    if (result != 0)
        return result;
    // The digest fills only the first 20 bytes, so the rest of the block is written as zeros.
    std::memset(block, 0, KCS_IMAGE_SIGN_BLOCK_SIZE);
    result = kcsImageSignedDigest(file.handle, file.segmentSize, block);
    kcsImageFileClose(&file);
    return result;
}

int32_t kcsImageMakeWhole(const uint8_t* boot_id, const char16_t* path, const void* payload, uint64_t payload_size) {
    if (boot_id == nullptr || path == nullptr || (payload == nullptr && payload_size != 0))
        return -3;
    const uint64_t size = kcsImageGetU64(boot_id, kcs_boot_id::kSegmentSize);
    const uint64_t count = kcsImageGetU64(boot_id, kcs_boot_id::kSegmentCount);
    int32_t result = kcsImageCreate(boot_id, path);
    if (result != 0)
        return result;
    // The payload follows the checksum table: with 100 segments it starts at 10752 + 400 = 11152,
    // and with 4096-byte segments 398448 bytes remain for it.
    const uint64_t start = KCS_IMAGE_TABLE_OFFSET + 4 * count;
    if (payload_size > count * size - start)
        return -3;
    if (payload_size != 0) {
        std::string host;
        int fd = -1;
        if (!kcsPathMapToHost(path, &host) || kcsio::OpenLocked(host, kcsio::Open::kWriteExisting, false, &fd) != 0)
            return -10;
        size_t done = 0;
        const bool ok = kcsio::WriteAt(fd, start, payload, size_t(payload_size), &done) && done == payload_size;
        // The exclusive lock has to go before kcsImageCalcSign opens the same path, which would
        // otherwise return 1.
        close(fd);
        if (!ok)
            return -10;
    }
    for (uint64_t segment = 1; segment < count && result == 0; ++segment)
        result = kcsImageSetCrc(path, segment, nullptr);
    // Segment 0 comes last because it contains the table that the loop has just filled.
    if (result == 0)
        result = kcsImageSetCrc(path, 0, nullptr);
    uint8_t sign[KCS_IMAGE_SIGN_BLOCK_SIZE];
    if (result == 0)
        result = kcsImageCalcSign(path, sign);
    if (result == 0)
        result = kcsImageSetSign(path, sign, sizeof sign);
    return result;
}

// The range must agree with the one in piece_path's file name, since writes to a piece outside its
// named range return -5. Segment 0 is copied as stored, with its boot ID still enciphered.
int32_t kcsImageMakePiece(const char16_t* whole_path, const char16_t* piece_path, uint64_t first, uint64_t count) {
    if (whole_path == nullptr || piece_path == nullptr || count == 0)
        return -3;
    KcsImageFile whole{};
    KcsImageOpenArgs args = Args(whole_path, 0);
    int32_t result = kcsImageFileOpen(&whole, KCS_IMAGE_OPEN_READ, &args);
    if (result != 0)
        return result;
    const uint64_t size = whole.segmentSize;
    KcsImageFile piece{};
    args = Args(piece_path, size);
    result = kcsImageFileOpen(&piece, KCS_IMAGE_OPEN_CREATE, &args);
    if (result == 0) {
        std::vector<uint8_t> buffer(size);
        for (uint64_t segment = first; segment < first + count && result == 0; ++segment) {
            result = kcsImageFileRead(&whole, segment, 1, buffer.data(), size);
            if (result == 0)
                result = kcsImageFileWrite(&piece, segment, 1, buffer.data(), size);
        }
        kcsImageFileClose(&piece);
        // An unfinished piece is deleted. This sits inside the successful open, so a file that
        // already existed and made the open fail with -7 is kept.
        if (result != 0) {
            std::string host;
            if (kcsPathMapToHost(piece_path, &host))
                unlink(host.c_str());
        }
    }
    kcsImageFileClose(&whole);
    return result;
}
