// Three-element capacitance: the capacitance control block (test 301) with
// its resistance measurement and its repetitions, and test 101 over it at
// 55 Hz; refusals, early ends, error endings and the device left as found.
#include "ac_fixture.h"

namespace brixtest_tests {
namespace {

constexpr uint32_t kCapNaBits = QXTL_CAP_NA_BITS;
const float kOpen = QXTL_OPEN_CIRCUIT;

class CapCtlBench : public AcBench {
  public:
    struct Args {
        float vDiffMax = 40, freq = 55;
        uint8_t reverse = 0, senseV = 0, usePhase = 0;
    };
    // An earlier three-element (test 5) or four-element (test 100) result.
    void Record(uint32_t id, float rtg, float rrg, float rtr, float rrt = kOpen) {
        record_ = {};
        record_.testId = id;
        if (id == QXTL_TID_4ELE_RES) {
            auto &r = *reinterpret_cast<Qxtl4ElementResistanceResultsType *>(record_.area.bytes);
            r.rtg = rtg, r.rrg = rrg, r.rtr = rtr, r.rrt = rrt;
        } else {
            auto &r = *reinterpret_cast<Qxtl3ElementResistanceResultsType *>(record_.area.bytes);
            r.rtg = rtg, r.rrg = rrg, r.rtr = rtr, r.rGnd = QXTL_IMPEDANCE_NOT_MEASURED;
        }
        withRecord_ = true;
    }
    QxtlStatusType StartCtl(const Args &a) {
        ctlIn_ = {withRecord_ ? &record_ : nullptr,
                  a.vDiffMax,
                  a.freq,
                  a.reverse,
                  a.senseV,
                  a.usePhase,
                  0};
        return Run(QXTL_TID_3ELE_CAP_CTL, nullptr, &ctlIn_);
    }
    QxtlStatusType Start101(float vDiffMax = 40) {
        capIn_ = {withRecord_ ? &record_ : nullptr, vDiffMax};
        return Run(QXTL_TID_3ELE_CAP, nullptr, &capIn_);
    }
    const Qxtl3ElementCapCtlResultsType &Ctl() const {
        return *reinterpret_cast<const Qxtl3ElementCapCtlResultsType *>(results_.area.bytes);
    }
    const Qxtl3ElementCapacitanceResultsType &Cap() const {
        return *reinterpret_cast<const Qxtl3ElementCapacitanceResultsType *>(results_.area.bytes);
    }
    // The AC steps (RMS or Fourier) and the DC ones, in order.
    std::vector<devstub::Call> AcSteps() const {
        std::vector<devstub::Call> out;
        for (const auto &c : GenSteps())
            if (c.data[4] == QX_TEST_TYPE_RMS || c.data[4] == QX_TEST_TYPE_DFT) out.push_back(c);
        return out;
    }
    static int Field16(const devstub::Call &c, unsigned off) {
        return static_cast<int16_t>(c.data[off] | (c.data[off + 1] << 8));
    }
    BrixTestResults record_{};
    bool withRecord_ = false;
    Qxtl3ElementCapCtlInputType ctlIn_{};
    Qxtl3ElementCapacitanceInputType capIn_{};
};
using CapCtlTest = BenchTest<CapCtlBench>;

struct FlowCase {
    const char *line;
    AcLine l;
    float vDiffMax;
    unsigned dcSteps, acSteps;
    uint8_t usedHighGain;
    float freq;  // reported
    // The accuracy of the capacitances, and whether the leads' values are
    // checked (at normal gain a metallic drive of 1 V resolves no tip-ring
    // resistance, with which the leads' capacitances are solved).
    double tolerance = 0.03;
    bool leads = true;
};
const FlowCase kFlowCases[] = {
    // Small currents at normal gain for the resistances and the
    // capacitances: both are measured once more at high gain.
    {"high resistances, small capacitances",
     {{500000, 800000, 600000}, 10e-9, 22e-9, 47e-9},
     40,
     8,
     6,
     1,
     55},
    // Capacitance currents too large for the high gain: one run each.
    {"large capacitances", {{50000, 80000, 60000}, 470e-9, 680e-9, 1e-6}, 40, 4, 3, 0, 55},
    // A tip-ring capacitance above 10 uF is measured again at 10 Hz (at a
    // metallic drive of 1 V, which keeps its current within the range).
    {"above 10 uF", {{50000, 80000, kNone}, 100e-9, 100e-9, 12e-6}, 1, 4, 6, 0, 10, 0.05, false},
};
using Flows = CaseTest<CapCtlTest, FlowCase>;

TEST_P(Flows, ResistancesThenCapacitancesAndTheRepetitionsTheyCallFor) {
    const FlowCase &c = GetParam();
    SCOPED_TRACE(c.line);
    CapCtlBench::Args a;
    a.vDiffMax = c.vDiffMax;
    ASSERT_EQ(RunOnLine(c.l, StartCtl(a)), QXTL_STATUS_DONE);
    EXPECT_EQ(GenSteps().size() - AcSteps().size(), c.dcSteps);
    EXPECT_EQ(AcSteps().size(), c.acSteps);
    EXPECT_EQ(Ctl().usedHighGain, c.usedHighGain);
    EXPECT_EQ(Ctl().freq, c.freq);
    ExpectCapacitance(Ctl().ctr, c.l.ctr, c.tolerance, "ctr");
    if (c.leads) {
        ExpectCapacitance(Ctl().ctg, c.l.ctg, c.tolerance, "ctg");
        ExpectCapacitance(Ctl().crg, c.l.crg, c.tolerance, "crg");
        ExpectResistance(Ctl().rtg, c.l.net.rtg, "rtg");
        ExpectResistance(Ctl().rrg, c.l.net.rrg, "rrg");
        ExpectResistance(Ctl().rtr, c.l.net.rtr, "rtr");
    }
    EXPECT_EQ(Ctl().excessivelyLowResistance, 0);
    EXPECT_EQ(Steps(QX_TEST_ID_PREPARE).size(), 1u);
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), 1u);
    ExpectLineAsFound(false);
}
INSTANTIATE_TEST_SUITE_P(CapCtl, Flows, ::testing::ValuesIn(kFlowCases));

