// The sampled measurement commands' raw sample dump, with the program run
// unchanged in a private root on the simulated board: the file the -F
// option names (its directories made) or the default one, its layout, and
// what it holds for a line with a known foreign AC source.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "brixcli_root.h"
#include "printed_field.h"

namespace {

// measdc on tip's current at normal gain behind the high-pass filter, raw:
// 10 ms of settling (80 samples) and 50 ms of integration (399), which the
// capture holds with its 40 and the filter's 1200 more.
std::vector<std::string> RawTipCurrent(const std::string &dsp = "QXTL_DSP_HPF_RAW") {
    return {"measdc",
            "1",
            "-20",
            "-20",
            "conn",
            "QXTL_MEAS_I_NORM",
            "QXTL_MEAS_NONE",
            "QX_TEST_DRIVE_BOTH",
            "QXTL_BATT_HIGH",
            dsp,
            "0.01",
            "0.05"};
}
constexpr unsigned kCaptured = 80 + 399 + 40 + 1200;

// The samples of a dump, checking its layout on the way: a newline before
// the first sample and before every eighth after it, each sample followed
// by a blank, nothing after the last.
std::vector<int> DumpSamples(const std::string &text) {
    std::vector<int> out;
    size_t i = 0;
    while (i < text.size()) {
        if (out.size() % 8 == 0) {
            EXPECT_EQ(text[i], '\n') << "at sample " << out.size();
            ++i;
        }
        const size_t blank = text.find(' ', i);
        if (blank == std::string::npos) {
            ADD_FAILURE() << "no blank after sample " << out.size();
            break;
        }
        out.push_back(std::stoi(text.substr(i, blank - i)));
        i = blank + 1;
    }
    return out;
}

TEST(SampledProgram, RawDumpOfAForeignSine) {
    BrixcliRoot root;
    testroot::RunOptions o;
    o.env = {"DEVCTL_SIM_SCENARIO=/var/line.scn"};
    // 10 V rms at 50 Hz behind 100 ohm on tip: the tip driver, at AC ground
    // behind its 1078 ohm test path, carries the current the source drives
    // through 100 ohm and that path (its sense path to ground aside).
    root.WriteFile("/var/line.scn", "model 1 vact 10 acfreq 50\n");
    const testroot::Result r = root.Brixcli(
        [] {
            std::vector<std::string> a = RawTipCurrent();
            a.insert(a.begin() + 1, {"-F", "/var/dumps/a/tip.txt"});
            return a;
        }(),
        o);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Field(r.out, "captureLen"), std::to_string(kCaptured));
    // The count follows the results, at the command's level.
    EXPECT_NE(r.out.find("    invalidVoltageRange = FALSE\n  captureLen = "), std::string::npos)
        << r.out;
    const std::vector<int> x = DumpSamples(root.ReadFile("/var/dumps/a/tip.txt"));
    ASSERT_EQ(x.size(), kCaptured);

    // The device reads it through its sampling, (sin(u/2) / (u/2))^3 at
    // u = w / 8 kHz, and its high-pass filter, 1 / (1 + (10 Hz / 50 Hz)^4).
    const double zLine = 1078.0 * 4520220.0 / (1078.0 + 4520220.0);
    const double u = 2 * 3.141592653589793 * 50 / 8000;
    const double device = std::pow(std::sin(u / 2) / (u / 2), 3.0) / (1 + std::pow(0.2, 4.0));
    const double peak = 10 * std::sqrt(2.0) * zLine / (100 + zLine) / 1078 * 32768 / 0.1 * device;
    // Whole periods of 160 samples (the capture holds ten and more).
    double sum = 0, squares = 0;
    const unsigned whole = 1600;
    for (unsigned k = 0; k < whole; ++k) {
        sum += x[k];
        squares += double(x[k]) * x[k];
    }
    for (unsigned k = 0; k + 160 < x.size(); ++k) {
        ASSERT_NEAR(x[k], x[k + 160], 1) << "a 50 Hz period is 160 samples, at " << k;
    }
    EXPECT_NEAR(sum / whole, 0, 0.5) << "behind the filter: no DC";
    EXPECT_NEAR(std::sqrt(2 * squares / whole), peak, 0.01 * peak);
    // The source drives the driver's current back, the negative peak at the
    // step's start: the capture begins after the 10 ms of settling, half a
    // period later, at the positive peak.
    EXPECT_NEAR(x[0], peak, 1);
    EXPECT_NEAR(x[80], -peak, 1);
}

