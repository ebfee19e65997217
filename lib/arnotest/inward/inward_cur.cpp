// The inward current test: with the other line switched onto the test bus,
// the voltages its current develops across the board's sense resistors,
// read through the test-bus relay patterns (1 across the loop, 2 tip and
// 6 ring to ground); the DC modes then read a baseline with the other
// line back in its normal state.
#include "../foreign/foreign.h"
#include "conclude_status.h"

namespace arno {

namespace {

using Input = QxtlArnoInwardCurInputType;
using Results = QxtlArnoInwardCurResultsType;

// The readings in the order taken.
struct Scratch {
    // Which members are filled depends on the mode: the DC modes write all three, AC ground writes
    // m1 alone and AC loop none. The final reading is never stored here, as Step hands it straight
    // to Compute.
    uint16_t m1, m2, m3;
};

// States 0 to 4 belong to the measurement; this one marks that only the conclude step is
// outstanding.
constexpr uint32_t kConcluding = 5;
constexpr float kLoopSense = 890.0f;     // ohms across the loop
constexpr float kGroundSense = 2000.0f;  // ohms to ground

// The inputs are referenced, not copied, and read again on later events, so the caller's record
// must stay valid and unchanged until the test ends.
const Input &InputOf(const ArnoTestContext *ctx) {
    return *static_cast<const Input *>(ctx->inputs);
}
uint32_t ModeOf(const ArnoTestContext *ctx) { return InputOf(ctx).mode; }

// Keeps the low 16 bits without a sign; a signed reading needs a cast to int16_t at its use, so
// 0xFF38 becomes -200.
uint16_t ReadingOf(const TestEventArg *arg) {
    return static_cast<uint16_t>(testcore::ResultWord(arg->pResultData, 2) & 0xFFFFu);
}

// The other line's test-bus state: a refusal is QXTL_STATUS_ERROR_UNKNOWN.
QxtlStatusType OtherLineState(ArnoTestContext *ctx, uint32_t state) {
    // Callers test the status as a condition, so their early returns rely on QXTL_STATUS_RUNNING
    // being zero.
    return SetTestBusStateWrapper(ctx, InputOf(ctx).otherLine, state) == 1
               ? QxtlStatusType{QXTL_STATUS_RUNNING}
               : QxtlStatusType{QXTL_STATUS_ERROR_UNKNOWN};
}

QxtlStatusType Pattern(ArnoTestContext *ctx, uint32_t pattern) {
    return TestBusRelayStatus(SetTestBusRelayWrapper(ctx, pattern));
}

QxtlStatusType Lead(ArnoTestContext *ctx, uint32_t step, uint8_t first, uint16_t settling,
                    uint32_t lead, uint32_t next) {
    // The baseline readings pass first as 1 and integrate over 40; the readings with the other
    // line switched in use 800.
    const uint16_t integration = first == 1 ? 40 : 800;
    LeadVoltageArgs a{first, 0, integration, settling, 0, lead};
    // The state is advanced before the step starts, so the completion event finds the case that
    // stores this reading.
    ctx->state = next;
    return QxTestLineWrapper(ctx, step, &a);
}

// A pattern, then a lead step.
QxtlStatusType PatternAndLead(ArnoTestContext *ctx, uint32_t pattern, uint32_t step, uint8_t first,
                              uint16_t settling, uint32_t lead, uint32_t next) {
    if (QxtlStatusType s = Pattern(ctx, pattern)) return s;
    return Lead(ctx, step, first, settling, lead, next);
}

// Runs once the prepare step has completed. The first refusal ends the sequence, so no measurement
// starts on a partly switched setup.
QxtlStatusType SwitchOtherLineIn(ArnoTestContext *ctx) {
    if (QxtlStatusType s = OtherLineState(ctx, 3)) return s;
    if (QxtlStatusType s = QxSetLineStateWrapper(ctx, QX_LINE_DISCONNECT)) return s;
    if (QxtlStatusType s = QxSetRelayStateWrapper(ctx, QX_RELAY_SPLIT_TEST)) return s;
    switch (ModeOf(ctx)) {
        case QXTL_INWRD_DC_LOOP_CUR_TEST:
            return PatternAndLead(ctx, 1, QX_TEST_ID_OPEN_VDC, 0, 400, QX_TEST_TIP, 1);
        case QXTL_INWRD_DC_GND_CUR_TEST:
            return PatternAndLead(ctx, 2, QX_TEST_ID_OPEN_VDC, 0, 400, QX_TEST_TIP, 1);
        case QXTL_INWRD_AC_LOOP_CUR_TEST: {
            if (QxtlStatusType s = Pattern(ctx, 1)) return s;
            DiffVacArgs a = DiffVacRecord(ctx, 800, 400);
            // One differential reading is enough here, so states 1 to 3 are skipped and the
            // completion goes straight to Compute.
            ctx->state = 4;
            return QxTestLineWrapper(ctx, QX_TEST_ID_DIFF_VAC, &a);
        }
        default:
            return PatternAndLead(ctx, 2, QX_TEST_ID_OPEN_VAC, 0, 400, QX_TEST_TIP, 1);
    }
}

// Turns the readings into currents, then undoes the switching and starts the conclude step. The
// results are written first, so they are in place even if a later call fails.
QxtlStatusType Compute(ArnoTestContext *ctx, uint16_t last) {
    const Scratch &m = TestScratch<Scratch>(ctx->heap);
    const ArnoCalCoeffs &cal = *ctx->cal;
    const float *k = ctx->heap->k;
    Results &r = TestResults<Results>(ctx->results);
    // Currents that the mode does not measure are left at zero.
    r = Results{};
    // With calibration both leads share k[16]; without it the tip scales by k[14] and the ring by
    // k[15].
    const float sT = (cal.calibrated != 0 ? k[16] : k[14]) / 32768.0f;
    const float sR = (cal.calibrated != 0 ? k[16] : k[15]) / 32768.0f;
    const uint32_t mode = ModeOf(ctx);
    if (mode == QXTL_INWRD_AC_LOOP_CUR_TEST) {
        r.iLoop = static_cast<float>(last) * sR / kLoopSense;
    } else if (mode == QXTL_INWRD_AC_GND_CUR_TEST) {
        r.iTip = static_cast<float>(static_cast<int16_t>(m.m1)) * sT * cal.aLinGain / kGroundSense;
        r.iRing = static_cast<float>(last) * sR * cal.bLinGain / kGroundSense;
    } else {
        // The baseline is subtracted as int, so two 16-bit codes cannot overflow: -200 less a
        // baseline of 100 gives -300.
        const float vT =
            static_cast<float>(static_cast<int16_t>(m.m1) - static_cast<int16_t>(m.m3)) * sT *
            cal.aLinGain;
        const float vR =
            static_cast<float>(static_cast<int16_t>(m.m2) - static_cast<int16_t>(last)) * sR *
            cal.bLinGain;
        if (mode == QXTL_INWRD_DC_GND_CUR_TEST) {
            r.iTip = vT / kGroundSense;
            r.iRing = vR / kGroundSense;
        } else {
            // The loop current follows from the change in the voltage between the leads: vT = 5
            // and vR = -3.9 give 8.9 / 890 = 0.01.
            r.iLoop = (vT - vR) / kLoopSense;
        }
    }
    // The DC modes already put the other line back in state 2, before their baselines.
    if (mode == QXTL_INWRD_AC_LOOP_CUR_TEST || mode == QXTL_INWRD_AC_GND_CUR_TEST)
        if (QxtlStatusType s = OtherLineState(ctx, 0)) return s;
    if (QxtlStatusType s = Pattern(ctx, 0)) return s;
    if (ReleaseTestInBusWrapper(ctx) == 0 || ReleaseTestOutBusWrapper(ctx) == 0)
        return QXTL_STATUS_ERROR_UNKNOWN;
    if (QxtlStatusType s = QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL)) return s;
    ctx->state = kConcluding;
    return QxTestLineWrapper(ctx, QX_TEST_ID_CONCLUDE, const_cast<uint8_t *>(testConcludeParams));
}

// Each completion stores the reading just taken and starts the next. The DC modes pass through
// states 0, 1, 2, 3 and 4, AC ground through 0, 1 and 4, and AC loop through 0 and 4.
QxtlStatusType Step(ArnoTestContext *ctx, const TestEventArg *arg) {
    Scratch &m = TestScratch<Scratch>(ctx->heap);
    const uint32_t mode = ModeOf(ctx);
    switch (ctx->state) {
        case 0:
            return SwitchOtherLineIn(ctx);
        case 1:
            m.m1 = ReadingOf(arg);
            if (mode == QXTL_INWRD_DC_LOOP_CUR_TEST)
                return Lead(ctx, QX_TEST_ID_OPEN_VDC, 0, 80, QX_TEST_RING, 2);
            if (mode == QXTL_INWRD_DC_GND_CUR_TEST)
                return PatternAndLead(ctx, 6, QX_TEST_ID_OPEN_VDC, 0, 400, QX_TEST_RING, 2);
            if (mode == QXTL_INWRD_AC_GND_CUR_TEST)
                return PatternAndLead(ctx, 6, QX_TEST_ID_OPEN_VAC, 0, 400, QX_TEST_RING, 4);
            // AC loop never enters state 1, so no valid mode arrives here.
            return QXTL_STATUS_ERROR_UNKNOWN;
        case 2:
            m.m2 = ReadingOf(arg);
            // The other line must go back before the next two readings, or the baseline would
            // still contain the current being measured.
            if (QxtlStatusType s = OtherLineState(ctx, 0)) return s;
            return PatternAndLead(ctx, 2, QX_TEST_ID_OPEN_VDC, 1, 80, QX_TEST_TIP, 3);
        case 3:
            m.m3 = ReadingOf(arg);
            return PatternAndLead(ctx, 6, QX_TEST_ID_OPEN_VDC, 1, 80, QX_TEST_RING, 4);
        default:
            return Compute(ctx, ReadingOf(arg));
    }
}

}  // namespace

