// Argument words that the line-test programs' commands share.
#include "arg_words.h"

#include "cmdkit.h"

namespace clicommon {

bool Number(const char *name, const char *word, float *field, double min, double max) {
    double value = 0;
    if (!CliGetValueD(name, word, &value, min, max)) return false;
    *field = static_cast<float>(value);
    return true;
}

// Tested with no item text: another word is taken as what comes next (a
// number), without a message from this test.
bool DefaultWord(const char *word) {
    int32_t value = 0;
    return LutGetVal(LtestDefaultLut, word, &value, nullptr) != 0;
}

}  // namespace clicommon
