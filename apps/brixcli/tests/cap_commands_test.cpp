// The capacitance and susceptance commands through their rows of the
// command table: the input record and the earlier resistances their words
// give the test, the words they refuse, and every result line they print,
// against the test stand-in.
#include <float.h>
#include <gtest/gtest.h>
#include <string.h>

#include <cmath>

#include <string>
#include <vector>

#include "brixcli.h"
#include "command_cases.h"

namespace {

using namespace brixcli;
using brixtest_support::Bits;
using brixtest_support::Bytes;

// Markers are held as bit patterns because the records are compared bit for bit, which leaves no
// room for a tolerance and tells apart values that a float comparison might not.
constexpr uint32_t kOpenBits = QXTL_OPEN_CIRCUIT_BITS, kNmBits = QXTL_NOT_MEASURED_BITS,
                   kFaultBits = QXTL_HARD_FAULT_BITS;

// The resistances an earlier-result record carries: its test, and rtg,
// rrg, rtr and the fourth value (rGnd of test 5, rrt of test 100) as bit
// patterns; test 0 for no record.
struct Record {
    // The default makes an empty pair of braces in a case table mean that the command is expected
    // to pass a null record pointer.
    uint32_t testId = 0;
    uint32_t rtg = 0, rrg = 0, rtr = 0, fourth = 0;
    // Last and defaulted, so rows for a three-element record can leave it out; ExpectRecord looks
    // at it for the four-element test alone.
    uint8_t rGndReportedOnR = 0;
};

// Checks the record a command passed against a table row. The fatal assertion on a null pointer
// leaves just this helper, so the calling test goes on with its checks of the other inputs.
void ExpectRecord(const BrixTestResults *got, const Record &want) {
    if (want.testId == 0) {
        EXPECT_EQ(got, nullptr);
        return;
    }
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->testId, want.testId);
    // The first four floats of the result area are read the same way for both tests, which relies
    // on both result types starting with rtg, rrg, rtr and the fourth value. A change in the
    // layout of either type breaks this copy. Going through memcpy avoids reading the bytes
    // through a float pointer.
    float values[4];
    memcpy(values, got->area.bytes, sizeof values);
    EXPECT_EQ(Bits(values[0]), want.rtg);
    EXPECT_EQ(Bits(values[1]), want.rrg);
    EXPECT_EQ(Bits(values[2]), want.rtr);
    EXPECT_EQ(Bits(values[3]), want.fourth);
    // The flag belongs to the four-element results type, so the cast is made only once the test id
    // says the area holds that type.
    if (want.testId == QXTL_TID_4ELE_RES) {
        EXPECT_EQ(reinterpret_cast<const Qxtl4ElementResistanceResultsType *>(got->area.bytes)
                      ->rGndReportedOnR,
                  want.rGndReportedOnR);
    }
}

// Runs a command with the engine set to refuse, so a case can look at the inputs without supplying
// results. The returned pointer is followed after the command has ended, while the caller's
// program object still exists.
const BrixTestResults *RunRefused(brixtest_support::FreshProgram &program,
                                  const std::vector<std::string> &words) {
    // Has to be set before the command runs, since the command's own result is expected to be this
    // same status.
    fake::TheEngine().runStatus = QXTL_STATUS_ERROR_INVALID_ARG;
    EXPECT_EQ(program.Command(words), QXTL_STATUS_ERROR_INVALID_ARG);
    // Takes the first bytes of the input record as the pointer to the earlier results. That holds
    // only for input types that begin with this pointer; a caller whose input begins with a number
    // must ignore the return value.
    return *reinterpret_cast<const BrixTestResults *const *>(&gInputs);
}

