// The calibration test (204): the line circuit's measurement paths measured
// against the board's references (-29.55 V, reference resistors from tip or
// ring to ground, a tip-ring short and a tip-ring resistor, selected through
// the calibration relay states), and a new calibration record built from
// the readings. While it measures it holds the batteries and changes the DC
// feed, the device's first four calibration coefficient words and its
// internal test register; it puts each back before it ends, and records
// each for the restore machine while it is changed.
#include <cstring>

#include "calibration_scratch.h"
#include "test_frame.h"

using namespace brix;

namespace {

using Scratch = QxtlCalibrationScratchType;

Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }
// The record under construction is the heap's defaultCalCoeffs. The handler fills it reading by
// reading, and Done copies it over the caller's record at the normal end.
BrixCalCoeffs &NewRecord(BrixTestContext *ctx) { return ctx->pHeap->defaultCalCoeffs; }

// The handler moves through several of these by adding 1 to the state, so a read-back must stay
// directly before its verify, a verify before its monitor, and a direct monitor before the swapped
// write. Example: 35 write, 36 read back, 37 verify, 38 monitor, 39 swapped write. States above
// kErrorEnd are treated as past the reach of a thermal fault.
enum : uint16_t {
    kEventMask = 0,
    kEnableEvents = 1,
    kBatteriesOff = 2,
    kSenseGain = 3,
    kTipOffset = 4,
    kRingOffset = 5,
    kTipReference = 6,
    kTipGain = 7,
    kRingGain = 8,
    kDcFeed = 9,
    kLoopPlus = 10,
    kLoopPlusCheck = 11,
    kLoopMinus = 12,
    kBypass = 13,
    kLoopCond = 14,
    kHoldBatteries = 15,
    kHBatAdj = 16,
    kDcParams = 17,
    kReference = 18,
    kCurrentNormal = 19,
    kCurrentHigh = 20,
    kCurrentHighDone = 21,
    kTipNull = 22,
    kTipNullDone = 23,
    kRingNull = 24,
    kRingNullDone = 25,
    kTipAtNull = 26,
    kRingAtNull = 27,
    kLeadCurrents = 28,
    kRingAtMinus5 = 29,
    kTipRingVoltages = 30,
    kWriteCoeffs = 31,
    kReadBackCoeffs = 32,
    kVerifyCoeffs = 33,
    kReadIntrTest = 34,
    kDirectWrite = 35,
    kReadBackDirect = 36,
    kVerifyDirect = 37,
    kMonitorDirect = 38,
    kSwappedWrite = 39,
    kReadBackSwapped = 40,
    kVerifySwapped = 41,
    kMonitorSwapped = 42,
    kImtGain = 43,
    kDirectWriteAgain = 44,
    kReadBackDirectAgain = 45,
    kVerifyDirectAgain = 46,
    kMonitorDirectAgain = 47,
    kSwappedWriteAgain = 48,
    kReadBackSwappedAgain = 49,
    kVerifySwappedAgain = 50,
    kMonitorSwappedAgain = 51,
    kImtGainAgain = 53,
    kResistanceGain = 54,
    kResistance = 55,
    kCapacitance = 56,
    kCapacitances = 57,
    kGainBack = 60,
    kRelease = 61,
    kConclude = 62,
    kErrorConclude = 63,
    kErrorConcluded = 64,
    kErrorRestore = 65,
    kErrorEnd = 66,
    kDone = 67,
};

// The device test statuses of a step's completion, as the calibration takes
// them: normal, failed (acted on by the states that check it), not
// converged (the current-null states), or the end of the test.
enum class Completion { kNormal, kFailed, kNotConverged, kEnds };

// A status that is not listed here ends the test, so a new device status has to be added to one of
// the groups to be tolerated. The range test relies on the IAHL to IB out-of-range statuses being
// numbered consecutively.
Completion CompletionOf(uint32_t status) {
    if (status == QX_TEST_STATUS_SUCCESS || status == QX_TEST_STATUS_TESTING ||
        status == QX_TEST_STATUS_ABORTED)
        return Completion::kNormal;
    if (status == QX_TEST_STATUS_NO_CONVERGENCE) return Completion::kNotConverged;
    if (status == QX_TEST_STATUS_VOUT_OOR || status == QX_TEST_STATUS_VAB_OOR ||
        status == QX_TEST_STATUS_ILG_OOR ||
        (status >= QX_TEST_STATUS_IAHL_OOR && status <= QX_TEST_STATUS_IB_OOR))
        return Completion::kFailed;
    return Completion::kEnds;
}

// The constant records of the open-circuit voltage steps.
constexpr QxTestOpenVdcArgsType kCalOpenVdcTipArgs = {1, 0, 40, 160, 0, QX_TEST_TIP};
constexpr QxTestOpenVdcArgsType kCalOpenVdcRingArgs = {1, 0, 40, 80, 0, QX_TEST_RING};

// The DC loop step's test current: +-0.05 A of 0.07 A full scale, as
// ConvertFloatToInt16 rounds 23405.71484375.
constexpr int16_t kLoopCurrentCode = 23406;

QxtlStatusType OpenVdc(BrixTestContext *ctx, bool tip) {
    return SendOpenVoltage(ctx, QX_TEST_ID_OPEN_VDC,
                           tip ? kCalOpenVdcTipArgs : kCalOpenVdcRingArgs);
}

