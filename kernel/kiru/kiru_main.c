/*
 * Status-event capture of the Kiru device. Its ten status lines arrive in
 * time slots that the module routes to FPGA capture channels 6 and 7; a
 * delayed work item, started by the first open and re-armed every 3 ticks,
 * takes the words captured since its last run, four status samples per
 * frame, and queues a KiruEvent for every change to each opener's ring.
 * The module also sets and reports the device's ten control bits.
 *
 * One processor: the rings and the connect request's reset are guarded by
 * disabling local interrupts, the only exclusion between the work item and
 * the openers; user copies happen outside it.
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
#include <linux/ioctl.h>
#include <linux/string.h>
#include <asm/system.h>
#include <asm/uaccess.h>

#include <kmod/kiru.h>

#include "byte_fifo.h"
#include "fpga_sample.h"

MODULE_LICENSE("GPL");

#define KIRU_NAME "KIRU"
#define KIRU_IOC_TYPE 0x6D
#define KIRU_OPENERS 2
#define KIRU_RING_BYTES 4096
#define KIRU_PERIOD 3 /* ticks between two runs */
#define KIRU_CHANNEL_A 6
#define KIRU_CHANNEL_B 7

#define FPGA_HIGHWAY_B_MODE 0x24
#define FPGA_CONNECTIONS 0x28
#define FPGA_HIGHWAY_B 0x30
#define FPGA_KIRU_CONTROL 0x7C

typedef struct KiruOpener {
    u8 inUse;
    wait_queue_head_t wait;
    ByteFifo *fifo; /* NULL until the opener's first read */
} KiruOpener;

static u32 gSampleNumber;
static u16 gStatusBits = KIRU_STATUS_BITS;
static u16 gCtrlBits;
static s32 gFrmCounter = -1; /* the counter at the end of the last run; -1: capture stopped */
static u32 gStatBuf[2 * FPGA_RING_WORDS];
static KiruOpener gKiruPrivateAry[KIRU_OPENERS];
static struct workqueue_struct *gKiruQueue;
static struct delayed_work kiru_mod_work;

static const u32 gKiruConnectionsA[8] = {
    0x075E0102, 0x075F0103, 0x075E010A, 0x075F010B, 0x075E0112, 0x075F0113, 0x075E011A, 0x075F011B,
};
static const u32 gKiruConnectionsB[8] = {
    0x01040718, 0x01050719, 0x010C071A, 0x010D071B, 0x0114071C, 0x0115071D, 0x011C071E, 0x011D071F,
};

/* Control bits between the FPGA's order and the requests' order, where
   bits 0 and 2 and bits 3 and 5 trade places (the same both ways). */
static u16 KiruSwapOrder(u16 bits)
{
    u16 out = bits & (u16)~0x2D;

    if (bits & 0x01)
        out |= 0x04;
    if (bits & 0x04)
        out |= 0x01;
    if (bits & 0x08)
        out |= 0x20;
    if (bits & 0x20)
        out |= 0x08;
    return out;
}

static void KiruSetControlBits(u16 bits)
{
    u32 reg;

    bits &= KIRU_STATUS_BITS;
    gCtrlBits = bits;
    reg = TelecomFpgaRead(FPGA_KIRU_CONTROL);
    TelecomFpgaWrite(FPGA_KIRU_CONTROL, (reg & 0xFFFF0000u) | ((u32)bits << 3) | 0x4005u);
}

static void KiruWriteConnections(const u32 *words)
{
    int i;

    for (i = 0; i < 8; i++)
        TelecomFpgaWrite(FPGA_CONNECTIONS, words[i]);
}

static void KiruMakeConnections(void)
{
    KiruWriteConnections(gKiruConnectionsA);
    KiruSetControlBits(gCtrlBits);
    KiruWriteConnections(gKiruConnectionsB);
}

/* 1 when DIN highway B is set up for the device. */
static int KiruIsPclk2049kHz(void)
{
    u32 mode = TelecomFpgaRead(FPGA_HIGHWAY_B_MODE);
    u32 hwy = TelecomFpgaRead(FPGA_HIGHWAY_B);

    if (!(mode & 0x3000) && ((hwy >> 24) & 7) == 2 && (hwy & (1u << 27)) && !(hwy & (7u << 21)) &&
        !(hwy & (1u << 20)) && !(hwy & (7u << 17)) && (hwy & (1u << 16)) && !(hwy & (1u << 11)) &&
        !(hwy & 0x3000))
        return 1;
    printk("DIN highway B is not properly configured to comuniate with Kiru!!!\n");
    return 0;
}

static u32 KiruUsage(KiruOpener *o)
{
    unsigned long flags;
    u32 used;

    local_irq_save(flags);
    used = o->fifo ? __fifo_usage(o->fifo) : 0;
    local_irq_restore(flags);
    return used;
}

