// The scan report in the result pane: six fold-out bands (what was found,
// how sure it is, where to start, and, as the scan ran, where it looked,
// what was there and how it went), their one shared fold animation, and
// the figures they show.
//
// The user's wish for each band (open or shut) is the window's own
// (ScanOptionState::bands_open, what the settings store); a band that has
// nothing to show is inert and shut, and opens again by itself when a
// later result makes it live and the wish is still to have it open.

#include "ui/shell/panel/side_panel.h"

#include "core/display_format.h"
#include "core/log.h"
#include "core/probes.h"
#include "i18n/catalogue.h"
#include "i18n/i18n.h"
#include "pipeline/scan_worker.h"
#include "ui/kit/charts.h"
#include "ui/kit/host/results_host.h"
#include "ui/kit/labels.h"
#include "ui/kit/panel_lines.h"
#include "ui/kit/panel_report.h"
#include "ui/kit/panel_rows.h"
#include "ui/results/result_model.h"
#include "ui/results/set_classification.h"
#include "ui/scan/scan_controller.h"
#include "ui/services/detect_kinds.h"
#include "ui/services/feature_tips.h"
#include "ui/services/ui_numbers.h"
#include "ui/shell/main_window.h"
#include "ui/theme/motion.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QThreadPool>
#include <QApplication>
#include <QStorageInfo>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace plx_ui {

namespace {

// Vertical gap handed to ensureWidgetVisible in _reveal_band, so an opened band doesn't end flush
// against the edge of the scroll area.
constexpr int REVEAL_MARGIN_Y = 12;
// Stands in a band's line or a run row where there is no figure to show.
const QString DASH = QStringLiteral("\u2014");

// When the fields cannot be filled, fill_fields yields no value and the translated text is
// returned as it stands, placeholders included, so a caller gets a text either way.
QString filled(const char* key, plx_i18n::Fields fields) {
    const QString text = plx_i18n::tr(key);
    return plx_i18n::fill_fields(text, fields, nullptr).value_or(text);
}

// The count goes in twice: as a plain number for tr_n, and as grouped digits for the {n} field in
// the text.
QString n_sets(std::int64_t n) { return plx_i18n::tr_n("pn_n_sets", n, {{"n", plx_i18n::group_num(n)}}); }

// The position in PN_BANDS is also the index into bands_open, so the two must keep the same order.
// An unknown key gives -1, which has to be ruled out before the result is cast to std::size_t.
int band_index(const QString& key) {
    for (int i = 0; i < int(std::size(PN_BANDS)); ++i)
        if (key == QLatin1String(PN_BANDS[i].key)) return i;
    return -1;
}

// Serves the per-kind and per-root maps, for file counts and for byte sums alike. A name that
// isn't in the map reads as 0, so a kind or folder without an entry needs no special case.
std::int64_t count_of(const plx_workers::CountMap& map, const QString& key) {
    for (const auto& [name, n] : map)
        if (name == key) return n;
    return 0;
}

// The folder holding a path: the text before its last separator.
QString parent_of(const QString& path) {
    // lastIndexOf gives -1 for a separator that is absent, so the larger index is the last
    // separator of either sort. "D:\a/b.jpg" has them at 2 and 4, and the text before 4 is "D:\a".
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    if (cut < 0) return QString();
    // A separator at the very start is kept, so "/x.jpg" gives "/" and not an empty text, which
    // would read as having no folder.
    return cut == 0 ? path.left(1) : path.left(cut);
}

// A volume's name as the run band shows it: no trailing separators (a bare
// root stays itself), a drive letter in capitals.
QString drive_text(const QString& mount) {
    // "e:\" loses its separator and becomes "E:", "/mnt/usb/" becomes "/mnt/usb", and "/" is kept
    // because the loop stops at one character.
    QString drive = mount;
    while (drive.size() > 1 && (drive.endsWith(QLatin1Char('/')) || drive.endsWith(QLatin1Char('\\')))) drive.chop(1);
    // Just the two-character form with a colon is put in capitals; a longer mount path keeps its
    // case, which can matter on a case-sensitive system.
    if (drive.size() == 2 && drive[1] == QLatin1Char(':')) drive = drive.toUpper();
    return drive;
}

// The label is made without a parent; the caller has to add it to a layout, which then hands it to
// the owning widget.
PanelDim* dim_note(const QString& text = {}) {
    auto* note = new PanelDim(text);
    note->setWordWrap(true);
    return note;
}

// Refits a band after its fold or contents changed without animation. The body's height limit is
// brought in line with the open state first, then activate() lays the band out at once, without
// waiting for the event loop.
void relay_band(PanelReportBand* band) {
    set_body_unlimited(band->content(), band->is_open());
    if (QLayout* lay = band->layout()) {
        lay->invalidate();
        lay->activate();
    }
}

}  // namespace

// The key "found" gives "pn_rep_open_found".
QString SidePanel::_band_open_key(const QString& key) { return QStringLiteral("pn_rep_open_") + key; }

// ---- Building ----------------------------------------------------------------------------

