// Starting a test: argument checks, the device and line checks, the
// topology constants, the choice of the calibration record (with the
// calibration-first start) and the test's Init from the test table.
#include <cstring>

#include "engine_internal.h"
#include "table.h"

using namespace brix;

namespace {

bool DeviceTypeSupported(uint32_t type) {
    return IsOneOf(
        type, {QX_DEV_GANT_SERIES, QX_DEV_GANT2_SERIES, QX_DEV_BRIX_SERIES, QX_DEV_TOVO_SERIES});
}

// Constants of the sense paths, as the measurement codes scale them.
void DeriveTopologyConstants(BrixTestHeap *heap, const BrixTopology &t) {
    // The voltage and current scales are full-scale values: a reading becomes code * scale /
    // 32768. An rSA of 810000, for example, gives a vScaleA of 810000 * 400 / 3240000 = 100, so
    // code 16384 reads as 50.
    heap->rFeedTotal = t.rFeed + 18.0f;
    heap->vScaleA = static_cast<float>(static_cast<double>(t.rSA) * 400.0 / 3240000.0);
    heap->vScaleB = static_cast<float>(static_cast<double>(t.rSB) * 400.0 / 3240000.0);
    heap->vScaleDiff = (heap->vScaleA + heap->vScaleB) * 0.5f;
    heap->vScaleBat = static_cast<float>(static_cast<double>(t.rBat) * 200.0 / 1620000.0);
    heap->iScaleImt = 402.0f / t.rImt;
}

// Takes the results record as a parameter because the first device check can fail before
// pCtx->pResults is set. The context's heap must already be in place, since the latch is written
// there.
QxtlStatusType ErrorFromDevice(BrixTestContext *ctx, BrixTestResults *results,
                               QxStatusType status) {
    results->area.error.errorCode = status;
    results->area.error.thermalFaultDetected = 0;
    return LatchTestStatus(ctx, QXTL_STATUS_ERROR_QX_GENERAL);
}

}  // namespace