// Resistances too low for a capacitance measurement (a current saturated,
// or tip and ring so close to a short that only their ground path shows):
// no capacitance run, the test ends through its abort conclude, which the
// device may answer with ABORTED, and reports the flag.
TEST_F(CapCtlTest, ResistancesTooLowEndTheTestWithTheFlag) {
    struct Case {
        const char *line;
        AcLine l;
        float vDiffMax;
        uint32_t concludeAnswer;
    } cases[] = {
        {"tip-ring short saturates", {{kNone, kNone, 50}}, 40, QX_TEST_STATUS_SUCCESS},
        {"ground path of a near short", {{20000, 20000, 150}}, 10, QX_TEST_STATUS_SUCCESS},
        {"conclude answered aborted", {{kNone, kNone, 50}}, 40, QX_TEST_STATUS_ABORTED},
    };
    // (The stand-in takes a conclude as done only when it answers success,
    // so after its ABORTED the device's test mode is not compared.)
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        CapCtlBench t;
        t.QueueStep(QX_TEST_ID_CONCLUDE, c.concludeAnswer);
        CapCtlBench::Args a;
        a.vDiffMax = c.vDiffMax;
        ASSERT_EQ(t.RunOnLine(c.l, t.StartCtl(a)), QXTL_STATUS_DONE);
        EXPECT_EQ(t.Ctl().excessivelyLowResistance, 1);
        EXPECT_EQ(Bits(t.Ctl().ctg), kCapNaBits);
        EXPECT_EQ(Bits(t.Ctl().ctr), kCapNaBits);
        EXPECT_TRUE(t.AcSteps().empty());
        const std::vector<devstub::Call> concludes = t.Steps(QX_TEST_ID_CONCLUDE);
        ASSERT_EQ(concludes.size(), 1u);
        EXPECT_EQ(concludes[0].data, std::vector<uint8_t>({1, 0, 0, 0}));
        if (c.concludeAnswer == QX_TEST_STATUS_SUCCESS) t.ExpectLineAsFound(false);
    }
}

