// Open-circuit (foreign) AC voltage: the measuring block OpenAcVCtl, which
// other tests nest, and tests 2 and 214, which run it alone. The block stops
// the feed and reads the RMS voltage of tip, of ring and between the leads,
// a reading near the top of the normal range again at 10 dB loss; on
// request it captures the samples of each and finds their frequency, or
// computes the voltages from the samples themselves.
#include <cmath>
#include <cstring>

#include "found_line_state.h"
#include "linetest/brix_blocks.h"
#include "open_ac_voltage_scratch.h"
#include "open_voltage_block.h"
#include "test_frame.h"

using namespace brix;

namespace {

using Block = QxtlOpenAcVCtlScratchType;

enum : uint16_t {
    kStart = 0,
    kReadChMask = 1,
    kSetChMask = 2,
    kTipGain = 3,
    // 4 to 8 the tip's readings, 9 to 13 the ring's, 15 to 19 the tip-ring
    // reading (ReadingStep)
    kTipRead = 4,
    kRingRead = 9,
    kDiffChoice = 14,
    kDiffRead = 15,
    kDiffLossGain = 17,
    kLastReading = 19,
    kCaptureChoice = 20,
    kBatteries = 21,
    // 22 to 25 the tip's capture, 26 to 29 the ring's, 30 to 33 the tip-ring
    // one (CaptureStep)
    kTipCapture = 22,
    kLastCapture = 33,
    kFinish = 34,
    kReleaseBatteries = 35,
    kError = 36,
    kDone = 37,
    // The error ending puts back what the block changed before it reports
    // the error: the channel mask register, then the battery selection.
    kErrorMaskRestored = 38,
    kErrorBatteriesReleased = 39,
};

// 97.5 % of the RMS code of a full-scale sine, 32768 / sqrt(2), as
// ConvertFloatToUint16(22590.646) rounds it: a reading above it is taken
// again at 10 dB loss.
constexpr uint16_t kHighCode = 22591;
// A raw sample beyond these has reached the rail.
constexpr int kRailHigh = 32752, kRailLow = -32753;

Block &BlockOf(BrixTestContext *ctx) { return TestScratch<Block>(ctx->pHeap); }

bool Oor(const TestEventArg *arg) { return CompletionStatus(arg) == QX_TEST_STATUS_VOUT_OOR; }
uint16_t Code(const TestEventArg *arg) { return ResultU16(arg, QX_TEST_OPEN_VAC_CODE_OFFSET); }
bool High(const TestEventArg *arg) { return Oor(arg) || Code(arg) > kHighCode; }

// The capture of one channel's samples for the frequency step (and the
// raw voltages): the feed off, both bias codes about -9.16 V.
QxtlStatusType Capture(BrixTestContext *ctx, const Block &b, uint32_t gainVA, uint32_t gainVB) {
    QxTestGenArgsType a{};
    a.filterType = QX_TEST_FILTER_HPF;
    a.mathType = QX_TEST_TYPE_RAW;
    a.driveType = QX_TEST_DRIVE_NONE;
    a.signalType = QX_TEST_SIGNAL_CM;
    a.amplitude = 0;
    a.freq = 10000;  // 1000.0 Hz
    a.biasA = a.biasB = -2000;
    a.measSamples = static_cast<uint16_t>(b.params.freqSamples - 1);
    a.settleSamples = 0;
    a.gainIA = a.gainIB = QX_TEST_MEAS_SKIP;
    a.gainVA = gainVA;
    a.gainVB = gainVB;
    return SendGenTest(ctx, a);
}

QxtlStatusType FindTone(BrixTestContext *ctx, const Block &b) {
    return SendArb1Tone(ctx, {2000, b.params.freqSamples, 10, 1, 0});
}

// The RMS voltage of the captured samples with the lead's scale, over the
// first measSamples + 1 samples of those read (never more than were read).
// A sample at the rail sets the channel's saturation byte. Returns false
// with *status when the read failed.
bool RawRms(BrixTestContext *ctx, const Block &b, float scale, float *volts, uint8_t *saturated,
            QxtlStatusType *status) {
    int16_t samples[QXTL_OPEN_AC_RAW_SAMPLES];
    *status = ReadTestBufWrapper(ctx, QXTL_OPEN_AC_RAW_SAMPLES, samples);
    if (*status != QXTL_STATUS_RUNNING) return false;
    uint32_t n = static_cast<uint32_t>(b.params.measSamples) + 1u;
    if (n > QXTL_OPEN_AC_RAW_SAMPLES) n = QXTL_OPEN_AC_RAW_SAMPLES;
    float sum = 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
        const int s = samples[i];
        if (s > kRailHigh || s < kRailLow) *saturated = 1;
        sum += static_cast<float>(s) * static_cast<float>(s);
    }
    *volts = std::sqrt(sum / static_cast<float>(n)) * scale / 32768.0f;
    return true;
}

