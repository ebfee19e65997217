// The line model's fields as a scenario names them, and the scales of the
// device's codes.
#include "linemodel.h"

#include <cmath>
#include <cstdio>

namespace devsim {

namespace {

// What a field may hold.
enum class Kind {
    Resistance,          // 0 (none) or more ohms
    PositiveResistance,  // more than 0 ohms
    Capacitance,         // 0 or more farads
    Voltage,             // any finite volts
    RmsVoltage,          // 0 or more volts rms
    Frequency,           // more than 0 hertz
    // Not held to whole numbers: ren 1.5 passes, and sqd, a ratio in dB, is checked by this kind
    // too.
    Count,               // 0 or more
    NegativeBattery,     // less than 0 volts
    LowBattery,          // 0 or less volts
    PositiveBattery,     // 0 or more volts
    Current,             // more than 0 amperes
    Gain,                // more than 0
};

// Ties a scenario name to the member it sets and to the rule for its value. The member pointer
// fits plain doubles only, so the bool and int members of LineModel go through kChoices and
// SetChoice instead.
struct Field {
    const char *name;
    double LineModel::*member;
    Kind kind;
};

// SetModelField searches this table from the top and takes the first match, after it has searched
// kChoices. A name must therefore appear once across both tables, or the later entry is never
// reached.
const Field kFields[] = {
    {"rtg", &LineModel::rTipGround, Kind::Resistance},
    {"rrg", &LineModel::rRingGround, Kind::Resistance},
    {"rtr", &LineModel::rTipRing, Kind::Resistance},
    {"ctg", &LineModel::cTipGround, Kind::Capacitance},
    {"crg", &LineModel::cRingGround, Kind::Capacitance},
    {"ctr", &LineModel::cTipRing, Kind::Capacitance},
    {"vdct", &LineModel::vDcTip, Kind::Voltage},
    {"vdcr", &LineModel::vDcRing, Kind::Voltage},
    {"vact", &LineModel::vAcTip, Kind::RmsVoltage},
    {"vacr", &LineModel::vAcRing, Kind::RmsVoltage},
    {"acfreq", &LineModel::acFrequency, Kind::Frequency},
    {"rsrct", &LineModel::rSourceTip, Kind::PositiveResistance},
    {"rsrcr", &LineModel::rSourceRing, Kind::PositiveResistance},
    {"rloop", &LineModel::rLoopOffHook, Kind::PositiveResistance},
    {"vbridge", &LineModel::vBridge, Kind::RmsVoltage},
    {"ren", &LineModel::ren, Kind::Count},
    {"msocket", &LineModel::sockets, Kind::Count},
    {"msocketrev", &LineModel::socketsReversed, Kind::Count},
    {"rsocket", &LineModel::rSocket, Kind::PositiveResistance},
    {"eringv", &LineModel::eringKnee, Kind::RmsVoltage},
    {"eringr", &LineModel::eringR, Kind::PositiveResistance},
    {"eringc", &LineModel::eringC, Kind::Capacitance},
    {"cosplitv", &LineModel::coSplitKnee, Kind::RmsVoltage},
    {"cosplitr", &LineModel::coSplitR, Kind::Resistance},
    {"cpev", &LineModel::cpeKnee, Kind::RmsVoltage},
    {"cper", &LineModel::cpeR, Kind::PositiveResistance},
    {"cpec", &LineModel::cpeC, Kind::Capacitance},
    {"open", &LineModel::openAt, Kind::Count},
    {"cablectr", &LineModel::cableTipRingPerKm, Kind::Capacitance},
    {"cablecg", &LineModel::cableGroundPerKm, Kind::Capacitance},
    {"ntcap", &LineModel::ntCap, Kind::Capacitance},
    {"ntdrop", &LineModel::ntDrop, Kind::RmsVoltage},
    {"ntres", &LineModel::ntRes, Kind::Resistance},
    {"vbath", &LineModel::vBatHigh, Kind::NegativeBattery},
    {"vbatl", &LineModel::vBatLow, Kind::LowBattery},
    {"vbatp", &LineModel::vBatPositive, Kind::PositiveBattery},
    {"rsa", &LineModel::senseRA, Kind::PositiveResistance},
    {"rsb", &LineModel::senseRB, Kind::PositiveResistance},
    {"rbat", &LineModel::senseRBat, Kind::PositiveResistance},
    {"rimt", &LineModel::senseRImt, Kind::PositiveResistance},
    {"rfeed", &LineModel::rFeed, Kind::Resistance},
    {"rconnect", &LineModel::rConnect, Kind::Resistance},
    {"rinject", &LineModel::rInject, Kind::Resistance},
    {"ilim", &LineModel::currentLimit, Kind::Current},
    {"ctip", &LineModel::cEmiTip, Kind::Capacitance},
    {"cring", &LineModel::cEmiRing, Kind::Capacitance},
    {"csplitter", &LineModel::cSplitter, Kind::Capacitance},
    {"civd", &LineModel::cTipRingBoard, Kind::Capacitance},
    {"csa", &LineModel::cSenseA, Kind::Capacitance},
    {"csb", &LineModel::cSenseB, Kind::Capacitance},
    {"cvfeed", &LineModel::cDriveFilter, Kind::Capacitance},
    {"gainva", &LineModel::gainVA, Kind::Gain},
    {"gainvb", &LineModel::gainVB, Kind::Gain},
    {"offva", &LineModel::offVA, Kind::Voltage},
    {"offvb", &LineModel::offVB, Kind::Voltage},
    {"gainia", &LineModel::gainIA, Kind::Gain},
    {"gainib", &LineModel::gainIB, Kind::Gain},
    {"offia", &LineModel::offIA, Kind::Voltage},
    {"offib", &LineModel::offIB, Kind::Voltage},
    {"gainimt", &LineModel::gainImt, Kind::Gain},
    {"offimt", &LineModel::offImt, Kind::Voltage},
    {"rload", &LineModel::rTestLoad, Kind::PositiveResistance},
    {"cmeter", &LineModel::cMeter, Kind::Capacitance},
    {"vfeedloss", &LineModel::vFeedLoss, Kind::RmsVoltage},
    {"ringbus", &LineModel::vRingingBus, Kind::RmsVoltage},
    {"zbal", &LineModel::zBalance, Kind::PositiveResistance},
    {"zbalx", &LineModel::zBalanceReactance, Kind::Voltage},
    {"noise", &LineModel::idleNoise, Kind::Voltage},
    {"sqd", &LineModel::signalToDistortion, Kind::Count},
    {"nullfail", &LineModel::nullFailures, Kind::Count},
};

// The flags and choices of the model, by their scenario names.
struct Choice {
    const char *name;
    int max;  // the values 0 to max
    const char *want;
};
// Each name here needs its own branch in SetChoice: a name without one would pass the range check
// and be reported as set, with the model unchanged.
const Choice kChoices[] = {
    {"offhook", 1, "0 or 1"},
    {"fusetip", 1, "0 (holds) or 1 (blown)"},
    {"fusering", 1, "0 (holds) or 1 (blown)"},
    {"ringing", 1, "0 or 1"},
    {"metering", 1, "0 or 1"},
    {"hookstuck", 2, "0 (works), 1 (stuck on hook) or 2 (stuck off hook)"},
};

// Relies on the caller for the range of v. SetModelField has already held it to 0 to max, so
// hookStuck receives 0, 1 or 2 and the flags receive 0 or 1.
void SetChoice(LineModel &m, const std::string &name, int v) {
    if (name == "offhook") m.offHook = v != 0;
    if (name == "fusetip") m.fuseTipBlown = v != 0;
    if (name == "fusering") m.fuseRingBlown = v != 0;
    if (name == "ringing") m.ringing = v != 0;
    if (name == "metering") m.metering = v != 0;
    if (name == "hookstuck") m.hookStuck = v;
}

// The conductance of the path in parallel with each sense resistance.
constexpr double kParallelTip = 8.741258741258741e-08;
// The reciprocals of 6.45 Mohm here and of 11.44 Mohm for tip above. SetModelField derives its
// upper limits for rsb and rsa from the same two constants, so the limits follow when these
// change.
constexpr double kParallelRing = 1.5503875968992249e-07;

// "" when the value suits the kind, otherwise what it must be.
const char *Check(Kind kind, double v) {
    // Must come before the switch: infinity would pass comparisons such as v >= 0, and the Voltage
    // case accepts whatever reaches it.
    if (!std::isfinite(v)) {
        return "a finite number";
    }
    switch (kind) {
        case Kind::Resistance:
            return v >= 0 ? "" : "0 (none) or more ohms";
        case Kind::PositiveResistance:
            return v > 0 ? "" : "more than 0 ohms";
        case Kind::Capacitance:
            return v >= 0 ? "" : "0 or more farads";
        case Kind::Voltage:
            // Finiteness is the only demand, so this kind also serves signed quantities that are
            // not volts: the current offsets, the balance reactance and the idle noise, whose
            // default is -70.
            return "";
        case Kind::RmsVoltage:
            return v >= 0 ? "" : "0 or more volts";
        case Kind::Frequency:
            return v > 0 ? "" : "more than 0 hertz";
        case Kind::Count:
            return v >= 0 ? "" : "0 or more";
        case Kind::NegativeBattery:
            return v < 0 ? "" : "less than 0 volts";
        case Kind::LowBattery:
            return v <= 0 ? "" : "0 or less volts";
        case Kind::PositiveBattery:
            return v >= 0 ? "" : "0 or more volts";
        case Kind::Current:
            return v > 0 ? "" : "more than 0 amperes";
        case Kind::Gain:
            return v > 0 ? "" : "more than 0";
    }
    // A kind added to the enum without a case above would end here and accept any finite value.
    return "";
}

}  // namespace

// Takes the known parallel path out of the sense resistance by subtracting conductances, which
// leaves the other path. With the default 3.24 Mohm: 1 / (1/3.24M - 1/11.44M) is about 4.52 Mohm.
// At 11.44 Mohm the difference would reach zero and beyond it turn negative, which is why
// SetModelField refuses such a value for rsa.
double SenseLeakTip(const LineModel &m) { return 1.0 / (1.0 / m.senseRA - kParallelTip); }

// The same for ring with its 6.45 Mohm path: the default 3.24 Mohm gives about 6.51 Mohm.
double SenseLeakRing(const LineModel &m) { return 1.0 / (1.0 / m.senseRB - kParallelRing); }

// Looks the name up among the choices first, then among the numeric fields. The model is written
// only after the value has passed its checks, so a refused value leaves the field as it was.
std::string SetModelField(LineModel &m, const std::string &name, double value) {
    for (const Choice &c : kChoices) {
        if (name != c.name) {
            continue;
        }
        // Leaves only whole numbers from 0 to max for the conversion to int below: hookstuck takes
        // 2 but refuses 3 and 1.5, and offhook refuses 2.
        if (!std::isfinite(value) || value != std::floor(value) || value < 0 || value > c.max) {
            return name + " must be " + c.want;
        }
        SetChoice(m, name, int(value));
        return "";
    }
    for (const Field &f : kFields) {
        if (name != f.name) {
            continue;
        }
        // Check answers with text in both cases; an empty string means that the value is accepted.
        if (const char *want = Check(f.kind, value); *want != '\0') {
            return name + " must be " + want;
        }
        // A sense resistance is the parallel of the device's two paths: it
        // must stay below the one that the library takes out.
        if ((name == "rsa" && value >= 1.0 / kParallelTip) ||
            (name == "rsb" && value >= 1.0 / kParallelRing)) {
            // Prints the limit as a whole number, 11440000 for rsa and 6450000 for rsb. The value
            // itself must stay below it, since at the limit the leak's conductance is zero.
            char limit[32];
            std::snprintf(limit, sizeof limit, "%.0f",
                          1.0 / (name == "rsa" ? kParallelTip : kParallelRing));
            return name + " must be less than " + limit + " ohms";
        }
        m.*f.member = value;
        return "";
    }
    return "unknown model field";
}

// The scales follow the model's sense resistances, so a scenario that changes one also changes
// what a code stands for. With the defaults vA, vB and vDiff are 400 V, vBat is 200 V and iImt is
// 0.1 A; a vA code of 16384 is then 16384 x 400 / 32768 = 200 V.
Scales ScalesOf(const LineModel &m) {
    Scales s{};
    s.vA = m.senseRA * 400.0 / 3240000.0;
    s.vB = m.senseRB * 400.0 / 3240000.0;
    // The mean of the two lead scales, so unequal sense resistances move it half as far: 400 V and
    // 800 V give 600 V.
    s.vDiff = (s.vA + s.vB) * 0.5;
    s.vBat = m.senseRBat * 200.0 / 1620000.0;
    // Falls as the resistance rises, unlike the voltage scales: 402 / 4020 is 0.1 A, and twice the
    // resistance gives 0.05 A.
    s.iImt = 402.0 / m.senseRImt;
    return s;
}

}  // namespace devsim
