#include "fresh_program.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <regex>

#include "devctl_stub.h"
#include "fake_engine.h"
#include "take_output.h"
#include "telecom_stub.h"

namespace brixtest_support {

using namespace brixcli;

FreshProgram::FreshProgram() {
    devstub::Reset(devstub::Mode::Scripted);
    devstub::LineSettings line = devstub::Settings(kTestLine);
    line.options[QX_OPTION_ID_TIMESLOT] = {2, 3};
    devstub::SetSettings(kTestLine, line);
    fake::Reset();
    telestub::Reset();

    char dir[] = "/tmp/brixcli-test.XXXXXX";
    if (!mkdtemp(dir)) abort();
    dir_ = dir;
    topology_ = dir_ + "/t.top";
    BrixTopology t;
    memset(&t, 0, sizeof t);
    t.versionID = BRIX_TOPOLOGY_VERSION;
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // command reads it.
    std::ofstream(topology_, std::ios::binary).write(reinterpret_cast<char *>(&t), sizeof t);

    gSettings = BrixCliSettings();
    // gSettings keeps a bare pointer into topology_, which must stay unchanged while the program
    // is used.
    gSettings.topologyPath = topology_.c_str();
    gRun = BrixRunState();
    CliXReset(&gOut);
    gOut.tagged = 0;
    gOut.oneLine = 0;
    memset(&gInputs, 0, sizeof gInputs);
    memset(&gCalCoeffs, 0, sizeof gCalCoeffs);
}

FreshProgram::~FreshProgram() {
    const std::string command = "rm -rf '" + dir_ + "'";
    if (system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir_.c_str());
}

void FreshProgram::OpenLine() const {
    const std::string extension = std::to_string(kTestLine);
    if (OpenLineByExtn(extension.c_str(), &gSettings.extension, &gDevCtx, &gDevObj, &gLineCtx,
                       &gLineObj) != 0)
        abort();
}

// The words are kept in words_ so that argv's pointers remain valid after the return, until the
// next Command. There must be at least one word.
int FreshProgram::Command(std::vector<std::string> words) {
    words_ = std::move(words);
    std::vector<char *> argv;
    for (auto &w : words_) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    for (const CliCmdRow *row = BrixCommandTable; row->name; ++row) {
        if (words_[0] != row->name) continue;
        // argv counts its closing null: "howler 1" makes 3 entries and is tagged with its
        // argument, "howler" alone makes 2.
        CliXOpenTag(&gOut, "BRIXCLI", "%s %s", argv[0], argv.size() > 2 ? argv[1] : "");
        int result = row->handler(static_cast<int>(words_.size()), argv.data(), row);
        CliXCloseTag(&gOut, "BRIXCLI");
        return result;
    }
    fprintf(stderr, "no command row %s\n", words_[0].c_str());
    // Differs from the -1 of refused words, so a misspelt command cannot pass as a refusal.
    return -99;
}

std::string FreshProgram::Output() { return TakeOutput(); }

std::string FreshProgram::SteadyOutput() {
    static const std::regex kElapsed("elapseTime( = |=)[0-9]+ ms");
    return std::regex_replace(TakeOutput(), kElapsed, "elapseTime$1# ms");
}

// Times start at one spacing, not zero: 3 events 50 apart get 50, 100 and 150.
void QueueTestEvents(int n, unsigned spacingMs, uint16_t extension) {
    for (int i = 1; i <= n; ++i)
        devstub::QueueEvent(extension, QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, 0, {1, 2, 3, 4},
                            static_cast<uint32_t>(i) * spacingMs);
}

std::vector<uint32_t> TimeslotOptionsSet() {
    std::vector<uint32_t> words;
    for (const auto &call : devstub::CallsOf("QxSetOption")) {
        if (call.status != QX_STATUS_SUCCESS || call.args.empty() ||
            call.args[0] != QX_OPTION_ID_TIMESLOT)
            continue;
        uint32_t word = 0;
        // Copies at most four bytes; shorter data leaves the rest of the word zero.
        memcpy(&word, call.data.data(), std::min(call.data.size(), sizeof word));
        words.push_back(word);
    }
    return words;
}

}  // namespace brixtest_support
