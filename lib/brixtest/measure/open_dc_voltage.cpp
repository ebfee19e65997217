// Open-circuit (foreign) DC voltage: the measuring block OpenDcVCtl, which
// other tests nest, and test 1, which runs it alone. The block stops the
// feed, optionally drives the line briefly to discharge it, then reads each
// lead with the open-circuit voltage step until two successive readings
// agree, and again at 10 dB loss when a lead saturates the normal range.
#include <cfloat>

#include "found_line_state.h"
#include "linetest/brix_blocks.h"
#include "open_dc_voltage_scratch.h"
#include "open_voltage_block.h"
#include "resistance_rules.h"
#include "test_frame.h"

using namespace brix;

namespace {

using Block = QxtlOpenDcVCtlScratchType;
using Test = QxtlOpenDcVoltageScratchType;

// Two state machines that keep their place in the heap's scratch and resume there on the next
// event. A handler sends a step, returns running, and goes on at the stored state once the
// completion arrives. The block saves the channel mask register, reads the batteries, may bias the
// line, takes the tip's and then the ring's readings through one shared set of lead states, puts
// the register back and hands over its output. Test 1 sets the event masks, runs the block as a
// child, copies its results and concludes. A VariableInit call must come before the first call of
// its handler.
enum : uint16_t {
    kStart = 0,
    kReadChMask = 1,
    kSetChMask = 2,
    kGain0dB = 3,
    kLoopCond = 4,
    kBatteries = 5,
    kModeChoice = 6,
    kQuickTip = 7,
    kQuickRing = 8,
    kQuickCheck = 9,
    kQuickPassed = 10,
    kNegativeLead = 11,
    kDriveChoice = 12,
    kDriveBatteries = 13,
    kDrive = 14,
    kDriven = 15,
    kTipFirst = 16,
    // 17 to 26: the tip's reading states, 28 to 37 the ring's (LeadState)
    kRingFirst = 27,
    kFinish = 38,
    kError = 39,
    kDone = 40,
    kErrorMaskRestored = 41,
};

// Codes run to 32767; a magnitude above 31948, about 97.5 percent of that, counts as saturated
// even when the step reported no out-of-range status.
constexpr int kSaturatedCode = 31948;
constexpr uint32_t kLossGain = QXBRIX_SENSE_GAIN_10dB_LOSS;

Block &BlockOf(BrixTestContext *ctx) { return TestScratch<Block>(ctx->pHeap); }

bool Oor(const TestEventArg *arg) { return CompletionStatus(arg) == QX_TEST_STATUS_VOUT_OOR; }
int16_t Code(const TestEventArg *arg) { return ResultI16(arg, QX_TEST_OPEN_VDC_CODE_OFFSET); }

// Must run before the first comparison of a lead in each range, because ReadAgain carries these
// three from call to call; values left from the tip would use up the ring's allowance of readings.
void ClearConvergence(Block &b) {
    b.lastDiff = 0;
    b.flipCount = 0;
    b.iterations = 0;
}

// One convergence test of a lead: the previous code p, the new code n and
// the lead's sense gain. Returns true when the lead needs another reading;
// otherwise *final is the code to keep and *converged tells whether the
// readings agreed.
bool ReadAgain(Block &b, float vScaleDiff, int16_t p, int16_t n, uint32_t gain, int16_t *final,
               uint8_t *converged) {
    // The limits are turned from volts into codes so that raw readings can be compared. With a
    // scale of 400 V and a tolerance of 2 V, absThr is 163.84 codes and hiThr, which stands for
    // 100 V, is 8192.
    float absThr = b.tolerance * 32768.0f / vScaleDiff;
    float hiThr = 3276800.0f / vScaleDiff;
    // At 10 dB loss a voltage gives about a third of its normal code, so both limits shrink alike;
    // a hiThr of 8192 becomes about 2731.
    if (gain == kLossGain) {
        absThr = static_cast<float>(absThr * (1.0 / 3.0));
        hiThr = static_cast<float>(hiThr * (1.0 / 3.0));
    }
    const int16_t d = static_cast<int16_t>(p - n);
    // On the first comparison iterations is 0 and lastDiff is 0, so the difference is taken over
    // whatever its sign. The third comparison takes its own unconditionally.
    if (b.iterations == 2) {
        b.lastDiff = d;
    } else {
        // A change of sign without growth is a flip: it is counted and lastDiff stays. Differences
        // of 40, -30, -20 and 10 count a flip at -30, set lastDiff to -20 on the third comparison
        // and count the second flip at 10.
        const bool sameSign = (d >= 0) == (b.lastDiff >= 0);
        if (std::abs(d) > std::abs(b.lastDiff) || sameSign)
            b.lastDiff = d;
        else
            b.flipCount = static_cast<uint16_t>(b.flipCount + 1);
    }
    const int hi = ConvertFloatToInt16(hiThr);
    // Two flips mean that the readings swing around a value, which is taken as settled even if the
    // last difference exceeds the tolerance. The tolerance test is strict: a difference equal to
    // the limit does not meet it.
    bool done = b.flipCount > 1 || std::abs(d) < ConvertFloatToInt16(absThr);
    // The relative rule for readings of 100 V and more; a new reading of 0
    // cannot meet it.
    if (!done && n != 0 && std::abs(p) >= hi && std::abs(n) >= hi)
        done = std::abs(d / n) * 100.0f <= b.tolerance;

    // iterations grows by one per comparison, so the 51st without agreement gives up. The newest
    // code is still kept, and the cleared converged flag is what tells the caller.
    if (!done && b.iterations > 49) {
        *converged = 0;
        *final = n;
        return false;
    }
    b.iterations += 1;
    if (done) {
        *final = n;
        return false;
    }
    return true;
}

// With a scale of 200 V, code 16384 gives 100 V less the 0.13 V offset, 99.87 V; at 10 dB loss a
// code counts three times as much and the result is 299.87 V. A saturated lead with code 32767
// gives -FLT_MAX, a marker and not a voltage.
float LeadVolts(int16_t code, float vScale, uint32_t gain, uint8_t saturated) {
    if (code == 32767 && saturated == 1) return -FLT_MAX;
    float s = vScale / 32768.0f;
    if (gain == kLossGain) s = static_cast<float>(s / (1.0 / 3.0));
    const float v = code * s;
    return static_cast<float>(static_cast<double>(v) + -0.13);
}

void FormResults(BrixTestContext *ctx, Block &b) {
    const BrixTestHeap *heap = ctx->pHeap;
    QxtlOpenDcVCtlOutputType &o = b.output;
    o.vTip = LeadVolts(b.tipCode, heap->vScaleA, b.tipGain, b.tipSaturated);
    o.vRing = LeadVolts(b.ringCode, heap->vScaleB, b.ringGain, b.ringSaturated);
    // The marker is passed on, since subtracting it would give a number that looks like a
    // measurement.
    o.vDiff = (o.vTip == -FLT_MAX || o.vRing == -FLT_MAX) ? -FLT_MAX : o.vTip - o.vRing;
    // A pass speaks of convergence alone: a lead reported as -FLT_MAX can still pass, and a lead
    // read just once counts as converged.
    o.testPassed = (b.tipConverged == 1 && b.ringConverged == 1) ? 1 : 0;
    o.skipOffsetMeas = 0;
}

QxtlStatusType BlockWithResults(BrixTestContext *ctx, QxtlStatusType status) {
    TestResults<QxtlOpenDcVCtlOutputType>(ctx->pResults) = BlockOf(ctx).output;
    return status;
}

bool LeadSaturated(uint8_t flag, int16_t prev, int16_t latest) {
    return flag != 0 || std::abs(prev) > kSaturatedCode || std::abs(latest) > kSaturatedCode;
}

// The reading states of one lead, from its first reading to the end of its
// 10 dB loss retry. Tip and ring run the same states, the tip's from state
// 17, the ring's from state 28.
enum LeadState : uint16_t {
    // The loss states repeat the first ones in the same order. RunLead tells the halves apart by
    // state >= kLoss and gets from a send to its read by adding 1, so these values can't be
    // reordered freely.
    kFirstRead = 0,
    kAgain = 1,
    kAgainRead = 2,
    kSaturation = 3,
    kLoss = 4,
    kLossFirst = 5,
    kLossFirstRead = 6,
    kLossAgain = 7,
    kLossAgainRead = 8,
    kLossDone = 9,
};
constexpr uint16_t kTipBase = 17;
constexpr uint16_t kRingBase = 28;

// The fields of one lead in the block's record.
struct Lead {
    int16_t &code, &prev, &latest;
    uint8_t &saturated, &converged, &saturatedAtLoss;
    uint32_t &gain;
    uint32_t select;  // QX_TEST_TIP or QX_TEST_RING
};

// The references lead into the block's record, so what RunLead writes through them outlasts the
// call; the out-of-range flag of the loss range lands directly in the output.
Lead LeadOf(Block &b, bool tip) {
    if (tip)
        return {b.tipCode,      b.tipPrev,      b.tipNew,
                b.tipSaturated, b.tipConverged, b.output.tipSaturatedAtLoss,
                b.tipGain,      QX_TEST_TIP};
    return {b.ringCode,      b.ringPrev,      b.ringNew,
            b.ringSaturated, b.ringConverged, b.output.ringSaturatedAtLoss,
            b.ringGain,      QX_TEST_RING};
}

// Runs the lead's state: true with *status when the handler returns it
// (a request sent, or waiting), false when the next state runs at once.
bool RunLead(BrixTestContext *ctx, Block &b, const TestEventArg *arg, bool tip,
             QxtlStatusType *status) {
    Lead l = LeadOf(b, tip);
    const uint16_t base = tip ? kTipBase : kRingBase;
    const uint16_t next = tip ? uint16_t{kRingFirst} : uint16_t{kFinish};
    // Relative to the lead's base, the tip's state 19 and the ring's state 30 are both 2,
    // kAgainRead.
    const uint16_t state = static_cast<uint16_t>(b.state - base);
    const bool loss = state >= kLoss;
    const auto to = [&](uint16_t s) { b.state = static_cast<uint16_t>(base + s); };
    switch (state) {
        case kFirstRead:
        case kLossFirstRead:
            if (!IsStepCompletion(arg)) return *status = QXTL_STATUS_RUNNING, true;
            l.prev = Code(arg);
            l.converged = 1;
            if (Oor(arg)) (loss ? l.saturatedAtLoss : l.saturated) = 1;
            // This mode takes a single reading per range. latest is zeroed so that LeadSaturated
            // judges that one reading and not a leftover.
            if (b.mode == QXTL_OPEN_DC_LINE_IN_DISC_FOR_LONG) {
                l.code = l.prev;
                l.latest = 0;
                to(loss ? kLossDone : kSaturation);
            } else {
                to(loss ? kLossAgain : kAgain);
            }
            return false;
        case kAgain:
        case kLossAgain:
            to(static_cast<uint16_t>(state + 1));
            return *status = SendOpenVdc(ctx, l.select, b.measSamples, 0), true;
        case kAgainRead:
        case kLossAgainRead: {
            if (!IsStepCompletion(arg)) return *status = QXTL_STATUS_RUNNING, true;
            l.latest = Code(arg);
            if (Oor(arg)) (loss ? l.saturatedAtLoss : l.saturated) = 1;
            int16_t final = 0;
            if (ReadAgain(b, ctx->pHeap->vScaleDiff, l.prev, l.latest, l.gain, &final,
                          &l.converged)) {
                // The newer code becomes the older one, so each comparison is between neighbouring
                // readings.
                l.prev = l.latest;
                to(loss ? kLossAgain : kAgain);
            } else {
                l.code = final;
                to(loss ? kLossDone : kSaturation);
            }
            return false;
        }
        // The saturated flag stays set through the whole range, so one out-of-range status in an
        // early reading is enough for the retry. In active drive mode there is no retry and the
        // normal range's code stands.
        case kSaturation:
            if (b.mode != QXTL_OPEN_DC_LINE_ACTIVE_DRIVE &&
                LeadSaturated(l.saturated, l.prev, l.latest))
                to(kLoss);
            else
                b.state = next;
            return false;
        case kLoss:
            // The normal range's verdict is dropped for the retry. An out-of-range status at loss
            // goes to saturatedAtLoss instead, so in kLossDone the codes alone decide.
            l.saturated = 0;
            l.converged = 1;
            // The gain is remembered per lead because FormResults needs it for scaling after the
            // sense gain itself is back at 0 dB.
            l.gain = b.senseGain = kLossGain;
            to(kLossFirst);
            return *status = SendSenseGain(ctx, kLossGain), true;
        case kLossFirst:
            ClearConvergence(b);
            to(kLossFirstRead);
            return *status = SendOpenVdc(ctx, l.select, b.measSamples, 0), true;
        default:  // kLossDone
            // Code 32767 with saturated 1 is the pair that LeadVolts turns into -FLT_MAX; a last
            // code of 32000 at loss is replaced by it too.
            if (LeadSaturated(l.saturated, l.prev, l.latest)) {
                l.saturated = 1;
                l.code = 32767;
            }
            // After the tip the ring starts at normal gain.
            if (tip) b.ringGain = QXBRIX_SENSE_GAIN_0dB_GAIN;
            // The gain must be back at normal before the ring's first reading, whose limits and
            // scale assume it; l.gain keeps the loss value for the conversion.
            b.senseGain = QXBRIX_SENSE_GAIN_0dB_GAIN;
            b.state = next;
            return *status = SendSenseGain(ctx, QXBRIX_SENSE_GAIN_0dB_GAIN), true;
    }
}

// It selects no battery of its own to release.
constexpr BlockErrorEnding kErrorEnd{kError, kErrorMaskRestored, kErrorMaskRestored, kDone};

// The id that t.child holds while the block runs; 0 stands for no child.
enum : uint32_t { kChildBlock = 2 };
constexpr NestedChild kChildRows[] = {
    {kRunSetEvMasks, QxtlSetEvMasksHandler},
    {kChildBlock, QxtlOpenDcVCtlTestHandler},
};
constexpr NestedChildren kChildren{kChildRows};

Test &TestOf(BrixTestContext *ctx) { return TestScratch<Test>(ctx->pHeap); }

// States of test 1.
enum : uint16_t {
    kTestEvMasks = 0,
    kTestMeasure = 1,
    kTestConclude = 2,
    kTestReport = 4,
    kTestReportAgain = 5,  // the conclude sent once more after a refusal
};

// Any status but success of a step of the test's own is its error (the
// frame's rule for the normal conclude takes the same).
constexpr uint32_t kTestAccepted = StatusSet({QX_TEST_STATUS_SUCCESS});

QxtlStatusType TestWithResults(BrixTestContext *ctx, QxtlStatusType status) {
    TestResults<QxtlOpenDcVoltageTestResultsType>(ctx->pResults) = TestOf(ctx).results;
    return status;
}

// It runs only at top level. Its error ending is its normal one: the mask
// put back and the test mode concluded, then the error reported; a refused
// conclude (its status kept as the error) is sent once more.
constexpr TestFrame kTestFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_OPEN_DC_VOLTAGE, TestWithResults, kTestReport);
    f.states.doneAgain = kTestReportAgain;
    return f;
}();

