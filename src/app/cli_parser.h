#pragma once
// A small command-line parser driven by a table of long options, with the
// rules scripts written for the program rely on:
//
// - a long option may be shortened to any prefix that names one option only
//   (an exact name always wins: "--skip-glob" is not a prefix of
//   "--skip-glob-in" here); an ambiguous prefix is refused before anything
//   else is looked at;
// - a value follows as the next argument or joined by "=" ("--report=x");
//   an argument that starts with "-" is never taken as a value, unless it is
//   a negative number or holds a space;
// - a one-value option given twice keeps the last value, unless it keeps
//   each; a list option takes every following argument up to the next
//   option, and all its occurrences join in order;
// - whole numbers take surrounding white space, a sign, decimal digits (any
//   script's) and single "_" between digits;
//   values beyond 64 bits saturate, which no size or count can tell apart;
// - "-h" acts the moment it is met: arguments after it are not looked at,
//   errors before it are reported instead;
// - "--" ends the options: every argument after it is a stray argument.
//
// The outcome is a value; nothing is printed here.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace plovex {

enum class OptionArity {
    Help,        // shows the help
    Flag,        // no value
    One,         // one value; the last occurrence counts
    Each,        // one value; every occurrence is kept
    OneOrMore,   // one or more values; occurrences join
};

struct OptionSpec {
    QString name;         // "--scan"
    QString short_name;   // "-h", or empty
    OptionArity arity = OptionArity::Flag;
    bool is_integer = false;
    bool required = false;
    QString metavar;      // the value's name in the usage line and the help
    QString help;         // wrapped to the console width
};

struct ParserSpec {
    QString prog;
    QString description;   // printed as written
    QString epilog;        // printed as written, after the options
    std::vector<OptionSpec> options;
};

// What one option received.
struct OptionValues {
    int times = 0;              // occurrences
    QStringList texts;          // every value of every occurrence, in order
    std::int64_t number = 0;    // integer options: the last value
};

struct ParseOutcome {
    enum class Status { Parsed, Help, Refused };
    Status status = Status::Parsed;
    QString reason;                     // Refused: why, in the parser's words
    std::vector<OptionValues> values;   // by the option's place in the table
};

ParseOutcome parse_arguments(const ParserSpec& spec, const QStringList& arguments);

// The texts below have no final line break. `width` is the text width:
// the console's columns less 2.
QString format_usage(const ParserSpec& spec, int width);
QString format_help(const ParserSpec& spec, int width);
// The usage, then "<prog>: error: <reason>".
QString format_refusal(const ParserSpec& spec, const QString& reason, int width);

// The console's columns less 2: COLUMNS when it holds a positive number,
// else the width of the terminal on standard output, else 80.
int console_text_width();

// ---- Whole numbers ---------------------------------------------------------------

// A whole number read from text (white space around it, a sign, decimal digits
// of any script, single "_" between digits), saturated to 64 bits; nothing
// when it is not one.
std::optional<std::int64_t> read_whole_number(QStringView text);

}  // namespace plovex
