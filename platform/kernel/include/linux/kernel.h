/* Stand-in: printk and the kernel's small helpers. */
#ifndef _LINUX_KERNEL_H
#define _LINUX_KERNEL_H

#include <linux/stddef.h>
#include <linux/types.h>
#include <linux/compiler.h>

/* Log levels are string literals placed directly before the format with no comma, so that the
   compiler joins both into one string. */
#define KERN_EMERG "<0>"
#define KERN_ALERT "<1>"
#define KERN_CRIT "<2>"
#define KERN_ERR "<3>"
#define KERN_WARNING "<4>"
#define KERN_NOTICE "<5>"
#define KERN_INFO "<6>"
#define KERN_DEBUG "<7>"

/* Steps back from a member's address to its enclosing structure; ptr must point at that very
   member. */
#define container_of(ptr, type, member) \
    ((type *)((char *)(ptr) - offsetof(type, member)))
#define sprintf kstub_sprintf

#define ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))
/* The chosen argument is evaluated twice, so it must have no side effects; min_t and max_t cast
   both sides first. */
#define min(x, y) ((x) < (y) ? (x) : (y))
#define max(x, y) ((x) > (y) ? (x) : (y))
#define min_t(type, x, y) ((type)(x) < (type)(y) ? (type)(x) : (type)(y))
#define max_t(type, x, y) ((type)(x) > (type)(y) ? (type)(x) : (type)(y))

#endif
