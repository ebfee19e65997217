// Master socket detection (tests 215 and 200): the classification of the
// two tip-ring resistances, a given four-element result classified without
// a device call, the four-element run at 150 V on a line with a socket,
// refusals, the error ending after a failed run, and aborts.
#include <vector>

#include "dc_fixture.h"

namespace brixtest_tests {
namespace {

class SocketBench : public DcBench {
  public:
    SocketBench() {
        // As for the four-element tests: the very low resistance stage
        // needs a positive battery and leaves its registers as it wrote them.
        SetBatteries(kHighBatteryCode, kLowBatteryCode, 3932);
        unrestoredPages_ = {0x3E, 0x43};
    }
    QxtlStatusType StartExt(float rtr, float rrt, uint32_t socketType = QXTL_MSOCKET_HK) {
        given_ = BrixTestResults{};
        given_.testId = QXTL_TID_4ELE_RES;
        auto &r = *reinterpret_cast<Qxtl4ElementResistanceResultsType *>(given_.area.bytes);
        r.rtg = r.rrg = 1e6f;
        r.rtr = rtr;
        r.rrt = rrt;
        ext_ = {&given_, socketType};
        return Run(QXTL_TID_EXT_MSOCKET, nullptr, &ext_);
    }
    QxtlStatusType StartMeasuring(uint32_t testId, uint32_t socketType = QXTL_MSOCKET_HK) {
        ext_ = {nullptr, socketType};
        plain_ = {socketType};
        return testId == QXTL_TID_MSOCKET ? Run(testId, nullptr, &plain_)
                                          : Run(testId, nullptr, &ext_);
    }
    const QxtlExtMSocketResultsType &Res() const {
        return *reinterpret_cast<const QxtlExtMSocketResultsType *>(results_.area.bytes);
    }
    BrixTestResults given_{};
    QxtlExtMSocketInputType ext_{};
    QxtlMSocketInputType plain_{};
};
using SocketTest = BenchTest<SocketBench>;

constexpr float kOpenR = QXTL_OPEN_CIRCUIT;

struct ClassCase {
    const char *why;
    float rtr, rrt;
    uint32_t status;
};
const ClassCase kClassCases[] = {
    {"both above 540.5 kohm", 600000, 600000, QXTL_MSOCKET_NOT_PRESENT},
    {"both near 470 kohm: two sockets against each other", 500000, 450000,
     QXTL_MSOCKET_TWO_OPPOSITE},
    {"both exactly 70.5 kohm off 470 kohm still count as two opposite", 540500, 399500,
     QXTL_MSOCKET_TWO_OPPOSITE},
    // 1 / (1/R2 - 1/R1) = 470 kohm: R1 = 2 Mohm, R2 = 2e6 x 470e3 / 2.47e6.
    {"one socket, ring above tip", 2000000, 380566.8f, QXTL_MSOCKET_PRESENT},
    {"one socket the other way round", 380566.8f, 2000000, QXTL_MSOCKET_REVERSE},
    {"one socket on an open line", kOpenR, 470000, QXTL_MSOCKET_PRESENT},
    {"two sockets side by side: 235 kohm", kOpenR, 235000, QXTL_MSOCKET_TWO_PARALLEL},
    {"two sockets side by side, the other way", 235000, kOpenR, QXTL_MSOCKET_TWO_REVERSE},
    // Rx = 540.5 kohm exactly: 70.5 kohm off is outside rules 4 and 5.
    {"Rx exactly 540.5 kohm", 1081000, 360333.34f, QXTL_MSOCKET_NOT_PRESENT},
    {"only one below 25 kohm is no fault", 20000, 600000, QXTL_MSOCKET_NOT_PRESENT},
    {"both below 25 kohm", 20000, 24999, QXTL_MSOCKET_FAULT},
    {"a hard fault", QXTL_HARD_FAULT, 600000, QXTL_MSOCKET_FAULT},
    {"equal, neither rule 2 nor 3", 300000, 300000, QXTL_MSOCKET_NOT_PRESENT},
    {"both open", kOpenR, kOpenR, QXTL_MSOCKET_NOT_PRESENT},
};
using Classes = CaseTest<SocketTest, ClassCase>;

// A given record is classified inside the Init, with no device call.
TEST_P(Classes, GivenResultIsClassifiedAtOnce) {
    const ClassCase &c = GetParam();
    SCOPED_TRACE(c.why);
    ASSERT_EQ(StartExt(c.rtr, c.rrt), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().socketStatus, c.status);
    EXPECT_EQ(Res().thermalFaultDetected, 0);
    EXPECT_TRUE(devstub::CallsOf("QxTestLine").empty());
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(MasterSocket, Classes, ::testing::ValuesIn(kClassCases));

// Nested (in a parent, as the fast group test runs it), a given record
// ends the set-up with QXTL_NESTED_TEST_DONE.
TEST_F(SocketTest, NestedGivenResultEndsAsNestedDone) {
    StartRunningTest();
    BrixTestResults given{};
    auto &r = *reinterpret_cast<Qxtl4ElementResistanceResultsType *>(given.area.bytes);
    r.rtr = kOpenR;
    r.rrt = 470000;
    EXPECT_EQ(QxtlExtMSocketVariableInit(&ctx_, QXTL_MSOCKET_HK, &given), QXTL_NESTED_TEST_DONE);
    EXPECT_EQ(Res().socketStatus, uint32_t{QXTL_MSOCKET_PRESENT});
}

// Both tests measure at 150 V when given nothing: a 470 kohm socket with
// 2 Mohm across the loop reads present; the device is given back.
TEST_F(SocketTest, BothTestsMeasureTheSocketAt150V) {
    struct Case {
        uint32_t testId;
        Network net;
        uint32_t status;
    } cases[] = {
        {QXTL_TID_MSOCKET, {kNone, kNone, 2000000, 0, 0, 0, 0, 470000}, QXTL_MSOCKET_PRESENT},
        {QXTL_TID_EXT_MSOCKET,
         {kNone, kNone, 2000000, 0, 0, 0, 0, 235000},
         QXTL_MSOCKET_TWO_PARALLEL},
        {QXTL_TID_MSOCKET, {kNone, kNone, 300000}, QXTL_MSOCKET_NOT_PRESENT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.testId);
        SocketBench t;
        ASSERT_EQ(t.RunOnNetwork(c.net, t.StartMeasuring(c.testId)), QXTL_STATUS_DONE);
        EXPECT_EQ(t.Res().socketStatus, c.status);
        EXPECT_EQ(t.Steps(QX_TEST_ID_PREPARE).size(), 1u);
        ASSERT_EQ(t.Steps(QX_TEST_ID_CONCLUDE).size(), 1u);
        EXPECT_EQ(t.Steps(QX_TEST_ID_CONCLUDE).at(0).data, std::vector<uint8_t>({0, 0, 0, 0}));
        t.ExpectLineAsFound(false);
    }
}

TEST_F(SocketTest, OnlyTheOneSocketTypeIsTaken) {
    EXPECT_EQ(StartMeasuring(QXTL_TID_MSOCKET, 1), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_EQ(StartMeasuring(QXTL_TID_EXT_MSOCKET, 1), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_EQ(StartExt(kOpenR, 470000, 1), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_TRUE(devstub::CallsOf("QxTestLine").empty());
}

// A four-element run that fails with a device status (the prepare it
// hands the device back with is refused): the test concludes with the
// abort record and reports the status.
TEST_F(SocketTest, FailedRunConcludesThenReportsTheDeviceStatus) {
    QueueStep(QX_TEST_ID_PREPARE, QX_TEST_STATUS_SUCCESS);
    QueueStep(QX_TEST_ID_SET_BATTERIES, QX_TEST_STATUS_NO_CONVERGENCE);
    QueueStep(QX_TEST_ID_PREPARE, QX_TEST_STATUS_RESOURCE_NA);
    ASSERT_EQ(Drain(StartMeasuring(QXTL_TID_MSOCKET)), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, uint32_t{QX_TEST_STATUS_RESOURCE_NA});
    const std::vector<devstub::Call> concludes = Steps(QX_TEST_ID_CONCLUDE);
    ASSERT_EQ(concludes.size(), 2u);  // the run's and the test's
    EXPECT_EQ(concludes[1].data, std::vector<uint8_t>({1, 0, 0, 0}));
    ExpectLineAsFound(false);
}

// The test looks at no status of its conclude's answer.
TEST_F(SocketTest, AnyConcludeAnswerEndsTheTest) {
    QueueStep(QX_TEST_ID_CONCLUDE, QX_TEST_STATUS_INTERNAL_ERROR);
    ASSERT_EQ(RunOnNetwork({kNone, kNone, 300000}, StartMeasuring(QXTL_TID_EXT_MSOCKET)),
              QXTL_STATUS_DONE);
    EXPECT_EQ(Res().socketStatus, uint32_t{QXTL_MSOCKET_NOT_PRESENT});
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), 1u);
}

// A thermal fault while no run goes on disconnects the line and the test
// keeps waiting.
TEST_F(SocketTest, ThermalFaultBetweenRunsDisconnects) {
    devstub::Reply held;
    held.never = true;
    devstub::QueueTestAnswer(QX_TEST_ID_PREPARE, held);
    ASSERT_EQ(StartMeasuring(QXTL_TID_EXT_MSOCKET), QXTL_STATUS_RUNNING);
    EXPECT_EQ(Send(QX_EVCAT_FAULT, QX_LINE_EVID_THERM_FLT, 0, 1), QXTL_STATUS_RUNNING);
    EXPECT_EQ(devstub::Settings(kExt).lineState, uint32_t{QX_LINE_DISCONNECT});
}

TEST(MasterSocket, AbortAtAnyEventLeavesTheDeviceAsFound) {
    for (uint32_t id : {QXTL_TID_MSOCKET, QXTL_TID_EXT_MSOCKET}) {
        SCOPED_TRACE(id);
        ExpectEveryAbortLeavesLineAsFound<SocketBench>(
            16, [id](SocketBench &t) { return t.StartMeasuring(id); }, false);
    }
}

}  // namespace
}  // namespace brixtest_tests
