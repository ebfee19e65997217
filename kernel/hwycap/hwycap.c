/*
 * PCM highway capture, injection and loop player on the FPGA's sample
 * channels: reading a node (minor = channel 0 to 4) captures the channel's
 * words frame by frame, writing one injects words, and HWYCAP_IOC_PLAY
 * loads a loop that the module plays without end on channel 5.
 *
 * A delayed work item, armed at load and re-armed every 3 ticks, runs the
 * player, keeps the frame counter that readers and writers catch up to,
 * and wakes them: its run is their only clock.
 */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/init.h>
#include <linux/fs.h>
#include <linux/errno.h>
#include <linux/sched.h>
#include <linux/wait.h>
#include <linux/workqueue.h>
#include <linux/ioctl.h>
#include <linux/string.h>
#include <asm/uaccess.h>

#include <kmod/hwycap.h>

#include "fpga_sample.h"

MODULE_LICENSE("GPL");

#define HWYCAP_NAME "HWYCAP"
#define HWYCAP_IOC_TYPE 0x6C
#define HWYCAP_PLAY_CHANNEL 5
#define HWYCAP_PERIOD 3 /* ticks between two runs */

typedef struct HwycapOpener {
    u8 inUse;
    wait_queue_head_t wait;
    u32 dataReady;
    s32 framePos; /* the counter this opener has caught up to; -1 = idle */
} HwycapOpener;

typedef struct HwycapPlayer {
    s32 frame; /* the counter at the last run; -1 until the first */
    u32 index; /* the next word to play */
    u32 samples[HWYCAP_PLAY_MAX];
    u32 count; /* words in the loop; 0 = stopped */
} HwycapPlayer;

static HwycapOpener gHwycapPrivateAry[HWYCAP_CHANNELS];
static HwycapPlayer gHwycapPlayer;
static struct workqueue_struct *gHwycapQueue;
static struct delayed_work gHwycapWork;
static int gHwycapStopping; /* set at the module's end: the run re-arms no more */

static void PlayBuffer(void)
{
    u32 old, now, n, i;

    if (gHwycapPlayer.frame < 0) {
        gHwycapPlayer.frame = (s32)FpgaReadCounter();
        return;
    }
    now = FpgaReadCounter();
    old = (u32)gHwycapPlayer.frame;
    gHwycapPlayer.frame = (s32)now;
    if (gHwycapPlayer.count == 0)
        return;
    FpgaSelect(FPGA_SELECT_OUTPUT_ON(HWYCAP_PLAY_CHANNEL));
    n = FpgaFramesBetween(old, now);
    if (n > FPGA_RING_WORDS)
        n = FPGA_RING_WORDS;
    for (i = 0; i < n; i++) {
        TelecomFpgaWrite(FpgaWindowOffset(old, i), gHwycapPlayer.samples[gHwycapPlayer.index]);
        if (++gHwycapPlayer.index >= gHwycapPlayer.count)
            gHwycapPlayer.index = 0;
    }
}

static void TimerHandler(struct work_struct *work)
{
    int ch;

    (void)work;
    if (!gHwycapStopping)
        queue_delayed_work(gHwycapQueue, &gHwycapWork, HWYCAP_PERIOD);
    PlayBuffer();
    /* Every opener's slot, also one that is still starting (its frame
       position not yet taken), so that a call made before the first run
       is woken too. */
    for (ch = 0; ch < HWYCAP_CHANNELS; ch++) {
        HwycapOpener *o = &gHwycapPrivateAry[ch];

        if (!o->inUse)
            continue;
        o->dataReady = 1;
        wake_up(&o->wait);
    }
}

/* Waits for the next run. A read waits uninterruptibly: a signal does not
   end a read, and an interruptible wait would return at once while the
   signal is pending, so the read would spin without ever letting the run
   come. A write's wait ends on a signal (-ERESTARTSYS). */
static int HwycapWaitNextRun(HwycapOpener *o, int interruptible)
{
    o->dataReady = 0;
    if (interruptible)
        return wait_event_interruptible(o->wait, o->dataReady);
    wait_event(o->wait, o->dataReady);
    return 0;
}

/* An idle opener starts at the counter of the last run, after the next. */
static int HwycapStart(HwycapOpener *o, int interruptible)
{
    if (o->framePos >= 0)
        return 0;
    do {
        o->framePos = gHwycapPlayer.frame;
        if (HwycapWaitNextRun(o, interruptible))
            return -ERESTARTSYS;
    } while (o->framePos < 0);
    return 0;
}

