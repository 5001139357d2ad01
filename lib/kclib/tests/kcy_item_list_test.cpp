/*
 * Checks a small list of key and value items that is written to and read from one line of text
 * such as a=1&b=2. Items come in singly through kcyItemListAddItem or all at once through
 * kcyItemListDecode, which replaces what the list held; kcyItemListEncode writes them back. An
 * item without a value is a placeholder, and a list can also be a bare query. The tests work on a
 * list the fixture has set up, and the limits on count and length are tried from both the adding
 * and the decoding side.
 */
#include <gtest/gtest.h>

#include <string>

#include "kclib/kcy_item_list.h"
#include "kclib_testing.h"

namespace {

using kclibtest::Narrow;
using kclibtest::U16;

class KcyItemListTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(kcyItemListSetupContext(&list), KCY_STATUS_OK); }
    // The level is a global that some tests raise, so it is put back for the next one.
    void TearDown() override { kcyItemListReportLevel = 0; }
    std::string Encoded() {
        char16_t out[KCY_ITEM_LIST_TEXT_SIZE];
        // A failed encode leaves nothing to compare, so a fixed text stands for it.
        if (kcyItemListEncode(&list, out) != KCY_STATUS_OK)
            return "<failed>";
        return Narrow(out);
    }
    KcyItemList list;
};

TEST_F(KcyItemListTest, DecodesTexts) {
    struct Case {
        const char* text;
        KcyStatus status;
        std::string items; // key=value (value "<null>" for the placeholder), joined by ","
    };
    // The text ends at the first \r, \n or #, and what follows is ignored; without such an end the
    // result is NG. An empty part between two separators is skipped. The repeated key in a=1&a=2
    // stops the decoding but leaves a=1 in the list.
    const Case cases[] = {
        {"a=1&b=2\r\n", KCY_STATUS_OK, "a=1,b=2"},
        {"a=1&b\r\n", KCY_STATUS_OK, "a=1,b=<null>"},
        {"a=1&b=\n", KCY_STATUS_OK, "a=1,b=<null>"},
        {"x=9\rjunk", KCY_STATUS_OK, "x=9"},
        {"k=v#rest", KCY_STATUS_OK, "k=v"},
        {"a=1&&b=2\r\n", KCY_STATUS_OK, "a=1,b=2"},
        {"\r\n", KCY_STATUS_OK, ""},
        {"a=1", KCY_STATUS_NG, ""},
        {"a b=1\r\n", KCY_STATUS_ERR_CHARACTER, ""},
        {"a=1&a=2\r\n", KCY_STATUS_NG, "a=1"},
        {"a=x=y\r\n", KCY_STATUS_ERR_CHARACTER, ""},
    };
    // One list serves all cases, so each decode also has to drop the items of the case before it.
    for (const Case& c : cases) {
        const std::u16string text = U16(c.text);
        EXPECT_EQ(kcyItemListDecode(&list, text.c_str()), c.status) << c.text;
        std::string items;
        for (uint32_t i = 0; i < kcyItemListGetItemTotal(&list); ++i) {
            const char16_t* key = kcyItemListGetKey(&list, i);
            // Null is the answer for a placeholder as well as for an unknown key. The key comes
            // from the list itself here, so it can only mean a placeholder.
            const char16_t* value = kcyItemListGetValue(&list, key);
            if (!items.empty())
                items += ",";
            items += Narrow(key) + "=" + (value ? Narrow(value) : "<null>");
        }
        EXPECT_EQ(items, c.items) << c.text;
    }
}

