// ISDN terminal detection (test 213): the refused types, the type that
// measures nothing, the sequence of a basic-access termination's run on a
// network with its drives, and the line left as found but for the
// disconnect after an abort at every event.
#include <algorithm>
#include <cmath>

#include "dc_fixture.h"

namespace brixtest_tests {
namespace {

class IsdnBench : public DcBench {
  public:
    QxtlStatusType Start(uint32_t type) {
        in_ = {type};
        return Run(QXTL_TID_ISDN_TERMINAL, nullptr, &in_);
    }
    const QxtlIsdnDetResultsType &Isdn() const {
        return *reinterpret_cast<const QxtlIsdnDetResultsType *>(results_.area.bytes);
    }
    QxtlIsdnDetInputType in_{};
};
using IsdnTest = BenchTest<IsdnBench>;

TEST_F(IsdnTest, OnlyTheTwoTerminalTypesAreTaken) {
    for (uint32_t type : {0u, 3u}) {
        EXPECT_EQ(Start(type), QXTL_STATUS_ERROR_INVALID_ARG);
        EXPECT_TRUE(devstub::CallsOf("QxSetRelayState").empty());
        EXPECT_TRUE(devstub::CallsOf("QxTestLine").empty());
    }
}

TEST_F(IsdnTest, TheOtherTerminalTypeMeasuresNothing) {
    EXPECT_EQ(Drain(Start(QXTL_ISDN_NTNA)), QXTL_STATUS_DONE);
    EXPECT_EQ(Bits(Isdn().ntCap), QXTL_CAP_NA_BITS);
    EXPECT_EQ(Bits(Isdn().ntCurrent), QXTL_NOT_MEASURED_BITS);
    EXPECT_EQ(Isdn().thermalFaultDetected, 0);
    EXPECT_TRUE(GenSteps().empty());
    EXPECT_TRUE(devstub::CallsOf("QxGenTimerCtrl").empty());
    EXPECT_TRUE(devstub::CallsOf("QxSetLineState").empty());
    ExpectLineAsFound();
}

// The line disconnected and left for 2 s, then the general resistance at
// 8 V common mode and 16 V between the leads, and last at the battery's
// level: the high battery's -47.998 V give the centre -23.999 V and the
// level 18.579 V (20 mV in hand), 37.158 V between the leads.
TEST_F(IsdnTest, BasicAccessTerminationRunsItsBlocksInOrder) {
    const QxtlStatusType st = RunOnNetwork({kNone, kNone, 20000}, Start(QXTL_ISDN_NTBA), 40);
    EXPECT_EQ(st, QXTL_STATUS_DONE);
    std::vector<std::string> order;
    for (const auto &c : devstub::Calls()) {
        if (c.fn == "QxSetLineState") order.push_back("disconnect");
        if (c.fn == "QxGenTimerCtrl") order.push_back("timer");
        if (c.fn == "QxTestLine" && c.args[0] == QX_TEST_ID_GEN_TEST) order.push_back("gen");
        if (c.fn == "QxTestLine" && c.args[0] == QX_TEST_ID_ALT_REN) order.push_back("ren");
    }
    ASSERT_GE(order.size(), 5u);
    EXPECT_EQ(order[0], "disconnect");
    EXPECT_EQ(order[1], "timer");
    EXPECT_EQ(order[2], "gen");
    const auto ren = std::find(order.begin(), order.end(), "ren");
    ASSERT_NE(ren, order.end());
    EXPECT_EQ(order.back(), "gen");  // the second resistance run after the ringer block
    const auto timers = devstub::CallsOf("QxGenTimerCtrl");
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].args[1], 2000u);
    // The widest step of each resistance run: 16 V, then 37.158 V between
    // the ends.
    double widest[2] = {0, 0};
    int run = 0;
    for (const auto &c : devstub::Calls()) {
        if (c.fn != "QxTestLine") continue;
        if (c.args[0] == QX_TEST_ID_ALT_REN) run = 1;
        if (c.args[0] != QX_TEST_ID_GEN_TEST) continue;
        const auto [a, b] = Biases(c);
        widest[run] = std::max(widest[run], std::abs(a - b) * 150.0 / 32768.0);
    }
    EXPECT_NEAR(widest[0], 16.0, 0.01);
    EXPECT_NEAR(widest[1], 37.158, 0.01);
    EXPECT_EQ(Isdn().thermalFaultDetected, 0);
    EXPECT_NE(Bits(Isdn().ntCap), QXTL_CAP_NA_BITS);
    ExpectLineLeft(QX_LINE_DISCONNECT);
}

TEST_F(IsdnTest, EveryAbortLeavesTheLineAsFound) {
    for (unsigned k = 0; k < 14; ++k) {
        SCOPED_TRACE(k);
        IsdnBench t;
        QxtlStatusType st = t.Start(QXTL_ISDN_NTBA);
        for (unsigned i = 0; i < k && st == QXTL_STATUS_RUNNING; ++i)
            if (!t.Next(&st)) break;
        if (st == QXTL_STATUS_RUNNING) st = t.Drain(QxtlAbortTest(&t.ctx_));
        EXPECT_TRUE(st == QXTL_STATUS_ABORTED || st == QXTL_STATUS_DONE) << st;
        t.ExpectLineAsFound(false);
    }
}

}  // namespace
}  // namespace brixtest_tests
