/*
 * Driver of the daughter cards' module-ID ROMs: one-wire EEPROMs of 16
 * pages of 32 bytes on the three buses of the one-wire master, whose
 * exported functions it calls with its node's minor as the bus number.
 * Per bus it keeps the list of the ROMs found with their whole contents,
 * and answers the module-ID library's four requests: discovery, discovery
 * of the connector only, get-info and write. On the board platform it also
 * reaches the ROMs of the motherboard and the line cards, one position at
 * a time, through the board controller on the host bus and FPGA register
 * 0x14.
 */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/init.h>
#include <linux/fs.h>
#include <linux/ioctl.h>
#include <linux/errno.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/sched.h>
#include <asm/uaccess.h>

#include <modid/midinfo.h>

#include "onewire.h"
#include "telecom_kfuncs.h"

MODULE_LICENSE("GPL");

#define TAGMEM_MAJOR 105
#define TAGMEM_NAME "tagmem"
#define TAGMEM_BUSES 3
#define TAGMEM_IOC_TYPE 'i'
#define TAGMEM_IOC_LAST_NR 4

/* ROM and memory commands. */
#define ROM_SKIP 0xCC
#define ROM_MATCH 0x55
#define MEM_READ 0xF0
#define MEM_WRITE_SCRATCHPAD 0x0F
#define MEM_COPY_SCRATCHPAD 0x55
#define SCRATCHPAD_END_OFFSET 0x1F

/* A write-scratchpad answered with the complement of the ROM's CRC-16
   leaves this residue. */
#define CRC16_RESIDUE 0xB001

#define PAGE_READ_TRIES 3
#define PAGE_WRITE_TRIES 2

/* Board controller on the host bus, and FPGA register 0x14. */
#define QBP_TARGET_BUS0 0x0B13
#define QBP_TARGET_BUS12 0x0B03
#define QBP_REG_ID0 0x00
#define QBP_REG_ID1 0x01
#define QBP_REG_OPTIONS 0x05
#define QBP_REG_SELECT 0x12
#define QBP_ID0 0x5152
#define QBP_ID1 0x4250
#define QBP_OPT_NO_POSITIONS 0x80
#define QBP_OPT_HIDE_MB 0x20
#define FPGA_REG_TAGMEM_PATH 0x14

#define QBP_POSITION_NONE MID_LOCATION_UNSELECTED
#define QBP_POSITION_LAST MID_LOCATION_UNSELECTED

/* Uninterruptible sleeps, in scheduler ticks. */
#define SELECT_SETTLE_TICKS 5
#define ENABLE_SETTLE_TICKS 10
#define PROGRAM_TICKS 5

typedef struct TagmemEntry {
    MidInfo info;
    struct TagmemEntry *next;
} TagmemEntry;

static TagmemEntry *gpTagmemInfo[TAGMEM_BUSES];
static u32 gTagmemUsage[TAGMEM_BUSES];

/* CRC-16 with the reflected polynomial 0xA001: entry i is the CRC of the
   single byte i. */
