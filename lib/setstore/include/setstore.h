/*
 * setstore: device profiles from profile source listings.
 *
 * A profile source listing is C source text in which each device profile is
 * an array of byte values:
 *
 *     const QxProfileDataType DEV_PROFILE[] = { 0xFF, 0x00, 0x03, ... };
 *
 * The scanner reads the listing character by character, takes a profile's
 * name from a word that follows a blank and ends with "[]", and hands the
 * bytes of every brace body, with the current name, to a callback. Reading
 * rules worth knowing when writing a listing by hand:
 *  - values written in the same word as the opening brace ("{0x09") are not
 *    read, and a name right after a line end without a blank is not taken;
 *  - a line comment ends at a carriage return, not at a line feed;
 *  - only the low eight bits of each value are kept; "-" is skipped, and "*"
 *    or "+" in a body is an error.
 *
 * Errors are reported on standard error as "prof_lib: <text> (line <code>)",
 * where the code identifies the check. Usable from C and C++.
 */
#ifndef SETSTORE_H
#define SETSTORE_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Most bytes of one profile body. */
#define PROF_LIB_MAX_PROFILE_BYTES 256
/* Room for a profile name or a word of the listing: 83 characters and the
 * terminating zero. */
#define PROF_LIB_NAME_SIZE 84

/* Called once per profile body with its bytes, their count and the current
 * name (empty when none preceded the body). A result other than 0 stops the
 * scan and becomes its result. */
typedef int (*ProfileCallback)(const uint8_t data[], int length, const char *name, void *user);

/* Scans the stream to its end and calls the callback for every body; a null
 * callback prints the listing back (ProfLibDumpCode to standard output).
 * Returns 0 at the end, the callback's non-zero result, or -1 after a syntax
 * error (reported first). */
int ProfLibGetProfiles(FILE *stream, ProfileCallback callback, void *user);

/* Copies the bytes of the profile with that name (letter case ignored; the
 * last one in the file wins) into buffer (PROF_LIB_MAX_PROFILE_BYTES) and
 * sets *length; *length stays 0 when there is none. Returns the scan's result
 * (0 or -1), -1 for a null argument, or the system error number (positive)
 * when the file cannot be opened. */
int ProfLibGetProfByName(const char *path, const char *name, uint8_t buffer[], int *length);

/* Copies the match number skip (0: the first) among the profiles whose byte
 * at offset equals value, with its name into nameOut (PROF_LIB_NAME_SIZE
 * bytes). *length stays 0 when there is no such match. Results as
 * ProfLibGetProfByName; -1 also for a null nameOut. */
int ProfLibGetProfByContent(const char *path, unsigned offset, uint8_t value, int skip,
                            uint8_t buffer[], int *length, char *nameOut);

/* ProfLibGetProfByContent on the type byte (offset 1). */
int ProfLibGetProfByType(const char *path, uint8_t type, int skip, uint8_t buffer[], int *length,
                         char *nameOut);

/* Calls the callback (null: ProfLibDumpCode to standard output) for every
 * profile whose name differs from name (letter case ignored); the callback's
 * results do not stop the scan. Returns the scan's result, -1 for a null
 * name, or the system error number when the file cannot be opened. */
int ProfLibGetProfilesExcept(const char *path, const char *name, ProfileCallback callback,
                             void *user);

/* A ProfileCallback that prints the profile as a C array definition on the
 * stream given as user (a FILE *), twelve values to a line. -1 (nothing
 * printed) for a null name or a length of 0 or less, else 0. */
int ProfLibDumpCode(const uint8_t data[], int length, const char *name, void *user);

/* A ProfileCallback that prints the profile's declaration
 * "EXTERN const QxProfileDataType name[];" on the stream given as user.
 * -1 (nothing printed) for a null name or a length of 0 or less, else 0. */
int ProfLibDumpHeader(const uint8_t data[], int length, const char *name, void *user);

#ifdef __cplusplus
}
#endif

#endif /* SETSTORE_H */
