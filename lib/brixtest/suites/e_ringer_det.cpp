// Test 216, the electronic ringer detection: an electronic ringer conducts
// only above a knee voltage and then takes a current through a resistance
// and a capacitance. On a line found on hook the test sets the line up
// (the line-state option's flag, the DC feed slope, for the TCOM type seven
// polarity reversals), biases both leads to the ends of the battery span
// and runs the non-linear termination block with the ramp of the ringer
// type; the block's knee voltage, capacitance and resistance are the
// results. It runs at top level and nested (in the fast group test).
//
// Both options it changes are recorded as soon as each is written, so that
// an error or an abort at any point puts them back: the restore machine
// reads the values found from this record (EleRingerDetSavedValues).
#include <cstring>

#include "e_ringer_det_scratch.h"
#include "found_line_state.h"
#include "knee_detection.h"
#include "nested.h"
#include "table.h"
#include "test_frame.h"

using namespace brix;

namespace {

using Scratch = QxtlEleRingerDetScratchType;

enum : uint16_t {
    kEventMask = 0,
    kHookStatus = 1,
    kOnHook = 2,
    kReadLineStateOption = 3,
    kReadSlope = 4,
    kSetOptions = 5,
    kSettle = 6,
    kReverse = 7,
    kForward = 8,
    kRegisters = 9,
    kBatteries = 10,
    kBias = 11,
    kNonLinear = 12,
    kOptionsBack = 13,
    kEnd = 14,
    kThermal = 16,
    kThermalConclude = 17,
    kThermalOptionsBack = 18,
    kThermalPrepare = 19,
    kThermalReport = 20,
    kNestedDone = 21,
    kDone = 22,
    kThermalConcludeAgain = 23,
    kDoneAgain = 24,
};

// After the opening blocks (nested.h): the non-linear termination block.
enum : uint32_t { kRunNonLinear = 3 };

constexpr NestedChild kChildRows[] = {
    {kRunSetEvMasks, QxtlSetEvMasksHandler},
    {kRunReadBatt, QxtlReadBattHandler},
    {kRunNonLinear, QxtlNonLinearTermHandler},
};
constexpr NestedChildren kChildren{kChildRows};

constexpr uint16_t kTestSlope = 16;

Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }

constexpr TestFrame kFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_ELE_RINGER_DET, CopiesResults<Scratch, &Scratch::image>, kDone,
                          kNestedDone);
    f.states.doneAgain = kDoneAgain;
    return f;
}();

// The ramp of each ringer type.
struct Ramp {
    float vSearch, rampTime, holdTime, vWindow;
};
constexpr Ramp kTcomRamp{18.0f, 0.25f, 0.05f, 8.0f};
constexpr Ramp kComboRamp{5.8f, 0.3f, 0.15f, 2.0f};

float Volts(int32_t code, float vScaleBat) {
    return static_cast<float>(code) * vScaleBat / 32768.0f;
}

// Both leads to the ends of the span between the high and the positive
// battery, a headroom inside it.
void ComputeBias(const BrixTestContext *ctx, Scratch &s) {
    const uint16_t *w = ctx->pHeap->regSnapshot;
    const float k = ctx->pHeap->vScaleBat;
    const int16_t wH = static_cast<int16_t>(w[1]), wB = static_cast<int16_t>(w[3]),
                  wA = static_cast<int16_t>(w[10]);
    const float A = Volts(wH, k), B = Volts(wB, k);
    const int32_t sum = wH + wA + wB;
    const float C = static_cast<float>((sum * 200.0 / 300.0) * 150.0 / 32768.0);
    const float P = B > -A ? B : -A;
    const float H = MinTestHr(5.0f, P);
    float v = static_cast<float>(static_cast<double>((B - C) - H) - 0.02);
    if (s.ringerType == QXTL_ELE_RINGER_COMBO && v > 30.0f) v = 30.0f;
    const auto code = [](float volts) {
        return ConvertFloatToInt16(
            static_cast<float>(static_cast<double>(volts) * 32768.0 / 150.0));
    };
    s.biasA = code(C + v);
    s.biasB = code(C - v);
    s.rampAmplitude = 2.0f * v;
}