// The caller's resistances: no resistance run. All three above 100 kohm
// let the capacitances be measured again at high gain; one at 100 kohm
// does not. Below 2 kohm a capacitance is not reported.
TEST_F(CapCtlTest, TheCallersResistancesDecideWhatIsMeasured) {
    const AcLine line{{}, 10e-9, 22e-9, 47e-9};
    struct Case {
        const char *what;
        uint32_t id;
        float rtg, rrg, rtr, rrt;
        uint8_t reverse;
        unsigned acSteps;
        bool ctgReported, ctrReported;
    } cases[] = {
        {"all above 100 kohm", 5, 2e5f, 3e5f, 4e5f, kOpen, 0, 6, true, true},
        {"one at 100 kohm", 5, 1e5f, 3e5f, 4e5f, kOpen, 0, 3, true, true},
        {"four-element, reversed", 100, 2e5f, 3e5f, 4e5f, 4e5f, 1, 6, true, true},
        {"tip-ring 1.5 kohm", 5, 2e5f, 3e5f, 1500, kOpen, 0, 3, true, false},
        {"tip-ground 1.5 kohm", 5, 1500, 3e5f, 4e5f, kOpen, 0, 3, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CapCtlBench t;
        t.Record(c.id, c.rtg, c.rrg, c.rtr, c.rrt);
        CapCtlBench::Args a;
        a.reverse = c.reverse;
        ASSERT_EQ(t.RunOnLine(line, t.StartCtl(a)), QXTL_STATUS_DONE);
        EXPECT_EQ(t.GenSteps().size(), t.AcSteps().size());  // no DC step
        EXPECT_EQ(t.AcSteps().size(), c.acSteps);
        EXPECT_EQ(t.Ctl().rtg, c.rtg);
        EXPECT_EQ(Bits(t.Ctl().rrt), Bits(c.id == 100 ? c.rrt : QXTL_IMPEDANCE_NOT_MEASURED));
        EXPECT_EQ(Bits(t.Ctl().ctg) != kCapNaBits, c.ctgReported);
        EXPECT_EQ(Bits(t.Ctl().ctr) != kCapNaBits, c.ctrReported);
        EXPECT_EQ(t.Ctl().excessivelyLowResistance, c.ctgReported && c.ctrReported ? 0 : 1);
    }
}

// A saturated capacitance run is measured again at 10 Hz with smaller
// drives: 4 V common mode (code 874) for a saturated common-mode step, 8 V
// metallic (code 1748) for a saturated differential step; a thermal fault
// in the first run takes both. 15 uF on tip saturates the tip's current in
// both steps; 8 uF tip to ring only the differential one.
TEST_F(CapCtlTest, ASaturatedOrFaultedRunIsRepeatedAt10HzWithSmallerDrives) {
    const Network leak{500000, 800000, 600000};
    struct Case {
        const char *why;
        AcLine l;
        bool thermal;
        int cmCode, diffCode;
    } cases[] = {
        {"lead current", {leak, 15e-6, 100e-9, 100e-9}, false, 874, 1748},
        {"differential current", {leak, 100e-9, 100e-9, 8e-6}, false, 4059, 1748},
        {"thermal fault", {leak, 100e-9, 100e-9, 100e-9}, true, 874, 1748},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        CapCtlBench t;
        if (c.thermal) {
            // The first capacitance run's second step: its thermal fault.
            devstub::Reply r;
            r.faultBefore = QX_LINE_EVID_THERM_FLT;
            t.QueueStep(QX_TEST_ID_GEN_TEST, 0);
            for (int i = 0; i < 4; ++i) t.QueueStep(QX_TEST_ID_GEN_TEST, 0);
            devstub::QueueTestAnswer(QX_TEST_ID_GEN_TEST, r);
        }
        ASSERT_EQ(t.RunOnLine(c.l, t.StartCtl({})), QXTL_STATUS_DONE);
        const std::vector<devstub::Call> ac = t.AcSteps();
        ASSERT_GE(ac.size(), 4u);
        const devstub::Call &diff = ac[ac.size() - 3], &cm = ac[ac.size() - 2];
        EXPECT_EQ(CapCtlBench::Field16(cm, 18), 100);  // 10 Hz
        EXPECT_EQ(CapCtlBench::Field16(cm, 16), c.cmCode);
        EXPECT_EQ(CapCtlBench::Field16(diff, 16), c.diffCode);
        EXPECT_EQ(t.Ctl().freq, 10.0f);
        EXPECT_EQ(t.Ctl().thermalFaultDetected, 0);  // the repetition's
        // The element that saturated, measured by the repetition.
        if (c.l.ctg > 1e-6) ExpectCapacitance(t.Ctl().ctg, c.l.ctg, 0.03, "ctg");
        if (c.l.ctr > 1e-6) ExpectCapacitance(t.Ctl().ctr, c.l.ctr, 0.03, "ctr");
    }
}

// The measuring time for the phase method: the longest whole number of
// periods within 0.128 s that is a whole number of samples. At 50 Hz six
// periods, 0.12 s (959 samples and one); at 55 Hz none fits.
TEST_F(CapCtlTest, MeasuringTimeFromTheFrequency) {
    struct Case {
        float freq;
        uint8_t usePhase;
        QxtlStatusType status;
        int samples;
    } cases[] = {{50, 1, QXTL_STATUS_DONE, 959},
                 {55, 1, QXTL_STATUS_ERROR_INVALID_ARG, 0},
                 {55, 0, QXTL_STATUS_DONE, 1599}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.freq);
        CapCtlBench t;
        t.Record(QXTL_TID_3ELE_RES, 2e5f, 3e5f, 4e5f);
        CapCtlBench::Args a;
        a.freq = c.freq, a.usePhase = c.usePhase;
        EXPECT_EQ(t.RunOnLine({{}, 470e-9, 470e-9, 470e-9}, t.StartCtl(a)), c.status);
        if (c.status == QXTL_STATUS_DONE) {
            EXPECT_EQ(CapCtlBench::Field16(t.AcSteps().at(0), 24), c.samples);
            ExpectCapacitance(t.Ctl().ctr, 470e-9, 0.03, "ctr");
        } else {
            EXPECT_TRUE(CallNames().empty());
        }
    }
}

