// Autonomous mode: the scenario that sets up the board, and the state file
// that keeps the board's settings between program runs.
#include "sim.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace devsim {

namespace {

// Reads hexadecimal integers through strtoul and everything else through strtod, so 0x1F gives 31,
// -0x10 gives -16 and 2.2e-9 works for a capacitance. A bare 0x is too short for the first branch;
// strtod reads its 0 and stops at the x, so it is refused. The output is written even when the
// result is false, so callers must test the result first.
bool Num(const std::string &tok, double *out) {
    char *end = nullptr;
    const char *c = tok.c_str();
    if (tok.size() > 2 && tok[0] == '0' && (tok[1] == 'x' || tok[1] == 'X')) {
        *out = double(std::strtoul(c, &end, 16));
    } else if (tok.size() > 3 && tok[0] == '-' && tok[1] == '0' &&
               (tok[2] == 'x' || tok[2] == 'X')) {
        *out = -double(std::strtoul(c + 1, &end, 16));
    } else {
        *out = std::strtod(c, &end);
    }
    // Something must have been read and nothing may be left over: 12V is refused, not taken as 12.
    return end != c && *end == '\0';
}

// Goes through double, which holds every 32-bit integer exactly, so the range is tested before the
// value is narrowed. 1e3 is accepted as 1000; -1, 1.5 and anything above max are refused, and then
// the output stays untouched.
bool UNum(const std::string &tok, uint32_t *out, uint32_t max = 0xFFFFFFFFu) {
    double d;
    if (!Num(tok, &d) || d < 0 || d > double(max) || d != double(uint64_t(d))) {
        return false;
    }
    *out = uint32_t(d);
    return true;
}

// The words of one scenario line, with its number counted from 1 for error messages. Run stores no
// directive without words, so tok[0] can be read without a check.
struct Directive {
    int lineNo;
    std::vector<std::string> tok;
};

// The words that a never directive accepts for the kind of request that gets no reply.
const std::map<std::string, Request::Kind> kKinds = {
    {"test", Request::Test},         {"option", Request::Option}, {"loopcond", Request::LoopCond},
    {"lowlevel", Request::LowLevel}, {"timer", Request::Timer},
};

// Applies a scenario straight to the simulator's state S(). Nothing is rolled back: when a
// directive fails, those applied before it stay in force.
class Parser {
  public:
    explicit Parser(std::string *error) : error_(error) {}

