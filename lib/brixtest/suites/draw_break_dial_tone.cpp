// Test 108, dial tone draw and break: on a line connected to an exchange
// port that gives dial tone, the device's dial-tone detector checks whether
// the tone is there while the line is on hook, then the test relays close
// the loop (draw) and the detector times the tone's coming and measures its
// level and strongest tones; then the tone must be broken by dialling: one
// dial pulse where the line decodes pulse digits, otherwise the DTMF digit
// 1. Up to 16 detection and 16 loss times of the tone are kept. Step
// completions and dial-tone events come to it as they come.
//
// INWARD names a second line that the caller opened; the test does not read
// it, prepares nothing, and after the dial-tone steps waits on a 10 timer
// until the caller aborts it.
#include <cstring>

#include "found_line_state.h"
#include "test_frame.h"

extern "C" {

const QxProfileDataType DTMF_DIG_1[29] = {
    0x00, 0x02, 0x01, 0x19, 0x00, 0x15, 0x01, 0x03, 0x09, 0x30, 0x16, 0x4D, 0xCA, 0x1C, 0x17,
    0x26, 0xB0, 0x1C, 0x17, 0x00, 0x00, 0x58, 0xD6, 0x00, 0x00, 0x58, 0xD6, 0x00, 0x03};
const QxProfileDataType DTMF_CAD_LONG[18] = {0x00, 0x03, 0x01, 0x0E, 0x02, 0x0C, 0x00, 0x04, 0x05,
                                             0x03, 0x40, 0x7D, 0x05, 0x00, 0x40, 0x7D, 0x05, 0x00};

}  // extern "C"

using namespace brix;

namespace {

using Results = QxtlDrawBreakDialToneResultsType;

// Everything the handler must remember from one event to the next lives here, on the test heap.
// Init clears it whole, so zero is the starting value of each flag and count.
struct QxtlDrawBreakDialToneScratchType {
    uint16_t state;
    uint8_t numDetectStored, numLossStored;
    uint16_t detectTimes[QXTL_DIALTONE_TIMES], lossTimes[QXTL_DIALTONE_TIMES];
    // The process word of the event mask with the timer's bit cleared, kept from kMaskRead.
    // FoundMaskWith puts it into the masks it builds, since the states that wait on a timer depend
    // on that bit staying clear.
    uint16_t processMaskWord;
    // laterStepsStarted tells the first dial-tone step's timeout from those of the later steps.
    // dialToneStepDone remembers a completion that came while the current state was waiting for
    // something else, such as a timer.
    uint8_t laterStepsStarted, dialToneStepDone, thermalFault;
    uint8_t reportsTimes;  // the normal ending's conclude reports the times
    uint32_t failedStepStatus;
    uint8_t dialToneArgs[QXTL_DIALTONE_ARGS_BYTES];
    float levelScale;
    // Stays 0 when the mode is not SELF, because kPrepare then skips the read of the option;
    // kBreakChoice so takes the DTMF branch.
    uint32_t pulseModeOption;
    // The results are built here across events and reach pResults only through WithResults.
    Results image;
    uint32_t foundLineState;  // for the restore machine
};
using Scratch = QxtlDrawBreakDialToneScratchType;

Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }

// The states, numbered as the test's table numbers them; 43 is the normal
// conclude sent once more, 44 and 45 the error ending's conclude awaited
// and sent once more.
enum : uint16_t {
    // The handler's switch has no case for kErrorEnding, kErrorReport, kDone or the conclude
    // states from 43 on; they reach its default and are run by the frame. A new state needs its
    // own case there, or it goes to the frame too.
    kMaskRead = 0,
    kLoopCond = 1,
    kLoopCondRead = 2,
    kRelays = 3,
    kOffHookAtStart = 4,
    kMaskBackAtStart = 5,
    kHookCheck = 6,
    kPrepare = 7,
    kPrepared = 8,
    kPulseModeRead = 9,
    kFirstArgs = 10,
    kFirstStep = 11,
    kOnHookTimer = 12,
    kOnHookListen = 13,
    kDraw = 14,
    kDrawListen = 15,
    kSecondStep = 16,
    kSecondTimer = 17,
    kTalk = 18,
    kBreakChoice = 19,
    kPulseBreak = 20,
    kPulseMake = 21,
    kDtmfBreak = 22,
    kDtmfMask = 23,
    kDtmfLoopOpen = 24,
    kDtmfTone = 25,
    kDtmfToneOff = 26,
    kDtmfMaskBack = 27,
    kBreakVerdict = 28,
    kAfterBreak = 29,
    kThirdStep = 30,
    kThirdTimer = 31,
    kThirdWait = 32,
    kStartPulseMask = 33,
    kSettle = 35,
    kRelaysBack = 36,
    kAwaitThirdStep = 37,
    kEnding = 38,
    kDone = 39,
    kFinished = 40,
    kErrorEnding = 41,
    kErrorReport = 42,
    kDoneAgain = 43,
    kErrorConclude = 44,
    kErrorConcludeAgain = 45,
};

