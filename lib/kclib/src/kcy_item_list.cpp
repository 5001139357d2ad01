/*
 * Keeps a list of key and value texts in one fixed buffer and converts it to and from a line such
 * as "a=1&b=2\r\n". An add appends the key and the value, each with its terminator, and puts a
 * pointer to the key in items; lookups step over the key to reach its value. The separators, the
 * placeholder for a missing value and the extra permitted characters come from config, so
 * kcyItemListSetupContext must run first. Since items points into the context's own text, a byte
 * copy of a context still refers to the original.
 */
#include "kclib/kcy_item_list.h"

#include <cstring>
#include <cwchar>
#include <string>

#include "kclib/kc_debug.h"

int32_t kcyItemListReportLevel = 0;

namespace {

// The order is fixed: item separator, pair separator, placeholder string with its terminator, then
// the other permitted characters with theirs.
const char16_t kDefaultConfig[KCY_ITEM_LIST_CONFIG_SIZE] = {u'&', u'=', u'?', 0, u'.', u'_', u'-', u'@', 0};

size_t Length(const char16_t* text) {
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

bool Equal(const char16_t* a, const char16_t* b) {
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

const char16_t* Placeholder(const KcyItemList* context) {
    return context->config + 2;
}

// Steps over the placeholder and its terminator; with the defaults that lands on u'.' at index 4.
// The result can be the end of config itself, which CharAllowed tests before reading.
const char16_t* Allowed(const KcyItemList* context) {
    const char16_t* p = Placeholder(context);
    const char16_t* end = context->config + KCY_ITEM_LIST_CONFIG_SIZE;
    while (p < end && *p)
        ++p;
    return p < end ? p + 1 : end - 1;
}

// The text as wide characters for reports.
std::wstring Wide(const char16_t* text) {
    std::wstring out;
    for (; *text; ++text)
        out.push_back(wchar_t(*text));
    return out;
}

// The list ends at the first null pointer, so an add has to write one after the new item.
uint32_t Count(const KcyItemList* context) {
    uint32_t n = 0;
    while (n < 32 && context->items[n])
        ++n;
    return n;
}

bool CharAllowed(const KcyItemList* context, char16_t c) {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
        return true;
    const char16_t* end = context->config + KCY_ITEM_LIST_CONFIG_SIZE;
    for (const char16_t* p = Allowed(context); p < end && *p; ++p)
        if (*p == c)
            return true;
    return false;
}

// A text equal to the whole placeholder passes although its characters need not be permitted: with
// the defaults "?" is accepted and "?x" is refused. An empty text passes too.
KcyStatus CheckText(const KcyItemList* context, const char16_t* text) {
    if (Equal(text, Placeholder(context)))
        return KCY_STATUS_OK;
    for (const char16_t* p = text; *p; ++p) {
        if (!CharAllowed(context, *p)) {
            KCY_REPORT(kcyItemListReportLevel, L"Error: %s.\n", "included unused char");
            return KCY_STATUS_ERR_CHARACTER;
        }
    }
    return KCY_STATUS_OK;
}

KcyStatus InvalidPointer() {
    KCY_REPORT(kcyItemListReportLevel, L"Error: invalid pointer.\n");
    return KCY_STATUS_ERR_INVALID_PARAM;
}

} // namespace

KcyStatus kcyItemListSetupContext(KcyItemList* context) {
    if (!context)
        return InvalidPointer();
    std::memset(context, 0, sizeof *context);
    std::memcpy(context->config, kDefaultConfig, sizeof kDefaultConfig);
    return KCY_STATUS_OK;
}

// Copies the full size of config however short its strings are, so the caller's array must be that
// long; null brings back the defaults. Stored items are not rewritten: a value saved as the old
// placeholder is compared with the new one from then on.
KcyStatus kcyItemListChangeConfig(KcyItemList* context, const char16_t* config) {
    if (!context)
        return InvalidPointer();
    std::memcpy(context->config, config ? config : kDefaultConfig, sizeof context->config);
    context->config[KCY_ITEM_LIST_CONFIG_SIZE - 1] = 0;
    return KCY_STATUS_OK;
}

KcyStatus kcyItemListClear(KcyItemList* context) {
    if (!context)
        return InvalidPointer();
    std::memset(context->text, 0, sizeof context->text);
    std::memset(context->items, 0, sizeof context->items);
    context->used_length = 0;
    return KCY_STATUS_OK;
}

KcyStatus kcyItemListAddItem(KcyItemList* context, const char16_t* key, const char16_t* value) {
    if (!context)
        return InvalidPointer();
    const char16_t* placeholder = Placeholder(context);
    const size_t placeholder_length = Length(placeholder);
    // A null key makes the query list: the placeholder alone, with no value behind it. Its mark is
    // a used_length of KCY_ITEM_LIST_TEXT_SIZE - 1, which ordinary adds cannot reach because they
    // stop at KCY_ITEM_LIST_TEXT_SIZE - 3. The mark also leaves no room for further items until
    // the list is cleared.
    if (!key) {
        kcyItemListClear(context);
        std::memcpy(context->text, placeholder, (placeholder_length + 1) * sizeof(char16_t));
        context->items[0] = context->text;
        context->used_length = KCY_ITEM_LIST_TEXT_SIZE - 1;
        return KCY_STATUS_OK;
    }
    const uint32_t count = Count(context);
    if (count >= KCY_ITEM_LIST_MAX_ITEMS) {
        KCY_REPORT(kcyItemListReportLevel, L"Error: too many items.\n");
        return KCY_STATUS_NG;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (Equal(context->items[i], key)) {
            KCY_REPORT(kcyItemListReportLevel, L"Error: \"%ls\" is already added.\n", Wide(key).c_str());
            return KCY_STATUS_NG;
        }
    }
    if (!value)
        value = placeholder;
    const size_t key_length = Length(key);
    const size_t value_length = Length(value);
    // The item takes key and value with their two terminators in the text area, which is as
    // much as it adds to the encoded text; the line end must still fit after it.
    if (size_t(context->used_length) + key_length + value_length + 2 + 2 >= KCY_ITEM_LIST_TEXT_SIZE) {
        KCY_REPORT(kcyItemListReportLevel, L"Error: %s.\n", "too long packet");
        return KCY_STATUS_NG;
    }
    // All checks come before the first write, so a refused item leaves the list as it was.
    if (const KcyStatus status = CheckText(context, key))
        return status;
    if (const KcyStatus status = CheckText(context, value))
        return status;
    // For "a" and "12" at offset 0 the area holds a, 0, 1, 2, 0 and used_length becomes 5, where
    // the next key will start.
    char16_t* at = context->text + context->used_length;
    std::memcpy(at, key, (key_length + 1) * sizeof(char16_t));
    std::memcpy(at + key_length + 1, value, (value_length + 1) * sizeof(char16_t));
    context->items[count] = at;
    context->items[count + 1] = nullptr;
    context->used_length += uint32_t(key_length + value_length + 2);
    return KCY_STATUS_OK;
}

// The output needs room for up to KCY_ITEM_LIST_TEXT_SIZE characters. With the defaults, a key "a"
// added without a value gives "a=?\r\n", while the query list gives "?\r\n".
KcyStatus kcyItemListEncode(KcyItemList* context, char16_t* output) {
    if (!context || !output)
        return InvalidPointer();
    const uint32_t count = Count(context);
    if (count == 0) {
        KCY_REPORT(kcyItemListReportLevel, L"Info: there are no items.\n");
        return KCY_STATUS_NG;
    }
    std::u16string text;
    if (context->used_length == KCY_ITEM_LIST_TEXT_SIZE - 1) {
        text = Placeholder(context);
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            if (i)
                text.push_back(context->config[0]);
            const char16_t* key = context->items[i];
            text += key;
            text.push_back(context->config[1]);
            text += key + Length(key) + 1;
        }
    }
    text += u"\r\n";
    if (text.size() >= KCY_ITEM_LIST_TEXT_SIZE)
        return KCY_STATUS_NG; // kept out by the add checks
    std::memcpy(output, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    return KCY_STATUS_OK;
}

// The list is cleared before the text is examined, so a refused text leaves it empty or holding
// the items read before the bad one.
KcyStatus kcyItemListDecode(KcyItemList* context, const char16_t* text) {
    if (!context || !text)
        return InvalidPointer();
    kcyItemListClear(context);
    const char16_t item_separator = context->config[0];
    const char16_t pair_separator = context->config[1];
    char16_t copy[KCY_ITEM_LIST_TEXT_SIZE];
    size_t length = 0;
    while (length < KCY_ITEM_LIST_TEXT_SIZE && text[length])
        ++length;
    if (length >= KCY_ITEM_LIST_TEXT_SIZE) {
        KCY_REPORT(kcyItemListReportLevel, L"Error: %s.\n", "too long packet");
        return KCY_STATUS_NG;
    }
    std::memcpy(copy, text, length * sizeof(char16_t));
    copy[length] = 0;
    std::u16string whole(copy, length);
    // The terminators are tried in order of rank, not of position: "a#b\r\n" is cut at the "\r\n",
    // and its '#' then fails the default character check.
    size_t cut = whole.find(u"\r\n");
    if (cut == std::u16string::npos)
        cut = whole.find(u'\r');
    if (cut == std::u16string::npos)
        cut = whole.find(u'\n');
    if (cut == std::u16string::npos)
        cut = whole.find(u'#');
    if (cut == std::u16string::npos) {
        KCY_REPORT(kcyItemListReportLevel, L"Error: not found terminator.\n");
        return KCY_STATUS_NG;
    }
    whole.resize(cut);
    size_t start = 0;
    // In "a=1&&b" the pieces from 0 to 3 and from 5 to 6 become items, the empty one at 4 is
    // skipped, and start = 7 passes the size of 6 and ends the loop.
    while (start <= whole.size()) {
        size_t end = whole.find(item_separator, start);
        if (end == std::u16string::npos)
            end = whole.size();
        if (end > start) {
            std::u16string item = whole.substr(start, end - start);
            std::u16string key = item;
            std::u16string value;
            bool has_value = false;
            // Only the first separator splits, so "a=b=c" gives the value "b=c", which the default
            // config refuses. Both "a" and "a=" end up with the placeholder as value.
            const size_t pair = item.find(pair_separator);
            if (pair != std::u16string::npos) {
                key = item.substr(0, pair);
                value = item.substr(pair + 1);
                has_value = !value.empty();
            }
            const KcyStatus status =
                kcyItemListAddItem(context, key.c_str(), has_value ? value.c_str() : nullptr);
            if (status != KCY_STATUS_OK) {
                KCY_REPORT(kcyItemListReportLevel, L"Error: parse error. ErrCode %d.\n", int(status));
                return status;
            }
        }
        start = end + 1;
    }
    return KCY_STATUS_OK;
}

uint32_t kcyItemListGetItemTotal(const KcyItemList* context) {
    if (!context) {
        InvalidPointer();
        return 0;
    }
    return Count(context);
}

// The pointer leads into the context's text, so it holds only until the list is cleared or decoded
// again. A key equal to the placeholder also comes back as null.
const char16_t* kcyItemListGetKey(const KcyItemList* context, uint32_t index) {
    if (!context) {
        InvalidPointer();
        return nullptr;
    }
    if (index >= KCY_ITEM_LIST_MAX_ITEMS) {
        if (kcyItemListReportLevel > 0)
            kcyDebugReport("getKeyName", __LINE__, L"Error: too large item No.\n");
        return nullptr;
    }
    if (index >= Count(context))
        return nullptr;
    const char16_t* key = context->items[index];
    return Equal(key, Placeholder(context)) ? nullptr : key;
}

const char16_t* kcyItemListGetValue(const KcyItemList* context, const char16_t* key) {
    if (!context || !key) {
        InvalidPointer();
        return nullptr;
    }
    const uint32_t count = Count(context);
    for (uint32_t i = 0; i < count; ++i) {
        const char16_t* item = context->items[i];
        if (!Equal(item, key))
            continue;
        // The query list stores nothing behind its key, so this test must come before the step
        // over the key.
        if (context->used_length == KCY_ITEM_LIST_TEXT_SIZE - 1)
            return nullptr; // the query list
        const char16_t* value = item + Length(item) + 1;
        return Equal(value, Placeholder(context)) ? nullptr : value;
    }
    if (kcyItemListReportLevel > 0)
        kcyDebugReport("getValue", __LINE__, L"Error: item not found.\n");
    return nullptr;
}

// A null key asks about the list as a whole, judged by the query mark or by the first item's
// value. The second test covers a decoded "?\r\n", which is stored as an ordinary item with "?" as
// both key and value.
bool kcyItemListIsPlaceholder(const KcyItemList* context, const char16_t* key) {
    if (!context) {
        InvalidPointer();
        return false;
    }
    const uint32_t count = Count(context);
    if (count == 0)
        return false;
    if (!key) {
        if (context->used_length == KCY_ITEM_LIST_TEXT_SIZE - 1)
            return true;
        const char16_t* first = context->items[0];
        return Equal(first + Length(first) + 1, Placeholder(context));
    }
    for (uint32_t i = 0; i < count; ++i) {
        const char16_t* item = context->items[i];
        if (!Equal(item, key))
            continue;
        if (context->used_length == KCY_ITEM_LIST_TEXT_SIZE - 1)
            return true;
        return Equal(item + Length(item) + 1, Placeholder(context));
    }
    return false;
}
