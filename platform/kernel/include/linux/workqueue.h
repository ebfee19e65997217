/* Stand-in: work queues and delayed work (the interface of 2.6.20 on). */
#ifndef _LINUX_WORKQUEUE_H
#define _LINUX_WORKQUEUE_H

#include <linux/types.h>
#include <linux/timer.h>

/* Handlers receive the work_struct pointer; one set up through delayed work reaches its own record
   with container_of. */
typedef kstub_work_func_t work_func_t;

/* Clears the timer's armed mark without cancelling anything, so do not use it on work that is
   still pending. */
#define INIT_WORK(w, f) kstub_init_work((w), (f))
#define INIT_DELAYED_WORK(dw, f)                 \
    do {                                         \
        kstub_init_work(&(dw)->work, (f));       \
        (dw)->timer.expires = 0;                 \
        (dw)->timer.kstubArmed = 0;              \
    } while (0)
/* The static form links entry to itself, an empty list, and leaves the timer unarmed. */
#define DECLARE_DELAYED_WORK(n, f) \
    struct delayed_work n = { { 0, { &n.work.entry, &n.work.entry }, (f), 0, 0 }, { 0, 0 } }
#define create_workqueue(name) kstub_create_workqueue((name), 0)
#define create_singlethread_workqueue(name) kstub_create_workqueue((name), 1)

static inline int cancel_delayed_work(struct delayed_work *work)
{
    return kstub_cancel_delayed_work(work);
}

#endif
