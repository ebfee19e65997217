// Autonomous mode: the scenario that sets up the board. A scenario is taken
// whole or not at all: any line that is wrong refuses it, and a refused
// scenario file leaves a board whose driver cannot be reached.
#include "sim.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

namespace devsim {

namespace {

// Printable ASCII passes through; other bytes, and the backslash itself, become \xHH, so a tab
// gives \x09 and a backslash \x5c. Escaping the backslash keeps a literal "\x09" in the input
// distinct from a real tab.
std::string Escape(const std::string &text) {
    std::string out;
    // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and
    // print as more than two hex digits.
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += char(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

// A number: decimal (with fraction and exponent) or 0x hexadecimal, finite.
bool Num(const std::string &tok, double *out) {
    char *end = nullptr;
    const char *c = tok.c_str();
    // The sign is taken off by hand because the hexadecimal branch starts parsing after the prefix
    // and puts the sign back on the result: "-0x10" gives -16.
    const bool neg = !tok.empty() && tok[0] == '-';
    const size_t at = neg ? 1 : 0;
    // At least one character must follow the prefix. A bare "0x" falls through to strtod, which
    // stops at the x, and is refused there.
    if (tok.size() > at + 2 && tok[at] == '0' && (tok[at + 1] == 'x' || tok[at + 1] == 'X')) {
        // strtoull reports overflow only through errno and does not clear it on success, so a
        // stale value would refuse a good number.
        errno = 0;
        const unsigned long long v = std::strtoull(c + at + 2, &end, 16);
        if (end == c + at + 2 || *end != '\0' || errno != 0) {
            return false;
        }
        *out = neg ? -double(v) : double(v);
        return true;
    }
    *out = std::strtod(c, &end);
    // Refuses an empty token (nothing consumed), trailing characters such as "12ms", and the forms
    // strtod accepts or produces that are not finite: "inf", "nan", or an overflow such as 1e999.
    // *out may have been written even when the result is false.
    return end != c && *end == '\0' && std::isfinite(*out);
}

// Whole numbers from 0 to max in whatever notation Num takes, so 0x10 and 1e3 pass while 1.5 and
// -1 do not. *out is written only on success.
bool UNum(const std::string &tok, uint32_t *out, uint32_t max = 0xFFFFFFFFu) {
    double d;
    // The range is checked before the cast below, since converting an out-of-range double to
    // uint32_t is undefined. A double holds every 32-bit integer exactly, so nothing is rounded on
    // the way.
    if (!Num(tok, &d) || d < 0 || d > double(max) || d != std::floor(d)) {
        return false;
    }
    *out = uint32_t(d);
    return true;
}

// One scenario line split at white space, with its number counted from 1 for messages. Run drops
// lines without words, so tok[0], the keyword, can be read without a check.
struct Directive {
    int lineNo;
    std::vector<std::string> tok;
};

// The words `never` takes as its KIND. Its usage text in Other lists the same words and has to be
// kept in step with this table.
const std::map<std::string, Request::Kind> kKinds = {
    {"test", Request::Test},         {"option", Request::Option}, {"loopcond", Request::LoopCond},
    {"lowlevel", Request::LowLevel}, {"timer", Request::Timer},
};

// Writes straight into S() as it goes and undoes nothing when a line fails; ApplyScenarioText,
// which runs it, puts the earlier state back.
class Parser {
  public:
    explicit Parser(std::string *error) : error_(error) {}

    // Sorts the lines into three groups by keyword, then applies the groups in turn, stopping at
    // the first failure. A `line` row at the bottom of the text therefore still takes effect
    // before a `hook` at the top.
    bool Run(const std::string &text) {
        std::vector<Directive> board, model, rest;
        std::istringstream in(text);
        std::string line;
        int n = 0;
        while (std::getline(in, line)) {
            // Counted before blank and comment lines are dropped, so the numbers in messages match
            // the text.
            ++n;
            const size_t hash = line.find('#');
            if (hash != std::string::npos) {
                // Only the tail is cut, so a comment may follow a directive; a line that was all
                // comment is left with no words and is skipped below.
                line.erase(hash);
            }
            Directive d{n, {}};
            std::istringstream words(line);
            for (std::string w; words >> w;) {
                d.tok.push_back(w);
            }
            if (d.tok.empty()) {
                continue;
            }
            (d.tok[0] == "line" ? board : d.tok[0] == "model" ? model : rest).push_back(d);
        }
        // The board first, then the line models (which the device's feed
        // registers report), then settings and faults in their order.
        if (!board.empty() && !Board(board)) {
            return false;
        }
        for (const auto &d : model) {
            if (!Model(d)) {
                return false;
            }
        }
        // Runs once after the last `model` line, so the registers come from the finished models,
        // and before the remaining directives, so a `page` line can still replace a register's
        // words. Lines the scenario neither built nor modelled are not in touched_ and are left
        // alone.
        if (S().mode == devstub::Mode::Autonomous) {
            for (unsigned i : touched_) {
                ModelRegisters(S().lines[i]);
            }
        }
        for (const auto &d : rest) {
            if (!Other(d)) {
                return false;
            }
        }
        return true;
    }

  private:
    // The result is false in all cases, which lets callers report and refuse in one return
    // statement.
    bool Fail(const Directive &d, const std::string &what) {
        if (error_ != nullptr) {
            *error_ = "line " + std::to_string(d.lineNo) + ": " + what;
        }
        return false;
    }

    // The `line` rows together describe one board, so they are checked as a set and built in a
    // single call.
    bool Board(const std::vector<Directive> &rows) {
        std::vector<devstub::LineConfig> cfg;
        std::map<uint32_t, uint32_t> deviceTypes;
        std::set<uint32_t> extensions;
        for (const auto &d : rows) {
            // In order: extension, terminal type, channel, device id, device type. The limits
            // given to UNum make the narrowing casts further down lossless.
            uint32_t v[5];
            if (d.tok.size() != 6 || !UNum(d.tok[1], &v[0], 0xFFFF) || !UNum(d.tok[2], &v[1]) ||
                !UNum(d.tok[3], &v[2], 0xFF) || !UNum(d.tok[4], &v[3]) ||
                !UNum(d.tok[5], &v[4], 0xFFFF)) {
                return Fail(d, "expected: line EXT TERMTYPE CHANNEL DEVICEID DEVICETYPE");
            }
            // insert reports false in `second` when the extension was already there.
            if (!extensions.insert(v[0]).second) {
                return Fail(d, "extension " + std::to_string(v[0]) + " is on the board twice");
            }
            // emplace keeps the first type seen for a device. If device 3 comes with type 10 and
            // later with 12, the map still holds 10 and the comparison fails; repeating type 10
            // passes.
            auto type = deviceTypes.emplace(v[3], v[4]);
            if (type.first->second != v[4]) {
                return Fail(d, "device " + std::to_string(v[3]) + " is given two device types");
            }
            cfg.push_back({uint16_t(v[0]), v[1], uint8_t(v[2]), v[3], uint16_t(v[4])});
        }
        // Reached only when the whole set of rows has passed. It has to precede the other
        // directives, because LineArg looks extensions up on the built board.
        BuildBoard(cfg);
        // A new board's lines need their registers filled from their models even when no `model`
        // line names them.
        for (unsigned i = 0; i < S().lines.size(); ++i) {
            touched_.insert(i);
        }
        return true;
    }

    // The line of the extension in word i; null with the message set.
    Line *LineArg(const Directive &d, size_t i, std::string *why, unsigned *index = nullptr) {
        uint32_t ext;
        if (d.tok.size() <= i || !UNum(d.tok[i], &ext, 0xFFFF)) {
            *why = "an extension number";
            return nullptr;
        }
        // The limit of 0xFFFF above makes this cast lossless; without it 65537 would quietly name
        // extension 1.
        const int li = LineByExtension(uint16_t(ext));
        if (li < 0) {
            *why = "no line of the board has extension " + std::to_string(ext);
            return nullptr;
        }
        if (index != nullptr) {
            *index = unsigned(li);
        }
        // A pointer into S() itself, so what callers write through it changes the board at once.
        return &S().lines[unsigned(li)];
    }

    // Fields are set pair by pair, so a bad third pair leaves the first two applied until
    // ApplyScenarioText restores the state.
    bool Model(const Directive &d) {
        const char *usage = "expected: model EXT NAME VALUE [NAME VALUE]...";
        unsigned li;
        std::string why;
        Line *l = LineArg(d, 1, &why, &li);
        if (l == nullptr) {
            // With no extension given at all the usage line says more than LineArg's message, so
            // it is used instead.
            return Fail(d, d.tok.size() < 2 ? usage : why);
        }
        // The keyword, the extension and whole pairs make an even count: `model 12 A 1 B 2` is six
        // words, and five words mean a name without its value.
        if (d.tok.size() < 4 || d.tok.size() % 2 != 0) {
            return Fail(d, usage);
        }
        for (size_t i = 2; i + 1 < d.tok.size(); i += 2) {
            const std::string &name = d.tok[i], &value = d.tok[i + 1];
            double v;
            if (!Num(value, &v)) {
                return Fail(d, "the value of " + Quote(name) + ", " + Quote(value) +
                                   ", is not a finite number");
            }
            const std::string error = SetModelField(l->model, name, v);
            // SetModelField returns an empty string on success and a message otherwise. This one
            // message is recognised by its exact text so that the name can be quoted instead of
            // the value; changing the text in one place only would lose that.
            if (error == "unknown model field") {
                return Fail(d, "unknown model field " + Quote(name));
            }
            if (!error.empty()) {
                return Fail(d, error + " (not " + Escape(value) + ")");
            }
        }
        touched_.insert(li);
        return true;
    }

    // Reads the words from `from` to the end of the line. No words at all gives an empty list and
    // true, so callers that need a certain count check it themselves. max must fit T, since the
    // cast does not check.
    template <typename T>
    bool Values(const Directive &d, size_t from, uint32_t max, std::vector<T> *out) {
        out->clear();
        for (size_t i = from; i < d.tok.size(); ++i) {
            uint32_t v;
            if (!UNum(d.tok[i], &v, max)) {
                return false;
            }
            out->push_back(T(v));
        }
        return true;
    }

    // The optional NTH word at i: 1 when absent.
    bool Nth(const Directive &d, size_t i, unsigned *nth) {
        // An absent word keeps the 1. An explicit 0 is refused because occurrences are counted
        // from 1.
        uint32_t v = 1;
        if (d.tok.size() > i && (!UNum(d.tok[i], &v) || v == 0)) {
            return false;
        }
        *nth = v;
        return true;
    }

    // Handles one directive that is neither `line` nor `model`. Every keyword's branch returns on
    // its own, so reaching the end means the keyword is unknown.
    bool Other(const Directive &d) {
        const std::string &k = d.tok[0];
        const size_t n = d.tok.size();
        std::string why;
        unsigned li = 0;
        if (k == "linestate" || k == "relay" || k == "calflag") {
            const std::string usage = "expected: " + k + " EXT VALUE";
            Line *l = LineArg(d, 1, &why);
            uint32_t v;
            // The word count is reported ahead of LineArg's message, so a bare `relay` gets the
            // usage line.
            if (n != 3) {
                return Fail(d, usage);
            }
            if (l == nullptr) {
                return Fail(d, why);
            }
            if (!UNum(d.tok[2], &v)) {
                return Fail(d, usage);
            }
            if (k == "linestate") {
                if (!ValidLineState(v)) {
                    return Fail(d, "line state " + std::to_string(v) + " is none the device has");
                }
                l->settings.lineState = v;
            } else if (k == "relay") {
                // QX_RELAY_IDLE is the highest state accepted, so this single comparison covers
                // the whole range.
                if (v > QX_RELAY_IDLE) {
                    return Fail(d, "relay state " + std::to_string(v) + " is none the device has");
                }
                l->settings.relayState = v;
            } else {
                if (v > 1) {
                    return Fail(d, "expected: calflag EXT 0|1");
                }
                l->settings.calFlag = v != 0;
            }
            return true;
        }
        if (k == "option" || k == "page" || k == "mailbox" || k == "mask") {
            Line *l = LineArg(d, 1, &why);
            if (n < 3) {
                return Fail(
                    d, "expected: " + k + (k == "mask" ? " EXT W0 ... W6" : " EXT CODE VALUE..."));
            }
            if (l == nullptr) {
                return Fail(d, why);
            }
            if (k == "mask") {
                std::vector<uint16_t> w;
                if (!Values(d, 2, 0xFFFF, &w) || w.size() != QX_NUM_EVCAT) {
                    return Fail(d, "expected: mask EXT and seven 16-bit mask words");
                }
                // The mask is kept among the options as raw bytes, under its option id, just as an
                // `option` line would store it.
                auto &m = l->settings.options[QX_OPTION_ID_EVENT_MASK];
                // Sized to the whole structure and zeroed first, then filled low byte first
                // whatever the host's byte order: the word 0x1234 is stored as 0x34, 0x12.
                m.assign(sizeof(QxOptionEventMaskType), 0);
                for (size_t i = 0; i < w.size(); ++i) {
                    m[2 * i] = uint8_t(w[i]);
                    m[2 * i + 1] = uint8_t(w[i] >> 8);
                }
                return true;
            }
            uint32_t code = 0;
            // Option ids use all 32 bits, while page and mailbox codes are limited to one byte,
            // the width of their map keys.
            if (!UNum(d.tok[2], &code, k == "option" ? 0xFFFFFFFFu : 0xFFu)) {
                return Fail(d, "expected: " + k + " EXT CODE VALUE...");
            }
            if (k == "option") {
                // A size of 0 marks an option that is not kept. Testing it before the values gives
                // an unknown id its own message rather than one about byte counts.
                const size_t size = OptionSize(code);
                std::vector<uint8_t> b;
                if (size == 0) {
                    return Fail(d, "option " + std::to_string(code) + " is none the device keeps");
                }
                if (!Values(d, 3, 0xFF, &b) || b.size() != size) {
                    return Fail(d, "option " + std::to_string(code) + " takes " +
                                       std::to_string(size) + " byte values");
                }
                l->settings.options[code] = b;
                return true;
            }
            std::vector<uint16_t> w;
            // The count is tested here because Values accepts an empty list. The words given
            // replace the whole entry for that code; they are not merged with earlier ones.
            if (n < 4 || !Values(d, 3, 0xFFFF, &w)) {
                return Fail(d, "expected: " + k + " EXT CODE and 16-bit words");
            }
            (k == "page" ? l->settings.pages : l->settings.mailboxes)[uint8_t(code)] = w;
            return true;
        }
        if (k == "fail") {
            uint32_t st;
            unsigned nth;
            if (n < 3 || n > 4 || !UNum(d.tok[2], &st) || !Nth(d, 3, &nth)) {
                return Fail(d, "expected: fail FUNCTION STATUS [NTH]");
            }
            // Checked now because a misspelt name would otherwise be stored as a rule that matches
            // no call.
            if (!IsApiFunction(d.tok[1])) {
                return Fail(d, "no device API function is called " + Quote(d.tok[1]));
            }
            // The rule holds the occurrence before the status, the reverse of the directive:
            // STATUS 5 with NTH 2 is stored as 2, 5.
            S().failRules.push_back({d.tok[1], nth, st});
            return true;
        }
        if (k == "step" || k == "fault" || k == "never") {
            // step STEP TESTSTATUS [NTH] | fault thermal|sync STEP [NTH] |
            // never KIND CODE|* [NTH]
            static const std::map<std::string, std::string> usage = {
                {"step", "expected: step STEP TESTSTATUS [NTH]"},
                {"fault", "expected: fault thermal|sync STEP [NTH]"},
                {"never", "expected: never test|option|loopcond|lowlevel|timer CODE|* [NTH]"},
            };
            // Starts as a Test request with code -1, which stands for any code. `step` and `fault`
            // keep the kind; only `never` changes it.
            Scripted sc{Request::Test, -1, {}};
            uint32_t a = 0;
            // The code is the second word of `step` but the third of `fault` and `never`. NTH is
            // the fourth word in all three, so one check below serves them.
            const size_t codeAt = k == "step" ? 1 : 2;
            // The bound is tested here because the word count is checked only on the next line.
            const bool any = k == "never" && codeAt < n && d.tok[codeAt] == "*";
            if (n < 3 || n > 4 || (!any && !UNum(d.tok[codeAt], &a)) || !Nth(d, 3, &sc.reply.nth)) {
                return Fail(d, usage.at(k));
            }
            // The 64-bit type keeps the wildcard -1 apart from the code 0xFFFFFFFF, which stays
            // 4294967295.
            sc.code = any ? -1 : int64_t(a);
            if (k == "step") {
                uint32_t st;
                if (!UNum(d.tok[2], &st)) {
                    return Fail(d, usage.at(k));
                }
                sc.reply.testStatus = st;
            } else if (k == "fault") {
                if (d.tok[1] != "thermal" && d.tok[1] != "sync") {
                    return Fail(d, usage.at(k));
                }
                sc.reply.faultBefore = d.tok[1] == "thermal" ? uint16_t(QX_LINE_EVID_THERM_FLT)
                                                             : uint16_t(QX_LINE_EVID_SYNC_FLT);
            } else {
                auto kind = kKinds.find(d.tok[1]);
                if (kind == kKinds.end()) {
                    return Fail(d, usage.at(k));
                }
                sc.kind = kind->second;
                sc.reply.never = true;
            }
            // Added only once the whole line has passed, so script order follows the order of the
            // lines.
            S().script.push_back(sc);
            return true;
        }
        if (k == "event") {
            uint32_t cat, id, data, at;
            if (n != 6) {
                return Fail(d, "expected: event EXT CATEGORY ID DATA AT_MS");
            }
            if (LineArg(d, 1, &why, &li) == nullptr) {
                return Fail(d, why);
            }
            if (!UNum(d.tok[2], &cat) || !UNum(d.tok[3], &id, 0xFFFF) ||
                !UNum(d.tok[4], &data, 0xFFFF) || !UNum(d.tok[5], &at)) {
                return Fail(d, "expected: event EXT CATEGORY ID DATA AT_MS");
            }
            // Widened before multiplying: in 32 bits the product would overflow from 4294968 ms, a
            // little over 71 minutes.
            const uint64_t atUs = uint64_t(at) * 1000;
            // AT_MS is a point in simulated time but Post takes a delay, so 500 ms with the clock
            // at 200000 us becomes 300000 us. A time already past gives 0; the unsigned
            // subtraction would otherwise wrap to a huge delay.
            Post(li, cat, uint16_t(id), uint16_t(data), 0, {},
                 atUs > S().nowUs ? atUs - S().nowUs : 0);
            return true;
        }
        if (k == "dialtone") {
            // dialtone EXT DELAY_MS [LEVEL [F1 F2 F3]]
            const char *usage = "expected: dialtone EXT DELAY_MS [LEVEL [F1 F2 F3]]";
            DialTone t;
            t.exchange = true;
            // The three frequencies come together and only after a level, so five or six words are
            // refused.
            if (n != 3 && n != 4 && n != 7) {
                return Fail(d, usage);
            }
            if (!Num(d.tok[2], &t.delayMs) || t.delayMs < 0) {
                return Fail(d, "the dial tone's delay must be 0 or more ms");
            }
            // Only the upper end is limited; negative levels pass. Without the word, the level
            // keeps its default from DialTone.
            if (n >= 4 && !(Num(d.tok[3], &t.level) && t.level <= 3.17)) {
                return Fail(d, "the dial tone's level must be 3.17 dBm0 or less");
            }
            for (size_t i = 0; n == 7 && i < 3; ++i) {
                uint32_t f;
                if (!UNum(d.tok[4 + i], &f, 4000)) {
                    return Fail(d, "the dial tone's frequencies must be 0 to 4000 Hz");
                }
                t.freq[i] = uint16_t(f);
            }
            Line *l = LineArg(d, 1, &why, &li);
            if (l == nullptr) {
                return Fail(d, why);
            }
            // The tone is assigned whole, so a second `dialtone` line for an extension replaces
            // the first, including values the second leaves out.
            l->dialTone = t;
            return true;
        }
        if (k == "key") {
            // key EXT dtmf KEY AT_MS [LEVEL] | key EXT pulse DIGIT AT_MS [PPS BREAK]
            static const std::string kKeys =
                "D123456789"
                "0*#ABC";
            const char *usage =
                "expected: key EXT dtmf KEY AT_MS [LEVEL] or key EXT pulse DIGIT AT_MS [PPS BREAK]";
            KeyedDigit kd;
            uint32_t at;
            if (n < 5 || (d.tok[2] != "dtmf" && d.tok[2] != "pulse") || d.tok[3].size() != 1 ||
                !UNum(d.tok[4], &at)) {
                return Fail(d, usage);
            }
            kd.pulse = d.tok[2] == "pulse";
            // The position in kKeys is the key's code: D is 0, 1 to 9 are themselves, 0 is 10 and
            // * is 11.
            const size_t key = kKeys.find(d.tok[3][0]);
            // Pulse dialling is limited to codes 1 to 10, the digits 1 to 9 and then 0; letters
            // and * are refused for it.
            if (key == std::string::npos || (kd.pulse && (key < 1 || key > 10))) {
                return Fail(d, usage);
            }
            kd.code = uint8_t(key);
            kd.atUs = uint64_t(at) * 1000;
            if (!kd.pulse && n == 6 && !(Num(d.tok[5], &kd.level) && kd.level <= 3.17)) {
                return Fail(d, "the DTMF level must be 3.17 dBm0 or less");
            }
            if (kd.pulse && n == 7 &&
                !(Num(d.tok[5], &kd.pps) && Num(d.tok[6], &kd.breakPct) && kd.pps > 0 &&
                  kd.breakPct > 0 && kd.breakPct < 100)) {
                return Fail(d, "the pulse rate must be above 0 and the break between 0 and 100 %");
            }
            // Five words suit either form. Beyond that `dtmf` takes one more (LEVEL) and `pulse`
            // two (PPS and BREAK together), so a pulse line with PPS alone is refused here.
            if (n != (kd.pulse ? 7u : 6u) && n != 5) {
                return Fail(d, usage);
            }
            Line *l = LineArg(d, 1, &why, &li);
            if (l == nullptr) {
                return Fail(d, why);
            }
            // Inserting before the first later digit keeps the list sorted by time, whatever the
            // order of the lines. Digits at equal times stay in the order given: a new one at 100
            // ms goes behind an existing one at 100 ms.
            auto pos = std::find_if(l->keyed.begin(), l->keyed.end(),
                                    [&](const KeyedDigit &o) { return o.atUs > kd.atUs; });
            l->keyed.insert(pos, kd);
            return true;
        }
        if (k == "hook") {
            uint32_t at;
            if (n != 4 || (d.tok[2] != "off" && d.tok[2] != "on") || !UNum(d.tok[3], &at)) {
                return Fail(d, "expected: hook EXT off|on AT_MS");
            }
            // Only the index is wanted; the returned pointer just tells whether the extension
            // exists.
            if (LineArg(d, 1, &why, &li) == nullptr) {
                return Fail(d, why);
            }
            ScheduleHook(li, uint64_t(at) * 1000, d.tok[2] == "off");
            return true;
        }
        if (k == "signal" || k == "delay") {
            // signal SIGNAL NTH [pause] | delay MS NTH
            const bool sig = k == "signal";
            // Any other fourth word leaves this false, and the count check below then refuses the
            // line.
            const bool pause = sig && n == 4 && d.tok[3] == "pause";
            uint32_t value = 0;
            unsigned nth = 0;
            // Nth alone would accept a missing NTH as 1, but the word count makes it compulsory
            // here.
            if ((n != 3 && !pause) || !UNum(d.tok[1], &value, sig ? 64u : 0xFFFFFFFFu) ||
                (sig && value == 0) || !Nth(d, 2, &nth)) {
                return Fail(d, sig ? "expected: signal SIGNAL NTH [pause] (SIGNAL 1 to 64)"
                                   : "expected: delay MS NTH");
            }
            // The two forms of `signal` keep separate counts but share signalToRaise, so the last
            // `signal` line sets the number for both.
            if (pause) {
                S().signalAtPauseNth = nth;
                S().signalToRaise = int(value);
            } else if (sig) {
                S().signalBeforeNth = nth;
                S().signalToRaise = int(value);
            } else {
                S().delayedNth = nth;
                S().delayUs = uint64_t(value) * 1000;
            }
            return true;
        }
        if (k == "calls") {
            if (n != 1) {
                return Fail(d, "expected: calls");
            }
            ReportCallsAtExit();
            return true;
        }
        return Fail(d, "unknown directive " + Quote(k));
    }

    // Where Fail puts its message; owned by the caller and may be null.
    std::string *error_;
    // Indices into S().lines that need ModelRegisters. Being a set, it has a line once even when
    // the board and several `model` lines name it.
    std::set<unsigned> touched_;
};

}  // namespace

// Appends to *text without clearing it, and on a read error leaves what had arrived by then. *why
// is set on failure only.
bool ReadWholeFile(const std::string &path, std::string *text, std::string *why) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer, so the type check below
    // can refuse it. It makes no difference to reading a regular file.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *why = std::string("cannot read it: ") + std::strerror(errno);
        return false;
    }
    struct stat st;
    // Asks about the open descriptor rather than the path, so the file checked is the one read
    // even if the path is replaced meanwhile.
    bool ok = fstat(fd, &st) == 0;
    if (!ok) {
        *why = std::string("cannot read it: ") + std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        *why = "it is a directory";
        ok = false;
    } else if (!S_ISREG(st.st_mode)) {
        *why = "it is not a regular file";
        ok = false;
    }
    char buf[4096];
    while (ok) {
        const ssize_t got = read(fd, buf, sizeof buf);
        // A signal that arrives before any data is no error; the read is simply tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            *why = std::string("cannot read it: ") + std::strerror(errno);
            ok = false;
        } else if (got == 0) {
            break;
        } else {
            text->append(buf, size_t(got));
        }
    }
    // Reached on failures too, since the loop is skipped or left rather than returned from. The
    // error text was taken from errno earlier, before close could change it.
    close(fd);
    return ok;
}