// The words run opposite to the record: "open", "1e6", "2e6" end up as rtr open, rrg 1e6 and rtg
// 2e6. The command takes no fourth resistance, so that slot is expected to be zero.
TEST(CapCommands, CapTakesTheThreeResistancesOrNone) {
    struct Case {
        std::vector<std::string> words;
        Record record;
    } cases[] = {
        {{"cap", "1", "60"}, {}},
        // rtr, rrg and rtg, in that order.
        {{"cap", "1", "60", "open", "1e6", "2e6"},
         {QXTL_TID_3ELE_RES, Bits(2e6f), Bits(1e6f), kOpenBits, 0}},
    };
    for (const Case &c : cases) {
        // The word counts, 3 and 6, are enough to name the case in a failure message.
        SCOPED_TRACE(c.words.size());
        brixtest_support::FreshProgram program;
        // The command runs while the argument is evaluated, so the checks below see the engine and
        // inputs of this very run.
        ExpectRecord(RunRefused(program, c.words), c.record);
        EXPECT_EQ(fake::TheEngine().testId, uint32_t(QXTL_TID_3ELE_CAP));
        EXPECT_EQ(InputAs<Qxtl3ElementCapacitanceInputType>().vDiffMax, 60.0f);
    }
}

// The reverse word selects the kind of record: three resistances give a three-element record with
// a zero fourth value, and reverse with rrt gives a four-element one. With no resistances, reverse
// is accepted and no record is passed. The upper-case FAULT shows that marker words are taken in
// capitals too.
TEST(CapCommands, CapCtlTakesThreeResistancesAndRrtExactlyWhenReversed) {
    struct Case {
        std::vector<std::string> words;
        Record record;
    } cases[] = {
        {{"capctl", "1", "60", "30", "reverse", "sensev", "phase"}, {}},
        {{"capctl", "1", "60", "30", "noreverse", "nosensev", "nophase", "1e6", "notmeas", "FAULT"},
         {QXTL_TID_3ELE_RES, kFaultBits, kNmBits, Bits(1e6f), 0}},
        {{"capctl", "1", "60", "30", "reverse", "sensev", "phase", "1e6", "2e6", "3e6", "open"},
         {QXTL_TID_4ELE_RES, Bits(3e6f), Bits(2e6f), Bits(1e6f), kOpenBits}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words.size());
        brixtest_support::FreshProgram program;
        ExpectRecord(RunRefused(program, c.words), c.record);
        const auto &in = InputAs<Qxtl3ElementCapCtlInputType>();
        EXPECT_EQ(in.vDiffMax, 60.0f);
        EXPECT_EQ(in.freq, 30.0f);
        // One flag can stand for all three expectations because each row switches reverse, sensev
        // and phase together. A row that mixes them would need expectations of its own.
        const bool reverse = c.words[4] == "reverse";
        EXPECT_EQ(in.reverse, reverse ? 1 : 0);
        EXPECT_EQ(in.senseV, reverse ? 1 : 0);
        EXPECT_EQ(in.usePhase, reverse ? 1 : 0);
    }
}

