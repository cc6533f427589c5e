#pragma once
// The application's one style sheet. Widgets carry no theme sheet of their
// own: they are styled by their Qt class, an object name that states their
// role and text-valued dynamic properties, all listed in the rule tables
// (sheet_rules.h). GUI thread.

#include "ui/theme/palette.h"
#include "ui/theme/sheet_values.h"

#include <QString>
#include <QStringList>

#include <string_view>

class QApplication;

namespace plx_theme {

// The sheet for a palette that holds every token: the rule tables in sheet
// order, one rule a line, at the base text size of 12 px. Writes the marks'
// files the first time their inks are seen; a mark that cannot be written
// leaves its rule without an image, the sheet otherwise whole.
QString build_stylesheet(const Palette& palette);

// One declaration template filled from the values. A placeholder the values
// cannot fill is left out of the text and its name added to `unknown`.
QString fill_sheet_template(std::string_view declarations, const SheetValues& values, QStringList* unknown = nullptr);

// The finished sheet at another text size: each "font-size: Npx;" with N in
// 10..13 becomes max(9, N × text_px / 12) rounded half to even; other sizes
// stay, so captions and titles keep theirs at every text size.
QString rescale_sheet_fonts(const QString& sheet, int text_px);

// Sets the application's sheet to the empty text and then to `sheet`, so
// that every widget is polished against the new rules alone.
void apply_stylesheet(QApplication& application, const QString& sheet);

}  // namespace plx_theme
