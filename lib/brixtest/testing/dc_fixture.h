// A line of the stand-in device for the DC measurements' tests: the board's
// scales chosen for easy hand arithmetic, the battery registers the drive
// voltages come from, a resistor network that answers the general test
// steps, and the caller's event loop.
#ifndef BRIXTEST_MEASURE_TESTS_DC_FIXTURE_H
#define BRIXTEST_MEASURE_TESTS_DC_FIXTURE_H

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "float_bits.h"
#include "linetest/brixtest.h"

namespace brixtest_tests {

constexpr double kNone = 0.0;  // no resistor: an open

// A resistor network on the line (ohms; kNone for an open), with the
// board's own leakage paths the measurements take out: rTip and rRing of
// the calibration record to ground, 42.23 Mohm tip to ring (21.59 Mohm
// while ring is driven above tip). Constant current offsets (codes) stand
// for the device's offset at zero volts.
struct Network {
    double rtg = kNone, rrg = kNone, rtr = kNone;
    int offsetA = 0, offsetB = 0;
    // Foreign DC sources behind the legs (the legs end on them instead of
    // on ground), volts.
    double vTipSource = 0, vRingSource = 0;
    // A tip-ring resistor behind a diode, which conducts only while ring
    // is driven above tip (a master socket's).
    double rRingAbove = kNone;
};

inline std::vector<uint8_t> Le16(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) {
        out.push_back(static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    return out;
}

// The expected value of a resistance in a table of cases: a number within
// 2 %, open (kNone), or a marker given as Marker(bits), its negated bit
// pattern (all of them 0x00800000 or more, below any resistance expected).
constexpr double Marker(uint32_t bits) { return -static_cast<double>(bits); }

inline void ExpectResistance(float got, double want, const char *what) {
    if (want == kNone) {
        EXPECT_EQ(Bits(got), QXTL_OPEN_CIRCUIT_BITS) << what << " = " << got;
    } else if (want <= Marker(QXTL_HARD_FAULT_BITS)) {
        EXPECT_EQ(Bits(got), static_cast<uint32_t>(-want)) << what << " = " << got;
    } else {
        EXPECT_NEAR(got, want, std::fabs(want) * 0.02) << what;
    }
}

inline int16_t Code(double x) {
    const double r = std::lround(x);
    return static_cast<int16_t>(r > 32767 ? 32767 : r < -32768 ? -32768 : r);
}

class DcBench : public EngineBench {
  public:
    // Battery registers: high battery -48 V (code -7864 at vScaleBat 200),
    // low battery -24 V, no positive battery, HBatAdj and the DC parameter
    // word 0.
    static constexpr int16_t kHighBatteryCode = -7864;
    static constexpr int16_t kLowBatteryCode = -3932;

    DcBench() {
        // Scales: vScaleA = vScaleB = vScaleDiff = 400 V, vScaleBat 200 V,
        // iScaleImt 1 A, rFeedTotal 50 ohm, no series resistance.
        topo_ = Topology();
        topo_.rSA = topo_.rSB = 3240000.0f;
        topo_.rBat = 1620000.0f;
        topo_.rImt = 402.0f;
        topo_.rFeed = 32.0f;
        topo_.rConnect = 0.0f;
        topo_.rInject = 0.0f;
        SetBatteries(kHighBatteryCode, kLowBatteryCode, 0);
        devstub::ClearCalls();
    }

    void SetBatteries(int16_t high, int16_t low, int16_t positive) {
        devstub::LineSettings s = devstub::Settings(kExt);
        s.lineState = QX_LINE_STANDBY;
        // Battery override words 3..6 of the answer: regSnapshot 0..3.
        s.mailboxes[0x29] = {0, static_cast<uint16_t>(high), static_cast<uint16_t>(low),
                             static_cast<uint16_t>(positive)};
        s.mailboxes[0x2D] = {0, 0, 0, 0, 0, 0};
        s.pages[0xB2] = {0};
        s.pages[0x4C] = {0x0101};  // channel mask 1
        devstub::SetSettings(kExt, s);
        before_ = devstub::Settings(kExt);
    }

    // rTip and rRing of the default calibration record built from the
    // topology (sense resistance with 11.44 and 6.45 Mohm taken out).
    double RTip() const { return 1.0 / (1.0 / 3240000.0 - 8.741258741258741e-08); }
    double RRing() const { return 1.0 / (1.0 / 3240000.0 - 1.5503875968992249e-07); }

    // The codes a general step gives on the network for the biases of its
    // argument record.
    std::vector<uint8_t> GenAnswer(const Network &n, const std::vector<uint8_t> &args,
                                   uint32_t status = 0) const {
        const auto i16 = [&](unsigned off) {
            return static_cast<int16_t>(args[off] | (args[off + 1] << 8));
        };
        const auto u32 = [&](unsigned off) {
            return static_cast<uint32_t>(args[off] | (args[off + 1] << 8) | (args[off + 2] << 16) |
                                         (args[off + 3] << 24));
        };
        const double dA = i16(20) * 150.0 / 32768.0, dB = i16(22) * 150.0 / 32768.0;
        const double g = u32(28) == QX_TEST_MEAS_HIGH_GAIN ? 25.0 : 1.0;
        const double rf = 50.0;
        const auto cond = [](double r) { return r == kNone ? 0.0 : 1.0 / r; };
        const double gA = cond(n.rtg) + 1.0 / RTip(), gB = cond(n.rrg) + 1.0 / RRing();
        const double gAB = cond(n.rtr) + (dB > dA ? 1.0 / 21590000.0 : 1.0 / 42230000.0) +
                           (dB > dA ? cond(n.rRingAbove) : 0.0);
        // Node equations of the line ends A and B behind the feed resistances.
        const double a11 = 1.0 / rf + gA + gAB, a12 = -gAB, a22 = 1.0 / rf + gB + gAB;
        const double b1 = dA / rf + n.vTipSource * cond(n.rtg),
                     b2 = dB / rf + n.vRingSource * cond(n.rrg);
        const double det = a11 * a22 - a12 * a12;
        const double vA = (b1 * a22 - a12 * b2) / det, vB = (a11 * b2 - a12 * b1) / det;
        const double iA = (dA - vA) / rf, iB = (dB - vB) / rf;
        std::vector<uint8_t> out =
            Le16({Code(iA * 32768.0 / 0.1 * g) + n.offsetA, 0, Code(vA * 32768.0 / 400.0), 0,
                  Code(iB * 32768.0 / 0.1 * g) + n.offsetB, 0, Code(vB * 32768.0 / 400.0), 0});
        std::vector<uint8_t> res = U32Bytes({QX_TEST_ID_GEN_TEST, status});
        res.insert(res.end(), out.begin(), out.end());
        return res;
    }

    // The caller's loop, with the general steps answered by the network:
    // the stand-in holds their answers back and the loop sends each one as
    // the device would. `steps` answers are held back.
    QxtlStatusType RunOnNetwork(const Network &n, QxtlStatusType status, unsigned steps = 8) {
        devstub::Reply held;
        held.never = true;
        for (unsigned i = 0; i < steps; ++i) devstub::QueueTestAnswer(QX_TEST_ID_GEN_TEST, held);
        std::size_t answered = 0;
        for (int i = 0;
             i < 400 && (status == QXTL_STATUS_RUNNING || status == QXTL_STATUS_RESULTS_AVAILABLE);
             ++i) {
            if (Next(&status)) continue;
            const std::vector<devstub::Call> gen = GenSteps();
            if (gen.size() <= answered) break;
            const std::vector<uint8_t> res = GenAnswer(n, gen[answered].data);
            ++answered;
            status = Send(QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP,
                          static_cast<uint16_t>(gen[answered - 1].args[1]), 0, &res);
        }
        return status;
    }

    static std::vector<devstub::Call> Steps(uint32_t step) {
        std::vector<devstub::Call> out;
        for (const auto &c : devstub::CallsOf("QxTestLine"))
            if (c.args[0] == step) out.push_back(c);
        return out;
    }
    static std::vector<devstub::Call> GenSteps() { return Steps(QX_TEST_ID_GEN_TEST); }

    // Bias codes of a general step's argument record.
    static std::pair<int, int> Biases(const devstub::Call &c) {
        return {static_cast<int16_t>(c.data[20] | (c.data[21] << 8)),
                static_cast<int16_t>(c.data[22] | (c.data[23] << 8))};
    }

    // The line was left as it was found; the line state is left out for
    // the tests that end with the line disconnected as their description
    // says.
    void ExpectLineAsFound(bool withLineState = true) {
        devstub::LineSettings now = devstub::Settings(kExt), was = before_;
        if (!withLineState) now.lineState = before_.lineState;
        for (uint8_t reg : unrestoredPages_) {
            now.pages.erase(reg);
            was.pages.erase(reg);
        }
        EXPECT_EQ(devstub::Describe(was, now), "");
    }
    // The line was left as it was found, but in the line state the test's
    // description says it leaves.
    void ExpectLineLeft(uint32_t lineState) {
        const uint32_t found = before_.lineState;
        before_.lineState = lineState;
        ExpectLineAsFound();
        before_.lineState = found;
    }
    std::vector<uint8_t> unrestoredPages_;  // registers left out of the comparison

    void QueueStep(uint32_t step, uint32_t status,
                   const std::vector<uint8_t> &data = std::vector<uint8_t>(16, 0)) {
        devstub::Reply r;
        r.testStatus = status;
        r.data = data;
        devstub::QueueTestAnswer(step, r);
    }

    // Runs a block as a parent runs it nested, on a test that has started
    // (the placeholder's, so the block is not at top level): its set-up
    // (VariableInit) is called, then its handler with the parent's event in
    // hand (none unless given) and with every event of the line,
    // unfiltered, until it ends.
    template <class Setup>
    QxtlStatusType RunNested(Setup setup,
                             QxtlStatusType (*handler)(BrixTestContext *, TestEventArg *),
                             TestEventArg *inHand = nullptr) {
        StartRunningTest();
        QxtlStatusType st = setup();
        if (st != QXTL_STATUS_RUNNING) return st;
        TestEventArg none{};
        st = handler(&ctx_, inHand != nullptr ? inHand : &none);
        for (int i = 0; i < 100 && st == QXTL_STATUS_RUNNING; ++i) {
            if (!KWrapGetEventBlocking(0, 10000000, &event_, 1, line_.devs)) break;
            arg_ = {&event_, nullptr};
            if (event_.hasResults) {
                QxGetResults(&event_, resultBuf_);
                arg_.pResultData = resultBuf_;
            }
            st = handler(&ctx_, &arg_);
        }
        return st;
    }

    // A step's answer with 16 zero bytes of data, after a thermal fault of
    // the line when thermalBefore.
    void QueueStepAfterFault(uint32_t step, uint32_t status, bool thermalBefore) {
        devstub::Reply r;
        r.testStatus = status;
        r.data = std::vector<uint8_t>(16, 0);
        if (thermalBefore) r.faultBefore = QX_LINE_EVID_THERM_FLT;
        devstub::QueueTestAnswer(step, r);
    }

    // The next event handed to the test's handler alone, without the
    // engine's dispatch and the restore machine that follows an error: what
    // the test itself has done by the time it reports shows.
    QxtlStatusType NextToHandler(QxtlStatusType (*handler)(BrixTestContext *, TestEventArg *)) {
        if (!KWrapGetEventBlocking(0, 10000000, &event_, 1, line_.devs)) return QXTL_STATUS_RUNNING;
        arg_ = {&event_, nullptr};
        if (event_.hasResults) {
            QxGetResults(&event_, resultBuf_);
            arg_.pResultData = resultBuf_;
        }
        return handler(&ctx_, &arg_);
    }

    // Runs the test through the engine until it has sent its first
    // conclude; the status so far.
    QxtlStatusType RunToConclude(QxtlStatusType status) {
        while (status == QXTL_STATUS_RUNNING && Steps(QX_TEST_ID_CONCLUDE).empty())
            if (!Next(&status)) break;
        return status;
    }

    // Aborts the test after `events` events and runs the abort to its end.
    QxtlStatusType AbortAfter(unsigned events, QxtlStatusType status) {
        for (unsigned i = 0; i < events && status == QXTL_STATUS_RUNNING; ++i)
            if (!Next(&status)) break;
        if (status != QXTL_STATUS_RUNNING) return status;
        return Drain(QxtlAbortTest(&ctx_));
    }

    // The device refuses every conclude of the run start() starts with
    // `refusal`: the test sends the conclude once more, then ends with the
    // refusal as its error detail instead of concluding again and again.
    template <class Start>
    void ExpectRefusedConcludeSentTwiceThenReported(
        Start start, uint32_t refusal = QX_TEST_STATUS_INTERNAL_ERROR) {
        for (int i = 0; i < 6; ++i) QueueStep(QX_TEST_ID_CONCLUDE, refusal);
        EXPECT_EQ(Drain(start()), QXTL_STATUS_ERROR_QX_TEST);
        EXPECT_EQ(results_.area.error.errorCode, refusal);
        EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), 2u);
    }