// The block's two flags for saturation at loss are not carried into the test's results.
void CopySix(QxtlOpenDcVoltageTestResultsType &to, const QxtlOpenDcVCtlOutputType &from) {
    to.testPassed = from.testPassed;
    to.vTip = from.vTip;
    to.vRing = from.vRing;
    to.vDiff = from.vDiff;
    to.skipOffsetMeas = from.skipOffsetMeas;
    to.resetMode = from.resetMode;
}

// Keeps the error detail the measuring block ended with, which the test
// reports after it has concluded.
void KeepBlockError(const BrixTestContext *ctx, Test &t) {
    t.savedError = ctx->pResults->area.error.errorCode;
    t.savedThermal = ctx->pResults->area.error.thermalFaultDetected;
}

}  // namespace

namespace brix {

// What test 1 saved for the restore machine: the channel mask register as
// the block found it, and the line state the test found (the block ends
// with the line disconnected).
RestoreSources OpenDcVoltageSavedValues(BrixTestContext *ctx) {
    RestoreSources src;
    // This points into the live scratch record, so it holds only as long as test 1's record stands
    // there.
    src.chMask1 = &TestOf(ctx).block.savedChMask1;
    NameFoundLineState(&src, TestOf(ctx).foundLineState);
    return src;
}

}  // namespace brix

