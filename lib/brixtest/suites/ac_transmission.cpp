// Tests 208 and 220, AC transmission: a tone of a frequency and level sent
// through the line circuit for an integration time, and the level the
// device measures, once (208) or over a sweep of the frequency or the level
// (220).
//
// IMODE runs the device's AC transmission step per measurement. VMODE
// reads the AC parameter block, writes a copy with the nine filter fields
// of bFilterCoeffLUT each lowered by one, runs the hybrid-loss step per
// measurement with the same argument record and writes the block back as
// it was read. From the patched write until the block is back,
// RESTORE_AC_PARAMS is set and the block as read lies in the test's scratch
// record, where its row of the test table tells the restore machine to find
// it: a failed step or an abort of either test never leaves the patched
// block in the device.
#include <cstring>

#include "event_screening.h"
#include "test_frame.h"
#include "voice_band_step.h"

using namespace brix;

extern "C" const BrixFilterCoeffField bFilterCoeffLUT[10] = {
    {0, 0x00, 0},  {36, 0x70, 4}, {37, 0x07, 0}, {39, 0x70, 4}, {40, 0x07, 0},
    {42, 0x70, 4}, {43, 0x07, 0}, {45, 0x70, 4}, {46, 0x07, 0}, {48, 0x70, 4},
};

