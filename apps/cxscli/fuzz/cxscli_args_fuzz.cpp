// Fuzz target: every row of cxscli's command table, the words after the
// command word into the test's records, over the scripted device API and a
// scripted line-test library.
//
// Input: a row byte (bit 7: the -o flag), then the words after the command
// word separated by zero bytes. A command may start its test only when its
// words are accepted, and then once, with its own test id; every tag it
// opens is closed.
#include <cstdint>
#include <cstring>
#include <vector>

#include "cxscli.h"
#include "devctl_stub.h"
#include "fuzz_support.h"
#include "scripted_library.h"

namespace {

unsigned Rows() {
    unsigned n = 0;
    while (cxscli::kCommandTable[n].name) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    static const unsigned rows = Rows();
    const CliCmdRow &row = cxscli::kCommandTable[(data[0] & 0x7F) % rows];
    std::vector<uint8_t> words(row.name, row.name + strlen(row.name) + 1);
    words.insert(words.end(), data + 1, data + size);
    fuzz::ArgVector args(words.data(), words.size(), 64);

    devstub::Reset(devstub::Mode::Scripted);
    gScriptedTells = false;
    gScriptedStarts = 0;
    gScriptedTestId = 0;
    cxscli::gProgram.oFlag = (data[0] & 0x80) != 0;
    cxscli::gProgram.profilePath = nullptr;
    CliXReset(&cxscli::gProgram.out);
    CliXOpenTag(&cxscli::gProgram.out, cxscli::kTopTag, "%s", row.name);
    const int result = CliExecCmd(cxscli::kProgram, cxscli::kCommandTable, args.argc(), args.argv());
    CliXCloseTag(&cxscli::gProgram.out, cxscli::kTopTag);

    FUZZ_REQUIRE(result == 0 || result == -1);
    FUZZ_REQUIRE(cxscli::gProgram.out.depth == 0);
    FUZZ_REQUIRE(args.FenceIntact());
    const bool testCommand = strcmp(row.name, "sizeof") != 0;
    FUZZ_REQUIRE(gScriptedStarts == (result == 0 && testCommand ? 1u : 0u));
    if (gScriptedStarts) FUZZ_REQUIRE(gScriptedTestId >= 1 && gScriptedTestId <= 17);
    return 0;
}
