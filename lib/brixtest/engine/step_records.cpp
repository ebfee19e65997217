// Byte-wise building of the test steps' argument records, and the senders
// the measurements use.
#include "step_records.h"

#include <algorithm>

#include "testcore/testcore.h"

using testcore::Get16;
using testcore::Get32;
using testcore::Put16;
using testcore::Put32;

extern "C" {

// The offsets are written out by hand, so the record does not depend on how the compiler pads the
// struct. The sixteen bytes of selectors come first, then six 16-bit values, then the four gains,
// ending at byte 43; out must have room for all of it.
void BrixPutGenArgs(const QxTestGenArgsType *a, uint8_t out[QX_TEST_GEN_ARGS_BYTES]) {
    Put32(out + 0, a->filterType);
    Put32(out + 4, a->mathType);
    Put32(out + 8, a->driveType);
    Put32(out + 12, a->signalType);
    // The signed fields go through uint16_t so that their two's-complement bits reach Put16
    // unchanged: -1 is stored as 0xFFFF.
    Put16(out + 16, static_cast<uint16_t>(a->amplitude));
    Put16(out + 18, a->freq);
    Put16(out + 20, static_cast<uint16_t>(a->biasA));
    Put16(out + 22, static_cast<uint16_t>(a->biasB));
    Put16(out + 24, a->measSamples);
    Put16(out + 26, a->settleSamples);
    Put32(out + 28, a->gainIA);
    Put32(out + 32, a->gainVA);
    Put32(out + 36, a->gainIB);
    Put32(out + 40, a->gainVB);
}

// Bytes 1, 6 and 7 belong to no argument and are written as zero, so the record has no leftover
// memory in it even when the caller's buffer was not cleared. They also bring the 32-bit tipSelect
// to offset 8.
void BrixPutOpenVdcArgs(const QxTestOpenVdcArgsType *a, uint8_t out[QX_TEST_OPEN_VDC_ARGS_BYTES]) {
    out[0] = a->reserved;
    out[1] = 0;
    Put16(out + 2, a->measSamples);
    Put16(out + 4, a->settleSamples);
    Put16(out + 6, 0);
    Put32(out + 8, a->tipSelect);
}

void BrixPutSetBatteriesArgs(const QxTestSetBatteriesArgsType *a,
                             uint8_t out[QX_TEST_SET_BATTERIES_ARGS_BYTES]) {
    Put32(out + 0, a->battMode);
    Put32(out + 4, a->battSelect);
}

// The flag takes a single byte, and byte 1 is zeroed so that the 16-bit current code starts at the
// even offset 2. The two timing values follow in array order.
void BrixPutDcRloopArgs(const QxTestDcRloopArgsType *a, uint8_t out[QX_TEST_DC_RLOOP_ARGS_BYTES]) {
    out[0] = a->flag;
    out[1] = 0;
    Put16(out + 2, static_cast<uint16_t>(a->currentCode));
    Put16(out + 4, a->timing[0]);
    Put16(out + 6, a->timing[1]);
}

// The three values fill bytes 0 to 5; the last two bytes are zeroed to complete eight.
void BrixPutDiffVacArgs(const QxTestDiffVacArgsType *a, uint8_t out[QX_TEST_DIFF_VAC_ARGS_BYTES]) {
    Put16(out + 0, a->measSamples);
    Put16(out + 2, static_cast<uint16_t>(a->corr1));
    Put16(out + 4, static_cast<uint16_t>(a->corr2));
    Put16(out + 6, 0);
}

// Here the single-byte value comes at offset 6, after the 16-bit ones, so the zero byte follows it
// at 7 rather than at 1.
void BrixPutArb1ToneArgs(const QxTestArb1ToneArgsType *a,
                         uint8_t out[QX_TEST_ARB_1TONE_ARGS_BYTES]) {
    Put16(out + 0, a->param0);
    Put16(out + 2, a->freqSamples);
    Put16(out + 4, a->param4);
    out[6] = a->param6;
    out[7] = 0;
}

void BrixPutAcRloopArgs(const QxTestAcRloopArgsType *a, uint8_t out[QX_TEST_AC_RLOOP_ARGS_BYTES]) {
    out[0] = a->flag;
    out[1] = 0;
    Put16(out + 2, a->freq);
    Put16(out + 4, static_cast<uint16_t>(a->amplitude));
    Put16(out + 6, static_cast<uint16_t>(a->offset));
    Put16(out + 8, a->measSamples);
    Put16(out + 10, a->settleSamples);
}

void BrixPutAltRenArgs(const QxTestAltRenArgsType *a, uint8_t out[QX_TEST_ALT_REN_ARGS_BYTES]) {
    Put16(out + 0, a->measSamples);
    Put16(out + 2, static_cast<uint16_t>(a->amplitude));
}

// The two 32-bit selectors start at offset 8, after a zeroed 16-bit gap at 6, the same opening
// layout as the open-voltage record.
void BrixPutMonitorIvArgs(const QxTestMonitorIvArgsType *a,
                          uint8_t out[QX_TEST_MONITOR_IV_ARGS_BYTES]) {
    out[0] = a->noFilter;
    out[1] = 0;
    Put16(out + 2, a->measSamples);
    Put16(out + 4, a->settleSamples);
    Put16(out + 6, 0);
    Put32(out + 8, a->type);
    Put32(out + 12, a->measurement);
}

void BrixPutIdcArgs(const QxTestIdcArgsType *a, uint8_t out[QX_TEST_IDC_ARGS_BYTES]) {
    out[0] = a->flag;
    out[1] = 0;
    Put16(out + 2, static_cast<uint16_t>(a->driveCode));
    Put16(out + 4, a->timing[0]);
    Put16(out + 6, a->timing[1]);
}

// This writes bytes 0 to 9 and nothing beyond, with the 32-bit lead at offset 4 between the codes
// and the timing. A caller with a longer buffer has to clear the rest itself, as SendRecord does.
void BrixPutNullIgndArgs(const QxTestNullIgndArgsType *a,
                         uint8_t out[QX_TEST_NULL_IGND_ARGS_BYTES]) {
    Put16(out + 0, static_cast<uint16_t>(a->startCode));
    Put16(out + 2, static_cast<uint16_t>(a->targetCode));
    Put32(out + 4, a->lead);
    Put16(out + 8, a->timing);
}

void BrixPut3EleResArgs(const QxTest3EleResArgsType *a, uint8_t out[QX_TEST_3ELE_RES_ARGS_BYTES]) {
    out[0] = a->flag;
    out[1] = 0;
    Put16(out + 2, static_cast<uint16_t>(a->level0));
    Put16(out + 4, static_cast<uint16_t>(a->level1));
    Put16(out + 6, a->timing[0]);
    Put16(out + 8, a->timing[1]);
}

// The 32-bit param8 sits at offset 8, between the frequency and the two timing values, so this
// record is not the resistance one with fields appended.
void BrixPut3EleCapArgs(const QxTest3EleCapArgsType *a, uint8_t out[QX_TEST_3ELE_CAP_ARGS_BYTES]) {
    out[0] = a->flag;
    out[1] = 0;
    Put16(out + 2, static_cast<uint16_t>(a->level0));
    Put16(out + 4, static_cast<uint16_t>(a->level1));
    Put16(out + 6, a->freq);
    Put32(out + 8, a->param8);
    Put16(out + 12, a->timing[0]);
    Put16(out + 14, a->timing[1]);
}

// Reads 24 bytes: two 32-bit words, then eight 16-bit codes. Neither the pointer nor the length is
// checked here, so the caller must first know that the completion carries this result, for example
// through IsStepCompletion and the step number.
void BrixGetGenResults(const void *pResultData, QxTestGenResultsType *pOut) {
    const uint8_t *p = static_cast<const uint8_t *>(pResultData);
    pOut->stepId = Get32(p);
    pOut->testStatus = Get32(p + 4);
    // The order of this table is the order of the codes in the record: lead A before lead B,
    // current before voltage, real before imaginary. Entry 3, vAIm, is therefore read from byte 8
    // + 2 x 3 = 14.
    int16_t *codes[8] = {&pOut->iARe, &pOut->iAIm, &pOut->vARe, &pOut->vAIm,
                         &pOut->iBRe, &pOut->iBIm, &pOut->vBRe, &pOut->vBIm};
    for (unsigned i = 0; i < 8; ++i) *codes[i] = static_cast<int16_t>(Get16(p + 8 + 2 * i));
}

}  // extern "C"