// A reading's RMS voltage: the code at the lead's scale, tripled when it was
// read at 10 dB loss.
float CodeVolts(uint16_t code, float scale, uint8_t high) {
    const float v = code * scale / 32768.0f;
    return high ? static_cast<float>(v / (1.0 / 3.0)) : v;
}

void FormResults(const BrixTestHeap *heap, Block &b) {
    QxtlOpenAcVCtlOutputType &o = b.output;
    if (b.params.skipFreq == 1) o.freqTip = o.freqRing = o.freqDiff = 0;
    if (b.params.useRawSamples == 0) {
        o.vTip = CodeVolts(b.tipCode, heap->vScaleA, b.tipHigh);
        o.vRing = CodeVolts(b.ringCode, heap->vScaleB, b.ringHigh);
        o.vDiff = CodeVolts(b.diffCode, heap->vScaleB, b.diffHigh);
    }
    // Below 2 V no frequency is reported.
    if (o.vTip < 2.0f) o.freqTip = 0;
    if (o.vRing < 2.0f) o.freqRing = 0;
    if (o.vDiff < 2.0f) o.freqDiff = 0;
}

QxtlStatusType BlockWithResults(BrixTestContext *ctx, QxtlStatusType status) {
    TestResults<QxtlOpenAcVCtlOutputType>(ctx->pResults) = BlockOf(ctx).output;
    return status;
}

constexpr BlockErrorEnding kErrorEnd{kError, kErrorMaskRestored, kErrorBatteriesReleased, kDone};

// ---- the readings -----------------------------------------------------------

// The RMS readings of one channel, five states each: the reading at normal
// gain and its code, then the sense gain to 10 dB loss, the reading there
// and its code with the gain back to normal. Tip runs from state 4, ring
// from 9, the tip-ring reading from 15; the tip-ring reading starts at loss
// when a lead was high, so its normal reading is never high.
enum ReadingStep : uint16_t { kRead = 0, kReadCode, kLossGain, kLossRead, kLossCode };

struct Reading {
    uint16_t &code;
    uint8_t &high, &saturated;
    uint32_t lead;  // QX_TEST_TIP, QX_TEST_RING, or QX_TEST_TIP_RING for the tip-ring reading
    uint16_t base, next;
};

Reading ReadingOf(Block &b) {
    QxtlOpenAcVCtlOutputType &o = b.output;
    if (b.state < kRingRead)
        return {b.tipCode, b.tipHigh, o.tipSaturated, QX_TEST_TIP, kTipRead, kRingRead};
    if (b.state < kDiffChoice)
        return {b.ringCode, b.ringHigh, o.ringSaturated, QX_TEST_RING, kRingRead, kDiffChoice};
    return {b.diffCode, b.diffHigh, o.diffSaturated, QX_TEST_TIP_RING, kDiffRead, kCaptureChoice};
}

QxtlStatusType SendReading(BrixTestContext *ctx, const Block &b, const Reading &r, bool first) {
    if (r.lead == QX_TEST_TIP_RING)
        return SendDiffVac(ctx, {b.params.measSamples, b.balanceCode, 0, 0});
    // The first tip reading settles the line.
    return SendOpenVac(ctx, r.lead, b.params.measSamples, first ? b.params.settleSamples : 0);
}

