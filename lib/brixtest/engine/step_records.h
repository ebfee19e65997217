// The general drive-and-measure step and the other test steps as the
// measurements send them: encodings of voltages and times, the byte-wise
// argument records, and reading the codes out of a completion.
#ifndef BRIXTEST_ENGINE_STEP_RECORDS_H
#define BRIXTEST_ENGINE_STEP_RECORDS_H

#include <cstdint>
#include <cstring>

#include "engine_internal.h"
#include "linetest/brix_steps.h"

namespace brix {

// A drive voltage's code, volts x 32768 / 150 in double precision, rounded
// and saturated by ConvertFloatToInt16.
inline int16_t DriveCode(double volts) {
    return ConvertFloatToInt16(static_cast<float>(volts * 32768.0 / 150.0));
}

// Integration samples at 8000 per second: t x 8000 - 1 (double
// precision), converted to 16 bits unsigned.
inline uint16_t MeasureSamples(float seconds) {
    return ConvertFloatToUint16(static_cast<float>(static_cast<double>(seconds) * 8000.0 - 1.0));
}

// A DC step with both leads driven, averaging through the low-pass filter.
QxTestGenArgsType DcAverageArgs(int16_t biasA, int16_t biasB, uint16_t measSamples,
                                uint16_t settleSamples, uint32_t gainI, uint32_t gainV);

// Sends the general step with the record built byte by byte.
QxtlStatusType SendGenTest(BrixTestContext *ctx, const QxTestGenArgsType &args);
QxtlStatusType SendOpenVdc(BrixTestContext *ctx, uint32_t lead, uint16_t measSamples,
                           uint16_t settleSamples);
QxtlStatusType SendOpenVac(BrixTestContext *ctx, uint32_t lead, uint16_t measSamples,
                           uint16_t settleSamples);
// An open-circuit voltage step (QX_TEST_ID_OPEN_VDC or QX_TEST_ID_OPEN_VAC)
// with the whole record.
QxtlStatusType SendOpenVoltage(BrixTestContext *ctx, uint32_t step,
                               const QxTestOpenVdcArgsType &args);
QxtlStatusType SendDiffVac(BrixTestContext *ctx, const QxTestDiffVacArgsType &args);
QxtlStatusType SendArb1Tone(BrixTestContext *ctx, const QxTestArb1ToneArgsType &args);
// QX_TEST_ID_AC_RLOOP or QX_TEST_ID_AC_RLOOP_PHASE.
QxtlStatusType SendAcRloop(BrixTestContext *ctx, uint32_t step, const QxTestAcRloopArgsType &args);
QxtlStatusType SendAltRen(BrixTestContext *ctx, const QxTestAltRenArgsType &args);
QxtlStatusType SendMonitorIv(BrixTestContext *ctx, const QxTestMonitorIvArgsType &args);
QxtlStatusType SendIdc(BrixTestContext *ctx, const QxTestIdcArgsType &args);
QxtlStatusType SendNullIgnd(BrixTestContext *ctx, const QxTestNullIgndArgsType &args);
QxtlStatusType Send3EleRes(BrixTestContext *ctx, const QxTest3EleResArgsType &args);
QxtlStatusType Send3EleCap(BrixTestContext *ctx, const QxTest3EleCapArgsType &args);
QxtlStatusType SendSetBatteries(BrixTestContext *ctx, uint32_t battMode, uint32_t battSelect);
QxtlStatusType SendDcRloop(BrixTestContext *ctx, const QxTestDcRloopArgsType &args);
QxtlStatusType SendSenseGain(BrixTestContext *ctx, uint32_t gain);

// A test step's completion with its result data; its step and status.
inline bool IsStepCompletion(const TestEventArg *arg) {
    return EventIs(arg, QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP) && arg->pResultData != nullptr;
}
inline uint32_t CompletedStep(const TestEventArg *arg) { return ResultWord(arg, 0); }
inline uint32_t CompletionStatus(const TestEventArg *arg) { return ResultWord(arg, 1); }

// The completion of a conclude.
inline bool IsConcludeCompletion(const TestEventArg *arg) {
    return IsStepCompletion(arg) && CompletedStep(arg) == QX_TEST_ID_CONCLUDE;
}

// A little-endian i16 (u8) of a completion's result data at a byte offset.
inline int16_t ResultI16(const TestEventArg *arg, unsigned offset) {
    const uint8_t *p = static_cast<const uint8_t *>(arg->pResultData) + offset;
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}
inline uint16_t ResultU16(const TestEventArg *arg, unsigned offset) {
    return static_cast<uint16_t>(ResultI16(arg, offset));
}
inline uint8_t ResultU8(const TestEventArg *arg, unsigned offset) {
    return static_cast<const uint8_t *>(arg->pResultData)[offset];
}

// A code of the loop-condition answer: the low or high half, signed, of
// its host-order u32 word i (0: loop resistance, longitudinal current; 1:
// metallic current, tip-ring voltage; 2: low, high battery; 3: positive
// battery, metering voltage).
enum class Half { kLow, kHigh };
inline int16_t LoopCondCode(const TestEventArg *arg, unsigned word, Half half) {
    uint32_t w;
    std::memcpy(&w, static_cast<const uint8_t *>(arg->pResultData) + 4u * word, sizeof w);
    return static_cast<int16_t>(half == Half::kHigh ? w >> 16 : w & 0xFFFFu);
}

// The four real codes of a general step (lead-A current and voltage,
// lead-B current and voltage).
struct LeadCodes {
    int16_t iA, vA, iB, vB;
};
inline LeadCodes GenStepCodes(const TestEventArg *arg) {
    QxTestGenResultsType r;
    BrixGetGenResults(arg->pResultData, &r);
    return {r.iARe, r.vARe, r.iBRe, r.vBRe};
}

// Two words of a register's record as the u32 its write takes, the first
// in the low half (pair 0: words 0 and 1, pair 1: words 2 and 3, ...).
inline uint32_t PackHalves(const uint16_t *words, unsigned pair) {
    return static_cast<uint32_t>(words[2 * pair]) |
           (static_cast<uint32_t>(words[2 * pair + 1]) << 16);
}

// The DC parameters' mailbox answer: six words from its word 3; the third
// of them is the drive code the tests fit their levels under.
constexpr unsigned kDcParamsFirstWord = 3;
inline void DcParamWords(const TestEventArg *arg, uint16_t (&words)[6]) {
    for (unsigned i = 0; i < 6; ++i) words[i] = ResultWordBE(arg, kDcParamsFirstWord + i);
}
inline int16_t DcParamCode(const TestEventArg *arg) {
    return static_cast<int16_t>(ResultWordBE(arg, kDcParamsFirstWord + 2));
}

// How a test changes the DC feed register for its steps: of word 1 as
// read it keeps the bits keep1 (saved so, and so put back) and sets set1;
// word 0 is written as read or, where replacesWord0, as word0.
struct DcFeedChange {
    uint16_t keep1, set1;
    bool replacesWord0;
    uint16_t word0;
};
// The DC feed register's answer (arg, which holds it) saved into saved and
// the register written with the change, recorded RESTORE_DC_FEED so that an
// error or an abort puts it back.
QxtlStatusType SaveAndChangeDcFeed(BrixTestContext *ctx, const TestEventArg *arg,
                                   uint16_t (&saved)[2], const DcFeedChange &change);
// The DC feed register written back as saved, its flag cleared.
QxtlStatusType PutBackDcFeed(BrixTestContext *ctx, const uint16_t *saved);

// The first expected event awaits the completion of this step.
inline bool ExpectsStep(const BrixTestHeap *heap, uint32_t step) {
    const ExpectedEvent &e = heap->expectedEvents[0];
    return e.category == QX_EVCAT_TEST && e.eventId == QX_LINE_EVID_TEST_CMP &&
           e.deviceTestId == step;
}

// Both expected events await the conclude (an abort conclude is under way).
inline bool BothAwaitConclude(const BrixTestHeap *heap) {
    return heap->expectedEvents[0].deviceTestId == QX_TEST_ID_CONCLUDE &&
           heap->expectedEvents[1].deviceTestId == QX_TEST_ID_CONCLUDE;
}
// The completion names neither expected event's step.
inline bool NeitherExpectedStep(const BrixTestHeap *heap, uint32_t step) {
    return heap->expectedEvents[0].deviceTestId != step &&
           heap->expectedEvents[1].deviceTestId != step;
}

}  // namespace brix

#endif  // BRIXTEST_ENGINE_STEP_RECORDS_H
