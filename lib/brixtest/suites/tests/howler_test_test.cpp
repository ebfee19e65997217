// The howler test (test 105): the tone of each country played in the
// howler state until the subscriber hangs up or the seventh timestamp
// rollover, nothing played on a line on hook, input refusals, a start that
// fails after the tone began putting the line back, and the line given
// back as found, also after an abort at any event.
#include "self_test_fixture.h"

namespace brixtest_tests {
namespace {

using R = QxtlHowlerTestResultsType;

class HowlerBench : public SelfTestBench {
  public:
    static constexpr uint32_t kFoundLineState = QX_LINE_ACTIVE;

    HowlerBench() {
        devstub::LineSettings s = devstub::Settings(kExt);
        s.lineState = kFoundLineState;
        devstub::SetSettings(kExt, s);
        before_ = devstub::Settings(kExt);
        SubscriberOffHook(true);
    }
    QxtlStatusType Start() { return Run(QXTL_TID_HOWLER_TEST, nullptr, &in_); }
    const R &Res() const { return Results<R>(); }

    // The device's timestamp rollovers, one every 8192 ms, and the
    // subscriber hanging up after the given count of them (none: never).
    static void Rollovers(unsigned count, bool hangsUpAfter) {
        for (unsigned i = 1; i <= count; ++i)
            devstub::QueueEvent(kExt, QX_EVCAT_SIGNALING, QX_DEV_EVID_TS_ROLLOVER, 0, {}, 8192 * i);
        if (hangsUpAfter)
            devstub::QueueEvent(kExt, QX_EVCAT_SIGNALING, QX_LINE_EVID_HOOK_ON, 0, {},
                                8192 * count + 100);
    }

