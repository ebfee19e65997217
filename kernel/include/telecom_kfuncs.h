/*
 * The telecom driver's kernel functions, as the modules call them. The
 * driver is outside the system and loaded before the modules; its symbols
 * resolve when they load.
 */
#ifndef KMOD_TELECOM_KFUNCS_H
#define KMOD_TELECOM_KFUNCS_H

#include "kmod_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One 32-bit FPGA register at its byte offset in the FPGA's register space;
   no call can fail. */
u32 TelecomFpgaRead(u32 offset);
void TelecomFpgaWrite(u32 offset, u32 value);

/* One 16-bit host-bus transfer: phase 0 names a register of the target,
   phase 1 writes (write 1) or reads (write 0) the named register. */
int TelecomQxHalHbi(u16 target, u8 phase, u8 write, u16 *word);

#ifdef __cplusplus
}
#endif

#endif /* KMOD_TELECOM_KFUNCS_H */
