// The device-API stand-in as the test libraries and programs use it:
// opening, answers with their handles and results, the results rule, the
// virtual clock, scripted answers and injected faults.
#include "devctl_stub.h"

#include <gtest/gtest.h>

#include <chrono>
#include <unistd.h>
#include <cstring>
#include <functional>

namespace {

class StubTest : public ::testing::Test {
  protected:
    void SetUp() override {
        devstub::Reset(devstub::Mode::Scripted);
        ASSERT_TRUE(devstub::Open(1, l_));
    }

    // Waits for the next event; fetches its results when it has any.
    bool Wait(QxEvent &ev, std::vector<uint8_t> &res, uint32_t timeoutUs = 5000000) {
        // Emptied first, so that a time-out or an event without results leaves an empty vector and
        // not the bytes of an earlier call.
        res.clear();
        if (!KWrapGetEventBlocking(0, timeoutUs, &ev, 1, l_.devs)) {
            return false;
        }
        // Fetching here also keeps the results rule for the caller: a test that uses Wait can wait
        // again at once without adding a violation.
        if (ev.hasResults) {
            uint8_t buf[QX_MAX_RESULT_BYTES + 8];
            // The fill serves two purposes: it shows where the results end, and it shows a write
            // into the spare bytes behind the result area.
            std::memset(buf, 0xEE, sizeof buf);
            EXPECT_EQ(QxGetResults(&ev, buf), QX_STATUS_SUCCESS);
            // The call does not report a length, so it is found by walking back over the fill: 12
            // 34 AB CD followed by fill gives n = 4. Result data used with this helper must
            // therefore not end in 0xEE, or the vector comes out short.
            size_t n = QX_MAX_RESULT_BYTES;
            while (n > 0 && buf[n - 1] == 0xEE) {
                --n;
            }
            res.assign(buf, buf + n);
            EXPECT_EQ(buf[QX_MAX_RESULT_BYTES], 0xEE) << "wrote past the result area";
        }
        return true;
    }