static const u32 crc16table[256] = {
    0x0000, 0xc0c1, 0xc181, 0x0140, 0xc301, 0x03c0, 0x0280, 0xc241,
    0xc601, 0x06c0, 0x0780, 0xc741, 0x0500, 0xc5c1, 0xc481, 0x0440,
    0xcc01, 0x0cc0, 0x0d80, 0xcd41, 0x0f00, 0xcfc1, 0xce81, 0x0e40,
    0x0a00, 0xcac1, 0xcb81, 0x0b40, 0xc901, 0x09c0, 0x0880, 0xc841,
    0xd801, 0x18c0, 0x1980, 0xd941, 0x1b00, 0xdbc1, 0xda81, 0x1a40,
    0x1e00, 0xdec1, 0xdf81, 0x1f40, 0xdd01, 0x1dc0, 0x1c80, 0xdc41,
    0x1400, 0xd4c1, 0xd581, 0x1540, 0xd701, 0x17c0, 0x1680, 0xd641,
    0xd201, 0x12c0, 0x1380, 0xd341, 0x1100, 0xd1c1, 0xd081, 0x1040,
    0xf001, 0x30c0, 0x3180, 0xf141, 0x3300, 0xf3c1, 0xf281, 0x3240,
    0x3600, 0xf6c1, 0xf781, 0x3740, 0xf501, 0x35c0, 0x3480, 0xf441,
    0x3c00, 0xfcc1, 0xfd81, 0x3d40, 0xff01, 0x3fc0, 0x3e80, 0xfe41,
    0xfa01, 0x3ac0, 0x3b80, 0xfb41, 0x3900, 0xf9c1, 0xf881, 0x3840,
    0x2800, 0xe8c1, 0xe981, 0x2940, 0xeb01, 0x2bc0, 0x2a80, 0xea41,
    0xee01, 0x2ec0, 0x2f80, 0xef41, 0x2d00, 0xedc1, 0xec81, 0x2c40,
    0xe401, 0x24c0, 0x2580, 0xe541, 0x2700, 0xe7c1, 0xe681, 0x2640,
    0x2200, 0xe2c1, 0xe381, 0x2340, 0xe101, 0x21c0, 0x2080, 0xe041,
    0xa001, 0x60c0, 0x6180, 0xa141, 0x6300, 0xa3c1, 0xa281, 0x6240,
    0x6600, 0xa6c1, 0xa781, 0x6740, 0xa501, 0x65c0, 0x6480, 0xa441,
    0x6c00, 0xacc1, 0xad81, 0x6d40, 0xaf01, 0x6fc0, 0x6e80, 0xae41,
    0xaa01, 0x6ac0, 0x6b80, 0xab41, 0x6900, 0xa9c1, 0xa881, 0x6840,
    0x7800, 0xb8c1, 0xb981, 0x7940, 0xbb01, 0x7bc0, 0x7a80, 0xba41,
    0xbe01, 0x7ec0, 0x7f80, 0xbf41, 0x7d00, 0xbdc1, 0xbc81, 0x7c40,
    0xb401, 0x74c0, 0x7580, 0xb541, 0x7700, 0xb7c1, 0xb681, 0x7640,
    0x7200, 0xb2c1, 0xb381, 0x7340, 0xb101, 0x71c0, 0x7080, 0xb041,
    0x5000, 0x90c1, 0x9181, 0x5140, 0x9301, 0x53c0, 0x5280, 0x9241,
    0x9601, 0x56c0, 0x5780, 0x9741, 0x5500, 0x95c1, 0x9481, 0x5440,
    0x9c01, 0x5cc0, 0x5d80, 0x9d41, 0x5f00, 0x9fc1, 0x9e81, 0x5e40,
    0x5a00, 0x9ac1, 0x9b81, 0x5b40, 0x9901, 0x59c0, 0x5880, 0x9841,
    0x8801, 0x48c0, 0x4980, 0x8941, 0x4b00, 0x8bc1, 0x8a81, 0x4a40,
    0x4e00, 0x8ec1, 0x8f81, 0x4f40, 0x8d01, 0x4dc0, 0x4c80, 0x8c41,
    0x4400, 0x84c1, 0x8581, 0x4540, 0x8701, 0x47c0, 0x4680, 0x8641,
    0x8201, 0x42c0, 0x4380, 0x8341, 0x4100, 0x81c1, 0x8081, 0x4040,
};

static u16 SpinCrc16(u16 crc, u8 byte)
{
    return (u16)(crc16table[(crc ^ byte) & 0xFF] ^ (crc >> 8));
}

static u16 PageCrc(const u8 *page)
{
    u16 crc = 0;
    int i;

    for (i = 0; i < MID_PAGE_CONTENT; i++)
        crc = SpinCrc16(crc, page[i]);
    return crc;
}

static void SleepTicks(long ticks)
{
    set_current_state(TASK_UNINTERRUPTIBLE);
    schedule_timeout(ticks);
}

/* ---- the board's positions ---- */

static u16 QbpTarget(u32 bus)
{
    return bus == 0 ? QBP_TARGET_BUS0 : QBP_TARGET_BUS12;
}

