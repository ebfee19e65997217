/*
 * cmdkit: the command-line frame shared by the programs of the board.
 *
 *  - command tables and option parsing (CliCmdRow, CliOptRec, Cli...Usage,
 *    CliGetOption, CliLibParseOpts, ...),
 *  - value parsers for numeric arguments (CliGetValueU/S/D, CliGet[U]IntN),
 *  - the process-wide output buffer with its plain and tagged forms (CliX...).
 *
 * Messages go to standard error, usage texts to standard output. Nothing here
 * allocates memory. Usable from C and C++.
 */
#ifndef CMDKIT_H
#define CMDKIT_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Command tables and option parsing                                        */
/* ------------------------------------------------------------------------ */

typedef struct CliCmdRow CliCmdRow;

/* Runs one command: argv[0] is the command word. The result is the program's
 * exit status (0 or more: success, -1: usage or argument error). */
typedef int (*CliCmdHandler)(int argc, char *argv[], const CliCmdRow *row);

/* One row of a program's static command table. The table ends with a row
 * whose name and usage are both null. */
struct CliCmdRow {
    const char *name;    /* command word, matched exactly (case-sensitive) */
    const char *options; /* accepted option letters, ':' after each letter
                            that takes a value, e.g. "hxp:t:c:C" */
    const char *usage;   /* argument synopsis for usage texts; may hold
                            newlines and tabs */
    CliCmdHandler handler;
};

/* One parsed option; the caller owns an array of them. */
typedef struct CliOptRec {
    char letter;       /* option letter, 0 in a cleared record */
    const char *value; /* points into argv; null for a letter without value
                          or a value option given last without its value */
    uint32_t present;  /* 1 when filled, 0 when cleared */
} CliOptRec;

/* Path of the outside help script started for option -h. */
#define CLI_HELP_SCRIPT "/qorm/clihelp/scripts/clihelp.tcl"

/* Strips the directory from argv[0]; when the rest equals progName, drops it
 * so that the command word becomes argv[0]. Returns 0 when the program name
 * was dropped, non-zero otherwise (argv[0] is then itself the command word). */
int CliFormatArgs(const char *progName, int *argc, char ***argv);

/* Prints the usage of the whole table on standard output. Returns 0. */
int CliUsage(const CliCmdRow table[]);

/* Prints the usage of one command. Returns -1, so that a handler can end
 * with "return CliCmdUsage(row);" on an argument-count error. */
int CliCmdUsage(const CliCmdRow *row);

/* Starts the help script with the one argument "progName name [-letters]
 * usage" and waits for it. Returns 0 (also when the script cannot be started,
 * which is reported on standard error); -1 for a row without name. */
int CliCmdPrintHelp(const char *progName, const CliCmdRow *row);

/* Runs the handler of the row named argv[0]. An unknown word prints a message
 * and the table's usage and returns -1. */
int CliExecCmd(const char *progName, const CliCmdRow table[], int argc, char *argv[]);

/* The row named argv[0], or null (with the same message and usage as
 * CliExecCmd; silently for a null table). */
const CliCmdRow *CliGetCmdInfo(const char *progName, const CliCmdRow table[], int argc,
                               char *argv[]);

/* Examines the argument at the process-wide scan position (starts at 1, is
 * never reset) and advances it. Returns 0 at the end of the arguments or at
 * "--", 1 for a positional word (*valueOut = the word), -1 for an invalid
 * option (*valueOut = the whole argument), else the option letter
 * (*valueOut = its value or null). "-", "-<digit>..." are positional. */
int CliGetOption(int argc, char *argv[], const char *optionLetters, const char **valueOut);

/* Clears count records, then records every option of argv (positional words
 * may be mixed in) in order of appearance; surplus options are ignored.
 * Returns 0, or -1 after an invalid option (message on standard error). */
int CliLibParseOpts(int argc, char *argv[], const char *optionLetters, CliOptRec recs[],
                    unsigned count);

/* Index of the first present record with that letter (its value in
 * *valueOut), or -1 (*valueOut = null). */
int CliLibGetOptIdx(const CliOptRec recs[], unsigned count, char letter, const char **valueOut);

/* Removes the options of optionLetters (and their separate values) and "--"
 * from argv[1..]; the rest keeps its order, freed slots become null. */
