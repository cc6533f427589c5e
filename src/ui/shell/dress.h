#pragma once
// What the window's dressing sweeps share with their tests: a row of the
// accessible-name sweep, the widgets that may carry no tooltip with the
// text keys that name them then, and the name rule itself. GUI thread.

#include <QString>

#include <utility>

class QWidget;

namespace plx_ui {

// One widget of the accessible-name sweep: null when it is not built; its
// attribute name; the English name used when nothing better is known.
struct A11yRow {
    QWidget* widget;
    const char* attribute;
    const char* fallback;
};

// Widgets that may have no tooltip, and the text key that names them then.
inline constexpr std::pair<const char*, const char*> A11Y_NO_TOOLTIP[] = {
    {"rule_combo", "ss_f_keep"},
    {"pause_btn", "pause"},
    {"stop_btn", "stop"},
};

// The name a screen reader announces: the tooltip as plain text, trimmed,
// when there is one; else the translated A11Y_NO_TOOLTIP text of the
// attribute; else the English fallback.
QString _accessible_name_for(const QString& tooltip, const char* attribute, const char* fallback);

}  // namespace plx_ui
