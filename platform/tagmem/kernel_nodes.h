// The stand-in's second backend: the ID-ROM nodes as a process of the test
// serves them from the stand-in kernel layer's modules (kstub::NodeServer),
// over the Unix socket that TAGMEM_KERNEL_SOCKET names. The calls keep the
// access layer's contract (tagmemio.h).
#pragma once

namespace kernelnodes {

// The socket's path when the environment names one, else null: the
// in-process driver answers.
const char *Socket();

int Open(const char *socket, const char *node);
int Ioctl(int fd, unsigned long request, void *arg);
int Close(int fd);

}  // namespace kernelnodes
