/*
 * Monitor IV and line voltages of the Brix test library: the test
 * QXTL_TID_MONITOR_IV (command word "monitoriv"), which reads one voltage
 * or current of the line circuit in its present feed state (DC or AC,
 * filtered or not) and which other tests nest as the MonitorIv block, and
 * QXTL_TID_LINE_VOLTAGES ("linev"), which sets the line to standby and reads
 * the DC drive voltages of lead A (tip) and lead B (ring).
 */
#ifndef LINETEST_BRIX_MONITOR_H
#define LINETEST_BRIX_MONITOR_H

#include <stddef.h>
#include <stdint.h>

#include "linetest/brix_records.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { QXTL_TYPE_DC = 0, QXTL_TYPE_DC_NOFILT = 1, QXTL_TYPE_AC = 2, QXTL_TYPE_AC_NOFILT = 3 };
enum {
    QXTL_MEAS_VA = 0,
    QXTL_MEAS_VB = 1,
    QXTL_MEAS_VAB = 2,
    QXTL_MEAS_IMT = 3,
    QXTL_MEAS_ILG = 4
};

typedef struct QxtlMonitorIvTestInputType {
    float stlTime; /* s, 0 to 8: settling */
    float intTime; /* s, 0 to 8: integration */
    uint32_t type; /* QXTL_TYPE_ */
    uint32_t meas; /* QXTL_MEAS_ */
} QxtlMonitorIvTestInputType;

typedef struct QxtlMonitorIvTestResultsType {
    float vOut; /* V (RMS for the AC types); not measured for a current */
    float iOut; /* A; not measured for a voltage */
    uint8_t saturationDetected;
    uint8_t invalidLineState; /* the line state does not allow the reading */
} QxtlMonitorIvTestResultsType;

/* Returns 0, or QXTL_STATUS_ERROR_INVALID_ARG for a time outside 0..8 s, a
   type above 3 or a measurement above 4. prepareArg is the argument byte
   of the prepare with which a nested run hands the device back after an
   error. */
QxtlStatusType QxtlMonitorIvTestVariableInit(BrixTestContext *pCtx, float stlTime, float intTime,
                                             uint32_t type, uint32_t meas, uint8_t prepareArg);
QxtlStatusType QxtlMonitorIvTestInit(BrixTestContext *pCtx);
QxtlStatusType QxtlMonitorIvTestHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* Results of the line voltages test, which reads no input. */
typedef struct QxtlGetLineVoltageResultsType {
    float vADrive, vBDrive; /* V, DC drive voltage of each lead to ground */
    float vABDrive;         /* vADrive - vBDrive; not measured when either saturated */
    uint8_t saturationDetectedA, saturationDetectedB;
    uint8_t loopDisconnectedForTest; /* always 0 */
} QxtlGetLineVoltageResultsType;

QxtlStatusType QxtlGetLineVoltageVariableInit(BrixTestContext *pCtx);
QxtlStatusType QxtlGetLineVoltageInit(BrixTestContext *pCtx);
QxtlStatusType QxtlGetLineVoltageHandler(BrixTestContext *pCtx, TestEventArg *pArg);

LINETEST_STATIC_ASSERT(sizeof(QxtlMonitorIvTestInputType) == 16, "monitor input is 16 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlMonitorIvTestInputType, type) == 8, "monitor type at 8");
LINETEST_STATIC_ASSERT(offsetof(QxtlMonitorIvTestInputType, meas) == 12, "monitor meas at 12");
LINETEST_STATIC_ASSERT(offsetof(QxtlMonitorIvTestResultsType, saturationDetected) == 8,
                       "saturationDetected at 8");
LINETEST_STATIC_ASSERT(offsetof(QxtlMonitorIvTestResultsType, invalidLineState) == 9,
                       "invalidLineState at 9");
LINETEST_STATIC_ASSERT(offsetof(QxtlGetLineVoltageResultsType, saturationDetectedA) == 12,
                       "saturationDetectedA at 12");
LINETEST_STATIC_ASSERT(offsetof(QxtlGetLineVoltageResultsType, loopDisconnectedForTest) == 14,
                       "loopDisconnectedForTest at 14");

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_BRIX_MONITOR_H */
