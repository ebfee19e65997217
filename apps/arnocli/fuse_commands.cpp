// The commands of the fuse and distance-to-open tests, and the result
// records built from the command line that take the place of an earlier
// resistance or capacitance test's results.
#include "arnocli.h"

namespace arnocli {

namespace {

// ---- result records from the command line ----------------------------------

// The records the input points to, outliving the parser: whole results
// records of the three-element resistance and capacitance tests, of which
// only the test ID word and the typed fields are set.
ArnoTestResults gResistanceRecord;
ArnoTestResults gCapacitanceRecord;

// The results record of a three-element capacitance test from ctr, crg
// and ctg (farads, numbers only) from argv[at] on.
bool CapacitanceWords(char *argv[], int at, ArnoTestResults *record) {
    memset(record, 0, sizeof *record);
    record->testId = QXTL_ARNO_TID_3ELE_CAP;
    QxtlArno3ElementCapacitanceResultsType typed{};
    if (!Number("ctr", argv[at], &typed.ctr) || !Number("crg", argv[at + 1], &typed.crg) ||
        !Number("ctg", argv[at + 2], &typed.ctg))
        return false;
    memcpy(record->area.bytes, &typed, sizeof typed);
    return true;
}

// ---- fuse -----------------------------------------------------------------

using Fuse = QxtlArnoFuseTestResultsType;
constexpr RecordField<Fuse> kFuseResults[] = {
    field::Flag("tipFuseOpen", &Fuse::tipFuseOpen),
    field::Flag("ringFuseOpen", &Fuse::ringFuseOpen),
    field::Flag("testFailed", &Fuse::testFailed),
};

// ---- dto ------------------------------------------------------------------

// [NULL|(rtr rrg rtg)] [NULL|(ctr crg ctg)] after the extension.
bool ParseDto(int argc, char *argv[], const CliCmdRow *row) {
    auto &in = InputAs<QxtlArnoDistanceToOpenInputType>();
    in.resistances = nullptr;
    in.capacitances = nullptr;
    int at = 2;
    if (at < argc) {
        if (NullWord(argv[at])) {
            at += 1;
        } else {
            if (argc < at + 3) {
                CliCmdUsage(row);
                return false;
            }
            if (!ResistanceResultsWords(argv, at, &gResistanceRecord)) return false;
            in.resistances = &gResistanceRecord;
            at += 3;
        }
    }
    if (at >= argc || NullWord(argv[at])) return true;
    if (argc < at + 3) {
        CliCmdUsage(row);
        return false;
    }
    if (!CapacitanceWords(argv, at, &gCapacitanceRecord)) return false;
    in.capacitances = &gCapacitanceRecord;
    return true;
}

using Dto = QxtlArnoDistanceToOpenResultsType;
constexpr RecordField<Dto> kDtoResults[] = {
    field::Formatted("distanceToOpen", &Dto::distanceToOpen, "%f (m)"),
    field::Flag("excessiveLeakage", &Dto::excessiveLeakage),
    field::Flag("capacitanceTestFailed", &Dto::capacitanceTestFailed),
    field::Capacitance("measuredCap", &Dto::measuredCap),
};

}  // namespace

extern const ArnoCommand kFuseCommand = {
    "fuse",
    kTestOptions,
    "extn",
    TestCommandFrame,
    QXTL_ARNO_TID_FUSE_TEST,
    "Fuse Test",
    1,
    nullptr,
    PrintResultFields<kFuseResults>,
};

extern const ArnoCommand kDtoCommand = {
    "dto",
    kTestOptions,
    "extn [NULL|(rtr rrg rtg)] [NULL|(ctr crg ctg)]",
    TestCommandFrame,
    QXTL_ARNO_TID_DISTANCE_TO_OPEN,
    "Distance to Open Test",
    1,
    ParseDto,
    PrintResultFields<kDtoResults>,
};

}  // namespace arnocli
