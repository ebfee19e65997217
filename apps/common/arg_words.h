// Argument words that the line-test programs' commands share: keywords of a
// word table, numbers and the DEFAULT word.
#pragma once

#include <float.h>
#include <stdint.h>
#include <stdio.h>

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

// The words of the DC loop-resistance test, [iTest|DEFAULT [mode]]: the
// test current (12 mA unless given; 0 refused) and the mode by the family's
// mode table (the caller's default unless given). False after the message.
template <typename Input>
bool DcLoopResWords(int argc, char *argv[], const LutRow modeTable[], Input *in) {
    in->iTest = 0.012f;
    if (argc > 2 && !DefaultWord(argv[2])) {
        if (!Number("iTest", argv[2], &in->iTest)) return false;
        if (in->iTest == 0.0f) {
            fprintf(stderr, "iTest must not be 0\n");
            return false;
        }
    }
    return argc <= 3 || Keyword(modeTable, argv[3], "OFF|CAL", &in->mode);
}

}  // namespace clicommon