void SidePanel::_fill_report(QVBoxLayout* lay) {
    // The tables hold pointers to the widgets of an earlier build. They are emptied first because
    // pn_where and pn_rep_scope_rows are appended to and would otherwise keep stale entries ahead
    // of the new ones. Clearing them deletes no widget.
    pn_bands.clear();
    pn_rep_rows.clear();
    pn_rep_scope_rows.clear();
    pn_where.clear();
    pn_rep_run_rows.clear();
    pn_kind_lines.clear();

    auto* head = new QHBoxLayout;
    head->setContentsMargins(0, 3, 0, 0);
    head->setSpacing(6);
    auto* sec = new QLabel(plx_i18n::tr("pn_rep_sec"));
    sec->setObjectName(QStringLiteral("PanelGroupHead"));
    auto* all = new QPushButton(plx_i18n::tr("pn_rep_open_all"));
    all->setObjectName(QStringLiteral("PanelAllFolds"));
    all->setCursor(Qt::PointingHandCursor);
    // The button's text is set by _sync_all_folds_label, which judges the bands by the same rule
    // as this click, so the text states what the click will do.
    connect(all, &QPushButton::clicked, this, [this] { _toggle_all_report_bands(); });
    head->addWidget(sec);
    head->addStretch(1);
    head->addWidget(all);
    lay->addLayout(head);
    // Widgets registered here are found again by name through pn_peek_as when the figures are
    // restated; a name changed in one place has to be changed in the other.
    register_pn(QStringLiteral("pn_rep_sec"), sec);
    register_pn(QStringLiteral("pn_rep_all"), all);

    // PN_BANDS sets the order on screen. The sections further down fetch "found", "sure", "start",
    // "had" and "run" from pn_bands with operator[] and use the result unchecked, so those keys
    // must stay in the table.
    for (const ReportBand& def : PN_BANDS) {
        const QString key = QString::fromLatin1(def.key);
        // A second heading goes in just before this band. It parts the bands about the current
        // results from those about the scan as it ran; the label on its right gets the scan's
        // timestamp in _refresh_report.
        if (key == QLatin1String(PN_FROZEN_FROM)) {
            auto* when_row = new QHBoxLayout;
            when_row->setContentsMargins(0, 5, 0, 0);
            when_row->setSpacing(7);
            auto* when = new QLabel(plx_i18n::tr("pn_rep_when"));
            when->setObjectName(QStringLiteral("PanelGroupHead"));
            auto* when_v = new QLabel;
            when_v->setObjectName(QStringLiteral("PanelGroupWhen"));
            when_row->addWidget(when);
            when_row->addStretch(1);
            when_row->addWidget(when_v);
            lay->addLayout(when_row);
            register_pn(QStringLiteral("pn_rep_when"), when);
            register_pn(QStringLiteral("pn_rep_when_v"), when_v);
        }
        auto* band = new PanelReportBand(plx_i18n::tr(def.label_key));
        // Marks the band that directly follows each of the two headings. It is a dynamic property,
        // which a style sheet can select on.
        if (key == QLatin1String(PN_BANDS[0].key) || key == QLatin1String(PN_FROZEN_FROM))
            band->setProperty("first", QStringLiteral("true"));
        // The key is captured by value because the connection outlives this loop iteration.
        connect(band, &PanelReportBand::toggled, this, [this, key](bool on) { _toggle_report_band(key, on); });
        lay->addWidget(band);
        pn_bands[key] = band;
    }

    // What was found.
    QVBoxLayout* found = pn_bands[QStringLiteral("found")]->content_layout();
    // A table row with `sub` set starts a new subgroup, so its small heading is added just ahead
    // of the row itself.
    for (const FoundRow& row : PN_FOUND_ROWS) {
        if (row.sub) {
            auto* sub = new QLabel(plx_i18n::tr(row.sub));
            sub->setObjectName(QStringLiteral("PanelSubHead"));
            found->addWidget(sub);
            // Headings share the map with the figure rows. The "sub:" prefix keeps the keys apart,
            // and report_row in _refresh_report uses a dynamic_cast, so a heading looked up there
            // comes back as null.
            pn_rep_rows[QStringLiteral("sub:") + QString::fromLatin1(row.sub)] = sub;
        }
        auto* report_row = new PanelReportRow(plx_i18n::tr(row.label_key), {}, {}, row.seg);
        found->addWidget(report_row);
        pn_rep_rows[QString::fromLatin1(row.key)] = report_row;
    }
    auto* overlap = dim_note();
    // Stays hidden until _refresh_report has a count above zero to put in it.
    overlap->hide();
    found->addWidget(overlap);
    register_pn(QStringLiteral("pn_rep_overlap"), overlap);
    auto* fcopies = new PanelPair(plx_i18n::tr("pn_rep_fcopies"));
    fcopies->make_clickable();
    // One handler serves both signals, so a click on the line and one on its action lead to the
    // same place. `results` is tested at the time of the click, not when the connection is made.
    const auto open_copies = [this] {
        if (results) results->_show_folder_copies();
    };
    connect(fcopies, &PanelPair::clicked, this, open_copies);
    connect(fcopies, &PanelPair::acted, this, open_copies);
    found->addWidget(fcopies);
    register_pn(QStringLiteral("pn_fcopies"), fcopies);
    auto* redundant = new PanelPair(plx_i18n::tr("redundant_folders"));
    redundant->make_clickable();
    // Same arrangement as for the folder copies: one handler for both signals.
    const auto open_redundant = [this] {
        if (results) results->_show_redundant_folders();
    };
    connect(redundant, &PanelPair::clicked, this, open_redundant);
    connect(redundant, &PanelPair::acted, this, open_redundant);
    found->addWidget(redundant);
    register_pn(QStringLiteral("pn_redundant"), redundant);
    auto* ai_found = new PanelLine(plx_i18n::tr("pn_rep_edited"));
    ai_found->make_clickable();
    // Clicking the line switches the result list's filter; the figure on the line comes from
    // _refresh_ai_line.
    connect(ai_found, &PanelLine::clicked, this, [this] {
        if (results) results->_toggle_ai_only();
    });
    found->addWidget(ai_found);
    register_pn(QStringLiteral("pn_ai_found"), ai_found);

    // How sure it is.
    QVBoxLayout* sure = pn_bands[QStringLiteral("sure")]->content_layout();
    // Two segments, exact first and close second; _refresh_report_first passes its weights in that
    // order.
    auto* sure_bar = new PanelBar(2);
    auto* sure_split = new PanelSplit;
    auto* exact_note = dim_note(plx_i18n::tr("pn_rep_exact_note"));
    sure->addWidget(sure_bar);
    sure->addWidget(sure_split);
    sure->addWidget(exact_note);
    register_pn(QStringLiteral("pn_sure_bar"), sure_bar);
    register_pn(QStringLiteral("pn_sure_split"), sure_split);
    register_pn(QStringLiteral("pn_rep_exact_note"), exact_note);

    // Where to start.
    QVBoxLayout* start = pn_bands[QStringLiteral("start")]->content_layout();
    // A fixed number of bars is made once and reused. _refresh_report_second fills as many as
    // there are folders and hides the rest, so a new result needs no new widgets here.
    for (int i = 0; i < PN_WHERE_N; ++i) {
        auto* bar = new PanelFolderBar;
        bar->hide();
        start->addWidget(bar);
        pn_where.emplace_back(bar);
    }
    // Has no text yet: the wording contains the number of folders beyond the bars, which is known
    // once there are figures.
    auto* more = new QPushButton;
    more->setObjectName(QStringLiteral("PanelLink"));
    more->setCursor(Qt::PointingHandCursor);
    more->hide();
    connect(more, &QPushButton::clicked, this, [this] {
        if (results) results->_open_folder_breakdown();
    });
    start->addWidget(more);
    register_pn(QStringLiteral("pn_where_more"), more);

    // What was there.
    QVBoxLayout* had = pn_bands[QStringLiteral("had")]->content_layout();
    // kind[0] is the key used in the scan's per-kind counts, kind[1] the key of the label text.
    for (const auto& kind : PN_KINDS) {
        auto* line = new PanelLine(plx_i18n::tr(kind[1]));
        had->addWidget(line);
        pn_kind_lines[QString::fromLatin1(kind[0])] = line;
    }
    auto* extremes = new PanelReportRow(plx_i18n::tr("pn_rep_extremes"), {}, {}, 0);
    had->addWidget(extremes);
    register_pn(QStringLiteral("pn_rep_extremes"), extremes);

    // The scan itself.
    QVBoxLayout* run = pn_bands[QStringLiteral("run")]->content_layout();
    // Every entry in this map is a PanelSplit, and run_row in _refresh_report relies on that with
    // a static_cast. A row of another type would need a place of its own.
    for (const char* key : PN_RUN_ROWS) {
        auto* split = new PanelSplit;
        run->addWidget(split);
        pn_rep_run_rows[QString::fromLatin1(key)] = split;
    }
    // Made without a label because the count is part of the wording; _refresh_report sets both
    // together.
    auto* unread = new PanelReportRow({}, {}, {}, 0);
    unread->make_clickable();
    connect(unread, &PanelReportRow::clicked, this, [this] { _show_unread_files(); });
    run->addWidget(unread);
    register_pn(QStringLiteral("pn_rep_unread"), unread);

    // Added to the pane's own layout and not to a band, because the bands are hidden while a scan
    // runs and this note takes their place.
    auto* running = dim_note(plx_i18n::tr("pn_rep_running"));
    running->hide();
    lay->addWidget(running);
    register_pn(QStringLiteral("pn_rep_running"), running);

    // Comes last, once each band has its contents, and brings the new bands to the stored wishes.
    _apply_band_folds();
}

