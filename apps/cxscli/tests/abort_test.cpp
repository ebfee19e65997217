// A signal at each event of a test, and a signal during each device
// request the library makes, leave the line as the program found it; a
// fault during the abort ends the program by its default action. Each run
// is a fresh program in a child process, over the stand-in library on the
// simulated board.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "cxscli.h"
#include "devctl_stub.h"
#include "in_child.h"
#include "run_command.h"

namespace {

devstub::LineSettings gBefore;

// Tells, as the child ends, what the run changed of the line's settings.
void ReportLine() {
    fprintf(stderr, "line changed: [%s]\n", devstub::Describe(gBefore, devstub::Settings(1)).c_str());
    for (const std::string &v : devstub::Violations()) fprintf(stderr, "device API rule broken: %s\n", v.c_str());
}

struct Hook {
    const char *fn;  // the device API call the signal comes in
    unsigned nth;
    int signal;
};

ChildResult RunCommand(std::vector<std::string> args, const std::vector<Hook> &hooks) {
    return InChild([&] {
        devstub::Reset(devstub::Mode::Autonomous);
        gBefore = devstub::Settings(1);
        atexit(ReportLine);
        for (const Hook &h : hooks) {
            const int signal = h.signal;
            devstub::OnCall(h.fn, [signal] { raise(signal); }, h.nth);
        }
        const int rc = RunCommandLine(args);
        fprintf(stderr, "calls: %zu %zu %zu\n", devstub::CallsOf("KWrapGetEventBlocking").size(),
                devstub::CallsOf("QxTestLine").size(), devstub::CallsOf("QxGetResults").size());
        fflush(stdout);
        exit(rc & 0xFF);
    }, 60000);
}

// The counts of event waits, test requests and results fetched that a
// whole run makes.
struct Counts {
    unsigned waits = 0, requests = 0, fetches = 0;
};
Counts Calls(const ChildResult &r) {
    Counts c;
    const size_t at = r.err.find("calls: ");
    if (at != std::string::npos)
        sscanf(r.err.c_str() + at, "calls: %u %u %u", &c.waits, &c.requests, &c.fetches);
    return c;
}

const char kUnchanged[] = "line changed: []\n";

// A signal at every event wait, every test request and every fetch of an
// event's results of a whole run of the command.
void SignalAtEachStep(const char *command) {
    const ChildResult whole = RunCommand({command, "1"}, {});
    ASSERT_EQ(whole.status, 0);
    const Counts counts = Calls(whole);
    ASSERT_GT(counts.waits, 0u);
    ASSERT_GT(counts.requests, 0u);
    ASSERT_GT(counts.fetches, 0u);
    // At a wait the handler aborts; in a request (inside the library)
    // the signal waits for the library's call to return; between the
    // taking of an event and its handing over (its results fetched) the
    // abort's own waits find nothing of it, and the program's loop
    // hands it to the abort.
    const std::pair<const char *, unsigned> hooks[] = {{"KWrapGetEventBlocking", counts.waits},
                                                       {"QxTestLine", counts.requests},
                                                       {"QxGetResults", counts.fetches}};
    for (const auto &[fn, count] : hooks) {
        for (unsigned n = 1; n <= count; ++n) {
            SCOPED_TRACE(std::string(fn) + " " + std::to_string(n));
            const ChildResult r = RunCommand({command, "1"}, {{fn, n, SIGINT}});
            EXPECT_FALSE(r.hung);
            EXPECT_TRUE(r.status == SIGINT || r.status == 0) << r.status;
            EXPECT_NE(r.out.find("ltStatus = LT_STATUS_ABORTED\n"), std::string::npos) << r.out;
            EXPECT_NE(r.err.find(kUnchanged), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("device API rule broken"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("entered while"), std::string::npos) << r.err;
        }
    }
}

// (In this order, the two shards of the test take about as long.)
TEST(Abort, ResistiveFaultsLeaveTheLineAsFound) { SignalAtEachStep("resflt"); }
TEST(Abort, AllGr909LeavesTheLineAsFound) { SignalAtEachStep("all"); }
TEST(Abort, RingingSelfTestLeavesTheLineAsFound) { SignalAtEachStep("ringst"); }

// The abort's own first wait is the second one: an ordinary signal there
// is ignored, a fault ends the program at once.
TEST(Abort, SignalsDuringTheAbort) {
    const ChildResult ignored =
        RunCommand({"resflt", "1"}, {{"KWrapGetEventBlocking", 1, SIGINT}, {"KWrapGetEventBlocking", 2, SIGTERM}});
    EXPECT_NE(ignored.out.find("ltStatus = LT_STATUS_ABORTED\n"), std::string::npos);
    EXPECT_NE(ignored.err.find(kUnchanged), std::string::npos) << ignored.err;
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        SCOPED_TRACE(fault);
        const ChildResult r =
            RunCommand({"resflt", "1"}, {{"KWrapGetEventBlocking", 1, SIGINT}, {"KWrapGetEventBlocking", 2, fault}});
        EXPECT_FALSE(r.hung);
        EXPECT_EQ(r.status, 128 + fault);
    }
}

}  // namespace
