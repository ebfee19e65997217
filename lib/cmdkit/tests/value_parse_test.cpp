/*
 * Feeds tables of texts to the number parsers and checks three things for each: the result, the
 * destination and the message on stderr. CheckScalar and CheckTwoBytes preset the destination,
 * capture stderr around the single call and hand the outcome to ExpectCase. A refused text must
 * leave the destination as it was and print one line with the value's name, the text and the
 * bounds. The last test shows that a null name suppresses that line.
 */
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "cmdkit.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// One parser call: the text (null for a missing value), whether it is stored,
// the stored value as text, and the message.
struct ParseCase {
    const char *text;
    bool stored;
    // Compared only when stored is true, so refused cases leave it empty.
    std::string value;
    std::string message;
};

// The name is put into the message as it stands, between "invalid" and the quoted text, so its own
// parentheses must come through unchanged.
constexpr const char *kTimeout = "option -t (timeout (ms)) value";

void ExpectCase(const char *parser, const ParseCase &c, int result, const std::string &stored,
                const std::string &err) {
    // Names the parser and the text in a failure, since one assertion serves every row of a table.
    // A std::string cannot be built from a null pointer, hence the replacement.
    const std::string where = std::string(parser) + " '" + (c.text ? c.text : "(null)") + "'";
    EXPECT_EQ(result, c.stored ? 1 : 0) << where;
    EXPECT_EQ(stored, c.stored ? c.value : "unchanged") << where;
    EXPECT_EQ(err, c.message) << where;
}

std::string Show(double v) {
    char shown[32];
    // %g keeps six significant digits, so -3.4e38 shows as -3.4e+38 and 1e-3 as 0.001.
    snprintf(shown, sizeof shown, "%g", v);
    return shown;
}
// std::to_string takes the 8-bit types as int, so they appear as numbers and not as characters.
std::string Show(int8_t v) { return std::to_string(v); }
std::string Show(uint8_t v) { return std::to_string(v); }
std::string Show(int32_t v) { return std::to_string(v); }
std::string Show(uint32_t v) { return std::to_string(v); }

// Runs call(text, &destination) for each case with a sentinel in the
// destination, which must change only when the value is stored.
template <typename T, typename Call>
void CheckScalar(const char *parser, std::initializer_list<ParseCase> cases, Call call) {
    for (const ParseCase &c : cases) {
        // A parser that stored 99 would look as if it had stored nothing, so no table may expect
        // 99 as a stored value.
        const T sentinel = static_cast<T>(99);
        T v = sentinel;
        CaptureStderr();
        const int result = call(c.text, &v);
        // The capture ends before the assertions, so that it holds the parser's output alone.
        const std::string err = GetCapturedStderr();
        ExpectCase(parser, c, result, v == sentinel ? "unchanged" : Show(v), err);
    }
}

