// The restore machine: the fixed order in which an abort undoes the
// recorded settings, aborts at each stage of a test, the conclude's
// answers, and the waits for a write's completion.
#include <functional>

#include "engine_fixture.h"

namespace brixtest_tests {
namespace {

using RestoreTest = EngineTest;

const uint8_t kPrepareArg[1] = {1};
const uint8_t kTone[4] = {0, 1, 2, 0};
const int16_t kBatteries[3] = {-48, -80, 0};

// Each test here starts a running test, records settings through the engine's own wrappers, or
// writes the flags by hand, then ends the test and compares the device calls, the final status and
// the bits left in heap_.restoreFlags.
class RestoreOrderTest : public EngineTest {
  public:
    // Prepares the device; its completion comes under a handle that no
    // request waits for, so that only the engine's bookkeeping sees it.
    void Prepare() {
        // The prepare's own answer is held back, so the completion sent by hand below is the one
        // the engine sees.
        devstub::Reply silent;
        silent.never = true;
        devstub::QueueTestAnswer(QX_TEST_ID_PREPARE, silent);
        ASSERT_EQ(QxTestLineWrapper(&ctx_, QX_TEST_ID_PREPARE, kPrepareArg), QXTL_STATUS_RUNNING);
        const std::vector<uint8_t> done = StepResult(QX_TEST_ID_PREPARE, QX_TEST_STATUS_SUCCESS);
        // The status must still be RUNNING: a completion under the context's own handle would
        // reach the placeholder's Handler, which ends the test with an error and starts the
        // restore too early.
        ASSERT_EQ(Send(QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, 0x0BAD, 0, &done),
                  QXTL_STATUS_RUNNING);
        ASSERT_NE(heap_.restoreFlags & RESTORE_TEST_PREPARED, 0u);
    }
};

// The settings are made in the order mask, batteries, relay, tone, override, timer, and undone in
// the order relay, conclude, timer, batteries, override, tone, mask. The two orders are neither
// equal nor mirrored, so a machine that merely replayed or reversed the requests would fail here.
TEST_F(RestoreOrderTest, AnAbortUndoesEverySettingInTheFixedOrder) {
    StartRunningTest();
    const devstub::LineSettings before = devstub::Settings(kExt);
    // The mask found at the start, as the engine stores it.
    std::memcpy(heap_.savedEventMask, before.options.at(QX_OPTION_ID_EVENT_MASK).data(), 16);
    heap_.coreFlags |= CORE_EVENT_MASK_SAVED;
    // The values 5 to 8 differ from the halves 1 to 4 that the test writes to the override below,
    // so the words checked at the end can only have come from the snapshot.
    heap_.regSnapshot[0] = 5, heap_.regSnapshot[1] = 6, heap_.regSnapshot[2] = 7,
    heap_.regSnapshot[3] = 8;

    Prepare();
    const uint16_t mask[8] = {0, 0xFFFF, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(SetEventMaskWrapper(&ctx_, mask), QXTL_STATUS_RUNNING);
    ASSERT_EQ(QxSetBatteriesWrapper(&ctx_, QX_BATT_MODE_EN, kBatteries), QXTL_STATUS_RUNNING);
    ASSERT_EQ(QxSetRelayStateWrapper(&ctx_, QX_RELAY_TEST), QXTL_STATUS_RUNNING);
    ASSERT_EQ(QxSetLineToneWrapper(&ctx_, kTone, nullptr), QXTL_STATUS_RUNNING);
    devstub::Reply silent;
    silent.never = true;
    // The queued reply serves one command only: the test's own override write stays unanswered,
    // while the restore's later write of the same register gets its completion.
    devstub::QueueLowLevelAnswer(0x28, silent);
    ASSERT_EQ(WriteBattOverrideWrapper(&ctx_, 0x00020001, 0x00040003), QXTL_STATUS_RUNNING);
    ASSERT_EQ(QxTimerWrapper(&ctx_, 60000), QXTL_STATUS_RUNNING);
    const uint32_t recorded = RESTORE_TEST_PREPARED | RESTORE_EVENT_MASK | RESTORE_BATTERIES |
                              RESTORE_RELAY_STATE | RESTORE_LINE_TONE | RESTORE_BATT_OVERRIDE |
                              RESTORE_GEN_TIMER;
    // An exact comparison, so a wrapper that recorded a bit too many would be caught as well as
    // one that recorded none.
    ASSERT_EQ(heap_.restoreFlags, recorded);
    // Drops the calls made by the set-up, since the order checked below may hold only what the
    // abort sends.
    devstub::ClearCalls();

    EXPECT_EQ(QxtlAbortTest(&ctx_), QXTL_STATUS_RUNNING);  // waits for the conclude
    EXPECT_EQ(Drain(), QXTL_STATUS_ABORTED);

    const std::vector<std::string> order = {
        "QxSetRelayState",  // the test's resources, before the conclude
        "QxTestLine",       // conclude
        "QxGenTimerCtrl",   // cancel, after the conclude's completion
        "QxSetBatteries",   // off
        "QxLowLevelCmd16",  // battery override from the snapshot
        "QxSetLineTone",    // off
        "QxSetOption",      // the mask found at the start
    };
    EXPECT_EQ(CallNames(), order);
    const devstub::Call conclude = devstub::CallsOf("QxTestLine").at(0);
    EXPECT_EQ(conclude.args[0], static_cast<uint32_t>(QX_TEST_ID_CONCLUDE));
    EXPECT_EQ(conclude.data, std::vector<uint8_t>({1, 0, 0, 0}));
    EXPECT_EQ(devstub::CallsOf("QxGenTimerCtrl").at(0).args[0],
              static_cast<uint32_t>(QX_GEN_TIMER_CANCEL));
    EXPECT_EQ(devstub::CallsOf("QxSetBatteries").at(0).args[0],
              static_cast<uint32_t>(QX_BATT_MODE_DIS));
    EXPECT_EQ(Words(devstub::CallsOf("QxLowLevelCmd16").at(0)),
              std::vector<uint16_t>({6, 0x2800, 5, 6, 7, 8}));

    // The call list shows what was sent; this compares the device's resulting settings with those
    // taken before the test touched them.
    const devstub::LineSettings after = devstub::Settings(kExt);
    EXPECT_EQ(after.relayState, before.relayState);
    EXPECT_EQ(after.batteryMode, before.batteryMode);
    EXPECT_TRUE(after.toneProfile.empty());
    EXPECT_EQ(after.options.at(QX_OPTION_ID_EVENT_MASK),
              before.options.at(QX_OPTION_ID_EVENT_MASK));
    EXPECT_FALSE(after.testPrepared);
    // The override written back from a non-zero snapshot stays recorded.
    EXPECT_EQ(heap_.restoreFlags, static_cast<uint32_t>(RESTORE_BATT_OVERRIDE));
}

// Each stage checks two statuses: the one QxtlAbortTest returns at once and the one left after the
// pending events. They differ only where the abort has to wait for the device. A test that already
// ended with DONE keeps DONE, while one that ended with an error reports ABORTED, and neither
// sends a device step.
TEST_F(RestoreOrderTest, AbortAtEachStageOfATest) {
    const struct Stage {
        const char *what;
        std::function<void(RestoreOrderTest &)> setUp;
        QxtlStatusType first;  // QxtlAbortTest's own status
        QxtlStatusType final;
        std::vector<uint32_t> steps;  // device test steps sent by the abort
    } stages[] = {
        {"right after the start, nothing recorded",
         [](RestoreOrderTest &) {},
         QXTL_STATUS_ABORTED,
         QXTL_STATUS_ABORTED,
         {}},
        {"the prepare sent, its completion still to come",
         [](RestoreOrderTest &t) {
             ASSERT_EQ(QxTestLineWrapper(&t.ctx_, QX_TEST_ID_PREPARE, kPrepareArg),
                       QXTL_STATUS_RUNNING);
         },
         QXTL_STATUS_RUNNING,
         QXTL_STATUS_ABORTED,
         {QX_TEST_ID_CONCLUDE}},
        {"the prepare sent and refused by the device",
         [](RestoreOrderTest &t) {
             // The refusal is still on its way when the abort comes. The abort returns RUNNING and
             // in the end sends no conclude, so it has to learn the prepare's outcome before it
             // decides whether there is anything to conclude.
             devstub::Reply refused;
             refused.testStatus = QX_TEST_STATUS_RESOURCE_NA;
             devstub::QueueTestAnswer(QX_TEST_ID_PREPARE, refused);
             ASSERT_EQ(QxTestLineWrapper(&t.ctx_, QX_TEST_ID_PREPARE, kPrepareArg),
                       QXTL_STATUS_RUNNING);
         },
         QXTL_STATUS_RUNNING,
         QXTL_STATUS_ABORTED,
         {}},
        {"prepared",
         [](RestoreOrderTest &t) { t.Prepare(); },
         QXTL_STATUS_RUNNING,
         QXTL_STATUS_ABORTED,
         {QX_TEST_ID_CONCLUDE}},
        {"after a normal end",
         [](RestoreOrderTest &t) { LatchTestStatus(&t.ctx_, QXTL_STATUS_DONE); },
         QXTL_STATUS_DONE,
         QXTL_STATUS_DONE,
         {}},
        {"after an earlier abort",
         [](RestoreOrderTest &t) { LatchTestStatus(&t.ctx_, QXTL_STATUS_ABORTED); },
         QXTL_STATUS_ABORTED,
         QXTL_STATUS_ABORTED,
         {}},
        {"after an error",
         [](RestoreOrderTest &t) { LatchTestStatus(&t.ctx_, QXTL_STATUS_ERROR_QX_TEST); },
         QXTL_STATUS_ABORTED,
         QXTL_STATUS_ABORTED,
         {}},
    };
    for (const Stage &st : stages) {
        SCOPED_TRACE(st.what);
        // A fresh start for each stage, because the later ones latch a final status that must not
        // reach the next.
        StartRunningTest();
        st.setUp(*this);
        // Without this the prepare sent by the set-up would be counted among the abort's steps.
        devstub::ClearCalls();
        const QxtlStatusType first = QxtlAbortTest(&ctx_);
        EXPECT_EQ(first, st.first);
        EXPECT_EQ(Drain(first), st.final);
        std::vector<uint32_t> steps;
        for (const auto &c : devstub::CallsOf("QxTestLine")) steps.push_back(c.args[0]);
        EXPECT_EQ(steps, st.steps);
        EXPECT_FALSE(devstub::Settings(kExt).testPrepared);
    }
}

// SUCCESS and ABORTED both count as concluded at the first answer. Other answers get one more try,
// and the second answer decides: LINE_NOT_READY twice still ends as ABORTED, but TIMEOUT followed
// by INTERNAL_ERROR ends as ERROR_QX_TEST.
TEST_F(RestoreOrderTest, TheConcludeIsSentOnceMoreAfterAFailure) {
    const struct {
        uint32_t first, second;
        QxtlStatusType final;
        size_t concludes;
    } cases[] = {
        {QX_TEST_STATUS_SUCCESS, 0, QXTL_STATUS_ABORTED, 1},
        {QX_TEST_STATUS_ABORTED, 0, QXTL_STATUS_ABORTED, 1},
        {QX_TEST_STATUS_LINE_NOT_READY, QX_TEST_STATUS_LINE_NOT_READY, QXTL_STATUS_ABORTED, 2},
        {QX_TEST_STATUS_TIMEOUT, QX_TEST_STATUS_SUCCESS, QXTL_STATUS_ABORTED, 2},
        {QX_TEST_STATUS_TIMEOUT, QX_TEST_STATUS_INTERNAL_ERROR, QXTL_STATUS_ERROR_QX_TEST, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        StartRunningTest();
        Prepare();
        devstub::Reply first, second;
        first.testStatus = c.first;
        second.testStatus = c.second;
        devstub::QueueTestAnswer(QX_TEST_ID_CONCLUDE, first);
        // Queued only when a second conclude is expected; an unused reply would stay behind and
        // answer the conclude of the next case.
        if (c.concludes == 2) devstub::QueueTestAnswer(QX_TEST_ID_CONCLUDE, second);
        devstub::ClearCalls();
        EXPECT_EQ(Drain(QxtlAbortTest(&ctx_)), c.final);
        EXPECT_EQ(devstub::CallsOf("QxTestLine").size(), c.concludes);
        // The stored code is that of the second answer: for TIMEOUT then INTERNAL_ERROR it is
        // INTERNAL_ERROR, not the timeout.
        if (c.final == QXTL_STATUS_ERROR_QX_TEST) {
            EXPECT_EQ(results_.area.error.errorCode, c.second);
        }
    }
}

TEST_F(RestoreOrderTest, AHandlersErrorEndsTheTestAfterTheRestore) {
    StartRunningTest();
    Prepare();
    ASSERT_EQ(QxSetRelayStateWrapper(&ctx_, QX_RELAY_BRIDGED_TEST), QXTL_STATUS_RUNNING);
    // This write supplies the pending request whose completion drives the Handler into its error.
    ASSERT_EQ(WriteChMask1Wrapper(&ctx_, 1), QXTL_STATUS_RUNNING);
    results_.area.error.errorCode = 77;  // what the failing test stored
    // The write's completion reaches the placeholder's Handler, which ends
    // with 11: the restore machine takes over and ends with that status.
    QxtlStatusType s = QXTL_STATUS_RUNNING;
    // Takes a single event, so that concludingAfterError can be checked while the restore is still
    // under way.
    ASSERT_TRUE(Next(&s));
    EXPECT_EQ(ctx_.concludingAfterError, 1);
    EXPECT_EQ(Drain(s), QXTL_STATUS_TEST_NOT_SUPPORTED);
    // A restore whose steps succeed must leave the failing test's error code alone, or the caller
    // would lose the cause.
    EXPECT_EQ(results_.area.error.errorCode, 77u);
    EXPECT_EQ(heap_.restoreFlags, 0u);
    EXPECT_EQ(devstub::Settings(kExt).relayState, static_cast<uint32_t>(QX_RELAY_NORMAL));
    EXPECT_FALSE(devstub::Settings(kExt).testPrepared);
}

// The override's restore is held open while two wrong events are sent: a thermal fault, and an
// event with the right category, id and handle but no result data. Neither may move the machine on
// to the relay.
TEST_F(RestoreOrderTest, AWriteWaitTakesOnlyTheWritesCompletion) {
    StartRunningTest();
    heap_.regSnapshot[0] = 3;
    ASSERT_EQ(QxSetRelayStateWrapper(&ctx_, QX_RELAY_TEST), QXTL_STATUS_RUNNING);
    devstub::Reply silent;
    silent.never = true;
    devstub::QueueLowLevelAnswer(0x28, silent);
    ASSERT_EQ(WriteBattOverrideWrapper(&ctx_, 1, 0), QXTL_STATUS_RUNNING);
    // With delivery on, the fault is not held back on the test's behalf, so the machine itself has
    // to ignore it.
    heap_.thermalFaultDelivery = 1;  // the test takes thermal faults as they come
    devstub::ClearCalls();

    EXPECT_EQ(QxtlAbortTest(&ctx_), QXTL_STATUS_RUNNING);  // the override's write is under way
    ASSERT_EQ(CallNames(), std::vector<std::string>({"QxLowLevelCmd16"}));
    EXPECT_EQ(Send(QX_EVCAT_FAULT, QX_LINE_EVID_THERM_FLT, 0, 1), QXTL_STATUS_RUNNING);
    EXPECT_EQ(Send(QX_EVCAT_RESPONSE, QX_LINE_EVID_LLCMD_RX_CMP, ctx_.handle, 0, nullptr),
              QXTL_STATUS_RUNNING);
    EXPECT_EQ(CallNames().size(), 1u);  // nothing sent while the write is in flight
    EXPECT_EQ(Drain(), QXTL_STATUS_ABORTED);
    // With no device test prepared there is no conclude, and the relay is put back after the
    // override. In the fixed-order test above it comes first, ahead of the conclude.
    EXPECT_EQ(CallNames(), std::vector<std::string>({"QxLowLevelCmd16", "QxSetRelayState"}));
}

// A test puts the start mask back itself at its end; when the device
// refuses that write, the mask stays recorded, and the restore machine
// (after the test's error, or an abort) writes it once more.
TEST_F(RestoreOrderTest, AMaskTheDeviceRefusedToTakeBackIsRestored) {
    StartRunningTest();
    const devstub::LineSettings before = devstub::Settings(kExt);
    std::memcpy(heap_.savedEventMask, before.options.at(QX_OPTION_ID_EVENT_MASK).data(), 16);
    heap_.coreFlags |= CORE_EVENT_MASK_SAVED;
    const uint16_t mask[8] = {0, 0xFFFF, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(SetEventMaskWrapper(&ctx_, mask), QXTL_STATUS_RUNNING);

    devstub::FailCall("QxSetOption", QX_STATUS_MAILBOX_BUSY);
    // A null mask asks for the saved start mask. The refused write must keep the
    // RESTORE_EVENT_MASK bit, since a cleared bit would leave the later abort nothing to undo and
    // the line with the test's mask.
    EXPECT_EQ(SetEventMaskWrapper(&ctx_, nullptr), QXTL_STATUS_ERROR_QX_GENERAL);
    EXPECT_EQ(heap_.restoreFlags, static_cast<uint32_t>(RESTORE_EVENT_MASK));
    EXPECT_NE(devstub::Settings(kExt).options.at(QX_OPTION_ID_EVENT_MASK),
              before.options.at(QX_OPTION_ID_EVENT_MASK));

    // The failure was set for one call, so this write succeeds. An option write has no completion
    // to wait for, and the abort ends in the same call.
    EXPECT_EQ(QxtlAbortTest(&ctx_), QXTL_STATUS_ABORTED);
    EXPECT_EQ(heap_.restoreFlags, 0u);
    EXPECT_EQ(devstub::Settings(kExt).options.at(QX_OPTION_ID_EVENT_MASK),
              before.options.at(QX_OPTION_ID_EVENT_MASK));
}

// The four flags in the first half are set by hand; the machine neither undoes nor clears them,
// and still ends as ABORTED. In the second half the test-bus flag stops it with ERROR_UNKNOWN
// before the relay step, so the relay's bit stays.
TEST_F(RestoreOrderTest, SettingsOfOtherTestsAreKeptAndAStrayTestBusFails) {
    StartRunningTest();
    heap_.restoreFlags =
        RESTORE_AC_PROFILE | RESTORE_DC_FEED | RESTORE_RING_CONFIG | RESTORE_CAL_COEFFS;
    EXPECT_EQ(QxtlAbortTest(&ctx_), QXTL_STATUS_ABORTED);
    EXPECT_EQ(heap_.restoreFlags, static_cast<uint32_t>(RESTORE_AC_PROFILE | RESTORE_DC_FEED |
                                                        RESTORE_RING_CONFIG | RESTORE_CAL_COEFFS));
    EXPECT_TRUE(CallNames().empty());

    StartRunningTest();
    heap_.restoreFlags = RESTORE_TEST_BUS | RESTORE_RELAY_STATE;
    EXPECT_EQ(QxtlAbortTest(&ctx_), QXTL_STATUS_ERROR_UNKNOWN);
    EXPECT_EQ(heap_.restoreFlags & RESTORE_RELAY_STATE, static_cast<uint32_t>(RESTORE_RELAY_STATE));
}

// The relay step comes before the tone step, so its failure leaves both bits set: a bit is cleared
// only once its undo has succeeded, and later steps are not tried. The status is the device error,
// not ABORTED.
TEST_F(RestoreOrderTest, AFailingStepEndsTheMachineWithItsStatus) {
    StartRunningTest();
    ASSERT_EQ(QxSetRelayStateWrapper(&ctx_, QX_RELAY_TEST), QXTL_STATUS_RUNNING);
    ASSERT_EQ(QxSetLineToneWrapper(&ctx_, kTone, nullptr), QXTL_STATUS_RUNNING);
    devstub::FailCall("QxSetRelayState", QX_STATUS_MAILBOX_BUSY);
    EXPECT_EQ(QxtlAbortTest(&ctx_), QXTL_STATUS_ERROR_QX_GENERAL);
    EXPECT_EQ(results_.area.error.errorCode, static_cast<uint32_t>(QX_STATUS_MAILBOX_BUSY));
    EXPECT_EQ(heap_.restoreFlags, static_cast<uint32_t>(RESTORE_RELAY_STATE | RESTORE_LINE_TONE));
}

}  // namespace
}  // namespace brixtest_tests
