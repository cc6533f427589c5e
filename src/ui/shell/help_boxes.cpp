/*
 * Turns the fixed shortcut list into rich-text table rows and works out how wide a box must be to
 * hold them. The column split is passed both to the HTML builder and to the width measurement,
 * which share the padding constants, the monospace stack and the translated descriptions. A change
 * to cell padding or fonts in one therefore needs the same change in the other.
 */
#include "ui/shell/help_boxes.h"

#include "core/version.h"
#include "i18n/i18n.h"
#include "ui/theme/fonts.h"

#include <QFont>
#include <QFontMetrics>

#include <algorithm>

namespace plx_ui {

const QString& product_website() {
    // The one build setting the guide and the reports name too.
    static const QString address = plx_const::product_site();
    return address;
}

ShortcutColumns shortcut_columns() {
    const std::size_t n = std::size(SHORTCUT_ROWS);
    // Rounding up gives an odd row to the first column: 28 rows split 14 and 14, 29 would split 15
    // and 14.
    const std::size_t first = (n + 1) / 2;
    ShortcutColumns cols(2);
    cols[0].assign(std::begin(SHORTCUT_ROWS), std::begin(SHORTCUT_ROWS) + first);
    cols[1].assign(std::begin(SHORTCUT_ROWS) + first, std::end(SHORTCUT_ROWS));
    return cols;
}

QString shortcut_table_html(const ShortcutColumns& cols, const QString& accent, const QString& text) {
    std::size_t lines = 0;
    for (const auto& col : cols) lines = std::max(lines, col.size());
    const QString mono = plx_theme::UI_MONO_CSS.toString();
    QString html;
    for (std::size_t i = 0; i < lines; ++i) {
        html += QStringLiteral("<tr>");
        for (std::size_t c = 0; c < cols.size(); ++c) {
            if (i >= cols[c].size()) {
                // A shortcut takes two cells, key and description, so two blanks keep the columns
                // to its right aligned.
                html += QStringLiteral("<td></td><td></td>");
                continue;
            }
            const ShortcutRow& row = cols[c][i];
            const bool last = c + 1 == cols.size();
            // The padding goes in first as %1; the three strings then go in together, so a percent
            // sign inside one is not taken for a marker.
            html += QStringLiteral("<td style=\"padding:3px %1px 3px 0; color:%2; font-family:%3; font-weight:bold; "
                                   "white-space:nowrap;\">%4</td>")
                        .arg(SC_PAD_KEY)
                        .arg(accent, mono, QString::fromUtf16(row.keys).toHtmlEscaped());
            html += QStringLiteral("<td style=\"padding:%1; color:%2; white-space:nowrap;\">%3</td>")
                        .arg(last ? QStringLiteral("3px 0") : QStringLiteral("3px %1px 3px 0").arg(SC_PAD_GUTTER),
                             text, plx_i18n::tr(row.description_key).toHtmlEscaped());
        }
        html += QStringLiteral("</tr>");
    }
    return html;
}

QStringList mono_families() {
    QStringList out;
    for (const QString& part : plx_theme::UI_MONO_CSS.toString().split(QLatin1Char(','))) {
        QString name = part.trimmed();
        // CSS quotes family names that contain blanks, while QFont wants the bare name.
        name.remove(QLatin1Char('\''));
        name = name.trimmed();
        if (!name.isEmpty()) out << name;
    }
    return out;
}

int shortcut_table_width(const ShortcutColumns& cols, const QFont& font, std::optional<int> available_w) {
    QFont plain(font);
    plain.setPixelSize(12);
    QFont mono(plain);
    mono.setFamilies(mono_families());
    const QFontMetrics plain_m(plain), mono_m(mono);
    int width = SC_CHROME;
    for (std::size_t c = 0; c < cols.size(); ++c) {
        if (cols[c].empty()) continue;
        int keys = 0, descriptions = 0;
        for (const ShortcutRow& row : cols[c]) {
            keys = std::max(keys, mono_m.horizontalAdvance(QString::fromUtf16(row.keys)));
            descriptions = std::max(descriptions, plain_m.horizontalAdvance(plx_i18n::tr(row.description_key)));
        }
        width += keys + descriptions + SC_PAD_KEY;
        if (c + 1 < cols.size()) width += SC_PAD_GUTTER;
    }
    // The minimum wins over the screen limit: with 540 px available the cap is 460, yet the result
    // is 480.
    const int most = available_w ? *available_w - SC_SCREEN_MARGIN : SC_NO_SCREEN_MAX_W;
    return std::max(SC_MIN_W, std::min(width, most));
}

}  // namespace plx_ui
