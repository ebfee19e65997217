// Starting a test: argument, device and line checks, the topology
// constants, the default calibration record, and the calibration-first
// start that loads a calibrated record into an uncalibrated device.
#include <cmath>

#include "engine_fixture.h"
#include "float_bits.h"

namespace brixtest_tests {
namespace {

using StartTest = EngineTest;

// Each row spoils one argument and keeps the rest valid, so a refusal can only come from that
// argument. The records are filled with 0xA5 first, because a start that zeroed or latched
// anything before checking its arguments would change the pattern. QXTL_TID_END itself is already
// out of range, as is 5000.
TEST_F(StartTest, MissingRecordsAndIdsBeyondTheTableWriteNothing) {
    BrixTestContext ctx;
    BrixTestHeap heap;
    BrixTestResults res;
    std::memset(&ctx, 0xA5, sizeof ctx);
    std::memset(&heap, 0xA5, sizeof heap);
    std::memset(&res, 0xA5, sizeof res);
    const BrixTestContext ctxBefore = ctx;
    struct Case {
        QxLineContext *line;
        uint32_t testId;
        const BrixTopology *topo;
        BrixTestResults *res;
        BrixTestHeap *heap;
        BrixTestContext *ctx;
    } cases[] = {
        {nullptr, QXTL_TID_TOVO_TEST, &topo_, &res, &heap, &ctx},
        {&line_.line, QXTL_TID_TOVO_TEST, nullptr, &res, &heap, &ctx},
        {&line_.line, QXTL_TID_TOVO_TEST, &topo_, nullptr, &heap, &ctx},
        {&line_.line, QXTL_TID_TOVO_TEST, &topo_, &res, nullptr, &ctx},
        {&line_.line, QXTL_TID_TOVO_TEST, &topo_, &res, &heap, nullptr},
        {&line_.line, QXTL_TID_END, &topo_, &res, &heap, &ctx},
        {&line_.line, 5000, &topo_, &res, &heap, &ctx},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(
            QxtlRunTest(c.line, c.testId, kHandle, c.topo, input_, nullptr, c.res, c.heap, c.ctx),
            QXTL_STATUS_ERROR_INVALID_ARG);
    }
    // One set of records serves all rows, so a single comparison after the loop catches a write
    // made by one of them. The heap is sampled through lastStatus, where four fill bytes read as
    // 0xA5A5A5A5. The empty call list shows that the refusal comes before the first device query.
    EXPECT_EQ(std::memcmp(&ctx, &ctxBefore, sizeof ctx), 0);
    EXPECT_EQ(heap.lastStatus, 0xA5A5A5A5u);
    EXPECT_TRUE(devstub::CallsOf("QxGetDeviceInfo").empty());
}

// Here the records are all present, so a refusal has somewhere to go: it is returned, stored in
// lastStatus and latched. An ID inside the range but without a row, 1003, gives a different status
// from an ID past the end, which is an argument error. An uncalibrated record is refused for an
// ordinary test but accepted by the calibration test, whose job is to fill it.
TEST_F(StartTest, RefusalsAreLatchedWithTheRecordsZeroed) {
    BrixCalCoeffs calibrated = Calibrated();
    BrixCalCoeffs uncalibrated = Calibrated();
    uncalibrated.calibrated = 0;
    const struct Case {
        const char *what;
        uint32_t testId;
        bool withInputs;
        BrixCalCoeffs *cal;
        QxtlStatusType status;
    } cases[] = {
        {"an ID below the end without a row", 1003, true, nullptr, QXTL_STATUS_ERROR_UNKNOWN},
        {"a test that needs inputs, without", QXTL_TID_3ELE_RES, false, nullptr,
         QXTL_STATUS_ERROR_INVALID_ARG},
        {"placeholder 206, refused before its Init", QXTL_TID_INWRD_CUR, true, nullptr,
         QXTL_STATUS_TEST_NOT_SUPPORTED},
        {"placeholder 309", QXTL_TID_TOVO_TEST, true, nullptr, QXTL_STATUS_TEST_NOT_SUPPORTED},
        {"placeholder 310", QXTL_TID_RESERVED_310, true, nullptr, QXTL_STATUS_TEST_NOT_SUPPORTED},
        {"applying calibration without a record", QXTL_TID_APPLY_CALIBRATION, false, nullptr,
         QXTL_STATUS_ERROR_INVALID_ARG},
        {"calibration without a record", QXTL_TID_CALIBRATE, true, nullptr,
         QXTL_STATUS_ERROR_INVALID_ARG},
        {"an uncalibrated record", QXTL_TID_TOVO_TEST, true, &uncalibrated,
         QXTL_STATUS_ERROR_INVALID_ARG},
        {"the calibration test takes an uncalibrated record", QXTL_TID_CALIBRATE, true,
         &uncalibrated, QXTL_STATUS_RUNNING},
        {"applying calibration starts without inputs", QXTL_TID_APPLY_CALIBRATION, false,
         &calibrated, QXTL_STATUS_RUNNING},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The pattern is laid down again for each row. Otherwise the zeros left by an earlier row
        // would satisfy the errorCode check below even if this start had not cleared the results.
        std::memset(&results_, 0xA5, sizeof results_);
        const QxtlStatusType s =
            QxtlRunTest(&line_.line, c.testId, kHandle, &topo_, c.withInputs ? input_ : nullptr,
                        c.cal, &results_, &heap_, &ctx_);
        EXPECT_EQ(s, c.status);
        EXPECT_EQ(heap_.lastStatus, c.status);
        // The latch follows the status: 0 while the test runs, 1 once a start was refused. The
        // context must point to the heap in both cases, since the latched status is kept there.
        EXPECT_EQ(heap_.errorLatch, c.status == QXTL_STATUS_RUNNING ? 0 : 1);
        EXPECT_EQ(ctx_.pHeap, &heap_);
        // Only the calibration test, once started, has claimed the heap.
        const bool claimed = c.testId == QXTL_TID_CALIBRATE && c.status == QXTL_STATUS_RUNNING;
        // QXTL_TID_END doubles as the mark for a heap that no test has claimed. Applying
        // calibration also returns RUNNING, yet its row still expects that mark, so RUNNING alone
        // does not imply a claim.
        EXPECT_EQ(heap_.runningTestId,
                  claimed ? uint32_t{QXTL_TID_CALIBRATE} : uint32_t{QXTL_TID_END});
        EXPECT_EQ(results_.area.error.errorCode, 0u);
    }
}

TEST_F(StartTest, DeviceAndLineMustBeOfTheBrixFamilyOnAGenericTermination) {
    devstub::Reset(devstub::Mode::Scripted);
    // In each entry the first value is the number that Open takes below, the second the
    // termination and the last the device series. Entries 1 and 5 share the termination and differ
    // in series, while 1 to 3 vary the termination, so the two checks are told apart.
    devstub::SetBoard({{1, QX_TERM_FXS_GENERIC, 0, 0, QX_DEV_GANT2_SERIES},
                       {2, QX_TERM_FXS_CO_TL, 0, 1, QX_DEV_GANT2_SERIES},
                       {3, QX_TERM_TOVO_RELAY_CT, 0, 2, QX_DEV_TOVO_SERIES},
                       {5, QX_TERM_FXS_GENERIC, 0, 3, QX_DEV_ARNO_SERIES}});
    const struct {
        uint16_t ext;
        QxtlStatusType status;
        uint32_t termType;
    } cases[] = {
        {1, QXTL_STATUS_RUNNING, QX_TERM_FXS_GENERIC},
        {2, QXTL_STATUS_TEST_NOT_SUPPORTED, QX_TERM_FXS_TO_TL},  // kept as its sibling type
        {3, QXTL_STATUS_TEST_NOT_SUPPORTED, QX_TERM_TOVO_RELAY_CT},
        {5, QXTL_STATUS_TEST_NOT_SUPPORTED, 0},  // refused before the line is read
    };
    // Applying calibration is the test used here because it needs a record but no inputs and goes
    // on to RUNNING. A placeholder test would answer TEST_NOT_SUPPORTED even on a good line and
    // hide the difference.
    BrixCalCoeffs cal = Calibrated();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ext);
        devstub::OpenedLine line;
        ASSERT_TRUE(devstub::Open(c.ext, line));
        EXPECT_EQ(QxtlRunTest(&line.line, QXTL_TID_APPLY_CALIBRATION, kHandle, &topo_, nullptr,
                              &cal, &results_, &heap_, &ctx_),
                  c.status);
        EXPECT_EQ(ctx_.termType, c.termType);
    }
}