namespace {

// Where the block lies in the AC parameter message's answer.
constexpr unsigned kBlockInAnswer = 4;
// The block's first big-endian word before every write: 0x1408.
constexpr uint8_t kBlockHead[2] = {20, 8};
// The argument record of the AC transmission and hybrid-loss steps
// (PutHybridLossArgs).
constexpr std::size_t kArgsBytes = 7;
// The step's RMS amplitude code, after the step and status words.
constexpr unsigned kAmplitudeCodeAt = 8;

constexpr uint32_t kAccepted = StatusSet({QX_TEST_STATUS_SUCCESS});

struct QxtlAcTransmissionTestScratchType {
    uint16_t state;
    uint16_t hybridLossCode;  // the VMODE step's code, kept while the block goes back
    float signalLevel;
    uint8_t thermalFault;
    uint8_t savedAcParams[QXTL_AC_PARAMS_BYTES];
};

struct QxtlAcTransRepTestScratchType {
    uint16_t state;
    uint16_t stepIndex;  // measurements done
    uint16_t stepLast;   // stopIndex - startIndex
    uint8_t thermalFault;
    uint8_t savedAcParams[QXTL_AC_PARAMS_BYTES];
};

using TransScratch = QxtlAcTransmissionTestScratchType;
using RepScratch = QxtlAcTransRepTestScratchType;

TransScratch &TransScratchOf(BrixTestContext *ctx) { return TestScratch<TransScratch>(ctx->pHeap); }
RepScratch &RepScratchOf(BrixTestContext *ctx) { return TestScratch<RepScratch>(ctx->pHeap); }

const QxtlAcTransmissionTestInputType &TransInput(const BrixTestContext *ctx) {
    return *static_cast<const QxtlAcTransmissionTestInputType *>(ctx->pInputs);
}
// The sweep's record is packed: read it by copy.
QxtlAcTransRepTestInputType RepInput(const BrixTestContext *ctx) {
    QxtlAcTransRepTestInputType in;
    std::memcpy(&in, ctx->pInputs, sizeof in);
    return in;
}

// ---- shared by both tests ------------------------------------------------

QxtlStatusType SendMeasurement(BrixTestContext *ctx, uint32_t mode,
                               const uint8_t (&args)[kArgsBytes]) {
    return QxTestLineWrapper(
        ctx, mode == QXTL_ACTRANS_VMODE ? QX_TEST_ID_HYBRID_LOSS : QX_TEST_ID_AC_TRANS, args);
}

// The block as read goes to `saved`; the copy written has each field of
// entries 1 to 9 lowered by one (a field at 0 stays 0).
QxtlStatusType WritePatchedBlock(BrixTestContext *ctx, const uint8_t *answer, uint8_t *saved) {
    std::memcpy(saved, answer + kBlockInAnswer, QXTL_AC_PARAMS_BYTES);
    uint8_t block[QXTL_AC_PARAMS_BYTES];
    std::memcpy(block, saved, sizeof block);
    for (unsigned e = 1; e < 10; ++e) {
        const BrixFilterCoeffField &f = bFilterCoeffLUT[e];
        uint8_t &b = block[f.byteIndex];
        uint32_t field = (b & f.mask) >> f.shift;
        if (field != 0) --field;
        b = static_cast<uint8_t>((b & ~f.mask) | ((field << f.shift) & f.mask));
    }
    std::memcpy(block, kBlockHead, sizeof kBlockHead);
    const QxtlStatusType st = WriteACParamsWrapper(ctx, block);
    ctx->pHeap->restoreFlags |= RESTORE_AC_PARAMS;
    return st;
}

// The flag goes once the write is sent; a write the device API refused
// leaves it, so that the restore machine writes the block back after the
// error.
QxtlStatusType WriteBlockBack(BrixTestContext *ctx, uint8_t *saved) {
    std::memcpy(saved, kBlockHead, sizeof kBlockHead);
    const QxtlStatusType st = WriteACParamsWrapper(ctx, saved);
    if (st == QXTL_STATUS_RUNNING)
        ctx->pHeap->restoreFlags &= ~static_cast<uint32_t>(RESTORE_AC_PARAMS);
    return st;
}

// Both tests' screening of an event: a refused step ends the test at once
// (the restore machine concludes and writes the block back); a thermal
// fault that has come stops the delivery of more and is the test's to end.
Screening Screen(BrixTestContext *ctx, const TestEventArg *arg, const FrameRun &frame,
                 uint8_t *thermal) {
    uint32_t refused = 0;
    const Screening sc =
        ScreenEvent(ctx->pHeap, arg, kAccepted, frame.JudgesTheAnswer(), &refused, thermal);
    if (sc.what == Screened::kStepRefused)
        return {Screened::kReturn, TestStepError(ctx, refused, 0)};
    if (sc.what == Screened::kThermalFault) ctx->pHeap->thermalFaultDelivery = 0;
    return sc;
}

uint16_t AmplitudeCode(const TestEventArg *arg) { return ResultU16(arg, kAmplitudeCodeAt); }

float LevelOf(uint16_t code) { return QxRmsAmplitudeToPowerdBm0(static_cast<float>(code)); }

// ---- test 208 ------------------------------------------------------------

enum : uint16_t {
    kTransPrepared = 0,
    kTransMaskRead = 1,
    kTransVMaskRead = 2,
    kTransBlockRead = 3,
    kTransPatchedWritten = 4,
    kTransHybridLoss = 5,
    kTransMeasured = 6,
    kTransDone = 7,
    kTransErrorEnding = 8,
    kTransErrorConclude = 9,
    kTransErrorConcludeAgain = 10,
};

QxtlStatusType TransWithResults(BrixTestContext *ctx, QxtlStatusType status) {
    TestResults<QxtlAcTransmissionTestResultsType>(ctx->pResults).signalLevel =
        TransScratchOf(ctx).signalLevel;
    return status;
}

constexpr TestFrame kTransFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_AC_TRANS, TransWithResults, kTransDone);
    f.states.ErrorEnding(kTransErrorEnding, kTransErrorConclude, kTransErrorConcludeAgain);
    return f;
}();

void BuildAcTransArgs(const BrixTestContext *ctx, uint8_t (&args)[kArgsBytes]) {
    const QxtlAcTransmissionTestInputType &in = TransInput(ctx);
    const float ticks = static_cast<float>(static_cast<double>(in.intTime) / 0.000125);
    PutHybridLossArgs(args, ConvertFloatToUint16(ticks), in.freq, in.amp);
}

// ---- test 220 ------------------------------------------------------------

