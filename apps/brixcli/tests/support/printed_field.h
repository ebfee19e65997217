// Reading result lines out of the program's printed output, for the tests
// that run the program: one line's text or number, and a run's printed
// fields checked against their texts or values.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "testroot.h"

// The printed text of a result line ("  name = text"), or "" when missing;
// the name is taken as it stands ("tone[0].level").
inline std::string Field(const std::string &out, const std::string &name) {
    std::string literal;
    for (char c : name) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) literal += '\\';
        literal += c;
    }
    const std::regex line("\n *" + literal + " = ([^\n]*)\n");
    std::smatch m;
    return std::regex_search(out, m, line) ? m[1].str() : "";
}

// The printed number of a result line ("name = 12.5 (Ohms)"), or NaN.
inline double PrintedNumber(const std::string &out, const std::string &name) {
    const std::string text = Field(out, name);
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    return end == text.c_str() ? NAN : v;
}

// A printed field: its text, or a number within a tolerance.
struct Printed {
    std::string field, text;
    double value = 0, tolerance = 0;
};
inline Printed Is(const std::string &field, const std::string &text) { return {field, text}; }
inline Printed Near(const std::string &field, double value, double tolerance) {
    return {field, "", value, tolerance};
}

// A run that ended normally and printed the fields.
inline void ExpectPrinted(const testroot::Result &r, const std::vector<Printed> &printed) {
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Field(r.out, "qxtlStatus"), "QXTL_STATUS_DONE") << r.out;
    for (const Printed &p : printed) {
        if (!p.text.empty())
            EXPECT_EQ(Field(r.out, p.field), p.text) << p.field << "\n" << r.out;
        else
            EXPECT_NEAR(PrintedNumber(r.out, p.field), p.value, p.tolerance) << p.field << "\n"
                                                                             << r.out;
    }
}
