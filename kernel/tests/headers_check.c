/* The headers that the modules share with user space and with each other,
   compiled as module code: each must stand alone in the kernel's world. */
#include <kmod/hwycap.h>
#include <kmod/kiru.h>
#include <modid/midinfo.h>

#include "byte_fifo.h"
#include "fpga_sample.h"
#include "kmod_types.h"
#include "onewire.h"
#include "telecom_kfuncs.h"

