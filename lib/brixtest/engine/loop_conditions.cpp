// Test 0, the loop and battery conditions: the device's loop conditions
// (loop resistance, longitudinal and metallic currents, tip-ring voltage,
// batteries) as the line state lets them be measured, and the metering
// signal current from the metering parameters. It runs only at top level
// and changes no setting but the event mask, which it puts back at its end.
#include <cmath>
#include <cstring>

#include "loop_conditions.h"
#include "test_frame.h"

using namespace brix;

namespace {

enum : uint16_t {
    kLoopConditions = 0,  // waits for the loop-condition answer
    kEventMask = 1,
    kReadMetering = 2,
    kMetering = 3,  // the metering-parameter answer has arrived
    kDone = 4,
};

constexpr unsigned kMeterFreqByte = 21;

// The loop-condition values the line state lets the device measure.
struct Measured {
    bool rloop, ilg, imt, vsab;
};

Measured MeasuredIn(uint32_t lineState) {
    switch (lineState) {
        case QX_LINE_STANDBY:
        case QX_LINE_STANDBY_POLREV:
            return {false, true, true, false};
        case QX_LINE_TIP_OPEN:
        case QX_LINE_RING_OPEN:
            return {false, true, false, true};
        case QX_LINE_DISCONNECT:
        case QX_LINE_RINGING:
        case QX_LINE_RINGING_POLREV:
            return {false, false, false, true};
        case QX_LINE_DISABLED:
            return {false, false, false, false};
        default:
            return {true, true, true, true};
    }
}

// Word i of the loop-condition answer: host-order u32 words with a signed
// 16-bit code in each half.
uint32_t LoopWord(const uint8_t *data, unsigned i) {
    uint32_t w;
    std::memcpy(&w, data + 4u * i, sizeof w);
    return w;
}
float LowCode(uint32_t word) { return static_cast<float>(static_cast<int16_t>(word & 0xFFFFu)); }
float HighCode(uint32_t word) { return static_cast<float>(static_cast<int16_t>(word >> 16)); }
float Scaled(float code, float scale) { return code * scale / 32768.0f; }

// The metering signal current, or the not-measured marker when the
// metering frequency or the metering capacitance is unknown.
float MeteringSignalCurrent(float cMeter, uint8_t freqCode, int16_t voltageCode) {
    const double f = freqCode == 2 ? 12000.0 : freqCode == 3 ? 16000.0 : 0.0;
    if (cMeter == 0.0f || f == 0.0) return QXTL_CURRENT_NOT_MEASURED;
    const float v = static_cast<float>(voltageCode * 1.2 / 32768.0);
    const float x =
        static_cast<float>(1.0 / (2.0 * static_cast<double>(cMeter) * 3.141592653589793 * f));
    const float xx = x * x;
    const float r = static_cast<float>(std::sqrt(static_cast<double>(xx) + 100000000.0));
    const float z = static_cast<float>(0.0025 * static_cast<double>(r));
    if (z == 0.0f) return QXTL_CURRENT_NOT_MEASURED;
    return v / z;
}

// It runs only at top level and never prepares the device's test mode: it
// ends once the event mask is back.
constexpr TestFrame kFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_RD_LOOP_BAT_COND_TEST, ResultsInPlace, kDone);
    f.preparesTestMode = false;
    return f;
}();

}  // namespace

extern "C" {

QxtlStatusType QxtlRdLoopAndBatCondInit(BrixTestContext *pCtx) {
    QxtlRdLoopAndBatCondScratchType &s = TestScratch<QxtlRdLoopAndBatCondScratchType>(pCtx->pHeap);
    s.state = kLoopConditions;
    s.child = 0;
    pCtx->pHeap->runningTestId = QXTL_TID_RD_LOOP_BAT_COND_TEST;
    return QxGetLoopCondWrapper(pCtx);
}

QxtlStatusType QxtlRdLoopAndBatCondHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    QxtlRdLoopAndBatCondScratchType &s = TestScratch<QxtlRdLoopAndBatCondScratchType>(pCtx->pHeap);
    FrameRun frame(kFrame, pCtx, pArg, s.state);
    NestedStep step = kOpeningBlocks.Forward(pCtx, pArg, s.child);
    if (step.Returns()) return step.Status();
    if (step.NoChild() && IsThermalFaultEvent(pArg)) return QXTL_STATUS_RUNNING;

    const BrixTestHeap &heap = *pCtx->pHeap;
    QxtlRdLoopAndBatCondResultsType &r =
        TestResults<QxtlRdLoopAndBatCondResultsType>(pCtx->pResults);
    for (;;) {
        switch (s.state) {
            case kLoopConditions: {
                const uint8_t *data = AnswerData(pArg);
                if (!EventIs(pArg, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_LOOP) || data == nullptr)
                    return QXTL_STATUS_RUNNING;
                uint32_t lineState = 0;
                const QxtlStatusType st = QxGetLineStateWrapper(pCtx, &lineState);
                if (st != QXTL_STATUS_RUNNING) {
                    s.state = kEventMask;
                    return st;
                }
                const uint32_t w0 = LoopWord(data, 0), w1 = LoopWord(data, 1),
                               w2 = LoopWord(data, 2), w3 = LoopWord(data, 3);
                const Measured m = MeasuredIn(lineState);
                r.rloop = m.rloop ? LowCode(w0) : QXTL_IMPEDANCE_NOT_MEASURED;
                r.ilg = m.ilg ? Scaled(HighCode(w0), 0.1f) : QXTL_CURRENT_NOT_MEASURED;
                r.imt = m.imt ? Scaled(LowCode(w1), heap.iScaleImt) : QXTL_CURRENT_NOT_MEASURED;
                r.vsab = m.vsab ? Scaled(HighCode(w1), heap.vScaleDiff) : QXTL_VOLTAGE_NOT_MEASURED;
                r.vbh = Scaled(HighCode(w2), heap.vScaleBat);
                r.vbl = Scaled(LowCode(w2), heap.vScaleBat);
                r.vbp = Scaled(LowCode(w3), heap.vScaleBat);
                r.loopCondWord4 = LoopWord(data, 4);
                r.loopCondWord5 = LoopWord(data, 5);
                s.meterVoltageCode = static_cast<int16_t>(w3 >> 16);
                s.state = kEventMask;
                continue;
            }
            case kEventMask:
                s.state = kReadMetering;
                step = kOpeningBlocks.StartSetEvMasks(pCtx, pArg, s.child, kRunSetEvMasks, true);
                if (step.Returns()) return step.Status();
                continue;
            case kReadMetering:
                s.state = kMetering;
                return ReadMeteringParamsWrapper(pCtx);
            case kMetering: {
                const uint8_t *data = AnswerData(pArg);
                if (data == nullptr) return QXTL_STATUS_RUNNING;
                s.meterFreqCode = data[kMeterFreqByte];
                r.mspl = MeteringSignalCurrent(pCtx->pTopology->cMeter, s.meterFreqCode,
                                               s.meterVoltageCode);
                return frame.Finish();
            }
            default:
                return frame.Run();
        }
    }
}

}  // extern "C"