    devstub::OpenedLine l_;
};

// Uses plain TEST because it needs a board of its own; the fixture would already have opened
// extension 1. SetBoard comes after Reset and before any line is looked up or opened.
TEST(StubBoard, OpensTheLinesOfTheBoardAndRefusesUnknownExtensions) {
    devstub::Reset(devstub::Mode::Scripted);
    // Each entry gives extension, terminal type, channel, device ID and device type, as the checks
    // below read them back. Both lines share device 7 but differ in type and channel, so a mix-up
    // of the two entries shows.
    devstub::SetBoard({{21, QX_TERM_FXS_GENERIC, 2, 7, QX_DEV_BRIX_SERIES},
                       {22, QX_TERM_FXS_TI, 3, 7, QX_DEV_BRIX_SERIES}});
    KWrapLineIdInfo info{};
    EXPECT_EQ(KWrapGetLineIdInfo(99, &info), 3u);
    ASSERT_EQ(KWrapGetLineIdInfo(22, &info), 0u);
    EXPECT_EQ(info.termType, uint32_t(QX_TERM_FXS_TI));
    EXPECT_EQ(info.channelId, 3);
    EXPECT_EQ(info.deviceId, 7u);
    EXPECT_EQ(info.deviceType, QX_DEV_BRIX_SERIES);

    devstub::OpenedLine l;
    ASSERT_TRUE(devstub::Open(22, l));
    EXPECT_EQ(l.line.pDevCtx, &l.dev);
    QxDeviceInfo di{};
    di.pLineCtx = &l.line;
    ASSERT_EQ(QxGetDeviceInfo(&di), 0u);
    EXPECT_EQ(di.deviceId, 7);
    EXPECT_EQ(di.deviceType, uint32_t(QX_DEV_BRIX_SERIES));
    QxLineInfo li{};
    li.pLineCtx = &l.line;
    ASSERT_EQ(QxGetLineInfo(&li), 0u);
    EXPECT_EQ(li.channelId, 3);
    EXPECT_EQ(li.termType, uint32_t(QX_TERM_FXS_TI));

    // A line opened with the wrong channel, or a context never opened.
    QxLineContext other{};
    QxLineObject obj{};
    // Extension 22 sits on channel 3, so asking for channel 2 has to fail. The context stays
    // unopened, and the next call on it must be refused as an invalid line.
    EXPECT_NE(KWrapOpenLine(QX_TERM_FXS_TI, 2, 22, &other, &obj, &l.dev), 0u);
    EXPECT_EQ(QxSetLineState(&other, QX_LINE_ACTIVE), uint32_t(QX_STATUS_INVALID_LINE));

    KWrapDevLineSummary sum{};
    ASSERT_EQ(KWrapGetDevLineSummary(&sum), 0u);
    // Read as raw bytes to pin the memory layout itself. The offsets take entries of 20 bytes
    // starting at byte 260, with the channel at 8 and the extension at 16 within an entry: the
    // second extension is at 260 + 20 + 16 = 296 and its channel at 288.
    const auto *raw = reinterpret_cast<const uint8_t *>(&sum);
    EXPECT_EQ(raw[1], 2);
    EXPECT_EQ(raw[260 + 20 + 16], 22);  // second entry's extension, low byte
    EXPECT_EQ(raw[260 + 20 + 8], 3);    // its channel
}

// Sends one request per table row and compares the single event that answers it with the row's
// expected fields. Handles differ from row to row, so an answer that carries the handle of another
// request is noticed.
TEST_F(StubTest, EachRequestIsAnsweredByOneEventEchoingItsHandle) {
    const uint16_t readHb[] = {0xB200};
    const uint16_t writeLs[] = {0x3680, 0x1234};
    const uint8_t prepare = 1;
    struct Case {
        const char *what;
        std::function<QxStatusType(QxLineContext *)> send;
        uint32_t category;
        uint16_t eventId;
        uint16_t eventData;
        bool results;
    };
    // The order of the rows matters. Their handles run from 0x101 to 0x107 in step with the
    // counter below, so a new row needs the next number. The cancel row relies on the timer of the
    // row before it having completed, which the wait in that round sees to.
    const Case cases[] = {
        {"test step",
         [&](QxLineContext *l) { return QxTestLine(l, QX_TEST_ID_PREPARE, &prepare, 0x101); },
         QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, 0, true},
        {"option read",
         [](QxLineContext *l) { return QxGetOption(l, nullptr, QX_OPTION_ID_EVENT_MASK, 0x102); },
         QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_OPTION, QX_OPTION_ID_EVENT_MASK, true},
        {"loop conditions", [](QxLineContext *l) { return QxGetLoopCond(l, 0x103); },
         QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_LOOP, 0, true},
        {"register read",
         [&](QxLineContext *l) {
             // One request word, then the number of words to read back. The write below passes 0
             // there, which is why its answer is expected without results.
             return QxLowLevelCmd16(l, QX_LOWLEV_PAGE_RD, readHb, 1, 1, 0x104);
         },
         QX_EVCAT_RESPONSE, QX_LINE_EVID_LLCMD_RX_CMP, 0, true},
        {"register write",
         [&](QxLineContext *l) {
             return QxLowLevelCmd16(l, QX_LOWLEV_PAGE_WR, writeLs, 2, 0, 0x105);
         },
         QX_EVCAT_RESPONSE, QX_LINE_EVID_LLCMD_TX_CMP, 0, false},
        {"timer", [](QxLineContext *l) { return QxGenTimerCtrl(l, QX_GEN_TIMER_START, 10, 0x106); },
         QX_EVCAT_PROCESS, QX_LINE_EVID_GEN_TIMER, QX_GEN_TIMER_STATUS_CMP, false},
        {"timer cancel with none running",
         [](QxLineContext *l) { return QxGenTimerCtrl(l, QX_GEN_TIMER_CANCEL, 0, 0x107); },
         QX_EVCAT_PROCESS, QX_LINE_EVID_GEN_TIMER, QX_GEN_TIMER_STATUS_CANCELED, false},
    };
    uint16_t handle = 0x101;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.send(&l_.line), 0u);
        QxEvent ev{};
        std::vector<uint8_t> res;
        ASSERT_TRUE(Wait(ev, res));
        EXPECT_EQ(ev.eventCategory, c.category);
        EXPECT_EQ(ev.eventId, c.eventId);
        EXPECT_EQ(ev.parmHandle, handle++);
        EXPECT_EQ(ev.eventData, c.eventData);
        EXPECT_EQ(ev.hasResults != 0, c.results);
        EXPECT_EQ(ev.lineId, 1);
        EXPECT_EQ(ev.channelId, 0);
        EXPECT_EQ(ev.status, 0u);
        // Checked after the one answer was taken, so any event still queued would be a second
        // answer to the same request.
        EXPECT_EQ(devstub::QueuedEvents(), 0u) << "exactly one answer";
    }
    EXPECT_TRUE(devstub::Violations().empty());
}