TEST_F(KcyItemListTest, ReportsNameTheFault) {
    kclibtest::ReportCapture capture;
    kcyItemListReportLevel = 1;
    EXPECT_EQ(kcyItemListDecode(&list, u"a=1"), KCY_STATUS_NG);
    EXPECT_NE(capture.Text().find("Error: not found terminator.\n"), std::string::npos);
    capture.Clear();
    EXPECT_EQ(kcyItemListAddItem(&list, u"a b", u"1"), KCY_STATUS_ERR_CHARACTER);
    EXPECT_NE(capture.Text().find("Error: included unused char.\n"), std::string::npos);
    // Dot, underscore and hyphen are allowed in a key and @ in a value by default, while the space
    // above is not.
    EXPECT_EQ(kcyItemListAddItem(&list, u"a.b_c-d", u"x@y"), KCY_STATUS_OK);
    EXPECT_EQ(kcyItemListAddItem(&list, u"a.b_c-d", u"2"), KCY_STATUS_NG);
    EXPECT_NE(capture.Text().find("\"a.b_c-d\" is already added."), std::string::npos);
    capture.Clear();
    // Valid indexes end at 30 because a list holds at most 31 items, and this one holds a single
    // item. The call answers null and reports it.
    EXPECT_EQ(kcyItemListGetKey(&list, 31), nullptr);
    EXPECT_NE(capture.Text().find("getKeyName: Line"), std::string::npos);
    EXPECT_EQ(kcyItemListGetValue(&list, u"missing"), nullptr);
    EXPECT_NE(capture.Text().find("Error: item not found.\n"), std::string::npos);
}

TEST_F(KcyItemListTest, EncodesItemsAndTheQueryList) {
    EXPECT_EQ(Encoded(), "<failed>"); // no items
    ASSERT_EQ(kcyItemListAddItem(&list, u"a", u"1"), KCY_STATUS_OK);
    ASSERT_EQ(kcyItemListAddItem(&list, u"b", u"2"), KCY_STATUS_OK);
    EXPECT_EQ(Encoded(), "a=1&b=2\r\n");
    ASSERT_EQ(kcyItemListAddItem(&list, u"c", nullptr), KCY_STATUS_OK);
    EXPECT_EQ(Encoded(), "a=1&b=2&c=?\r\n");
    EXPECT_TRUE(kcyItemListIsPlaceholder(&list, u"c"));
    EXPECT_FALSE(kcyItemListIsPlaceholder(&list, u"a"));

    // A null key turns the whole list into a query: a, b and c are no longer encoded, and index 0
    // has no key.
    ASSERT_EQ(kcyItemListAddItem(&list, nullptr, nullptr), KCY_STATUS_OK);
    EXPECT_EQ(Encoded(), "?\r\n");
    EXPECT_TRUE(kcyItemListIsPlaceholder(&list, nullptr));
    EXPECT_EQ(kcyItemListGetKey(&list, 0), nullptr);
    EXPECT_EQ(kcyItemListAddItem(&list, u"d", u"4"), KCY_STATUS_NG); // a query takes nothing more

    // The query list decodes back to a query.
    ASSERT_EQ(kcyItemListDecode(&list, u"?\r\n"), KCY_STATUS_OK);
    EXPECT_TRUE(kcyItemListIsPlaceholder(&list, nullptr));
    EXPECT_EQ(kcyItemListGetKey(&list, 0), nullptr);
}

TEST_F(KcyItemListTest, OneLimitOf31ItemsForAddingAndDecoding) {
    std::u16string text;
    // One-letter values keep the encoded text at 177 characters (10 * 4 + 21 * 5 + 30 separators +
    // 2), so the next item is refused for the count and not for the length.
    for (int i = 0; i < 31; ++i) {
        const std::u16string key = U16(("k" + std::to_string(i)).c_str());
        ASSERT_EQ(kcyItemListAddItem(&list, key.c_str(), u"v"), KCY_STATUS_OK) << i;
    }
    kclibtest::ReportCapture capture;
    kcyItemListReportLevel = 1;
    EXPECT_EQ(kcyItemListAddItem(&list, u"k31", u"v"), KCY_STATUS_NG);
    EXPECT_NE(capture.Text().find("Error: too many items.\n"), std::string::npos);
    EXPECT_EQ(kcyItemListGetItemTotal(&list), 31u);
    ASSERT_NE(kcyItemListGetKey(&list, 30), nullptr);
    EXPECT_EQ(Narrow(kcyItemListGetKey(&list, 30)), "k30");

    // What was encoded decodes; one more item does not.
    char16_t out[KCY_ITEM_LIST_TEXT_SIZE];
    ASSERT_EQ(kcyItemListEncode(&list, out), KCY_STATUS_OK);
    KcyItemList other;
    kcyItemListSetupContext(&other);
    ASSERT_EQ(kcyItemListDecode(&other, out), KCY_STATUS_OK);
    EXPECT_EQ(kcyItemListGetItemTotal(&other), 31u);
    // Four more characters make 181, still short enough, so the 32nd item alone causes the
    // failure.
    std::u16string longer = u"x=1&" + std::u16string(out);
    EXPECT_EQ(kcyItemListDecode(&other, longer.c_str()), KCY_STATUS_NG);
}

