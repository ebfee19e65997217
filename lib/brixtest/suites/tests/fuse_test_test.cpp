// The fuse test (test 202): the judgements of each stage on their edges,
// the capacitances of the test's own step worked out by hand in the
// precision each expression keeps, the verdicts its codes give on the
// scripted device, thermal faults before and during that step, the error
// ending with its conclude sent once more, a failed block, and the line
// left as found after an abort at every event.
#include <cfloat>
#include <cmath>

#include "dc_fixture.h"
#include "fuse_judgement.h"

namespace brixtest_tests {
namespace {

using brix::FuseGoOn;

constexpr float kOpen = QXTL_OPEN_CIRCUIT;
constexpr float kHard = QXTL_HARD_FAULT;
constexpr float kNotMeasured = QXTL_IMPEDANCE_NOT_MEASURED;
constexpr float kCapNa = QXTL_CAP_NA;

float Below(float x) { return std::nextafter(x, 0.0f); }
float Above(float x) { return std::nextafter(x, FLT_MAX); }

QxtlFuseTestResultsType Unjudged() { return {1, 1, 1, 0}; }

struct Verdict {
    uint8_t tip, ring, failed;
};
void ExpectVerdict(const QxtlFuseTestResultsType &r, Verdict v) {
    EXPECT_EQ(r.tipFuseOpen, v.tip);
    EXPECT_EQ(r.ringFuseOpen, v.ring);
    EXPECT_EQ(r.testFailed, v.failed);
}
constexpr Verdict kKept{1, 1, 1};  // no verdict made
constexpr Verdict kBothFine{0, 0, 0};

// ---- the ringer block -------------------------------------------------------

// The charge is compared in double: the float nearest 50 nF lies above it.
TEST(FuseJudgement, RingerChargeAbove50nFShowsTheLine) {
    EXPECT_FALSE(brix::FuseRingerShowsLine(0.0f));
    EXPECT_FALSE(brix::FuseRingerShowsLine(Below(5e-8f)));
    EXPECT_TRUE(brix::FuseRingerShowsLine(5e-8f));
    EXPECT_TRUE(brix::FuseRingerShowsLine(4.5e-7f));
}

TEST(FuseJudgement, TerminationBits) {
    EXPECT_FALSE(brix::FuseTerminationBits(4));  // this system's generic termination
    for (uint32_t word : {0x01u, 0x08u, 0x20u, 0x40u, 0x69u})
        EXPECT_TRUE(brix::FuseTerminationBits(word));
}

// ---- the resistances ----------------------------------------------------------

struct ResistanceCase {
    const char *what;
    float rtg, rrg, rtr;
    bool bits;
    uint8_t thermal;
    FuseGoOn goOn;
    Verdict verdict;
};
const ResistanceCase kResistanceCases[] = {
    {"tip-ring exactly at 1 Mohm", kOpen, kOpen, 1e6f, false, 0, FuseGoOn::kConclude, kBothFine},
    {"tip-ring just above", kOpen, kOpen, Above(1e6f), false, 0, FuseGoOn::kMeasure, kKept},
    {"tip-ring short", kOpen, kOpen, kHard, false, 0, FuseGoOn::kConclude, kBothFine},
    {"both legs low", 5e5f, 1e6f, kOpen, false, 0, FuseGoOn::kConclude, kBothFine},
    {"one leg low", 5e5f, kOpen, kOpen, false, 0, FuseGoOn::kMeasure, kKept},
    {"ring hard fault beside an open tip",
     kOpen,
     kHard,
     kOpen,
     false,
     0,
     FuseGoOn::kConclude,
     {0, 0, 1}},
    {"tip hard fault beside a high ring",
     kHard,
     3e6f,
     kOpen,
     false,
     0,
     FuseGoOn::kConclude,
     {0, 0, 1}},
    // A resistance not measured never passes for a low one.
    {"tip-ring not measured",
     kOpen,
     kOpen,
     kNotMeasured,
     false,
     0,
     FuseGoOn::kErrorEnding,
     {0, 0, 1}},
    {"a leg not measured", kNotMeasured, 5e5f, kOpen, false, 0, FuseGoOn::kErrorEnding, {0, 0, 1}},
    {"thermal fault", kOpen, kOpen, kOpen, false, 1, FuseGoOn::kErrorEnding, {0, 0, 1}},
    {"all open", kOpen, kOpen, kOpen, false, 0, FuseGoOn::kMeasure, kKept},
    {"1.5 Mohm with the termination bits", kOpen, kOpen, 1.5e6f, true, 0, FuseGoOn::kConclude,
     kBothFine},
    {"2 Mohm with the termination bits", kOpen, kOpen, 2e6f, true, 0, FuseGoOn::kConclude,
     kBothFine},
    {"just above 2 Mohm with them", kOpen, kOpen, Above(2e6f), true, 0, FuseGoOn::kMeasure, kKept},
};
class FuseResistances : public ::testing::TestWithParam<ResistanceCase> {};
TEST_P(FuseResistances, Judged) {
    const ResistanceCase &c = GetParam();
    QxtlFuseTestResultsType work = Unjudged();
    work.thermalFaultDetected = c.thermal;
    EXPECT_EQ(brix::FuseJudgeResistances(c.rtg, c.rrg, c.rtr, c.bits, work), c.goOn);
    ExpectVerdict(work, c.verdict);
    EXPECT_EQ(work.thermalFaultDetected, c.thermal);
}
INSTANTIATE_TEST_SUITE_P(Cases, FuseResistances, ::testing::ValuesIn(kResistanceCases));

// ---- the general capacitance block ----------------------------------------------

struct CapGenCase {
    const char *what;
    float ctg, crg, iTip, iRing;
    uint8_t thermal;
    FuseGoOn goOn;
    Verdict verdict;
};
const CapGenCase kCapGenCases[] = {
    // Compared in double: the float nearest 0.5 mA lies above it.
    {"tip current just below 0.5 mA", 0, 0, Below(5e-4f), 0, 0, FuseGoOn::kMeasure, kKept},
    {"tip current of 0.5 mA in single", 0, 0, 5e-4f, 0, 0, FuseGoOn::kConclude, kBothFine},
    {"ring current of 0.5 mA in single", 0, 0, 0, 5e-4f, 0, FuseGoOn::kConclude, kBothFine},
    {"both legs above 50 nF", 6e-8f, 6e-8f, 0, 0, 0, FuseGoOn::kConclude, kBothFine},
    {"one leg at 40 nF", 6e-8f, 4e-8f, 0, 0, 0, FuseGoOn::kMeasure, kKept},
    {"ring only, large", 0, 3e-7f, 0, 0, 0, FuseGoOn::kConclude, {1, 0, 0}},
    {"tip only, large", 3e-7f, 5e-9f, 0, 0, 0, FuseGoOn::kConclude, {0, 1, 0}},
    {"tip at 3.3 % of ring", 1e-8f, 3e-7f, 0, 0, 0, FuseGoOn::kMeasure, kKept},
    {"ring only, 150 nF", 0, 1.5e-7f, 0, 0, 0, FuseGoOn::kMeasure, kKept},
    {"thermal fault, nothing seen", 0, 0, 0, 0, 1, FuseGoOn::kErrorEnding, {1, 1, 1}},
    {"thermal fault beside a verdict", 6e-8f, 6e-8f, 0, 0, 1, FuseGoOn::kConclude, kBothFine},
};
class FuseCapGen : public ::testing::TestWithParam<CapGenCase> {};
TEST_P(FuseCapGen, Judged) {
    const CapGenCase &c = GetParam();
    Qxtl3ElementCapGenResultsType r{};
    r.ctg = c.ctg, r.crg = c.crg, r.iTipInduced = c.iTip, r.iRingInduced = c.iRing;
    r.thermalFaultDetected = c.thermal;
    QxtlFuseTestResultsType work = Unjudged();
    EXPECT_EQ(brix::FuseJudgeCapGen(r, work), c.goOn);
    ExpectVerdict(work, c.verdict);
    EXPECT_EQ(work.thermalFaultDetected, c.thermal);
}
INSTANTIATE_TEST_SUITE_P(Cases, FuseCapGen, ::testing::ValuesIn(kCapGenCases));

// ---- the test's own step -------------------------------------------------------

// The board's legs of the bench's default calibration record, 4.52 and
// 6.51 Mohm, the level the bench's batteries give (18.599 V), and small
// board capacitances.
brix::FuseHighGainInputs HighGain(std::initializer_list<int16_t> codes) {
    brix::FuseHighGainInputs in{};
    unsigned n = 0;
    for (int16_t c : codes) in.codes.c[n++] = c;
    in.vLevel = 18.59912109375f;
    in.vScaleDiff = 400.0f;
    in.cVFeed = 1e-7f;
    in.rtg = in.rrg = in.rtr = kOpen;
    in.rTip = 4520195.0f;
    in.rRing = 6510280.5f;
    in.cTEmi = 1e-10f, in.cREmi = 2e-10f, in.cAB = 5e-11f;
    return in;
}

// Worked out by hand. Ring current code 1861 (0.2272 mA) at the level
// 18.599 V: Zc 1.0000238, Zrg 57830.5 ohm, with the ring leg 6.51 Mohm the
// ring capacitance 50.038 nF, 49.838 nF (0x33560df9) once the board's
// 0.2 nF is taken off; no tip current, so no tip-ground or tip-ring
// capacitance: the tip fuse is open.
TEST(FuseHighGain, TipOpenWorkedOutByHand) {
    QxtlFuseTestResultsType work = Unjudged();
    const brix::FuseCapacitances c =
        brix::FuseJudgeHighGain(HighGain({0, 0, 1861, 0, 0, 3000}), work);
    EXPECT_EQ(Bits(c.ctg), 0u);
    EXPECT_EQ(Bits(c.crg), 0x33560df9u);
    EXPECT_EQ(Bits(c.ctr), 0u);
    ExpectVerdict(work, {1, 0, 0});
}

// All three currents, with leg resistances beside the board's (tip 4 Mohm
// in parallel with 4.52 Mohm) and a tip-ring resistance of 3 Mohm: the
// legs 50.971 and 49.830 nF, the tip-ring 3.305 nF (x less half the tip
// leg), each once the board's own is taken off.
TEST(FuseHighGain, EveryElementWorkedOutByHand) {
    brix::FuseHighGainInputs in = HighGain({3000, 1900, 1861, 0, 0, 3000});
    in.rtg = 4e6f, in.rrg = 5e6f, in.rtr = 3e6f;
    QxtlFuseTestResultsType work = Unjudged();
    const brix::FuseCapacitances c = brix::FuseJudgeHighGain(in, work);
    EXPECT_EQ(Bits(c.ctg), 0x335aeb1cu);
    EXPECT_EQ(Bits(c.crg), 0x335604a3u);
    EXPECT_EQ(Bits(c.ctr), 0x31631d03u);
    ExpectVerdict(work, kBothFine);
}

// With the termination bits the measured legs stand alone (an open tip
// leg stays open) and nothing of the board's is taken off.
TEST(FuseHighGain, TerminationBitsTakeTheLegsAsMeasured) {
    brix::FuseHighGainInputs in = HighGain({3000, 1900, 1861, 0, 0, 3000});
    in.rrg = 5e6f;
    in.terminationBits = true;
    QxtlFuseTestResultsType work = Unjudged();
    const brix::FuseCapacitances c = brix::FuseJudgeHighGain(in, work);
    EXPECT_EQ(Bits(c.ctg), 0x335b6d13u);
    EXPECT_EQ(Bits(c.crg), 0x3356e85du);
    EXPECT_EQ(Bits(c.ctr), 0x31692510u);
    ExpectVerdict(work, kBothFine);
}

struct HighGainCase {
    const char *what;
    brix::FuseHighGainInputs in;
    Verdict verdict;
};
brix::FuseHighGainInputs WithBits(brix::FuseHighGainInputs in) {
    in.terminationBits = true;
    return in;
}
brix::FuseHighGainInputs WithScale(brix::FuseHighGainInputs in, float vScaleDiff) {
    in.vScaleDiff = vScaleDiff;
    return in;
}
const HighGainCase kHighGainCases[] = {
    {"no current at all", HighGain({0, 0, 0, 0, 0, 0}), {1, 1, 0}},
    // 205 codes are 25.02 uA, 204 codes 24.90 uA.
    {"foreign currents on both leads", HighGain({0, 0, 0, 205, 205, 0}), kBothFine},
    {"a foreign current on one lead only", HighGain({0, 0, 0, 205, 204, 0}), {1, 1, 0}},
    {"ring only", HighGain({0, 0, 1861, 0, 0, 3000}), {1, 0, 0}},
    {"tip only", HighGain({0, 1861, 0, 0, 0, 3000}), {0, 1, 0}},
    {"both legs", HighGain({0, 1861, 1861, 0, 0, 3000}), kBothFine},
    {"tip-ring only", HighGain({3000, 0, 0, 0, 0, 3000}), kBothFine},
    // Without a tip-ring voltage the tip-ring capacitance is not
    // available and counts as none.
    {"tip-ring current without a voltage", HighGain({3000, 0, 0, 0, 0, 0}), {1, 1, 0}},
    // A small tip-ring current (16 codes): beside the board's tip leg it
    // leaves no capacitance; alone, with the termination bits, 0.154 nF,
    // at or above their 0.1 nF.
    {"a small tip-ring capacitance", HighGain({16, 0, 0, 0, 0, 3000}), {1, 1, 0}},
    {"... with the termination bits", WithBits(HighGain({16, 0, 0, 0, 0, 3000})), kBothFine},
    // A tip-ring value that is not a number makes no verdict.
    {"not a number", WithScale(WithBits(HighGain({3000, 0, 0, 0, 0, 3000})), NAN), {0, 0, 1}},
};
class FuseHighGainVerdicts : public ::testing::TestWithParam<HighGainCase> {};
TEST_P(FuseHighGainVerdicts, Judged) {
    QxtlFuseTestResultsType work = Unjudged();
    (void)brix::FuseJudgeHighGain(GetParam().in, work);
    ExpectVerdict(work, GetParam().verdict);
}
INSTANTIATE_TEST_SUITE_P(Cases, FuseHighGainVerdicts, ::testing::ValuesIn(kHighGainCases));

// ---- the test on the scripted device ---------------------------------------------

// Every step answered with zero codes: the ringer block finds no charge,
// the resistance block every element open, the capacitance block nothing,
// so the test runs its own step.
class FuseBench : public DcBench {
  public:
    FuseBench() {
        topo_.cTip = 1e-10f;
        topo_.cRing = 2e-10f;
        topo_.cSplitter = 5e-11f;
        topo_.cVFeed = 1e-7f;
    }
    QxtlStatusType Start() { return Run(QXTL_TID_FUSE_TEST, nullptr, nullptr); }
    const QxtlFuseTestResultsType &Fuse() const {
        return *reinterpret_cast<const QxtlFuseTestResultsType *>(results_.area.bytes);
    }
    void QueueCodes(std::initializer_list<int> codes) {
        std::vector<uint8_t> data = Le16(codes);
        data.resize(16, 0);
        QueueStep(QX_TEST_ID_3ELE_CAP, QX_TEST_STATUS_SUCCESS, data);
    }
    // The sense gains set, in order, and the conclude records sent.
    static std::vector<uint32_t> SenseGains() {
        std::vector<uint32_t> out;
        for (const auto &c : Steps(QX_TEST_ID_SET_SENSE_GAIN_BRIX)) out.push_back(c.data.at(0));
        return out;
    }
    static std::vector<uint8_t> ConcludeRecords() {
        std::vector<uint8_t> out;
        for (const auto &c : Steps(QX_TEST_ID_CONCLUDE)) out.push_back(c.data.at(0));
        return out;
    }
};
using FuseTest = BenchTest<FuseBench>;

void ExpectResults(const QxtlFuseTestResultsType &r, Verdict v, uint8_t thermal) {
    ExpectVerdict(r, v);
    EXPECT_EQ(r.thermalFaultDetected, thermal);
}

// The step at 28 dB, with the levels of the bench's -48 V battery:
// 18.599 V (code 4063) and twice that (8126) at 55 Hz, 1599 samples
// integrated after 480; the gain set back before the normal conclude.
TEST_F(FuseTest, RunsToItsOwnStepWhenNoBlockJudges) {
    EXPECT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    ExpectResults(Fuse(), {1, 1, 0}, 0);
    const auto steps = Steps(QX_TEST_ID_3ELE_CAP);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].data, Le16({0, 4063, 8126, 55, 0, 0, 1599, 480}));
    EXPECT_EQ(SenseGains(),
              (std::vector<uint32_t>{QXBRIX_SENSE_GAIN_28dB_GAIN, QXBRIX_SENSE_GAIN_0dB_GAIN}));
    EXPECT_EQ(ConcludeRecords(), std::vector<uint8_t>{testConcludeParams[0]});
    EXPECT_EQ(Steps(QX_TEST_ID_ALT_REN).size(), 1u);
    EXPECT_FALSE(Steps(QX_TEST_ID_GEN_TEST).empty());
    ExpectLineAsFound();
}

