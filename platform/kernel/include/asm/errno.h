/* Stand-in: the error numbers (asm-generic/errno-base.h and errno.h). */
#ifndef _ASM_ERRNO_H
#define _ASM_ERRNO_H

/* Error numbers are positive here and returned negated, as put_user does with -EFAULT, so 0 stays
   free for success and a negative result marks failure. */
#define EPERM 1
#define ENOENT 2
#define ESRCH 3
#define EINTR 4
#define EIO 5
#define ENXIO 6
#define E2BIG 7
#define ENOEXEC 8
#define EBADF 9
#define ECHILD 10
#define EAGAIN 11
#define ENOMEM 12
#define EACCES 13
#define EFAULT 14
#define EBUSY 16
#define EEXIST 17
#define ENODEV 19
#define EINVAL 22
#define ENFILE 23
#define EMFILE 24
#define ENOTTY 25
#define ENOSPC 28
#define ESPIPE 29
#define EPIPE 32
#define ERANGE 34
#define ENOSYS 38
#define ETIMEDOUT 110

#endif
