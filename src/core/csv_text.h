#pragma once
// CSV cells as the program's reports write them (the common spreadsheet
// dialect): a field is enclosed in double quotes, inner ones doubled, only
// when it holds a comma, a double quote, CR or LF; text is UTF-8 with a lone
// surrogate (which UTF-8 cannot carry) written as "\u" and four hex digits.
//
// The formula guard: a spreadsheet runs a cell that starts with "=", "+",
// "-" or "@" (also after leading white space, and a cell starting with TAB,
// CR or LF) as a formula, so a name taken from disk is given a leading "'".
//
// Pure functions; any thread.

#include <QString>
#include <QStringView>

namespace plx_const {

// Whether csv_safe adds the "'".
bool csv_needs_guard(QStringView value);
// The text made safe as a spreadsheet cell.
QString csv_safe(const QString& value);

// Bytes a field of `units` UTF-16 units may take at most (quotes, guard and
// escapes included).
constexpr qsizetype csv_field_room(qsizetype units) { return 6 * units + 3; }
// Writes one field at `out` (room for csv_field_room(s.size()) bytes), after
// a "'" inside the quotes when `guard` is set; returns the end.
char* write_csv_field(char* out, QStringView s, bool guard = false);

}  // namespace plx_const