struct CodesCase {
    const char *what;
    std::initializer_list<int> codes;
    Verdict verdict;
};
const CodesCase kCodesCases[] = {
    {"no current", {0, 0, 0, 0, 0, 0}, {1, 1, 0}},
    {"foreign currents on both leads", {0, 0, 0, 205, 205, 0}, kBothFine},
    {"ring only: the tip fuse open", {0, 0, 1861, 0, 0, 3000}, {1, 0, 0}},
    {"tip only: the ring fuse open", {0, 1861, 0, 0, 0, 3000}, {0, 1, 0}},
    {"both legs", {3000, 1861, 1861, 0, 0, 3000}, kBothFine},
    {"tip-ring only", {3000, 0, 0, 0, 0, 3000}, kBothFine},
};
class FuseCodes : public CaseTest<FuseTest, CodesCase> {};
TEST_P(FuseCodes, GiveTheVerdict) {
    QueueCodes(GetParam().codes);
    EXPECT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    ExpectResults(Fuse(), GetParam().verdict, 0);
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(Cases, FuseCodes, ::testing::ValuesIn(kCodesCases));

// A thermal fault that has gone changes nothing. One that comes while the
// gain is set ends the test normally at its next event, before the step,
// with no verdict; one during the step ends it at once by the error
// ending, whose abort conclude also puts the gain back.
struct ThermalCase {
    const char *what;
    uint32_t beforeAnswerOf;
    uint16_t data;
    Verdict verdict;
    uint8_t thermal;
    unsigned capSteps;
    std::vector<uint32_t> gains;
    uint8_t conclude;
};
const ThermalCase kThermalCases[] = {
    {"gone, in state 9",
     QX_TEST_ID_SET_SENSE_GAIN_BRIX,
     0,
     {1, 1, 0},
     0,
     1,
     {16, 0},
     testConcludeParams[0]},
    {"come, in state 9",
     QX_TEST_ID_SET_SENSE_GAIN_BRIX,
     1,
     {1, 1, 1},
     1,
     0,
     {16},
     testConcludeParams[0]},
    {"gone, in state 10", QX_TEST_ID_3ELE_CAP, 0, {1, 1, 0}, 0, 1, {16, 0}, testConcludeParams[0]},
    {"come, in state 10",
     QX_TEST_ID_3ELE_CAP,
     3,
     {1, 1, 1},
     1,
     1,
     {16},
     testConcludeAbortParams[0]},
};
class FuseThermal : public CaseTest<FuseTest, ThermalCase> {};
TEST_P(FuseThermal, EndsAsItsStateSays) {
    const ThermalCase &c = GetParam();
    devstub::Reply r;
    r.data = std::vector<uint8_t>(16, 0);
    r.faultBefore = QX_LINE_EVID_THERM_FLT;
    r.faultData = c.data;
    devstub::QueueTestAnswer(c.beforeAnswerOf, r);
    EXPECT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    ExpectResults(Fuse(), c.verdict, c.thermal);
    EXPECT_EQ(Steps(QX_TEST_ID_3ELE_CAP).size(), c.capSteps);
    EXPECT_EQ(SenseGains(), c.gains);
    EXPECT_EQ(ConcludeRecords(), std::vector<uint8_t>{c.conclude});
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(Cases, FuseThermal, ::testing::ValuesIn(kThermalCases));

// The error ending's abort conclude: success or aborted is taken the
// first time; a refusal sends it once more, where line not ready is taken
// too; a second refusal is the test's error, with the thermal fault.
struct ConcludeCase {
    const char *what;
    std::vector<uint32_t> answers;
    QxtlStatusType status;
    unsigned concludes;
};
const ConcludeCase kConcludeCases[] = {
    {"aborted", {QX_TEST_STATUS_ABORTED}, QXTL_STATUS_DONE, 1},
    {"refused, then line not ready",
     {QX_TEST_STATUS_INTERNAL_ERROR, QX_TEST_STATUS_LINE_NOT_READY},
     QXTL_STATUS_DONE,
     2},
    {"line not ready twice",
     {QX_TEST_STATUS_LINE_NOT_READY, QX_TEST_STATUS_LINE_NOT_READY},
     QXTL_STATUS_DONE,
     2},
    {"refused twice",
     {QX_TEST_STATUS_INTERNAL_ERROR, QX_TEST_STATUS_RESOURCE_NA},
     QXTL_STATUS_ERROR_QX_TEST,
     2},
};
class FuseErrorConclude : public CaseTest<FuseTest, ConcludeCase> {};
TEST_P(FuseErrorConclude, IsSentOnceMore) {
    const ConcludeCase &c = GetParam();
    QueueStepAfterFault(QX_TEST_ID_3ELE_CAP, QX_TEST_STATUS_SUCCESS, true);
    for (uint32_t status : c.answers) QueueStep(QX_TEST_ID_CONCLUDE, status);
    EXPECT_EQ(Drain(Start()), c.status);
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), c.concludes);
    if (c.status == QXTL_STATUS_DONE) {
        ExpectResults(Fuse(), {1, 1, 1}, 1);
    } else {
        EXPECT_EQ(results_.area.error.errorCode, c.answers.back());
        EXPECT_EQ(results_.area.error.thermalFaultDetected, 1);
    }
    // A device that refused the conclude stays in test mode as it was.
    if (c.concludes == 1) ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(Cases, FuseErrorConclude, ::testing::ValuesIn(kConcludeCases));

// A block whose step fails: the block concludes with the abort record,
// and the test once more in its error ending, then reports the block's
// error.
TEST_F(FuseTest, AFailedBlockIsReportedAfterTheConclude) {
    QueueStep(QX_TEST_ID_ALT_REN, QX_TEST_STATUS_INTERNAL_ERROR);
    EXPECT_EQ(Drain(Start()), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, uint32_t{QX_TEST_STATUS_INTERNAL_ERROR});
    EXPECT_EQ(ConcludeRecords(),
              (std::vector<uint8_t>{testConcludeAbortParams[0], testConcludeAbortParams[0]}));
    EXPECT_TRUE(Steps(QX_TEST_ID_GEN_TEST).empty());
    ExpectLineAsFound();
}

// A low resistance the resistance block measures on the line is the
// verdict: both fuses fine, without a capacitance measured.
class FuseLowResistance : public CaseTest<FuseTest, Network> {};
TEST_P(FuseLowResistance, EndsTheTestAfterTheResistanceBlock) {
    EXPECT_EQ(RunOnNetwork(GetParam(), Start(), 16), QXTL_STATUS_DONE);
    ExpectResults(Fuse(), kBothFine, 0);
    EXPECT_TRUE(Steps(QX_TEST_ID_3ELE_CAP).empty());
    EXPECT_TRUE(SenseGains().empty());
    EXPECT_EQ(ConcludeRecords(), std::vector<uint8_t>{testConcludeParams[0]});
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(Lines, FuseLowResistance,
                         ::testing::Values(Network{kNone, kNone, 500000.0},
                                           Network{700000.0, 800000.0, kNone}));

TEST_F(FuseTest, EveryAbortLeavesTheLineAsFound) {
    ExpectEveryAbortLeavesLineAsFound<FuseBench>(40, [](FuseBench &t) { return t.Start(); });
}

}  // namespace
}  // namespace brixtest_tests
