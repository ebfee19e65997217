/* Stand-in: the tick counter, on the layer's virtual clock. */
#ifndef _LINUX_JIFFIES_H
#define _LINUX_JIFFIES_H

#include <linux/types.h>
#include <asm/param.h>

#define MAX_JIFFY_OFFSET ((long)(~0UL >> 1) - 1)
#define time_after(a, b) ((long)(b) - (long)(a) < 0)
#define time_before(a, b) time_after(b, a)

static inline unsigned long msecs_to_jiffies(unsigned int m)
{
    return (m + (1000 / HZ) - 1) / (1000 / HZ);
}

#endif
