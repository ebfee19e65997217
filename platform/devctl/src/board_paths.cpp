// The board's sense paths and the device's calibration coefficient words.
#include "board_paths.h"

#include <cmath>

namespace devsim {

namespace {

// Only gain words are listed: the offset word of a path and range is the one right after, read as
// g + 1.
struct PathOf {
    double gain, offset;
    unsigned gainWord[3];  // normal, low, high
};

PathOf Path(const LineModel &m, SensePath p) {
    switch (p) {
        case SensePath::kVoltageA:
            return {m.gainVA, m.offVA, {8, 16, 24}};
        case SensePath::kVoltageB:
            return {m.gainVB, m.offVB, {10, 18, 26}};
        case SensePath::kCurrentA:
            return {m.gainIA, m.offIA, {12, 20, 28}};
        case SensePath::kCurrentB:
            return {m.gainIB, m.offIB, {14, 22, 30}};
        case SensePath::kMetallic:
            break;
    }
    return {m.gainImt, m.offImt, {4, 4, 4}};
}

// A missing or short page 0x60 gives 0, which means a factor of 1 and no offset, so an
// uncalibrated reading passes unchanged. Words are signed: 0xFFFF reads as -1.
int16_t Word(const devstub::LineSettings &s, unsigned index) {
    const auto page = s.pages.find(0x60);
    if (page == s.pages.end() || page->second.size() <= index) {
        return 0;
    }
    return int16_t(page->second[index]);
}

PathOf PathAt(const LineModel &m, SensePath path, SenseRange range, unsigned *gainWord) {
    const PathOf p = Path(m, path);
    *gainWord = p.gainWord[range == SenseRange::kNormal ? 0 : range == SenseRange::kLow ? 1 : 2];
    return p;
}

}  // namespace

double SensedCode(const LineModel &m, const devstub::LineSettings &s, SensePath path,
                  SenseRange range, double value, double scale, bool dc) {
    unsigned g;
    const PathOf p = PathAt(m, path, range, &g);
    // With an ideal path, a DC value of half the scale gives raw 16384; an offset word of -384 and
    // a gain word of 1024 make it 16000 x 1.03125 = 16500.
    const double raw = (value * p.gain + (dc ? p.offset : 0.0)) * 32768.0 / scale;
    const double offset = dc ? Word(s, g + 1) : 0.0;
    return (raw + offset) * (1.0 + Word(s, g) / 32768.0);
}

// The limits apply after rounding, so 32767.4 still fits. *sat is set but never cleared: the
// caller must start it at false.
int16_t SensedToCode(double code, bool *sat) {
    const double c = std::nearbyint(code);
    if (c > 32767.0 || c < -32768.0) {
        *sat = true;
        return c > 0 ? 32767 : -32768;
    }
    return int16_t(c);
}

double SensedValue(const LineModel &m, const devstub::LineSettings &s, SensePath path,
                   SenseRange range, double code, double scale, bool dc) {
    unsigned g;
    const PathOf p = PathAt(m, path, range, &g);
    // The steps of SensedCode are undone in reverse order, gain word first. Both divisors must be
    // nonzero: a gain word of -32768 or a path gain of 0 has no inverse.
    const double raw = code / (1.0 + Word(s, g) / 32768.0) - (dc ? Word(s, g + 1) : 0.0);
    return (raw * scale / 32768.0 - (dc ? p.offset : 0.0)) / p.gain;
}

SenseRange RangeOf(const devstub::LineSettings &s) {
    if (s.senseGain == QXBRIX_SENSE_GAIN_10dB_LOSS) {
        return SenseRange::kLow;
    }
    return s.senseGain == QXBRIX_SENSE_GAIN_28dB_GAIN ? SenseRange::kHigh : SenseRange::kNormal;
}

}  // namespace devsim
