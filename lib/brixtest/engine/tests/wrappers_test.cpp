// Device-API wrappers, register and mailbox accessors and the system
// services, on the stand-in device.
#include <functional>

#include "engine_fixture.h"

namespace brixtest_tests {
namespace {

using WrapperTest = EngineTest;

const uint8_t kGenArgs[44] = {};
const uint8_t kPrepareArg[1] = {1};
// Serves both as an AC profile and as a tone. The tests that use it look at whether a profile was
// given and how the device answered, not at its bytes.
const uint8_t kTone[4] = {0, 1, 2, 0};
const int16_t kBatteries[3] = {-48, -80, 0};

using Wrapper = std::function<QxtlStatusType(BrixTestContext *)>;

// One call per request; a failure (busy included) leaves its status in
// errorCode and the recorded settings as they were; success records them.
TEST_F(WrapperTest, OneCallAFailureReportedTheSettingRecordedOnSuccess) {
    const struct Case {
        const char *fn;
        Wrapper call;
        // The complete restoreFlags word expected after the call that succeeds. It is 0 for
        // requests that record nothing to be put back.
        uint32_t flags;
    } cases[] = {
        {"QxSetRelayState",
         [](BrixTestContext *c) { return QxSetRelayStateWrapper(c, QX_RELAY_TEST); },
         RESTORE_RELAY_STATE},
        {"QxSetBatteries",
         [](BrixTestContext *c) { return QxSetBatteriesWrapper(c, QX_BATT_MODE_EN, kBatteries); },
         RESTORE_BATTERIES},
        {"QxGenTimerCtrl", [](BrixTestContext *c) { return QxTimerWrapper(c, 125); },
         RESTORE_GEN_TIMER},
        {"QxTestLine",
         [](BrixTestContext *c) {
             const uint32_t gain = QXBRIX_SENSE_GAIN_28dB_GAIN;
             return QxTestLineWrapper(c, QX_TEST_ID_SET_SENSE_GAIN_BRIX, &gain);
         },
         RESTORE_SENSE_GAIN_16},
        {"QxGetOption",
         [](BrixTestContext *c) { return QxGetOptionWrapper(c, QX_OPTION_ID_EVENT_MASK); }, 0},
        {"QxGetLoopCond", [](BrixTestContext *c) { return QxGetLoopCondWrapper(c); }, 0},
        {"QxLowLevelCmd16", [](BrixTestContext *c) { return ReadHBatAdjWrapper(c); }, 0},
        {"QxSetLineState",
         [](BrixTestContext *c) { return QxSetLineStateWrapper(c, QX_LINE_ACTIVE); }, 0},
        {"QxConfigLine", [](BrixTestContext *c) { return QxChangeAcProfileWrapper(c, kTone); }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fn);
        StartRunningTest();
        // Only the next call fails, so the same request can be made twice in a row: first refused,
        // then accepted.
        devstub::FailCall(c.fn, QX_STATUS_MAILBOX_BUSY);
        EXPECT_EQ(c.call(&ctx_), QXTL_STATUS_ERROR_QX_GENERAL);
        EXPECT_EQ(results_.area.error.errorCode, static_cast<uint32_t>(QX_STATUS_MAILBOX_BUSY));
        // Counted before the second request: a busy mailbox is reported and not retried inside the
        // wrapper. The restore flags must still be 0, or the ending would put back a setting that
        // was not changed.
        EXPECT_EQ(devstub::CallsOf(c.fn).size(), 1u);
        EXPECT_EQ(heap_.restoreFlags, 0u);
        // The repeat on the same context shows that a refused request does not block the next one.
        // The whole flags word is compared, so a stray extra flag would fail too.
        EXPECT_EQ(c.call(&ctx_), QXTL_STATUS_RUNNING);
        EXPECT_EQ(heap_.restoreFlags, c.flags);
    }
}

TEST_F(WrapperTest, RequestsNameTheirAnswer) {
    const struct Case {
        const char *what;
        Wrapper call;
        // The records the engine will match the coming event against. The loop below compares
        // category, event and deviceTestId; the third value of each is not looked at.
        ExpectedEvent first, second;
    } cases[] = {
        {"a test step",
         [](BrixTestContext *c) { return QxTestLineWrapper(c, QX_TEST_ID_GEN_TEST, kGenArgs); },
         {QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, 0, QX_TEST_ID_GEN_TEST},
         {0, 0, 0, NO_DEVICE_TEST_ID}},
        {"a normal conclude",
         [](BrixTestContext *c) {
             return QxTestLineWrapper(c, QX_TEST_ID_CONCLUDE, testConcludeParams);
         },
         {QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, 0, QX_TEST_ID_CONCLUDE},
         {0, 0, 0, NO_DEVICE_TEST_ID}},
        {"an abort's conclude",
         [](BrixTestContext *c) {
             // This conclude differs from the normal one only in its parameters, and that alone
             // fills the second record: two completions of a conclude are then expected, where the
             // normal one clears the second record.
             return QxTestLineWrapper(c, QX_TEST_ID_CONCLUDE, testConcludeAbortParams);
         },
         {QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, 0, QX_TEST_ID_CONCLUDE},
         {QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, 0, QX_TEST_ID_CONCLUDE}},
        {"an option read",
         [](BrixTestContext *c) { return QxGetOptionWrapper(c, QX_OPTION_ID_LINE_STATE); },
         {QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_OPTION, 0, 99},
         {0, 0, 0, 99}},
        {"a timer",
         [](BrixTestContext *c) { return QxTimerWrapper(c, 10); },
         {QX_EVCAT_PROCESS, QX_LINE_EVID_GEN_TIMER, 0, 99},
         {0, 0, 0, 99}},
        {"a register read",
         [](BrixTestContext *c) { return ReadDCFeedWrapper(c); },
         {QX_EVCAT_RESPONSE, QX_LINE_EVID_LLCMD_RX_CMP, 0, 99},
         {0, 0, 0, 99}},
        {"a mailbox write",
         [](BrixTestContext *c) { return WriteDCFeedWrapper(c, 7); },
         {QX_EVCAT_RESPONSE, QX_LINE_EVID_LLCMD_TX_CMP, 0, 99},
         {0, 0, 0, 99}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StartRunningTest();
        // Only the test step writes deviceTestId and the second record.
        heap_.expectedEvents[0].deviceTestId = 99;
        // 99 is a marker. A row that expects 99 says the request left the field alone, while
        // NO_DEVICE_TEST_ID says it was actively cleared; without the marker the two could not be
        // told apart.
        heap_.expectedEvents[1].deviceTestId = 99;
        ASSERT_EQ(c.call(&ctx_), QXTL_STATUS_RUNNING);
        for (int i = 0; i < 2; ++i) {
            const ExpectedEvent &want = i == 0 ? c.first : c.second;
            EXPECT_EQ(heap_.expectedEvents[i].category, want.category) << i;
            EXPECT_EQ(heap_.expectedEvents[i].eventId, want.eventId) << i;
            EXPECT_EQ(heap_.expectedEvents[i].deviceTestId, want.deviceTestId) << i;
        }
    }
}

TEST_F(WrapperTest, SettingFlagsFollowTheLastRequest) {
    StartRunningTest();
    // Normal relays clear the flag even when it was not set; a refused call
    // leaves it as it was.
    EXPECT_EQ(QxSetRelayStateWrapper(&ctx_, QX_RELAY_NORMAL), QXTL_STATUS_RUNNING);
    EXPECT_EQ(heap_.restoreFlags, 0u);
    // The flag is set by a relay state other than normal and cleared only once the device accepts
    // the return to normal. After the refused return it therefore stays set, and
    // ReleaseTestResources still knows that it has relays to put back.
    ASSERT_EQ(QxSetRelayStateWrapper(&ctx_, QX_RELAY_SPLIT_TEST), QXTL_STATUS_RUNNING);
    devstub::FailCall("QxSetRelayState", QX_STATUS_FAILURE);
    EXPECT_EQ(QxSetRelayStateWrapper(&ctx_, QX_RELAY_NORMAL), QXTL_STATUS_ERROR_QX_GENERAL);
    EXPECT_EQ(heap_.restoreFlags, static_cast<uint32_t>(RESTORE_RELAY_STATE));
    EXPECT_EQ(ReleaseTestResources(&ctx_), QXTL_STATUS_RUNNING);
    EXPECT_EQ(heap_.restoreFlags, 0u);

    // A tone the device refuses may still sound, and a tone-off it refuses
    // leaves the tone sounding: either way it stays recorded.
    devstub::FailCall("QxSetLineTone", QX_STATUS_ERR_PROFILE);
    EXPECT_EQ(QxSetLineToneWrapper(&ctx_, kTone, nullptr), QXTL_STATUS_ERROR_QX_GENERAL);
    EXPECT_EQ(heap_.restoreFlags, static_cast<uint32_t>(RESTORE_LINE_TONE));
    devstub::FailCall("QxSetLineTone", QX_STATUS_FAILURE);
    // A null tone is the request for silence. Only when the device accepts it is the flag dropped,
    // two lines below, so a failed tone-off is tried again at the ending.
    EXPECT_EQ(QxSetLineToneWrapper(&ctx_, nullptr, nullptr), QXTL_STATUS_ERROR_QX_GENERAL);
    EXPECT_EQ(heap_.restoreFlags, static_cast<uint32_t>(RESTORE_LINE_TONE));
    EXPECT_EQ(QxSetLineToneWrapper(&ctx_, nullptr, nullptr), QXTL_STATUS_RUNNING);
    EXPECT_EQ(heap_.restoreFlags, 0u);

    // The sense-gain step records the gain it ran with.
    for (uint32_t gain : {16u, 32u, 0u}) {
        // All three gains go to the same context in turn, so the step to 32 must also drop the
        // flag for 16, and the step to 0 must drop both. At most one of the two flags is set at a
        // time.
        ASSERT_EQ(QxTestLineWrapper(&ctx_, QX_TEST_ID_SET_SENSE_GAIN_BRIX, &gain),
                  QXTL_STATUS_RUNNING);
        EXPECT_EQ(heap_.restoreFlags & (RESTORE_SENSE_GAIN_16 | RESTORE_SENSE_GAIN_32),
                  gain == 16   ? uint32_t{RESTORE_SENSE_GAIN_16}
                  : gain == 32 ? uint32_t{RESTORE_SENSE_GAIN_32}
                               : 0u);
    }

    // A zero first word turns the battery override off, recorded before
    // the device answers.
    ASSERT_EQ(WriteBattOverrideWrapper(&ctx_, 9, 0), QXTL_STATUS_RUNNING);
    EXPECT_EQ(heap_.restoreFlags, static_cast<uint32_t>(RESTORE_BATT_OVERRIDE));
    devstub::FailCall("QxLowLevelCmd16", QX_STATUS_FAILURE);
    // The opposite of the relay rule: the flag goes by the words requested and not by the answer,
    // so it is cleared although this write was refused. Only the first word counts, as the pair 9
    // and 0 above was recorded as an override.
    EXPECT_EQ(WriteBattOverrideWrapper(&ctx_, 0, 0), QXTL_STATUS_ERROR_QX_GENERAL);
    EXPECT_EQ(heap_.restoreFlags, 0u);

    // The calibration relays have eight states.
    devstub::ClearCalls();
    // States 0 to 7 are valid. 8 is turned down before a device call is made, hence the
    // unknown-error status and not the device one.
    EXPECT_EQ(QxSetCalRelayStateWrapper(&ctx_, 8), QXTL_STATUS_ERROR_UNKNOWN);
    EXPECT_TRUE(devstub::CallsOf("QxSetCalRelayState").empty());
    EXPECT_EQ(QxSetCalRelayStateWrapper(&ctx_, 7), QXTL_STATUS_RUNNING);
}

// The wrappers with fixed arguments or without the error mapping.
TEST_F(WrapperTest, FixedArgumentsAndUnmappedStatuses) {
    StartRunningTest();
    ASSERT_EQ(QxStartMeterWrapper(&ctx_), QXTL_STATUS_RUNNING);
    // The wrapper takes nothing but the context, so these arguments are its own constants; a
    // change to them in the wrapper has to be made here as well.
    EXPECT_EQ(devstub::CallsOf("QxStartMeter32Q").at(0).args,
              std::vector<uint32_t>({0, 200, 100, 1, 1}));

    // The sample count goes to the device as 16 bits.
    int16_t samples[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    // 0x10005 cut to 16 bits is 5, well within the eight samples of the buffer. A caller with a
    // larger count gets only its low 16 bits.
    ASSERT_EQ(ReadTestBufWrapper(&ctx_, 0x10005, samples), QXTL_STATUS_RUNNING);
    EXPECT_EQ(devstub::CallsOf("QxReadTestBuf").at(0).args.at(0), 5u);

    // No profile: nothing to apply.
    EXPECT_EQ(QxChangeAcProfileWrapper(&ctx_, nullptr), QXTL_STATUS_RUNNING);
    EXPECT_TRUE(devstub::CallsOf("QxConfigLine").empty());

    // The calibration flag: read as a bool, its write's status unmapped.
    devstub::FailCall("QxSetCalFlag", QX_STATUS_MAILBOX_BUSY);
    // The raw device status comes back and errorCode stays 0, unlike the other wrappers. Callers
    // have to compare with QX_STATUS_SUCCESS and report a failure themselves.
    EXPECT_EQ(QxSetCalFlagWrapper(&ctx_, true), static_cast<QxStatusType>(QX_STATUS_MAILBOX_BUSY));
    EXPECT_EQ(results_.area.error.errorCode, 0u);
    // The refused write left the flag clear; after the accepted one the same read returns true.
    EXPECT_FALSE(QxReadCalFlagWrapper(&ctx_));
    EXPECT_EQ(QxSetCalFlagWrapper(&ctx_, true), static_cast<QxStatusType>(QX_STATUS_SUCCESS));
    EXPECT_TRUE(QxReadCalFlagWrapper(&ctx_));
}

TEST_F(WrapperTest, RelayOperationsForTheGenericTermination) {
    StartRunningTest();
    // Off hook is made by bridging the test relay and on hook by the normal state, so for this
    // termination a hook change is a relay change.
    EXPECT_EQ(SetHookWrapper(&ctx_, true), QXTL_STATUS_RUNNING);
    EXPECT_EQ(devstub::Settings(kExt).relayState, static_cast<uint32_t>(QX_RELAY_BRIDGED_TEST));
    EXPECT_EQ(SetHookWrapper(&ctx_, false), QXTL_STATUS_RUNNING);
    EXPECT_EQ(devstub::Settings(kExt).relayState, static_cast<uint32_t>(QX_RELAY_NORMAL));
    // Starts at 1 so that the 0 checked below must have been written by the call.
    uint8_t flag = 1;
    EXPECT_EQ(SetRelaysBasedOnConfig(&ctx_, &flag), QXTL_STATUS_RUNNING);
    EXPECT_EQ(flag, 0);
    // The type is changed in the context alone, the line itself stays as it is. A configuration
    // word of 0 offers no relay to set and is refused.
    ctx_.termType = QX_TERM_FXS_TO_TL;  // configuration word 0
    EXPECT_EQ(SetRelaysBasedOnConfig(&ctx_, &flag), QXTL_STATUS_ERROR_UNKNOWN);

    // The test bus of a second line.
    EXPECT_FALSE(SetTestBusStateWrapper(&ctx_, &other_.line, 1));
    EXPECT_TRUE(SetTestBusStateWrapper(&ctx_, &other_.line, 3));
    EXPECT_EQ(devstub::Settings(kOtherExt).relayState, static_cast<uint32_t>(QX_RELAY_TEST));
    EXPECT_EQ(heap_.restoreFlags, static_cast<uint32_t>(RESTORE_TEST_BUS));
    EXPECT_TRUE(SetTestBusStateWrapper(&ctx_, &other_.line, 0));
    // The whole word is compared after this call, so it also shows that the return to state 0
    // above had cleared RESTORE_TEST_BUS.
    SetTestBusRelayWrapper(&ctx_, 1);
    EXPECT_EQ(heap_.restoreFlags, static_cast<uint32_t>(RESTORE_TEST_BUS_RELAY));
}

TEST_F(WrapperTest, ThePrepareRemembersADisconnectedLineForTheConclude) {
    StartRunningTest();
    // The state must be set before the prepare step, which is where it is noted. The later change
    // to active must not overwrite the note, since the conclude relies on it.
    ASSERT_EQ(QxSetLineStateWrapper(&ctx_, QX_LINE_DISCONNECT), QXTL_STATUS_RUNNING);
    ASSERT_EQ(QxTestLineWrapper(&ctx_, QX_TEST_ID_PREPARE, kPrepareArg), QXTL_STATUS_RUNNING);
    EXPECT_NE(heap_.coreFlags & CORE_LINE_WAS_DISCONNECTED, 0);
    ASSERT_EQ(QxSetLineStateWrapper(&ctx_, QX_LINE_ACTIVE), QXTL_STATUS_RUNNING);
    // Set by hand so that the 0 at the end shows the conclude clearing it. The log is emptied as
    // well, leaving only the calls the conclude makes.
    heap_.thermalFaultDelivery = 1;
    devstub::ClearCalls();
    ASSERT_EQ(QxTestLineWrapper(&ctx_, QX_TEST_ID_CONCLUDE, testConcludeParams),
              QXTL_STATUS_RUNNING);
    // The order is checked as well as the calls: the line goes back to disconnected first and the
    // conclude step is sent after it.
    EXPECT_EQ(CallNames(), std::vector<std::string>({"QxSetLineState", "QxTestLine"}));
    EXPECT_EQ(devstub::CallsOf("QxSetLineState").at(0).args[0],
              static_cast<uint32_t>(QX_LINE_DISCONNECT));
    EXPECT_EQ(heap_.thermalFaultDelivery, 0);
}

// ---- event mask -------------------------------------------------------------

class EventMaskTest : public EngineTest {
  public:
    // The answer of an event-mask read carrying the given words.
    TestEventArg Answer(const std::vector<uint16_t> &words) {
        // The words and the event live in the fixture because the returned argument only points to
        // them. A second call overwrites what an earlier answer points to, so use one answer at a
        // time. Short lists are filled with zeros to eight words.
        answerWords_ = words;
        answerWords_.resize(8);
        answerEvent_ = QxEvent{};
        return TestEventArg{&answerEvent_, answerWords_.data()};
    }
    // The mask found at the start.
    void Saved(const std::vector<uint16_t> &words) {
        // The copy is always 16 bytes, so the list is first extended to eight words. The flag set
        // with it matters as much as the words: without it the engine treats the start mask as not
        // yet known.
        std::vector<uint16_t> w = words;
        w.resize(8);
        std::memcpy(heap_.savedEventMask, w.data(), 16);
        heap_.coreFlags |= CORE_EVENT_MASK_SAVED;
    }
    // The last mask sent to the device, or an empty list when the log holds no write at all. Clear
    // the log first when earlier writes could be mistaken for the one under test.
    std::vector<uint16_t> Written() {
        const auto sets = devstub::CallsOf("QxSetOption");
        if (sets.empty()) return {};
        return Words(sets.back());
    }
    std::vector<uint16_t> answerWords_;
    QxEvent answerEvent_{};
};

TEST_F(EventMaskTest, NothingIsWrittenBeforeTheStartMaskIsStored) {
    StartRunningTest();
    const uint16_t mask[8] = {1};
    // Without a stored start mask a change could not be undone, so it is refused. A null mask asks
    // for the start mask back, and with none stored there is nothing to do, which is not an error.
    EXPECT_EQ(SetEventMaskWrapper(&ctx_, mask), QXTL_STATUS_ERROR_UNKNOWN);
    EXPECT_EQ(SetEventMaskWrapper(&ctx_, nullptr), QXTL_STATUS_RUNNING);
    EXPECT_TRUE(devstub::CallsOf("QxSetOption").empty());
    EXPECT_EQ(heap_.restoreFlags, 0u);

    Saved({1, 2, 3, 4, 5, 6, 7});
    const uint16_t same[8] = {1, 2, 3, 4, 5, 6, 7, 0x5555};  // the pad word does not count
    EXPECT_EQ(SetEventMaskWrapper(&ctx_, same), QXTL_STATUS_RUNNING);
    EXPECT_TRUE(devstub::CallsOf("QxSetOption").empty());
    // Only the seventh word differs, 0 in place of 7, so the comparison has to reach the last word
    // that counts. The mask goes out with its pad word zero.
    const uint16_t other[8] = {1, 2, 3, 4, 5, 6, 0};
    EXPECT_EQ(SetEventMaskWrapper(&ctx_, other), QXTL_STATUS_RUNNING);
    EXPECT_EQ(heap_.restoreFlags, static_cast<uint32_t>(RESTORE_EVENT_MASK));
    EXPECT_EQ(Written(), std::vector<uint16_t>({1, 2, 3, 4, 5, 6, 0, 0}));
    // Restoring writes the stored mask and clears the flag; a restore left flagged would be
    // repeated at the ending.
    EXPECT_EQ(SetEventMaskWrapper(&ctx_, nullptr), QXTL_STATUS_RUNNING);
    EXPECT_EQ(heap_.restoreFlags, 0u);
    EXPECT_EQ(Written(), std::vector<uint16_t>({1, 2, 3, 4, 5, 6, 7, 0}));
}

TEST_F(EventMaskTest, EnablingComparesAllSevenWords) {
    // A set bit masks an event, so enabling clears bits and leaves the others alone. The rows show
    // which: 0x0004 in word 0, 0x00C3 in word 1 (0xFFFF becomes 0xFF3C), 0x0006 in word 2
    // (0xFFF9), 0x000D in word 3 and 0x0100 in word 4 (0xFEFF). The first row sets only bits
    // outside these, and so nothing is written.
    const struct {
        const char *what;
        std::vector<uint16_t> read;
        std::vector<uint16_t> written;  // empty: nothing written
    } cases[] = {
        {"everything needed already passes",
         {0x8000, 0x0100, 0x0001, 0x0002, 0x0002, 0xFFFF, 0xFFFF},
         {}},
        {"thermal faults masked", {0x0004, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"test completions masked, responses and timers not",
         {0, 0x0200, 0, 0x000D, 0, 0, 0},
         {0, 0x0200, 0, 0, 0, 0, 0, 0}},
        {"hook and digit events masked", {0, 0xFFFF, 0, 0, 0, 0, 0}, {0, 0xFF3C, 0, 0, 0, 0, 0, 0}},
        {"low-level answers and the timer masked",
         {0, 0, 0xFFFF, 0, 0xFFFF, 0, 0},
         {0, 0, 0xFFF9, 0, 0xFEFF, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartRunningTest();
        // The start mask equals the mask read, so a write can only come from bits that enabling
        // cleared, and the restore flag must follow exactly that.
        Saved(c.read);
        const TestEventArg arg = Answer(c.read);
        EXPECT_EQ(QxEventEnableWrapper(&ctx_, &arg), QXTL_STATUS_RUNNING);
        EXPECT_EQ(Written(), c.written);
        EXPECT_EQ(heap_.restoreFlags, c.written.empty() ? 0u : uint32_t{RESTORE_EVENT_MASK});
    }
}

TEST_F(EventMaskTest, TheOtherMaskEdits) {
    StartRunningTest();
    Saved({});
    // Each edit touches only its own bits. Metering clears 0x0101 in word 4 and leaves 0x0240 in
    // word 1; the rollover edit then clears 0x0200 there, and 0x0240 becomes 0x0040.
    TestEventArg arg = Answer({0, 0x0240, 0, 0, 0x0101});
    EXPECT_EQ(QxMeterEnableWrapper(&ctx_, &arg), QXTL_STATUS_RUNNING);
    EXPECT_EQ(Written(), std::vector<uint16_t>({0, 0x0240, 0, 0, 0, 0, 0, 0}));
    arg = Answer({0, 0x0240, 0, 0, 0});
    EXPECT_EQ(QxTsRolloverEnableWrapper(&ctx_, &arg), QXTL_STATUS_RUNNING);
    EXPECT_EQ(Written(), std::vector<uint16_t>({0, 0x0040, 0, 0, 0, 0, 0, 0}));
    // This edit takes the mask itself and not an answer, and works both ways in word 1: it clears
    // 0x0040 and sets 0x00B3, so 0x0040 becomes 0x00B3.
    const uint16_t mask[8] = {0, 0x0040};
    EXPECT_EQ(QxMaskHookEnableDtmfWrapper(&ctx_, mask), QXTL_STATUS_RUNNING);
    EXPECT_EQ(Written(), std::vector<uint16_t>({0, 0x00B3, 0, 0, 0, 0, 0, 0}));

    // Emptied because the edits above have already written masks. The timer's bit is 0x0100 in
    // word 4: with 0x0001 it is already clear and nothing is sent, with 0x0101 it is cleared and
    // 0x0001 remains.
    devstub::ClearCalls();
    arg = Answer({0, 0, 0, 0, 0x0001});
    EXPECT_EQ(QxTimerEnableWrapper(&ctx_, &arg), QXTL_STATUS_RUNNING);  // the timer already passes
    EXPECT_TRUE(devstub::CallsOf("QxSetOption").empty());
    arg = Answer({0, 0, 0, 0, 0x0101});
    EXPECT_EQ(QxTimerEnableWrapper(&ctx_, &arg), QXTL_STATUS_RUNNING);
    EXPECT_EQ(Written(), std::vector<uint16_t>({0, 0, 0, 0, 0x0001, 0, 0, 0}));

    // An answer without its mask changes nothing.
    TestEventArg empty{&answerEvent_, nullptr};
    EXPECT_EQ(QxEventEnableWrapper(&ctx_, &empty), QXTL_STATUS_ERROR_UNKNOWN);
}

// ---- registers and mailbox ---------------------------------------------------

TEST_F(WrapperTest, CommandWordsOfTheAccessors) {
    StartRunningTest();
    // The channel ends up in the low byte of a mailbox code word, such as 0x2901; on channel 0 a
    // missing channel could not be seen.
    ctx_.pLineCtx = &other_.line;  // channel 1: visible in the mailbox code words
    const uint16_t h = 0x00F0;
    const uint32_t rd = QX_LOWLEV_PAGE_RD, wr = QX_LOWLEV_PAGE_WR, mrd = QX_LOWLEV_MBOX_RD,
                   mwr = QX_LOWLEV_MBOX_WR;
    const struct Case {
        const char *what;
        Wrapper call;
        uint32_t type;
        // A register command's word 0 holds the word count less one in its low bits, with 0x80
        // added for a write: six words are read with 0x2405 and written with 0x2485. A mailbox
        // read's code is its write's plus 0x0100, 0x2901 against 0x2801, and its last word is the
        // handle before the change. 32-bit values go low half first, so 0x22221111 is sent as
        // 0x1111, 0x2222.
        std::vector<uint16_t> words;
        uint32_t readLength;
    } cases[] = {
        {"HBatAdj", ReadHBatAdjWrapper, rd, {0xB200}, 1},
        {"RingFRQR", ReadRingFRQRWrapper, rd, {0x2201}, 2},
        {"RingConfig", ReadRingConfigWrapper, rd, {0x2405}, 6},
        {"RingConfig write",
         [](BrixTestContext *c) {
             return WriteRingConfigWrapper(c, 0x22221111, 0x44443333, 0x66665555);
         },
         wr,
         {0x2485, 0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666},
         0},
        {"DriveSt", ReadDriveStWrapper, rd, {0x5A00}, 1},
        {"IntrTest", ReadIntrTestWrapper, rd, {0x3E05}, 6},
        {"IntrTest write",
         [](BrixTestContext *c) { return WriteIntrTestWrapper(c, 0x00020001, 0x00040003); },
         wr,
         {0x3E83, 1, 2, 3, 4},
         0},
        {"IntrTbaTbb write",
         [](BrixTestContext *c) { return WriteIntrTbaTbbWrapper(c, 0xBBBBAAAA); },
         wr,
         {0x3E81, 0xAAAA, 0xBBBB},
         0},
        {"IntrBselFxs write", WriteIntrBselFxsWrapper, wr, {0x4380, 0x3000}, 0},
        {"LoopSupDsh", ReadLoopSupDshWrapper, rd, {0x3600}, 1},
        {"LoopSupDsh write",
         [](BrixTestContext *c) { return WriteLoopSupDshWrapper(c, 0xBEEF); },
         wr,
         {0x3680, 0xBEEF},
         0},
        {"DCFeed", ReadDCFeedWrapper, rd, {0x4A01}, 2},
        {"DCFeed write",
         [](BrixTestContext *c) { return WriteDCFeedWrapper(c, 0x12345678); },
         wr,
         {0x4A81, 0x5678, 0x1234},
         0},
        {"ChMask1", ReadChMask1Wrapper, rd, {0x4C00}, 1},
        {"ChMask1 write",
         [](BrixTestContext *c) { return WriteChMask1Wrapper(c, 0x0F0F); },
         wr,
         {0x4C80, 0x0F0F},
         0},
        {"all calibration coefficients", ReadAllCalCoeffsWrapper, rd, {0x601F}, 32},
        {"calibration coefficients", ReadCalCoeffsWrapper, rd, {0x6003}, 4},
        {"calibration coefficients write",
         [](BrixTestContext *c) { return WriteCalCoeffsWrapper(c, 0x00020001, 0x00040003); },
         wr,
         {0x6083, 1, 2, 3, 4},
         0},
        {"battery override", ReadBattOverrideWrapper, mrd, {1, 0x2901, h}, 7},
        {"battery override write",
         [](BrixTestContext *c) { return WriteBattOverrideWrapper(c, 0x00020001, 0x00040003); },
         mwr,
         {6, 0x2801, 1, 2, 3, 4},
         0},
        {"DC parameters", ReadDCParamsWrapper, mrd, {1, 0x2D01, h}, 9},
        {"DC parameters write",
         [](BrixTestContext *c) {
             return WriteDCParamsWrapper(c, 0x00020001, 0x00040003, 0x00060005);
         },
         mwr,
         {6, 0x2C01, 1, 2, 3, 4, 5, 6},
         0},
        {"AC parameters", ReadACParamsWrapper, mrd, {1, 0x2B01, h}, 42},
        {"metering parameters", ReadMeteringParamsWrapper, mrd, {1, 0x3701, h}, 13},
        {"pulse digit 5, make 40, break 60",
         [](BrixTestContext *c) { return QxGeneratePulseDigitWrapper(c, 5, 40, 60); },
         mwr,
         {7, 0x3001, 0x0105, 0x04A1, 0x4000 | 60, 0x04B1, 0x4000 | 40, 0x1080, 0x0900},
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew for each row, since every command changes the handle and the mailbox reads
        // carry the old one in their words.
        ctx_.handle = h;
        devstub::ClearCalls();
        ASSERT_EQ(c.call(&ctx_), QXTL_STATUS_RUNNING);
        const auto sent = devstub::CallsOf("QxLowLevelCmd16");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].args[0], c.type);
        EXPECT_EQ(sent[0].args[2], c.readLength);
        EXPECT_EQ(Words(sent[0]), c.words);
        // Each command carries its own handle: the old one XOR word 0.
        EXPECT_EQ(ctx_.handle, static_cast<uint16_t>(h ^ c.words[0]));
        EXPECT_EQ(sent[0].args[3], ctx_.handle);
    }
}

TEST_F(WrapperTest, AcParameterBlockAndPulseDigitEdges) {
    StartRunningTest();
    // The block is 80 bytes with the high byte first: 0x14, 0x08 becomes 0x1408. Its 40 words
    // follow two command words, 42 in all, and the last byte lands in the low half of word 41. The
    // code word ends in 00 here, as this line is channel 0.
    uint8_t block[80] = {0x14, 0x08, 0xAB, 0xCD};
    block[79] = 0x77;
    ASSERT_EQ(WriteACParamsWrapper(&ctx_, block), QXTL_STATUS_RUNNING);
    const std::vector<uint16_t> words = Words(devstub::CallsOf("QxLowLevelCmd16").back());
    ASSERT_EQ(words.size(), 42u);
    EXPECT_EQ(words[0], 41);
    EXPECT_EQ(words[1], 0x2A00);
    EXPECT_EQ(words[2], 0x1408);
    EXPECT_EQ(words[3], 0xABCD);
    EXPECT_EQ(words[41], 0x0077);

    const struct {
        uint8_t digit;
        QxtlStatusType status;
        // From digit 2 on the word is 0x1000 + (digit - 1) x 0x20: 0x1020 for 2, 0x1080 for 5 and
        // 0x1120 for 10. Digit 1 has no repeat to count and takes 0x4001. Digits 0 and 11 are out
        // of range, so their 0 is not compared.
        uint16_t word7;
    } digits[] = {{1, 0, 0x4001}, {2, 0, 0x1020}, {10, 0, 0x1120}, {0, 8, 0}, {11, 8, 0}};
    for (const auto &d : digits) {
        SCOPED_TRACE(int(d.digit));
        devstub::ClearCalls();
        // Make is passed before break, but the command carries break first, in word 4, and make in
        // word 6. Both values overflow 13 bits on purpose: a spilled bit would damage the 0x4000
        // next to them.
        EXPECT_EQ(QxGeneratePulseDigitWrapper(&ctx_, d.digit, 0xFFFF, 0x2000), d.status);
        const auto sent = devstub::CallsOf("QxLowLevelCmd16");
        if (d.status != 0) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        const std::vector<uint16_t> w = Words(sent[0]);
        EXPECT_EQ(w[4], 0x4000);  // break 0x2000 kept to 13 bits
        EXPECT_EQ(w[6], 0x5FFF);  // make 0xFFFF kept to 13 bits
        EXPECT_EQ(w[7], d.word7);
    }

    // A failing channel query sends no mailbox command.
    devstub::ClearCalls();
    // The channel is asked for before the code word can be built. When that query fails the
    // device's status is reported and nothing goes to the mailbox.
    devstub::FailCall("QxGetLineInfo", QX_STATUS_INVALID_LINE);
    EXPECT_EQ(ReadDCParamsWrapper(&ctx_), QXTL_STATUS_ERROR_QX_GENERAL);
    EXPECT_EQ(results_.area.error.errorCode, static_cast<uint32_t>(QX_STATUS_INVALID_LINE));
    EXPECT_TRUE(devstub::CallsOf("QxLowLevelCmd16").empty());
}

TEST_F(WrapperTest, SnapshotChecksumTellsWhetherTheRegistersWereRead) {
    StartRunningTest();
    EXPECT_FALSE(SavedPelkCRCValid(&ctx_));  // a zeroed heap: the sum of nothing is 0x00FFFFFF
    for (int i = 0; i < 11; ++i) heap_.regSnapshot[i] = static_cast<uint16_t>(0x1000 + i);
    // The sum covers twelve words although the loop fills eleven, leaving the last at 0. Changing
    // that last word afterwards must break the match, which shows that it is included.
    heap_.regSnapshotSum = SavedPelkCalcCRC(heap_.regSnapshot, 12);
    EXPECT_TRUE(SavedPelkCRCValid(&ctx_));
    heap_.regSnapshot[11] = 1;
    EXPECT_FALSE(SavedPelkCRCValid(&ctx_));
}

// ---- system services ---------------------------------------------------------

TEST_F(WrapperTest, SystemServices) {
    EXPECT_FALSE(QxtlSysIsItSamePhysicalLine(&line_.line, &other_.line));
    EXPECT_TRUE(QxtlSysIsItSamePhysicalLine(&line_.line, &line_.line));
    // When the devices cannot be compared, two different lines are reported as the same one.
    // Callers must not read true as proof that they are.
    devstub::FailCall("QxGetDeviceInfo", QX_STATUS_FAILURE);
    EXPECT_TRUE(QxtlSysIsItSamePhysicalLine(&line_.line, &other_.line));

    EXPECT_FALSE(QxtlSysLineHasTestBusAccess(&line_.line));  // generic termination
    // The count of two at the end starts from here: state 1 is refused without a relay call, state
    // 3 makes one and the failing state 0 makes the other. A refused relay call is reported as
    // false.
    devstub::ClearCalls();
    EXPECT_FALSE(QxtlSysSetTestBusState(&line_.line, 1));
    EXPECT_TRUE(devstub::CallsOf("QxSetRelayState").empty());
    EXPECT_TRUE(QxtlSysSetTestBusState(&line_.line, 3));
    EXPECT_EQ(devstub::Settings(kExt).relayState, static_cast<uint32_t>(QX_RELAY_TEST));
    devstub::FailCall("QxSetRelayState", QX_STATUS_MAILBOX_BUSY);
    EXPECT_FALSE(QxtlSysSetTestBusState(&line_.line, 0));
    EXPECT_EQ(devstub::CallsOf("QxSetRelayState").size(), 2u);
    EXPECT_EQ(QxtlSysWait(0), 0);

    devstub::Reset(devstub::Mode::Scripted);
    devstub::SetBoard({{1, QX_TERM_FXS_MOSK, 0, 0, QX_DEV_BRIX_SERIES},
                       {2, QX_TERM_FXS_RR_TI, 1, 0, QX_DEV_BRIX_SERIES},
                       {3, QX_TERM_TOVO_RELAY_CAL_BRIDGED, 2, 0, QX_DEV_BRIX_SERIES},
                       {4, QX_TERM_TOVO_LTAS_CT, 3, 0, QX_DEV_BRIX_SERIES}});
    // Indexed by the line number less one. The first three terminations have access to the test
    // bus; the fourth does not, although it sits on the same device series.
    const bool access[] = {true, true, true, false};
    for (uint16_t ext = 1; ext <= 4; ++ext) {
        devstub::OpenedLine l;
        ASSERT_TRUE(devstub::Open(ext, l));
        EXPECT_EQ(QxtlSysLineHasTestBusAccess(&l.line), access[ext - 1]) << ext;
    }
}

}  // namespace
}  // namespace brixtest_tests