// The same for the 16-bit parsers, which store two bytes, low byte first, at
// an address of any alignment; the bytes around them must stay.
template <typename Call>
void CheckTwoBytes(const char *parser, std::initializer_list<ParseCase> cases, Call call) {
    for (const ParseCase &c : cases) {
        // The parser gets the address of byte 1; bytes 0 and 3 are guards against a store that is
        // too wide or misplaced. A stored 0xAAAA would pass for unchanged, so the tables avoid it.
        uint8_t area[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        CaptureStderr();
        const int result = call(c.text, area + 1);
        const std::string err = GetCapturedStderr();
        char shown[16];
        snprintf(shown, sizeof shown, "%02x %02x", area[1], area[2]);
        EXPECT_EQ(area[0], 0xAA);
        EXPECT_EQ(area[3], 0xAA);
        // Both bytes must still hold the preset. If a refused call changed just one of them, the
        // hex text would be compared with "unchanged" and fail.
        ExpectCase(parser, c, result, (area[1] == 0xAA && area[2] == 0xAA) ? "unchanged" : shown,
                   err);
    }
}

TEST(ValueParsers, Unsigned32) {
    const std::string t = std::string("  invalid ") + kTimeout;
    const std::string range = "must be 0 <= val <= 32768 (dec)\n";
    // The prefix chooses the base: 0x10 is 16 and 010 is octal 8. Blanks before the number are
    // accepted, but any character after it is refused, even a blank. An empty text converts to 0,
    // whereas a null text is refused and shown as ''. The -1 wraps to 4294967295 and so fails the
    // upper bound of 32768.
    CheckScalar<uint32_t>(
        "CliGetValueU",
        {
            {"0x10", true, "16", ""},
            {"010", true, "8", ""},
            {"", true, "0", ""},  // nothing to convert is 0
            {" 32768", true, "32768", ""},
            {"32769", false, "", t + " '32769': " + range},
            {"5ms", false, "", t + " '5ms': " + range},
            {"5 ", false, "", t + " '5 ': " + range},
            {"-1", false, "", t + " '-1': " + range},
            {nullptr, false, "", t + " '': " + range},
        },
        [](const char *text, uint32_t *v) { return CliGetValueU(kTimeout, text, v, 0, 32768); });
    // As with a 32-bit unsigned long: -1 is 2^32 - 1, a magnitude beyond
    // 32 bits is a range error.
    const std::string wide = "must be 5 <= val <= 4294967295 (dec)\n";
    // A minus sign negates modulo 2^32, and the bounds are checked afterwards: -4294967291 becomes
    // 4294967296 - 4294967291 = 5, just the lower bound. The plain 4 is one below it.
    CheckScalar<uint32_t>(
        "CliGetValueU",
        {
            {"-1", true, "4294967295", ""},
            {"4294967295", true, "4294967295", ""},
            {"0xFFFFFFFF", true, "4294967295", ""},
            {"-4294967291", true, "5", ""},
            {"4294967296", false, "", "  invalid u '4294967296': " + wide},
            {"-4294967296", false, "", "  invalid u '-4294967296': " + wide},
            {"4", false, "", "  invalid u '4': " + wide},
        },
        [](const char *text, uint32_t *v) { return CliGetValueU("u", text, v, 5, UINT32_MAX); });
}

TEST(ValueParsers, Signed32) {
    const std::string full = "must be -2147483648 <= val <= 2147483647 (dec)\n";
    // Both signed parsers must agree on this table, down to the message. The leading 0 makes "08"
    // octal, and 8 is no octal digit, so the conversion stops after the 0 and the rest is refused.
    // The list is a named variable because its elements live only as long as it does, and two
    // calls use it.
    const std::initializer_list<ParseCase> cases = {
        {"-2147483648", true, "-2147483648", ""},
        {"0x7FFFFFFF", true, "2147483647", ""},
        {"-0x10", true, "-16", ""},
        {"2147483648", false, "", "  invalid s '2147483648': " + full},
        {"08", false, "", "  invalid s '08': " + full},
        {"nan", false, "", "  invalid s 'nan': " + full},
    };
    CheckScalar<int32_t>("CliGetValueS", cases, [](const char *text, int32_t *v) {
        return CliGetValueS("s", text, v, INT32_MIN, INT32_MAX);
    });
    CheckScalar<int32_t>("CliGetInt32", cases, [](const char *text, int32_t *v) {
        return CliGetInt32("s", text, v, INT32_MIN, INT32_MAX);
    });
    // Narrow bounds: -10 is the lowest value accepted and -11 the first refused.
    CheckScalar<int32_t>(
        "CliGetValueS",
        {
            {"-10", true, "-10", ""},
            {"-11", false, "", "  invalid level '-11': must be -10 <= val <= 10 (dec)\n"},
            {nullptr, false, "", "  invalid level '': must be -10 <= val <= 10 (dec)\n"},
        },
        [](const char *text, int32_t *v) { return CliGetValueS("level", text, v, -10, 10); });
}

TEST(ValueParsers, Double) {
    const std::string range = "must be -1 <= val <= 1\n";
    // 1e999 overflows to infinity in strtod and is refused like 1.5. Comparisons with not-a-number
    // are false, so a check that merely asked whether the value is below the minimum or above the
    // maximum would let it through. These bounds print without the "(dec)" of the integer parsers.
    CheckScalar<double>(
        "CliGetValueD",
        {
            {"1e-3", true, "0.001", ""},
            {"-0.5", true, "-0.5", ""},
            {"1", true, "1", ""},
            {"1.5", false, "", "  invalid gain '1.5': " + range},
            {"1e999", false, "", "  invalid gain '1e999': " + range},
            {"0.5V", false, "", "  invalid gain '0.5V': " + range},
            {nullptr, false, "", "  invalid gain '': " + range},
            // Not-a-number lies within no bounds, in any of strtod's spellings.
            {"nan", false, "", "  invalid gain 'nan': " + range},
            {"-NaN", false, "", "  invalid gain '-NaN': " + range},
            {"nan(0x1)", false, "", "  invalid gain 'nan(0x1)': " + range},
            {"inf", false, "", "  invalid gain 'inf': " + range},
        },
        [](const char *text, double *v) { return CliGetValueD("gain", text, v, -1.0, 1.0); });
    // Even the widest bounds, those of the test commands' numbers.
    CheckScalar<double>(
        "CliGetValueD",
        {
            {"-3.4e38", true, "-3.4e+38", ""},
            {"nan", false, "", "  invalid v 'nan': must be -1.79769e+308 <= val <= 1.79769e+308\n"},
        },
        [](const char *text, double *v) { return CliGetValueD("v", text, v, -DBL_MAX, DBL_MAX); });
}

TEST(ValueParsers, NarrowUnsigned) {
    const std::string byteRange = "must be 0 <= val <= 255 (dec)\n";
    // Here -1 is refused although CliGetValueU can store it: the upper bound of 255 rules out the
    // wrapped value.
    CheckScalar<uint8_t>(
        "CliGetUint8",
        {
            {"255", true, "255", ""},
            {"0xff", true, "255", ""},
            {"256", false, "", "  invalid b '256': " + byteRange},
            {"-1", false, "", "  invalid b '-1': " + byteRange},
            {nullptr, false, "", "  invalid b '': " + byteRange},
        },
        [](const char *text, uint8_t *v) { return CliGetUint8("b", text, v, 255); });
    // 0x1234 is stored as 34 12, the low byte first.
    CheckTwoBytes(
        "CliGetUint16",
        {
            {"0x1234", true, "34 12", ""},
            {"65535", true, "ff ff", ""},
            {"65536", false, "", "  invalid w '65536': must be 0 <= val <= 65535 (dec)\n"},
        },
        [](const char *text, uint8_t *area) { return CliGetUint16("w", text, area, 65535); });
    // The bound prints as a signed long of the board shows it.
    CheckScalar<uint32_t>(
        "CliGetUint32",
        {
            {"4294967295", true, "4294967295", ""},
            {"-2", true, "4294967294", ""},
            {"4294967296", false, "", "  invalid n '4294967296': must be 0 <= val <= -1 (dec)\n"},
        },
        [](const char *text, uint32_t *v) { return CliGetUint32("n", text, v, UINT32_MAX); });
    // A bound below 2^31 prints the same signed or unsigned, so 65535 appears as itself.
    CheckScalar<uint32_t>(
        "CliGetUint32",
        {{"70000", false, "", "  invalid n '70000': must be 0 <= val <= 65535 (dec)\n"}},
        [](const char *text, uint32_t *v) { return CliGetUint32("n", text, v, 65535); });
}

// Hex digits give the bits of the narrow type and decimal digits give the value. For 8 bits 0x80
// is 128 - 256 = -128, while decimal 128 is out of range; 0x100 needs a ninth bit, and a sign
// before hex digits is refused. With bounds of -10 to 10, 0xF0 becomes 240 - 256 = -16 and fails.
// Unlike in CliGetValueU, a leading 0 does not mean octal: 010 is 10.
TEST(ValueParsers, NarrowSignedTwoStep) {
    const std::string range = "must be -128 <= val <= 127 (dec)\n";
    CheckScalar<int8_t>(
        "CliGetInt8",
        {
            {"0x80", true, "-128", ""},  // a bit pattern
            {"0xFF", true, "-1", ""},
            {"-128", true, "-128", ""},
            {"010", true, "10", ""},  // decimal digits stay decimal
            {"128", false, "", "  invalid i8 '128': " + range},
            {"0x100", false, "", "  invalid i8 '0x100': " + range},
            {"-0x1", false, "", "  invalid i8 '-0x1': " + range},
            {"99999999999", false, "", "  invalid i8 '99999999999': " + range},
            {nullptr, false, "", "  invalid i8 '': " + range},
        },
        [](const char *text, int8_t *v) { return CliGetInt8("i8", text, v, -128, 127); });
    // The pattern's value is then checked against the caller's bounds.
    CheckScalar<int8_t>(
        "CliGetInt8",
        {{"0xF0", false, "", "  invalid dB '0xF0': must be -10 <= val <= 10 (dec)\n"}},
        [](const char *text, int8_t *v) { return CliGetInt8("dB", text, v, -10, 10); });
    const std::string wide = "must be -32768 <= val <= 32767 (dec)\n";
    // The same rules with 16 bits: 0x8000 is accepted as -32768, but decimal 32768 is refused. The
    // bytes show the order of storage: 258 is 0x0102 and gives 02 01, -2 is 0xFFFE and gives fe
    // ff.
    CheckTwoBytes("CliGetInt16",
                  {
                      {"0xFFFF", true, "ff ff", ""},
                      {"0x8000", true, "00 80", ""},
                      {"258", true, "02 01", ""},
                      {"-2", true, "fe ff", ""},
                      {"0x10000", false, "", "  invalid i16 '0x10000': " + wide},
                      {"32768", false, "", "  invalid i16 '32768': " + wide},
                  },
                  [](const char *text, uint8_t *area) {
                      return CliGetInt16("i16", text, area, INT16_MIN, INT16_MAX);
                  });
}

TEST(ValueParsers, NullNameIsSilent) {
    uint32_t u = 1;
    int32_t s = 1;
    double d = 1;
    int8_t i8 = 1;
    // One capture spans four different failures: a text that is no number, a null text, a value
    // above its bound and a hex pattern too wide for 8 bits. Each must return 0, print nothing and
    // leave its destination at 1.
    CaptureStderr();
    EXPECT_EQ(CliGetValueU(nullptr, "x", &u, 0, 10), 0);
    EXPECT_EQ(CliGetValueS(nullptr, nullptr, &s, 0, 10), 0);
    EXPECT_EQ(CliGetValueD(nullptr, "99", &d, 0, 10), 0);
    EXPECT_EQ(CliGetInt8(nullptr, "0x1FF", &i8, -128, 127), 0);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(u, 1u);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(i8, 1);
}

}  // namespace