TEST_F(StubTest, ResultDataIsHandedOutAsTheDeviceKeepsIt) {
    // Option value: what was set, with the option ID in eventData.
    QxOptionEventMaskType mask{};
    mask.category[QX_EVCAT_SIGNALING] = 0x00C3;
    ASSERT_EQ(QxSetOption(&l_.line, nullptr, QX_OPTION_ID_EVENT_MASK, &mask), 0u);
    ASSERT_EQ(QxGetOption(&l_.line, nullptr, QX_OPTION_ID_EVENT_MASK, 7), 0u);
    QxEvent ev{};
    std::vector<uint8_t> res;
    ASSERT_TRUE(Wait(ev, res));
    ASSERT_EQ(res.size(), sizeof mask);
    EXPECT_EQ(0, std::memcmp(res.data(), &mask, sizeof mask));

    // A register written and read back: each word big-endian.
    const uint16_t write[] = {0x4A81, 0x1234, 0xABCD};
    // The read word differs from the write word 0x4A81 only in bit 0x80. The write sends three
    // words, of which the last two are data, so the read asks for 2 words and gets 4 bytes.
    const uint16_t read[] = {0x4A01};
    ASSERT_EQ(QxLowLevelCmd16(&l_.line, QX_LOWLEV_PAGE_WR, write, 3, 0, 1), 0u);
    ASSERT_TRUE(Wait(ev, res));
    ASSERT_EQ(QxLowLevelCmd16(&l_.line, QX_LOWLEV_PAGE_RD, read, 1, 2, 2), 0u);
    ASSERT_TRUE(Wait(ev, res));
    EXPECT_EQ(res, (std::vector<uint8_t>{0x12, 0x34, 0xAB, 0xCD}));

    // A mailbox message written with code 0x28 is read back with 0x29: the
    // answer repeats the three request words, then the data.
    const uint16_t mbw[] = {6, 0x2800, 1, 2, 3, 4};
    const uint16_t mbr[] = {1, 0x2900, 0x55AA};
    ASSERT_EQ(QxLowLevelCmd16(&l_.line, QX_LOWLEV_MBOX_WR, mbw, 6, 0, 3), 0u);
    ASSERT_TRUE(Wait(ev, res));
    // The count of 7 words covers the three echoed request words as well as the four data words,
    // which makes 14 bytes in the expected answer.
    ASSERT_EQ(QxLowLevelCmd16(&l_.line, QX_LOWLEV_MBOX_RD, mbr, 3, 7, 4), 0u);
    ASSERT_TRUE(Wait(ev, res));
    EXPECT_EQ(res, (std::vector<uint8_t>{0, 1, 0x29, 0, 0x55, 0xAA, 0, 1, 0, 2, 0, 3, 0, 4}));

    // A scripted test step: step and status words, then the queued data.
    devstub::Reply r;
    r.testStatus = QX_TEST_STATUS_VA_OOR;
    r.data = std::vector<uint8_t>{9, 8, 7};
    // The answer is queued under the step's ID before the step is sent; the request then picks it
    // up in place of a default answer.
    devstub::QueueTestAnswer(QX_TEST_ID_GEN_TEST, r);
    uint8_t args[44] = {};
    ASSERT_EQ(QxTestLine(&l_.line, QX_TEST_ID_GEN_TEST, args, 5), 0u);
    ASSERT_TRUE(Wait(ev, res));
    // The two leading words are 32 bits each with the low byte first, unlike the big-endian
    // register words above. With the three queued bytes that makes 4 + 4 + 3 = 11.
    EXPECT_EQ(res, (std::vector<uint8_t>{29, 0, 0, 0, 29, 0, 0, 0, 9, 8, 7}));
}