/* Frames to catch up since the opener's position; the position moves on. */
static u32 HwycapCatchUp(HwycapOpener *o, u32 *old)
{
    *old = (u32)o->framePos;
    o->framePos = gHwycapPlayer.frame;
    return FpgaFramesBetween(*old, (u32)o->framePos);
}

static int HwycapOverrun(int ch, u32 n)
{
    printk("<1>HWYCAP%li Error: buffer overrun of %i samples \n", (long)ch, (int)(n - FPGA_RING_WORDS));
    return -ERANGE;
}

static int hwycap_open(struct inode *inode, struct file *file)
{
    unsigned minor = iminor(inode);
    HwycapOpener *o;

    if (minor >= HWYCAP_CHANNELS) {
        printk("<1>Invalid hwycap module minor number %i\n", (int)minor);
        return -ENXIO;
    }
    o = &gHwycapPrivateAry[minor];
    if (o->inUse)
        return -EBUSY;
    o->inUse = 1;
    init_waitqueue_head(&o->wait);
    o->dataReady = 0;
    o->framePos = -1;
    file->private_data = o;
    try_module_get(THIS_MODULE);
    return 0;
}

static int hwycap_release(struct inode *inode, struct file *file)
{
    unsigned minor = iminor(inode);
    HwycapOpener *o;

    (void)file;
    if (minor >= HWYCAP_CHANNELS) {
        printk("<1>Invalid minor number used\n");
        return -ENXIO;
    }
    o = &gHwycapPrivateAry[minor];
    o->framePos = -1;
    o->inUse = 0;
    module_put(THIS_MODULE);
    return 0;
}

static ssize_t hwycap_read(struct file *file, char __user *buf, size_t count, loff_t *ppos)
{
    HwycapOpener *o = file->private_data;
    int ch = (int)(o - gHwycapPrivateAry);
    size_t delivered = 0;
    u32 old, n, i, word;
    u8 bytes[4];

    (void)ppos;
    if (count % 4) {
        printk("hwycap_read: Must request a multiple of 4 bytes (got %d bytes)\n", (int)count);
        return -EINVAL;
    }
    HwycapStart(o, 0);
    while (delivered < count) {
        FpgaSelect(FPGA_SELECT_CAPTURE(ch));
        n = HwycapCatchUp(o, &old);
        if (n >= FPGA_RING_WORDS)
            return HwycapOverrun(ch, n);
        if (n > (count - delivered) / 4)
            n = (u32)((count - delivered) / 4);
        for (i = 0; i < n; i++) {
            TelecomFpgaRead(FpgaWindowOffset(old, i));
            word = TelecomFpgaRead(FpgaWindowOffset(old, i));
            bytes[0] = (u8)(word >> 24);
            bytes[1] = (u8)(word >> 16);
            bytes[2] = (u8)(word >> 8);
            bytes[3] = (u8)word;
            if (copy_to_user(buf + delivered, bytes, 4))
                return -EFAULT;
            delivered += 4;
        }
        if (delivered < count)
            HwycapWaitNextRun(o, 0);
    }
    o->framePos = -1;
    return (ssize_t)delivered;
}

static ssize_t hwycap_write(struct file *file, const char __user *buf, size_t count, loff_t *ppos)
{
    HwycapOpener *o = file->private_data;
    int ch = (int)(o - gHwycapPrivateAry);
    size_t sent = 0;
    u32 old, n, i, word;

    (void)ppos;
    if (count % 4 || count < HWYCAP_WRITE_MIN) {
        printk("hwycap_write: Must send a multiple of 4 bytes greater than %i bytes (got %d bytes) \n",
               HWYCAP_WRITE_MIN, (int)count);
        return -EINVAL;
    }
    HwycapStart(o, 1); /* a signal here ends the write below, before any word */
    while (sent < count) {
        FpgaSelect(FPGA_SELECT_OUTPUT_ON(ch));
        n = HwycapCatchUp(o, &old);
        if (n > FPGA_RING_WORDS)
            return HwycapOverrun(ch, n);
        if (n > (count - sent) / 4)
            n = (u32)((count - sent) / 4);
        for (i = 0; i < n; i++) {
            /* A word that cannot be read ends the write: a 0 in its place
               would be sent as if it had been given. */
            if (copy_from_user(&word, buf + sent, 4)) {
                FpgaSelect(FPGA_SELECT_OUTPUT_OFF(ch));
                FpgaSelect(FPGA_SELECT_OUTPUT_OFF(ch));
                o->framePos = -1;
                return -EFAULT;
            }
            TelecomFpgaWrite(FpgaWindowOffset(old, i), word);
            sent += 4;
        }
        if (sent < count && (HwycapWaitNextRun(o, 1) || signal_pending(current)))
            return -ERESTARTSYS;
    }
    FpgaSelect(FPGA_SELECT_OUTPUT_OFF(ch));
    FpgaSelect(FPGA_SELECT_OUTPUT_OFF(ch));
    o->framePos = -1;
    return (ssize_t)count;
}