/* Queues one event for every opener that has a ring. */
static void AddEventToFifos(u16 previous, u16 now)
{
    KiruEvent event;
    unsigned long flags;
    int i;

    event.sampleNumber = gSampleNumber;
    event.previousStatus = previous;
    event.newStatus = now;
    local_irq_save(flags);
    for (i = 0; i < KIRU_OPENERS; i++) {
        KiruOpener *o = &gKiruPrivateAry[i];

        if (!o->inUse || !o->fifo)
            continue;
        if (__fifo_balance(o->fifo) < sizeof event)
            printk("kiru event overlow. Application is not servicing events fast enough\n");
        else
            __fifo_push(o->fifo, (const u8 *)&event, sizeof event);
    }
    local_irq_restore(flags);
}

static void KiruTakeSample(u16 sample)
{
    gSampleNumber++;
    if (sample != gStatusBits)
        AddEventToFifos(gStatusBits, sample);
    gStatusBits = sample;
}

/* The capture run of kiru_mod_work. */
static void TimerHandler(struct work_struct *work)
{
    u32 counter, n, i;
    int s;

    (void)work;
    if (gFrmCounter < 0)
        return; /* capture stopped: the module is ending */
    queue_delayed_work(gKiruQueue, &kiru_mod_work, KIRU_PERIOD);
    counter = FpgaReadCounter();
    if ((s32)counter == gFrmCounter) {
        printk("Original and New frame counters are the same. skip\n");
        return;
    }
    n = FpgaFramesBetween((u32)gFrmCounter, counter);
    if (n >= FPGA_RING_WORDS) {
        printk("<1>kiru Error: buffer overrun of %i frames\n", (int)(n - FPGA_RING_WORDS));
        gFrmCounter = (s32)counter;
        return;
    }
    FpgaSelect(FPGA_SELECT_CAPTURE(KIRU_CHANNEL_A));
    FpgaSelect(FPGA_SELECT_CAPTURE(KIRU_CHANNEL_A));
    FpgaReadFrames((u32)gFrmCounter, n, &gStatBuf[0], 2);
    FpgaSelect(FPGA_SELECT_CAPTURE(KIRU_CHANNEL_B));
    FpgaSelect(FPGA_SELECT_CAPTURE(KIRU_CHANNEL_B));
    FpgaReadFrames((u32)gFrmCounter, n, &gStatBuf[1], 2);
    for (i = 0; i < 2 * n; i++) {
        KiruTakeSample((u16)((gStatBuf[i] >> 16) & KIRU_STATUS_BITS));
        KiruTakeSample((u16)(gStatBuf[i] & KIRU_STATUS_BITS));
    }
    for (s = 0; s < KIRU_OPENERS; s++)
        if (gKiruPrivateAry[s].inUse && KiruUsage(&gKiruPrivateAry[s]))
            wake_up_interruptible(&gKiruPrivateAry[s].wait);
    gFrmCounter = (s32)counter;
}

static int kiru_open(struct inode *inode, struct file *file)
{
    KiruOpener *o = NULL;
    int i;

    (void)inode;
    if (!KiruIsPclk2049kHz())
        return -EBUSY;
    for (i = 0; i < KIRU_OPENERS && !o; i++)
        if (!gKiruPrivateAry[i].inUse)
            o = &gKiruPrivateAry[i];
    if (!o)
        return -EBUSY;
    o->inUse = 1;
    init_waitqueue_head(&o->wait);
    o->fifo = NULL;
    try_module_get(THIS_MODULE);
    file->private_data = o;
    if (gFrmCounter < 0) {
        KiruMakeConnections();
        gFrmCounter = (s32)FpgaReadCounter();
        queue_delayed_work(gKiruQueue, &kiru_mod_work, 1);
    }
    return 0;
}

static int kiru_release(struct inode *inode, struct file *file)
{
    KiruOpener *o = file->private_data;
    unsigned long flags;
    ByteFifo *fifo;

    (void)inode;
    local_irq_save(flags);
    fifo = o->fifo;
    o->fifo = NULL;
    o->inUse = 0;
    local_irq_restore(flags);
    if (fifo)
        fifo_free(fifo);
    module_put(THIS_MODULE);
    return 0;
}

