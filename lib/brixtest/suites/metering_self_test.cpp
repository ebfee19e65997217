// Test 110, the metering self test: with the device's own test metering
// profile loaded, one metering pulse goes into the loop closed by the test
// relays and one into the open loop; the loop conditions give the metering
// level of each, and the test passes when the open loop's is the lower. It
// starts no device test step, so it neither prepares nor concludes the
// device's test mode. The metering profile it found is put back from the
// metering parameters it read first, after an abort or an error as well.
#include <cmath>
#include <cstring>

#include "found_line_state.h"
#include "test_frame.h"

using namespace brix;

namespace {

struct QxtlMeteringSelfTestScratchType {
    uint16_t state;
    uint16_t savedMeterWords[3];  // the metering profile's words to put back
    int16_t meterTermCode;
    uint32_t failedStepStatus;
    uint32_t savedLineState;
    uint16_t testEventMask[8];
    QxtlMeteringSelfTestResultsType image;
};
using Scratch = QxtlMeteringSelfTestScratchType;

Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }

// The states, numbered as the test's table numbers them.
enum : uint16_t {
    kMaskRead = 0,
    kLineActive = 1,
    kLoopClosed = 2,
    kAcParams = 3,
    kMeteringParams = 4,
    kClosedLoopPulse = 5,
    kClosedLoopLevel = 6,
    kOpenLoopPulse = 7,
    kOpenLoopLevel = 8,
    kProfileBack = 9,
    kEnd = 12,
};

// The device's test metering profile: type QX_LNFG_PROFILE_METER, six
// bytes following, then the big-endian words 3, 20 and 628.
constexpr QxProfileDataType kMeteringTestProfile[kMeterProfileBytes] = {
    0x00, QX_LNFG_PROFILE_METER, 0x00, 0x06, 0x00, 0x03, 0x00, 0x14, 0x02, 0x74};

// Where the metering parameters' answer holds the profile's three words:
// byte 21, then the big-endian bytes 22-23 and 24-25.
constexpr unsigned kMeterWordBytes[3] = {21, 22, 24};

// Signalling events masked and metering events let through while the test
// meters.
constexpr unsigned kSignalingWord = QX_EVCAT_SIGNALING;
constexpr unsigned kProcessWord = QX_EVCAT_PROCESS;

// The metering signal's frequency of the test profile.
constexpr double kMeterHz = 16000.0;

QxtlStatusType StartPulse(BrixTestContext *ctx) {
    const QxtlStatusType st = QxStartMeterWrapper(ctx);
    if (st != QXTL_STATUS_RUNNING) return st;
    SetExpected(ctx->pHeap, 0, QX_EVCAT_PROCESS, QX_LINE_EVID_MTR_CMP, NO_DEVICE_TEST_ID);
    return st;
}

// The level's scale: amperes per metering code, from the metering
// capacitance of the topology (0 when it has none).
float AmperesPerCode(float cMeter) {
    const float xc = static_cast<float>(
        1.0 / (2.0 * 3.141592653589793 * kMeterHz * static_cast<double>(cMeter)));
    const float sum = xc * xc + 1.0e8f;
    const double z = std::sqrt(static_cast<double>(sum));
    return static_cast<float>((1.2 / 32768.0) / (0.0025 * z));
}

bool IsPulseDone(const TestEventArg *arg) {
    return EventIs(arg, QX_EVCAT_PROCESS, QX_LINE_EVID_MTR_CMP);
}

}  // namespace

namespace brix {

RestoreSources MeteringSelfTestSavedValues(BrixTestContext *ctx) {
    Scratch &s = ScratchOf(ctx);
    RestoreSources src;
    src.meterWords = s.savedMeterWords;
    src.lineState = FoundLineState(s.savedLineState);
    return src;
}

}  // namespace brix

