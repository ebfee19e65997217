// evwatch's event wait against the device API's scripted stand-in: what it
// asks of the device and what it leaves pending. Each command line runs in
// a child process, as a freshly started program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devctl_stub.h"
#include "evwatch.h"
#include "in_child.h"
#include "telecom_stub.h"

namespace {

// Runs the command line after the stand-in is set up, then prints what the
// stand-in saw: the calls asked about and the device API's rule breaches.
ChildResult RunEvwatch(std::vector<std::string> words, void (*setUp)()) {
    return InChild([&] {
        devstub::Reset(devstub::Mode::Scripted);
        telestub::Reset();
        setUp();
        std::vector<char *> argv;
        for (std::string &w : words) argv.push_back(&w[0]);
        argv.push_back(nullptr);
        const int status = EvwatchMain(static_cast<int>(words.size()), argv.data());
        fflush(stdout);
        for (const devstub::Call &c : devstub::CallsOf("KWrapOpenDevice"))
            printf("open device %u buffer %u\n", c.args[0], c.args[2]);
        printf("clear results %zu\n", devstub::CallsOf("QxClearResults").size());
        for (const std::string &v : devstub::Violations()) printf("breach: %s\n", v.c_str());
        printf("status %d\n", status);
    });
}

// Every event the watcher takes, the one it waits for too, has its results
// dropped before the next wait.
TEST(EvwatchEvents, EveryEventTakenHasItsResultsCleared) {
    const ChildResult r = RunEvwatch({"evwatch", "script", "-v", "0", "2", "RD_OPTION", "true"}, [] {
        devstub::QueueEvent(2, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_LOOP, 0, {1, 2, 3, 4});
        devstub::QueueEvent(2, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_OPTION, 0, {5, 6, 7, 8});
        devstub::QueueEvent(3, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_OPTION, 0, {9});
        devstub::QueueEvent(2, QX_EVCAT_SIGNALING, QX_LINE_EVID_HOOK_OFF, 0);
    });
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.out,
              "open device 0 buffer 10240\n"
              "clear results 3\n"
              "breach: waited without a time-out for an event that never comes\n"
              "status -1\n");
}

// resync waits on the device of its extension only, and takes the sync
// fault of any of its lines, also one that comes with results.
TEST(EvwatchEvents, ResyncTakesTheSyncFaultOfAnyLineOfTheDevice) {
    const ChildResult r = RunEvwatch({"evwatch", "resync", "-I", "1", "D", "A", "C", "R"}, [] {
        devstub::QueueEvent(5, QX_EVCAT_FAULT, QX_LINE_EVID_SYNC_FLT, 0);  // another device
        devstub::QueueEvent(3, QX_EVCAT_FAULT, QX_LINE_EVID_THERM_FLT, 0, {1});
        devstub::QueueEvent(3, QX_EVCAT_FAULT, QX_LINE_EVID_SYNC_FLT, 0, {2});
    });
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.err, "  KWrapGetEventBlocking() returned FALSE.\n");
    EXPECT_EQ(r.out,
              "  Waiting for SYNC_FLT event (base extension = 1)...\n"
              "  Got SYNC_FLT event on extension 3.\n"
              "  Suspending PBX operation for the affected channels...\n"
              "  Rebooting the affected Pelk...\n"
              "  Reinitializing the affected Pelk...\n"
              "  Resuming PBX operation for the affected channels...\n"
              "  Waiting for SYNC_FLT event (base extension = 1)...\n"
              "open device 0 buffer 10240\n"
              "clear results 2\n"
              "breach: waited without a time-out for an event that never comes\n"
              "status -1\n");
}

}  // namespace

namespace {

// A set-up that fails ends the command with its error, before any wait.
TEST(EvwatchEvents, SetUpFailuresEndTheCommand) {
    struct Case {
        void (*setUp)();
        const char *err;
    } cases[] = {
        {[] { telestub::SetNodePresent(false); },
         "  Unable to open telecom driver, fd \"/dev/telecom\".\n"},
        {[] { devstub::FailCall("KWrapGetDevLineSummary", QX_STATUS_FAILURE); },
         "  Unable to determine driver resources.\n"},
        {[] { devstub::FailCall("KWrapGetLineIdInfo", QX_STATUS_FAILURE); },
         "  Unable to access qxapi driver.\n"},
        {[] { devstub::FailCall("KWrapOpenDevice", QX_STATUS_FAILURE); },
         "  Unable to open device associated with extn 2.\n"},
        {[] { devstub::FailCall("KWrapOpenLine", QX_STATUS_FAILURE); },
         "  Unable to open line associated with extn 2.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.err);
        for (const char *command : {"script", "resync"}) {
            std::vector<std::string> words = {"evwatch", command, "2", "HOOK_OFF", "A", "B", "C"};
            if (std::string(command) == "resync") words.insert(words.begin() + 2, "-I");
            const ChildResult r = RunEvwatch(words, c.setUp);
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(r.out.find("Waiting"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("status -1\n"), std::string::npos) << r.out;
        }
    }
}

}  // namespace
