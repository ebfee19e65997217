// The Arno-family line card: its test-mode steps and its loop conditions.
#include "arno_card.h"

#include <cmath>

#include "../line_circuit.h"
#include "../steps/calibration_refs.h"
#include "../steps/codes.h"
#include "devctl/telecom.h"
#include "foreign_ac.h"

namespace devsim {

// The card's own measuring steps, one file each.
extern const StepModel kArnoDcRloopStep, kArnoArb1ToneStep, kArnoAcRloopStep;

namespace {

// The card's topology: the sense resistances of its current paths, as the
// Arno program's built-in topology gives them (elements 1 and 3).
constexpr double kMetallicSense = 3010.0;
constexpr double kLongitudinalSense = 6040.0;

void Prepare(const uint8_t *, devstub::LineSettings &s) { s.testPrepared = true; }

// A prepare and a conclude end the calibration's sequence of references
// (calibration_path.cpp).
void TestModeAnswer(const StepCall &call, StepAnswer *out) {
    StartCalibrationSequence(call.memory);
    out->data.assign(16, 0);
    out->durationUs = 20000;
}

// The conclude ends the test mode whatever its abort flag says, and the
// sense gain returns to normal with it.
void Conclude(const uint8_t *, devstub::LineSettings &s) {
    s.testPrepared = false;
    s.senseGain = ArnoSenseGainSetting(1, 1);
}

void SenseGain(const uint8_t *args, devstub::LineSettings &s) {
    if (args != nullptr) s.senseGain = ArnoSenseGainSetting(Le32(args), Le32(args + 4));
}

}  // namespace

// The measuring steps, one file each.
extern const StepModel kArnoThreeEleResStep;
extern const StepModel kArnoIdcStep;
extern const StepModel kArnoKeypadStep;
extern const StepModel kArnoAltRenStep;
extern const StepModel kArnoOpenVdcStep;
extern const StepModel kArnoThreeEleCapStep;
extern const StepModel kArnoHybridLossStep;

namespace {

const StepModel kArnoSteps[] = {
    {QX_TEST_ID_PREPARE, 0, TestModeAnswer, Prepare},
    {QX_TEST_ID_CONCLUDE, 4, TestModeAnswer, Conclude},
    {QX_TEST_ID_SET_SENSE_GAIN, 8, nullptr, SenseGain},
    kArnoThreeEleResStep,
    kArnoIdcStep,
    kArnoThreeEleCapStep,
    kArnoDcRloopStep,
    kArnoArb1ToneStep,
    kArnoAcRloopStep,
    kArnoAltRenStep,
    kArnoOpenVdcStep,
    {QX_TEST_ID_OPEN_VAC, 12, ArnoOpenVacAnswer, nullptr},
    {QX_TEST_ID_DIFF_VAC, 8, ArnoDiffVacAnswer, nullptr},
    {QX_TEST_ID_IAC, 10, ArnoIacAnswer, nullptr},
    kArnoKeypadStep,
    kArnoHybridLossStep,
};

int16_t CodeOf(double value, double fullScale) {
    bool saturated = false;
    return ToCode(value, fullScale, &saturated);
}

uint32_t Pack(int16_t lo, int16_t hi) {
    return uint32_t(uint16_t(lo)) | uint32_t(uint16_t(hi)) << 16;
}

}  // namespace

bool OnArnoCard(const Line &line) {
    return line.cfg.deviceType == QX_DEV_GANT_SERIES || line.cfg.deviceType == QX_DEV_GANT2_SERIES;
}

bool ArnoCardModels(uint32_t step) {
    for (const StepModel &m : kArnoSteps)
        if (m.step == step) return true;
    return false;
}

const StepModel *FindArnoLineStep(uint32_t step) {
    for (const StepModel &m : kArnoSteps)
        if (m.step == step) return &m;
    return FindStep(step);
}

const StepModel *FindStepOn(const Line &line, uint32_t step) {
    if (!OnArnoCard(line)) return FindStep(step);
    if (const StepModel *m = ArnoCalibrationStep(line, step)) return m;
    return FindArnoLineStep(step);
}

size_t StepArgBytesOn(const Line &line, uint32_t step) {
    const StepModel *m = FindStepOn(line, step);
    return m != nullptr ? m->argBytes : 0;
}

uint32_t ArnoSenseGainSetting(uint32_t first, uint32_t second) {
    return (first == 0 ? 1u : 0u) | (second == 0 ? 2u : 0u);
}

ArnoScales ArnoCardScales() {
    // 1.02 V across the sense resistance behind its divider (300 and 600).
    return {1.02 * 300.0 / kMetallicSense, 1.02 * 600.0 / kLongitudinalSense};
}

void ArnoLoopCondWords(const Line &line, uint32_t out[6]) {
    const LineModel &m = line.model;
    const ArnoScales sc = ArnoCardScales();
    const ArnoView v = ArnoSeenThroughRelays(line);
    const LoopConditions c = LoopConditionsOf(v.model, v.settings);
    // The loop resistance's code counts 8 x 153 / (k6 x 32768) ohms; an open
    // loop reads the top code.
    const double rFullScale = 8.0 * ArnoScales::kVLoop / sc.iMetallic;
    const int16_t rloop = c.rLoop >= 0 ? CodeOf(c.rLoop, rFullScale) : int16_t{32767};
    out[0] = Pack(rloop, CodeOf(c.iLongitudinal, sc.iLongitudinal));
    out[1] = Pack(CodeOf(c.iMetallic, sc.iMetallic), CodeOf(c.vLoop, ArnoScales::kVLoop));
    out[2] =
        Pack(CodeOf(m.vBatLow, ArnoScales::kBattery), CodeOf(m.vBatHigh, ArnoScales::kBattery));
    out[3] = Pack(CodeOf(m.vBatPositive, ArnoScales::kBattery), ArnoMeterLevelCode(line));
    out[4] = 0;
    out[5] = 0;
}

int ArnoTestBusPattern() {
    const int fd = TelecomOpen();
    if (fd < 0) return -1;
    TelecomRegAccess reg{TELECOM_REG_READ, 0x18, 0};
    const int got = TelecomIoctl(fd, TELECOM_IOC_REG_ACCESS, &reg);
    TelecomClose(fd);
    if (got < 0) return -1;
    return ((reg.value & 0x0020u) != 0 ? 1 : 0) | ((reg.value & 0x0010u) != 0 ? 2 : 0) |
           ((reg.value & 0x0008u) != 0 ? 4 : 0);
}

}  // namespace devsim
