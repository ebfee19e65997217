/*
 * The kernel's scalar type names for the headers that the modules share
 * with the tests and programs of user space: the kernel's own in a module,
 * the same widths from <stdint.h> elsewhere.
 */
#ifndef KMOD_TYPES_H
#define KMOD_TYPES_H

#ifdef __KERNEL__
#include <linux/types.h>
#else
#include <stdint.h>
typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int32_t s32;
typedef unsigned int gfp_t;
#endif

#endif /* KMOD_TYPES_H */