TEST_F(KcyItemListTest, LengthLimitsKeepTheTextBelow256Characters) {
    // 120 + 140 = 260 characters, already over the limit before separators and line end are added.
    const std::u16string key(120, u'k');
    const std::u16string value(140, u'v');
    // Key and value each fit alone; together they would not.
    EXPECT_EQ(kcyItemListAddItem(&list, key.c_str(), value.c_str()), KCY_STATUS_NG);
    EXPECT_EQ(kcyItemListGetItemTotal(&list), 0u);
    const std::u16string fitting(250, u'v'); // 1 + 250 + 2 terminators + line end = 255
    // One character more than the fitting value gives 1 + 251 + 2 + 2 = 256, which is one too
    // many.
    EXPECT_EQ(kcyItemListAddItem(&list, u"a", std::u16string(251, u'v').c_str()), KCY_STATUS_NG);
    ASSERT_EQ(kcyItemListAddItem(&list, u"a", fitting.c_str()), KCY_STATUS_OK);
    char16_t out[KCY_ITEM_LIST_TEXT_SIZE];
    ASSERT_EQ(kcyItemListEncode(&list, out), KCY_STATUS_OK);
    EXPECT_EQ(std::u16string(out).size(), 1 + 1 + 250 + 2u);
    // The list is full at 255, so not even a one-letter key without a value fits.
    EXPECT_EQ(kcyItemListAddItem(&list, u"b", nullptr), KCY_STATUS_NG);

    // Decoding reads no further than 256 characters.
    std::u16string longtext(300, u'a');
    // The line end sits at index 300, out of reach for the decoder, so the text counts as
    // unterminated. The item a added above is gone afterwards as well.
    longtext += u"\r\n";
    EXPECT_EQ(kcyItemListDecode(&list, longtext.c_str()), KCY_STATUS_NG);
    EXPECT_EQ(kcyItemListGetItemTotal(&list), 0u);
}

TEST_F(KcyItemListTest, ConfigurationChangesSeparatorsAndAllowedCharacters) {
    // The first three characters take the place of &, = and ?, and the slash becomes an allowed
    // character.
    const char16_t config[KCY_ITEM_LIST_CONFIG_SIZE] = {u';', u':', u'*', 0, u'/', 0};
    ASSERT_EQ(kcyItemListChangeConfig(&list, config), KCY_STATUS_OK);
    ASSERT_EQ(kcyItemListDecode(&list, u"p:a/b;q\n"), KCY_STATUS_OK);
    EXPECT_EQ(Narrow(kcyItemListGetValue(&list, u"p")), "a/b");
    EXPECT_EQ(kcyItemListGetValue(&list, u"q"), nullptr);
    EXPECT_EQ(Encoded(), "p:a/b;q:*\r\n");
    // The configured extra characters replace the default ones, so the dot is refused until the
    // null configuration below brings the defaults back.
    EXPECT_EQ(kcyItemListAddItem(&list, u"x.y", u"1"), KCY_STATUS_ERR_CHARACTER);
    ASSERT_EQ(kcyItemListChangeConfig(&list, nullptr), KCY_STATUS_OK);
    EXPECT_EQ(kcyItemListAddItem(&list, u"x.y", u"1"), KCY_STATUS_OK);
}

TEST_F(KcyItemListTest, NullContext) {
    EXPECT_EQ(kcyItemListSetupContext(nullptr), KCY_STATUS_ERR_INVALID_PARAM);
    EXPECT_EQ(kcyItemListDecode(nullptr, u"a\n"), KCY_STATUS_ERR_INVALID_PARAM);
    EXPECT_EQ(kcyItemListEncode(nullptr, nullptr), KCY_STATUS_ERR_INVALID_PARAM);
    // The calls that return no status answer a null list with 0, null or false, so a caller sees
    // an empty list.
    EXPECT_EQ(kcyItemListGetItemTotal(nullptr), 0u);
    EXPECT_EQ(kcyItemListGetKey(nullptr, 0), nullptr);
    EXPECT_FALSE(kcyItemListIsPlaceholder(nullptr, nullptr));
}

} // namespace
