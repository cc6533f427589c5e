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

}  // namespace plx_const
