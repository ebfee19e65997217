/*
 * Works out when the exchange's tone sounds on a line and what the detector reports of it.
 * DialToneLoop turns loop changes into the tone's on and off times, and StartDialToneStep opens a
 * listening window. NextDialToneEventUs derives the next due time from both without changing
 * anything; TakeDialToneEvent, called once the clock reaches that time, fills in the event and
 * advances the detector's flags. The tone may belong to another line, so each call looks it up
 * afresh.
 */
#include "dial_tone.h"

#include <cmath>

#include "arno/arno_card.h"
#include "line_circuit.h"
#include "sim.h"
#include "steps/codes.h"

namespace devsim {

namespace {

constexpr uint64_t kSampleUs = 125;
constexpr uint16_t kFirstWindow = 64000;  // the first step's: its start is the timestamps' zero

// An RMS code is the peak code of a sine over sqrt 2.
double RmsCode(double dBm0) { return PeakCodeOfLevel(dBm0) / std::sqrt(2.0); }

// The tone's RMS level: its tones' powers added.
double ToneRmsCode(const DialTone &t) {
    double power = 0;
    // Two equal tones give sqrt 2 times one tone's RMS code, which equals the peak code of one
    // tone.
    for (uint16_t f : t.freq)
        if (f != 0) power += RmsCode(t.level) * RmsCode(t.level);
    return std::sqrt(power);
}

// The tone sounds at the time and the detector hears it.
bool Heard(const DialTone &t, const DialToneDetector &d, uint64_t atUs) {
    return t.exchange && t.onUs != 0 && t.onUs <= atUs && atUs < t.offUs &&
           ToneRmsCode(t) * d.gain >= d.leastRms;
}

// The exchange tone the detector listens to.
const DialTone &HeardTone(const Line &line) {
    static const DialTone kSilence;
    const int src = line.detector.source;
    if (src < 0) return src == -1 ? line.dialTone : kSilence;
    return unsigned(src) < S().lines.size() ? S().lines[unsigned(src)].dialTone : kSilence;
}

}  // namespace

bool ExchangeLoopClosed(const Line &line) {
    return TestLoadBridged(line.settings) || line.model.offHook ||
           (OnArnoCard(line) && ArnoTestBusLoadOn(line));
}

void DialToneLoop(Line &line, bool closed, uint64_t atUs) {
    DialTone &t = line.dialTone;
    if (!t.exchange || t.broken) return;
    if (closed) {
        // Further closings keep the first time. With a 500 ms delay, a closing at 1000000 us sets
        // 1500000; an opening at 1200000 cancels it, one at 1600000 ends the tone for good.
        if (t.onUs == 0) t.onUs = atUs + uint64_t(std::llround(t.delayMs * 1000.0));
        return;
    }
    if (t.onUs != 0 && t.onUs <= atUs) {
        t.offUs = atUs;
        t.broken = true;
    } else {
        t.onUs = 0;
    }
}

void StartDialToneStep(Line &line, const uint8_t *args, uint16_t handle) {
    DialToneDetector &d = line.detector;
    const uint64_t now = S().nowUs;
    const uint16_t window = Le16(args + 2);
    if (window == kFirstWindow || !d.running)
        d.originUs = window == kFirstWindow ? now : d.originUs;
    d.running = true;
    d.startUs = now;
    d.endUs = now + window * kSampleUs;
    d.handle = handle;
    d.leastRms = Le16(args + 6);
    d.detected = d.lost = false;
    // A line hears its own tone at full level unless the Arno card replaces these two.
    d.source = -1;
    d.gain = 1.0;
    if (OnArnoCard(line)) ArnoDialToneSource(line, args, &d.source, &d.gain);
}

void StopDialToneStep(Line &line) { line.detector.running = false; }

bool NextDialToneEventUs(const Line &line, uint64_t *atUs) {
    const DialToneDetector &d = line.detector;
    const DialTone &t = HeardTone(line);
    if (!d.running) return false;
    const uint64_t now = S().nowUs;
    if (!d.detected) {
        const uint64_t comes = t.onUs > d.startUs ? t.onUs : d.startUs;
        // A tone already sounding is due at the window's start; a late query gives the present,
        // never a past time.
        const uint64_t at = comes > now ? comes : now;
        if (t.onUs != 0 && at < d.endUs && Heard(t, d, at)) {
            *atUs = at;
            return true;
        }
    } else if (!d.lost && t.offUs <= d.endUs) {
        *atUs = t.offUs > now ? t.offUs : now;
        return true;
    }
    *atUs = d.endUs > now ? d.endUs : now;
    return true;
}

void TakeDialToneEvent(Line &line, QxEvent *ev, std::vector<uint8_t> *results) {
    DialToneDetector &d = line.detector;
    const DialTone &t = HeardTone(line);
    const uint64_t now = S().nowUs;
    ev->eventCategory = QX_EVCAT_TEST;
    // Two seconds after the origin gives 16000; the 16-bit value wraps after 65536 samples, about
    // 8.19 s.
    ev->eventData = uint16_t((now - d.originUs) / kSampleUs);
    results->clear();
    if (!d.detected && now < d.endUs && Heard(t, d, now)) {
        d.detected = true;
        ev->eventId = QX_LINE_EVID_DTONE_DET;
        return;
    }
    // The tone is not tested again here, so the call must come at the time NextDialToneEventUs
    // gave.
    if (d.detected && !d.lost && now < d.endUs) {
        d.lost = true;
        ev->eventId = QX_LINE_EVID_DTONE_LOSS;
        return;
    }
    // The window is over: the step's completion.
    d.running = false;
    ev->eventId = QX_LINE_EVID_TEST_CMP;
    ev->eventData = 0;
    ev->parmHandle = d.handle;
    // Judged at this moment alone: a tone detected but lost since gives a timeout, its 16 data
    // bytes left zero.
    const bool there = Heard(t, d, now);
    std::vector<uint8_t> data(16, 0);
    if (there) {
        PutU16(data, 0, ToneRmsCode(t) * d.gain);
        for (unsigned i = 0; i < 3; ++i) {
            if (t.freq[i] == 0) continue;
            PutU16(data, 2 + 4 * i, t.freq[i]);
            PutU16(data, 4 + 4 * i, PeakCodeOfLevel(t.level) * d.gain);
        }
    }
    const uint32_t words[2] = {QX_TEST_ID_DIALTONE, there ? uint32_t{QX_TEST_STATUS_SUCCESS}
                                                          : uint32_t{QX_TEST_STATUS_TIMEOUT}};
    // Both words go low byte first, ahead of the data: 24 bytes in all.
    for (uint32_t w : words)
        for (unsigned i = 0; i < 4; ++i) results->push_back(uint8_t(w >> (8 * i)));
    results->insert(results->end(), data.begin(), data.end());
}

}  // namespace devsim
