// Fuzz target: the simulated board's scenario and state file readers, as a
// program meets them (the files named by DEVCTL_SIM_SCENARIO and
// DEVCTL_SIM_STATE, read at the first device call), and the board they set
// up.
//
// Input: the scenario text, then optionally a line "==state==" and the state
// file's text, then optionally a line "==args==" and the test steps to ask
// for: per step a byte choosing the line (bit 0) and the step (the rest,
// counted over every step the board models and one it does not), then its
// argument record. A part that is absent leaves its variable unset.
//
// Checks (the last two for the inputs with a state file or step arguments):
// - a refused scenario file is refused with a message that names a line of
//   the text;
// - a board whose scenario or state file was refused answers no call and
//   leaves the state file as it was;
// - on a board that was taken, every line opens and answers loop-condition,
//   option, register and test-step requests (the steps' arguments from the
//   input) within the device API's rules, with results that fit the
//   caller's buffer;
// - the state file the board keeps afterwards is whole: the next start takes
//   it, finds the settings every line had, and keeps the same file again.

#include <dirent.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "arno/arno_card.h"
#include "devctl_stub.h"
#include "fuzz_support.h"
#include "sim.h"
#include "steps.h"

namespace {

constexpr const char kStateMark[] = "\n==state==\n";
constexpr const char kArgsMark[] = "\n==args==\n";
constexpr size_t kMaxLines = 2;   // lines opened and asked per run
constexpr size_t kMaxSteps = 16;  // test steps asked for per run
constexpr int kMaxEvents = 400;   // events taken per run
constexpr uint16_t kHandle = 0x4242;
constexpr uint32_t kUnknownStep = 0x7E;

// The sample counts of the steps whose answer the board works out sample by
// sample, kept below kMaxSamples: at the full 16 bits one ramp takes some
// 25 s under the sanitizers, beyond the runs' time-out, and shows nothing
// a short one does not. Each entry: the step and the offsets of its 16-bit
// counts in the argument record.
constexpr uint16_t kMaxSamples = 256;
struct SampleCounts {
    uint32_t step;
    size_t offsets[3];
};
const SampleCounts kSampleCounts[] = {
    {QX_TEST_ID_SLOPE_REN, {0, 2, 4}},  // ramp, before, hold
};

void BoundSampleCounts(uint32_t step, uint8_t *record, size_t n) {
    for (const SampleCounts &c : kSampleCounts) {
        if (c.step != step) continue;
        for (size_t at : c.offsets) {
            if (at + 2 > n) continue;
            const uint16_t count = uint16_t((record[at] | record[at + 1] << 8) % kMaxSamples);
            record[at] = uint8_t(count);
            record[at + 1] = uint8_t(count >> 8);
        }
    }
}

// Every step the board models (each step number through the board's own
// table, so that a step added later joins without an edit), then one it
// does not.
std::vector<uint32_t> BoardSteps() {
    std::vector<uint32_t> steps;
    for (uint32_t step = 0; step < 256; ++step) {
        if (devsim::FindStep(step) != nullptr || devsim::ArnoCardModels(step))
            steps.push_back(step);
    }
    FUZZ_REQUIRE(devsim::FindStep(kUnknownStep) == nullptr);
    FUZZ_REQUIRE(!devsim::ArnoCardModels(kUnknownStep));
    steps.push_back(kUnknownStep);
    return steps;
}

struct Parts {
    bool hasScenario = false, hasState = false, hasArgs = false;
    std::string scenario, state, args;
};

Parts Split(const uint8_t *data, size_t size) {
    Parts p;
    std::string all(reinterpret_cast<const char *>(data), size);
    const size_t args = all.find(kArgsMark);
    if (args != std::string::npos) {
        p.args = all.substr(args + sizeof kArgsMark - 1);
        p.hasArgs = true;
        all.erase(args);
    }
    const size_t state = all.find(kStateMark);
    if (state != std::string::npos) {
        p.state = all.substr(state + sizeof kStateMark - 1);
        p.hasState = true;
        all.erase(state);
    }
    p.scenario = all;
    p.hasScenario = !all.empty();
    return p;
}

// The scenario in a memory file, the state file in a directory of the
// process's own (the board writes a fresh file beside it and renames it).
class Files {
  public:
    Files() {
        fd_ = memfd_create("devctl_fuzz_scenario", 0);
        FUZZ_REQUIRE(fd_ >= 0);
        scenarioPath_ = "/proc/self/fd/" + std::to_string(fd_);
        char dir[] = "/tmp/devctl_fuzz.XXXXXX";
        FUZZ_REQUIRE(mkdtemp(dir) != nullptr);
        dir_ = dir;
        statePath_ = dir_ + "/board.state";
    }
    ~Files() {
        unlink(statePath_.c_str());
        rmdir(dir_.c_str());
    }
    void HoldScenario(const std::string &text) {
        FUZZ_REQUIRE(ftruncate(fd_, 0) == 0);
        FUZZ_REQUIRE(pwrite(fd_, text.data(), text.size(), 0) == ssize_t(text.size()));
    }
    void HoldState(const std::string &text) {
        FILE *f = fopen(statePath_.c_str(), "wb");
        FUZZ_REQUIRE(f != nullptr);
        FUZZ_REQUIRE(fwrite(text.data(), 1, text.size(), f) == text.size());
        FUZZ_REQUIRE(fclose(f) == 0);
    }
    void NoState() { unlink(statePath_.c_str()); }
    // The state file's bytes; false when there is none.
    bool State(std::string *text) const {
        FILE *f = fopen(statePath_.c_str(), "rb");
        if (f == nullptr) return false;
        text->clear();
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) text->append(buf, n);
        fclose(f);
        return true;
    }
    const std::string &scenarioPath() const { return scenarioPath_; }
    const std::string &statePath() const { return statePath_; }
    // No other file was left in the directory (a half-written fresh state).
    bool OnlyTheStateFile() const {
        DIR *d = opendir(dir_.c_str());
        FUZZ_REQUIRE(d != nullptr);
        bool only = true;
        while (const dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            only = only && (name == "." || name == ".." || name == "board.state");
        }
        closedir(d);
        return only;
    }

