// The non-linear termination block, run as a parent runs it: the steps it
// sends, the range check, the knee search on captures made by hand, the
// values behind the knee, the bounds of the capture and of the analysis in
// the caller's buffer, and the thermal-fault ending.
#include <vector>

#include "dc_fixture.h"

namespace brixtest_tests {
namespace {

class NonLinearBench : public DcBench {
  public:
    struct Args {
        float vSearch = 8, vRamp = 30, rampTime = 0.1f, holdTime = 0.01f, vWindow = 2;
        uint32_t battMode = QXTL_BATT_HIGH, gain = 0, slopeMode = QX_TEST_SPEED_MED;
        uint16_t kneeThreshold = 100;
    };

    // The capture the ramp leaves in the device's test buffer.
    void Capture(const std::vector<int16_t> &samples) {
        devstub::Reply r;
        r.samples = samples;
        devstub::QueueTestAnswer(QX_TEST_ID_SLOPE_REN, r);
    }

    // Runs the block as its parent would.
    QxtlStatusType RunBlock(const Args &a) {
        return RunNested(
            [&] {
                return QxtlNonLinearTermVariableInit(&ctx_, a.vSearch, a.battMode, a.gain, a.vRamp,
                                                     a.rampTime, a.holdTime, a.slopeMode, a.vWindow,
                                                     a.kneeThreshold, buffer_.data());
            },
            QxtlNonLinearTermHandler);
    }

    const QxtlNonLinearTermResultsType &Res() const {
        return *reinterpret_cast<const QxtlNonLinearTermResultsType *>(results_.area.bytes);
    }

