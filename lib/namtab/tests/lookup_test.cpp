/*
 * Tests that turn names into values and values into names through tables of text/value rows, where
 * a row with null text closes the table. A lookup compares the name with whole texts first and
 * then, if it was given an item word, with the ends of the texts, ignoring case in both. Misses
 * and ambiguities are reported on stderr, so the expected messages are compared character by
 * character, including column padding. Most name lookups go through one table-driven helper, while
 * the later tests cover the reverse lookup, mapping between two tables, the first-match lookup and
 * joining tables. Each stderr capture has to be read back before the next one starts, because
 * gtest allows only one at a time.
 */
#include <string>

#include <gtest/gtest.h>

#include "namtab.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Longest text 12: cells of 16 characters, four to a line.
const LutRow kDigits[] = {
    {"QX_DIG_1", 1}, {"QX_DIG_11", 11}, {"QX_DIG_POUND", 12},
    {"QX_DIG_D", 0}, {"X", 5},          {nullptr, 0},
};

// One call of LutGetVal and its expected outcome. The err text must match stderr exactly, so an
// empty err also demands silence.
struct Lookup {
    const LutRow *table;
    const char *name;
    const char *item;  // null: whole texts only, no messages
    bool found;
    int32_t value;
    std::string err;
};

// Runs one case. The output value is compared only on success, so these cases leave open what a
// failed lookup does to it.
void ExpectLookup(const Lookup &c) {
    // The null check is needed because one table of cases passes a null name, which must not be
    // appended to a std::string.
    SCOPED_TRACE(std::string("name '") + (c.name ? c.name : "(null)") + "'");
    // Starts at a number no case expects, so a lookup that reports success without storing a value
    // fails the comparison.
    int32_t value = -99999;
    CaptureStderr();
    const uint8_t found = LutGetVal(c.table, c.name, &value, c.item);
    EXPECT_EQ(GetCapturedStderr(), c.err);
    EXPECT_EQ(found, c.found ? 1 : 0);
    if (c.found) {
        EXPECT_EQ(value, c.value);
    }
}

TEST(LutGetVal, WholeTextThenUniqueTail) {
    const Lookup cases[] = {
        {QxStatusTypeLut, "qx_status_success", nullptr, true, 0, ""},
        {QxStatusTypeLut, "success", "status", true, 0, ""},
        {QxStatusTypeLut, "success", nullptr, false, 0, ""},  // tails need an item
        {QxTermTypeLut, "isolate", "termination", true, 1, ""},
        // A whole text wins over the rows it is a tail of.
        {QxDigitTypeInputLut, "1", "digit", true, 1, ""},
        {QxDigitTypeInputLut, "0", "digit", true, 10, ""},
        {QxDigitTypeInputLut, "aster", "digit", true, 11, ""},
        {QxDigitTypeInputLut, "_d", "digit", true, 0, ""},
        {LtestOverrideOffhookLut, "OVERRIDE", "override", true, 1, ""},
        {LtestOverrideOffhookLut, "NO_OVERRIDE", "override", true, 0, ""},
        {LtestOverrideOffhookLut, "TRUE", "override", true, 1, ""},
        {LtestOverrideOffhookLut, "False", "override", true, 0, ""},
        {LtestGainModeLut, "NormalZ", nullptr, true, 0, ""},
    };
    for (const Lookup &c : cases) {
        ExpectLookup(c);
    }
}

// With exactly two matches the message says "Both", with more it says "All", and the section of
// other possibilities disappears when every row matched. An empty name is ambiguous because it
// ends every text, whereas a null name counts as invalid though it is printed as ''. Only the
// invalid message ends with an extra blank line. A line with all its columns filled has no padding
// after the last text, but a shorter line is padded to the full cell.
TEST(LutGetVal, AmbiguousAndUnknownNamesListTheCandidates) {
    const Lookup cases[] = {
        {kDigits, "1", "digit", false, 0,
         "Ambiguous digit: Both of the following end in '1': \n"
         "  QX_DIG_1        QX_DIG_11     \n"
         "Other possibilities for digit are the following: \n"
         "  QX_DIG_POUND    QX_DIG_D        X             \n"},
        {kDigits, "", "digit", false, 0,  // every row ends with the empty name
         "Ambiguous digit: All of the following end in '': \n"
         "  QX_DIG_1        QX_DIG_11       QX_DIG_POUND    QX_DIG_D\n"
         "  X             \n"},
        {kDigits, "zz", "digit", false, 0,
         "Invalid digit 'zz': Must be one of the following: \n"
         "  QX_DIG_1        QX_DIG_11       QX_DIG_POUND    QX_DIG_D\n"
         "  X             \n"
         "\n"},
        {kDigits, nullptr, "digit", false, 0,
         "Invalid digit '': Must be one of the following: \n"
         "  QX_DIG_1        QX_DIG_11       QX_DIG_POUND    QX_DIG_D\n"
         "  X             \n"
         "\n"},
        {kDigits, "zz", nullptr, false, 0, ""},
        {kDigits, nullptr, nullptr, false, 0, ""},
    };
    for (const Lookup &c : cases) {
        ExpectLookup(c);
    }
}