// Runs the reading state: true with *status when the handler returns it,
// false when the next state runs at once.
bool RunReading(BrixTestContext *ctx, Block &b, const TestEventArg *arg, QxtlStatusType *status) {
    Reading r = ReadingOf(b);
    const auto to = [&](uint16_t step) { b.state = static_cast<uint16_t>(r.base + step); };
    switch (static_cast<ReadingStep>(b.state - r.base)) {
        case kRead:
            to(kReadCode);
            return *status = SendReading(ctx, b, r, r.lead == QX_TEST_TIP), true;
        case kReadCode:
            if (!IsStepCompletion(arg)) return *status = QXTL_STATUS_RUNNING, true;
            r.code = Code(arg);
            if (r.lead != QX_TEST_TIP_RING && High(arg)) r.high = 1;
            b.state = r.high ? static_cast<uint16_t>(r.base + kLossGain) : r.next;
            return false;
        case kLossGain:
            r.high = 1;
            to(kLossRead);
            return *status = SendSenseGain(ctx, QXBRIX_SENSE_GAIN_10dB_LOSS), true;
        case kLossRead:
            to(kLossCode);
            return *status = SendReading(ctx, b, r, false), true;
        case kLossCode:
            if (!IsStepCompletion(arg)) return *status = QXTL_STATUS_RUNNING, true;
            r.code = Code(arg);
            if (Oor(arg)) r.saturated = 1;
            b.state = r.next;
            return *status = SendSenseGain(ctx, QXBRIX_SENSE_GAIN_0dB_GAIN), true;
    }
    return *status = OutsideTheTable(b.state), true;
}

// ---- the captures -------------------------------------------------------------

// The capture of one channel, four states each from 22 (tip), 26 (ring)
// and 30 (tip-ring): the capture, the raw RMS from its samples, the
// frequency step, the frequency found.
enum CaptureStep : uint16_t { kCapture = 0, kCaptureRaw, kTone, kToneFound };
constexpr uint16_t kCaptureStates = 4;

bool RunCapture(BrixTestContext *ctx, Block &b, const TestEventArg *arg, bool freqTimedOut,
                QxtlStatusType *status) {
    const BrixTestHeap *heap = ctx->pHeap;
    QxtlOpenAcVCtlOutputType &o = b.output;
    const unsigned channel = (b.state - kTipCapture) / kCaptureStates;
    const uint16_t base = static_cast<uint16_t>(kTipCapture + channel * kCaptureStates);
    const uint16_t next =
        channel == 2 ? uint16_t{kFinish} : static_cast<uint16_t>(base + kCaptureStates);
    float *const volts[3] = {&o.vTip, &o.vRing, &o.vDiff};
    uint8_t *const saturated[3] = {&o.tipSaturated, &o.ringSaturated, &o.diffSaturated};
    int16_t *const freq[3] = {&o.freqTip, &o.freqRing, &o.freqDiff};
    const float scale[3] = {heap->vScaleA, heap->vScaleB, 2.0f * heap->vScaleB};
    switch (static_cast<CaptureStep>(b.state - base)) {
        case kCapture: {
            b.state = static_cast<uint16_t>(base + kCaptureRaw);
            const uint32_t lead = b.tipHigh ? QX_TEST_MEAS_LOW_GAIN : QX_TEST_MEAS_NORM_GAIN;
            if (channel == 0) return *status = Capture(ctx, b, lead, QX_TEST_MEAS_SKIP), true;
            if (channel == 1)
                return *status =
                           Capture(ctx, b, QX_TEST_MEAS_SKIP,
                                   b.ringHigh ? QX_TEST_MEAS_LOW_GAIN : QX_TEST_MEAS_NORM_GAIN),
                       true;
            return *status = Capture(
                       ctx, b, b.diffHigh ? QX_TEST_MEAS_VAB_LOW_GAIN : QX_TEST_MEAS_VAB_NORM_GAIN,
                       QX_TEST_MEAS_SKIP),
                   true;
        }
        case kCaptureRaw:
            if (!IsStepCompletion(arg)) return *status = QXTL_STATUS_RUNNING, true;
            if (b.params.useRawSamples &&
                !RawRms(ctx, b, scale[channel], volts[channel], saturated[channel], status))
                return true;
            b.state = static_cast<uint16_t>(base + kTone);
            return false;
        case kTone:
            if (b.params.skipFreq) {
                b.state = next;
                return false;
            }
            b.state = static_cast<uint16_t>(base + kToneFound);
            return *status = FindTone(ctx, b), true;
        case kToneFound:
            if (!IsStepCompletion(arg)) return *status = QXTL_STATUS_RUNNING, true;
            *freq[channel] =
                freqTimedOut ? int16_t{0} : ResultI16(arg, QX_TEST_ARB_1TONE_FREQ_OFFSET);
            b.state = next;
            return false;
    }
    return *status = OutsideTheTable(b.state), true;
}

}  // namespace

