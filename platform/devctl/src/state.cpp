// Autonomous mode: the state file that keeps the board's settings between
// program runs. Text, first line "devctl-sim-state 1", then per line of the
// board a block starting with "line EXT", each setting on a line of its
// own; byte and word values in hexadecimal.
#include "sim.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

namespace devsim {

namespace {

constexpr const char *kStateHeader = "devctl-sim-state 1";

// Values as blank-led hexadecimal numbers of their width.
template <typename T>
std::string Hex(const std::vector<T> &v) {
    std::string out;
    char buf[8];
    for (T x : v) {
        std::snprintf(buf, sizeof buf, " %0*x", int(2 * sizeof(T)), unsigned(x));
        out += buf;
    }
    return out;
}

// A number token of the file: digits of the base only, no sign or blank.
bool ReadToken(const std::string &tok, int base, unsigned long max, unsigned long *out) {
    if (tok.empty() || !(base == 16 ? std::isxdigit(static_cast<unsigned char>(tok[0]))
                                    : std::isdigit(static_cast<unsigned char>(tok[0])))) {
        return false;
    }
    char *end = nullptr;
    errno = 0;
    *out = std::strtoul(tok.c_str(), &end, base);
    return *end == '\0' && errno == 0 && *out <= max;
}

template <typename T>
bool ReadHex(std::istringstream &in, std::vector<T> *out) {
    out->clear();
    for (std::string tok; in >> tok;) {
        unsigned long v = 0;
        if (!ReadToken(tok, 16, T(~T(0)), &v)) {
            return false;
        }
        out->push_back(T(v));
    }
    return true;
}

// The settings kept as a list of bytes, by their key in the file; the
// profiles among them hold what ProfileBytes keeps of a device profile.
struct ByteSetting {
    const char *key;
    std::vector<uint8_t> devstub::LineSettings::*member;
    bool profile;
};
const ByteSetting kByteSettings[] = {
    {"batteries", &devstub::LineSettings::batteries, false},
    {"tone", &devstub::LineSettings::toneProfile, true},
    {"cadence", &devstub::LineSettings::cadenceProfile, true},
    {"ac", &devstub::LineSettings::acProfile, true},
    {"dc", &devstub::LineSettings::dcProfile, true},
    {"ring", &devstub::LineSettings::ringProfile, true},
    {"meter", &devstub::LineSettings::meterProfile, true},
};

const ByteSetting *FindByteSetting(const std::string &key) {
    for (const ByteSetting &b : kByteSettings) {
        if (key == b.key) {
            return &b;
        }
    }
    return nullptr;
}

// The settings kept as one decimal number, with the values the device has.
struct NumberSetting {
    const char *key;
    uint32_t devstub::LineSettings::*member;
    uint32_t max;  // the largest value the device has
    const char *what;
};
const NumberSetting kNumberSettings[] = {
    {"lineState", &devstub::LineSettings::lineState, 0xFFFFFFFFu, "line state"},
    {"relay", &devstub::LineSettings::relayState, QX_RELAY_IDLE, "relay state"},
    {"battMode", &devstub::LineSettings::batteryMode, QX_BATT_MODE_EN, "battery mode"},
    {"switchMode", &devstub::LineSettings::switchMode, 0xFFFFFFFFu, "battery switch mode"},
    {"switchBattery", &devstub::LineSettings::switchBattery, 0xFFFFFFFFu, "battery selection"},
    {"senseGain", &devstub::LineSettings::senseGain, 0xFFFFFFFFu, "sense gain"},
};
struct FlagSetting {
    const char *key;
    bool devstub::LineSettings::*member;
};
const FlagSetting kFlagSettings[] = {
    {"calFlag", &devstub::LineSettings::calFlag},
    {"prepared", &devstub::LineSettings::testPrepared},
};

// One number and nothing after it.
bool ReadNumber(std::istringstream &in, unsigned long max, unsigned long *out) {
    std::string tok, rest;
    return in >> tok && !(in >> rest) && ReadToken(tok, 10, max, out);
}

// What a device profile kept by the board looks like: none, the index of
// one of the device's own (1 to 99), or its four header bytes and as many
// more as the fourth says.
bool IsKeptProfile(const std::vector<uint8_t> &b) {
    return b.empty() || (b.size() == 1 && b[0] >= 1 && b[0] <= 99) ||
           (b.size() >= 4 && b.size() == 4u + b[3]);
}

// One setting of a line's block into s; "" or what is wrong with it.
std::string ParseSetting(const std::string &key, std::istringstream &w, devstub::LineSettings &s) {
    unsigned long v = 0;
    for (const NumberSetting &n : kNumberSettings) {
        if (key == n.key) {
            if (!ReadNumber(w, 0xFFFFFFFFul, &v)) {
                return "expected: " + key + " NUMBER";
            }
            if (v > n.max || (n.member == &devstub::LineSettings::lineState &&
                              !ValidLineState(uint32_t(v)))) {
                return std::string(n.what) + " " + std::to_string(v) + " is none the device has";
            }
            s.*n.member = uint32_t(v);
            return "";
        }
    }
    for (const FlagSetting &f : kFlagSettings) {
        if (key == f.key) {
            if (!ReadNumber(w, 1, &v)) {
                return "expected: " + key + " 0|1";
            }
            s.*f.member = v != 0;
            return "";
        }
    }
    if (const ByteSetting *b = FindByteSetting(key)) {
        std::vector<uint8_t> bytes;
        if (!ReadHex(w, &bytes)) {
            return "expected: " + key + " and hexadecimal bytes";
        }
        if (b->profile ? !IsKeptProfile(bytes) : !bytes.empty() && bytes.size() != 6) {
            return "the " + key + (b->profile ? " profile" : " record") + " is cut short or too long (" +
                   std::to_string(bytes.size()) + " bytes)";
        }
        s.*b->member = bytes;
        return "";
    }
    if (key == "option" || key == "page" || key == "mailbox") {
        std::string tok;
        unsigned long code = 0;
        const unsigned long max = key == "option" ? 0xFFFFFFFFul : 0xFFul;
        if (!(w >> tok) || !ReadToken(tok, 10, max, &code)) {
            return "expected: " + key + " CODE and hexadecimal values";
        }
        if (key != "option") {
            // Words written by the device's own registers and messages; a
            // write of no words leaves an empty one.
            auto &words = (key == "page" ? s.pages : s.mailboxes)[uint8_t(code)];
            return ReadHex(w, &words) ? "" : "expected: " + key + " CODE and 16-bit words";
        }
        const size_t size = OptionSize(uint32_t(code));
        std::vector<uint8_t> bytes;
        if (size == 0) {
            return "option " + std::to_string(code) + " is none the device keeps";
        }
        if (!ReadHex(w, &bytes) || bytes.size() != size) {
            return "option " + std::to_string(code) + " takes " + std::to_string(size) + " bytes";
        }
        s.options[uint32_t(code)] = bytes;
        return "";
    }
    return "unknown setting " + Quote(key);
}

// Reads the blocks into the board; "" or what is wrong on which line.
std::string Parse(const std::string &text) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kStateHeader) {
        return std::string("it is not a board state file (its first line is not '") + kStateHeader +
               "')";
    }
    Line *cur = nullptr;
    bool inBlock = false;
    std::set<unsigned long> seen;
    devstub::LineSettings scratch;
    for (int n = 2; std::getline(in, line); ++n) {
        const std::string at = "line " + std::to_string(n) + ": ";
        std::istringstream w(line);
        std::string key;
        if (!(w >> key)) {
            continue;
        }
        if (key == "line") {
            unsigned long v = 0;
            if (!ReadNumber(w, 0xFFFF, &v)) {
                return at + "expected: line EXT";
            }
            if (!seen.insert(v).second) {
                return at + "extension " + std::to_string(v) + " has a second block";
            }
            // A line the board no longer has (the scenario changed): its
            // settings have nowhere to go, but are read as strictly.
            const int li = LineByExtension(uint16_t(v));
            cur = li < 0 ? nullptr : &S().lines[unsigned(li)];
            inBlock = true;
            continue;
        }
        if (!inBlock) {
            return at + "a setting before the first line block";
        }
        const std::string why = ParseSetting(key, w, cur != nullptr ? cur->settings : scratch);
        if (!why.empty()) {
            return at + why;
        }
    }
    return "";
}

