// A line of the stand-in device's Arno-family card with the caller-owned
// records of one Arno test and the caller's event loop, for the Arno
// library's tests: ArnoBench. A bench is built fresh for each test and for
// each case of a table; only one bench lives at a time, as the stand-in is
// one per process. Its destructor checks that the library kept to the
// device API's rules and gave every bus it took back.
#ifndef ARNOTEST_TESTING_ARNO_BENCH_H
#define ARNOTEST_TESTING_ARNO_BENCH_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devctl_stub.h"
#include "linetest/arnotest.h"
#include "reg_write_recorder.h"
#include "stub_calls.h"

namespace arnotest_tests {

using devstub::CallNames;
using devstub::U32Bytes;

inline uint32_t FloatBits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// The steps started through QxTestLine, in order.
inline std::vector<uint32_t> StepsStarted() {
    std::vector<uint32_t> steps;
    for (const auto &c : devstub::CallsOf("QxTestLine")) steps.push_back(c.args.at(0));
    return steps;
}

// A step completion's data whose word 2 holds two i16 codes, the low half
// first (the step's two readings).
inline devstub::Reply WordTwoCodes(int16_t low, int16_t high) {
    devstub::Reply r;
    r.data = std::vector<uint8_t>(8, 0);
    std::memcpy(r.data->data(), &low, 2);
    std::memcpy(r.data->data() + 2, &high, 2);
    return r;
}

// Loop conditions (24 bytes) whose word 2 holds the two battery codes, in
// the device's order.
inline devstub::Reply LoopCondBatteries(int16_t first, int16_t second) {
    devstub::Reply r;
    r.data = std::vector<uint8_t>(24, 0);
    std::memcpy(r.data->data() + 8, &first, 2);
    std::memcpy(r.data->data() + 10, &second, 2);
    return r;
}

// The loop-condition record of an Arno line with the low and the high
// battery's codes (word 2), the rest 0.
inline std::vector<uint8_t> LoopWords(int16_t vbl, int16_t vbh) {
    return U32Bytes({0, 0, uint32_t(uint16_t(vbl)) | uint32_t(uint16_t(vbh)) << 16, 0, 0, 0});
}

// A scripted answer with its data after the step and status words.
inline devstub::Reply WithData(std::vector<uint8_t> data) {
    devstub::Reply r;
    r.data = std::move(data);
    return r;
}

// A result word of two i16 codes, lo in the low half.
inline uint32_t Word(int lo, int hi) {
    return uint32_t(uint16_t(int16_t(lo))) | uint32_t(uint16_t(int16_t(hi))) << 16;
}

class ArnoBench {
  public:
    static constexpr uint16_t kExt = 9;        // the test's line, on the Arno-family card
    static constexpr uint16_t kOtherExt = 10;  // another line of the same device
    static constexpr uint16_t kHandle = 0xB3C1;

    // mode Autonomous: the board answers each step from its line model;
    // otherTerm: the other line's termination.
    explicit ArnoBench(uint32_t termType = QX_TERM_FXS_GENERIC,
                       uint16_t deviceType = QX_DEV_GANT2_SERIES,
                       devstub::Mode mode = devstub::Mode::Scripted,
                       uint32_t otherTerm = QX_TERM_FXS_GENERIC) {
        devstub::Reset(mode);
        std::vector<devstub::LineConfig> board = devstub::Board();
        for (auto &l : board)
            if (l.extension == kExt || l.extension == kOtherExt) {
                l.deviceType = deviceType;
                l.termType = l.extension == kExt ? termType : otherTerm;
            }
        devstub::SetBoard(board);
        ResetRegWrites();
        sharedRingingGeneratorDisconnectRelayFree = 1;
        EXPECT_TRUE(devstub::Open(kExt, line_));
        EXPECT_TRUE(devstub::Open(kOtherExt, other_));
        found_ = devstub::Settings(kExt);
    }

    virtual ~ArnoBench() {
        EXPECT_TRUE(devstub::Violations().empty()) << devstub::Violations()[0];
        // The buses are the process's: what a case leaves taken, the next
        // case would find taken.
        EXPECT_EQ(QxtlSysReleaseTestInBus(), 0) << "test-in bus left taken";
        EXPECT_EQ(QxtlSysReleaseTestOutBus(), 0) << "test-out bus left taken";
        EXPECT_EQ(sharedRingingGeneratorDisconnectRelayFree, 1) << "ringing bus left taken";
    }

    ArnoBench(const ArnoBench &) = delete;
    ArnoBench &operator=(const ArnoBench &) = delete;

    // The Arno program's built-in topology.
    static ArnoTopology Topology() {
        return {{5022.8125f, 3010.0f, 75000.0f, 6040.0f, 150000.0f, 200000.0f, 200000.0f, 1.5e-08f,
                 1.5e-08f}};
    }

    static ArnoCalCoeffs Calibrated() {
        ArnoCalCoeffs c{};
        c.calibrated = 1;
        c.K1 = c.K4 = 1.0f;
        return c;
    }

