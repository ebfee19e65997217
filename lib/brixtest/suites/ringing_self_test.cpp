// Test 8, the ringing self test, and test 9, the ringing monitor.
//
// Test 8 works out a ringing drive that fits the batteries and the
// requested amplitude, measures the AC loop current it drives through the
// board's test load (the test relays' simulated off-hook) in test mode,
// then, outside test mode, programs the ringing configuration register,
// rings the line and checks that closing the loop with the test relays is
// seen (ring trip) and that opening it again is seen as on hook. It
// reports the loop the ringing drive sees and a verdict. A thermal fault
// ends it in and out of test mode: while it rings, the ringing stops and
// its configuration and the line state it found go back.
//
// Test 9 checks that the line is on hook, rings it, measures the AC
// tip-ring voltage with the monitor step and reads the ringing frequency
// from its register; the line state it found goes back once it has
// measured.
#include <cmath>
#include <cstring>

#include "event_screening.h"
#include "found_line_state.h"
#include "test_frame.h"

using namespace brix;

namespace {

// Runs two event-driven tests as state machines whose data lives in a scratch area on the test
// heap. Each Init fills that scratch and starts the first request; every later event enters the
// Handler, which screens it for refused steps and thermal faults and then runs the case of the
// stored state. A case stores the next state before it sends its request, so the answer finds the
// right case. Results gather in the scratch image and reach the caller's buffer only at a regular
// end. Event mask, ringing configuration and line state must be saved before they are changed,
// because the endings put them back.
bool ConfigIs4Or8(const BrixTestContext *ctx) {
    const uint32_t config = TerminationConfig(ctx->termType);
    return config == 4 || config == 8;
}

// Separates the end of a wait started with QxTimerWrapper from hook and other events that can
// arrive during it.
bool IsTimer(const TestEventArg *arg) {
    return EventIs(arg, QX_EVCAT_PROCESS, QX_LINE_EVID_GEN_TIMER);
}

// ==== test 8 ===============================================================

struct QxtlRingingSelfTestScratchType {
    uint16_t state;
    int16_t acImtCode;
    // Kept in volts beside the codes sent to the device, because RingingResults needs the
    // unrounded values.
    float ringPeak, ringOffset;
    int16_t vbhCode, vbpCode;
    // Holds the raw register word; RingingDrive casts it to int16_t, so 0xFFFE lowers vbhCode by
    // 2.
    uint16_t hBatAdj;  // signed in the sum
    // Stays 0 when an earlier ending skips kReleased, which makes the verdict a failure.
    uint8_t onHookAfterRelease;
    uint8_t thermalFault;
    uint8_t writePending;  // a write of the ringing configuration awaits its completion
    // kNoLineState until kLineStateFound reads the line, so an ending before that can tell that no
    // state was found.
    uint32_t savedLineState;
    uint16_t savedRingConfig[6];
    // Words 3 and 4 have no field here, since they are carried over from savedRingConfig.
    int16_t ringCfgWord0, ringCfgWord1, ringCfgWord2, ringCfgWord5;
    uint32_t failedStepStatus;
    int16_t ringPeakCode, ringOffsetCode;
    uint16_t acLoopTime;
    // Copied to the caller only in kDone; an error ending leaves the caller's results unwritten.
    QxtlRingingSelfTestResultsType image;
};
using Ring = QxtlRingingSelfTestScratchType;

Ring &RingOf(BrixTestContext *ctx) { return TestScratch<Ring>(ctx->pHeap); }

// The states, numbered as the test's table numbers them; 26 and 27 the
// conclusions sent once more.
enum : uint16_t {
    kPrepared = 0,
    kMaskRead = 1,
    kLoopConditions = 2,
    kBatteries = 3,
    kHBatAdj = 4,
    kDrive = 5,
    kLoopClosed = 6,
    kAcLoop = 7,
    kLoopOpened = 8,
    kConclude = 9,
    kConcluded = 10,
    kReadRingConfig = 11,
    kRingConfigRead = 12,
    kWriteRingConfig = 13,
    kLineStateFound = 14,
    kRing = 15,
    kRinging = 16,
    kRingTrip = 17,
    kReleased = 18,
    kErrorEnding = 19,
    kErrorConcluded = 20,
    kStandby = 21,
    kSettled = 22,
    kResults = 23,
    kReport = 24,
    kDone = 25,
    kConcludedAgain = 26,
    kErrorConcludedAgain = 27,
};

// The device test statuses after which the test goes on.
constexpr uint32_t kRingAccepted =
    StatusSet({QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_TESTING, QX_TEST_STATUS_ABORTED});

// Volts as a drive code, x 32768 / 150 in double precision, rounded.
int16_t Code(float volts) {
    return ConvertFloatToInt16(static_cast<float>(static_cast<double>(volts) * 32768.0 / 150.0));
}

// The ringing drive from the batteries and the requested amplitude (the
// amplitude caps peak and swing on the generic termination).
void RingingDrive(BrixTestContext *ctx, Ring &s, float amp) {
    const BrixTestHeap *heap = ctx->pHeap;
    const bool generic = TerminationConfig(ctx->termType) == 4;
    // The two codes are added as int, so the sum cannot wrap at 16 bits before it is scaled to
    // volts.
    const float vBatHigh = static_cast<float>(s.vbhCode + static_cast<int16_t>(s.hBatAdj)) *
                           heap->vScaleBat * (1.0f / 32768.0f);
    const float vBatP = static_cast<float>(s.vbpCode) * heap->vScaleBat * (1.0f / 32768.0f);
    const float mid = (vBatP + vBatHigh) * 0.5f;
    // The headroom depends on the battery of larger magnitude, 100 V in the example.
    const float headroom = MinTestHr(5.0f, vBatP > -vBatHigh ? vBatP : -vBatHigh);
    // 100 - 5 = 95 V in the example, the highest peak the negative battery leaves room for.
    float peak = -vBatHigh - headroom;
    const float ampPeak = static_cast<float>(static_cast<double>(amp) * std::sqrt(2.0));
    // The negated comparison keeps the smaller value and also replaces a NaN peak. An amplitude of
    // 60 has a peak of 84.85 V, which is below 95 V and therefore wins.
    if (generic && !(peak < ampPeak)) peak = ampPeak;
    // Comes to peak + 2 * mid, so it must follow the cap: 84.85 - 50 = 34.85 V, where the uncapped
    // peak would give 45 V.
    const float offset =
        static_cast<float>(2.0 * (static_cast<double>(peak) * 0.5 + static_cast<double>(mid)));
    const float span = vBatP - vBatHigh;
    // Half the span less the headroom: 75 - 5 = 70 V.
    float swing =
        static_cast<float>(static_cast<double>(span) * 0.5 - static_cast<double>(headroom));
    s.ringPeakCode = Code(peak);
    s.ringOffsetCode = Code(offset);
    // The two levels lie half a swing either side of the midpoint: -25 + 35 = 10 V here and -60 V
    // for the lower one.
    const float upper =
        static_cast<float>(static_cast<double>(mid) + static_cast<double>(swing) * 0.5);
    const float lower =
        static_cast<float>(static_cast<double>(mid) - static_cast<double>(swing) * 0.5);
    // Taken, like the two levels, from the swing the batteries allow, before the amplitude caps
    // it.
    const float ringCurrent = static_cast<float>(
        (static_cast<double>(swing) - 2.5) / (2.0 * static_cast<double>(ctx->pTopology->rLoad)));
    const float ampSwing = static_cast<float>(static_cast<double>(amp) / std::sqrt(2.0));
    // Limits only configuration word 0. An amplitude of 60 gives 42.43 V in place of 70 V, while
    // upper, lower and ringCurrent keep the values worked out from 70 V.
    if (generic && !(swing < ampSwing)) swing = ampSwing;
    s.ringCfgWord0 = Code(swing);
    s.ringCfgWord1 = Code(upper);
    s.ringCfgWord2 = Code(lower);
    // The current becomes a fraction of iScaleImt, with 32768 standing for the full scale.
    s.ringCfgWord5 = ConvertFloatToInt16(static_cast<float>(
        static_cast<double>(ringCurrent) * 32768.0 / static_cast<double>(heap->iScaleImt)));
    s.acLoopTime = ConvertFloatToUint16(799.0f);
    s.ringPeak = peak;
    s.ringOffset = offset;
}

// The loop the ringing drive saw, and the verdict.
void RingingResults(BrixTestContext *ctx, Ring &s) {
    const double rLoad = ctx->pTopology->rLoad;
    const float imt = static_cast<float>(s.acImtCode) * 1.0625f;
    const float iAc = static_cast<float>(static_cast<double>(imt) *
                                         (static_cast<double>(ctx->pHeap->iScaleImt) / 32768.0));
    // The same 36 and 20 ohms are taken off measuredRloop again below, so that value compares
    // directly with rLoad. A load of 1380 ohms gives 1436 here.
    const float rSeries = static_cast<float>(rLoad + 36.0 + 20.0);
    // Removes a small share that grows with the offset: 34.85 V over 1436 ohms gives 32.35 / 200 /
    // 1436, about 0.11 mA.
    const float iCorr = static_cast<float>(static_cast<double>(iAc) -
                                           ((static_cast<double>(s.ringOffset) - 2.5) / 200.0) /
                                               static_cast<double>(rSeries));
    // An offset more than 2.5 V below the peak costs the peak 1.25 V: with 34.85 V and 84.85 V, v
    // is 83.60 V.
    const float v = static_cast<double>(s.ringOffset) < static_cast<double>(s.ringPeak) - 2.5
                        ? s.ringPeak - 1.25f
                        : s.ringPeak;
    QxtlRingingSelfTestResultsType &r = s.image;
    // The root of two turns the current into a peak value to match v. With 83.60 V and 41.2 mA the
    // total is about 1435 ohms, which leaves about 1379 for the loop.
    r.measuredRloop = static_cast<float>(
        static_cast<double>(v) / (static_cast<double>(iCorr) * std::sqrt(2.0)) - 36.0 - 20.0);
    // The loop must lie within 10 percent of the load, 1242 to 1518 ohms for 1380, before the hook
    // findings count. Passing then needs both the ring trip and the return to on hook.
    if (std::fabs(static_cast<double>(r.measuredRloop) - rLoad) > 0.1 * rLoad)
        r.testPassed = 0;
    else
        r.testPassed = r.on2OffHookChangeDetected == 1 && s.onHookAfterRelease == 1 ? 1 : 0;
}

// RUNNING means only that the write was accepted; its completion arrives later as a
// QX_LINE_EVID_LLCMD_TX_CMP event. Callers therefore set writePending and wait for that event
// before going on.
QxtlStatusType RingConfigWrite(BrixTestContext *ctx, const uint16_t w[6]) {
    const auto pack = [&](unsigned i) {
        // The even word goes into the low half: 0x1234 followed by 0x5678 packs to 0x56781234.
        return static_cast<uint32_t>(w[2 * i]) | (static_cast<uint32_t>(w[2 * i + 1]) << 16);
    };
    return WriteRingConfigWrapper(ctx, pack(0), pack(1), pack(2));
}

// Names no error-ending states, because the handler below has its own cases for them; the monitor
// test hands its error ending to the frame instead.
constexpr TestFrame kRingFrame = [] {
    TestFrame f{};
    f.testId = QXTL_TID_RINGING_SELF_TEST;
    return f;
}();

}  // namespace

