// Six-element resistance with input voltages (test 1000) and the five- and
// six-element tests over it (203, 209): the source behind each lead's
// resistance to ground from its open-circuit voltage, the split into the
// ground and battery parts, the early reports, refusals, error endings and
// the device left as found.
#include "dc_fixture.h"

namespace brixtest_tests {
namespace {

constexpr uint32_t kNm = QXTL_NOT_MEASURED_BITS;
constexpr uint32_t kOpenBits = QXTL_OPEN_CIRCUIT_BITS;
constexpr uint32_t kHardBits = QXTL_HARD_FAULT_BITS;

class SixElementBench : public DcBench {
  public:
    SixElementBench() {
        // A positive battery of 24 V for the very low resistance stage of a
        // near short, which leaves the IntrTest registers as it wrote them.
        SetBatteries(kHighBatteryCode, kLowBatteryCode, 3932);
        unrestoredPages_ = {0x3E, 0x43};
    }
    // Test 1000, with the caller's voltages as a test-1 record when given.
    QxtlStatusType StartVin(uint8_t impedance, uint8_t reverse, const float *vTip = nullptr,
                            const float *vRing = nullptr, uint32_t recordId = 1,
                            uint8_t foreignDcVtest = 1) {
        voltages_ = {};
        voltages_.testId = recordId;
        auto &v = *reinterpret_cast<QxtlOpenDcVoltageTestResultsType *>(voltages_.area.bytes);
        if (vTip) v.vTip = *vTip;
        if (vRing) v.vRing = *vRing;
        vinIn_ = {impedance, foreignDcVtest, reverse, 0, vTip ? &voltages_ : nullptr};
        return Run(QXTL_TID_6ELE_RES_VIN, nullptr, &vinIn_);
    }
    QxtlStatusType Start(uint32_t testId, uint8_t impedance = 0, uint8_t foreignDcVtest = 1) {
        twoIn_ = {impedance, foreignDcVtest};
        return Run(testId, nullptr, &twoIn_);
    }
    // The open-circuit readings of the lead voltages, two of each lead
    // (the block reads again until two readings agree): volts x 32768 /
    // 400 with the device's +0.13 V.
    void Voltages(double tip, double ring) {
        for (double v : {tip, tip, ring, ring})
            QueueStep(QX_TEST_ID_OPEN_VDC, 0,
                      Le16({Code((v + 0.13) * 32768.0 / 400.0), 0, 0, 0, 0, 0, 0, 0}));
    }
    template <class R>
    const R &As() const {
        return *reinterpret_cast<const R *>(results_.area.bytes);
    }
    const QxtlSixElementResVinResultsType &Vin() const {
        return As<QxtlSixElementResVinResultsType>();
    }
    BrixTestResults voltages_{};
    QxtlSixElementResVinInputType vinIn_{};
    QxtlFiveElementResInputType twoIn_{};
};
using SixElementTest = BenchTest<SixElementBench>;

// The caller's open-circuit voltages; with no tip-ring path the source
// behind a lead of resistance r at the voltage v below -0.8 V is v + (i -
// 25 uA) x r, the sense current i being (v - 1.5) / 3.24 Mohm + 5 uA; 0 V
// to -0.8 V counts as no source, a positive voltage as v + i x r. Against
// the high battery Vb = -47.998 V the lead splits into r Vb / X to the
// battery and r Vb / (Vb - X) to ground.
struct SplitCase {
    const char *line;
    Network net;
    float vTip, vRing;
    double rtGnd, rtBat, rrGnd, rrBat;
};
const SplitCase kSplitCases[] = {
    // X = -30 + (-4.722 - 25) uA x 100 kohm = -32.972 V.
    {"tip to the battery", {100000, 200000, kNone}, -30, 0, 319437, 145571, 200000, kNone},
    // Ring: X = -20 + (-10.88 - 25) uA x 200 kohm = -25.327 V.
    {"both leads", {100000, 200000, kNone}, -30, -20, 319437, 145571, 423433, 379024},
    // X = -53.59 V, beyond the battery: all of it goes to the battery.
    {"beyond the battery", {100000, 200000, kNone}, -50, 0, kNone, 100000, 200000, kNone},
    // X = 10.76 V: a positive source has no battery path.
    {"positive", {100000, 200000, kNone}, 10, 0.5f, 100000, kNone, 200000, kNone},
    // X = -47.817 V, 0.18 V short of the battery: 26.5 Mohm to ground,
    // reported open.
    {"ground part above 20 Mohm", {100000, 200000, kNone}, -44.4f, 0, kNone, 100379, 200000, kNone},
};
using Splits = CaseTest<SixElementTest, SplitCase>;

TEST_P(Splits, LeadsSplitIntoGroundAndBatteryParts) {
    const SplitCase &c = GetParam();
    SCOPED_TRACE(c.line);
    ASSERT_EQ(RunOnNetwork(c.net, StartVin(0, 0, &c.vTip, &c.vRing)), QXTL_STATUS_DONE);
    ExpectResistance(Vin().rtGnd, c.rtGnd, "rtGnd");
    ExpectResistance(Vin().rtBat, c.rtBat, "rtBat");
    ExpectResistance(Vin().rrGnd, c.rrGnd, "rrGnd");
    ExpectResistance(Vin().rrBat, c.rrBat, "rrBat");
    ExpectResistance(Vin().rtr, kNone, "rtr");
    EXPECT_EQ(Bits(Vin().rrt), kNm);
    // The caller's voltages: no voltage step.
    EXPECT_TRUE(Steps(QX_TEST_ID_OPEN_VDC).empty());
    EXPECT_EQ(Steps(QX_TEST_ID_PREPARE).size(), 1u);
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), 1u);
    ExpectLineAsFound(false);
}
INSTANTIATE_TEST_SUITE_P(SixElement, Splits, ::testing::ValuesIn(kSplitCases));

