// The self tests of the line circuit, run unchanged in a private root on
// the simulated board with a fault set on its line circuit: each self test
// is seen to fail on the fault it checks for (it passes on the healthy
// board: the line values test). And the dialing self test with its tone
// from a profile listing (-f).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "brixcli_root.h"
#include "printed_field.h"

namespace {

struct FaultCase {
    const char *why;
    const char *scenario;  // the fault of the line circuit
    std::vector<std::string> command;
    std::vector<Printed> printed;
};

const FaultCase kFaultCases[] = {
    // The feed 3 V short of its battery at full load: the loop step holds
    // 45 V at 60 mA, 8 V from the battery and the overhead.
    {"feed short of its battery",
     "model 1 vfeedloss 3\n",
     {"dcfeedst", "1"},
     {Near("vTr", 45, 400.0 / 32768), Is("testPassed", "FALSE")}},
    // A test load of 1200 ohm: more than 10 % from the topology's 1000.
    {"test load out of tolerance",
     "model 1 rload 1200\n",
     {"dcfeedst", "1"},
     {Near("rloadMsrd", 1200, 2.5), Is("testPassed", "FALSE")}},
    // A hook detector that never sees the loop close.
    {"hook detector stuck on hook",
     "model 1 hookstuck 1\n",
     {"onoffhkst", "1", "no_override"},
     {Is("status", "QXTL_HOOK_SELF_TEST_HW_FAULT")}},
    // One that always sees it closed: the line looks off hook at the start.
    {"hook detector stuck off hook",
     "model 1 hookstuck 2\n",
     {"onoffhkst", "1", "no_override"},
     {Is("status", "QXTL_HOOK_SELF_TEST_ABORTED")}},
    {"hook detector stuck, dialling",
     "model 1 hookstuck 1\n",
     {"dialst", "1"},
     {Is("status", "QXTL_DIALING_ST_ABRT_NO_PL_OFFHK_EV")}},
    {"no metering signal",
     "model 1 metering 0\n",
     {"meterst", "1"},
     {Near("meterTerm", 0, 1e-9), Near("meterOpenCkt", 0, 1e-9), Is("testPassed", "FALSE")}},
    // A ringing generator that gives nothing: the ringing drive's loop
    // current is none, the loop reads as the method's small correction
    // alone (593 kohm); the monitor reads no ringing.
    {"no ringing",
     "model 1 ringing 0\n",
     {"ringst", "1"},
     {Near("measuredRloop", 593514, 100), Is("on2OffHookChangeDetected", "TRUE"),
      Is("testPassed", "FALSE")}},
    {"no ringing, monitored",
     "model 1 ringing 0\n",
     {"ringmon", "1"},
     {Is("testAbortedDue2OffHook", "FALSE"), Near("vRing", 0, 1e-9)}},
    // A hook detector that does not see the ring trip.
    {"hook detector stuck on hook, ringing",
     "model 1 hookstuck 1\n",
     {"ringst", "1"},
     {Near("measuredRloop", 1062.25, 0.5), Is("on2OffHookChangeDetected", "FALSE"),
      Is("testPassed", "FALSE")}},
};

TEST(SelfTestsOnAFaultyLineCircuit, EachFailsOnTheFaultItChecks) {
    BrixcliRoot root;
    testroot::RunOptions o;
    o.env = {"DEVCTL_SIM_SCENARIO=/var/fault.scn"};
    for (const FaultCase &c : kFaultCases) {
        SCOPED_TRACE(c.why);
        root.WriteFile("/var/fault.scn", c.scenario);
        ExpectPrinted(root.Brixcli(c.command, o), c.printed);
    }
}

// The tone of the dialing self test from a profile listing: a DTMF 8 (852
// and 1336 Hz as words of 8.192 per hertz), detected as the digit it
// carries; a digit the tone does not carry fails the DTMF half only.
TEST(SelfTestsOnAFaultyLineCircuit, DialingToneFromAProfileListing) {
    BrixcliRoot root;
    root.WriteFile("/var/tones.c",
                   "/* tones */\n"
                   " const QxProfileDataType DTMF_EIGHT[] = { 0x00, 0x02, 0x00, 0x06, 0x1B, "
                   "0x44, 0x00, 0x00, 0x2A, 0xC1 };\n");
    const struct {
        const char *digit, *status;
    } cases[] = {
        {"8", "QXTL_DIALING_ST_PASSED"},
        {"QX_DIG_POUND", "QXTL_DIALING_ST_PULSE_DIGIT_PASSED"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.digit);
        ExpectPrinted(
            root.Brixcli({"dialst", "-f", "/var/tones.c", "1", "50", "10", "DTMF_EIGHT", c.digit}),
            {Is("status", c.status)});
    }
}

}  // namespace
