/*
 * Each check gives every row its own FreshProgram, sends the row's words through Command, then
 * looks at what reached the scripted engine, gInputs and the device call log. The expectations do
 * not stop at a failure, so later rows still run, each failure traced with its words.
 */
#include "command_cases.h"

#include <gtest/gtest.h>

#include "brixcli.h"
#include "devctl_stub.h"
#include "fake_engine.h"
#include "fresh_program.h"

namespace brixtest_support {

namespace {
std::string Trace(const std::vector<std::string> &words) {
    std::string s;
    for (const auto &w : words) s += (s.empty() ? "" : " ") + w;
    return s;
}
}  // namespace

// The engine is told to refuse the run, so the command gets as far as QxtlRunTest and the same
// status must come back from it.
void ExpectWordsFillTheInput(const std::vector<InputCase> &cases) {
    for (const InputCase &c : cases) {
        SCOPED_TRACE(Trace(c.words));
        FreshProgram program;
        fake::TheEngine().runStatus = QXTL_STATUS_ERROR_INVALID_ARG;
        EXPECT_EQ(program.Command(c.words), QXTL_STATUS_ERROR_INVALID_ARG);
        EXPECT_EQ(fake::TheEngine().testId, c.testId);
        const auto *in = reinterpret_cast<const uint8_t *>(&brixcli::gInputs);
        // Compares just the row's own length: a row of 8 bytes says nothing about byte 9. A row
        // must not be longer than gInputs.
        EXPECT_EQ(std::vector<uint8_t>(in, in + c.input.size()), c.input);
    }
}

void ExpectBadWordsRunNoTest(const std::vector<std::vector<std::string>> &cases) {
    for (const auto &words : cases) {
        SCOPED_TRACE(Trace(words));
        FreshProgram program;
        EXPECT_EQ(program.Command(words), -1);
        EXPECT_EQ(fake::TheEngine().runs, 0u);
        EXPECT_TRUE(devstub::CallsOf("KWrapOpenLine").empty());
    }
}

void ExpectRefusedWithTheirMessages(const std::vector<RefusedCase> &cases) {
    for (const RefusedCase &c : cases) {
        SCOPED_TRACE(Trace(c.words));
        FreshProgram program;
        if (c.prepare) c.prepare(program);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(program.Command(c.words), -1);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        // An empty out matches whatever was printed.
        EXPECT_EQ(out.substr(0, c.out.size()), c.out);
        EXPECT_NE(err.find(c.err), std::string::npos) << err;
        EXPECT_EQ(fake::TheEngine().runs, 0u);
        EXPECT_TRUE(devstub::CallsOf("KWrapOpenLine").empty());
    }
}

}  // namespace brixtest_support
