// The DC feed self test (test 11): the load and battery arithmetic against
// values worked out by hand, the steps and register writes it sends, its
// verdict at the limits, its error endings, and the settings it puts back,
// from the copies read before it changed them.
#include <array>

#include "self_test_fixture.h"

namespace brixtest_tests {
namespace {

using R = QxtlDcFeedSelfTestResultsType;

// The codes of a healthy line circuit with the 1000 ohm test load: the
// loop step's voltage at 5 and 20 mA through 1020 ohm in parallel with the
// device's 25 kohm (401 and 1606: the load measures 1000.6675 ohm), held at
// the high battery at 60 mA (3932, 47.998 V); the high battery -48 V
// (-7864); the feed's metallic current in the four conditions.
struct FeedCodes {
    int v5 = 401, v20 = 1606, v60 = 3932;
    int16_t vbh = -7864;
    std::array<int16_t, 4> imt{{819, -819, 445, 819}};
};

class DcFeedBench : public SelfTestBench {
  public:
    void Measurements(const FeedCodes &c = FeedCodes{}) {
        for (int v : {c.v5, c.v20, c.v60}) QueueStep(QX_TEST_ID_DC_RLOOP, 0, Le16({v, 0, 0, 0}));
        LoopConditions battery;
        battery.vbh = c.vbh;
        QueueLoopConditions(battery);
        for (int16_t i : c.imt) {
            LoopConditions feed;
            feed.imt = i;
            QueueLoopConditions(feed);
        }
    }
    QxtlStatusType Start() { return Run(QXTL_TID_DC_FEED_SELF_TEST); }
    const R &Res() const { return Results<R>(); }

    // The DC parameter words as the device's mailbox answer holds them.
    static std::vector<uint16_t> DcParamsWrite(std::vector<uint16_t> data) {
        data.insert(data.begin(), {6, 0x2C00});
        return data;
    }
};
using DcFeedTest = BenchTest<DcFeedBench>;

std::vector<uint8_t> LoopStepArgs(int code, int settle) {
    return {0,  0, static_cast<uint8_t>(code & 0xFF),   static_cast<uint8_t>(code >> 8),
            50, 0, static_cast<uint8_t>(settle & 0xFF), static_cast<uint8_t>(settle >> 8)};
}

std::vector<uint8_t> LineStateOption(uint8_t battery) { return {1, 0, 0, 0, battery, 0, 0, 0}; }

TEST_F(DcFeedTest, MeasuresTheFeedAndPutsBackWhatItChanged) {
    Measurements();
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);

    // 819 codes of 1 A full scale; (1606 - 401) x 400 / 32768 / 0.015 =
    // 980.63 ohm, the 25 kohm and the path's 20 ohm taken out; (-7864 - 10)
    // x 200 / 32768; 3932 x 400 / 32768.
    EXPECT_EQ(Res().imtHighBatNormalFeed, 0.024993896484375f);
    EXPECT_EQ(Res().imtHighBatReverseFeed, -0.024993896484375f);
    EXPECT_EQ(Res().imtLowBatNormalFeed, 0.013580322265625f);
    EXPECT_EQ(Res().imtBoostBatNormalFeed, 0.024993896484375f);
    EXPECT_EQ(Bits(Res().rloadMsrd), 0x447a2ab8u);  // 1000.66748
    EXPECT_EQ(Bits(Res().vBat), 0xc2403c80u);       // -48.059082
    EXPECT_EQ(Bits(Res().vTr), 0x423ffe00u);        // 47.998047
    EXPECT_EQ(Res().testPassed, 1);

    const std::vector<devstub::Call> loops = Steps(QX_TEST_ID_DC_RLOOP);
    ASSERT_EQ(loops.size(), 3u);
    EXPECT_EQ(loops[0].data, LoopStepArgs(2341, 800));
    EXPECT_EQ(loops[1].data, LoopStepArgs(9362, 200));
    EXPECT_EQ(loops[2].data, LoopStepArgs(28087, 100));
    EXPECT_EQ(Steps(QX_TEST_ID_SET_BATTERIES).at(0).data, U32Bytes({QX_BATT_MODE_DIS, QX_BS_HIGH}));
    EXPECT_EQ(Steps(QX_TEST_ID_HOOK_STATUS).size(), 1u);
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).at(0).data, std::vector<uint8_t>({0, 0, 0, 0}));
    EXPECT_EQ(FirstArgs("QxSetRelayState"),
              std::vector<uint32_t>({QX_RELAY_BRIDGED_TEST, QX_RELAY_NORMAL}));

    // DC feed: word 1 with bit 0x1000 while the test runs, then as read.
    EXPECT_EQ(Commands(0x4A), (std::vector<std::vector<uint16_t>>{
                                  {0x4A01}, {0x4A81, 0x0123, 0x1456}, {0x4A81, 0x0123, 0x0456}}));
    // DC parameters: the fifth word held at 0 twice, then the words read
    // first written back.
    const std::vector<std::vector<uint16_t>> params = Commands(0x2C);
    ASSERT_EQ(params.size(), 3u);
    EXPECT_EQ(params[0], DcParamsWrite({0x1111, 0x0888, 0x0000, 0x0B9A, 0x0000, 0x5B6E}));
    EXPECT_EQ(params[1], params[0]);
    EXPECT_EQ(params[2], DcParamsWrite({0x1111, 0x0888, 0x0000, 0x0B9A, 0x4444, 0x5B6E}));

    // The four feed conditions, then the line-state option as found.
    EXPECT_EQ(OptionsSet(QX_OPTION_ID_LINE_STATE),
              (std::vector<std::vector<uint8_t>>{
                  LineStateOption(QX_OPTION_BAT_HIGH), LineStateOption(QX_OPTION_BAT_LOW),
                  LineStateOption(QX_OPTION_BAT_BOOST), LineStateOption(QX_OPTION_BAT_AUTO)}));
    EXPECT_EQ(FirstArgs("QxSetLineState"),
              std::vector<uint32_t>(
                  {QX_LINE_ACTIVE, QX_LINE_ACTIVE_POLREV, QX_LINE_ACTIVE, QX_LINE_ACTIVE}));
    EXPECT_EQ(FirstArgs("QxGenTimerCtrl"), std::vector<uint32_t>(4, QX_GEN_TIMER_START));
    // The line state of the last feed condition is the one it leaves.
    ExpectLineLeft(QX_LINE_ACTIVE);
}

