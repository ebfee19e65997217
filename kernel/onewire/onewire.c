/*
 * One-wire bus master on three GPIO lines. Each bus is one line that the
 * module drives low and releases itself (the bus's pull-up takes it high),
 * with busy-wait timing and local interrupts off for the whole of a slot.
 * It exports the byte-level operations (reset, byte write and read, speed,
 * ROM search) to the ID-ROM driver, and offers them to user programs
 * through its own character device, one minor number per bus.
 */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/init.h>
#include <linux/fs.h>
#include <linux/ioctl.h>
#include <linux/errno.h>
#include <linux/delay.h>
#include <asm/io.h>
#include <asm/system.h>
#include <asm/uaccess.h>

#include "onewire.h"

MODULE_LICENSE("GPL");

#define ONEWIRE_NAME "onewire"

/* The GPIO block at its fixed kernel virtual address. */
#define ONEWIRE_GPIO_BASE 0xD0070000UL
#define GPIO_DATA_OUT 0x00
#define GPIO_DIRECTION 0x04 /* 1 = output */
#define GPIO_DATA_IN 0x10

#define OW_CMD_SEARCH 0xF0
#define OW_CMD_OVERDRIVE_SKIP 0x3C

#define OW_SPEED_STANDARD 0
#define OW_SPEED_OVERDRIVE 1

/* The ten slot timings of a speed, in nanoseconds. */
struct OnewireTiming {
    u32 lowShortNs;      /* low time of a write-1 slot and of a read slot */
    u32 recoverOneNs;    /* release time after a write-1 low */
    u32 lowZeroNs;       /* low time of a write-0 slot */
    u32 recoverZeroNs;   /* release time after a write-0 low */
    u32 sampleDelayNs;   /* release to sample in a read slot */
    u32 readRecoverNs;   /* after the sample in a read slot */
    u32 resetDelayNs;    /* wait before the reset pulse */
    u32 resetLowNs;      /* reset pulse low time */
    u32 presenceDelayNs; /* release to presence sample */
    u32 resetRecoverNs;  /* after the presence sample */
};

typedef struct OnewireBus {
    u32 openCount;      /* openers of the bus's node, 0 or 1 */
    u8 romCode[8];      /* the code the search assembles, in wire order */
    s32 lastDiscrepancy; /* 1-based bit taken as 0 last in the previous pass; 0: none */
    s32 lastDeviceFlag; /* the previous pass returned the last device */
    struct OnewireTiming timing;
} OnewireBus;

static const struct OnewireTiming gTimingSets[2] = {
    { 6000, 64000, 60000, 10000, 9000, 55000, 0, 500000, 70000, 410000 },
    { 4000, 7500, 7500, 2500, 1000, 7000, 2500, 70000, 8000, 40000 },
};

/* Line (bit) of each bus in the GPIO registers. */
static const u32 gBusLine[ONEWIRE_BUSES] = { 1U << 5, 1U << 4, 1U << 2 };

static u32 gGpioDir;
static u32 gGpioData;
static OnewireBus gBus[ONEWIRE_BUSES];

/* The one-wire CRC-8 (reflected polynomial 0x8C): entry i is the CRC of the
   single byte i. */