// The ringer's ramp capture on a ringer (6930 ohm and 8 uF behind both
// leads' 1078 ohm): 40 quiet samples, the ramp of 800 samples over which
// the capacitor's current rises towards C dv/dt = 8 uF x 200 V/s = 1.6 mA
// (524 codes) with the time constant 72.7 ms, then the hold over which it
// dies away; 1679 samples in all.
TEST(SampledProgram, RingerRampCaptureOfARinger) {
    BrixcliRoot root;
    testroot::RunOptions o;
    o.env = {"DEVCTL_SIM_SCENARIO=/var/line.scn"};
    root.WriteFile("/var/line.scn", "model 1 ren 1\n");
    const testroot::Result r = root.Brixcli(
        {"ringer", "-F", "/var/ringer.txt", "1", "ramp_raw", "20", "0.1", "normalz"}, o);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(Field(r.out, "captureLen"), "1679");
    const std::vector<int> x = DumpSamples(root.ReadFile("/var/ringer.txt"));
    ASSERT_EQ(x.size(), 1679u);
    const double tau = (6930 + 2 * 1078.0) * 8e-6, full = 8e-6 * 200 * 32768 / 0.1;
    for (unsigned k = 0; k < 40; ++k) EXPECT_NEAR(x[k], 0, 1) << k;
    for (unsigned j = 0; j < 800; j += 50)
        EXPECT_NEAR(x[40 + j], full * (1 - std::exp(-(j + 1.0) / 8000.0 / tau)), 2) << j;
    const double atEnd = full * (1 - std::exp(-0.1 / tau));
    for (unsigned j = 0; j < 839; j += 50)
        EXPECT_NEAR(x[840 + j], atEnd * std::exp(-(j + 1.0) / 8000.0 / tau), 2) << j;
}

TEST(SampledProgram, DumpFileByDefaultByOptionOrRefused) {
    BrixcliRoot root;
    // Without -F: the default file.
    testroot::Result r = root.Brixcli(RawTipCurrent("dsp_raw"));
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const unsigned count = 80 + 399 + 40;
    EXPECT_EQ(Field(r.out, "captureLen"), std::to_string(count));
    EXPECT_EQ(DumpSamples(root.ReadFile("/var/lt_brix_raw_pcm")).size(), count);

    // The ringer's word after its gain names no file: the samples go to the
    // file of -F, here the default one, and the word is ignored.
    r = root.Brixcli({"ringer", "1", "ramp_raw", "20", "0.1", "normalz", "/var/named.txt"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_FALSE(root.Exists("/var/named.txt"));
    EXPECT_EQ(std::to_string(DumpSamples(root.ReadFile("/var/lt_brix_raw_pcm")).size()),
              Field(r.out, "captureLen"));

    // Not a raw mode: no file, no count.
    std::vector<std::string> avg = RawTipCurrent("dsp_avg");
    avg.insert(avg.begin() + 1, {"-F", "/var/avg.txt"});
    r = root.Brixcli(avg);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_FALSE(root.Exists("/var/avg.txt"));
    EXPECT_EQ(r.out.find("captureLen"), std::string::npos);

    // A path the program cannot write or whose directory it cannot make:
    // the message, exit status 255, nothing on standard output.
    struct Refused {
        std::string path, err;
    } refused[] = {
        {"/var", "invalid file name /var"},
        {"/var/lt_brix_raw_pcm/x", "unable to create directory path /var/lt_brix_raw_pcm/x"}};
    for (const Refused &c : refused) {
        SCOPED_TRACE(c.path);
        std::vector<std::string> a = RawTipCurrent();
        a.insert(a.begin() + 1, {"-F", c.path});
        r = root.Brixcli(a);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
