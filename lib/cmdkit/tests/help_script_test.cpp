/*
 * Runs the help printer against a small shell script that writes its arguments to a file, then
 * compares that file and the captured stderr with the expected text. The fixture builds the script
 * in a directory of its own before each test and deletes it afterwards. The two tests outside the
 * fixture go through CliCmdPrintHelp, which takes no script path.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "cmdkit.h"
#include "cmdkit_internal.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// A stand-in help script that records how many arguments it got and each of
// them on a line of its own.
class HelpScript : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = testing::TempDir() + "cmdkit_help_" + std::to_string(getpid());
        mkdir(dir_.c_str(), 0700);
        script_ = dir_ + "/clihelp.tcl";
        record_ = dir_ + "/args.txt";
        // The temporary stream closes at the end of this statement, so the script is complete
        // before it is run; Linux refuses to execute a file that is still open for writing.
        std::ofstream(script_) << "#!/bin/sh\n"
                                  "{ echo \"$#\"; for a in \"$@\"; do echo \"[$a]\"; done; } > '"
                               << record_ << "'\n";
        chmod(script_.c_str(), 0700);
        remove(record_.c_str());
    }
    void TearDown() override {
        remove(record_.c_str());
        remove(script_.c_str());
        rmdir(dir_.c_str());
    }
    std::string Recorded() const {
        // A file that was never written reads as an empty string, which is how a test sees that
        // the script did not run.
        std::ifstream in(record_);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    std::string dir_, script_, record_;
};

// The colons of "hxp:t:" are dropped, giving [-hxpt], and the leading 1 shows that the blanks did
// not split the line.
TEST_F(HelpScript, GetsProgramAndHelpLineAsOneArgument) {
    const CliCmdRow cal = {"cal", "hxp:t:", "extn [filename|DEFAULT] [EMI|FULL]", nullptr};
    EXPECT_EQ(cmdkit::PrintHelp(script_.c_str(), "arnocli", &cal), 0);
    EXPECT_EQ(Recorded(), "1\n[arnocli cal [-hxpt] extn [filename|DEFAULT] [EMI|FULL]]\n");
}

TEST_F(HelpScript, ArgumentIsNotReadByAShell) {
    const std::string marker = dir_ + "/ran";
    // Read by a shell, the semicolon, the $( ) or the backquotes would each create the marker, and
    // the star would expand.
    const std::string usage =
        "x; touch " + marker + " $(touch " + marker + ") `touch " + marker + "` *";
    const CliCmdRow row = {"cmd", "h", usage.c_str(), nullptr};
    EXPECT_EQ(cmdkit::PrintHelp(script_.c_str(), "prog", &row), 0);
    EXPECT_EQ(Recorded(), "1\n[prog cmd [-h] " + usage + "]\n");
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
}

TEST_F(HelpScript, MissingOrUnrunnableScriptIsReported) {
    const std::string missing = dir_ + "/none.tcl";
    CaptureStderr();
    EXPECT_FALSE(cmdkit::RunHelpScript(missing.c_str(), "x"));
    EXPECT_EQ(GetCapturedStderr(),
              "  cannot start the help script " + missing + ": No such file or directory\n");
    chmod(script_.c_str(), 0600);
    CaptureStderr();
    EXPECT_FALSE(cmdkit::RunHelpScript(script_.c_str(), "x"));
    const std::string err = GetCapturedStderr();
    // rfind limited to position 0 is a starts-with test; the system's reason after the colon is
    // left open.
    EXPECT_EQ(err.rfind("  cannot start the help script " + script_ + ": ", 0), 0u) << err;
}

TEST_F(HelpScript, OverlongHelpLineIsRefused) {
    const std::string usage(300, 'u');
    const CliCmdRow row = {"cmd", "h", usage.c_str(), nullptr};
    CaptureStderr();
    EXPECT_EQ(cmdkit::PrintHelp(script_.c_str(), "prog", &row), 0);
    EXPECT_EQ(GetCapturedStderr(), "  help text of command 'cmd' is too long\n");
    EXPECT_EQ(Recorded(), "");  // nothing was started
}

TEST(PrintHelp, RowWithoutNameStartsNothing) {
    const CliCmdRow end = {nullptr, nullptr, nullptr, nullptr};
    CaptureStderr();
    EXPECT_EQ(CliCmdPrintHelp("prog", &end), -1);
    EXPECT_EQ(GetCapturedStderr(), "");
}

TEST(PrintHelp, InstalledScriptAbsentGivesMessageAndZero) {
    // An installed script would be started by the call below, and the expected message would not
    // appear.
    if (access(CLI_HELP_SCRIPT, F_OK) == 0) {
        GTEST_SKIP() << "the board's help script is installed here";
    }
    const CliCmdRow roh = {"roh", "hx", "extn", nullptr};
    CaptureStderr();
    EXPECT_EQ(CliCmdPrintHelp("arnocli", &roh), 0);
    EXPECT_EQ(GetCapturedStderr(),
              "  cannot start the help script " CLI_HELP_SCRIPT ": No such file or directory\n");
}

}  // namespace
