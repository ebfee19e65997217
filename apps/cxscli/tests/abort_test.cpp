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
        fprintf(stderr, "calls: %zu %zu\n", devstub::CallsOf("KWrapGetEventBlocking").size(),
                devstub::CallsOf("QxTestLine").size());
        fflush(stdout);
        exit(rc & 0xFF);
    }, 60000);
}

// The counts of event waits and test requests a whole run makes.
std::pair<unsigned, unsigned> Calls(const ChildResult &r) {
    unsigned waits = 0, requests = 0;
    const size_t at = r.err.find("calls: ");
    if (at != std::string::npos) sscanf(r.err.c_str() + at, "calls: %u %u", &waits, &requests);
    return {waits, requests};
}

const char kUnchanged[] = "line changed: []\n";

TEST(Abort, SignalAtEachEventAndRequestLeavesTheLineAsFound) {
    for (const char *command : {"resflt", "ringst", "all"}) {
        SCOPED_TRACE(command);
        const ChildResult whole = RunCommand({command, "1"}, {});
        ASSERT_EQ(whole.status, 0);
        const auto [waits, requests] = Calls(whole);
        ASSERT_GT(waits, 0u);
        ASSERT_GT(requests, 0u);
        // At a wait the handler aborts; in a request (inside the library)
        // the signal waits for the library's call to return.
        for (const char *fn : {"KWrapGetEventBlocking", "QxTestLine"}) {
            const unsigned count = fn[0] == 'K' ? waits : requests;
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
}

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
