/* Stand-in: device numbers. */
#ifndef _LINUX_KDEV_T_H
#define _LINUX_KDEV_T_H

#define MINORBITS 20
#define MINORMASK ((1U << MINORBITS) - 1)
#define MAJOR(dev) ((unsigned int)((dev) >> MINORBITS))
#define MINOR(dev) ((unsigned int)((dev) & MINORMASK))
/* mi must stay below 1 << 20, or its high bits alter the major; MKDEV(10, 3) gives 0xA00003. */
#define MKDEV(ma, mi) (((ma) << MINORBITS) | (mi))

#endif
