// Fuzz target: brixcli's calibration and topology file readers.
//
// Input: one byte choosing the kind of file (even: a calibration file, odd:
// a topology file), then the file's bytes. The file lies in the process's
// private working directory (program_harness.h) and the program reads it as
// a user's command lines do:
// - a calibration file by "calread FILE", which prints it and writes it back,
//   then by a test command with "-c FILE";
// - a topology file by the reader into a fenced record, by "topread FILE",
//   then by a test command with "-T FILE".
// A file is taken exactly when it holds one whole record (a topology of the
// version the program knows): taken, the record is the file's bytes, the
// printout names every field and the test runs (with the calibration when
// the record says it is calibrated); refused, an error names the file,
// nothing of it is kept and no test runs. The file itself is never changed,
// nor left beside a temporary one.

#include <dirent.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "program_harness.h"

namespace {

constexpr const char kCalFile[] = "in.cal";
constexpr const char kTopologyFile[] = "in.top";
// What a refused record leaves in the program's own record.
constexpr uint8_t kUntouched = 0xC3;

void Hold(const char *path, const uint8_t *data, size_t size) {
    FILE *f = fopen(path, "wb");
    FUZZ_REQUIRE(f != nullptr);
    FUZZ_REQUIRE(fwrite(data, 1, size, f) == size);
    FUZZ_REQUIRE(fclose(f) == 0);
}

bool SameFile(const char *path, const uint8_t *data, size_t size) {
    FILE *f = fopen(path, "rb");
    if (f == nullptr) return false;
    std::vector<uint8_t> now(size + 1);
    const size_t n = fread(now.data(), 1, now.size(), f);
    fclose(f);
    return n == size && memcmp(now.data(), data, size) == 0;
}

// The working directory holds this one file: no temporary one is left.
bool OnlyFile(const char *name) {
    DIR *d = opendir(".");
    FUZZ_REQUIRE(d != nullptr);
    bool only = true;
    while (const dirent *e = readdir(d)) {
        only = only && (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0 ||
                        strcmp(e->d_name, name) == 0);
    }
    closedir(d);
    return only;
}

// A command line of fixed words through start-up.
brixfuzz::Outcome Run(std::vector<std::string> words) {
    std::vector<uint8_t> line;
    for (const std::string &w : words) line.insert(line.end(), w.c_str(), w.c_str() + w.size() + 1);
    fuzz::ArgVector args(line.data(), line.size(), words.size());
    const brixfuzz::Outcome o = brixfuzz::RunCommandLine(args.argc(), args.argv());
    FUZZ_REQUIRE(o.ran);
    return o;
}

size_t Lines(const std::string &text) {
    size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

bool ErrorsMention(const char *text) { return strstr(CliErrorLog(), text) != nullptr; }

// The first test command of the test command frame that takes no words
// after the extension and both file options (-c, -T): a test run reads its
// files the same way.
const brixcli::BrixCommand &PlainTestCommand() {
    for (const brixcli::BrixCommand *c : brixfuzz::TestCommands()) {
        if (c->handler == brixcli::TestCommandFrame && c->parse == nullptr && c->minWords == 1 &&
            strstr(c->options, "c:") != nullptr && strstr(c->options, "T:") != nullptr)
            return *c;
    }
    FUZZ_REQUIRE(!"a test command without words");
    abort();
}

void CheckCalibration(const uint8_t *data, size_t size) {
    const bool whole = size == sizeof(BrixCalCoeffs);
    brixfuzz::FreshProgram(QXTL_STATUS_DONE);
    Hold(kCalFile, data, size);
    memset(&brixcli::gCalCoeffs, kUntouched, sizeof brixcli::gCalCoeffs);

    const brixfuzz::Outcome read = Run({"calread", kCalFile});
    FUZZ_REQUIRE(read.result == 0);
    const std::string &out = read.out;
    if (whole) {
        FUZZ_REQUIRE(memcmp(&brixcli::gCalCoeffs, data, size) == 0);
        // The title, the results tag, one line a field.
        FUZZ_REQUIRE(out.find("Read Calibration Factors") != std::string::npos);
        FUZZ_REQUIRE(Lines(out) == 1 + 1 + 27);
    } else {
        for (size_t i = 0; i < sizeof brixcli::gCalCoeffs; ++i)
            FUZZ_REQUIRE(reinterpret_cast<const uint8_t *>(&brixcli::gCalCoeffs)[i] == kUntouched);
        FUZZ_REQUIRE(ErrorsMention("Invalid cal file in.cal.  Size is "));
    }
    // Written back whole, or left as it was: the same bytes either way.
    FUZZ_REQUIRE(SameFile(kCalFile, data, size));
    FUZZ_REQUIRE(OnlyFile(kCalFile));

    const brixcli::BrixCommand &command = PlainTestCommand();
    brixfuzz::FreshProgram(QXTL_STATUS_DONE);
    Hold(kCalFile, data, size);
    const brixfuzz::Outcome test = Run({command.word, "-c", kCalFile, "1"});
    const fake::Engine &engine = fake::TheEngine();
    if (whole) {
        BrixCalCoeffs record;
        memcpy(&record, data, size);
        FUZZ_REQUIRE(engine.runs == 1 && test.result == 0);
        FUZZ_REQUIRE(engine.calibration ==
                     (record.calibrated != 0 ? &brixcli::gCalCoeffs : nullptr));
        FUZZ_REQUIRE(memcmp(&brixcli::gCalCoeffs, data, size) == 0);
    } else {
        FUZZ_REQUIRE(engine.runs == 0 && test.result == -1);
    }
    FUZZ_REQUIRE(SameFile(kCalFile, data, size));
}

void CheckTopology(const uint8_t *data, size_t size) {
    BrixTopology record;
    memset(&record, 0, sizeof record);
    if (size >= sizeof record) memcpy(&record, data, sizeof record);
    const bool taken = size == sizeof record && record.versionID == BRIX_TOPOLOGY_VERSION;

    brixfuzz::FreshProgram(QXTL_STATUS_DONE);
    Hold(kTopologyFile, data, size);
    fuzz::Fenced<sizeof(BrixTopology)> read;
    const int got = brixcli::ReadTopologyFile(read.As<BrixTopology>(), kTopologyFile);
    FUZZ_REQUIRE(got == (taken ? 0 : -1));
    if (taken) {
        FUZZ_REQUIRE(read.FencesIntact(sizeof(BrixTopology)));
        FUZZ_REQUIRE(memcmp(read.Bytes(), data, size) == 0);
    } else {
        FUZZ_REQUIRE(read.Untouched());
        FUZZ_REQUIRE(ErrorsMention(size == sizeof record ? "Error: Topology structure version ID"
                                                         : "Invalid topology file in.top."));
    }

    brixfuzz::FreshProgram(QXTL_STATUS_DONE);
    Hold(kTopologyFile, data, size);
    const brixfuzz::Outcome shown = Run({"topread", kTopologyFile});
    FUZZ_REQUIRE(shown.result == 0);
    const std::string &out = shown.out;
    if (taken) {
        // The title, the results tag, the 20 values and the version.
        FUZZ_REQUIRE(out.find("Read Custom Topology File") != std::string::npos);
        FUZZ_REQUIRE(Lines(out) == 1 + 1 + 21);
    } else {
        FUZZ_REQUIRE(out.find("Read Custom Topology File") == std::string::npos);
    }

    brixfuzz::FreshProgram(QXTL_STATUS_DONE);
    Hold(kTopologyFile, data, size);
    const brixfuzz::Outcome test = Run({PlainTestCommand().word, "-T", kTopologyFile, "1"});
    FUZZ_REQUIRE(fake::TheEngine().runs == (taken ? 1u : 0u));
    FUZZ_REQUIRE(test.result == (taken ? 0 : -1));
    FUZZ_REQUIRE(SameFile(kTopologyFile, data, size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    brixfuzz::EnterPrivateRoot(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    if (data[0] % 2 == 0) {
        CheckCalibration(data + 1, size - 1);
    } else {
        CheckTopology(data + 1, size - 1);
    }
    return 0;
}
