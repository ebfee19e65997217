/* Stand-in: user memory. copy_to_user and copy_from_user check the range
   first (access_ok) and give the number of bytes not copied; copy_from_user
   zeroes what it could not copy. */
#ifndef _ASM_UACCESS_H
#define _ASM_UACCESS_H

#include <linux/types.h>
#include <linux/errno.h>

#define VERIFY_READ 0
#define VERIFY_WRITE 1
#define access_ok(type, addr, size) kstub_access_ok((type), (const void *)(addr), (unsigned long)(size))

#define put_user(x, ptr)                                                        \
    ({                                                                          \
        __typeof__(*(ptr)) __pu_val = (x);                                      \
        copy_to_user((ptr), &__pu_val, sizeof __pu_val) ? -EFAULT : 0;          \
    })
#define get_user(x, ptr)                                                        \
    ({                                                                          \
        __typeof__(*(ptr)) __gu_val;                                            \
        int __gu_err = copy_from_user(&__gu_val, (ptr), sizeof __gu_val) ? -EFAULT : 0; \
        (x) = __gu_val;                                                         \
        __gu_err;                                                               \
    })

#endif
