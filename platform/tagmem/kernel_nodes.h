// The stand-in's second backend: the ID-ROM nodes as a process of the test
// serves them from the stand-in kernel layer's modules (kstub::NodeServer),
// over the Unix socket that TAGMEM_KERNEL_SOCKET names. The calls keep the
// access layer's contract (tagmemio.h).
#pragma once

#include <modid/midinfo.h>

namespace kernelnodes {

// The platform's nodes of the driver (major 105): the minor is the bus the
// module works on, and the board platform's positions belong to minor 1.
struct Node {
    const char *path;
    unsigned major, minor;
};
constexpr Node kNodes[] = {
    {TAGMEM_NODE_SM, 105, 0},
    {TAGMEM_NODE_DIN, 105, 1},
    {TAGMEM_NODE_SYS, 105, 2},
};

// The socket's path when the environment names one, else null: the
// in-process driver answers.
const char *Socket();

int Open(const char *socket, const char *node);
int Ioctl(int fd, unsigned long request, void *arg);
int Close(int fd);

}  // namespace kernelnodes