// ---- Folds -------------------------------------------------------------------------------

void SidePanel::_apply_band_folds() {
    // Puts the stored wishes on the bands without animation and without saving. The index i
    // addresses PN_BANDS and bands_open alike, so bands_open needs a slot for each band.
    for (int i = 0; i < int(std::size(PN_BANDS)); ++i) {
        const auto it = pn_bands.find(QString::fromLatin1(PN_BANDS[i].key));
        if (it == pn_bands.end() || !it->second) continue;
        it->second->set_open(w_.opts.bands_open[std::size_t(i)], false);
    }
    _sync_all_folds_label();
}

// Handles a click on one band: fold it, remember the wish, save the settings, then bring the
// button's text up to date.
void SidePanel::_toggle_report_band(const QString& key, bool on) {
    const auto it = pn_bands.find(key);
    if (it == pn_bands.end() || !it->second) return;
    PanelReportBand* band = it->second;
    _animate_band(band, on);
    // Read back from the band after _animate_band has called set_open, so what is stored is the
    // band's own wish and not its visible state, which can differ while the band is inert.
    if (const int i = band_index(key); i >= 0) w_.opts.bands_open[std::size_t(i)] = band->wants_open();
    try {
        // A failed save is logged and nothing more: the fold stands for this session, since
        // bands_open already holds the new value.
        if (!w_._save_settings()) PLX_DEBUG("could not persist a report band's fold state");
    } catch (...) {
        PLX_LOG_EXC(::plx_log::Level::Debug, "could not persist a report band's fold state");
    }
    _sync_all_folds_label();
}

// Works on live bands alone. An inert band keeps its stored wish, so it still opens or stays shut
// as the user last chose when a result makes it live.
void SidePanel::_toggle_all_report_bands() {
    std::vector<std::pair<int, PanelReportBand*>> live;
    for (int i = 0; i < int(std::size(PN_BANDS)); ++i) {
        const auto it = pn_bands.find(QString::fromLatin1(PN_BANDS[i].key));
        if (it != pn_bands.end() && it->second && it->second->is_live()) live.emplace_back(i, it->second.data());
    }
    // One shut band is enough to open them all. With three live bands and one shut, the first
    // click opens the shut one and the next click shuts all three.
    const bool want = live.empty() || std::any_of(live.begin(), live.end(), [](const auto& b) {
                          return !b.second->is_open();
                      });
    // A fold still under way would go on setting the height limit of its body after relay_band has
    // settled it.
    if (_band_anim) _band_anim->stop();
    for (const auto& [i, band] : live) {
        band->set_open(want, false);
        relay_band(band);
        w_.opts.bands_open[std::size_t(i)] = want;
    }
    try {
        if (!w_._save_settings()) PLX_DEBUG("could not persist the report's fold state");
    } catch (...) {
        PLX_LOG_EXC(::plx_log::Level::Debug, "could not persist the report's fold state");
    }
    _sync_all_folds_label();
}

// Offers to close just when at least one band is live and all live ones are open, the same test
// _toggle_all_report_bands uses to pick its direction. Inert bands are left out, as they would
// otherwise hold the text at "open all" for good.
void SidePanel::_sync_all_folds_label() {
    auto* all = pn_peek_as<QPushButton>(QStringLiteral("pn_rep_all"));
    if (!all) return;
    bool any_live = false;
    bool all_open = true;
    for (const auto& [key, band] : pn_bands) {
        if (!band || !band->is_live()) continue;
        any_live = true;
        all_open = all_open && band->is_open();
    }
    all->setText(plx_i18n::tr(any_live && all_open ? "pn_rep_close_all" : "pn_rep_open_all"));
}

// Folds one band by animating the maximum height of its body. set_open comes first with its second
// argument true; the other callers pass false and settle the height themselves.
void SidePanel::_animate_band(PanelReportBand* band, bool on) {
    if (!band) return;
    band->set_open(on, true);
    QWidget* body = band->content();
    int from = 0;
    int to = 0;
    if (on) {
        // The limit left over from the shut state has to go before measuring, or the body could
        // not take its full height and the fold would aim too low.
        body->setMaximumHeight(QWIDGETSIZE_MAX);
        body->adjustSize();
        to = band->body_height();
    } else {
        // Closing starts from the height now on screen, so a band caught halfway through opening
        // shrinks from there. A body with no height yet falls back to its measured height.
        from = body->height() > 0 ? body->height() : band->body_height();
    }
    // One animation serves every band: a new fold stops the last one where it stands.
    if (_band_anim) _band_anim->stop();
    // Drops the handler of the previous fold; otherwise the shared animation's next finish would
    // also reveal the earlier band, scrolling the pane away from this one.
    QObject::disconnect(_band_anim_done);
    // With reduced motion the end state is applied at once. There is no finished signal to wait
    // for in that case, so an opened band is revealed directly.
    if (REDUCE_MOTION().get()) {
        set_body_unlimited(body, band->is_open());
        if (band->is_open()) _reveal_band(band);
        return;
    }
    if (!_band_anim) {
        // Made on first use, with the window as its parent and therefore its owner, then aimed at
        // a new body for each fold.
        _band_anim = new QPropertyAnimation(&w_);
        _band_anim->setPropertyName("maximumHeight");
    }
    _band_anim->setTargetObject(body);
    _band_anim->setEasingCurve(EASE_MOVE());
    _band_anim->setDuration(M_PANEL_MS);
    // For a body 240 pixels tall, opening runs the limit from 0 to 240 and closing from 240 to 0.
    _band_anim->setStartValue(from);
    _band_anim->setEndValue(to);
    // Opening alone needs a last step: the limit must come off so the body can grow with later
    // contents. After closing, the limit simply rests at 0.
    if (on)
        _band_anim_done = connect(_band_anim, &QPropertyAnimation::finished, this,
                                  [this, target = QPointer<PanelReportBand>(band)] {
                                      // The band may have been deleted while the animation ran;
                                      // the guarded pointer is null then.
                                      if (target) _reveal_band(target);
                                  });
    _band_anim->start();
}

