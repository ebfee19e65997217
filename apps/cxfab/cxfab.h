// The manufacturing-test program: set-up, test run and shut-down of one
// Cale or Dorn device over the manufacturing-test library, with its device
// data files, the limits file and the files of a run under /var/cxfab/.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cmdkit.h"
#include "cxfab/cxfablib.h"

namespace cxfab {

// Option settings, set once by start-up.
struct Settings {
    const char *profilePath = nullptr;  // -f
    const char *limitsPath = nullptr;   // -L
};
extern Settings gSettings;
extern CliXHandle gOut;

constexpr unsigned kOptionRecords = 10;
constexpr uint16_t kProfileBytes = 256;

extern const CliCmdRow kCommandTable[];

// Runs one command line as the program does after its name (argv[0] the
// program's name or a command word); the exit status.
int CxfabMain(int argc, char *argv[]);

// The device data file of a family and the size of its record.
struct DeviceFile {
    const char *path;
    size_t recordBytes;
};
extern const DeviceFile kCaleFile;
extern const DeviceFile kDornFile;

// Saves the record (whose profile pointer is at byte 4) followed by the
// profile's 4 + byte 3 bytes: the record alone, with an error tag, when the
// pointer holds no profile bytes (null or a table index). profileBytes is
// the count of the profile's bytes that are held (the caller checked that
// 4 + byte 3 does not pass it). 0, or -1 with an error tag added.
int SaveDeviceData(const DeviceFile &file, const void *record);
// Loads the record and its profile into profile (256 bytes) and points the
// record's profile pointer to it. 0, or -1 with an error tag added.
int LoadDeviceData(const DeviceFile &file, void *record, uint8_t *profile);

// Reads a limits file into limits (which the caller zeroed). 0, or -1 after
// a message on standard error.
int ReadLimitsFile(const char *path, CxfabLimits *limits);
// The slot of a limit's name (exact, case-sensitive), or -1.
int LimitSlot(const char *name);

// The contents of the run's files.
size_t FormatCalCoeffFile(const uint8_t *coeffs, char *text, size_t room);
size_t FormatResultFile(uint16_t deviceId, unsigned channelId, const CxfabResults &results,
                        char *text, size_t room);

}  // namespace cxfab
