/* The test module's device and requests (shared with its tests). */
#ifndef SEAM_H
#define SEAM_H

#define SEAM_MAJOR 240
#define SEAM_MAX_RUNS 16
#define SEAM_IOC_SLEEP 1u          /* sleeps arg ticks uninterruptibly; the ticks that passed */
#define SEAM_IOC_UDELAY 2u         /* busy-waits arg microseconds */
#define SEAM_IOC_COPY_IRQS_OFF 3u  /* copies the run count out with interrupts disabled (a fault) */
#define SEAM_IOC_RUN_AT 4u         /* copies out the ticks of the first runs; the number of runs */

#endif
