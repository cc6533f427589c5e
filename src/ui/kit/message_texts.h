#pragma once
// Small texts of result boxes, menus and tiles, shared by every feature: a
// capped list of names with a tail that counts the rest, middle elision of a
// long name, and "&" made literal for Qt's labels. Plain functions; GUI
// thread (they read the current language).

#include <QString>
#include <QStringList>

namespace plx_ui {

inline constexpr int _LIST_PREVIEW = 8;

// The first `cap` items joined by `sep`; with more, `sep` and "…and {n}
// more" (n grouped). No items: an empty text.
QString _listed_with_remainder(const QStringList& items, int cap = _LIST_PREVIEW,
                               const QString& sep = QStringLiteral("\n"));

// `name` cut to exactly `limit` characters around "…" (head (limit-1)/2,
// the rest from the end); unchanged when it fits or the limit is below 4.
QString _elide_middle(const QString& name, int limit);

// Every "&" doubled, so that Qt shows it instead of taking a mnemonic.
QString _amp(const QString& label);

// A menu row: the escaped label, and with a hint a tab and the hint (Qt
// right-aligns what follows the tab, like a shortcut).
QString _more_row(const QString& label, const QString& hint = {});

}  // namespace plx_ui
