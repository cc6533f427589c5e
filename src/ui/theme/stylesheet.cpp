/*
 * Turns the rule tables and a palette's values into style sheet text, scales its fonts and
 * installs it on the application. build_stylesheet asks sheet_values for the values once, then
 * runs the declarations of each rule through fill_sheet_template, which resolves braces with
 * placeholder_value. Names without a value gather in one list and are logged together at the end.
 * Scaling works on the finished text, so it needs no palette.
 */
#include "ui/theme/stylesheet.h"

#include "core/log.h"
#include "i18n/i18n.h"
#include "ui/theme/colours.h"
#include "ui/theme/fonts.h"
#include "ui/theme/sheet_rules.h"

#include <QApplication>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace plx_theme {

namespace {

QString latin1(std::string_view s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

// The text of one placeholder, or nothing when the values cannot fill it.
std::optional<QString> placeholder_value(std::string_view name, const SheetValues& values) {
    // Gives the text between the prefix and the closing bracket: capsule(UI_CTL) has 15
    // characters, less 8 for the prefix and 1 for the bracket, leaving the 6 of UI_CTL.
    const auto argument = [&](std::string_view prefix) -> std::optional<std::string_view> {
        if (!name.starts_with(prefix) || !name.ends_with(')')) return std::nullopt;
        return name.substr(prefix.size(), name.size() - prefix.size() - 1);
    };
    if (const auto height = argument("capsule(")) {
        bool ok = sheet_detail::is_digits(*height);
        // A name missing from the values gives an empty text here, which toInt refuses, so it ends
        // up unknown just like a value that is no whole number.
        int h = ok ? latin1(*height).toInt(&ok) : values.value(latin1(*height)).toInt(&ok);
        if (!ok) return std::nullopt;
        return QString::number(capsule(h));
    }
    if (const auto colour = argument("ink_over(")) {
        const auto it = values.constFind(latin1(*colour));
        if (it == values.constEnd() || !parse_hex_colour(*it)) return std::nullopt;
        return ink_over(*it);
    }
    const auto it = values.constFind(latin1(name));
    if (it == values.constEnd()) return std::nullopt;
    return *it;
}

}  // namespace

QString fill_sheet_template(std::string_view declarations, const SheetValues& values, QStringList* unknown) {
    QString out;
    out.reserve(static_cast<qsizetype>(declarations.size()) + 64);
    std::size_t i = 0;
    while (i < declarations.size()) {
        const std::size_t open = declarations.find('{', i);
        out += latin1(declarations.substr(i, open == std::string_view::npos ? std::string_view::npos : open - i));
        if (open == std::string_view::npos) break;
        const std::size_t close = declarations.find('}', open);
        if (close == std::string_view::npos) {
            // Without a closing brace the end of the name cannot be found, so the rest of the
            // template is reported and dropped.
            if (unknown) *unknown << latin1(declarations.substr(open));
            break;
        }
        const std::string_view name = declarations.substr(open + 1, close - open - 1);
        if (const auto value = placeholder_value(name, values)) out += *value;
        else if (unknown) *unknown << latin1(name);
        i = close + 1;
    }
    return out;
}

QString build_stylesheet(const Palette& palette) {
    const SheetValues values = sheet_values(palette);
    QString sheet;
    sheet.reserve(140 * 1024);
    QStringList unknown;
    for (const SheetBlock& block : SHEET_BLOCKS) {
        for (const SheetRule& rule : *block.rules) {
            sheet += latin1(rule.selectors);
            sheet += QLatin1String(" { ");
            sheet += fill_sheet_template(rule.declarations, values, &unknown);
            sheet += QLatin1String(" }\n");
        }
    }
    // The tables are checked against the value names when they are built,
    // so this only fires when the values and their names part ways.
    if (!unknown.isEmpty()) PLX_ERROR("[theme] style sheet: no value for %1", unknown.join(QLatin1String(", ")));
    // Arabic and Urdu letters join: space put between them breaks each word
    // into its letters, so the right-to-left languages get none.
    if (plx_i18n::is_rtl()) {
        // The match runs up to the next semicolon, so a letter-spacing declaration in the tables
        // has to end with one, or the removal would reach into what follows.
        static const QRegularExpression SPACING(QStringLiteral("letter-spacing:\\s*[^;]*;\\s*"));
        sheet.remove(SPACING);
    }
    return sheet;
}

// Expects the sheet at its base size, because scaling twice compounds: at a text size of 13, 12
// becomes 13, and a second pass would make that 14.
QString rescale_sheet_fonts(const QString& sheet, int text_px) {
    if (text_px == 12) return sheet;
    static const QRegularExpression FONT_SIZE(QStringLiteral("font-size:\\s*(\\d+)px;"));
    const double factor = text_px / 12.0;
    QString out;
    out.reserve(sheet.size());
    qsizetype last = 0;
    for (auto it = FONT_SIZE.globalMatch(sheet); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(sheet).mid(last, m.capturedStart() - last);
        // At a text size of 18 the factor is 1.5: 11 gives 16.5 and becomes 16, while 13 gives
        // 19.5 and becomes 20. At 8, a size of 10 would shrink to 6.67 and is held at 9.
        int px = m.capturedView(1).toInt();
        // Rounded half to even, as the default rounding mode does.
        if (px >= 10 && px <= 13) px = std::max(9, static_cast<int>(std::nearbyint(px * factor)));
        out += QStringLiteral("font-size: %1px;").arg(px);
        last = m.capturedEnd();
    }
    out += QStringView(sheet).mid(last);
    return out;
}

void apply_stylesheet(QApplication& application, const QString& sheet) {
    application.setStyleSheet(QString());
    application.setStyleSheet(sheet);
}

}  // namespace plx_theme
