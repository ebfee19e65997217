// Test 18, the unbalanced tone: a sine of the caller's amplitude on one
// lead, both leads at the caller's DC levels, for the caller's duration.
// The levels are checked first against the battery window the loop
// conditions and the high-battery adjustment give; only then are the
// relays and the device's test mode touched, the batteries selected and
// the tone step sent. No results.
#include <cmath>
#include <cstring>

#include "event_screening.h"
#include "linetest/brix_voiceband.h"
#include "voice_band_step.h"

using namespace brix;

namespace {

using Input = QxtlUnbalToneInputType;

struct QxtlUnbalToneScratchType {
    uint16_t state;
    uint8_t thermalFault;
    int16_t vbhCode, vbpCode;  // the loop conditions' high and positive battery
    uint32_t failedStepStatus;
    uint8_t args[QX_UNBAL_TONE_ARGS_BYTES];
};
using Scratch = QxtlUnbalToneScratchType;

Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }

// The states, numbered as the test's table numbers them.
enum : uint16_t {
    kLoopConditions = 0,
    kAdjustRead = 1,
    kPrepared = 2,
    kBatteries = 3,
    kToneDone = 4,
    kErrorEnding = 5,
    kErrorConclude = 6,
    kDone = 7,
    // The frame's: a refused conclude sent once more.
    kDoneAgain = 8,
    kErrorConcludeAgain = 9,
    // A failure before the device was prepared, reported at the next event.
    kReportNext = 10,
};

constexpr double kLongestSeconds = 65535.0 / 8000.0;
// Codes of 150 V full scale: 32768 / 150 in single precision.
constexpr float kCodesPerVolt = 218.45334f;
constexpr double kPi = 3.141592653589793;

// The voltages within the battery window: from the adjusted high battery
// to the positive battery, the sine's lead at its level with the swing.
bool FitsTheBatteries(const Input &in, const Scratch &s, int16_t adjust, float vScaleBat) {
    const float lo = static_cast<float>(adjust + s.vbhCode) * vScaleBat * 0x1p-15f;
    const float hi = static_cast<float>(s.vbpCode) * vScaleBat * 0x1p-15f;
    const float sine = in.lead == QXTL_TIP ? in.tipV : in.ringV;
    const float other = in.lead == QXTL_TIP ? in.ringV : in.tipV;
    return sine - in.signalV >= lo && sine + in.signalV <= hi && other >= lo && other <= hi;
}

uint32_t BatteryMode(const Input &in) {
    const float sine = in.lead == QXTL_TIP ? in.tipV : in.ringV;
    const float other = in.lead == QXTL_TIP ? in.ringV : in.tipV;
    return sine + in.signalV > -5.0f || other > -5.0f ? QX_BATT_MODE_EN : QX_BATT_MODE_DIS;
}

// The sine's code: its amplitude with the drive filter's loss (200 ohm
// against cVFeed) and the hold's sinc taken out.
int16_t SineCode(const Input &in, float cVFeed) {
    const double w = 2.0 * kPi * static_cast<double>(in.freq);
    const float wf = static_cast<float>(w);
    const float x =
        static_cast<float>(static_cast<double>(wf) * 200.0 * static_cast<double>(cVFeed));
    const float m = static_cast<float>(std::sqrt(1.0 + static_cast<double>(x * x)));
    const float u = wf / 128000.0f;
    const float n = static_cast<float>(1.0 - 2.0 * static_cast<double>(u * u) / 24.0);
    const float t = static_cast<float>(w / 8000.0);
    const float t2 = t * t, t4 = t2 * t2, t6 = t4 * t2, t8 = t4 * t4;
    const double d =
        1.0 - 2.0 * t2 / 24.0 + 2.0 * t4 / 720.0 - 2.0 * t6 / 40320.0 + 2.0 * t8 / 3628800.0;
    const float g = static_cast<float>(static_cast<double>(n) / d);
    return ConvertFloatToInt16(((in.signalV * m) * g) * kCodesPerVolt);
}

void BuildArgs(const Input &in, float cVFeed, uint8_t *args) {
    std::memset(args, 0, QX_UNBAL_TONE_ARGS_BYTES);
    PutLe16(args, ConvertFloatToUint16(in.freq));
    PutLe16(args + 2, static_cast<uint16_t>(SineCode(in, cVFeed)));
    PutLe16(args + 4, static_cast<uint16_t>(ConvertFloatToInt16(in.tipV * kCodesPerVolt)));
    PutLe16(args + 6, static_cast<uint16_t>(ConvertFloatToInt16(in.ringV * kCodesPerVolt)));
    PutLe16(args + 8,
            ConvertFloatToUint16(static_cast<float>(static_cast<double>(in.duration) / 0.000125)));
    PutLe32(args + 12, in.lead);
}