extern "C" {

QxtlStatusType QxtlOpenAcVCtlVariableInit(BrixTestContext *pCtx, uint8_t skipFreq,
                                          uint8_t useRawSamples, uint16_t settleSamples,
                                          uint16_t measSamples, uint16_t freqSamples) {
    if (freqSamples != 0 &&
        (freqSamples < 128 || freqSamples > 4096 || (freqSamples & (freqSamples - 1)) != 0))
        return QXTL_STATUS_ERROR_INVALID_ARG;
    Block &b = BlockOf(pCtx);
    std::memset(&b, 0, sizeof b);
    b.params = {skipFreq, useRawSamples, settleSamples, measSamples, freqSamples};
    b.output.vTip = b.output.vRing = b.output.vDiff = QXTL_VOLTAGE_NOT_MEASURED;
    // A device without its own calibration reads the leads through sense
    // paths of different scales: the tip-ring reading is balanced for them.
    const BrixTestHeap *heap = pCtx->pHeap;
    if (!QxReadCalFlagWrapper(pCtx))
        b.balanceCode = ConvertFloatToInt16(static_cast<float>(
            (static_cast<double>(heap->vScaleA / heap->vScaleB) - 1.0) * 32768.0));
    b.state = kStart;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxtlOpenAcVCtlTestHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Block &b = BlockOf(pCtx);
    BrixTestHeap *heap = pCtx->pHeap;
    QxtlOpenAcVCtlOutputType &o = b.output;

    QxtlStatusType st = QXTL_STATUS_RUNNING;
    bool freqTimedOut = false;
    if (CompletionStopsHere(heap, pArg, &st)) return st;
    if (IsStepCompletion(pArg)) {
        const uint32_t status = CompletionStatus(pArg);
        if (status == QX_TEST_STATUS_TIMEOUT) {
            freqTimedOut = CompletedStep(pArg) == QX_TEST_ID_ARB_1TONE;
        } else if (status != QX_TEST_STATUS_SUCCESS && status != QX_TEST_STATUS_VOUT_OOR &&
                   !kErrorEnd.PutsBack(b.state)) {
            // (A refusal of what the error ending sends to put things back
            // leaves the error that started it.)
            b.errorStatus = status;
            b.state = kError;
        }
    } else if (IsThermalFaultEvent(pArg)) {
        return QXTL_STATUS_RUNNING;
    }

    for (;;) {
        switch (b.state) {
            case kStart:
                if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT)) != QXTL_STATUS_RUNNING)
                    return st;
                if ((st = SetRelaysBasedOnConfig(pCtx, &o.resetMode)) != QXTL_STATUS_RUNNING)
                    return st;
                b.state = kReadChMask;
                continue;
            case kReadChMask:
                b.state = kSetChMask;
                return ReadChMask1Wrapper(pCtx);
            case kSetChMask:
                if (AnswerData(pArg) == nullptr) return QXTL_STATUS_RUNNING;
                b.state = b.params.useRawSamples ? kCaptureChoice : kTipGain;
                return SaveAndSetChMask(pCtx, pArg, &b.savedChMask1);

            case kTipGain:
                b.state = kTipRead;
                return SendSenseGain(pCtx, QXBRIX_SENSE_GAIN_0dB_GAIN);
            case kDiffChoice:
                // A high lead reading makes the tip-ring reading start at loss.
                b.state = (b.tipHigh || b.ringHigh) ? kDiffLossGain : kDiffRead;
                continue;
            case kCaptureChoice:
                b.state =
                    (b.params.skipFreq == 0 || b.params.useRawSamples == 1) ? kBatteries : kFinish;
                continue;
            case kBatteries:
                b.state = kTipCapture;
                b.batteriesSelected = 1;
                return SendSetBatteries(pCtx, QX_BATT_MODE_EN, QX_BS_HIGH);

            // ---- the ending ----
            case kFinish:
                FormResults(heap, b);
                if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT)) != QXTL_STATUS_RUNNING)
                    return st;
                if ((st = RestoreChMask(pCtx, b.savedChMask1)) != QXTL_STATUS_RUNNING) return st;
                if ((st = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL)) != QXTL_STATUS_RUNNING)
                    return st;
                b.state = kReleaseBatteries;
                return QXTL_STATUS_RUNNING;  // the register write's completion
            case kReleaseBatteries:
                b.state = kDone;
                return ReleaseBatteries(pCtx, &b.batteriesSelected);
            case kError:
            case kErrorMaskRestored:
            case kErrorBatteriesReleased:
                // The channel mask register and the battery selection go back
                // as the block found them before the error is reported.
                if (kErrorEnd.Run(pCtx, pArg, b.state, b.errorStatus, b.savedChMask1,
                                  &b.batteriesSelected, &st))
                    return st;
                continue;
            case kDone:
                return BlockWithResults(pCtx, QXTL_NESTED_TEST_DONE);
            default:
                if (b.state >= kTipRead && b.state <= kLastReading && b.state != kDiffChoice) {
                    if (RunReading(pCtx, b, pArg, &st)) return st;
                    continue;
                }
                if (b.state >= kTipCapture && b.state <= kLastCapture) {
                    if (RunCapture(pCtx, b, pArg, freqTimedOut, &st)) return st;
                    continue;
                }
                return OutsideTheTable(b.state);
        }
    }
}

}  // extern "C"