static void QbpWrite(u32 bus, u16 reg, u16 value)
{
    TelecomQxHalHbi(QbpTarget(bus), 0, 1, &reg);
    TelecomQxHalHbi(QbpTarget(bus), 1, 1, &value);
}

static u16 QbpRead(u32 bus, u16 reg)
{
    u16 value = 0;

    TelecomQxHalHbi(QbpTarget(bus), 0, 1, &reg);
    TelecomQxHalHbi(QbpTarget(bus), 1, 0, &value);
    return value;
}

/* 0x8000 selects the motherboard, bit (position - 2) a line card; any other
   position selects nothing. */
static u16 QbpSelectMask(u32 position)
{
    if (position == MID_LOCATION_QBP_MB)
        return 0x8000;
    if (position >= 2 && position <= 10)
        return (u16)(1 << (position - 2));
    return 0;
}

static void ConfigQbpTagmemReg(u32 bus, u32 position)
{
    QbpWrite(bus, QBP_REG_SELECT, QbpSelectMask(position));
    SleepTicks(SELECT_SETTLE_TICKS);
}

static void DisableQbpTagmems(u32 bus)
{
    QbpWrite(bus, QBP_REG_SELECT, QbpSelectMask(QBP_POSITION_NONE));
    TelecomFpgaWrite(FPGA_REG_TAGMEM_PATH, bus == 0 ? 0x404 : 0x202);
}

static void EnableQbpTagmem(u32 bus)
{
    TelecomFpgaWrite(FPGA_REG_TAGMEM_PATH, bus == 0 ? 0x400 : 0x200);
    SleepTicks(ENABLE_SETTLE_TICKS);
}

/* ---- the bus's list ---- */

static int IsRomCodeNew(u32 bus, u64 code)
{
    TagmemEntry *e;

    for (e = gpTagmemInfo[bus]; e; e = e->next)
        if (e->info.romCode == code)
            return 0;
    return 1;
}

static void AppendEntry(u32 bus, TagmemEntry *entry)
{
    TagmemEntry **link = &gpTagmemInfo[bus];
    u8 index = 0;

    while (*link) {
        index = (u8)((*link)->info.index + 1);
        link = &(*link)->next;
    }
    entry->info.index = index;
    entry->next = NULL;
    *link = entry;
}

static void FreeAllTagmemMemory(u32 bus)
{
    TagmemEntry *e = gpTagmemInfo[bus];

    while (e) {
        TagmemEntry *next = e->next;
        kfree(e);
        e = next;
    }
    gpTagmemInfo[bus] = NULL;
}

/* Removes the motherboard's entries, lowering each later entry's index by
   the number removed before it; returns how many went. */
static u8 RemoveMotherboardEntries(u32 bus)
{
    TagmemEntry **link = &gpTagmemInfo[bus];
    u8 removed = 0;

    while (*link) {
        TagmemEntry *e = *link;

        if (e->info.location == MID_LOCATION_QBP_MB) {
            *link = e->next;
            kfree(e);
            removed++;
        } else {
            e->info.index = (u8)(e->info.index - removed);
            link = &e->next;
        }
    }
    return removed;
}

static void __attribute__((unused)) DumpInfo(u32 bus, const TagmemEntry *entry)
{
    char text[16 + MID_PAGE_SIZE * 3 + 2];
    int p, i, n;

    printk("\nOn Bus %i:\nROM code: 0x%012llx\naccess type: %i\n", (int)bus,
           (unsigned long long)entry->info.romCode, (int)entry->info.location);
    for (p = 0; p < MID_PAGES; p++) {
        n = sprintf(text, "\nPage %i:\n", p);
        for (i = 0; i < MID_PAGE_SIZE; i++) {
            n += sprintf(text + n, "%02x ", entry->info.pages[p][i]);
            if (i == 15)
                n += sprintf(text + n, "\n");
        }
        printk("%s\n", text);
    }
}

/* ---- one-wire transactions ---- */

