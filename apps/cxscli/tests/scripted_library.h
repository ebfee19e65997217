#pragma once

#include "cxs/ltapi.h"

// The status the scripted library's LtStartTest returns.
extern uint32_t gScriptedStatus;
