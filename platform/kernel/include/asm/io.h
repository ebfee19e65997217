/* Stand-in: the I/O accessors, over the layer's register models. */
#ifndef _ASM_IO_H
#define _ASM_IO_H

#include <linux/types.h>

#define __raw_readl(a) kstub_io_read32((unsigned long)(a))
#define __raw_writel(v, a) kstub_io_write32((v), (unsigned long)(a))
#define readl(a) kstub_io_read32((unsigned long)(a))
#define writel(v, a) kstub_io_write32((v), (unsigned long)(a))
#define ioread32(a) kstub_io_read32((unsigned long)(a))
#define iowrite32(v, a) kstub_io_write32((v), (unsigned long)(a))

#endif
