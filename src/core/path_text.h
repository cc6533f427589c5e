#pragma once
// Splitting of file names into stem and extension as the rest of the program
// expects: the extension starts at the last dot of the last component, and
// leading dots of a name (".xmp", "..x") never start one.

#include <QString>
#include <QStringView>

#include <utility>

namespace plx_const {

// (everything before the extension, the extension with its dot or empty).
// Separators are "/" and, on Windows, "\" too.
std::pair<QStringView, QStringView> splitext(QStringView path);

// The extension of `path` as splitext finds it, lower-cased, with its dot;
// empty when there is none.
QString lower_ext(QStringView path);

// The last component of a "/"-separated path (the whole path when it has no
// separator).
QString base_name(const QString& path);

// Everything before the last "/": "/" for a name in the root, empty for a bare
// name.
QString folder_part(const QString& path);

// `name` inside `folder`, with one separator between them; a bare name when
// `folder` is empty.
QString join_path(const QString& folder, const QString& name);

// A path as one line of a plain listing (the command line's, the text
// report's): control characters (C0, DEL and C1) written as "\n", "\r",
// "\t" or "\xhh", so a name holding a line break cannot split its line and
// one holding an escape sequence cannot drive the terminal; a backslash is
// written "\\", so a name holding the two characters "\n" never reads as one
// holding a line break. Everything else stays as it is: the listing is for
// reading; the CSV and JSON reports carry names exactly.
QString listing_text(QStringView path);
// Whether listing_text would change `path` (so a writer can skip the copy).
bool needs_listing_escape(QStringView path);

}  // namespace plx_const
