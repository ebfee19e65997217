/* Stand-in: allocation flags (2.6.22 values). */
#ifndef _LINUX_GFP_H
#define _LINUX_GFP_H

/* Single-bit flags combined by OR: GFP_KERNEL is 0x10 | 0x40 | 0x80 = 0xD0, while GFP_ATOMIC lacks
   __GFP_WAIT, for callers that must not sleep. */
#define __GFP_DMA 0x01u
#define __GFP_WAIT 0x10u
#define __GFP_HIGH 0x20u
#define __GFP_IO 0x40u
#define __GFP_FS 0x80u
#define GFP_ATOMIC (__GFP_HIGH)
#define GFP_NOIO (__GFP_WAIT)
#define GFP_KERNEL (__GFP_WAIT | __GFP_IO | __GFP_FS)
#define GFP_DMA __GFP_DMA

#endif
