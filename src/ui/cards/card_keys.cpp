// A file card's keys and its hover card.

#include "ui/cards/thumbnail_card.h"

#include "core/log.h"
#include "ui/cards/cards_host.h"
#include "ui/kit/host/host_lookup.h"
#include "ui/results/file_facts.h"
#include "ui/services/ui_state.h"
#include "ui/theme/live_palette.h"

#include <QCheckBox>
#include <QCursor>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QToolTip>

#include <chrono>
#include <exception>

namespace plx_ui {

namespace {

// A steady clock does not jump when the system time is changed. Its values mean something only as
// differences, so the stamps in ui_state() must count from the same origin.
long long steady_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Replaceable, so the hover timing can run on another clock. It must hold a function, since it is
// called without a check.
std::function<long long()> ThumbnailCard::hover_clock = steady_ms;

void ThumbnailCard::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // Tested before the plain Enter branch, which would otherwise take Alt+Enter as a preview.
    if (enter && (event->modifiers() & Qt::AltModifier)) {
        show_properties();
        event->accept();
        return;
    }
    if (key == Qt::Key_Space) {
        // A disabled box keeps its state, but the key is still accepted and so does not travel on
        // to a parent.
        if (checkbox->isEnabled()) set_selected(!is_selected());
        event->accept();
        return;
    }
    if (enter) {
        if (cb_.on_preview) cb_.on_preview(info->path);
        event->accept();
        return;
    }
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
        const QList<ThumbnailCard*> cards = _siblings();
        const qsizetype at = cards.indexOf(this);
        // No wrapping: with three cards and this one at index 2, Right gives 3 and the focus
        // stays. A card missing from its own siblings has index -1 and moves nothing.
        const qsizetype next = at + (key == Qt::Key_Right ? 1 : -1);
        if (cards.size() > 1 && at >= 0 && next >= 0 && next < cards.size())
            cards[next]->setFocus(Qt::TabFocusReason);
        event->accept();
        return;
    }
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        // The key is used up only if the host moved to another set; the focus then goes to that
        // set's first non-null file card. Otherwise it falls through to the base class.
        if (auto* host = host_of<CardsHost>(this); host && host->_nav_card(key == Qt::Key_Down ? 1 : -1)) {
            if (FileCardOwner* set = host->_nav_focus_card()) {
                for (ThumbnailCard* card : set->file_cards()) {
                    if (!card) continue;
                    card->setFocus(Qt::TabFocusReason);
                    break;
                }
            }
            event->accept();
            return;
        }
    }
    QFrame::keyPressEvent(event);
}

void ThumbnailCard::enterEvent(QEnterEvent* event) {
    QFrame::enterEvent(event);
    // Scrolling can carry cards under a resting pointer, so entering soon after a scroll does not
    // start the hover timer.
    if (hover_clock() - ui_state().last_scroll_ms >= HOVER_SCROLL_QUIET_MS) hover_timer_->start();
}

void ThumbnailCard::leaveEvent(QEvent* event) {
    QFrame::leaveEvent(event);
    // Stops a hover card still waiting to appear; the next line removes one already shown.
    hover_timer_->stop();
    QToolTip::hideText();
}

// The first row's value becomes the heading and its label is not used; the other rows fill the
// table. An empty result means there is nothing to show.
QString ThumbnailCard::hover_html() const {
    try {
        const PropertyRows rows = _photo_properties(info->path, info.get(), DETAIL_HOVER);
        if (rows.empty()) return {};
        const QString dim = plx_theme::DARK()[plx_theme::Token::text_dim];
        QString html = QStringLiteral("<div style=\"font-weight:700; margin-bottom:3px;\">%1</div>")
                           .arg(rows.front().second.toHtmlEscaped());
        if (rows.size() > 1) {
            html += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"0\">");
            // Values are escaped because a file name may contain "&" or "<". The three go into one
            // arg() call, so a "%1" inside a name is not taken for a placeholder.
            for (std::size_t i = 1; i < rows.size(); ++i)
                html += QStringLiteral("<tr><td style=\"color:%1; padding-right:12px; white-space:nowrap;\">%2</td>"
                                       "<td>%3</td></tr>")
                            .arg(dim, rows[i].first.toHtmlEscaped(), rows[i].second.toHtmlEscaped());
            html += QStringLiteral("</table>");
        }
        return html;
    } catch (const std::exception& e) {
        PLX_DEBUG("hover preview error: %1", QString::fromUtf8(e.what()));
    } catch (...) {
        PLX_DEBUG("hover preview error: unknown");
    }
    return {};
}

// Checks everything again, since the pointer and the page may have moved while the timer ran. The
// properties are read last, once the cheaper tests have passed. Returns the text shown, or an
// empty string.
QString ThumbnailCard::_hover_fire() {
    const long long now = hover_clock();
    const UiState& state = ui_state();
    if (now - state.last_scroll_ms < HOVER_SCROLL_QUIET_MS) return {};
    if (now - state.last_mousemove_ms > HOVER_MOVE_FRESH_MS) return {};
    if (!underMouse()) return {};
    const QPoint global = QCursor::pos();
    // Part of a card can be scrolled out of sight, so the pointer must lie on a part that is
    // visible.
    if (!visibleRegion().contains(mapFromGlobal(global))) return {};
    const QString html = hover_html();
    if (html.isEmpty()) return {};
    QToolTip::showText(global, html, this);
    return html;
}

}  // namespace plx_ui