void CliLibRmvOptsFromArgs(int *argc, char *argv[], const char *optionLetters);

/* Deletes every delimiter character from every argument in place and drops
 * the arguments that were the delimiter alone. */
void CliRemoveDelim(int *argc, char *argv[], char delimiter);

/* 0 when path names an existing file system object; otherwise a message and
 * -1. */
int CliGetFilePath(const char *path);

/* ------------------------------------------------------------------------ */
/* Value parsers                                                            */
/* ------------------------------------------------------------------------ */
/*
 * Each parser converts the whole text (base 0 rules: 0x hexadecimal, leading
 * 0 octal, else decimal; leading white space and a sign accepted; anything
 * trailing refused), checks the inclusive bounds and stores the value only
 * when valid. Returns 1 when stored, 0 otherwise; on refusal one message
 * naming the argument and its range goes to standard error unless name is
 * null. A null text (an option given last without its value) is refused with
 * '' in the message. An empty text converts to 0. The unsigned and signed
 * conversions behave as with a 32-bit long on every build.
 */
int CliGetValueU(const char *name, const char *text, uint32_t *dest, uint32_t min, uint32_t max);
int CliGetValueS(const char *name, const char *text, int32_t *dest, int32_t min, int32_t max);
/* strtod's syntax; not-a-number lies within no bounds and is refused, as an
 * infinity beyond them is. */
int CliGetValueD(const char *name, const char *text, double *dest, double min, double max);
int CliGetInt32(const char *name, const char *text, int32_t *dest, int32_t min, int32_t max);
int CliGetUint32(const char *name, const char *text, uint32_t *dest, uint32_t max);
int CliGetUint8(const char *name, const char *text, uint8_t *dest, uint8_t max);
/* Stores two bytes, low byte first: dest needs no alignment. */
int CliGetUint16(const char *name, const char *text, void *dest, uint16_t max);
/* Int8/Int16: decimal digits are always decimal; other texts are read with the
 * base rules as a bit pattern of the width (0xFF is -1 for Int8). */
int CliGetInt8(const char *name, const char *text, int8_t *dest, int8_t min, int8_t max);
/* Stores two bytes, low byte first: dest needs no alignment. */
int CliGetInt16(const char *name, const char *text, void *dest, int16_t min, int16_t max);

/* ------------------------------------------------------------------------ */
/* Output buffer and tagged text                                            */
/* ------------------------------------------------------------------------ */

/* Size of the process-wide output buffer (text plus its zero byte). */
#define CLI_X_BUFFER_SIZE 32768

/* The program's one output handle. */
typedef struct CliXHandle {
    uint32_t tagged;  /* 0: plain form; non-zero: tagged form (option -x) */
    int32_t depth;    /* nesting: 0 outside every tag, 1 in the top tag, ... */
    uint32_t oneLine; /* non-zero: no indentation, output folded to one line */
} CliXHandle;

/* Opens a tag. The plain form writes "name:" (nothing for the top tag at
 * depth 0); the tagged form "<name>" or, with a format, <name s="...">. The
 * attribute text is written as formatted, without escaping. -1 for a null
 * handle, else 0. */
int CliXOpenTag(CliXHandle *h, const char *name, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

/* Ends the current line if needed and closes the tag ("</name>" in the tagged
 * form). -1 for a null handle, else 0. */
int CliXCloseTag(CliXHandle *h, const char *name);

/* Adds one indented line "name = value" (plain) or "name=value" (tagged); a
 * null name adds the formatted text alone. -1 for a null handle, else 0.
 * Pass user text as an argument of "%s", never as the format. */
int CliXAddNameValueData(CliXHandle *h, const char *name, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

/* Empties the buffer and sets the depth to 0; the flags stay. */
void CliXReset(CliXHandle *h);

/* Writes the whole buffer to the stream in one unbuffered write, then empties
 * it. Returns the number of characters written, negative after an error. */
int CliXPrint(CliXHandle *h, FILE *stream);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(CliXHandle) == 12, "CliXHandle is three 32-bit words");
#else
_Static_assert(sizeof(CliXHandle) == 12, "CliXHandle is three 32-bit words");
#endif

#endif /* CMDKIT_H */
