// A file card's context menu and the two dialogs it opens from the card.

#include "ui/cards/thumbnail_card.h"

#include "core/log.h"
#include "core/path_text.h"
#include "i18n/i18n.h"
#include "ui/cards/cards_host.h"
#include "ui/cards/group_card.h"
#include "ui/cards/kept_reason_dialog.h"
#include "ui/cards/preview_dialog.h"
#include "ui/kit/host/host_lookup.h"
#include "ui/kit/host/protection_host.h"
#include "ui/kit/modal.h"
#include "ui/kit/open_feedback.h"
#include "ui/services/desktop_open.h"
#include "ui/services/safe_text.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>

#include <exception>

namespace plx_ui {

namespace {

// The menu's heading keeps names of up to this many characters whole.
constexpr int HEAD_KEEP = 42;
// Lower than HEAD_KEEP, so a cut saves more than the ellipsis costs: 42 characters stay whole,
// while 43 become 40 plus "…".
constexpr int HEAD_CUT = 40;

QString menu_heading(const QString& name) {
    // Cut before the ampersands are doubled, or the cut could fall between the two halves of a
    // pair.
    const QString shown = name.size() > HEAD_KEEP ? name.left(HEAD_CUT) + QStringLiteral("\u2026") : name;
    // A menu reads "&" as a mnemonic; a name is plain text.
    return QString(shown).replace(u'&', QStringLiteral("&&"));
}

// Starts at the parent, so the card itself is never tested. Returns null for a card outside a set
// card.
GroupCard* set_card_of(QWidget* card) {
    for (QWidget* w = card ? card->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* set = dynamic_cast<GroupCard*>(w)) return set;
    return nullptr;
}

}  // namespace

// A replaceable hook. QMenu::exec blocks until the menu closes and returns null when nothing was
// chosen.
std::function<QAction*(QMenu*, const QPoint&)> ThumbnailCard::_exec_menu = [](QMenu* menu, const QPoint& pos) {
    return menu->exec(pos);
};
std::function<int(QDialog*)> ThumbnailCard::run_dialog = [](QDialog* dialog) { return _exec_dialog(dialog); };

// `text` replaces the translated label, but the hint is still looked up by `key`. A menu shows
// what follows the tab in its shortcut column; a key without a hint gets no tab.
QString ThumbnailCard::_hinted(std::string_view key, const QString& text) {
    QString label = text.isEmpty() ? plx_i18n::tr(key) : text;
    for (const auto& [k, hint] : MENU_HINTS)
        if (k == key) return label + u'\t' + QString::fromUtf8(hint.data(), qsizetype(hint.size()));
    return label;
}

// Each entry is filed under a role string that _run_menu_role must know, as an unknown role does
// nothing there. The heading is disabled and left out of `actions`, so it cannot be run.
ThumbnailCard::ContextMenu ThumbnailCard::build_context_menu() {
    ContextMenu out;
    auto* menu = out.menu = new QMenu(this);
    const auto add = [&](const QString& role, const QString& label) {
        QAction* a = menu->addAction(label);
        a->setData(role);
        out.actions[role] = a;
        return a;
    };

    QAction* head = menu->addAction(menu_heading(plx_const::base_name(info->path)));
    head->setEnabled(false);
    menu->addSeparator();
    add(QStringLiteral("preview"), _hinted("preview"));
    add(QStringLiteral("open"), _hinted("open_file"));
    add(QStringLiteral("reveal"), _hinted("show_in_folder"));
    add(QStringLiteral("copy"), _hinted("copy_path"));
    // Entries whose callback is not set are shown greyed out instead of being left out.
    add(QStringLiteral("find"), _hinted("find_copies"))->setEnabled(bool(cb_.on_find_similar));
    menu->addSeparator();

    const bool marked = is_selected();
    // The label follows the state at the time of building. A protected file cannot be marked from
    // here.
    add(QStringLiteral("mark"), _hinted(marked ? "unmark" : "mark_delete"))->setEnabled(!is_protected_flag);
    add(QStringLiteral("keep"), _hinted("keep_only_this"))->setEnabled(bool(cb_.on_keep_only));
    // Needs a keeper other than this card. It is stored with the menu, so the role later acts on
    // the same card the entry was offered for.
    if (ThumbnailCard* keeper = _keeper_sibling(); keeper && !is_best_flag) {
        out.keeper = keeper;
        add(QStringLiteral("pair"), _hinted("not_dupe_pair"));
    }
    menu->addSeparator();

    if (is_best_flag) add(QStringLiteral("why_keep"), _hinted("keep_why_title"));
    ProtectionHost* protection = host_of<ProtectionHost>(this);
    // Stays false if the question below throws; the menu is then still built, as for a file with
    // no protection of its own.
    bool own = false;
    try {
        own = protection && protection->_photo_is_own_protected(info->path);
    } catch (...) {
        PLX_DEBUG("could not tell whether %1 is protected on its own", info->path);
    }
    // A photo protected only through its folder gets no photo entry.
    if (own || !is_protected_flag) {
        add(QStringLiteral("photo"), _hinted(own ? "unprotect_photo" : "protect_photo"))
            ->setEnabled(protection && protection->offers_photo_protection());
    }
    // One entry serves both directions, and it is enabled only if the callback for the direction
    // shown is set.
    const bool folder_off = is_protected_flag;
    add(QStringLiteral("protect"), _hinted(folder_off ? "unprotect_folder" : "protect_folder"))
        ->setEnabled(folder_off ? bool(cb_.on_unprotect) : bool(cb_.on_protect));
    return out;
}

void ThumbnailCard::contextMenuEvent(QContextMenuEvent* event) {
    ContextMenu built = build_context_menu();
    QAction* chosen = nullptr;
    try {
        // An empty hook is treated like a dismissed menu: no action is chosen.
        chosen = _exec_menu ? _exec_menu(built.menu, event->globalPos()) : nullptr;
    } catch (...) {
        PLX_DEBUG("the file card's menu failed");
    }
    if (chosen) {
        // The action is traced back to its role by address, so the menu has to live until the role
        // has run. That is why it is released only afterwards.
        for (const auto& [role, action] : built.actions) {
            if (action != chosen) continue;
            _run_menu_role(role, built);
            break;
        }
    }
    built.menu->deleteLater();
    event->accept();
}

void ThumbnailCard::_run_menu_role(const QString& role, const ContextMenu& built) {
    const QString& path = info->path;
    if (role == u"preview") {
        if (cb_.on_preview) cb_.on_preview(path);
    } else if (role == u"open") {
        if (!open_file(path)) _notify_missing(this, path);
    } else if (role == u"reveal") {
        if (!open_location(path)) _notify_missing(this);
    } else if (role == u"copy") {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(clip_safe(path));
    } else if (role == u"find") {
        if (cb_.on_find_similar) cb_.on_find_similar(info);
    } else if (role == u"mark") {
        set_selected(!is_selected());
        // The Mark box has told the set card when its state changed; this
        // call covers a box that did not change.
        if (cb_.on_toggle) cb_.on_toggle();
    } else if (role == u"keep") {
        if (cb_.on_keep_only) cb_.on_keep_only(info);
    } else if (role == u"pair") {
        // The keeper is set only when the "pair" entry was added, so there is nothing to do
        // without one.
        if (!built.keeper) return;
        if (auto* host = host_of<CardsHost>(this)) host->ignore_one_pair(path, built.keeper->info->path);
    } else if (role == u"why_keep") {
        show_keep_reason();
    } else if (role == u"photo") {
        // Asked again here, because the entry's enabled state dates from when the menu was built.
        if (auto* protection = host_of<ProtectionHost>(this); protection && protection->offers_photo_protection())
            protection->_toggle_photo_protected(path);
    } else if (role == u"protect") {
        // The direction comes from the flag as it is now, not from the label the menu showed.
        if (is_protected_flag) {
            if (cb_.on_unprotect) cb_.on_unprotect(path);
        } else if (cb_.on_protect) {
            cb_.on_protect(path);
        }
    }
}

void ThumbnailCard::show_keep_reason() {
    GroupCard* set = set_card_of(this);
    // The dialog explains a choice within a group, so without a set card or its group nothing
    // opens.
    if (!set || !set->group()) return;
    CardsHost* host = host_of<CardsHost>(this);
    const std::optional<int> set_no = host ? host->set_number_of(set) : std::nullopt;
    // Stays empty unless the host can bring the keep rule into focus. The function passed on holds
    // a plain pointer to the host, so the host must outlive the dialog.
    std::function<void()> change_rule;
    if (host && host->can_focus_keep_rule()) change_rule = [host] { host->focus_keep_rule(); };
    try {
        run_dialog(new KeptReasonDialog(*set->group(), set->current_rule(), info, window(), set_no, change_rule));
    } catch (const std::exception& e) {
        PLX_DEBUG("the kept-reason dialog failed: %1", QString::fromUtf8(e.what()));
    }
}

// Opens the preview at level 3, the same level on both routes. A host that accepts the request
// handles it alone; the dialog below is for a card without a host or a host that declines.
void ThumbnailCard::show_properties() {
    CardsHost* host = host_of<CardsHost>(this);
    if (host && host->open_preview(info->path, 3)) return;
    GroupCard* set = set_card_of(this);
    PreviewRequest request;
    request.path = info->path;
    // The group, the hash and the set number are filled in only where a set card or host can
    // supply them; the path and level are always there.
    if (set && set->group()) request.group = *set->group();
    request.level = 3;
    if (host) {
        request.md5 = host->scanned_md5_of(info->path);
        if (set) request.set_no = host->set_number_of(set);
    }
    try {
        run_dialog(new PreviewDialog(request, window()));
    } catch (const std::exception& e) {
        PLX_DEBUG("the properties dialog failed: %1", QString::fromUtf8(e.what()));
    }
}

}  // namespace plx_ui
