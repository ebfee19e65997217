// Autonomous mode: the state file that keeps the board's settings between
// program runs. Text, first line "devctl-sim-state 1", then per line of the
// board a block starting with "line EXT", each setting on a line of its
// own; byte and word values in hexadecimal.
#include "sim.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

template <typename T>
bool ReadHex(std::istringstream &in, std::vector<T> *out) {
    out->clear();
    for (std::string tok; in >> tok;) {
        char *end = nullptr;
        errno = 0;
        const unsigned long v = std::strtoul(tok.c_str(), &end, 16);
        if (end == tok.c_str() || *end != '\0' || errno != 0 || v > T(~T(0))) {
            return false;
        }
        out->push_back(T(v));
    }
    return true;
}

// The settings kept as a list of bytes, by their key in the file.
struct ByteSetting {
    const char *key;
    std::vector<uint8_t> devstub::LineSettings::*member;
};
const ByteSetting kByteSettings[] = {
    {"batteries", &devstub::LineSettings::batteries},
    {"tone", &devstub::LineSettings::toneProfile},
    {"cadence", &devstub::LineSettings::cadenceProfile},
    {"ac", &devstub::LineSettings::acProfile},
    {"dc", &devstub::LineSettings::dcProfile},
    {"ring", &devstub::LineSettings::ringProfile},
    {"meter", &devstub::LineSettings::meterProfile},
};

const ByteSetting *FindByteSetting(const std::string &key) {
    for (const ByteSetting &b : kByteSettings) {
        if (key == b.key) {
            return &b;
        }
    }
    return nullptr;
}

bool ReadNumber(std::istringstream &in, unsigned long *out) {
    std::string tok, rest;
    if (!(in >> tok) || in >> rest) {
        return false;
    }
    char *end = nullptr;
    errno = 0;
    *out = std::strtoul(tok.c_str(), &end, 10);
    return end != tok.c_str() && *end == '\0' && errno == 0 && *out <= 0xFFFFFFFFul;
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
    for (int n = 2; std::getline(in, line); ++n) {
        const std::string at = "line " + std::to_string(n) + ": ";
        std::istringstream w(line);
        std::string key;
        if (!(w >> key)) {
            continue;
        }
        unsigned long v = 0;
        if (key == "line") {
            if (!ReadNumber(w, &v) || v > 0xFFFF) {
                return at + "expected: line EXT";
            }
            // A line the board no longer has (the scenario changed): its
            // settings have nowhere to go.
            const int li = LineByExtension(uint16_t(v));
            cur = li < 0 ? nullptr : &S().lines[unsigned(li)];
            inBlock = true;
            continue;
        }
        if (!inBlock) {
            return at + "a setting before the first line block";
        }
        devstub::LineSettings scratch;
        auto &s = cur != nullptr ? cur->settings : scratch;
        bool ok = true;
        if (key == "lineState" || key == "relay" || key == "battMode" || key == "calFlag" ||
            key == "prepared" || key == "senseGain") {
            ok = ReadNumber(w, &v);
            if (key == "lineState") s.lineState = uint32_t(v);
            if (key == "relay") s.relayState = uint32_t(v);
            if (key == "battMode") s.batteryMode = uint32_t(v);
            if (key == "calFlag") s.calFlag = v != 0;
            if (key == "prepared") s.testPrepared = v != 0;
            if (key == "senseGain") s.senseGain = uint32_t(v);
        } else if (const ByteSetting *b = FindByteSetting(key)) {
            ok = ReadHex(w, &(s.*b->member));
        } else if (key == "option" || key == "page" || key == "mailbox") {
            unsigned code = 0;
            ok = bool(w >> code) && (key == "option" || code <= 0xFF);
            if (ok && key == "option") {
                ok = ReadHex(w, &s.options[code]);
            } else if (ok) {
                ok = ReadHex(w, &(key == "page" ? s.pages : s.mailboxes)[uint8_t(code)]);
            }
        } else {
            return at + "unknown setting " + Quote(key);
        }
        if (!ok) {
            return at + "the value of " + key + " is not what the board writes";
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
          << s.batteryMode << "\ncalFlag " << s.calFlag << "\nprepared " << s.testPrepared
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
