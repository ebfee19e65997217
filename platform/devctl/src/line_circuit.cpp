// The line circuit's events and signals: hook events of the detector, the
// digits it decodes, and the metering signal's level.
#include "line_circuit.h"

#include "arno/arno_card.h"
#include "circuit.h"

#include <cmath>
#include <complex>

namespace devsim {

namespace {

constexpr uint64_t kMs = 1000;
constexpr double kPi = 3.141592653589793;

// The detector's debounce before it reports a hook change; the decoder's
// wait after a digit's last pulse before it reports the digit; the DTMF
// detector's delay.
constexpr uint64_t kHookDebounceMs = 10;
constexpr uint64_t kInterDigitMs = 100;
constexpr uint64_t kDtmfDetectMs = 40;

unsigned IndexOf(const Line &line) { return unsigned(&line - S().lines.data()); }

bool Autonomous() { return S().mode == devstub::Mode::Autonomous; }

// ---- DTMF ------------------------------------------------------------------

// The DTMF frequencies, rows and columns, and the digit code of each key
// (1 to 9, 10 for 0, 11 *, 12 #, 13 to 15 A to C, 0 D).
constexpr double kRows[4] = {697.0, 770.0, 852.0, 941.0};
constexpr double kColumns[4] = {1209.0, 1336.0, 1477.0, 1633.0};
constexpr uint8_t kKeys[4][4] = {{1, 2, 3, 13}, {4, 5, 6, 14}, {7, 8, 9, 15}, {11, 10, 12, 0}};

// A tone profile gives its frequencies as big-endian words of 8.192 per
// hertz (65536 per 8 kHz), at the nearest word: the digit of a profile that
// holds exactly one row and one column frequency; -1 for any other tone.
bool FrequencyWord(unsigned word, double hz) { return std::fabs(word - hz * 8.192) <= 1.5; }

int DtmfDigitOf(const std::vector<uint8_t> &tone) {
    int row = -1, column = -1;
    for (size_t i = 4; i + 1 < tone.size(); ++i) {
        const unsigned word = unsigned(tone[i] << 8) | tone[i + 1];
        for (int k = 0; k < 4; ++k) {
            if (FrequencyWord(word, kRows[k])) row = row < 0 || row == k ? k : 4;
            if (FrequencyWord(word, kColumns[k])) column = column < 0 || column == k ? k : 4;
        }
    }
    if (row < 0 || row > 3 || column < 0 || column > 3) return -1;
    return kKeys[row][column];
}

// The line states whose speech path carries a tone to the detector.
bool SpeechPath(uint32_t lineState) {
    switch (lineState) {
        case QX_LINE_ACTIVE:
        case QX_LINE_ACTIVE_POLREV:
        case QX_LINE_TALK:
        case QX_LINE_TALK_POLREV:
        case QX_LINE_OHT:
        case QX_LINE_OHT_POLREV:
            return true;
        default:
            return false;
    }
}

// ---- metering ----------------------------------------------------------------

// The metering signal: the device drives it into the loop through its two
// drivers (rFeed and 18 ohm each). Its profile's words are the frequency
// code (2: 12 kHz, 3: 16 kHz), a word of the pulse's shape, and the open
// circuit voltage in units of 10 mV rms. The level it reports is the
// signal's current into the loop as the voltage across its sense path of
// 10 kohm and cMeter, scaled 0.0025 and 1.2 V full scale.
constexpr unsigned kMeterWordsAt = 7;  // data words 7 to 9 of message 0x37

double MeterHz(uint16_t code) { return code == 2 ? 12000.0 : code == 3 ? 16000.0 : 0.0; }

int16_t MeterLevelCode(const Line &line) {
    const LineModel &m = line.model;
    const devstub::LineSettings &s = line.settings;
    double hz = 0, vOpen = 0;
    if (!MeteringSignal(line, &hz, &vOpen)) return 0;
    const double w = 2.0 * kPi * hz;
    const std::complex<double> y = MeteringLoad(m, s, w);
    if (std::abs(y) == 0) return 0;
    const double current = vOpen / std::abs(MeteringSourceOhms(m) + 1.0 / y);
    const double xc = m.cMeter > 0 ? 1.0 / (w * m.cMeter) : 0.0;
    const double sense = 0.0025 * std::sqrt(xc * xc + 1e8);
    const double code = std::nearbyint(current * sense * 32768.0 / 1.2);
    return int16_t(code > 32767 ? 32767 : code);
}

}  // namespace

bool HookDetectorSeesLoop(const Line &line) {
    if (!OnArnoCard(line)) return LoopClosed(line.model, line.settings);
    const ArnoView v = ArnoSeenThroughRelays(line);
    return LoopClosed(v.model, v.settings);
}

HookWatch::HookWatch(Line *line) : line_(line) {
    if (line_ != nullptr && Autonomous()) {
        ApplyHook(IndexOf(*line_));
        before_ = HookDetectorSeesLoop(*line_);
        exchangeBefore_ = ExchangeLoopClosed(*line_);
    }
}

HookWatch::~HookWatch() {
    if (line_ == nullptr || !Autonomous()) return;
    if (ExchangeLoopClosed(*line_) != exchangeBefore_)
        DialToneLoop(*line_, !exchangeBefore_, S().nowUs);
    const bool after = HookDetectorSeesLoop(*line_);
    if (after != before_ && OnArnoCard(*line_)) ArnoLoopChanged(*line_, after);
    // The Arno card's test mode keeps the hook detector to its steps: it
    // reports no change as an event.
    if (OnArnoCard(*line_) && line_->settings.testPrepared) return;
    if (after != before_)
        Post(IndexOf(*line_), QX_EVCAT_SIGNALING,
             after ? QX_LINE_EVID_HOOK_OFF : QX_LINE_EVID_HOOK_ON, 0, 0, {}, kHookDebounceMs * kMs);
}

void PulseDigitDialled(Line &line, const std::vector<uint16_t> &words) {
    if (!Autonomous() || words.size() < 9) return;
    ApplyHook(IndexOf(line));
    // A stuck detector sees no break; an open loop has none to make.
    if (line.model.hookStuck != 0 || !HookDetectorSeesLoop(line)) return;
    auto it = line.settings.options.find(QX_OPTION_ID_PULSE_MODE);
    if (it != line.settings.options.end() && !it->second.empty() &&
        it->second[0] == QX_OPTION_PULSE_DECODE_OFF)
        return;
    const uint64_t brk = words[4] & 0x1FFFu, make = words[6] & 0x1FFFu;
    const uint16_t w = words[7];
    const unsigned digit = w == 0x4001 ? 1 : ((w >> 5) & 0x1Fu) + 1;
    const unsigned i = IndexOf(line);
    Post(i, QX_EVCAT_SIGNALING, QX_LINE_EVID_STARTPULSE, 0, 0, {}, kMs);
    Post(i, QX_EVCAT_SIGNALING, QX_LINE_EVID_PULSE_DIG, uint16_t(digit), 0, {},
         (digit * (make + brk) + kInterDigitMs) * kMs);
}

void ToneChanged(Line &line, const std::vector<uint8_t> &tone) {
    if (!Autonomous()) return;
    const unsigned i = IndexOf(line);
    if (line.dtmfPlaying != 0) {
        Post(i, QX_EVCAT_SIGNALING, QX_LINE_EVID_DTMF_DIG, uint16_t(line.dtmfPlaying - 1), 0, {},
             kHookDebounceMs * kMs);
        line.dtmfPlaying = 0;
    }
    const int digit = DtmfDigitOf(tone);
    if (digit < 0 || !SpeechPath(line.settings.lineState)) return;
    line.dtmfPlaying = uint8_t(digit + 1);
    Post(i, QX_EVCAT_SIGNALING, QX_LINE_EVID_DTMF_DIG, uint16_t(0x10 | digit), 0, {},
         kDtmfDetectMs * kMs);
}

void QueueRollover(Line &line) {
    if (!Autonomous() || line.rolloverDueUs != 0) return;
    auto it = line.settings.options.find(QX_OPTION_ID_EVENT_MASK);
    if (it != line.settings.options.end() && it->second.size() >= 4) {
        const unsigned signalling = it->second[2] | unsigned(it->second[3] << 8);
        if ((signalling & QX_DEV_EVID_TS_ROLLOVER) != 0) return;
    }
    const uint64_t now = S().nowUs;
    line.rolloverDueUs = (now / kRolloverUs + 1) * kRolloverUs;
    Post(IndexOf(line), QX_EVCAT_SIGNALING, QX_DEV_EVID_TS_ROLLOVER, 0, 0, {},
         line.rolloverDueUs - now);
}

void RolloverDelivered(Line &line) { line.rolloverDueUs = 0; }

bool MeteringSignal(const Line &line, double *hz, double *vOpen) {
    const LineModel &m = line.model;
    const devstub::LineSettings &s = line.settings;
    auto it = s.mailboxes.find(0x37);
    if (!m.metering || it == s.mailboxes.end() || it->second.size() < kMeterWordsAt + 3) return false;
    *hz = MeterHz(it->second[kMeterWordsAt] & 0xFFu);
    *vOpen = it->second[kMeterWordsAt + 2] * 0.01;
    return *hz != 0 && SpeechPath(s.lineState);
}

std::complex<double> MeteringLoad(const LineModel &m, const devstub::LineSettings &s, double w) {
    // The loop at the signal's frequency: the test load, the telephone,
    // the line's own tip-ring elements and ringers; a blown fuse leaves the
    // test load alone (the path beyond it through the line's elements to
    // ground left out).
    const bool joined = !m.fuseTipBlown && !m.fuseRingBlown;
    std::complex<double> y =
        joined ? std::complex<double>(m.rTipRing > 0 ? 1.0 / m.rTipRing : 0.0, w * LineCTipRing(m))
               : std::complex<double>(0.0);
    if (TestLoadBridged(s)) y += 1.0 / (m.rTestLoad + 2.0 * m.rConnect);
    if (joined && m.offHook) y += 1.0 / m.rLoopOffHook;
    if (joined && m.ren > 0)
        y += m.ren / (std::complex<double>(6930.0) + 1.0 / std::complex<double>(0, w * 8e-6));
    return y;
}

double MeteringSourceOhms(const LineModel &m) { return 2.0 * (m.rFeed + kDriverOhms); }

void MeteringPulse(Line &line) {
    if (!Autonomous()) return;
    ApplyHook(IndexOf(line));
    line.meterCode = MeterLevelCode(line);
}

void MeterProfileLoaded(Line &line, const std::vector<uint8_t> &profile) {
    if (profile.size() < 10 || profile[1] != QX_LNFG_PROFILE_METER) return;
    std::vector<uint16_t> &params = line.settings.mailboxes[0x37];
    if (params.size() < kMeterWordsAt + 3) params.resize(kMeterWordsAt + 3, 0);
    // The frequency code is the low byte of the first word (byte 21 of the
    // message's answer).
    params[kMeterWordsAt] = uint16_t((params[kMeterWordsAt] & 0xFF00u) | profile[5]);
    for (unsigned k = 1; k < 3; ++k)
        params[kMeterWordsAt + k] = uint16_t((profile[4 + 2 * k] << 8) | profile[5 + 2 * k]);
}

}  // namespace devsim