// A timeout is an ordinary answer here: from the first step it means that no tone came, from the
// second that the tone was broken. A status outside this set leads to the error ending.
constexpr uint32_t kAccepted =
    StatusSet({QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_TIMEOUT, QX_TEST_STATUS_ABORTED});
// The smallest normal single-precision value: the delay not measured.
constexpr uint32_t kNotMeasuredBits = 0x00800000u;
// Detection timestamps are samples at 8 kHz from the first step's start;
// the loop closes 1600 samples (200 timer units) on.
constexpr double kSamplesPerSecond = 8000.0;
constexpr uint16_t kDrawSample = 1600;
constexpr uint16_t kStartPulse = 0x20;  // signalling bit: the start of a pulse

bool IsTimer(const TestEventArg *arg) {
    return EventIs(arg, QX_EVCAT_PROCESS, QX_LINE_EVID_GEN_TIMER);
}
// Checks both pointers because RecordDialToneEvent dereferences pEvent without a test of its own.
bool IsTestEvent(const TestEventArg *arg) {
    return arg != nullptr && arg->pEvent != nullptr && arg->pEvent->eventCategory == QX_EVCAT_TEST;
}

// Writes the low byte first whatever the host's byte order: 16000 is 0x3E80 and goes out as 0x80,
// 0x3E.
void PutLe16(uint8_t *at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

// A dial-tone step's record: its mode byte and its window (64000 for the
// first step, 16000 after), the least level as an RMS code.
void DialToneArgs(uint8_t (&a)[QXTL_DIALTONE_ARGS_BYTES], uint8_t mode, uint16_t window,
                  float minAmp) {
    // The array is passed by reference, so sizeof covers the whole record. Bytes not written
    // below, byte 1 for one, go out as zero.
    std::memset(a, 0, sizeof a);
    a[0] = mode;
    PutLe16(a + 2, window);
    PutLe16(a + 4, 200);
    PutLe16(a + 6, PowerdBm0ToQxRmsAmplitude(minAmp));
    PutLe16(a + 8, 1024);
    PutLe16(a + 10, 8000);
}

// The mask the test found, with its process word and the bits given set
// in the signalling word.
void FoundMaskWith(const BrixTestContext *ctx, const Scratch &s, uint16_t signallingSet,
                   uint16_t (&mask)[8]) {
    // Starts from the mask saved on the heap, not from the one kMaskRead set, so the other words
    // return to what the test found. The process word must then be replaced, or the timer events
    // would depend on the caller's mask.
    std::memcpy(mask, ctx->pHeap->savedEventMask, sizeof mask);
    mask[1] = static_cast<uint16_t>(mask[1] | signallingSet);
    mask[4] = s.processMaskWord;
}

// The first phase's test-category events: step completions, dial tone
// detected and lost with their timestamps. QXTL_STATUS_ERROR_UNKNOWN for
// another event; RUNNING where the phase goes on (in *next the state it
// chose, unchanged where none).
QxtlStatusType RecordDialToneEvent(BrixTestContext *ctx, const TestEventArg *arg, uint16_t *next) {
    Scratch &s = ScratchOf(ctx);
    Results &r = s.image;
    const QxEvent &ev = *arg->pEvent;
    // A completion without result data does not enter this branch; it matches neither detection
    // nor loss below and ends as an unknown error.
    if (ev.eventId == QX_LINE_EVID_TEST_CMP && arg->pResultData != nullptr) {
        const uint32_t status = CompletionStatus(arg);
        if (status == QX_TEST_STATUS_SUCCESS) r.dialToneDetected = 1;
        if (status == QX_TEST_STATUS_TIMEOUT) {
            r.dialToneDetected = 0;
            *next = kFinished;
            return QxTestLineWrapper(ctx, QX_TEST_ID_CONCLUDE, testConcludeParams);
        }
        // After an aborted step the flag is still 0 from kFirstArgs, so the measured words are
        // read only after a success. The level is at offset 8 as an RMS code; the tones follow as
        // pairs of frequency and peak level at 10 and 12, 14 and 16, 18 and 20.
        if (r.dialToneDetected == 1) {
            r.signal = QxRmsAmplitudeToPowerdBm0(static_cast<float>(ResultU16(arg, 8)));
            for (unsigned i = 0; i < 3; ++i) {
                r.tone[i].freq = static_cast<float>(ResultU16(arg, 10 + 4 * i));
                r.tone[i].level =
                    QxPeakAmplitudeToPowerdBm0(static_cast<float>(ResultU16(arg, 12 + 4 * i)));
            }
        }
        *next = kSecondStep;
        return QXTL_STATUS_RUNNING;
    }
    if (ev.eventId == QX_LINE_EVID_DTONE_DET) {
        // The timestamp is dropped once the array is full, while the count after it goes on. With
        // 20 detections 16 times are kept and numBreak is 20.
        if (s.numDetectStored < QXTL_DIALTONE_TIMES)
            s.detectTimes[s.numDetectStored++] = ev.eventData;
        ++r.numBreak;
        return QXTL_STATUS_RUNNING;
    }
    if (ev.eventId == QX_LINE_EVID_DTONE_LOSS) {
        if (s.numLossStored < QXTL_DIALTONE_TIMES) s.lossTimes[s.numLossStored++] = ev.eventData;
        return QXTL_STATUS_RUNNING;
    }
    // kDrawListen hands this status straight back to its caller, so an unexpected test event ends
    // the wait there.
    return QXTL_STATUS_ERROR_UNKNOWN;
}

// Turns a sample stamp into seconds from the closing of the loop: 2400 gives (2400 - 1600) / 8000
// = 0.1, and a stamp before the closing gives a negative time, 1200 being -0.05. Zero stands for
// no stamp and stays 0.
float Seconds(uint16_t t) {
    return t == 0 ? 0.0f
                  : static_cast<float>((static_cast<double>(t) - kDrawSample) / kSamplesPerSecond);
}

// The detection and loss times as the report gives them: a first blip of
// 200 samples where the loop closed (1400, 1600 or 1800) is left out.
void ReportTimes(Scratch &s) {
    // The counts are taken afresh from the scratch and the stored stamps are not changed, so a
    // second call gives the same report.
    Results &r = s.image;
    r.numDetect = s.numDetectStored;
    r.numLoss = s.numLossStored;
    unsigned first = 0;
    const uint16_t d0 = s.detectTimes[0];
    // Both first entries must fit: a detection at 1600 with its loss at 1800 is dropped as a pair,
    // while a detection at 1600 with a loss at 3000 is kept.
    if (r.numDetect > 0 && r.numLoss > 0 && (d0 == 1400 || d0 == 1600 || d0 == 1800) &&
        s.lossTimes[0] == d0 + 200) {
        --r.numDetect;
        --r.numLoss;
        // Reading then starts at the second entry. With 16 stored the count is now 15, so the last
        // index read is 1 + 14 = 15, still inside the array.
        first = 1;
    }
    for (unsigned i = 0; i < r.numDetect && i < QXTL_DIALTONE_TIMES; ++i)
        r.detectTime[i] = Seconds(s.detectTimes[first + i]);
    for (unsigned i = 0; i < r.numLoss && i < QXTL_DIALTONE_TIMES; ++i)
        r.lossTime[i] = Seconds(s.lossTimes[first + i]);
    // The delay is the first reported detection, and has a meaning only if the tone was absent on
    // hook. detectTime[0] is 0 when nothing was detected, and also for a stamp of exactly 1600;
    // both give the not-measured pattern, copied as bits so that it arrives exactly.
    if (r.dialToneAlreadyPresent == 1 || r.detectTime[0] == 0.0f)
        std::memcpy(&r.dialToneDelay, &kNotMeasuredBits, sizeof r.dialToneDelay);
    else
        r.dialToneDelay = r.detectTime[0];
}

// Passes the status through, so a caller can return it in one step, and serves the frame as its
// results function. Without reportsTimes the image goes out as it stands, with no times, as after
// a line found off hook.
QxtlStatusType WithResults(BrixTestContext *ctx, QxtlStatusType status) {
    Scratch &s = ScratchOf(ctx);
    if (s.reportsTimes) ReportTimes(s);
    TestResults<Results>(ctx->pResults) = s.image;
    return status;
}

// What the error ending puts back once it has concluded: the relays, and
// on a split termination the line's feed.
QxtlStatusType RelaysBack(BrixTestContext *ctx, bool *) {
    const QxtlStatusType st = QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL);
    if (st != QXTL_STATUS_RUNNING) return st;
    // The feed is tried only once the relays are back, and its status is dropped, so a refusal
    // here does not change how the test ends. kRelaysBack uses the same bits to decide whether to
    // wait for the third step.
    if ((TerminationConfig(ctx->termType) & 0x69u) != 0)
        (void)QxSetLineStateWrapper(ctx, QX_LINE_TALK);
    return QXTL_STATUS_RUNNING;
}

