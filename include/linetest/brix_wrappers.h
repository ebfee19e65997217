/*
 * Device-API wrappers of the Brix test library. Each takes the running
 * test's context and calls one device function on the test's line. The
 * common rule: one call (a busy answer is a failure like any other); a
 * failing device status goes to errorCode of the results and the wrapper
 * returns QXTL_STATUS_ERROR_QX_GENERAL; on success the wrapper records the
 * setting in restoreFlags, names the event that answers the request in the
 * first expected event, and returns 0.
 *
 * Words of the "(two/three u32)" register writes are sent as 16-bit halves,
 * low half first.
 */
#ifndef LINETEST_BRIX_WRAPPERS_H
#define LINETEST_BRIX_WRAPPERS_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "devctl/devctl.h"
#include "linetest/brix_records.h"
#include "linetest/linetest.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- device functions ---------------------------------------------------- */

QxtlStatusType QxSetRelayStateWrapper(BrixTestContext *pCtx, uint32_t relayState);
QxtlStatusType QxSetCalRelayStateWrapper(BrixTestContext *pCtx, uint32_t calRelayState);
QxtlStatusType QxSetBatteriesWrapper(BrixTestContext *pCtx, uint32_t mode, const void *pBatteries);
QxtlStatusType QxSetLineStateWrapper(BrixTestContext *pCtx, uint32_t lineState);
QxtlStatusType QxGetLineStateWrapper(BrixTestContext *pCtx, uint32_t *pLineState);
QxtlStatusType QxTestLineWrapper(BrixTestContext *pCtx, uint32_t step, const void *pArgs);
QxtlStatusType QxGetLoopCondWrapper(BrixTestContext *pCtx);
QxtlStatusType QxChangeAcProfileWrapper(BrixTestContext *pCtx, const QxProfileDataType *pProfile);
QxtlStatusType QxGetLineStatusWrapper(BrixTestContext *pCtx, uint32_t input, bool *pStatus);
QxtlStatusType QxStartMeterWrapper(BrixTestContext *pCtx);
QxtlStatusType QxSetOptionWrapper(BrixTestContext *pCtx, uint32_t optionId, const void *pValue);
QxtlStatusType QxGetOptionWrapper(BrixTestContext *pCtx, uint32_t optionId);
QxtlStatusType QxSetLineToneWrapper(BrixTestContext *pCtx, const QxProfileDataType *pTone,
                                    const QxProfileDataType *pCadence);
bool QxReadCalFlagWrapper(BrixTestContext *pCtx);
QxStatusType QxSetCalFlagWrapper(BrixTestContext *pCtx, bool calibrated);
QxtlStatusType QxGetLineInfoWrapper(BrixTestContext *pCtx, QxLineInfo *pInfo);
QxtlStatusType QxTimerWrapper(BrixTestContext *pCtx, uint32_t duration);
QxtlStatusType QxTimerCancelWrapper(BrixTestContext *pCtx);
QxtlStatusType ReadTestBufWrapper(BrixTestContext *pCtx, uint32_t count, int16_t *pBuffer);
bool SetTestBusStateWrapper(BrixTestContext *pCtx, QxLineContext *pOtherLine, uint32_t state);
void SetTestBusRelayWrapper(BrixTestContext *pCtx, uint32_t state);

/* ---- relay operations ---------------------------------------------------- */

QxtlStatusType ReleaseTestResources(BrixTestContext *pCtx);
QxtlStatusType SetRelaysBasedOnConfig(BrixTestContext *pCtx, uint8_t *pFlag);
QxtlStatusType SetHookWrapper(BrixTestContext *pCtx, bool offHook);

/* ---- event mask (option 10: seven u16 category words and a pad word) ----- */

