// The backup records a program run leaves in its state folder, read and edited by the program
// tests: each record is kept twice, each copy led by a CRC-32 (reflected, polynomial 0xEDB88320)
// of its bytes from 4 on. Also the resident memory of a running program.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace programrecords {

inline uint32_t Crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline uint32_t Word(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

inline void PutWord(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}

// Where a record's two copies sit in the state folder's memories.
struct RecordFile {
    const char* file;
    uint32_t first;
    uint32_t second;
    uint32_t size;
};
// The operator settings; the lives switch is the word at offset 20.
constexpr RecordFile kSettings = {"eeprom.bin", 0x1000, 0x1100, 104};
constexpr size_t kSettingLives = 20;
// The bookkeeping; the game count is the word at offset 24.
constexpr RecordFile kBookkeeping = {"sram.bin", 0x4000, 0x4000, 512};
constexpr size_t kBookkeepingGames = 24;

// A copy of `record` whose CRC holds, or an empty vector.
inline std::vector<uint8_t> ReadRecord(const std::filesystem::path& state, const RecordFile& record) {
    std::ifstream in(state / record.file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (uint32_t at : {record.first, record.second}) {
        if (bytes.size() >= size_t(at) + record.size &&
            Word(&bytes[at]) == Crc32(&bytes[at + 4], record.size - 4)) {
            return std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + record.size);
        }
    }
    return {};
}

// The bookkeeping's game count, or -1 when the state folder holds no valid record.
inline long GameCount(const std::filesystem::path& state) {
    const std::vector<uint8_t> record = ReadRecord(state, kBookkeeping);
    return record.empty() ? -1 : long(Word(&record[kBookkeepingGames]));
}

// Changes a record the program wrote: its first copy (the CRC checked) edited, restamped and
// written over both copies.
inline void EditRecord(const std::filesystem::path& state, const RecordFile& record,
                       const std::function<void(uint8_t*)>& edit) {
    const std::filesystem::path path = state / record.file;
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(file.good()) << path;
    std::vector<uint8_t> copy(record.size);
    file.seekg(record.first);
    file.read(reinterpret_cast<char*>(copy.data()), record.size);
    ASSERT_TRUE(file.good()) << path;
    ASSERT_EQ(Word(copy.data()), Crc32(copy.data() + 4, record.size - 4)) << record.file << " holds a written record";
    edit(copy.data());
    PutWord(copy.data(), Crc32(copy.data() + 4, record.size - 4));
    for (uint32_t at : {record.second, record.first}) {
        file.seekp(at);
        file.write(reinterpret_cast<const char*>(copy.data()), record.size);
    }
    ASSERT_TRUE(file.good()) << path;
}

// Resident memory of the process in KiB, or -1.
inline long ResidentKiB(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        long kib = 0;
        if (std::sscanf(line.c_str(), "VmRSS: %ld kB", &kib) == 1) return kib;
    }
    return -1;
}

} // namespace programrecords