TEST(LutGetVal, ThreeOrMoreMatchesAreAll) {
    // The longest text has 3 characters, so a cell takes 7: two spaces, the text, and padding. Y
    // keeps that width in its own section, since the width comes from the whole table and not from
    // the rows listed.
    const LutRow rows[] = {{"A_X", 1}, {"B_X", 2}, {"C_X", 3}, {"Y", 4}, {nullptr, 0}};
    ExpectLookup({rows, "_x", "thing", false, 0,
                  "Ambiguous thing: All of the following end in '_x': \n"
                  "  A_X    B_X    C_X  \n"
                  "Other possibilities for thing are the following: \n"
                  "  Y    \n"});
    // A table holding just the closing row still gives the heading and the blank line.
    const LutRow empty[] = {{nullptr, 0}};
    ExpectLookup(
        {empty, "x", "thing", false, 0, "Invalid thing 'x': Must be one of the following: \n\n"});
}

TEST(LutGetVal, RealTablesAmbiguities) {
    int32_t value;
    CaptureStderr();
    EXPECT_EQ(LutGetVal(QxDigitTypeInputLut, "d", &value, "digit"), 0);
    const std::string digitErr = GetCapturedStderr();
    // Compares only the first line, newline included, so the listing of the remaining rows is free
    // to change.
    EXPECT_EQ(digitErr.substr(0, digitErr.find('\n') + 1),
              "Ambiguous digit: Both of the following end in 'd': \n");
    CaptureStderr();
    EXPECT_EQ(LutGetVal(QxTermTypeLut, "generic", &value, "termination"), 0);
    // Longest text 30 characters: cells of 34, two to a line.
    const std::string termErr = GetCapturedStderr();
    // Cuts the message before the second section; the two matches fill a line of two columns,
    // hence no trailing spaces.
    EXPECT_EQ(termErr.substr(0, termErr.find("Other")),
              "Ambiguous termination: Both of the following end in 'generic': \n"
              "  QX_TERM_FXS_GENERIC               QX_TERM_FXO_GENERIC\n");
    EXPECT_NE(termErr.find("Other possibilities for termination are the following: \n"
                           "  QX_TERM_FXS_ISOLATE               QX_TERM_FXS_TITO_TL_R\n"),
              std::string::npos);
}

TEST(LutListing, ColumnsFollowTheLongestTextOfTheTable) {
    // Longest text 20: cells of 24, three to a line (79 / 24).
    const LutRow t[] = {{"AAAAAAAAAAAAAAAAAAAA", 1}, {"B", 2}, {"C", 3}, {"D", 4}, {nullptr, 0}};
    int32_t value;
    CaptureStderr();
    LutGetVal(t, "?", &value, "x");
    EXPECT_EQ(GetCapturedStderr(),
              "Invalid x '?': Must be one of the following: \n"
              "  AAAAAAAAAAAAAAAAAAAA    B                       C\n"
              "  D                     \n"
              "\n");
    // A text longer than the line still gets one column.
    const std::string longText(90, 'L');
    // The row keeps a pointer into longText, so that string must outlive the table. Its cell would
    // be 94 wide, and 79 / 94 is 0 in whole numbers, which is why a minimum of one column is
    // needed.
    const LutRow wide[] = {{longText.c_str(), 1}, {"s", 2}, {nullptr, 0}};
    CaptureStderr();
    LutGetVal(wide, "?", &value, "x");
    EXPECT_EQ(GetCapturedStderr(),
              "Invalid x '?': Must be one of the following: \n  " + longText + "\n  s\n\n");
}

