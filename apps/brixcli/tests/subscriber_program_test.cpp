// The commands whose tests wait for the subscriber, run unchanged in a
// private root on the simulated board, with a scenario's subscriber who
// goes off hook, dials and hangs up on the board's clock: each test ends by
// the subscriber's action, and on a line where nothing happens by its own
// time limit.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "brixcli_root.h"
#include "printed_field.h"
#include "simulated_board.h"

namespace {

struct SubscriberCase {
    const char *why;
    const char *scenario;  // the line and what its subscriber does
    std::vector<std::string> command;
    std::vector<Printed> printed;
};

const SubscriberCase kSubscriberCases[] = {
    // The howler plays until the subscriber hangs up, 20 s on; one who
    // stays off hook hears it until the seventh timestamp rollover (57 s),
    // however long the runner's event time-out would have been.
    {"howler, the subscriber hangs up",
     "model 1 offhook 1\nhook 1 on 20000\n",
     {"howler", "1", "uk"},
     {Is("testTimeLimitExpired", "FALSE")}},
    {"howler, the subscriber stays off hook",
     "model 1 offhook 1\n",
     {"howler", "1", "na"},
     {Is("testTimeLimitExpired", "TRUE")}},
    // Dial tone 300 ms after the draw, two tones of -13 dBm0 (-9.99 dBm0
    // together), broken by the dial pulse: detected 0.3 s after the draw
    // (to the sample, 125 us); the tone's loss comes after the first phase.
    {"dialbrk, the exchange's tone broken by a dial pulse",
     "dialtone 1 300\n",
     {"dialbrk", "1", "self"},
     {Is("dialToneDetected", "TRUE"), Is("dialToneAlreadyPresent", "FALSE"), Is("numBreak", "1"),
      Near("dialToneDelay", 0.3, 0.000125), Near("signal", -13 + 3.0103, 0.003),
      Near("tone[0].freq", 350, 0), Near("tone[0].level", -13, 0.002), Near("tone[1].freq", 440, 0),
      Near("tone[1].level", -13, 0.002), Is("pulseDigitStoppedDialTone", "TRUE"),
      Is("numDetect", "1"), Is("numLoss", "0"), Is("lineAlreadyOffHook", "FALSE")}},
    // A line that decodes no pulse digits: the loop opened to dial the DTMF
    // digit 1 breaks the tone.
    {"dialbrk, broken by dialling DTMF",
     "option 1 4 0 0 0 0\ndialtone 1 1000 -20 400 0 0\n",
     {"dialbrk", "1", "self", "-30"},
     {Is("dialToneDetected", "TRUE"), Near("dialToneDelay", 1.0, 0.000125),
      Near("signal", -20, 0.003), Near("tone[0].freq", 400, 0),
      Is("pulseDigitStoppedDialTone", "TRUE")}},
    // A tone below the least level counts as none; no exchange gives none:
    // the steps' time-outs end the test.
    {"dialbrk, a tone too weak",
     "dialtone 1 300 -40\n",
     {"dialbrk", "1", "self"},
     {Is("dialToneDetected", "FALSE"), Is("numDetect", "0"), Is("numBreak", "0")}},
    {"dialbrk, no exchange",
     "",
     {"dialbrk", "1", "SELF", "dflt"},
     {Is("dialToneDetected", "FALSE"), Is("numDetect", "0"), Is("lineAlreadyOffHook", "FALSE")}},
    {"dialbrk, the subscriber off hook",
     "model 1 offhook 1\ndialtone 1 300\n",
     {"dialbrk", "1", "self"},
     {Is("lineAlreadyOffHook", "TRUE"), Is("dialToneDetected", "FALSE")}},
    // The digit a subscriber keys a second on, as the keypad step hears it:
    // DTMF 5 (770 and 1336 Hz) at -8 dBm0 a tone, within a peak code
    // (0.002 dB); pulse 3 at 10 pulses a second with 60 % break; nothing
    // keyed in the step's 4 s: its time-out.
    {"key, a DTMF digit",
     "model 1 offhook 1\nkey 1 dtmf 5 1000\n",
     {"key", "1", "dtmf"},
     {Is("kTestResult", "QX_KT_DTMF_MES"), Is("digit", "5"), Is("timeout", "FALSE"),
      Near("tone[0].level", -8, 0.002), Near("tone[0].freq", 770, 0),
      Near("tone[1].level", -8, 0.002), Near("tone[1].freq", 1336, 0), Near("fftSize", 1024, 0)}},
    {"key, a pulse digit",
     "model 1 offhook 1\nkey 1 pulse 3 1000 10 60\n",
     {"key", "1", "both"},
     {Is("kTestResult", "QX_KT_PULSE"), Is("digit", "3"), Is("minBreak", "60 (%)"),
      Is("avgBreak", "60 (%)"), Near("pps", 10, 1e-6), Is("hookFlashOk", "FALSE")}},
    {"key, a DTMF digit while listening for pulses",
     "model 1 offhook 1\nkey 1 dtmf 5 1000\n",
     {"key", "1", "pulse"},
     {Is("timeout", "TRUE"), Is("kTestResult", "Unknown(2147483647)"), Is("digit", "(none)")}},
    {"key, nothing keyed",
     "model 1 offhook 1\n",
     {"key", "1", "both"},
     {Is("timeout", "TRUE"), Is("digit", "(none)")}},
    {"howler on a line on hook", "", {"howler", "1", "aus"}, {Is("testTimeLimitExpired", "FALSE")}},
};

TEST(SubscriberOnTheBoard, EachTestEndsByTheSubscribersActionOrItsTimeLimit) {
    BrixcliRoot root;
    testroot::RunOptions o;
    o.env = {"DEVCTL_SIM_SCENARIO=/var/line.scn"};
    for (const SubscriberCase &c : kSubscriberCases) {
        SCOPED_TRACE(c.why);
        root.WriteFile("/var/line.scn", c.scenario);
        ExpectPrinted(root.Brixcli(c.command, o), c.printed);
    }
}

// Inward, the test keeps waiting after its dial-tone steps until the caller
// aborts it: a signal ends it, the line given back.
TEST(SubscriberOnTheBoard, InwardDialToneWaitsForTheSignal) {
    BrixcliRoot root;
    // Single steps: 100 prompts answered, far beyond the steps (some 30
    // events), and the program waits at the next.
    testroot::RunOptions o;
    o.input = std::string(100, '\n');
    auto run = root.StartBrixcli({"dialbrk", "-s", "1", "inward", "2"}, o);
    const std::string prompt = "Ready to call QxtlEventHandler() with ";
    ASSERT_TRUE(run.WaitForOutput(prompt, 30000));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    run.Signal(SIGINT);
    const testroot::Result r = run.Finish();
    EXPECT_EQ(r.status, SIGINT) << r.err << r.out;
    EXPECT_NE(r.out.find("qxtlStatus = QXTL_STATUS_ABORTED"), std::string::npos) << r.out;
    size_t prompts = 0;
    for (size_t at = r.out.find(prompt); at != std::string::npos; at = r.out.find(prompt, at + 1))
        ++prompts;
    EXPECT_GT(prompts, 100u);
}

// Inward, left to run on the board's clock (some hundred thousand timer
// events a second), the program's memory stays as it is, and a signal at
// any time ends it at once with the line given back.
TEST(SubscriberOnTheBoard, InwardDialToneRunsInBoundedMemoryUntilASignal) {
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        BrixcliRoot root;
        const SimulatedBoard board(root);
        board.SetUp("");
        const devstub::LineSettings before = board.Settings(1);
        testroot::RunOptions o = board.Options();
        // What ASan holds back of freed memory is no growth of the program's.
        o.env.push_back("ASAN_OPTIONS=quarantine_size_mb=1");
        auto run = root.StartBrixcli({"dialbrk", "1", "INWARD", "2"}, o);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const long early = run.ResidentKiB();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const long later = run.ResidentKiB();
        EXPECT_GT(early, 0);
        EXPECT_LT(later - early, 4096) << early << " KiB, then " << later << " KiB";
        const auto signalled = std::chrono::steady_clock::now();
        run.Signal(sig);
        const testroot::Result r = run.Finish();
        EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(5));
        EXPECT_EQ(r.status, sig) << r.err << r.out;
        EXPECT_EQ(r.out, "Aborting test (signal " + std::to_string(sig) +
                             ")...\n  Test Aborted\n  qxtlStatus = QXTL_STATUS_ABORTED\n");
        const devstub::LineSettings after = board.Settings(1);
        EXPECT_TRUE(after == before) << devstub::Describe(before, after);
    }
}

// The howler's row has no event time-out to set.
TEST(SubscriberOnTheBoard, TheHowlerTakesNoTimeOut) {
    BrixcliRoot root;
    const testroot::Result r = root.Brixcli({"howler", "-t", "5000", "1", "uk"});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("-t"), std::string::npos) << r.err;
}

}  // namespace
