// A line of the stand-in device for the self tests' tests: the DC bench's
// scales (every code converts by hand: 400 V and 200 V of full scale for
// the line and battery voltages, 1 A for the metallic current), the board's
// test load and metering capacitance, registers and mailbox messages with
// a value in every word (so that what is put back shows which copy it came
// from), and the line circuit's own part where a test needs it: the hook
// events and the raw hook status when the test relays close or open the
// loop, the start-pulse and pulse-digit events of a dialled digit, the DTMF
// digit of a tone played.
#ifndef BRIXTEST_TESTING_SELF_TEST_FIXTURE_H
#define BRIXTEST_TESTING_SELF_TEST_FIXTURE_H

#include <cstring>
#include <vector>

#include "dc_fixture.h"

namespace brixtest_tests {

// The loop-condition answer: six host-order u32 words with a signed code
// in each half.
struct LoopConditions {
    int16_t rloop = 0, ilg = 0;
    int16_t imt = 0, vsab = 0;
    int16_t vbl = 0, vbh = 0;
    int16_t vbp = 0, meter = 0;
};

inline std::vector<uint8_t> LoopConditionBytes(const LoopConditions &c) {
    const auto word = [](int16_t lo, int16_t hi) {
        return static_cast<uint32_t>(static_cast<uint16_t>(lo)) |
               (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16);
    };
    const uint32_t w[6] = {word(c.rloop, c.ilg), word(c.imt, c.vsab), word(c.vbl, c.vbh),
                           word(c.vbp, c.meter), 0x00040004u,         0x00050005u};
    std::vector<uint8_t> out(sizeof w);
    std::memcpy(out.data(), w, sizeof w);
    return out;
}

// What the line circuit does of itself while a self test runs. Each part
// can be left out, or changed, to play a line circuit with that fault.
struct LineCircuit {
    // Hook events when the test relays close (bridged test) or open
    // (normal) the loop, this long after the change.
    bool hookEvents = false;
    uint32_t hookDelayMs = 20;
    unsigned hookEventsAtMost = ~0u;  // a hook detector that stops reporting
    // The raw hook status: the subscriber's alone, or also off hook while
    // the test relays close the loop; off hook for good from their nth
    // closing on (a detector that sticks; 0 never).
    enum class RawHook { kSubscriberOnly, kSeesTheLoop };
    RawHook rawHook = RawHook::kSubscriberOnly;
    unsigned stuckOffHookFromClosing = 0;
    // A pulse digit dialled by the device: its start-pulse event, then the
    // pulse-digit event carrying `pulseDigit` (none for 0), in that order
    // unless pulseDigitFirst.
    bool dialledDigits = false;
    bool startPulse = true;
    bool pulseDigitFirst = false;
    uint16_t pulseDigit = 3;
    // A tone played: a DTMF digit event with this data, this long after
    // the tone is switched on (none for dtmfDelayMs 0).
    uint16_t dtmfData = 0;
    uint32_t dtmfDelayMs = 0;
};

class SelfTestBench : public DcBench {
  public:
    static constexpr uint16_t kDcFeed0 = 0x0123, kDcFeed1 = 0x0456;
    // The DC parameter words; word 1 is the feed's overhead voltage of
    // 150 V (4.998779296875 V), word 4 the one the DC feed test clears.
    static constexpr uint16_t kDcParams[6] = {0x1111, 0x0888, 0x0000, 0x0B9A, 0x4444, 0x5B6E};
    // The metering parameters' data words; the metering profile's words are
    // the low byte of word 7 and words 8 and 9 (answer bytes 21 to 25).
    static constexpr uint16_t kMeteringData[10] = {0x0A0A, 0x0B0B, 0x0C0C, 0x0D0D, 0x0E0E,
                                                   0x0F0F, 0x1010, 0x1102, 0x0019, 0x0301};

