// Image fixtures: boot-identification blocks and images made with the library's own writers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kc_key_testing.h"
#include "kclib/kcs_image.h"
#include "kclib_testing.h"

namespace kclibtest {

struct BlockFields {
    uint32_t type = KCS_IMAGE_TYPE_APP;
    uint32_t generation = 0;
    const char* gameId = "VTBX";
    KcyTimestamp timestamp{2015, 2, 4, 2, 7, 40, 0};
    uint32_t version = 0x010000;
    uint64_t segmentCount = 10;
    uint64_t segmentSize = 12288;
    const char* hardwareCode = "AAB";
    KcyTimestamp baseTimestamp{};
    uint32_t baseVersion = 0;
    uint32_t requiredOs = 0;
};

// A plain block with these fields (not yet checksummed: the create does that).
std::vector<uint8_t> MakeBlock(const BlockFields& fields);
// The image's file name of these fields ("VTBX_1.00.00_20150204020740_0.app" and the like),
// with the segment parts when count is not 0.
std::string ImageName(const BlockFields& fields, uint64_t first = 0, uint64_t count = 0);
// A payload of `size` bytes that differs from segment to segment.
std::vector<uint8_t> Payload(size_t size, uint8_t seed);
// Flips one byte of a file.
void FlipByte(const std::string& path, uint64_t offset);
std::string ReadAll(const std::string& path);

} // namespace kclibtest

namespace kclibtest {

// Makes the KCFS mount "K:\" (its folder under the state directory) and the platform id
// "AAB-0001"; answers the folder (with a trailing "/").
std::string ProvisionKcfs(const std::string& state);

// A cabinet for installer tests: the KCFS mount "K:\" (its folder made), the platform id
// "AAB-0001" and a fresh key file, in fresh state and run-time folders.
class Cabinet {
public:
    Cabinet();
    // The host folder of "K:\" (with a trailing "/").
    const std::string& kcfs() const { return m_kcfs; }
    const std::string& state() const { return m_dirs.state(); }
    FreshDirs& dirs() { return m_dirs; }
    TestKeys& keys() { return m_keys; }

private:
    FreshDirs m_dirs;
    TestKeys m_keys;
    std::string m_kcfs;
};

} // namespace kclibtest
