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

}  // namespace plx_const
