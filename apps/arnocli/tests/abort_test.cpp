// Every test command of arnocli, run unchanged in a private root on the
// simulated board, aborted at each event of its run: by a signal that the
// board raises just before it delivers that event, and by a time-out (the
// event comes later than -t allows). The program prints the abort's status
// (for the signal in a fresh top tag, ending with the signal's number; for
// the time-out after the error, ending with 0), and the line's settings in
// the board's state file are those before the run, but for what the test
// leaves as it set it by design, which the command's row lists. On this
// machine's build the same rows also run with each device call of their
// tests refused in turn (the board's fail directive): each run ends by
// itself and gives the line back.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "arnocli_root.h"
#include "device_calls.h"
#include "simulated_board.h"

namespace {

// A setting a test leaves as it set it: the complete run leaves it so, an
// aborted one as before or as the complete run leaves it.
struct Left {
    enum class Kind { kRelayState, kLineState, kAcProfile, kRingProfile };
    Kind kind;
    const char *why;
};

bool SameSetting(Left::Kind kind, const devstub::LineSettings &a, const devstub::LineSettings &b) {
    switch (kind) {
        case Left::Kind::kRelayState:
            return a.relayState == b.relayState;
        case Left::Kind::kLineState:
            return a.lineState == b.lineState;
        case Left::Kind::kAcProfile:
            return a.acProfile == b.acProfile;
        case Left::Kind::kRingProfile:
            return a.ringProfile == b.ringProfile;
    }
    return false;
}

void CopySetting(Left::Kind kind, const devstub::LineSettings &from, devstub::LineSettings *to) {
    switch (kind) {
        case Left::Kind::kRelayState:
            to->relayState = from.relayState;
            return;
        case Left::Kind::kLineState:
            to->lineState = from.lineState;
            return;
        case Left::Kind::kAcProfile:
            to->acProfile = from.acProfile;
            return;
        case Left::Kind::kRingProfile:
            to->ringProfile = from.ringProfile;
            return;
    }
}

// One command: its words (extension 9, a line of the Arno card), the board
// it runs on (scenario lines of the line's own elements; "" an empty line)
// and what its test leaves.
struct Row {
    std::vector<std::string> words;
    std::string board;
    std::vector<Left> leaves = {};
    // The test's first event is the answer to the program's own read of the
    // timeslot option, before the test starts.
    bool takesTimeslots = false;
    // The command takes -t (the howler waits for the subscriber without one).
    bool timesOut = true;
    // Its Init makes events that wait queued before the first wait (the
    // dialing self test's relays dial the pulses): one of them late is
    // passed by the next, and the test may end normally.
    bool queuedAhead = false;
    // The test pauses between its steps or inside its Init (the library's
    // waits): a signal comes at each pause too.
    bool pauses = false;
    // Another line the test drives (0: none): its settings come back whole.
    uint16_t otherLine = 0;
};

const Row kRows[] = {
    {{"res", "9"}, "model 9 rtg 100000 rrg 200000 rtr 50000\n"},
    {{"res", "9", "highz"}, "model 9 rtg 2000000 rrg 3000000\n"},
    {{"res", "9", "normalz", "frgnvi"}, "model 9 vdct -20 rsrct 50000\n"},
    {{"res5", "9"},
     "model 9 rtg 20000 vdct -48 rsrct 10000 rrg 40000 rtr 100000\n",
     {{Left::Kind::kLineState,
       "the five-element test reads the foreign DC voltages first, with the line disconnected, "
       "and ends so"}}},
    {{"cap", "9", "10"}, "model 9 ctg 1e-7 crg 2e-7 ctr 5e-8 rtr 1000000\n"},
    {{"cap", "9", "10", "OPEN", "OPEN", "OPEN"}, "model 9 ctg 5e-8 crg 5e-8\n"},
    {{"cal", "9"}, ""},
    {{"dcr", "9"}, "model 9 rtr 1000\n"},
    {{"roh", "9"}, "model 9 offhook 1\n"},
    {{"loopbat", "9"}, "linestate 9 2\nmodel 9 rtr 600\n"},
    {{"vac", "9"},
     "model 9 vact 10 vacr 5\n",
     {{Left::Kind::kLineState,
       "the foreign AC voltage test reads the line disconnected and ends so"}}},
    {{"fiac", "9"}, "model 9 vact 10 rsrct 1000\n"},
    {{"vdc", "9"},
     "model 9 vdct -20 rsrct 1000 vdcr 5\n",
     {{Left::Kind::kLineState,
       "the foreign DC voltage test without auto-disconnect reads the line disconnected and "
       "ends so"}}},
    {{"ren", "9", "reg"}, "model 9 ren 1\n"},
    {{"ren", "9", "ele"}, "model 9 ctr 4.5e-7\n"},
    {{"arbtone", "9", "NULL"}, "model 9 vact 0.5 acfreq 1000\n", {}, true},
    {{"dcfeedst", "9"},
     "",
     {{Left::Kind::kLineState, "the DC feed self test ends with the line fed in active"}}},
    {{"dcfeedst", "9"},
     "line 9 5 0 2 6\n",
     {{Left::Kind::kLineState, "the DC feed self test ends a Mosk line disconnected"}}},
    {{"onoffhkst", "9", "no_override"},
     "",
     {{Left::Kind::kLineState, "the on/off-hook self test ends with the line active"}}},
    {{"meterst", "9"},
     "",
     {{Left::Kind::kLineState, "the metering self test ends with the line active"}},
     false,
     true,
     true},
    {{"ringst", "9"}, ""},
    {{"ringst", "9", "DEFAULT", "EXT"}, "line 9 5 0 2 6\n"},
    {{"ringmon", "9"},
     "line 9 7 0 2 6\n",
     {{Left::Kind::kLineState, "the ringing monitor leaves the line ringing"}}},
    {{"key", "9", "both"}, "model 9 offhook 1\nkey 9 dtmf 5 1000\n", {}, true},
    {{"dialbrk", "9", "SELF"}, "dialtone 9 300\n", {}, true},
    {{"dialst", "9", "60", "10", "0", "2", "0", "8", "24", "164", "0", "0", "42", "193", "0", "0",
      "5"},
     "",
     {{Left::Kind::kLineState,
       "the dialing self test plays its tone in the talk state and ends so"}},
     true,
     true,
     true,
     true},
    {{"inwrdcur", "9", "10", "dcloop"},
     "line 9 5 0 2 6\nline 10 5 1 2 6\nlinestate 10 2\n",
     {{Left::Kind::kLineState,
       "the inward current test reads with the line disconnected and ends "
       "so"}},
     false,
     true,
     false,
     false,
     10},
    {{"noise", "9", "NULL", "QX_FILTER_CMSG"}, "model 9 noise -50\n", {}, true},
    {{"snrqd", "9"}, "", {}, true},
    {{"thl", "9", "1000", "-10"}, "model 9 rtr 1180\n", {}, true},
    {{"transst", "9"}, "", {}, true, true, false, true},
    {{"tonegen", "9", "1.0", "400", "-10"}, "", {}, true},
    {{"howler", "9", "na"},
     "model 9 offhook 1\nhook 9 on 1000\n",
     {{Left::Kind::kLineState, "the howler calls the subscriber in the talk state and ends so"}},
     true,
     false},
    // The profiles' howler runs in its Init: its one event is the
    // timeslot option's.
    {{"howler", "9", "uk"},
     "model 9 offhook 1\nhook 9 on 1000\n",
     {{Left::Kind::kLineState, "the howler calls the subscriber in the active state and ends so"}},
     true,
     false,
     false,
     true},
    // Through the ringer test, the resistances and the capacitance test in
    // its fuse mode; a line whose tip-ring path ends on the fuse test's own
    // conclude.
    {{"fuse", "9"}, "model 9 fusetip 1 ctg 2e-8 crg 2e-8 ctr 2e-8\n"},
    {{"fuse", "9"}, "model 9 rtr 100000\n"},
    // Both measured; a leak ending on the test's own conclude; the
    // resistances given.
    {{"dto", "9"}, "model 9 open 1000 cablecg 5e-8\n"},
    {{"dto", "9"}, "model 9 rtg 100000\n"},
    {{"dto", "9", "OPEN", "OPEN", "OPEN", "NULL"}, "model 9 open 1000 cablecg 5e-8\n"},
    // GR-909 through its ringer stage, and through its loop stage, whose
    // results are final while its conclude is under way.
    {{"gr909all", "9"}, "model 9 ctr 4.5e-7\n"},
    {{"gr909all", "9"}, "model 9 offhook 1\n"},
};

// The number of events a run delivered, from the line that the board's
// "calls" directive prints when the program ends: every wait of a complete
// run gets its event.
unsigned EventCount(const std::string &err) {
    return static_cast<unsigned>(devcalls::CallCount(err, "KWrapGetEventBlocking"));
}

std::string Title(const std::string &out) { return out.substr(0, out.find('\n') + 1); }

class AbortTest : public ::testing::TestWithParam<Row> {
  protected:
    testroot::Result Run(const std::vector<std::string> &args) const {
        return root_.Arnocli(args, board_.Options());
    }

