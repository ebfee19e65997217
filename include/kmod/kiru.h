/*
 * Status-event capture of the Kiru device (kiru): the device node, its
 * requests and the event record of its read stream, shared by the module
 * and user programs.
 *
 * Node major 109; any minor opens one of two opener slots. read() delivers
 * whole KiruEvent records (a count that is a nonzero multiple of 8); an
 * opener receives the events from its first read on.
 */
#ifndef KMOD_KIRU_H
#define KMOD_KIRU_H

#ifdef __KERNEL__
#include <linux/stddef.h>
#include <linux/types.h>
#else
#include <stddef.h>
#include <stdint.h>
#endif

#include "static_assert.h"

#define KIRU_MAJOR 109
#define KIRU_STATUS_BITS 0x3FFu /* ten status lines, ten control bits */

/* Requests, type 'm'. The numbers are binding as they stand: their
   direction bits do not follow the data flow. Each argument is the user
   address of a u16, but CONNECT's, which takes none. */
#define KIRU_IOC_GET_STATUS 0x40046D00UL  /* the last status seen */
#define KIRU_IOC_GET_CONTROL 0x40046D01UL /* the control bits */
#define KIRU_IOC_SET_CONTROL 0x80026D02UL /* sets the control bits */
#define KIRU_IOC_CONNECT 0x00006D03UL     /* routes the time slots anew; status 0x3FF, sample count and control bits 0 */

/* One change of the ten-bit status, little-endian. */
typedef struct KiruEvent {
    uint32_t sampleNumber;   /* the sample at which it changed: 1 is the first after load or CONNECT */
    uint16_t previousStatus; /* the status before */
    uint16_t newStatus;      /* the status after */
} KiruEvent;

KMOD_STATIC_ASSERT(sizeof(KiruEvent) == 8, "KiruEvent is 8 bytes");
KMOD_STATIC_ASSERT(offsetof(KiruEvent, previousStatus) == 4, "KiruEvent previous status at 4");
KMOD_STATIC_ASSERT(offsetof(KiruEvent, newStatus) == 6, "KiruEvent new status at 6");

#endif /* KMOD_KIRU_H */