// Queues three answers with results and treats them differently: the first is cleared, the second
// is left alone, and the third wait has to notice that. The waits call the API directly because
// the fixture's Wait would fetch the results and so hide the breach.
TEST_F(StubTest, ResultsMustBeFetchedOrClearedBeforeTheNextWait) {
    QxEvent ev{};
    ASSERT_EQ(QxGetLoopCond(&l_.line, 1), 0u);
    ASSERT_EQ(QxGetLoopCond(&l_.line, 2), 0u);
    ASSERT_EQ(QxGetLoopCond(&l_.line, 3), 0u);
    ASSERT_TRUE(KWrapGetEventBlocking(0, 0, &ev, 1, l_.devs));
    ASSERT_EQ(QxClearResults(&l_.dev), 0u);
    uint8_t buf[QX_MAX_RESULT_BYTES];
    EXPECT_NE(QxGetResults(&ev, buf), 0u) << "cleared results are gone";
    ASSERT_TRUE(KWrapGetEventBlocking(0, 0, &ev, 1, l_.devs));
    EXPECT_TRUE(devstub::Violations().empty());
    // Neither fetched nor cleared: the next wait is a breach of the rule.
    ASSERT_TRUE(KWrapGetEventBlocking(0, 0, &ev, 1, l_.devs));
    // The wait still delivers its event; the breach is only recorded, so a test has to look at
    // Violations to see it.
    ASSERT_EQ(devstub::Violations().size(), 1u);
    EXPECT_NE(devstub::Violations()[0].find("fetched or cleared"), std::string::npos);
}

TEST_F(StubTest, TimersRunOnTheVirtualClock) {
    QxEvent ev{};
    std::vector<uint8_t> res;
    uint64_t t0 = devstub::NowUs();
    ASSERT_EQ(QxGenTimerCtrl(&l_.line, QX_GEN_TIMER_START, 2000, 9), 0u);
    // The timer is given in milliseconds and the wait in microseconds: 2000 ms against 1500000 us,
    // so the wait ends half a second too early for the timer.
    EXPECT_FALSE(Wait(ev, res, 1500000));
    EXPECT_EQ(devstub::NowUs() - t0, 1500000u) << "a time-out advances the clock";
    ASSERT_TRUE(Wait(ev, res, 1500000));
    // The second wait stops when the event is due and does not use up its time-out: the clock
    // stands at 2000000, not at 1500000 + 1500000.
    EXPECT_EQ(devstub::NowUs() - t0, 2000000u) << "the timer ends on time";
    EXPECT_EQ(ev.eventData, QX_GEN_TIMER_STATUS_CMP);

    // A cancel takes the running timer's completion away.
    ASSERT_EQ(QxGenTimerCtrl(&l_.line, QX_GEN_TIMER_START, 500, 10), 0u);
    ASSERT_EQ(QxGenTimerCtrl(&l_.line, QX_GEN_TIMER_CANCEL, 0, 11), 0u);
    ASSERT_TRUE(Wait(ev, res));
    EXPECT_EQ(ev.parmHandle, 11);
    EXPECT_EQ(ev.eventData, QX_GEN_TIMER_STATUS_CANCELED);
    // One second is longer than the cancelled 500 ms timer, so a completion that had survived the
    // cancel would turn up here.
    EXPECT_FALSE(Wait(ev, res, 1000000));
}

