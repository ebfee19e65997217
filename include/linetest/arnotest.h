/*
 * The Arno test library's interface for the programs that load it: status
 * codes, test IDs, the caller-owned records, the entry points, wrappers,
 * conversions and bus services.
 */
#ifndef LINETEST_ARNOTEST_H
#define LINETEST_ARNOTEST_H

#include "linetest/arno_arbtone.h"
#include "linetest/arno_calibration.h"
#include "linetest/arno_capacitance.h"
#include "linetest/arno_dcloop.h"
#include "linetest/arno_dialing.h"
#include "linetest/arno_engine.h"
#include "linetest/arno_foreign.h"
#include "linetest/arno_fuse.h"
#include "linetest/arno_gr909.h"
#include "linetest/arno_inward.h"
#include "linetest/arno_loopbat.h"
#include "linetest/arno_records.h"
#include "linetest/arno_resistance.h"
#include "linetest/arno_selftest.h"
#include "linetest/arno_voiceband.h"
#include "linetest/linetest.h"

#endif /* LINETEST_ARNOTEST_H */
