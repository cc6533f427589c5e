// The three sweeps that dress what the builders made: the buttons' stroke
// icons in the current theme's ink, the pointing hand over push buttons, and
// the names screen readers announce. Each may run again at any time (after a
// language rebuild, and the icons after every theme change); the search
// box's leading icon is the one thing added rather than replaced, so a flag
// keeps it to one per search box.

#include "ui/shell/main_window.h"
#include "ui/shell/dress.h"

#include "core/log.h"
#include "i18n/i18n.h"
#include "ui/kit/animated.h"
#include "ui/kit/panel_report.h"
#include "ui/kit/widget_helpers.h"
#include "ui/review/footer_bar.h"
#include "ui/scan/scan_controller.h"
#include "ui/services/safe_text.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/theme/colours.h"
#include "ui/theme/icons.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

namespace plx_ui {

namespace {

// Names a choice of ink, not a colour. ink_of looks the colour up at each sweep, which is how a
// theme change reaches the icons.
enum class Ink { normal, strong, panel, ai };

// The button may be null, when its part of the window does not exist, and the sweep then skips the
// row.
struct IconRow {
    QAbstractButton* button;
    const char16_t* icon;
    Ink ink;
};

// The ai ink depends on whether the button is enabled at this moment, so an icon drawn while it
// was disabled keeps the disabled colour until the next sweep. The other inks ignore the button.
QString ink_of(Ink ink, const QAbstractButton* button) {
    switch (ink) {
    case Ink::strong: return plx_theme::icon_ink(true);
    case Ink::panel: return plx_theme::icon_ink(false, true);
    case Ink::ai: return _pal(button->isEnabled() ? plx_theme::Token::keep_text : plx_theme::Token::disabled_ink);
    case Ink::normal: break;
    }
    return plx_theme::icon_ink();
}

}  // namespace

void MainWindow::_apply_icons() {
    // Without an SVG renderer no icon can be drawn: every button stays as built.
    if (_icon_in(u"search", plx_theme::icon_ink(), 16).isNull()) return;
    // Either of these may be null: the side panel may not exist, and the cast gives null when the
    // title bar is missing or of another type. Their rows then carry null buttons.
    SidePanel* sp = side_panel_.data();
    auto* bar = qobject_cast<TitleBar*>(central.title_bar.data());
    // Built anew on each call because the pause row depends on the scan: it shows play while the
    // scan is paused and pause otherwise. A change of that state shows only after another sweep.
    const IconRow rows[] = {
        {scan_model.choose_btn, u"folder", Ink::normal},
        {scan_model.recent_btn, u"clock", Ink::normal},
        {scan_model.protect_btn, u"shield", Ink::normal},
        {top.deep_btn, u"sparkles", Ink::normal},
        {top.settings_btn, u"gear", Ink::normal},
        {top.more_btn, u"more", Ink::normal},
        {top._ai_find_btn, u"sparkles", Ink::ai},
        {top.undo_btn, u"undo", Ink::normal},
        {top.redo_btn, u"redo", Ink::normal},
        {sp ? sp->pause_btn.data() : nullptr, scan_control()._paused() ? u"play" : u"pause", Ink::strong},
        {sp ? sp->stop_btn.data() : nullptr, u"stop", Ink::strong},
        {sp ? sp->_post_stop_btn.data() : nullptr, u"stop", Ink::strong},
        {bar ? bar->min_btn : nullptr, u"minus", Ink::panel},
        {bar ? bar->max_btn : nullptr, u"maximize", Ink::panel},
        {bar ? bar->cls_btn : nullptr, u"close", Ink::panel},
    };
    for (const IconRow& row : rows) {
        if (!row.button) continue;
        const QIcon icon = _icon_in(row.icon, ink_of(row.ink, row.button), 16);
        if (!icon.isNull()) {
            row.button->setIcon(icon);
            row.button->setIconSize(QSize(16, 16));
            // The window buttons drop their text once they have an icon, or both would be drawn.
            // Other buttons keep their label beside the icon.
            if (bar && (row.button == bar->min_btn || row.button == bar->max_btn || row.button == bar->cls_btn))
                row.button->setText(QString());
        } else if (row.button->text().isEmpty()) {
            // Reached when this one icon could not be drawn. Only a button without text gets the
            // substitute, so a real label is never replaced and no button is left blank.
            row.button->setText(plx_theme::icon_text_fallback(row.icon));
        }
    }
    // Guarded on its own, so that a failure in the panel's head still leaves the search icon below
    // to be drawn.
    try {
        if (sp && sp->panel_head) sp->panel_head->retheme();
    } catch (const std::exception& e) {
        PLX_DEBUG("could not re-ink the panel chevron: %1", QString::fromUtf8(e.what()));
    }
    if (top.search_box) {
        // One leading icon per search box, inked again on later runs.
        const QIcon icon = _icon_in(u"search", plx_theme::icon_ink(), 16);
        // The flag has to be false again for a newly built search box. If it stayed true, the
        // second branch would look for an action named SearchIcon, find none, and the box would
        // have no icon.
        if (!icon.isNull() && !shown._search_icon_added) {
            top.search_box->addAction(icon, QLineEdit::LeadingPosition)->setObjectName(QStringLiteral("SearchIcon"));
            shown._search_icon_added = true;
        } else if (!icon.isNull()) {
            for (QAction* action : top.search_box->actions())
                if (action->objectName() == u"SearchIcon") action->setIcon(icon);
        }
    }
}

// Reaches push buttons at any depth below the window that exist at this moment; those made later
// keep their own cursor until the next run. Buttons whose object name starts with WinBtn keep the
// ordinary arrow.
void MainWindow::_apply_pointer_cursors() {
    try {
        for (QPushButton* button : findChildren<QPushButton*>()) {
            if (button->objectName().startsWith(QLatin1String("WinBtn"))) continue;
            button->setCursor(Qt::PointingHandCursor);
        }
    } catch (const std::exception& e) {
        PLX_DEBUG("pointer-cursor sweep failed: %1", QString::fromUtf8(e.what()));
    }
}

// Pairs each control with the key used to look up its name and an English text of last resort. The
// key must match the spelling in A11Y_NO_TOOLTIP, or that table's translation is not found.
// Widgets of a missing panel or footer are null here and skipped by the caller.
std::vector<A11yRow> MainWindow::_a11y_rows() {
    SidePanel* sp = side_panel_.data();
    auto* footer = qobject_cast<FooterBar*>(central.footer_bar.data());
    return {
        {sp ? sp->scan_btn.data() : nullptr, "scan_btn", "Scan for duplicates"},
        {top.view_combo, "view_combo", "Group by"},
        {scan_model.rule_combo, "rule_combo", "Keep rule"},
        {top.sort_combo, "sort_combo", "Sort order"},
        {top.search_box, "search_box", "Search results"},
        {footer ? footer->foot_undo_btn : nullptr, "foot_undo_btn", "Undo the last removal"},
        {top.folder_filter_combo, "folder_filter_combo", "Filter by scanned folder"},
        {top.minsim_combo, "minsim_combo", "Match badge filter"},
        {scan_model.slider, "slider", "Match strength"},
        {scan_model.choose_btn, "choose_btn", "Add a folder to scan"},
        {top.undo_btn, "undo_btn", "Undo"},
        {top.redo_btn, "redo_btn", "Redo"},
        {top.settings_btn, "settings_btn", "Settings"},
        {top.more_btn, "more_btn", "More actions"},
        {scan_model.recent_btn, "recent_btn", "Recent folders"},
        {scan_model.protect_btn, "protect_btn", "Protected folders"},
        {rail.rail_expand, "rail_expand", "Show the panel"},
        {footer ? footer->selectx_btn : nullptr, "selectx_btn", "Auto-select duplicates"},
        {footer ? footer->clear_btn : nullptr, "clear_btn", "Clear selection"},
        {top.deep_btn, "deep_btn", "Find edited copies"},
        {sp ? sp->pause_btn.data() : nullptr, "pause_btn", "Pause scan"},
        {sp ? sp->stop_btn.data() : nullptr, "stop_btn", "Stop scan"},
    };
}

// Tries three sources in turn: the tooltip in its spoken form, the translated entry for this
// attribute in A11Y_NO_TOOLTIP, then the untranslated fallback. A tooltip that is blank after
// trimming counts as none, so undo_btn with a blank tooltip and no entry in the table is announced
// as "Undo".
QString _accessible_name_for(const QString& tooltip, const char* attribute, const char* fallback) {
    const QString spoken = _spoken(tooltip).trimmed();
    if (!spoken.isEmpty()) return spoken;
    for (const auto& [name, key] : A11Y_NO_TOOLTIP)
        if (qstrcmp(name, attribute) == 0) return plx_i18n::tr(key);
    return QString::fromUtf8(fallback);
}

// Works from the tooltips as they are now, so it has to run after they are set and again after a
// language change. Each row is guarded alone: a failure costs one control its new name, not the
// ones after it.
void MainWindow::_set_accessible_names() {
    for (const A11yRow& row : _a11y_rows()) {
        if (!row.widget) continue;
        try {
            row.widget->setAccessibleName(_accessible_name_for(row.widget->toolTip(), row.attribute, row.fallback));
        } catch (const std::exception& e) {
            PLX_DEBUG("no accessible name for %1: %2", QString::fromLatin1(row.attribute), QString::fromUtf8(e.what()));
        }
    }
}

}  // namespace plx_ui