// Without a usable voltage record (fast, none, or none given) the block
// measures the leads, two readings each.
TEST_F(SixElementTest, WithoutTheCallersVoltagesTheyAreMeasured) {
    const float vTip = -30.0f, vRing = 0.0f;
    struct Case {
        const char *what;
        bool record;
        uint8_t foreignDcVtest;
    } cases[] = {{"fast with a record", true, 0}, {"acc without one", false, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SixElementBench t;
        t.Voltages(-30.0, 0.0);
        ASSERT_EQ(t.RunOnNetwork({100000, 200000, kNone},
                                 t.StartVin(0, 0, c.record ? &vTip : nullptr,
                                            c.record ? &vRing : nullptr, 1, c.foreignDcVtest)),
                  QXTL_STATUS_DONE);
        EXPECT_EQ(t.Steps(QX_TEST_ID_OPEN_VDC).size(), 4u);
        ExpectResistance(t.Vin().rtGnd, 319437, "rtGnd");
        ExpectResistance(t.Vin().rtBat, 145571, "rtBat");
        ExpectResistance(t.Vin().rrBat, kNone, "rrBat");
        t.ExpectLineLeft(QX_LINE_DISCONNECT);
    }
}

TEST_F(SixElementTest, AVoltageRecordThatIsNotTest1sOrOutOfRangeIsRefused) {
    struct Case {
        const char *what;
        uint32_t id;
        float vTip, vRing;
        QxtlStatusType status;
    } cases[] = {
        {"another test's", 5, 0, 0, QXTL_STATUS_ERROR_INVALID_ARG},
        {"tip above 1000 V", 1, 1000.5f, 0, QXTL_STATUS_ERROR_INVALID_ARG},
        {"ring below -1000 V", 1, 0, -1000.5f, QXTL_STATUS_ERROR_INVALID_ARG},
        // The open-circuit marker is the largest float.
        {"tip open", 1, QXTL_OPEN_CIRCUIT, 0, QXTL_STATUS_ERROR_INVALID_ARG},
        {"no number", 1, std::nanf(""), 0, QXTL_STATUS_ERROR_INVALID_ARG},
        {"at the limits", 1, 1000, -1000, QXTL_STATUS_RUNNING},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SixElementBench t;
        EXPECT_EQ(t.StartVin(0, 0, &c.vTip, &c.vRing, c.id), c.status);
        if (c.status != QXTL_STATUS_RUNNING) {
            EXPECT_TRUE(CallNames().empty());
        }
    }
}

// A voltage the caller gives as not measured is no value: that lead's
// source is unknown, and with it the battery part.
TEST_F(SixElementTest, AVoltageNotMeasuredGivesNoSource) {
    const float vTip = QXTL_VOLTAGE_NOT_MEASURED, vRing = -20.0f;
    ASSERT_EQ(RunOnNetwork({100000, 200000, kNone}, StartVin(0, 0, &vTip, &vRing)),
              QXTL_STATUS_DONE);
    EXPECT_EQ(Bits(Vin().rtBat), kNm);
    ExpectResistance(Vin().rtGnd, 100000, "rtGnd");
    ExpectResistance(Vin().rrBat, 379024, "rrBat");
}

// A tip-ring path the network measurement reports as a hard fault (a
// short at high gain, where the second stage does not run): the
// three-element values are reported at once, without a voltage step.
TEST_F(SixElementTest, ATipRingHardFaultReportsTheNetworkValuesAtOnce) {
    const float v = 0.0f;
    ASSERT_EQ(RunOnNetwork({kNone, kNone, 20}, StartVin(1, 0, &v, &v)), QXTL_STATUS_DONE);
    EXPECT_EQ(Bits(Vin().rtr), kHardBits);
    EXPECT_EQ(Bits(Vin().rtGnd), kNm);
    EXPECT_EQ(Bits(Vin().rrGnd), kNm);
    EXPECT_EQ(Bits(Vin().rtBat), kNm);
    EXPECT_EQ(Bits(Vin().rrBat), kNm);
    EXPECT_EQ(Vin().rGndReportedOnR, 1);
    EXPECT_TRUE(Steps(QX_TEST_ID_OPEN_VDC).empty());
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), 1u);
}

