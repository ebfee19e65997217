// The loop and battery conditions test (0) and the reference voltage test
// (305), run from QxtlRunTest to their results through the stand-in device:
// every request the library sends, the results worked out by hand from the
// answers, and the line as it was found after a normal end, a failing
// device call, a thermal-fault abort and an abort at each stage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line_conditions_fixture.h"
#include "ref_voltage.h"

namespace brixtest_tests {
namespace {

using brix::TestResults;

uint32_t Halves(int16_t low, int16_t high) {
    return static_cast<uint16_t>(low) | (static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16);
}

// Loop conditions: rloop 1500, ilg -655, imt 8192, vsab -12000, vbl -8000,
// vbh -15000, vbp 1000, metering voltage 16384, then two further words.
std::vector<uint8_t> LoopAnswer() {
    return U32Bytes({Halves(1500, -655), Halves(8192, -12000), Halves(-8000, -15000),
                     Halves(1000, 16384), 0xDEADBEEF, 0x12345678});
}

// ---- test 0 ------------------------------------------------------------------

class LoopBatBench : public LineConditionsBench {
  public:
    LoopBatBench() {
        testId_ = QXTL_TID_RD_LOOP_BAT_COND_TEST;  // no input record
        devstub::Reply loop;
        loop.data = LoopAnswer();
        devstub::QueueLoopCondAnswer(loop);
    }

    const QxtlRdLoopAndBatCondResultsType &R() {
        return TestResults<QxtlRdLoopAndBatCondResultsType>(&results_);
    }

    void SetMeterFreqCode(uint16_t code) {
        devstub::LineSettings s = devstub::Settings(kExt);
        s.mailboxes[0x37][7] = code;
        devstub::SetSettings(kExt, s);
    }

