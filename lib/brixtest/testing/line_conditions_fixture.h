// A line whose device holds known battery, DC-feed and metering registers
// and an event mask that the tests must change, for the tests of the
// loop and battery conditions test, the reference voltage test and the
// nested blocks. The expected values are worked out by hand from the
// registers below.
#ifndef BRIXTEST_TESTS_LINE_CONDITIONS_FIXTURE_H
#define BRIXTEST_TESTS_LINE_CONDITIONS_FIXTURE_H

#include <cstdio>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "float_bits.h"

namespace brixtest_tests {

inline std::vector<uint8_t> MaskBytes(const std::vector<uint16_t> &words) {
    std::vector<uint8_t> b;
    for (uint16_t w : words) {
        b.push_back(static_cast<uint8_t>(w));
        b.push_back(static_cast<uint8_t>(w >> 8));
    }
    return b;
}

// One device request as "Name(args) data words", the scalar arguments and
// the words of the record passed in hex.
inline std::string Describe(const devstub::Call &c) {
    std::string s = c.fn + "(";
    char buf[16];
    for (std::size_t i = 0; i < c.args.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%s%x", i ? ", " : "", static_cast<unsigned>(c.args[i]));
        s += buf;
    }
    s += ")";
    for (std::size_t i = 0; i + 1 < c.data.size(); i += 2) {
        std::snprintf(buf, sizeof buf, " %04x",
                      static_cast<unsigned>(c.data[i] | (c.data[i + 1] << 8)));
        s += buf;
    }
    return s;
}

// The requests sent to the device since the log was last cleared, leaving
// out the line and device queries the engine makes for every event and the
// caller's own event calls.
inline std::vector<std::string> Requests() {
    std::vector<std::string> out;
    for (const auto &c : devstub::Calls())
        if (!IsPerEventQuery(c.fn) && c.fn.rfind("KWrap", 0) != 0) out.push_back(Describe(c));
    return out;
}

// The writes of the line's event mask (LineConditionsTest's start mask):
// the events the tests need let through, and the mask found put back.
const std::string kEnableMask = "QxSetOption(a) 0000 0000 8000 0000 0000 0001 0000 0000";
const std::string kRestoreMask = "QxSetOption(a) 0004 00c3 8006 000d 0100 0001 0000 0000";

class LineConditionsBench : public EngineBench {
  public:
    // The line sits on channel 3, so that the channel shows in the mailbox
    // command words.
    static constexpr uint8_t kChannel = 3;

    // Event mask found on the line: it holds back events the tests need
    // (thermal faults, low-level answers, test completions, timers) and
    // others that they leave alone (0x8000 of the response word, 0x1 of
    // the FXO word).
    static std::vector<uint16_t> StartMask() {
        return {0x0004, 0x00C3, 0x8006, 0x000D, 0x0100, 0x0001, 0, 0};
    }
    static std::vector<uint16_t> EnabledMask() { return {0, 0, 0x8000, 0, 0, 0x0001, 0, 0}; }

    // Register snapshot that ReadBatt builds from the registers below.
    static std::vector<uint16_t> Snapshot() {
        return {0x0001, 0xD99A, 0x1234, 0x00FF, 30000,  6000,
                0xFF38, 20000,  0x0BAD, 40000,  0xFEB8, 0};
    }
    // SavedPelkCalcCRC of that snapshot: 0x00FFFFFF plus the words, which
    // never reach bit 27.
    static constexpr uint32_t kSnapshotSum = 0x01046D6A;
    // vRing of that snapshot with vScaleBat 200: A = 10158 x 200 / 32768 =
    // 61.99951171875, P = A - 6000 x 150 / 65536 = 48.2666015625, Q = 30000 x
    // 150 / 65536 = 68.66455078125, S = 40000 x 0.07 / 65536 - Q / 25000 =
    // 0.03997802734375, T = Q + 20000 x 3000 x S / 65536 = 105.26552581787,
    // M = P; vRing = -P - (3000 + 200) x 150 / 65536 = -55.5908203125.
    static constexpr float kVRing = -55.5908203125f;

    LineConditionsBench() {
        devstub::Reset(devstub::Mode::Scripted);
        devstub::SetBoard({{kExt, QX_TERM_FXS_GENERIC, kChannel, 0, QX_DEV_BRIX_SERIES},
                           {kOtherExt, QX_TERM_FXS_GENERIC, 1, 0, QX_DEV_BRIX_SERIES}});
        EXPECT_TRUE(devstub::Open(kExt, line_));
        EXPECT_TRUE(devstub::Open(kOtherExt, other_));

        // Scales: vScaleA 400, vScaleB 300, vScaleDiff 350, vScaleBat 200,
        // iScaleImt 1.
        topo_ = Topology();
        topo_.rSA = 3240000.0f;
        topo_.rSB = 2430000.0f;
        topo_.rBat = 1620000.0f;
        topo_.rImt = 402.0f;
        topo_.cMeter = 1e-9f;

        devstub::LineSettings s = devstub::Settings(kExt);
        s.lineState = QX_LINE_ACTIVE;
        s.options[QX_OPTION_ID_EVENT_MASK] = MaskBytes(StartMask());
        const std::vector<uint16_t> snap = Snapshot();
        s.mailboxes[0x29] = {snap[0], snap[1], snap[2], snap[3]};  // battery override
        s.mailboxes[0x2D] = {snap[4], snap[5], snap[6],
                             snap[7], snap[8], snap[9]};  // DC parameters
        s.pages[0xB2] = {snap[10]};                       // HBatAdj
        // Metering parameters: byte 21 of the answer (low byte of data word
        // 7) is the frequency code.
        s.mailboxes[0x37] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x0002};
        devstub::SetSettings(kExt, s);
        before_ = devstub::Settings(kExt);
        devstub::ClearCalls();
    }

