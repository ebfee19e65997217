/* Stand-in: the kernel's type names (2.6.22), over the layer's own. */
#ifndef _LINUX_TYPES_H
#define _LINUX_TYPES_H

#include <kstub/abi.h>
#include <linux/compiler.h>

/* Gives the layer's prefixed scalars their kernel names. The spellings of one width, such as
   __u32, u32 and uint32_t, are the same type and mix without casts. */
typedef kstub_u8 __u8;
typedef kstub_u16 __u16;
typedef kstub_u32 __u32;
typedef kstub_u64 __u64;
typedef kstub_s8 __s8;
typedef kstub_s16 __s16;
typedef kstub_s32 __s32;
typedef kstub_s64 __s64;
typedef kstub_u8 u8;
typedef kstub_u16 u16;
typedef kstub_u32 u32;
typedef kstub_u64 u64;
typedef kstub_s8 s8;
typedef kstub_s16 s16;
typedef kstub_s32 s32;
typedef kstub_s64 s64;
typedef kstub_u8 uint8_t;
typedef kstub_u16 uint16_t;
typedef kstub_u32 uint32_t;
typedef kstub_u64 uint64_t;
typedef kstub_s8 int8_t;
typedef kstub_s16 int16_t;
typedef kstub_s32 int32_t;
typedef kstub_s64 int64_t;
typedef kstub_size_t size_t;
typedef kstub_ssize_t ssize_t;
typedef kstub_loff_t loff_t;
typedef kstub_dev_t dev_t;
typedef kstub_gfp_t gfp_t;
/* Conversion to _Bool turns any nonzero value into 1: storing 0x100 in a bool gives 1, where a u8
   would keep 0. */
typedef _Bool bool;

enum { false = 0, true = 1 };

#endif
