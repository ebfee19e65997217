// Parsers of numeric command-line arguments.
//
// The board's C library has a 32-bit long, and the ranges and messages are
// those of strtol/strtoul there; the conversions below reproduce that on a
// build with a 64-bit long, so both builds accept and refuse the same texts.

#include "cmdkit.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

const char *const kNoText = "";

// The whole text must be consumed (an empty text converts to 0, as the C
// library's routines do).
bool ConsumedWhole(const char *end) { return *end == '\0'; }

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool HasMinusSign(const char *text) {
    while (IsSpace(*text)) {
        ++text;
    }
    return *text == '-';
}

// strtoul with a 32-bit unsigned long: a negative text negates modulo 2^32;
// a magnitude above 2^32 - 1 is a range error. Nothing for a null text.
std::optional<uint32_t> ToUnsigned32(const char *text) {
    if (!text) {
        return std::nullopt;
    }
    char *end = nullptr;
    errno = 0;
    const unsigned long long raw = strtoull(text, &end, 0);
    if (errno == ERANGE || !ConsumedWhole(end)) {
        return std::nullopt;
    }
    const unsigned long long magnitude = HasMinusSign(text) ? 0 - raw : raw;
    if (magnitude > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(raw);
}

// strtol with a 32-bit long in the given base. Nothing for a null text.
std::optional<int32_t> ToSigned32(const char *text, int base = 0) {
    if (!text) {
        return std::nullopt;
    }
    char *end = nullptr;
    errno = 0;
    const long long raw = strtoll(text, &end, base);
    if (errno == ERANGE || !ConsumedWhole(end) || raw < INT32_MIN || raw > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<int32_t>(raw);
}

// The two-step conversion of the narrow signed parsers: a text of decimal
// digits is a decimal number in the signed range of the width; any other text
// is a bit pattern of the width read with the base rules.
std::optional<int32_t> ToNarrowSigned(const char *text, unsigned bits) {
    const int32_t low = -(INT32_C(1) << (bits - 1));
    const int32_t high = (INT32_C(1) << (bits - 1)) - 1;
    if (const auto decimal = ToSigned32(text, 10)) {
        if (*decimal < low || *decimal > high) {
            return std::nullopt;
        }
        return decimal;
    }
    const auto any = ToSigned32(text, 0);
    if (!any) {
        return std::nullopt;
    }
    const uint32_t pattern = static_cast<uint32_t>(*any);
    if (pattern > (UINT32_C(1) << bits) - 1) {
        return std::nullopt;
    }
    return pattern > static_cast<uint32_t>(high)
               ? static_cast<int32_t>(pattern) - (INT32_C(1) << bits)
               : static_cast<int32_t>(pattern);
}

template <typename T>
bool Within(const std::optional<T> &value, T min, T max) {
    return value && *value >= min && *value <= max;
}

void StoreLowByteFirst(void *dest, uint16_t value) {
    uint8_t *bytes = static_cast<uint8_t *>(dest);
    bytes[0] = static_cast<uint8_t>(value & 0xFFu);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

// The refusal messages. With a null text the quoted part is ''.
int RefuseUnsigned(const char *name, const char *text, uint32_t min, uint32_t max) {
    if (name) {
        fprintf(stderr, "  invalid %s '%s': must be %" PRIu32 " <= val <= %" PRIu32 " (dec)\n",
                name, text ? text : kNoText, min, max);
    }
    return 0;
}

int RefuseSigned(const char *name, const char *text, int32_t min, int32_t max) {
    if (name) {
        fprintf(stderr, "  invalid %s '%s': must be %" PRId32 " <= val <= %" PRId32 " (dec)\n",
                name, text ? text : kNoText, min, max);
    }
    return 0;
}

int RefuseUpTo(const char *name, const char *text, int32_t max) {
    if (name) {
        fprintf(stderr, "  invalid %s '%s': must be 0 <= val <= %" PRId32 " (dec)\n", name,
                text ? text : kNoText, max);
    }
    return 0;
}

}  // namespace

extern "C" {

int CliGetValueU(const char *name, const char *text, uint32_t *dest, uint32_t min, uint32_t max) {
    const auto value = ToUnsigned32(text);
    if (!dest || !Within(value, min, max)) {
        return RefuseUnsigned(name, text, min, max);
    }
    *dest = *value;
    return 1;
}

int CliGetValueS(const char *name, const char *text, int32_t *dest, int32_t min, int32_t max) {
    const auto value = ToSigned32(text);
    if (!dest || !Within(value, min, max)) {
        return RefuseSigned(name, text, min, max);
    }
    *dest = *value;
    return 1;
}

int CliGetValueD(const char *name, const char *text, double *dest, double min, double max) {
    bool ok = text != nullptr && dest != nullptr;
    double value = 0.0;
    if (ok) {
        char *end = nullptr;
        errno = 0;
        value = strtod(text, &end);
        // Written as a test of lying within the bounds, so that not-a-number,
        // which lies within no bounds, is refused as well.
        ok = errno != ERANGE && ConsumedWhole(end) && value >= min && value <= max;
    }
    if (!ok) {
        if (name) {
            fprintf(stderr, "  invalid %s '%s': must be %g <= val <= %g\n", name,
                    text ? text : kNoText, min, max);
        }
        return 0;
    }
    *dest = value;
    return 1;
}

int CliGetInt32(const char *name, const char *text, int32_t *dest, int32_t min, int32_t max) {
    return CliGetValueS(name, text, dest, min, max);
}

int CliGetUint32(const char *name, const char *text, uint32_t *dest, uint32_t max) {
    const auto value = ToUnsigned32(text);
    if (!dest || !Within(value, UINT32_C(0), max)) {
        // The bound prints as the board's signed long shows it.
        return RefuseUpTo(name, text, static_cast<int32_t>(max));
    }
    *dest = *value;
    return 1;
}

int CliGetUint8(const char *name, const char *text, uint8_t *dest, uint8_t max) {
    const auto value = ToSigned32(text);
    if (!dest || !Within(value, 0, static_cast<int32_t>(max))) {
        return RefuseUpTo(name, text, max);
    }
    *dest = static_cast<uint8_t>(*value);
    return 1;
}

int CliGetUint16(const char *name, const char *text, void *dest, uint16_t max) {
    const auto value = ToSigned32(text);
    if (!dest || !Within(value, 0, static_cast<int32_t>(max))) {
        return RefuseUpTo(name, text, max);
    }
    StoreLowByteFirst(dest, static_cast<uint16_t>(*value));
    return 1;
}

int CliGetInt8(const char *name, const char *text, int8_t *dest, int8_t min, int8_t max) {
    const auto value = ToNarrowSigned(text, 8);
    if (!dest || !Within(value, static_cast<int32_t>(min), static_cast<int32_t>(max))) {
        return RefuseSigned(name, text, min, max);
    }
    *dest = static_cast<int8_t>(*value);
    return 1;
}

int CliGetInt16(const char *name, const char *text, void *dest, int16_t min, int16_t max) {
    const auto value = ToNarrowSigned(text, 16);
    if (!dest || !Within(value, static_cast<int32_t>(min), static_cast<int32_t>(max))) {
        return RefuseSigned(name, text, min, max);
    }
    StoreLowByteFirst(dest, static_cast<uint16_t>(*value & 0xFFFF));
    return 1;
}

}  // extern "C"
