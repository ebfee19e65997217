// The line circuit's own behaviour on lines worked out by hand: the feed in
// the battery the line-state option selects, with the test load the test
// relays bridge across the loop (1000 ohm and the 2 x 10 ohm of the
// connection resistance, fed through 2 x 68 ohm, at most 25 mA); the hook
// detector (10 mA of loop current) and its events; the pulse and DTMF
// digits it decodes; the metering signal's level; and the faults a
// scenario sets on it.
#include "board_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using boardtest::BoardTest;

constexpr double kCodeI = 0.1 / 32768;

class LineCircuitTest : public BoardTest {
  protected:
    void LineState(uint32_t state) { ASSERT_EQ(QxSetLineState(&l_.line, state), 0u); }
    void Relays(uint32_t relays) { ASSERT_EQ(QxSetRelayState(&l_.line, relays), 0u); }
    void Battery(uint8_t choice) {
        const uint8_t option[8] = {1, 0, 0, 0, choice, 0, 0, 0};
        ASSERT_EQ(QxSetOption(&l_.line, nullptr, QX_OPTION_ID_LINE_STATE, option), 0u);
    }
    bool RawHook() {
        bool off = false;
        EXPECT_EQ(QxGetLineStatus(&l_.line, QX_INPUT_RAW_HOOK, &off), 0u);
        return off;
    }
    // The events that come within the time-out, with the time each came
    // after the call that starts the wait.
    struct Seen {
        uint32_t category;
        uint16_t id, data;
        uint64_t afterMs;
    };
    std::vector<Seen> Events(uint32_t withinMs) {
        std::vector<Seen> out;
        const uint64_t start = devstub::NowUs();
        QxEvent ev{};
        while (devstub::NowUs() - start < uint64_t(withinMs) * 1000 &&
               KWrapGetEventBlocking(0, withinMs * 1000, &ev, 1, l_.devs)) {
            if (ev.hasResults) QxClearResults(&l_.dev);
            out.push_back(
                {ev.eventCategory, ev.eventId, ev.eventData, (devstub::NowUs() - start) / 1000});
        }
        return out;
    }
};

// The feed's loop current through the bridged test load in each battery:
// the high battery's 40 V span over 1156 ohm asks 34.6 mA and is held at the
// 25 mA limit, the low battery's 16 V gives 13.84 mA; a feed that falls
// 30 V short of its battery gives 10 V / 1156 ohm.
TEST_F(LineCircuitTest, FeedThroughTheTestLoadInEachBattery) {
    struct Case {
        const char *why, *scenario;
        uint8_t battery;
        uint32_t lineState;
        double amperes;
    } cases[] = {
        {"high battery", "", QX_OPTION_BAT_HIGH, QX_LINE_ACTIVE, 0.025},
        {"high battery reversed", "", QX_OPTION_BAT_HIGH, QX_LINE_ACTIVE_POLREV, -0.025},
        {"low battery", "", QX_OPTION_BAT_LOW, QX_LINE_ACTIVE, 16.0 / 1156},
        {"boost battery", "model 1 vbatp 5 vbatl -10\n", QX_OPTION_BAT_BOOST, QX_LINE_ACTIVE,
         0.025},
        {"boost battery with the current limit raised", "model 1 vbatp 5 ilim 0.05\n",
         QX_OPTION_BAT_BOOST, QX_LINE_ACTIVE, 45.0 / 1156},
        {"feed 30 V short", "model 1 vfeedloss 30\n", QX_OPTION_BAT_HIGH, QX_LINE_ACTIVE,
         10.0 / 1156},
        {"a test load of 2 kohm", "model 1 rload 2000\n", QX_OPTION_BAT_HIGH, QX_LINE_ACTIVE,
         40.0 / 2156},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        Start(c.scenario);
        Battery(c.battery);
        LineState(c.lineState);
        Relays(QX_RELAY_BRIDGED_TEST);
        EXPECT_NEAR(Loop().imt, c.amperes / kCodeI, 3);
        Relays(QX_RELAY_NORMAL);
        EXPECT_NEAR(Loop().imt, 0, 3) << "the loop open again";
    }
}