namespace brix {

RestoreSources RingingSelfTestSavedValues(BrixTestContext *ctx) {
    Ring &s = RingOf(ctx);
    RestoreSources src;
    // Comes straight from the scratch, so it is meaningful only while the scratch still belongs to
    // this test and after kRingConfigRead has filled it.
    src.ringConfig = s.savedRingConfig;
    src.lineState = FoundLineState(s.savedLineState);
    return src;
}

}  // namespace brix

extern "C" {

// Both argument checks come before the relays and the scratch are touched, so a refused call
// changes nothing. The wrappers report success as QXTL_STATUS_RUNNING, and any other value ends
// the start.
QxtlStatusType QxtlRingingSelfTestInit(BrixTestContext *pCtx) {
    const auto *in = static_cast<const QxtlRingingSelfTestInputType *>(pCtx->pInputs);
    if (TerminationConfig(pCtx->termType) != 4) return QXTL_STATUS_TEST_NOT_SUPPORTED;
    // (NaN is no amplitude either.)
    if (!(in->amp > 0.0f)) return QXTL_STATUS_ERROR_INVALID_ARG;
    const QxtlStatusType st = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL);
    if (st != QXTL_STATUS_RUNNING) return st;
    Ring &s = RingOf(pCtx);
    // The zeros matter: no write is pending, no hook change has been seen and no step has failed.
    // kNoLineState must be stored after this, or it would be wiped.
    std::memset(&s, 0, sizeof s);
    s.savedLineState = kNoLineState;
    pCtx->pHeap->thermalFaultDelivery = 1;
    s.state = kPrepared;
    return StartAtTopLevel(pCtx, QXTL_STATUS_RUNNING, QXTL_TID_RINGING_SELF_TEST);
}

