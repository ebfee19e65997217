// The Arno card's metallic test path, which its AC loop and ringer-charge
// steps drive the line through: k10 = 5022.8125 / 16.67 = 301.4 ohm in all
// (the connection resistances included), half in each lead, with the test
// load where the relays bridge it.
#ifndef PLATFORM_DEVCTL_SRC_ARNO_TEST_PATH_H
#define PLATFORM_DEVCTL_SRC_ARNO_TEST_PATH_H

#include <algorithm>

#include "../circuit.h"
#include "../line_circuit.h"

namespace devsim {

constexpr double kArnoTestPathOhms = 5022.8125 / 16.666666666666668;

// Both leads' drivers at volts, behind the path.
inline void ArnoTestPathDrivers(const LineModel &m, double volts, LeadDrive *a, LeadDrive *b) {
    a->driven = b->driven = true;
    a->rDriver = b->rDriver = std::max(1e-3, kArnoTestPathOhms / 2.0 - m.rConnect);
    a->voltage = b->voltage = volts;
}

inline DevicePaths ArnoTestPathPaths(const devstub::LineSettings &s) {
    DevicePaths paths;
    paths.testLoad = TestLoadBridged(s);
    return paths;
}

}  // namespace devsim

#endif