TEST_F(StubTest, InjectedCallFailuresHaveNoEffect) {
    devstub::FailCall("QxSetRelayState", QX_STATUS_MAILBOX_BUSY);
    // The last argument picks which call fails, here the second one; without it, as in the line
    // above, the first call fails.
    devstub::FailCall("QxTestLine", QX_STATUS_FAILURE, 2);
    EXPECT_EQ(QxSetRelayState(&l_.line, QX_RELAY_TEST), uint32_t(QX_STATUS_MAILBOX_BUSY));
    EXPECT_EQ(devstub::Settings(1).relayState, uint32_t(QX_RELAY_NORMAL));
    EXPECT_EQ(QxSetRelayState(&l_.line, QX_RELAY_TEST), 0u);
    EXPECT_EQ(devstub::Settings(1).relayState, uint32_t(QX_RELAY_TEST));

    uint8_t prepare = 1;
    EXPECT_EQ(QxTestLine(&l_.line, QX_TEST_ID_PREPARE, &prepare, 1), 0u);
    EXPECT_EQ(QxTestLine(&l_.line, QX_TEST_ID_PREPARE, &prepare, 2), uint32_t(QX_STATUS_FAILURE));
    // Two steps were sent but only the first was accepted, so one answer is waiting.
    EXPECT_EQ(devstub::QueuedEvents(), 1u) << "a failed request is not answered";

    auto calls = devstub::CallsOf("QxSetRelayState");
    // The log holds refused calls as well as successful ones, each with the status it returned.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].status, uint32_t(QX_STATUS_MAILBOX_BUSY));
    EXPECT_EQ(calls[0].args, std::vector<uint32_t>{QX_RELAY_TEST});
    EXPECT_EQ(calls[0].extension, 1);
    auto steps = devstub::CallsOf("QxTestLine");
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].data, std::vector<uint8_t>{1});
}

TEST_F(StubTest, CallHooksRunWhileTheirCallIsUnderWay) {
    // The second call of QxSetRelayState runs the action first: it sees the
    // state of the first call and its own call goes through afterwards. The
    // action calls the device API itself.
    std::vector<uint32_t> seen;
    // The action captures locals by reference, so it must run before this test returns; the second
    // relay call below sees to that.
    devstub::OnCall(
        "QxSetRelayState",
        [&] {
            seen.push_back(devstub::Settings(1).relayState);
            EXPECT_EQ(QxSetLineState(&l_.line, QX_LINE_ACTIVE), 0u);
        },
        2);
    EXPECT_EQ(QxSetRelayState(&l_.line, QX_RELAY_TEST), 0u);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(QxSetRelayState(&l_.line, QX_RELAY_NORMAL), 0u);
    // The action saw the test relay state, so it ran before the second call had stored
    // QX_RELAY_NORMAL.
    EXPECT_EQ(seen, std::vector<uint32_t>{QX_RELAY_TEST});
    EXPECT_EQ(QxSetRelayState(&l_.line, QX_RELAY_TEST), 0u);
    EXPECT_EQ(seen.size(), 1u) << "a hook runs once";
    EXPECT_EQ(devstub::Settings(1).lineState, uint32_t(QX_LINE_ACTIVE));
}

