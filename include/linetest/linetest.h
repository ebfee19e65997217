/*
 * Line-test interface shared by both test libraries and both line-test
 * programs: the test status codes and the event pair handed to a library's
 * event handler.
 */
#ifndef LINETEST_LINETEST_H
#define LINETEST_LINETEST_H

#include <stdint.h>

#include "devctl/devctl.h"

/* A size or offset that a record's layout fixes, checked at compile time
   from C and C++. */
#ifndef LINETEST_STATIC_ASSERT
#ifdef __cplusplus
#define LINETEST_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define LINETEST_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status of a test, returned by every entry point, Init and Handler. */
typedef uint32_t QxtlStatusType;

enum {
    QXTL_STATUS_RUNNING = 0,           /* keep handing events */
    QXTL_STATUS_DONE = 1,              /* ended normally; results valid */
    QXTL_STATUS_RESULTS_AVAILABLE = 2, /* results final, conclusion pending */
    QXTL_STATUS_ABORTED = 3,
    QXTL_STATUS_ERROR_INVALID_ARG = 4,
    QXTL_STATUS_ERROR_UNEXPECTED_EVENT = 5,
    QXTL_STATUS_ERROR_QX_GENERAL = 6, /* device call failed; errorCode */
    QXTL_STATUS_ERROR_QX_TEST = 7,    /* device test step failed; errorCode */
    QXTL_STATUS_ERROR_UNKNOWN = 8,
    QXTL_STATUS_ERROR_MATH = 9,
    QXTL_STATUS_ERROR_RESOURCE_NA = 10,
    QXTL_STATUS_TEST_NOT_SUPPORTED = 11,
    QXTL_STATUS_CAL_FACTORS_UNSUPPORTED = 12, /* Brix family only */
    QXTL_NESTED_TEST_DONE = 13                /* nested block to its parent only */
};

/* One device event and its result data (NULL when the event has none). */
typedef struct TestEventArg {
    QxEvent *pEvent;
    void *pResultData;
} TestEventArg;

/* Modes and statuses the tests of both families share. */
/* DC loop resistance: one measurement, or two with opposite currents
   (offset-compensated). */
enum { QXTL_DC_LOOP_RES = 0, QXTL_DC_LOOP_RES_OFF_COMP = 1 };
/* The two ways of the ringer equivalence test. */
enum { QXTL_REN_REGULAR_PHNE_TEST = 0, QXTL_REN_ELECTRONIC_PHNE_TEST = 1 };
/* The on/off-hook self test's verdict. */
enum {
    QXTL_HOOK_SELF_TEST_UNKNOWN = 0,
    QXTL_HOOK_SELF_TEST_ABORTED = 1,  /* the line was off hook at the start */
    QXTL_HOOK_SELF_TEST_HW_FAULT = 2, /* a hook change was not seen */
    QXTL_HOOK_SELF_TEST_PASSED = 3
};

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_LINETEST_H */
