// The loop and battery conditions test: one request of the line circuit's
// loop conditions, its eight codes turned into units by the line state in
// which they were read.
#include "engine.h"

namespace arno {

namespace {

// The codes of the device's loop-condition record, in its order, and the
// two words after them.
enum Code { kRloop, kIlg, kImt, kVsab, kBat1, kBat2, kBat3, kMeter, kCodes };
constexpr unsigned kWordsAfterCodes = kCodes * 2;

int16_t CodeAt(const uint8_t *data, unsigned index) {
    return static_cast<int16_t>(testcore::Get16(data + 2 * index));
}

// Line states as bits, to name a set of them.
constexpr uint32_t Bit(uint32_t state) { return 1u << state; }
constexpr uint32_t kNoLoopStates = Bit(QX_LINE_STANDBY) | Bit(QX_LINE_TIP_OPEN) |
                                   Bit(QX_LINE_DISCONNECT) | Bit(QX_LINE_RINGING) |
                                   Bit(QX_LINE_RINGING_POLREV);
constexpr uint32_t kNoCurrentStates =
    Bit(QX_LINE_DISCONNECT) | Bit(QX_LINE_RINGING) | Bit(QX_LINE_RINGING_POLREV);
constexpr uint32_t kNoVoltageStates =
    Bit(QX_LINE_STANDBY) | Bit(QX_LINE_TIP_OPEN) | Bit(QX_LINE_DISCONNECT);

bool InState(uint32_t state, uint32_t states) { return state < 32 && (Bit(state) & states) != 0; }

}  // namespace

}  // namespace arno

using namespace arno;

extern "C" QxtlStatusType QxtlRdLoopAndBatCondInit(ArnoTestContext *ctx) {
    ctx->state = 0;
    return QxGetLoopCondWrapper(ctx);
}

extern "C" QxtlStatusType QxtlRdLoopAndBatCondHandler(ArnoTestContext *ctx, TestEventArg *arg) {
    QxtlStatusType status;
    if (ScreenEvent(ctx, arg, 0, &status)) return status;
    const QxEvent &ev = *arg->pEvent;
    if (ev.eventCategory != QX_EVCAT_RESPONSE || ev.eventId != QX_LINE_EVID_RD_LOOP ||
        arg->pResultData == nullptr)
        return QXTL_STATUS_ERROR_UNEXPECTED_EVENT;

    uint32_t lineState = 0;
    status = QxGetLineStateWrapper(ctx, &lineState);
    if (status != QXTL_STATUS_RUNNING) return status;

    const uint8_t *data = static_cast<const uint8_t *>(arg->pResultData);
    const float *k = ctx->heap->k;
    auto &r = TestResults<QxtlArnoRdLoopAndBatCondResultsType>(ctx->results);

    // No loop current flows in these states: the loop resistance reads 0.
    const bool noLoop = InState(lineState, kNoLoopStates);
    const bool noCurrents = InState(lineState, kNoCurrentStates);
    const bool noVoltage = InState(lineState, kNoVoltageStates);

    r.rloop = noLoop ? 0.0f : CodeAt(data, kRloop) * 8.0f * 153.0f / (k[6] * 32768.0f);
    r.ilg = noCurrents ? QXTL_CURRENT_NOT_MEASURED : CodeAt(data, kIlg) * k[7] / 32768.0f;
    r.imt = noCurrents ? QXTL_CURRENT_NOT_MEASURED : CodeAt(data, kImt) * k[6] / 32768.0f;
    r.vsab = noVoltage ? QXTL_VOLTAGE_NOT_MEASURED : CodeAt(data, kVsab) * 153.0f / 32768.0f;

    // 99.2 V over the full code, as the single-precision constant.
    constexpr float kBattery = 99.2f / 32768.0f;
    const int16_t b1 = CodeAt(data, kBat1);
    const int16_t b2 = CodeAt(data, kBat2);
    r.vbh = (b1 < b2 ? b1 : b2) * kBattery;
    r.vbl = (b1 < b2 ? b2 : b1) * kBattery;
    r.vbp = CodeAt(data, kBat3) * kBattery;
    r.mspl = CodeAt(data, kMeter) * 1.02f * 2.0f / 6553.6f;
    r.loopCondWord4 = testcore::Get32(data + kWordsAfterCodes);
    r.loopCondWord5 = testcore::Get32(data + kWordsAfterCodes + 4);
    return QXTL_STATUS_DONE;
}
