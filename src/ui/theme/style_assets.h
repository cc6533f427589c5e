#pragma once
// Small SVG marks that the style sheet points at with url(): written once to
// the "_ui" folder of the thumbnail cache, named by what they draw, their ink
// and a digest of their content, and reused by later runs. GUI thread.

#include <QString>
#include <QStringView>

namespace plx_theme {

// The url() text of the written file: url("<path>") with forward slashes and
// '"' and '\' escaped, so that any data home path gives a valid rule; the
// empty text when the file cannot be written. An existing file counts as
// used (its times are refreshed for the cache pruning) and is not rewritten.
QString _ui_asset(const QString& name, const QString& svg);
// The same in a given folder instead of the thumbnail cache's "_ui".
QString ui_asset_in(const QString& folder, const QString& name, const QString& svg);

// The marks, each in one ink (#RRGGBB, digits kept as given). A malformed
// ink gives the empty text: the ink becomes part of a file name.
QString _check_mark(const QString& ink);   // a tick, 14 × 14
QString _radio_dot(const QString& ink);    // a dot of radius 3, 14 × 14
QString _dash_mark(const QString& ink);    // a 7 × 2 bar, 14 × 14

enum class ChevronDirection { down, up, right };
QString _chevron(const QString& ink, ChevronDirection direction = ChevronDirection::down);   // 9 × 9
enum class TreeChevronDirection { down, right };
QString _tree_chevron(const QString& ink, TreeChevronDirection direction = TreeChevronDirection::down);   // 20 × 20

}  // namespace plx_theme
