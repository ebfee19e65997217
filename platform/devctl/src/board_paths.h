// The board's own measurement paths as the device reads through them: the
// gain and offset of each sense path (a scenario sets them; ideal by
// default), then the device's calibration coefficient words (register
// 0x60), with which the device corrects its readings once a calibration
// record has been loaded into it.
//
// A reading's code is (raw + O) x (1 + G / 32768), raw being the code of
// the value through the board's path (value x gain + offset), G the gain
// word and O the offset word of the path and range:
//
//   path             normal    10 dB loss / low gain    high gain / gain 16
//   lead A voltage   W8, W9    W16, W17                 W24, W25
//   lead B voltage   W10, W11  W18, W19                 W26, W27
//   lead A current   W12, W13  W20, W21                 W28, W29
//   lead B current   W14, W15  W22, W23                 W30, W31
//   metallic current W4, W5    W4, W5                   W4, W5
//
// The offsets (the board's and the words) are those of DC readings: an AC
// reading (RMS or phasor) sees the gains alone. W0 to W3, the tip and ring
// voltage paths of the drive, do not change the board's ideal drive.
#ifndef PLATFORM_DEVCTL_SRC_BOARD_PATHS_H
#define PLATFORM_DEVCTL_SRC_BOARD_PATHS_H

#include "devctl_stub.h"
#include "linemodel.h"

#include <cstdint>

namespace devsim {

enum class SensePath { kVoltageA, kVoltageB, kCurrentA, kCurrentB, kMetallic };
enum class SenseRange { kNormal, kLow, kHigh };

// The reading of value (volts or amperes) on a path whose code stands for
// scale / 32768, as the device reports it: unrounded.
double SensedCode(const LineModel &m, const devstub::LineSettings &s, SensePath path,
                  SenseRange range, double value, double scale, bool dc);

// The reading rounded to a code; sets *sat when it does not fit.
int16_t SensedToCode(double code, bool *sat);

// The value whose reading is the given code (the inverse of SensedCode).
double SensedValue(const LineModel &m, const devstub::LineSettings &s, SensePath path,
                   SenseRange range, double code, double scale, bool dc);

// The range of the lead paths at the device's sense gain: 10 dB loss low,
// 28 dB gain high (currents 25 times finer), otherwise normal.
SenseRange RangeOf(const devstub::LineSettings &s);

}  // namespace devsim

#endif