TEST_F(CapCtlTest, ArgumentsAreCheckedBeforeTheDeviceIsTouched) {
    struct Case {
        const char *what;
        uint32_t id;
        float freq;
    } cases[] = {{"9.9 Hz", 5, 9.9f}, {"3400.5 Hz", 5, 3400.5f}, {"another test's record", 4, 55}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CapCtlBench t;
        t.Record(c.id, 2e5f, 3e5f, 4e5f);
        CapCtlBench::Args a;
        a.freq = c.freq;
        EXPECT_EQ(t.StartCtl(a), QXTL_STATUS_ERROR_INVALID_ARG);
        EXPECT_TRUE(CallNames().empty());
    }
}

// Test 101: test 301 at 55 Hz, the magnitude method without sensing, its
// resistances measured or given as a three-element record.
TEST_F(CapCtlTest, Test101MeasuresAt55HzWithTheMagnitudeMethod) {
    for (bool given : {false, true}) {
        SCOPED_TRACE(given);
        CapCtlBench t;
        if (given) t.Record(QXTL_TID_3ELE_RES, 50000, 80000, 60000);
        ASSERT_EQ(t.RunOnLine({{50000, 80000, 60000}, 470e-9, 680e-9, 1e-6}, t.Start101()),
                  QXTL_STATUS_DONE);
        const std::vector<devstub::Call> ac = t.AcSteps();
        ASSERT_EQ(ac.size(), 3u);
        for (const auto &step : ac) {
            EXPECT_EQ(step.data[4], QX_TEST_TYPE_RMS);
            EXPECT_EQ(CapCtlBench::Field16(step, 18), 550);
        }
        EXPECT_EQ(t.GenSteps().size(), given ? 3u : 7u);
        ExpectCapacitance(t.Cap().ctg, 470e-9, 0.03, "ctg");
        ExpectCapacitance(t.Cap().crg, 680e-9, 0.03, "crg");
        ExpectCapacitance(t.Cap().ctr, 1e-6, 0.03, "ctr");
        EXPECT_GT(t.Cap().ztr, 0.0f);
        EXPECT_EQ(t.Cap().thermalFaultDetected, 0);
        EXPECT_EQ(t.Steps(QX_TEST_ID_PREPARE).size(), 1u);
        EXPECT_EQ(t.Steps(QX_TEST_ID_CONCLUDE).size(), 1u);
        t.ExpectLineAsFound(false);
    }
}

TEST_F(CapCtlTest, Test101TakesOnlyAThreeElementRecord) {
    Record(QXTL_TID_4ELE_RES, 2e5f, 3e5f, 4e5f);
    EXPECT_EQ(Start101(), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_TRUE(CallNames().empty());
}

TEST(CapCtl, AbortAtAnyEventLeavesTheDeviceAsFound) {
    for (QxtlTestIdType id : {QXTL_TID_3ELE_CAP_CTL, QXTL_TID_3ELE_CAP}) {
        SCOPED_TRACE(id);
        ExpectEveryAbortLeavesLineAsFound<CapCtlBench>(
            16,
            [id](CapCtlBench &t) {
                return id == QXTL_TID_3ELE_CAP ? t.Start101() : t.StartCtl({});
            },
            false);
    }
}

}  // namespace
}  // namespace brixtest_tests