namespace brix {

namespace {

// Room for the largest argument record; each builder fills its front.
constexpr std::size_t kRecordRoom = std::max<std::size_t>(
    {QX_TEST_GEN_ARGS_BYTES, QX_TEST_OPEN_VDC_ARGS_BYTES, QX_TEST_SET_BATTERIES_ARGS_BYTES,
     QX_TEST_DC_RLOOP_ARGS_BYTES, QX_TEST_DIFF_VAC_ARGS_BYTES, QX_TEST_ARB_1TONE_ARGS_BYTES,
     QX_TEST_AC_RLOOP_ARGS_BYTES, QX_TEST_ALT_REN_ARGS_BYTES, QX_TEST_MONITOR_IV_ARGS_BYTES,
     QX_TEST_IDC_ARGS_BYTES, QX_TEST_NULL_IGND_ARGS_BYTES, QX_TEST_3ELE_RES_ARGS_BYTES,
     QX_TEST_3ELE_CAP_ARGS_BYTES});

// Builds a step's argument record byte by byte and sends the step.
template <class Args>
QxtlStatusType SendRecord(BrixTestContext *ctx, uint32_t step, const Args &args,
                          void (*put)(const Args *, uint8_t *)) {
    // Cleared first, so that bytes a builder does not write go out as zero.
    uint8_t bytes[kRecordRoom] = {};
    put(&args, bytes);
    // No length is passed along, so the step number and the builder must belong together. The
    // buffer ends with this call.
    return QxTestLineWrapper(ctx, step, bytes);
}

}  // namespace

QxTestGenArgsType DcAverageArgs(int16_t biasA, int16_t biasB, uint16_t measSamples,
                                uint16_t settleSamples, uint32_t gainI, uint32_t gainV) {
    // Value-initialised, so the amplitude and the frequency stay 0 and only the biases drive the
    // leads.
    QxTestGenArgsType a{};
    a.filterType = QX_TEST_FILTER_LPF;
    a.mathType = QX_TEST_TYPE_AVG;
    a.driveType = QX_TEST_DRIVE_BOTH;
    a.signalType = QX_TEST_SIGNAL_DIFF;
    a.biasA = biasA;
    a.biasB = biasB;
    a.measSamples = measSamples;
    a.settleSamples = settleSamples;
    a.gainIA = a.gainIB = gainI;
    a.gainVA = a.gainVB = gainV;
    return a;
}

QxtlStatusType SendGenTest(BrixTestContext *ctx, const QxTestGenArgsType &args) {
    return SendRecord(ctx, QX_TEST_ID_GEN_TEST, args, BrixPutGenArgs);
}
QxtlStatusType SendOpenVoltage(BrixTestContext *ctx, uint32_t step,
                               const QxTestOpenVdcArgsType &args) {
    return SendRecord(ctx, step, args, BrixPutOpenVdcArgs);
}
QxtlStatusType SendOpenVdc(BrixTestContext *ctx, uint32_t lead, uint16_t measSamples,
                           uint16_t settleSamples) {
    // The values are matched to the members by position: the zeros stand for the reserved byte and
    // the two gaps, and lead ends up as tipSelect. Reordering the struct would shift them without
    // an error where the types still fit.
    return SendOpenVoltage(ctx, QX_TEST_ID_OPEN_VDC, {0, 0, measSamples, settleSamples, 0, lead});
}
QxtlStatusType SendOpenVac(BrixTestContext *ctx, uint32_t lead, uint16_t measSamples,
                           uint16_t settleSamples) {
    return SendOpenVoltage(ctx, QX_TEST_ID_OPEN_VAC, {0, 0, measSamples, settleSamples, 0, lead});
}
QxtlStatusType SendSetBatteries(BrixTestContext *ctx, uint32_t battMode, uint32_t battSelect) {
    return SendRecord(ctx, QX_TEST_ID_SET_BATTERIES,
                      QxTestSetBatteriesArgsType{battMode, battSelect}, BrixPutSetBatteriesArgs);
}
QxtlStatusType SendDcRloop(BrixTestContext *ctx, const QxTestDcRloopArgsType &args) {
    return SendRecord(ctx, QX_TEST_ID_DC_RLOOP, args, BrixPutDcRloopArgs);
}
QxtlStatusType SendDiffVac(BrixTestContext *ctx, const QxTestDiffVacArgsType &args) {
    return SendRecord(ctx, QX_TEST_ID_DIFF_VAC, args, BrixPutDiffVacArgs);
}
QxtlStatusType SendArb1Tone(BrixTestContext *ctx, const QxTestArb1ToneArgsType &args) {
    return SendRecord(ctx, QX_TEST_ID_ARB_1TONE, args, BrixPutArb1ToneArgs);
}
QxtlStatusType SendAcRloop(BrixTestContext *ctx, uint32_t step, const QxTestAcRloopArgsType &args) {
    return SendRecord(ctx, step, args, BrixPutAcRloopArgs);
}
QxtlStatusType SendAltRen(BrixTestContext *ctx, const QxTestAltRenArgsType &args) {
    return SendRecord(ctx, QX_TEST_ID_ALT_REN, args, BrixPutAltRenArgs);
}
QxtlStatusType SendMonitorIv(BrixTestContext *ctx, const QxTestMonitorIvArgsType &args) {
    return SendRecord(ctx, QX_TEST_ID_MONITOR_IV, args, BrixPutMonitorIvArgs);
}
QxtlStatusType SendIdc(BrixTestContext *ctx, const QxTestIdcArgsType &args) {
    return SendRecord(ctx, QX_TEST_ID_IDC, args, BrixPutIdcArgs);
}
QxtlStatusType SendNullIgnd(BrixTestContext *ctx, const QxTestNullIgndArgsType &args) {
    return SendRecord(ctx, QX_TEST_ID_NULL_IGND, args, BrixPutNullIgndArgs);
}
QxtlStatusType Send3EleRes(BrixTestContext *ctx, const QxTest3EleResArgsType &args) {
    return SendRecord(ctx, QX_TEST_ID_3ELE_RES, args, BrixPut3EleResArgs);
}
QxtlStatusType Send3EleCap(BrixTestContext *ctx, const QxTest3EleCapArgsType &args) {
    return SendRecord(ctx, QX_TEST_ID_3ELE_CAP, args, BrixPut3EleCapArgs);
}

// Word 1 is masked before it is saved, so bits outside keep1 are lost for the put-back as well.
// With word 1 read as 0x1234, keep1 0x00FF and set1 0x0100, saved[1] becomes 0x0034 and 0x0134 is
// written. The array passed as saved must outlive the steps, since the restore needs it later.
QxtlStatusType SaveAndChangeDcFeed(BrixTestContext *ctx, const TestEventArg *arg,
                                   uint16_t (&saved)[2], const DcFeedChange &change) {
    saved[0] = ResultWordBE(arg, 0);
    saved[1] = static_cast<uint16_t>(ResultWordBE(arg, 1) & change.keep1);
    const uint32_t word0 = change.replacesWord0 ? change.word0 : saved[0];
    const uint32_t word1 = static_cast<uint16_t>(saved[1] | change.set1);
    // Word 0 goes in the low half and word 1 in the high half, the same packing as PackHalves,
    // which the put-back uses.
    const QxtlStatusType st = WriteDCFeedWrapper(ctx, word0 | (word1 << 16));
    // Recorded only once the write has been sent; if it was refused, the register needs no undoing
    // and the flag stays as it was.
    if (st == QXTL_STATUS_RUNNING) ctx->pHeap->restoreFlags |= RESTORE_DC_FEED;
    return st;
}

// Expects the two words that SaveAndChangeDcFeed filled. The flag is dropped when the write is
// sent, not when it completes, as the restore machine does for its own writes; if sending fails it
// stays set, so a later restore still tries.
QxtlStatusType PutBackDcFeed(BrixTestContext *ctx, const uint16_t *saved) {
    const QxtlStatusType st = WriteDCFeedWrapper(ctx, PackHalves(saved, 0));
    if (st == QXTL_STATUS_RUNNING)
        ctx->pHeap->restoreFlags &= ~static_cast<uint32_t>(RESTORE_DC_FEED);
    return st;
}

QxtlStatusType SendSenseGain(BrixTestContext *ctx, uint32_t gain) {
    // The record is one 32-bit word that Put32 fills completely, so the buffer needs no clearing.
    uint8_t bytes[4];
    Put32(bytes, gain);
    return QxTestLineWrapper(ctx, QX_TEST_ID_SET_SENSE_GAIN_BRIX, bytes);
}

}  // namespace brix