// Runs states in a loop. A continue enters the next state with the same event, while returning
// RUNNING waits for a new one. A state that needs an answer must therefore be reached by a return,
// unless the current event already serves it. The caller's inputs must stay valid until kDrive has
// read the amplitude.
QxtlStatusType QxtlRingingSelfTestHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Ring &s = RingOf(pCtx);
    FrameRun frame(kRingFrame, pCtx, pArg, s.state, &s.failedStepStatus, &s.thermalFault);
    const auto *in = static_cast<const QxtlRingingSelfTestInputType *>(pCtx->pInputs);

    // Tells the screening that a conclude is outstanding, whose answer ConcludeAccepted judges in
    // the state itself.
    const bool concludeAwaited = s.state == kConcluded || s.state == kConcludedAgain ||
                                 s.state == kErrorConcluded || s.state == kErrorConcludedAgain;
    const Screening sc = ScreenEvent(pCtx->pHeap, pArg, kRingAccepted, concludeAwaited,
                                     &s.failedStepStatus, &s.thermalFault);
    switch (sc.what) {
        case Screened::kReturn:
            return sc.status;
        case Screened::kStepRefused:
        case Screened::kThermalFault:
            // The break lets the loop start the ending on this very event, without waiting for
            // another.
            s.state = kErrorEnding;
            break;
        case Screened::kRunStates:
            break;
    }

    QxtlStatusType st = QXTL_STATUS_RUNNING;
    const uint8_t *data = AnswerData(pArg);
    bool offHook = false;
    for (;;) {
        switch (s.state) {
            case kPrepared:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                s.state = kMaskRead;
                return GetEventMaskWrapper(pCtx, 1);
            case kMaskRead:
                if (!EventIs(pArg, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_OPTION))
                    return QXTL_STATUS_RUNNING;
                // Works from the mask carried by this event, so it has to run before the next
                // request brings a different one.
                if ((st = QxEventEnableWrapper(pCtx, pArg)) != QXTL_STATUS_RUNNING) return st;
                s.state = kLoopConditions;
                continue;
            case kLoopConditions:
                s.state = kBatteries;
                return QxGetLoopCondWrapper(pCtx);
            case kBatteries:
                // An event without answer data leaves the state as it is, and the wait goes on.
                if (data == nullptr) return QXTL_STATUS_RUNNING;
                s.vbhCode = LoopCondCode(pArg, 2, Half::kHigh);
                s.vbpCode = LoopCondCode(pArg, 3, Half::kLow);
                s.state = kHBatAdj;
                return ReadHBatAdjWrapper(pCtx);
            case kHBatAdj:
                if (data == nullptr) return QXTL_STATUS_RUNNING;
                s.hBatAdj = ResultWordBE(pArg, 0);
                s.state = kDrive;
                return ReadDCParamsWrapper(pCtx);
            case kDrive:
                // Nothing is read from this answer here; its arrival only releases the
                // calculation.
                if (data == nullptr) return QXTL_STATUS_RUNNING;
                RingingDrive(pCtx, s, in->amp);
                s.state = kLoopClosed;
                continue;
            case kLoopClosed:
                // The load has to be across the line before the AC step runs, or there would be no
                // loop to measure.
                if ((st = SetHookWrapper(pCtx, true)) != QXTL_STATUS_RUNNING) return st;
                s.state = kAcLoop;
                return SendSetBatteries(pCtx, QX_BATT_MODE_EN, QX_BS_HIGH);
            case kAcLoop: {
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                // Filled by position, so the order of the values must follow the members of
                // QxTestAcRloopArgsType.
                const QxTestAcRloopArgsType a{0,
                                              0,
                                              ConvertFloatToUint16(20.0f),
                                              s.ringPeakCode,
                                              s.ringOffsetCode,
                                              s.acLoopTime,
                                              400};
                s.state = kLoopOpened;
                return SendAcRloop(pCtx, QX_TEST_ID_AC_RLOOP, a);
            }
            case kLoopOpened:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                // Taken before the next request, because only this event carries the measurement.
                s.acImtCode = ResultI16(pArg, QX_TEST_AC_RLOOP_IMT_OFFSET);
                if ((st = SetHookWrapper(pCtx, false)) != QXTL_STATUS_RUNNING) return st;
                s.state = kConclude;
                // Undoes the battery mode enabled in kLoopClosed before test mode is concluded.
                return SendSetBatteries(pCtx, QX_BATT_MODE_DIS, QX_BS_HIGH);
            case kConclude:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                s.state = kConcluded;
                return QxTestLineWrapper(pCtx, QX_TEST_ID_CONCLUDE, testConcludeParams);
            case kConcluded:
            case kConcludedAgain:
                // Its answer is taken as the steps'.
                if (!frame.ConcludeAccepted(kConcludedAgain, AcceptedAsSteps(kRingAccepted),
                                            testConcludeParams, &st))
                    return st;
                // The conclude ends the delivery of thermal faults; the
                // ringing that follows outside test mode takes them still.
                pCtx->pHeap->thermalFaultDelivery = 1;
                // The other terminations skip the register. writePending is then still 0, so
                // kLineStateFound goes straight on with the current event.
                s.state = ConfigIs4Or8(pCtx) ? kReadRingConfig : kLineStateFound;
                continue;
            case kReadRingConfig:
                s.state = kRingConfigRead;
                return ReadRingConfigWrapper(pCtx);
            case kRingConfigRead:
                if (data == nullptr) return QXTL_STATUS_RUNNING;
                // All six words are kept: 3 and 4 go into the new configuration unchanged, and the
                // full set is written back at the end.
                for (unsigned i = 0; i < 6; ++i) s.savedRingConfig[i] = ResultWordBE(pArg, i);
                s.state = kWriteRingConfig;
                continue;
            case kWriteRingConfig: {
                const uint16_t w[6] = {static_cast<uint16_t>(s.ringCfgWord0),
                                       static_cast<uint16_t>(s.ringCfgWord1),
                                       static_cast<uint16_t>(s.ringCfgWord2),
                                       s.savedRingConfig[3],
                                       s.savedRingConfig[4],
                                       static_cast<uint16_t>(s.ringCfgWord5)};
                if ((st = RingConfigWrite(pCtx, w)) != QXTL_STATUS_RUNNING) return st;
                // Set only once the write has been accepted, so a refused write leaves nothing to
                // restore.
                pCtx->pHeap->restoreFlags |= RESTORE_RING_CONFIG;
                s.writePending = 1;
                s.state = kLineStateFound;
                return QXTL_STATUS_RUNNING;
            }
            case kLineStateFound:
                // After the write, its completion (hook events come as they
                // come meanwhile).
                if (s.writePending && !EventIs(pArg, QX_EVCAT_RESPONSE, QX_LINE_EVID_LLCMD_TX_CMP))
                    return QXTL_STATUS_RUNNING;
                // The flag serves the restoring write in kResults as well, so it must not stay set
                // after this completion.
                s.writePending = 0;
                // Must come before kRing; read any later, the state found would be ringing itself.
                if ((st = QxGetLineStateWrapper(pCtx, &s.savedLineState)) != QXTL_STATUS_RUNNING)
                    return st;
                s.state = kRing;
                continue;
            case kRing:
                if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_RINGING)) != QXTL_STATUS_RUNNING)
                    return st;
                s.state = kRinging;
                return QxTimerWrapper(pCtx, 200);
            case kRinging:
                // Every event moves on; the timer's end looks at the hook.
                s.state = kRingTrip;
                if (!IsTimer(pArg)) return QXTL_STATUS_RUNNING;
                if ((st = QxGetLineStatusWrapper(pCtx, QX_INPUT_RAW_HOOK, &offHook)) !=
                    QXTL_STATUS_RUNNING)
                    return st;
                // Off hook before the relays close the loop leaves no change to detect. The load
                // is not connected and both hook findings stay 0, so RingingResults also arrives
                // at a failure.
                if (offHook) {
                    s.image.testPassed = 0;
                    s.state = kStandby;
                    return QxTimerWrapper(pCtx, 200);
                }
                if (!ConfigIs4Or8(pCtx)) return QXTL_STATUS_TEST_NOT_SUPPORTED;
                if ((st = SetHookWrapper(pCtx, true)) != QXTL_STATUS_RUNNING) return st;
                return QxTimerWrapper(pCtx, 200);
            case kRingTrip:
                // The event is recorded without ending the wait, so the loop stays closed for the
                // full time.
                if (EventIs(pArg, QX_EVCAT_SIGNALING, QX_LINE_EVID_HOOK_OFF)) {
                    s.image.on2OffHookChangeDetected = 1;
                    return QXTL_STATUS_RUNNING;
                }
                if (!IsTimer(pArg)) return QXTL_STATUS_RUNNING;
                if ((st = QxGetLineStatusWrapper(pCtx, QX_INPUT_RAW_HOOK, &offHook)) !=
                    QXTL_STATUS_RUNNING)
                    return st;
                // Only ever sets the finding: a hook event seen earlier still counts if the raw
                // input now reads on hook.
                if (offHook) s.image.on2OffHookChangeDetected = 1;
                if ((st = SetHookWrapper(pCtx, false)) != QXTL_STATUS_RUNNING) return st;
                s.state = kReleased;
                return QxTimerWrapper(pCtx, 200);
            case kReleased:
                if (!IsTimer(pArg)) return QXTL_STATUS_RUNNING;
                if ((st = QxGetLineStatusWrapper(pCtx, QX_INPUT_RAW_HOOK, &offHook)) !=
                    QXTL_STATUS_RUNNING)
                    return st;
                s.onHookAfterRelease = offHook ? 0 : 1;
                s.state = kStandby;
                continue;
            case kErrorEnding:
                pCtx->pHeap->thermalFaultDelivery = 0;
                // With the flag clear there is no test mode to conclude, as when a fault arrives
                // while the line rings, and the ending goes directly to the line state.
                if ((pCtx->pHeap->restoreFlags & RESTORE_TEST_PREPARED) == 0) {
                    s.state = kStandby;
                    continue;
                }
                s.state = kErrorConcluded;
                return QxTestLineWrapper(pCtx, QX_TEST_ID_CONCLUDE, testConcludeAbortParams);
            case kErrorConcluded:
            case kErrorConcludedAgain:
                if (!frame.ConcludeAccepted(kErrorConcludedAgain, kAbortConcludeRule,
                                            testConcludeAbortParams, &st))
                    return st;
                s.state = kStandby;
                continue;
            case kStandby: {
                // Preset to ringing so that without a thermal fault both conditions below fail and
                // the line is put in standby. After a fault the real state is read, and a line
                // that no longer rings skips standby and its wait.
                uint32_t lineState = QX_LINE_RINGING;
                if (s.thermalFault == 1 &&
                    (st = QxGetLineStateWrapper(pCtx, &lineState)) != QXTL_STATUS_RUNNING)
                    return st;
                if (s.thermalFault == 1 && lineState != QX_LINE_RINGING) {
                    s.state = kResults;
                    continue;
                }
                if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_STANDBY)) != QXTL_STATUS_RUNNING)
                    return st;
                s.state = kSettled;
                return QxTimerWrapper(pCtx, 50);
            }
            case kSettled:
                if (!IsTimer(pArg)) return QXTL_STATUS_RUNNING;
                s.state = kResults;
                continue;
            case kResults:
                RingingResults(pCtx, s);
                // An error ending can begin while the first write is still awaited and leave the
                // flag set. Clearing it keeps the last state from waiting for a completion when
                // nothing is written back here.
                s.writePending = 0;
                if (ConfigIs4Or8(pCtx) && (pCtx->pHeap->restoreFlags & RESTORE_RING_CONFIG)) {
                    if ((st = RingConfigWrite(pCtx, s.savedRingConfig)) != QXTL_STATUS_RUNNING)
                        return st;
                    // Cleared only after the write was accepted, so a failure returned above
                    // leaves the restore still marked as due.
                    pCtx->pHeap->restoreFlags &= ~static_cast<uint32_t>(RESTORE_RING_CONFIG);
                    s.writePending = 1;
                }
                if ((st = PutFoundLineStateBack(pCtx, s.savedLineState)) != QXTL_STATUS_RUNNING)
                    return st;
                // Either kind of fault leads to the error report; otherwise the image is
                // delivered.
                s.state = s.thermalFault == 1 || s.failedStepStatus != 0 ? kReport : kDone;
                // With a write outstanding the last state needs its completion event; without one
                // it can run on the current event.
                if (s.writePending) return QXTL_STATUS_RUNNING;
                continue;
            case kReport:
            case kDone:
                if (s.writePending && !EventIs(pArg, QX_EVCAT_RESPONSE, QX_LINE_EVID_LLCMD_TX_CMP))
                    return QXTL_STATUS_RUNNING;
                s.writePending = 0;
                // Both endings give the event mask back before they report.
                if ((st = SetEventMaskWrapper(pCtx, nullptr)) != QXTL_STATUS_RUNNING) return st;
                // A thermal fault without a failed step has no device status of its own, so it is
                // reported as aborted.
                if (s.state == kReport)
                    return TestStepError(pCtx,
                                         s.failedStepStatus != 0 ? s.failedStepStatus
                                                                 : uint32_t{QX_TEST_STATUS_ABORTED},
                                         s.thermalFault);
                TestResults<QxtlRingingSelfTestResultsType>(pCtx->pResults) = s.image;
                return QXTL_STATUS_DONE;
            default:
                return frame.Run();
        }
    }
}

}  // extern "C"

