/* Stand-in: sleeping locks. */
#ifndef _LINUX_MUTEX_H
#define _LINUX_MUTEX_H

#include <linux/types.h>

/* Sets the magic and no owner at compile time, so a static mutex needs no mutex_init call. */
#define __MUTEX_INITIALIZER(name) { 0x6d757478u, 0 }
#define DEFINE_MUTEX(name) struct mutex name = __MUTEX_INITIALIZER(name)

#endif