static int HwycapPlay(unsigned long arg)
{
    HwycapPlayRequest req;

    if (copy_from_user(&req, (void __user *)arg, sizeof req))
        return -EFAULT; /* read as zeros it would stop the player and report success */
    if (req.count == 0) {
        gHwycapPlayer.count = 0;
        FpgaSelect(FPGA_SELECT_OUTPUT_OFF(HWYCAP_PLAY_CHANNEL));
        return 0;
    }
    if (req.count > HWYCAP_PLAY_MAX)
        return -EINVAL;
    gHwycapPlayer.index = 0;
    if (req.samples == 0) {
        gHwycapPlayer.count = 0;
        return -EINVAL;
    }
    if (copy_from_user(gHwycapPlayer.samples, (const void __user *)(unsigned long)req.samples,
                       req.count * sizeof gHwycapPlayer.samples[0])) {
        gHwycapPlayer.count = 0;
        return -EFAULT;
    }
    gHwycapPlayer.count = req.count;
    req.result = HWYCAP_PLAY_RESULT;
    if (copy_to_user((void __user *)arg, &req, sizeof req)) {
        /* the loop plays all the same */
    }
    return 0;
}

static int hwycap_ioctl(struct inode *inode, struct file *file, unsigned int cmd, unsigned long arg)
{
    (void)inode;
    (void)file;
    if (_IOC_TYPE(cmd) != HWYCAP_IOC_TYPE) {
        printk("Invalid HWYCAP Major Num");
        return -EINVAL;
    }
    if (_IOC_NR(cmd) > 1) {
        printk("Invalid HWYCAP IOCTL request");
        return -EINVAL;
    }
    if (cmd != HWYCAP_IOC_PLAY) {
        printk("Inappropriate HWYCAP_DVR_IOCTL access 0x%08x", cmd);
        return -EINVAL;
    }
    return HwycapPlay(arg);
}

static const struct file_operations gHwycapFops = {
    .owner = THIS_MODULE,
    .read = hwycap_read,
    .write = hwycap_write,
    .ioctl = hwycap_ioctl,
    .open = hwycap_open,
    .release = hwycap_release,
};

static int __init hwycap_init(void)
{
    int r = register_chrdev(HWYCAP_MAJOR, HWYCAP_NAME, &gHwycapFops);
    int ch;

    if (r < 0) {
        printk("<1>Registering char device failed with %d\n", r);
        return r;
    }
    for (ch = 0; ch < HWYCAP_CHANNELS; ch++) {
        memset(&gHwycapPrivateAry[ch], 0, sizeof gHwycapPrivateAry[ch]);
        gHwycapPrivateAry[ch].framePos = -1;
    }
    memset(&gHwycapPlayer, 0, sizeof gHwycapPlayer);
    gHwycapPlayer.frame = -1;
    gHwycapStopping = 0;
    gHwycapQueue = create_workqueue("hwycap_work");
    if (!gHwycapQueue) {
        unregister_chrdev(HWYCAP_MAJOR, HWYCAP_NAME);
        return -ENOMEM;
    }
    INIT_DELAYED_WORK(&gHwycapWork, TimerHandler);
    queue_delayed_work(gHwycapQueue, &gHwycapWork, 1);
    return 0;
}

static void __exit hwycap_exit(void)
{
    int r;

    gHwycapStopping = 1;
    if (!cancel_delayed_work(&gHwycapWork)) {
        printk("<6>HWYCAP module flushing work\n");
        flush_workqueue(gHwycapQueue);
    }
    destroy_workqueue(gHwycapQueue);
    FpgaSelect(FPGA_SELECT_OUTPUT_OFF(HWYCAP_PLAY_CHANNEL));
    r = unregister_chrdev(HWYCAP_MAJOR, HWYCAP_NAME);
    if (r < 0)
        printk("<1>Error in unregister_chrdev: %d\n", r);
}

module_init(hwycap_init);
module_exit(hwycap_exit);
