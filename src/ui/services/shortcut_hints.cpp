/*
 * Looks up an action's display text in a short constant table and appends it, after a tab, to a
 * menu entry.
 */
#include "ui/services/shortcut_hints.h"

namespace plx_ui {

QStringView shortcut_hint(QStringView action) {
    for (const auto& [name, hint] : SET_CARD_KEYS)
        if (name == action) return hint;
    return {};
}

QString menu_text_with_hint(const QString& text, QStringView action) {
    const QStringView hint = shortcut_hint(action);
    if (hint.isEmpty()) return text;
    return text + QLatin1Char('\t') + hint.toString();
}

}  // namespace plx_ui