// The load is worked out from the DC parameters read again after the loop
// measurements (their fifth word as the device then holds it); what is
// written back at the end is still the copy read before the test cleared
// that word.
TEST_F(DcFeedTest, LoadFromTheParametersReadAgainThoseFoundPutBack) {
    Measurements();
    devstub::Reply reread;
    reread.words =
        std::vector<uint16_t>{1, 0x2D00, 0, 0x1111, 0x0888, 0x0000, 0x0B9A, 0x0A3D, 0x5B6E};
    reread.nth = 2;
    devstub::QueueLowLevelAnswer(0x2D, reread);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);

    // x = 2621 x 100 / 65536: (25000 - 2x) / (25000 / 980.63 - 1) - 20.
    EXPECT_EQ(Bits(Res().rloadMsrd), 0x447a15d2u);  // 1000.34094
    const std::vector<std::vector<uint16_t>> params = Commands(0x2C);
    ASSERT_EQ(params.size(), 3u);
    EXPECT_EQ(params[1], DcParamsWrite({0x1111, 0x0888, 0x0000, 0x0B9A, 0x0000, 0x5B6E}));
    EXPECT_EQ(params[2], DcParamsWrite({0x1111, 0x0888, 0x0000, 0x0B9A, 0x4444, 0x5B6E}));
    EXPECT_EQ(devstub::Settings(kExt).mailboxes.at(0x2D), before_.mailboxes.at(0x2D));
}

// The load within 10 % of rLoad and the full-load voltage within 1.1 V and
// 10 % of |vTr| of the battery and the feed's overhead: just inside and
// just outside each limit, on both sides.
struct VerdictAtTheLimitsCase {
    const char *why;
    float rLoad;
    uint16_t overheadWord;  // DC parameter word 1
    int v60;
    uint8_t passed;
};
const VerdictAtTheLimitsCase kVerdictAtTheLimitsCases[] = {
    // 1000.6675 is 9.99 % above 909.8 and 10.01 % above 909.6.
    {"load 10 % high, inside", 909.8f, 0x0888, 3932, 1},
    {"load 10 % high, outside", 909.6f, 0x0888, 3932, 0},
    {"load 10 % low, inside", 1111.7f, 0x0888, 3932, 1},
    {"load 10 % low, outside", 1111.9f, 0x0888, 3932, 0},
    // 48.059 + V1 - 47.998 against 1.1 + 4.7998: V1 of 2550 codes (5.8365)
    // leaves 5.8975, of 2551 codes 5.8998108 above 5.8998046.
    {"voltage above, inside", 1000.0f, 2550, 3932, 1},
    {"voltage above, outside", 1000.0f, 2551, 3932, 0},
    // A full-load voltage of 61.04 V is 7.98 V beyond the battery and
    // overhead, more than 1.1 + 6.10.
    {"voltage below, outside", 1000.0f, 0x0888, 5000, 0},
};
using VerdictAtTheLimits = CaseTest<DcFeedTest, VerdictAtTheLimitsCase>;

TEST_P(VerdictAtTheLimits, Case) {
    const VerdictAtTheLimitsCase &c = GetParam();
    SCOPED_TRACE(c.why);
    topo_.rLoad = c.rLoad;
    devstub::LineSettings s = devstub::Settings(kExt);
    s.mailboxes[0x2D][1] = c.overheadWord;
    devstub::SetSettings(kExt, s);
    FeedCodes codes;
    codes.v60 = c.v60;
    Measurements(codes);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().testPassed, c.passed);
}
INSTANTIATE_TEST_SUITE_P(DcFeed, VerdictAtTheLimits, ::testing::ValuesIn(kVerdictAtTheLimitsCases));