// Where several rows share a value, the first gives the text: 1 yields "override" although "TRUE"
// also looks up to 1 in that table. Negative values are matched like others, and the "NULL" row is
// an ordinary string, not a null pointer.
TEST(LutGetText, FirstRowOfTheValueOrTheDefault) {
    struct Case {
        const LutRow *table;
        int32_t value;
        bool found;
        const char *text;
    };
    const Case cases[] = {
        {QxStatusTypeLut, 17, true, "QX_STATUS_CUSTOM_TERM_NOT_CFG"},
        {QxStatusTypeLut, 16, false, "dflt"},
        {LtestOverrideOffhookLut, 1, true, "override"},
        {LtestOverrideOffhookLut, 0, true, "no_override"},
        {TsaFromHwyLut, 4, true, "NULL"},
        {TsaToHwyLut, 4, false, "dflt"},
        {MidFormatLut, 129, true, "BRIX"},
        {QxLineforgeProfileTypeLut, 255, true, "QX_LNFG_PROFILE_DEVICE"},
        {QxDigitTypeDtmfShortLut, 255, true, "(none)"},
        {QxOptionDebugFlagTypeLut, -1, true, "QX_DBG_ALL"},
    };
    for (const Case &c : cases) {
        const char *text = nullptr;
        EXPECT_EQ(LutGetText(c.table, &text, c.value, "dflt"), c.found ? 1 : 0) << c.value;
        EXPECT_STREQ(text, c.text);
    }
    // The default is stored even when it is null, so a caller passing null must check the result
    // before using the text.
    const char *text = "unset";
    EXPECT_EQ(LutGetText(TsaToHwyLut, &text, 4, nullptr), 0);
    EXPECT_EQ(text, nullptr);
}

// The name is resolved to a value in the first table, and that value to a text in the second, so
// "qxtl_tid_ren" goes through 7 to "ren". The last argument serves twice: as the item word in
// messages and as the fallback text.
TEST(LutMap, NameOfOneTableToTextOfAnother) {
    const LutRow ids[] = {
        {"QXTL_TID_ROH", 6}, {"QXTL_TID_REN", 7}, {"QXTL_TID_X", 9}, {nullptr, 0}};
    const LutRow words[] = {{"roh", 6}, {"ren", 7}, {nullptr, 0}};
    const char *text = "unset";
    EXPECT_EQ(LutMap(ids, words, "roh", &text, "test name"), 1);
    EXPECT_STREQ(text, "roh");
    EXPECT_EQ(LutMap(ids, words, "qxtl_tid_ren", &text, "test name"), 1);
    EXPECT_STREQ(text, "ren");
    text = "unset";
    // The first step succeeds with 9 and the second fails, so the output becomes the fallback.
    EXPECT_EQ(LutMap(ids, words, "_x", &text, "test name"), 0);  // no command word for 9
    EXPECT_STREQ(text, "test name");
    text = "unset";
    CaptureStderr();
    // Here the first step already fails, so the message is printed and the output stays untouched,
    // unlike the case above.
    EXPECT_EQ(LutMap(ids, words, "nothing", &text, "test name"), 0);
    EXPECT_NE(GetCapturedStderr().find("Invalid test name 'nothing'"), std::string::npos);
    EXPECT_STREQ(text, "unset");
}

// Unlike LutGetVal, this takes the first of several matches, prints nothing on a miss and stores
// "(error)" as the text.
TEST(LutGetCanonicalText, FirstRowEndingWithTheName) {
    const char *text = nullptr;
    EXPECT_EQ(LutGetCanonicalText(QxStatusTypeLut, "_ARG", &text), 1);
    EXPECT_STREQ(text, "QX_STATUS_INVALID_ARG");
    EXPECT_EQ(LutGetCanonicalText(kDigits, "1", &text), 1);  // no uniqueness check
    EXPECT_STREQ(text, "QX_DIG_1");
    CaptureStderr();
    EXPECT_EQ(LutGetCanonicalText(kDigits, "nothing", &text), 0);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_STREQ(text, "(error)");
}

TEST(LutConcat, RowsBackToBackWithAClosingRow) {
    // Each source table counts its own closing row but the result needs just one, hence the - 1;
    // the + 1 adds a spare row at the end to reveal writes past the closing row.
    LutRow
        all[sizeof QxFxoTypeLut / sizeof(LutRow) + sizeof QxPacketTypeLut / sizeof(LutRow) - 1 + 1];
    for (LutRow &r : all) {
        // Filling every row beforehand makes it visible which fields the call left alone.
        r = LutRow{"filler", 4242};
    }
    // The second argument is the number of tables that follow. Rows 0 to 10 come from the first
    // table, 11 to 15 from the second, and 16 closes the result.
    LutConcat(all, 2, QxFxoTypeLut, QxPacketTypeLut);
    ASSERT_EQ(all[10].value, 1024);
    EXPECT_STREQ(all[11].text, "QX_LINE_EVID_US_PKT_RDY");
    EXPECT_STREQ(all[15].text, "QX_LINE_EVID_RD_PKT_STATS");
    EXPECT_EQ(all[16].text, nullptr);
    EXPECT_EQ(all[16].value, 4242);  // the closing row's value is not written
    EXPECT_STREQ(all[17].text, "filler");
    int32_t value;
    // The joined table works for lookups although its closing row holds 4242, since the null text
    // alone marks the end.
    EXPECT_EQ(LutGetVal(all, "pkt_lost", &value, "event"), 1);
    EXPECT_EQ(value, 8);
    LutConcat(nullptr, 1, QxFxoTypeLut);  // does nothing
}

}  // namespace
