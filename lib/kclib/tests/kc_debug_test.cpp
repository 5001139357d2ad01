/*
 * Checks the text that the narrow and wide debug functions produce, where it goes, and how device
 * status codes become public ones. Output can reach a stream or a callback, and both are settings
 * for the whole process, so a test that installs one itself also removes it. Stream tests write to
 * a temporary file and read it back through StreamText, while others collect callback text with
 * ReportCapture. The status test stands apart and uses no output.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kclib/kc_debug.h"
#include "kclib/kcy_item_list.h"
#include "kclib/kcy_registry.h"
#include "kclib_testing.h"

namespace {

// Reads back what was written to a temporary stream.
std::string StreamText(FILE* stream) {
    // A stream that was written to must be flushed or repositioned before it is read, and reading
    // has to start at the beginning.
    std::fflush(stream);
    std::rewind(stream);
    std::string text;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        text.append(buffer, n);
    return text;
}

TEST(KcDebug, DumpOfTwentyBytesPrintsAFullRowAndAShortOneEachEndingWithANewline) {
    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    kcDebugSetStream(stream);
    unsigned char bytes[20];
    for (int i = 0; i < 20; ++i)
        bytes[i] = static_cast<unsigned char>(0xA0 + i);
    kcDebugDump("title", "lbl", 0x1000, bytes, 20);
    // The stream is detached before the file is closed, or later output would go to a closed file.
    kcDebugSetStream(nullptr);
    // A row holds 16 bytes, so the second starts at 0x1000 + 16 = 0x1010. Every byte is followed
    // by a space, the last one of a row too.
    EXPECT_EQ(StreamText(stream), "title\n"
                                  "lbl 00001000 A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF \n"
                                  "lbl 00001010 B0 B1 B2 B3 \n");
    std::fclose(stream);
}

TEST(KcDebug, DumpWithNullArgumentsPrintsNothing) {
    kclibtest::ReportCapture capture;
    const unsigned char bytes[4] = {1, 2, 3, 4};
    kcDebugDump(nullptr, "l", 0, bytes, 4);
    kcDebugDump("t", nullptr, 0, bytes, 4);
    kcDebugDump("t", "l", 0, nullptr, 4);
    kcyDebugDump(L"t", L"l", 0, nullptr, 4);
    EXPECT_EQ(capture.Calls(), 0);
    // The address has its top bits set, which shows that it prints as eight unsigned hex digits.
    kcyDebugDump(L"wide", L"w", 0xFFFFFFF0u, bytes, 4);
    EXPECT_EQ(capture.Text(), "wide\nw FFFFFFF0 01 02 03 04 \n");
}

TEST(KcDebug, ReportCarriesFunctionAndLineAndReachesTheCallbackOfItsWidth) {
    kclibtest::ReportCapture capture;
    kcDebugReport("kcThing", 42, "value %d\n", 7);
    EXPECT_EQ(capture.Text(), "kcThing: Line42  value 7\n");
    capture.Clear();
    kcyDebugReport("kcyThing", 9, L"%ls=%d\n", L"key", 3);
    EXPECT_EQ(capture.Text(), "kcyThing: Line9  key=3\n");
}

TEST(KcDebug, CallbackReceivesAtMost1023CharactersOfALongerReport) {
    std::string longest;
    // The callbacks are plain function pointers, so their lambdas cannot capture locals and need
    // static strings. Statics outlive a run, hence the clearing before use.
    static std::string received;
    static std::wstring received_wide;
    received.clear();
    received_wide.clear();
    kcDebugSetCallback([](const char* text) { received = text; });
    kcyDebugSetCallback([](const wchar_t* text) { received_wide = text; });
    const std::string body(3000, 'x');
    kcDebugPrintf("%s", body.c_str());
    const std::wstring wide_body(3000, L'y');
    kcyDebugReport("f", 1, L"%ls", wide_body.c_str());
    kcDebugSetCallback(nullptr);
    kcyDebugSetCallback(nullptr);
    EXPECT_EQ(received, std::string(1023, 'x'));
    ASSERT_EQ(received_wide.size(), 1023u);
    // The prefix counts towards the limit: 9 characters of it leave room for 1014 of the body.
    EXPECT_EQ(received_wide.substr(0, 9), L"f: Line1 ");
}

TEST(KcDebug, WideTextToAStreamIsWrittenAsUtf8AndBothSettersShareTheStream) {
    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    kcDebugSetStream(stream);
    EXPECT_EQ(kcyDebugGetStream(), stream);
    kcyDebugPrintf(L"caf\u00e9 %d\n", 1);
    kcyDebugSetStream(nullptr);
    EXPECT_EQ(kcyDebugGetStream(), nullptr);
    EXPECT_EQ(StreamText(stream), "caf\xc3\xa9 1\n");
    std::fclose(stream);
}

// With every level at its default of 0, failing calls of the modules print nothing.
TEST(KcDebug, ModulesAtLevelZeroWriteNothingToStreamOrCallback) {
    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    kcDebugSetStream(stream);
    {
        // The first round watches the callback. After the capture is destroyed, the failing decode
        // runs again with just the stream set.
        kclibtest::ReportCapture capture;
        KcyItemList list;
        kcyItemListSetupContext(&list);
        EXPECT_EQ(kcyItemListDecode(&list, u"a=1"), KCY_STATUS_NG);
        EXPECT_EQ(kcyItemListAddItem(nullptr, u"a", u"b"), KCY_STATUS_ERR_INVALID_PARAM);
        EXPECT_EQ(kcyRegistryClose(nullptr), KCY_STATUS_ERR_INVALID_PARAM);
        EXPECT_EQ(capture.Calls(), 0);
    }
    KcyItemList list;
    kcyItemListSetupContext(&list);
    kcyItemListDecode(&list, u"a=1");
    kcDebugSetStream(nullptr);
    EXPECT_EQ(StreamText(stream), "");
    std::fclose(stream);
}

} // namespace

#include "kclib/kc_status.h"

namespace {

// Busy and created count as success, so a caller cannot tell them from OK after the mapping. Three
// errors keep their own public code, and the remaining ones here, including a bare number, become
// KC_LIB_STATUS_NG.
TEST(KcStatus, CommonMappingOfDeviceLayerCodes) {
    struct Case {
        KcyStatus device;
        int32_t public_code;
    };
    const Case cases[] = {
        {KCY_STATUS_OK, KC_LIB_STATUS_OK},
        {KCY_STATUS_BUSY, KC_LIB_STATUS_OK},
        {KCY_STATUS_CREATED, KC_LIB_STATUS_OK},
        {KCY_STATUS_ERR_INVALID_PARAM, KC_LIB_STATUS_ERR_INVALID_PARAM},
        {KCY_STATUS_ERR_NO_INIT, KC_LIB_STATUS_ERR_NO_INIT},
        {KCY_STATUS_ERR_ALREADY_INIT, KC_LIB_STATUS_ERR_ALREADY_INIT},
        {KCY_STATUS_NG, KC_LIB_STATUS_NG},
        {KCY_STATUS_ERR_CHARACTER, KC_LIB_STATUS_NG},
        {0xF5001015u, KC_LIB_STATUS_NG},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kcStatusFromKcy(c.device), c.public_code) << std::hex << c.device;
}

} // namespace