    SelfTestBench() {
        topo_.rLoad = 1000.0f;
        topo_.cMeter = 1.5e-7f;
        devstub::LineSettings s = devstub::Settings(kExt);
        s.mailboxes[0x2D].assign(std::begin(kDcParams), std::end(kDcParams));
        s.mailboxes[0x37].assign(std::begin(kMeteringData), std::end(kMeteringData));
        s.pages[0x4A] = {kDcFeed0, kDcFeed1};
        s.pages[0xB2] = {0xFFF6};  // HBatAdj -10
        s.pages[0x24] = {0x0101, 0x0202, 0x0303, 0x0404, 0x0505, 0x0606};
        s.pages[0x22] = {0x0028, 0x0000};
        s.pages[0x36] = {0x0014};
        s.lineState = QX_LINE_STANDBY;
        s.options[QX_OPTION_ID_LINE_STATE] = {1, 0, 0, 0, QX_OPTION_BAT_AUTO, 0, 0, 0};
        // The metering profile in the device is the one its parameters
        // report.
        s.meterProfile = {0x00, QX_LNFG_PROFILE_METER, 0x00, 0x06, 0x00, 0x02, 0x00, 0x19, 0x03,
                          0x01};
        devstub::SetSettings(kExt, s);
        before_ = devstub::Settings(kExt);
        devstub::ClearCalls();
    }

    template <class T>
    const T &Results() const {
        return *reinterpret_cast<const T *>(results_.area.bytes);
    }

    void QueueLoopConditions(const LoopConditions &c) {
        devstub::Reply r;
        r.data = LoopConditionBytes(c);
        devstub::QueueLoopCondAnswer(r);
    }
    // A hook-status step's answer: the hook byte after the step and status
    // words (1 off hook).
    void QueueHookStatus(uint8_t offHook, uint32_t status = QX_TEST_STATUS_SUCCESS) {
        std::vector<uint8_t> data(16, 0);
        data[0] = offHook;
        QueueStep(QX_TEST_ID_HOOK_STATUS, status, data);
    }
    // The subscriber's own hook, as the raw hook status reads it.
    void SubscriberOffHook(bool offHook) {
        subscriberOffHook_ = offHook;
        ApplyRawHook();
    }

    // Calls of a device function with their first argument.
    static std::vector<uint32_t> FirstArgs(const std::string &fn) {
        std::vector<uint32_t> out;
        for (const auto &c : devstub::CallsOf(fn)) out.push_back(c.args.at(0));
        return out;
    }
    // The option values set, of one option ID, in call order.
    static std::vector<std::vector<uint8_t>> OptionsSet(uint32_t optionId) {
        std::vector<std::vector<uint8_t>> out;
        for (const auto &c : devstub::CallsOf("QxSetOption"))
            if (c.args.at(0) == optionId) out.push_back(c.data);
        return out;
    }
    // The words of the low-level commands whose first word (pages) or
    // second word (mailbox messages) carries this code.
    static std::vector<std::vector<uint16_t>> Commands(uint8_t code) {
        std::vector<std::vector<uint16_t>> out;
        for (const auto &c : devstub::CallsOf("QxLowLevelCmd16")) {
            const std::vector<uint16_t> w = Words(c);
            const bool mailbox =
                c.args.at(0) == QX_LOWLEV_MBOX_RD || c.args.at(0) == QX_LOWLEV_MBOX_WR;
            const std::size_t at = mailbox ? 1 : 0;
            if (w.size() > at && (w[at] >> 8) == code) out.push_back(w);
        }
        return out;
    }

    LineCircuit circuit_;

  protected:
    void React() override {
        const std::vector<devstub::Call> &calls = devstub::Calls();
        if (seen_ > calls.size()) seen_ = 0;  // the log was cleared
        for (; seen_ < calls.size(); ++seen_) {
            const devstub::Call &c = calls[seen_];
            if (c.status != QX_STATUS_SUCCESS) continue;
            if (c.fn == "QxSetRelayState") RelaysChanged(c.args.at(0));
            if (c.fn == "QxLowLevelCmd16" && c.args.at(0) == QX_LOWLEV_MBOX_WR) {
                const std::vector<uint16_t> w = Words(c);
                if (w.size() > 1 && (w[1] >> 8) == 0x30) DigitDialled();
            }
            if (c.fn == "QxSetLineTone" && c.args.at(0) != 0 && circuit_.dtmfDelayMs != 0)
                devstub::QueueEvent(kExt, QX_EVCAT_SIGNALING, QX_LINE_EVID_DTMF_DIG,
                                    circuit_.dtmfData, {}, circuit_.dtmfDelayMs);
        }
    }

