/*
 * Loader of the board's FPGA configuration. Opening the node pulses the
 * FPGA's PROG line and waits for INIT; each write shifts up to 512 bytes of
 * the configuration stream into the FPGA over SPI bus 1; closing the node
 * checks DONE. One mutex gives the node to one configurer at a time, from
 * its open to its release.
 */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/init.h>
#include <linux/fs.h>
#include <linux/errno.h>
#include <linux/mutex.h>
#include <linux/delay.h>
#include <linux/spi/spi.h>
#include <asm/io.h>
#include <asm/uaccess.h>

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Varne FPGA Configuration  Module");

#define FPGA_MAJOR 101
#define FPGA_NAME "fpga"

/* The GPIO block at its fixed kernel virtual address. */
#define FPGA_GPIO_BASE 0xD0070000UL
#define GPIO_DATA_OUT 0x00
#define GPIO_DIRECTION 0x04 /* 1 = output */
#define GPIO_DATA_IN 0x10
#define FPGA_INIT (1U << 21) /* input, 1 = ready for the configuration */
#define FPGA_DONE (1U << 22) /* input */
#define FPGA_PROG (1U << 23) /* output */

#define FPGA_INIT_READS 1000
#define FPGA_WRITE_MAX 512

static struct spi_board_info gFpgaSpiConfig = {
    .modalias = "",
    .irq = -1,
    .max_speed_hz = 20000000,
    .bus_num = 1,
    .chip_select = 4,
    .mode = SPI_MODE_0,
};

static struct spi_master *gFpgaSpiMaster;
static struct spi_device *gFpgaSpiDev;
static struct mutex open_lock;

static void FpgaGpioSet(unsigned long reg, u32 bits)
{
    __raw_writel(__raw_readl(FPGA_GPIO_BASE + reg) | bits, FPGA_GPIO_BASE + reg);
}

static void FpgaGpioClear(unsigned long reg, u32 bits)
{
    __raw_writel(__raw_readl(FPGA_GPIO_BASE + reg) & ~bits, FPGA_GPIO_BASE + reg);
}

/* Pulses PROG and waits for INIT: 0 once the FPGA is ready, -1 when INIT
   stayed low for every read. */
static int FpgaReset(void)
{
    int i;

    FpgaGpioClear(GPIO_DIRECTION, FPGA_INIT);
    FpgaGpioClear(GPIO_DIRECTION, FPGA_DONE);
    FpgaGpioSet(GPIO_DATA_OUT, FPGA_PROG);
    FpgaGpioSet(GPIO_DIRECTION, FPGA_PROG);
    FpgaGpioClear(GPIO_DATA_OUT, FPGA_PROG);
    udelay(1);
    FpgaGpioSet(GPIO_DATA_OUT, FPGA_PROG);
    for (i = 0; i < FPGA_INIT_READS; i++)
        if (__raw_readl(FPGA_GPIO_BASE + GPIO_DATA_IN) & FPGA_INIT)
            return 0;
    return -1;
}

static int fpga_open(struct inode *inode, struct file *file)
{
    (void)inode;
    (void)file;
    if (mutex_lock_interruptible(&open_lock))
        return -ERESTARTSYS;
    if (FpgaReset()) {
        printk("<1>Unable to reset the FPGA\n");
        mutex_unlock(&open_lock);
        return -EBUSY;
    }
    try_module_get(THIS_MODULE);
    return 0;
}

static int fpga_release(struct inode *inode, struct file *file)
{
    (void)inode;
    (void)file;
    if (__raw_readl(FPGA_GPIO_BASE + GPIO_DATA_IN) & FPGA_DONE)
        printk("<1>FPGA was not succesfully programmed\n");
    mutex_unlock(&open_lock);
    module_put(THIS_MODULE);
    return 0;
}

/* Sends the first 512 bytes at most in one transfer; the caller writes the
   rest again. An unreadable source sends nothing: zeros in its place would
   corrupt the configuration stream. */
static ssize_t fpga_write(struct file *file, const char __user *buf, size_t count, loff_t *ppos)
{
    u8 tx[FPGA_WRITE_MAX];
    unsigned len = count < FPGA_WRITE_MAX ? (unsigned)count : FPGA_WRITE_MAX;

    (void)file;
    (void)ppos;
    if (copy_from_user(tx, buf, len))
        return -EFAULT;
    spi_write(gFpgaSpiDev, tx, len); /* transmit only; the result is not looked at */
    return len;
}

static ssize_t fpga_read(struct file *file, char __user *buf, size_t count, loff_t *ppos)
{
    (void)file;
    (void)buf;
    (void)count;
    (void)ppos;
    return 0;
}

static const struct file_operations gFpgaFops = {
    .owner = THIS_MODULE,
    .read = fpga_read,
    .write = fpga_write,
    .open = fpga_open,
    .release = fpga_release,
};

/* The SPI device and the master's reference, given back. */
static void FpgaDropSpi(void)
{
    if (gFpgaSpiDev)
        device_unregister(&gFpgaSpiDev->dev);
    gFpgaSpiDev = NULL;
    spi_master_put(gFpgaSpiMaster);
    gFpgaSpiMaster = NULL;
}

static int __init spiFPGA_init(void)
{
    static const u8 idle[6] = { 0x40, 0x00, 0x00, 0x00, 0x00, 0x95 };
    int r;

    mutex_init(&open_lock);
    gFpgaSpiMaster = spi_busnum_to_master(1);
    if (!gFpgaSpiMaster) {
        printk("<1>Unable to be spi master\n");
        return -EINVAL;
    }
    gFpgaSpiDev = spi_new_device(gFpgaSpiMaster, &gFpgaSpiConfig);
    if (!gFpgaSpiDev) {
        printk("<1>couldn't add new spi device\n");
        FpgaDropSpi();
        return -EFAULT;
    }
    gFpgaSpiDev->bits_per_word = 8;
    spi_setup(gFpgaSpiDev);

    /* The SD/MMC idle command to the device on chip select 3. */
    gFpgaSpiDev->chip_select = 3;
    gFpgaSpiDev->max_speed_hz = 20000;
    spi_setup(gFpgaSpiDev);
    spi_write(gFpgaSpiDev, idle, sizeof idle);
    gFpgaSpiDev->chip_select = 4;
    gFpgaSpiDev->max_speed_hz = 20000000;
    spi_setup(gFpgaSpiDev);

    r = register_chrdev(FPGA_MAJOR, FPGA_NAME, &gFpgaFops);
    if (r < 0) {
        printk("<1>Registering char device failed with %d\n", r);
        FpgaDropSpi(); /* else chip select 4 stays taken and no load succeeds again */
        return r;
    }
    return 0;
}

static void __exit spiFPGA_exit(void)
{
    int r;

    FpgaDropSpi();
    r = unregister_chrdev(FPGA_MAJOR, FPGA_NAME);
    if (r < 0)
        printk("<1>Error in unregister_chrdev: %d\n", r);
}

module_init(spiFPGA_init);
module_exit(spiFPGA_exit);
