// Device-API wrappers: one device call on the test's line each, with the
// failing status stored for the caller, the setting recorded for the
// restore machine and the answering event named for the dispatch.
#include <cstring>

#include "engine_internal.h"

using namespace brix;

namespace {

// The event category constants serve directly as indexes into the mask array, so a category's
// value has to stay below kMaskWords.
constexpr unsigned kFaultWord = QX_EVCAT_FAULT;
constexpr unsigned kSignalingWord = QX_EVCAT_SIGNALING;
constexpr unsigned kResponseWord = QX_EVCAT_RESPONSE;
constexpr unsigned kTestWord = QX_EVCAT_TEST;
constexpr unsigned kProcessWord = QX_EVCAT_PROCESS;
constexpr std::size_t kMaskWords = 8;  // seven category words and a pad
// Comparisons of masks cover these words only, so a difference in the pad word does not count as a
// change.
constexpr std::size_t kCategoryWords = 7;

void SetFlag(BrixTestContext *ctx, uint32_t flag, bool on) {
    if (on)
        ctx->pHeap->restoreFlags |= flag;
    else
        ctx->pHeap->restoreFlags &= ~flag;
}

// Fills in the category and event of slot 0 only. Slot 1 keeps what an earlier request left there,
// unlike in QxTestLineWrapper, which writes both slots.
void ExpectFirst(BrixTestContext *ctx, uint32_t category, uint16_t eventId) {
    ctx->pHeap->expectedEvents[0].category = category;
    ctx->pHeap->expectedEvents[0].eventId = eventId;
}

bool CoreFlag(const BrixTestContext *ctx, uint16_t flag) {
    return (ctx->pHeap->coreFlags & flag) != 0;
}

// Serves the calls whose success needs no further bookkeeping: success becomes RUNNING, and any
// other status becomes whatever DeviceFailure returns.
QxtlStatusType Checked(BrixTestContext *ctx, QxStatusType status) {
    return status == QX_STATUS_SUCCESS ? QxtlStatusType{QXTL_STATUS_RUNNING}
                                       : DeviceFailure(ctx, status);
}

// The mask of an event-mask read's answer, or false when it carries none.
bool MaskOfAnswer(const TestEventArg *arg, uint16_t (&mask)[kMaskWords]) {
    if (arg == nullptr || arg->pResultData == nullptr) return false;
    // Copies 16 bytes, so result data that is present must be at least that long. The callers then
    // change their own copy and leave the event's data as it came.
    std::memcpy(mask, arg->pResultData, sizeof mask);
    return true;
}

// A set bit holds an event back and a clear bit lets it through. For example, clearing 0x0002 in a
// word of 0x00C3 leaves 0x00C1. The cast is there because ~ and & work on int.
void Unmask(uint16_t (&mask)[kMaskWords], unsigned word, uint16_t bits) {
    mask[word] = static_cast<uint16_t>(mask[word] & ~bits);
}

}  // namespace

