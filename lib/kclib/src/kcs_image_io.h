// File access shared by the image and list modules: opens under advisory locks taken without
// waiting, positioned reads and writes, and the segment checksum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kcsio {

enum class Open { kReadExisting, kWriteExisting, kCreateNew, kCreateAlways, kOpenAlways };

// 0 with *fd set; 1 when the lock is held elsewhere; otherwise -(errno). Writing opens write
// through (O_DSYNC) and lock exclusively; read-only opens share the lock. `exclusive` makes a
// read-only open lock exclusively too.
int OpenLocked(const std::string& path, Open how, bool exclusive, int* fd);
// Whole-length positioned transfers; *done receives the bytes moved. False on a system error.
bool ReadAt(int fd, uint64_t offset, void* buffer, size_t length, size_t* done);
bool WriteAt(int fd, uint64_t offset, const void* buffer, size_t length, size_t* done);
// -1 when the size cannot be read.
int64_t FileSize(int fd);

// The CRC-32 of one segment that starts at `offset` of the file; `first_segment` skips the
// signature block and the segment's own table slot. 0, or -9 when the segment cannot be read in
// full.
int32_t SegmentCrc(int fd, uint64_t offset, uint64_t segment_size, bool first_segment, uint32_t* crc);

uint32_t Crc32(const void* data, size_t length, uint32_t initial);

} // namespace kcsio

// The HMAC of an open image file's signed range (10,752 up to 8 x segment size): 0, -1, or -5
// when the file ends inside the range.
int32_t kcsImageSignedDigest(int fd, uint64_t segment_size, uint8_t* digest);
