// Feeds arbitrary UTF-16LE "SystemError" texts to the system-message reader. What it accepts
// must hold a terminated text inside the record and a known category, and must encode again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kclib/kcs_master.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t chars = size / 2;
    std::vector<char16_t> text(chars + 1, 0);
    if (chars)
        std::memcpy(text.data(), data, chars * 2);
    KcsMasterSystemMessage message;
    std::memset(&message, 0x5A, sizeof message);
    if (kcsMasterParseSystemMessage(text.data(), &message) != 0)
        return 0;
    size_t length = 0;
    while (length < KCS_MASTER_MESSAGE_SIZE && message.text[length])
        ++length;
    if (length == KCS_MASTER_MESSAGE_SIZE || message.category > KCS_MASTER_CATEGORY_NONE)
        std::abort();
    char16_t encoded[3 * KCS_MASTER_MESSAGE_SIZE];
    if (!kcsMasterEncodeMessage(message.text, encoded, 3 * KCS_MASTER_MESSAGE_SIZE))
        std::abort();
    char16_t decoded[KCS_MASTER_MESSAGE_SIZE];
    if (!kcsMasterDecodeMessage(encoded, decoded, KCS_MASTER_MESSAGE_SIZE) ||
        std::memcmp(decoded, message.text, (length + 1) * sizeof(char16_t)) != 0)
        std::abort();
    return 0;
}