extern "C" {

QxtlStatusType QxtlOpenDcVCtlVariableInit(BrixTestContext *pCtx, uint32_t mode, float tolerance,
                                          uint16_t settleSamples, uint16_t driveSamples,
                                          uint16_t measSamples) {
    // Written as a negated comparison, the test also refuses a tolerance that is not a number. It
    // comes before the memset, so a refused call leaves the record as it was.
    if (mode > QXTL_OPEN_DC_WO_AUTO_DISCONNECT || !(tolerance >= 0.0f))
        return QXTL_STATUS_ERROR_INVALID_ARG;
    Block &b = BlockOf(pCtx);
    // Clears the block's part only. Test 1's own fields follow it in the same scratch and must
    // survive, as the test's state and child are in use while it sets the block up.
    std::memset(&b, 0, sizeof b);
    b.mode = mode;
    b.tolerance = tolerance;
    b.settleSamples = settleSamples;
    b.driveSamples = driveSamples;
    b.measSamples = measSamples;
    b.tipConverged = b.ringConverged = 1;
    b.output.vTip = b.output.vRing = b.output.vDiff = QXTL_VOLTAGE_NOT_MEASURED;
    b.state = kStart;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxtlOpenDcVCtlTestHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Block &b = BlockOf(pCtx);
    BrixTestHeap *heap = pCtx->pHeap;
    QxtlOpenDcVCtlOutputType &o = b.output;

    // While genTestPending is set, the drive's completion is taken whatever its status, so a drive
    // that failed still goes on to the tip's readings.
    if (IsStepCompletion(pArg) && b.genTestPending == 0) {
        const uint32_t step = CompletedStep(pArg), status = CompletionStatus(pArg);
        if (BothAwaitConclude(heap) && step != QX_TEST_ID_CONCLUDE) return QXTL_STATUS_RUNNING;
        if (NeitherExpectedStep(heap, step)) return QXTL_STATUS_ERROR_UNEXPECTED_EVENT;
        // An out-of-range status is a finding here, not a failure: the reading states turn the
        // voltage one into a saturation flag, and the current ones leave no mark.
        const bool accepted = status == QX_TEST_STATUS_SUCCESS ||
                              status == QX_TEST_STATUS_VOUT_OOR ||
                              status == QX_TEST_STATUS_IA_OOR || status == QX_TEST_STATUS_IB_OOR;
        if (!accepted) {
            b.errorStatus = status;
            b.state = kError;
        }
    } else if (IsThermalFaultEvent(pArg)) {
        return QXTL_STATUS_RUNNING;
    }

    QxtlStatusType st = QXTL_STATUS_RUNNING;
    // States run until one returns: continue enters the next state within the same event, while a
    // return waits for another. States that use an answer therefore check that this event brought
    // one.
    for (;;) {
        switch (b.state) {
            case kStart:
                // Active drive leaves the line state as it is and sets the relays to normal; the
                // other modes disconnect the line before the relays are chosen. The wrappers
                // answer running when they accept, so any other answer ends the call before the
                // register has been touched.
                if (b.mode == QXTL_OPEN_DC_LINE_ACTIVE_DRIVE) {
                    if ((st = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL)) != QXTL_STATUS_RUNNING)
                        return st;
                    o.resetMode = 0;
                } else {
                    if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT)) !=
                        QXTL_STATUS_RUNNING)
                        return st;
                    if ((st = SetRelaysBasedOnConfig(pCtx, &o.resetMode)) != QXTL_STATUS_RUNNING)
                        return st;
                }
                b.state = kReadChMask;
                continue;
            case kReadChMask:
                b.state = kSetChMask;
                return ReadChMask1Wrapper(pCtx);
            case kSetChMask:
                // Without the register's answer the state stays put; going on would save a value
                // that was never read, to be written back later.
                if (AnswerData(pArg) == nullptr) return QXTL_STATUS_RUNNING;
                b.state = kGain0dB;
                return SaveAndSetChMask(pCtx, pArg, &b.savedChMask1);
            case kGain0dB:
                b.tipGain = b.ringGain = b.senseGain = 0;
                b.state = kLoopCond;
                return SendSenseGain(pCtx, QXBRIX_SENSE_GAIN_0dB_GAIN);
            case kLoopCond:
                b.state = kBatteries;
                return QxGetLoopCondWrapper(pCtx);
            case kBatteries: {
                if (AnswerData(pArg) == nullptr) return QXTL_STATUS_RUNNING;
                QxLoopCondResults lc;
                std::memcpy(&lc, pArg->pResultData, sizeof lc);
                // The high battery's code is the upper half of word 2 and the positive battery's
                // the lower half of word 3, both signed.
                const int16_t high = static_cast<int16_t>(lc.word[2] >> 16);
                const int16_t positive = static_cast<int16_t>(lc.word[3] & 0xFFFFu);
                b.vbh = BatteryVolts(high, heap->vScaleBat);
                b.vbp = BatteryVolts(positive, heap->vScaleBat);
                // From 2 V of positive battery upwards the bias is zero; below that it is the
                // negated result of MinTestHr for 3 V and the high battery's size.
                b.driveCode = b.vbp >= 2.0f ? int16_t{0} : DriveCode(-MinTestHr(3.0f, -b.vbh));
                b.state = kModeChoice;
                continue;
            }
            case kModeChoice:
                b.state = b.mode == QXTL_OPEN_DC_WO_AUTO_DISCONNECT ? kQuickTip : kDriveChoice;
                continue;
            case kQuickTip:
                b.state = kQuickRing;
                return SendOpenVdc(pCtx, QX_TEST_TIP, b.measSamples, b.settleSamples);
            case kQuickRing:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                b.tipQuick = Code(pArg);
                if (Oor(pArg)) b.tipSaturated = 1;
                b.state = kQuickCheck;
                return SendOpenVdc(pCtx, QX_TEST_RING, b.measSamples, 0);
            case kQuickCheck: {
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                b.ringQuick = Code(pArg);
                if (Oor(pArg)) b.ringSaturated = 1;
                // The two output fields serve as working values here, without the offset;
                // FormResults overwrites them at the end.
                o.vTip = b.tipQuick * heap->vScaleA / 32768.0f;
                o.vRing = b.ringQuick * heap->vScaleB / 32768.0f;
                // Both leads must be more than 10 V above the high battery, and their difference
                // must stay 10 V inside the battery span. With vbh -60 V and vbp 0 V, that means
                // above -50 V and less than 50 V apart.
                const bool pass = b.vbh + 10.0f < o.vTip && b.vbh + 10.0f < o.vRing &&
                                  std::fabs(o.vTip - o.vRing) < (b.vbp - b.vbh) - 10.0f &&
                                  b.tipSaturated == 0 && b.ringSaturated == 0;
                // A flag left from the quick readings would later send the lead into the 10 dB
                // loss retry, however good its own readings were.
                b.tipSaturated = b.ringSaturated = 0;
                b.state = pass ? kQuickPassed : kDriveChoice;
                continue;
            }
            case kQuickPassed:
                b.state = kNegativeLead;
                continue;
            case kNegativeLead:
                // After a passed check one negative lead is enough to call for the drive.
                // Otherwise kDriveChoice leads this mode straight to the readings, just as after a
                // failed check.
                b.state =
                    (b.mode == QXTL_OPEN_DC_WO_AUTO_DISCONNECT && (o.vTip < 0.0f || o.vRing < 0.0f))
                        ? kDriveBatteries
                        : kDriveChoice;
                continue;
            case kDriveChoice:
                b.state = b.mode == QXTL_OPEN_DC_LINE_ACTIVE_DRIVE ? kDriveBatteries : kTipFirst;
                continue;
            case kDriveBatteries:
                b.state = kDrive;
                // The same 2 V limit chose driveCode, so the battery mode and the bias have to be
                // changed together.
                return SendSetBatteries(pCtx, b.vbp >= 2.0f ? QX_BATT_MODE_EN : QX_BATT_MODE_DIS,
                                        QX_BS_HIGH);
            case kDrive: {
                QxTestGenArgsType a{};
                a.filterType = QX_TEST_FILTER_NONE;
                a.mathType = QX_TEST_TYPE_AVG;
                a.driveType = QX_TEST_DRIVE_BOTH;
                a.signalType = QX_TEST_SIGNAL_DIFF;
                // Both leads get the same bias, and driveSamples, given as the settling time, sets
                // how long it lasts. The measurement itself is not read afterwards.
                a.biasA = a.biasB = b.driveCode;
                a.settleSamples = b.driveSamples;
                a.gainIA = QX_TEST_MEAS_SKIP;
                a.gainVA = QX_TEST_MEAS_NORM_GAIN;
                a.gainIB = a.gainVB = QX_TEST_MEAS_SKIP;
                b.genTestPending = 1;
                b.state = kDriven;
                return SendGenTest(pCtx, a);
            }
            case kDriven:
                // Cleared before the tip's step is sent, so that its completion is judged again;
                // discharged makes kTipFirst wait settleSamples after the drive.
                b.genTestPending = 0;
                b.discharged = 1;
                b.state = kTipFirst;
                continue;

            case kRingFirst:
                ClearConvergence(b);
                b.state = kRingBase + kFirstRead;
                return SendOpenVdc(pCtx, QX_TEST_RING, b.measSamples, 0);
            case kTipFirst:
                ClearConvergence(b);
                b.state = kTipBase + kFirstRead;
                // Without a drive in this mode, the quick tip reading has already waited
                // settleSamples, so the wait is not repeated.
                return SendOpenVdc(pCtx, QX_TEST_TIP, b.measSamples,
                                   (b.mode == QXTL_OPEN_DC_WO_AUTO_DISCONNECT && b.discharged == 0)
                                       ? 0
                                       : b.settleSamples);
            case kFinish:
                // If the disconnect is refused, RESTORE_CH_MASK1 is still set and the register can
                // still be put back.
                if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT)) != QXTL_STATUS_RUNNING)
                    return st;
                if ((st = RestoreChMask(pCtx, b.savedChMask1)) != QXTL_STATUS_RUNNING) return st;
                if ((st = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL)) != QXTL_STATUS_RUNNING)
                    return st;
                // The results are formed now but handed over in kDone. Should the register write
                // end in error, kError finds the flag already cleared and goes straight to the
                // report.
                FormResults(pCtx, b);
                b.state = kDone;
                return QXTL_STATUS_RUNNING;  // the register write's completion
            case kError:
            case kErrorMaskRestored:
                // The channel mask register goes back as it was found before the
                // error is reported.
                if (kErrorEnd.Run(pCtx, pArg, b.state, b.errorStatus, b.savedChMask1, nullptr, &st))
                    return st;
                continue;
            case kDone:
                return BlockWithResults(pCtx, QXTL_NESTED_TEST_DONE);
            default:
                // 27 and 38 to 41 have cases of their own, which leaves 17 to 26 for the tip and
                // 28 to 37 for the ring; other values are no state of the block.
                if (b.state > kRingBase + kLossDone || b.state < kTipBase)
                    return OutsideTheTable(b.state);
                if (RunLead(pCtx, b, pArg, b.state < kRingFirst, &st)) return st;
                continue;
        }
    }
}

