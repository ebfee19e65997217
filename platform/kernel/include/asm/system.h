/* Stand-in: on ARM 2.6.22 the interrupt flags come with asm/system.h. */
#ifndef _ASM_SYSTEM_H
#define _ASM_SYSTEM_H

#include <linux/irqflags.h>

#endif
