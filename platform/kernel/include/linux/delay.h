/* Stand-in: busy waits, on the layer's virtual microsecond clock. As on ARM,
   a constant delay above 2000 microseconds does not link. */
#ifndef _LINUX_DELAY_H
#define _LINUX_DELAY_H

#include <linux/types.h>

extern void __bad_udelay(void);

#define udelay(n) \
    (__builtin_constant_p(n) && (n) > 2000 ? __bad_udelay() : kstub_udelay(n))
#define ndelay(n) kstub_ndelay(n)
#define mdelay(n) kstub_udelay((unsigned long)(n) * 1000UL)

#endif
