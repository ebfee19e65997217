// A line of the stand-in device, the caller-owned records of one test and
// the caller's event loop, for the library's tests: EngineBench. A bench is
// built fresh for each test (BenchTest<Bench> is the gtest fixture on one)
// and for each case of a table, as a parameterised test or as a bench of
// its own per case; only one bench lives at a time, as the stand-in is one
// per process.
#ifndef BRIXTEST_TESTS_ENGINE_FIXTURE_H
#define BRIXTEST_TESTS_ENGINE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devctl_stub.h"
#include "stub_calls.h"
#include "engine_internal.h"
#include "linetest/brixtest.h"

namespace brixtest_tests {

using devstub::CallNames;
using devstub::IsPerEventQuery;
using devstub::U32Bytes;

// Result data of a test step's completion: the step and its status.
inline std::vector<uint8_t> StepResult(uint32_t step, uint32_t status) {
    return U32Bytes({step, status});
}

inline std::vector<uint16_t> Words(const devstub::Call &call) {
    std::vector<uint16_t> w(call.data.size() / 2);
    std::memcpy(w.data(), call.data.data(), w.size() * 2);
    return w;
}

class EngineBench {
  public:
    static constexpr uint16_t kExt = 1;       // the test's line
    static constexpr uint16_t kOtherExt = 2;  // another line of the same device
    static constexpr uint16_t kHandle = 0x1234;

    EngineBench() {
        devstub::Reset(devstub::Mode::Scripted);
        EXPECT_TRUE(devstub::Open(kExt, line_));
        EXPECT_TRUE(devstub::Open(kOtherExt, other_));
        topo_ = Topology();
    }

    // The library kept to the device API's rules throughout.
    virtual ~EngineBench() {
        EXPECT_TRUE(devstub::Violations().empty()) << devstub::Violations()[0];
    }

    EngineBench(const EngineBench &) = delete;
    EngineBench &operator=(const EngineBench &) = delete;

    static BrixTopology Topology() {
        BrixTopology t{};
        t.rImt = 49.9f;
        t.rBat = 1500000.0f;
        t.rSA = 4000000.0f;
        t.rSB = 3000000.0f;
        t.cTip = 2.2e-8f;
        t.cRing = 2.7e-8f;
        t.rFeed = 52.5f;
        t.versionID = BRIX_TOPOLOGY_VERSION;
        t.rConnect = 12.25f;
        t.cSplitter = 1.5e-8f;
        return t;
    }

    static BrixCalCoeffs Calibrated(uint8_t version = 2) {
        BrixCalCoeffs c{};
        c.calFactorsVersion = version;
        c.calibrated = 1;
        c.gALin = c.gBLin = c.gIA = c.gIB = c.gVTip = c.gVRing = c.gImt = 1.0f;
        return c;
    }

    QxtlStatusType Run(uint32_t testId, BrixCalCoeffs *cal = nullptr,
                       void *inputs = nullptr) {
        return QxtlRunTest(&line_.line, testId, kHandle, &topo_, inputs ? inputs : input_, cal,
                           &results_, &heap_, &ctx_);
    }

    // A test that has started and waits for events: the placeholder row,
    // with its refusal taken back. Its Handler answers 11 to any event that
    // reaches it, which shows what the dispatch lets through; testId may
    // name another test for the test-specific rules.
    void StartRunningTest(uint32_t testId = QXTL_TID_TOVO_TEST) {
        ASSERT_EQ(Run(QXTL_TID_TOVO_TEST), QXTL_STATUS_TEST_NOT_SUPPORTED);
        heap_.errorLatch = 0;
        heap_.lastStatus = QXTL_STATUS_RUNNING;
        ctx_.testId = testId;
        devstub::ClearCalls();
    }

    // Takes the next event of the line's device and hands it to the engine;
    // false when none comes. A bench that plays the line circuit's part
    // first answers, in React, the requests made since the last event.
    bool Next(QxtlStatusType *status) {
        React();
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
             i < 200 && (status == QXTL_STATUS_RUNNING || status == QXTL_STATUS_RESULTS_AVAILABLE);
             ++i)
            if (!Next(&status)) break;
        return status;
    }

    // What the line circuit does of itself on the requests the test made
    // (events no request asks for: hook changes, digits); nothing here.
    virtual void React() {}

    // Hands a made-up event of the test's line (or of another channel).
    QxtlStatusType Send(uint32_t category, uint16_t eventId, uint16_t handle,
                        uint16_t eventData = 0, const std::vector<uint8_t> *results = nullptr,
                        bool otherLine = false) {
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

    devstub::OpenedLine line_, other_;
    BrixTopology topo_{};
    BrixTestResults results_{};
    BrixTestHeap heap_{};
    BrixTestContext ctx_{};
    uint8_t input_[64] = {};
    QxEvent event_{};
    TestEventArg arg_{};
    uint8_t resultBuf_[QX_MAX_RESULT_BYTES] = {};
};

// The gtest fixture on a bench.
template <class Bench>
class BenchTest : public ::testing::Test, public Bench {
  public:
    using Bench::Run;  // not gtest's own Run
};

using EngineTest = BenchTest<EngineBench>;

// The fixture of a table of cases run as a parameterised test: each case
// runs on a bench of its own.
template <class Fixture, class Case>
class CaseTest : public Fixture, public ::testing::WithParamInterface<Case> {};

}  // namespace brixtest_tests

#endif
