// The launcher's values in the Master system property.
#include "kclib/kcs_master.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "kclib/kc_debug.h"
#include "kclib/kcs_system_property.h"
#include "kclib/kcy_item_list.h"

// Level given to KC_REPORT by the functions of this file.
int32_t kcsMasterReportLevel = 0;

namespace {

// Counts char16_t units up to the terminator, so a surrogate pair counts as two; text must not be
// null.
size_t WideLength(const char16_t* text) {
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

// Indexed by the category value both ways: setting a message stores the name at that index, and
// parsing turns a matching name back into its index. Reordering the names would change what stored
// messages mean.
const char16_t* const kCategories[3] = {u"error", u"caution", u"info"};

} // namespace

// Escapes the blank, the line feed and "@" as two-character codes: "a b" becomes "a@_b" and "@"
// becomes "@@", so a text can double in length. capacity counts characters including the
// terminator, and output is written only if the whole result fits.
bool kcsMasterEncodeMessage(const char16_t* text, char16_t* output, uint32_t capacity) {
    if (!text || !output || capacity == 0)
        return false;
    std::u16string out;
    for (const char16_t* p = text; *p; ++p) {
        if (*p == u' ')
            out += u"@_";
        else if (*p == u'\n')
            out += u"@n";
        else if (*p == u'@')
            out += u"@@";
        else
            out += *p;
    }
    if (out.size() + 1 > capacity)
        return false;
    std::memcpy(output, out.c_str(), (out.size() + 1) * sizeof(char16_t));
    return true;
}

// Reverses kcsMasterEncodeMessage and refuses unknown codes. For an "@" at the very end, p lands
// on the terminator and the function returns at once, so the loop can't step past the end of text.
bool kcsMasterDecodeMessage(const char16_t* text, char16_t* output, uint32_t capacity) {
    if (!text || !output || capacity == 0)
        return false;
    std::u16string out;
    for (const char16_t* p = text; *p; ++p) {
        if (*p != u'@') {
            out += *p;
            continue;
        }
        ++p;
        if (*p == u'_')
            out += u' ';
        else if (*p == u'n')
            out += u'\n';
        else if (*p == u'@')
            out += u'@';
        else
            return false; // another character, or the end
    }
    if (out.size() + 1 > capacity)
        return false;
    std::memcpy(output, out.c_str(), (out.size() + 1) * sizeof(char16_t));
    return true;
}

int32_t kcsMasterSetNextProcess(const char16_t* command) {
    if (!command) {
        KC_REPORT(kcsMasterReportLevel, "Error: Invalid param\n");
        return -3;
    }
    const int32_t result = kcsSystemPropertySetNextProcess(command);
    if (result == KCS_SYSTEM_PROPERTY_ERR_SET)
        KC_REPORT(kcsMasterReportLevel, "Error: set. ErrCode %08x.\n", unsigned(result));
    return result;
}

int32_t kcsMasterGetNextProcess(char16_t* output, uint32_t capacity) {
    if (!output || capacity == 0)
        return -3;
    // capacity counts characters, while the property call takes its size in bytes.
    const int32_t result = kcsSystemPropertyGetNextProcess(output, capacity * sizeof(char16_t));
    if (result == KCS_SYSTEM_PROPERTY_ERR_GET)
        KC_REPORT(kcsMasterReportLevel, "Error: get. ErrCode %08x.\n", unsigned(result));
    return result;
}

int32_t kcsMasterGetAppLoaderCount(uint32_t* count) {
    if (!count)
        return -3;
    return kcsSystemPropertyGetAppLoaderCount(count);
}

int32_t kcsMasterSetAppLoaderCount(uint32_t count) {
    return kcsSystemPropertySetAppLoaderCount(count);
}

// The longest text accepted has KCS_MASTER_MESSAGE_SIZE - 1 units, which leaves room for the
// terminator.
int32_t kcsMasterSetSystemErrorText(const char16_t* text) {
    if (!text || WideLength(text) >= KCS_MASTER_MESSAGE_SIZE) {
        KC_REPORT(kcsMasterReportLevel, "Error: Invalid param\n");
        return -3;
    }
    return kcsSystemPropertySetSystemError(text);
}

int32_t kcsMasterGetSystemErrorText(char16_t* output, uint32_t capacity) {
    if (!output || capacity == 0)
        return -3;
    return kcsSystemPropertyGetSystemError(output, capacity * sizeof(char16_t));
}

// Stores the message as an item list in a single string. A null message stores only
// system_error=disable, after which kcsMasterGetSystemMessage returns -5.
int32_t kcsMasterSetSystemMessage(const KcsMasterSystemMessage* message) {
    KcyItemList list;
    if (kcyItemListSetupContext(&list) != KCY_STATUS_OK)
        return -1;
    if (!message) {
        if (kcyItemListAddItem(&list, u"system_error", u"disable") != KCY_STATUS_OK)
            return -1;
    } else {
        size_t length = 0;
        // The scan is bounded because the caller's array may hold no terminator; such a text is
        // refused.
        while (length < KCS_MASTER_MESSAGE_SIZE && message->text[length])
            ++length;
        if (length >= KCS_MASTER_MESSAGE_SIZE || message->category > KCS_MASTER_CATEGORY_INFO)
            return -3;
        char16_t encoded[512];
        if (!kcsMasterEncodeMessage(message->text, encoded, 512))
            return -3;
        char narrow[16];
        std::snprintf(narrow, sizeof narrow, "%u", message->error_number);
        char16_t number[16];
        size_t i = 0;
        // Widens the ASCII digits one by one; a 32-bit number has at most 10, so 16 places hold it
        // with its terminator.
        for (; narrow[i]; ++i)
            number[i] = char16_t(narrow[i]);
        number[i] = 0;
        if (kcyItemListAddItem(&list, u"system_error", u"enable") != KCY_STATUS_OK ||
            kcyItemListAddItem(&list, u"error_number", number) != KCY_STATUS_OK ||
            kcyItemListAddItem(&list, u"message", encoded) != KCY_STATUS_OK ||
            kcyItemListAddItem(&list, u"category", kCategories[message->category]) != KCY_STATUS_OK)
            return -1;
    }
    char16_t text[KCY_ITEM_LIST_TEXT_SIZE];
    if (kcyItemListEncode(&list, text) != KCY_STATUS_OK)
        return -1;
    // The length limit applies here to the whole encoded list, so a message text that passed the
    // check above can still end in -3.
    return kcsMasterSetSystemErrorText(text);
}

int32_t kcsMasterGetSystemMessage(KcsMasterSystemMessage* message) {
    if (!message)
        return -3;
    char16_t text[KCY_ITEM_LIST_TEXT_SIZE];
    if (kcsMasterGetSystemErrorText(text, KCY_ITEM_LIST_TEXT_SIZE) != 0)
        return -5;
    return kcsMasterParseSystemMessage(text, message);
}

// Returns -5 when the text is no item list or system_error isn't "enable", leaving message
// untouched. A message item that can't be decoded gives -1 with an empty text, but error_number is
// already set by then.
int32_t kcsMasterParseSystemMessage(const char16_t* text, KcsMasterSystemMessage* message) {
    if (!text || !message)
        return -3;
    KcyItemList list;
    if (kcyItemListSetupContext(&list) != KCY_STATUS_OK)
        return -1;
    if (kcyItemListDecode(&list, text) != KCY_STATUS_OK)
        return -5;
    const char16_t* state = kcyItemListGetValue(&list, u"system_error");
    if (!state || std::u16string(state) != u"enable")
        return -5;
    // Stays in place when the number is missing, empty, not purely decimal or too large for 32
    // bits.
    message->error_number = 0xFFFFFFFFu;
    if (const char16_t* number = kcyItemListGetValue(&list, u"error_number")) {
        uint64_t value = 0;
        bool digits = *number != 0;
        for (const char16_t* p = number; *p && digits; ++p) {
            // Testing value before it is multiplied keeps the 64-bit sum from overflowing.
            // "4294967296" passes every digit step, and the range test after the loop then refuses
            // it.
            digits = *p >= u'0' && *p <= u'9' && value <= 0xFFFFFFFFull;
            value = value * 10 + uint64_t(*p - u'0');
        }
        if (digits && value <= 0xFFFFFFFFull)
            message->error_number = uint32_t(value);
    }
    message->text[0] = 0;
    if (const char16_t* encoded = kcyItemListGetValue(&list, u"message")) {
        if (!kcsMasterDecodeMessage(encoded, message->text, KCS_MASTER_MESSAGE_SIZE)) {
            message->text[0] = 0;
            return -1;
        }
    }
    // Also the result for a category name that isn't in kCategories.
    message->category = KCS_MASTER_CATEGORY_NONE;
    if (const char16_t* category = kcyItemListGetValue(&list, u"category")) {
        for (uint32_t i = 0; i < 3; ++i)
            if (std::u16string(category) == kCategories[i])
                message->category = i;
    }
    return 0;
}