    void SetLineState(uint32_t state) {
        devstub::LineSettings s = devstub::Settings(kExt);
        s.lineState = state;
        devstub::SetSettings(kExt, s);
        before_ = devstub::Settings(kExt);
    }
};
using LoopBatTest = BenchTest<LoopBatBench>;

TEST_F(LoopBatTest, ReadsLoopConditionsAndMeteringAndPutsTheMaskBack) {
    ASSERT_EQ(Start(), QXTL_STATUS_RUNNING);
    Events(2);  // the loop conditions and the event mask
    QxtlStatusType s = QXTL_STATUS_RUNNING;
    ASSERT_TRUE(Next(&s));  // the metering parameters
    EXPECT_EQ(s, QXTL_STATUS_DONE);

    EXPECT_EQ(Requests(),
              (std::vector<std::string>{
                  "QxGetLoopCond(1234)",
                  "QxGetLineState()",
                  "QxGetOption(a, 1234)",
                  kEnableMask,
                  "QxLowLevelCmd16(3, 3, d, 1235) 0001 3703 1234",  // metering parameters
                  kRestoreMask,
              }));
    // Codes times their scales (single precision) over 32768.
    EXPECT_EQ(R().rloop, 1500.0f);
    EXPECT_EQ(Bits(R().ilg), 0xbb030000u);  // -655 x 0.1 / 32768 = -0.0019989013671875
    EXPECT_EQ(R().imt, 0.25f);              // 8192 x 1 / 32768
    EXPECT_EQ(R().vsab, -128.173828125f);   // -12000 x 350 / 32768
    EXPECT_EQ(R().vbh, -91.552734375f);     // -15000 x 200 / 32768
    EXPECT_EQ(R().vbl, -48.828125f);        // -8000 x 200 / 32768
    EXPECT_EQ(R().vbp, 6.103515625f);       // 1000 x 200 / 32768
    // Metering at 12 kHz: v = 16384 x 1.2 / 32768 = 0.6, X = 1 / (2 x 1e-9 x
    // pi x 12000) = 13262.912, X^2 = 175904832 (single), R = sqrt(X^2 + 1e8) =
    // 16610.383, Z = 0.0025 R = 41.525955, mspl = v / Z = 0.0144487955.
    EXPECT_EQ(Bits(R().mspl), 0x3c6cbaa4u);
    EXPECT_EQ(R().loopCondWord4, 0xDEADBEEFu);
    EXPECT_EQ(R().loopCondWord5, 0x12345678u);
    EXPECT_EQ(heap_.restoreFlags, 0u);
    ExpectLineAsFound();
}

struct LineStateCase {
    uint32_t lineState;
    bool rloop, ilg, imt, vsab;
};
const LineStateCase kLineStateCases[] = {
    {QX_LINE_STANDBY, false, true, true, false},
    {QX_LINE_STANDBY_POLREV, false, true, true, false},
    {QX_LINE_TIP_OPEN, false, true, false, true},
    {QX_LINE_RING_OPEN, false, true, false, true},
    {QX_LINE_DISCONNECT, false, false, false, true},
    {QX_LINE_RINGING, false, false, false, true},
    {QX_LINE_RINGING_POLREV, false, false, false, true},
    {QX_LINE_DISABLED, false, false, false, false},
    {QX_LINE_ACTIVE, true, true, true, true},
    {QX_LINE_TALK_POLREV, true, true, true, true},
};
using LoopBatLineState = CaseTest<LoopBatTest, LineStateCase>;

TEST_P(LoopBatLineState, DecidesWhichLoopValuesAreMeasured) {
    const LineStateCase &c = GetParam();
    SCOPED_TRACE(c.lineState);
    SetLineState(c.lineState);
    ASSERT_EQ(Start(), QXTL_STATUS_RUNNING);
    ASSERT_EQ(Drain(), QXTL_STATUS_DONE);
    EXPECT_EQ(Bits(R().rloop) != QXTL_NOT_MEASURED_BITS, c.rloop);
    EXPECT_EQ(Bits(R().ilg) != QXTL_NOT_MEASURED_BITS, c.ilg);
    EXPECT_EQ(Bits(R().imt) != QXTL_NOT_MEASURED_BITS, c.imt);
    EXPECT_EQ(Bits(R().vsab) != QXTL_NOT_MEASURED_BITS, c.vsab);
    EXPECT_EQ(R().vbh, -91.552734375f);  // the batteries always
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(LoopBat, LoopBatLineState, ::testing::ValuesIn(kLineStateCases));

struct MeteringCase {
    uint16_t freqCode;
    float cMeter;
    uint32_t msplBits;
};
const MeteringCase kMeteringCases[] = {
    {2, 1e-9f, 0x3c6cbaa4u},  // 12 kHz, as above
    // 16 kHz: X = 9947.1846, X^2 = 98946480, R = 14104.839, Z = 35.262096
    {3, 1e-9f, 0x3c8b63f6u},
    {0, 1e-9f, QXTL_NOT_MEASURED_BITS},
    {1, 1e-9f, QXTL_NOT_MEASURED_BITS},
    {4, 1e-9f, QXTL_NOT_MEASURED_BITS},
    {2, 0.0f, QXTL_NOT_MEASURED_BITS},
};
using LoopBatMetering = CaseTest<LoopBatTest, MeteringCase>;

TEST_P(LoopBatMetering, CurrentNeedsAKnownFrequencyAndCapacitance) {
    const MeteringCase &c = GetParam();
    SCOPED_TRACE(c.freqCode);
    SetMeterFreqCode(c.freqCode);
    topo_.cMeter = c.cMeter;
    ASSERT_EQ(Start(), QXTL_STATUS_RUNNING);
    ASSERT_EQ(Drain(), QXTL_STATUS_DONE);
    EXPECT_EQ(Bits(R().mspl), c.msplBits);
}
INSTANTIATE_TEST_SUITE_P(LoopBat, LoopBatMetering, ::testing::ValuesIn(kMeteringCases));

// When the line's mask already lets every needed event through, SetEvMasks
// writes nothing; the end still writes the mask found back.
TEST_F(LoopBatTest, MaskThatNeedsNoChangeIsNotWritten) {
    devstub::LineSettings s = devstub::Settings(kExt);
    s.options[QX_OPTION_ID_EVENT_MASK] = MaskBytes(EnabledMask());
    devstub::SetSettings(kExt, s);
    ASSERT_EQ(Start(), QXTL_STATUS_RUNNING);
    ASSERT_EQ(Drain(), QXTL_STATUS_DONE);
    const std::vector<std::string> requests = Requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[2], "QxGetOption(a, 1234)");
    EXPECT_EQ(requests[3], "QxLowLevelCmd16(3, 3, d, 1235) 0001 3703 1234");
    EXPECT_EQ(requests[4], kEnableMask);  // the mask found
    EXPECT_EQ(std::vector<uint16_t>(heap_.savedEventMask, heap_.savedEventMask + 8), EnabledMask());
}

TEST(LoopBat, FailingDeviceCallEndsTheTestWithTheLineAsFound) {
    struct Case {
        const char *fn;
        unsigned nth;
        int eventsBefore;  // events handed over before the failing call
    };
    const Case cases[] = {
        {"QxGetLoopCond", 1, -1},  // in the Init: QxtlRunTest returns the failure
        {"QxGetLineState", 1, 0},  {"QxGetOption", 1, 0},
        {"QxSetOption", 1, 1},      // the unmasking write
        {"QxLowLevelCmd16", 1, 1},  // the metering read
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fn);
        ExpectFailureEndsTest<LoopBatBench>(c.fn, c.nth, c.eventsBefore);
    }
}

TEST(LoopBat, AbortAtEachStagePutsTheLineBack) {
    ExpectAbortRestores<LoopBatBench>(0, 3, QXTL_STATUS_ABORTED,
                                      false);  // waiting for the loop conditions
    ExpectAbortRestores<LoopBatBench>(1, 3, QXTL_STATUS_ABORTED, false);  // waiting for the mask
    // Mask changed, metering read under way.
    ExpectAbortRestores<LoopBatBench>(2, 3, QXTL_STATUS_ABORTED, true);
    ExpectAbortRestores<LoopBatBench>(3, 3, QXTL_STATUS_DONE, false);  // done: nothing is touched
}

TEST_F(LoopBatTest, ThermalFaultsAreIgnoredUntilTheTwentyFirstAborts) {
    ASSERT_EQ(Start(), QXTL_STATUS_RUNNING);
    Events(2);  // the events are let through now
    for (int i = 0; i < 3; ++i) QueueThermalFault();
    Events(3);
    QxtlStatusType s;
    ASSERT_TRUE(Next(&s));
    EXPECT_EQ(s, QXTL_STATUS_DONE);
    EXPECT_EQ(Bits(R().mspl), 0x3c6cbaa4u);
    ExpectLineAsFound();
}

TEST(LoopBat, TheTwentyFirstThermalFaultAborts) {
    ExpectTwentyFirstThermalFaultAborts<LoopBatBench>(2);  // waiting for the metering parameters
}

// ---- test 305 ----------------------------------------------------------------

class RefVoltageBench : public LineConditionsBench {
  public:
    RefVoltageBench() {
        testId_ = QXTL_TID_REF_VOLTAGE;
        inputRecord_ = &refvInput_;
    }
    QxtlGetRefVoltageInputType refvInput_{};
};
using RefVoltageTest = BenchTest<RefVoltageBench>;

const std::vector<std::string> kRefVRequests = {
    "QxGetLoopCond(1234)",
    "QxGetOption(a, 1234)",
    kEnableMask,
    "QxLowLevelCmd16(3, 3, 7, 1235) 0001 2903 1234",  // battery override
    "QxLowLevelCmd16(1, 1, 1, a035) b200",            // HBatAdj
    "QxLowLevelCmd16(3, 3, 9, a034) 0001 2d03 a035",  // DC parameters
    kRestoreMask,
};

TEST_F(RefVoltageTest, ComputesTheRingVoltageFromTheRegisters) {
    ASSERT_EQ(Start(), QXTL_STATUS_RUNNING);
    EXPECT_EQ(heap_.runningTestId, static_cast<uint32_t>(QXTL_TID_REF_VOLTAGE));
    Events(4);  // loop conditions, mask, battery override, HBatAdj
    QxtlStatusType s;
    ASSERT_TRUE(Next(&s));
    EXPECT_EQ(s, QXTL_STATUS_DONE);
    EXPECT_EQ(Requests(), kRefVRequests);
    EXPECT_EQ(std::vector<uint16_t>(heap_.regSnapshot, heap_.regSnapshot + 12), Snapshot());
    EXPECT_EQ(heap_.regSnapshotSum, kSnapshotSum);
    EXPECT_TRUE(SavedPelkCRCValid(&ctx_));
    EXPECT_EQ(Bits(TestResults<QxtlGetRefVoltageResultsType>(&results_).vRing), Bits(kVRing));
    ExpectLineAsFound();
}

TEST_F(RefVoltageTest, NeedsAnInputRecord) {
    EXPECT_EQ(QxtlRunTest(&line_.line, QXTL_TID_REF_VOLTAGE, kHandle, &topo_, nullptr, nullptr,
                          &results_, &heap_, &ctx_),
              QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_TRUE(Requests().empty());
}

TEST(RefVoltageFormula, PicksTheLowerOfTheTwoDriveLimits) {
    struct Case {
        uint16_t w1, w4, w7, w10;
        uint32_t vRingBits;
    };
    // Words 5, 6 and 9 as in the fixture: 6000, -200, 40000; vScaleBat 200.
    const Case cases[] = {
        // P = 48.2666015625 < T = 105.26553: -P - 3200 x 150 / 65536
        {0xD99A, 30000, 20000, 0xFEB8, 0xc25e5d00u},
        // Q = 6.866455078125, S = 0.042449951171875, T = 45.730545 < P
        {0xD99A, 3000, 20000, 0xFEB8, 0xc2543814u},
        // A = 124.072265625, P = 110.33935546875 > T = 84.594635 (w7 above 32767)
        {0xB1E0, 3000, 40000, 0xFEB8, 0xc2b7d674u},
        // positive battery words: A = -61.99951171875, P = -75.732421875
        {0x2666, 30000, 20000, 0x0148, 0x4288d100u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.vRingBits);
        uint16_t w[12] = {0, c.w1, 0, 0, c.w4, 6000, 0xFF38, c.w7, 0, 40000, c.w10, 0};
        EXPECT_EQ(Bits(brix::ReferenceRingVoltage(w, 200.0f)), c.vRingBits);
    }
}

TEST(RefVoltage, FailingDeviceCallEndsTheTestWithTheLineAsFound) {
    struct Case {
        const char *fn;
        unsigned nth;
        int eventsBefore;  // events handed over before the failing call
    };
    const Case cases[] = {
        {"QxGetLoopCond", 1, -1},                          // in the Init
        {"QxGetOption", 1, 0},     {"QxSetOption", 1, 1},  // the unmasking write
        {"QxLowLevelCmd16", 1, 1},                         // battery override
        {"QxLowLevelCmd16", 2, 2},                         // HBatAdj
        {"QxLowLevelCmd16", 3, 3},                         // DC parameters
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.fn) + " " + std::to_string(c.nth));
        ExpectFailureEndsTest<RefVoltageBench>(c.fn, c.nth, c.eventsBefore);
    }
}

