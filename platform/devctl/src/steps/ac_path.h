// The AC path as the device has it, for the steps that drive or read AC: a
// drive code's volts reach the driver through the drive's RC filter
// (200 ohms and cDriveFilter) and its sample-and-hold; the voltage channels
// read through the capacitances across the sense dividers; every AC reading
// (signal and foreign) comes through the sampling's gain, sinc(w / 8 kHz)
// to the power 1.5, and with the high-pass filter through its
// 1 / (1 + (10 Hz / f)^4).
#ifndef PLATFORM_DEVCTL_SRC_STEPS_AC_PATH_H
#define PLATFORM_DEVCTL_SRC_STEPS_AC_PATH_H

#include "../circuit.h"

namespace devsim {

// What reaches a driver of an AC drive code's volts at f hertz.
Complex DriveGain(const LineModel &m, double hz);

// The gain of the device's AC readings at f hertz: the sampling's, and the
// high-pass filter's when it is in.
double ReadingGain(double hz, bool highPass);

// The device's readings of an AC response at f hertz: the voltages through
// the capacitances across the sense dividers, every channel through the
// reading gain.
Response ReadAc(const LineModel &m, Response r, double hz, bool highPass);

}  // namespace devsim

#endif
