/* Stand-in: the current task, its states, signals and timed sleeps. */
#ifndef _LINUX_SCHED_H
#define _LINUX_SCHED_H

#include <linux/types.h>
#include <linux/jiffies.h>
#include <linux/wait.h>

/* Task states and access to the running task. */
#define TASK_RUNNING 0
#define TASK_INTERRUPTIBLE 1
#define TASK_UNINTERRUPTIBLE 2
/* Shifting out one bit of all ones leaves the largest positive long. */
#define MAX_SCHEDULE_TIMEOUT ((long)(~0UL >> 1))

#define current kstub_current()
/* A plain store. Set the state before testing the wake-up condition, so that a wake-up in between
   is not overwritten. */
#define set_current_state(s) (current->state = (s))
#define __set_current_state(s) (current->state = (s))

static inline int signal_pending(struct task_struct *p)
{
    return kstub_signal_pending(p);
}

#endif
