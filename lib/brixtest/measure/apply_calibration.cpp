// Applying a line's calibration record: the device's page of 32
// calibration coefficient words is read, each gain and offset word is
// corrected by the record, the page is written back and the device's
// calibration flag set. Runs on the context's state; its scratch record
// keeps the page as read, so that an error or an abort once the write may
// have reached the device puts it back (the flag is set only after the
// write's completion).
#include "linetest/brix_calibration.h"

#include "engine_internal.h"
#include "test_frame.h"

using namespace brix;

namespace {

constexpr std::size_t kCoeffWords = 32;
constexpr uint16_t kWriteAllCoeffs = 0x609F;

enum State : uint32_t { kReadMask = 0, kEnableEvents, kReadCoeffs, kWriteCoeffs, kRestoreMask };

struct Scratch {
    uint16_t savedPage[kCoeffWords];  // the page as read, for the restore machine
};

Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }

// A gain word is the deviation from unity in Q15; the device's gain becomes
// the old one multiplied by g.
int16_t GainAdjust(int16_t w, float g) {
    const double gain = static_cast<double>(g) * (1.0 + w * 0x1p-15);
    return ConvertFloatToInt16(static_cast<float>((gain - 1.0) * 32768.0));
}

// An offset word, corrected by the offset o seen through the channel's
// (already corrected) gain word.
int16_t OffsetAdjust(int16_t w, int16_t o, int16_t gainWord) {
    const int16_t c = ConvertFloatToInt16(static_cast<float>(o / (1.0 + gainWord * 0x1p-15)));
    return static_cast<int16_t>(static_cast<uint16_t>(w) - static_cast<uint16_t>(c));
}

void CorrectCoefficients(int16_t (&w)[kCoeffWords], const BrixCalCoeffs &cal) {
    w[0] = GainAdjust(w[0], 1.0f / cal.gVTip);
    w[1] =
        static_cast<int16_t>(static_cast<uint16_t>(w[1]) - static_cast<uint16_t>(cal.vTipOffset));
    w[2] = GainAdjust(w[2], 1.0f / cal.gVRing);
    w[3] =
        static_cast<int16_t>(static_cast<uint16_t>(w[3]) - static_cast<uint16_t>(cal.vRingOffset));
    w[4] = GainAdjust(w[4], cal.gImt);
    w[5] = OffsetAdjust(w[5], cal.imtOffset, w[4]);
    w[8] = GainAdjust(w[8], cal.gALin);
    w[9] = OffsetAdjust(w[9], cal.vASenseOffset, w[8]);
    w[10] = GainAdjust(w[10], cal.gBLin);
    w[11] = OffsetAdjust(w[11], cal.vBSenseOffset, w[10]);
    w[12] = GainAdjust(w[12], cal.gIA);
    w[13] = OffsetAdjust(w[13], cal.iAOffsetLow, w[12]);
    w[14] = GainAdjust(w[14], cal.gIB);
    w[15] = OffsetAdjust(w[15], cal.iBOffsetLow, w[14]);
    w[16] = GainAdjust(w[16], cal.gALin);
    w[18] = GainAdjust(w[18], cal.gBLin);
    w[20] = GainAdjust(w[20], cal.gIA);
    w[22] = GainAdjust(w[22], cal.gIB);
    w[24] = GainAdjust(w[24], cal.gALin);
    w[26] = GainAdjust(w[26], cal.gBLin);
    w[28] = GainAdjust(w[28], cal.gIA);
    w[29] = OffsetAdjust(w[29], cal.iAOffsetHigh, w[28]);
    w[30] = GainAdjust(w[30], cal.gIB);
    w[31] = OffsetAdjust(w[31], cal.iBOffsetHigh, w[30]);
}

}  // namespace

namespace brix {

RestoreSources ApplyCalibrationSavedValues(BrixTestContext *ctx) {
    RestoreSources src;
    src.calCoeffPage = ScratchOf(ctx).savedPage;
    return src;
}

}  // namespace brix