// Ends an opening fold: lifts the height limit, then scrolls the nearest enclosing scroll area
// until the band is in view.
void SidePanel::_reveal_band(PanelReportBand* band) {
    if (!band) return;
    try {
        // The limit is lifted just for a band that is still open, as lifting it on a shut one
        // would bring its body back.
        if (band->is_open()) band->content()->setMaximumHeight(QWIDGETSIZE_MAX);
        for (QWidget* up = band->parentWidget(); up; up = up->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(up)) {
                area->ensureWidgetVisible(band, 0, REVEAL_MARGIN_Y);
                // Stops at the innermost scroll area; any further out are left where they are.
                break;
            }
        }
    } catch (...) {
        PLX_LOG_EXC(::plx_log::Level::Debug, "could not reveal an opened report band");
    }
}

// ---- Figures -----------------------------------------------------------------------------

namespace {

// The figures over `groups`; reads only the sets, their records and the
// given reader, so a pool thread may work them out when the reader is empty.
ReportFigures figures_of(const SetListPtr& groups, const LinkReader& reader,
                         const std::shared_ptr<const plx_models::PhotoList>& infos, const SetListPtr& singles_source) {
    // Gathers set counts, byte sums and folder totals in one pass. `groups` must not be null, so
    // callers put an empty list in its place. The map `at` holds a folder's index in f.folders,
    // not a pointer, because push_back may move the entries.
    ReportFigures f;
    std::unordered_map<QString, std::size_t> at;
    for (const SetPtr& set : *groups) {
        if (!set) continue;
        // Counted by the size of the whole set, before the removable members are picked, so a set
        // can count as exact or close and yet add no bytes.
        if (set->size() >= 2) ++(_is_exact_set(*set) ? f.exact : f.close);
        plx_models::PhotoList members = _removable_members(*set, reader);
        // Null members are taken out before the sort, whose comparison dereferences each one.
        std::erase(members, nullptr);
        if (members.size() < 2) continue;
        // Ascending order puts the largest member last, and the sums leave that one out as the
        // file that stays. Sizes of 5, 3 and 9 MB sort to 3, 5, 9 and give 8 MB. The sort is
        // stable, so among equal sizes the later member is the one left out.
        std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a->size < b->size; });
        std::int64_t sum = 0;
        for (std::size_t i = 0; i + 1 < members.size(); ++i) sum += members[i]->size;
        (is_unsure_tab_label(set->label) ? f.unsure_bytes : f.confirmed_bytes) += sum;
        // Sets never marked automatically give no place to start.
        if (!set->label.isEmpty() && is_no_autodelete_label(set->label)) continue;
        // Credits the same members to their folders. Sets skipped just above are already in the
        // byte totals, so the folder sums can come to less than confirmed and unsure together.
        for (std::size_t i = 0; i + 1 < members.size(); ++i) {
            const QString folder = parent_of(members[i]->path);
            // try_emplace proposes the next free index; a folder met before keeps its old one, and
            // `fresh` tells whether an entry has to be added.
            const auto [it, fresh] = at.try_emplace(folder, f.folders.size());
            if (fresh) f.folders.push_back({folder, 0, 0.0});
            f.folders[it->second].bytes += members[i]->size;
        }
    }
    // Folders with equal sums keep the order in which they were first met, so the list does not
    // shuffle between refreshes.
    std::stable_sort(f.folders.begin(), f.folders.end(),
                     [](const TopFolder& a, const TopFolder& b) { return a.bytes > b.bytes; });
    const std::int64_t top = f.folders.empty() ? 0 : f.folders.front().bytes;
    // Shares are taken against the largest folder, not the total: 400 MB and 100 MB give 1.0 and
    // 0.25. If the largest sum is 0, each share is 0 and nothing is divided by zero.
    for (TopFolder& row : f.folders) row.frac = top > 0 ? double(row.bytes) / double(top) : 0.0;
    for (const auto& info : ResultModel::unique_infos_of(infos, singles_source))
        if (info) f.singles_bytes += info->size;
    return f;
}

}  // namespace

// Counts by the same rule as figures_of but without the byte work. Without `groups` it falls back
// to the report's current ones. The result is exact first, close second.
std::pair<std::int64_t, std::int64_t> SidePanel::_panel_sure_split(const SetListPtr& groups) {
    const SetListPtr sets = groups ? groups : _report_groups();
    std::int64_t exact = 0;
    std::int64_t close = 0;
    for (const SetPtr& set : *sets) {
        if (!set || set->size() < 2) continue;
        ++(_is_exact_set(*set) ? exact : close);
    }
    return {exact, close};
}

// Works the figures out anew on each call, on the calling thread and outside the memo. The null
// arguments leave out the lists for single files, whose sum isn't wanted here. An `n` of 0 or less
// returns every folder.
std::vector<TopFolder> SidePanel::_panel_top_folders(int n) {
    std::vector<TopFolder> rows = figures_of(_report_groups(), w_.results._link_id_reader(), nullptr, nullptr).folders;
    if (n > 0 && int(rows.size()) > n) rows.resize(std::size_t(n));
    return rows;
}