TEST_F(StartTest, FailingDeviceQueriesReportTheDeviceStatus) {
    for (const char *fn : {"QxGetDeviceInfo", "QxGetLineInfo"}) {
        SCOPED_TRACE(fn);
        // The armed failure hits the next call of that function. The caller gets the general
        // status, while the device's own status, here QX_STATUS_DEVICE_BUSY, goes into errorCode.
        // Both have to be kept, because the general status does not tell which refusal it was.
        devstub::FailCall(fn, QX_STATUS_DEVICE_BUSY);
        EXPECT_EQ(Run(QXTL_TID_TOVO_TEST), QXTL_STATUS_ERROR_QX_GENERAL);
        EXPECT_EQ(results_.area.error.errorCode, static_cast<uint32_t>(QX_STATUS_DEVICE_BUSY));
        EXPECT_EQ(results_.area.error.thermalFaultDetected, 0);
        EXPECT_EQ(heap_.lastStatus, static_cast<uint32_t>(QXTL_STATUS_ERROR_QX_GENERAL));
    }
}

// Hand-worked from the topology of the fixture: rSA 4e6 x 400 / 3.24e6 =
// 493.827..., rSB 3e6 -> 370.370..., their mean 432.098..., rBat 1.5e6 x
// 200 / 1.62e6 = 185.185..., 402 / 49.9 = 8.0561..., and the sense
// resistances 1 / (1/4e6 - 1/11.44e6) = 6150537.5, 1 / (1/3e6 - 1/6.45e6) =
// 5608695.5 (each rounded to single precision).
TEST_F(StartTest, TopologyConstantsAndDefaultRecordAreBitExact) {
    // The test is a placeholder and ends unsupported, but its Init is reached only after the heap
    // has been prepared. The constants and the default record can therefore be inspected without
    // running a measurement.
    EXPECT_EQ(Run(QXTL_TID_TOVO_TEST), QXTL_STATUS_TEST_NOT_SUPPORTED);
    EXPECT_EQ(Bits(heap_.rFeedTotal), 0x428d0000u);  // 70.5
    EXPECT_EQ(Bits(heap_.vScaleA), 0x43f6e9e0u);
    EXPECT_EQ(Bits(heap_.vScaleB), 0x43b92f68u);
    EXPECT_EQ(Bits(heap_.vScaleDiff), 0x43d80ca4u);
    EXPECT_EQ(Bits(heap_.vScaleBat), 0x43392f68u);
    EXPECT_EQ(Bits(heap_.iScaleImt), 0x4100e5d6u);

    // Without a record from the caller the context points into the heap, at the default record
    // built from the topology. This is an ASSERT because the checks below would otherwise describe
    // a record that is not in use.
    ASSERT_EQ(ctx_.pCalCoeffs, &heap_.defaultCalCoeffs);
    const BrixCalCoeffs &d = heap_.defaultCalCoeffs;
    EXPECT_EQ(d.calFactorsVersion, 2);
    EXPECT_EQ(d.calibrated, 0);
    EXPECT_EQ(d.onlyEmiCapsCalibrated, 0);
    // Unity gains and zero offsets make the default neutral: applying it changes no reading. It is
    // still marked uncalibrated, so it cannot be mistaken for a measured record.
    for (float g : {d.gALin, d.gBLin, d.gIA, d.gIB, d.gVTip, d.gVRing, d.gImt}) EXPECT_EQ(g, 1.0f);
    for (int16_t o : {d.vASenseOffset, d.vBSenseOffset, d.iAOffsetLow, d.iBOffsetLow,
                      d.iAOffsetHigh, d.iBOffsetHigh, d.vTipOffset, d.vRingOffset, d.imtOffset})
        EXPECT_EQ(o, 0);
    EXPECT_EQ(d.rBp, 24.5f);
    EXPECT_EQ(Bits(d.rTip), 0x4abbb313u);
    EXPECT_EQ(Bits(d.rRing), 0x4aab29efu);
    // Each EMI capacitance and its 300 variant start from the same topology value, tip from cTip
    // and ring from cRing.
    EXPECT_EQ(d.cTEmi, topo_.cTip);
    EXPECT_EQ(d.cREmi, topo_.cRing);
    EXPECT_EQ(d.cTEmi300, topo_.cTip);
    EXPECT_EQ(d.cREmi300, topo_.cRing);
    EXPECT_EQ(d.cAB, topo_.cSplitter);
}

