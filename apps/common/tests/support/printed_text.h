// What the output buffer holds, as text, for tests of the programs: the
// buffer is printed as the program prints it, read back and so emptied.
#pragma once

#include <stdio.h>

#include <string>

#include "cmdkit.h"

inline std::string PrintedText(CliXHandle *out) {
    FILE *f = tmpfile();
    CliXPrint(out, f);
    rewind(f);
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    return text;
}
