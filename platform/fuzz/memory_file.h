// A memory file for the fuzz targets whose readers open a path: the input's
// bytes held in a memfd, reached as /proc/self/fd/N, so that what the reader
// opens is exactly the input.
#ifndef FUZZ_MEMORY_FILE_H
#define FUZZ_MEMORY_FILE_H

#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"

namespace fuzz {

class MemoryFile {
  public:
    explicit MemoryFile(const char *name) {
        fd_ = memfd_create(name, 0);
        FUZZ_REQUIRE(fd_ >= 0);
        snprintf(path_, sizeof path_, "/proc/self/fd/%d", fd_);
    }
    // The file's contents become the given bytes.
    void Hold(const uint8_t *data, size_t size) {
        FUZZ_REQUIRE(ftruncate(fd_, 0) == 0);
        size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            FUZZ_REQUIRE(n > 0);
            done += static_cast<size_t>(n);
        }
    }
    const char *path() const { return path_; }

  private:
    int fd_ = -1;
    char path_[64];
};

}  // namespace fuzz

#endif  // FUZZ_MEMORY_FILE_H
