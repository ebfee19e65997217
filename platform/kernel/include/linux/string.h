/* Stand-in: the string functions, as compiler builtins. */
#ifndef _LINUX_STRING_H
#define _LINUX_STRING_H

#include <linux/types.h>

/* The string calls map to compiler builtins with the usual C rules: memcpy needs ranges that do
   not overlap, and strncpy adds no terminator when the source fills n. */
#define memcpy(d, s, n) __builtin_memcpy((d), (s), (n))
#define memmove(d, s, n) __builtin_memmove((d), (s), (n))
#define memset(d, c, n) __builtin_memset((d), (c), (n))
#define memcmp(a, b, n) __builtin_memcmp((a), (b), (n))
#define strlen(s) __builtin_strlen(s)
#define strcmp(a, b) __builtin_strcmp((a), (b))
#define strncpy(d, s, n) __builtin_strncpy((d), (s), (n))

#endif