    // Starts the test under test (testId_, with inputRecord_ as its input record).
    QxtlStatusType Start() {
        return QxtlRunTest(&line_.line, testId_, kHandle, &topo_, inputRecord_, nullptr, &results_,
                           &heap_, &ctx_);
    }

    // Hands over n events, each of which must leave the test running.
    void Events(int n) {
        for (int i = 0; i < n; ++i) {
            QxtlStatusType s = QXTL_STATUS_ERROR_UNKNOWN;
            ASSERT_TRUE(Next(&s));
            ASSERT_EQ(s, QXTL_STATUS_RUNNING) << "event " << i;
        }
    }

    // The settings are those the line had before the test.
    void ExpectLineAsFound() { EXPECT_EQ(devstub::Describe(before_, devstub::Settings(kExt)), ""); }

    // Hands over the answers still on their way after the test's end: each
    // repeats the final status.
    void ExpectEndRepeated(QxtlStatusType end) {
        QxtlStatusType s = QXTL_STATUS_RUNNING;
        while (Next(&s)) EXPECT_EQ(s, end);
    }

    void QueueThermalFault(uint32_t delayMs = 0) {
        devstub::QueueEvent(kExt, QX_EVCAT_FAULT, QX_LINE_EVID_THERM_FLT, 1, {}, delayMs);
    }

    devstub::LineSettings before_;
    uint32_t testId_ = QXTL_TID_END;
    void *inputRecord_ = nullptr;
};

using LineConditionsTest = BenchTest<LineConditionsBench>;

// The nth call of fn fails after eventsBefore answers (-1: in the Init), on
// a fresh bench of the test: the test ends with status 6 and the device's
// status, after one call (and the write that puts the mask back when the
// failing call was the one that changed it), with the line as it was found.
template <class Bench>
void ExpectFailureEndsTest(const char *fn, unsigned nth, int eventsBefore) {
    Bench t;
    devstub::FailCall(fn, QX_STATUS_MAILBOX_BUSY, nth);
    QxtlStatusType end = t.Start();
    if (eventsBefore >= 0) {
        ASSERT_EQ(end, QXTL_STATUS_RUNNING);
        t.Events(eventsBefore);
        ASSERT_TRUE(t.Next(&end));
    }
    EXPECT_EQ(end, QXTL_STATUS_ERROR_QX_GENERAL);
    EXPECT_EQ(t.results_.area.error.errorCode, static_cast<uint32_t>(QX_STATUS_MAILBOX_BUSY));
    EXPECT_EQ(t.heap_.lastStatus, QXTL_STATUS_ERROR_QX_GENERAL);
    EXPECT_EQ(devstub::CallsOf(fn).size(), nth + (std::string(fn) == "QxSetOption" ? 1u : 0u));
    t.ExpectEndRepeated(end);
    t.ExpectLineAsFound();
}

// On a fresh bench of the test, aborts it after `events` answers (all of
// them when events is totalEvents, the test then being done): QxtlAbortTest
// returns status, the abort sends nothing but the write that puts the mask
// back, and the line is as it was found.
template <class Bench>
void ExpectAbortRestores(int events, int totalEvents, QxtlStatusType status, bool restoresMask) {
    Bench t;
    ASSERT_EQ(t.Start(), QXTL_STATUS_RUNNING);
    t.Events(events < totalEvents ? events : totalEvents - 1);
    if (events == totalEvents) {
        QxtlStatusType s;
        ASSERT_TRUE(t.Next(&s));
        ASSERT_EQ(s, QXTL_STATUS_DONE);
    }
    devstub::ClearCalls();
    EXPECT_EQ(QxtlAbortTest(&t.ctx_), status);
    EXPECT_EQ(Requests(),
              restoresMask ? std::vector<std::string>{kRestoreMask} : std::vector<std::string>{});
    t.ExpectEndRepeated(status);
    t.ExpectLineAsFound();
}

// On a fresh bench of the test, after `eventsBefore` answers, 21 thermal
// faults of the line: the 21st aborts the test, which puts the line back.
template <class Bench>
void ExpectTwentyFirstThermalFaultAborts(int eventsBefore) {
    Bench t;
    ASSERT_EQ(t.Start(), QXTL_STATUS_RUNNING);
    t.Events(eventsBefore);
    for (int i = 0; i < 21; ++i) t.QueueThermalFault();
    t.Events(20);
    QxtlStatusType s;
    ASSERT_TRUE(t.Next(&s));
    EXPECT_EQ(s, QXTL_STATUS_ABORTED);
    t.ExpectEndRepeated(s);
    t.ExpectLineAsFound();
}

}  // namespace brixtest_tests

#endif
