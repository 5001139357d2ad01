// Arbitrary key files: only exactly 384 bytes are taken, and what is taken derives keys.
#include <cstdint>

#include "kclib/kcs_aes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KcsKeyPieces pieces;
    const int32_t result = kcsKeyParseFile(data, size, &pieces);
    if ((result == 0) != (size == KCS_KEY_FILE_SIZE))
        __builtin_trap();
    if (result != 0)
        return 0;
    uint8_t key[16], iv[16], sign[64];
    if (kcsKeyMakeAesKey(pieces.image[0], pieces.image[1], pieces.image[2], key, iv) != 0 ||
        kcsKeyMakeHmacKey(pieces.sign[0], pieces.sign[1], pieces.sign[2], sign) != 0)
        __builtin_trap();
    return 0;
}