extern "C" {

QxtlStatusType QxtlMeteringSelfTestInit(BrixTestContext *pCtx) {
    Scratch &s = ScratchOf(pCtx);
    std::memset(&s, 0, sizeof s);
    s.savedLineState = kNoLineState;
    pCtx->pHeap->thermalFaultDelivery = 0;
    s.state = kMaskRead;
    return GetEventMaskWrapper(pCtx, 1);
}

QxtlStatusType QxtlMeteringSelfTestHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Scratch &s = ScratchOf(pCtx);
    if (IsThermalFaultEvent(pArg)) return QXTL_STATUS_RUNNING;

    QxtlStatusType st = QXTL_STATUS_RUNNING;
    const uint8_t *data = AnswerData(pArg);
    for (;;) {
        switch (s.state) {
            case kMaskRead:
                if (!EventIs(pArg, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_OPTION) || data == nullptr)
                    return QXTL_STATUS_RUNNING;
                std::memcpy(s.testEventMask, data, sizeof s.testEventMask);
                s.state = kLineActive;
                continue;
            case kLineActive:
                if ((st = QxGetLineStateWrapper(pCtx, &s.savedLineState)) != QXTL_STATUS_RUNNING)
                    return st;
                if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_ACTIVE)) != QXTL_STATUS_RUNNING)
                    return st;
                s.state = kLoopClosed;
                continue;
            case kLoopClosed:
                s.testEventMask[kSignalingWord] |=
                    QX_LINE_EVID_HOOK_OFF | QX_LINE_EVID_HOOK_ON | QX_LINE_EVID_STARTPULSE;
                s.testEventMask[kProcessWord] &=
                    static_cast<uint16_t>(~(QX_LINE_EVID_MTR_CMP | QX_LINE_EVID_MTR_CAD));
                if ((st = SetEventMaskWrapper(pCtx, s.testEventMask)) != QXTL_STATUS_RUNNING)
                    return st;
                if ((st = SetHookWrapper(pCtx, true)) != QXTL_STATUS_RUNNING) return st;
                s.state = kAcParams;
                return ReadACParamsWrapper(pCtx);
            case kAcParams:
                if (data == nullptr) return QXTL_STATUS_RUNNING;
                s.state = kMeteringParams;
                return ReadMeteringParamsWrapper(pCtx);
            case kMeteringParams:
                if (data == nullptr) return QXTL_STATUS_RUNNING;
                s.savedMeterWords[0] = data[kMeterWordBytes[0]];
                for (unsigned i = 1; i < 3; ++i) {
                    const uint8_t *p = data + kMeterWordBytes[i];
                    s.savedMeterWords[i] = static_cast<uint16_t>((p[0] << 8) | p[1]);
                }
                st = LoadMeterProfile(pCtx, kMeteringTestProfile, MeterProfile::kTests);
                if (st != QXTL_STATUS_RUNNING) return st;
                if ((st = StartPulse(pCtx)) != QXTL_STATUS_RUNNING) return st;
                pCtx->handle = 0;
                s.state = kClosedLoopPulse;
                return QXTL_STATUS_RUNNING;
            case kClosedLoopPulse:
                if (!IsPulseDone(pArg)) return QXTL_STATUS_RUNNING;
                if ((st = SetHookWrapper(pCtx, false)) != QXTL_STATUS_RUNNING) return st;
                s.state = kClosedLoopLevel;
                return QxGetLoopCondWrapper(pCtx);
            case kClosedLoopLevel:
                if (data == nullptr) return QXTL_STATUS_RUNNING;
                s.meterTermCode = LoopCondCode(pArg, 3, Half::kHigh);
                s.state = kOpenLoopPulse;
                return StartPulse(pCtx);
            case kOpenLoopPulse:
                if (!IsPulseDone(pArg)) return QXTL_STATUS_RUNNING;
                s.state = kOpenLoopLevel;
                return QxGetLoopCondWrapper(pCtx);
            case kOpenLoopLevel: {
                if (data == nullptr) return QXTL_STATUS_RUNNING;
                const float k = AmperesPerCode(pCtx->pTopology->cMeter);
                s.image.meterTerm = static_cast<float>(s.meterTermCode) * k;
                s.image.meterOpenCkt = static_cast<float>(LoopCondCode(pArg, 3, Half::kHigh)) * k;
                s.image.testPassed = s.image.meterOpenCkt < s.image.meterTerm ? 1 : 0;
                s.state = kProfileBack;
                continue;
            }
            case kProfileBack: {
                QxProfileDataType found[kMeterProfileBytes];
                MeterProfileOf(s.savedMeterWords, found);
                if ((st = LoadMeterProfile(pCtx, found, MeterProfile::kFound)) !=
                    QXTL_STATUS_RUNNING)
                    return st;
                s.state = kEnd;
                continue;
            }
            case kEnd:
                if ((st = SetEventMaskWrapper(pCtx, nullptr)) != QXTL_STATUS_RUNNING) return st;
                if ((st = QxSetLineStateWrapper(pCtx, s.savedLineState)) != QXTL_STATUS_RUNNING)
                    return st;
                TestResults<QxtlMeteringSelfTestResultsType>(pCtx->pResults) = s.image;
                return QXTL_STATUS_DONE;
            default:
                return OutsideTheTable(s.state);
        }
    }
}

}  // extern "C"