TEST_F(StartTest, ScalesAndDefaultsAtTheirCornerValues) {
    // rSA, rBat and rImt are set to the divisors of their scales, so the quotients come out whole:
    // 3.24e6 x 400 / 3.24e6 = 400, 1.62e6 x 200 / 1.62e6 = 200 and 402 / 402 = 1. Plain float
    // equality is enough for these.
    topo_.rSA = 3240000.0f;
    topo_.rSB = 11440000.0f / 2;
    topo_.rBat = 1620000.0f;
    topo_.rImt = 402.0f;
    EXPECT_EQ(Run(QXTL_TID_TOVO_TEST), QXTL_STATUS_TEST_NOT_SUPPORTED);
    EXPECT_EQ(heap_.vScaleA, 400.0f);
    EXPECT_EQ(heap_.vScaleBat, 200.0f);
    EXPECT_EQ(heap_.iScaleImt, 1.0f);

    // A tip sense resistance equal to the parallel path divides by zero.
    topo_.rSA = 11440000.0f;
    // With rSA at 11.44e6 the formula becomes 1 / (1/11.44e6 - 1/11.44e6) = 1 / 0. The start does
    // not refuse such a topology; the infinity is stored in rTip, and whoever reads the default
    // record has to expect it.
    EXPECT_EQ(Run(QXTL_TID_TOVO_TEST), QXTL_STATUS_TEST_NOT_SUPPORTED);
    EXPECT_TRUE(std::isinf(heap_.defaultCalCoeffs.rTip));

    // The earlier layout has no bypass resistance and no splitter.
    topo_.versionID = BRIX_TOPOLOGY_VERSION_OLD;
    EXPECT_EQ(Run(QXTL_TID_TOVO_TEST), QXTL_STATUS_TEST_NOT_SUPPORTED);
    EXPECT_EQ(heap_.defaultCalCoeffs.rBp, 0.0f);
    EXPECT_EQ(heap_.defaultCalCoeffs.cAB, 0.0f);
}

