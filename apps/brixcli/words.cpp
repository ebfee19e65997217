// Argument words that the test commands share: numbers, marker words, the
// DEFAULT word and the word tables of more than one group of commands.

#include "brixcli.h"

namespace brixcli {

const LutRow BrixReverseLut[] = {{"reverse", 1}, {"noreverse", 0}, {nullptr, 0}};
const LutRow BrixLineModeLut[] = {{"QXTL_MULTI_TEST_LINE_ACTIVE_DRIVE", 0},
                                  {"QXTL_MULTI_TEST_LINE_NO_ACTIVE_DRIVE", 1},
                                  {"QXTL_MULTI_TEST_LINE_IN_DISC_FOR_LONG", 2},
                                  {"QXTL_MULTI_TEST_NO_AUTO_DISCONNECT", 3},
                                  {"activedrive", 0},
                                  {"noactivedrive", 1},
                                  {"indisc", 2},
                                  {"woautodis", 3},
                                  {nullptr, 0}};
const LutRow BrixSenseVLut[] = {{"sensev", 1}, {"nosensev", 0}, {nullptr, 0}};
const LutRow BrixGainLut[] = {
    {"QXTL_GAIN_NORM", 0}, {"QXTL_GAIN_HIGH", 1}, {"normalz", 0}, {"highz", 1}, {nullptr, 0}};
const LutRow BrixBattModeLut[] = {
    {"QXTL_BATT_HIGH", 0}, {"QXTL_BATT_LOW", 1}, {"QXTL_BATT_BOOST", 2}, {nullptr, 0}};

// PRESENT ends two of these names and so does REVERSE, so neither is a unique ending;
// MSOCKET_PRESENT is long enough to mean 0.
const LutRow BrixMSocketStatusLut[] = {
    {"QXTL_MSOCKET_PRESENT", 0},      {"QXTL_MSOCKET_NOT_PRESENT", 1},
    {"QXTL_MSOCKET_TWO_PARALLEL", 2}, {"QXTL_MSOCKET_TWO_OPPOSITE", 3},
    {"QXTL_MSOCKET_TWO_REVERSE", 4},  {"QXTL_MSOCKET_REVERSE", 5},
    {"QXTL_MSOCKET_FAULT", 6},        {nullptr, 0}};

BrixTestResults gEarlierResults;

// Marker words are tried first, with no item text so that a miss prints nothing; a word that is no
// marker is left to Number to read or report. The looked-up value is unused: finding the word is
// enough.
bool VoltageWord(const char *name, const char *word, float *field) {
    int32_t marker = 0;
    if (LutGetVal(LtestOpenLut, word, &marker, nullptr)) {
        *field = QXTL_OPEN_CIRCUIT;
        return true;
    }
    if (LutGetVal(LtestNotMeasLut, word, &marker, nullptr)) {
        *field = QXTL_VOLTAGE_NOT_MEASURED;
        return true;
    }
    return Number(name, word, field);
}

bool ResistanceWord(const char *name, const char *word, float *field, bool markers) {
    int32_t marker = 0;
    if (LutGetVal(LtestOpenLut, word, &marker, nullptr)) {
        *field = QXTL_OPEN_CIRCUIT;
        return true;
    }
    // Without markers, the not-measured and fault words go on to Number like any other word; the
    // open word is accepted either way.
    if (markers && LutGetVal(LtestNotMeasLut, word, &marker, nullptr)) {
        *field = QXTL_IMPEDANCE_NOT_MEASURED;
        return true;
    }
    if (markers && LutGetVal(LtestFaultLut, word, &marker, nullptr)) {
        *field = QXTL_HARD_FAULT;
        return true;
    }
    return Number(name, word, field);
}

namespace {

// The profiles the words give. The input record points into them, so they
// outlive the parser: a process runs one command.
constexpr uint16_t kProfileBytes = 256;
// Two buffers, because ProfilePair can have both profiles in use at once.
uint8_t gProfiles[2][kProfileBytes];

}  // namespace

bool ProfileWord(int argc, char *argv[], int *at, const char *item, uint32_t type, unsigned buffer,
                 const QxProfileDataType **field) {
    // The mask keeps the index at 0 or 1. GetProfileArg may redirect this pointer, to null or to
    // an index number, so the field takes what the call leaves here and not the buffer's address.
    uint8_t *profile = gProfiles[buffer & 1u];
    // A count of 0 comes from the NULL word and is a success.
    if (GetProfileArg(argc, argv, at, item, type, &profile, kProfileBytes, gSettings.profilePath) <
        0)
        return false;
    *field = profile;
    return true;
}

bool ProfilePair(int argc, char *argv[], int at, uint32_t type, const char *testItem,
                 const char *afterItem, const QxProfileDataType **test,
                 const QxProfileDataType **after) {
    // Moves at past the words the first profile used, several for raw bytes, so the second starts
    // where it stopped. With argc 5 and at 3, a named profile leaves at 4 for the second; with at
    // 5 both fields stay untouched.
    if (at < argc && !ProfileWord(argc, argv, &at, testItem, type, 0, test)) return false;
    return at >= argc || ProfileWord(argc, argv, &at, afterItem, type, 1, after);
}

}  // namespace brixcli
