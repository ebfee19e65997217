// Argument words that the line-test programs' commands share: keywords of a
// word table, numbers and the DEFAULT word.
#pragma once

#include <float.h>
#include <stdint.h>

#include "namtab.h"

namespace clicommon {

// A keyword of the table (exact, or a unique ending with the label) into a
// field of its width; false after the lookup's message.
template <typename Field>
bool Keyword(const LutRow table[], const char *word, const char *label, Field *field) {
    int32_t value = 0;
    if (!LutGetVal(table, word, &value, label)) return false;
    *field = static_cast<Field>(value);
    return true;
}

// A number between min and max (the float range unless given), stored as
// the nearest single-precision float; false after the parser's message.
bool Number(const char *name, const char *word, float *field, double min = -FLT_MAX,
            double max = FLT_MAX);

// The word DEFAULT or dflt (exact, any case), which keeps a default.
bool DefaultWord(const char *word);

}  // namespace clicommon