    // The complete run: its event count, and the settings before and after,
    // which must differ only in what the row lists.
    void RunComplete() {
        const Row &row = GetParam();
        board_.SetUp(row.board + "calls\n");
        before_ = board_.Settings(9);
        if (row.otherLine) otherBefore_ = board_.Settings(row.otherLine);
        const testroot::Result complete = Run(row.words);
        ASSERT_EQ(complete.status, 0) << complete.err << complete.out;
        ASSERT_NE(complete.out.find("  qxtlStatus = QXTL_STATUS_DONE\n"), std::string::npos)
            << complete.out;
        title_ = Title(complete.out);
        events_ = EventCount(complete.err);
        ASSERT_GT(events_, 0u) << complete.err;
        calls_ = devcalls::TestCallCounts(complete.err);
        // The program reads the line's termination for its topology before
        // the test.
        devcalls::LeaveOutOwnCalls(&calls_, "QxGetLineInfo", 1, 0);
        if (row.takesTimeslots) {
            // The program reads the timeslot option, sets its own slots
            // before the test and gives the option back after it.
            devcalls::LeaveOutOwnCalls(&calls_, "QxGetOption", 1, 0);
            devcalls::LeaveOutOwnCalls(&calls_, "QxSetOption", 1, 1);
        }
        end_ = board_.Settings(9);
        devstub::LineSettings ended = before_;
        for (const Left &left : row.leaves) {
            EXPECT_FALSE(SameSetting(left.kind, before_, end_))
                << "listed as left, but the complete run gives it back: " << left.why;
            CopySetting(left.kind, end_, &ended);
        }
        EXPECT_TRUE(end_ == ended) << "the complete run leaves more than its row lists\n"
                                   << devstub::Describe(ended, end_);
        ExpectOtherLineGivenBack();
    }

