// The foreign AC current test: its drive and gain words and its currents
// against values worked by hand, a refused step and an abort at each
// event, and lines of the simulated board read back.
#include <gtest/gtest.h>

#include <string>

#include "arno_bench.h"

namespace arnotest_tests {
namespace {

using Results = QxtlArnoForeignAcCurrentResultsType;

std::vector<uint8_t> Le16s(std::initializer_list<int16_t> v) {
    std::vector<uint8_t> out;
    for (int16_t x : v) {
        out.push_back(uint8_t(x));
        out.push_back(uint8_t(uint16_t(x) >> 8));
    }
    return out;
}

class AcCurrentBench : public ArnoBench {
  public:
    explicit AcCurrentBench(uint32_t term = QX_TERM_FXS_GENERIC,
                            devstub::Mode mode = devstub::Mode::Scripted)
        : ArnoBench(term, QX_DEV_GANT2_SERIES, mode) {}
    QxtlStatusType RunAll(ArnoCalCoeffs *cal = nullptr) {
        const QxtlStatusType s = QxtlRunTest(&line_.line, QXTL_ARNO_TID_FOREIGN_AC_CURRENT, kHandle,
                                             &topo_, nullptr, cal, &results_, &heap_, &ctx_);
        return s == QXTL_STATUS_RUNNING ? Drain() : s;
    }
    const Results &R() const { return *reinterpret_cast<const Results *>(results_.area.bytes); }
};

// The batteries -15855 and -7928 (-47.99854 V the lower), currents tip
// 1000 and ring -500. By hand: MinTestHr = 47.99854 x 0.05 + 3.172864 =
// 5.572791 V; the centre k0 - 23.99927 V (k0 1.0 on a generic line, 1.2 on
// Mosk); the drive -5.572791 - the centre = 17.42648 V, code 17.42648 x
// 32768 / 45.9 = 12440.76 (12297.98 on Mosk). Without calibration the gain
// words are (k6 / k8 - 1) x 32768 = 54.34 and (k7 / k8 - 1) x 32768 =
// -54.34, and the currents code x k8 x 1.0007716 / 32768 / K1, K1 the
// default (k8 / k7 + k8 / k6) / 2 = 1.000003: 3.099697 mA and -1.549848
// mA. Calibrated with K1 1.25 and K4 0.8 (no cross terms: both gains 1,
// words 0): 2.479764 mA and -1.937316 mA.
TEST(ForeignAcCurrent, DriveGainsAndCurrentsByHand) {
    ArnoCalCoeffs cal = ArnoBench::Calibrated();
    cal.K1 = 1.25f;
    cal.K4 = 0.8f;
    cal.vCMGain = 1.0f;
    const struct {
        const char *what;
        uint32_t term;
        ArnoCalCoeffs *cal;
        std::vector<uint8_t> record;
        float iTip, iRing;
    } cases[] = {
        {"generic", QX_TERM_FXS_GENERIC, nullptr, Le16s({54, -54, 12441, 800, 400}), 3.099697e-3f,
         -1.549848e-3f},
        {"Mosk", QX_TERM_FXS_MOSK, nullptr, Le16s({54, -54, 12298, 800, 400}), 3.099697e-3f,
         -1.549848e-3f},
        {"calibrated", QX_TERM_FXS_GENERIC, &cal, Le16s({0, 0, 12441, 800, 400}), 2.479764e-3f,
         -1.937316e-3f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        AcCurrentBench b(c.term);
        devstub::Reply loop;
        loop.data = Le16s({0, 0, 0, 0, -7928, -15855, 0, 0, 0, 0, 0, 0});
        devstub::QueueLoopCondAnswer(loop);
        devstub::Reply iac;
        iac.data = Le16s({1000, -500, 0, 0});
        devstub::QueueTestAnswer(QX_TEST_ID_IAC, iac);
        ASSERT_EQ(b.RunAll(c.cal), QXTL_STATUS_DONE);
        EXPECT_EQ(StepsStarted(),
                  (std::vector<uint32_t>{QX_TEST_ID_PREPARE, QX_TEST_ID_IAC, QX_TEST_ID_CONCLUDE}));
        EXPECT_EQ(devstub::CallsOf("QxTestLine").at(1).data, c.record);
        EXPECT_NEAR(b.R().iTip, c.iTip, 1e-9f);
        EXPECT_NEAR(b.R().iRing, c.iRing, 1e-9f);
        EXPECT_EQ(b.ChangedSettings(), "");
    }
    EXPECT_EQ(QxtlInternalForeignAcCurrentSettlingTime, 400);
}

// A refused current step ends the test with its status; an abort at each
// of its events (the prepare, the loop conditions, the current step)
// gives the device back as found.
TEST(ForeignAcCurrent, RefusalAndAbortAtEachEventLeaveTheDeviceAsFound) {
    {
        AcCurrentBench b(QX_TERM_FXS_MOSK);
        devstub::Reply r;
        r.testStatus = QX_TEST_STATUS_IA_OOR;
        devstub::QueueTestAnswer(QX_TEST_ID_IAC, r);
        EXPECT_EQ(b.RunAll(), QXTL_STATUS_ERROR_QX_TEST);
        EXPECT_EQ(b.results_.area.errorCode, uint32_t{QX_TEST_STATUS_IA_OOR});
        EXPECT_EQ(b.ChangedSettings(), "");
    }
    for (int events = 0; events <= 3; ++events) {
        SCOPED_TRACE("abort after " + std::to_string(events) + " events");
        AcCurrentBench b;
        QxtlStatusType s =
            QxtlRunTest(&b.line_.line, QXTL_ARNO_TID_FOREIGN_AC_CURRENT, ArnoBench::kHandle,
                        &b.topo_, nullptr, nullptr, &b.results_, &b.heap_, &b.ctx_);
        for (int i = 0; i < events && s == QXTL_STATUS_RUNNING; ++i) ASSERT_TRUE(b.Next(&s));
        ASSERT_EQ(s, QXTL_STATUS_RUNNING);
        EXPECT_EQ(b.Drain(QxtlAbortTest(&b.ctx_)), QXTL_STATUS_ABORTED);
        EXPECT_EQ(b.ChangedSettings(), "");
    }
}

// On the simulated board, without calibration: a foreign AC source on a
// lead behind its resistance drives its current through the lead's 10 ohm
// connection, the test path's 1000 ohm injection and the card's 50 + 18
// ohm into the driver, which holds the lead; within a code (3.1 uA) and
// 0.1 %.
TEST(ForeignAcCurrentOnBoard, ReadsTheLinesTrueValues) {
    const struct {
        const char *scenario;
        double tip, ring;
    } lines[] = {
        {"model 9 vact 1\n", 1.0 / 1178.0, 0},
        {"model 9 vacr 2 rsrcr 1000\n", 0, 2.0 / 2078.0},
        {"model 9 vact 0.5 vacr 3 rsrct 400 rsrcr 2000 acfreq 60\n", 0.5 / 1478.0, 3.0 / 3078.0},
        // The ground resistance takes its share: 20 V / (10000 + 50000 || 1078)
        // x 50000 / 51078.
        {"model 9 vact 20 rsrct 10000 rtg 50000\n", 1.770915e-3, 0},
    };
    for (const auto &l : lines) {
        SCOPED_TRACE(l.scenario);
        AcCurrentBench b(QX_TERM_FXS_GENERIC, devstub::Mode::Autonomous);
        std::string err;
        ASSERT_TRUE(devstub::ApplyScenario(l.scenario, &err)) << err;
        ASSERT_EQ(b.RunAll(), QXTL_STATUS_DONE);
        const double code = 0.1015 / 32768.0;
        EXPECT_NEAR(b.R().iTip, l.tip, code + l.tip * 0.001);
        EXPECT_NEAR(b.R().iRing, l.ring, code + l.ring * 0.001);
    }
}

}  // namespace
}  // namespace arnotest_tests