    QxtlStatusType Run(uint32_t testId, ArnoCalCoeffs *cal = nullptr, void *inputs = nullptr) {
        return QxtlRunTest(&line_.line, testId, kHandle, &topo_, inputs ? inputs : input_, cal,
                           &results_, &heap_, &ctx_);
    }

    // Takes the next event of the line's device and hands it to the engine;
    // false when none comes.
    bool Next(QxtlStatusType *status) {
        if (!KWrapGetEventBlocking(0, 10000000, &event_, 1, line_.devs)) return false;
        arg_.pEvent = &event_;
        arg_.pResultData = nullptr;
        if (event_.hasResults) {
            QxGetResults(&event_, resultBuf_);
            arg_.pResultData = resultBuf_;
        }
        *status = QxtlEventHandler(&ctx_, &arg_);
        return true;
    }

    // The caller's loop: events until the status is final or none comes.
    QxtlStatusType Drain(QxtlStatusType status = QXTL_STATUS_RUNNING) {
        for (int i = 0;
             i < 100 && (status == QXTL_STATUS_RUNNING || status == QXTL_STATUS_RESULTS_AVAILABLE);
             ++i)
            if (!Next(&status)) break;
        return status;
    }

    // Hands a made-up event of the test's line (of another channel with
    // otherLine), with result data or none.
    QxtlStatusType Send(uint32_t category, uint16_t eventId, uint16_t handle,
                        const std::vector<uint8_t> *results = nullptr, bool otherLine = false,
                        uint16_t eventData = 0) {
        QxLineInfo li{};
        li.pLineCtx = &line_.line;
        QxGetLineInfo(&li);
        QxDeviceInfo di{};
        di.pLineCtx = &line_.line;
        QxGetDeviceInfo(&di);
        QxEvent ev{};
        ev.channelId = static_cast<uint8_t>(otherLine ? li.channelId + 1 : li.channelId);
        ev.deviceId = di.deviceId;
        ev.eventCategory = category;
        ev.eventId = eventId;
        ev.parmHandle = handle;
        ev.eventData = eventData;
        ev.hasResults = results != nullptr;
        std::vector<uint8_t> data = results ? *results : std::vector<uint8_t>{};
        data.resize(QX_MAX_RESULT_BYTES);
        TestEventArg arg{&ev, results ? data.data() : nullptr};
        return QxtlEventHandler(&ctx_, &arg);
    }

    // A step's completion on the test's line with the bench's handle.
    QxtlStatusType Complete(uint32_t step, uint32_t testStatus = QX_TEST_STATUS_SUCCESS) {
        const std::vector<uint8_t> r = U32Bytes({step, testStatus});
        return Send(QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, kHandle, &r);
    }

    // The line's settings differ from those found when the bench was built.
    std::string ChangedSettings() const {
        return devstub::Describe(found_, devstub::Settings(kExt));
    }

    devstub::OpenedLine line_, other_;
    devstub::LineSettings found_;
    ArnoTopology topo_ = Topology();
    ArnoTestResults results_{};
    ArnoTestHeap heap_{};
    ArnoTestContext ctx_{};
    uint8_t input_[64] = {};
    QxEvent event_{};
    TestEventArg arg_{};
    uint8_t resultBuf_[QX_MAX_RESULT_BYTES] = {};
};

// A bench on the autonomous board, its line set up by the scenario words
// of its line model (none: a line without elements).
struct ArnoBoardBench : ArnoBench {
    ArnoBoardBench(uint32_t term, const std::string &line)
        : ArnoBench(term, QX_DEV_GANT2_SERIES, devstub::Mode::Autonomous) {
        std::string err;
        if (!line.empty()) {
            EXPECT_TRUE(devstub::ApplyScenario("model 9 " + line + "\n", &err)) << err;
        }
        found_ = devstub::Settings(kExt);
    }
};

// A test run on a fresh bench of make() (started by start(bench)) and
// aborted after its first event, then after two, and so on until a run
// ends by itself (DONE): after each abort the line is back as found and
// the device concluded.
template <class MakeBench, class Start>
void AbortAtEachEvent(MakeBench make, Start start) {
    for (int events = 0;; ++events) {
        SCOPED_TRACE(testing::Message() << "abort after " << events << " events");
        auto b = make();
        QxtlStatusType s = start(b);
        for (int i = 0; i < events && s == QXTL_STATUS_RUNNING; ++i) ASSERT_TRUE(b.Next(&s));
        if (s != QXTL_STATUS_RUNNING) {
            EXPECT_EQ(s, QXTL_STATUS_DONE);
            return;
        }
        EXPECT_EQ(b.Drain(QxtlAbortTest(&b.ctx_)), QXTL_STATUS_ABORTED);
        EXPECT_EQ(b.ChangedSettings(), "");
        EXPECT_FALSE(devstub::Settings(ArnoBench::kExt).testPrepared);
    }
}

// The gtest fixture on a bench.
template <class Bench>
class BenchTest : public ::testing::Test, public Bench {
  public:
    using Bench::Run;  // not gtest's own Run
};

using ArnoTest = BenchTest<ArnoBench>;

}  // namespace arnotest_tests

#endif
