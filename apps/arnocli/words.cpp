// Argument words that the test commands share: numbers, the DEFAULT and
// NULL words, device profiles, earlier resistances.
#include "arnocli.h"

namespace arnocli {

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

bool NullWord(const char *word) {
    int32_t value = 0;
    return LutGetVal(QxNullTypeLut, word, &value, nullptr) != 0;
}

namespace {

// A resistance word: the open-circuit marker by its name, or a number.
bool ResistanceWord(const char *name, const char *word, float *field) {
    int32_t marker = 0;
    if (LutGetVal(LtestOpenLut, word, &marker, nullptr)) {
        *field = QXTL_OPEN_CIRCUIT;
        return true;
    }
    return Number(name, word, field);
}

}  // namespace

bool ResistanceResultsWords(char *argv[], int at, ArnoTestResults *record) {
    memset(record, 0, sizeof *record);
    record->testId = QXTL_ARNO_TID_3ELE_RES;
    QxtlArno3ElementResistanceResultsType typed{};
    if (!ResistanceWord("rtr", argv[at], &typed.rtr) ||
        !ResistanceWord("rrg", argv[at + 1], &typed.rrg) ||
        !ResistanceWord("rtg", argv[at + 2], &typed.rtg))
        return false;
    memcpy(record->area.bytes, &typed, sizeof typed);
    return true;
}

bool ProfileWord(int argc, char *argv[], int *at, const char *item, uint32_t type,
                 uint8_t (&buffer)[256], uint8_t **field) {
    uint8_t *profile = buffer;
    if (GetProfileArg(argc, argv, at, item, type, &profile, sizeof buffer, gSettings.profilePath) <
        0)
        return false;
    *field = profile;
    return true;
}

bool AcProfileWords(int argc, char *argv[], int at, uint8_t **test, uint8_t **after) {
    // One buffer each, for the one command a process runs.
    static uint8_t testProfile[256];
    static uint8_t afterProfile[256];
    constexpr uint32_t kAcProfile = 0;  // QxLineforgeProfileTypeLut
    *test = nullptr;
    *after = nullptr;
    if (at < argc && !ProfileWord(argc, argv, &at, "AcProfTest", kAcProfile, testProfile, test))
        return false;
    return at >= argc ||
           ProfileWord(argc, argv, &at, "AcProfAfter", kAcProfile, afterProfile, after);
}

}  // namespace arnocli
