// Distance to open (test 104): the distance from given capacitances worked
// out by hand, the leakage that stops it, refused records, a run that
// measures the resistances itself on a network, and the line left as found
// after an abort at every event.
#include <cfloat>

#include "dc_fixture.h"

namespace brixtest_tests {
namespace {

constexpr float kCapNa = QXTL_CAP_NA;

class DtoBench : public DcBench {
  public:
    QxtlStatusType Start(const BrixTestResults *res, const BrixTestResults *cap) {
        in_ = {res, cap};
        return Run(QXTL_TID_DISTANCE_TO_OPEN, nullptr, &in_);
    }
    static BrixTestResults Resistances(float rtg, float rrg, float rtr,
                                       uint32_t testId = QXTL_TID_3ELE_RES) {
        BrixTestResults r{};
        r.testId = testId;
        auto &a = *reinterpret_cast<Qxtl3ElementResistanceResultsType *>(r.area.bytes);
        a.rtg = rtg, a.rrg = rrg, a.rtr = rtr;
        return r;
    }
    static BrixTestResults Capacitances(float ctg, float crg, float ctr,
                                        uint32_t testId = QXTL_TID_3ELE_CAP) {
        BrixTestResults r{};
        r.testId = testId;
        auto &a = *reinterpret_cast<Qxtl3ElementCapacitanceResultsType *>(r.area.bytes);
        a.ctg = ctg, a.crg = crg, a.ctr = ctr;
        return r;
    }
    const QxtlDistanceToOpenResultsType &Dto() const {
        return *reinterpret_cast<const QxtlDistanceToOpenResultsType *>(results_.area.bytes);
    }
    QxtlDistanceToOpenInputType in_{};
};
using DtoTest = BenchTest<DtoBench>;

struct GivenCase {
    const char *what;
    float rtg, rrg, rtr;
    float ctg, crg, ctr;
    float distance;  // metres
    float measuredCap;
    uint8_t leakage, capFailed;
};
const GivenCase kGivenCases[] = {
    // The legs within 5 % (p = 96): their mean 0.98e-8 F, half of it on
    // the tip-ring 5e-8 F: 5.49e-8 F, 1098 m at 50 nF per km.
    {"legs that agree", 1e6f, 1e6f, 1e6f, 1.0e-8f, 0.96e-8f, 5e-8f,
     static_cast<float>(static_cast<double>(static_cast<float>(5e-8 + 0.5 * 0.98e-8f)) * 1000 /
                        5e-8),
     static_cast<float>(5e-8f + 0.5 * static_cast<double>((1.0e-8f + 0.96e-8f) * 0.5f)), 0, 0},
    // p = 50: the smaller leg, 4.5e-8 F, 900 m.
    {"legs apart", 1e6f, 1e6f, 1e6f, 2e-8f, 1e-8f, 4e-8f,
     static_cast<float>(static_cast<double>(static_cast<float>(4e-8f + 0.5 * 1e-8f)) * 1000 / 5e-8),
     static_cast<float>(4e-8f + 0.5 * 1e-8f), 0, 0},
    // Exactly 150 kohm is no leakage; below it no distance is computed
    // (measuredCap stays 0.0), whatever the capacitances.
    {"150 kohm", 150000, 150000, 150000, 2e-8f, 1e-8f, 4e-8f,
     static_cast<float>(static_cast<double>(static_cast<float>(4e-8f + 0.5 * 1e-8f)) * 1000 / 5e-8),
     static_cast<float>(4e-8f + 0.5 * 1e-8f), 0, 0},
    {"a leak tip to ring", 1e6f, 1e6f, 149999, 2e-8f, 1e-8f, 4e-8f, 0, 0, 1, 0},
    {"a hard fault to ground", QXTL_HARD_FAULT, 1e6f, 1e6f, 2e-8f, 1e-8f, 4e-8f, 0, 0, 1, 0},
    {"a capacitance not available", 1e6f, 1e6f, 1e6f, 2e-8f, 1e-8f, kCapNa, 0, kCapNa, 0, 1},
};

class DtoGiven : public CaseTest<DtoTest, GivenCase> {};

TEST_P(DtoGiven, BothRecordsAnsweredFromTheInitWithoutTheDevice) {
    const GivenCase &c = GetParam();
    const BrixTestResults res = Resistances(c.rtg, c.rrg, c.rtr);
    const BrixTestResults cap = Capacitances(c.ctg, c.crg, c.ctr);
    EXPECT_EQ(Start(&res, &cap), QXTL_STATUS_DONE);
    EXPECT_EQ(Bits(Dto().distanceToOpen), Bits(c.distance)) << Dto().distanceToOpen;
    EXPECT_EQ(Bits(Dto().measuredCap), Bits(c.measuredCap)) << Dto().measuredCap;
    EXPECT_EQ(Dto().excessiveLeakage, c.leakage);
    EXPECT_EQ(Dto().capacitanceTestFailed, c.capFailed);
    EXPECT_EQ(Dto().thermalFaultDetected, 0);
    EXPECT_TRUE(devstub::CallsOf("QxTestLine").empty());
    EXPECT_TRUE(devstub::CallsOf("QxSetRelayState").empty());
    EXPECT_NE(heap_.runningTestId, static_cast<uint32_t>(QXTL_TID_DISTANCE_TO_OPEN));
}

INSTANTIATE_TEST_SUITE_P(Cases, DtoGiven, ::testing::ValuesIn(kGivenCases));

TEST_F(DtoTest, RecordsOfAnotherTestAreRefusedBeforeAnyChange) {
    const BrixTestResults wrongRes = Resistances(1e6f, 1e6f, 1e6f, QXTL_TID_4ELE_RES);
    const BrixTestResults wrongCap = Capacitances(1e-8f, 1e-8f, 1e-8f, QXTL_TID_GEN_3ELE_CAP);
    const BrixTestResults res = Resistances(1e6f, 1e6f, 1e6f);
    EXPECT_EQ(Start(&wrongRes, nullptr), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_EQ(Start(&res, &wrongCap), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_EQ(Start(nullptr, &wrongCap), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_TRUE(devstub::CallsOf("QxTestLine").empty());
    EXPECT_TRUE(devstub::CallsOf("QxSetRelayState").empty());
}

// Legs without capacitance give no distance: the test prepares the device
// and measures only what no record gave, here nothing but the event mask.
TEST_F(DtoTest, ZeroLegsGoOnWithoutMeasuringTheCapacitancesAgain) {
    const BrixTestResults res = Resistances(1e6f, 1e6f, 1e6f);
    const BrixTestResults cap = Capacitances(0, 0, 4e-8f);
    EXPECT_EQ(Drain(Start(&res, &cap)), QXTL_STATUS_DONE);
    EXPECT_EQ(Dto().distanceToOpen, 0.0f);
    EXPECT_EQ(Bits(Dto().measuredCap), QXTL_CAP_NA_BITS);
    EXPECT_TRUE(Steps(QX_TEST_ID_GEN_TEST).empty());
    EXPECT_EQ(Steps(QX_TEST_ID_PREPARE).size(), 1u);
    ASSERT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), 1u);
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE)[0].data[0], 0);  // the normal record
    ExpectLineAsFound();
}

// Without a resistance record the three-element resistance block measures
// the network; a leak stops the test before the capacitances.
TEST_F(DtoTest, MeasuredLeakageStopsBeforeTheCapacitances) {
    const BrixTestResults cap = Capacitances(0, 0, 4e-8f);
    EXPECT_EQ(RunOnNetwork({100000, kNone, kNone}, Start(nullptr, &cap)), QXTL_STATUS_DONE);
    EXPECT_EQ(Dto().excessiveLeakage, 1);
    EXPECT_EQ(Dto().distanceToOpen, 0.0f);
    EXPECT_FALSE(GenSteps().empty());
    ExpectLineAsFound();
}

TEST_F(DtoTest, FailedPrepareEndsWithItsStatusAfterNoConclude) {
    QueueStep(QX_TEST_ID_PREPARE, QX_TEST_STATUS_INTERNAL_ERROR);
    const BrixTestResults res = Resistances(1e6f, 1e6f, 1e6f);
    const BrixTestResults cap = Capacitances(0, 0, 4e-8f);
    EXPECT_EQ(Drain(Start(&res, &cap)), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, QX_TEST_STATUS_INTERNAL_ERROR);
    ExpectLineAsFound();
}

TEST_F(DtoTest, EveryAbortLeavesTheLineAsFound) {
    static const BrixTestResults cap = Capacitances(0, 0, 4e-8f);
    for (unsigned k = 0; k < 12; ++k) {
        SCOPED_TRACE(k);
        DtoBench t;
        QxtlStatusType st = t.Start(nullptr, &cap);
        for (unsigned i = 0; i < k && st == QXTL_STATUS_RUNNING; ++i)
            if (!t.Next(&st)) break;
        if (st == QXTL_STATUS_RUNNING) st = t.Drain(QxtlAbortTest(&t.ctx_));
        EXPECT_TRUE(st == QXTL_STATUS_ABORTED || st == QXTL_STATUS_DONE) << st;
        t.ExpectLineAsFound();
    }
}

}  // namespace
}  // namespace brixtest_tests
