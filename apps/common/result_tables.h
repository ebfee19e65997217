// Result tables that both line-test families print alike: the same
// members, under the same names, by the same kinds of printer, over each
// family's own record type.
#pragma once

#include "record_fields.h"

namespace clifields {

// clang-format off
// The loop-resistance measurement.
template <typename R>
inline constexpr RecordField<R> kDcLoopResFields[] = {
    field::Resistance("rLoop", &R::rLoop),
    field::Current("iLg", &R::iLg),
    field::Current("iLg2", &R::iLg2),
    field::Flag("voltageSaturation", &R::voltageSaturation),
    field::Flag("degradedByCmc", &R::degradedByCmc),
};

// The loop and battery condition.
template <typename R>
inline constexpr RecordField<R> kLoopBatFields[] = {
    field::Resistance("rloop", &R::rloop),
    field::Current("ilg", &R::ilg),
    field::Current("imt", &R::imt),
    field::Voltage("vsab", &R::vsab, "V"),
    field::Voltage("vbh", &R::vbh, "V"),
    field::Voltage("vbl", &R::vbl, "V"),
    field::Voltage("vbp", &R::vbp, "V"),
    field::Current("mspl", &R::mspl),
};

// The foreign AC voltages.
template <typename R>
inline constexpr RecordField<R> kVacFields[] = {
    field::Voltage("vTip", &R::vTip, "Vrms"),
    field::Voltage("vRing", &R::vRing, "Vrms"),
    field::Voltage("vDiff", &R::vDiff, "Vrms"),
};

// The DC feed self test.
template <typename R>
inline constexpr RecordField<R> kDcFeedFields[] = {
    field::Current("imtHighBatNormalFeed", &R::imtHighBatNormalFeed),
    field::Current("imtHighBatReverseFeed", &R::imtHighBatReverseFeed),
    field::Current("imtLowBatNormalFeed", &R::imtLowBatNormalFeed),
    field::Current("imtBoostBatNormalFeed", &R::imtBoostBatNormalFeed),
    field::Resistance("rloadMsrd", &R::rloadMsrd),
    field::Voltage("vBat", &R::vBat, "V"),
    field::Voltage("vTr", &R::vTr, "V"),
    field::Flag("testPassed", &R::testPassed),
};

// The metering self test.
template <typename R>
inline constexpr RecordField<R> kMeteringFields[] = {
    field::Current("meterTerm", &R::meterTerm),
    field::Current("meterOpenCkt", &R::meterOpenCkt),
    field::Flag("testPassed", &R::testPassed),
};

// The ringing self test.
template <typename R>
inline constexpr RecordField<R> kRingingFields[] = {
    field::Resistance("measuredRloop", &R::measuredRloop),
    field::Flag("on2OffHookChangeDetected", &R::on2OffHookChangeDetected),
    field::Flag("testPassed", &R::testPassed),
};

// The transmission self test.
template <typename R>
inline constexpr RecordField<R> kTransmissionFields[] = {
    field::Formatted("thlOpen", &R::thlOpen, "%f (dB)"),
    field::Formatted("thlRload", &R::thlRload, "%f (dB)"),
    field::Formatted("thlExpectedLL", &R::thlExpectedLL, "%f (dB)"),
    field::Formatted("thlExpectedUL", &R::thlExpectedUL, "%f (dB)"),
    field::Flag("testPassed", &R::testPassed),
    field::Flag("testAbortedDueToOffHook", &R::testAbortedDueToOffHook),
};
// clang-format on

}  // namespace clifields