    // The device answers the normal conclude of the run start() starts with
    // `status`, which the test takes as concluded: DONE after that one
    // conclude.
    template <class Start>
    void ExpectConcludeAnswerTaken(Start start, uint32_t status) {
        QueueStep(QX_TEST_ID_CONCLUDE, status);
        EXPECT_EQ(Drain(start()), QXTL_STATUS_DONE) << "conclude answered " << status;
        EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), 1u) << "conclude answered " << status;
    }

    devstub::LineSettings before_;
};

// A run on a fresh bench aborted after each count of events below
// `events`: each ends aborted (or done, where the run needed fewer events)
// and leaves the line as found. start(bench) queues the run's answers and
// starts it.
// withLineState false: a run that ended normally may leave the line state
// its description says it ends in; an aborted one still gives the line
// state found back.
template <class Bench, class Start>
void ExpectEveryAbortLeavesLineAsFound(unsigned events, Start start, bool withLineState = true) {
    for (unsigned k = 0; k < events; ++k) {
        SCOPED_TRACE(k);
        Bench t;
        const QxtlStatusType st = t.AbortAfter(k, start(t));
        EXPECT_TRUE(st == QXTL_STATUS_ABORTED || st == QXTL_STATUS_DONE) << st;
        t.ExpectLineAsFound(withLineState || st == QXTL_STATUS_ABORTED);
    }
}

}  // namespace brixtest_tests

#endif  // BRIXTEST_MEASURE_TESTS_DC_FIXTURE_H