static const u8 crc8table[256] = {
    0x00, 0x5e, 0xbc, 0xe2, 0x61, 0x3f, 0xdd, 0x83, 0xc2, 0x9c, 0x7e, 0x20,
    0xa3, 0xfd, 0x1f, 0x41, 0x9d, 0xc3, 0x21, 0x7f, 0xfc, 0xa2, 0x40, 0x1e,
    0x5f, 0x01, 0xe3, 0xbd, 0x3e, 0x60, 0x82, 0xdc, 0x23, 0x7d, 0x9f, 0xc1,
    0x42, 0x1c, 0xfe, 0xa0, 0xe1, 0xbf, 0x5d, 0x03, 0x80, 0xde, 0x3c, 0x62,
    0xbe, 0xe0, 0x02, 0x5c, 0xdf, 0x81, 0x63, 0x3d, 0x7c, 0x22, 0xc0, 0x9e,
    0x1d, 0x43, 0xa1, 0xff, 0x46, 0x18, 0xfa, 0xa4, 0x27, 0x79, 0x9b, 0xc5,
    0x84, 0xda, 0x38, 0x66, 0xe5, 0xbb, 0x59, 0x07, 0xdb, 0x85, 0x67, 0x39,
    0xba, 0xe4, 0x06, 0x58, 0x19, 0x47, 0xa5, 0xfb, 0x78, 0x26, 0xc4, 0x9a,
    0x65, 0x3b, 0xd9, 0x87, 0x04, 0x5a, 0xb8, 0xe6, 0xa7, 0xf9, 0x1b, 0x45,
    0xc6, 0x98, 0x7a, 0x24, 0xf8, 0xa6, 0x44, 0x1a, 0x99, 0xc7, 0x25, 0x7b,
    0x3a, 0x64, 0x86, 0xd8, 0x5b, 0x05, 0xe7, 0xb9, 0x8c, 0xd2, 0x30, 0x6e,
    0xed, 0xb3, 0x51, 0x0f, 0x4e, 0x10, 0xf2, 0xac, 0x2f, 0x71, 0x93, 0xcd,
    0x11, 0x4f, 0xad, 0xf3, 0x70, 0x2e, 0xcc, 0x92, 0xd3, 0x8d, 0x6f, 0x31,
    0xb2, 0xec, 0x0e, 0x50, 0xaf, 0xf1, 0x13, 0x4d, 0xce, 0x90, 0x72, 0x2c,
    0x6d, 0x33, 0xd1, 0x8f, 0x0c, 0x52, 0xb0, 0xee, 0x32, 0x6c, 0x8e, 0xd0,
    0x53, 0x0d, 0xef, 0xb1, 0xf0, 0xae, 0x4c, 0x12, 0x91, 0xcf, 0x2d, 0x73,
    0xca, 0x94, 0x76, 0x28, 0xab, 0xf5, 0x17, 0x49, 0x08, 0x56, 0xb4, 0xea,
    0x69, 0x37, 0xd5, 0x8b, 0x57, 0x09, 0xeb, 0xb5, 0x36, 0x68, 0x8a, 0xd4,
    0x95, 0xcb, 0x29, 0x77, 0xf4, 0xaa, 0x48, 0x16, 0xe9, 0xb7, 0x55, 0x0b,
    0x88, 0xd6, 0x34, 0x6a, 0x2b, 0x75, 0x97, 0xc9, 0x4a, 0x14, 0xf6, 0xa8,
    0x74, 0x2a, 0xc8, 0x96, 0x15, 0x4b, 0xa9, 0xf7, 0xb6, 0xe8, 0x0a, 0x54,
    0xd7, 0x89, 0x6b, 0x35,
};

/* Busy wait, taken up to the next whole microsecond. */
static void OwWait(u32 ns)
{
    udelay((ns + 999) / 1000);
}

/* Both shadows from the registers, so that the other lines' bits are
   written back as they are now. */
static void OwReloadShadows(void)
{
    gGpioDir = __raw_readl(ONEWIRE_GPIO_BASE + GPIO_DIRECTION);
    gGpioData = __raw_readl(ONEWIRE_GPIO_BASE + GPIO_DATA_OUT);
}

static void OwDriveLow(u32 line)
{
    gGpioDir |= line;
    __raw_writel(gGpioDir, ONEWIRE_GPIO_BASE + GPIO_DIRECTION);
    gGpioData &= ~line;
    __raw_writel(gGpioData, ONEWIRE_GPIO_BASE + GPIO_DATA_OUT);
}

static void OwRelease(u32 line)
{
    gGpioDir &= ~line;
    __raw_writel(gGpioDir, ONEWIRE_GPIO_BASE + GPIO_DIRECTION);
}

