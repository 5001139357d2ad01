// kcyItemList: key=value items joined by "&" and ended by a line end, the text of messages
// between the game and the launcher.
//
// Contract
// - A context (caller-owned) holds at most 31 items, keys unique (compared exactly). The whole
//   encoded text, line end included, stays below 256 characters; an item that would pass that is
//   refused with KCY_STATUS_NG ("too long packet"). Keys and values hold letters and digits
//   (ASCII) and the configuration's extra characters only, else KCY_STATUS_ERR_CHARACTER
//   ("included unused char"); the placeholder ("?" by default) stands for an absent value and is
//   always allowed. A 32nd item is refused with "Error: too many items." and KCY_STATUS_NG.
// - A null key makes the list the query list (the placeholder alone); nothing more can be added.
// - Decoding cuts the text at its first terminator (CR LF, CR, LF or "#", in that order of
//   preference) and refuses a text without one, or one of 256 characters or more (nothing past
//   the 256th is read). Empty items are skipped; an item without a value gets the placeholder.
// - The context's item table points into its own text: a context is not copied by value.
// - Reports go through kcyItemListReportLevel. Not thread safe: a context belongs to its caller.
#pragma once

#include <cstdint>

#include "kclib/kc_status.h"

constexpr uint32_t KCY_ITEM_LIST_TEXT_SIZE = 256;
constexpr uint32_t KCY_ITEM_LIST_MAX_ITEMS = 31;
constexpr uint32_t KCY_ITEM_LIST_CONFIG_SIZE = 36;

struct KcyItemList {
    char16_t text[KCY_ITEM_LIST_TEXT_SIZE];
    char16_t* items[32 + 1];
    uint32_t used_length;
    // Item separator, key/value separator, the placeholder (terminated), then the extra allowed
    // characters (terminated).
    char16_t config[KCY_ITEM_LIST_CONFIG_SIZE];
};

extern int32_t kcyItemListReportLevel;

KcyStatus kcyItemListSetupContext(KcyItemList* context);
KcyStatus kcyItemListChangeConfig(KcyItemList* context, const char16_t* config);
KcyStatus kcyItemListClear(KcyItemList* context);
KcyStatus kcyItemListAddItem(KcyItemList* context, const char16_t* key, const char16_t* value);
// `output` holds KCY_ITEM_LIST_TEXT_SIZE characters.
KcyStatus kcyItemListEncode(KcyItemList* context, char16_t* output);
KcyStatus kcyItemListDecode(KcyItemList* context, const char16_t* text);
uint32_t kcyItemListGetItemTotal(const KcyItemList* context);
// Null for an index past the items or for the placeholder key.
const char16_t* kcyItemListGetKey(const KcyItemList* context, uint32_t index);
// Null when the value is the placeholder or the key is missing.
const char16_t* kcyItemListGetValue(const KcyItemList* context, const char16_t* key);
// Whether the key's value (for a null key: the first key) is the placeholder.
bool kcyItemListIsPlaceholder(const KcyItemList* context, const char16_t* key);