// ---- tests 2 and 214 -----------------------------------------------------------

namespace {

using Test = QxtlOpenAcVoltageScratchType;
using FreqTest = QxtlOpenAcVoltageFreqScratchType;

enum : uint32_t { kChildBlock = 2 };
constexpr NestedChild kChildRows[] = {
    {kRunSetEvMasks, QxtlSetEvMasksHandler},
    {kChildBlock, QxtlOpenAcVCtlTestHandler},
};
constexpr NestedChildren kChildren{kChildRows};

// States of both tests.
enum : uint16_t {
    kTestEvMasks = 0,
    kTestMeasure = 1,
    kTestConclude = 2,
    kTestConcluded = 3,   // test 2: awaits the conclude's answer
    kTestReport = 4,      // test 214: the conclude's answer runs the report
    kTestReportAgain = 5  // the conclude sent once more after a refusal
};

Test &TestOf(BrixTestContext *ctx) { return TestScratch<Test>(ctx->pHeap); }
FreqTest &FreqTestOf(BrixTestContext *ctx) { return TestScratch<FreqTest>(ctx->pHeap); }

QxtlStatusType TestWithResults(BrixTestContext *ctx, QxtlStatusType status) {
    TestResults<QxtlOpenAcVoltageTestResultsType>(ctx->pResults) = TestOf(ctx).results;
    return status;
}
QxtlStatusType FreqTestWithResults(BrixTestContext *ctx, QxtlStatusType status) {
    TestResults<QxtlOpenAcVoltageFreqTestResultsType>(ctx->pResults) = FreqTestOf(ctx).results;
    return status;
}

// The statuses of the test's own steps (the conclude's among them) after
// which it goes on.
constexpr uint32_t kTestAccepted = StatusSet({QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_ABORTED});

// Both run only at top level: the mask put back and the test mode
// concluded, then a kept error reported. The voltage test takes the
// conclude's answer as its steps': a refusal is its error, kept while the
// conclude is sent once more; the frequency test looks at no status of its
// own steps.
constexpr TestFrame kTestFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_OPEN_AC_VOLTAGE, TestWithResults, kTestConcluded);
    f.states.doneAgain = kTestReportAgain;
    f.concludeRule = AcceptedAsSteps(kTestAccepted, true);
    return f;
}();
constexpr TestFrame kFreqTestFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_OPEN_AC_VOLTAGE_FREQ, FreqTestWithResults, kTestReport);
    f.states.doneAgain = kTestReportAgain;
    f.concludeRule = kAnyConcludeAnswer;
    return f;
}();

