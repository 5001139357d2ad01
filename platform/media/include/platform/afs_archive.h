// platform/media, archive format: the files of one archive partition of the file kit.
//
// Layout (32-bit words, little-endian):
//   offset 0   magic "VAFS"
//   offset 4   file count n, at most kAfsMaxFiles
//   offset 8   n entries (offset, size): where file i starts, in bytes from the start of the
//              archive, and its length in bytes
//   then zeros up to the next sector boundary, then the files' data.
// Each file starts on a sector boundary (kAfsSectorSize), after the index and after the end of
// the file before it; the space between files and after the last one is zeros. AfsBuild pads the
// archive to a whole number of sectors; a reader also accepts an archive that ends with its
// last file.
//
// Everything here works on caller-owned memory; thread safe on distinct data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

constexpr uint32_t kAfsSectorSize = 2048;
constexpr uint32_t kAfsMaxFiles = 65536;
constexpr size_t kAfsHeaderSize = 8;

struct AfsEntry {
    uint32_t offset;
    uint32_t size;
};

// The bytes of the index (header and table) of the archive whose first `size` bytes are at
// `header`; 0 when they are fewer than a header, the magic is wrong or the count is too large.
size_t AfsIndexSize(const void* header, size_t size);

// Reads the index of an archive of `archive_size` bytes from its first `size` bytes, which must
// hold the whole index. On success `entries` holds one entry per file and the answer is true;
// otherwise the answer is false, `entries` is empty and `error` (may be null) says what is wrong.
bool AfsReadIndex(const void* data, size_t size, uint64_t archive_size, std::vector<AfsEntry>* entries,
                  std::string* error);

struct AfsMember {
    const void* data; // may be null when size is 0
    size_t size;
};

// Writes the archive image of `count` members in order into `image`. False (image empty) when
// there are more than kAfsMaxFiles members or the archive would pass 4 GiB.
bool AfsBuild(const AfsMember* members, size_t count, std::vector<uint8_t>* image);

} // namespace plat