/* Match ROM with the code's eight bytes, or skip ROM for code 0. */
static void AddressDevice(u32 bus, u64 code)
{
    int i;

    if (code == 0) {
        OnewireWriteByte(bus, ROM_SKIP);
        return;
    }
    OnewireWriteByte(bus, ROM_MATCH);
    for (i = 0; i < 8; i++)
        OnewireWriteByte(bus, (u8)(code >> (8 * i)));
}

static void SendAddress(u32 bus, u32 address)
{
    OnewireWriteByte(bus, (u8)(address & 0xFF));
    OnewireWriteByte(bus, (u8)(address >> 8));
}

/* Reads page p into the buffer: 1 when its CRC holds. */
static int ReadPage(u32 bus, u64 code, int p, u8 *page)
{
    int i;

    OnewireReset(bus);
    AddressDevice(bus, code);
    OnewireWriteByte(bus, MEM_READ);
    SendAddress(bus, (u32)p * MID_PAGE_SIZE);
    for (i = 0; i < MID_PAGE_SIZE; i++)
        page[i] = OnewireReadByte(bus);
    return PageCrc(page) == (u16)(page[30] << 8 | page[31]);
}

/* Adds every ROM the search finds that the list does not hold and whose
   pages all read good; returns how many were added. */
static u8 FindTagmemDevices(u32 bus, u32 location)
{
    MidInfo record;
    u8 count = 0;
    u64 code;

    OnewireReset(bus);
    OnewireSetSpeed(bus, 0);
    for (code = OnewireFirst(bus); code != 0; code = OnewireNext(bus)) {
        TagmemEntry *entry;
        int p, tries, good = 1;

        if (!IsRomCodeNew(bus, code))
            continue;
        memset(&record, 0, sizeof record);
        record.location = location;
        record.romCode = code;
        memset(record.pages, 0xFF, sizeof record.pages);
        for (p = 0; p < MID_PAGES && good; p++) {
            for (tries = 0; tries < PAGE_READ_TRIES; tries++)
                if (ReadPage(bus, code, p, record.pages[p]))
                    break;
            good = tries < PAGE_READ_TRIES;
        }
        if (!good)
            continue;
        entry = kmalloc(sizeof *entry, GFP_KERNEL);
        if (!entry)
            continue;
        memcpy(&entry->info, &record, sizeof record);
        AppendEntry(bus, entry);
        count++;
    }
    return count;
}

static u8 DiscoverTagmems(u32 bus)
{
    u8 count = 0;
    u32 position;
    u16 id0, id1, options;

    FreeAllTagmemMemory(bus);
    DisableQbpTagmems(bus);
    count += FindTagmemDevices(bus, MID_LOCATION_CONNECTOR);
    if (count != 0)
        return count;
    EnableQbpTagmem(bus);
    if (bus != 1)
        return count;
    id0 = QbpRead(bus, QBP_REG_ID0);
    id1 = QbpRead(bus, QBP_REG_ID1);
    options = QbpRead(bus, QBP_REG_OPTIONS);
    if (id0 != QBP_ID0 || id1 != QBP_ID1 || (options & QBP_OPT_NO_POSITIONS))
        return count;
    ConfigQbpTagmemReg(bus, QBP_POSITION_NONE);
    count += FindTagmemDevices(bus, MID_LOCATION_CONNECTOR);
    ConfigQbpTagmemReg(bus, MID_LOCATION_QBP_MB);
    count += FindTagmemDevices(bus, MID_LOCATION_QBP_MB);
    for (position = 2; position <= QBP_POSITION_LAST; position++) {
        ConfigQbpTagmemReg(bus, position);
        count += FindTagmemDevices(bus, position);
    }
    if (options & QBP_OPT_HIDE_MB)
        count = (u8)(count - RemoveMotherboardEntries(bus));
    DisableQbpTagmems(bus);
    return count;
}

/* Writes page p through the scratchpad and checks what the ROM received;
   copies it into the ROM when it holds. 1 when the page was programmed. */