// A near short: the leads' resistances are twice their parallel path to
// ground (5 kohm, within 500 times the short, which the very low resistance
// stage measures), split like any other.
TEST_F(SixElementTest, ANearShortSplitsTwiceTheGroundPath) {
    const float v = 0.0f;
    ASSERT_EQ(RunOnNetwork({10000, 10000, 20}, StartVin(0, 0, &v, &v), 16), QXTL_STATUS_DONE);
    EXPECT_EQ(Vin().rGndReportedOnR, 1);
    ExpectResistance(Vin().rtGnd, 10000, "rtGnd");
    ExpectResistance(Vin().rrGnd, 10000, "rrGnd");
    EXPECT_EQ(Bits(Vin().rtBat), kOpenBits);
    EXPECT_EQ(Bits(Vin().rrBat), kOpenBits);
    ExpectResistance(Vin().rtr, 20, "rtr");
}

// Tests 203 and 209: test 1000 without a voltage record, without and with
// reversed polarity (the four-element network at 150 V), each reporting in
// its own order. With 50 kohm tip to ring the tip's sense current takes
// the 30 V between the leads too: X = -30 + (-604.7 - 25) uA x 100 kohm =
// -92.97 V, beyond the battery, so the tip goes wholly to the battery.
TEST_F(SixElementTest, FiveAndSixElementTestsReportTest1000InTheirOrder) {
    for (QxtlTestIdType id : {QXTL_TID_5ELE_RES, QXTL_TID_6ELE_RES}) {
        SCOPED_TRACE(id);
        SixElementBench t;
        t.Voltages(-30.0, 0.0);
        ASSERT_EQ(t.RunOnNetwork({100000, 200000, 50000}, t.Start(id)), QXTL_STATUS_DONE);
        EXPECT_EQ(t.Steps(QX_TEST_ID_OPEN_VDC).size(), 4u);
        // The network's steps, a reversed one only for 209, and the voltage
        // block's drive step.
        EXPECT_EQ(t.GenSteps().size(), id == QXTL_TID_6ELE_RES ? 6u : 5u);
        if (id == QXTL_TID_5ELE_RES) {
            const auto &r = t.As<QxtlFiveElementResResultsType>();
            ExpectResistance(r.rtGnd, kNone, "rtGnd");
            ExpectResistance(r.rtBat, 100000, "rtBat");
            ExpectResistance(r.rrGnd, 200000, "rrGnd");
            ExpectResistance(r.rrBat, kNone, "rrBat");
            ExpectResistance(r.rtr, 50000, "rtr");
        } else {
            const auto &r = t.As<QxtlSixElementResResultsType>();
            ExpectResistance(r.rtGnd, kNone, "rtGnd");
            ExpectResistance(r.rrGnd, 200000, "rrGnd");
            ExpectResistance(r.rtr, 50000, "rtr");
            ExpectResistance(r.rrt, 50000, "rrt");
            ExpectResistance(r.rtBat, 100000, "rtBat");
            ExpectResistance(r.rrBat, kNone, "rrBat");
        }
        EXPECT_EQ(t.Steps(QX_TEST_ID_PREPARE).size(), 1u);
        EXPECT_EQ(t.Steps(QX_TEST_ID_CONCLUDE).size(), 1u);
        t.ExpectLineLeft(QX_LINE_DISCONNECT);
    }
}

