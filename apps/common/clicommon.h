/* Routines that the command-line programs share: elapsed time of a test,
   creating the directories of a file's path. */
#ifndef APPS_COMMON_CLICOMMON_H
#define APPS_COMMON_CLICOMMON_H

#include <stdbool.h>
#include <stdint.h>
#include <sys/time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The current time of the monotonic clock as seconds and microseconds, so
   that a step of the wall clock never shows as a long or negative run. */
void CliNow(struct timeval *now);

/* Milliseconds from earlier to later: the difference of the two times in
   microseconds, in 32-bit wrapping arithmetic, divided by 1000 (signed,
   truncated toward zero). Right for differences up to about 35 minutes. */
int32_t ElapsedMs(const struct timeval *later, const struct timeval *earlier);

/* Creates every missing directory of path with the given mode (the process's
   file-creation mask applies), all components but the last when exceptLast
   is set. A relative path is taken relative to the working directory.
   Returns 0, or -1 when a mkdir fails or a component exists and is not a
   directory. */
int MakeDirPath(const char *path, uint32_t mode, bool exceptLast);

/* Mode of the directories that the programs create for their files. */
#define CLI_DIR_MODE 0755u

#ifdef __cplusplus
}
#endif

#endif
