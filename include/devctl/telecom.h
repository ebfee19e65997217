/*
 * The board's telecom driver: the requests that user programs send on
 * "/dev/telecom", their argument records, and the driver's kernel functions
 * for the board's kernel modules.
 *
 * Programs and libraries reach the driver only through TelecomOpen,
 * TelecomIoctl and TelecomClose (library telecomio). On the board they open
 * the character device; in a build for this machine the same calls go to an
 * in-process stand-in of the driver.
 *
 * The request numbers are fixed as they stand: their direction and size bits
 * do not follow the data flow, and on a 64-bit machine some records are
 * larger than the size bits say. The result of a request is its return
 * value, negative on failure.
 */
#ifndef DEVCTL_TELECOM_H
#define DEVCTL_TELECOM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define TELECOM_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define TELECOM_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define TELECOM_DEVICE_PATH "/dev/telecom"

/* Requests on /dev/telecom. */
#define TELECOM_IOC_MPI_CMD 0xC00C6601UL          /* TelecomMpiCommand */
#define TELECOM_IOC_SPI_CLK 0xC00C660AUL          /* 12-byte record */
#define TELECOM_IOC_FRAMER_CFG 0x8004660BUL       /* one u32 */
#define TELECOM_IOC_FRAMER_LOOPBACK 0x8004660CUL  /* one u32 */
#define TELECOM_IOC_TSA_RESET 0x00006610UL        /* no argument */
#define TELECOM_IOC_RESERVE_TS 0xC0086611UL       /* TelecomTimeslotReserve */
#define TELECOM_IOC_RELEASE_TS 0xC0086612UL       /* TelecomTimeslotRelease */
#define TELECOM_IOC_REG_ACCESS 0xC00C6614UL       /* TelecomRegAccess */
#define TELECOM_IOC_GET_DEV_ID 0x80046616UL       /* 4 bytes out */
#define TELECOM_IOC_SET_DEV_ID 0x40046617UL       /* pointer to a u16 ID */
#define TELECOM_IOC_QMPI_MODE 0xC00C6618UL        /* 12-byte record */
#define TELECOM_IOC_PCM_CLK 0xC0086619UL          /* 8-byte record */
#define TELECOM_IOC_I2C_CMD 0xC014661AUL          /* TelecomI2cCommand */
#define TELECOM_IOC_I2C_CLK 0xC008661BUL          /* 8-byte record */
#define TELECOM_IOC_GET_MAX_TIMESLOT 0xC004661CUL /* 4 bytes; the result is the answer */

/* Timeslots per PCM bus. */
#define TELECOM_TIMESLOTS_PER_BUS 128

/* TELECOM_IOC_RESERVE_TS: returns the first of count consecutive free slots
   in [firstSlot, lastSlot], or a negative value. */
typedef struct TelecomTimeslotReserve {
    uint32_t pcmBus;
    uint8_t firstSlot;
    uint8_t lastSlot;
    uint8_t count;
    uint8_t unset;
} TelecomTimeslotReserve;

/* TELECOM_IOC_RELEASE_TS: releases the reservation that starts at slot. */
typedef struct TelecomTimeslotRelease {
    uint32_t pcmBus;
    uint8_t slot;
    uint8_t unset[3];
} TelecomTimeslotRelease;

#define TELECOM_REG_READ 0u
#define TELECOM_REG_WRITE 1u

/* TELECOM_IOC_REG_ACCESS: one 32-bit FPGA register; a read fills value. */
typedef struct TelecomRegAccess {
    uint32_t operation; /* TELECOM_REG_READ or TELECOM_REG_WRITE */
    uint32_t offset;    /* register byte offset */
    uint32_t value;
} TelecomRegAccess;

/* TELECOM_IOC_MPI_CMD: one command to a voice device's serial interface.
   The data buffer's address is a pointer, not a 32-bit number: on the board
   it is the driver's 32-bit field at offset 8 of a 12-byte record; a build
   for a 64-bit machine carries the whole address there (a 16-byte record),
   so no address is ever cut short. */
