/* Stand-in: the driver model, the part the SPI core uses. */
#ifndef _LINUX_DEVICE_H
#define _LINUX_DEVICE_H

#include <linux/types.h>

#endif
