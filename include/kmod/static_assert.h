/*
 * A compile-time check for the headers that the board's kernel modules
 * share with user space: C11 and C++ have one; the modules' gnu89 gets a
 * negative array size.
 */
#ifndef KMOD_STATIC_ASSERT_H
#define KMOD_STATIC_ASSERT_H

#if defined(__cplusplus)
#define KMOD_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define KMOD_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#else
#define KMOD_GLUE2(a, b) a##b
#define KMOD_GLUE(a, b) KMOD_GLUE2(a, b)
#define KMOD_STATIC_ASSERT(cond, msg) typedef char KMOD_GLUE(kmod_assert_, __LINE__)[(cond) ? 1 : -1]
#endif

#endif /* KMOD_STATIC_ASSERT_H */