// Returns the figures for these groups, or null while a pool thread still works on them; callers
// then show zeros. The pointer leads into the memo, so it must not be kept past the next call,
// which may replace its contents.
const ReportFigures* SidePanel::_report_figures(const SetListPtr& groups) {
    ResultModel& m = w_.results;
    // These four values identify a result. The duplicate groups serve as the source for single
    // files unless that list is empty, when the current groups take over.
    FiguresInput input{groups, m.scanned_infos, m._dup_groups->empty() ? m.current_groups : m._dup_groups,
                       m._files_epoch};
    // One refresh asks for the same figures several times, in both halves and in _refresh_report;
    // once they are worked out, the repeats are answered from here.
    if (_figures_memo && _figures_memo->first.same(input)) return &_figures_memo->second;
    LinkReader reader = m._link_id_reader();
    // The hard-link reader is the model's own: it is asked on this thread only.
    if (groups->size() <= REPORT_SYNC_MAX_SETS || reader) {
        // Small results, and any result with a link reader, are worked out on the spot, so the
        // pane has its figures on the first pass.
        _figures_memo.emplace(input, figures_of(groups, reader, input.infos, input.singles_source));
        return &_figures_memo->second;
    }
    // This input is already being worked on, so a repeated refresh starts no second task.
    if (_figures_pending && _figures_pending->same(input)) return nullptr;
    // A newer input replaces the pending one. The older task is not stopped; its result is dropped
    // on arrival because it no longer matches.
    _figures_pending = input;
    QPointer<SidePanel> panel(this);
    QThreadPool::globalInstance()->start([panel, input] {
        // This point is reached just when the reader is empty, so passing an empty one here gives
        // the same figures as the direct path would. The task holds its own copy of the input.
        ReportFigures figures = figures_of(input.groups, LinkReader(), input.infos, input.singles_source);
        // The figures travel back to the application's thread as a queued call, so the memo and
        // the pending input are changed on that thread alone. The receiver is qApp, not the panel,
        // because the panel may be gone by then.
        QMetaObject::invokeMethod(
            qApp,
            [panel, input, figures = std::move(figures)]() mutable {
                // A newer result, or none left to show them: these figures are stale.
                if (!panel || !panel->_figures_pending || !panel->_figures_pending->same(input)) return;
                panel->_figures_pending.reset();
                // The memo has to be filled before the refresh below, which calls _report_figures
                // again. With the pending mark cleared and no memo, that call would start another
                // task, and so on without end.
                panel->_figures_memo.emplace(input, std::move(figures));
                panel->_refresh_result_pane();
            },
            Qt::QueuedConnection);
    });
    return nullptr;
}

// Gives all five buckets in one map, worked out anew without the memo. Null groups count as an
// empty list here, unlike in _panel_sure_split, which falls back to the current ones.
std::map<QString, std::int64_t> SidePanel::_panel_bucket_bytes(const SetListPtr& groups) {
    const ReportFigures f =
        figures_of(groups ? groups : empty_set_list(), w_.results._link_id_reader(), w_.results.scanned_infos,
                   w_.results._dup_groups->empty() ? w_.results.current_groups : w_.results._dup_groups);
    std::map<QString, std::int64_t> bytes = {{QStringLiteral("confirmed"), f.confirmed_bytes},
                                             {QStringLiteral("unsure"), f.unsure_bytes},
                                             {QStringLiteral("junk"), 0},
                                             {QStringLiteral("singles"), f.singles_bytes},
                                             {QStringLiteral("ruled"), 0}};
    _add_small_buckets(bytes);
    return bytes;
}

// Adds the two buckets that don't come from figures_of. Both callers enter 0 for them beforehand,
// and that is what stays when reading fails.
void SidePanel::_add_small_buckets(std::map<QString, std::int64_t>& bytes) {
    // Each of these is 0 when its data cannot be read.
    try {
        // Summed in a local and stored at the end, so an exception halfway leaves no partial sum
        // in the map. The two buckets have separate try blocks, so one failing does not cost the
        // other.
        std::int64_t junk = 0;
        for (const CleanupRow& row : w_.results.cleanup_junk) junk += row.size;
        bytes[QStringLiteral("junk")] = junk;
    } catch (...) {
    }
    try {
        std::int64_t ruled = 0;
        for (const RuledOutCard& card : _ruled_out_cards()) {
            // A card stands for a whole set or for a single file; a set is added up member by
            // member, null entries skipped.
            if (card.set) {
                for (const auto& member : card.set->members)
                    if (member) ruled += member->size;
            } else if (card.info) {
                ruled += card.info->size;
            }
        }
        bytes[QStringLiteral("ruled")] = ruled;
    } catch (...) {
    }
}

// ---- Restating ---------------------------------------------------------------------------

void SidePanel::_refresh_ai_line() {
    // Restates the report's line and the top bar's button from the same model state, so the two
    // agree.
    const ResultModel& m = w_.results;
    const auto found = std::int64_t(m._ai_extra_groups->size());
    if (auto* line = pn_peek_as<PanelLine>(QStringLiteral("pn_ai_found"))) {
        line->setVisible(true);
        // A search that ran and found nothing shows "0", while one that has not run says so; the
        // two must stay distinguishable.
        line->set_value(!m._ai_ran ? plx_i18n::tr("pn_rep_not_run") : found > 0 ? plx_i18n::group_num(found)
                                                                                 : QStringLiteral("0"));
    }
    QPushButton* btn = w_.top._ai_find_btn;
    if (!btn) return;
    // Checked ahead of the scan state: while something the search depends on is missing, the
    // button stays off and its tip gives that reason.
    if (!_ai_deps_ok()) {
        btn->setEnabled(false);
        btn->setToolTip(_warn_tip(_ai_deps_reason()));
        return;
    }
    const bool scanned = m.scanned_infos && !m.scanned_infos->empty();
    const bool running = results && results->_ai_worker_running();
    // Needs a scan with files, no search in progress and none done yet for this result. After a
    // search the button keeps showing how many were added.
    btn->setEnabled(scanned && !running && !m._ai_ran);
    if (m._ai_ran) {
        btn->setText(plx_i18n::tr_n("find_edited_added", found, {{"n", plx_i18n::group_num(found)}}));
        btn->setToolTip(_warn_tip(plx_i18n::tr("tt_ai_once_per_scan")));
    } else {
        btn->setText(plx_i18n::tr("find_edited"));
        btn->setToolTip(scanned ? _ai_find_tip(w_.top._ai_cost_text) : _warn_tip(plx_i18n::tr("pn_why_no_scan")));
    }
}