TEST_F(StartTest, ARecordOfUnknownVersionIsReplacedButStillDecides) {
    // Version 1 is a known layout, so the caller's own record stays in use and pCalCoeffs keeps
    // pointing to it. The caller must keep it alive as long as the context uses it.
    BrixCalCoeffs version1 = Calibrated(1);
    version1.calibrated = 2;  // calibrated, but not the value that loads the device
    EXPECT_EQ(Run(QXTL_TID_TOVO_TEST, &version1), QXTL_STATUS_TEST_NOT_SUPPORTED);
    EXPECT_EQ(ctx_.pCalCoeffs, &version1);

    BrixCalCoeffs version3 = Calibrated(3);
    // The record is swapped for the default, but admission is judged on the caller's flags. With
    // calibrated at 0 this test is refused as an argument error in the table of refusals; here
    // onlyEmiCapsCalibrated is set and the start gets as far as the placeholder.
    version3.calibrated = 0;
    version3.onlyEmiCapsCalibrated = 1;
    EXPECT_EQ(Run(QXTL_TID_TOVO_TEST, &version3), QXTL_STATUS_TEST_NOT_SUPPORTED);
    EXPECT_EQ(ctx_.pCalCoeffs, &heap_.defaultCalCoeffs);
    // Neither run asked for the device's calibration flag: neither calibrated 2 nor calibrated 0
    // leads to a load, so the question is not even put.
    EXPECT_TRUE(devstub::CallsOf("QxReadCalFlag").empty());
}