// The two polarities differ in sign alone, 23406 and -23406, so the plus and minus readings belong
// to currents of equal size.
QxtlStatusType DcLoop(BrixTestContext *ctx, bool plus) {
    return SendDcRloop(
        ctx, {1, 0, static_cast<int16_t>(plus ? kLoopCurrentCode : -kLoopCurrentCode), {40, 100}});
}

QxtlStatusType Current(BrixTestContext *ctx, int16_t drive, uint16_t settle) {
    return SendIdc(ctx, {1, 0, drive, {40, settle}});
}

// The search begins at the drive code start and aims at the current code target. A repeat can
// therefore pass the code reached so far as its new start.
QxtlStatusType NullCurrent(BrixTestContext *ctx, int16_t start, int16_t target, bool tip) {
    return SendNullIgnd(ctx, {start, target, tip ? 1u : 0u, 80, 0});
}

QxtlStatusType Monitor(BrixTestContext *ctx, uint16_t settle) {
    return SendMonitorIv(ctx, {1, 0, 40, settle, 0, QX_TEST_TYPE_DC, QX_TEST_MEAS_IMT});
}

void Relay(BrixTestContext *ctx, uint32_t state) { SetTestBusRelayWrapper(ctx, state); }

CalLeadCodes CurrentCodes(const TestEventArg *arg) {
    return {ResultI16(arg, QX_TEST_IDC_IA_OFFSET), ResultI16(arg, QX_TEST_IDC_IB_OFFSET)};
}

// The open voltage, DC loop, null and monitor steps are all read at this one offset. The meaning
// of the code depends on the step that has just completed.
int16_t StepCode(const TestEventArg *arg) { return ResultI16(arg, 8); }

// Sets no restore flag, because it serves both to change the words and to put them back. The
// caller sets RESTORE_CAL_COEFFS before a change and clears it after the words are back.
QxtlStatusType WriteCoefficientWords(BrixTestContext *ctx, const uint16_t words[4]) {
    return WriteCalCoeffsWrapper(ctx, PackHalves(words, 0), PackHalves(words, 1));
}

QxtlStatusType WriteIntrTestWords(BrixTestContext *ctx, const uint16_t words[4]) {
    // The flag goes up before the write is sent, so the register counts as changed even when the
    // command's outcome is an error. savedIntrTest must already hold the words as found.
    ctx->pHeap->restoreFlags |= RESTORE_INTR_TEST;
    return WriteIntrTestWrapper(ctx, PackHalves(words, 0), PackHalves(words, 1));
}

// The internal test register's test words: the line's centre and the drive
// on the two leads (direct), or the other way round (swapped), the DC feed
// word, and the fourth word as found with its low fields set for the test.
void IntrTestWords(const Scratch &s, bool swapped, uint16_t fourth, uint16_t out[4]) {
    // Example: a midCode of -1000 and a driveCode of 300 give plus = -700 and minus = -1300. The
    // direct write puts -700 in word 0 and -1300 in word 1, the swapped write the reverse.
    const uint16_t plus = static_cast<uint16_t>(ConvertFloatToInt16(s.midCode + s.driveCode));
    const uint16_t minus = static_cast<uint16_t>(ConvertFloatToInt16(s.midCode - s.driveCode));
    out[0] = swapped ? minus : plus;
    out[1] = swapped ? plus : minus;
    out[2] = 0x006E;
    out[3] = fourth;
}

// The fourth word of the direct write: the two-bit field at bit 0 set to 1,
// bit 2 cleared, the two-bit field at bit 4 cleared.
uint16_t CalibrationBitField(uint16_t value, unsigned position, uint16_t bits, unsigned width) {
    // Example: width 2 at position 4 gives the mask 0x0030. Bits outside the mask keep their
    // value, and bits too wide for the field are cut off by the second mask.
    const uint16_t mask = static_cast<uint16_t>(((1u << width) - 1u) << position);
    return static_cast<uint16_t>((value & ~mask) | ((bits << position) & mask));
}
uint16_t TestFourthWord(uint16_t word) {
    // Traced for 0xFFFF: the field at bit 0 set to 1 gives 0xFFFD, bit 2 cleared gives 0xFFF9, and
    // the field at bit 4 cleared gives 0xFFC9. Bit 3 and the bits from 6 up stay as read.
    return CalibrationBitField(CalibrationBitField(CalibrationBitField(word, 0, 1, 2), 2, 0, 1), 4,
                               0, 2);
}

// The first four words of a register read's answer against those last
// written; a difference sets the flag.
void Verify(Scratch &s, const TestEventArg *arg, uint16_t flag) {
    // A mismatch does not stop the measuring. The flags add up over all the checks and decide in
    // kConclude whether the record is marked calibrated. writtenWords must still hold the last
    // write when the answer arrives.
    for (unsigned i = 0; i < 4; ++i)
        if (ResultWordBE(arg, i) != s.writtenWords[i]) s.verifyFlags |= flag;
}

// The new record in the caller's record in force, and the results.
QxtlStatusType Done(BrixTestContext *ctx) {
    // The record in force may already be the heap's own. The copy is skipped then, since memcpy
    // must not be given overlapping memory.
    BrixCalCoeffs *record = ctx->pCalCoeffs;
    if (record != &ctx->pHeap->defaultCalCoeffs)
        std::memcpy(record, &ctx->pHeap->defaultCalCoeffs, sizeof *record);
    // The results refer to the record in force itself, so a later change to that record shows
    // through them.
    TestResults<QxtlCalibrationResultsType>(ctx->pResults).pCalCoeffs = record;
    return QXTL_STATUS_DONE;
}

}  // namespace