static u32 OwSample(u32 line)
{
    return (__raw_readl(ONEWIRE_GPIO_BASE + GPIO_DATA_IN) & line) ? 1 : 0;
}

static void OwLoadTiming(u32 bus, u32 speed)
{
    gBus[bus].timing = gTimingSets[speed];
}

static void OwResetSearch(u32 bus)
{
    gBus[bus].lastDiscrepancy = 0;
    gBus[bus].lastDeviceFlag = 0;
}

/* One slot on the bus's line, atomic against interrupts from the shadows'
   reload to its last wait: a wait, the line held low, released, and with
   sample set, the line read after a further wait; then the recovery. The
   level read (1 = high), or 1 when nothing is read. */
static u32 OwSlot(u32 bus, u32 beforeNs, u32 lowNs, u32 sampleNs, u32 recoverNs, int sample)
{
    u32 line = gBusLine[bus], level = 1;
    unsigned long flags;

    OwReloadShadows();
    local_irq_save(flags);
    OwWait(beforeNs);
    OwDriveLow(line);
    OwWait(lowNs);
    OwRelease(line);
    if (sample) {
        OwWait(sampleNs);
        level = OwSample(line);
    }
    OwWait(recoverNs);
    local_irq_restore(flags);
    return level;
}

/* A write slot; a bit other than 1 writes 0. */
static void OwWriteBit(u32 bus, u32 bit)
{
    const struct OnewireTiming *t;

    if (bus >= ONEWIRE_BUSES)
        return;
    t = &gBus[bus].timing;
    if (bit == 1)
        OwSlot(bus, 0, t->lowShortNs, 0, t->recoverOneNs, 0);
    else
        OwSlot(bus, 0, t->lowZeroNs, 0, t->recoverZeroNs, 0);
}

static u8 OwReadBit(u32 bus)
{
    const struct OnewireTiming *t;

    if (bus >= ONEWIRE_BUSES)
        return ONEWIRE_NO_BUS;
    t = &gBus[bus].timing;
    return (u8)OwSlot(bus, 0, t->lowShortNs, t->sampleDelayNs, t->readRecoverNs, 1);
}

/* Presence is a device holding the line low when it is sampled. */
u8 OnewireReset(u32 bus)
{
    const struct OnewireTiming *t;

    if (bus >= ONEWIRE_BUSES)
        return ONEWIRE_NO_BUS;
    t = &gBus[bus].timing;
    return OwSlot(bus, t->resetDelayNs, t->resetLowNs, t->presenceDelayNs, t->resetRecoverNs, 1) ? 0 : 1;
}

void OnewireSetSpeed(u32 bus, u32 speed)
{
    if (bus >= ONEWIRE_BUSES || speed > OW_SPEED_OVERDRIVE)
        return;
    OwLoadTiming(bus, speed);
}

void OnewireWriteByte(u32 bus, u8 byte)
{
    int i;

    for (i = 0; i < 8; i++)
        OwWriteBit(bus, (byte >> i) & 1);
}

u8 OnewireReadByte(u32 bus)
{
    u8 byte = 0;
    int i;

    for (i = 0; i < 8; i++)
        if (OwReadBit(bus) == 1)
            byte |= (u8)(1 << i);
    return byte;
}

static u64 OwRomValue(const u8 *code)
{
    u64 v = 0;
    int i;

    for (i = 7; i >= 0; i--)
        v = (v << 8) | code[i];
    return v;
}

/* One pass of the ROM search; the bus's record keeps the state between
   passes. 0 when no device answered, the last one was already returned, or
   the code failed its checks; the next pass then starts from the start. */