// A refused step or a thermal fault ends the test after a conclude with the
// abort record; the settings it changed go back, and the error detail
// tells what happened. A thermal-fault event whose data tells the fault has
// gone changes nothing.
struct EndingAfterAFailureCase {
    const char *why;
    uint32_t loopStatus;        // of the 20 mA loop step
    uint16_t faultOnLoopStep;   // event data of a thermal fault before the 60 mA step's answer
    bool faultInFeedCondition;  // a thermal fault before the low-battery reading
    uint32_t concludeAnswer;
    QxtlStatusType status;
    uint32_t errorCode;
    uint8_t thermal;
};
const EndingAfterAFailureCase kEndingAfterAFailureCases[] = {
    {"refused step", QX_TEST_STATUS_RESOURCE_NA, 0, false, QX_TEST_STATUS_SUCCESS,
     QXTL_STATUS_ERROR_QX_TEST, QX_TEST_STATUS_RESOURCE_NA, 0},
    // The device's answer to an abort conclude may be "aborted": that too
    // ends the conclusion.
    {"refused step, conclude answered aborted", QX_TEST_STATUS_RESOURCE_NA, 0, false,
     QX_TEST_STATUS_ABORTED, QXTL_STATUS_ERROR_QX_TEST, QX_TEST_STATUS_RESOURCE_NA, 0},
    {"thermal fault", QX_TEST_STATUS_SUCCESS, 1, false, QX_TEST_STATUS_SUCCESS,
     QXTL_STATUS_ERROR_QX_TEST, QX_TEST_STATUS_ABORTED, 1},
    {"thermal fault gone", QX_TEST_STATUS_SUCCESS, 2, false, QX_TEST_STATUS_SUCCESS,
     QXTL_STATUS_DONE, 0, 0},
    {"thermal fault during the feed conditions", QX_TEST_STATUS_SUCCESS, 0, true,
     QX_TEST_STATUS_SUCCESS, QXTL_STATUS_ERROR_QX_TEST, QX_TEST_STATUS_ABORTED, 1},
};
using EndingAfterAFailure = CaseTest<DcFeedTest, EndingAfterAFailureCase>;

TEST_P(EndingAfterAFailure, Case) {
    const EndingAfterAFailureCase &c = GetParam();
    SCOPED_TRACE(c.why);
    QueueStep(QX_TEST_ID_DC_RLOOP, 0, Le16({401, 0, 0, 0}));
    QueueStep(QX_TEST_ID_DC_RLOOP, c.loopStatus, Le16({1606, 0, 0, 0}));
    devstub::Reply fullLoad;
    fullLoad.data = Le16({3932, 0, 0, 0});
    fullLoad.faultBefore = c.faultOnLoopStep != 0 ? QX_LINE_EVID_THERM_FLT : 0;
    fullLoad.faultData = c.faultOnLoopStep & 1;
    devstub::QueueTestAnswer(QX_TEST_ID_DC_RLOOP, fullLoad);
    FeedCodes codes;
    LoopConditions battery;
    battery.vbh = codes.vbh;
    QueueLoopConditions(battery);
    for (int i = 0; i < 4; ++i) {
        devstub::Reply feed;
        feed.data = LoopConditionBytes(LoopConditions{});
        if (i == 2 && c.faultInFeedCondition) feed.faultBefore = QX_LINE_EVID_THERM_FLT;
        devstub::QueueLoopCondAnswer(feed);
    }
    QueueStep(QX_TEST_ID_CONCLUDE, c.concludeAnswer);

    ASSERT_EQ(Drain(Start()), c.status);
    if (c.status == QXTL_STATUS_DONE) return;
    EXPECT_EQ(results_.area.error.errorCode, c.errorCode);
    EXPECT_EQ(results_.area.error.thermalFaultDetected, c.thermal);
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).at(0).data, std::vector<uint8_t>({1, 0, 0, 0}));
    EXPECT_EQ(Commands(0x2C).back(),
              DcParamsWrite({0x1111, 0x0888, 0x0000, 0x0B9A, 0x4444, 0x5B6E}));
    EXPECT_EQ(Commands(0x4A).back(), (std::vector<uint16_t>{0x4A81, 0x0123, 0x0456}));
    if (c.faultInFeedCondition)
        ExpectLineLeft(QX_LINE_ACTIVE);
    else
        ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(DcFeed, EndingAfterAFailure,
                         ::testing::ValuesIn(kEndingAfterAFailureCases));

TEST_F(DcFeedTest, ConcludeTheDeviceKeepsRefusingIsSentOnceMoreThenReported) {
    ExpectRefusedConcludeSentTwiceThenReported([&] {
        Measurements();
        return Start();
    });
}

// Aborted after any number of events, the test leaves every setting as it
// found it but the line state of the feed conditions, which it does not put
// back.
TEST(DcFeed, AbortAtAnyEventPutsBackWhatTheTestChanged) {
    ExpectEveryAbortLeavesLineAsFound<DcFeedBench>(
        27,
        [](DcFeedBench &t) {
            t.Measurements();
            return t.Start();
        },
        false);
}

}  // namespace
}  // namespace brixtest_tests