    bool Run(const std::string &text) {
        std::vector<Directive> board, model, rest;
        std::istringstream in(text);
        std::string line;
        int n = 0;
        while (std::getline(in, line)) {
            ++n;
            // A hash starts a comment anywhere, even inside a word. Comment and blank lines have
            // already been counted, so reported numbers match the text.
            size_t hash = line.find('#');
            if (hash != std::string::npos) {
                line.erase(hash);
            }
            std::istringstream words(line);
            Directive d{n, {}};
            for (std::string w; words >> w;) {
                d.tok.push_back(w);
            }
            if (d.tok.empty()) {
                continue;
            }
            if (d.tok[0] == "line") {
                board.push_back(d);
            } else if (d.tok[0] == "model") {
                model.push_back(d);
            } else {
                rest.push_back(d);
            }
        }
        // The board first, then the line models (which the device's feed
        // registers report), then settings and faults in their order.
        if (!board.empty()) {
            // The whole list is checked before BuildBoard is called, so a bad line directive
            // leaves the present board alone. A scenario without line directives keeps the board
            // it finds.
            std::vector<devstub::LineConfig> cfg;
            for (const auto &d : board) {
                devstub::LineConfig c{};
                uint32_t v[5];
                // The count is tested first because the tests after it index up to tok[5]. The
                // limits are the widths of the fields filled below: 16 bits for the extension and
                // device type, 8 for the channel.
                if (d.tok.size() != 6 || !UNum(d.tok[1], &v[0], 0xFFFF) || !UNum(d.tok[2], &v[1]) ||
                    !UNum(d.tok[3], &v[2], 0xFF) || !UNum(d.tok[4], &v[3]) ||
                    !UNum(d.tok[5], &v[4], 0xFFFF)) {
                    return Fail(d, "expected: line EXT TERMTYPE CHANNEL DEVICEID DEVICETYPE");
                }
                c = {uint16_t(v[0]), v[1], uint8_t(v[2]), v[3], uint16_t(v[4])};
                cfg.push_back(c);
            }
            BuildBoard(cfg);
            // Every line of a new board counts as touched, so lines without a model directive get
            // their registers from the default model as well.
            for (unsigned i = 0; i < S().lines.size(); ++i) {
                touched_.insert(i);
            }
        }
        // Needs the board in place, since a model directive finds its line by extension.
        for (const auto &d : model) {
            if (!Model(d)) {
                return false;
            }
        }
        // Runs once per touched line, after all its model fields are set. It comes before the
        // remaining directives, so a page or mailbox directive has the last word over what is
        // written here.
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
    // Returns false in every case, so a caller can report and leave in one statement.
    bool Fail(const Directive &d, const std::string &what) {
        if (error_ != nullptr) {
            *error_ = "scenario line " + std::to_string(d.lineNo) + ": " + what;
        }
        return false;
    }

    // Gives a null pointer for a missing word, a word that is no 16-bit number and an extension
    // the board lacks alike; the callers answer all three with their usage message. The index is
    // written only on success, for callers that go on to Post or ScheduleHook, which take an index
    // and not a Line.
    Line *LineArg(const Directive &d, size_t i, unsigned *index = nullptr) {
        uint32_t ext;
        if (d.tok.size() <= i || !UNum(d.tok[i], &ext, 0xFFFF)) {
            return nullptr;
        }
        int li = LineByExtension(uint16_t(ext));
        if (li < 0) {
            return nullptr;
        }
        if (index != nullptr) {
            *index = unsigned(li);
        }
        return &S().lines[unsigned(li)];
    }

    // The keyword and the extension make two words and each pair adds two, so a valid directive
    // has an even count of at least 4; 5 words mean a name without its value.
    bool Model(const Directive &d) {
        unsigned li;
        Line *l = LineArg(d, 1, &li);
        if (l == nullptr || d.tok.size() < 4 || d.tok.size() % 2 != 0) {
            return Fail(d, "expected: model EXT NAME VALUE [NAME VALUE]... on a line of the board");
        }
        for (size_t i = 2; i + 1 < d.tok.size(); i += 2) {
            double v;
            if (!Num(d.tok[i + 1], &v) || !SetModelField(l->model, d.tok[i], v)) {
                return Fail(d, "unknown model field or value: " + d.tok[i] + " " + d.tok[i + 1]);
            }
        }
        // A set, so several model directives for one line still lead to a single register update
        // in Run.
        touched_.insert(li);
        return true;
    }

    template <typename T>
    bool Values(const Directive &d, size_t from, uint32_t max, std::vector<T> *out) {
        // Starts from an empty vector, and no words at all count as success. A caller that needs a
        // certain number of values must test the size itself, as mask and option do. After a
        // failure the vector holds the values read so far.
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

    // Handles the directives that are neither line nor model, one branch per keyword or family of
    // keywords. A branch tests the word count before it indexes tok, so optional words such as NTH
    // are read only when present.
    bool Other(const Directive &d) {
        const std::string &k = d.tok[0];
        const size_t n = d.tok.size();
        unsigned li = 0;
        if (k == "linestate" || k == "relay" || k == "calflag") {
            Line *l = LineArg(d, 1);
            uint32_t v;
            if (l == nullptr || n != 3 || !UNum(d.tok[2], &v)) {
                return Fail(d, "expected: " + k + " EXT VALUE");
            }
            // Plain assignments to the settings: no HookWatch stands around them here, so a relay
            // or linestate directive does not itself report a hook event.
            if (k == "linestate") {
                l->settings.lineState = v;
            } else if (k == "relay") {
                l->settings.relayState = v;
            } else {
                l->settings.calFlag = v != 0;
            }
            return true;
        }
        if (k == "option" || k == "page" || k == "mailbox" || k == "mask") {
            Line *l = LineArg(d, 1);
            uint32_t code = 0;
            // A mask directive has no CODE word; its values begin at word 2 where those of the
            // other three begin at word 3, so the code is neither read nor checked for it.
            if (l == nullptr || n < 3 || (k != "mask" && !UNum(d.tok[2], &code, 0xFF))) {
                return Fail(d, "expected: " + k + " EXT CODE VALUE...");
            }
            if (k == "mask") {
                std::vector<uint16_t> w;
                if (!Values(d, 2, 0xFFFF, &w) || w.size() != QX_NUM_EVCAT) {
                    return Fail(d, "expected: mask EXT and seven mask words");
                }
                auto &m = l->settings.options[QX_OPTION_ID_EVENT_MASK];
                // Sized and cleared to the full option structure first, so bytes beyond the mask
                // words are 0. The words go in low byte first: 0x1234 is stored as 0x34, 0x12.
                m.assign(sizeof(QxOptionEventMaskType), 0);
                for (size_t i = 0; i < w.size(); ++i) {
                    m[2 * i] = uint8_t(w[i]);
                    m[2 * i + 1] = uint8_t(w[i] >> 8);
                }
            } else if (k == "option") {
                std::vector<uint8_t> b;
                // The stored option must have exactly the size that OptionSize gives for its code;
                // a shorter or longer list is refused.
                if (!Values(d, 3, 0xFF, &b) || b.size() != OptionSize(code)) {
                    return Fail(d, "an option value of the option's size in bytes");
                }
                l->settings.options[code] = b;
            } else {
                // Pages and mailboxes have no fixed length here. The words replace the former
                // content as a whole, and a directive without words stores an empty entry.
                std::vector<uint16_t> w;
                if (!Values(d, 3, 0xFFFF, &w)) {
                    return Fail(d, "expected 16-bit words");
                }
                (k == "page" ? l->settings.pages : l->settings.mailboxes)[uint8_t(code)] = w;
            }
            return true;
        }
        if (k == "fail") {
            uint32_t st, nth = 1;
            if (n < 3 || n > 4 || !UNum(d.tok[2], &st) || (n == 4 && !UNum(d.tok[3], &nth))) {
                return Fail(d, "expected: fail FUNCTION STATUS [NTH]");
            }
            // The function name is stored as written, without a check that such a function exists.
            // NTH defaults to 1, and 0 is taken as 1. Rules add up: a new one does not replace an
            // earlier one.
            S().failRules.push_back({d.tok[1], nth == 0 ? 1 : nth, st});
            return true;
        }
        if (k == "step" || k == "fault" || k == "never") {
            // step STEP TESTSTATUS [NTH] | fault thermal|sync STEP [NTH] |
            // never KIND CODE|* [NTH]
            Scripted sc{Request::Test, -1, {}};
            uint32_t a = 0, nth = 1;
            // The step number is word 1 of a step directive, while fault and never have their own
            // word there and the code in word 2. NTH is word 3 in all three.
            size_t codeAt = k == "step" ? 1 : 2;
            bool any = codeAt < n && d.tok[codeAt] == "*";
            if (n < 3 || n > 4 || (!any && !UNum(d.tok[codeAt], &a)) ||
                (n == 4 && !UNum(d.tok[3], &nth))) {
                return Fail(d, "expected: " + k + " ... [NTH]");
            }
            // A star becomes -1. The field is 64 bits wide, so -1 stays distinct from every 32-bit
            // code, 0xFFFFFFFF included.
            sc.code = any ? -1 : int64_t(a);
            sc.reply.nth = nth == 0 ? 1 : nth;
            if (k == "step") {
                uint32_t st;
                if (!UNum(d.tok[2], &st)) {
                    return Fail(d, "expected: step STEP TESTSTATUS [NTH]");
                }
                sc.reply.testStatus = st;
            } else if (k == "fault") {
                if (d.tok[1] != "thermal" && d.tok[1] != "sync") {
                    return Fail(d, "expected: fault thermal|sync STEP [NTH]");
                }
                sc.reply.faultBefore = d.tok[1] == "thermal" ? uint16_t(QX_LINE_EVID_THERM_FLT)
                                                             : uint16_t(QX_LINE_EVID_SYNC_FLT);
            } else {
                // Only never changes the kind; step and fault keep the Request::Test that the
                // entry starts with.
                auto kind = kKinds.find(d.tok[1]);
                if (kind == kKinds.end()) {
                    return Fail(d,
                                "expected: never test|option|loopcond|lowlevel|timer CODE|* [NTH]");
                }
                sc.kind = kind->second;
                sc.reply.never = true;
            }
            // Reached only when the whole directive has parsed, so a faulty one adds no entry to
            // the script.
            S().script.push_back(sc);
            return true;
        }
        if (k == "event") {
            uint32_t cat, id, data, at;
            if (LineArg(d, 1, &li) == nullptr || n != 6 || !UNum(d.tok[2], &cat) ||
                !UNum(d.tok[3], &id, 0xFFFF) || !UNum(d.tok[4], &data, 0xFFFF) ||
                !UNum(d.tok[5], &at)) {
                return Fail(d, "expected: event EXT CATEGORY ID DATA AT_MS");
            }
            // Widened before the multiplication: from 4294968 ms on, the microseconds no longer
            // fit in 32 bits.
            uint64_t atUs = uint64_t(at) * 1000;
            // Post is given the time left from the board's clock, and a moment already past gives
            // 0 where the unsigned difference would wrap to a huge delay. With AT_MS 500 the delay
            // is 300000 us at clock 200000, and 0 at clock 800000.
            Post(li, cat, uint16_t(id), uint16_t(data), 0, {},
                 atUs > S().nowUs ? atUs - S().nowUs : 0);
            return true;
        }
        if (k == "hook") {
            uint32_t at;
            if (LineArg(d, 1, &li) == nullptr || n != 4 ||
                (d.tok[2] != "off" && d.tok[2] != "on") || !UNum(d.tok[3], &at)) {
                return Fail(d, "expected: hook EXT off|on AT_MS");
            }
            // Unlike the event directive, this hands over the scenario's time itself in
            // microseconds, not the delay from now.
            ScheduleHook(li, uint64_t(at) * 1000, d.tok[2] == "off");
            return true;
        }
        return Fail(d, "unknown directive " + k);
    }

    std::string *error_;
    // Indices into S().lines of the lines whose registers Run must refresh from their model.
    std::set<unsigned> touched_;
};

// Values as blank-led hexadecimal numbers of their width.
template <typename T>
std::string Hex(const std::vector<T> &v) {
    std::string out;
    // Room for a blank, four digits and the terminating null, enough for the byte and word values
    // stored here; a 32-bit type would be cut short. Bytes 10 and 255 give " 0a ff", and an empty
    // vector gives nothing, which ReadHex turns back into an empty vector.
    char buf[8];
    for (T x : v) {
        std::snprintf(buf, sizeof buf, " %0*x", int(2 * sizeof(T)), unsigned(x));
        out += buf;
    }
    return out;
}

template <typename T>
std::vector<T> ReadHex(std::istringstream &in) {
    // Takes everything up to the end of the line, so it must be the last read from that line. A
    // word that is not hexadecimal counts as 0.
    std::vector<T> v;
    for (std::string tok; in >> tok;) {
        v.push_back(T(std::strtoul(tok.c_str(), nullptr, 16)));
    }
    return v;
}

// Must match the file's first line exactly. A change to this text makes LoadState ignore the files
// written before it.
constexpr const char *kStateHeader = "devctl-sim-state 1";

}  // namespace

bool ApplyScenarioText(const std::string &text, std::string *error) {
    return Parser(error).Run(text);
}

// A file that cannot be read or applied is reported on stderr and the program goes on, with the
// directives before the error in force. Unlike ApplyScenario, this does not save the state.
void LoadScenario(const std::string &path) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "devctl stand-in: cannot read scenario file %s\n", path.c_str());
        return;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    if (!ApplyScenarioText(text.str(), &error)) {
        std::fprintf(stderr, "devctl stand-in: %s: %s\n", path.c_str(), error.c_str());
    }
}