std::string Quote(const std::string &text) {
    constexpr size_t kLongest = 40;
    // Cut before escaping, so an escape sequence is never split. The limit counts input bytes, and
    // the quoted result can be up to four times as long.
    if (text.size() > kLongest) {
        return "'" + Escape(text.substr(0, kLongest)) + "...'";
    }
    return "'" + Escape(text) + "'";
}

// Records the refusal in S(), so it has to come after a failed scenario's state has been restored;
// the other way round the restore would wipe it. The path is escaped here, while the parser has
// already escaped the scenario words it puts in `why`.
void Refuse(const std::string &what, const std::string &path, const std::string &why) {
    Sim &s = S();
    s.refusal = what + " " + Escape(path) + ": " + why;
    std::fprintf(stderr, "devctl stand-in: %s; no device can be reached\n", s.refusal.c_str());
}

bool ApplyScenarioText(const std::string &text, std::string *error) {
    // A full copy, because a directive may alter nearly any part of the state before a later one
    // fails.
    const Sim saved = S();
    if (Parser(error).Run(text)) {
        return true;
    }
    S() = saved;
    return false;
}

void LoadScenario(const std::string &path) {
    std::string text, why;
    // The read comes first and the scenario is applied only if it succeeded, so `why` holds the
    // message of whichever step failed.
    if (!ReadWholeFile(path, &text, &why) || !ApplyScenarioText(text, &why)) {
        Refuse("scenario", path, why);
    }
}

}  // namespace devsim

namespace devstub {

bool ApplyScenario(const std::string &text, std::string *error) {
    // Collected locally so that the caller's string is touched only on failure, and may be null.
    std::string e;
    const bool ok = devsim::ApplyScenarioText(text, &e);
    if (!ok && error != nullptr) {
        *error = e;
    }
    // Runs on failure as well; what is saved then is the state from before the call, already
    // restored.
    devsim::SaveState();
    return ok;
}

}  // namespace devstub