namespace brix {

// What test 204 saved for the restore machine: the coefficient words, the
// internal test register and the DC feed as it found them.
RestoreSources CalibrationSavedValues(BrixTestContext *ctx) {
    // The saved words mean something only after the states that read them from the device:
    // kDcFeed, kWriteCoeffs and kDirectWrite. Before that they are the zeros Init left, and the
    // flags in restoreFlags tell whether the coefficient and test register words apply.
    Scratch &s = ScratchOf(ctx);
    RestoreSources src;
    src.calCoeffs = s.savedCalCoeffs;
    src.intrTest = s.savedIntrTest;
    src.dcFeed = s.savedDcFeed;
    return src;
}

}  // namespace brix

extern "C" {

QxtlStatusType QxtlCalibrateFullInit(BrixTestContext *pCtx) {
    // The termination is checked before the relays are touched, so a refused start leaves them as
    // they were.
    if (TerminationConfig(pCtx->termType) != 4) return QXTL_STATUS_ERROR_INVALID_ARG;
    Relay(pCtx, QX_CAL_RELAY_OPEN);
    const QxtlStatusType st = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL);
    // Cleared at the start, so that a run that ends early does not leave the heap's record marked
    // as calibrated. kConclude is where the mark can be set again.
    NewRecord(pCtx).calibrated = 0;
    return st;
}

