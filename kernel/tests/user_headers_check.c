/* The headers of the modules' nodes as a user program in C includes them. */
#include <kmod/hwycap.h>
#include <kmod/kiru.h>

#include "byte_fifo.h"
#include "fpga_sample.h"

KMOD_STATIC_ASSERT(sizeof(KiruEvent) == 8, "one event, 8 bytes, in user space too");
