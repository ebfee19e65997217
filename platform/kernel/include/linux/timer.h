/* Stand-in: timers exist only inside delayed work here. */
#ifndef _LINUX_TIMER_H
#define _LINUX_TIMER_H

#include <linux/types.h>

#endif