bool g_saveWarned = false;

}  // namespace

void LoadState(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
        return;  // no state yet: the board starts fresh
    }
    std::string text, why;
    if (!ReadWholeFile(path, &text, &why) || !(why = Parse(text)).empty()) {
        Refuse("state file", path, why);
    }
}

void SaveState() {
    Sim &sim = S();
    if (sim.mode != devstub::Mode::Autonomous || sim.stateFile.empty() || !sim.refusal.empty()) {
        return;
    }
    std::ostringstream o;
    o << kStateHeader << "\n";
    for (const Line &l : sim.lines) {
        const auto &s = l.settings;
        o << "line " << l.cfg.extension << "\n"
          << "lineState " << s.lineState << "\nrelay " << s.relayState << "\nbattMode "
          << s.batteryMode << "\nswitchMode " << s.switchMode << "\nswitchBattery "
          << s.switchBattery << "\ncalFlag " << s.calFlag << "\nprepared " << s.testPrepared
          << "\nsenseGain " << s.senseGain << "\n";
        for (const ByteSetting &b : kByteSettings) {
            o << b.key << Hex(s.*b.member) << "\n";
        }
        for (const auto &kv : s.options) {
            o << "option " << kv.first << Hex(kv.second) << "\n";
        }
        for (const auto &kv : s.pages) {
            o << "page " << unsigned(kv.first) << Hex(kv.second) << "\n";
        }
        for (const auto &kv : s.mailboxes) {
            o << "mailbox " << unsigned(kv.first) << Hex(kv.second) << "\n";
        }
    }
    // Written whole to a fresh file beside it and renamed into place, so
    // that a run never reads half a state.
    const std::string text = o.str();
    std::string tmp = sim.stateFile + ".XXXXXX";
    int err = 0;
    const int fd = mkstemp(&tmp[0]);
    if (fd < 0) {
        err = errno;
    } else {
        for (size_t done = 0; err == 0 && done < text.size();) {
            const ssize_t n = write(fd, text.data() + done, text.size() - done);
            if (n > 0) {
                done += size_t(n);
            } else if (errno != EINTR) {
                err = errno;
            }
        }
        if (close(fd) != 0 && err == 0) {
            err = errno;
        }
        if (err == 0 && std::rename(tmp.c_str(), sim.stateFile.c_str()) != 0) {
            err = errno;
        }
        if (err != 0) {
            unlink(tmp.c_str());
        }
    }
    if (err != 0 && !g_saveWarned) {
        g_saveWarned = true;
        std::fprintf(stderr, "devctl stand-in: cannot keep the board's state in %s: %s\n",
                     sim.stateFile.c_str(), std::strerror(err));
    }
}

}  // namespace devsim
