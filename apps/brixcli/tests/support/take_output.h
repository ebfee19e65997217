// The program's buffered output as text, for tests; the buffer is emptied.
#pragma once

#include <stdio.h>

#include <string>

#include "brixcli.h"

inline std::string TakeOutput() {
    FILE *f = tmpfile();
    CliXPrint(&brixcli::gOut, f);
    rewind(f);
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    return text;
}