QxtlStatusType QxtlOpenDcVoltageVariableInit(BrixTestContext *pCtx, uint32_t mode,
                                             float tolerance) {
    if (mode > QXTL_OPEN_DC_WO_AUTO_DISCONNECT || !(tolerance >= 0.0f))
        return QXTL_STATUS_ERROR_INVALID_ARG;
    Test &t = TestOf(pCtx);
    t.mode = mode;
    t.tolerance = tolerance;
    std::memset(&t.results, 0, sizeof t.results);
    t.results.vTip = t.results.vRing = t.results.vDiff = QXTL_VOLTAGE_NOT_MEASURED;
    t.child = 0;
    t.savedError = 0;
    t.savedThermal = 0;
    t.state = kTestEvMasks;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxtlOpenDcVoltageTestInit(BrixTestContext *pCtx) {
    const auto *in = static_cast<const QxtlOpenDcVoltageTestInputType *>(pCtx->pInputs);
    const QxtlStatusType setup = QxtlOpenDcVoltageVariableInit(pCtx, in->mode, in->tolerance);
    return StartAtTopLevel(pCtx, ReadFoundLineState(pCtx, setup, &TestOf(pCtx).foundLineState),
                           QXTL_TID_OPEN_DC_VOLTAGE);
}

QxtlStatusType QxtlOpenDcVoltageTestHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Test &t = TestOf(pCtx);
    FrameRun frame(kTestFrame, pCtx, pArg, t.state, &t.savedError, &t.savedThermal);
    // Taken before Forward, which is handed t.child, so that the lines below still know which
    // child ended.
    const uint32_t running = t.child;
    NestedStep step = kChildren.Forward(pCtx, pArg, t.child);
    if (step.Returns()) {
        if (running == kChildBlock && step.Status() == QXTL_STATUS_ERROR_QX_TEST)
            KeepBlockError(pCtx, t);
        return step.Status();
    }
    if (step.ChildDone() && running == kChildBlock)
        CopySix(t.results, TestResults<QxtlOpenDcVCtlOutputType>(pCtx->pResults));

    if (step.NoChild()) {
        if (IsStepCompletion(pArg)) {
            const uint32_t status = CompletionStatus(pArg);
            if (status == QX_TEST_STATUS_RESOURCE_NA) return QXTL_STATUS_ERROR_RESOURCE_NA;
            // This is stricter than the block: an out-of-range status is an error here too. The
            // error is kept and the test still concludes before reporting it, unless the frame is
            // already judging the answer itself.
            if (!StatusIn(status, kTestAccepted)) {
                t.savedError = status;
                t.savedThermal = 0;
                if (!frame.JudgesTheAnswer()) t.state = kTestConclude;
            }
        } else if (IsThermalFaultEvent(pArg)) {
            return QXTL_STATUS_RUNNING;
        }
    }

    for (;;) {
        switch (t.state) {
            case kTestEvMasks:
                // The state moves on before the child starts, so that the test continues with the
                // measurement once the child is done.
                t.state = kTestMeasure;
                step = kChildren.StartSetEvMasks(pCtx, pArg, t.child, kRunSetEvMasks, true);
                if (step.Returns()) return step.Status();
                continue;
            case kTestMeasure: {
                t.state = kTestConclude;
                // The settling wait is 200 samples in mode 0 and 1600 in the others; the drive
                // gets 400 and a reading 799.
                const QxtlStatusType setup = QxtlOpenDcVCtlVariableInit(
                    pCtx, t.mode, t.tolerance, t.mode != 0 ? 1600 : 200, 400, 799);
                step = kChildren.Start(pCtx, pArg, t.child, kChildBlock, setup);
                if (step.Returns()) {
                    if (step.Status() == QXTL_STATUS_ERROR_QX_TEST) KeepBlockError(pCtx, t);
                    return step.Status();
                }
                // Reached when the block finished within Start; a block that ends on a later event
                // has its results copied after Forward instead.
                CopySix(t.results, TestResults<QxtlOpenDcVCtlOutputType>(pCtx->pResults));
                continue;
            }
            case kTestConclude:
                return frame.Finish();
            // The report states have no case here and belong to the frame.
            default:
                return frame.Run();
        }
    }
}

}  // extern "C"
