// The ringing monitor: the ring lead's AC voltage by hand, the relay and
// the line it leaves ringing, the subscriber found off hook, a refusal and
// an abort at each event, and the simulated board's ringing bus read back.
#include <gtest/gtest.h>

#include <string>

#include "self_test_bench.h"

namespace arnotest_tests {
namespace {

using MonitorResults = QxtlArnoRingingMonitorTestResultsType;

// The ringing monitor: the ring lead's code x 1.0625 / 32768 x k15 (uncal:
// 4000 reads 52.56703 V), k16 x bLinGain calibrated (bLinGain 1.02:
// 53.70744 V); the relay in its ringing position for the step, normal
// afterwards, and the line left ringing. The subscriber off hook at the
// start ends it in its Init, nothing measured, the device not prepared.
TEST(RingingMonitorTest, ReadsTheRingLeadAndLeavesTheLineRinging) {
    ArnoCalCoeffs cal = ArnoBench::Calibrated();
    cal.bLinGain = 1.02f;
    for (uint32_t term : {QX_TERM_FXS_MOSK, QX_TERM_FXS_RR}) {
        for (ArnoCalCoeffs *c : {static_cast<ArnoCalCoeffs *>(nullptr), &cal}) {
            SCOPED_TRACE(std::string(TermName(term)) + (c ? ", calibrated" : ""));
            SelfTestBench b(QXTL_ARNO_TID_RINGING_MONITOR_TEST, term);
            QueueStepWord(QX_TEST_ID_OPEN_VAC, 4000);
            ASSERT_EQ(b.RunAll(c), QXTL_STATUS_DONE);
            const auto &r = b.R<MonitorResults>();
            EXPECT_EQ(r.testAbortedDue2OffHook, 0);
            EXPECT_FLOAT_EQ(r.vRing, c ? 53.70744f : 52.56703f);
            const auto vac = devstub::CallsOf("QxTestLine").at(1);
            EXPECT_EQ(vac.data,
                      (std::vector<uint8_t>{0, 0, 0x20, 0x03, 0x90, 0x01, 0, 0, 0, 0, 0, 0}));
            EXPECT_EQ(RelayStates(),
                      (std::vector<uint32_t>{QX_RELAY_RINGING, QX_RELAY_NORMAL}));
            EXPECT_EQ(b.ChangedSettings(), "line state: 0 -> 9\n");
        }
        SelfTestBench b(QXTL_ARNO_TID_RINGING_MONITOR_TEST, term);
        b.Scenario("model 9 offhook 1\n");
        ASSERT_EQ(b.Start(), QXTL_STATUS_DONE);
        EXPECT_EQ(b.R<MonitorResults>().testAbortedDue2OffHook, 1);
        EXPECT_EQ(FloatBits(b.R<MonitorResults>().vRing), QXTL_NOT_MEASURED_BITS);
        EXPECT_TRUE(StepsStarted().empty());
    }
}

// An abort at each event of the ringing monitor gives the line back as
// found; a refused step ends with its status.
TEST(RingingMonitorTest, RefusalAndAbortAtEachEvent) {
    {
        SelfTestBench b(QXTL_ARNO_TID_RINGING_MONITOR_TEST, QX_TERM_FXS_MOSK);
        devstub::Reply r;
        r.testStatus = QX_TEST_STATUS_VOUT_OOR;
        devstub::QueueTestAnswer(QX_TEST_ID_OPEN_VAC, r);
        EXPECT_EQ(b.RunAll(), QXTL_STATUS_ERROR_QX_TEST);
        EXPECT_EQ(b.ChangedSettings(), "");
    }
    for (int n = 0; n <= 2; ++n) {
        SCOPED_TRACE("abort after " + std::to_string(n) + " events");
        SelfTestBench b(QXTL_ARNO_TID_RINGING_MONITOR_TEST, QX_TERM_FXS_RR);
        EXPECT_EQ(b.AbortAfter(n), QXTL_STATUS_ABORTED);
        EXPECT_EQ(b.ChangedSettings(), "");
    }
}

// On the simulated board, without calibration: the ringing bus the relay
// in its ringing position puts on the ring lead (75 V rms by default),
// within a code (13 mV); a subscriber off hook ends it unmeasured.
TEST(RingingMonitorOnBoard, ReadsTheRingingBus) {
    const struct {
        uint32_t term;
        const char *scenario;
        double vRing;
    } monitors[] = {
        {QX_TERM_FXS_MOSK, "", 75.0},
        {QX_TERM_FXS_RR, "", 75.0},
        {QX_TERM_FXS_RR, "model 9 ringbus 90\n", 90.0},
        {QX_TERM_FXS_MOSK, "model 9 ringbus 0\n", 0.0},
    };
    for (const auto &m : monitors) {
        SCOPED_TRACE(std::string("monitor ") + TermName(m.term) + " " + m.scenario);
        SelfTestBench b(QXTL_ARNO_TID_RINGING_MONITOR_TEST, m.term, devstub::Mode::Autonomous);
        b.Scenario(m.scenario);
        ASSERT_EQ(b.RunAll(), QXTL_STATUS_DONE);
        EXPECT_EQ(b.R<MonitorResults>().testAbortedDue2OffHook, 0);
        EXPECT_NEAR(b.R<MonitorResults>().vRing, m.vRing, 0.013);
    }
    SelfTestBench b(QXTL_ARNO_TID_RINGING_MONITOR_TEST, QX_TERM_FXS_RR, devstub::Mode::Autonomous);
    b.Scenario("model 9 offhook 1\n");
    ASSERT_EQ(b.RunAll(), QXTL_STATUS_DONE);
    EXPECT_EQ(b.R<MonitorResults>().testAbortedDue2OffHook, 1);
}

}  // namespace
}  // namespace arnotest_tests
