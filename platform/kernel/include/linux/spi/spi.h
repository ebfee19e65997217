/* Stand-in: the SPI core as of 2.6.22. */
#ifndef _LINUX_SPI_H
#define _LINUX_SPI_H

#include <linux/types.h>
#include <linux/device.h>
#include <linux/list.h>
#include <linux/string.h>

/* Mode bits are combined by OR, so SPI_MODE_3 is 0x02 | 0x01 = 0x03. A message is initialised
   first, then given its transfers, then handed to spi_sync. */
#define SPI_CPHA 0x01
#define SPI_CPOL 0x02
#define SPI_MODE_0 (0 | 0)
#define SPI_MODE_1 (0 | SPI_CPHA)
#define SPI_MODE_2 (SPI_CPOL | 0)
#define SPI_MODE_3 (SPI_CPOL | SPI_CPHA)
#define SPI_CS_HIGH 0x04
#define SPI_LSB_FIRST 0x08
#define KOBJ_NAME_LEN 20

/* The list head is set after the memset, which would otherwise leave its links null. */
static inline void spi_message_init(struct spi_message *m)
{
    memset(m, 0, sizeof *m);
    INIT_LIST_HEAD(&m->transfers);
}

static inline void spi_message_add_tail(struct spi_transfer *t, struct spi_message *m)
{
    list_add_tail(&t->transfer_list, &m->transfers);
}

/* Both records live on this stack frame, which works because spi_sync returns only once the
   transfer is finished. The memset leaves rx_buf null, so received data is dropped. */
static inline int spi_write(struct spi_device *spi, const u8 *buf, size_t len)
{
    struct spi_transfer t;
    struct spi_message m;

    memset(&t, 0, sizeof t);
    t.tx_buf = buf;
    t.len = len;
    spi_message_init(&m);
    spi_message_add_tail(&t, &m);
    return spi_sync(spi, &m);
}

#endif