enum : uint16_t {
    kRepPrepared = 0,
    kRepMaskRead = 1,
    kRepAcTrans = 2,
    kRepAcTransDone = 3,
    kRepReadBlock = 4,
    kRepBlockRead = 5,
    kRepHybridLoss = 6,
    kRepHybridLossDone = 7,
    kRepBlockBack = 8,
    kRepEnd = 9,
    kRepDone = 10,
    kRepErrorEnding = 11,
    kRepErrorConclude = 12,
    kRepErrorConcludeAgain = 13,
    // A thermal fault before the device was prepared: the next event, of
    // whatever kind, ends the test.
    kRepReportOnNextEvent = 14,
};

QxtlStatusType RepWithResults(BrixTestContext *, QxtlStatusType status) { return status; }

constexpr TestFrame kRepFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_AC_TRANS_REP, RepWithResults, kRepDone);
    f.states.ErrorEnding(kRepErrorEnding, kRepErrorConclude, kRepErrorConcludeAgain);
    f.restoresMaskBeforeConclude = true;
    return f;
}();

void BuildAcTransRepArgs(const BrixTestContext *ctx, uint16_t n, uint8_t (&args)[kArgsBytes]) {
    const QxtlAcTransRepTestInputType in = RepInput(ctx);
    const int32_t i = in.startIndex + static_cast<int32_t>(n);
    float freq = in.freq;
    float amp = in.amp;
    if (in.stepMode == QXTL_ACTRANS_REP_STEP_FREQ)
        freq = in.freq + static_cast<float>(static_cast<int32_t>(in.stepSize) * i);
    else
        amp =
            static_cast<float>(static_cast<double>(in.amp) +
                               static_cast<double>(i) * (static_cast<double>(in.stepSize) / 10.0));
    PutHybridLossArgs(args, ConvertFloatToUint16(in.intTime * 8000.0f), freq, amp);
}

void StoreAcTransRepLevel(BrixTestContext *ctx, uint16_t stepIndex, uint16_t code) {
    QxtlAcTransRepTestResultsType &r = TestResults<QxtlAcTransRepTestResultsType>(ctx->pResults);
    if (stepIndex >= QXTL_ACTRANS_REP_MAX_SIGNALS) return;
    r.signalLevel[stepIndex] = LevelOf(code);
    r.numSignals = static_cast<int16_t>(stepIndex + 1);
}

// The intervals both tests accept.
bool CommonInputsValid(float intTime, float freq, float amp, uint32_t mode) {
    const double t = intTime, f = freq;
    return !(t < 0.0 || t > 8.0) && !(f < 200.0 || f > 3400.0) && !AboveFullScale(amp) && mode <= 1;
}

bool SweepValid(const QxtlAcTransRepTestInputType &in) {
    if (!CommonInputsValid(in.intTime, in.freq, in.amp, in.mode)) return false;
    if (in.stepSize < 0) return false;
    if (in.startIndex < -128 || in.startIndex > 0) return false;
    if (in.stopIndex < 0 || in.stopIndex > 127) return false;
    if (in.stopIndex - in.startIndex + 1 > QXTL_ACTRANS_REP_MAX_SIGNALS) return false;
    const int32_t low = static_cast<int32_t>(in.stepSize) * in.startIndex;
    const int32_t high = static_cast<int32_t>(in.stepSize) * in.stopIndex;
    switch (in.stepMode) {
        case QXTL_ACTRANS_REP_STEP_FREQ:
            return !(in.freq + static_cast<float>(low) < 10.0f) &&
                   !(in.freq + static_cast<float>(high) > 3990.0f);
        case QXTL_ACTRANS_REP_STEP_AMP:
            return !(static_cast<double>(in.amp) + low / 10.0 < -90.0) &&
                   !(static_cast<double>(in.amp) + high / 10.0 > 10.0);
        default:
            return false;
    }
}

}  // namespace

