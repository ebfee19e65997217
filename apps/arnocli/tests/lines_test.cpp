// Every command of arnocli on a table of lines of the simulated board, one
// of each termination the program tells apart (0, 1, 5, 7 and 9): its exact
// output, plain and tagged. The plain output of each run is in
// data/lines.txt under a line "== " and the command line; the tagged form
// is the same output in tags. A command joins by its row here and its
// blocks there (a run without a block fails and shows what it printed).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "arnocli_root.h"
#include "simulated_board.h"
#include "steady_text.h"

namespace {

// The lines: one Arno device's four channels and a second device, each line
// with a loop of 1500 ohm.
constexpr const char *kLines =
    "line 9 0 0 2 6\n"
    "line 10 1 1 2 6\n"
    "line 11 5 2 2 6\n"
    "line 12 7 3 2 6\n"
    "line 13 9 0 3 6\n"
    "model 9 rtr 1500\n"
    "model 10 rtr 1500\n"
    "model 11 rtr 1500\n"
    "model 12 rtr 1500\n"
    "model 13 rtr 1500\n";
const char *const kExtensions[] = {"9", "10", "11", "12", "13"};

// The command word and the words after the extension.
struct Row {
    std::vector<std::string> words;
};

// Every command of the table but calread, which reads a file and no line.
const Row kRows[] = {
    {{"arbtone", "NULL"}},
    {{"cal"}},
    {{"cap", "1"}},
    {{"dcfeedst"}},
    {{"dcr"}},
    {{"dialbrk", "SELF"}},
    {{"dialst"}},
    {{"dto"}},
    {{"fiac"}},
    {{"fuse"}},
    {{"gr909all"}},
    {{"howler", "uk"}},
    {{"inwrdcur", "12", "DCLOOP"}},
    {{"key", "both"}},
    {{"loopbat"}},
    {{"meterst"}},
    {{"noise", "NULL", "QX_FILTER_CMSG"}},
    {{"onoffhkst", "no_override"}},
    {{"ren", "reg"}},
    {{"res"}},
    {{"res5"}},
    {{"ringmon"}},
    {{"ringst"}},
    {{"roh"}},
    {{"snrqd"}},
    {{"thl", "1000", "-10"}},
    {{"tonegen", "1.0", "400", "-10"}},
    {{"transst"}},
    {{"vac"}},
    {{"vdc"}},
};

std::vector<std::string> CommandLine(const Row &row, const std::string &extension) {
    std::vector<std::string> args = {row.words[0], extension};
    args.insert(args.end(), row.words.begin() + 1, row.words.end());
    return args;
}

std::string Joined(const std::vector<std::string> &words) {
    std::string line;
    for (const auto &w : words) line += (line.empty() ? "" : " ") + w;
    return line;
}

// The expected plain outputs by command line.
std::map<std::string, std::string> ExpectedOutputs() {
    std::ifstream in(ARNOCLI_LINES_FILE);
    std::map<std::string, std::string> blocks;
    std::string line, key;
    while (std::getline(in, line)) {
        if (line.rfind("== ", 0) == 0) {
            key = line.substr(3);
            blocks[key];
        } else if (!key.empty()) {
            blocks[key] += line + "\n";
        }
    }
    return blocks;
}

// The tagged form of a plain output: each "name:" line opens a tag that
// ends where the indentation comes back, "name = value" becomes
// "name=value", and the whole is inside the top tag.
std::string Tagged(const std::string &plain, const std::string &top) {
    std::string out = "<ARNOCLI s=\"" + top + "\">\n";
    std::vector<std::pair<size_t, std::string>> open;  // indentation, name
    const auto closeTo = [&](size_t indent) {
        while (!open.empty() && open.back().first >= indent) {
            out += std::string(open.back().first, ' ') + "</" + open.back().second + ">\n";
            open.pop_back();
        }
    };
    std::istringstream lines(plain);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t indent = line.find_first_not_of(' ');
        const std::string text = line.substr(indent);
        closeTo(indent);
        const size_t eq = text.find(" = ");
        if (eq != std::string::npos) {
            out += std::string(indent, ' ') + text.substr(0, eq) + "=" + text.substr(eq + 3) + "\n";
        } else if (!text.empty() && text.back() == ':') {
            const std::string name = text.substr(0, text.size() - 1);
            out += std::string(indent, ' ') + "<" + name + ">\n";
            open.emplace_back(indent, name);
        } else {
            out += line + "\n";
        }
    }
    closeTo(0);
    return out + "</ARNOCLI>\n";
}

class LinesTest : public ::testing::TestWithParam<Row> {
  protected:
    ArnocliRoot root_;
    SimulatedBoard board_{root_};
};

TEST_P(LinesTest, ExactOutputOnEveryLine) {
    static const std::map<std::string, std::string> expected = ExpectedOutputs();
    const Row &row = GetParam();
    for (const char *extension : kExtensions) {
        const std::vector<std::string> args = CommandLine(row, extension);
        const std::string line = Joined(args);
        SCOPED_TRACE(line);
        board_.SetUp(kLines);
        const testroot::Result plain = root_.Arnocli(args, board_.Options());
        EXPECT_EQ(plain.err, "");
        EXPECT_EQ(plain.status, 0);
        const auto block = expected.find(line);
        if (block == expected.end()) {
            ADD_FAILURE() << "no expected output for \"" << line << "\"; it printed:\n== " << line
                          << "\n"
                          << Steady(plain.out);
            continue;
        }
        EXPECT_EQ(Steady(plain.out), block->second);

        std::vector<std::string> taggedArgs = args;
        taggedArgs.insert(taggedArgs.begin() + 1, "-x");
        board_.SetUp(kLines);
        const testroot::Result tagged = root_.Arnocli(taggedArgs, board_.Options());
        EXPECT_EQ(tagged.status, 0);
        EXPECT_EQ(Steady(tagged.out), Tagged(block->second, args[0] + " " + args[1]));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, LinesTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &info) {
                             return info.param.words[0];
                         });

// The rows are the command table's: every command of the usage but calread.
TEST(LinesTable, HasEveryCommand) {
    std::ifstream in(ARNOCLI_USAGE_FILE);
    std::string line;
    std::vector<std::string> words;
    while (std::getline(in, line)) {
        std::istringstream first(line);
        std::string word, options;
        if (line.rfind("  ", 0) == 0 && (first >> word >> options) && options == "[OPTIONS]" &&
            word != "calread")
            words.push_back(word);
    }
    std::vector<std::string> rows;
    for (const Row &row : kRows) rows.push_back(row.words[0]);
    EXPECT_EQ(rows, words);
}

}  // namespace
