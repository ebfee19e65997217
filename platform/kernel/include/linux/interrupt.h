/* Stand-in: interrupts (only the local flags are used). */
#ifndef _LINUX_INTERRUPT_H
#define _LINUX_INTERRUPT_H

#include <linux/irqflags.h>

#endif