namespace brix {

RestoreSources AcTransmissionTestSavedValues(BrixTestContext *ctx) {
    RestoreSources src;
    src.acParams = TransScratchOf(ctx).savedAcParams;
    return src;
}

RestoreSources AcTransRepTestSavedValues(BrixTestContext *ctx) {
    RestoreSources src;
    src.acParams = RepScratchOf(ctx).savedAcParams;
    return src;
}

}  // namespace brix

extern "C" {

QxtlStatusType QxtlAcTransmissionTestInit(BrixTestContext *pCtx) {
    const QxtlAcTransmissionTestInputType &in = TransInput(pCtx);
    if (!CommonInputsValid(in.intTime, in.freq, in.amp, in.mode))
        return QXTL_STATUS_ERROR_INVALID_ARG;
    TransScratch &s = TransScratchOf(pCtx);
    std::memset(&s, 0, sizeof s);
    s.state = kTransPrepared;
    pCtx->pHeap->thermalFaultDelivery = 1;
    return StartAtTopLevel(pCtx, QXTL_STATUS_RUNNING, QXTL_TID_AC_TRANS);
}

QxtlStatusType QxtlAcTransmissionTestHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    TransScratch &s = TransScratchOf(pCtx);
    FrameRun frame(kTransFrame, pCtx, pArg, s.state, nullptr, &s.thermalFault);
    const uint32_t mode = TransInput(pCtx).mode;

    const Screening sc = Screen(pCtx, pArg, frame, &s.thermalFault);
    if (sc.what == Screened::kReturn) return sc.status;
    if (sc.what == Screened::kThermalFault) {
        if (mode == QXTL_ACTRANS_VMODE && s.state > kTransBlockRead && s.state < kTransErrorEnding)
            (void)WriteBlockBack(pCtx, s.savedAcParams);
        // Every conclude stops the delivery: a fault reaches the test only
        // before its conclude.
        s.state = kTransErrorEnding;
        return frame.Run();
    }

    QxtlStatusType st = QXTL_STATUS_RUNNING;
    const uint8_t *data = AnswerData(pArg);
    uint8_t args[kArgsBytes];
    switch (s.state) {
        case kTransPrepared:
            s.state = mode == QXTL_ACTRANS_VMODE ? kTransVMaskRead : kTransMaskRead;
            return GetEventMaskWrapper(pCtx, 1);
        case kTransMaskRead:
        case kTransVMaskRead:
            if (!EventIs(pArg, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_OPTION))
                return QXTL_STATUS_RUNNING;
            if ((st = QxEventEnableWrapper(pCtx, pArg)) != QXTL_STATUS_RUNNING) return st;
            if (s.state == kTransVMaskRead) {
                s.state = kTransBlockRead;
                return ReadACParamsWrapper(pCtx);
            }
            BuildAcTransArgs(pCtx, args);
            s.state = kTransMeasured;
            return SendMeasurement(pCtx, mode, args);
        case kTransBlockRead:
            if (data == nullptr) return QXTL_STATUS_RUNNING;
            s.state = kTransPatchedWritten;
            return WritePatchedBlock(pCtx, data, s.savedAcParams);
        case kTransPatchedWritten:
            BuildAcTransArgs(pCtx, args);
            s.state = kTransHybridLoss;
            return SendMeasurement(pCtx, mode, args);
        case kTransHybridLoss:
            if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
            s.hybridLossCode = AmplitudeCode(pArg);
            s.state = kTransMeasured;
            return WriteBlockBack(pCtx, s.savedAcParams);
        case kTransMeasured: {
            uint16_t code = s.hybridLossCode;
            if (mode != QXTL_ACTRANS_VMODE) {
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                code = AmplitudeCode(pArg);
            }
            s.signalLevel = LevelOf(code);
            return frame.Finish();
        }
        default:
            return frame.Run();
    }
}