QxtlStatusType GetEventMaskWrapper(BrixTestContext *pCtx, uint8_t save);
/* pMask: eight u16 words; NULL writes back the mask found at the start. */
QxtlStatusType SetEventMaskWrapper(BrixTestContext *pCtx, const uint16_t *pMask);
QxtlStatusType SetEventMaskOverrideWrapper(BrixTestContext *pCtx, const uint16_t *pMask);
/* These take the answer of an event-mask read, whose result data is the mask. */
QxtlStatusType QxEventEnableWrapper(BrixTestContext *pCtx, const TestEventArg *pArg);
QxtlStatusType QxMeterEnableWrapper(BrixTestContext *pCtx, const TestEventArg *pArg);
QxtlStatusType QxTimerEnableWrapper(BrixTestContext *pCtx, const TestEventArg *pArg);
QxtlStatusType QxTsRolloverEnableWrapper(BrixTestContext *pCtx, const TestEventArg *pArg);
QxtlStatusType QxMaskHookEnableDtmfWrapper(BrixTestContext *pCtx, const uint16_t *pMask);

/* ---- low-level commands: registers (pages) and mailbox messages ---------- */

QxtlStatusType QxLowLevelCmd16Wrapper(BrixTestContext *pCtx, uint32_t cmdType,
                                      const uint16_t *pWords, uint16_t count, uint16_t readLength);

QxtlStatusType ReadHBatAdjWrapper(BrixTestContext *pCtx);
QxtlStatusType ReadRingFRQRWrapper(BrixTestContext *pCtx);
QxtlStatusType ReadRingConfigWrapper(BrixTestContext *pCtx);
QxtlStatusType WriteRingConfigWrapper(BrixTestContext *pCtx, uint32_t w0, uint32_t w1, uint32_t w2);
QxtlStatusType ReadDriveStWrapper(BrixTestContext *pCtx);
QxtlStatusType ReadIntrTestWrapper(BrixTestContext *pCtx);
QxtlStatusType WriteIntrTestWrapper(BrixTestContext *pCtx, uint32_t w0, uint32_t w1);
QxtlStatusType WriteIntrTbaTbbWrapper(BrixTestContext *pCtx, uint32_t w0);
QxtlStatusType WriteIntrBselFxsWrapper(BrixTestContext *pCtx);
QxtlStatusType ReadLoopSupDshWrapper(BrixTestContext *pCtx);
QxtlStatusType WriteLoopSupDshWrapper(BrixTestContext *pCtx, uint16_t value);
QxtlStatusType ReadDCFeedWrapper(BrixTestContext *pCtx);
QxtlStatusType WriteDCFeedWrapper(BrixTestContext *pCtx, uint32_t w0);
QxtlStatusType ReadChMask1Wrapper(BrixTestContext *pCtx);
QxtlStatusType WriteChMask1Wrapper(BrixTestContext *pCtx, uint16_t value);
QxtlStatusType ReadAllCalCoeffsWrapper(BrixTestContext *pCtx);
QxtlStatusType ReadCalCoeffsWrapper(BrixTestContext *pCtx);
QxtlStatusType WriteCalCoeffsWrapper(BrixTestContext *pCtx, uint32_t w0, uint32_t w1);
QxtlStatusType ReadBattOverrideWrapper(BrixTestContext *pCtx);
QxtlStatusType WriteBattOverrideWrapper(BrixTestContext *pCtx, uint32_t w0, uint32_t w1);
QxtlStatusType ReadDCParamsWrapper(BrixTestContext *pCtx);
QxtlStatusType WriteDCParamsWrapper(BrixTestContext *pCtx, uint32_t w0, uint32_t w1, uint32_t w2);
QxtlStatusType ReadACParamsWrapper(BrixTestContext *pCtx);
/* pBlock: 80 bytes, sent as 40 big-endian byte pairs. */
QxtlStatusType WriteACParamsWrapper(BrixTestContext *pCtx, const uint8_t *pBlock);
QxtlStatusType ReadMeteringParamsWrapper(BrixTestContext *pCtx);
/* Dials one pulse digit (1 to 10) with the given make and break times. */
QxtlStatusType QxGeneratePulseDigitWrapper(BrixTestContext *pCtx, uint8_t digit, uint16_t makeTime,
                                           uint16_t breakTime);

/* Checksum of the register snapshot. */
uint32_t SavedPelkCalcCRC(const uint16_t *pWords, int32_t count);
bool SavedPelkCRCValid(const BrixTestContext *pCtx);

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_BRIX_WRAPPERS_H */
