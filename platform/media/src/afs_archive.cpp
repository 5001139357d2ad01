/*
 * Writes and checks archives made of a magic word, a file count and an index of offset and size
 * pairs, followed by file bytes that start on sector boundaries. A caller holding only the header
 * asks AfsIndexSize how many bytes to load, then hands them to AfsReadIndex with the full archive
 * size. AfsBuild lays out an image that keeps the same rules. Header and index numbers are
 * little-endian 32-bit words.
 */
#include "platform/afs_archive.h"

#include <cstdio>
#include <cstring>

namespace plat {

namespace {

const unsigned char kMagic[4] = {'V', 'A', 'F', 'S'};

uint32_t ReadWord(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void WriteWord(unsigned char* p, uint32_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

// Exact multiples, 0 included, stay as they are; one byte more moves to the next sector.
uint64_t RoundUp(uint64_t value) {
    return (value + kAfsSectorSize - 1) / kAfsSectorSize * kAfsSectorSize;
}

// Clears the entries so that a failed read leaves no partial list. Formats without %u ignore the
// index.
bool Refuse(std::string* error, std::vector<AfsEntry>* entries, const char* format, uint32_t index = 0) {
    if (error) {
        char text[96];
        std::snprintf(text, sizeof text, format, index);
        *error = text;
    }
    entries->clear();
    return false;
}

} // namespace

size_t AfsIndexSize(const void* header, size_t size) {
    if (!header || size < kAfsHeaderSize) {
        return 0;
    }
    const unsigned char* p = static_cast<const unsigned char*>(header);
    if (std::memcmp(p, kMagic, 4) != 0) {
        return 0;
    }
    uint32_t count = ReadWord(p + 4);
    if (count > kAfsMaxFiles) {
        return 0;
    }
    return kAfsHeaderSize + size_t(count) * 8;
}

// data needs to hold only the header and index; the file ranges are checked against archive_size.
bool AfsReadIndex(const void* data, size_t size, uint64_t archive_size, std::vector<AfsEntry>* entries,
                  std::string* error) {
    entries->clear();
    if (!data || size < kAfsHeaderSize) {
        return Refuse(error, entries, "archive header truncated");
    }
    const unsigned char* p = static_cast<const unsigned char*>(data);
    if (std::memcmp(p, kMagic, 4) != 0) {
        return Refuse(error, entries, "not an archive (bad magic)");
    }
    uint32_t count = ReadWord(p + 4);
    if (count > kAfsMaxFiles) {
        return Refuse(error, entries, "too many files");
    }
    uint64_t index_size = kAfsHeaderSize + uint64_t(count) * 8;
    if (size < index_size || archive_size < index_size) {
        return Refuse(error, entries, "archive index truncated");
    }
    entries->reserve(count);
    uint64_t free_from = RoundUp(index_size); // first byte a file may use
    for (uint32_t i = 0; i < count; ++i) {
        AfsEntry entry = {ReadWord(p + 8 + size_t(i) * 8), ReadWord(p + 12 + size_t(i) * 8)};
        if (entry.offset % kAfsSectorSize != 0) {
            return Refuse(error, entries, "file %u is not on a sector boundary", i);
        }
        // free_from is the raw end of the previous file, since the alignment test already forces
        // this offset onto a sector. An empty file leaves it at its own offset, so the next file
        // may share that offset.
        if (entry.offset < free_from) {
            return Refuse(error, entries, "file %u overlaps the index or the file before it", i);
        }
        // Added in 64 bits, as two 32-bit words could wrap and pass the test.
        uint64_t end = uint64_t(entry.offset) + entry.size;
        if (end > archive_size) {
            return Refuse(error, entries, "file %u runs past the end of the archive", i);
        }
        entries->push_back(entry);
        free_from = end;
    }
    return true;
}

bool AfsBuild(const AfsMember* members, size_t count, std::vector<uint8_t>* image) {
    image->clear();
    if (count > kAfsMaxFiles || (count > 0 && !members)) {
        return false;
    }
    // Sizes are summed before anything is allocated, because offsets must fit in 32 bits. A
    // refusal leaves the image empty.
    uint64_t total = RoundUp(kAfsHeaderSize + uint64_t(count) * 8);
    for (size_t i = 0; i < count; ++i) {
        total += RoundUp(members[i].size);
        if (total > 0xFFFFFFFFull) {
            return false;
        }
    }
    image->assign(size_t(total), 0);
    unsigned char* p = image->data();
    std::memcpy(p, kMagic, 4);
    WriteWord(p + 4, uint32_t(count));
    uint64_t at = RoundUp(kAfsHeaderSize + uint64_t(count) * 8);
    for (size_t i = 0; i < count; ++i) {
        WriteWord(p + 8 + i * 8, uint32_t(at));
        WriteWord(p + 12 + i * 8, uint32_t(members[i].size));
        // An empty member may have null data, so nothing is copied for it.
        if (members[i].size > 0) {
            std::memcpy(p + at, members[i].data, members[i].size);
        }
        at += RoundUp(members[i].size);
    }
    return true;
}

} // namespace plat
