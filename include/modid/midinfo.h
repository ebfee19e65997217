/*
 * The module-ID record and the requests of the ID-ROM driver (tagmem).
 *
 * Each daughter card carries a one-wire ID ROM of 16 pages of 32 bytes. The
 * driver keeps, per bus, the list of ROMs it found with their contents; the
 * module-ID library (modidlib) asks for it through the four requests below
 * on the bus's node, and the whole MidInfo crosses by copy in both
 * directions. This header is shared by the library and the driver, so it is
 * plain C with fixed-width fields, and the layout is checked at compile
 * time: it is the same on the board and on every build machine.
 */
#ifndef MODID_MIDINFO_H
#define MODID_MIDINFO_H

#ifdef __KERNEL__
#include <linux/stddef.h>
#include <linux/types.h>
#else
#include <stddef.h>
#include <stdint.h>
#endif

#if defined(__cplusplus)
#define MIDINFO_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define MIDINFO_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#else
#define MIDINFO_GLUE2(a, b) a##b
#define MIDINFO_GLUE(a, b) MIDINFO_GLUE2(a, b)
#define MIDINFO_STATIC_ASSERT(cond, msg) \
    typedef char MIDINFO_GLUE(midinfo_assert_, __LINE__)[(cond) ? 1 : -1]
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Bus numbers of the library's calls and the driver's nodes. Any other bus
   number has no node. */
#define MID_BUS_SM 1u
#define MID_BUS_DIN 2u
#define MID_BUS_SYS 4u
#define TAGMEM_NODE_SM "/dev/tagmem_sm"
#define TAGMEM_NODE_DIN "/dev/tagmem_din"
#define TAGMEM_NODE_SYS "/dev/tagmem_sys"

/* Requests on a bus's node. The numbers are binding as they stand: their
   direction and size bits do not describe the data flow. A negative result
   is a failure. */
#define TAGMEM_IOC_DISCOVER 0x40016901UL      /* u8 out: ROMs found after a rescan */
#define TAGMEM_IOC_DISCOVER_LITE 0x40016902UL /* u8 out: connector scan while nothing is known */
#define TAGMEM_IOC_GET_INFO 0x42106903UL      /* MidInfo in and out */
#define TAGMEM_IOC_WRITE 0x82106904UL         /* MidInfo in: program all 16 pages */

/* ROM geometry: 16 pages of 32 bytes; bytes 30 and 31 of each page hold the
   CRC-16 of its first 30 bytes, high byte first. Only the driver computes
   and tests that CRC. */
#define MID_PAGES 16
#define MID_PAGE_SIZE 32
#define MID_PAGE_CONTENT 30

/* Where a card sits (the location field). */
#define MID_LOCATION_CONNECTOR 0u   /* directly on the bus */
#define MID_LOCATION_QBP_MB 1u      /* platform motherboard; 2 to 10: line cards 1 to 9 */
#define MID_LOCATION_UNSELECTED 11u /* found while no platform position was selected */

typedef struct MidInfo {
    uint8_t index;     /* place in the bus's list, 0 for the first found */
    uint8_t unused[3]; /* 0 */
    uint32_t location; /* MID_LOCATION_... or a line card's position */
    uint64_t romCode;  /* the ROM's 64-bit code, family code in the low byte; 0: none */
    uint8_t pages[MID_PAGES][MID_PAGE_SIZE]; /* page p is ROM address p * 32 on */
} MidInfo;

MIDINFO_STATIC_ASSERT(sizeof(MidInfo) == 528, "MidInfo is 528 bytes");
MIDINFO_STATIC_ASSERT(offsetof(MidInfo, index) == 0, "MidInfo index at 0");
MIDINFO_STATIC_ASSERT(offsetof(MidInfo, location) == 4, "MidInfo location at 4");
MIDINFO_STATIC_ASSERT(offsetof(MidInfo, romCode) == 8, "MidInfo ROM code at 8");
MIDINFO_STATIC_ASSERT(offsetof(MidInfo, pages) == 16, "MidInfo pages at 16");

#ifdef __cplusplus
}
#endif

#endif /* MODID_MIDINFO_H */
