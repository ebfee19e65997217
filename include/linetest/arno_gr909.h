/*
 * The GR-909 line qualification of the Arno test library
 * (QXTL_ARNO_TID_GR909_ALL): foreign voltages (hazardous and foreign EMF,
 * DC and AC), resistive faults from a three-element resistance
 * measurement, a receiver off hook from the loop's resistance at two
 * currents, and the ringer load from the charge of a step between the
 * leads. It stops at the first stage that fails.
 *
 * It takes no input fields, but the engine wants an input record all the
 * same (any record: none of it is read). A ringing line is refused. The
 * handler answers QXTL_STATUS_RESULTS_AVAILABLE once, right after it has
 * started its conclude (the results are final then), and
 * QXTL_STATUS_DONE when the conclude completes. A line that fails is no
 * error: the test ends QXTL_STATUS_DONE with gr909AllTestPassed 0 and the
 * fault bits. It leaves the relays normal and the line state as found.
 */
#ifndef LINETEST_ARNO_GR909_H
#define LINETEST_ARNO_GR909_H

#include <stddef.h>
#include <stdint.h>

#include "linetest/arno_records.h"
#include "linetest/linetest.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fault bits of fltMask. */
enum {
    QXTL_GR909_ALL_LINE_VDC_HEMF_FAILED = 0x1, /* a lead's DC beyond 135 V */
    QXTL_GR909_ALL_LINE_VDC_FEMF_FAILED = 0x2, /* a lead's DC beyond 6 V */
    QXTL_GR909_ALL_LINE_VAC_HEMF_FAILED = 0x4, /* a lead's AC above 50 V RMS */
    QXTL_GR909_ALL_LINE_VAC_FEMF_FAILED = 0x8, /* a lead's AC above 10 V RMS */
    QXTL_GR909_ALL_ROH_FAILED = 0x10,          /* a receiver off hook */
    QXTL_GR909_ALL_RINGERS_FAILED = 0x20,      /* ringer load not 320 to 8000 nF */
    QXTL_GR909_ALL_RES_FLT_FAILED = 0x40       /* a resistive fault */
};

typedef struct QxtlArnoGr909AllResultsType {
    uint8_t gr909AllTestPassed; /* 1 when every stage passed */
    uint8_t spare;
    uint16_t fltMask; /* QXTL_GR909_ALL_ bits; 0 when passed */
} QxtlArnoGr909AllResultsType;

LINETEST_STATIC_ASSERT(sizeof(QxtlArnoGr909AllResultsType) == 4, "GR-909 results are 4 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoGr909AllResultsType, fltMask) == 2, "fltMask at 2");

QxtlStatusType QxtlGr909AllInit(ArnoTestContext *pCtx);
QxtlStatusType QxtlGr909AllHandler(ArnoTestContext *pCtx, TestEventArg *pArg);

/* A resistance held to the measurable range: below 0 or above the limit
   gives QXTL_OPEN_CIRCUIT (FLT_MAX), any other value is returned. The
   limit is 2 Mohm at normal gain (highGain 0); at high gain 5 Mohm on
   GENERIC and RR lines and 25 Mohm on the others. */
float ClampGr909Resistance(float value, uint8_t highGain, uint32_t termination);

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_ARNO_GR909_H */
