/* The board's access to the telecom driver: its character device. */
#include <devctl/telecom.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

int TelecomOpen(void) { return open(TELECOM_DEVICE_PATH, O_RDWR); }

int TelecomIoctl(int fd, unsigned long request, void *arg) { return ioctl(fd, request, arg); }

int TelecomClose(int fd) { return close(fd); }
