/* Routines that the command-line programs share: elapsed time of a test,
   creating the directories of a file's path, writing a file whole, profile
   arguments, error tags. */
#ifndef APPS_COMMON_CLICOMMON_H
#define APPS_COMMON_CLICOMMON_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/time.h>

#include "cmdkit.h"
#include "namtab.h"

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

/* Profile-table indexes a profile argument may name in place of a profile:
   ":0" to ":32" and ":99". */
extern const LutRow ProfileIndexLut[];

/* Where a profile that a name argument asks for and the -f file lacks is
   listed from. */
#define CLI_SETPICK_PROGRAM "/qorm/setpick"

/* Turns argv[*argIndex] (and, for raw bytes, the words after it) into a
   device profile for the item itemName:
     ":0".. ":32", ":99"  a profile-table index: *profile becomes that number;
     a word starting with a digit: the profile's bytes, four header bytes
                          (the fourth the count of the bytes after them),
                          each 0 to 255, into the caller's buffer;
     "NULL", "QX_NULL"    no profile: *profile becomes NULL;
     anything else        the name of a profile in profileFile (-f).
   expectedType is a QxLineforgeProfileTypeLut value that byte 1 must hold,
   or 0xFFFFFFFF for any type. *profile points to the caller's buffer of
   bufferSize bytes on entry. Returns the profile's byte count (0 for NULL,
   1 for an index) and moves *argIndex past the words used, or -1 after a
   message on standard error. */
int32_t GetProfileArg(int argc, char *argv[], int *argIndex, const char *itemName,
                      uint32_t expectedType, uint8_t **profile, uint16_t bufferSize,
                      const char *profileFile);

/* A suite's fault mask: the line `name` with the mask as "0x%04X", then
   "fltMaskStr" with the names in table of bits 0 to 15 that are set, in bit
   order, comma-separated (a bit without a row is "Unknown"), with
   namesFormat ("%s"; "%s\n" leaves an empty line after it). */
void CliAddFaultMask(CliXHandle *out, const char *name, uint32_t mask, const LutRow table[],
                     const char *namesFormat);
/* The bit names of a GR-909 fault mask (QXTL_GR909_ALL_ names, the same bits
   in both test families). */
extern const LutRow CliGr909FaultLut[];

/* Adds an "error" tag that holds the formatted message as one nameless line.
   The message is kept too, so that a program whose command fails, and whose
   buffered output is therefore dropped, can still show what went wrong on
   standard error. Nothing is allocated (a signal's abort adds error tags):
   a message is formatted in a fixed buffer with room for the longest path
   and cut, its end marked "...", beyond it. */
void CliAddError(CliXHandle *out, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

/* The messages of the error tags added so far, each as "  message\n", in
   a log of 8 KiB that is cut, ending with a newline, once it is full. */
const char *CliErrorLog(void);

/* Forgets the messages kept so far: for a process that runs one command line
   after another (a fuzz target), so that each starts as a fresh program. */
void CliForgetErrors(void);

/* Writes size bytes (one record) to path as a whole, created or replaced.
   The record goes to a temporary file created exclusively, under a name no
   one can foresee, in the file's directory, which then takes the old file's
   mode (and owner, where this process may set it; a new file gets 0666 less
   the file-creation mask) and is renamed over it, so that a failed write
   leaves the old file whole. A symbolic link is followed: its target is
   replaced, the link stays. The file is written in place, as a plain open
   for writing does, when it is no regular file, when it has other hard
   links, and when its directory takes no new file. *itemsWritten (may be
   null) gets the number of whole records written, 0 or 1. */
#define CLI_WRITE_OK 0
/* Neither a temporary file nor the file itself could be opened. */
#define CLI_WRITE_OPEN_FAILED (-1)
/* A short write, or the replacement failed. */
#define CLI_WRITE_FAILED (-2)
int CliWriteWholeFile(const char *path, const void *data, size_t size, int *itemsWritten);

/* A record file written whole (CliWriteWholeFile); a failure adds its error
   tag, "Could not open KIND file PATH for writing." or "Error in writing
   PATH -- numWritten=N", the message naming the kind of file ("cal",
   "topology"), and gives -1. */
int CliWriteRecordFile(CliXHandle *out, const char *kind, const char *path, const void *record,
                       size_t size);

/* Start-up of a command-table program: takes the program name off the
   argument vector (CliFormatArgs), answers a missing command word or "-h"
   alone with the table's usage, empties the output buffer and clears its
   flags, finds the command's row and parses the options it allows into the
   count records (a failure shows the row's usage). Option -h runs the help
   script for the command and ends the program with 0; -x selects the
   tagged form; takeOptions (may be null) reads the program's other options
   and refuses a bad value with false (its message printed). The options
   are then removed from the argument vector. Returns the row, or null with
   *status the exit status to end with. */
const CliCmdRow *CliStartCommand(const char *progName, const CliCmdRow table[], int *argc,
                                 char ***argv, CliXHandle *out, CliOptRec recs[], unsigned count,
                                 bool (*takeOptions)(const CliOptRec recs[]), int *status);
/* The signals a handler must never return from, as it cannot put them off:
   a fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL) would run its instruction
   again, SIGABRT would come back from abort(). */
bool CliIsFaultSignal(int signal);

/* Ends the process by the signal's default action, at once. */
#if defined(__GNUC__)
__attribute__((noreturn))
#endif
void CliDieBySignal(int signal);

/* Mode of the directories that the programs create for their files: every
   bit, so that the process's file-creation mask alone decides what remains. */
#define CLI_DIR_MODE 0xFFFFu

#ifdef __cplusplus
}
#endif

#endif