static int WritePage(u32 bus, u64 code, int p, const u8 *content)
{
    u8 sent[3 + MID_PAGE_SIZE];
    u16 crc = 0;
    u32 address = (u32)p * MID_PAGE_SIZE;
    int i, n = 0;

    AddressDevice(bus, code);
    sent[n++] = MEM_WRITE_SCRATCHPAD;
    sent[n++] = (u8)(address & 0xFF);
    sent[n++] = (u8)(address >> 8);
    for (i = 0; i < MID_PAGE_CONTENT; i++)
        sent[n++] = content[i];
    crc = PageCrc(content);
    sent[n++] = (u8)(crc >> 8);
    sent[n++] = (u8)(crc & 0xFF);
    crc = 0;
    for (i = 0; i < n; i++) {
        OnewireWriteByte(bus, sent[i]);
        crc = SpinCrc16(crc, sent[i]);
    }
    crc = SpinCrc16(crc, OnewireReadByte(bus));
    crc = SpinCrc16(crc, OnewireReadByte(bus));
    if (crc != CRC16_RESIDUE)
        return 0;
    OnewireReset(bus);
    AddressDevice(bus, code);
    OnewireWriteByte(bus, MEM_COPY_SCRATCHPAD);
    SendAddress(bus, address);
    OnewireWriteByte(bus, SCRATCHPAD_END_OFFSET);
    SleepTicks(PROGRAM_TICKS);
    return 1;
}

/* Programs all 16 pages of the ROM the record names: by its code, or the
   first the search finds when the code is 0 (skip ROM when it finds none).
   0, or -1 at the first page that fails twice. */
static int ProgramTagmem(u32 bus, const MidInfo *info)
{
    u64 code = 0;
    int p, attempt;

    if (info->location > QBP_POSITION_LAST)
        return -1;
    if (info->location != MID_LOCATION_CONNECTOR) {
        EnableQbpTagmem(bus);
        ConfigQbpTagmemReg(bus, info->location);
    }
    for (p = 0; p < MID_PAGES; p++) {
        for (attempt = 0; attempt < PAGE_WRITE_TRIES; attempt++) {
            OnewireReset(bus);
            if (info->romCode == 0) {
                if (attempt == 0)
                    code = OnewireFirst(bus);
                OnewireReset(bus);
            } else {
                code = info->romCode;
            }
            if (WritePage(bus, code, p, info->pages[p]))
                break;
        }
        if (attempt == PAGE_WRITE_TRIES) {
            DisableQbpTagmems(bus);
            return -1;
        }
    }
    DisableQbpTagmems(bus);
    return 0;
}

/* Index and location, the code and the pages of the bus's first entry that
   matches the key (its code, or its index when the code is 0), in the
   record; 0, or -1 with the record zeroed when none matches. */
static int GetTagmemInfo(u32 bus, MidInfo *info)
{
    TagmemEntry *e;
    u64 code = info->romCode;
    u8 index = info->index;

    memset(info, 0, sizeof *info);
    for (e = gpTagmemInfo[bus]; e; e = e->next) {
        if (code != 0 ? e->info.romCode == code : e->info.index == index) {
            info->index = e->info.index;
            info->location = e->info.location;
            info->romCode = e->info.romCode;
            memcpy(info->pages, e->info.pages, sizeof info->pages);
            return 0;
        }
    }
    return -1;
}

/* ---- the character device ---- */

static int tagmem_open(struct inode *inode, struct file *file)
{
    u32 bus = iminor(inode);
    u32 *priv;

    if (bus >= TAGMEM_BUSES) {
        printk("<1>Invalid minor number used\n");
        return -ENXIO;
    }
    if (gTagmemUsage[bus]) {
        printk("<1>Bus is already in use\n");
        return -EBUSY;
    }
    priv = kmalloc(sizeof *priv, GFP_KERNEL);
    if (!priv) {
        printk("<1>unable to kmalloc memory for private data\n");
        return -ENOMEM;
    }
    *priv = bus;
    file->private_data = priv;
    gTagmemUsage[bus]++;
    try_module_get(THIS_MODULE);
    return 0;
}

static int tagmem_release(struct inode *inode, struct file *file)
{
    u32 bus = iminor(inode);

    if (bus >= TAGMEM_BUSES) {
        printk("<1>Invalid minor number used\n");
        return -ENXIO;
    }
    gTagmemUsage[bus] = 0;
    module_put(THIS_MODULE);
    kfree(file->private_data);
    file->private_data = NULL;
    return 0;
}