    // Exactly the room the block may use, on the heap so that a read or a
    // write outside it is caught.
    std::vector<int16_t> buffer_ = std::vector<int16_t>(QXTL_NON_LINEAR_CAPTURE_SAMPLES, 0);
};
using NonLinearTest = BenchTest<NonLinearBench>;

// 0.1 s of ramp is 799 samples, 10 ms of hold 80: the capture holds
// 799 + 80 + 41 = 920. A capture made by hand: quiet until sample 40 (the
// onset), then a constant current of 200 codes, and from the ramp's sample
// 600 (0.5 x 30 V x 601 / 800 = 11.26875 V) 10000 codes more.
std::vector<int16_t> KneeCapture(unsigned onset, unsigned knee, unsigned length = 920) {
    std::vector<int16_t> x(length, 0);
    for (unsigned k = onset; k < length; ++k) x[k] = k >= onset + knee ? 10200 : 200;
    return x;
}

// Pass 1 fits 6 to 8 V (samples 372 to 426 after the onset) and finds the
// knee where the 16-sample average of the jump, 625 codes, passes the
// window's peak 0 and the threshold 100: at the jump itself. Pass 2, fitted
// below the knee less 1 V, finds it there again. The current at the ramp's
// end, 10000 codes, gives cab = I x 0.1 s / 30 V; the smoothed jump passes
// 63.2 % of it 10 samples after the knee and 86.5 % 13 samples after:
// rab = (3 / 8000 s) / cab.
TEST_F(NonLinearTest, KneeCapacitanceAndResistanceOfACapture) {
    Capture(KneeCapture(40, 600));
    ASSERT_EQ(RunBlock(Args{}), QXTL_NESTED_TEST_DONE);
    EXPECT_FLOAT_EQ(Res().zenerVoltage, 0.5f * 30.0f * 601.0f / 800.0f);
    const float cab = 10000.0f * heap_.iScaleImt / 32768.0f * 0.1f / 30.0f;
    EXPECT_FLOAT_EQ(Res().cab, cab);
    EXPECT_FLOAT_EQ(Res().rab, (3.0f / 8000.0f) / cab);
    EXPECT_EQ(Res().captureLen, 920);
    EXPECT_EQ(Res().invalidSignature, 0);
    EXPECT_EQ(Res().invalidVoltageRange, 0);
    // The caller gets the capture as it came, not as the analysis left it.
    EXPECT_EQ(std::vector<int16_t>(buffer_.begin(), buffer_.begin() + 920), KneeCapture(40, 600));
    // The steps: sense gain, batteries, the ramp (799 samples, no pre
    // samples, 80 of hold, 30 V, captured, the given speed), the sense gain
    // and batteries back.
    std::vector<uint32_t> steps;
    for (const auto &c : devstub::CallsOf("QxTestLine")) steps.push_back(c.args[0]);
    EXPECT_EQ(steps,
              (std::vector<uint32_t>{QX_TEST_ID_SET_SENSE_GAIN_BRIX, QX_TEST_ID_SET_BATTERIES,
                                     QX_TEST_ID_SLOPE_REN, QX_TEST_ID_SET_SENSE_GAIN_BRIX,
                                     QX_TEST_ID_SET_BATTERIES}));
    std::vector<uint8_t> ramp = Le16({799, 0, 80, 6554});
    const std::vector<uint8_t> words = U32Bytes({QX_TEST_TYPE_RAW, QX_TEST_SPEED_MED});
    ramp.insert(ramp.end(), words.begin(), words.end());
    EXPECT_EQ(Steps(QX_TEST_ID_SLOPE_REN).at(0).data, ramp);
    EXPECT_EQ(Steps(QX_TEST_ID_SET_BATTERIES).at(1).data, U32Bytes({QX_BATT_MODE_DIS, QX_BS_HIGH}));
    // Three reads: the passes 1 and 2, and the capture for the caller.
    EXPECT_EQ(devstub::CallsOf("QxReadTestBuf").size(), 3u);
}

// The kinds of captures the search takes apart; every one analysed inside
// the lent room (the buffer holds exactly the block's 4224 samples).
struct CaptureCase {
    const char *why;
    NonLinearBench::Args args;
    std::vector<int16_t> capture;
    QxtlStatusType status;
    uint16_t captureLen;
    uint8_t invalidSignature;
    bool zenerFound;
};
NonLinearBench::Args Wide() {
    NonLinearBench::Args a;
    a.rampTime = 0.512f;
    a.holdTime = 0.512f;
    return a;
}
NonLinearBench::Args AtTheStart() {
    // The window begins at the onset: lo 0.
    NonLinearBench::Args a;
    a.vSearch = 1;
    return a;
}
NonLinearBench::Args BeyondTheRamp() {
    NonLinearBench::Args a;
    a.vSearch = 100;
    return a;
}
const CaptureCase kCaptureCases[] = {
    {"no knee: passes 1 and 3 find none", NonLinearBench::Args{}, KneeCapture(40, 5000),
     QXTL_NESTED_TEST_DONE, 920, 1, false},
    {"a 4095 + 4096 + 41 capture is cut at 4224", Wide(), KneeCapture(40, 3000, 4224),
     QXTL_NESTED_TEST_DONE, 4224, 0, true},
    {"the onset so late that the ramp does not fit", NonLinearBench::Args{}, KneeCapture(200, 600),
     QXTL_STATUS_ERROR_QX_TEST, 920, 0, false},
    {"nothing of 10 codes: the onset is sample 0", NonLinearBench::Args{},
     std::vector<int16_t>(920, 9), QXTL_NESTED_TEST_DONE, 920, 1, false},
    {"a window at the capture's first sample", AtTheStart(), KneeCapture(0, 300),
     QXTL_NESTED_TEST_DONE, 920, 0, true},
    {"a window past the ramp is cut at its end", BeyondTheRamp(), KneeCapture(40, 600),
     QXTL_NESTED_TEST_DONE, 920, 1, false},
};
using Captures = CaseTest<NonLinearTest, CaptureCase>;

TEST_P(Captures, Case) {
    const CaptureCase &c = GetParam();
    SCOPED_TRACE(c.why);
    Capture(c.capture);
    ASSERT_EQ(RunBlock(c.args), c.status);
    if (c.status != QXTL_NESTED_TEST_DONE) {
        EXPECT_EQ(results_.area.error.errorCode, QX_TEST_STATUS_BUF_OVERFLOW);
        return;
    }
    EXPECT_EQ(Res().captureLen, c.captureLen);
    EXPECT_EQ(Res().invalidSignature, c.invalidSignature);
    EXPECT_EQ(Bits(Res().zenerVoltage) != QXTL_NOT_MEASURED_BITS, c.zenerFound);
    if (c.invalidSignature) {
        EXPECT_EQ(Bits(Res().cab), QXTL_CAP_NA_BITS);
        EXPECT_EQ(Bits(Res().rab), QXTL_NOT_MEASURED_BITS);
    }
    EXPECT_EQ(devstub::CallsOf("QxReadTestBuf").back().args.at(0), c.captureLen);
}
INSTANTIATE_TEST_SUITE_P(NonLinearTerm, Captures, ::testing::ValuesIn(kCaptureCases));

// The ramp must fit between the batteries about their middle: 30 V on the
// -48 V battery (its middle -24 V, headroom 5.4 V) fits, 40 V does not; on
// the low battery -24 V even 20 V does not.
TEST(NonLinearTerm, RampMustFitBetweenTheBatteries) {
    struct Case {
        uint32_t battMode;
        float vRamp;
        bool fits;
    } cases[] = {
        {QXTL_BATT_HIGH, 30, true}, {QXTL_BATT_HIGH, 40, false}, {QXTL_BATT_LOW, 20, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.vRamp);
        NonLinearBench t;
        t.Capture(KneeCapture(40, 600));
        NonLinearBench::Args a;
        a.battMode = c.battMode;
        a.vRamp = c.vRamp;
        EXPECT_EQ(t.RunBlock(a), c.fits ? QXTL_NESTED_TEST_DONE : QXTL_STATUS_ERROR_INVALID_ARG);
        EXPECT_EQ(NonLinearBench::Steps(QX_TEST_ID_SLOPE_REN).size(), c.fits ? 1u : 0u);
    }
}

TEST(NonLinearTerm, ArgumentsOutOfRangeAreRefused) {
    const auto with = [](void (*change)(NonLinearBench::Args &)) {
        NonLinearBench::Args a;
        change(a);
        return a;
    };
    const NonLinearBench::Args cases[] = {
        with([](NonLinearBench::Args &a) { a.vSearch = 151; }),
        with([](NonLinearBench::Args &a) { a.battMode = 3; }),
        with([](NonLinearBench::Args &a) { a.gain = 2; }),
        with([](NonLinearBench::Args &a) { a.vRamp = -1; }),
        with([](NonLinearBench::Args &a) { a.rampTime = 0.513f; }),
        with([](NonLinearBench::Args &a) { a.holdTime = -0.1f; }),
        with([](NonLinearBench::Args &a) { a.slopeMode = 0; }),
        with([](NonLinearBench::Args &a) { a.slopeMode = 4; }),
        with([](NonLinearBench::Args &a) { a.vWindow = 151; }),
        with([](NonLinearBench::Args &a) { a.kneeThreshold = 0x8000; }),
    };
    for (const NonLinearBench::Args &a : cases) {
        NonLinearBench t;
        EXPECT_EQ(t.RunBlock(a), QXTL_STATUS_ERROR_INVALID_ARG);
        EXPECT_TRUE(NonLinearBench::Steps(QX_TEST_ID_SET_SENSE_GAIN_BRIX).empty());
    }
}

// A thermal fault: on the next event the sense gain is no more recorded,
// the test mode concluded with the abort record and prepared again for the
// parent; the conclude's normal answers success and aborted both keep the
// thermal-fault flag.
TEST(NonLinearTerm, ThermalFaultConcludesPreparesAgainAndReports) {
    for (uint32_t answer : {QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_ABORTED}) {
        SCOPED_TRACE(answer);
        NonLinearBench t;
        devstub::Reply r;
        r.faultBefore = QX_LINE_EVID_THERM_FLT;
        r.samples = KneeCapture(40, 600);
        devstub::QueueTestAnswer(QX_TEST_ID_SLOPE_REN, r);
        t.QueueStep(QX_TEST_ID_CONCLUDE, answer);
        EXPECT_EQ(t.RunBlock(NonLinearBench::Args{}), QXTL_STATUS_ERROR_QX_TEST);
        EXPECT_EQ(t.results_.area.error.errorCode, QX_TEST_STATUS_ABORTED);
        EXPECT_EQ(t.results_.area.error.thermalFaultDetected, 1);
        EXPECT_EQ(NonLinearBench::Steps(QX_TEST_ID_CONCLUDE).at(0).data,
                  std::vector<uint8_t>(testConcludeAbortParams, testConcludeAbortParams + 4));
        EXPECT_EQ(NonLinearBench::Steps(QX_TEST_ID_PREPARE).size(), 1u);  // for the parent
        EXPECT_EQ(t.heap_.restoreFlags & RESTORE_SENSE_GAIN_16, 0u);
    }
}

}  // namespace
}  // namespace brixtest_tests