QxtlStatusType QxtlCalibrateEmiInit(BrixTestContext *pCtx, BrixCalCoeffs *pRecord, uint8_t mode,
                                    uint8_t, float, uint16_t) {
    if (pRecord == nullptr) return QXTL_STATUS_ERROR_INVALID_ARG;
    // Init passes the heap's own record when it has built the defaults, and copying it onto itself
    // has to be avoided.
    if (pRecord != &NewRecord(pCtx)) std::memcpy(&NewRecord(pCtx), pRecord, sizeof *pRecord);
    if (mode == QXTL_CAL_MODE_FULL) return QXTL_STATUS_ERROR_INVALID_ARG;
    pRecord->onlyEmiCapsCalibrated = 0;
    // The EMI calibration needs a termination this system does not admit.
    const uint32_t config = TerminationConfig(pCtx->termType);
    if (config == 4 || config == 16) return QXTL_STATUS_TEST_NOT_SUPPORTED;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxtlCalibrationInit(BrixTestContext *pCtx) {
    Scratch &s = ScratchOf(pCtx);
    // Zeroing also sets the starting state, since kEventMask is 0, and clears the saved words of
    // an earlier run. It has to come before the mode is stored.
    std::memset(&s, 0, sizeof s);
    s.mode = static_cast<const QxtlCalibrationInputType *>(pCtx->pInputs)->mode;
    if (pCtx->pCalCoeffs == nullptr) return QXTL_STATUS_ERROR_INVALID_ARG;
    const BrixCalCoeffs &lent = *pCtx->pCalCoeffs;
    // A record is taken as it stands only with version 1 or 2 and the calibrated mark. Version 3,
    // or version 2 with calibrated at 0, leads to the defaults being filled in.
    const bool builtDefault =
        lent.calFactorsVersion == 0 || lent.calFactorsVersion > 2 || lent.calibrated == 0;
    if (builtDefault) FillDefaultCalCoeff(pCtx);
    QxtlStatusType st;
    if (s.mode != QXTL_CAL_MODE_EMI) {
        st = QxtlCalibrateFullInit(pCtx);
        s.capFreq = 55;
        s.state = kEventMask;
    } else {
        st = QxtlCalibrateEmiInit(pCtx, builtDefault ? &NewRecord(pCtx) : pCtx->pCalCoeffs, 1, 0,
                                  QXTL_VOLTAGE_NOT_MEASURED, 55);
    }
    // Any status other than running ends the start here, before the heap's flags are changed and
    // the test is entered at the top level.
    if (st != QXTL_STATUS_RUNNING) return st;
    BrixTestHeap *heap = pCtx->pHeap;
    heap->thermalFaultDelivery = 1;
    s.battsSet = s.verifyFlags = 0;
    s.failedStepStatus = 0;
    s.thermalFault = 0;
    // savedCalCoeffs has just been zeroed. A flag left over from before would offer those zeros as
    // the words to put back, until kWriteCoeffs has read the device's own.
    heap->restoreFlags &= ~static_cast<uint32_t>(RESTORE_CAL_COEFFS);
    return StartAtTopLevel(pCtx, QXTL_STATUS_RUNNING, QXTL_TID_CALIBRATE);
}

// Each state takes the result of the command sent by the state before it, stores it, and sends the
// next command. Returning a running status waits for the next event, while continue runs the next
// state on the same event. A state that returns running without changing s.state has ignored the
// event and goes on waiting. Any other status leaves the test.
QxtlStatusType QxtlCalibrationHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Scratch &s = ScratchOf(pCtx);
    BrixTestHeap *heap = pCtx->pHeap;
    BrixCalCoeffs &c = NewRecord(pCtx);

    QxtlStatusType st = QXTL_STATUS_RUNNING;
    // Stays normal for events that are not step completions, so failed() is false for register
    // answers.
    Completion completion = Completion::kNormal;
    if (IsStepCompletion(pArg)) {
        if (CompletionStopsHere(heap, pArg, &st)) return st;
        const uint32_t status = CompletionStatus(pArg);
        completion = CompletionOf(status);
        // These statuses leave at once through TestStepError and do not pass through the error
        // states below.
        if (completion == Completion::kEnds) return TestStepError(pCtx, status, 0);
    } else if (const ThermalFault thermal = ThermalFaultOf(pArg); thermal != ThermalFault::kNone) {
        if (thermal == ThermalFault::kCleared) return QXTL_STATUS_RUNNING;
        s.thermalFault = 1;
        s.failedStepStatus = QX_TEST_STATUS_ABORTED;
        // kDone is the one state above kErrorEnd. The concluding command has been sent by then, so
        // the fault is noted and the ending goes on. In the other states the loop enters
        // kErrorConclude on this same event.
        if (s.state > kErrorEnd) return QXTL_STATUS_RUNNING;
        s.state = kErrorConclude;
    }
    // A state that checks its step: a failed step ends the measuring.
    const auto failed = [&] {
        // Besides testing, this keeps the step's status and switches the state, so a caller has to
        // continue at once when it returns true. The status is kept here because later events
        // replace pArg before kErrorEnd reports it.
        if (completion != Completion::kFailed) return false;
        s.failedStepStatus = CompletionStatus(pArg);
        s.state = kErrorConclude;
        return true;
    };
    // A DC loop step that failed or whose voltage saturated.
    const auto loopFailed = [&] {
        // Unlike failed(), this leaves the state alone, because the first plus step is allowed a
        // repeat. A saturated voltage counts as a failure even when the step itself completed
        // normally.
        return completion == Completion::kFailed ||
               ResultU8(pArg, QX_TEST_DC_RLOOP_SAT_OFFSET) == 1;
    };

    for (;;) {
        switch (s.state) {
            case kEventMask:
                // The state is advanced before the command is sent, here and throughout, so that
                // the answer meets the state that expects it.
                s.state = kEnableEvents;
                return GetEventMaskWrapper(pCtx, 1);
            case kEnableEvents:
                // Other events are ignored until the answer to the mask read arrives, because
                // QxEventEnableWrapper works from that answer.
                if (!EventIs(pArg, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_OPTION))
                    return QXTL_STATUS_RUNNING;
                if ((st = QxEventEnableWrapper(pCtx, pArg)) != QXTL_STATUS_RUNNING) return st;
                s.state = kBatteriesOff;
                continue;
            case kBatteriesOff:
                s.state = kSenseGain;
                return SendSetBatteries(pCtx, QX_BATT_MODE_DIS, QX_BS_HIGH);
            case kSenseGain:
                // The reference resistor is connected before the gain command, so the relay is
                // already in place when kTipOffset starts its voltage step.
                Relay(pCtx, QX_CAL_RELAY_R_CM_REF_TIP_GND);
                s.state = kTipOffset;
                return SendSenseGain(pCtx, QXBRIX_SENSE_GAIN_0dB_GAIN);

            // ---- the lead voltage paths ----
            case kTipOffset:
                s.state = kRingOffset;
                return OpenVdc(pCtx, true);
            case kRingOffset:
                // A state is named for the step it starts and first reads the one before, so the
                // tip's code arrives here. With the tip taken to ground through the reference
                // resistor and no reference voltage applied, the reading is the path's offset.
                c.vASenseOffset = StepCode(pArg);
                if (failed()) continue;
                Relay(pCtx, QX_CAL_RELAY_R_CM_REF_RING_GND);
                s.state = kTipReference;
                return OpenVdc(pCtx, false);
            case kTipReference:
                c.vBSenseOffset = StepCode(pArg);
                if (failed()) continue;
                // From here the -29.55 V reference replaces the resistor to ground. The same
                // voltage step that gave the offsets now gives the gains, first for the tip, then
                // for the ring.
                Relay(pCtx, QX_CAL_RELAY_V_CAL_REF_TIP_GND);
                s.state = kTipGain;
                return OpenVdc(pCtx, true);
            case kTipGain:
                if (failed()) continue;
                // A gain that cannot be computed ends the test with a math error instead of
                // letting the later steps work from it.
                if (!CalibrationLeadGain(pCtx, true, StepCode(pArg))) return QXTL_STATUS_ERROR_MATH;
                Relay(pCtx, QX_CAL_RELAY_V_CAL_REF_RING_GND);
                s.state = kRingGain;
                return OpenVdc(pCtx, false);
            case kRingGain:
                if (failed()) continue;
                if (!CalibrationLeadGain(pCtx, false, StepCode(pArg)))
                    return QXTL_STATUS_ERROR_MATH;
                Relay(pCtx, QX_CAL_RELAY_SHORT_TIP_RING);
                s.state = kDcFeed;
                return ReadDCFeedWrapper(pCtx);

            // ---- the bypass resistance, through the tip-ring short ----
            case kDcFeed:
                // An event without answer data is not the register's answer, so the state waits.
                // The other states that read a register use the same test.
                if (AnswerData(pArg) == nullptr) return QXTL_STATUS_RUNNING;
                s.state = kLoopPlus;
                return SaveAndChangeDcFeed(pCtx, pArg, s.savedDcFeed, {7u, 4u, true, 0x006Eu});
            case kLoopPlus:
                s.state = kLoopPlusCheck;
                return DcLoop(pCtx, true);
            case kLoopPlusCheck:
                s.loopCode = StepCode(pArg);
                // The state is set to kLoopMinus for both outcomes. A good reading continues there
                // on this same event. After a bad one the plus step runs again and its completion
                // arrives there, where a second failure ends the measuring.
                s.state = kLoopMinus;
                if (loopFailed()) {
                    // Once more before it counts.
                    Relay(pCtx, QX_CAL_RELAY_SHORT_TIP_RING);
                    return DcLoop(pCtx, true);
                }
                continue;
            case kLoopMinus:
                if (loopFailed()) {
                    s.failedStepStatus = CompletionStatus(pArg);
                    s.state = kErrorConclude;
                    continue;
                }
                // Without a repeat this reads the same code a second time. With one it replaces
                // the rejected code by the repeated step's.
                s.loopCode = StepCode(pArg);
                s.state = kBypass;
                return DcLoop(pCtx, false);
            case kBypass:
                if (loopFailed()) {
                    s.failedStepStatus = CompletionStatus(pArg);
                    s.state = kErrorConclude;
                    continue;
                }
                // The minus code is passed as the argument, while the plus code waits in
                // s.loopCode, so this must run after both polarities have been measured.
                if (!CalibrationBypass(pCtx, StepCode(pArg))) return QXTL_STATUS_ERROR_MATH;
                // The DC feed was changed for the loop steps alone and goes back before the drive
                // steps begin. The state advances only when the command has been accepted.
                if ((st = PutBackDcFeed(pCtx, s.savedDcFeed)) != QXTL_STATUS_RUNNING) return st;
                s.state = kLoopCond;
                return QXTL_STATUS_RUNNING;

            // ---- the batteries held for the drive steps ----
            case kLoopCond:
                Relay(pCtx, QX_CAL_RELAY_OPEN);
                s.state = kHoldBatteries;
                return QxGetLoopCondWrapper(pCtx);
            case kHoldBatteries:
                if (AnswerData(pArg) == nullptr) return QXTL_STATUS_RUNNING;
                {
                    // The low and high battery codes share the third word, the
                    // positive one is the low half of the fourth.
                    QxLoopCondResults lc;
                    std::memcpy(&lc, pArg->pResultData, sizeof lc);
                    // Example: a word[2] of 0x12345678 gives 0x5678 as the first code and 0x1234
                    // as the second. The casts make the halves signed.
                    s.battWords[0] = static_cast<int16_t>(lc.word[2] & 0xFFFFu);
                    s.battWords[1] = static_cast<int16_t>(lc.word[2] >> 16);
                    s.battWords[2] = static_cast<int16_t>(lc.word[3] & 0xFFFFu);
                }
                // Tells kErrorRestore that the batteries have to be released. battWords must stay
                // unchanged until then, because both endings pass the same codes when they release
                // them.
                s.battsSet = 1;
                if ((st = QxSetBatteriesWrapper(pCtx, QX_BATT_MODE_EN, s.battWords)) !=
                    QXTL_STATUS_RUNNING)
                    return st;
                s.state = kHBatAdj;
                return ReadHBatAdjWrapper(pCtx);
            case kHBatAdj:
                if (AnswerData(pArg) == nullptr) return QXTL_STATUS_RUNNING;
                s.hBatAdj = static_cast<int16_t>(ResultWordBE(pArg, 0));
                s.state = kDcParams;
                return ReadDCParamsWrapper(pCtx);
            case kDcParams:
                if (AnswerData(pArg) == nullptr) return QXTL_STATUS_RUNNING;
                s.dcParamCode = DcParamCode(pArg);
                s.state = kReference;
                continue;
            case kReference:
                // Runs once the battery codes, hBatAdj and dcParamCode have all been read. refCode
                // is used as a drive directly afterwards, so a failure has to stop the test here.
                if (!CalibrationReference(pCtx)) return QXTL_STATUS_ERROR_MATH;
                s.state = kCurrentNormal;
                return Current(pCtx, s.refCode, 80);

            // ---- the lead current paths ----
            case kCurrentNormal:
                if (failed()) continue;
                // These codes serve twice: as the normal-gain half of the comparison with idcHigh,
                // and as the targets the null steps aim at.
                s.idcNorm = CurrentCodes(pArg);
                s.state = kCurrentHigh;
                return SendSenseGain(pCtx, QXBRIX_SENSE_GAIN_28dB_GAIN);
            case kCurrentHigh:
                s.state = kCurrentHighDone;
                // The drive is the same refCode as at normal gain, so the two pairs of codes can
                // be set against each other.
                return Current(pCtx, s.refCode, 80);
            case kCurrentHighDone:
                if (failed()) continue;
                s.idcHigh = CurrentCodes(pArg);
                s.state = kTipNull;
                // The null steps aim at codes read at 0 dB, so the gain goes back to 0 dB before
                // they start.
                Relay(pCtx, QX_CAL_RELAY_V_CAL_REF_TIP_GND);
                return SendSenseGain(pCtx, QXBRIX_SENSE_GAIN_0dB_GAIN);
            case kTipNull:
            case kRingNull: {
                const bool tip = s.state == kTipNull;
                if (!tip) {
                    // kTipNullDone continues to kRingNull on the same event, so pArg still carries
                    // the tip's completed null step. Its code has to be taken before the ring's
                    // step replaces it.
                    s.nullCodeTip = StepCode(pArg);
                    Relay(pCtx, QX_CAL_RELAY_V_CAL_REF_RING_GND);
                }
                s.nullRetries = 1;
                s.state = tip ? kTipNullDone : kRingNullDone;
                return NullCurrent(pCtx, s.refCode, tip ? s.idcNorm.a : s.idcNorm.b, tip);
            }
            case kTipNullDone:
            case kRingNullDone: {
                if (failed()) continue;
                const bool tip = s.state == kTipNullDone;
                if (completion == Completion::kNotConverged) {
                    // The count starts at 1, so it reaches 2, 3, 4 and 5 on the first four
                    // failures to converge, and each of those is repeated. The fifth makes it 6
                    // and ends the test: at most five runs per lead.
                    if (++s.nullRetries > 5)
                        return TestStepError(pCtx, QX_TEST_STATUS_NO_CONVERGENCE, 0);
                    // The repeat starts from the code the last run reached, so it carries the
                    // search on instead of beginning again at refCode.
                    return NullCurrent(pCtx, StepCode(pArg), tip ? s.idcNorm.a : s.idcNorm.b, tip);
                }
                s.state = tip ? kRingNull : kTipAtNull;
                continue;
            }
            case kTipAtNull:
                s.nullCodeRing = StepCode(pArg);
                Relay(pCtx, QX_CAL_RELAY_R_CM_REF_TIP_GND);
                s.state = kRingAtNull;
                // Each lead is now driven with the null code found for it, through the reference
                // resistor to ground. The step gets a settle value of 240, where the earlier
                // current steps used 80.
                return Current(pCtx, s.nullCodeTip, 240);
            case kRingAtNull:
                if (failed()) continue;
                s.idcTipNull = CurrentCodes(pArg);
                Relay(pCtx, QX_CAL_RELAY_R_CM_REF_RING_GND);
                s.state = kLeadCurrents;
                return Current(pCtx, s.nullCodeRing, 240);
            case kLeadCurrents:
                if (failed()) continue;
                s.idcRingNull = CurrentCodes(pArg);
                // Needs idcTipNull and idcRingNull, which are complete only now, and runs before
                // the driveCode steps that follow.
                if (!CalibrationLeadCurrents(pCtx)) return QXTL_STATUS_ERROR_MATH;
                Relay(pCtx, QX_CAL_RELAY_R_CM_REF_TIP_GND);
                s.state = kRingAtMinus5;
                return Current(pCtx, s.driveCode, 240);
            case kRingAtMinus5:
                s.idcTip5 = CurrentCodes(pArg);
                Relay(pCtx, QX_CAL_RELAY_R_CM_REF_RING_GND);
                s.state = kTipRingVoltages;
                return Current(pCtx, s.driveCode, 240);

            // ---- the tip and ring voltage paths ----
            case kTipRingVoltages:
                s.idcRing5 = CurrentCodes(pArg);
                if (!CalibrationTipRingVoltages(pCtx)) return QXTL_STATUS_ERROR_MATH;
                s.state = kWriteCoeffs;
                return ReadCalCoeffsWrapper(pCtx);
            case kWriteCoeffs:
                if (AnswerData(pArg) == nullptr) return QXTL_STATUS_RUNNING;
                // The order matters: the words are saved first, the corrected ones are computed
                // from them, the flag is raised, and only then is the write sent. Raised earlier,
                // the flag would offer words not yet read.
                for (unsigned i = 0; i < 4; ++i) s.savedCalCoeffs[i] = ResultWordBE(pArg, i);
                CalibrationCorrectedWords(pCtx, s.savedCalCoeffs, s.writtenWords);
                heap->restoreFlags |= RESTORE_CAL_COEFFS;
                s.state = kReadBackCoeffs;
                return WriteCoefficientWords(pCtx, s.writtenWords);
            case kReadBackCoeffs:
            case kReadBackDirect:
            case kReadBackSwapped:
            case kReadBackDirectAgain:
            case kReadBackSwappedAgain:
                // Reached when the write has been answered. Adding 1 gives the matching verify
                // state, and that also selects the register to read: the coefficients for
                // kVerifyCoeffs, the internal test register for the other four.
                s.state = static_cast<uint16_t>(s.state + 1);
                return s.state == kVerifyCoeffs ? ReadCalCoeffsWrapper(pCtx)
                                                : ReadIntrTestWrapper(pCtx);
            case kVerifyCoeffs:
                if (AnswerData(pArg) == nullptr) return QXTL_STATUS_RUNNING;
                // Each kind of write has its own flag: 0x4000 for the coefficients, 0x2000 for a
                // direct and 0x1000 for a swapped register write.
                Verify(s, pArg, 0x4000);
                s.state = kReadIntrTest;
                continue;

            // ---- the metallic current path ----
            case kReadIntrTest:
                Relay(pCtx, QX_CAL_RELAY_R_DIFF_HIGH_TIP_RING);
                s.state = kDirectWrite;
                return ReadIntrTestWrapper(pCtx);
            case kDirectWrite:
                if (AnswerData(pArg) == nullptr) return QXTL_STATUS_RUNNING;
                // The second pass enters below this loop. By then the register holds the swapped
                // test words, and reading it again would overwrite the words as found with those.
                for (unsigned i = 0; i < 4; ++i) s.savedIntrTest[i] = ResultWordBE(pArg, i);
                [[fallthrough]];
            case kDirectWriteAgain:
                // The second pass writes from the words read the first time.
                IntrTestWords(s, false, TestFourthWord(s.savedIntrTest[3]), s.writtenWords);
                s.state = static_cast<uint16_t>(s.state + 1);
                return WriteIntrTestWords(pCtx, s.writtenWords);
            case kVerifyDirect:
            case kVerifyDirectAgain:
            case kVerifySwapped:
            case kVerifySwappedAgain: {
                if (AnswerData(pArg) == nullptr) return QXTL_STATUS_RUNNING;
                const bool direct = s.state == kVerifyDirect || s.state == kVerifyDirectAgain;
                Verify(s, pArg, direct ? 0x2000 : 0x1000);
                s.state = static_cast<uint16_t>(s.state + 1);
                continue;
            }
            case kMonitorDirect:
            case kMonitorDirectAgain:
                s.state = static_cast<uint16_t>(s.state + 1);
                return Monitor(pCtx, 120);
            case kMonitorSwapped:
            case kMonitorSwappedAgain:
                // State number 52 is unused, so adding 1 to kMonitorSwappedAgain would not reach
                // kImtGainAgain at 53. The target is therefore chosen by name.
                s.state = s.state == kMonitorSwapped ? kImtGain : kImtGainAgain;
                return Monitor(pCtx, 140);
            case kSwappedWrite:
            case kSwappedWriteAgain:
                // This is the code of the direct drive, and kImtGain stores the swapped one in
                // imtCode2. Both must come from the same pass before the gain is computed.
                s.imtCode1 = StepCode(pArg);
                // The fourth word is passed by value before the array is rewritten, so
                // writtenWords can be both source and destination. It keeps the fields set for the
                // direct write.
                IntrTestWords(s, true, s.writtenWords[3], s.writtenWords);
                s.state = static_cast<uint16_t>(s.state + 1);
                return WriteIntrTestWords(pCtx, s.writtenWords);
            case kImtGain:
            case kImtGainAgain: {
                const bool first = s.state == kImtGain;
                s.imtCode2 = StepCode(pArg);
                if (!CalibrationImtGain(pCtx)) return QXTL_STATUS_ERROR_MATH;
                // A gain out of 0.75 to 1.1 is measured once more; the second
                // result stands.
                if (first && !(c.gImt >= 0.75f && c.gImt <= 1.1f)) {
                    // Example: a gain of 0.70 goes round again, while 0.75 itself is accepted. A
                    // NaN also comes here, because it fails both comparisons. verifyFlags is not
                    // cleared, so a mismatch in the first pass still counts after the second.
                    s.state = kDirectWriteAgain;
                    continue;
                }
                if ((st = WriteIntrTestWrapper(pCtx, PackHalves(s.savedIntrTest, 0),
                                               PackHalves(s.savedIntrTest, 1))) !=
                    QXTL_STATUS_RUNNING)
                    return st;
                // Cleared only after the write that puts the words back has been accepted. If that
                // write fails, the flag stays set and the saved words remain available to the
                // restore machine.
                heap->restoreFlags &= ~static_cast<uint32_t>(RESTORE_INTR_TEST);
                s.state = kResistanceGain;
                return QXTL_STATUS_RUNNING;
            }

            // ---- the sense resistances and the capacitances ----
            case kResistanceGain:
                // The calibration references are disconnected here, and the relays stay open for
                // the resistance and capacitance steps.
                Relay(pCtx, QX_CAL_RELAY_OPEN);
                s.state = kResistance;
                return SendSenseGain(pCtx, QXBRIX_SENSE_GAIN_28dB_GAIN);
            case kResistance:
                s.state = kCapacitance;
                return Send3EleRes(pCtx, {1, 0, s.driveCode, 0, {240, 480}});
            case kCapacitance: {
                int16_t codes[4];
                for (unsigned i = 0; i < 4; ++i)
                    codes[i] = ResultI16(pArg, QX_TEST_3ELE_RES_CODES_OFFSET + 2 * i);
                // The second call runs only if the first succeeds. Both come before the
                // capacitance step is sent, because that step takes s.driveCode as its drive.
                if (!CalibrationSenseResistances(pCtx, codes) || !CalibrationDriveCode(pCtx))
                    return QXTL_STATUS_ERROR_MATH;
                s.capFreq = 55;
                s.state = kCapacitances;
                // The second drive is twice the first. The cast keeps its value only while
                // driveCode lies between -16384 and 16383: 10000 becomes 20000, but 17000 would
                // not fit in 16 bits.
                return Send3EleCap(pCtx, {0,
                                          0,
                                          s.driveCode,
                                          static_cast<int16_t>(2 * s.driveCode),
                                          s.capFreq,
                                          0,
                                          {290, 480}});
            }
            case kCapacitances: {
                if (failed()) continue;
                int16_t codes[6];
                for (unsigned i = 0; i < 6; ++i)
                    codes[i] = ResultI16(pArg, QX_TEST_3ELE_CAP_CODES_OFFSET + 2 * i);
                if (!CalibrationCapacitances(pCtx, codes)) return QXTL_STATUS_ERROR_MATH;
                const uint32_t config = TerminationConfig(pCtx->termType);
                const bool second = config == 4 || config == 16;
                // The second pair of capacitances repeats the first for terminations 4 and 16 and
                // is zero for others. The full calibration is admitted for termination 4 alone, so
                // it takes the copy.
                c.cTEmi300 = second ? c.cTEmi : 0.0f;
                c.cREmi300 = second ? c.cREmi : 0.0f;
                s.state = kGainBack;
                continue;
            }

            // ---- the normal ending ----
            case kGainBack:
                s.state = kRelease;
                return SendSenseGain(pCtx, QXBRIX_SENSE_GAIN_0dB_GAIN);
            case kRelease:
                if ((st = QxSetBatteriesWrapper(pCtx, QX_BATT_MODE_DIS, s.battWords)) !=
                    QXTL_STATUS_RUNNING)
                    return st;
                // The device gets its own words back. The corrections found by this test live in
                // the new record and are not left behind in the device.
                if ((st = WriteCoefficientWords(pCtx, s.savedCalCoeffs)) != QXTL_STATUS_RUNNING)
                    return st;
                // Both marks are cleared only when the two commands above have been accepted, so a
                // refused one leaves the change on record.
                s.battsSet = 0;
                heap->restoreFlags &= ~static_cast<uint32_t>(RESTORE_CAL_COEFFS);
                s.state = kConclude;
                return QXTL_STATUS_RUNNING;
            case kConclude:
                if ((st = ReleaseTestResources(pCtx)) != QXTL_STATUS_RUNNING) return st;
                // A record whose metallic current gain stands for read-back
                // mismatches is no calibration: it is not marked calibrated,
                // so that it is never loaded into the device.
                c.calibrated = s.verifyFlags == 0 ? 1 : 0;
                (void)QxSetCalFlagWrapper(pCtx, false);
                c.onlyEmiCapsCalibrated = 0;
                if ((st = SetEventMaskWrapper(pCtx, nullptr)) != QXTL_STATUS_RUNNING) return st;
                // Set before the concluding command, so that its completion is met by kDone, which
                // hands over the record.
                s.state = kDone;
                if ((st = QxTestLineWrapper(pCtx, QX_TEST_ID_CONCLUDE, testConcludeParams)) !=
                    QXTL_STATUS_RUNNING)
                    return st;
                // Init accepts versions 1 and 2 as usable, so the number is written last, after
                // the concluding command has been accepted.
                c.calFactorsVersion = 2;
                return QXTL_STATUS_RUNNING;
            case kDone:
                return Done(pCtx);

            // ---- the ending after a failure or a thermal fault ----
            case kErrorConclude:
                // Further thermal faults are switched off first, since another one would set the
                // state back to kErrorConclude and start this ending again.
                heap->thermalFaultDelivery = 0;
                s.state = kErrorConcluded;
                return QxTestLineWrapper(pCtx, QX_TEST_ID_CONCLUDE, testConcludeAbortParams);
            case kErrorConcluded:
                // The device may still report on the step that was under way. Nothing is put back
                // until the concluding command itself has completed.
                if (!IsConcludeCompletion(pArg)) return QXTL_STATUS_RUNNING;
                s.state = kErrorRestore;
                continue;
            case kErrorRestore:
                heap->restoreFlags &= ~static_cast<uint32_t>(RESTORE_SENSE_GAIN_16);
                // A failure before kHoldBatteries never held the batteries, so there is nothing to
                // release in that case.
                if (s.battsSet) {
                    if ((st = QxSetBatteriesWrapper(pCtx, QX_BATT_MODE_DIS, s.battWords)) !=
                        QXTL_STATUS_RUNNING)
                        return st;
                    s.battsSet = 0;
                }
                // The words are written back only if they were changed. If the write is refused
                // the flag stays set, so the restore machine still knows of them.
                // RESTORE_INTR_TEST is not touched here and stays set if the register was changed.
                if (heap->restoreFlags & RESTORE_CAL_COEFFS) {
                    if ((st = WriteCoefficientWords(pCtx, s.savedCalCoeffs)) != QXTL_STATUS_RUNNING)
                        return st;
                    heap->restoreFlags &= ~static_cast<uint32_t>(RESTORE_CAL_COEFFS);
                }
                s.state = kErrorEnd;
                continue;
            case kErrorEnd:
                Relay(pCtx, QX_CAL_RELAY_OPEN);
                if ((st = SetEventMaskWrapper(pCtx, nullptr)) != QXTL_STATUS_RUNNING) return st;
                if ((st = ReleaseTestResources(pCtx)) != QXTL_STATUS_RUNNING) return st;
                // This path does not reach Done, so the unfinished heap record is not copied over
                // the caller's.
                c.calibrated = 0;
                (void)QxSetCalFlagWrapper(pCtx, false);
                c.onlyEmiCapsCalibrated = 0;
                // Reports the status kept when the measuring was stopped, because pArg now belongs
                // to the concluding command.
                return TestStepError(pCtx, s.failedStepStatus, s.thermalFault);
            default:
                return OutsideTheTable(s.state);
        }
    }
}

}  // extern "C"
