// The electronic ringer measurement (test 304): the headroom of the drive,
// the pulse and ramp records, the readings of each mode, the raw capture and
// the room of its buffer, the refusals, the error endings and the device
// left as found.
#include <vector>

#include "dc_fixture.h"

namespace brixtest_tests {
namespace {

class RingerBench : public DcBench {
  public:
    // The loop conditions with the board's high battery, then the answer of
    // the pulse or ramp step.
    void Answers(uint32_t step, const std::vector<int> &codes,
                 uint32_t status = QX_TEST_STATUS_SUCCESS) {
        devstub::Reply loop;
        loop.data = Le16({0, 0, 0, 0, kLowBatteryCode, kHighBatteryCode, 0, 0, 0, 0, 0, 0});
        devstub::QueueLoopCondAnswer(loop);
        std::vector<int> all = codes;
        all.resize(8, 0);
        QueueStep(step, status,
                  Le16({all[0], all[1], all[2], all[3], all[4], all[5], all[6], all[7]}));
    }
    QxtlStatusType Start(uint32_t mode, float volts, float seconds, uint32_t gain = QXTL_GAIN_NORM,
                         bool buffer = true) {
        in_ = {mode, volts, seconds, gain, buffer ? buffer_.data() : nullptr};
        return Run(QXTL_TID_ERD_TEST, nullptr, &in_);
    }
    const QxtlERingerResultsType &Res() const {
        return *reinterpret_cast<const QxtlERingerResultsType *>(results_.area.bytes);
    }