extern "C" {

const uint8_t testConcludeParams[4] = {0, 0, 0, 0};
// The first byte tells the two records apart: QxTestLineWrapper reads it, and a 1 makes it expect
// two completions of the conclude step.
const uint8_t testConcludeAbortParams[4] = {1, 0, 0, 0};

QxtlStatusType QxSetRelayStateWrapper(BrixTestContext *pCtx, uint32_t relayState) {
    const QxStatusType status = QxSetRelayState(pCtx->pLineCtx, relayState);
    if (status != QX_STATUS_SUCCESS) return DeviceFailure(pCtx, status);
    // Reached only once the device took the state, so a refused call leaves the flag as it was.
    // Going back to normal clears it, since nothing is then left to undo.
    SetFlag(pCtx, RESTORE_RELAY_STATE, relayState != QX_RELAY_NORMAL);
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxSetCalRelayStateWrapper(BrixTestContext *pCtx, uint32_t calRelayState) {
    // Values 0 to 7 reach the device; 8 and above end here without a device call and without a
    // stored device status.
    if (calRelayState > 7) return QXTL_STATUS_ERROR_UNKNOWN;
    return Checked(pCtx, QxSetCalRelayState(pCtx->pLineCtx->pDevCtx, calRelayState));
}

QxtlStatusType QxSetBatteriesWrapper(BrixTestContext *pCtx, uint32_t mode, const void *pBatteries) {
    const QxStatusType status = QxSetBatteries(pCtx->pLineCtx, mode, pBatteries);
    if (status != QX_STATUS_SUCCESS) return DeviceFailure(pCtx, status);
    // Switching the batteries to the disabled mode is itself the undoing, so it clears the flag;
    // any other mode sets it.
    SetFlag(pCtx, RESTORE_BATTERIES, mode != QX_BATT_MODE_DIS);
    return QXTL_STATUS_RUNNING;
}

// Records no restore flag. A line state is put back only by the conclude step in
// QxTestLineWrapper, and only when the line was disconnected at the prepare step.
QxtlStatusType QxSetLineStateWrapper(BrixTestContext *pCtx, uint32_t lineState) {
    return Checked(pCtx, QxSetLineState(pCtx->pLineCtx, lineState));
}

QxtlStatusType QxGetLineStateWrapper(BrixTestContext *pCtx, uint32_t *pLineState) {
    return Checked(pCtx, QxGetLineState(pCtx->pLineCtx, pLineState));
}

// Runs one device test step. The line state is read before a prepare and put back before a
// conclude, the expected events are written before the device call, and the flags that depend on
// the step being accepted are written after it.
QxtlStatusType QxTestLineWrapper(BrixTestContext *pCtx, uint32_t step, const void *pArgs) {
    BrixTestHeap *heap = pCtx->pHeap;
    QxtlStatusType s = QXTL_STATUS_RUNNING;

    if (step == QX_TEST_ID_PREPARE) {
        uint32_t lineState = 0;
        s = QxGetLineStateWrapper(pCtx, &lineState);
        if (s != QXTL_STATUS_RUNNING) return s;
        // Both outcomes are written, because the flag may still be set from an earlier prepare.
        // Without the clearing branch, a later conclude would disconnect a line that was
        // connected.
        if (lineState == QX_LINE_DISCONNECT)
            heap->coreFlags |= CORE_LINE_WAS_DISCONNECTED;
        else
            heap->coreFlags &= static_cast<uint16_t>(~CORE_LINE_WAS_DISCONNECTED);
    } else if (step == QX_TEST_ID_CONCLUDE) {
        // The flag is not cleared here, so a repeated conclude disconnects the line again until
        // the next prepare reads the state anew. A refusal returns before the conclude step is
        // sent.
        if (CoreFlag(pCtx, CORE_LINE_WAS_DISCONNECTED)) {
            s = QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT);
            if (s != QXTL_STATUS_RUNNING) return s;
        }
        heap->thermalFaultDelivery = 0;
    }

    // The null test must come before the read of the first byte, since a step may come without
    // arguments.
    const bool abortConclude = step == QX_TEST_ID_CONCLUDE && pArgs != nullptr &&
                               static_cast<const uint8_t *>(pArgs)[0] == 1;
    if (abortConclude) {
        // Both slots name the completion of the conclude step, so that two such completions are
        // expected.
        SetExpected(heap, 0, QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, QX_TEST_ID_CONCLUDE);
        SetExpected(heap, 1, QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, QX_TEST_ID_CONCLUDE);
    } else {
        SetExpected(heap, 0, QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, step);
        // An ordinary step has one answer. Slot 1 is emptied so that an expectation from an
        // earlier abort does not linger.
        SetExpected(heap, 1, 0, 0, NO_DEVICE_TEST_ID);
    }

    const QxStatusType status = QxTestLine(pCtx->pLineCtx, step, pArgs, pCtx->handle);
    if (status != QX_STATUS_SUCCESS) return DeviceFailure(pCtx, status);

    if (step == QX_TEST_ID_PREPARE) {
        // Until its completion arrives, an abort must wait for it and then
        // conclude the device's test mode.
        heap->coreFlags |= CORE_PREPARE_PENDING;
    } else if (step == QX_TEST_ID_SET_SENSE_GAIN_BRIX) {
        uint32_t gain = 0;
        // Copied rather than read through a cast pointer, because the arguments come as plain
        // bytes with no promise of alignment. Without arguments the gain stays 0.
        if (pArgs != nullptr) std::memcpy(&gain, pArgs, sizeof gain);
        // The two flags exclude each other: a 28 dB gain sets the first and clears the second, a
        // 10 dB loss does the reverse, and any other gain clears both.
        SetFlag(pCtx, RESTORE_SENSE_GAIN_16, gain == QXBRIX_SENSE_GAIN_28dB_GAIN);
        SetFlag(pCtx, RESTORE_SENSE_GAIN_32, gain == QXBRIX_SENSE_GAIN_10dB_LOSS);
    }
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxGetLoopCondWrapper(BrixTestContext *pCtx) {
    const QxStatusType status = QxGetLoopCond(pCtx->pLineCtx, pCtx->handle);
    if (status != QX_STATUS_SUCCESS) return DeviceFailure(pCtx, status);
    // The call's own status says only that the request was accepted; the reading itself comes with
    // this event.
    ExpectFirst(pCtx, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_LOOP);
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxChangeAcProfileWrapper(BrixTestContext *pCtx, const QxProfileDataType *pProfile) {
    // A missing profile counts as success without a device call, so callers can pass an optional
    // profile straight through.
    if (pProfile == nullptr) return QXTL_STATUS_RUNNING;
    return Checked(pCtx, QxConfigLine(pCtx->pLineCtx, pProfile, nullptr, nullptr));
}

QxtlStatusType QxGetLineStatusWrapper(BrixTestContext *pCtx, uint32_t input, bool *pStatus) {
    return Checked(pCtx, QxGetLineStatus(pCtx->pLineCtx, input, pStatus));
}

QxtlStatusType QxStartMeterWrapper(BrixTestContext *pCtx) {
    // Starting the meter records neither a restore flag nor an expected event.
    return Checked(pCtx, QxStartMeter32Q(pCtx->pLineCtx, 0, 200, 100, 1, 1));
}

// Sets no restore flag. A caller that changes an option to be given back, such as
// SetEventMaskWrapper, has to set the flag itself.
QxtlStatusType QxSetOptionWrapper(BrixTestContext *pCtx, uint32_t optionId, const void *pValue) {
    return Checked(pCtx, QxSetOption(pCtx->pLineCtx, nullptr, optionId, pValue));
}

QxtlStatusType QxGetOptionWrapper(BrixTestContext *pCtx, uint32_t optionId) {
    const QxStatusType status = QxGetOption(pCtx->pLineCtx, nullptr, optionId, pCtx->handle);
    if (status != QX_STATUS_SUCCESS) return DeviceFailure(pCtx, status);
    ExpectFirst(pCtx, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_OPTION);
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxSetLineToneWrapper(BrixTestContext *pCtx, const QxProfileDataType *pTone,
                                    const QxProfileDataType *pCadence) {
    // A tone is recorded before the answer is known: a refused tone may
    // still sound. Only a tone-off the device took clears it; after a
    // refused one the tone still sounds, and the restore turns it off.
    const bool tone = pTone != nullptr || pCadence != nullptr;
    if (tone) SetFlag(pCtx, RESTORE_LINE_TONE, true);
    const QxtlStatusType st = Checked(pCtx, QxSetLineTone(pCtx->pLineCtx, pTone, pCadence, nullptr));
    // A cadence without a tone also counts as a tone, so the flag is cleared only when both
    // pointers are null and the device accepted the call.
    if (!tone && st == QXTL_STATUS_RUNNING) SetFlag(pCtx, RESTORE_LINE_TONE, false);
    return st;
}

bool QxReadCalFlagWrapper(BrixTestContext *pCtx) { return QxReadCalFlag(pCtx->pLineCtx); }

// Hands back the device's own status type. A failure does not pass through DeviceFailure, so the
// caller has to convert or handle it.
QxStatusType QxSetCalFlagWrapper(BrixTestContext *pCtx, bool calibrated) {
    return QxSetCalFlag(pCtx->pLineCtx, calibrated);
}

QxtlStatusType QxGetLineInfoWrapper(BrixTestContext *pCtx, QxLineInfo *pInfo) {
    // The device call gets pInfo alone; the context serves only for storing a failure.
    return Checked(pCtx, QxGetLineInfo(pInfo));
}

QxtlStatusType QxTimerWrapper(BrixTestContext *pCtx, uint32_t duration) {
    const QxStatusType status =
        QxGenTimerCtrl(pCtx->pLineCtx, QX_GEN_TIMER_START, duration, pCtx->handle);
    if (status != QX_STATUS_SUCCESS) return DeviceFailure(pCtx, status);
    SetFlag(pCtx, RESTORE_GEN_TIMER, true);
    pCtx->pHeap->timerDuration = duration;
    // Each start counts restarts from zero again, with the duration kept beside the count.
    pCtx->pHeap->timerRestarts = 0;
    ExpectFirst(pCtx, QX_EVCAT_PROCESS, QX_LINE_EVID_GEN_TIMER);
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxTimerCancelWrapper(BrixTestContext *pCtx) {
    const QxStatusType status =
        QxGenTimerCtrl(pCtx->pLineCtx, QX_GEN_TIMER_CANCEL, 0, pCtx->handle);
    if (status != QX_STATUS_SUCCESS) return DeviceFailure(pCtx, status);
    // A cancel is answered by the same event as an expiry, so category and event ID alone do not
    // tell them apart. RESTORE_GEN_TIMER stays set after a cancel.
    ExpectFirst(pCtx, QX_EVCAT_PROCESS, QX_LINE_EVID_GEN_TIMER);
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType ReadTestBufWrapper(BrixTestContext *pCtx, uint32_t count, int16_t *pBuffer) {
    // The count is narrowed to 16 bits, so it must not exceed 65535; 65536 would become 0.
    return Checked(pCtx, QxReadTestBuf(pCtx->pLineCtx, static_cast<uint16_t>(count), pBuffer));
}

bool SetTestBusStateWrapper(BrixTestContext *pCtx, QxLineContext *pOtherLine, uint32_t state) {
    const bool switched = QxtlSysSetTestBusState(pOtherLine, state);
    // The switch acts on the other line, but the flag is kept in the context of the test that
    // asked for it. A failed switch leaves the flag unchanged.
    if (switched) SetFlag(pCtx, RESTORE_TEST_BUS, state != 0);
    return switched;
}

// Only records the state; the relay itself is not driven here.
void SetTestBusRelayWrapper(BrixTestContext *pCtx, uint32_t state) {
    SetFlag(pCtx, RESTORE_TEST_BUS_RELAY, state != 0);
}

QxtlStatusType ReleaseTestResources(BrixTestContext *pCtx) {
    // The flag makes this safe to repeat: success clears it, so a second call does nothing, while
    // a refusal leaves it set and a later call tries again.
    if ((pCtx->pHeap->restoreFlags & RESTORE_RELAY_STATE) == 0) return QXTL_STATUS_RUNNING;
    return QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL);
}

QxtlStatusType SetRelaysBasedOnConfig(BrixTestContext *pCtx, uint8_t *pFlag) {
    const uint32_t config = TerminationConfig(pCtx->termType);
    // With any other configuration neither the relays nor *pFlag are touched.
    if (config != 4 && config != 8) return QXTL_STATUS_ERROR_UNKNOWN;
    *pFlag = 0;
    return QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL);
}

QxtlStatusType SetHookWrapper(BrixTestContext *pCtx, bool offHook) {
    const uint32_t config = TerminationConfig(pCtx->termType);
    // These configurations use the split and disconnect relays, the others the bridged and normal
    // ones. Configuration 8 thus goes off hook with SPLIT_TEST and on hook with DISCONNECT, while
    // configuration 4 uses BRIDGED_TEST and NORMAL. On hook by DISCONNECT still leaves the relay
    // state to be restored.
    const bool split = config == 1 || config == 8 || config == 32;
    const uint32_t relays = split ? (offHook ? QX_RELAY_SPLIT_TEST : QX_RELAY_DISCONNECT)
                                  : (offHook ? QX_RELAY_BRIDGED_TEST : QX_RELAY_NORMAL);
    return QxSetRelayStateWrapper(pCtx, relays);
}

QxtlStatusType GetEventMaskWrapper(BrixTestContext *pCtx, uint8_t save) {
    const QxtlStatusType s = QxGetOptionWrapper(pCtx, QX_OPTION_ID_EVENT_MASK);
    // Saving is asked for only while no mask is saved yet; a later read could otherwise replace
    // the mask found at first with one the test had set.
    if (s == QXTL_STATUS_RUNNING && save == 1 && !CoreFlag(pCtx, CORE_EVENT_MASK_SAVED))
        pCtx->pHeap->coreFlags |= CORE_SAVE_EVENT_MASK;
    return s;
}

// With a null pointer this puts the saved mask back; otherwise it writes the given mask, which
// must be eight words long.
QxtlStatusType SetEventMaskWrapper(BrixTestContext *pCtx, const uint16_t *pMask) {
    BrixTestHeap *heap = pCtx->pHeap;
    uint16_t copy[kMaskWords];
    if (pMask == nullptr) {
        if (!CoreFlag(pCtx, CORE_EVENT_MASK_SAVED)) return QXTL_STATUS_RUNNING;
        std::memcpy(copy, heap->savedEventMask, sizeof copy);
        // A mask the device refused to take back stays recorded, so that
        // the restore machine writes it once more.
        const QxtlStatusType s = QxSetOptionWrapper(pCtx, QX_OPTION_ID_EVENT_MASK, copy);
        if (s == QXTL_STATUS_RUNNING) SetFlag(pCtx, RESTORE_EVENT_MASK, false);
        return s;
    }
    // A change is refused while no mask is saved, because there would be nothing to give back
    // afterwards.
    if (!CoreFlag(pCtx, CORE_EVENT_MASK_SAVED)) return QXTL_STATUS_ERROR_UNKNOWN;
    // The comparison is with the saved mask, not with what the device holds at the moment.
    if (std::memcmp(pMask, heap->savedEventMask, kCategoryWords * sizeof(uint16_t)) == 0)
        return QXTL_STATUS_RUNNING;
    // Recorded before the device call, so the restore machine also writes the saved mask back
    // after a refused change.
    SetFlag(pCtx, RESTORE_EVENT_MASK, true);
    std::memcpy(copy, pMask, sizeof copy);
    return QxSetOptionWrapper(pCtx, QX_OPTION_ID_EVENT_MASK, copy);
}

// Differs from SetEventMaskWrapper in needing no saved mask and in writing even a mask equal to
// it. The pointer must not be null.
QxtlStatusType SetEventMaskOverrideWrapper(BrixTestContext *pCtx, const uint16_t *pMask) {
    uint16_t copy[kMaskWords];
    std::memcpy(copy, pMask, sizeof copy);
    SetFlag(pCtx, RESTORE_EVENT_MASK, true);
    return QxSetOptionWrapper(pCtx, QX_OPTION_ID_EVENT_MASK, copy);
}

QxtlStatusType QxEventEnableWrapper(BrixTestContext *pCtx, const TestEventArg *pArg) {
    uint16_t read[kMaskWords];
    if (!MaskOfAnswer(pArg, read)) return QXTL_STATUS_ERROR_UNKNOWN;
    uint16_t mask[kMaskWords];
    EnabledEventMask(read, mask);
    // Nothing to change only when every category word already lets the
    // events through.
    if (std::memcmp(mask, read, kCategoryWords * sizeof(uint16_t)) == 0) return QXTL_STATUS_RUNNING;
    return SetEventMaskWrapper(pCtx, mask);
}

QxtlStatusType QxMaskHookEnableDtmfWrapper(BrixTestContext *pCtx, const uint16_t *pMask) {
    uint16_t mask[kMaskWords];
    std::memcpy(mask, pMask, sizeof mask);
    // Setting these bits holds the hook, flash and pulse events back, while the next statement
    // lets DTMF digits through.
    mask[kSignalingWord] = static_cast<uint16_t>(mask[kSignalingWord] | QX_LINE_EVID_HOOK_OFF |
                                                 QX_LINE_EVID_HOOK_ON | QX_LINE_EVID_FLASH |
                                                 QX_LINE_EVID_STARTPULSE | QX_LINE_EVID_PULSE_DIG);
    Unmask(mask, kSignalingWord, QX_LINE_EVID_DTMF_DIG);
    return SetEventMaskWrapper(pCtx, mask);
}

QxtlStatusType QxMeterEnableWrapper(BrixTestContext *pCtx, const TestEventArg *pArg) {
    uint16_t mask[kMaskWords];
    if (!MaskOfAnswer(pArg, mask)) return QXTL_STATUS_ERROR_UNKNOWN;
    Unmask(mask, kProcessWord, QX_LINE_EVID_MTR_CMP | QX_LINE_EVID_GEN_TIMER);
    return SetEventMaskWrapper(pCtx, mask);
}

QxtlStatusType QxTimerEnableWrapper(BrixTestContext *pCtx, const TestEventArg *pArg) {
    uint16_t mask[kMaskWords];
    if (!MaskOfAnswer(pArg, mask)) return QXTL_STATUS_ERROR_UNKNOWN;
    // When the timer event already gets through, the mask is left alone and no write is sent.
    if ((mask[kProcessWord] & QX_LINE_EVID_GEN_TIMER) == 0) return QXTL_STATUS_RUNNING;
    Unmask(mask, kProcessWord, QX_LINE_EVID_GEN_TIMER);
    return SetEventMaskWrapper(pCtx, mask);
}

QxtlStatusType QxTsRolloverEnableWrapper(BrixTestContext *pCtx, const TestEventArg *pArg) {
    uint16_t mask[kMaskWords];
    if (!MaskOfAnswer(pArg, mask)) return QXTL_STATUS_ERROR_UNKNOWN;
    Unmask(mask, kSignalingWord, QX_DEV_EVID_TS_ROLLOVER);
    return SetEventMaskWrapper(pCtx, mask);
}

}  // extern "C"

namespace brix {

// Starts from the mask found and only clears bits, so an event that was already let through stays
// so. The result equals the input exactly when all the events below were open, which
// QxEventEnableWrapper relies on to skip the write.
void EnabledEventMask(const uint16_t (&found)[8], uint16_t (&m)[8]) {
    std::memcpy(m, found, sizeof m);
    Unmask(m, kFaultWord, QX_LINE_EVID_THERM_FLT);
    Unmask(m, kSignalingWord,
           QX_LINE_EVID_HOOK_OFF | QX_LINE_EVID_HOOK_ON | QX_LINE_EVID_DTMF_DIG |
               QX_LINE_EVID_PULSE_DIG);
    Unmask(m, kResponseWord, QX_LINE_EVID_LLCMD_TX_CMP | QX_LINE_EVID_LLCMD_RX_CMP);
    Unmask(m, kTestWord, QX_LINE_EVID_TEST_CMP | QX_LINE_EVID_DTONE_DET | QX_LINE_EVID_DTONE_LOSS);
    Unmask(m, kProcessWord, QX_LINE_EVID_GEN_TIMER);
}

void MeterProfileOf(const uint16_t words[3], QxProfileDataType out[kMeterProfileBytes]) {
    out[0] = 0;
    out[1] = QX_LNFG_PROFILE_METER;
    out[2] = 0;
    // The length byte counts the body after the four header bytes. The loop fills out[4] to
    // out[9], so the buffer needs at least ten bytes.
    out[3] = kMeterProfileBytes - 4;
    for (std::size_t i = 0; i < 3; ++i) {
        // Each word goes out high byte first: 0x0014 becomes 0x00, 0x14.
        out[4 + 2 * i] = static_cast<QxProfileDataType>(words[i] >> 8);
        out[5 + 2 * i] = static_cast<QxProfileDataType>(words[i] & 0xFFu);
    }
}

QxtlStatusType LoadMeterProfile(BrixTestContext *ctx, const QxProfileDataType *profile,
                                MeterProfile which) {
    const QxStatusType status = QxInitMeter(ctx->pLineCtx, profile);
    if (status != QX_STATUS_SUCCESS) return DeviceFailure(ctx, status);
    // Only the tests' own profile leaves something to undo; loading any other clears the flag. A
    // refused load changes nothing.
    SetFlag(ctx, RESTORE_METER_PROFILE, which == MeterProfile::kTests);
    return QXTL_STATUS_RUNNING;
}

}  // namespace brix