extern "C" {

// The latches are only ever set here; clearing the heap in QxtlRunTest resets them. The status
// comes back unchanged, so a caller can latch and return in one statement.
QxtlStatusType LatchTestStatus(BrixTestContext *pCtx, QxtlStatusType status) {
    BrixTestHeap *heap = pCtx->pHeap;
    heap->lastStatus = status;
    switch (status) {
        case QXTL_STATUS_RUNNING:
        case QXTL_STATUS_RESULTS_AVAILABLE:  // still running: the conclusion follows
            break;
        case QXTL_STATUS_DONE:
            heap->doneLatch = 1;
            break;
        case QXTL_STATUS_ABORTED:
            heap->abortLatch = 1;
            break;
        // Every status not named above counts as an error, including
        // QXTL_STATUS_TEST_NOT_SUPPORTED.
        default:
            heap->errorLatch = 1;
            break;
    }
    return status;
}

// Sets no latch itself: QxtlRunTest latches whatever a row's Init returns.
QxtlStatusType UnsupportedTestInit(BrixTestContext *) { return QXTL_STATUS_TEST_NOT_SUPPORTED; }

QxtlStatusType UnsupportedTestHandler(BrixTestContext *, TestEventArg *) {
    return QXTL_STATUS_TEST_NOT_SUPPORTED;
}

int32_t FindTestEntry(const BrixTestContext *pCtx) { return FindRow(pCtx->testId); }

// A result of 0 makes QxtlRunTest refuse every test on that termination.
uint32_t TerminationConfig(uint32_t termType) { return termType == QX_TERM_FXS_GENERIC ? 4u : 0u; }

bool TerminationTovoConfig(uint32_t termType) {
    return termType >= QX_TERM_TOVO_RELAY_CAL_CT && termType <= QX_TERM_TOVO_RELAY_BRIDGED;
}

// Reads the topology and termType from the context, so both must be set first. It only fills the
// heap's record; the caller still has to point pCalCoeffs at it.
void FillDefaultCalCoeff(BrixTestContext *pCtx) {
    const BrixTopology &t = *pCtx->pTopology;
    BrixCalCoeffs &c = pCtx->pHeap->defaultCalCoeffs;
    const bool oldLayout = t.versionID == BRIX_TOPOLOGY_VERSION_OLD;

    std::memset(&c, 0, sizeof c);
    c.calFactorsVersion = 2;
    c.calibrated = 0;
    c.onlyEmiCapsCalibrated = 0;
    c.gALin = c.gBLin = c.gIA = c.gIB = c.gVTip = c.gVRing = c.gImt = 1.0f;
    // The offsets stay 0.
    c.rBp = oldLayout ? 0.0f : static_cast<float>(2.0 * static_cast<double>(t.rConnect));
    // The sense resistances with their parallel paths of 11.44 megohm (tip)
    // and 6.45 megohm (ring) taken out.
    c.rTip = static_cast<float>(1.0 / (1.0 / static_cast<double>(t.rSA) - 8.741258741258741e-08));
    // Taking out a parallel path raises the value: an rSB of 1290000 becomes about 1612500. The
    // formula needs an rSB below 6.45 megohm, where the difference of the reciprocals would reach
    // zero.
    c.rRing = static_cast<float>(1.0 / (1.0 / static_cast<double>(t.rSB) - 1.5503875968992249e-07));
    c.cTEmi = t.cTip;
    c.cREmi = t.cRing;
    const bool secondSet = (TerminationConfig(pCtx->termType) & 0x69u) == 0;
    c.cTEmi300 = secondSet ? t.cTip : 0.0f;
    c.cREmi300 = secondSet ? t.cRing : 0.0f;
    c.cAB = oldLayout ? 0.0f : t.cSplitter;
}

QxtlStatusType QxtlRunTest(QxLineContext *pLineCtx, uint32_t testId, uint16_t handle,
                           const BrixTopology *pTopology, void *pInputs,
                           BrixCalCoeffs *pCalCoeffs, BrixTestResults *pResults,
                           BrixTestHeap *pHeap, BrixTestContext *pCtx) {
    // Nothing can be latched yet, as there may be no heap, so this status is returned directly;
    // every later return goes through LatchTestStatus. A null pInputs or pCalCoeffs passes here
    // because whether it is allowed depends on the test.
    if (pHeap == nullptr || pLineCtx == nullptr || pTopology == nullptr || pCtx == nullptr ||
        pResults == nullptr || testId >= QXTL_TID_END)
        return QXTL_STATUS_ERROR_INVALID_ARG;

    // All three records are wiped, so results of an earlier run must be copied out before the next
    // start.
    QxMemSet(pCtx, 0, sizeof *pCtx);
    QxMemSet(pHeap, 0, sizeof *pHeap);
    QxMemSet(pResults, 0, sizeof *pResults);
    // Must come before the first LatchTestStatus, which writes through this pointer.
    pCtx->pHeap = pHeap;
    // Zero would name test 0, so the end marker stands for no running test until an Init enters
    // its own number.
    pHeap->runningTestId = QXTL_TID_END;

    const TestFacts &facts = FactsOf(testId);
    if (pInputs == nullptr && !facts.runsWithoutInputs)
        return LatchTestStatus(pCtx, QXTL_STATUS_ERROR_INVALID_ARG);

    QxDeviceInfo devInfo{};
    devInfo.pLineCtx = pLineCtx;
    QxStatusType status = QxGetDeviceInfo(&devInfo);
    if (status != QX_STATUS_SUCCESS) return ErrorFromDevice(pCtx, pResults, status);
    if (!DeviceTypeSupported(devInfo.deviceType))
        return LatchTestStatus(pCtx, QXTL_STATUS_TEST_NOT_SUPPORTED);

    pCtx->testId = testId;
    pResults->testId = testId;
    pCtx->pLineCtx = pLineCtx;
    pCtx->concludingAfterError = 0;
    pCtx->handle = handle;
    pCtx->pTopology = pTopology;
    pCtx->pInputs = pInputs;
    pCtx->state = kStateAtStart;
    pCtx->pResults = pResults;
    pCtx->savedStatus = 0;

    QxLineInfo lineInfo{};
    lineInfo.pLineCtx = pLineCtx;
    status = QxGetLineInfo(&lineInfo);
    if (status != QX_STATUS_SUCCESS) return ErrorFromDevice(pCtx, pResults, status);
    pCtx->termType =
        lineInfo.termType == QX_TERM_FXS_CO_TL ? uint32_t{QX_TERM_FXS_TO_TL} : lineInfo.termType;

    const uint32_t config = TerminationConfig(pCtx->termType);
    if (config == 0) return LatchTestStatus(pCtx, QXTL_STATUS_TEST_NOT_SUPPORTED);
    if (TerminationTovoConfig(pCtx->termType)) {
        const int32_t row = FindRow(testId);
        if (row < 0 || BrixTestTable[row].allowedOnTovoTermination == 0)
            return LatchTestStatus(pCtx, QXTL_STATUS_TEST_NOT_SUPPORTED);
    }
    // One shared bit is enough: with config 4, a need of 6 passes (4 & 6 = 4) and a need of 1 is
    // refused. A need of 0 demands nothing.
    if (facts.needsConfigBits != 0 && (config & facts.needsConfigBits) == 0)
        return LatchTestStatus(pCtx, QXTL_STATUS_TEST_NOT_SUPPORTED);

    DeriveTopologyConstants(pHeap, *pTopology);

    const bool calibrationTest = facts.calibration != Calibration::kLoadedFirst;
    // Without a record, a kLoadedFirst test runs on the defaults, whereas a supplied record with
    // neither calibrated flag set is refused further down. The other kinds must be given a record.
    if (pCalCoeffs == nullptr) {
        if (calibrationTest) return LatchTestStatus(pCtx, QXTL_STATUS_ERROR_INVALID_ARG);
        FillDefaultCalCoeff(pCtx);
        pCtx->pCalCoeffs = &pHeap->defaultCalCoeffs;
    } else {
        if (pCalCoeffs->calFactorsVersion == 1 || pCalCoeffs->calFactorsVersion == 2) {
            // The caller's record is used in place, not copied, so it must stay valid for as long
            // as the test runs.
            pCtx->pCalCoeffs = pCalCoeffs;
        } else {
            FillDefaultCalCoeff(pCtx);
            pCtx->pCalCoeffs = &pHeap->defaultCalCoeffs;
        }
        // The caller's record decides whether the test may run, also when
        // the default record replaced it.
        if (facts.calibration != Calibration::kCalibrates && pCalCoeffs->calibrated == 0 &&
            pCalCoeffs->onlyEmiCapsCalibrated == 0)
            return LatchTestStatus(pCtx, QXTL_STATUS_ERROR_INVALID_ARG);

        // Calibration-first start: a calibrated record for a device that is
        // not calibrated is loaded into the device before the test's Init.
        if (!calibrationTest && pCalCoeffs->calibrated == 1 && !QxReadCalFlagWrapper(pCtx)) {
            // This call ends without running the test's Init; the flag records that the
            // calibration load came first.
            pHeap->coreFlags |= CORE_CAL_READ_PENDING;
            status = ReadAllCalCoeffsWrapper(pCtx);
            // The state word is set back whatever the wrapper left in it, even when the load
            // failed to start.
            pCtx->state = kStateAtStart;
            return LatchTestStatus(pCtx, status);
        }
    }

    const int32_t row = FindRow(testId);
    // The table must not be indexed with -1. A placeholder row does pass this check, and its Init
    // then reports the test as not supported.
    if (row < 0) return LatchTestStatus(pCtx, QXTL_STATUS_ERROR_UNKNOWN);
    return LatchTestStatus(pCtx, BrixTestTable[row].Init(pCtx));
}

}  // extern "C"
