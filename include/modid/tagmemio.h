/*
 * Access to the ID-ROM driver's nodes (library tagmemio).
 *
 * The module-ID library reaches the driver only through these three calls.
 * On the board they open the character device; in a build for this machine
 * the same calls go to an in-process stand-in of the driver.
 */
#ifndef MODID_TAGMEMIO_H
#define MODID_TAGMEMIO_H

#ifdef __cplusplus
extern "C" {
#endif

/* TagmemOpen opens a bus's node (TAGMEM_NODE_...) read-write and returns a
   descriptor or -1 (errno set); TagmemIoctl returns the request's result,
   negative on failure (errno set); TagmemClose returns 0 or -1. */
int TagmemOpen(const char *node);
int TagmemIoctl(int fd, unsigned long request, void *arg);
int TagmemClose(int fd);

#ifdef __cplusplus
}
#endif

#endif /* MODID_TAGMEMIO_H */