// The device refuses to take the mask back: the test reports it, without
// results, and the restore machine writes the mask once more.
TEST_F(RefVoltageTest, FailedMaskRestoreIsReportedWithoutResults) {
    devstub::FailCall("QxSetOption", QX_STATUS_DEVICE_BUSY, 2);
    ASSERT_EQ(Start(), QXTL_STATUS_RUNNING);
    Events(4);
    QxtlStatusType s;
    ASSERT_TRUE(Next(&s));
    EXPECT_EQ(s, QXTL_STATUS_ERROR_QX_GENERAL);
    EXPECT_EQ(results_.area.error.errorCode, static_cast<uint32_t>(QX_STATUS_DEVICE_BUSY));
    EXPECT_EQ(devstub::CallsOf("QxSetOption").size(), 3u);
    ExpectLineAsFound();
}

TEST(RefVoltage, AbortAtEachStagePutsTheLineBack) {
    ExpectAbortRestores<RefVoltageBench>(0, 5, QXTL_STATUS_ABORTED,
                                         false);  // waiting for the loop conditions
    ExpectAbortRestores<RefVoltageBench>(1, 5, QXTL_STATUS_ABORTED, false);  // waiting for the mask
    ExpectAbortRestores<RefVoltageBench>(2, 5, QXTL_STATUS_ABORTED,
                                         true);  // waiting for the battery override
    ExpectAbortRestores<RefVoltageBench>(3, 5, QXTL_STATUS_ABORTED, true);  // waiting for HBatAdj
    ExpectAbortRestores<RefVoltageBench>(4, 5, QXTL_STATUS_ABORTED,
                                         true);  // waiting for the DC parameters
    ExpectAbortRestores<RefVoltageBench>(5, 5, QXTL_STATUS_DONE, false);
}

TEST_F(RefVoltageTest, ThermalFaultsDuringTheRegisterReadsAndTheTwentyFirst) {
    ASSERT_EQ(Start(), QXTL_STATUS_RUNNING);
    Events(2);  // the mask lets thermal faults through from here on
    for (int i = 0; i < 2; ++i) QueueThermalFault();
    Events(2 + 2);  // the faults, the override and HBatAdj
    QxtlStatusType s;
    ASSERT_TRUE(Next(&s));
    EXPECT_EQ(s, QXTL_STATUS_DONE);
    EXPECT_EQ(Bits(TestResults<QxtlGetRefVoltageResultsType>(&results_).vRing), Bits(kVRing));
    EXPECT_EQ(Requests(), kRefVRequests);
    ExpectLineAsFound();
}

TEST(RefVoltage, TheTwentyFirstThermalFaultAborts) {
    ExpectTwentyFirstThermalFaultAborts<RefVoltageBench>(3);  // waiting for HBatAdj
}

}  // namespace
}  // namespace brixtest_tests