    // The settings after a run that did not end normally: those before it,
    // but for what the row lists, as before or as the complete run left it.
    void ExpectGivenBack() const {
        const devstub::LineSettings after = board_.Settings(9);
        devstub::LineSettings expected = before_;
        for (const Left &left : GetParam().leaves)
            if (SameSetting(left.kind, after, end_)) CopySetting(left.kind, after, &expected);
        EXPECT_TRUE(after == expected) << devstub::Describe(expected, after);
        ExpectOtherLineGivenBack();
    }

    void ExpectOtherLineGivenBack() const {
        const uint16_t other = GetParam().otherLine;
        if (!other) return;
        const devstub::LineSettings after = board_.Settings(other);
        EXPECT_TRUE(after == otherBefore_)
            << "line " << other << ": " << devstub::Describe(otherBefore_, after);
    }

    ArnocliRoot root_;
    SimulatedBoard board_{root_};
    devstub::LineSettings before_, end_, otherBefore_;
    std::string title_;
    unsigned events_ = 0;
    std::vector<devcalls::TestCalls> calls_;
};

TEST_P(AbortTest, SignalAtEveryEventGivesTheLineBack) {
    const Row &row = GetParam();
    SCOPED_TRACE(row.words[0] + " on " + row.board);
    ASSERT_NO_FATAL_FAILURE(RunComplete());
    for (unsigned k = 1; k <= events_; ++k) {
        const int signal = k % 2 ? SIGINT : SIGTERM;
        SCOPED_TRACE("signal " + std::to_string(signal) + " before event " + std::to_string(k));
        board_.SetUp(row.board + "signal " + std::to_string(signal) + " " + std::to_string(k) +
                     "\n");
        const testroot::Result r = Run(row.words);
        EXPECT_EQ(r.status, signal);
        EXPECT_EQ(r.err, "");
        if (row.takesTimeslots && k == 1) {
            // No test runs yet: the program ends at once, printing nothing.
            EXPECT_EQ(r.out, "");
        } else {
            // What the test had buffered is dropped; the abort's status
            // comes in a fresh top tag.
            EXPECT_EQ(r.out, "Aborting test (signal " + std::to_string(signal) +
                                 ")...\n"
                                 "  Test Aborted\n"
                                 "  qxtlStatus = QXTL_STATUS_ABORTED\n");
        }
        ExpectGivenBack();
    }
}

// A signal as each of the test's pauses begins, until a run makes no more
// pauses than the signal's number: the line given back as at an event.
TEST_P(AbortTest, SignalAtEveryPauseGivesTheLineBack) {
    const Row &row = GetParam();
    if (!row.pauses) GTEST_SKIP() << "no pauses";
    SCOPED_TRACE(row.words[0] + " on " + row.board);
    ASSERT_NO_FATAL_FAILURE(RunComplete());
    unsigned k = 1;
    for (;; ++k) {
        SCOPED_TRACE("signal at pause " + std::to_string(k));
        board_.SetUp(row.board + "signal " + std::to_string(SIGTERM) + " " + std::to_string(k) +
                     " pause\n");
        const testroot::Result r = Run(row.words);
        if (r.status == 0) break;  // the run made fewer pauses
        EXPECT_EQ(r.status, SIGTERM);
        EXPECT_EQ(r.out, "Aborting test (signal " + std::to_string(SIGTERM) +
                             ")...\n"
                             "  Test Aborted\n"
                             "  qxtlStatus = QXTL_STATUS_ABORTED\n");
        ExpectGivenBack();
        ASSERT_LT(k, 50u);
    }
    EXPECT_GT(k, 1u) << "no pause was signalled";
}

TEST_P(AbortTest, TimeOutAtEveryEventGivesTheLineBack) {
    const Row &row = GetParam();
    if (!row.timesOut) GTEST_SKIP() << "no event time-out";
    SCOPED_TRACE(row.words[0] + " on " + row.board);
    ASSERT_NO_FATAL_FAILURE(RunComplete());
    std::vector<std::string> args = row.words;
    args.insert(args.begin() + 1, {"-t", "100"});
    for (unsigned k = 1; k <= events_; ++k) {
        SCOPED_TRACE("event " + std::to_string(k) + " late");
        // Later than the time-out, within the abort's own wait.
        board_.SetUp(row.board + "delay 1000 " + std::to_string(k) + "\n");
        const testroot::Result r = Run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        if (row.takesTimeslots && k == 1) {
            EXPECT_EQ(r.out, title_ +
                                 "  error:\n"
                                 "    timed out waiting for timeslot GetOption response\n");
        } else if (row.queuedAhead &&
                   r.out.find("  qxtlStatus = QXTL_STATUS_DONE\n") != std::string::npos) {
            // The late event was passed by one queued behind it.
        } else {
            // No elapsed time: the abort's status follows the error.
            EXPECT_EQ(r.out, title_ +
                                 "  error:\n"
                                 "    timed out waiting for event\n"
                                 "  Test Aborted\n"
                                 "  qxtlStatus = QXTL_STATUS_ABORTED\n");
        }
        ExpectGivenBack();
    }
}

#ifdef ARNOCLI_FAILURE_SWEEP
// Each device API function the row's test calls, failing at its 1st, 2nd,
// 3rd, 5th and 8th call (as far as the complete run calls it): every run
// ends by itself, with the program's exit (a test command's run errors
// print their tags and end with 0), and the line's settings are those
// before the run but for what the test leaves by design (as an abort may
// leave them).
TEST_P(AbortTest, EveryCallFailingEndsTheRunWithTheLineGivenBack) {
    const Row &row = GetParam();
    SCOPED_TRACE(row.words[0] + " on " + row.board);
    ASSERT_NO_FATAL_FAILURE(RunComplete());
    ASSERT_FALSE(calls_.empty());
    for (const std::string &fault : devcalls::FailEachCall(calls_)) {
        SCOPED_TRACE(fault);
        board_.SetUp(row.board + fault);
        auto run = root_.StartArnocli(row.words, board_.Options());
        ASSERT_TRUE(run.WaitForEnd(60000)) << "the run does not end by itself";
        const testroot::Result r = run.Finish();
        ASSERT_EQ(r.err.find("devctl stand-in: scenario"), std::string::npos) << r.err;
        EXPECT_EQ(r.status, 0) << r.err << r.out;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
        SCOPED_TRACE(r.out);
        ExpectGivenBack();
    }
}
#endif

INSTANTIATE_TEST_SUITE_P(EveryTestCommand, AbortTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &info) {
                             return info.param.words[0] + "_" + std::to_string(info.index);
                         });

}  // namespace
