#include <cmath>
#include <cstdint>
#include <cstdio>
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
    std::string value;
    std::string message;
};

constexpr const char *kTimeout = "option -t (timeout (ms)) value";

// Runs a parser with a sentinel in the destination; reports what changed.
template <typename Parse>
void Check(const char *parser, const ParseCase &c, Parse parse)
{
    CaptureStderr();
    std::string value;
    const int result = parse(c.text, value);
    const std::string err = GetCapturedStderr();
    const std::string where = std::string(parser) + " '" + (c.text ? c.text : "(null)") + "'";
    EXPECT_EQ(result, c.stored ? 1 : 0) << where;
    EXPECT_EQ(value, c.stored ? c.value : "unchanged") << where;
    EXPECT_EQ(err, c.message) << where;
}

template <typename T>
std::string Stored(T v, T sentinel)
{
    return v == sentinel ? "unchanged" : std::to_string(v);
}

TEST(ValueParsers, Unsigned32)
{
    const std::string range = "must be 0 <= val <= 32768 (dec)\n";
    const ParseCase cases[] = {
        {"0x10", true, "16", ""},
        {"010", true, "8", ""},
        {"", true, "0", ""},  // nothing to convert is 0
        {" 32768", true, "32768", ""},
        {"32769", false, "", std::string("  invalid ") + kTimeout + " '32769': " + range},
        {"5ms", false, "", std::string("  invalid ") + kTimeout + " '5ms': " + range},
        {"5 ", false, "", std::string("  invalid ") + kTimeout + " '5 ': " + range},
        {"-1", false, "", std::string("  invalid ") + kTimeout + " '-1': " + range},
        {nullptr, false, "", std::string("  invalid ") + kTimeout + " '': " + range},
    };
    for (const ParseCase &c : cases) {
        Check("CliGetValueU", c, [](const char *text, std::string &value) {
            uint32_t v = 77777;
            const int r = CliGetValueU(kTimeout, text, &v, 0, 32768);
            value = Stored<uint32_t>(v, 77777);
            return r;
        });
    }
    // As with a 32-bit unsigned long: -1 is 2^32 - 1, a magnitude beyond
    // 32 bits is a range error.
    const ParseCase wide[] = {
        {"-1", true, "4294967295", ""},
        {"4294967295", true, "4294967295", ""},
        {"0xFFFFFFFF", true, "4294967295", ""},
        {"-4294967291", true, "5", ""},
        {"4294967296", false, "", "  invalid u '4294967296': must be 5 <= val <= 4294967295 (dec)\n"},
        {"-4294967296", false, "", "  invalid u '-4294967296': must be 5 <= val <= 4294967295 (dec)\n"},
        {"4", false, "", "  invalid u '4': must be 5 <= val <= 4294967295 (dec)\n"},
    };
    for (const ParseCase &c : wide) {
        Check("CliGetValueU", c, [](const char *text, std::string &value) {
            uint32_t v = 77777;
            const int r = CliGetValueU("u", text, &v, 5, UINT32_MAX);
            value = Stored<uint32_t>(v, 77777);
            return r;
        });
    }
}

TEST(ValueParsers, Signed32)
{
    const ParseCase cases[] = {
        {"-2147483648", true, "-2147483648", ""},
        {"0x7FFFFFFF", true, "2147483647", ""},
        {"-0x10", true, "-16", ""},
        {"2147483648", false, "",
         "  invalid s '2147483648': must be -2147483648 <= val <= 2147483647 (dec)\n"},
        {"08", false, "", "  invalid s '08': must be -2147483648 <= val <= 2147483647 (dec)\n"},
    };
    for (const ParseCase &c : cases) {
        for (auto parse : {CliGetValueS, CliGetInt32}) {
            Check("CliGetValueS", c, [parse](const char *text, std::string &value) {
                int32_t v = 77777;
                const int r = parse("s", text, &v, INT32_MIN, INT32_MAX);
                value = Stored<int32_t>(v, 77777);
                return r;
            });
        }
    }
    const ParseCase bounded[] = {
        {"-10", true, "-10", ""},
        {"-11", false, "", "  invalid level '-11': must be -10 <= val <= 10 (dec)\n"},
        {nullptr, false, "", "  invalid level '': must be -10 <= val <= 10 (dec)\n"},
    };
    for (const ParseCase &c : bounded) {
        Check("CliGetValueS", c, [](const char *text, std::string &value) {
            int32_t v = 77777;
            const int r = CliGetValueS("level", text, &v, -10, 10);
            value = Stored<int32_t>(v, 77777);
            return r;
        });
    }
}

TEST(ValueParsers, Double)
{
    const ParseCase cases[] = {
        {"1e-3", true, "0.001", ""},
        {"-0.5", true, "-0.5", ""},
        {"1", true, "1", ""},
        {"1.5", false, "", "  invalid gain '1.5': must be -1 <= val <= 1\n"},
        {"1e999", false, "", "  invalid gain '1e999': must be -1 <= val <= 1\n"},
        {"0.5V", false, "", "  invalid gain '0.5V': must be -1 <= val <= 1\n"},
        {nullptr, false, "", "  invalid gain '': must be -1 <= val <= 1\n"},
        {"nan", true, "nan", ""},  // neither below min nor above max
    };
    for (const ParseCase &c : cases) {
        Check("CliGetValueD", c, [](const char *text, std::string &value) {
            double v = 77777.0;
            const int r = CliGetValueD("gain", text, &v, -1.0, 1.0);
            char shown[32];
            snprintf(shown, sizeof shown, "%g", v);
            value = v == 77777.0 ? "unchanged" : std::isnan(v) ? "nan" : shown;
            return r;
        });
    }
}