  private:
    void RelaysChanged(uint32_t relays) {
        const bool closed = relays == QX_RELAY_BRIDGED_TEST;
        if (closed == loopClosed_) return;
        loopClosed_ = closed;
        if (closed) ++closings_;
        if (circuit_.rawHook != LineCircuit::RawHook::kSubscriberOnly ||
            circuit_.stuckOffHookFromClosing != 0)
            ApplyRawHook();
        if (circuit_.hookEvents && hookEvents_++ < circuit_.hookEventsAtMost)
            devstub::QueueEvent(kExt, QX_EVCAT_SIGNALING,
                                closed ? QX_LINE_EVID_HOOK_OFF : QX_LINE_EVID_HOOK_ON, 0, {},
                                circuit_.hookDelayMs);
    }
    void DigitDialled() {
        if (!circuit_.dialledDigits) return;
        const uint32_t startAt = circuit_.pulseDigitFirst ? 120 : 10;
        const uint32_t digitAt = circuit_.pulseDigitFirst ? 10 : 120;
        if (circuit_.startPulse)
            devstub::QueueEvent(kExt, QX_EVCAT_SIGNALING, QX_LINE_EVID_STARTPULSE, 0, {}, startAt);
        if (circuit_.pulseDigit != 0)
            devstub::QueueEvent(kExt, QX_EVCAT_SIGNALING, QX_LINE_EVID_PULSE_DIG,
                                circuit_.pulseDigit, {}, digitAt);
    }

    void ApplyRawHook() {
        const unsigned stuck = circuit_.stuckOffHookFromClosing;
        const bool offHook =
            subscriberOffHook_ ||
            (circuit_.rawHook == LineCircuit::RawHook::kSeesTheLoop && loopClosed_) ||
            (stuck != 0 && closings_ >= stuck);
        ASSERT_TRUE(
            devstub::ApplyScenario(std::string("model 1 offhook ") + (offHook ? "1" : "0")));
    }

    std::size_t seen_ = 0;
    bool loopClosed_ = false, subscriberOffHook_ = false;
    unsigned closings_ = 0;
    unsigned hookEvents_ = 0;
};

using SelfTest = BenchTest<SelfTestBench>;

// A step of the test refused by the device, and the same step after a
// thermal fault: on a bench of its own each, the test concludes once with
// the abort record and ends with the refusal as its error (the aborted
// status for the thermal fault alone), the line as found. answer(bench,
// status, thermalBefore) queues the step's answer; the bench's Start()
// starts the test.
template <class Bench, class Answer>
void ExpectRefusalAndThermalFaultEndings(Answer answer,
                                         uint32_t thermalErrorCode = QX_TEST_STATUS_ABORTED) {
    const struct {
        uint32_t status;
        bool thermal;
        uint32_t errorCode;
    } cases[] = {
        {QX_TEST_STATUS_INTERNAL_ERROR, false, QX_TEST_STATUS_INTERNAL_ERROR},
        {QX_TEST_STATUS_SUCCESS, true, thermalErrorCode},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        Bench t;
        answer(t, c.status, c.thermal);
        ASSERT_EQ(t.Drain(t.Start()), QXTL_STATUS_ERROR_QX_TEST);
        EXPECT_EQ(t.results_.area.error.errorCode, c.errorCode);
        EXPECT_EQ(t.results_.area.error.thermalFaultDetected, c.thermal ? 1 : 0);
        const std::vector<devstub::Call> concludes = Bench::Steps(QX_TEST_ID_CONCLUDE);
        ASSERT_EQ(concludes.size(), 1u);
        EXPECT_EQ(concludes[0].data.at(0), 1);
        t.ExpectLineAsFound();
    }
}

}  // namespace brixtest_tests

#endif  // BRIXTEST_TESTING_SELF_TEST_FIXTURE_H