TEST_F(SixElementTest, AFailedPrepareEndsTheTestsWithItsStatus) {
    for (QxtlTestIdType id : {QXTL_TID_5ELE_RES, QXTL_TID_6ELE_RES}) {
        SCOPED_TRACE(id);
        SixElementBench t;
        t.QueueStep(QX_TEST_ID_PREPARE, QX_TEST_STATUS_NO_CONVERGENCE);
        EXPECT_EQ(t.Drain(t.Start(id)), QXTL_STATUS_ERROR_QX_TEST);
        EXPECT_EQ(t.results_.area.error.errorCode, uint32_t(QX_TEST_STATUS_NO_CONVERGENCE));
        EXPECT_TRUE(t.GenSteps().empty());
        t.ExpectLineAsFound(false);
    }
}

// A nested run that failed: the tests report its status after their own
// conclude, which the device answers with ABORTED, its normal answer to a
// conclude after an abort; that answer does not take the failed run's
// status's place.
TEST_F(SixElementTest, TheAbortConcludesAnswerKeepsTheFailedRunsStatus) {
    for (QxtlTestIdType id : {QXTL_TID_5ELE_RES, QXTL_TID_6ELE_RES, QXTL_TID_6ELE_RES_VIN}) {
        SCOPED_TRACE(id);
        SixElementBench t;
        t.QueueStep(QX_TEST_ID_PREPARE, QX_TEST_STATUS_SUCCESS);
        t.QueueStep(QX_TEST_ID_SET_BATTERIES, QX_TEST_STATUS_NO_CONVERGENCE);
        t.QueueStep(QX_TEST_ID_CONCLUDE, QX_TEST_STATUS_SUCCESS);  // the general run's
        t.QueueStep(QX_TEST_ID_PREPARE, QX_TEST_STATUS_RESOURCE_NA);
        t.QueueStep(QX_TEST_ID_CONCLUDE, QX_TEST_STATUS_ABORTED);  // the test's
        const float v = 0.0f;
        EXPECT_EQ(t.Drain(id == QXTL_TID_6ELE_RES_VIN ? t.StartVin(0, 0, &v, &v) : t.Start(id)),
                  QXTL_STATUS_ERROR_QX_TEST);
        EXPECT_EQ(t.results_.area.error.errorCode, uint32_t(QX_TEST_STATUS_RESOURCE_NA));
        EXPECT_EQ(t.Steps(QX_TEST_ID_CONCLUDE).size(), 2u);
        t.ExpectLineAsFound(false);
    }
}

// With input voltages the test looks at no status of its conclude's
// answer: the completion ends it.
TEST_F(SixElementTest, WithInputVoltagesAnyConcludeAnswerEndsTheTest) {
    const float v = 0.0f;
    QueueStep(QX_TEST_ID_GEN_TEST, 0);
    QueueStep(QX_TEST_ID_CONCLUDE, QX_TEST_STATUS_INTERNAL_ERROR);
    EXPECT_EQ(Drain(StartVin(0, 0, &v, &v)), QXTL_STATUS_DONE);
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), 1u);
}

TEST(SixElement, AbortAtAnyEventLeavesTheDeviceAsFound) {
    for (QxtlTestIdType id : {QXTL_TID_5ELE_RES, QXTL_TID_6ELE_RES, QXTL_TID_6ELE_RES_VIN}) {
        SCOPED_TRACE(id);
        ExpectEveryAbortLeavesLineAsFound<SixElementBench>(
            24,
            [id](SixElementBench &t) {
                // Test 1000 measures the voltages itself too, and with it
                // the open-circuit block changes the channel mask register.
                return id == QXTL_TID_6ELE_RES_VIN ? t.StartVin(0, 1) : t.Start(id);
            },
            false);
    }
}

}  // namespace
}  // namespace brixtest_tests