// The state file: one block per line, starting with "line EXT", each setting
// on a line of its own; byte and word values in hexadecimal.
void LoadState(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line) || line != kStateHeader) {
        return;  // no state yet (or not ours): the board starts fresh
    }
    // The line that the following settings belong to. It is null before the first block and inside
    // a block whose extension the board does not have, and those settings are skipped. The board
    // must therefore be built before the state is loaded.
    Line *cur = nullptr;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string key;
        if (!(w >> key)) {
            continue;
        }
        if (key == "line") {
            unsigned ext = 0;
            w >> ext;
            int li = LineByExtension(uint16_t(ext));
            cur = li < 0 ? nullptr : &S().lines[unsigned(li)];
            continue;
        }
        if (cur == nullptr) {
            continue;
        }
        auto &s = cur->settings;
        unsigned long v = 0;
        // These values are decimal, as SaveState writes them, while the profiles and the option,
        // page and mailbox contents are hexadecimal. An unknown key falls through all branches and
        // is ignored.
        if (key == "lineState" || key == "relay" || key == "battMode" || key == "calFlag" ||
            key == "prepared" || key == "senseGain") {
            w >> v;
            if (key == "lineState") s.lineState = uint32_t(v);
            if (key == "relay") s.relayState = uint32_t(v);
            if (key == "battMode") s.batteryMode = uint32_t(v);
            if (key == "calFlag") s.calFlag = v != 0;
            if (key == "prepared") s.testPrepared = v != 0;
            if (key == "senseGain") s.senseGain = uint32_t(v);
        } else if (key == "batteries") {
            s.batteries = ReadHex<uint8_t>(w);
        } else if (key == "tone") {
            s.toneProfile = ReadHex<uint8_t>(w);
        } else if (key == "cadence") {
            s.cadenceProfile = ReadHex<uint8_t>(w);
        } else if (key == "ac") {
            s.acProfile = ReadHex<uint8_t>(w);
        } else if (key == "dc") {
            s.dcProfile = ReadHex<uint8_t>(w);
        } else if (key == "ring") {
            s.ringProfile = ReadHex<uint8_t>(w);
        } else if (key == "meter") {
            s.meterProfile = ReadHex<uint8_t>(w);
        } else if (key == "option" || key == "page" || key == "mailbox") {
            // The code is decimal although the values after it are hexadecimal: "page 16 00ff" is
            // page 16 with the word 255. Each entry replaces the one of the same code; entries the
            // file does not name stay as they are.
            unsigned code = 0;
            w >> code;
            if (key == "option") {
                s.options[code] = ReadHex<uint8_t>(w);
            } else {
                (key == "page" ? s.pages : s.mailboxes)[uint8_t(code)] = ReadHex<uint16_t>(w);
            }
        }
    }
}