// First half of a restatement. It hands back the exact and close counts through its parameters and
// returns whether the scan counted files of a listed kind; _refresh_report_second takes these same
// three values.
bool SidePanel::_refresh_report_first(std::int64_t& exact, std::int64_t& close) {
    const ReportFigures* figures = _report_figures(_report_groups());
    // While the figures are still being worked out both counts are 0, which hides the bar, the
    // split and the note. The refresh that follows their arrival brings them back.
    exact = figures ? figures->exact : 0;
    close = figures ? figures->close : 0;
    const std::int64_t total = exact + close;
    if (auto* bar = pn_peek_as<PanelBar>(QStringLiteral("pn_sure_bar"))) {
        bar->set_weights({double(exact), double(close)});
        bar->setVisible(total > 0);
    }
    if (auto* split = pn_peek_as<PanelSplit>(QStringLiteral("pn_sure_split"))) {
        const QString left =
            plx_i18n::tr_n("pn_sure_exact", exact, {{"n", plx_i18n::group_num(exact)}}) + QStringLiteral(" \u00B7 ") +
            plx_i18n::tr_n("pn_sure_close", close, {{"n", plx_i18n::group_num(close)}});
        // With 12 exact and 3 close sets the right side reads "= 15".
        split->set_both(left, QStringLiteral("= ") + plx_i18n::group_num(total));
        split->setVisible(total > 0);
    }
    if (auto* note = pn_peek_as<QWidget>(QStringLiteral("pn_rep_exact_note"))) note->setVisible(total > 0);

    const auto& stats = w_.scan_control().live._last_scan_stats;
    bool any_kind = false;
    for (const auto& kind : PN_KINDS) {
        const QString key = QString::fromLatin1(kind[0]);
        // Before a scan there are no stats, so the counts are 0 and the lines stay hidden.
        const std::int64_t n = stats ? count_of(stats->n_by_kind, key) : 0;
        const std::int64_t b = stats ? count_of(stats->b_by_kind, key) : 0;
        any_kind = any_kind || n > 0;
        const auto it = pn_kind_lines.find(key);
        if (it == pn_kind_lines.end() || !it->second) continue;
        // _fill_report puts nothing but PanelLine in this map, which is what makes the static_cast
        // valid.
        auto* line = static_cast<PanelLine*>(it->second.data());
        line->set_value(plx_i18n::group_num(n) + QStringLiteral(" \u00B7 ") + plx_const::human_size(b));
        line->setVisible(n > 0);
    }

    // Both counts come from the result pane and are 0 while there is none, which hides the pair.
    const std::pair<const char*, std::int64_t> links[] = {
        {"pn_fcopies", results ? results->_folder_copies_count() : 0},
        {"pn_redundant", results ? results->_redundant_folders_count() : 0},
    };
    for (const auto& [name, n] : links) {
        if (auto* pair = pn_peek_as<PanelPair>(QString::fromLatin1(name))) {
            pair->set_action(n > 0 ? plx_i18n::group_num(n) : QString());
            pair->setVisible(n > 0);
        }
    }
    _refresh_ai_line();
    return any_kind;
}

// Second half: fills the folder bars and the link below them, then passes everything on to
// _refresh_report.
void SidePanel::_refresh_report_second(const SetListPtr& groups, std::int64_t exact, std::int64_t close,
                                       bool any_kind) {
    const ReportFigures* figures = _report_figures(groups ? groups : empty_set_list());
    const std::vector<TopFolder> all_rows = figures ? figures->folders : std::vector<TopFolder>();
    // `rows` is the part that fits the bars and `all_rows` the full list. Taking the smaller of
    // the two sizes keeps the end iterator in range when there are fewer folders than bars.
    const std::vector<TopFolder> rows(all_rows.begin(),
                                      all_rows.begin() + std::min<std::ptrdiff_t>(PN_WHERE_N, std::ssize(all_rows)));
    for (std::size_t i = 0; i < pn_where.size(); ++i) {
        auto* bar = static_cast<PanelFolderBar*>(pn_where[i].data());
        if (!bar) continue;
        if (i < rows.size()) bar->set_row(rows[i].folder, plx_const::human_size(rows[i].bytes), rows[i].frac);
        bar->setVisible(i < rows.size());
    }
    if (auto* more = pn_peek_as<QPushButton>(QStringLiteral("pn_where_more"))) {
        // The folders left without a bar. If each has one, this is 0 and the link is hidden.
        const std::int64_t n = std::int64_t(all_rows.size()) - std::int64_t(rows.size());
        more->setText(plx_i18n::tr_n("pn_where_more", n, {{"n", plx_i18n::group_num(n)}}));
        more->setVisible(n > 0);
    }
    _refresh_report(groups, exact, close, rows, all_rows, any_kind);
}

