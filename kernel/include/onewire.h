/*
 * The one-wire bus master: the functions it exports to other modules (the
 * ID-ROM driver) and the requests of its character device (major 103, one
 * minor per bus). Shared by the module, its callers and user space.
 */
#ifndef KMOD_ONEWIRE_H
#define KMOD_ONEWIRE_H

#include "kmod_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ONEWIRE_MAJOR 103
#define ONEWIRE_BUSES 3

/* What a reset or a read slot gives for a bus that does not exist. */
#define ONEWIRE_NO_BUS 234

/* Requests of type 'g'. The numbers are binding as they stand: their
   direction bits do not follow the data flow. */
#define ONEWIRE_IOC_RESET 0x80016700U      /* result: the presence value */
#define ONEWIRE_IOC_SET_SPEED 0x80016701U  /* argument: the speed, 0 or 1, by value */
#define ONEWIRE_IOC_WRITE_BYTE 0x80016702U /* argument: the byte, by value */
#define ONEWIRE_IOC_READ_BYTE 0x40046703U  /* argument: user address of one byte */
#define ONEWIRE_IOC_FIRST 0x40046704U      /* argument: user address of 8 bytes */
#define ONEWIRE_IOC_NEXT 0x40046705U       /* argument: user address of 8 bytes */

/* Reset slot: 1 when a device answered with a presence pulse, 0 when none,
   ONEWIRE_NO_BUS for a bus above 2. */
u8 OnewireReset(u32 bus);
/* 0: standard timing, 1: overdrive; the master's timing only. */
void OnewireSetSpeed(u32 bus, u32 speed);
void OnewireWriteByte(u32 bus, u8 byte);
u8 OnewireReadByte(u32 bus);
/* The ROM search: the first or the next ROM code (family code in the low
   byte), or 0 when there is none (or no other). */
u64 OnewireFirst(u32 bus);
u64 OnewireNext(u32 bus);

#ifdef __cplusplus
}
#endif

#endif /* KMOD_ONEWIRE_H */
