/*
 * The stand-in kernel layer's own interface: the records and functions of
 * the kernel that the board's modules use, as the layer implements them.
 *
 * Module translation units reach this file only through the kernel-path
 * headers of ../include (linux/, asm/), which add the kernel's type names
 * and macros; the layer's implementation (C++, with the C library) includes
 * it directly. So it includes no header at all, uses compiler builtins and
 * prefixed scalar types (kstub_u32, ...) that collide with nothing in the C
 * library, and defines no macro.
 */
#ifndef KSTUB_ABI_H
#define KSTUB_ABI_H

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned char kstub_u8;
typedef unsigned short kstub_u16;
typedef unsigned int kstub_u32;
typedef unsigned long long kstub_u64;
typedef signed char kstub_s8;
typedef short kstub_s16;
typedef int kstub_s32;
typedef long long kstub_s64;
typedef __SIZE_TYPE__ kstub_size_t;
typedef __PTRDIFF_TYPE__ kstub_ssize_t;
typedef long long kstub_loff_t;
typedef unsigned int kstub_dev_t;
typedef unsigned int kstub_gfp_t;

/* ---- lists (the kernel's doubly linked list head) ---- */
struct list_head {
    struct list_head *next, *prev;
};

/* ---- modules ---- */
struct module {
    const char *name;
    int refs; /* references taken by try_module_get and not yet put */
    int live; /* between a successful init and the exit */
};

int try_module_get(struct module *m);
void module_put(struct module *m);

/* ---- tasks ---- */
struct kstub_wait_queue_head;

struct task_struct {
    volatile long state; /* TASK_RUNNING (0), TASK_INTERRUPTIBLE (1), TASK_UNINTERRUPTIBLE (2) */
    int pid;
    char comm[16];
    /* the layer's own */
    int kstubSigpending;
    struct kstub_wait_queue_head *kstubWaitq; /* the queue the task sleeps on, or none */
    unsigned long kstubWakeAt;                /* jiffies of a sleep's time-out, 0: none */
    int kstubTimedOut;
};

struct task_struct *kstub_current(void);
int kstub_signal_pending(struct task_struct *t);

/* ---- wait queues ---- */
typedef struct kstub_wait_queue_head {
    unsigned int magic; /* set by init_waitqueue_head; catches a queue never set up */
} kstub_wait_queue_head_t;

typedef struct kstub_wait_queue_entry {
    struct task_struct *task;
    kstub_wait_queue_head_t *head;
} kstub_wait_queue_t;

enum { KSTUB_WAITQ_MAGIC = 0x57a17e0d };

void init_waitqueue_head(kstub_wait_queue_head_t *q);
void prepare_to_wait(kstub_wait_queue_head_t *q, kstub_wait_queue_t *wait, int state);
void finish_wait(kstub_wait_queue_head_t *q, kstub_wait_queue_t *wait);
void kstub_wake_up(kstub_wait_queue_head_t *q, int interruptibleOnly);
void interruptible_sleep_on(kstub_wait_queue_head_t *q);
void sleep_on(kstub_wait_queue_head_t *q);
long interruptible_sleep_on_timeout(kstub_wait_queue_head_t *q, long timeout);

/* ---- the scheduler and the clocks (HZ 100; a virtual microsecond clock) ---- */
extern volatile unsigned long jiffies;

void schedule(void);
long schedule_timeout(long timeout);
long schedule_timeout_interruptible(long timeout);
long schedule_timeout_uninterruptible(long timeout);
void msleep(unsigned int msecs);
void kstub_udelay(unsigned long usecs);
void kstub_ndelay(unsigned long nsecs);

/* ---- timers and delayed work (the 2.6.20 work queue interface) ---- */
struct timer_list {
    unsigned long expires;
    int kstubArmed;
};

struct work_struct;
typedef void (*kstub_work_func_t)(struct work_struct *work);

struct work_struct {
    unsigned long data; /* bit 0: pending (armed or queued) */
    struct list_head entry;
    kstub_work_func_t func;
    /* the layer's own */
    struct workqueue_struct *kstubWq;
    int kstubQueued; /* on its queue's list, waiting for the worker */
};

struct delayed_work {
    struct work_struct work;
    struct timer_list timer;
};

struct workqueue_struct; /* the layer's */

struct workqueue_struct *kstub_create_workqueue(const char *name, int singlethread);
void destroy_workqueue(struct workqueue_struct *wq);
void flush_workqueue(struct workqueue_struct *wq);
int queue_work(struct workqueue_struct *wq, struct work_struct *work);
int queue_delayed_work(struct workqueue_struct *wq, struct delayed_work *work, unsigned long delay);
int kstub_cancel_delayed_work(struct delayed_work *work);
void kstub_init_work(struct work_struct *work, kstub_work_func_t func);

/* ---- local interrupts (one processor) ---- */
unsigned long kstub_irq_save(void);
void kstub_irq_restore(unsigned long flags);
void kstub_irq_disable(void);
void kstub_irq_enable(void);
int kstub_irqs_disabled(void);

