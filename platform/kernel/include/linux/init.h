/* Stand-in: section annotations (no sections in user space). */
#ifndef _LINUX_INIT_H
#define _LINUX_INIT_H

#define __init
#define __exit
#define __initdata
#define __exitdata

#endif
