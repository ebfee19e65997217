// Result printers as field tables, for the line-test programs: each printed
// line of a results record is a row naming the member it reads and the
// printer of its kind; a program prints a table with its own printers (its
// markers, its units), which it names once in a FieldPrinters record.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <type_traits>

#include "cmdkit.h"
#include "namtab.h"

namespace clifields {

// How one field of a record is printed: by one of the program's printers,
// or with a format of its own.
enum class FieldPrinter : uint8_t {
    kResistance,
    kCapacitance,
    kVoltage,
    kCurrent,
    kFlag,  // the flag table of the program's printers
    kFormat,
    kValueG,     // a value with the unit, in the program's general form
    kFrequency,  // a float frequency, as the program prints frequencies
    kFloat,
    kHalfFrequency,  // a 16-bit frequency in hertz
};

// One printed line of a record: its name, its printer and the member it
// reads (the member of the printer's type; the others are null).
template <typename Record>
struct RecordField {
    using RecordType = Record;
    const char *name;
    FieldPrinter printer;
    const char *text;  // the unit of a voltage or a general value; the format of kFormat
    float Record::*real;
    uint8_t Record::*byte;
    int16_t Record::*half;
};

namespace field {

template <typename R>
constexpr RecordField<R> Real(FieldPrinter printer, const char *name, float R::*member,
                              const char *text = nullptr) {
    return {name, printer, text, member, nullptr, nullptr};
}
template <typename R>
constexpr RecordField<R> Resistance(const char *name, float R::*member) {
    return Real(FieldPrinter::kResistance, name, member);
}
template <typename R>
constexpr RecordField<R> Capacitance(const char *name, float R::*member) {
    return Real(FieldPrinter::kCapacitance, name, member);
}
template <typename R>
constexpr RecordField<R> Voltage(const char *name, float R::*member, const char *unit) {
    return Real(FieldPrinter::kVoltage, name, member, unit);
}
template <typename R>
constexpr RecordField<R> Current(const char *name, float R::*member) {
    return Real(FieldPrinter::kCurrent, name, member);
}
template <typename R>
constexpr RecordField<R> ValueG(const char *name, float R::*member, const char *unit) {
    return Real(FieldPrinter::kValueG, name, member, unit);
}
template <typename R>
constexpr RecordField<R> Frequency(const char *name, float R::*member) {
    return Real(FieldPrinter::kFrequency, name, member);
}
template <typename R>
constexpr RecordField<R> Float(const char *name, float R::*member) {
    return Real(FieldPrinter::kFloat, name, member);
}
// A signed 16-bit frequency in hertz.
template <typename R>
constexpr RecordField<R> Frequency(const char *name, int16_t R::*member) {
    return {name, FieldPrinter::kHalfFrequency, nullptr, nullptr, nullptr, member};
}
// A flag byte, by the program's flag table.
template <typename R>
constexpr RecordField<R> Flag(const char *name, uint8_t R::*member) {
    return {name, FieldPrinter::kFlag, nullptr, nullptr, member, nullptr};
}
// The value with a format of its own, no marker recognised; the integers
// as int.
template <typename R>
constexpr RecordField<R> Formatted(const char *name, float R::*member, const char *format) {
    return Real(FieldPrinter::kFormat, name, member, format);
}
template <typename R>
constexpr RecordField<R> Formatted(const char *name, uint8_t R::*member, const char *format) {
    return {name, FieldPrinter::kFormat, format, nullptr, member, nullptr};
}
template <typename R>
constexpr RecordField<R> Formatted(const char *name, int16_t R::*member, const char *format) {
    return {name, FieldPrinter::kFormat, format, nullptr, nullptr, member};
}

}  // namespace field

// A program's printers, one per kind; a kind the program's tables never
// use may be null.
struct FieldPrinters {
    CliXHandle *out;  // where kFormat lines go
    void (*resistance)(const char *name, float value);
    void (*capacitance)(const char *name, float value);
    void (*voltage)(const char *name, float value, const char *unit);
    void (*current)(const char *name, float value);
    void (*lutValue)(const char *name, const LutRow table[], int32_t value);
    const LutRow *flagTable;
    void (*valueG)(const char *name, float value, const char *unit);
    void (*frequency)(const char *name, float value);
    void (*floatValue)(const char *name, float value);
    void (*halfFrequency)(const char *name, int16_t value);
};

template <typename R>
void PrintField(const FieldPrinters &p, const RecordField<R> &f, const R &record) {
    switch (f.printer) {
        case FieldPrinter::kResistance:
            return p.resistance(f.name, record.*f.real);
        case FieldPrinter::kCapacitance:
            return p.capacitance(f.name, record.*f.real);
        case FieldPrinter::kVoltage:
            return p.voltage(f.name, record.*f.real, f.text);
        case FieldPrinter::kCurrent:
            return p.current(f.name, record.*f.real);
        case FieldPrinter::kFloat:
            return p.floatValue(f.name, record.*f.real);
        case FieldPrinter::kHalfFrequency:
            return p.halfFrequency(f.name, record.*f.half);
        case FieldPrinter::kFlag:
            return p.lutValue(f.name, p.flagTable, record.*f.byte);
        case FieldPrinter::kValueG:
            return p.valueG(f.name, record.*f.real, f.text);
        case FieldPrinter::kFrequency:
            return p.frequency(f.name, record.*f.real);
        case FieldPrinter::kFormat:
            if (f.real) {
                CliXAddNameValueData(p.out, f.name, f.text, static_cast<double>(record.*f.real));
            } else {
                int value = f.byte ? record.*f.byte : record.*f.half;
                CliXAddNameValueData(p.out, f.name, f.text, value);
            }
            return;
    }
}

// Every field of the table, in its order.
template <typename R, size_t N>
void PrintFields(const FieldPrinters &p, const RecordField<R> (&fields)[N], const R &record) {
    for (const auto &f : fields) PrintField(p, f, record);
}

// The record type of a field table.
template <const auto &Fields>
using RecordOf =
    typename std::remove_extent_t<std::remove_reference_t<decltype(Fields)>>::RecordType;

}  // namespace clifields