TEST(ValueParsers, NarrowUnsigned)
{
    const ParseCase bytes[] = {
        {"255", true, "255", ""},
        {"0xff", true, "255", ""},
        {"256", false, "", "  invalid b '256': must be 0 <= val <= 255 (dec)\n"},
        {"-1", false, "", "  invalid b '-1': must be 0 <= val <= 255 (dec)\n"},
        {nullptr, false, "", "  invalid b '': must be 0 <= val <= 255 (dec)\n"},
    };
    for (const ParseCase &c : bytes) {
        Check("CliGetUint8", c, [](const char *text, std::string &value) {
            uint8_t v[2] = {0xAA, 0xAA};
            const int r = CliGetUint8("b", text, &v[0], 255);
            value = (v[0] == 0xAA) ? "unchanged" : std::to_string(v[0]);
            return r;
        });
    }
    const ParseCase words[] = {
        {"0x1234", true, "34 12", ""},
        {"65535", true, "ff ff", ""},
        {"65536", false, "", "  invalid w '65536': must be 0 <= val <= 65535 (dec)\n"},
    };
    for (const ParseCase &c : words) {
        Check("CliGetUint16", c, [](const char *text, std::string &value) {
            uint8_t area[3] = {0xAA, 0xAA, 0xAA};  // written at an odd address
            const int r = CliGetUint16("w", text, area + 1, 65535);
            char shown[16];
            snprintf(shown, sizeof shown, "%02x %02x", area[1], area[2]);
            value = (area[1] == 0xAA && area[2] == 0xAA) ? "unchanged" : shown;
            EXPECT_EQ(area[0], 0xAA);
            return r;
        });
    }
    const ParseCase longs[] = {
        {"4294967295", true, "4294967295", ""},
        {"-2", true, "4294967294", ""},
        {"4294967296", false, "", "  invalid n '4294967296': must be 0 <= val <= -1 (dec)\n"},
    };
    for (const ParseCase &c : longs) {
        Check("CliGetUint32", c, [](const char *text, std::string &value) {
            uint32_t v = 77777;
            const int r = CliGetUint32("n", text, &v, UINT32_MAX);
            value = Stored<uint32_t>(v, 77777);
            return r;
        });
    }
    uint32_t v = 0;
    CaptureStderr();
    EXPECT_EQ(CliGetUint32("n", "70000", &v, 65535), 0);
    EXPECT_EQ(GetCapturedStderr(), "  invalid n '70000': must be 0 <= val <= 65535 (dec)\n");
}

TEST(ValueParsers, NarrowSignedTwoStep)
{
    const ParseCase int8Cases[] = {
        {"0x80", true, "-128", ""},  // a bit pattern
        {"0xFF", true, "-1", ""},
        {"-128", true, "-128", ""},
        {"010", true, "10", ""},     // decimal digits stay decimal
        {"128", false, "", "  invalid i8 '128': must be -128 <= val <= 127 (dec)\n"},
        {"0x100", false, "", "  invalid i8 '0x100': must be -128 <= val <= 127 (dec)\n"},
        {"-0x1", false, "", "  invalid i8 '-0x1': must be -128 <= val <= 127 (dec)\n"},
        {"99999999999", false, "", "  invalid i8 '99999999999': must be -128 <= val <= 127 (dec)\n"},
        {nullptr, false, "", "  invalid i8 '': must be -128 <= val <= 127 (dec)\n"},
    };
    for (const ParseCase &c : int8Cases) {
        Check("CliGetInt8", c, [](const char *text, std::string &value) {
            int8_t v = 99;
            const int r = CliGetInt8("i8", text, &v, -128, 127);
            value = Stored<int>(v, 99);
            return r;
        });
    }
    const ParseCase int16Cases[] = {
        {"0xFFFF", true, "ff ff", ""},
        {"0x8000", true, "00 80", ""},
        {"258", true, "02 01", ""},
        {"0x10000", false, "", "  invalid i16 '0x10000': must be -32768 <= val <= 32767 (dec)\n"},
        {"32768", false, "", "  invalid i16 '32768': must be -32768 <= val <= 32767 (dec)\n"},
    };
    for (const ParseCase &c : int16Cases) {
        Check("CliGetInt16", c, [](const char *text, std::string &value) {
            uint8_t area[3] = {0xAA, 0xAA, 0xAA};
            const int r = CliGetInt16("i16", text, area + 1, INT16_MIN, INT16_MAX);
            char shown[16];
            snprintf(shown, sizeof shown, "%02x %02x", area[1], area[2]);
            value = (area[1] == 0xAA && area[2] == 0xAA) ? "unchanged" : shown;
            return r;
        });
    }
    // The pattern's value is then checked against the caller's bounds.
    int8_t v = 0;
    CaptureStderr();
    EXPECT_EQ(CliGetInt8("dB", "0xF0", &v, -10, 10), 0);
    EXPECT_EQ(GetCapturedStderr(), "  invalid dB '0xF0': must be -10 <= val <= 10 (dec)\n");
}

TEST(ValueParsers, NullNameIsSilent)
{
    uint32_t u = 1;
    int32_t s = 1;
    double d = 1;
    int8_t i8 = 1;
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