// Only the tests that take no input record start without one; the others
// are refused before the device is asked anything.
TEST_F(StartTest, OnlyTheTestsThatTakeNoInputStartWithoutOne) {
    BrixCalCoeffs cal = Calibrated();
    const struct {
        uint32_t testId;
        BrixCalCoeffs *cal;
        QxtlStatusType status;
    } cases[] = {
        {QXTL_TID_RD_LOOP_BAT_COND_TEST, nullptr, QXTL_STATUS_RUNNING},
        {QXTL_TID_ROH, nullptr, QXTL_STATUS_RUNNING},
        {QXTL_TID_DC_FEED_SELF_TEST, nullptr, QXTL_STATUS_RUNNING},
        {QXTL_TID_FOREIGN_AC_CURRENT, nullptr, QXTL_STATUS_RUNNING},
        {QXTL_TID_METERING_SELF_TEST, nullptr, QXTL_STATUS_RUNNING},
        {QXTL_TID_FUSE_TEST, nullptr, QXTL_STATUS_RUNNING},
        {QXTL_TID_APPLY_CALIBRATION, &cal, QXTL_STATUS_RUNNING},
        {QXTL_TID_OPEN_DC_VOLTAGE, nullptr, QXTL_STATUS_ERROR_INVALID_ARG},
        {QXTL_TID_DC_LOOP_RES, nullptr, QXTL_STATUS_ERROR_INVALID_ARG},
        {QXTL_TID_REF_VOLTAGE, nullptr, QXTL_STATUS_ERROR_INVALID_ARG},
        {QXTL_TID_3ELE_LOW_RES, nullptr, QXTL_STATUS_ERROR_INVALID_ARG},
        {QXTL_TID_REN, nullptr, QXTL_STATUS_ERROR_INVALID_ARG},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.testId);
        // The log is emptied for each row, since a row that starts does query the device and its
        // calls would otherwise be counted against a later refusal.
        devstub::ClearCalls();
        EXPECT_EQ(QxtlRunTest(&line_.line, c.testId, kHandle, &topo_, nullptr, c.cal, &results_,
                              &heap_, &ctx_),
                  c.status);
        if (c.status == QXTL_STATUS_ERROR_INVALID_ARG) {
            EXPECT_TRUE(devstub::CallsOf("QxGetDeviceInfo").empty());
        }
    }
}

// ---- calibration-first start ---------------------------------------------

class CalibrationFirstTest : public EngineTest {
  protected:
    // Prepares a line whose calibration flag is clear, which is what makes a calibrated record get
    // loaded first. The abort test calls this again by hand between its rounds, so it has to set
    // everything a load changes: the page, the event mask and the flag.
    void SetUp() override {
        devstub::LineSettings s = devstub::Settings(kExt);
        std::vector<uint16_t> page(32, 0);
        // A gain word is a signed fraction added to one: 1 + 0x1000 / 32768 = 1 + 4096 / 32768 =
        // 1.125. A zero word therefore means a gain of exactly 1.
        page[8] = 0x1000;  // lead-A gain word: 1.125
        page[9] = 200;     // lead-A offset word
        s.pages[0x60] = page;
        // Thermal faults masked: the engine opens them and puts them back.
        s.options[QX_OPTION_ID_EVENT_MASK] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        s.calFlag = false;
        devstub::SetSettings(kExt, s);
        // Read back from the device and not copied from s, so that later comparisons are against
        // what the device really holds.
        before_ = devstub::Settings(kExt);
        cal_ = Calibrated();
        // A doubled gain and a nonzero offset make the load visible in the page; with neutral
        // factors the page would come out unchanged.
        cal_.gALin = 2.0f;
        cal_.vASenseOffset = 100;
    }
    BrixCalCoeffs cal_{};
    devstub::LineSettings before_;
};

