#pragma once
// Finds the texts Qt would draw as rich text while they hold a name as it was
// written: a label (by its text format, and for the automatic format by
// Qt::mightBeRichText, as QLabel decides) or a tooltip (always judged by
// Qt::mightBeRichText). A name made safe (escaped, or in a plain-text label)
// is not reported.

#include <QAbstractButton>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>

namespace plx_test {

// "<class>#<object name> <what>: <text>" for each offender under `root`,
// `root` included.
inline QStringList rich_text_holding(const QWidget* root, const QStringList& names) {
    QStringList out;
    const auto holds = [&names](const QString& text) {
        for (const QString& n : names)
            if (text.contains(n)) return true;
        return false;
    };
    QList<const QWidget*> widgets{root};
    for (const QWidget* w : root->findChildren<QWidget*>()) widgets << w;
    for (const QWidget* w : widgets) {
        const QString who = QString::fromLatin1(w->metaObject()->className()) + u'#' + w->objectName();
        const QString tip = w->toolTip();
        if (holds(tip) && Qt::mightBeRichText(tip)) out << who + QStringLiteral(" tooltip: ") + tip;
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            const QString text = label->text();
            const Qt::TextFormat f = label->textFormat();
            const bool rich = f == Qt::RichText || f == Qt::MarkdownText || (f == Qt::AutoText && Qt::mightBeRichText(text));
            if (holds(text) && rich) out << who + QStringLiteral(" label: ") + text;
        }
    }
    return out;
}

}  // namespace plx_test
