/*
 * The wire between a program that opens a device node and the layer's
 * world of another process that serves it (NodeServer): one Unix-socket
 * connection per open file. The client sends a message; the server
 * answers with a message of the same kind, its result the file
 * operation's (0 or more, or a negative error number), and for a request
 * the argument's bytes as the driver left them.
 *
 *   open:    path[] names the node          -> result of the open
 *   ioctl:   request, size bytes of the arg -> result, size bytes back
 *   close:   -                              -> result of the release
 *
 * The argument's size is that of the request number's size field: the
 * bytes cross in both directions, whatever the direction bits say.
 */
#ifndef KSTUB_NODE_PROTOCOL_H
#define KSTUB_NODE_PROTOCOL_H

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <unistd.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { KSTUB_NODE_OPEN = 1, KSTUB_NODE_IOCTL = 2, KSTUB_NODE_CLOSE = 3 };
enum { KSTUB_NODE_PATH_MAX = 64, KSTUB_NODE_ARG_MAX = 4096 };

struct kstub_node_msg {
    uint32_t op;
    uint32_t request;
    uint32_t size;
    int32_t result;
    char path[KSTUB_NODE_PATH_MAX];
};

/* The bytes an ioctl's argument spans by its number's size field. */
static inline uint32_t kstub_node_arg_size(uint32_t request)
{
    return (request >> 16) & 0x3FFFu;
}

/* The whole of n bytes, through short transfers and signals: 1, or 0 when
   the connection ended or failed. */
static inline int kstub_node_transfer(int fd, void *buf, size_t n, int writing)
{
    char *p = (char *)buf;
    while (n) {
        ssize_t r = writing ? write(fd, p, n) : read(fd, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return 0;
        p += r;
        n -= (size_t)r;
    }
    return 1;
}

static inline int kstub_node_read_all(int fd, void *to, size_t n)
{
    return kstub_node_transfer(fd, to, n, 0);
}

static inline int kstub_node_write_all(int fd, const void *from, size_t n)
{
    return kstub_node_transfer(fd, (void *)from, n, 1);
}

#ifdef __cplusplus
}
#endif

#endif /* KSTUB_NODE_PROTOCOL_H */