// ==== test 9 ===============================================================

namespace {

struct QxtlRingingMonitorTestScratchType {
    uint16_t state;
    uint32_t failedStepStatus;
    uint8_t thermalFault;
    uint32_t savedLineState;  // the line state before ringing
    // Delivered at two places: the early off-hook end and the end of the frequency reading.
    QxtlRingingMonitorTestResultsType image;
};
using Monitor = QxtlRingingMonitorTestScratchType;

Monitor &MonitorOf(BrixTestContext *ctx) { return TestScratch<Monitor>(ctx->pHeap); }

// The states, numbered as the test's table numbers them; 11 and 12 the
// conclusions sent once more.
enum : uint16_t {
    kMonMaskRead = 0,
    kMonSettled = 1,
    kMonSupervision = 2,
    kMonHook = 3,
    kMonRinging = 4,
    kMonPrepared = 5,
    kMonMeasured = 6,
    kMonConcluded = 7,
    kMonFrequency = 8,
    kMonErrorEnding = 9,
    kMonErrorConclude = 10,
    kMonErrorConcludeAgain = 11,
    kMonConcludedAgain = 12,
};

// Unlike the ringing self test, this one goes on after line not ready but not after testing.
constexpr uint32_t kMonitorAccepted =
    StatusSet({QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_LINE_NOT_READY, QX_TEST_STATUS_ABORTED});

constexpr TestFrame kMonitorFrame = [] {
    TestFrame f{};
    f.testId = QXTL_TID_RINGING_MONITOR_TEST;
    // Gives these states to the frame, which is why the handler has no cases for them and reaches
    // them through its default.
    f.states.ErrorEnding(kMonErrorEnding, kMonErrorConclude, kMonErrorConcludeAgain);
    f.restoresMaskBeforeConclude = true;
    // Its error conclude is answered with success, line not ready or
    // aborted, the first time and the second; while it awaits that answer,
    // any other event is an internal fault.
    f.errorConcludeRule = {kMonitorAccepted, kMonitorAccepted};
    f.otherEventAwaitingErrorConclude = QXTL_STATUS_ERROR_UNKNOWN;
    return f;
}();

}  // namespace