// The general step that only drives the leads to their start voltages.
QxtlStatusType SendBias(BrixTestContext *ctx, const Scratch &s) {
    QxTestGenArgsType a{};
    a.filterType = QX_TEST_FILTER_NONE;
    a.mathType = QX_TEST_TYPE_AVG;
    a.driveType = QX_TEST_DRIVE_BOTH;
    a.signalType = QX_TEST_SIGNAL_DIFF;
    a.biasA = s.biasA;
    a.biasB = s.biasB;
    a.gainIA = a.gainVA = a.gainIB = a.gainVB = QX_TEST_MEAS_SKIP;
    return SendGenTest(ctx, a);
}

QxtlStatusType StartNonLinear(BrixTestContext *ctx, const Scratch &s) {
    const Ramp &r = s.ringerType == QXTL_ELE_RINGER_TCOM ? kTcomRamp : kComboRamp;
    return QxtlNonLinearTermVariableInit(ctx, r.vSearch, QXTL_BATT_BOOST, 1, s.rampAmplitude,
                                         r.rampTime, r.holdTime, QX_TEST_SPEED_LOW, r.vWindow, 25,
                                         s.captureBuf);
}

void TakeNonLinear(BrixTestContext *ctx, Scratch &s) { TakeKneeFindings(ctx->pResults, s.image); }

// Writes an option and records it for the restore machine as soon as the
// device took it.
QxtlStatusType SetRecorded(BrixTestContext *ctx, uint32_t option, const void *value,
                           uint32_t flag) {
    const QxtlStatusType st = QxSetOptionWrapper(ctx, option, value);
    if (st == QXTL_STATUS_RUNNING) ctx->pHeap->restoreFlags |= flag;
    return st;
}

// Puts back each recorded option from the values found.
QxtlStatusType PutBackOptions(BrixTestContext *ctx, const Scratch &s) {
    BrixTestHeap *heap = ctx->pHeap;
    const struct {
        uint32_t flag, option;
        const uint8_t *value;
    } options[] = {{RESTORE_LINE_STATE_OPTION, QX_OPTION_ID_LINE_STATE, s.savedLineStateOption},
                   {RESTORE_DCFEED_SLOPE, QX_OPTION_ID_DCFEED_SLOPE, s.savedDcFeedSlope}};
    for (const auto &o : options) {
        if ((heap->restoreFlags & o.flag) == 0) continue;
        const QxtlStatusType st = QxSetOptionWrapper(ctx, o.option, o.value);
        if (st != QXTL_STATUS_RUNNING) return st;
        heap->restoreFlags &= ~o.flag;
    }
    return QXTL_STATUS_RUNNING;
}

}  // namespace

namespace brix {

RestoreSources EleRingerDetSavedValues(BrixTestContext *ctx) {
    const Scratch &s = ScratchOf(ctx);
    RestoreSources src;
    src.lineStateOption = s.savedLineStateOption;
    src.dcFeedSlope = s.savedDcFeedSlope;
    NameFoundLineState(&src, s.foundLineState);
    return src;
}

}  // namespace brix

extern "C" {

QxtlStatusType QxtlEleRingerDetVariableInit(BrixTestContext *pCtx, uint32_t ringerType,
                                            int16_t *captureBuf) {
    Scratch &s = ScratchOf(pCtx);
    s.image = QxtlEleRingerDetResultsType{};
    s.image.rab = s.image.zenerVoltage = QXTL_IMPEDANCE_NOT_MEASURED;
    s.image.cab = QXTL_CAP_NA;
    if (ringerType > QXTL_ELE_RINGER_COMBO || captureBuf == nullptr)
        return QXTL_STATUS_ERROR_INVALID_ARG;
    s.thermal = 0;
    s.savedErrorCode = 0;
    s.foundLineState = kNoLineState;  // read by the Init at top level
    s.state = kEventMask;
    s.child = 0;
    s.ringerType = ringerType;
    s.captureBuf = captureBuf;
    pCtx->pHeap->thermalFaultDelivery = 1;
    return QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL);
}