// Answers null when the test has no inputs, so it can be asked before Init has checked them.
QxLineContext *InwardCurOtherLine(const ArnoTestContext *ctx) {
    return ctx->inputs != nullptr ? InputOf(ctx).otherLine : nullptr;
}

}  // namespace arno

using namespace arno;

extern "C" QxtlStatusType QxtlInwardCurInit(ArnoTestContext *ctx) {
    const Input &in = InputOf(ctx);
    if (in.mode > QXTL_INWRD_AC_GND_CUR_TEST || in.otherLine == nullptr)
        return QXTL_STATUS_ERROR_INVALID_ARG;
    // The other line must be a different physical line and able to reach the test bus.
    if (QxtlSysIsItSamePhysicalLine(ctx->lineCtx, in.otherLine) != 0 ||
        QxtlSysLineHasTestBusAccess(in.otherLine) == 0)
        return QXTL_STATUS_ERROR_INVALID_ARG;
    if (CaptureTestInBusWrapper(ctx) == 0 || CaptureTestOutBusWrapper(ctx) == 0)
        return QXTL_STATUS_ERROR_RESOURCE_NA;
    ctx->state = 0;
    return QxTestLineWrapper(ctx, QX_TEST_ID_PREPARE, nullptr);
}

extern "C" QxtlStatusType QxtlInwardCurHandler(ArnoTestContext *ctx, TestEventArg *arg) {
    // Must come first: in this state Step would fall to its default case and compute again from
    // the conclude step's event.
    if (ctx->state == kConcluding) return ConcludeCompletionStatus(ctx, arg);
    QxtlStatusType status;
    if (ScreenEvent(ctx, arg, kConcluding - 1, &status)) return status;
    if (!IsStepCompletion(*arg->pEvent)) return QXTL_STATUS_ERROR_UNEXPECTED_EVENT;
    return Step(ctx, arg);
}