TEST_F(CalibrationFirstTest, LoadsTheRecordThenRunsTheTestsInit) {
    // RUNNING, where the other placeholder starts answer at once, shows that the test's own Init
    // was put off. The pending flag marks that the first coefficient read is under way, and Drain
    // then delivers events until the load and the Init are done.
    EXPECT_EQ(Run(QXTL_TID_TOVO_TEST, &cal_), QXTL_STATUS_RUNNING);
    EXPECT_NE(heap_.coreFlags & CORE_CAL_READ_PENDING, 0);
    // The placeholder's Init runs once the record is in the device.
    EXPECT_EQ(Drain(), QXTL_STATUS_TEST_NOT_SUPPORTED);
    EXPECT_EQ(heap_.coreFlags & CORE_CAL_READ_PENDING, 0);

    const devstub::LineSettings after = devstub::Settings(kExt);
    EXPECT_TRUE(after.calFlag);
    // Gain 1.125 doubled is 2.25: (2.25 - 1) x 32768 = 40960, saturated.
    // The offset seen through that gain: 100 / (1 + 32767/32768) = 50.
    ASSERT_EQ(after.pages.at(0x60).size(), 32u);
    EXPECT_EQ(after.pages.at(0x60)[8], 32767);
    // The record's offset is subtracted from the one found: 200 - 50 = 150. The saturated gain has
    // to be used for this, as it is the one the device applies; dividing by 2.25 would give 44 and
    // leave 156.
    EXPECT_EQ(after.pages.at(0x60)[9], 150);
    EXPECT_EQ(after.pages.at(0x60)[16], 32767);  // the other lead-A gains: 0 doubled
    EXPECT_EQ(after.pages.at(0x60)[0], 0);
    // The event mask found at the start is back.
    EXPECT_EQ(after.options.at(QX_OPTION_ID_EVENT_MASK),
              before_.options.at(QX_OPTION_ID_EVENT_MASK));
}

TEST_F(CalibrationFirstTest, TakesOnlyTheAwaitedAnswers) {
    ASSERT_EQ(Run(QXTL_TID_TOVO_TEST, &cal_), QXTL_STATUS_RUNNING);
    // A response of the line that was not asked for, and the read's answer
    // under a stale handle, are not taken for the coefficient page.
    const std::vector<uint8_t> page(64, 0x7F);
    // The first answer carries the current handle but the wrong event, the second the right event
    // but kHandle, which the read's command has already replaced. The 64 bytes make a full page of
    // 32 words, so a wrong match would have been taken. An unchanged state and no option read show
    // that the load did not move on.
    EXPECT_EQ(Send(QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_LOOP, ctx_.handle, 0, &page),
              QXTL_STATUS_RUNNING);
    EXPECT_EQ(Send(QX_EVCAT_RESPONSE, QX_LINE_EVID_LLCMD_RX_CMP, kHandle, 0, &page),
              QXTL_STATUS_RUNNING);
    EXPECT_EQ(ctx_.state, 0u);
    EXPECT_TRUE(devstub::CallsOf("QxGetOption").empty());
    EXPECT_EQ(Drain(), QXTL_STATUS_TEST_NOT_SUPPORTED);
    EXPECT_TRUE(devstub::Settings(kExt).calFlag);
}

TEST_F(CalibrationFirstTest, AFailureRestoresTheMaskItChanged) {
    // The first coefficient read is sent inside Run. The failure must be armed after it, or it
    // would hit that read, before there is any mask to put back.
    ASSERT_EQ(Run(QXTL_TID_TOVO_TEST, &cal_), QXTL_STATUS_RUNNING);
    // The second coefficient read, after the mask was opened, is refused.
    devstub::FailCall("QxLowLevelCmd16", QX_STATUS_MAILBOX_BUSY);
    EXPECT_EQ(Drain(), QXTL_STATUS_ERROR_QX_GENERAL);
    // Without this check the equal masks below would prove nothing, since a load that stopped
    // before touching the mask would pass as well. The flag must stay clear because the page was
    // not loaded.
    EXPECT_FALSE(devstub::CallsOf("QxSetOption").empty());
    EXPECT_EQ(results_.area.error.errorCode, static_cast<uint32_t>(QX_STATUS_MAILBOX_BUSY));
    const devstub::LineSettings after = devstub::Settings(kExt);
    EXPECT_EQ(after.options.at(QX_OPTION_ID_EVENT_MASK),
              before_.options.at(QX_OPTION_ID_EVENT_MASK));
    EXPECT_FALSE(after.calFlag);
    EXPECT_EQ(heap_.restoreFlags, 0u);
}

