// Byte-wise building of the DC test steps' argument records, and the
// senders the measurements use.
#include "step_records.h"

namespace {

void Put16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t Get16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

extern "C" {

void BrixPutGenArgs(const QxTestGenArgsType *a, uint8_t out[QX_TEST_GEN_ARGS_BYTES]) {
    Put32(out + 0, a->filterType);
    Put32(out + 4, a->mathType);
    Put32(out + 8, a->driveType);
    Put32(out + 12, a->signalType);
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

void BrixPutDcRloopArgs(const QxTestDcRloopArgsType *a, uint8_t out[QX_TEST_DC_RLOOP_ARGS_BYTES]) {
    out[0] = a->flag;
    out[1] = 0;
    Put16(out + 2, static_cast<uint16_t>(a->currentCode));
    Put16(out + 4, a->timing[0]);
    Put16(out + 6, a->timing[1]);
}

void BrixGetGenResults(const void *pResultData, QxTestGenResultsType *pOut) {
    const uint8_t *p = static_cast<const uint8_t *>(pResultData);
    pOut->stepId = Get32(p);
    pOut->testStatus = Get32(p + 4);
    int16_t *codes[8] = {&pOut->iARe, &pOut->iAIm, &pOut->vARe, &pOut->vAIm,
                         &pOut->iBRe, &pOut->iBIm, &pOut->vBRe, &pOut->vBIm};
    for (unsigned i = 0; i < 8; ++i) *codes[i] = static_cast<int16_t>(Get16(p + 8 + 2 * i));
}

}  // extern "C"

namespace brix {

QxTestGenArgsType DcAverageArgs(int16_t biasA, int16_t biasB, uint16_t measSamples,
                                uint16_t settleSamples, uint32_t gainI, uint32_t gainV) {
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
    uint8_t bytes[QX_TEST_GEN_ARGS_BYTES];
    BrixPutGenArgs(&args, bytes);
    return QxTestLineWrapper(ctx, QX_TEST_ID_GEN_TEST, bytes);
}

QxtlStatusType SendOpenVdc(BrixTestContext *ctx, uint32_t lead, uint16_t measSamples,
                           uint16_t settleSamples) {
    QxTestOpenVdcArgsType a{};
    a.measSamples = measSamples;
    a.settleSamples = settleSamples;
    a.tipSelect = lead;
    uint8_t bytes[QX_TEST_OPEN_VDC_ARGS_BYTES];
    BrixPutOpenVdcArgs(&a, bytes);
    return QxTestLineWrapper(ctx, QX_TEST_ID_OPEN_VDC, bytes);
}

QxtlStatusType SendSetBatteries(BrixTestContext *ctx, uint32_t battMode, uint32_t battSelect) {
    const QxTestSetBatteriesArgsType a{battMode, battSelect};
    uint8_t bytes[QX_TEST_SET_BATTERIES_ARGS_BYTES];
    BrixPutSetBatteriesArgs(&a, bytes);
    return QxTestLineWrapper(ctx, QX_TEST_ID_SET_BATTERIES, bytes);
}

QxtlStatusType SendSenseGain(BrixTestContext *ctx, uint32_t gain) {
    uint8_t bytes[4];
    Put32(bytes, gain);
    return QxTestLineWrapper(ctx, QX_TEST_ID_SET_SENSE_GAIN_BRIX, bytes);
}

}  // namespace brix