u64 OnewireNext(u32 bus)
{
    OnewireBus *b;
    int p = 1, lastZero = 0, byteIndex = 0;
    u8 mask = 1, crc = 0;

    if (bus >= ONEWIRE_BUSES)
        return 0;
    b = &gBus[bus];
    if (b->lastDeviceFlag) {
        OwResetSearch(bus);
        return 0;
    }
    if (!OnewireReset(bus)) {
        OwResetSearch(bus);
        return 0;
    }
    OnewireWriteByte(bus, OW_CMD_SEARCH);
    while (byteIndex < 8) {
        u8 bit = OwReadBit(bus);
        u8 complement = OwReadBit(bus);
        u8 direction;

        if (bit == 1 && complement == 1)
            break; /* no device takes part */
        if (bit != complement) {
            direction = bit;
        } else {
            if (p < b->lastDiscrepancy)
                direction = (b->romCode[byteIndex] & mask) ? 1 : 0;
            else
                direction = (p == b->lastDiscrepancy) ? 1 : 0;
            if (direction == 0)
                lastZero = p;
        }
        if (direction)
            b->romCode[byteIndex] |= mask;
        else
            b->romCode[byteIndex] &= (u8)~mask;
        OwWriteBit(bus, direction);
        p++;
        mask = (u8)(mask << 1);
        if (mask == 0) {
            crc = crc8table[crc ^ b->romCode[byteIndex]];
            byteIndex++;
            mask = 1;
        }
    }
    if (p <= 64 || crc != 0 || b->romCode[0] == 0) {
        OwResetSearch(bus);
        return 0;
    }
    b->lastDiscrepancy = lastZero;
    if (lastZero == 0)
        b->lastDeviceFlag = 1;
    return OwRomValue(b->romCode);
}

u64 OnewireFirst(u32 bus)
{
    if (bus >= ONEWIRE_BUSES)
        return 0;
    OwResetSearch(bus);
    return OnewireNext(bus);
}

EXPORT_SYMBOL(OnewireReset);
EXPORT_SYMBOL(OnewireSetSpeed);
EXPORT_SYMBOL(OnewireWriteByte);
EXPORT_SYMBOL(OnewireReadByte);
EXPORT_SYMBOL(OnewireFirst);
EXPORT_SYMBOL(OnewireNext);

/* ---- the character device ---- */

static int OnewireOpen(struct inode *inode, struct file *file)
{
    u32 bus = iminor(inode);

    (void)file;
    if (bus >= ONEWIRE_BUSES)
        return -ENXIO;
    if (gBus[bus].openCount)
        return -EMFILE;
    try_module_get(THIS_MODULE);
    gBus[bus].openCount = 1;
    OwResetSearch(bus);
    return 0;
}

static int OnewireRelease(struct inode *inode, struct file *file)
{
    u32 bus = iminor(inode);

    (void)file;
    if (bus >= ONEWIRE_BUSES)
        return -ENXIO;
    if (gBus[bus].openCount)
        gBus[bus].openCount--;
    module_put(THIS_MODULE);
    return 0;
}

/* A diagnostic hook: whatever is written to whichever node, bus 2 goes to
   overdrive timing and gets a reset slot, whose presence is logged. */
static ssize_t OnewireWrite(struct file *file, const char __user *buf, size_t count, loff_t *ppos)
{
    (void)file;
    (void)buf;
    (void)ppos;
    OwLoadTiming(2, OW_SPEED_OVERDRIVE);
    printk("reset = %i\n", OnewireReset(2));
    return count;
}

/* Speed 1 switches every device on the bus to overdrive with the overdrive
   skip-ROM command, sent at standard speed after a reset that found one. */
static int OwChangeSpeed(u32 bus, unsigned long speed)
{
    OwLoadTiming(bus, OW_SPEED_STANDARD);
    if (speed == OW_SPEED_STANDARD)
        return OnewireReset(bus);
    if (!OnewireReset(bus))
        return 0;
    OnewireWriteByte(bus, OW_CMD_OVERDRIVE_SKIP);
    OwLoadTiming(bus, OW_SPEED_OVERDRIVE);
    return OnewireReset(bus);
}