// Writes the settings of each line and nothing else: the line models, the fail rules and the
// scripted replies are not kept. Outside autonomous mode, or without a state file, it does
// nothing, so callers need not test for that.
void SaveState() {
    Sim &sim = S();
    if (sim.mode != devstub::Mode::Autonomous || sim.stateFile.empty()) {
        return;
    }
    std::ostringstream o;
    o << kStateHeader << "\n";
    for (const Line &l : sim.lines) {
        const auto &s = l.settings;
        // The extension comes first because LoadState assigns what follows to the line named last.
        o << "line " << l.cfg.extension << "\n"
          << "lineState " << s.lineState << "\nrelay " << s.relayState << "\nbattMode "
          << s.batteryMode << "\ncalFlag " << s.calFlag << "\nprepared " << s.testPrepared
          << "\nsenseGain " << s.senseGain << "\n"
          << "batteries" << Hex(s.batteries) << "\ntone" << Hex(s.toneProfile) << "\ncadence"
          << Hex(s.cadenceProfile) << "\nac" << Hex(s.acProfile) << "\ndc" << Hex(s.dcProfile)
          << "\nring" << Hex(s.ringProfile) << "\nmeter" << Hex(s.meterProfile) << "\n";
        for (const auto &kv : s.options) {
            o << "option " << kv.first << Hex(kv.second) << "\n";
        }
        for (const auto &kv : s.pages) {
            // The cast makes the stream print a number; an 8-bit code would otherwise come out as
            // a character.
            o << "page " << unsigned(kv.first) << Hex(kv.second) << "\n";
        }
        for (const auto &kv : s.mailboxes) {
            o << "mailbox " << unsigned(kv.first) << Hex(kv.second) << "\n";
        }
    }
    // Written whole and renamed into place, so that a run never reads half
    // a state.
    std::string tmp = sim.stateFile + ".tmp";
    {
        // The stream lives only in this block, so it is flushed and closed before the rename
        // below.
        std::ofstream out(tmp, std::ios::trunc);
        out << o.str();
        // When the temporary file cannot be opened, the function leaves here and the former state
        // file stays in place.
        if (!out) {
            return;
        }
    }
    std::rename(tmp.c_str(), sim.stateFile.c_str());
}

}  // namespace devsim

namespace devstub {

// Collects the message in a string of its own, so the caller may pass null and its string is
// written only on failure.
bool ApplyScenario(const std::string &text, std::string *error) {
    std::string e;
    bool ok = devsim::ApplyScenarioText(text, &e);
    if (!ok && error != nullptr) {
        *error = e;
    }
    // Saves after a failure too, because the directives applied before the error have already
    // changed the settings.
    devsim::SaveState();
    return ok;
}

}  // namespace devstub
