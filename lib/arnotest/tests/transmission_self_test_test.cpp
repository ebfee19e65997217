// The transmission self test: its verdict and range worked by hand, the
// relays, buses and test-bus pattern it takes and gives back on each
// termination, an off-hook GENERIC line, refused buses and register writes,
// an abort at each event, and the line circuits of the simulated board.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "arno_bench.h"
#include "linetest/arnotest.h"

namespace arnotest_tests {
namespace {

using Input = QxtlArnoTransmissionSelfTestInputType;
using Results = QxtlArnoTransmissionSelfTestResultsType;

uint8_t kProfTest[6] = {0, 1, 0, 2, 0xA1, 0xA2};
uint8_t kProfAfter[6] = {0, 1, 0, 2, 0xB1, 0xB2};

constexpr uint32_t kTestBusReg = 0x18;

devstub::Reply Echo(uint16_t code) {
    devstub::Reply r;
    r.data = std::vector<uint8_t>(8, 0);
    std::memcpy(r.data->data(), &code, 2);
    return r;
}

// The RMS code of a level in dBm0.
uint16_t CodeOf(double dbm0) {
    return uint16_t(std::lround(32768.0 * std::pow(10.0, (dbm0 - 3.17) / 20.0) / std::sqrt(2.0)));
}

Input Plain(float zReal = 600.0f, float zImag = 0.0f, float tol = 10.0f) {
    return {1004.0f, -10.0f, zReal, zImag, tol, nullptr, nullptr};
}

struct Outcome {
    QxtlStatusType status;
    Results r;
};

Outcome RunOn(ArnoBench &b, Input in) {
    static Input kept;
    kept = in;
    Outcome out{b.Drain(b.Run(QXTL_ARNO_TID_TRANSMISSION_SELF_TEST, nullptr, &kept)), {}};
    std::memcpy(&out.r, b.results_.area.bytes, sizeof out.r);
    return out;
}

// The range: the loss of a voice path set for |Z| (1 -/+ t) at Z's angle on
// the load (2019 ohm; rLCAS 72 + 890 on Mosk), widened by half a dB; the
// verdict: the open loss within 1 dB of 0 and the load's inside the range.
TEST(TransmissionSelfTest, RangeAndVerdictWorkedByHand) {
    const struct {
        const char *why;
        uint32_t term;
        Input in;
        double openLoss, loadLoss;  // what the device's echoes give
        float ll, ul;
        bool passed;
    } cases[] = {
        {"600 ohm, 10 %", QX_TERM_FXS_GENERIC, Plain(), 0.0, 5.3, 4.262042f, 6.395065f, true},
        {"load's loss below", QX_TERM_FXS_GENERIC, Plain(), 0.0, 4.1, 4.262042f, 6.395065f, false},
        {"open loss of 1.5 dB", QX_TERM_FXS_GENERIC, Plain(), 1.5, 5.3, 4.262042f, 6.395065f,
         false},
        {"RR runs as GENERIC", QX_TERM_FXS_RR, Plain(), 0.0, 5.3, 4.262042f, 6.395065f, true},
        {"a reactive impedance", QX_TERM_FXS_GENERIC, Plain(600.0f, -300.0f, 20.0f), 0.5, 5.0,
         3.646074f, 6.732674f, true},
        {"Mosk: rLCAS and 890 ohm", QX_TERM_FXS_MOSK, Plain(), -0.5, 12.7, 10.527149f, 15.100878f,
         true},
        {"a range that holds the load", QX_TERM_FXS_TO_TL, Plain(2000.0f), 0.0, 30.0, 24.33011f,
         FLT_MAX, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        ArnoBench b(c.term);
        devstub::QueueTestAnswer(QX_TEST_ID_HYBRID_LOSS, Echo(CodeOf(-10.0 - c.openLoss)));
        devstub::QueueTestAnswer(QX_TEST_ID_HYBRID_LOSS, Echo(CodeOf(-10.0 - c.loadLoss)));
        const Outcome run = RunOn(b, c.in);
        ASSERT_EQ(run.status, QXTL_STATUS_DONE);
        EXPECT_NEAR(run.r.thlOpen, c.openLoss, 0.01);
        EXPECT_NEAR(run.r.thlRload, c.loadLoss, 0.01);
        EXPECT_NEAR(run.r.thlExpectedLL, c.ll, 1e-4);
        if (c.ul == FLT_MAX) {
            EXPECT_EQ(run.r.thlExpectedUL, FLT_MAX);
        } else {
            EXPECT_NEAR(run.r.thlExpectedUL, c.ul, 1e-4);
        }
        EXPECT_EQ(run.r.testPassed, c.passed ? 1 : 0);
        EXPECT_EQ(run.r.testAbortedDueToOffHook, 0);
    }
}

// An expected impedance equal to the load reflects nothing: the loss has
// no value and reads as the marker 0x00800000, so the range is half a dB
// about it.
TEST(TransmissionSelfTest, NoReflectionGivesTheMarker) {
    ArnoBench b;
    const Outcome run = RunOn(b, Plain(2019.0f, 0.0f, 0.0f));
    ASSERT_EQ(run.status, QXTL_STATUS_DONE);
    EXPECT_EQ(run.r.thlExpectedLL, 1.17549435e-38f - 0.5f);
    EXPECT_EQ(run.r.thlExpectedUL, 1.17549435e-38f + 0.5f);
}

TEST(TransmissionSelfTest, InputLimits) {
    const struct {
        Input in;
        bool taken;
    } cases[] = {
        {{4000.0f, -10.0f, 600, 0, 10, nullptr, nullptr}, true},
        {{4000.5f, -10.0f, 600, 0, 10, nullptr, nullptr}, false},
        {{-1.0f, -10.0f, 600, 0, 10, nullptr, nullptr}, false},
        {{1004.0f, std::nextafter(3.17f, 0.0f), 600, 0, 10, nullptr, nullptr}, true},
        {{1004.0f, 3.17f, 600, 0, 10, nullptr, nullptr}, false},
        {{1004.0f, -10.0f, 600, 0, 100, nullptr, nullptr}, true},
        {{1004.0f, -10.0f, 600, 0, 100.5f, nullptr, nullptr}, false},
        {{1004.0f, -10.0f, 600, 0, -1, nullptr, nullptr}, false},
    };
    for (const auto &c : cases) {
        ArnoBench b;
        devstub::ClearCalls();
        Input in = c.in;
        const QxtlStatusType s = b.Run(QXTL_ARNO_TID_TRANSMISSION_SELF_TEST, nullptr, &in);
        if (c.taken) {
            EXPECT_EQ(b.Drain(s), QXTL_STATUS_DONE) << c.in.freq << " " << c.in.tolerance;
        } else {
            EXPECT_EQ(s, QXTL_STATUS_ERROR_INVALID_ARG) << c.in.freq << " " << c.in.tolerance;
            EXPECT_TRUE(CallNames().empty());
        }
    }
}

// The relays of each termination, the hybrid-loss records (800 samples of
// the truncated frequency at the level's peak code), the test-bus pattern
// and the buses, all given back; a Mosk or TO_TL line is left disconnected.
TEST(TransmissionSelfTest, RelaysAndBusesOfEachTermination) {
    const struct {
        uint32_t term;
        std::vector<uint32_t> relays;
        std::vector<RegWrite> regs;
        bool leftDisconnected;
    } cases[] = {
        {QX_TERM_FXS_GENERIC,
         {QX_RELAY_NORMAL, QX_RELAY_BRIDGED_TEST, QX_RELAY_NORMAL},
         {},
         false},
        {QX_TERM_FXS_TO_TL, {QX_RELAY_TESTOUT, QX_RELAY_SPLIT_TEST, QX_RELAY_NORMAL}, {}, true},
        {QX_TERM_FXS_MOSK,
         {QX_RELAY_DISCONNECT, QX_RELAY_SPLIT_TEST, QX_RELAY_NORMAL},
         {{kTestBusReg, 0x3838, 0x3820}, {kTestBusReg, 0x3838, 0x3800}},
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.term);
        ArnoBench b(c.term);
        devstub::ClearCalls();
        Input in{1004.9f, -10.0f, 600, 0, 10, kProfTest, kProfAfter};
        ASSERT_EQ(RunOn(b, in).status, QXTL_STATUS_DONE);
        std::vector<uint32_t> relays;
        for (const auto &call : devstub::CallsOf("QxSetRelayState")) relays.push_back(call.args.at(0));
        EXPECT_EQ(relays, c.relays);
        EXPECT_EQ(RegWrites(), c.regs);
        EXPECT_EQ(StepsStarted(),
                  std::vector<uint32_t>({QX_TEST_ID_PREPARE, QX_TEST_ID_HYBRID_LOSS,
                                         QX_TEST_ID_HYBRID_LOSS, QX_TEST_ID_CONCLUDE}));
        for (const auto &call : devstub::CallsOf("QxTestLine"))
            if (call.args.at(0) == QX_TEST_ID_HYBRID_LOSS) {
                EXPECT_EQ(call.data, std::vector<uint8_t>({0x20, 0x03, 0xEC, 0x03, 0x1A, 0x1C, 0}));
            }
        devstub::LineSettings now = devstub::Settings(ArnoBench::kExt);
        EXPECT_EQ(now.acProfile, std::vector<uint8_t>(kProfAfter, kProfAfter + 6));
        now.acProfile = b.found_.acProfile;
        if (c.leftDisconnected) {
            EXPECT_EQ(now.lineState, uint32_t{QX_LINE_DISCONNECT});
            now.lineState = b.found_.lineState;
        }
        EXPECT_EQ(devstub::Describe(b.found_, now), "");
    }
}

// A GENERIC line off hook is not tested: every result 0 but the flag, DONE
// from the start with nothing changed. A Mosk line off hook is tested with
// the line disconnected.
TEST(TransmissionSelfTest, OffHookAtTheStart) {
    {
        ArnoBench b;
        ASSERT_TRUE(devstub::ApplyScenario("model 9 offhook 1\n"));
        std::memset(b.results_.area.bytes, 0x5A, sizeof b.results_.area.bytes);
        devstub::ClearCalls();
        Input in = Plain();
        EXPECT_EQ(b.Run(QXTL_ARNO_TID_TRANSMISSION_SELF_TEST, nullptr, &in), QXTL_STATUS_DONE);
        Results r;
        std::memcpy(&r, b.results_.area.bytes, sizeof r);
        EXPECT_EQ(r.thlOpen, 0.0f);
        EXPECT_EQ(r.thlRload, 0.0f);
        EXPECT_EQ(r.thlExpectedLL, 0.0f);
        EXPECT_EQ(r.thlExpectedUL, 0.0f);
        EXPECT_EQ(r.testPassed, 0);
        EXPECT_EQ(r.testAbortedDueToOffHook, 1);
        EXPECT_EQ(CallNames(), std::vector<std::string>({"QxGetLineStatus"}));
    }
    {
        ArnoBench b(QX_TERM_FXS_MOSK);
        ASSERT_TRUE(devstub::ApplyScenario("model 9 offhook 1\n"));
        EXPECT_EQ(RunOn(b, Plain()).status, QXTL_STATUS_DONE);
        EXPECT_EQ(StepsStarted().size(), 4u);
    }
}

// Buses held elsewhere and failing register writes: the test ends with the
// error and gives back what it took.
TEST(TransmissionSelfTest, RefusedBusesAndRegisterWrites) {
    const struct {
        const char *why;
        uint32_t term;
        bool takeIn, takeOut;
        unsigned failWrites;  // the nth register write fails (0: none)
        QxtlStatusType status;
    } cases[] = {
        {"test-in bus taken", QX_TERM_FXS_MOSK, true, false, 0, QXTL_STATUS_ERROR_RESOURCE_NA},
        {"test-out bus taken", QX_TERM_FXS_MOSK, false, true, 0, QXTL_STATUS_ERROR_RESOURCE_NA},
        {"test-out bus taken", QX_TERM_FXS_TO_TL, false, true, 0, QXTL_STATUS_ERROR_RESOURCE_NA},
        {"pattern 1 not written", QX_TERM_FXS_MOSK, false, false, 1, QXTL_STATUS_ERROR_UNKNOWN},
        {"pattern 0 not written", QX_TERM_FXS_MOSK, false, false, 2, QXTL_STATUS_ERROR_UNKNOWN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        ArnoBench b(c.term);
        if (c.takeIn) {
            ASSERT_EQ(QxtlSysCaptureTestInBus(), 1);
        }
        if (c.takeOut) {
            ASSERT_EQ(QxtlSysCaptureTestOutBus(), 1);
        }
        if (c.failWrites == 1) FailRegWrites(1);
        Input in = Plain();
        static Input kept;
        kept = in;
        QxtlStatusType s = b.Run(QXTL_ARNO_TID_TRANSMISSION_SELF_TEST, nullptr, &kept);
        if (c.failWrites == 2) {
            // Up to the second measurement's completion, which ends with
            // the write of pattern 0.
            for (int i = 0; i < 2 && s == QXTL_STATUS_RUNNING; ++i) ASSERT_TRUE(b.Next(&s));
            FailRegWrites(1);
        }
        EXPECT_EQ(b.Drain(s), c.status);
        EXPECT_EQ(b.heap_.ledger.testInBusHeld | b.heap_.ledger.testOutBusHeld, 0);
        if (c.takeIn) {
            EXPECT_EQ(QxtlSysReleaseTestInBus(), 1);
        }
        if (c.takeOut) {
            EXPECT_EQ(QxtlSysReleaseTestOutBus(), 1);
        }
        EXPECT_EQ(b.ChangedSettings(), "");
    }
}

// An abort at each event of each termination: relays, buses, test-bus
// pattern and test mode as found (the register's pattern bits back to 0);
// the line state the test set at its end is given back too.
TEST(TransmissionSelfTest, AnAbortAtEachEvent) {
    for (uint32_t term : {QX_TERM_FXS_GENERIC, QX_TERM_FXS_MOSK, QX_TERM_FXS_TO_TL})
        for (unsigned n = 0; n < 4; ++n) {
            SCOPED_TRACE(std::to_string(term) + " at " + std::to_string(n));
            ArnoBench b(term);
            static Input kept;
            kept = Plain();
            QxtlStatusType s = b.Run(QXTL_ARNO_TID_TRANSMISSION_SELF_TEST, nullptr, &kept);
            for (unsigned i = 0; i < n && s == QXTL_STATUS_RUNNING; ++i) ASSERT_TRUE(b.Next(&s));
            ASSERT_EQ(s, QXTL_STATUS_RUNNING);
            EXPECT_EQ(b.Drain(QxtlAbortTest(&b.ctx_)), QXTL_STATUS_ABORTED);
            EXPECT_EQ(b.ChangedSettings(), "");
            EXPECT_EQ(RegisterValue(kTestBusReg) & 0x0038u, 0u);
        }
}

// An abort from a signal handler during a pause: in the Init's (a Mosk
// line found off hook) the buses, the test-bus pattern and the relay come
// back at once and the test stops there, ABORTED; in the pause between the
// measurements the abort's conclude ends it. Nothing more is started.
TEST(TransmissionSelfTest, AnAbortDuringEachPause) {
    for (uint32_t term : {QX_TERM_FXS_MOSK, QX_TERM_FXS_GENERIC}) {
        SCOPED_TRACE(term);
        ArnoBench b(term);
        if (term == QX_TERM_FXS_MOSK) {
            ASSERT_TRUE(devstub::ApplyScenario("model 9 offhook 1\n"));
        }
        QxtlStatusType aborted = QXTL_STATUS_DONE;
        devstub::OnCall("usleep", [&] { aborted = QxtlAbortTest(&b.ctx_); });
        devstub::ClearCalls();
        static Input kept;
        kept = Plain();
        const QxtlStatusType s = b.Drain(b.Run(QXTL_ARNO_TID_TRANSMISSION_SELF_TEST, nullptr, &kept));
        EXPECT_EQ(s, QXTL_STATUS_ABORTED);
        EXPECT_EQ(b.ChangedSettings(), "");
        EXPECT_EQ(RegisterValue(kTestBusReg) & 0x0038u, 0u);
        EXPECT_EQ(b.heap_.ledger.testInBusHeld | b.heap_.ledger.testOutBusHeld, 0);
        if (term == QX_TERM_FXS_MOSK) {
            EXPECT_EQ(aborted, QXTL_STATUS_ABORTED);
            EXPECT_TRUE(StepsStarted().empty());
        } else {
            EXPECT_EQ(aborted, QXTL_STATUS_RUNNING);  // its conclude under way
            EXPECT_EQ(StepsStarted(), std::vector<uint32_t>({QX_TEST_ID_PREPARE,
                                                             QX_TEST_ID_HYBRID_LOSS,
                                                             QX_TEST_ID_CONCLUDE}));
        }
    }
}

// ---- on the simulated board ------------------------------------------------------

// A healthy line circuit passes on each termination: the open loss that of
// what the hybrid sees with the load off (nothing, or a GENERIC line's own
// resistance behind its 10 ohm connections), the load's that of the card's
// load (2019 ohm, on GENERIC in parallel with the line; the Mosk bus's
// 890 ohm behind 72) against the balance (600 ohm): 5.32 dB on 2019 ohm,
// 12.70 dB on 962 ohm, within 0.05 dB (the line circuit's own paths). A
// hybrid balanced for 900 ohm fails: 8.33 dB on 2019 ohm, 29.6 dB on
// 962 ohm, outside the ranges of a 600 ohm setting.
TEST(TransmissionSelfTestOnBoard, HealthyAndMisbalancedLineCircuits) {
    const auto loss = [](double z, double zb) {
        return z <= 0 ? 0.0 : 20.0 * std::log10((z + zb) / std::fabs(z - zb));
    };
    const struct {
        uint32_t term;
        const char *scenario;
        double line, load, zb;  // line 0: none
        bool passed;
    } lines[] = {
        {QX_TERM_FXS_GENERIC, "", 0, 2019, 600, true},
        {QX_TERM_FXS_GENERIC, "model 9 rtr 49980", 50000, 2019, 600, true},
        {QX_TERM_FXS_TO_TL, "", 0, 2019, 600, true},
        {QX_TERM_FXS_TO_TL, "model 9 rtr 980", 0, 2019, 600, true},
        {QX_TERM_FXS_MOSK, "", 0, 962, 600, true},
        {QX_TERM_FXS_MOSK, "model 9 offhook 1", 0, 962, 600, true},
        {QX_TERM_FXS_GENERIC, "model 9 zbal 900", 0, 2019, 900, false},
        {QX_TERM_FXS_MOSK, "model 9 zbal 900", 0, 962, 900, false},
    };
    for (const auto &l : lines) {
        SCOPED_TRACE(std::to_string(l.term) + " " + l.scenario);
        ArnoBench b(l.term, QX_DEV_GANT2_SERIES, devstub::Mode::Autonomous);
        ASSERT_TRUE(devstub::ApplyScenario(std::string(l.scenario) + "\n"));
        const Outcome run = RunOn(b, Plain());
        ASSERT_EQ(run.status, QXTL_STATUS_DONE);
        const double loaded = l.line > 0 ? l.load * l.line / (l.load + l.line) : l.load;
        EXPECT_NEAR(run.r.thlOpen, loss(l.line, l.zb), 0.05);
        EXPECT_NEAR(run.r.thlRload, loss(loaded, l.zb), 0.05);
        EXPECT_EQ(run.r.testPassed, l.passed ? 1 : 0);
        EXPECT_EQ(RegisterValue(kTestBusReg) & 0x0038u, 0u);
    }
}

TEST(TransmissionSelfTestOnBoard, AGenericLineOffHookIsNotTested) {
    ArnoBench b(QX_TERM_FXS_GENERIC, QX_DEV_GANT2_SERIES, devstub::Mode::Autonomous);
    ASSERT_TRUE(devstub::ApplyScenario("model 9 offhook 1\n"));
    const Outcome run = RunOn(b, Plain());
    ASSERT_EQ(run.status, QXTL_STATUS_DONE);
    EXPECT_EQ(run.r.testAbortedDueToOffHook, 1);
    EXPECT_EQ(b.ChangedSettings(), "");
}

}  // namespace
}  // namespace arnotest_tests
