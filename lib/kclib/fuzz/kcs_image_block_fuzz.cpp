// Deciphers arbitrary 10,240-byte blocks under the fuzz key and checks them; a block that passes
// must describe a usable geometry, and its fields must convert to a list entry.
#include <cstdint>
#include <cstring>
#include <vector>

#include "kcs_fuzz_keys.h"
#include "kclib/kcs_icf.h"
#include "kclib/kcs_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KcsFuzzUseTestKeys();
    std::vector<uint8_t> enciphered(KCS_IMAGE_BOOT_ID_SIZE, 0);
    std::memcpy(enciphered.data(), data, size < enciphered.size() ? size : enciphered.size());
    std::vector<uint8_t> plain(KCS_IMAGE_BOOT_ID_SIZE);
    if (kcsImageGetBootId(enciphered.data(), uint32_t(enciphered.size()), plain.data()) != 0)
        return 0;
    // The check also runs on the raw bytes, which reach it unciphered in no other way.
    kcsImageCheckBootId(enciphered.data());
    if (kcsImageCheckBootId(plain.data()) != 0)
        return 0;
    const uint64_t segment_size = kcsImageGetU64(plain.data(), kcs_boot_id::kSegmentSize);
    const uint64_t count = kcsImageGetU64(plain.data(), kcs_boot_id::kSegmentCount);
    if (segment_size < KCS_IMAGE_MIN_SEGMENT_SIZE || segment_size > KCS_IMAGE_MAX_SEGMENT_SIZE || count == 0 ||
        KCS_IMAGE_TABLE_OFFSET + 4 * count > 8 * segment_size)
        __builtin_trap();
    KcsImageInfo info{};
    kcsIcfConvertBootIdToImageInfo(plain.data(), 1, 1, &info);
    return 0;
}