// capg: a record with too many values not measured (rGnd counting twice)
// is not passed; with rrt, a ground path alone goes twice onto each lead.
TEST(CapCommands, CapGTakesARecordUnlessTooMuchIsNotMeasured) {
    const std::vector<std::string> head = {"capg",    "1",   "20",   "40",       "55",
                                           "normalz", "0.2", "0.06", "nosensev", "nophase"};
    // Works on a copy of the ten fixed words, so each case appends its resistances to the same
    // start.
    const auto words = [&](std::vector<std::string> tail) {
        std::vector<std::string> w = head;
        w.insert(w.end(), tail.begin(), tail.end());
        return w;
    };
    // Counting rGnd twice, the legs alone make 3 and are dropped, rGnd alone makes 2 and is kept,
    // and rGnd with one leg makes 3 and is dropped. With rrt, two missing legs are still accepted
    // and four missing values are not. A lone ground path of 1e6 becomes 2e6 on each lead, since
    // two such paths in parallel give 1e6 again; an open path stays open.
    struct Case {
        const char *what;
        std::vector<std::string> resistances;  // rtr rrg rtg rGnd [rrt]
        Record record;
    } cases[] = {
        {"all given",
         {"1e6", "2e6", "3e6", "4e6"},
         {QXTL_TID_3ELE_RES, Bits(3e6f), Bits(2e6f), Bits(1e6f), Bits(4e6f)}},
        {"the legs not measured", {"notmeas", "notmeas", "notmeas", "4e6"}, {}},
        {"only rGnd not measured",
         {"1e6", "2e6", "3e6", "notmeas"},
         {QXTL_TID_3ELE_RES, Bits(3e6f), Bits(2e6f), Bits(1e6f), kNmBits}},
        {"rGnd and a leg not measured", {"1e6", "notmeas", "3e6", "notmeas"}, {}},
        {"a ground path alone",
         {"1e6", "notmeas", "notmeas", "1e6", "5e6"},
         {QXTL_TID_4ELE_RES, Bits(2e6f), Bits(2e6f), Bits(1e6f), Bits(5e6f), 1}},
        {"an open ground path",
         {"1e6", "notmeas", "notmeas", "open", "5e6"},
         {QXTL_TID_4ELE_RES, kOpenBits, kOpenBits, Bits(1e6f), Bits(5e6f), 1}},
        {"four not measured with rrt", {"notmeas", "notmeas", "notmeas", "1e6", "notmeas"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        brixtest_support::FreshProgram program;
        ExpectRecord(RunRefused(program, words(c.resistances)), c.record);
        // These come from the fixed words, so they must hold in every case: dropping the record
        // must not disturb the other inputs.
        const auto &in = InputAs<Qxtl3ElementCapGenInputType>();
        EXPECT_EQ(in.vCm, 20.0f);
        EXPECT_EQ(in.vDiff, 40.0f);
        EXPECT_EQ(in.freq, 55.0f);
        EXPECT_EQ(in.gainMode, 0u);
        EXPECT_EQ(in.measTime, 0.2f);
        EXPECT_EQ(in.settlingTime, 0.06f);
    }
}

// Numbers replace the defaults 20, 5, 50 and 0.08 from the left, so a lone 30 changes the first
// and keeps the rest; a later one cannot be given without those before it.
TEST(CapCommands, SusceptTakesItsNumbersInTurn) {
    struct Case {
        std::vector<std::string> words;
        QxtlSusceptanceInputType input;
    } cases[] = {{{"suscept", "1"}, {20, 5, 50, 0.08f}},
                 {{"suscept", "1", "30"}, {30, 5, 50, 0.08f}},
                 {{"suscept", "1", "30", "10", "60", "0.1"}, {30, 10, 60, 0.1f}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words.size());
        brixtest_support::FreshProgram program;
        RunRefused(program, c.words);
        // This input begins with a number, not a record pointer, so the whole struct is compared
        // as bytes from the start of the shared input area.
        const auto *in = reinterpret_cast<const uint8_t *>(&gInputs);
        EXPECT_EQ(std::vector<uint8_t>(in, in + sizeof c.input), Bytes(c.input));
    }
}

TEST(CapCommands, BadWordsAreRefusedBeforeTheLineIsOpened) {
    // Twelve words follow the command name, ending with rtg, one short of the required rGnd.
    const std::vector<std::string> capg = {"capg", "1",      "20",    "40",  "55",  "highz", "0.2",
                                           "0.06", "sensev", "phase", "1e6", "2e6", "3e6"};
    struct Case {
        std::vector<std::string> words;
        // Compared as a prefix of standard error, so an empty text accepts whatever was printed
        // there.
        std::string err;
        bool usage;
    } cases[] = {
        {{"cap", "1", "60", "open", "1e6"}, "", true},
        // Only the open word and numbers for cap.
        {{"cap", "1", "60", "fault", "1e6", "2e6"}, "  invalid rtr 'fault'", false},
        {{"capctl", "1", "60", "30", "reverse", "sensev", "phase", "1e6", "1e6", "1e6"},
         "    Error: if REVERSE is specified, then rrt must be provided.\n",
         false},
        {{"capctl", "1", "60", "30", "noreverse", "sensev", "phase", "1e6", "1e6", "1e6", "7e5"},
         "    Error: if NOREVERSE is specified, then rrt (7e5) cannot be provided.\n",
         false},
        {{"capctl", "1", "60", "30", "reverse", "sensev", "phase", "1e6"}, "", true},
        {{"capctl", "1", "x60", "30", "reverse", "sensev", "phase"}, "  invalid vDiffMax", false},
        {{"capctl", "1", "60", "30", "reverse", "sense", "phase"}, "Invalid senseV", true},
        {{"capg", "1", "20", "40", "55", "gain", "0.2", "0.06", "sensev", "phase", "1e6", "2e6",
          "3e6", "4e6"},
         "Invalid gainMode",
         false},
        // Twelve words: the missing rGnd is reported, and the usage.
        {capg, "  invalid rGnd ''", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words[0] + " " + std::to_string(c.words.size()));
        brixtest_support::FreshProgram program;
        // Both captures are ended before the first check, so failure messages reach the real
        // output and the next case can start new captures.
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        const int result = program.Command(c.words);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, -1);
        EXPECT_EQ(err.substr(0, c.err.size()), c.err);
        // Searching backwards from position 0 matches only at the very start, so usage text
        // further down would not count.
        EXPECT_EQ(out.rfind("Usage:\n", 0) == 0, c.usage) << out;
        EXPECT_EQ(fake::TheEngine().runs, 0u);
    }
}

// Fields mostly carry distinct numbers, so a swapped pair shows in the text. Print order is not
// record order: capg stores vtgAc and vrgAc before rtg but prints them last. The value 2.5e-7f
// lies just under its decimal and prints as 249.999999 nF, which needs scaling in double; float
// would round it to 250.
TEST(CapCommands, ResultLinesInTheirOrderWithTheirUnits) {
    // One not-measured value serves all units: the printout names it as an impedance for ztr, as a
    // voltage for vrgAc, and plainly as NOT_MEASURED for susceptances.
    const float kNa = QXTL_CAP_NA, kNm = QXTL_IMPEDANCE_NOT_MEASURED, kOpen = QXTL_OPEN_CIRCUIT;
    const std::string &done = brixtest_support::kDoneLines;
    const brixtest_support::PrintedCase cases[] = {
        {{"cap", "1", "60"},
         Bytes(
             Qxtl3ElementCapacitanceResultsType{1e-8f, kNa, 2.5e-7f, 4, 5, kNm, 1, 0, {}, 7, kNm}),
         "  Three-Element Capacitance Test\n" + done +
             "    degradedAccuracy = TRUE\n    ctg = 10.000000 (nF)\n    crg = QXTL_CAP_NA\n"
             "    ctr = 249.999999 (nF)\n    ztg = 4.000000 (Ohms)\n    zrg = 5.000000 (Ohms)\n"
             "    ztr = QXTL_IMPEDANCE_NOT_MEASURED\n    vtgAc = 7.000000 (Vrms)\n"
             "    vrgAc = QXTL_VOLTAGE_NOT_MEASURED\n    thermalFaultDetected = FALSE\n"},
        // The frequency is a float in the record, printed by its integer
        // part.
        {{"capctl", "1", "60", "30", "noreverse", "nosensev", "nophase"},
         Bytes(Qxtl3ElementCapCtlResultsType{
             1e-9f, 2e-9f, 3e-9f, 4,  5,  6,  0,  {}, 7,  8,  9,  10, 11, kOpen, 1,  0,  1, 0,
             1,     {},    10.7f, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,    23, 24, 25}),
         "  Three-Element Capacitance Test with Frequency Control\n" + done +
             "    ctg = 1.000000 (nF)\n    crg = 2.000000 (nF)\n    ctr = 3.000000 (nF)\n"
             "    ztg = 4.000000 (Ohms)\n    zrg = 5.000000 (Ohms)\n    ztr = 6.000000 (Ohms)\n"
             "    degradedAccuracy = FALSE\n    vtgAc = 7.000000 (Vrms)\n"
             "    vrgAc = 8.000000 (Vrms)\n    rtg = 9.000000 (Ohms)\n    rrg = 10.000000 (Ohms)\n"
             "    rtr = 11.000000 (Ohms)\n    rrt = QXTL_OPEN_CIRCUIT\n"
             "    excessivelyLowResistance = TRUE\n    excessiveAcInduction = FALSE\n"
             "    usedHighGain = TRUE\n    freq = 10 (Hz)\n    vTip = 12.000000 (V)\n"
             "    vRing = 13.000000 (V)\n    iTip = 14.000000 (A)\n    iRing = 15.000000 (A)\n"
             "    iDiff = 16.000000 (A)\n    iFwd = 17.000000 (A)\n    iRev = 18.000000 (A)\n"
             "    vTcm = 19.000000 (V)\n    vRcm = 20.000000 (V)\n    vTRfwd = 21.000000 (V)\n"
             "    vTRrev = 22.000000 (V)\n    va_hh = 23.000000 (V)\n    vb_hh = 24.000000 (V)\n"
             "    vab = 25.000000 (V)\n    thermalFaultDetected = FALSE\n"},
        {{"capg", "1", "20", "40", "55", "normalz", "0.2", "0.06", "nosensev", "nophase", "1e6",
          "2e6", "3e6", "4e6"},
         Bytes(Qxtl3ElementCapGenResultsType{1e-9f, 2e-9f, kNa, 4,  5, 6,  1,  {}, 7, 8, 0, 1,
                                             0,     1,     0,   {}, 9, 10, 11, 0,  0, 0, 0, 0}),
         "  Generic Three-Element Capacitance Test\n" + done +
             "    degradedAccuracy = TRUE\n    thermalFaultDetected = FALSE\n"
             "    excessiveAcInduction = TRUE\n    cmSaturationDetected = FALSE\n"
             "    diffSaturationDetected = TRUE\n    recommendHighGain = FALSE\n"
             "    ctg = 1.000000 (nF)\n    crg = 2.000000 (nF)\n    ctr = QXTL_CAP_NA\n"
             "    ztg = 4.000000 (Ohms)\n    zrg = 5.000000 (Ohms)\n    ztr = 6.000000 (Ohms)\n"
             "    rtg = 9.000000 (Ohms)\n    rrg = 10.000000 (Ohms)\n    rtr = 11.000000 (Ohms)\n"
             "    vtgAc = 7.000000 (Vrms)\n    vrgAc = 8.000000 (Vrms)\n"},
        {{"suscept", "1"},
         Bytes(QxtlSusceptanceResultsType{
             1e-5f, kNm, 2.5e-7f, 3e-5f, -4e-6f, kNm, 1, 0, 1, 0, 1, {}}),
         "  Susceptance Test\n" + done +
             "    saturationDetected = TRUE\n    invalidVoltageRange = FALSE\n"
             "    thermalFaultDetected = TRUE\n    cmStageError = FALSE\n"
             "    diffStageError = TRUE\n    gtg = 1e-05 (S)\n    grg = NOT_MEASURED\n"
             "    gtr = 2.5e-07 (S)\n    btg = 3e-05 (S)\n    brg = -4e-06 (S)\n"
             "    btr = NOT_MEASURED\n"},
    };
    brixtest_support::ExpectPrintedResults(cases);
}

// A frequency printed by its integer part, truncated, its low 16 bits
// signed.
TEST(CapCommands, FrequencyCodesTruncateToSixteenBits) {
    // Truncation goes towards zero, so -3.7 gives -3 and not -4. Above 32767 the code wraps by
    // 65536: 70000 - 65536 = 4464, and 40000 - 65536 = -25536.
    EXPECT_EQ(FrequencyCode(10.0f), 10);
    EXPECT_EQ(FrequencyCode(55.9f), 55);
    EXPECT_EQ(FrequencyCode(-3.7f), -3);
    EXPECT_EQ(FrequencyCode(70000.0f), 4464);
    EXPECT_EQ(FrequencyCode(40000.0f), -25536);
    EXPECT_EQ(FrequencyCode(QXTL_OPEN_CIRCUIT), 0);
    // Converting a NaN to an integer is undefined in C++, so the zero has to come from an explicit
    // check rather than from the cast.
    EXPECT_EQ(FrequencyCode(std::nanf("")), 0);
}

}  // namespace