// The DC loop step through the bridged test load: 1020 ohm in parallel with
// the device's 25 kohm at 5 mA; held at the high battery's 48 V at 60 mA,
// or 45 V where the feed falls 3 V short.
TEST_F(LineCircuitTest, DcLoopStepThroughTheTestLoad) {
    struct Case {
        const char *scenario;
        int16_t current;
        int16_t code;
        uint8_t saturated;
    } cases[] = {
        {"", 2341, 401, 0},
        {"", 28087, 3932, 1},
        {"model 1 vfeedloss 3\n", 28087, 3686, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.current);
        Start(c.scenario);
        Relays(QX_RELAY_BRIDGED_TEST);
        (void)Events(50);  // the hook event
        const std::vector<uint8_t> args = {
            0, 0, uint8_t(c.current & 0xFF), uint8_t(c.current >> 8), 50, 0, 100, 0};
        std::vector<uint8_t> d;
        ASSERT_EQ(Step(QX_TEST_ID_DC_RLOOP, args, &d), 0u);
        int16_t v;
        std::memcpy(&v, d.data(), 2);
        EXPECT_NEAR(v, c.code, 1);
        EXPECT_EQ(d[4], c.saturated);
    }
}

// The hook detector's verdict, by the raw hook status and by the
// hook-status step: a loop drawing more than 10 mA of the feed is off hook;
// in the disconnect state the detector sees nothing; while ringing it sees
// the loop on the feed the ringing rides on (ring trip); a stuck detector
// gives its one verdict.
TEST_F(LineCircuitTest, HookDetector) {
    struct Case {
        const char *why, *scenario;
        uint32_t lineState, relays;
        bool offHook;
    } cases[] = {
        {"open loop", "", QX_LINE_STANDBY, QX_RELAY_NORMAL, false},
        {"the test load bridged", "", QX_LINE_STANDBY, QX_RELAY_BRIDGED_TEST, true},
        {"the test load, low battery", "", QX_LINE_ACTIVE, QX_RELAY_BRIDGED_TEST, true},
        {"the test load in disconnect", "", QX_LINE_DISCONNECT, QX_RELAY_BRIDGED_TEST, false},
        {"ring trip", "", QX_LINE_RINGING, QX_RELAY_BRIDGED_TEST, true},
        {"the subscriber off hook", "model 1 offhook 1\n", QX_LINE_TALK, QX_RELAY_NORMAL, true},
        // 40 V over 3.156 kohm: 12.7 mA; over 5.156 kohm 7.8 mA.
        {"a loop of 3 kohm", "model 1 rtr 3000\n", QX_LINE_ACTIVE, QX_RELAY_NORMAL, true},
        {"a loop of 5 kohm", "model 1 rtr 5000\n", QX_LINE_ACTIVE, QX_RELAY_NORMAL, false},
        {"stuck on hook", "model 1 hookstuck 1\n", QX_LINE_ACTIVE, QX_RELAY_BRIDGED_TEST, false},
        {"stuck off hook", "model 1 hookstuck 2\n", QX_LINE_ACTIVE, QX_RELAY_NORMAL, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        Start(c.scenario);
        if (std::string(c.why) == "the test load, low battery") Battery(QX_OPTION_BAT_LOW);
        LineState(c.lineState);
        Relays(c.relays);
        (void)Events(50);  // the hook events
        EXPECT_EQ(RawHook(), c.offHook);
        std::vector<uint8_t> d;
        ASSERT_EQ(Step(QX_TEST_ID_HOOK_STATUS, {}, &d), 0u);
        EXPECT_EQ(d[0], c.offHook ? 1 : 0);
    }
}

// The detector reports the changes the test relays and the line state
// make, after its 10 ms debounce; not what it cannot see, nor when stuck.
TEST_F(LineCircuitTest, HookEventsOfTheLoopTheRelaysMake) {
    struct Case {
        const char *why, *scenario;
        uint32_t lineState;
        std::vector<uint16_t> events;
    } cases[] = {
        {"fed", "", QX_LINE_STANDBY, {QX_LINE_EVID_HOOK_OFF, QX_LINE_EVID_HOOK_ON}},
        {"disconnected", "", QX_LINE_DISCONNECT, {}},
        {"stuck on hook", "model 1 hookstuck 1\n", QX_LINE_STANDBY, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        Start(c.scenario);
        LineState(c.lineState);
        (void)Events(50);
        std::vector<uint16_t> got;
        for (uint32_t relays : {QX_RELAY_BRIDGED_TEST, QX_RELAY_NORMAL}) {
            Relays(relays);
            for (const Seen &e : Events(50)) {
                EXPECT_EQ(e.category, uint32_t(QX_EVCAT_SIGNALING));
                EXPECT_EQ(e.afterMs, 10u);
                got.push_back(e.id);
            }
        }
        EXPECT_EQ(got, c.events);
    }
    // The loop closed, the line disconnected and fed again: the detector
    // loses the loop and finds it again.
    Start("");
    Relays(QX_RELAY_BRIDGED_TEST);
    (void)Events(50);
    std::vector<uint16_t> got;
    for (uint32_t state : {QX_LINE_DISCONNECT, QX_LINE_ACTIVE}) {
        LineState(state);
        for (const Seen &e : Events(50)) got.push_back(e.id);
    }
    EXPECT_EQ(got, (std::vector<uint16_t>{QX_LINE_EVID_HOOK_ON, QX_LINE_EVID_HOOK_OFF}));

    // The subscriber's own hook changes: reported by a working detector,
    // not by a stuck one.
    for (const char *stuck : {"0", "1"}) {
        SCOPED_TRACE(stuck);
        Start((std::string("model 1 hookstuck ") + stuck + "\nhook 1 off 20\nhook 1 on 40\n")
                  .c_str());
        got.clear();
        for (const Seen &e : Events(100)) got.push_back(e.id);
        const std::vector<uint16_t> want =
            stuck[0] == '0' ? std::vector<uint16_t>{QX_LINE_EVID_HOOK_OFF, QX_LINE_EVID_HOOK_ON}
                            : std::vector<uint16_t>{};
        EXPECT_EQ(got, want);
    }
}

// A pulse digit the device dials into its own closed loop: the start of
// the first break at once, the digit 100 ms after its last pulse (3 x
// (50 + 50) ms here); nothing on an open loop, with a stuck detector or
// with pulse decoding off.
TEST_F(LineCircuitTest, PulseDigitDialledIntoTheLoop) {
    struct Case {
        const char *why, *scenario;
        uint32_t relays;
        std::vector<uint8_t> pulseMode;  // empty: the board's (decoding on)
        std::vector<Seen> events;
    } cases[] = {
        {"closed loop",
         "",
         QX_RELAY_BRIDGED_TEST,
         {},
         {{QX_EVCAT_SIGNALING, QX_LINE_EVID_STARTPULSE, 0, 1},
          {QX_EVCAT_SIGNALING, QX_LINE_EVID_PULSE_DIG, 3, 400}}},
        {"open loop", "", QX_RELAY_NORMAL, {}, {}},
        {"stuck detector", "model 1 hookstuck 2\n", QX_RELAY_BRIDGED_TEST, {}, {}},
        {"pulse decoding off",
         "",
         QX_RELAY_BRIDGED_TEST,
         {QX_OPTION_PULSE_DECODE_OFF, 0, 0, 0},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        Start(c.scenario);
        LineState(QX_LINE_TALK);
        Relays(c.relays);
        if (!c.pulseMode.empty()) {
            ASSERT_EQ(QxSetOption(&l_.line, nullptr, QX_OPTION_ID_PULSE_MODE, c.pulseMode.data()),
                      0u);
        }
        (void)Events(50);
        const uint16_t words[] = {7,      0x3000, 0x0105, 0x04A1, 0x4032,
                                  0x04B1, 0x4032, 0x1040, 0x0900};
        ASSERT_EQ(QxLowLevelCmd16(&l_.line, QX_LOWLEV_MBOX_WR, words, 9, 0, 3), 0u);
        std::vector<Seen> got;
        for (const Seen &e : Events(1000))
            if (e.category == QX_EVCAT_SIGNALING) got.push_back(e);
        ASSERT_EQ(got.size(), c.events.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].id, c.events[i].id);
            EXPECT_EQ(got[i].data, c.events[i].data);
            EXPECT_EQ(got[i].afterMs, c.events[i].afterMs);
        }
    }
}

// A DTMF tone on the line's speech path: its digit (the tone profile's two
// frequency words, 8.192 per hertz: 770 and 1336 Hz are digit 5) when it
// starts and, without the make bit, when it stops. Nothing in standby, none
// for a tone that is no DTMF pair or names the device's profile table.
TEST_F(LineCircuitTest, DtmfDigitOfATonePlayed) {
    const QxProfileDataType kFive[] = {0x00, 0x02, 0x01, 0x19, 0x00, 0x15, 0x01, 0x03, 0x09, 0x30,
                                       0x18, 0xA3, 0xD7, 0x16, 0x50, 0x2A, 0xC1, 0x0F, 0xCC, 0x00,
                                       0x00, 0x58, 0xD6, 0x00, 0x00, 0x58, 0xD6, 0x00, 0x03};
    // 697 Hz alone (a row without a column).
    const QxProfileDataType kRowOnly[] = {0x00, 0x02, 0x00, 0x04, 0x16, 0x4E, 0x00, 0x00};
    const auto *kIndex = reinterpret_cast<const QxProfileDataType *>(uintptr_t(5));
    struct Case {
        const char *why;
        uint32_t lineState;
        const QxProfileDataType *tone;
        std::vector<uint16_t> digits;
    } cases[] = {
        {"talk", QX_LINE_TALK, kFive, {0x15, 0x05}},
        {"standby", QX_LINE_STANDBY, kFive, {}},
        {"no DTMF pair", QX_LINE_TALK, kRowOnly, {}},
        {"a profile of the device's table", QX_LINE_TALK, kIndex, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        Start("");
        LineState(c.lineState);
        (void)Events(50);
        ASSERT_EQ(QxSetLineTone(&l_.line, c.tone, nullptr, nullptr), 0u);
        std::vector<Seen> on = Events(100);
        ASSERT_EQ(QxSetLineTone(&l_.line, nullptr, nullptr, nullptr), 0u);
        std::vector<Seen> off = Events(100);
        on.insert(on.end(), off.begin(), off.end());
        std::vector<uint16_t> got;
        for (const Seen &e : on) {
            EXPECT_EQ(e.id, QX_LINE_EVID_DTMF_DIG);
            got.push_back(e.data);
        }
        EXPECT_EQ(got, c.digits);
    }
    EXPECT_EQ(devstub::Settings(1).toneProfile, std::vector<uint8_t>{});
}

// The metering signal's level in the loop conditions: the profile's
// 6.28 V rms at 16 kHz into the bridged test load through the drivers'
// 136 ohm gives 5.4325 mA, sensed as 0.0025 x |10 kohm + Xc(150 nF)| x the
// current at 1.2 V full scale; the open loop takes none, nor a telephone
// beyond a blown fuse; a generator that
// gives nothing; the profile's words in the metering parameters.
TEST_F(LineCircuitTest, MeteringLevelOfThePulseIntoTheLoop) {
    const QxProfileDataType kTest[] = {0x00, 0x07, 0x00, 0x06, 0x00, 0x03, 0x00, 0x14, 0x02, 0x74};
    const double xc = 1.0 / (2 * 3.141592653589793 * 16000 * 1.5e-7);
    const double sense = 0.0025 * std::sqrt(xc * xc + 1e8) * 32768 / 1.2;
    struct Case {
        const char *why, *scenario;
        uint32_t relays;
        double amperes;
    } cases[] = {
        {"closed loop", "", QX_RELAY_BRIDGED_TEST, 6.28 / 1156},
        {"open loop", "", QX_RELAY_NORMAL, 0},
        {"the telephone", "model 1 offhook 1\n", QX_RELAY_NORMAL, 6.28 / 736},
        {"the telephone beyond a blown tip fuse", "model 1 offhook 1 fusetip 1\n", QX_RELAY_NORMAL,
         0},
        {"no metering signal", "model 1 metering 0\n", QX_RELAY_BRIDGED_TEST, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        Start(c.scenario);
        LineState(QX_LINE_ACTIVE);
        Relays(c.relays);
        (void)Events(50);
        ASSERT_EQ(QxInitMeter(&l_.line, kTest), 0u);
        EXPECT_EQ(ReadWords(QX_LOWLEV_MBOX_RD, {1, 0x3700, 2}, 13),
                  (std::vector<uint16_t>{1, 0x3700, 2, 0, 0, 0, 0, 0, 0, 0, 3, 0x0014, 0x0274}));
        ASSERT_EQ(QxStartMeter32Q(&l_.line, 0, 200, 100, 1, 1), 0u);
        const std::vector<Seen> done = Events(400);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].id, QX_LINE_EVID_MTR_CMP);
        EXPECT_EQ(done[0].afterMs, 300u);
        EXPECT_NEAR(Loop().vmeter, c.amperes * sense, 1.0);
    }
}

// The ringing generator in the ringing line states, as the monitor step
// reads the tip-ring voltage: a fresh device's 40 V peak at 20 Hz (28.284 V
// rms; the high-pass filter's 1 / 1.0625 at 20 Hz unless the record asks
// for none), into the open line, or with the test load bridged across the
// loop behind the drivers' 136 ohm (1020 / 1156 of it at the sense points'
// 1020 ohm); the configuration's peak and the frequency register's 24 bits
// (2^21 per kHz: 25 Hz through the filter's 1 / 1.0256); none outside the
// ringing states, nor from a generator that gives nothing.
TEST_F(LineCircuitTest, RingingOnTheLineAsTheMonitorReadsIt) {
    const double rms = 40.0 / std::sqrt(2.0) * (8738 * 150.0 / 32768 / 40.0);
    const double atSense = 1020.0 / 1156;
    struct Case {
        const char *why, *scenario;
        uint32_t lineState, relays;
        uint8_t noFilter;
        uint16_t peakCode, freq0, freq1;
        double volts;
    } cases[] = {
        {"open line", "", QX_LINE_RINGING, QX_RELAY_NORMAL, 1, 0, 0, 0, rms},
        {"filtered", "", QX_LINE_RINGING_POLREV, QX_RELAY_NORMAL, 0, 0, 0, 0, rms / 1.0625},
        {"test load bridged", "", QX_LINE_RINGING, QX_RELAY_BRIDGED_TEST, 1, 0, 0, 0,
         rms * atSense},
        {"a 20 V peak", "", QX_LINE_RINGING, QX_RELAY_NORMAL, 1, 4369, 0, 0, 20.0 / std::sqrt(2.0)},
        {"25 Hz", "", QX_LINE_RINGING, QX_RELAY_NORMAL, 0, 0, 0x0000, 0xCCCD,
         rms / (1 + std::pow(10.0 / 25, 4))},
        {"not ringing", "", QX_LINE_STANDBY, QX_RELAY_NORMAL, 1, 0, 0, 0, 0},
        {"no ringing signal", "model 1 ringing 0\n", QX_LINE_RINGING, QX_RELAY_NORMAL, 1, 0, 0, 0,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        Start(c.scenario);
        devstub::LineSettings s = devstub::Settings(1);
        if (c.peakCode != 0) s.pages[0x24][0] = c.peakCode;
        if (c.freq1 != 0) s.pages[0x22] = {c.freq0, c.freq1};
        devstub::SetSettings(1, s);
        LineState(c.lineState);
        Relays(c.relays);
        (void)Events(50);
        std::vector<uint8_t> d;
        ASSERT_EQ(
            Step(QX_TEST_ID_MONITOR_IV,
                 {c.noFilter, 0, 199, 0, 100, 0, 0, 0, 1, 0, 0, 0, QX_TEST_MEAS_VAB, 0, 0, 0}, &d),
            0u);
        const double code = d[0] | (d[1] << 8);
        EXPECT_NEAR(code * 400 / 32768, c.volts, 400.0 / 32768);
    }
}

// The AC loop step's sine through the bridged test load: 40.599 V peak over
// the drivers' 136 ohm and the load's 1020 ohm, 24.833 mA rms, read through
// the high-pass filter at 20 Hz (1 / 1.0625); the open line draws nothing;
// nor does a ringing generator that gives nothing.
TEST_F(LineCircuitTest, AcLoopStepThroughTheTestLoad) {
    struct Case {
        const char *why, *scenario;
        uint32_t relays;
        double amperes;
    } cases[] = {
        {"test load", "", QX_RELAY_BRIDGED_TEST, 8869 * 150.0 / 32768 / 1156 / std::sqrt(2.0)},
        {"open line", "", QX_RELAY_NORMAL, 0},
        {"no ringing signal", "model 1 ringing 0\n", QX_RELAY_BRIDGED_TEST, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        Start(c.scenario);
        Relays(c.relays);
        (void)Events(50);
        std::vector<uint8_t> d;
        ASSERT_EQ(Step(QX_TEST_ID_AC_RLOOP,
                       {0, 0, 20, 0, 0xA5, 0x22, 0xAF, 0xF9, 0x1F, 0x03, 0x90, 0x01}, &d),
                  0u);
        int16_t imt;
        std::memcpy(&imt, d.data(), 2);
        EXPECT_NEAR(imt, c.amperes / 1.0625 / kCodeI, 2);
    }
}

TEST_F(LineCircuitTest, FaultWordsOfTheScenario) {
    struct Case {
        const char *line, *message;
    } cases[] = {
        {"model 1 hookstuck 3",
         "hookstuck must be 0 (works), 1 (stuck on hook) or 2 (stuck off hook)"},
        {"model 1 ringing 0.5", "ringing must be 0 or 1"},
        {"model 1 metering 2", "metering must be 0 or 1"},
        {"model 1 rload 0", "rload must be more than 0 ohms"},
        {"model 1 vfeedloss -1", "vfeedloss must be 0 or more volts"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        devstub::Reset(devstub::Mode::Autonomous);
        std::string err;
        EXPECT_FALSE(devstub::ApplyScenario(std::string(c.line) + "\n", &err));
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

}  // namespace