// Restates the bands one by one: the rows inside, the line and small bar on the band itself, then
// whether it is live. Layout and visibility follow at the end, once the contents are final.
void SidePanel::_refresh_report(const SetListPtr& groups_in, std::int64_t exact, std::int64_t close,
                                const std::vector<TopFolder>& rows, const std::vector<TopFolder>& all_rows,
                                bool any_kind) {
    if (pn_bands.empty()) return;
    const SetListPtr groups = groups_in ? groups_in : empty_set_list();
    const ScanLive& live = w_.scan_control().live;
    // Without a scan this is an empty set of stats, so the sections below need no separate case
    // for it.
    const plx_workers::ScanStats st = live._last_scan_stats.value_or(plx_workers::ScanStats{});
    const QString nothing = plx_i18n::tr("pn_rep_nothing");
    const auto band = [this](const char* key) -> PanelReportBand* {
        const auto it = pn_bands.find(QString::fromLatin1(key));
        return it == pn_bands.end() ? nullptr : it->second.data();
    };
    // Live again: the stored wish decides whether it opens.
    const auto set_live = [&](const char* key, bool on) {
        PanelReportBand* b = band(key);
        if (!b) return;
        // Done just on the change from inert to live, and before set_live, since afterwards
        // is_live() could no longer tell. A band that is already live keeps its present fold. The
        // index is valid because a band found under this key was built from PN_BANDS.
        if (on && !b->is_live()) b->set_open(w_.opts.bands_open[std::size_t(band_index(QString::fromLatin1(key)))], false);
        b->set_live(on);
    };
    const auto report_row = [this](const QString& key) {
        const auto it = pn_rep_rows.find(key);
        return it == pn_rep_rows.end() ? nullptr : dynamic_cast<PanelReportRow*>(it->second.data());
    };

    // What was found.
    const std::int64_t junk = results ? results->_cleanup_found_total() : 0;
    const std::vector<RuledOutCard> ruled_cards = _ruled_out_cards();
    const auto ruled = std::int64_t(ruled_cards.size());
    // The first card decides for all of them whether the ruled-out row counts in sets or in files.
    const bool ruled_sets = !ruled_cards.empty() && ruled_cards.front().set;
    const std::int64_t singles = results ? results->_unique_count() : 0;
    const auto [confirmed_sets, unsure_sets] = _split_confirmed_unsure(groups);
    const auto confirmed = std::int64_t(confirmed_sets->size());
    const auto unsure = std::int64_t(unsure_sets->size());
    std::map<QString, std::int64_t> bytes = {{QStringLiteral("confirmed"), 0}, {QStringLiteral("unsure"), 0},
                                             {QStringLiteral("junk"), 0},      {QStringLiteral("singles"), 0},
                                             {QStringLiteral("ruled"), 0}};
    // While the figures are pending these three stay at 0, and a size of 0 is shown as blank, so
    // the row gives its count alone.
    if (const ReportFigures* figures = _report_figures(groups)) {
        bytes[QStringLiteral("confirmed")] = figures->confirmed_bytes;
        bytes[QStringLiteral("unsure")] = figures->unsure_bytes;
        bytes[QStringLiteral("singles")] = figures->singles_bytes;
    }
    // Needs no figures from the pool, so these sizes can appear while the others are still being
    // worked out.
    _add_small_buckets(bytes);
    // The flag says whether the count is worded as a number of sets or given as a bare number of
    // files.
    const std::pair<const char*, std::pair<std::int64_t, bool>> counts[] = {
        {"confirmed", {confirmed, true}}, {"unsure", {unsure, true}}, {"junk", {junk, false}},
        {"singles", {singles, false}},    {"ruled", {ruled, ruled_sets}},
    };
    for (const auto& [key, count] : counts) {
        const auto [n, as_sets] = count;
        PanelReportRow* row = report_row(QString::fromLatin1(key));
        if (!row) continue;
        const std::int64_t b = bytes.at(QString::fromLatin1(key));
        row->set_row(std::nullopt, as_sets ? n_sets(n) : plx_i18n::group_num(n),
                     b > 0 ? plx_const::human_size(b) : QString());
        row->set_zero(n == 0);
    }
    const auto related = std::int64_t(w_.results._related_snapshot->size());
    if (PanelReportRow* row = report_row(QStringLiteral("related"))) {
        row->set_row(std::nullopt, QString(), related > 0 ? plx_i18n::group_num(related) : nothing);
        row->set_zero(related == 0);
    }
    // Adds up the sizes of the sets that have a label other than a copy label: two such sets with
    // 3 and 4 files give 7. Sets without a label are left out.
    std::int64_t overlap = 0;
    for (const SetPtr& set : *groups)
        if (set && !set->label.isEmpty() && !is_copy_label(set->label)) overlap += std::int64_t(set->size());
    if (auto* note = pn_peek_as<QLabel>(QStringLiteral("pn_rep_overlap"))) {
        note->setText(plx_i18n::tr_n("pn_rep_overlap", overlap, {{"n", plx_i18n::group_num(overlap)}}));
        note->setVisible(overlap > 0);
    }
    if (PanelReportBand* b = band("found")) {
        // Each pair is a segment number and its weight. The order of the pairs sets the order in
        // the bar, so segment 5 comes before segment 4.
        b->set_line(confirmed + unsure > 0 ? n_sets(confirmed + unsure) : nothing,
                    {{1, double(confirmed)}, {2, double(unsure)}, {3, double(junk)}, {5, double(singles)},
                     {4, double(ruled)}});
    }
    // Related sets don't count here: a result with nothing else leaves the band inert.
    set_live("found", confirmed + unsure > 0 || singles > 0 || junk > 0 || ruled > 0);

    // How sure it is.
    const std::int64_t total = exact + close;
    if (PanelReportBand* b = band("sure")) {
        QString share = _share_text(double(exact), double(total));
        share.chop(1);   // the text has its own percent sign
        b->set_line(total > 0 ? filled("pn_rep_sure_v", {{"n", share}}) : DASH,
                    {{1, double(exact)}, {2, double(close)}});
    }
    set_live("sure", total > 0);

    // Where to start.
    if (PanelReportBand* b = band("start")) {
        PanelMiniBar::Weights weights;
        // All folders share segment 1. The bar is made of the folders that have a bar of their
        // own, while the text beside it counts the full list.
        for (const TopFolder& row : rows) weights.emplace_back(1, double(row.bytes));
        const auto n = std::int64_t(all_rows.size());
        b->set_line(n > 0 ? plx_i18n::tr_n("pn_rep_folders", n, {{"n", plx_i18n::group_num(n)}}) : DASH, weights);
    }
    set_live("start", !all_rows.empty());

    // Where it looked: the rows are made anew.
    if (PanelReportBand* b = band("scope")) {
        // deleteLater acts once control is back in the event loop, so the old rows are taken out
        // of the layout and hidden first; otherwise they could show beside the new ones.
        for (const QPointer<QWidget>& old : pn_rep_scope_rows) {
            if (!old) continue;
            b->content_layout()->removeWidget(old);
            old->hide();
            old->deleteLater();
        }
        pn_rep_scope_rows.clear();
        PanelMiniBar::Weights weights;
        // Counts distinct volumes: two folders on one volume make one drive, and an offline folder
        // is entered under its own path.
        QSet<QString> volumes;
        for (int i = 0; i < st.roots.size(); ++i) {
            const QString& root = st.roots[i];
            const std::int64_t n = count_of(st.n_by_root, root);
            // Cycles through three segments: folders 0, 1, 2 and 3 get 1, 2, 3 and 1. The row and
            // its part of the small bar share the number, so they can be matched by eye.
            const int seg = 1 + i % 3;
            auto* row = new PanelReportRow(root, plx_i18n::group_num(n), plx_const::human_size(count_of(st.b_by_root, root)),
                                           seg);
            b->content_layout()->addWidget(row);
            pn_rep_scope_rows.emplace_back(row);
            weights.emplace_back(seg, double(n));
            // A drive the probe found offline is not asked which volume it is.
            volumes.insert(root_offline && root_offline(root) ? root : plx_const::volume_root(root));
        }
        // The closing row takes its totals from the scan's own figures, not from adding up the
        // rows above.
        if (!st.roots.isEmpty()) {
            const auto drives = std::int64_t(volumes.size());
            auto* sum = new PanelReportRow(
                plx_i18n::tr_n("pn_rep_drives", drives, {{"n", plx_i18n::group_num(drives)}}),
                plx_i18n::group_num(st.files), plx_const::human_size(st.bytes), 0);
            b->content_layout()->addWidget(sum);
            pn_rep_scope_rows.emplace_back(sum);
        }
        const auto n = std::int64_t(st.roots.size());
        b->set_line(n > 0 ? plx_i18n::tr_n("pn_rep_folders", n, {{"n", plx_i18n::group_num(n)}}) : DASH, weights);
    }
    set_live("scope", !st.roots.isEmpty());

    // What was there.
    const std::int64_t walked = st.files;
    if (auto* extremes = pn_peek_as<PanelReportRow>(QStringLiteral("pn_rep_extremes"))) {
        extremes->set_row(std::nullopt, plx_const::human_size(st.largest), plx_const::human_size(st.smallest));
        extremes->setVisible(walked > 0);
    }
    if (PanelReportBand* b = band("had")) {
        // Kinds take segments 1, 2, 3 and so on in table order. A kind without files still gets
        // its entry, with weight 0, so the numbering stays fixed.
        PanelMiniBar::Weights weights;
        for (int i = 0; i < int(std::size(PN_KINDS)); ++i)
            weights.emplace_back(i + 1, double(count_of(st.n_by_kind, QString::fromLatin1(PN_KINDS[i][0]))));
        b->set_line(walked > 0 ? plx_i18n::group_num(walked) : DASH, weights);
    }
    // Needs a file count and at least one listed kind with files, as the kind lines are hidden at
    // 0 and the band could open on next to nothing.
    set_live("had", walked > 0 && any_kind);

    // The scan itself.
    const double elapsed = st.elapsed.value_or(0.0);
    // A copy of the latest history entry. It stays empty if there is no history or the entry is
    // not an object, and the lookups for strength and timestamp then find nothing and use their
    // fallbacks.
    plx_json::Object rec;
    if (!w_.lists.scan_history.empty())
        if (const plx_json::Object* last = w_.lists.scan_history.back().if_object()) rec = *last;
    const auto run_row = [this](const char* key) {
        const auto it = pn_rep_run_rows.find(QString::fromLatin1(key));
        return it == pn_rep_run_rows.end() ? nullptr : static_cast<PanelSplit*>(it->second.data());
    };
    if (PanelSplit* row = run_row("strength")) {
        std::int64_t strength = 0;
        if (const plx_json::Value* v = rec.find(u"strength")) strength = v->to_int64().value_or(0);
        // An entry without a usable strength falls back to the window's present setting.
        if (strength <= 0) strength = w_._scan_strength();
        row->set_both(plx_i18n::tr("pn_rep_strength"), QString::number(strength) + QLatin1Char('%'));
    }
    if (PanelSplit* row = run_row("cache")) {
        const std::int64_t hits = st.cache_hits.value_or(0);
        const std::int64_t fresh = st.cache_misses.value_or(0);
        row->set_both(plx_i18n::tr("pn_rep_cache"),
                      filled("pn_rep_cache_v", {{"hit", plx_i18n::group_num(hits)}, {"new", plx_i18n::group_num(fresh)}}));
        // Hidden when the scan reported neither hits nor misses.
        row->setVisible(hits != 0 || fresh != 0);
    }
    if (PanelSplit* row = run_row("free")) {
        QString drive;
        // Speaks for the volume of the first scanned folder alone; other volumes are not asked.
        std::int64_t free = -1;   // -1: not known
        // A dead drive could hold the window up: one the probe found offline is not asked.
        if (!st.roots.isEmpty() && !(root_offline && root_offline(st.roots.front()))) {
            try {
                const QString mount = plx_const::volume_mount_path(st.roots.front());
                if (!mount.isEmpty()) {
                    // A supplied free_bytes_of takes the place of QStorageInfo; an empty answer
                    // from it counts as not known.
                    if (free_bytes_of) {
                        free = free_bytes_of(mount).value_or(-1);
                    } else {
                        const QStorageInfo info(mount);
                        if (info.isValid() && info.isReady()) free = info.bytesAvailable();
                    }
                    if (free >= 0) drive = drive_text(mount);
                }
            } catch (...) {
                // A lookup that throws counts as not known, which hides the row below; the rest of
                // the report is still restated.
                free = -1;
            }
        }
        row->set_both(filled("pn_rep_free", {{"drive", drive.isEmpty() ? DASH : drive}}),
                      free >= 0 ? plx_const::human_size(free) : DASH);
        row->setVisible(free >= 0);
    }
    // Parts of a second are cut off, not rounded: 83.9 is formatted as 83.
    const QString elapsed_text = elapsed > 0 ? plx_const::_fmt_eta(std::trunc(elapsed)) : DASH;
    if (PanelSplit* row = run_row("elapsed")) row->set_both(plx_i18n::tr("pn_rep_elapsed"), elapsed_text);
    if (auto* unread = pn_peek_as<PanelReportRow>(QStringLiteral("pn_rep_unread"))) {
        // Without a supplied counter the number is 0 and the row stays hidden.
        const std::int64_t n = unread_total ? unread_total() : 0;
        unread->set_row(plx_i18n::tr_n("pn_warn_unread", n, {{"n", plx_i18n::group_num(n)}}), QString(),
                        n > 0 ? plx_i18n::tr("pn_details") : QString());
        unread->setVisible(n > 0);
    }
    if (PanelReportBand* b = band("run")) {
        // Before any scan of this session there is nothing that stopped.
        const bool stopped = !w_.results._scan_was_complete && live._scan_started_at > 0.0;
        // For a stopped scan the band's line says so in place of the time; the row inside still
        // gives the elapsed time.
        b->set_line(stopped ? plx_i18n::tr("pn_rep_stopped") : elapsed_text, {});
    }
    set_live("run", elapsed > 0 || walked > 0);

    QString when;
    // A timestamp that is missing or not a string leaves the text empty, which hides the label
    // further down.
    if (const plx_json::Value* v = rec.find(u"timestamp"); v && v->is_string()) when = v->as_string();
    auto* when_v = pn_peek_as<QLabel>(QStringLiteral("pn_rep_when_v"));
    if (when_v) when_v->setText(when);

    // Runs after the texts, rows and live states are settled, so each band is laid out once with
    // its final contents.
    for (const auto& [key, b] : pn_bands)
        if (b) relay_band(b);

    // During a scan the bands and both headings give way to the running note. Their contents were
    // still restated above, so they are current when they come back.
    const bool scanning = w_.scan._scanning;
    for (const auto& [key, b] : pn_bands)
        if (b) b->setVisible(!scanning);
    for (const char* name : {"pn_rep_all", "pn_rep_when"})
        if (auto* widget = pn_peek_as<QWidget>(QString::fromLatin1(name))) widget->setVisible(!scanning);
    if (when_v) when_v->setVisible(!scanning && !when.isEmpty());
    if (auto* running = pn_peek_as<QWidget>(QStringLiteral("pn_rep_running"))) running->setVisible(scanning);
    // Comes last because the live states may have changed above, and the button's text depends on
    // them.
    _sync_all_folds_label();
}

}  // namespace plx_ui
