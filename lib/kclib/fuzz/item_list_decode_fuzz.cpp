// Feeds arbitrary UTF-16LE texts to the item-list decoder and uses whatever it accepts: every
// key and value, then the encoding, which must decode again to the same items. Nothing may read
// outside the input or the context, or trip the sanitizers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kclib/kcy_item_list.h"

namespace {

bool Same(const char16_t* a, const char16_t* b) {
    if (!a || !b)
        return a == b;
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The text as given, without a terminator of its own: the decoder must stop by itself.
    const size_t chars = size / 2;
    std::vector<char16_t> text(chars + 1, 0);
    if (chars)
        std::memcpy(text.data(), data, chars * 2);
    // A copy that ends exactly at the input's end, for reads past it to be caught.
    auto* exact = static_cast<char16_t*>(std::malloc((chars + 1) * sizeof(char16_t)));
    std::memcpy(exact, text.data(), (chars + 1) * sizeof(char16_t));

    KcyItemList list;
    kcyItemListSetupContext(&list);
    if (kcyItemListDecode(&list, exact) == KCY_STATUS_OK) {
        const uint32_t total = kcyItemListGetItemTotal(&list);
        if (total > KCY_ITEM_LIST_MAX_ITEMS)
            std::abort();
        for (uint32_t i = 0; i <= total; ++i) {
            const char16_t* key = kcyItemListGetKey(&list, i);
            if (key)
                kcyItemListGetValue(&list, key);
        }
        kcyItemListIsPlaceholder(&list, nullptr);
        char16_t encoded[KCY_ITEM_LIST_TEXT_SIZE];
        if (total > 0) {
            if (kcyItemListEncode(&list, encoded) != KCY_STATUS_OK)
                std::abort();
            KcyItemList again;
            kcyItemListSetupContext(&again);
            if (kcyItemListDecode(&again, encoded) != KCY_STATUS_OK)
                std::abort();
            if (kcyItemListGetItemTotal(&again) != total)
                std::abort();
            for (uint32_t i = 0; i < total; ++i) {
                const char16_t* key = kcyItemListGetKey(&list, i);
                if (!Same(key, kcyItemListGetKey(&again, i)))
                    std::abort();
                if (key && !Same(kcyItemListGetValue(&list, key), kcyItemListGetValue(&again, key)))
                    std::abort();
            }
        }
    }
    std::free(exact);
    return 0;
}
