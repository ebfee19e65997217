// What the self tests' tests share: a bench that runs one self test on a
// termination, made-up device records, and the device settings a test made
// in order, read back from the call log.
#ifndef ARNOTEST_TESTS_SELF_TEST_BENCH_H
#define ARNOTEST_TESTS_SELF_TEST_BENCH_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arno_bench.h"

namespace arnotest_tests {

// A loop-condition record: the eight i16 codes (c2 the metallic current,
// c4 and c5 the batteries, c6 the third supply, c7 the metering level) and
// two words of 0.
inline std::vector<uint8_t> LoopCondRecord(int16_t imt, int16_t bat1 = -7928,
                                           int16_t bat2 = -15855, int16_t bat3 = 0,
                                           int16_t meter = 0) {
    const int16_t codes[8] = {0, 0, imt, 0, bat1, bat2, bat3, meter};
    std::vector<uint8_t> out;
    for (int16_t c : codes) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(c) >> 8));
    }
    out.resize(24, 0);
    return out;
}

inline void QueueLoopCond(const std::vector<uint8_t> &record) {
    devstub::Reply r;
    r.data = record;
    devstub::QueueLoopCondAnswer(r);
}

// A step's answer whose word 2 holds lo in its low half (and the hook byte
// of the hook-status step, when lo is 0 or 1).
inline void QueueStepWord(uint32_t step, uint32_t word2) {
    devstub::Reply r;
    r.data = devstub::U32Bytes({word2, 0});
    devstub::QueueTestAnswer(step, r);
}

// The first scalar argument of each call of fn, in order.
inline std::vector<uint32_t> FirstArgsOf(const std::string &fn) {
    std::vector<uint32_t> out;
    for (const auto &c : devstub::CallsOf(fn)) out.push_back(c.args.at(0));
    return out;
}
inline std::vector<uint32_t> RelayStates() { return FirstArgsOf("QxSetRelayState"); }
inline std::vector<uint32_t> LineStates() { return FirstArgsOf("QxSetLineState"); }
inline std::vector<uint32_t> HookReads() { return FirstArgsOf("QxGetLineStatus"); }

// The test-bus relay patterns written into board register 0x18.
inline std::vector<int> PatternsWritten() {
    static const uint16_t kPatterns[8] = {0x3800, 0x3820, 0x3810, 0x3830,
                                          0x3808, 0x3828, 0x3818, 0x3838};
    std::vector<int> out;
    for (const RegWrite &w : RegWrites()) {
        if (w.reg != 0x18 || w.mask != 0x3838) continue;
        int p = -1;
        for (int i = 0; i < 8; ++i)
            if (kPatterns[i] == w.value) p = i;
        out.push_back(p);
    }
    return out;
}

// A bench for one self test: its ID, its input record (if any) in the
// bench's input area, and the caller's loop.
class SelfTestBench : public ArnoBench {
  public:
    SelfTestBench(uint32_t testId, uint32_t term, devstub::Mode mode = devstub::Mode::Scripted)
        : ArnoBench(term, QX_DEV_GANT2_SERIES, mode), testId_(testId) {}

    template <class T>
    T &Input() {
        static_assert(sizeof(T) <= sizeof input_, "input record too large");
        return *reinterpret_cast<T *>(input_);
    }
    template <class T>
    const T &R() const {
        return *reinterpret_cast<const T *>(results_.area.bytes);
    }

    QxtlStatusType Start(ArnoCalCoeffs *cal = nullptr) { return Run(testId_, cal); }
    // Runs the test to its end.
    QxtlStatusType RunAll(ArnoCalCoeffs *cal = nullptr) {
        const QxtlStatusType s = Start(cal);
        return s == QXTL_STATUS_RUNNING ? Drain() : s;
    }
    // Starts the test, hands it n events, aborts it and feeds the abort.
    QxtlStatusType AbortAfter(int n) {
        QxtlStatusType s = Start();
        for (int i = 0; i < n && s == QXTL_STATUS_RUNNING; ++i)
            if (!Next(&s)) break;
        EXPECT_EQ(s, QXTL_STATUS_RUNNING) << "the test ended before event " << n;
        return Drain(QxtlAbortTest(&ctx_));
    }
    // Aborts the test as a signal does in one of its pauses: the abort runs,
    // and is fed its events, as the nth call of fn (the first device call
    // after the pause) begins. What the line differs in from what was found
    // at that moment, and the abort's status in *aborted; the test then
    // goes on to its end as an aborted test.
    std::string AbortInPause(const std::string &fn, unsigned nth, QxtlStatusType *aborted) {
        std::string atAbort = "not aborted";
        *aborted = QXTL_STATUS_RUNNING;
        devstub::OnCall(
            fn,
            [this, &atAbort, aborted] {
                *aborted = Drain(QxtlAbortTest(&ctx_));
                atAbort = ChangedSettings();
            },
            nth);
        Drain(Start());
        return atAbort;
    }
    // Applies a scenario for the bench's line (autonomous mode).
    void Scenario(const std::string &text) {
        std::string err;
        ASSERT_TRUE(devstub::ApplyScenario(text, &err)) << err;
        found_ = devstub::Settings(kExt);
    }

  private:
    uint32_t testId_;
};

inline const char *TermName(uint32_t term) {
    switch (term) {
        case QX_TERM_FXS_GENERIC:
            return "GENERIC";
        case QX_TERM_FXS_MOSK:
            return "Mosk";
        case QX_TERM_FXS_RR:
            return "RR";
        case QX_TERM_FXS_TO_TL:
            return "TO_TL";
        default:
            return "other";
    }
}

}  // namespace arnotest_tests

#endif