static ssize_t tagmem_read(struct file *file, char __user *buf, size_t count, loff_t *ppos)
{
    (void)file;
    (void)buf;
    (void)count;
    (void)ppos;
    return 0;
}

static ssize_t tagmem_write(struct file *file, const char __user *buf, size_t count, loff_t *ppos)
{
    (void)file;
    (void)buf;
    (void)ppos;
    return count;
}

/* The count of a discovery, to the caller's byte. */
static int PutCount(unsigned long arg, u8 count)
{
    return copy_to_user((void __user *)arg, &count, sizeof count) ? -EFAULT : 0;
}

/* Checks, in this order: the request's type, the minor, the number's low
   byte, the four requests. Every copy to or from the caller is checked: a
   record that cannot be read is refused before anything is touched (a
   write with a record of zeros would erase a card's ROM), and a result
   that cannot be written back is -EFAULT. A discovery's byte is checked
   before the bus is scanned. */
static int tagmem_ioctl(struct inode *inode, struct file *file, unsigned int cmd, unsigned long arg)
{
    u32 bus = iminor(inode);
    MidInfo info;
    int r;

    (void)file;
    if (_IOC_TYPE(cmd) != TAGMEM_IOC_TYPE) {
        printk("<1>Invalid TAGMEM Major Num");
        return -EINVAL;
    }
    if (bus >= TAGMEM_BUSES) {
        printk("<1>Invalid TAGMEM minor number used\n");
        return -ENXIO;
    }
    if (_IOC_NR(cmd) > TAGMEM_IOC_LAST_NR) {
        printk("<1>Invalid TAGMEM IOCTL request");
        return -EINVAL;
    }
    switch (cmd) {
    case TAGMEM_IOC_DISCOVER:
        if (!access_ok(VERIFY_WRITE, (void __user *)arg, 1))
            return -EFAULT;
        return PutCount(arg, DiscoverTagmems(bus));
    case TAGMEM_IOC_DISCOVER_LITE:
        if (!access_ok(VERIFY_WRITE, (void __user *)arg, 1))
            return -EFAULT;
        if (gpTagmemInfo[bus]) {
            printk("<1>DiscoverTagmemsLite should not be used if TAGMEM data already exists\n");
            PutCount(arg, 0);
            return -EINVAL;
        }
        return PutCount(arg, FindTagmemDevices(bus, MID_LOCATION_CONNECTOR));
    case TAGMEM_IOC_GET_INFO:
        if (copy_from_user(&info, (const void __user *)arg, sizeof info))
            return -EFAULT;
        r = GetTagmemInfo(bus, &info);
        if (copy_to_user((void __user *)arg, &info, sizeof info))
            return -EFAULT;
        return r;
    case TAGMEM_IOC_WRITE:
        if (copy_from_user(&info, (const void __user *)arg, sizeof info))
            return -EFAULT;
        return ProgramTagmem(bus, &info);
    default:
        printk("<1>Inappropriate TAGMEM IOCTL access 0x%08x", cmd);
        return -EINVAL;
    }
}

static const struct file_operations gTagmemFops = {
    .owner = THIS_MODULE,
    .read = tagmem_read,
    .write = tagmem_write,
    .ioctl = tagmem_ioctl,
    .open = tagmem_open,
    .release = tagmem_release,
};

static int __init tagmem_init(void)
{
    int r = register_chrdev(TAGMEM_MAJOR, TAGMEM_NAME, &gTagmemFops);

    if (r < 0) {
        printk("<1>Registering char device failed with %d\n", r);
        return r;
    }
    return 0;
}

static void __exit tagmem_exit(void)
{
    int bus, r;

    for (bus = 0; bus < TAGMEM_BUSES; bus++)
        FreeAllTagmemMemory((u32)bus);
    r = unregister_chrdev(TAGMEM_MAJOR, TAGMEM_NAME);
    if (r < 0)
        printk("<1>Error in unregister_chrdev: %d\n", r);
}

module_init(tagmem_init);
module_exit(tagmem_exit);