// An abort while the record is being loaded, at any event: the page and
// the flag stay together, as found (the restore machine writes back the
// page of the test that applies the calibration) or both loaded.
TEST_F(CalibrationFirstTest, AnAbortAtAnyEventLeavesThePageAndTheFlagTogether) {
    // k is the number of events delivered before the abort; k = 0 aborts right after the start. A
    // round may end before its k events are used up, and then there is nothing left to abort.
    for (unsigned k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        // An earlier round may have left the page and the flag loaded. With the flag set the next
        // start would skip the load and the round would test nothing.
        SetUp();
        devstub::ClearCalls();
        QxtlStatusType st = Run(QXTL_TID_TOVO_TEST, &cal_);
        for (unsigned i = 0; i < k && st == QXTL_STATUS_RUNNING; ++i)
            if (!Next(&st)) break;
        if (st == QXTL_STATUS_RUNNING) st = Drain(QxtlAbortTest(&ctx_));
        const devstub::LineSettings after = devstub::Settings(kExt);
        // The flag tells which outcome to expect. Set, it promises a loaded page, which must
        // differ from the original; clear, it requires all settings, the event mask included, to
        // be as they were found.
        if (after.calFlag)
            EXPECT_NE(after.pages.at(0x60), before_.pages.at(0x60));
        else
            EXPECT_EQ(devstub::Describe(before_, after), "");
    }
}

TEST_F(CalibrationFirstTest, ConditionsThatSkipIt) {
    BrixCalCoeffs two = cal_;
    // Any nonzero value lets the record pass as calibrated, but 2 does not ask for a load. The
    // placeholder's refusal then comes straight from Run, with no event in between.
    two.calibrated = 2;
    EXPECT_EQ(Run(QXTL_TID_TOVO_TEST, &two), QXTL_STATUS_TEST_NOT_SUPPORTED);
    EXPECT_EQ(heap_.coreFlags & CORE_CAL_READ_PENDING, 0);

    devstub::LineSettings s = devstub::Settings(kExt);
    // A flag already set means the device holds its coefficients. Loading again would multiply the
    // gains a second time, as the new words are worked out from those in the page.
    s.calFlag = true;
    devstub::SetSettings(kExt, s);
    EXPECT_EQ(Run(QXTL_TID_TOVO_TEST, &cal_), QXTL_STATUS_TEST_NOT_SUPPORTED);
    EXPECT_EQ(heap_.coreFlags & CORE_CAL_READ_PENDING, 0);
}

TEST_F(CalibrationFirstTest, AnUnknownVersionLoadsTheDefaultRecord) {
    BrixCalCoeffs v3 = cal_;
    // The caller's flag still triggers the load, but the factors come from the default record that
    // replaced it: 1.125 x 1 gives the word 0x1000 again and 200 - 0 stays 200. The flag is set
    // all the same, so the next start will not load.
    v3.calFactorsVersion = 3;
    EXPECT_EQ(Run(QXTL_TID_TOVO_TEST, &v3), QXTL_STATUS_RUNNING);
    EXPECT_EQ(Drain(), QXTL_STATUS_TEST_NOT_SUPPORTED);
    // Unity gains and zero offsets leave the page as it was.
    EXPECT_EQ(devstub::Settings(kExt).pages.at(0x60), before_.pages.at(0x60));
    EXPECT_TRUE(devstub::Settings(kExt).calFlag);
}

}  // namespace
}  // namespace brixtest_tests