TEST_F(StubTest, RealTimeDeliveryTakesTheEventsDelayOnTheRealClock) {
    using Clock = std::chrono::steady_clock;
    QxEvent ev{};
    std::vector<uint8_t> res;
    struct Case {
        bool realTime;
        uint32_t delayMs;
        uint32_t timeoutUs;
        bool delivered;
        long minMs, maxMs;  // real time the wait takes
    } cases[] = {
        {false, 100, 1000000, true, 0, 50},
        {true, 100, 1000000, true, 100, 2000},
        // No event within the time-out: back at once, the clock advanced.
        {true, 100, 20000, false, 0, 50},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.realTime ? "real time" : "virtual time");
        // Every round starts from a fresh board, since Reset drops what an earlier round left
        // behind; the line then has to be opened again before it can be waited on.
        devstub::Reset(devstub::Mode::Scripted);
        ASSERT_TRUE(devstub::Open(1, l_));
        devstub::SetRealTimeDelivery(c.realTime);
        devstub::QueueEvent(1, QX_EVCAT_SIGNALING, QX_LINE_EVID_HOOK_OFF, 0, {}, c.delayMs);
        const uint64_t before = devstub::NowUs();
        const auto start = Clock::now();
        EXPECT_EQ(Wait(ev, res, c.timeoutUs), c.delivered);
        const long ms = long(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        EXPECT_GE(ms, c.minMs);
        EXPECT_LT(ms, c.maxMs);
        // The virtual clock moves by the same amount in both modes: by the event's delay when it
        // arrives (100 ms gives 100000 us), or by the whole time-out when it does not (20000 us).
        EXPECT_EQ(devstub::NowUs() - before, c.delivered ? c.delayMs * 1000u : c.timeoutUs);
    }
}