void CopyVoltages(QxtlOpenAcVoltageTestResultsType &to, const QxtlOpenAcVCtlOutputType &from) {
    to.vTip = from.vTip;
    to.vRing = from.vRing;
    to.vDiff = from.vDiff;
}

void CopySeven(QxtlOpenAcVoltageFreqTestResultsType &to, const QxtlOpenAcVCtlOutputType &from) {
    to.vTip = from.vTip;
    to.vRing = from.vRing;
    to.vDiff = from.vDiff;
    to.freqTip = from.freqTip;
    to.freqRing = from.freqRing;
    to.freqDiff = from.freqDiff;
    to.resetMode = from.resetMode;
}

const QxtlOpenAcVCtlOutputType &BlockOutput(BrixTestContext *ctx) {
    return TestResults<QxtlOpenAcVCtlOutputType>(ctx->pResults);
}

}  // namespace

namespace brix {

// What tests 2 and 214 saved for the restore machine: the channel mask
// register as the block found it, and the line state the test found (the
// block ends with the line disconnected).
RestoreSources OpenAcVoltageSavedValues(BrixTestContext *ctx) {
    RestoreSources src;
    src.chMask1 = &BlockOf(ctx).savedChMask1;
    NameFoundLineState(&src, ctx->testId == QXTL_TID_OPEN_AC_VOLTAGE_FREQ
                                 ? FreqTestOf(ctx).foundLineState
                                 : TestOf(ctx).foundLineState);
    return src;
}

}  // namespace brix

