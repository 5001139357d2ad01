/*
 * Builds the data that the image and installer tests share. MakeBlock and ImageName work from the
 * same BlockFields, so a block and its file name agree. Payload, FlipByte and ReadAll then fill,
 * damage and compare files, while ProvisionKcfs and Cabinet set up the mount that installs write
 * to.
 */
#include "kcs_image_testing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kclibtest {

std::vector<uint8_t> MakeBlock(const BlockFields& f) {
    // Zero-filled, so the checksum and whatever is not set below stay 0.
    std::vector<uint8_t> block(KCS_IMAGE_BOOT_ID_SIZE, 0);
    uint8_t* b = block.data();
    kcsImageSetU32(b, kcs_boot_id::kHeaderSize, KCS_IMAGE_BOOT_ID_SIZE);
    std::memcpy(b + kcs_boot_id::kMagic, "BTID", 4);
    // Type and generation are kept in one byte each; a generation of 256 would be stored as 0.
    b[kcs_boot_id::kType] = uint8_t(f.type);
    b[kcs_boot_id::kGeneration] = uint8_t(f.generation);
    // An OS image leaves the game id at zero; its file name starts with the hardware code instead.
    if (f.type != KCS_IMAGE_TYPE_OS)
        std::memcpy(b + kcs_boot_id::kGameId, f.gameId, 4);
    std::memcpy(b + kcs_boot_id::kTimestamp, &f.timestamp, 8);
    kcsImageSetU32(b, kcs_boot_id::kVersion, f.version);
    kcsImageSetU64(b, kcs_boot_id::kSegmentCount, f.segmentCount);
    kcsImageSetU64(b, kcs_boot_id::kSegmentSize, f.segmentSize);
    std::memcpy(b + kcs_boot_id::kHardwareCode, f.hardwareCode, 3);
    std::memcpy(b + kcs_boot_id::kBaseTimestamp, &f.baseTimestamp, 8);
    kcsImageSetU32(b, kcs_boot_id::kBaseVersion, f.baseVersion);
    kcsImageSetU32(b, kcs_boot_id::kRequiredOs, f.requiredOs);
    return block;
}

namespace {

// The inverse of the packing: 0x010203 gives "1.02.03" for an app, while an option's four
// characters come out lowest byte first.
std::string VersionText(uint32_t type, uint32_t version) {
    char text[32];
    if (type == KCS_IMAGE_TYPE_OPTION) {
        std::snprintf(text, sizeof text, "%c%c%c%c", char(version), char(version >> 8), char(version >> 16),
                      char(version >> 24));
    } else if (type == KCS_IMAGE_TYPE_OS) {
        std::snprintf(text, sizeof text, "%04u.%02u.%02u", version >> 16, (version >> 8) & 0xFF, version & 0xFF);
    } else {
        std::snprintf(text, sizeof text, "%u.%02u.%02u", version >> 16, (version >> 8) & 0xFF, version & 0xFF);
    }
    return text;
}

// The last timestamp field is left out, so blocks that differ only there share a name.
std::string TimestampText(const KcyTimestamp& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02u", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return text;
}

} // namespace

std::string ImageName(const BlockFields& f, uint64_t first, uint64_t count) {
    std::ostringstream name;
    name << (f.type == KCS_IMAGE_TYPE_OS ? std::string(f.hardwareCode, 3) : std::string(f.gameId, 4)) << "_"
         << VersionText(f.type, f.version) << "_" << TimestampText(f.timestamp) << "_" << f.generation;
    // The base version appears just when the generation is not 0, as the name parser expects.
    if (f.generation != 0)
        name << "_" << VersionText(f.type, f.baseVersion);
    if (count != 0)
        name << "_" << first << "_" << count;
    name << (f.type == KCS_IMAGE_TYPE_OS ? ".pack" : f.type == KCS_IMAGE_TYPE_APP ? ".app" : ".opt");
    return name.str();
}

std::vector<uint8_t> Payload(size_t size, uint8_t seed) {
    std::vector<uint8_t> out(size);
    // 131 x i alone repeats every 256 bytes. The second term adds 7 for each 4096 bytes, so with
    // seed 1 byte 0 is 1 and byte 12288 is 22, and neighbouring segments differ.
    for (size_t i = 0; i < size; ++i)
        out[i] = uint8_t(i * 131 + (i >> 12) * 7 + seed);
    return out;
}

// The change is an XOR, so a second flip at the same offset restores the byte. The offset must lie
// inside the file, or nothing is written.
void FlipByte(const std::string& path, uint64_t offset) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(file.good()) << path;
    file.seekg(std::streamoff(offset));
    char c = 0;
    file.read(&c, 1);
    c = char(c ^ 0x5A);
    file.seekp(std::streamoff(offset));
    file.write(&c, 1);
}

// A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream out;
    out << file.rdbuf();
    return out.str();
}

} // namespace kclibtest

#include <filesystem>

#include "kclib/kcs_system_property.h"
#include "kclib/kcy_registry.h"
#include "platform/registry.h"

namespace kclibtest {

std::string ProvisionKcfs(const std::string& state) {
    const std::string kcfs = state + "/drive/k/";
    std::filesystem::create_directories(kcfs);
    // EXPECT, not ASSERT: gtest's ASSERT macros return without a value, which a function returning
    // a string cannot do.
    EXPECT_EQ(kcsSystemPropertySetMountKcfs(u"K:\\"), 0);
    KcyRegistry group{};
    EXPECT_FALSE(kcyStatusIsFailure(kcyRegistryOpen(&group, kcyRegistryRootLocalMachine(),
                                                    u"System\\Tavrel\\SystemProperty\\Static", plat::kRegAllAccess,
                                                    true)));
    EXPECT_EQ(kcyRegistrySetEntryDataString(&group, u"PlatformId", u"AAB-0001"), KCY_STATUS_OK);
    kcyRegistryClose(&group);
    return kcfs;
}

// m_dirs is declared before m_kcfs and so is built first; this initialiser depends on that order.
Cabinet::Cabinet() : m_kcfs(ProvisionKcfs(m_dirs.state())) {}

} // namespace kclibtest
