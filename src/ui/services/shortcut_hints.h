#pragma once
// The display text of the keyboard shortcut of each action, shown beside its
// name in menus and tooltips. The main window binds the key sequences
// themselves; this table is only their text, spaces around each "+" included.

#include <QString>
#include <QStringView>

#include <array>
#include <utility>

namespace plx_ui {

inline constexpr std::array<std::pair<QStringView, QStringView>, 13> SET_CARD_KEYS = {{
    {u"compare", u"Ctrl + D"},
    {u"keepbest", u"Shift + K"},
    {u"clean", u"X"},
    {u"scan", u"F5"},
    {u"addfolder", u"Ctrl + O"},
    {u"find", u"Ctrl + F"},
    {u"clearsel", u"Ctrl + Shift + D"},
    {u"remove", u"Del"},
    {u"settings", u"Ctrl + ,"},
    {u"resources", u"Ctrl + Shift + R"},
    {u"help", u"F1"},
    {u"viewgrid", u"Ctrl + 1"},
    {u"viewlist", u"Ctrl + 2"},
}};

// The hint of an action; empty for an action without one.
QStringView shortcut_hint(QStringView action);
// A menu entry's text with the action's hint after a tab (which menus show
// right-aligned); the text alone for an action without a hint.
QString menu_text_with_hint(const QString& text, QStringView action);

}  // namespace plx_ui
