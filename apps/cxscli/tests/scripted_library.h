#pragma once

#include "cxs/ltapi.h"

// The status the scripted library's LtStartTest returns.
extern uint32_t gScriptedStatus;
// Whether LtStartTest tells on standard error what it was given.
extern bool gScriptedTells;
// The tests started so far and the id of the last one.
extern unsigned gScriptedStarts;
extern uint32_t gScriptedTestId;