QxtlStatusType QxtlAcTransRepTestInit(BrixTestContext *pCtx) {
    const QxtlAcTransRepTestInputType in = RepInput(pCtx);
    if (!SweepValid(in)) return QXTL_STATUS_ERROR_INVALID_ARG;
    RepScratch &s = RepScratchOf(pCtx);
    std::memset(&s, 0, sizeof s);
    s.state = kRepPrepared;
    s.stepLast = static_cast<uint16_t>(in.stopIndex - in.startIndex);
    pCtx->pHeap->thermalFaultDelivery = 1;
    QxtlAcTransRepTestResultsType &r = TestResults<QxtlAcTransRepTestResultsType>(pCtx->pResults);
    r.numSignals = 0;
    for (float &level : r.signalLevel) level = 0.0f;
    return StartAtTopLevel(pCtx, QXTL_STATUS_RUNNING, QXTL_TID_AC_TRANS_REP);
}

QxtlStatusType QxtlAcTransRepTestHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    RepScratch &s = RepScratchOf(pCtx);
    BrixTestHeap *heap = pCtx->pHeap;
    FrameRun frame(kRepFrame, pCtx, pArg, s.state, nullptr, &s.thermalFault);
    const uint32_t mode = RepInput(pCtx).mode;

    const Screening sc = Screen(pCtx, pArg, frame, &s.thermalFault);
    if (sc.what == Screened::kReturn) return sc.status;
    if (sc.what == Screened::kThermalFault) {
        if (heap->restoreFlags & RESTORE_AC_PARAMS) (void)WriteBlockBack(pCtx, s.savedAcParams);
        if (heap->restoreFlags & RESTORE_TEST_PREPARED) {
            s.state = kRepErrorEnding;
            return frame.Run();
        }
        s.state = kRepReportOnNextEvent;
        return QXTL_STATUS_RUNNING;
    }

    QxtlStatusType st = QXTL_STATUS_RUNNING;
    const uint8_t *data = AnswerData(pArg);
    uint8_t args[kArgsBytes];
    for (;;) {
        switch (s.state) {
            case kRepPrepared:
                s.state = kRepMaskRead;
                return GetEventMaskWrapper(pCtx, 1);
            case kRepMaskRead:
                if (!EventIs(pArg, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_OPTION))
                    return QXTL_STATUS_RUNNING;
                if ((st = QxEventEnableWrapper(pCtx, pArg)) != QXTL_STATUS_RUNNING) return st;
                s.state = mode == QXTL_ACTRANS_REP_VMODE ? kRepReadBlock : kRepAcTrans;
                continue;
            case kRepAcTrans:
            case kRepHybridLoss:
                BuildAcTransRepArgs(pCtx, s.stepIndex, args);
                s.state = s.state == kRepAcTrans ? kRepAcTransDone : kRepHybridLossDone;
                return SendMeasurement(pCtx, mode, args);
            case kRepAcTransDone:
            case kRepHybridLossDone: {
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                StoreAcTransRepLevel(pCtx, s.stepIndex, AmplitudeCode(pArg));
                ++s.stepIndex;
                const bool imode = s.state == kRepAcTransDone;
                if (s.stepLast < s.stepIndex)
                    s.state = imode ? kRepEnd : kRepBlockBack;
                else
                    s.state = imode ? kRepAcTrans : kRepHybridLoss;
                continue;
            }
            case kRepReadBlock:
                s.state = kRepBlockRead;
                return ReadACParamsWrapper(pCtx);
            case kRepBlockRead:
                if (data == nullptr) return QXTL_STATUS_RUNNING;
                s.state = kRepHybridLoss;
                return WritePatchedBlock(pCtx, data, s.savedAcParams);
            case kRepBlockBack:
                s.state = kRepEnd;
                return WriteBlockBack(pCtx, s.savedAcParams);
            case kRepEnd:
                return frame.Finish();
            case kRepReportOnNextEvent:
                return TestStepError(pCtx, QX_TEST_STATUS_ABORTED, 1);
            default:
                return frame.Run();
        }
    }
}

}  // extern "C"
