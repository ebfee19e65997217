/* The board's access to the ID-ROM driver: its character devices. */
#include <modid/tagmemio.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

int TagmemOpen(const char *node) { return open(node, O_RDWR); }

int TagmemIoctl(int fd, unsigned long request, void *arg) { return ioctl(fd, request, arg); }

int TagmemClose(int fd) { return close(fd); }