  private:
    int fd_ = -1;
    std::string scenarioPath_, dir_, statePath_;
};

bool Refused() { return !devsim::S().refusal.empty(); }

// The board as a program starts it, from the variables.
void Start(const Files &files, const Parts &p) {
    if (p.hasScenario) {
        setenv("DEVCTL_SIM_SCENARIO", files.scenarioPath().c_str(), 1);
    } else {
        unsetenv("DEVCTL_SIM_SCENARIO");
    }
    setenv("DEVCTL_SIM_STATE", files.statePath().c_str(), 1);
    devstub::Reset(devstub::Mode::Autonomous);
}

// A refusal of the scenario names a line of its text: "scenario PATH: line
// N: what is wrong".
void CheckScenarioRefusal(const Files &files, const std::string &text) {
    const std::string head = "scenario " + files.scenarioPath() + ": line ";
    const std::string &refusal = devsim::S().refusal;
    FUZZ_REQUIRE(refusal.compare(0, head.size(), head) == 0);
    unsigned line = 0;
    int used = 0;
    FUZZ_REQUIRE(sscanf(refusal.c_str() + head.size(), "%u: %n", &line, &used) == 1 && used > 0);
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    FUZZ_REQUIRE(line >= 1 && line <= lines);
    FUZZ_REQUIRE(refusal.size() > head.size() + size_t(used));
}

// A refused board answers nothing.
void CheckUnreachable() {
    for (uint16_t ext : {uint16_t{0}, uint16_t{1}, uint16_t{5}, uint16_t{9}, uint16_t{0xFFFF}}) {
        KWrapLineIdInfo info;
        FUZZ_REQUIRE(KWrapGetLineIdInfo(ext, &info) == QX_STATUS_FAILURE);
    }
    KWrapDevLineSummary summary;
    FUZZ_REQUIRE(KWrapGetDevLineSummary(&summary) == QX_STATUS_FAILURE);
}

// Results of an event in a block of exactly the caller's buffer size, so
// that a longer copy is a sanitizer report.
void TakeResults(const QxEvent &ev) {
    if (!ev.hasResults) return;
    std::unique_ptr<uint8_t[]> buf(new uint8_t[QX_MAX_RESULT_BYTES]);
    FUZZ_REQUIRE(QxGetResults(&ev, buf.get()) == QX_STATUS_SUCCESS);
}

// Every request kind but the test steps on a line.
void Ask(devstub::OpenedLine &l) {
    QxGetLoopCond(&l.line, kHandle);
    QxGetOption(&l.line, &l.dev, QX_OPTION_ID_EVENT_MASK, kHandle);
    QxGetOption(&l.line, &l.dev, QX_OPTION_ID_LINE_STATE, kHandle);
    const uint16_t page[] = {0x4C00};
    QxLowLevelCmd16(&l.line, QX_LOWLEV_PAGE_RD, page, 1, 1, kHandle);
    const uint16_t mailbox[] = {0x0000, 0x2900, 0x0004};
    QxLowLevelCmd16(&l.line, QX_LOWLEV_MBOX_RD, mailbox, 3, 7, kHandle);
}