// The frame takes over in two ways: kEnding calls its Finish, and a state without a case in the
// handler calls its Run. The state numbers given here must therefore be those of the enumeration
// above.
constexpr TestFrame kFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_DRAW_BREAK_DIALTONE, WithResults, kDone);
    // The normal conclude's answer is taken as the steps'.
    f.states.doneAgain = kDoneAgain;
    f.concludeRule = AcceptedAsSteps(kAccepted);
    f.states.ErrorEnding(kErrorEnding, kErrorConclude, kErrorConcludeAgain);
    f.errorConclude = ErrorConclude::kWhenPrepared;
    f.putsBackAfterError = RelaysBack;
    f.restoresMaskAfterConclude = true;
    // Its error is the failed step's status: 0 after a thermal fault alone.
    f.afterThermalFault = AfterThermalFault::kReportsNoStatus;
    return f;
}();

}  // namespace

namespace brix {

// The line state the test found: it dials its break in the talk state.
RestoreSources DrawBreakDialToneSavedValues(BrixTestContext *ctx) {
    // The value is read from the scratch on the heap, so the scratch must still be intact when the
    // restore asks for it.
    return FoundLineStateOnly(ScratchOf(ctx).foundLineState);
}

}  // namespace brix

extern "C" {

QxtlStatusType QxtlDrawBreakDialToneInit(BrixTestContext *pCtx) {
    const auto *in = static_cast<const QxtlDrawBreakDialToneInputType *>(pCtx->pInputs);
    // Written as a negated comparison so that a NaN is refused as well as a level above 3.17. It
    // comes before the heap is touched.
    if (!(static_cast<double>(in->minAmp) <= 3.17)) return QXTL_STATUS_ERROR_INVALID_ARG;
    Scratch &s = ScratchOf(pCtx);
    // Must come before ReadFoundLineState, whose result is stored in this same record and would
    // otherwise be wiped.
    std::memset(&s, 0, sizeof s);
    s.state = kMaskRead;
    pCtx->pHeap->thermalFaultDelivery = 1;
    pCtx->pHeap->runningTestId = QXTL_TID_DRAW_BREAK_DIALTONE;
    const QxtlStatusType st = ReadFoundLineState(pCtx, QXTL_STATUS_RUNNING, &s.foundLineState);
    // The mask is asked for last, because its answer is the event that kMaskRead, the handler's
    // first state, waits for.
    return st != QXTL_STATUS_RUNNING ? st : GetEventMaskWrapper(pCtx, 1);
}

// Called once for each event. The checks before the loop handle thermal faults and step
// completions in whatever state the test is; the switch then gives the event to the current state.
QxtlStatusType QxtlDrawBreakDialToneHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Scratch &s = ScratchOf(pCtx);
    Results &r = s.image;
    const auto *in = static_cast<const QxtlDrawBreakDialToneInputType *>(pCtx->pInputs);
    const bool self = in->mode == QXTL_DIALTONE_SELF;
    FrameRun frame(kFrame, pCtx, pArg, s.state, &s.failedStepStatus, &s.thermalFault);

    // A thermal fault; a step's completion with a status the test does not
    // take; a dial-tone step's completion, which the first phase waits for.
    switch (ThermalFaultOf(pArg)) {
        case ThermalFault::kRaised:
            // Delivery is switched off at the first fault, which is then remembered in the scratch
            // for the frame's ending.
            pCtx->pHeap->thermalFaultDelivery = 0;
            s.thermalFault = 1;
            s.state = kErrorEnding;
            // With the device not prepared, the handler returns and the error ending starts with
            // the next event. A prepared device goes on into the loop now, where the frame runs
            // it.
            if ((pCtx->pHeap->restoreFlags & RESTORE_TEST_PREPARED) == 0)
                return QXTL_STATUS_RUNNING;
            break;
        case ThermalFault::kCleared:
            return QXTL_STATUS_RUNNING;
        case ThermalFault::kNone:
            break;
    }
    // Answers that the frame judges itself, those to its concludes, are left alone here; otherwise
    // a refused conclude would start the error ending from this place.
    if (IsStepCompletion(pArg) && !frame.JudgesTheAnswer()) {
        const uint32_t status = CompletionStatus(pArg);
        if (!StatusIn(status, kAccepted)) {
            s.failedStepStatus = status;
            s.state = kErrorEnding;
        } else if (CompletedStep(pArg) == QX_TEST_ID_DIALTONE) {
            // Noted in any state, since the third step may complete while the switch is still
            // waiting for a timer and ignores the event. kRelaysBack and kAwaitThirdStep look at
            // the flag later.
            s.dialToneStepDone = 1;
            // The first step ran out without a tone: whatever state was waiting is overridden and
            // the test goes straight to the second step. Once laterStepsStarted is set, a timeout
            // no longer does this.
            if (s.laterStepsStarted == 0 && status == QX_TEST_STATUS_TIMEOUT) {
                r.dialToneDetected = 0;
                s.state = kSecondStep;
            }
        }
    }

    QxtlStatusType st = QXTL_STATUS_RUNNING;
    uint16_t mask[8];
    // A continue runs the next state at once with the same event; a return waits for another.
    // States that send a request therefore set the following state before they return, so that the
    // answer finds it.
    for (;;) {
        switch (s.state) {
            case kMaskRead: {
                if (!EventIs(pArg, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_OPTION) ||
                    AnswerData(pArg) == nullptr)
                    return QXTL_STATUS_RUNNING;
                std::memcpy(mask, pArg->pResultData, sizeof mask);
                // Clears the bits of the events the test has to deal with, word by word: hook and
                // digit events in word 1, step completions and dial tone in word 3, the timer in
                // word 4. The other bits keep their found values.
                mask[1] = static_cast<uint16_t>(mask[1] &
                                                ~(QX_LINE_EVID_HOOK_OFF | QX_LINE_EVID_HOOK_ON |
                                                  QX_LINE_EVID_DTMF_DIG | QX_LINE_EVID_PULSE_DIG));
                mask[3] = static_cast<uint16_t>(
                    mask[3] &
                    ~(QX_LINE_EVID_TEST_CMP | QX_LINE_EVID_DTONE_DET | QX_LINE_EVID_DTONE_LOSS));
                mask[4] = static_cast<uint16_t>(mask[4] & ~QX_LINE_EVID_GEN_TIMER);
                if ((st = SetEventMaskWrapper(pCtx, mask)) != QXTL_STATUS_RUNNING) return st;
                s.processMaskWord = mask[4];
                s.state = kLoopCond;
                continue;
            }
            case kLoopCond:
                s.state = kLoopCondRead;
                return QxGetLoopCondWrapper(pCtx);
            case kLoopCondRead:
                // Only the arrival of the answer matters; its values are not read.
                if (!EventIs(pArg, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_LOOP))
                    return QXTL_STATUS_RUNNING;
                s.state = kRelays;
                continue;
            case kRelays:
                if ((st = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL)) != QXTL_STATUS_RUNNING)
                    return st;
                s.state = kHookCheck;
                continue;
            case kHookCheck: {
                bool offHook = false;
                // The hook is looked at only in SELF mode; otherwise offHook stays false and the
                // test goes on to kPrepare.
                if (self && (st = QxGetLineStatusWrapper(pCtx, QX_INPUT_HOOK, &offHook)) !=
                                QXTL_STATUS_RUNNING)
                    return st;
                s.state = offHook ? kOffHookAtStart : kPrepare;
                continue;
            }
            // A line already in use is left alone: the test is not yet prepared, so it needs no
            // conclude and ends DONE with lineAlreadyOffHook set.
            case kOffHookAtStart:
                s.dialToneStepDone = 1;
                r.lineAlreadyOffHook = 1;
                s.state = kMaskBackAtStart;
                continue;
            case kMaskBackAtStart:
                if ((st = SetEventMaskWrapper(pCtx, nullptr)) != QXTL_STATUS_RUNNING) return st;
                s.state = kFinished;
                continue;
            case kPrepare:
                if (!self) {
                    s.state = kFirstArgs;
                    continue;
                }
                s.state = kPrepared;
                return SendPrepare(pCtx);
            case kPrepared:
                // The device must have finished its prepare before the pulse option is asked for;
                // other events leave the state as it is.
                if (!IsStepCompletion(pArg) || CompletedStep(pArg) != QX_TEST_ID_PREPARE)
                    return QXTL_STATUS_RUNNING;
                s.state = kPulseModeRead;
                return QxGetOptionWrapper(pCtx, QX_OPTION_ID_PULSE_MODE);
            case kPulseModeRead:
                if (!EventIs(pArg, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_OPTION) ||
                    AnswerData(pArg) == nullptr)
                    return QXTL_STATUS_RUNNING;
                std::memcpy(&s.pulseModeOption, pArg->pResultData, sizeof s.pulseModeOption);
                s.state = kFirstArgs;
                continue;
            case kFirstArgs: {
                s.numDetectStored = s.numLossStored = 0;
                s.levelScale = 1.0f;
                const uint8_t offHook = r.lineAlreadyOffHook;
                r = Results{};
                r.lineAlreadyOffHook = offHook;
                // Set here too, so that the delay reads as not measured when the test ends without
                // ReportTimes.
                std::memcpy(&r.dialToneDelay, &kNotMeasuredBits, sizeof r.dialToneDelay);
                // Only this first record carries the caller's mode and the long window.
                // kSecondStep reuses it with another window, and kThirdStep builds a new one with
                // mode 0.
                DialToneArgs(s.dialToneArgs, in->mode, 64000, in->minAmp);
                s.state = kFirstStep;
                continue;
            }
            case kFirstStep:
                if ((st = QxTestLineWrapper(pCtx, QX_TEST_ID_DIALTONE, s.dialToneArgs)) !=
                    QXTL_STATUS_RUNNING)
                    return st;
                s.state = kOnHookTimer;
                continue;
            case kOnHookTimer:
                s.state = kOnHookListen;
                // This wait sets the zero point of the reported times: 200 units after the step's
                // start is sample 1600, kDrawSample. Changing one without the other would shift
                // the times Seconds gives.
                return QxTimerWrapper(pCtx, 200);
            case kOnHookListen:
                // A tone heard before the loop closes is stored with its stamp and marked as
                // already present, and the state goes on waiting for the timer. A loss in this
                // state is not recorded.
                if (EventIs(pArg, QX_EVCAT_TEST, QX_LINE_EVID_DTONE_DET)) {
                    uint16_t next = s.state;
                    if ((st = RecordDialToneEvent(pCtx, pArg, &next)) != QXTL_STATUS_RUNNING)
                        return st;
                    r.dialToneAlreadyPresent = 1;
                    r.dialToneDetected = 0;
                    return QXTL_STATUS_RUNNING;
                }
                if (!IsTimer(pArg)) return QXTL_STATUS_RUNNING;
                s.state = kDraw;
                continue;
            case kDraw:
                if ((st = SetHookWrapper(pCtx, true)) != QXTL_STATUS_RUNNING) return st;
                s.state = kDrawListen;
                return QXTL_STATUS_RUNNING;
            case kDrawListen: {
                if (!IsTestEvent(pArg)) return QXTL_STATUS_RUNNING;
                uint16_t next = s.state;
                st = RecordDialToneEvent(pCtx, pArg, &next);
                s.state = next;
                // Only a finished first step goes on within the same event. Detections and losses
                // return here and leave the state at kDrawListen, so the list grows until the step
                // completes.
                if (st != QXTL_STATUS_RUNNING || next != kSecondStep) return st;
                continue;
            }
            case kSecondStep:
                // Changes only the window, bytes 2 and 3, of the record the first step used.
                PutLe16(s.dialToneArgs + 2, 16000);
                // Set before the step is started, so that its timeout is read as a broken tone and
                // not as the first step's missing one.
                s.laterStepsStarted = 1;
                if ((st = QxTestLineWrapper(pCtx, QX_TEST_ID_DIALTONE, s.dialToneArgs)) !=
                    QXTL_STATUS_RUNNING)
                    return st;
                s.state = kSecondTimer;
                continue;
            case kSecondTimer:
                s.state = self ? kTalk : kBreakChoice;
                return QxTimerWrapper(pCtx, 200);
            case kTalk:
                if (!IsTimer(pArg)) return QXTL_STATUS_RUNNING;
                if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_TALK)) != QXTL_STATUS_RUNNING)
                    return st;
                // The timer event that ended this wait is passed on, and kBreakChoice accepts it
                // at once. Outside SELF mode kBreakChoice waits for that timer itself.
                s.state = kBreakChoice;
                continue;
            case kBreakChoice:
                if (!IsTimer(pArg)) return QXTL_STATUS_RUNNING;
                s.state = s.pulseModeOption != 0 ? kPulseBreak : kDtmfBreak;
                continue;
            case kPulseBreak:
                // One dial pulse: the loop opened for 60.
                if ((st = SetHookWrapper(pCtx, false)) != QXTL_STATUS_RUNNING) return st;
                s.state = kPulseMake;
                return QxTimerWrapper(pCtx, 60);
            case kPulseMake:
                if (!IsTimer(pArg)) return QXTL_STATUS_RUNNING;
                if ((st = SetHookWrapper(pCtx, true)) != QXTL_STATUS_RUNNING) return st;
                // Goes on with the timer event still in hand, which kBreakVerdict needs to name
                // the completion it expects.
                s.state = kBreakVerdict;
                continue;
            case kDtmfBreak:
                s.state = kDtmfMask;
                continue;
            case kDtmfMask:
                // The state is not changed, so each further event starts the timer again and the
                // test stays here.
                if (!self) return QxTimerWrapper(pCtx, 10);
                FoundMaskWith(pCtx, s, 0, mask);
                if ((st = QxMaskHookEnableDtmfWrapper(pCtx, mask)) != QXTL_STATUS_RUNNING)
                    return st;
                s.state = kDtmfLoopOpen;
                return QxTimerWrapper(pCtx, 10);
            case kDtmfLoopOpen:
                if ((st = SetHookWrapper(pCtx, false)) != QXTL_STATUS_RUNNING) return st;
                s.state = kDtmfTone;
                return QxTimerWrapper(pCtx, 10);
            case kDtmfTone:
                if (!IsTimer(pArg)) return QXTL_STATUS_RUNNING;
                if ((st = QxSetLineToneWrapper(pCtx, DTMF_DIG_1, nullptr)) != QXTL_STATUS_RUNNING)
                    return st;
                s.state = kDtmfToneOff;
                return QxTimerWrapper(pCtx, 200);
            case kDtmfToneOff:
                if (!IsTimer(pArg)) return QXTL_STATUS_RUNNING;
                // The tone is stopped before the loop closes again; the 50 and 10 waits after it
                // come before the verdict.
                if ((st = QxSetLineToneWrapper(pCtx, nullptr, nullptr)) != QXTL_STATUS_RUNNING)
                    return st;
                if ((st = SetHookWrapper(pCtx, true)) != QXTL_STATUS_RUNNING) return st;
                s.state = kDtmfMaskBack;
                return QxTimerWrapper(pCtx, 50);
            case kDtmfMaskBack:
                if (!IsTimer(pArg)) return QXTL_STATUS_RUNNING;
                FoundMaskWith(pCtx, s, 0, mask);
                if ((st = SetEventMaskOverrideWrapper(pCtx, mask)) != QXTL_STATUS_RUNNING)
                    return st;
                s.state = kBreakVerdict;
                return QxTimerWrapper(pCtx, 10);
            case kBreakVerdict:
                // The last timer of either branch arrives here and sets the second step's
                // completion as the expected event. A completion is judged only in this state,
                // which the pulse branch enters after waits of 200 + 60 = 260 units and the DTMF
                // branch after 200 + 10 + 10 + 200 + 50 = 470.
                if (IsTimer(pArg)) {
                    SetExpected(pCtx->pHeap, 0, QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP,
                                QX_TEST_ID_DIALTONE);
                    return QXTL_STATUS_RUNNING;
                }
                if (!IsStepCompletion(pArg) || CompletedStep(pArg) != QX_TEST_ID_DIALTONE)
                    return QXTL_STATUS_RUNNING;
                // The timeout means the detector no longer found the tone. The flag is set after
                // the DTMF digit as well as after the pulse; any other accepted status leaves it
                // 0.
                if (CompletionStatus(pArg) == QX_TEST_STATUS_TIMEOUT)
                    r.pulseDigitStoppedDialTone = 1;
                s.state = kAfterBreak;
                continue;
            case kAfterBreak:
                s.state = kThirdStep;
                continue;
            case kThirdStep:
                DialToneArgs(s.dialToneArgs, 0, 16000, in->minAmp);
                if ((st = QxTestLineWrapper(pCtx, QX_TEST_ID_DIALTONE, s.dialToneArgs)) !=
                    QXTL_STATUS_RUNNING)
                    return st;
                // Cleared because the earlier steps have already set it; left at 1, kRelaysBack
                // would take the third step as complete.
                s.dialToneStepDone = 0;
                s.laterStepsStarted = 1;
                s.state = kThirdTimer;
                continue;
            case kThirdTimer:
                s.state = kThirdWait;
                return QxTimerWrapper(pCtx, 50);
            case kThirdWait:
                if (!IsTimer(pArg)) return QXTL_STATUS_RUNNING;
                s.state = kStartPulseMask;
                continue;
            case kStartPulseMask:
                s.state = kSettle;
                // Only the DTMF branch changes the mask and waits 10 more; a pulse line runs on to
                // kSettle with the same event.
                if (s.pulseModeOption != 0) continue;
                FoundMaskWith(pCtx, s, kStartPulse, mask);
                if ((st = SetEventMaskWrapper(pCtx, mask)) != QXTL_STATUS_RUNNING) return st;
                return QxTimerWrapper(pCtx, 10);
            case kSettle:
                s.state = kRelaysBack;
                continue;
            case kRelaysBack:
                if ((st = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL)) != QXTL_STATUS_RUNNING)
                    return st;
                // The third step is waited for only in SELF mode, on a termination without these
                // bits, and when its completion has not yet come. In the other cases the ending
                // starts at once.
                s.state = self && (TerminationConfig(pCtx->termType) & 0x69u) == 0 &&
                                  s.dialToneStepDone == 0
                              ? kAwaitThirdStep
                              : kEnding;
                if (s.state == kAwaitThirdStep) return QXTL_STATUS_RUNNING;
                continue;
            case kAwaitThirdStep:
                // The check before the switch sets the flag on the completion event itself, so
                // that event passes this test straight away.
                if (s.dialToneStepDone != 1) return QXTL_STATUS_RUNNING;
                s.state = kEnding;
                continue;
            case kEnding:
                // With nothing prepared there is nothing to conclude: the mask is dealt with here
                // and the image goes out without the times.
                if ((pCtx->pHeap->restoreFlags & RESTORE_TEST_PREPARED) == 0) {
                    if ((st = SetEventMaskWrapper(pCtx, nullptr)) != QXTL_STATUS_RUNNING) return st;
                    s.state = kFinished;
                    continue;
                }
                // Must be set before Finish, since WithResults reads it when the frame hands over
                // the results.
                s.reportsTimes = 1;
                return frame.Finish();
            case kFinished:
                return WithResults(pCtx, QXTL_STATUS_DONE);
            default:
                return frame.Run();
        }
    }
}

}  // extern "C"
