/*
 * tdmlib: the telecom driver's requests for the board's tools (FPGA
 * registers, PCM highway fields, pattern bytes, device host interfaces, I2C
 * and SPI, clocks, timeslot assigner), and the G.711 sample conversions.
 *
 * The library keeps one descriptor of "/dev/telecom" for the process: the
 * first call that needs the driver opens the node read-write and the
 * descriptor is never closed. When the node cannot be opened,
 * "  unable to open node /dev/telecom\n" goes to standard error, the call
 * fails, and the next call tries again. A request the driver refuses fails
 * the call without a message; nothing is retried.
 *
 * Every call returns 0 for success and -1 for failure, except the readers,
 * which return what they read. Usable from C and C++.
 */
#ifndef TDMLIB_H
#define TDMLIB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Pattern bytes, four to a register from TDM_PATTERN_FIRST_REGISTER on. */
#define TDM_PATTERN_BYTES 64
#define TDM_PATTERN_FIRST_REGISTER 0x40u

/* *value := FPGA register reg (a byte offset). */
int TelecomLibRegRead(uint32_t reg, uint32_t *value);

/* Reads the register, then writes (old AND NOT mask) OR value. The value is
   not masked: its bits outside mask are set too. A failed read writes
   nothing. Two requests, no lock: two processes changing one register at
   the same time can lose an update. */
int TelecomLibRegWrite(uint32_t reg, uint32_t mask, uint32_t value);

/* The fields of a highway configuration register (DIN 0x30, SM 0x34, host
   0x38, T1/E1 0x2C). With a value: writes the field and sets its group's
   enable bit (frame sync fields bit 28, transmit bit 29, receive bit 30,
   PCM clock control bit 31) and returns 0 or -1. With null: returns the
   field's value read from the register, or -1.
   Only the frame sync width is masked to its field (11 bits); the other
   values are shifted into place as given, so pass values that fit. */
int TelecomLibFsWidth(uint32_t reg, const int32_t *value);    /* bits 0 to 10 */
int TelecomLibFsInvert(uint32_t reg, const uint8_t *value);   /* bit 11 */
int TelecomLibFsDelay(uint32_t reg, const uint8_t *value);    /* bits 12, 13 */
int TelecomLibTxEdge(uint32_t reg, const uint8_t *value);     /* bit 16 */
int TelecomLibTxSlot(uint32_t reg, const uint8_t *value);     /* bits 17 to 19 */
int TelecomLibRxEdge(uint32_t reg, const uint8_t *value);     /* bit 20 */
int TelecomLibRxSlot(uint32_t reg, const uint8_t *value);     /* bits 21 to 23 */
int TelecomLibPcmClkCtrl(uint32_t reg, const uint8_t *value); /* bit 27 */

/* Pattern byte index (0 to 63): with a value writes it into its byte of
   register 0x40 + 4 * (index / 4) (byte 0 of the four in bits 24 to 31,
   byte 3 in bits 0 to 7) and returns 0 or -1; with null returns the byte,
   or -1. An index above 63 gives -1 without a request. */
int TelecomPattern(uint8_t index, const uint8_t *value);

/* The driver's requests, passed through. */
int TelecomLibQxMpiCmd(uint16_t deviceId, uint8_t arg1, uint8_t arg2, uint8_t arg3, uint8_t *pData);
int TelecomLibI2cCmd(uint8_t arg1, uint8_t arg2, uint32_t arg3, uint8_t arg4, uint32_t arg5,
                     uint8_t arg6, uint8_t arg7);
int TelecomLibI2cClk(void *record8);    /* the caller's 8-byte record */
int TelecomLibSpiClk(void *record12);   /* 12-byte record */
int TelecomLibPcmClk(void *record8);    /* 8-byte record */
int TelecomLibQmpiMode(void *record12); /* 12-byte record */
int TelecomLibFramerCfg(uint32_t value);
int TelecomLibFramerLoopBk(uint32_t value);
int TelecomLibGetDevId(uint32_t *devId); /* the driver fills the 4 bytes */
int TelecomLibSetDevId(uint16_t id);
int TelecomTsaReset(void);
/* The largest timeslot, the request's own result (-1 on failure); the
   driver may also fill the caller's 4-byte record. */
int TelecomLibGetMaxTimeslot(void *record4);

/* G.711: 8-bit A-law and mu-law codes and 16-bit linear samples. The
   mu-law code 0x7F (negative zero) decodes to -1, so that the sample -1
   comes back as it went. */
int TelecomLibAlaw2Linear(uint8_t code);
int TelecomLibUlaw2Linear(uint8_t code);
uint8_t TelecomLibLinear2Ulaw(int16_t sample);
uint8_t TelecomLibLinear2Alaw(int16_t sample);

#ifdef __cplusplus
}
#endif

#endif /* TDMLIB_H */
