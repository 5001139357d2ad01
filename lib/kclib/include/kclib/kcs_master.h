// kcsMaster: the values of the Master system property that the launcher reads: "NextProcess",
// "SystemError" and "AppLoaderCount".
//
// Contract
// - Each call opens the Master group and closes it again. Results: 0; -1 the group cannot be
//   opened, or an item list fails; -3 a null argument, a zero capacity, a text of 200 characters
//   or more or a category outside 0-2; -5 "SystemError" cannot be read or parsed or does not say
//   "system_error=enable"; -9 a failed read; -10 a failed write.
// - "SystemError" is an item list: "system_error" ("enable", or "disable" alone when no message
//   is set), "error_number" (decimal), "message" (space as "@_", newline as "@n", "@" as "@@") and
//   "category" ("error", "caution", "info"). Item lists hold ASCII letters, digits and ". _ - @"
//   only, so a message with other characters cannot be set (-1). The whole text stays below 200
//   characters.
// - Thread safe.
#pragma once

#include <cstdint>

constexpr uint32_t KCS_MASTER_MESSAGE_SIZE = 200;
constexpr uint32_t KCS_MASTER_CATEGORY_ERROR = 0;
constexpr uint32_t KCS_MASTER_CATEGORY_CAUTION = 1;
constexpr uint32_t KCS_MASTER_CATEGORY_INFO = 2;
constexpr uint32_t KCS_MASTER_CATEGORY_NONE = 3;

struct KcsMasterSystemMessage {
    uint32_t error_number;
    char16_t text[KCS_MASTER_MESSAGE_SIZE];
    uint32_t category;
};

extern int32_t kcsMasterReportLevel;

int32_t kcsMasterSetNextProcess(const char16_t* command);
// `capacity` in characters.
int32_t kcsMasterGetNextProcess(char16_t* output, uint32_t capacity);
int32_t kcsMasterGetAppLoaderCount(uint32_t* count);
int32_t kcsMasterSetAppLoaderCount(uint32_t count);
// Null writes "system_error=disable".
int32_t kcsMasterSetSystemMessage(const KcsMasterSystemMessage* message);
int32_t kcsMasterGetSystemMessage(KcsMasterSystemMessage* message);
// The reading half of kcsMasterGetSystemMessage, on a terminated "SystemError" text.
int32_t kcsMasterParseSystemMessage(const char16_t* text, KcsMasterSystemMessage* message);
int32_t kcsMasterSetSystemErrorText(const char16_t* text);
int32_t kcsMasterGetSystemErrorText(char16_t* output, uint32_t capacity);
// The message escapes. Encoding answers false when the result and its terminator do not fit
// `capacity` characters; decoding also for "@" before another character or at the end.
bool kcsMasterEncodeMessage(const char16_t* text, char16_t* output, uint32_t capacity);
bool kcsMasterDecodeMessage(const char16_t* text, char16_t* output, uint32_t capacity);