typedef struct TelecomMpiCommand {
    uint16_t deviceId;
    uint8_t arg1;
    uint8_t arg2;
    uint8_t arg3;
    uint8_t unset[3];
    uint8_t *pData;
} TelecomMpiCommand;

/* TELECOM_IOC_I2C_CMD (20 bytes). */
typedef struct TelecomI2cCommand {
    uint8_t arg1;
    uint8_t arg2;
    uint8_t unset0[2];
    uint32_t arg3;
    uint8_t arg4;
    uint8_t unset1[3];
    uint32_t arg5;
    uint8_t arg6;
    uint8_t arg7;
    uint8_t unset2[2];
} TelecomI2cCommand;

TELECOM_STATIC_ASSERT(sizeof(TelecomTimeslotReserve) == 8, "TelecomTimeslotReserve is 8 bytes");
TELECOM_STATIC_ASSERT(offsetof(TelecomTimeslotReserve, firstSlot) == 4, "reserve first slot at 4");
TELECOM_STATIC_ASSERT(offsetof(TelecomTimeslotReserve, count) == 6, "reserve count at 6");
TELECOM_STATIC_ASSERT(sizeof(TelecomTimeslotRelease) == 8, "TelecomTimeslotRelease is 8 bytes");
TELECOM_STATIC_ASSERT(offsetof(TelecomTimeslotRelease, slot) == 4, "release slot at 4");
TELECOM_STATIC_ASSERT(sizeof(TelecomRegAccess) == 12, "TelecomRegAccess is 12 bytes");
TELECOM_STATIC_ASSERT(offsetof(TelecomRegAccess, value) == 8, "register value at 8");
TELECOM_STATIC_ASSERT(offsetof(TelecomMpiCommand, arg3) == 4, "MPI third byte at 4");
TELECOM_STATIC_ASSERT(offsetof(TelecomMpiCommand, pData) == 8, "MPI data address at 8");
#if UINTPTR_MAX == 0xFFFFFFFFu
TELECOM_STATIC_ASSERT(sizeof(TelecomMpiCommand) == 12, "TelecomMpiCommand is 12 bytes");
#else
TELECOM_STATIC_ASSERT(sizeof(TelecomMpiCommand) == 8 + sizeof(uint8_t *),
                      "TelecomMpiCommand carries a whole address");
#endif
TELECOM_STATIC_ASSERT(sizeof(TelecomI2cCommand) == 20, "TelecomI2cCommand is 20 bytes");
TELECOM_STATIC_ASSERT(offsetof(TelecomI2cCommand, arg3) == 4, "I2C third argument at 4");
TELECOM_STATIC_ASSERT(offsetof(TelecomI2cCommand, arg4) == 8, "I2C fourth argument at 8");
TELECOM_STATIC_ASSERT(offsetof(TelecomI2cCommand, arg5) == 12, "I2C fifth argument at 12");
TELECOM_STATIC_ASSERT(offsetof(TelecomI2cCommand, arg6) == 16, "I2C sixth argument at 16");
TELECOM_STATIC_ASSERT(offsetof(TelecomI2cCommand, arg7) == 17, "I2C seventh argument at 17");

/* Access layer (library telecomio). TelecomOpen returns a descriptor or -1
   (errno set); TelecomIoctl returns the request's result, negative on
   failure (errno set); TelecomClose returns 0 or -1. */
int TelecomOpen(void);
int TelecomIoctl(int fd, unsigned long request, void *arg);
int TelecomClose(int fd);

/* Kernel functions of the driver, for the board's kernel modules. */
uint32_t TelecomFpgaRead(uint32_t offset);
void TelecomFpgaWrite(uint32_t offset, uint32_t value);
/* One 16-bit host-bus transaction with a voice device. */
int TelecomQxHalHbi(uint16_t target, uint8_t dataPhase, uint8_t write, uint16_t *pWord);

#ifdef __cplusplus
}
#endif

#endif /* DEVCTL_TELECOM_H */