/* ---- memory ---- */
void *kmalloc(kstub_size_t size, kstub_gfp_t flags);
void *kzalloc(kstub_size_t size, kstub_gfp_t flags);
void kfree(const void *p);

/* ---- the kernel log ---- */
int printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int kstub_sprintf(char *buf, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

/* ---- user memory: 32-bit addresses, faults where the test asks ---- */
int kstub_access_ok(int type, const void *addr, unsigned long size);
unsigned long copy_to_user(void *to, const void *from, unsigned long n);
unsigned long copy_from_user(void *to, const void *from, unsigned long n);
unsigned long __copy_to_user(void *to, const void *from, unsigned long n);
unsigned long __copy_from_user(void *to, const void *from, unsigned long n);
unsigned long clear_user(void *to, unsigned long n);

/* ---- character devices, inodes and files ---- */
struct inode {
    kstub_dev_t i_rdev;
};

struct dentry {
    struct inode *d_inode;
};

struct path {
    void *mnt;
    struct dentry *dentry;
};

struct file;

struct file_operations {
    struct module *owner;
    kstub_loff_t (*llseek)(struct file *, kstub_loff_t, int);
    kstub_ssize_t (*read)(struct file *, char *, kstub_size_t, kstub_loff_t *);
    kstub_ssize_t (*write)(struct file *, const char *, kstub_size_t, kstub_loff_t *);
    unsigned int (*poll)(struct file *, void *);
    int (*ioctl)(struct inode *, struct file *, unsigned int, unsigned long);
    int (*open)(struct inode *, struct file *);
    int (*release)(struct inode *, struct file *);
};

struct file {
    const struct file_operations *f_op;
    unsigned int f_flags;
    unsigned int f_mode;
    kstub_loff_t f_pos;
    void *private_data;
    struct path f_path;
    struct inode *kstubInode;
};

int register_chrdev(unsigned int major, const char *name, const struct file_operations *fops);
int unregister_chrdev(unsigned int major, const char *name);

/* ---- mutexes ---- */
struct mutex {
    unsigned int magic;
    struct task_struct *owner;
};

void mutex_init(struct mutex *lock);
void mutex_lock(struct mutex *lock);
int mutex_lock_interruptible(struct mutex *lock);
int mutex_trylock(struct mutex *lock);
void mutex_unlock(struct mutex *lock);
int mutex_is_locked(struct mutex *lock);

/* ---- devices and the SPI core (as of 2.6.22) ---- */
struct device {
    struct device *parent;
    char bus_id[20];
    void (*release)(struct device *dev);
    int kstubKind; /* what the device is part of */
};

void device_unregister(struct device *dev);

struct spi_master {
    struct device cdev;
    kstub_s16 bus_num;
    kstub_u16 num_chipselect;
};

struct spi_device {
    struct device dev;
    struct spi_master *master;
    kstub_u32 max_speed_hz;
    kstub_u8 chip_select;
    kstub_u8 mode;
    kstub_u8 bits_per_word;
    int irq;
    void *controller_state;
    void *controller_data;
    const char *modalias;
};

struct spi_board_info {
    char modalias[20];
    const void *platform_data;
    void *controller_data;
    int irq;
    kstub_u32 max_speed_hz;
    kstub_u16 bus_num;
    kstub_u16 chip_select;
    kstub_u8 mode;
};

struct spi_transfer {
    const void *tx_buf;
    void *rx_buf;
    unsigned len;
    unsigned long long tx_dma;
    unsigned long long rx_dma;
    unsigned cs_change : 1;
    kstub_u8 bits_per_word;
    kstub_u16 delay_usecs;
    kstub_u32 speed_hz;
    struct list_head transfer_list;
};

struct spi_message {
    struct list_head transfers;
    struct spi_device *spi;
    unsigned is_dma_mapped : 1;
    void (*complete)(void *context);
    void *context;
    unsigned actual_length;
    int status;
    struct list_head queue;
    void *state;
};

struct spi_master *spi_busnum_to_master(kstub_u16 busnum);
void spi_master_put(struct spi_master *master);
struct spi_device *spi_new_device(struct spi_master *master, struct spi_board_info *chip);
int spi_setup(struct spi_device *spi);
int spi_sync(struct spi_device *spi, struct spi_message *message);

/* ---- I/O registers (the GPIO block at its fixed virtual address) ---- */
kstub_u32 kstub_io_read32(unsigned long addr);
void kstub_io_write32(kstub_u32 value, unsigned long addr);

/* ---- modules as the layer loads them (filled by each module's generated record) ---- */
struct kstub_module_record {
    struct module *module;
    int (*init)(void);
    void (*exit)(void);
    const char *license;
    const char *description;
    struct kstub_module_record *next;
};

void kstub_register_module(struct kstub_module_record *rec);

#ifdef __cplusplus
}
#endif

#endif /* KSTUB_ABI_H */
