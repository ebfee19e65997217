// A source of the engine that includes a header of the measurements: it
// must not compile (brixtest_engine_includes_no_measure_header).
#include "resistance_rules.h"