static ssize_t kiru_read(struct file *file, char __user *buf, size_t count, loff_t *ppos)
{
    KiruOpener *o = file->private_data;
    size_t delivered = 0;
    unsigned long flags;
    KiruEvent event;
    u32 got;

    if (count == 0 || count % sizeof event) {
        printk("kiru: Must request a multiple of %d bytes (got %d)\n", (int)sizeof event, (int)count);
        return -EINVAL;
    }
    if (!o->fifo) {
        o->fifo = fifo_alloc(KIRU_RING_BYTES, GFP_KERNEL);
        if (!o->fifo)
            return -EINVAL;
    }
    /* A signal ends the wait: the call is restarted or fails with EINTR
       (it returned 0, which reads as the end of the stream). */
    if (wait_event_interruptible(o->wait, KiruUsage(o) != 0))
        return -ERESTARTSYS;
    while (delivered + sizeof event <= count) {
        local_irq_save(flags);
        got = 0;
        if (__fifo_usage(o->fifo) >= sizeof event) {
            got = __fifo_pop(o->fifo, (u8 *)&event, sizeof event, 1);
            if (__fifo_usage(o->fifo) == 0)
                __fifo_reset(o->fifo);
        }
        local_irq_restore(flags);
        if (!got)
            break;
        if (copy_to_user(buf + delivered, &event, sizeof event)) {
            printk("kiru Error: Unable to copy events to user space\n");
            return -EFAULT;
        }
        delivered += sizeof event;
    }
    *ppos = (loff_t)delivered;
    return (ssize_t)delivered;
}

static int KiruCopyOut(unsigned long arg, u16 value)
{
    return copy_to_user((void __user *)arg, &value, sizeof value) ? -EFAULT : 0;
}

static int kiru_ioctl(struct inode *inode, struct file *file, unsigned int cmd, unsigned long arg)
{
    unsigned long flags;
    int bad = 0;
    u16 value;

    (void)inode;
    (void)file;
    if (_IOC_TYPE(cmd) != KIRU_IOC_TYPE) {
        printk("<1>Invalid KIRU MOD Magic Num %i %i\n", (int)_IOC_TYPE(cmd), KIRU_IOC_TYPE);
        return -ENOTTY;
    }
    if (_IOC_NR(cmd) > 3) {
        printk("<1>Invalid KIRU MOD IOCTL request\n");
        return -ENOTTY;
    }
    if (_IOC_DIR(cmd) & _IOC_READ)
        bad = !access_ok(VERIFY_WRITE, (void __user *)arg, _IOC_SIZE(cmd));
    else if (_IOC_DIR(cmd) & _IOC_WRITE)
        bad = !access_ok(VERIFY_READ, (void __user *)arg, _IOC_SIZE(cmd));
    if (bad) {
        printk("invalid KIRU MOD access type %i from cmd %i\n", (int)_IOC_DIR(cmd), (int)cmd);
        return -EFAULT;
    }
    switch (cmd) {
    case KIRU_IOC_GET_STATUS:
        return KiruCopyOut(arg, gStatusBits);
    case KIRU_IOC_GET_CONTROL:
        return KiruCopyOut(arg, KiruSwapOrder(gCtrlBits));
    case KIRU_IOC_SET_CONTROL:
        /* A value that cannot be read sets nothing (it set every bit to 0). */
        if (copy_from_user(&value, (const void __user *)arg, sizeof value))
            return -EFAULT;
        KiruSetControlBits(KiruSwapOrder(value));
        return 0;
    case KIRU_IOC_CONNECT:
        KiruMakeConnections();
        local_irq_save(flags);
        gStatusBits = KIRU_STATUS_BITS;
        gSampleNumber = 0;
        gCtrlBits = 0;
        local_irq_restore(flags);
        return 0;
    }
    printk("Inappropriate KIRU_DVR_IOCTL access 0x%08x\n", cmd);
    return -EINVAL;
}

static const struct file_operations gKiruFops = {
    .owner = THIS_MODULE,
    .read = kiru_read,
    .ioctl = kiru_ioctl,
    .open = kiru_open,
    .release = kiru_release,
};

static int __init kiru_init(void)
{
    int r = register_chrdev(KIRU_MAJOR, KIRU_NAME, &gKiruFops);

    if (r < 0) {
        printk("<1>Registering char device failed with %d\n", r);
        return r;
    }
    memset(gKiruPrivateAry, 0, sizeof gKiruPrivateAry);
    gKiruQueue = create_workqueue("kiru_work");
    if (!gKiruQueue) {
        unregister_chrdev(KIRU_MAJOR, KIRU_NAME);
        return -ENOMEM;
    }
    INIT_DELAYED_WORK(&kiru_mod_work, TimerHandler);
    return 0;
}

static void __exit kiru_exit(void)
{
    int r;

    gFrmCounter = -1;
    if (!cancel_delayed_work(&kiru_mod_work)) {
        printk("<6>kiru module flushing work\n");
        flush_workqueue(gKiruQueue);
    }
    destroy_workqueue(gKiruQueue);
    r = unregister_chrdev(KIRU_MAJOR, KIRU_NAME);
    if (r < 0)
        printk("<1>Error in unregister_chrdev: %d\n", r);
}

module_init(kiru_init);
module_exit(kiru_exit);