constexpr TestFrame kFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_UNBAL_TONE, ResultsInPlace, kDone);
    f.states.doneAgain = kDoneAgain;
    f.states.ErrorEnding(kErrorEnding, kErrorConclude, kErrorConcludeAgain);
    f.restoresEventMask = false;
    f.errorConclude = ErrorConclude::kWhenPrepared;
    return f;
}();

}  // namespace

extern "C" {

QxtlStatusType QxtlUnbalToneInit(BrixTestContext *pCtx) {
    Scratch &s = ScratchOf(pCtx);
    std::memset(&s, 0, sizeof s);
    const Input &in = InputOf<Input>(pCtx);
    if (in.freq < 0.0f || in.freq > 4000.0f || in.signalV < 0.0f || in.signalV > 150.0f ||
        std::fabs(in.tipV) > 150.0f || std::fabs(in.ringV) > 150.0f ||
        static_cast<double>(in.duration) < 0.0 ||
        static_cast<double>(in.duration) > kLongestSeconds || in.lead > QXTL_TIP)
        return QXTL_STATUS_ERROR_INVALID_ARG;
    pCtx->pHeap->runningTestId = QXTL_TID_UNBAL_TONE;
    pCtx->pHeap->thermalFaultDelivery = 1;
    s.state = kLoopConditions;
    return QxGetLoopCondWrapper(pCtx);
}

QxtlStatusType QxtlUnbalToneHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Scratch &s = ScratchOf(pCtx);
    const Input &in = InputOf<Input>(pCtx);
    FrameRun frame(kFrame, pCtx, pArg, s.state, &s.failedStepStatus, &s.thermalFault);
    const bool prepared = (pCtx->pHeap->restoreFlags & RESTORE_TEST_PREPARED) != 0;

    const Screening sc = ScreenEvent(pCtx->pHeap, pArg, StatusSet({QX_TEST_STATUS_SUCCESS}),
                                     frame.JudgesTheAnswer(), &s.failedStepStatus, &s.thermalFault);
    switch (sc.what) {
        case Screened::kReturn:
            return sc.status;
        case Screened::kStepRefused:
            pCtx->pHeap->thermalFaultDelivery = 0;
            s.state = prepared ? kErrorEnding : kReportNext;
            break;
        case Screened::kThermalFault:
            pCtx->pHeap->thermalFaultDelivery = 0;
            if (!prepared) {
                s.state = kReportNext;
                return QXTL_STATUS_RUNNING;
            }
            s.state = kErrorEnding;
            break;
        case Screened::kRunStates:
            break;
    }

    QxtlStatusType st = QXTL_STATUS_RUNNING;
    switch (s.state) {
        case kLoopConditions:
            if (!EventIs(pArg, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_LOOP) ||
                pArg->pResultData == nullptr)
                return QXTL_STATUS_RUNNING;
            s.vbhCode = LoopCondCode(pArg, 2, Half::kHigh);
            s.vbpCode = LoopCondCode(pArg, 3, Half::kLow);
            s.state = kAdjustRead;
            return ReadHBatAdjWrapper(pCtx);
        case kAdjustRead:
            if (pArg->pResultData == nullptr) return QXTL_STATUS_RUNNING;
            if (!FitsTheBatteries(in, s, static_cast<int16_t>(ResultWordBE(pArg, 0)),
                                  pCtx->pHeap->vScaleBat))
                return QXTL_STATUS_ERROR_INVALID_ARG;
            if ((st = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL)) != QXTL_STATUS_RUNNING)
                return st;
            s.state = kPrepared;
            return SendPrepare(pCtx);
        case kPrepared:
            s.state = kBatteries;
            return SendSetBatteries(pCtx, BatteryMode(in), QX_BS_HIGH);
        case kBatteries:
            BuildArgs(in, pCtx->pTopology->cVFeed, s.args);
            s.state = kToneDone;
            return QxTestLineWrapper(pCtx, QX_TEST_ID_UNBAL_TONE, s.args);
        case kToneDone:
            return frame.Finish();
        case kReportNext:
            return KeptOrAbortedError(pCtx, s.failedStepStatus, s.thermalFault);
        default:
            return frame.Run();
    }
}

}  // extern "C"