extern "C" {

QxtlStatusType QxtlOpenAcVoltageVariableInit(BrixTestContext *pCtx) {
    Test &t = TestOf(pCtx);
    t.state = kTestEvMasks;
    t.child = 0;
    t.savedError = 0;
    t.results.vTip = t.results.vRing = t.results.vDiff = QXTL_VOLTAGE_NOT_MEASURED;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxtlOpenAcVoltageTestInit(BrixTestContext *pCtx) {
    const QxtlStatusType setup = QxtlOpenAcVoltageVariableInit(pCtx);
    return StartAtTopLevel(pCtx, ReadFoundLineState(pCtx, setup, &TestOf(pCtx).foundLineState),
                           QXTL_TID_OPEN_AC_VOLTAGE);
}

QxtlStatusType QxtlOpenAcVoltageTestHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Test &t = TestOf(pCtx);
    FrameRun frame(kTestFrame, pCtx, pArg, t.state, &t.savedError);
    const uint32_t running = t.child;
    NestedStep step = kChildren.Forward(pCtx, pArg, t.child);
    if (step.Returns()) {
        if (running == kChildBlock && step.Status() == QXTL_STATUS_ERROR_QX_TEST)
            t.savedError = pCtx->pResults->area.error.errorCode;
        return step.Status();
    }
    if (step.ChildDone() && running == kChildBlock) CopyVoltages(t.results, BlockOutput(pCtx));

    if (step.NoChild()) {
        if (IsStepCompletion(pArg)) {
            const uint32_t status = CompletionStatus(pArg);
            if (!StatusIn(status, kTestAccepted) && !frame.JudgesTheAnswer()) {
                t.savedError = status;
                t.state = kTestConclude;
            }
        } else if (IsThermalFaultEvent(pArg)) {
            return QXTL_STATUS_RUNNING;
        }
    }

    for (;;) {
        switch (t.state) {
            case kTestEvMasks:
                t.state = kTestMeasure;
                step = kChildren.StartSetEvMasks(pCtx, pArg, t.child, kRunSetEvMasks, true);
                if (step.Returns()) return step.Status();
                continue;
            case kTestMeasure:
                t.state = kTestConclude;
                step = kChildren.Start(pCtx, pArg, t.child, kChildBlock,
                                       QxtlOpenAcVCtlVariableInit(pCtx, 1, 0, 1600, 799, 0));
                if (step.Returns()) {
                    if (step.Status() == QXTL_STATUS_ERROR_QX_TEST)
                        t.savedError = pCtx->pResults->area.error.errorCode;
                    return step.Status();
                }
                CopyVoltages(t.results, BlockOutput(pCtx));
                continue;
            case kTestConclude:
                // A device that never went into test mode is not concluded.
                if (pCtx->pHeap->restoreFlags & RESTORE_TEST_PREPARED) return frame.Finish();
                if (t.savedError != 0) return TestStepError(pCtx, t.savedError, 0);
                return TestWithResults(pCtx, QXTL_STATUS_DONE);
            default:
                return frame.Run();
        }
    }
}

QxtlStatusType QxtlOpenAcVoltageFreqVariableInit(BrixTestContext *pCtx, uint8_t skipFreq) {
    FreqTest &t = FreqTestOf(pCtx);
    t.skipFreq = skipFreq;
    std::memset(&t.results, 0, sizeof t.results);
    t.results.vTip = t.results.vRing = t.results.vDiff = QXTL_VOLTAGE_NOT_MEASURED;
    t.savedError = 0;
    t.savedThermal = 0;
    t.child = 0;
    t.state = kTestEvMasks;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxtlOpenAcVoltageFreqTestInit(BrixTestContext *pCtx) {
    const auto *in = static_cast<const QxtlOpenAcVoltageFreqTestInputType *>(pCtx->pInputs);
    const QxtlStatusType setup = QxtlOpenAcVoltageFreqVariableInit(pCtx, in->skipFreq);
    return StartAtTopLevel(pCtx, ReadFoundLineState(pCtx, setup, &FreqTestOf(pCtx).foundLineState),
                           QXTL_TID_OPEN_AC_VOLTAGE_FREQ);
}

QxtlStatusType QxtlOpenAcVoltageFreqTestHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    FreqTest &t = FreqTestOf(pCtx);
    FrameRun frame(kFreqTestFrame, pCtx, pArg, t.state, &t.savedError, &t.savedThermal);
    const uint32_t running = t.child;
    NestedStep step = kChildren.Forward(pCtx, pArg, t.child);
    // The block's error is kept: the test concludes, then reports it.
    const auto keepBlockError = [&] {
        t.savedError = pCtx->pResults->area.error.errorCode;
        t.savedThermal = pCtx->pResults->area.error.thermalFaultDetected;
        t.state = kTestConclude;
    };
    if (step.Returns()) {
        if (running != kChildBlock || step.Status() != QXTL_STATUS_ERROR_QX_TEST)
            return step.Status();
        keepBlockError();
    } else if (step.ChildDone() && running == kChildBlock) {
        CopySeven(t.results, BlockOutput(pCtx));
    } else if (step.NoChild() && IsThermalFaultEvent(pArg)) {
        return QXTL_STATUS_RUNNING;
    }

    for (;;) {
        switch (t.state) {
            case kTestEvMasks:
                t.state = kTestMeasure;
                step = kChildren.StartSetEvMasks(pCtx, pArg, t.child, kRunSetEvMasks, true);
                if (step.Returns()) return step.Status();
                continue;
            case kTestMeasure: {
                t.state = kTestConclude;
                const QxtlStatusType setup =
                    QxtlOpenAcVCtlVariableInit(pCtx, t.skipFreq, 0, 1600, 799, 1024);
                if (setup != QXTL_STATUS_RUNNING) return setup;
                step = kChildren.Start(pCtx, pArg, t.child, kChildBlock, setup);
                if (step.Returns()) {
                    if (step.Status() != QXTL_STATUS_ERROR_QX_TEST) return step.Status();
                    keepBlockError();
                    continue;
                }
                CopySeven(t.results, BlockOutput(pCtx));
                continue;
            }
            case kTestConclude:
                return frame.Finish();
            default:
                return frame.Run();
        }
    }
}

}  // extern "C"