namespace brix {

RestoreSources RingingMonitorSavedValues(BrixTestContext *ctx) {
    RestoreSources src;
    src.lineState = FoundLineState(MonitorOf(ctx).savedLineState);
    return src;
}

}  // namespace brix

extern "C" {

// Reads the event mask before anything else; the relays follow once the timer event is enabled. It
// records the running test itself, since it does not go through StartAtTopLevel.
QxtlStatusType QxtlRingingMonitorTestInit(BrixTestContext *pCtx) {
    Monitor &s = MonitorOf(pCtx);
    std::memset(&s, 0, sizeof s);
    s.savedLineState = kNoLineState;
    pCtx->pHeap->thermalFaultDelivery = 1;
    pCtx->pHeap->runningTestId = QXTL_TID_RINGING_MONITOR_TEST;
    s.state = kMonMaskRead;
    return GetEventMaskWrapper(pCtx, 1);
}

// Has no loop, so an event runs at most one state and each step waits for its own answer or timer.
QxtlStatusType QxtlRingingMonitorTestHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Monitor &s = MonitorOf(pCtx);
    FrameRun frame(kMonitorFrame, pCtx, pArg, s.state, &s.failedStepStatus, &s.thermalFault);

    const bool concludeAwaited = s.state == kMonConcluded || s.state == kMonConcludedAgain;
    // The screening leaves an answer to the state both for the regular conclude and whenever the
    // frame is judging one.
    const Screening sc =
        ScreenEvent(pCtx->pHeap, pArg, kMonitorAccepted, concludeAwaited || frame.JudgesTheAnswer(),
                    &s.failedStepStatus, &s.thermalFault);
    switch (sc.what) {
        case Screened::kReturn:
            return sc.status;
        case Screened::kStepRefused:
            // The break reaches the default case, so the ending starts on this event, whereas
            // after a thermal fault it starts with the next one.
            s.state = kMonErrorEnding;
            break;
        case Screened::kThermalFault:
            s.state = kMonErrorEnding;
            return QXTL_STATUS_RUNNING;
        case Screened::kRunStates:
            break;
    }

    QxtlStatusType st = QXTL_STATUS_RUNNING;
    const uint8_t *data = AnswerData(pArg);
    QxtlRingingMonitorTestResultsType &r = s.image;
    switch (s.state) {
        case kMonMaskRead:
            if (!EventIs(pArg, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_OPTION))
                return QXTL_STATUS_ERROR_UNKNOWN;
            // Must precede the first QxTimerWrapper call, because the following state waits for a
            // timer event.
            if ((st = QxTimerEnableWrapper(pCtx, pArg)) != QXTL_STATUS_RUNNING) return st;
            if ((st = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL)) != QXTL_STATUS_RUNNING)
                return st;
            s.state = kMonSettled;
            return QxTimerWrapper(pCtx, 10);
        case kMonSettled:
            if (!IsTimer(pArg)) return QXTL_STATUS_RUNNING;
            s.state = kMonSupervision;
            return ReadLoopSupDshWrapper(pCtx);
        case kMonSupervision:
            if (data == nullptr) return QXTL_STATUS_RUNNING;
            s.state = kMonHook;
            // The wait is half the register word plus 5, so a word of 20 gives 15.
            return QxTimerWrapper(pCtx, static_cast<uint32_t>(ResultWordBE(pArg, 0) >> 1) + 5);
        case kMonHook: {
            if (!IsTimer(pArg)) return QXTL_STATUS_RUNNING;
            bool offHook = false;
            if ((st = QxGetLineStatusWrapper(pCtx, QX_INPUT_RAW_HOOK, &offHook)) !=
                QXTL_STATUS_RUNNING)
                return st;
            // Ends before the line state is touched or test mode is prepared, so only the event
            // mask has to go back. The voltage is given its not-measured marker, not a zero that
            // could pass for a reading.
            if (offHook) {
                r.testAbortedDue2OffHook = 1;
                r.vRing = QXTL_VOLTAGE_NOT_MEASURED;
                r.frequency = 0;
                (void)SetEventMaskWrapper(pCtx, nullptr);
                TestResults<QxtlRingingMonitorTestResultsType>(pCtx->pResults) = r;
                return QXTL_STATUS_DONE;
            }
            // Saved directly before ringing starts, so that the state put back is the one from
            // before it.
            if ((st = QxGetLineStateWrapper(pCtx, &s.savedLineState)) != QXTL_STATUS_RUNNING)
                return st;
            if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_RINGING)) != QXTL_STATUS_RUNNING)
                return st;
            s.state = kMonRinging;
            return QxTimerWrapper(pCtx, 100);
        }
        case kMonRinging:
            if (!IsTimer(pArg)) return QXTL_STATUS_RUNNING;
            s.state = kMonPrepared;
            return SendPrepare(pCtx);
        case kMonPrepared: {
            if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
            // Zeroed first, so members not assigned below go out as 0.
            QxTestMonitorIvArgsType a{};
            a.noFilter = 0;
            a.measSamples = 199;
            a.settleSamples = 100;
            a.type = QX_TEST_TYPE_AC;
            a.measurement = QX_TEST_MEAS_VAB;
            s.state = kMonMeasured;
            return SendMonitorIv(pCtx, a);
        }
        case kMonMeasured: {
            if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
            // Read as unsigned, so a code with the top bit set stays positive: 0x9000 counts as
            // 36864. A code of 1000 gives 1062.5 / 32768 of vScaleDiff.
            const uint16_t code =
                static_cast<uint16_t>(ResultI16(pArg, QX_TEST_MONITOR_IV_CODE_OFFSET));
            r.testAbortedDue2OffHook = 0;
            r.vRing =
                static_cast<float>(code) * 1.0625f * pCtx->pHeap->vScaleDiff * (1.0f / 32768.0f);
            s.state = kMonConcluded;
            return QxTestLineWrapper(pCtx, QX_TEST_ID_CONCLUDE, testConcludeParams);
        }
        case kMonConcluded:
        case kMonConcludedAgain:
            if (!frame.ConcludeAccepted(kMonConcludedAgain, AcceptedAsSteps(kMonitorAccepted),
                                        testConcludeParams, &st))
                return st;
            // The measurement is done: the line goes back to the state it
            // rang from.
            if ((st = PutFoundLineStateBack(pCtx, s.savedLineState)) != QXTL_STATUS_RUNNING)
                return st;
            // The frequency comes from a register, so it can be read after the line has stopped
            // ringing.
            s.state = kMonFrequency;
            return ReadRingFRQRWrapper(pCtx);
        case kMonFrequency: {
            if (data == nullptr) return QXTL_STATUS_RUNNING;
            // Assembles a 24-bit value with the high byte first, leaving out byte 0 of the answer.
            const uint32_t f = (static_cast<uint32_t>(data[1]) << 16) |
                               (static_cast<uint32_t>(data[2]) << 8) | data[3];
            if ((st = SetEventMaskWrapper(pCtx, nullptr)) != QXTL_STATUS_RUNNING) return st;
            // 2097152 is 2 to the power 21: bytes 04 00 00 give 262144 and a result of 125. The
            // product can exceed 32 bits, which the double holds exactly.
            r.frequency = ConvertFloatToUint16(
                static_cast<float>(static_cast<double>(f) * 1000.0 / 2097152.0));
            TestResults<QxtlRingingMonitorTestResultsType>(pCtx->pResults) = r;
            return QXTL_STATUS_DONE;
        }
        default:
            return frame.Run();
    }
}

}  // extern "C"