extern "C" {

QxtlStatusType WriteAllCalCoeffsWrapper(BrixTestContext *pCtx, const uint16_t *pWords) {
    uint16_t command[kCoeffWords + 1];
    command[0] = kWriteAllCoeffs;
    for (std::size_t i = 0; i < kCoeffWords; ++i) command[i + 1] = pWords[i];
    return QxLowLevelCmd16Wrapper(pCtx, QX_LOWLEV_PAGE_WR, command, kCoeffWords + 1, 0);
}

QxtlStatusType QxtlApplyCalibrationInit(BrixTestContext *pCtx) {
    const bool deviceCalibrated = QxReadCalFlagWrapper(pCtx);
    const BrixCalCoeffs &cal = *pCtx->pCalCoeffs;
    if (cal.calFactorsVersion != 1 && cal.calFactorsVersion != 2)
        return QXTL_STATUS_CAL_FACTORS_UNSUPPORTED;
    if (deviceCalibrated || cal.calibrated == 0) return QXTL_STATUS_ERROR_INVALID_ARG;
    // The loop-condition answer starts the handler.
    const QxtlStatusType s = QxGetLoopCondWrapper(pCtx);
    pCtx->state = kReadMask;
    return s;
}

QxtlStatusType QxtlApplyCalibrationHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    if (pArg == nullptr || pArg->pEvent == nullptr ||
        pArg->pEvent->eventCategory != QX_EVCAT_RESPONSE)
        return QXTL_STATUS_RUNNING;
    QxtlStatusType s = QXTL_STATUS_RUNNING;

    switch (pCtx->state) {
        case kReadMask:
            s = GetEventMaskWrapper(pCtx, 1);
            pCtx->state = kEnableEvents;
            return s;

        case kEnableEvents:
            if (pArg->pEvent->eventId != QX_LINE_EVID_RD_OPTION) return QXTL_STATUS_RUNNING;
            s = QxEventEnableWrapper(pCtx, pArg);
            if (s != QXTL_STATUS_RUNNING) return s;
            pCtx->state = kReadCoeffs;
            [[fallthrough]];

        case kReadCoeffs:
            s = ReadAllCalCoeffsWrapper(pCtx);
            pCtx->state = kWriteCoeffs;
            return s;

        case kWriteCoeffs: {
            if (pArg->pResultData == nullptr) return QXTL_STATUS_RUNNING;
            Scratch &sc = ScratchOf(pCtx);
            int16_t words[kCoeffWords];
            for (std::size_t i = 0; i < kCoeffWords; ++i) {
                sc.savedPage[i] = ResultWordBE(pArg, i);
                words[i] = static_cast<int16_t>(sc.savedPage[i]);
            }
            CorrectCoefficients(words, *pCtx->pCalCoeffs);
            uint16_t page[kCoeffWords];
            for (std::size_t i = 0; i < kCoeffWords; ++i) page[i] = static_cast<uint16_t>(words[i]);
            s = WriteAllCalCoeffsWrapper(pCtx, page);
            if (s == QXTL_STATUS_RUNNING) pCtx->pHeap->restoreFlags |= RESTORE_CAL_COEFFS;
            pCtx->state = kRestoreMask;
            return s;
        }

        case kRestoreMask:
            s = SetEventMaskWrapper(pCtx, nullptr);
            if (s != QXTL_STATUS_RUNNING) return s;
            // A corrected page without the flag would be corrected again by
            // the next calibrated start: when the device refuses the flag,
            // the error hands the page as read to the restore machine.
            if (const QxStatusType flag = QxSetCalFlagWrapper(pCtx, true);
                flag != QX_STATUS_SUCCESS)
                return DeviceFailure(pCtx, flag);
            // The corrected page and the flag now agree: nothing to put back.
            pCtx->pHeap->restoreFlags &= ~static_cast<uint32_t>(RESTORE_CAL_COEFFS);
            return QXTL_STATUS_DONE;

        default:
            return OutsideTheTable(pCtx->state);
    }
}

}  // extern "C"
