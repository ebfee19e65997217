// A line of the simulated board on which the Brix library runs its tests
// from QxtlRunTest as a program runs them, for the tests of the library's
// measurements end to end.
#ifndef PLATFORM_DEVCTL_TESTS_BOARD_RUN_H
#define PLATFORM_DEVCTL_TESTS_BOARD_RUN_H

#include "devctl_stub.h"

#include <linetest/brixtest.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace boardrun {

class BoardRun : public ::testing::Test {
  protected:
    static constexpr uint16_t kExt = 3;

    void SetUp() override {
        unsetenv("DEVCTL_SIM_SCENARIO");
        unsetenv("DEVCTL_SIM_STATE");
        Start("");
    }

    // A fresh board with the scenario applied and the line opened.
    void Start(const char *scenario) {
        devstub::Reset(devstub::Mode::Autonomous);
        std::string err;
        ASSERT_TRUE(devstub::ApplyScenario(scenario, &err)) << err;
        ASSERT_TRUE(devstub::Open(kExt, line_));
        before_ = devstub::Settings(kExt);
        std::memset(&ctx_, 0, sizeof ctx_);
        std::memset(&heap_, 0, sizeof heap_);
        std::memset(&results_, 0, sizeof results_);
    }

    // The line's settings are those it had before the test.
    void ExpectLineAsFound() const {
        EXPECT_EQ(devstub::Describe(before_, devstub::Settings(kExt)), "");
    }

    // The line's settings are those it had before the test, but for the
    // line state the test leaves.
    void ExpectLineAsFoundIn(uint32_t lineState) const {
        devstub::LineSettings after = devstub::Settings(kExt);
        EXPECT_EQ(after.lineState, lineState);
        after.lineState = before_.lineState;
        EXPECT_EQ(devstub::Describe(before_, after), "");
    }

    // The board's installed default topology, as a program hands it to the
    // library.
    static BrixTopology Topology() {
        BrixTopology t{};
        std::ifstream in(BRIXCLI_DEFAULT_TOPOLOGY, std::ios::binary);
        in.read(reinterpret_cast<char *>(&t), sizeof t);
        EXPECT_EQ(in.gcount(), std::streamsize(sizeof t)) << BRIXCLI_DEFAULT_TOPOLOGY;
        return t;
    }

    // One wait of the caller's event loop; false on a time-out.
    bool Feed(QxtlStatusType *status) {
        QxEvent ev{};
        uint8_t res[QX_MAX_RESULT_BYTES];
        if (!KWrapGetEventBlocking(0, 1500000, &ev, 1, line_.devs)) {
            return false;
        }
        TestEventArg arg{&ev, nullptr};
        if (ev.hasResults) {
            EXPECT_EQ(QxGetResults(&ev, res), 0u);
            arg.pResultData = res;
        }
        *status = QxtlEventHandler(&ctx_, &arg);
        return true;
    }

    // Runs a test to its end; abortAfter events (if given) into it, aborts.
    QxtlStatusType Run(uint32_t testId, void *inputs, int abortAfter, int *events) {
        topo_ = Topology();
        QxtlStatusType st = QxtlRunTest(&line_.line, testId, 0x0100, &topo_, inputs, cal_,
                                        &results_, &heap_, &ctx_);
        *events = 0;
        while (st == QXTL_STATUS_RUNNING || st == QXTL_STATUS_RESULTS_AVAILABLE) {
            if (*events == abortAfter) {
                st = QxtlAbortTest(&ctx_);
                abortAfter = -1;
                continue;
            }
            if (!Feed(&st)) {
                ADD_FAILURE() << "timed out waiting for an event";
                return st;
            }
            ++*events;
        }
        return st;
    }

    const QxtlRdLoopAndBatCondResultsType &LoopResults() const {
        return *reinterpret_cast<const QxtlRdLoopAndBatCondResultsType *>(results_.area.bytes);
    }

    // The results as the test's results record.
    template <typename T>
    T Results() const {
        T r;
        std::memcpy(&r, results_.area.bytes, sizeof r);
        return r;
    }

    BrixCalCoeffs *cal_ = nullptr;  // the calibration record a run lends
    devstub::OpenedLine line_;
    devstub::LineSettings before_;
    BrixTopology topo_{};
    BrixTestContext ctx_;
    BrixTestHeap heap_;
    BrixTestResults results_;
};

}  // namespace boardrun

#endif
