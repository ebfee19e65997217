// The stand-in's board, event queues, answers and control interface.
#include "sim.h"

#include "arno/arno_card.h"

#include "line_circuit.h"
#include "ringing.h"

#include "steps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>
#include <thread>

namespace devsim {

namespace {

// Set by Init. PassTime and TakeSignalAtPause test it directly, so that a pause before the first
// use of the device does not build a board.
bool g_started = false;

// The state itself, without the start that S() makes when needed. Init and BuildBoard work on it
// directly because they are part of that start.
Sim &Raw() {
    static Sim sim;
    return sim;
}

// The simulated clock counts microseconds; this is one millisecond of it.
constexpr uint64_t kMs = 1000;

// Time the device takes to answer, by request.
uint64_t LatencyUs(const Request &req) {
    // Answer asks for this time only when neither a scripted delay nor a modelled step duration is
    // given. A timer start is answered when the timer runs out: a duration of 250 gives 250000 us,
    // while a cancel is answered after 1 ms.
    switch (req.kind) {
        case Request::Timer:
            return req.code == QX_GEN_TIMER_START ? uint64_t(req.duration) * kMs : 1 * kMs;
        case Request::Test:
            return 20 * kMs;
        default:
            return 1 * kMs;
    }
}

// Low byte first, whatever the host's byte order: 0x12345678 becomes 78 56 34 12. Test answers
// carry their step code and status this way.
void PutLe32(std::vector<uint8_t> &b, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b.push_back(uint8_t(v >> (8 * i)));
    }
}

// High byte first, the order of register and mailbox answers: 0x1408 becomes 14 08.
void PutBe16(std::vector<uint8_t> &b, uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

// ---- the board's own answers ------------------------------------------------

// A test step's answer: the line model's in autonomous mode where the step
// is modelled, otherwise success with zero data.
std::vector<uint8_t> StepData(const Request &req, Line &line, uint32_t *status, uint64_t *us) {
    const StepModel *model = FindStepOn(line, req.code);
    // A step without an argument record is answered with no record given.
    static const uint8_t kNoArgs[1] = {0};
    // The request's own record comes first. The dummy record is used only for a step whose model
    // takes no bytes; a step that needs arguments and got none keeps a null pointer and so falls
    // through to the zero answer below.
    const uint8_t *args = req.args != nullptr             ? req.args
                          : model && model->argBytes == 0 ? kNoArgs
                                                          : nullptr;
    if (S().mode == devstub::Mode::Autonomous && model != nullptr && model->answer != nullptr &&
        args != nullptr) {
        StepAnswer a;
        if (OnArnoCard(line) && ArnoStepSeesThroughRelays(req.code)) {
            // The card's loop steps see the line through its relays.
            const ArnoView v = ArnoSeenThroughRelays(line);
            // Only model and settings come from the relay view. Memory and the keyed state are the
            // line's own, so what the step leaves there is still present for later steps.
            model->answer(StepCall{args, v.model, v.settings, line.memory, S().nowUs, &line.keyed,
                                   line.cfg.termType},
                          &a);
        } else {
            model->answer(
                StepCall{args, line.model, line.settings, line.memory, S().nowUs, &line.keyed,
                         line.cfg.termType}, &a);
        }
        *status = a.status;
        *us = a.durationUs;
        return a.data;
    }
    *status = QX_TEST_STATUS_SUCCESS;
    // The duration is left as the caller set it. Answer passes in 0, which makes it fall back to
    // LatencyUs.
    return std::vector<uint8_t>(16, 0);
}

// Effects of a completed test step on the device.
void ApplyStep(const Request &req, Line &line) {
    // Unlike StepData this does not look at the mode, so a successful step changes the settings on
    // a scripted board too. Answer calls it after the data is worked out, so the answer shows the
    // line as it was before the step.
    const StepModel *model = FindStepOn(line, req.code);
    if (model != nullptr && model->apply != nullptr) {
        model->apply(req.args, line.settings);
    }
}

// An option the line does not hold reads as four zero bytes. The two-byte time slot option is
// padded to four, while the eight-byte line state goes out as it is.
std::vector<uint8_t> OptionValue(const Line &line, uint32_t optionId) {
    auto it = line.settings.options.find(optionId);
    std::vector<uint8_t> v =
        it != line.settings.options.end() ? it->second : std::vector<uint8_t>(4, 0);
    if (v.size() < 4) {
        v.resize(4, 0);  // answers carry whole words
    }
    return v;
}

std::vector<uint16_t> LowLevelRead(Line &line, const Request &req) {
    // The answer has exactly the length the request asked for. Unknown registers or messages, and
    // words beyond the stored ones, read as zero.
    std::vector<uint16_t> out(req.readLength, 0);
    if (req.words.empty()) {
        return out;
    }
    const auto &s = line.settings;
    if (req.code == QX_LOWLEV_PAGE_RD) {
        // The register code is the high byte of the first word, in reads as in writes.
        uint8_t reg = uint8_t(req.words[0] >> 8);
        auto it = s.pages.find(reg);
        if (it != s.pages.end()) {
            for (size_t i = 0; i < out.size() && i < it->second.size(); ++i) {
                out[i] = it->second[i];
            }
        }
        return out;
    }
    // Mailbox read: the answer repeats the request's header words, then the
    // message's data.
    for (size_t i = 0; i < 3 && i < out.size() && i < req.words.size(); ++i) {
        out[i] = req.words[i];
    }
    if (req.words.size() >= 2) {
        // For a mailbox the message code is the high byte of the second word; a request with the
        // first word alone gets that word back and zeros.
        uint8_t msg = uint8_t(req.words[1] >> 8);
        auto it = s.mailboxes.find(msg);
        if (it != s.mailboxes.end()) {
            // Data starts at word 3, behind the header. A read of 7 words of message 0x29, which
            // holds 4 words, fills words 3 to 6.
            for (size_t i = 3; i < out.size() && i - 3 < it->second.size(); ++i) {
                out[i] = it->second[i - 3];
            }
        }
    }
    return out;
}

// Code of the AC parameter write. LowLevelWrite stores it under 0x2A | 1 = 0x2B, the entry that
// DefaultSettings fills.
constexpr uint8_t kAcParamsWrite = 0x2A;

// Message codes that are actions rather than stored settings.
bool IsActionMessage(uint8_t code) {
    return code == 0x30;  // dial a pulse digit
}

void LowLevelWrite(Line &line, const Request &req) {
    auto &s = line.settings;
    if (req.words.empty()) {
        return;
    }
    if (req.code == QX_LOWLEV_PAGE_WR) {
        uint8_t reg = uint8_t(req.words[0] >> 8);
        // The low seven bits of the header hold the word count less one, cut to the words really
        // sent. Header 0x2405 means register 0x24 and 6 words; with 4 data words behind it, n is
        // 4, and with none it is 0.
        size_t n = std::min<size_t>((req.words[0] & 0x7Fu) + 1u, req.words.size() - 1);
        auto &page = s.pages[reg];
        // A page grows but does not shrink: a write shorter than the page keeps the old words
        // behind it.
        if (page.size() < n) {
            page.resize(n, 0);
        }
        std::copy(req.words.begin() + 1, req.words.begin() + 1 + long(n), page.begin());
        return;
    }
    if (req.words.size() < 2) {
        return;
    }
    uint8_t msg = uint8_t(req.words[1] >> 8);
    // An action is carried out and not stored, so it must leave before the assignment at the end,
    // or it would show up as a changed mailbox in a comparison of settings.
    if (IsActionMessage(msg)) {
        PulseDigitDialled(line, req.words);
        return;
    }
    // A message written with code c is read back with code c | 1. The AC
    // parameter block's first word (0x1408 as the tests write it) stands
    // where a read's answer repeats the request's handle: the message keeps
    // the 39 words after it, so that a block read and written back leaves
    // the message as it was.
    const size_t first = msg == kAcParamsWrite ? 3 : 2;
    // At least the header words must be there, or the start iterator below would pass the end of
    // the request. A request of exactly that length stores an empty message.
    if (req.words.size() < first) {
        return;
    }
    // A message is replaced as a whole, unlike a page: a shorter write leaves a shorter message. A
    // write with code 0x28 lands in 0x29, where LowLevelRead looks for it.
    s.mailboxes[uint8_t(msg | 1u)].assign(req.words.begin() + long(first), req.words.end());
}

// The scripted answer for a request: the first queued answer that matches
// it, once its turn (nth) has come.
bool TakeScript(const Request &req, devstub::Reply *out) {
    // When nothing matches, the function returns false and leaves the reply untouched, so the
    // caller's default reply stays in force.
    auto &script = S().script;
    for (auto it = script.begin(); it != script.end(); ++it) {
        if (it->kind != req.kind) {
            continue;
        }
        // A negative code matches any request of its kind; loop condition and timer answers are
        // queued that way.
        if (it->code >= 0) {
            uint32_t key = req.code;
            if (req.kind == Request::LowLevel) {
                bool mailbox = req.code == QX_LOWLEV_MBOX_RD || req.code == QX_LOWLEV_MBOX_WR;
                size_t w = mailbox ? 1 : 0;
                // Low-level answers are matched by register or message code rather than by
                // command. If the word holding it is missing, the key is a value that no 8-bit
                // code can equal.
                key = req.words.size() > w ? uint32_t(req.words[w] >> 8) : 0xFFFFFFFFu;
            }
            if (uint32_t(it->code) != key) {
                continue;
            }
        }
        // With nth 3 the first two matching requests count it down to 1 and get the normal answer,
        // and the third takes the script. The search ends here, so a later entry for the same
        // request neither answers nor counts in the meantime.
        if (it->reply.nth > 1) {
            --it->reply.nth;
            return false;
        }
        *out = it->reply;
        // A scripted answer is used once; what stays in the list is what PendingAnswers counts.
        script.erase(it);
        return true;
    }
    return false;
}

}  // namespace

Sim &S() {
    // The first use of any function that goes through here starts the autonomous default board,
    // unless Init has run before.
    if (!g_started) {
        Init(devstub::Mode::Autonomous);
    }
    return Raw();
}

bool PassTime(uint64_t us) {
    if (!g_started) {
        // With no board started there is no clock to move and no hook to run, and the result is
        // true.
        return true;
    }
    Sim &s = Raw();
    s.nowUs += us;
    // A test's action for the pause (OnCall "usleep"): a signal, say.
    RunCallHooks("usleep");
    // Read after the hooks, so an action that switches real-time delivery already decides the
    // result of this pause.
    return s.realTimeDelivery;
}

void ReportCallsAtExit() {
    // A program's board only: a test reading a scenario in its own process
    // has the counts at hand.
    static bool registered = false;
    // The static flag keeps the handler from being registered twice. The call to S() also makes
    // sure that the state has been constructed before the registration.
    if (!registered && !S().forTests) {
        registered = true;
        // Exit handlers and static destructors run in reverse order. The state was constructed
        // before this registration, so it still exists when the handler reads the counts.
        std::atexit([] {
            std::string line = "devctl stand-in: calls:";
            for (const auto &kv : Raw().callCounts) {
                line += " " + kv.first + " " + std::to_string(kv.second);
            }
            std::fprintf(stderr, "%s\n", line.c_str());
        });
    }
}

void Violation(const char *what) {
    // Violations are kept only on a board started for tests; otherwise the report is dropped.
    if (S().forTests) {
        S().violations.push_back(what);
    }
}

void Init(devstub::Mode mode, bool forTests) {
    // Set before the rest, so that a call to S() made from further down finds the board started
    // and does not enter Init again.
    g_started = true;
    // Everything goes at once: clock, queues, scripts, recorded calls and hooks. Context handles
    // are not rewritten, but the fresh lines fail the opened check in LineIndexOf until they are
    // opened again.
    Raw() = Sim{};
    Sim &s = Raw();
    s.mode = mode;
    s.forTests = forTests;
    // Needs the mode set above, since BuildBoard fills in the modelled registers only in
    // autonomous mode. The scenario is loaded on top of this board.
    BuildBoard(DefaultBoard());
    if (mode == devstub::Mode::Autonomous) {
        if (const char *scenario = std::getenv("DEVCTL_SIM_SCENARIO")) {
            LoadScenario(scenario);
        }
        const char *state = std::getenv("DEVCTL_SIM_STATE");
        // With a refusal on record the state file is neither read nor remembered.
        if (state != nullptr && s.refusal.empty()) {
            s.stateFile = state;
            LoadState(state);
        }
    }
}

std::vector<devstub::LineConfig> DefaultBoard() {
    // Device 0, a Brix device: extensions 1 to 4. Device 1, an Arno-series
    // line device that neither test library takes: extensions 5 to 8.
    // Device 2, a Gant2 device of the kind the Arno library drives:
    // extensions 9 to 12.
    std::vector<devstub::LineConfig> b;
    const struct {
        uint32_t id;
        uint16_t type;
    } devices[] = {{0, QX_DEV_BRIX_SERIES}, {1, QX_DEV_ARNO_SERIES}, {2, QX_DEV_GANT2_SERIES}};
    // Extensions run on across the devices while channels start again at 0: channel 2 of device 1
    // has extension 7.
    uint16_t ext = 1;
    for (const auto &d : devices) {
        for (uint8_t ch = 0; ch < 4; ++ch) {
            b.push_back({ext++, QX_TERM_FXS_GENERIC, ch, d.id, d.type});
        }
    }
    return b;
}

namespace {

// Registers and mailbox messages the system reads, with their sizes in
// words; a fresh device holds each of them.
struct Block {
    uint8_t code;
    uint8_t words;
};
// DefaultSettings creates each entry with zeros of this length, then replaces the two ringing
// registers by their fresh values.
constexpr Block kPages[] = {
    {0xB2, 1},   // HBatAdj
    {0x22, 2},   // ringing frequency
    {0x24, 6},   // ringing configuration
    {0x5A, 1},   // drive state
    {0x3E, 6},   // integrated test
    {0x43, 1},   // integrated test bus select
    {0x36, 1},   // loop supervision
    {0x4A, 2},   // DC feed
    {0x4C, 1},   // channel mask
    {0x60, 32},  // calibration coefficients
};
// Keyed by the read code, the odd one of each pair, as LowLevelWrite stores them.
constexpr Block kMailboxes[] = {
    {0x29, 4},   // battery override
    {0x2D, 6},   // DC parameters
    {0x2B, 39},  // AC parameters (after the block's first word)
    {0x37, 10},  // metering parameters
};

// Rounds to the nearest integer and clamps, so out-of-range values do not wrap: -3 gives 0 and
// 70000 gives 65535.
uint16_t U16(double v) {
    double r = std::nearbyint(v);
    return uint16_t(r < 0 ? 0 : r > 65535 ? 65535 : r);
}

// The same for signed values, returned as their two's complement bits: -1 gives 0xFFFF, and 40000
// is held at 32767.
uint16_t I16(double v) {
    double r = std::nearbyint(v);
    return uint16_t(int16_t(r < -32768 ? -32768 : r > 32767 ? 32767 : r));
}

}  // namespace

devstub::LineSettings DefaultSettings(const devstub::LineConfig &cfg) {
    devstub::LineSettings s;
    // Transmit and receive share a slot number of twice the channel: channel 3 has 6 in both
    // bytes.
    s.options[QX_OPTION_ID_TIMESLOT] = {uint8_t(cfg.channelId * 2), uint8_t(cfg.channelId * 2)};
    s.options[QX_OPTION_ID_LINE_STATE] = {1, 0, 0, 0, QX_OPTION_BAT_AUTO, 0, 0, 0};
    // Two bytes for each event category, all clear, so IsMasked lets everything through.
    s.options[QX_OPTION_ID_EVENT_MASK] = std::vector<uint8_t>(16, 0);
    s.options[QX_OPTION_ID_PULSE_MODE] = {QX_OPTION_PULSE_DECODE_ON, 0, 0, 0};
    s.options[QX_OPTION_ID_DCFEED_SLOPE] = {0, 0, 0, 0};
    for (const Block &b : kPages) {
        s.pages[b.code].assign(b.words, 0);
    }
    // These two replace the zeros just assigned, so they must stay behind the loop.
    s.pages[0x22].assign(std::begin(kFreshRingingFrequency), std::end(kFreshRingingFrequency));
    s.pages[0x24].assign(std::begin(kFreshRingingConfig), std::end(kFreshRingingConfig));
    for (const Block &b : kMailboxes) {
        s.mailboxes[b.code].assign(b.words, 0);
    }
    // The AC parameters' filter coefficients (block bytes 36 to 49, message
    // words 17 to 23) at 4 in every 3-bit field, so that a test that lowers
    // them and fails to put them back is seen.
    std::fill(s.mailboxes[0x2B].begin() + 17, s.mailboxes[0x2B].begin() + 24, 0x4444);
    return s;
}

void ModelRegisters(Line &line) {
    // What the device's firmware reports of the board's feed: the battery
    // codes of the battery override message (codes of the battery sense
    // scale), the DC feed parameters (anti-saturation and overhead voltages
    // of a 150 V scale, feed resistance of a 3000 ohm scale, current limit
    // of a 0.07 A scale, each of 65536), no battery adjustment, and a 12 kHz
    // metering signal.
    const LineModel &m = line.model;
    auto &s = line.settings;
    Scales sc = ScalesOf(m);
    // The codes are signed fractions of the scale: a battery of minus half the scale gives -16384,
    // stored as 0xC000.
    s.mailboxes[0x29] = {0, I16(m.vBatHigh * 32768.0 / sc.vBat), I16(m.vBatLow * 32768.0 / sc.vBat),
                         I16(m.vBatPositive * 32768.0 / sc.vBat)};
    // Worked through: 10 V gives 4369, 5 V gives 2185, and a current limit of 0.025 A gives 23406.
    // The resistance counts feed and driver twice, so 100 ohms of both together is coded as 200
    // ohms, which is 4369.
    s.mailboxes[0x2D] = {U16(10.0 * 65536.0 / 150.0),
                         U16(5.0 * 65536.0 / 150.0),
                         0,
                         U16(2.0 * (m.rFeed + kDriverOhms) * 65536.0 / 3000.0),
                         0,
                         U16(m.currentLimit * 65536.0 / 0.07)};
    s.pages[0xB2] = {0};
    // The metering profile in force: 12 kHz (code 2, byte 21 of the
    // message's answer), its pulse word 20 and 5.12 V rms open circuit.
    s.mailboxes[0x37] = {0, 0, 0, 0, 0, 0, 0, 2, 0x0014, 0x0200};
    // The last four bytes repeat the pulse word 0x0014 and the level 0x0200 of the message above;
    // a change to one needs the same change in the other.
    s.meterProfile = {0x00, QX_LNFG_PROFILE_METER, 0x00, 0x06, 0x00, 0x02, 0x00, 0x14, 0x02, 0x00};
}

void BuildBoard(const std::vector<devstub::LineConfig> &cfg) {
    Sim &s = Raw();
    // Replaces lines and devices, and the event queues with them; clock, scripts and recorded
    // calls stay. Pointers to a line or device taken earlier are invalid afterwards.
    s.lines.clear();
    s.devices.clear();
    for (const auto &c : cfg) {
        // A device is created by the first line that names its id, and takes its type from that
        // line. Later lines with the same id join it.
        auto dev = std::find_if(s.devices.begin(), s.devices.end(),
                                [&](const Device &d) { return d.id == c.deviceId; });
        unsigned di;
        if (dev == s.devices.end()) {
            Device d;
            d.id = c.deviceId;
            d.type = c.deviceType;
            s.devices.push_back(d);
            // This is the position in the device list, not the device id; the rest of the code
            // finds a line's queue by it.
            di = unsigned(s.devices.size() - 1);
        } else {
            di = unsigned(dev - s.devices.begin());
        }
        Line l;
        l.cfg = c;
        l.device = di;
        // Must come before ModelRegisters, which works out the register contents from the model.
        if (OnArnoCard(l)) ArnoCardDefaults(l.model);
        l.settings = DefaultSettings(c);
        if (s.mode == devstub::Mode::Autonomous) {
            ModelRegisters(l);
            // The device starts with its timestamp rollover masked.
            l.settings.options[QX_OPTION_ID_EVENT_MASK][3] = QX_DEV_EVID_TS_ROLLOVER >> 8;
        }
        s.lines.push_back(l);
    }
}

size_t OptionSize(uint32_t optionId) {
    switch (optionId) {
        case QX_OPTION_ID_TIMESLOT:
            return 2;
        case QX_OPTION_ID_LINE_STATE:
            return sizeof(QxOptionLineStateType);
        case QX_OPTION_ID_EVENT_MASK:
            return sizeof(QxOptionEventMaskType);
        case QX_OPTION_ID_PULSE_MODE:
        case QX_OPTION_ID_DCFEED_SLOPE:
            return 4;
        // Zero stands for an option the board does not know.
        default:
            return 0;
    }
}

void ApplyHook(unsigned line) {
    Sim &s = S();
    Line &l = s.lines[line];
    // Brings the hook up to the present by working off all changes due by now. The loop may stop
    // at the first later one because ScheduleHook keeps the list in time order.
    while (!l.hookChanges.empty() && l.hookChanges.front().first <= s.nowUs) {
        const bool before = ExchangeLoopClosed(l);
        l.model.offHook = l.hookChanges.front().second;
        // The dial-tone side is told only when the change really opened or closed the exchange
        // loop. It gets the time the change was due, not the present time, which may be later.
        if (ExchangeLoopClosed(l) != before) {
            DialToneLoop(l, !before, l.hookChanges.front().first);
        }
        l.hookChanges.erase(l.hookChanges.begin());
    }
}

void ScheduleHook(unsigned line, uint64_t atUs, bool offHook) {
    Sim &s = S();
    Line &l = s.lines[line];
    // Inserts behind entries of the same time, so two changes for one moment take effect in the
    // order they were scheduled.
    auto pos = std::find_if(l.hookChanges.begin(), l.hookChanges.end(),
                            [&](const std::pair<uint64_t, bool> &h) { return h.first > atUs; });
    l.hookChanges.insert(pos, {atUs, offHook});
    // A stuck hook detector reports no change of the subscriber's hook.
    if (l.model.hookStuck != 0) {
        // The change stays in the list, so the loop itself still follows the subscriber; just the
        // event is left out.
        return;
    }
    // The guard keeps the unsigned subtraction from wrapping: a change for 5000 us scheduled at
    // 8000 us is reported with no delay.
    uint64_t delay = atUs > s.nowUs ? atUs - s.nowUs : 0;
    Post(line, QX_EVCAT_SIGNALING, offHook ? QX_LINE_EVID_HOOK_OFF : QX_LINE_EVID_HOOK_ON, 0, 0, {},
         delay);
}

int LineIndexOf(const QxLineContext *ctx) {
    if (ctx == nullptr) {
        return -1;
    }
    // The first reserved word has a mark in its top byte and the line's index in the lower 24
    // bits. A null context, a foreign mark, an index beyond the board and a line that is not open
    // all give -1.
    uint32_t w = ctx->reserved[0];
    if ((w & 0xFF000000u) != kLineMagic) {
        return -1;
    }
    unsigned i = w & 0x00FFFFFFu;
    Sim &s = S();
    if (i >= s.lines.size() || !s.lines[i].opened) {
        return -1;
    }
    return int(i);
}

Line *LineOf(const QxLineContext *ctx) {
    int i = LineIndexOf(ctx);
    return i < 0 ? nullptr : &S().lines[unsigned(i)];
}

Device *DeviceOf(const QxDeviceContext *ctx) {
    // A device context keeps its mark and its index in separate words. A context left from a
    // larger board gives null once its index is beyond the present list.
    if (ctx == nullptr || ctx->reserved[0] != kDevMagic) {
        return nullptr;
    }
    unsigned i = ctx->reserved[1];
    return i < S().devices.size() ? &S().devices[i] : nullptr;
}

int LineByExtension(uint16_t extension) {
    Sim &s = S();
    for (size_t i = 0; i < s.lines.size(); ++i) {
        if (s.lines[i].cfg.extension == extension) {
            return int(i);
        }
    }
    return -1;
}

// The one way into the event queues. The event is due delayUs after the present simulated time,
// and stays queued until NextEvent takes it or, for a running timer, Answer removes it.
void Post(unsigned line, uint32_t category, uint16_t eventId, uint16_t eventData, uint16_t handle,
          std::vector<uint8_t> results, uint64_t delayUs, bool timer) {
    Sim &s = S();
    Line &l = s.lines[line];
    Pending p;
    p.ev.status = 0;
    p.ev.channelId = l.cfg.channelId;
    p.ev.deviceId = uint16_t(l.cfg.deviceId);
    p.ev.eventCategory = category;
    p.ev.eventId = eventId;
    p.ev.parmHandle = handle;
    p.ev.eventData = eventData;
    p.ev.lineId = l.cfg.extension;
    p.results = std::move(results);
    p.ev.hasResults = p.results.empty() ? 0 : 1;
    p.dueUs = s.nowUs + delayUs;
    // Breaks ties between events due at the same time, in the order of posting, and serves as the
    // token that links a delivered event to its results.
    p.seq = ++s.seq;
    p.timer = timer;
    p.line = line;
    s.devices[l.device].queue.push_back(std::move(p));
}

void Answer(const Request &req) {
    Sim &s = S();
    Line &line = s.lines[req.line];
    devstub::Reply reply;
    // If nothing is scripted, reply keeps its defaults, which the code below reads as no override.
    TakeScript(req, &reply);
    // Done before anything is worked out, so that the answer sees the hook as it is now.
    ApplyHook(req.line);

    // Requests that change the device do so whether or not an answer comes.
    if (req.kind == Request::LowLevel &&
        (req.code == QX_LOWLEV_PAGE_WR || req.code == QX_LOWLEV_MBOX_WR)) {
        LowLevelWrite(line, req);
    }
    bool cancelled = false;
    if (req.kind == Request::Timer) {
        // One general timer per line: a start replaces a running one, a
        // cancel removes it; a cancel is answered also with no timer running.
        auto &q = s.devices[line.device].queue;
        // The running timer is the queued event of its own expiry. Removing that entry stops the
        // timer, since nothing else remembers it.
        auto running = std::find_if(
            q.begin(), q.end(), [&](const Pending &p) { return p.timer && p.line == req.line; });
        if (running != q.end()) {
            q.erase(running);
            cancelled = true;
        }
    }
    (void)cancelled;
    // By now a register write has been stored and a running timer removed; what is left out is the
    // event.
    if (reply.never) {
        return;
    }

    uint32_t category = QX_EVCAT_RESPONSE;
    uint64_t stepUs = 0;
    uint16_t eventId = 0;
    uint16_t eventData = 0;
    std::vector<uint8_t> results;
    switch (req.kind) {
        case Request::Test: {
            // A conclude ends the device's test mode and with it a detector
            // that listens.
            if (req.code == QX_TEST_ID_CONCLUDE) {
                StopDialToneStep(line);
            }
            // The detector runs by itself only when the script leaves its result, status, timing,
            // handle and sender alone. Otherwise the step is answered below with one event, like
            // other steps.
            if (s.mode == devstub::Mode::Autonomous && req.code == QX_TEST_ID_DIALTONE &&
                req.args != nullptr && !reply.data && reply.testStatus == QX_TEST_STATUS_SUCCESS &&
                !reply.delayMs && reply.faultBefore == 0 && !reply.handle &&
                reply.fromExtension == 0 && !reply.withoutResults) {
                // Nothing is posted here: NextEvent asks the detector for its events as they come
                // due.
                StartDialToneStep(line, req.args, req.handle);
                return;
            }
            category = QX_EVCAT_TEST;
            eventId = QX_LINE_EVID_TEST_CMP;
            uint32_t status = QX_TEST_STATUS_SUCCESS;
            // Runs even when scripted data replaces the result, so the modelled step still has its
            // effect on the line's memory and its own duration.
            std::vector<uint8_t> data = StepData(req, line, &status, &stepUs);
            if (reply.data) {
                data = *reply.data;
            }
            // Scripted data brings its status with it. Without data only a status other than
            // success counts, so a script that sets just a delay keeps the status of the model.
            if (reply.data || reply.testStatus != QX_TEST_STATUS_SUCCESS) {
                status = reply.testStatus;
            }
            // The samples a test gave the step for the test buffer.
            if (reply.samples) {
                // Comes after StepData, so these samples win over any the modelled step has
                // stored.
                line.memory.testBuffer = *reply.samples;
            }
            // Layout of a test result: step code in bytes 0 to 3, status in bytes 4 to 7, the
            // step's data from byte 8.
            PutLe32(results, req.code);
            PutLe32(results, status);
            results.insert(results.end(), data.begin(), data.end());
            // A conclude answered "aborted" has ended the test mode as well:
            // that is the device's normal answer to the conclude of an abort.
            if (status == QX_TEST_STATUS_SUCCESS ||
                (req.code == QX_TEST_ID_CONCLUDE && status == QX_TEST_STATUS_ABORTED)) {
                ApplyStep(req, line);
            }
            break;
        }
        case Request::Option:
            eventId = QX_LINE_EVID_RD_OPTION;
            // Tells the reader which option the result bytes belong to.
            eventData = uint16_t(req.code);
            results = reply.data ? *reply.data : OptionValue(line, req.code);
            break;
        case Request::LoopCond: {
            eventId = QX_LINE_EVID_RD_LOOP;
            if (reply.data) {
                results = *reply.data;
            } else {
                // Six words, 24 bytes, copied in the host's byte order, unlike the explicit orders
                // of the test and low-level answers.
                uint32_t w[6];
                if (OnArnoCard(line))
                    ArnoLoopCondWords(line, w);
                else
                    LoopCondWords(line, w);
                results.resize(sizeof w);
                std::memcpy(results.data(), w, sizeof w);
            }
            break;
        }
        case Request::LowLevel:
            if (req.code == QX_LOWLEV_PAGE_RD || req.code == QX_LOWLEV_MBOX_RD) {
                eventId = QX_LINE_EVID_LLCMD_RX_CMP;
                std::vector<uint16_t> words = reply.words ? *reply.words : LowLevelRead(line, req);
                for (uint16_t w : words) {
                    PutBe16(results, w);
                }
            } else {
                eventId = QX_LINE_EVID_LLCMD_TX_CMP;
            }
            break;
        case Request::Timer:
            category = QX_EVCAT_PROCESS;
            eventId = QX_LINE_EVID_GEN_TIMER;
            eventData = req.code == QX_GEN_TIMER_START ? uint16_t(QX_GEN_TIMER_STATUS_CMP)
                                                       : uint16_t(QX_GEN_TIMER_STATUS_CANCELED);
            break;
    }
    // Scripted event fields are applied after the defaults of the request kind, so they win for
    // each kind.
    if (reply.eventData) {
        eventData = *reply.eventData;
    }
    if (reply.withoutResults) {
        results.clear();
    }
    unsigned target = req.line;
    if (reply.fromExtension != 0) {
        // Lets a script answer in the name of another line; an extension the board does not have
        // leaves the asking line as sender.
        int other = LineByExtension(reply.fromExtension);
        if (other >= 0) {
            target = unsigned(other);
        }
    }
    // A scripted delay comes first, even one of 0, then the duration of the modelled step, then
    // the fixed latency.
    uint64_t delay = reply.delayMs ? uint64_t(*reply.delayMs) * kMs
                     : stepUs != 0 ? stepUs
                                   : LatencyUs(req);
    if (reply.faultBefore != 0) {
        // Due at the same time as the answer but posted earlier, so its lower sequence number has
        // it delivered first.
        Post(target, QX_EVCAT_FAULT, reply.faultBefore, reply.faultData, 0, {}, delay);
    }
    // Only a start is marked as a running timer. A cancel's answer is not, so a following start
    // does not remove it from the queue.
    bool timer = req.kind == Request::Timer && req.code == QX_GEN_TIMER_START;
    Post(target, category, eventId, eventData, reply.handle ? *reply.handle : req.handle,
         std::move(results), delay, timer);
}

namespace {

bool IsMasked(const Line &l, const QxEvent &ev) {
    // The mask has no word for such a category, so the event passes.
    if (ev.eventCategory >= QX_NUM_EVCAT) {
        return false;
    }
    auto it = l.settings.options.find(QX_OPTION_ID_EVENT_MASK);
    if (it == l.settings.options.end() || it->second.size() < 2 * QX_NUM_EVCAT) {
        return false;
    }
    // One 16-bit word per category in host order: category 1 has bytes 2 and 3. The copy avoids a
    // misaligned read.
    const uint8_t *m = it->second.data() + 2 * ev.eventCategory;
    uint16_t word;
    std::memcpy(&word, m, sizeof word);
    // Event ids are bits within their category, so one shared bit is enough to mask the event.
    return (word & ev.eventId) != 0;
}

}  // namespace

bool NextEvent(const std::vector<unsigned> &devices, uint32_t timeoutUs, QxEvent *out) {
    Sim &s = S();
    for (;;) {
        // Repeated in each pass, because a rollover taken and masked below may call for the next
        // one.
        for (Line &l : s.lines) {
            if (std::find(devices.begin(), devices.end(), l.device) != devices.end()) {
                QueueRollover(l);
            }
        }
        Device *best = nullptr;
        size_t bestIdx = 0;
        // Looks for the earliest event of the given devices, the lower sequence number winning a
        // tie. Events of other devices stay queued.
        for (unsigned di : devices) {
            Device &d = s.devices[di];
            for (size_t i = 0; i < d.queue.size(); ++i) {
                const Pending &p = d.queue[i];
                if (best == nullptr || p.dueUs < best->queue[bestIdx].dueUs ||
                    (p.dueUs == best->queue[bestIdx].dueUs && p.seq < best->queue[bestIdx].seq)) {
                    best = &d;
                    bestIdx = i;
                }
            }
        }
        uint64_t deadline = s.nowUs + timeoutUs;
        // The dial-tone detector's next event, worked out as it comes due.
        Line *detecting = nullptr;
        uint64_t detectorAt = 0;
        for (Line &l : s.lines) {
            uint64_t at;
            if (std::find(devices.begin(), devices.end(), l.device) == devices.end() ||
                !NextDialToneEventUs(l, &at)) {
                continue;
            }
            if (detecting == nullptr || at < detectorAt) {
                detecting = &l;
                detectorAt = at;
            }
        }
        // The comparison is strict, so a queued event due at the same moment goes ahead of the
        // detector's. A time-out of 0 means no limit.
        if (detecting != nullptr && (timeoutUs == 0 || detectorAt <= deadline) &&
            (best == nullptr || detectorAt < best->queue[bestIdx].dueUs)) {
            if (s.realTimeDelivery && detectorAt > s.nowUs) {
                std::this_thread::sleep_for(std::chrono::microseconds(detectorAt - s.nowUs));
            }
            // The clock does not run backwards: an event already overdue is delivered at the
            // present time.
            s.nowUs = std::max(s.nowUs, detectorAt);
            QxEvent ev{};
            ev.channelId = detecting->cfg.channelId;
            ev.deviceId = uint16_t(detecting->cfg.deviceId);
            ev.lineId = detecting->cfg.extension;
            std::vector<uint8_t> results;
            TakeDialToneEvent(*detecting, &ev, &results);
            ev.hasResults = results.empty() ? 0 : 1;
            // The detector has already given up this event, so a masked one is counted and gone,
            // and the search starts again.
            if (IsMasked(*detecting, ev)) {
                ++s.masked;
                continue;
            }
            ev.reserved3 = uint32_t(++s.seq);
            *out = ev;
            ++s.delivered;
            // The results stay with the device under the event's token. The next event with
            // results replaces them.
            if (!results.empty()) {
                Device &d = s.devices[detecting->device];
                d.resultsPending = true;
                d.lastToken = ev.reserved3;
                d.lastResults = std::move(results);
            }
            return true;
        }
        // Counts delivered events only: with delayedNth 3 it acts once 2 are out and the next one
        // is not masked. The search then starts afresh, so another event may overtake the late one
        // or the wait may time out.
        if (best != nullptr && s.delayedNth != 0 && s.delivered + 1 == s.delayedNth &&
            !IsMasked(s.lines[best->queue[bestIdx].line], best->queue[bestIdx].ev)) {
            // The scenario's late event: due later, by its delay, once.
            best->queue[bestIdx].dueUs += s.delayUs;
            s.delayedNth = 0;
            continue;
        }
        if (best == nullptr || (timeoutUs != 0 && best->queue[bestIdx].dueUs > deadline)) {
            // With nothing queued and no limit the clock stands still and the wait is recorded as
            // a violation. With a limit the clock moves to the deadline, as if the time had been
            // waited out.
            if (timeoutUs == 0) {
                Violation("waited without a time-out for an event that never comes");
            } else {
                s.nowUs = deadline;
            }
            return false;
        }
        Pending p = std::move(best->queue[bestIdx]);
        best->queue.erase(best->queue.begin() + long(bestIdx));
        if (s.realTimeDelivery && p.dueUs > s.nowUs) {
            std::this_thread::sleep_for(std::chrono::microseconds(p.dueUs - s.nowUs));
        }
        s.nowUs = std::max(s.nowUs, p.dueUs);
        // The due time tells the line's own rollover from one a test has queued. This stands
        // before the mask check, so that a masked rollover is reported to the line too.
        if (p.ev.eventCategory == QX_EVCAT_SIGNALING && p.ev.eventId == QX_DEV_EVID_TS_ROLLOVER &&
            p.dueUs == s.lines[p.line].rolloverDueUs) {
            RolloverDelivered(s.lines[p.line]);
        }
        // A masked event is dropped, but the clock has already moved to its due time.
        if (IsMasked(s.lines[p.line], p.ev)) {
            ++s.masked;
            continue;
        }
        p.ev.reserved3 = uint32_t(p.seq);
        *out = p.ev;
        ++s.delivered;
        if (!p.results.empty()) {
            best->resultsPending = true;
            best->lastToken = uint32_t(p.seq);
            best->lastResults = std::move(p.results);
        }
        return true;
    }
}

int TakeSignalBeforeNextEvent() {
    Sim &s = S();
    // With signalBeforeNth 1 the signal comes before the first delivered event. It is cleared when
    // taken, so it is raised once; 0 means no signal.
    if (s.signalBeforeNth == 0 || s.delivered + 1 != s.signalBeforeNth) {
        return 0;
    }
    s.signalBeforeNth = 0;
    return s.signalToRaise;
}

int TakeSignalAtPause() {
    if (!g_started) {
        return 0;
    }
    Sim &s = Raw();
    // Counts pauses from the start of the board, whether or not a signal is planned, so that the
    // planned number refers to all of them.
    ++s.pauses;
    if (s.signalAtPauseNth == 0 || s.pauses != s.signalAtPauseNth) {
        return 0;
    }
    s.signalAtPauseNth = 0;
    return s.signalToRaise;
}

void RunCallHooks(const std::string &fn) {
    // Out of the list first: an action may call the device API.
    std::vector<std::function<void()>> due;
    auto &hooks = S().callHooks;
    for (auto it = hooks.begin(); it != hooks.end();) {
        // The count goes down only when the name matches, because the second test is not reached
        // otherwise. A hook with remaining 3 runs on the third call.
        if (it->fn == fn && --it->remaining == 0) {
            due.push_back(std::move(it->action));
            it = hooks.erase(it);
        } else {
            ++it;
        }
    }
    // Runs after the scan, when no iterator is in use. A hook added by an action goes into the
    // list and waits for a later call.
    for (auto &action : due) {
        action();
    }
}

}  // namespace devsim