/* Copies a result out to the caller; an address that fails the check, or
   a copy that faults, is -EFAULT. */
static int OwCopyOut(unsigned long arg, const void *value, unsigned long n)
{
    return copy_to_user((void __user *)arg, value, n) ? -EFAULT : 0;
}

/* Checks, in this order: the request's type ('g', else -ENOTTY), the minor
   (a bus 0 to 2, else -ENXIO), the request's number (else -EINVAL), then
   the request's own argument. The out-address of a read or search is
   checked before the bus is touched. */
static int OnewireIoctl(struct inode *inode, struct file *file, unsigned int cmd, unsigned long arg)
{
    u32 bus = iminor(inode);
    u8 byte;
    u64 code;

    (void)file;
    if (_IOC_TYPE(cmd) != 'g')
        return -ENOTTY;
    if (bus >= ONEWIRE_BUSES)
        return -ENXIO;
    switch (cmd) {
    case ONEWIRE_IOC_RESET:
        return OnewireReset(bus);
    case ONEWIRE_IOC_SET_SPEED:
        if (arg != OW_SPEED_STANDARD && arg != OW_SPEED_OVERDRIVE)
            return -ENOTTY;
        return OwChangeSpeed(bus, arg);
    case ONEWIRE_IOC_WRITE_BYTE:
        OnewireWriteByte(bus, (u8)(arg & 0xFF));
        return 0;
    case ONEWIRE_IOC_READ_BYTE:
        if (!access_ok(VERIFY_WRITE, (void __user *)arg, sizeof byte))
            return -EFAULT;
        byte = OnewireReadByte(bus);
        return OwCopyOut(arg, &byte, sizeof byte);
    case ONEWIRE_IOC_FIRST:
    case ONEWIRE_IOC_NEXT:
        if (!access_ok(VERIFY_WRITE, (void __user *)arg, sizeof code))
            return -EFAULT;
        code = cmd == ONEWIRE_IOC_FIRST ? OnewireFirst(bus) : OnewireNext(bus);
        return OwCopyOut(arg, &code, sizeof code);
    default:
        return -EINVAL;
    }
}

static const struct file_operations gOnewireFops = {
    .owner = THIS_MODULE,
    .write = OnewireWrite,
    .ioctl = OnewireIoctl,
    .open = OnewireOpen,
    .release = OnewireRelease,
};

/* Releases lines 5, 4 and 2 one after the other, from the direction word
   given; the last word becomes the shadow. */
static void OwReleaseAllLines(u32 dir)
{
    dir &= ~gBusLine[0];
    __raw_writel(dir, ONEWIRE_GPIO_BASE + GPIO_DIRECTION);
    dir &= ~gBusLine[1];
    __raw_writel(dir, ONEWIRE_GPIO_BASE + GPIO_DIRECTION);
    dir &= ~gBusLine[2];
    __raw_writel(dir, ONEWIRE_GPIO_BASE + GPIO_DIRECTION);
    gGpioDir = dir;
}

static int __init OnewireInit(void)
{
    int r, bus;

    r = register_chrdev(ONEWIRE_MAJOR, ONEWIRE_NAME, &gOnewireFops);
    if (r < 0)
        return r;
    for (bus = 0; bus < ONEWIRE_BUSES; bus++) {
        gBus[bus].openCount = 0;
        OwLoadTiming(bus, OW_SPEED_STANDARD);
    }
    gGpioData = __raw_readl(ONEWIRE_GPIO_BASE + GPIO_DATA_OUT);
    OwReleaseAllLines(__raw_readl(ONEWIRE_GPIO_BASE + GPIO_DIRECTION));
    return 0;
}

static void __exit OnewireCleanup(void)
{
    OwReleaseAllLines(gGpioDir);
    unregister_chrdev(ONEWIRE_MAJOR, ONEWIRE_NAME);
}

module_init(OnewireInit);
module_exit(OnewireCleanup);
