/* Stand-in: wait queues, with the 2.6.22 wait_event macros. */
#ifndef _LINUX_WAIT_H
#define _LINUX_WAIT_H

#include <linux/types.h>

/* Waiting loops built on the layer's queue calls: a task enters the queue, tests its condition,
   sleeps through schedule and tests again after each wake-up. Whoever makes the condition true
   must do so before calling a wake_up macro, or the sleeper finds it still false and sleeps on. */
typedef kstub_wait_queue_head_t wait_queue_head_t;
typedef kstub_wait_queue_t wait_queue_t;

#define __WAIT_QUEUE_HEAD_INITIALIZER(name) { KSTUB_WAITQ_MAGIC }
#define DECLARE_WAIT_QUEUE_HEAD(name) wait_queue_head_t name = __WAIT_QUEUE_HEAD_INITIALIZER(name)
/* Ties the entry to the task running at this point, with no queue yet, so declare it in the
   function that sleeps. */
#define DEFINE_WAIT(name) wait_queue_t name = { kstub_current(), 0 }

/* The second argument limits the wake-up to interruptible sleepers when 1. The plain and _all
   forms expand to the same call. */
#define wake_up(q) kstub_wake_up((q), 0)
#define wake_up_all(q) kstub_wake_up((q), 0)
#define wake_up_interruptible(q) kstub_wake_up((q), 1)
#define wake_up_interruptible_all(q) kstub_wake_up((q), 1)

/* Takes the queue by name, not by pointer, and evaluates the condition on every pass.
   prepare_to_wait comes before the test, so a wake-up arriving between test and schedule is not
   lost. State 2 is TASK_UNINTERRUPTIBLE, so signals do not end the wait. */
#define wait_event(wq, condition)                              \
    do {                                                       \
        DEFINE_WAIT(__wait);                                   \
        for (;;) {                                             \
            prepare_to_wait(&(wq), &__wait, 2);                \
            if (condition)                                     \
                break;                                         \
            schedule();                                        \
        }                                                      \
        finish_wait(&(wq), &__wait);                           \
    } while (0)

/* Gives 0 once the condition holds, or -512 when a signal is pending. The condition is tested
   first, so if both are true the result is 0. Both exits pass through finish_wait, and callers
   must check the result before relying on the condition. */
#define wait_event_interruptible(wq, condition)                \
    ({                                                         \
        int __ret = 0;                                         \
        DEFINE_WAIT(__wait);                                   \
        for (;;) {                                             \
            prepare_to_wait(&(wq), &__wait, 1);                \
            if (condition)                                     \
                break;                                         \
            if (!kstub_signal_pending(kstub_current())) {      \
                schedule();                                    \
                continue;                                      \
            }                                                  \
            __ret = -512; /* -ERESTARTSYS */                   \
            break;                                             \
        }                                                      \
        finish_wait(&(wq), &__wait);                           \
        __ret;                                                 \
    })

#endif
