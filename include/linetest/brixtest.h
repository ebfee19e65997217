/*
 * The Brix test library's interface for the programs that load it: status
 * codes, test IDs, the caller-owned records, the entry points, the device
 * wrappers and the conversions.
 */
#ifndef LINETEST_BRIXTEST_H
#define LINETEST_BRIXTEST_H

#include "linetest/brix_actrans.h"
#include "linetest/brix_acvoltage.h"
#include "linetest/brix_blocks.h"
#include "linetest/brix_calibration.h"
#include "linetest/brix_capacitance.h"
#include "linetest/brix_dcmeas.h"
#include "linetest/brix_detect.h"
#include "linetest/brix_diagnostics.h"
#include "linetest/brix_engine.h"
#include "linetest/brix_groups.h"
#include "linetest/brix_ids.h"
#include "linetest/brix_loopbat.h"
#include "linetest/brix_math.h"
#include "linetest/brix_networks.h"
#include "linetest/brix_monitor.h"
#include "linetest/brix_rawmeas.h"
#include "linetest/brix_records.h"
#include "linetest/brix_refv.h"
#include "linetest/brix_ren.h"
#include "linetest/brix_ringer.h"
#include "linetest/brix_selftest.h"
#include "linetest/brix_steps.h"
#include "linetest/brix_subscriber.h"
#include "linetest/brix_voiceband.h"
#include "linetest/brix_wrappers.h"
#include "linetest/linetest.h"

#endif /* LINETEST_BRIXTEST_H */
