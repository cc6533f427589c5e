#pragma once
// Whether a text shows whole in a font, with the fonts Qt falls back on:
// glyph 0 is the box a font draws for a character it does not have. The
// characters that show as such a box, for a failure message. GUI thread.

#include <QFont>
#include <QGlyphRun>
#include <QString>
#include <QStringList>
#include <QTextLayout>

namespace plx_test {

inline QStringList undrawn_characters(const QString& text, const QFont& font) {
    QStringList out;
    for (const char32_t c : text.toUcs4()) {
        QTextLayout layout(QString::fromUcs4(&c, 1), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns())
            for (const quint32 glyph : run.glyphIndexes())
                if (glyph == 0) out << QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0'));
    }
    return out;
}

}  // namespace plx_test
