// The program's buffered output as text, for tests; the buffer is emptied.
#pragma once

#include <string>

#include "brixcli.h"
#include "printed_text.h"

inline std::string TakeOutput() { return PrintedText(&brixcli::gOut); }
