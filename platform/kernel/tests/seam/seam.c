/*
 * A small module that shows the stand-in layer's seams to its tests: user
 * copies that fault, an interruptible wait that a signal ends, delayed work
 * on the virtual clock, a kmalloc that fails, a mutex held from open to
 * release, and the kernel log.
 */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/init.h>
#include <linux/fs.h>
#include <linux/errno.h>
#include <linux/slab.h>
#include <linux/sched.h>
#include <linux/wait.h>
#include <linux/workqueue.h>
#include <linux/mutex.h>
#include <linux/delay.h>
#include <asm/system.h>
#include <asm/uaccess.h>

#include "seam.h"

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("layer seams");

static struct workqueue_struct *gSeamQueue;
static struct delayed_work gSeamWork;
/* Tells SeamRun to stop queueing itself; set only on exit. */
static int gSeamStopping;
/* Counts every run, including those past the end of gSeamRunAt. */
static u32 gSeamRuns;
static u32 gSeamRunAt[SEAM_MAX_RUNS];
static wait_queue_head_t gSeamWait;
static DEFINE_MUTEX(gSeamLock);

/* Made by open for each open file and freed by release. */
struct SeamOpener {
    u32 runsSeen;
    int holdsLock;
};

static void SeamRun(struct work_struct *work)
{
    (void)work;
    /* The next run is counted from this one, so a late run shifts the cadence: a run held back
       until tick 30 is followed by one at 33. */
    if (!gSeamStopping)
        queue_delayed_work(gSeamQueue, &gSeamWork, 3);
    /* Once the array is full, later runs are counted but their ticks are not kept. */
    if (gSeamRuns < SEAM_MAX_RUNS)
        gSeamRunAt[gSeamRuns] = (u32)jiffies;
    gSeamRuns++;
    /* Comes after the count has changed, or a woken reader would find its condition still false
       and sleep again. */
    wake_up_interruptible(&gSeamWait);
}

static int seam_open(struct inode *inode, struct file *file)
{
    struct SeamOpener *o;
    int holdsLock = 0;

    /* Minor 1 holds the mutex from open to release; the lock comes first,
       so that a sleep on it holds nothing else. */
    if (iminor(inode) == 1) {
        /* A signal ends the wait without the mutex, so there is nothing to undo. */
        if (mutex_lock_interruptible(&gSeamLock))
            return -ERESTARTSYS;
        holdsLock = 1;
    }
    o = kmalloc(sizeof *o, GFP_KERNEL);
    if (!o) {
        /* Release is not called for an open that failed, so the mutex must be given back here. */
        if (holdsLock)
            mutex_unlock(&gSeamLock);
        return -ENOMEM;
    }
    /* Runs before the open count as seen, so the first read waits for a new one. */
    o->runsSeen = gSeamRuns;
    o->holdsLock = holdsLock;
    file->private_data = o;
    /* A reference on top of the one the kernel takes through .owner; seam_release gives it back. */
    try_module_get(THIS_MODULE);
    return 0;
}

static int seam_release(struct inode *inode, struct file *file)
{
    struct SeamOpener *o = file->private_data;

    (void)inode;
    /* Uses what open recorded and must come before the kfree that ends the record. */
    if (o->holdsLock)
        mutex_unlock(&gSeamLock);
    kfree(o);
    module_put(THIS_MODULE);
    return 0;
}

/* Waits for the next run of the work item, then hands the number of runs. */
static ssize_t seam_read(struct file *file, char __user *buf, size_t count, loff_t *ppos)
{
    struct SeamOpener *o = file->private_data;
    u32 runs;

    (void)ppos;
    if (count != sizeof runs)
        return -EINVAL;
    /* Returns at once if a run has happened since the last read. Several missed runs give one read
       with the newest count. */
    if (wait_event_interruptible(gSeamWait, gSeamRuns != o->runsSeen))
        return -ERESTARTSYS;
    runs = gSeamRuns;
    /* Set before the copy, so a read that fails with -EFAULT has still used up the run. */
    o->runsSeen = runs;
    if (copy_to_user(buf, &runs, sizeof runs))
        return -EFAULT;
    return sizeof runs;
}

static ssize_t seam_write(struct file *file, const char __user *buf, size_t count, loff_t *ppos)
{
    char text[64];

    (void)file;
    (void)ppos;
    /* At most 63 bytes, which leaves room for the terminating zero. */
    if (count >= sizeof text)
        return -EINVAL;
    if (copy_from_user(text, buf, count))
        return -EFAULT;
    text[count] = 0;
    printk("<6>seam: %s\n", text);
    return count;
}

static int seam_ioctl(struct inode *inode, struct file *file, unsigned int cmd, unsigned long arg)
{
    unsigned long flags;
    u32 value;

    (void)inode;
    (void)file;
    switch (cmd) {
    case SEAM_IOC_SLEEP:
        value = (u32)jiffies;
        /* The state must be set first, or schedule_timeout would return without sleeping. */
        set_current_state(TASK_UNINTERRUPTIBLE);
        schedule_timeout((long)arg);
        /* The unsigned difference stays right when jiffies wraps. */
        return (int)((u32)jiffies - value);
    case SEAM_IOC_UDELAY:
        udelay(arg);
        return 0;
    case SEAM_IOC_COPY_IRQS_OFF:
        value = gSeamRuns;
        /* The copy is made with interrupts off on purpose, for the layer to report. Both ways out
           restore the flags. */
        local_irq_save(flags);
        if (copy_to_user((void __user *)arg, &value, sizeof value)) {
            local_irq_restore(flags);
            return -EFAULT;
        }
        local_irq_restore(flags);
        return 0;
    case SEAM_IOC_RUN_AT:
        /* Copies all 16 entries whatever the count, with zeros for runs still to come, so the
           caller's buffer must hold 64 bytes. */
        if (copy_to_user((void __user *)arg, gSeamRunAt, sizeof gSeamRunAt))
            return -EFAULT;
        return (int)gSeamRuns;
    }
    return -ENOTTY;
}

static const struct file_operations gSeamFops = {
    .owner = THIS_MODULE,
    .read = seam_read,
    .write = seam_write,
    .ioctl = seam_ioctl,
    .open = seam_open,
    .release = seam_release,
};

static int __init seam_init(void)
{
    int r = register_chrdev(SEAM_MAJOR, "seam", &gSeamFops);

    if (r < 0)
        return r;
    init_waitqueue_head(&gSeamWait);
    gSeamQueue = create_workqueue("seam_work");
    INIT_DELAYED_WORK(&gSeamWork, SeamRun);
    queue_delayed_work(gSeamQueue, &gSeamWork, 1);
    return 0;
}

static void __exit seam_exit(void)
{
    /* Set before the cancel, so that a run starting after this does not queue another. */
    gSeamStopping = 1;
    /* Zero means the timer was no longer pending: the work may be queued or running, and the flush
       waits for it before the queue is destroyed. */
    if (!cancel_delayed_work(&gSeamWork))
        flush_workqueue(gSeamQueue);
    destroy_workqueue(gSeamQueue);
    unregister_chrdev(SEAM_MAJOR, "seam");
}

module_init(seam_init);
module_exit(seam_exit);
