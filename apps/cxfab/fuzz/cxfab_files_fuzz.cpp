// Fuzz target: cxfab's readers of the files users write or copy: the limits
// file and the device data file.
//
// Input: a kind byte (even: a limits file, odd: a device data file, Cale
// when bit 1 is clear, else Dorn), then the file's bytes, which are read
// from a memory file. The records the readers fill are fenced; a limits
// file that holds no entry sets no slot; a device data file is taken
// exactly when it holds the record and then a whole profile (read up to
// 256 bytes), which is then pointed to.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "clicommon.h"
#include "cxfab.h"
#include "fuzz_support.h"
#include "memory_file.h"

namespace {

void Limits(const char *path, const uint8_t *data, size_t size) {
    fuzz::Fenced<sizeof(CxfabLimits)> area;
    CxfabLimits *limits = area.As<CxfabLimits>();
    memset(limits, 0, sizeof *limits);
    const int result = cxfab::ReadLimitsFile(path, limits);
    FUZZ_REQUIRE(result == 0 || result == -1);
    FUZZ_REQUIRE(area.FencesIntact(sizeof *limits));
    if (!memchr(data, '.', size)) {
        for (int32_t slot : limits->limit) FUZZ_REQUIRE(slot == 0);
    }
}

void DeviceData(const char *path, bool dorn, size_t size) {
    const cxfab::DeviceFile file = {path, dorn ? sizeof(CxfabDornDeviceData) : sizeof(CxfabCaleDeviceData)};
    fuzz::Fenced<sizeof(CxfabCaleDeviceData)> record;
    fuzz::Fenced<cxfab::kProfileBytes> profile;
    const int result = cxfab::LoadDeviceData(file, record.Get(), static_cast<uint8_t *>(profile.Get()));
    FUZZ_REQUIRE(record.FencesIntact(file.recordBytes));
    FUZZ_REQUIRE(profile.FencesIntact(cxfab::kProfileBytes));
    const uint8_t *bytes = profile.Bytes();
    // The profile is read up to the buffer's 256 bytes.
    const size_t after = size >= file.recordBytes ? size - file.recordBytes : 0;
    const size_t read = after < cxfab::kProfileBytes ? after : cxfab::kProfileBytes;
    const bool whole = size >= file.recordBytes + 4 && read == 4u + bytes[3];
    if (result == 0) {
        FUZZ_REQUIRE(whole);
        uint8_t *pointed;
        memcpy(&pointed, static_cast<const uint8_t *>(record.Get()) + offsetof(CxfabCaleDeviceData, pDevProfile),
               sizeof pointed);
        FUZZ_REQUIRE(pointed == bytes);
    } else {
        FUZZ_REQUIRE(result == -1);
        FUZZ_REQUIRE(size < file.recordBytes || !whole);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    static fuzz::MemoryFile file("cxfab_files_fuzz");
    file.Hold(data + 1, size - 1);
    CliXReset(&cxfab::gOut);
    CliForgetErrors();
    if ((data[0] & 1) == 0)
        Limits(file.path(), data + 1, size - 1);
    else
        DeviceData(file.path(), (data[0] & 2) != 0, size - 1);
    return 0;
}