// The test steps of `args` on the opened lines.
void AskSteps(std::vector<devstub::OpenedLine> &lines, size_t opened, const std::string &args) {
    static const std::vector<uint32_t> steps = BoardSteps();
    size_t at = 0;
    for (size_t asked = 0; asked < kMaxSteps && at < args.size(); ++asked) {
        const uint8_t choice = uint8_t(args[at++]);
        devstub::OpenedLine &l = lines[(choice & 1) % opened];
        const uint32_t step = steps[(choice >> 1) % steps.size()];
        // The record the line's card reads for the step.
        const devsim::Line *line = devsim::LineOf(&l.line);
        const size_t n =
            line != nullptr ? devsim::StepArgBytesOn(*line, step) : devsim::StepArgBytes(step);
        // The argument record in a block of its own size (zeros past the
        // input's end).
        std::unique_ptr<uint8_t[]> own(new uint8_t[n ? n : 1]());
        const size_t have = std::min(n, args.size() - at);
        memcpy(own.get(), args.data() + at, have);
        at += have;
        BoundSampleCounts(step, own.get(), n);
        QxTestLine(&l.line, step, n ? own.get() : nullptr, kHandle);
    }
}

// Opens up to kMaxLines lines of the board, asks each, and takes the events.
void Exercise(const std::string &args) {
    KWrapDevLineSummary summary;
    if (KWrapGetDevLineSummary(&summary) != QX_STATUS_SUCCESS) return;  // a scenario's fail rule
    std::vector<devstub::OpenedLine> lines(kMaxLines);
    std::vector<QxDeviceContext *> devs;
    const std::vector<devstub::LineConfig> board = devstub::Board();
    for (size_t i = 0; i < board.size() && devs.size() < kMaxLines; ++i) {
        devstub::OpenedLine &l = lines[devs.size()];
        if (!devstub::Open(board[i].extension, l)) continue;
        devs.push_back(&l.dev);
        Ask(l);
    }
    if (devs.empty()) return;
    AskSteps(lines, devs.size(), args);
    QxEvent ev;
    for (int i = 0; i < kMaxEvents; ++i) {
        if (!KWrapGetEventBlocking(0, 2000000, &ev, uint32_t(devs.size()), devs.data())) break;
        TakeResults(ev);
    }
    FUZZ_REQUIRE(devstub::Violations().empty());
}

struct Snapshot {
    std::vector<devstub::LineConfig> board;
    std::vector<devstub::LineSettings> settings;
};

Snapshot Take() {
    Snapshot s;
    s.board = devstub::Board();
    for (const auto &l : s.board) s.settings.push_back(devstub::Settings(l.extension));
    return s;
}

bool SameBoard(const Snapshot &a, const Snapshot &b) {
    if (a.board.size() != b.board.size()) return false;
    for (size_t i = 0; i < a.board.size(); ++i) {
        const devstub::LineConfig &x = a.board[i], &y = b.board[i];
        if (x.extension != y.extension || x.termType != y.termType || x.channelId != y.channelId ||
            x.deviceId != y.deviceId || x.deviceType != y.deviceType ||
            a.settings[i] != b.settings[i])
            return false;
    }
    return true;
}

// The board keeps its state now (a scenario of no lines changes nothing
// and saves).
void KeepState() { FUZZ_REQUIRE(devstub::ApplyScenario("")); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Files files;
    const Parts p = Split(data, size);

    files.HoldScenario(p.scenario);
    if (p.hasState) {
        files.HoldState(p.state);
    } else {
        files.NoState();
    }
    Start(files, p);
    // Refused: by its scenario, or by its state file (read only after a
    // scenario that was taken).
    const bool byScenario = Refused() && devsim::S().refusal.compare(0, 9, "scenario ") == 0;
    if (byScenario) CheckScenarioRefusal(files, p.scenario);
    FUZZ_REQUIRE(!Refused() || byScenario || p.hasState);

    if (Refused()) {
        CheckUnreachable();
        if (p.hasArgs) Exercise(p.args);
        std::string now;
        FUZZ_REQUIRE(files.State(&now) == p.hasState);
        FUZZ_REQUIRE(!p.hasState || now == p.state);
        return 0;
    }

    // The board at work and the state it keeps, for the inputs that have a
    // state file or step arguments (the rest stop at the readers' verdict).
    if (!p.hasState && !p.hasArgs) return 0;
    if (p.hasArgs) Exercise(p.args);
    KeepState();
    std::string kept;
    FUZZ_REQUIRE(files.State(&kept));
    FUZZ_REQUIRE(files.OnlyTheStateFile());
    const Snapshot before = Take();

    // The next program run takes the file, and the same settings.
    Start(files, p);
    FUZZ_REQUIRE(!Refused());
    FUZZ_REQUIRE(SameBoard(before, Take()));
    KeepState();
    std::string again;
    FUZZ_REQUIRE(files.State(&again));
    FUZZ_REQUIRE(again == kept);
    return 0;
}