TEST_F(StubTest, ALibraryPausePassesOnTheBoardsClock) {
    // The line-test libraries pause with usleep; the stand-in's sleep call
    // advances the board's clock, and waits in real time only on a board
    // that delivers in real time.
    using Clock = std::chrono::steady_clock;
    struct Case {
        bool realTime;
        useconds_t pauseUs;
        long minMs, maxMs;
    } cases[] = {
        {false, 180000000u, 0, 50},  // three minutes of the board pass at once
        {true, 60000u, 60, 2000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.realTime ? "real time" : "virtual time");
        devstub::SetRealTimeDelivery(c.realTime);
        // The board is not reset between the rounds, so the clock is compared with its reading
        // just before the pause and not with zero.
        const uint64_t before = devstub::NowUs();
        const auto start = Clock::now();
        EXPECT_EQ(usleep(c.pauseUs), 0);
        const long ms = long(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        EXPECT_GE(ms, c.minMs);
        EXPECT_LT(ms, c.maxMs);
        EXPECT_EQ(devstub::NowUs() - before, uint64_t(c.pauseUs));
    }
    // Switched back off so that later waits do not take real time.
    devstub::SetRealTimeDelivery(false);
}

TEST_F(StubTest, ScriptedFaultsOfTheAnswers) {
    devstub::OpenedLine other;
    // Extension 2 has to be open because later answers and events are made to come from it. They
    // still arrive through Wait, which passes only the device list of l_.
    ASSERT_TRUE(devstub::Open(2, other));
    QxEvent ev{};
    std::vector<uint8_t> res;

    devstub::Reply noResults;
    noResults.withoutResults = true;
    devstub::QueueLoopCondAnswer(noResults);
    ASSERT_EQ(QxGetLoopCond(&l_.line, 1), 0u);
    ASSERT_TRUE(Wait(ev, res));
    EXPECT_EQ(ev.eventId, QX_LINE_EVID_RD_LOOP);
    EXPECT_EQ(ev.hasResults, 0);

    devstub::Reply elsewhere;
    elsewhere.fromExtension = 2;
    devstub::QueueOptionAnswer(QX_OPTION_ID_LINE_STATE, elsewhere);
    ASSERT_EQ(QxGetOption(&l_.line, nullptr, QX_OPTION_ID_LINE_STATE, 2), 0u);
    ASSERT_TRUE(Wait(ev, res));
    EXPECT_EQ(ev.lineId, 2);
    // Extension 2 is on channel 1 of the default board, so the channel follows the extension the
    // answer claims to come from and not the line that was asked.
    EXPECT_EQ(ev.channelId, 1);

    devstub::Reply never;
    never.never = true;
    devstub::QueueTestAnswer(QX_TEST_ID_CONCLUDE, never);
    uint8_t conclude[4] = {1, 0, 0, 0};
    // The request itself succeeds; only its answer is held back, which is how a caller's time-out
    // path can be exercised.
    ASSERT_EQ(QxTestLine(&l_.line, QX_TEST_ID_CONCLUDE, conclude, 3), 0u);
    EXPECT_FALSE(Wait(ev, res, 1000000));
    // The scripted answer counts as used up although no event came of it, so it cannot be applied
    // to a later request.
    EXPECT_EQ(devstub::PendingAnswers(), 0u);

    // Queued first but due 5 ms later than the hook event, so delivery has to go by due time and
    // not by queueing order.
    devstub::QueueEvent(2, QX_EVCAT_FAULT, QX_LINE_EVID_SYNC_FLT, 0, {}, 5);
    devstub::QueueEvent(1, QX_EVCAT_SIGNALING, QX_LINE_EVID_HOOK_OFF);
    ASSERT_TRUE(Wait(ev, res));
    EXPECT_EQ(ev.eventId, QX_LINE_EVID_HOOK_OFF) << "earlier event first";
    ASSERT_TRUE(Wait(ev, res));
    EXPECT_EQ(ev.eventCategory, uint32_t(QX_EVCAT_FAULT));
    EXPECT_EQ(ev.lineId, 2);
}

TEST_F(StubTest, TheEventMaskKeepsMaskedEventsBack) {
    QxOptionEventMaskType mask{};
    // A set bit holds an event back. Only the test category is set, so the loop-condition answer
    // still comes through although its request was sent second.
    mask.category[QX_EVCAT_TEST] = QX_LINE_EVID_TEST_CMP;
    ASSERT_EQ(QxSetOption(&l_.line, nullptr, QX_OPTION_ID_EVENT_MASK, &mask), 0u);
    uint8_t prepare = 1;
    ASSERT_EQ(QxTestLine(&l_.line, QX_TEST_ID_PREPARE, &prepare, 1), 0u);
    ASSERT_EQ(QxGetLoopCond(&l_.line, 2), 0u);
    QxEvent ev{};
    std::vector<uint8_t> res;
    ASSERT_TRUE(Wait(ev, res));
    EXPECT_EQ(ev.eventId, QX_LINE_EVID_RD_LOOP);
    EXPECT_FALSE(Wait(ev, res, 1000000));
    // The held-back event is counted rather than lost without trace, which lets a test tell a
    // masked answer from one that was never made.
    EXPECT_EQ(devstub::MaskedEvents(), 1u);
    EXPECT_TRUE(devstub::Settings(1).testPrepared) << "a masked answer still did its work";
}

TEST_F(StubTest, SettingsAreKeptAndCompared) {
    // Taken as a copy before anything is changed; it is the reference for both the difference and
    // the final comparison.
    const devstub::LineSettings before = devstub::Settings(1);
    const uint8_t tone[] = {0x00, 0x02, 0x00, 0x02, 0xAA, 0xBB, 0xCC};  // 4 + 2 bytes used
    const int16_t batt[3] = {-1000, -2000, 100};
    QxOptionLineStateType ls{1, {0, 0, 0}, QX_OPTION_BAT_HIGH};
    ASSERT_EQ(QxSetLineState(&l_.line, QX_LINE_ACTIVE), 0u);
    ASSERT_EQ(QxSetLineTone(&l_.line, tone, nullptr, nullptr), 0u);
    ASSERT_EQ(QxSetBatteries(&l_.line, QX_BATT_MODE_EN, batt), 0u);
    ASSERT_EQ(QxSetOption(&l_.line, nullptr, QX_OPTION_ID_LINE_STATE, &ls), 0u);
    ASSERT_EQ(QxSetCalFlag(&l_.line, true), 0u);
    uint32_t state = 0;
    ASSERT_EQ(QxGetLineState(&l_.line, &state), 0u);
    EXPECT_EQ(state, uint32_t(QX_LINE_ACTIVE));
    EXPECT_TRUE(QxReadCalFlag(&l_.line));

    devstub::LineSettings now = devstub::Settings(1);
    // The stored tone ends after six bytes: 0xCC lies behind the length the profile itself gives
    // and must not be kept.
    EXPECT_EQ(now.toneProfile, (std::vector<uint8_t>{0x00, 0x02, 0x00, 0x02, 0xAA, 0xBB}));
    EXPECT_NE(now, before);
    std::string diff = devstub::Describe(before, now);
    // Five settings were changed, and the description has to name each of them; a setting it left
    // out would make a failed comparison hard to trace.
    for (const char *what : {"line state", "tone", "batteries", "option 0x9", "calibration flag"}) {
        EXPECT_NE(diff.find(what), std::string::npos) << what << " in\n" << diff;
    }

    // Put back: equal again.
    QxOptionLineStateType old{1, {0, 0, 0}, QX_OPTION_BAT_AUTO};
    // Each of the five changes is undone by its own call, with null standing for no tone and, in
    // disabled mode, for no battery voltages. Leaving one out would make the comparison below
    // fail.
    ASSERT_EQ(QxSetLineState(&l_.line, QX_LINE_STANDBY), 0u);
    ASSERT_EQ(QxSetLineTone(&l_.line, nullptr, nullptr, nullptr), 0u);
    ASSERT_EQ(QxSetBatteries(&l_.line, QX_BATT_MODE_DIS, nullptr), 0u);
    ASSERT_EQ(QxSetOption(&l_.line, nullptr, QX_OPTION_ID_LINE_STATE, &old), 0u);
    ASSERT_EQ(QxSetCalFlag(&l_.line, false), 0u);
    EXPECT_EQ(devstub::Settings(1), before) << devstub::Describe(before, devstub::Settings(1));
}

TEST_F(StubTest, RefusesBadArguments) {
    const uint16_t w[] = {0xB200};
    EXPECT_EQ(QxSetRelayState(&l_.line, 13), uint32_t(QX_STATUS_INVALID_ARG));
    EXPECT_EQ(QxSetCalRelayState(&l_.dev, 8), uint32_t(QX_STATUS_INVALID_ARG));
    EXPECT_EQ(QxSetOption(&l_.line, nullptr, 77, w), uint32_t(QX_STATUS_OPTION_NOT_SUPPORTED));
    // The read count is refused at 0 and at 129, the two values tried here; the reads in the tests
    // above use 1 and 2 words.
    EXPECT_EQ(QxLowLevelCmd16(&l_.line, QX_LOWLEV_PAGE_RD, w, 1, 0, 1),
              uint32_t(QX_STATUS_INVALID_ARG));
    EXPECT_EQ(QxLowLevelCmd16(&l_.line, QX_LOWLEV_PAGE_RD, w, 1, 129, 1),
              uint32_t(QX_STATUS_INVALID_ARG));
    EXPECT_EQ(QxLowLevelCmd16(&l_.line, 4, w, 1, 1, 1), uint32_t(QX_STATUS_INVALID_ARG));
    EXPECT_EQ(QxGenTimerCtrl(&l_.line, 2, 10, 1), uint32_t(QX_STATUS_INVALID_ARG));
    // Null voltages are refused only together with the enabling mode; the settings test passes
    // null with QX_BATT_MODE_DIS and succeeds.
    EXPECT_EQ(QxSetBatteries(&l_.line, QX_BATT_MODE_EN, nullptr), uint32_t(QX_STATUS_INVALID_ARG));
    // The refused reads and timer call must not leave an answer behind, or a caller would later
    // receive an event for a request it was told had failed.
    EXPECT_EQ(devstub::QueuedEvents(), 0u);
    EXPECT_EQ(devstub::Settings(1), devstub::Settings(1));
}

}  // namespace