    QxtlERingerInputType in_{};
    // The room of every sample buffer, on the heap so that a write past it
    // is caught.
    std::vector<int16_t> buffer_ = std::vector<int16_t>(QXTL_RAW_BUFFER_SAMPLES, 0);
};
using RingerTest = BenchTest<RingerBench>;

std::vector<uint8_t> RampRecord(int ramp, int pre, int hold, int amp, uint32_t math,
                                uint32_t speed) {
    std::vector<uint8_t> b = Le16({ramp, pre, hold, amp});
    const std::vector<uint8_t> words = U32Bytes({math, speed});
    b.insert(b.end(), words.begin(), words.end());
    return b;
}

// The ramp's sample count and speed from the integration time: 0.1 s is
// 799 samples, at low speed (0.1 in single precision lies above the double
// 0.1); 0.05 s 399 at medium speed; 0.02 s 159 at high speed (0.02 in
// single precision lies below the double). 37 V is the code 8083. The ramp
// readings are differences to the one before the ramp, 16-bit.
struct RampCase {
    float seconds;
    int samples;
    uint32_t speed;
    std::vector<int> codes;  // c0, c1, c2
    int16_t imt, imtDc;
};
const RampCase kRampCases[] = {
    {0.1f, 799, QX_TEST_SPEED_LOW, {100, 50, 300}, -50, 200},
    {0.05f, 399, QX_TEST_SPEED_MED, {-32768, 32767, 0}, -1, -32768},
    {0.02f, 159, QX_TEST_SPEED_HIGH, {0, 0, 0}, 0, 0},
};
using RampAverages = CaseTest<RingerTest, RampCase>;

TEST_P(RampAverages, Case) {
    const RampCase &c = GetParam();
    Answers(QX_TEST_ID_SLOPE_REN, c.codes);
    ASSERT_EQ(Drain(Start(QXTL_E_RINGER_RAMP_AVG, 37.0f, c.seconds, QXTL_GAIN_NORM, false)),
              QXTL_STATUS_DONE);
    EXPECT_EQ(Steps(QX_TEST_ID_SLOPE_REN).at(0).data,
              RampRecord(c.samples, 800, 800, 8083, QX_TEST_TYPE_AVG, c.speed));
    EXPECT_EQ(Res().Imt, c.imt);
    EXPECT_EQ(Res().ImtDC, c.imtDc);
    EXPECT_EQ(Res().captureLen, 0);
    EXPECT_EQ(Res().invalidVoltageRange, 0);
    EXPECT_EQ(Steps(QX_TEST_ID_SET_BATTERIES).at(0).data, U32Bytes({QX_BATT_MODE_DIS, QX_BS_HIGH}));
    EXPECT_EQ(Steps(QX_TEST_ID_SET_SENSE_GAIN_BRIX).at(0).data, U32Bytes({0}));
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(ERinger, RampAverages, ::testing::ValuesIn(kRampCases));

// The alternating pulse: its record of the sample count and the amplitude
// code, its two readings as they come, at the high sense gain.
TEST_F(RingerTest, PulseReadingsAtHighGain) {
    Answers(QX_TEST_ID_ALT_REN, {1234, -567});
    ASSERT_EQ(Drain(Start(QXTL_E_RINGER_PULSE_AVG, -20.0f, 0.2f, QXTL_GAIN_HIGH, false)),
              QXTL_STATUS_DONE);
    EXPECT_EQ(Steps(QX_TEST_ID_ALT_REN).at(0).data, Le16({1599, -4369}));
    EXPECT_EQ(Steps(QX_TEST_ID_SET_SENSE_GAIN_BRIX).at(0).data, U32Bytes({16}));
    EXPECT_EQ(Res().Imt, 1234);
    EXPECT_EQ(Res().ImtDC, -567);
    ExpectLineAsFound();
}

// The capture reads the ramp, the hold of 800 and 80 more samples into the
// lent buffer; one longer than the buffer's room is refused before anything
// is sent (4120 + 880 samples is the most).
TEST(ERinger, RawCaptureFitsTheBufferOrIsRefused) {
    struct Case {
        float seconds;
        QxtlStatusType status;
        unsigned read;
    } cases[] = {{0.1f, QXTL_STATUS_DONE, 1679},
                 {0.515125f, QXTL_STATUS_DONE, 5000},
                 {0.51525f, QXTL_STATUS_ERROR_INVALID_ARG, 0},
                 {8.0f, QXTL_STATUS_ERROR_INVALID_ARG, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        RingerBench t;
        devstub::Reply loop;
        loop.data = Le16({0, 0, 0, 0, RingerBench::kLowBatteryCode, RingerBench::kHighBatteryCode,
                          0, 0, 0, 0, 0, 0});
        devstub::QueueLoopCondAnswer(loop);
        devstub::Reply ramp;
        ramp.samples = std::vector<int16_t>(c.read, 7);
        devstub::QueueTestAnswer(QX_TEST_ID_SLOPE_REN, ramp);
        ASSERT_EQ(t.Drain(t.Start(QXTL_E_RINGER_RAMP_RAW, 37.0f, c.seconds)), c.status);
        if (c.status != QXTL_STATUS_DONE) {
            EXPECT_TRUE(CallNames().empty());
            continue;
        }
        EXPECT_EQ(RingerBench::Steps(QX_TEST_ID_SLOPE_REN).at(0).data.at(2), 0) << "no pre samples";
        ASSERT_EQ(devstub::CallsOf("QxReadTestBuf").size(), 1u);
        EXPECT_EQ(devstub::CallsOf("QxReadTestBuf")[0].args.at(0), c.read);
        EXPECT_EQ(t.Res().captureLen, c.read);
        EXPECT_EQ(t.buffer_[c.read - 1], 7);
        EXPECT_EQ(t.Res().Imt, 0);
        t.ExpectLineAsFound();
    }
}

// The board's high battery -47.998 V and headroom 5.3999 V about its middle
// -23.999 V: a step of 37 V (half above, half below) fits, 38 V does not,
// -38 V does. A step that does not fit ends the test normally, nothing
// driven.
TEST(ERinger, StepMustFitBetweenTheBatteryAndGround) {
    struct Case {
        float volts;
        bool fits;
    } cases[] = {{37.0f, true}, {38.0f, false}, {-38.0f, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.volts);
        RingerBench t;
        t.Answers(QX_TEST_ID_SLOPE_REN, {1, 2, 3});
        ASSERT_EQ(t.Drain(t.Start(QXTL_E_RINGER_RAMP_AVG, c.volts, 0.1f)), QXTL_STATUS_DONE);
        EXPECT_EQ(t.Res().invalidVoltageRange, c.fits ? 0 : 1);
        EXPECT_EQ(RingerBench::Steps(QX_TEST_ID_SLOPE_REN).size(), c.fits ? 1u : 0u);
        EXPECT_EQ(RingerBench::Steps(QX_TEST_ID_SET_SENSE_GAIN_BRIX).size(), c.fits ? 1u : 0u);
        t.ExpectLineAsFound();
    }
}

TEST(ERinger, InputsOutOfRangeAreRefusedBeforeAnythingIsSent) {
    struct Case {
        uint32_t mode;
        float volts, seconds;
        uint32_t gain;
        bool buffer;
        QxtlStatusType status;
    } cases[] = {
        {3, 10, 0.1f, 0, true, QXTL_STATUS_ERROR_INVALID_ARG},
        {QXTL_E_RINGER_RAMP_RAW, 10, 0.1f, 0, false, QXTL_STATUS_ERROR_INVALID_ARG},
        {QXTL_E_RINGER_PULSE_AVG, 150.5f, 0.1f, 0, true, QXTL_STATUS_ERROR_INVALID_ARG},
        {QXTL_E_RINGER_PULSE_AVG, 10, -0.1f, 0, true, QXTL_STATUS_ERROR_INVALID_ARG},
        {QXTL_E_RINGER_PULSE_AVG, 10, 8.5f, 0, true, QXTL_STATUS_ERROR_INVALID_ARG},
        {QXTL_E_RINGER_PULSE_AVG, 10, 0.1f, 2, true, QXTL_STATUS_ERROR_INVALID_ARG},
        // The averaged modes need no buffer.
        {QXTL_E_RINGER_PULSE_AVG, 10, 0.1f, 0, false, QXTL_STATUS_RUNNING},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        RingerBench t;
        EXPECT_EQ(t.Start(c.mode, c.volts, c.seconds, c.gain, c.buffer), c.status);
        EXPECT_EQ(RingerBench::Steps(QX_TEST_ID_PREPARE).size(),
                  c.status == QXTL_STATUS_RUNNING ? 1u : 0u);
    }
}

// A step status but success and aborted fails the test at once; a thermal
// fault after the prepare ends it after an abort conclude (answered either
// way), before the prepare on the next event without one.
struct RingerErrorCase {
    const char *why;
    uint32_t status;
    bool thermal;
    uint32_t concludeAnswer;
    QxtlStatusType result;
    uint32_t errorCode;
    uint8_t thermalFlag;
};
const RingerErrorCase kRingerErrorCases[] = {
    {"refused pulse", QX_TEST_STATUS_INTERNAL_ERROR, false, QX_TEST_STATUS_SUCCESS,
     QXTL_STATUS_ERROR_QX_TEST, QX_TEST_STATUS_INTERNAL_ERROR, 0},
    {"a pulse answered aborted goes on", QX_TEST_STATUS_ABORTED, false, QX_TEST_STATUS_SUCCESS,
     QXTL_STATUS_DONE, 0, 0},
    {"thermal fault, the conclude answered aborted", QX_TEST_STATUS_SUCCESS, true,
     QX_TEST_STATUS_ABORTED, QXTL_STATUS_ERROR_QX_TEST, QX_TEST_STATUS_ABORTED, 1},
};
using RingerError = CaseTest<RingerTest, RingerErrorCase>;

TEST_P(RingerError, Case) {
    const RingerErrorCase &c = GetParam();
    SCOPED_TRACE(c.why);
    devstub::Reply loop;
    loop.data = Le16({0, 0, 0, 0, kLowBatteryCode, kHighBatteryCode, 0, 0, 0, 0, 0, 0});
    devstub::QueueLoopCondAnswer(loop);
    QueueStepAfterFault(QX_TEST_ID_ALT_REN, c.status, c.thermal);
    QueueStep(QX_TEST_ID_CONCLUDE, c.concludeAnswer);
    ASSERT_EQ(Drain(Start(QXTL_E_RINGER_PULSE_AVG, 20.0f, 0.2f)), c.result);
    if (c.result == QXTL_STATUS_ERROR_QX_TEST) {
        EXPECT_EQ(results_.area.error.errorCode, c.errorCode);
        EXPECT_EQ(results_.area.error.thermalFaultDetected, c.thermalFlag);
    }
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), 1u);
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(ERinger, RingerError, ::testing::ValuesIn(kRingerErrorCases));

// The fault comes while the prepare is under way: its answer ends the test
// (the restore machine then concludes what the prepare began).
TEST_F(RingerTest, ThermalFaultBeforeThePrepareEndsOnTheNextEvent) {
    QxtlStatusType st = Start(QXTL_E_RINGER_PULSE_AVG, 20.0f, 0.2f);
    ASSERT_EQ(Send(QX_EVCAT_FAULT, QX_LINE_EVID_THERM_FLT, 0, 1), QXTL_STATUS_RUNNING);
    EXPECT_EQ(Drain(st), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, QX_TEST_STATUS_ABORTED);
    EXPECT_EQ(results_.area.error.thermalFaultDetected, 1);
    EXPECT_TRUE(Steps(QX_TEST_ID_SET_BATTERIES).empty());
}

TEST(ERinger, AbortAtAnyEventLeavesTheDeviceAsFound) {
    ExpectEveryAbortLeavesLineAsFound<RingerBench>(9, [](RingerBench &t) {
        t.Answers(QX_TEST_ID_SLOPE_REN, {1, 2, 3});
        return t.Start(QXTL_E_RINGER_RAMP_RAW, 20.0f, 0.1f, QXTL_GAIN_HIGH);
    });
}

}  // namespace
}  // namespace brixtest_tests