// ---- control interface ------------------------------------------------------

namespace devstub {

using devsim::S;

bool LineSettings::operator==(const LineSettings &o) const {
    // Describe must cover the same fields, or two settings could differ without a line that says
    // where.
    return lineState == o.lineState && relayState == o.relayState && batteryMode == o.batteryMode &&
           batteries == o.batteries && toneProfile == o.toneProfile &&
           cadenceProfile == o.cadenceProfile && acProfile == o.acProfile &&
           dcProfile == o.dcProfile && ringProfile == o.ringProfile &&
           meterProfile == o.meterProfile && options == o.options && pages == o.pages &&
           mailboxes == o.mailboxes && calFlag == o.calFlag && testPrepared == o.testPrepared &&
           senseGain == o.senseGain;
}

namespace {

template <typename T>
std::string Hex(const std::vector<T> &v) {
    std::ostringstream o;
    o << std::hex;
    for (size_t i = 0; i < v.size(); ++i) {
        // The cast makes bytes print as numbers and not as characters. There are no leading zeros:
        // 0x14 and 0x08 give "14 8".
        o << (i ? " " : "") << unsigned(v[i]);
    }
    return o.str();
}

// Entries that differ between two maps of byte or word vectors.
template <typename K, typename T>
void DiffMaps(std::ostringstream &o, const char *what, const std::map<K, std::vector<T>> &x,
              const std::map<K, std::vector<T>> &y) {
    // Collects the keys of both maps, in order and once each, so that entries present on one side
    // only are shown too.
    std::map<K, int> keys;
    for (const auto &kv : x) {
        keys[kv.first] = 1;
    }
    for (const auto &kv : y) {
        keys[kv.first] = 1;
    }
    for (const auto &k : keys) {
        auto ix = x.find(k.first);
        auto iy = y.find(k.first);
        // A missing entry is treated as an empty one: a register held only by the second map with
        // the value 5 prints as "[] -> [5]".
        std::vector<T> vx = ix != x.end() ? ix->second : std::vector<T>{};
        std::vector<T> vy = iy != y.end() ? iy->second : std::vector<T>{};
        if (vx != vy) {
            o << what << " 0x" << std::hex << unsigned(k.first) << std::dec << ": [" << Hex(vx)
              << "] -> [" << Hex(vy) << "]\n";
        }
    }
}

}  // namespace

std::string Describe(const LineSettings &a, const LineSettings &b) {
    // Gives one line for each difference, first value to second, and an empty string when none is
    // found.
    std::ostringstream o;
    auto num = [&](const char *what, uint32_t x, uint32_t y) {
        if (x != y) {
            o << what << ": " << x << " -> " << y << "\n";
        }
    };
    auto bytes = [&](const char *what, const std::vector<uint8_t> &x,
                     const std::vector<uint8_t> &y) {
        if (x != y) {
            o << what << ": [" << Hex(x) << "] -> [" << Hex(y) << "]\n";
        }
    };
    num("line state", a.lineState, b.lineState);
    num("relay state", a.relayState, b.relayState);
    num("battery mode", a.batteryMode, b.batteryMode);
    bytes("batteries", a.batteries, b.batteries);
    bytes("tone", a.toneProfile, b.toneProfile);
    bytes("cadence", a.cadenceProfile, b.cadenceProfile);
    bytes("AC profile", a.acProfile, b.acProfile);
    bytes("DC profile", a.dcProfile, b.dcProfile);
    bytes("ring profile", a.ringProfile, b.ringProfile);
    bytes("meter profile", a.meterProfile, b.meterProfile);
    num("calibration flag", a.calFlag, b.calFlag);
    num("test prepared", a.testPrepared, b.testPrepared);
    num("sense gain", a.senseGain, b.senseGain);
    DiffMaps(o, "option", a.options, b.options);
    DiffMaps(o, "register", a.pages, b.pages);
    DiffMaps(o, "mailbox", a.mailboxes, b.mailboxes);
    return o.str();
}

// Starts the board afresh and marks it as a test's, which turns on the recording of violations.
void Reset(Mode mode) { devsim::Init(mode, true); }

Mode CurrentMode() { return S().mode; }

void SetBoard(const std::vector<LineConfig> &lines) {
    // Starts the board first if needed. Otherwise the next use of S() would run Init and put the
    // default board in place of this one.
    S();
    devsim::BuildBoard(lines);
}

const std::vector<LineConfig> &Board() {
    // Rebuilt by each call, so a reference from an earlier call shows the new contents; copy it to
    // keep a board for comparison.
    static std::vector<LineConfig> b;
    b.clear();
    for (const auto &l : S().lines) {
        b.push_back(l.cfg);
    }
    return b;
}

bool Open(uint16_t extension, OpenedLine &out) {
    KWrapLineIdInfo info{};
    if (KWrapGetLineIdInfo(extension, &info) != 0) {
        return false;
    }
    if (KWrapOpenDevice(info.deviceId, info.deviceType, 10240, 0, &out.dev, &out.devObj) != 0) {
        return false;
    }
    // Points into the same structure, so an OpenedLine that is copied or moved afterwards still
    // refers to the device of the old one.
    out.devs[0] = &out.dev;
    return KWrapOpenLine(info.termType, info.channelId, extension, &out.line, &out.lineObj,
                         &out.dev) == 0;
}

LineSettings Settings(uint16_t extension) {
    int i = devsim::LineByExtension(extension);
    // Returns a copy, which can be kept and compared later; a change to it reaches the line only
    // through SetSettings. An unknown extension gives empty settings.
    return i < 0 ? LineSettings{} : S().lines[unsigned(i)].settings;
}

void SetSettings(uint16_t extension, const LineSettings &settings) {
    int i = devsim::LineByExtension(extension);
    // An unknown extension is ignored without a report, unlike in QueueEvent.
    if (i >= 0) {
        S().lines[unsigned(i)].settings = settings;
    }
}

void SetTestBuffer(uint16_t extension, const std::vector<int16_t> &samples) {
    int i = devsim::LineByExtension(extension);
    if (i >= 0) {
        S().lines[unsigned(i)].memory.testBuffer = samples;
    }
}

// This is the live list, which grows with further calls and is emptied by ClearCalls; CallsOf
// returns copies instead.
const std::vector<Call> &Calls() { return S().calls; }

std::vector<Call> CallsOf(const std::string &fn) {
    std::vector<Call> out;
    for (const auto &c : S().calls) {
        if (c.fn == fn) {
            out.push_back(c);
        }
    }
    return out;
}

void ClearCalls() { S().calls.clear(); }

void QueueTestAnswer(uint32_t step, const Reply &reply) {
    // Answers wait in the order queued, and TakeScript uses the first that fits, so two for the
    // same step are given one after the other.
    S().script.push_back({devsim::Request::Test, step, reply});
}

void QueueOptionAnswer(uint32_t optionId, const Reply &reply) {
    S().script.push_back({devsim::Request::Option, optionId, reply});
}

void QueueLoopCondAnswer(const Reply &reply) {
    S().script.push_back({devsim::Request::LoopCond, -1, reply});
}

void QueueLowLevelAnswer(uint8_t code, const Reply &reply) {
    // The code is compared with the one in the request as sent: a mailbox write is matched by its
    // own code, not by the odd code it is stored under.
    S().script.push_back({devsim::Request::LowLevel, code, reply});
}

void QueueTimerAnswer(const Reply &reply) {
    // The -1 matches starts and cancels alike.
    S().script.push_back({devsim::Request::Timer, -1, reply});
}

unsigned PendingAnswers() { return unsigned(S().script.size()); }

void QueueEvent(uint16_t extension, uint32_t category, uint16_t eventId, uint16_t eventData,
                const std::vector<uint8_t> &results, uint32_t delayMs) {
    int i = devsim::LineByExtension(extension);
    if (i < 0) {
        devsim::Violation("QueueEvent for an extension the board does not have");
        return;
    }
    // Handle 0, as the event answers no request. The delay is widened before the multiplication,
    // so long delays do not overflow 32 bits.
    devsim::Post(unsigned(i), category, eventId, eventData, 0, results, uint64_t(delayMs) * 1000);
}

void FailCall(const std::string &fn, QxStatusType status, unsigned nth) {
    // An nth of 0 is taken as 1, the next matching call.
    S().failRules.push_back({fn, nth == 0 ? 1 : nth, status});
}

void OnCall(const std::string &fn, std::function<void()> action, unsigned nth) {
    // Without this a count of 0 would wrap on the first decrement in RunCallHooks, and the action
    // would not run.
    S().callHooks.push_back({fn, nth == 0 ? 1 : nth, std::move(action)});
}

const std::vector<std::string> &Violations() { return S().violations; }

unsigned MaskedEvents() { return S().masked; }

unsigned QueuedEvents() {
    // Includes running timers, which wait as queued events, but not what the dial-tone detector
    // has still to report.
    unsigned n = 0;
    for (const auto &d : S().devices) {
        n += unsigned(d.queue.size());
    }
    return n;
}

uint64_t NowUs() { return S().nowUs; }

// Moves the clock alone: unlike PassTime it runs no hooks. Events that become overdue are
// delivered by the next wait, at the new time.
void AdvanceUs(uint64_t us) { S().nowUs += us; }

void SetRealTimeDelivery(bool on) { S().realTimeDelivery = on; }

}  // namespace devstub
