// Every call of the library that needs the driver, with the request it
// sends (the register request for the register, field and pattern calls).
#pragma once

#include <devctl/telecom.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "tdmlib.h"

// Puts the driver-backed calls in one table, so that a test can run the same check over all of
// them. Each entry joins a label for failure traces, the request code a test can have refused, and
// a closure that makes the call with fixed arguments. AllOperations builds the table on its first
// use and returns the same one afterwards; the closures work on static variables beside it, so
// what one call stores there stays for later ones.
struct Operation {
    const char *name;
    // For a register, field or pattern write this code covers both the read and the write it
    // sends, so refusing it stops the call at the read.
    unsigned long request;
    // Gives the library's own result: -1 on failure, otherwise zero or more, since field and
    // pattern reads return the value they found.
    std::function<int()> call;
};

inline const std::vector<Operation> &AllOperations() {
    // Static, so the closures can name them without a capture and they last as long as the table.
    // The 12 bytes of record are enough for the 4, 8 and 12 byte records it is passed as.
    static uint8_t byte = 1, data[8], record[12];
    static int32_t width = 8;
    static uint32_t word;
    static const std::vector<Operation> ops = {
        {"register read", TELECOM_IOC_REG_ACCESS, [] { return TelecomLibRegRead(0x18, &word); }},
        {"register write", TELECOM_IOC_REG_ACCESS, [] { return TelecomLibRegWrite(0x18, 1, 1); }},
        {"frame sync width", TELECOM_IOC_REG_ACCESS,
         [] { return TelecomLibFsWidth(0x30, &width); }},
        {"frame sync width read", TELECOM_IOC_REG_ACCESS,
         [] { return TelecomLibFsWidth(0x30, nullptr); }},
        {"frame sync invert", TELECOM_IOC_REG_ACCESS,
         [] { return TelecomLibFsInvert(0x30, &byte); }},
        {"frame sync delay", TELECOM_IOC_REG_ACCESS, [] { return TelecomLibFsDelay(0x30, &byte); }},
        {"transmit edge", TELECOM_IOC_REG_ACCESS, [] { return TelecomLibTxEdge(0x34, &byte); }},
        {"transmit slot", TELECOM_IOC_REG_ACCESS, [] { return TelecomLibTxSlot(0x34, nullptr); }},
        {"receive edge", TELECOM_IOC_REG_ACCESS, [] { return TelecomLibRxEdge(0x38, &byte); }},
        {"receive slot", TELECOM_IOC_REG_ACCESS, [] { return TelecomLibRxSlot(0x38, nullptr); }},
        {"PCM clock control", TELECOM_IOC_REG_ACCESS,
         [] { return TelecomLibPcmClkCtrl(0x2C, &byte); }},
        {"pattern write", TELECOM_IOC_REG_ACCESS, [] { return TelecomPattern(7, &byte); }},
        {"pattern read", TELECOM_IOC_REG_ACCESS, [] { return TelecomPattern(7, nullptr); }},
        {"MPI command", TELECOM_IOC_MPI_CMD,
         [] { return TelecomLibQxMpiCmd(0x0102, 3, 4, 5, data); }},
        {"I2C command", TELECOM_IOC_I2C_CMD,
         [] { return TelecomLibI2cCmd(1, 2, 0x03030303, 4, 0x05050505, 6, 7); }},
        {"I2C clock", TELECOM_IOC_I2C_CLK, [] { return TelecomLibI2cClk(record); }},
        {"SPI clock", TELECOM_IOC_SPI_CLK, [] { return TelecomLibSpiClk(record); }},
        {"PCM clock", TELECOM_IOC_PCM_CLK, [] { return TelecomLibPcmClk(record); }},
        {"QMPI mode", TELECOM_IOC_QMPI_MODE, [] { return TelecomLibQmpiMode(record); }},
        {"framer configuration", TELECOM_IOC_FRAMER_CFG,
         [] { return TelecomLibFramerCfg(0x11223344); }},
        {"framer loopback", TELECOM_IOC_FRAMER_LOOPBACK,
         [] { return TelecomLibFramerLoopBk(0x55667788); }},
        {"get device ID", TELECOM_IOC_GET_DEV_ID, [] { return TelecomLibGetDevId(&word); }},
        {"set device ID", TELECOM_IOC_SET_DEV_ID, [] { return TelecomLibSetDevId(0xBEEF); }},
        {"timeslot assigner reset", TELECOM_IOC_TSA_RESET, [] { return TelecomTsaReset(); }},
        {"maximum timeslot", TELECOM_IOC_GET_MAX_TIMESLOT,
         [] { return TelecomLibGetMaxTimeslot(record); }},
    };
    return ops;
}
