/*
 * PCM highway capture, injection and loop player (hwycap): the device node
 * and its one request, shared by the module and user programs.
 *
 * Node major 108, minor = FPGA sample channel 0 to 4, one opener each.
 * read() captures the channel's 32-bit words frame by frame, each most
 * significant byte first (a count that is a multiple of 4); write() injects
 * words, each four bytes in the processor's own (little-endian) order (a
 * multiple of 4, at least 960 bytes). HWYCAP_IOC_PLAY loads a loop of up to
 * 512 words that the module plays without end on channel 5.
 */
#ifndef KMOD_HWYCAP_H
#define KMOD_HWYCAP_H

#ifdef __KERNEL__
#include <linux/stddef.h>
#include <linux/types.h>
#else
#include <stddef.h>
#include <stdint.h>
#endif

#include "static_assert.h"

#define HWYCAP_MAJOR 108
#define HWYCAP_CHANNELS 5
#define HWYCAP_WRITE_MIN 960 /* bytes */

/* The number is binding as it stands. Its argument is the user address of
   a HwycapPlayRequest, read and written back. */
#define HWYCAP_IOC_PLAY 0xC00C6C01UL
#define HWYCAP_PLAY_MAX 512
#define HWYCAP_PLAY_RESULT 20

typedef struct HwycapPlayRequest {
    uint32_t samples; /* user address of count 32-bit words; 0: none */
    uint32_t count;   /* 0 (stop) to 512 */
    uint32_t result;  /* set to 20 on return */
} HwycapPlayRequest;

KMOD_STATIC_ASSERT(sizeof(HwycapPlayRequest) == 12, "HwycapPlayRequest is 12 bytes");
KMOD_STATIC_ASSERT(offsetof(HwycapPlayRequest, count) == 4, "HwycapPlayRequest count at 4");
KMOD_STATIC_ASSERT(offsetof(HwycapPlayRequest, result) == 8, "HwycapPlayRequest result at 8");

#endif /* KMOD_HWYCAP_H */