QxtlStatusType QxtlEleRingerDetInit(BrixTestContext *pCtx) {
    const auto *in = static_cast<const QxtlEleRingerDetInputType *>(pCtx->pInputs);
    const QxtlStatusType setup = QxtlEleRingerDetVariableInit(pCtx, in->ringerType, in->captureBuf);
    return StartAtTopLevel(pCtx, ReadFoundLineState(pCtx, setup, &ScratchOf(pCtx).foundLineState),
                           QXTL_TID_ELE_RINGER_DET);
}

QxtlStatusType QxtlEleRingerDetHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Scratch &s = ScratchOf(pCtx);
    BrixTestHeap *heap = pCtx->pHeap;
    FrameRun frame(kFrame, pCtx, pArg, s.state, &s.savedErrorCode, &s.thermal);
    QxtlStatusType st = QXTL_STATUS_RUNNING;

    const NestedStep step = kChildren.ForwardTaking(
        pCtx, pArg, s.child,
        [&](uint32_t which) {
            if (which == kRunNonLinear) TakeNonLinear(pCtx, s);
        },
        [&](uint32_t which) {
            if (which != kRunNonLinear) return;
            KeepErrorDetail(pCtx, s.savedErrorCode, s.thermal);
            s.state = kOptionsBack;
        });
    if (step.Returns()) {
        // A failing register read ends the test at once.
        return step.Status();
    } else if (step.NoChild()) {
        if (IsStepCompletion(pArg)) {
            if (CompletionStopsHere(heap, pArg, &st)) return st;
            const uint32_t status = CompletionStatus(pArg);
            // The bias step's status is not looked at; the thermal
            // ending's conclude is judged by its own rule.
            if (status != QX_TEST_STATUS_SUCCESS && s.state != kNonLinear &&
                s.state != kThermalConclude && s.state != kThermalConcludeAgain &&
                !frame.JudgesTheAnswer())
                return TestStepError(pCtx, status, 0);
        } else if (const ThermalFault t = ThermalFaultOf(pArg); t != ThermalFault::kNone) {
            if (t == ThermalFault::kRaised) {
                if (heap->restoreFlags & RESTORE_TEST_PREPARED) {
                    s.state = kThermal;
                    s.thermal = 1;
                } else {
                    s.state = kThermalReport;
                }
            }
            return QXTL_STATUS_RUNNING;
        }
    }

    for (;;) {
        switch (s.state) {
            case kEventMask: {
                s.state = kHookStatus;
                const NestedStep masks = kChildren.StartSetEvMasks(
                    pCtx, pArg, s.child, kRunSetEvMasks, frame.TopLevel());
                if (masks.Returns()) return masks.Status();
                continue;
            }
            case kHookStatus:
                s.state = kOnHook;
                return SendHookCheck(pCtx);
            case kOnHook:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                if (AnswersOffHook(pArg)) {
                    s.image.invalidSignature = 1;
                    s.state = kEnd;
                    continue;
                }
                s.state = kReadLineStateOption;
                continue;
            case kReadLineStateOption:
                s.state = kReadSlope;
                return QxGetOptionWrapper(pCtx, QX_OPTION_ID_LINE_STATE);
            case kReadSlope:
                if (AnswerData(pArg) == nullptr) return QXTL_STATUS_RUNNING;
                std::memcpy(s.savedLineStateOption, AnswerData(pArg),
                            sizeof s.savedLineStateOption);
                s.state = kSetOptions;
                return QxGetOptionWrapper(pCtx, QX_OPTION_ID_DCFEED_SLOPE);
            case kSetOptions: {
                if (AnswerData(pArg) == nullptr) return QXTL_STATUS_RUNNING;
                std::memcpy(s.savedDcFeedSlope, AnswerData(pArg), sizeof s.savedDcFeedSlope);
                uint8_t lineState[sizeof s.savedLineStateOption];
                std::memcpy(lineState, s.savedLineStateOption, sizeof lineState);
                lineState[0] = 1;
                if ((st = SetRecorded(pCtx, QX_OPTION_ID_LINE_STATE, lineState,
                                      RESTORE_LINE_STATE_OPTION)) != QXTL_STATUS_RUNNING)
                    return st;
                const uint8_t slope[sizeof s.savedDcFeedSlope] = {kTestSlope, 0, 0, 0};
                if ((st = SetRecorded(pCtx, QX_OPTION_ID_DCFEED_SLOPE, slope,
                                      RESTORE_DCFEED_SLOPE)) != QXTL_STATUS_RUNNING)
                    return st;
                s.state = kSettle;
                continue;
            }
            case kSettle:
                if (s.ringerType == QXTL_ELE_RINGER_TCOM) {
                    s.reversals = 1;
                    s.state = kReverse;
                } else {
                    s.state = kRegisters;
                }
                return QxTimerWrapper(pCtx, 750);
            case kReverse:
                if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_ACTIVE_POLREV)) !=
                    QXTL_STATUS_RUNNING)
                    return st;
                s.state = kForward;
                return QxTimerWrapper(pCtx, 100);
            case kForward:
                if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_ACTIVE)) != QXTL_STATUS_RUNNING)
                    return st;
                if (s.reversals > 6) {
                    s.state = kRegisters;
                } else {
                    ++s.reversals;
                    s.state = kReverse;
                }
                return QxTimerWrapper(pCtx, 100);
            case kRegisters: {
                s.state = kBatteries;
                const NestedStep regs = kChildren.StartReadBatt(pCtx, pArg, s.child, kRunReadBatt);
                if (regs.Returns()) return regs.Status();
                continue;
            }
            case kBatteries:
                ComputeBias(pCtx, s);
                s.state = kBias;
                return SendSetBatteries(pCtx, QX_BATT_MODE_EN, QX_BS_HIGH);
            case kBias:
                s.state = kNonLinear;
                return SendBias(pCtx, s);
            case kNonLinear:
                s.state = kOptionsBack;
                if (kChildren.StartTaking(
                        pCtx, pArg, s.child, kRunNonLinear, StartNonLinear(pCtx, s),
                        [&] { TakeNonLinear(pCtx, s); },
                        [&] { KeepErrorDetail(pCtx, s.savedErrorCode, s.thermal); }, &st))
                    return st;
                continue;
            case kOptionsBack:
                if ((st = PutBackOptions(pCtx, s)) != QXTL_STATUS_RUNNING) return st;
                s.state = kEnd;
                continue;
            case kEnd:
                // Nested, a block's error is reported here; at top level once
                // the test has concluded.
                if (!frame.TopLevel() && s.savedErrorCode != 0)
                    return TestStepError(pCtx, s.savedErrorCode, s.thermal);
                return frame.Finish();
            case kThermal:
                heap->thermalFaultDelivery = 0;
                s.state = kThermalConclude;
                return QxTestLineWrapper(pCtx, QX_TEST_ID_CONCLUDE, testConcludeAbortParams);
            case kThermalConclude:
            case kThermalConcludeAgain:
                if (!frame.ConcludeAccepted(kThermalConcludeAgain, kAbortConcludeRule,
                                            testConcludeAbortParams, &st))
                    return st;
                s.state = kThermalOptionsBack;
                continue;
            case kThermalOptionsBack:
                // Both options go back, the slope too.
                if ((st = PutBackOptions(pCtx, s)) != QXTL_STATUS_RUNNING) return st;
                s.state = kThermalPrepare;
                continue;
            case kThermalPrepare:
                s.state = kThermalReport;
                if (frame.TopLevel()) continue;
                // The parent goes on in test mode.
                return SendPrepare(pCtx);
            case kThermalReport:
                if ((st = SetEventMaskWrapper(pCtx, nullptr)) != QXTL_STATUS_RUNNING) return st;
                return KeptOrAbortedError(pCtx, s.savedErrorCode, s.thermal);
            default:
                return frame.Run();
        }
    }
}

}  // extern "C"