    QxtlHowlerTestInputType in_{QXTL_BRITISH_HOWLER_TONE};
};
using HowlerTest = BenchTest<HowlerBench>;

// The howler state with the tone of each type, then the tone off and the
// line state and mask as found.
struct HowlerToneCase {
    uint32_t toneType;
    std::vector<uint8_t> toneHead;  // the tone profile's first bytes
    std::size_t toneBytes, cadenceBytes;
};
const HowlerToneCase kHowlerToneCases[] = {
    {QXTL_NORTH_AMERICAN_HOWLER_TONE,
     {0x00, 0x02, 0x01, 0x19, 0x00, 0x15, 0x01, 0x03, 0x09, 0x30, 0x2C},
     29,
     18},
    {QXTL_BRITISH_HOWLER_TONE,
     {0x00, 0x02, 0x01, 0x13, 0x00, 0x0F, 0x01, 0x02, 0x06, 0x34, 0xCD},
     23,
     60},
    {QXTL_AUSTRALIAN_HOWLER_TONE,
     {0x00, 0x02, 0x01, 0x13, 0x00, 0x0F, 0x01, 0x02, 0x06, 0x4B, 0x33},
     23,
     72},
    {3, {0x00, 0x02, 0x01, 0x13, 0x00, 0x0F, 0x01, 0x02, 0x06, 0x4B, 0x33}, 23, 72},
};
using HowlerTone = CaseTest<HowlerTest, HowlerToneCase>;

TEST_P(HowlerTone, PlaysUntilTheSubscriberHangsUp) {
    const HowlerToneCase &c = GetParam();
    SCOPED_TRACE(c.toneType);
    in_.toneType = c.toneType;
    Rollovers(2, true);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().testTimeLimitExpired, 0);
    EXPECT_EQ(FirstArgs("QxSetLineState"),
              std::vector<uint32_t>({QX_LINE_HOWLER, kFoundLineState}));
    const std::vector<devstub::Call> tones = devstub::CallsOf("QxSetLineTone");
    ASSERT_EQ(tones.size(), 2u);
    ASSERT_EQ(tones[0].data.size(), c.toneBytes + c.cadenceBytes);
    EXPECT_EQ(std::vector<uint8_t>(tones[0].data.begin(), tones[0].data.begin() + 11), c.toneHead);
    // The cadence's type and byte count, and its last bytes.
    EXPECT_EQ(tones[0].data[c.toneBytes + 1], QX_LNFG_PROFILE_TONECAD);
    EXPECT_EQ(tones[0].data[c.toneBytes + 3], c.cadenceBytes - 4);
    EXPECT_TRUE(tones[1].data.empty());
    // The rollover let through on the mask found; the found mask at the end.
    const std::vector<std::vector<uint8_t>> masks = OptionsSet(QX_OPTION_ID_EVENT_MASK);
    ASSERT_EQ(masks.size(), 1u);
    EXPECT_EQ(masks[0], before_.options.at(QX_OPTION_ID_EVENT_MASK));
    EXPECT_TRUE(Steps(QX_TEST_ID_PREPARE).empty());
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(Howler, HowlerTone, ::testing::ValuesIn(kHowlerToneCases));

TEST_F(HowlerTest, TheRolloverIsLetThroughOnAMaskThatHidesIt) {
    devstub::LineSettings s = devstub::Settings(kExt);
    s.options[QX_OPTION_ID_EVENT_MASK] = {0, 0, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    devstub::SetSettings(kExt, s);
    before_ = devstub::Settings(kExt);
    Rollovers(7, false);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().testTimeLimitExpired, 1);
    const std::vector<std::vector<uint8_t>> masks = OptionsSet(QX_OPTION_ID_EVENT_MASK);
    ASSERT_EQ(masks.size(), 2u);
    EXPECT_EQ(masks[0][3], 0x00);
    EXPECT_EQ(masks[1], before_.options.at(QX_OPTION_ID_EVENT_MASK));
    ExpectLineAsFound();
}

// The time limit: six rollovers leave the countdown above 0 only five
// times (1440000 - 6 x 262144 < 0), so the seventh ends the test; a
// subscriber who hangs up before it ends it on hook, a start pulse as well.
struct HowlerTimeCase {
    const char *why;
    unsigned rollovers;
    uint16_t ending;  // the signalling event after them; 0 none
    uint8_t timeLimitExpired;
};
const HowlerTimeCase kHowlerTimeCases[] = {
    {"hangs up after six rollovers", 6, QX_LINE_EVID_HOOK_ON, 0},
    {"a start pulse after six", 6, QX_LINE_EVID_STARTPULSE, 0},
    {"the seventh rollover", 7, 0, 1},
};
using HowlerTime = CaseTest<HowlerTest, HowlerTimeCase>;

TEST_P(HowlerTime, Case) {
    const HowlerTimeCase &c = GetParam();
    SCOPED_TRACE(c.why);
    Rollovers(c.rollovers, false);
    // Other signalling events and the subscriber's off-hook change nothing.
    devstub::QueueEvent(kExt, QX_EVCAT_SIGNALING, QX_LINE_EVID_HOOK_OFF, 0, {}, 100);
    devstub::QueueEvent(kExt, QX_EVCAT_SIGNALING, QX_LINE_EVID_DTMF_DIG, 0x15, {}, 200);
    if (c.ending != 0)
        devstub::QueueEvent(kExt, QX_EVCAT_SIGNALING, c.ending, 0, {}, 8192 * c.rollovers + 10);
    // A rollover more, had the test not ended.
    devstub::QueueEvent(kExt, QX_EVCAT_SIGNALING, QX_DEV_EVID_TS_ROLLOVER, 0, {},
                        8192 * (c.rollovers + 1));
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().testTimeLimitExpired, c.timeLimitExpired);
    EXPECT_EQ(devstub::QueuedEvents(), 1u);
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(Howler, HowlerTime, ::testing::ValuesIn(kHowlerTimeCases));

TEST_F(HowlerTest, ALineOnHookEndsAtOnceWithNothingPlayed) {
    SubscriberOffHook(false);
    EXPECT_EQ(Start(), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().testTimeLimitExpired, 0);
    EXPECT_EQ(CallNames(), std::vector<std::string>({"QxSetRelayState", "QxGetLineStatus"}));
    EXPECT_EQ(FirstArgs("QxGetLineStatus"), std::vector<uint32_t>({QX_INPUT_RAW_HOOK}));
    ExpectLineAsFound();
}

TEST_F(HowlerTest, ToneTypesAboveThreeAreRefusedBeforeAnyChange) {
    in_.toneType = 4;
    EXPECT_EQ(Start(), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_TRUE(CallNames().empty());
}

// A start that fails once the line state has changed puts it back (no
// restore follows a failed start), with the tone off where it may sound;
// the failure is reported with the device's own status.
struct HowlerStartFailureCase {
    const char *fn;
    std::vector<uint32_t> lineStates;
    std::size_t tones;
};
const HowlerStartFailureCase kHowlerStartFailureCases[] = {
    {"QxSetLineState", {QX_LINE_HOWLER}, 0},
    {"QxSetLineTone", {QX_LINE_HOWLER, HowlerBench::kFoundLineState}, 2},
    {"QxGetOption", {QX_LINE_HOWLER, HowlerBench::kFoundLineState}, 2},
};
using HowlerStartFailure = CaseTest<HowlerTest, HowlerStartFailureCase>;

TEST_P(HowlerStartFailure, PutsBackWhatTheStartChanged) {
    const HowlerStartFailureCase &c = GetParam();
    SCOPED_TRACE(c.fn);
    devstub::FailCall(c.fn, QX_STATUS_DEVICE_BUSY);
    EXPECT_EQ(Start(), QXTL_STATUS_ERROR_QX_GENERAL);
    EXPECT_EQ(results_.area.error.errorCode, static_cast<uint32_t>(QX_STATUS_DEVICE_BUSY));
    EXPECT_EQ(FirstArgs("QxSetLineState"), c.lineStates);
    const std::vector<devstub::Call> tones = devstub::CallsOf("QxSetLineTone");
    ASSERT_EQ(tones.size(), c.tones);
    if (c.tones != 0) {
        EXPECT_TRUE(tones.back().data.empty());
    }
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(Howler, HowlerStartFailure, ::testing::ValuesIn(kHowlerStartFailureCases));

TEST(Howler, AbortAtAnyEventGivesTheLineBackAsFound) {
    ExpectEveryAbortLeavesLineAsFound<HowlerBench>(5, [](HowlerBench &t) {
        t.Rollovers(3, true);
        return t.Start();
    });
}

}  // namespace
}  // namespace brixtest_tests
