/*
 * The Arno test library's functions for the programs that load it and for
 * its tests: the three entry points, the default calibration record, the
 * device-API and resource wrappers, the unit conversions, the test-bus and
 * ringing-bus services and the library's exported data.
 */
#ifndef LINETEST_ARNO_ENGINE_H
#define LINETEST_ARNO_ENGINE_H

#include <stdbool.h>
#include <stdint.h>

#include "devctl/devctl.h"
#include "linetest/arno_records.h"
#include "linetest/linetest.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- entry points ------------------------------------------------------ */

/* Starts test testId on the line. inputs may be NULL only for the tests that
   take no input record; cal NULL gives the default record (test
   QXTL_ARNO_TID_CALIBRATE needs one). The caller keeps every record alive
   until the test has ended. */
QxtlStatusType QxtlRunTest(QxLineContext *line, uint32_t testId, uint16_t handle,
                           const ArnoTopology *topology, void *inputs, ArnoCalCoeffs *cal,
                           ArnoTestResults *results, ArnoTestHeap *heap, ArnoTestContext *ctx);
/* Hands one device event, with its result data, to the running test. */
QxtlStatusType QxtlEventHandler(ArnoTestContext *ctx, TestEventArg *arg);
/* Asks the running test to stop; while it answers QXTL_STATUS_RUNNING the
   caller keeps feeding events. */
QxtlStatusType QxtlAbortTest(ArnoTestContext *ctx);

/* Writes the default calibration record into heap.defaultCal from the
   derived constants k6 to k8, the termination and topology elements 7, 8. */
void FillDefaultCalCoeff(ArnoTestContext *ctx);

/* ---- device-API wrappers ------------------------------------------------- */
/* Each makes its device call once on ctx.lineCtx: 0 on success; a failing
   device status goes to results.area.errorCode and gives
   QXTL_STATUS_ERROR_QX_GENERAL. */

/* The conclude argument record with its abort flag clear. */
extern const uint8_t testConcludeParams[4];

/* Awaits the step's completion (set before the call); refuses
   QX_TEST_ID_CONCLUDE with QXTL_ARNO_NESTED_TEST_DONE while nested. */
QxtlStatusType QxTestLineWrapper(ArnoTestContext *ctx, uint32_t step, void *args);
QxtlStatusType QxSetRelayStateWrapper(ArnoTestContext *ctx, uint32_t state);
QxtlStatusType QxSetLineStateWrapper(ArnoTestContext *ctx, uint32_t state);
QxtlStatusType QxGetLineStateWrapper(ArnoTestContext *ctx, uint32_t *out);
QxtlStatusType QxGetLoopCondWrapper(ArnoTestContext *ctx);
QxtlStatusType QxChangeAcProfileWrapper(ArnoTestContext *ctx, uint8_t *profile);
QxtlStatusType QxChangeRingProfileWrapper(ArnoTestContext *ctx, uint8_t *profile);
QxtlStatusType QxGetLineStatusWrapper(ArnoTestContext *ctx, uint32_t input, bool *out);
QxtlStatusType QxStartMeterWrapper(ArnoTestContext *ctx, uint16_t a, uint16_t b, uint16_t c);
QxtlStatusType QxSetOptionWrapper(ArnoTestContext *ctx, uint32_t option, void *value);
QxtlStatusType QxGetOptionWrapper(ArnoTestContext *ctx, uint32_t option);
QxtlStatusType QxSetLineToneWrapper(ArnoTestContext *ctx, uint8_t *tone, uint8_t *cadence);

/* ---- resource wrappers ----------------------------------------------------- */
/* The bus service's answer (1 done, 0 refused), the ledger kept. */
uint8_t CaptureTestInBusWrapper(ArnoTestContext *ctx);
uint8_t ReleaseTestInBusWrapper(ArnoTestContext *ctx);
uint8_t CaptureTestOutBusWrapper(ArnoTestContext *ctx);
uint8_t ReleaseTestOutBusWrapper(ArnoTestContext *ctx);
uint8_t CaptureRingingBusWrapper(ArnoTestContext *ctx);
uint8_t ReleaseRingingBusWrapper(ArnoTestContext *ctx);
uint8_t SetTestBusStateWrapper(ArnoTestContext *ctx, QxLineContext *otherLine, uint32_t state);
/* The register write's 0 or -1; testBusRelaySet follows the pattern. */
int32_t SetTestBusRelayWrapper(ArnoTestContext *ctx, uint32_t pattern);

/* ---- conversions ------------------------------------------------------------ */

float PowerdBm0ToLinearLevel(float level);
float LinearLevelToPowerdBm0(float level);
int16_t PowerdBm0ToQxPeakAmplitude(float level);
int16_t PowerdBm0ToQxRmsAmplitude(float level);
float QxPeakAmplitudeToPowerdBm0(int16_t code);
float QxRmsAmplitudeToPowerdBm0(int16_t code);
int16_t ConvertFloatToInt16(float x);
uint16_t ConvertFloatToUint16(float x);
float RealTipCurrent(float a, float b, ArnoTestContext *ctx);
float RealRingCurrent(float a, float b, ArnoTestContext *ctx);
float GetGimtLin(const ArnoCalCoeffs *cal);
float GetGilgLin(const ArnoCalCoeffs *cal);
float GetGimtNonLin(const ArnoCalCoeffs *cal);
float GetGilgNonLin(const ArnoCalCoeffs *cal);
float MinTestHr(float v);

/* ---- test-bus and ringing-bus services --------------------------------------- */

/* 1 while no test of this process holds the shared ringing bus. */
extern uint8_t sharedRingingGeneratorDisconnectRelayFree;
/* The value written under mask 0x3838 into board register 0x18 for test-bus
   relay pattern 0 to 7. */
extern const uint16_t qxtlRelay2IoMap[8];

uint8_t QxtlSysCaptureTestInBus(void);
uint8_t QxtlSysReleaseTestInBus(void);
uint8_t QxtlSysCaptureTestOutBus(void);
uint8_t QxtlSysReleaseTestOutBus(void);
uint8_t QxtlSysCaptureRingingBus(void);
uint8_t QxtlSysReleaseRingingBus(void);
int32_t QormSysCaptureRingingBus(void);
int32_t QormSysReleaseRingingBus(void);
int32_t QxtlSysSetTestBusRelay(uint32_t pattern);
uint8_t QxtlSysSetTestBusState(QxLineContext *line, uint32_t state);
uint8_t QxtlSysIsItSamePhysicalLine(QxLineContext *lineA, QxLineContext *lineB);
uint8_t QxtlSysLineHasTestBusAccess(QxLineContext *line);

/* Pauses the caller for ticks x 125 microseconds. */
int QxtlSysWait(uint32_t ticks);

/* Board register 0x18 and the register write the bus services use, bound
   from the program (tdmlib). */
#define ARNO_BUS_RELAY_REGISTER 0x18u
#define ARNO_TEST_BUS_RELAY_MASK 0x3838u
#define ARNO_RINGING_BUS_MASK 0x4040u
#define ARNO_RINGING_BUS_TAKEN 0x4040u
#define ARNO_RINGING_BUS_FREE 0x4000u
int TelecomLibRegWrite(uint32_t reg, uint32_t mask, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_ARNO_ENGINE_H */
