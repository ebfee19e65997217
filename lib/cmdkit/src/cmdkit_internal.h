// Pieces of cmdkit shared by its source files and reachable by its tests.
#ifndef CMDKIT_INTERNAL_H
#define CMDKIT_INTERNAL_H

#include <cstddef>

#include "cmdkit.h"

namespace cmdkit {

// Character classes of the "C" locale, whatever locale the process set.
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsPunct(char c) { return c >= '!' && c <= '~' && !IsAlpha(c) && !IsDigit(c); }
// The characters that may follow "-" in an option.
constexpr bool IsOptionChar(char c) { return IsAlpha(c) || IsPunct(c); }

// A text to print where a caller gave none.
inline const char *OrEmpty(const char *text) { return text ? text : ""; }

// Room for the option letters of a row without their ':' marks.
constexpr size_t kLetterArea = 32;

// Copies the option letters without ':' (at most kLetterArea - 1 of them).
void CollectLetters(const char *options, char (&out)[kLetterArea]);

// CliCmdPrintHelp with the script path as a parameter.
int PrintHelp(const char *scriptPath, const char *progName, const CliCmdRow *row);

// Runs the program at scriptPath with the single argument arg (argument
// vector {scriptPath, arg}), directly and not through a shell, and waits for
// it to end; its exit status is not examined. Returns true when the program
// was started; otherwise reports the reason on standard error.
bool RunHelpScript(const char *scriptPath, const char *arg);

}  // namespace cmdkit

#endif
