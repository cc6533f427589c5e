/*
 * Builds the window that follows one scan and rewrites its texts, bar, tiles, step rail and
 * notices from a fresh RunView on each refresh. refresh_fast handles cheap texts and progress;
 * refresh_slow adds the tiles, the row of recent sets and the notices, then calls refresh_fast and
 * grows the window. Nearly all wording branches on end_state_: empty while the scan runs, then
 * "done" or "stopped" once set_finished is called, and empty again after reset_to_running. Mini
 * thumbnails are decoded on the host's pool and return to the GUI thread by a queued signal.
 * Closing by any route hands the window back to the host once and schedules its deletion.
 */
#include "ui/scan/scan_run_dialog.h"

#include "core/display_format.h"
#include "core/log.h"
#include "i18n/catalogue.h"
#include "i18n/i18n.h"
#include "ui/kit/charts.h"
#include "ui/kit/flow_controls.h"
#include "ui/kit/kit_rows.h"
#include "ui/kit/labels.h"
#include "ui/kit/step_rail.h"
#include "ui/kit/widget_helpers.h"
#include "ui/kit/widget_state.h"
#include "ui/kit/window_chrome.h"
#include "ui/results/thumb_job.h"
#include "ui/services/detect_kinds.h"
#include "ui/services/safe_text.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStorageInfo>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace plx_ui {

using plx_i18n::group_num;
using plx_i18n::tr_n;

namespace {

// Falls back to the unfilled text when the fields cannot be put in, so a label shows its raw
// wording rather than nothing.
QString fill(const QString& text, plx_i18n::Fields fields) {
    return plx_i18n::fill_fields(text, fields, nullptr).value_or(text);
}

// Plain text format keeps file names or translated wording that contain angle brackets from being
// read as markup. The object name is what a style sheet can select on.
QLabel* named_label(const char* name, QWidget* parent, const QString& text = {}, bool wrap = false) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(wrap);
    return l;
}

QFrame* rule(QWidget* parent) {
    auto* r = new QFrame(parent);
    r->setObjectName(QStringLiteral("RunRule"));
    r->setFixedHeight(1);
    return r;
}

// Qt reads a single "&" in a button text as a shortcut marker and swallows it, so it is doubled:
// "Stop & close" goes in as "Stop && close" and shows with one sign. Auto-default is switched off
// because push buttons in a dialog otherwise turn into the Enter button as focus moves, which
// would compete with the default set in build.
QPushButton* button(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(QString(text).replace(u'&', QStringLiteral("&&")), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoDefault(false);
    return b;
}

// isHidden reads the widget's own flag, not whether it is on screen, so the test also holds before
// the window is first shown, when isVisible would be false for everything. Acting only on a
// difference makes repeated refreshes cost nothing here.
void set_shown(QWidget* w, bool on) {
    if (w->isHidden() == on) w->setVisible(on);
}

// Widgets leaving a row: never painted again, gone with the next turn.
void drop_widget(QWidget* w) {
    // Hiding comes before the parent is removed, since a widget without a parent counts as a
    // window of its own. deleteLater instead of delete lets events already under way for the
    // widget finish first.
    w->hide();
    w->setAttribute(Qt::WA_DontShowOnScreen, true);
    w->setParent(nullptr);
    w->deleteLater();
}

bool is_network_path(const QString& path) {
    return path.startsWith(QStringLiteral("//")) || path.startsWith(QStringLiteral("\\\\"));
}

// The drive part of a folder: a network share's "//server/share", else the
// mount root of the nearest folder that still exists ("" when none does).
QString drive_part(const QString& folder) {
    if (is_network_path(folder)) {
        // Both slash styles are brought to one form and empty parts dropped, so
        // "\\nas\photos\2021" splits into nas, photos and 2021, and the first two give
        // "//nas/photos". A path with only a server gives "//nas".
        const QStringList parts = QString(folder).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts);
        return QStringLiteral("//") + parts.mid(0, 2).join(u'/');
    }
    QDir dir(folder);
    while (!dir.exists()) {
        if (dir.isRoot() || !dir.cdUp()) return {};
    }
    const QStorageInfo volume(dir.absolutePath());
    return volume.isValid() ? volume.rootPath() : QString();
}

}  // namespace

ScanRunDialog::ScanRunDialog(RunWindowHost& host, QWidget* parent, Decoder decoder)
    : QDialog(parent), host_(host), decoder_(std::move(decoder)) {
    // An empty decoder means the caller did not supply one; the card decoder is then used at a
    // scale of 1.0. The choice is made here once, so the pool jobs can call decoder_ without
    // testing it.
    if (!decoder_)
        decoder_ = [](const QString& path, int w, int h) { return decode_card_qimage(path, w, h, 1.0); };
    setObjectName(QStringLiteral("ScanRun"));
    setModal(false);
    setWindowTitle(plx_i18n::tr("rw_cap_scanning"));
    chrome_ = new DragByTitleBar(this);
    // Frameless with rounded corners where the window manager offers them;
    // elsewhere the system frame stays.
    _go_frameless(this);
    // build creates every widget the refreshes write to, so it has to run before refresh_slow. The
    // first refresh in turn comes before resize, because sizeHint depends on the texts that
    // refresh fills in.
    build();
    setFixedWidth(WIN_W);
    setMinimumHeight(WIN_H);
    refresh_slow();
    resize(WIN_W, std::max(WIN_H, sizeHint().height()));
    chrome_->_allow_resize(WIN_MIN_W);
    _add_resize_grip(*chrome_);
    // The first key press goes to the foot, not to a link in the middle.
    bg_btn_->setFocus(Qt::OtherFocusReason);
}

ScanRunDialog::~ScanRunDialog() {
    // The jobs still running keep the signal object; it goes on the GUI thread.
    mini_sig_.reset();
}

// Creates the whole layout once: a side column with the step rail, and a right column with the
// main area above the foot. Later code changes texts and visibility; only the live row and the
// drive chips have their contents replaced.
void ScanRunDialog::build() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(_build_kit_titlebar(*chrome_, [this] { _background(); }));

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    root->addLayout(body, 1);

    // ---- Side column
    auto* side = new QFrame(this);
    side->setObjectName(QStringLiteral("RunSide"));
    side->setFixedWidth(SIDE_W);
    auto* sl = new QVBoxLayout(side);
    sl->setContentsMargins(14, 13, 13, 13);
    sl->setSpacing(10);
    side_cap_ = named_label("RunCap", side, plx_i18n::tr("rw_cap_scanning"), true);
    sl->addWidget(side_cap_);
    std::vector<KitStepRail::StepSpec> specs;
    // The rail rows are made in STEPS order, so a row's index equals the step number in RunView.
    // set_phase, set_detail and set_title in the refreshes rely on that match.
    for (const StepRow& s : STEPS) specs.push_back({QString::fromLatin1(s.icon), s.key});
    rail_ = new KitStepRail(specs, side);
    sl->addWidget(rail_);
    sl->addWidget(rule(side));
    sl->addWidget(named_label("RunCap", side, plx_i18n::tr("rw_after"), true));
    carry_ = named_label("RunCarry", side, {}, true);
    sl->addWidget(carry_);
    change_setup_ = button(plx_i18n::tr("rw_change_setup"), "LinkBtn", side);
    // Starts hidden and appears only after the scan has ended, when refresh_fast shows it.
    change_setup_->hide();
    connect(change_setup_, &QPushButton::clicked, this, [this] { _change_setup(); });
    sl->addWidget(change_setup_, 0, Qt::AlignLeft);
    sl->addStretch(1);
    sl->addWidget(rule(side));
    sl->addWidget(named_label("RunCap", side, plx_i18n::tr("rw_time_left"), true));
    time_left_ = named_label("RunTimeLeft", side, QStringLiteral("—"));
    sl->addWidget(time_left_);
    body->addWidget(side);

    // ---- Right column: main above foot
    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    body->addLayout(right, 1);

    auto* main = new QFrame(this);
    main->setObjectName(QStringLiteral("RunMain"));
    auto* ml = new QVBoxLayout(main);
    ml->setContentsMargins(15, 13, 15, 13);
    ml->setSpacing(11);
    right->addWidget(main, 1);

    // The line of folders and settings is written here and in reset_to_running, not by the regular
    // refreshes.
    where_ = new ElideLabel(_where_line(host_.run_view()), main);
    where_->setObjectName(QStringLiteral("RunWhere"));
    ml->addWidget(where_);

    auto* head = new QHBoxLayout;
    head->setSpacing(9);
    title_ = named_label("RunTitle", main, {}, true);
    head->addWidget(title_, 1);
    stage_pill_ = named_label("RunStepPill", main);
    head->addWidget(stage_pill_, 0, Qt::AlignTop);
    ml->addLayout(head);

    lost_ = new KitNotice({}, QStringLiteral("warn"), main);
    lost_->add_action(plx_i18n::tr("rw_drive_retry"), [this] { host_._retry_lost_roots(); });
    lost_->add_action(plx_i18n::tr("rw_drive_ignore"), [this] { host_._dismiss_lost_roots(); });
    lost_->hide();
    ml->addWidget(lost_);

    auto* counts = new QHBoxLayout;
    counts->setSpacing(8);
    count_ = named_label("RunCount", main);
    counts->addWidget(count_, 1);
    pct_ = named_label("RunPct", main);
    counts->addWidget(pct_);
    ml->addLayout(counts);

    bar_ = new ScanProgressBar(main);
    bar_->setObjectName(QStringLiteral("RunBar"));
    ml->addWidget(bar_);

    auto* subs = new QHBoxLayout;
    subs->setSpacing(14);
    elapsed_ = named_label("RunSub", main);
    subs->addWidget(elapsed_);
    rate_ = named_label("RunSub", main);
    subs->addWidget(rate_);
    chip_row_ = new QHBoxLayout;
    chip_row_->setSpacing(6);
    chip_row_->addStretch(1);
    subs->addLayout(chip_row_, 1);
    pill_ = named_label("PendingPill", main);
    pill_->hide();
    subs->addWidget(pill_, 0, Qt::AlignVCenter);
    ml->addLayout(subs);

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(9);
    const char* caps[] = {"rw_tile_sets", "rw_tile_space", "rw_tile_known"};
    for (int i = 0; i < 3; ++i) {
        auto* tile = new QFrame(main);
        tile->setObjectName(QStringLiteral("RunTile"));
        tile->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // A string property rather than a bool, so that a style sheet can match it as text and set
        // the first tile apart from the other two.
        tile->setProperty("lead", i == 0 ? QStringLiteral("true") : QStringLiteral("false"));
        auto* tl = new QVBoxLayout(tile);
        tl->setContentsMargins(11, 8, 11, 9);
        tl->setSpacing(2);
        auto* cap = new ElideLabel(plx_i18n::tr(caps[i]), tile);
        cap->setObjectName(QStringLiteral("RunTileCap"));
        tile_caps_[std::size_t(i)] = cap;
        tl->addWidget(cap);
        tile_vals_[std::size_t(i)] = named_label("RunTileVal", tile, QStringLiteral("—"));
        tl->addWidget(tile_vals_[std::size_t(i)]);
        tiles->addWidget(tile, 1);
    }
    ml->addLayout(tiles);

    auto* live_head = new QHBoxLayout;
    live_head->setSpacing(7);
    auto* dot = new QFrame(main);
    dot->setObjectName(QStringLiteral("RunLiveDot"));
    dot->setFixedSize(7, 7);
    live_head->addWidget(dot, 0, Qt::AlignVCenter);
    live_cap_ = named_label("RunCap", main, plx_i18n::tr("rw_live_cap"), true);
    live_head->addWidget(live_cap_, 1);
    ml->addLayout(live_head);

    live_row_ = new QHBoxLayout;
    live_row_->setSpacing(7);
    // This stretch must stay the last item of the row: _rebuild_live inserts in front of it and
    // clears everything but it.
    live_row_->addStretch(1);
    ml->addLayout(live_row_);

    now_file_ = new ElideLabel(main);
    now_file_->setObjectName(QStringLiteral("RunNowFile"));
    ml->addWidget(now_file_);

    skips_ = new QFrame(main);
    skips_->setObjectName(QStringLiteral("RunSkips"));
    auto* kl = new QHBoxLayout(skips_);
    kl->setContentsMargins(9, 6, 9, 6);
    kl->setSpacing(9);
    skips_text_ = named_label("RunSkipsText", skips_, {}, true);
    kl->addWidget(skips_text_, 1);
    skips_look_ = button(plx_i18n::tr("rw_skips_look"), "LinkBtn", skips_);
    connect(skips_look_, &QPushButton::clicked, this, [this] { host_._show_unread_files(); });
    kl->addWidget(skips_look_, 0, Qt::AlignVCenter);
    skips_->hide();
    ml->addWidget(skips_);

    summary_ = new KitNotice({}, QStringLiteral("ok"), main);
    summary_->hide();
    ml->addWidget(summary_);
    ml->addStretch(1);

    // ---- Foot
    auto* foot = new QFrame(this);
    foot->setObjectName(QStringLiteral("RunFoot"));
    auto* fl = new QVBoxLayout(foot);
    fl->setContentsMargins(15, 10, 15, 11);
    fl->setSpacing(9);
    note_ = named_label("RunNote", foot, {}, true);
    fl->addWidget(note_);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    bg_btn_ = button(plx_i18n::tr("rw_background"), "Ghost", foot);
    pause_btn_ = button(plx_i18n::tr("pause"), "ScanPause", foot);
    stop_btn_ = button(plx_i18n::tr("stop"), "ScanStop", foot);
    again_btn_ = button(plx_i18n::tr("scan_again"), "Ghost", foot);
    open_btn_ = _fit_button(button(plx_i18n::tr("rw_open_results"), "ScanBtn", foot), 104);
    open_btn_->setDefault(true);
    connect(bg_btn_, &QPushButton::clicked, this, [this] { _background(); });
    connect(pause_btn_, &QPushButton::clicked, this, [this] { _pause(); });
    connect(stop_btn_, &QPushButton::clicked, this, [this] { _stop(); });
    connect(again_btn_, &QPushButton::clicked, this, [this] { _again(); });
    // Does the same as the background button, which is to close this window. The two are separate
    // buttons because one is shown while the scan runs and the other after it has ended.
    connect(open_btn_, &QPushButton::clicked, this, [this] { _background(); });
    for (QPushButton* b : {bg_btn_, pause_btn_, stop_btn_, again_btn_, open_btn_}) row->addWidget(b);
    fl->addLayout(row);
    right->addWidget(foot);
}

// ---- Texts ---------------------------------------------------------------------------

QString ScanRunDialog::where_text() const { return where_->text(); }

// Joins the folders, the strength and any extra passes. One folder is shown by its path and
// several by their number, so three folders at strength 80 with one extra pass give three parts;
// with no folders and no extra passes only the percentage is left.
QString ScanRunDialog::_where_line(const RunView& v) const {
    QStringList parts;
    if (!v.folders.isEmpty())
        parts << (v.folders.size() == 1 ? _path_text(QDir::toNativeSeparators(v.folders.first()))
                                        : tr_n("ss_n_folders", v.folders.size(), {{"n", group_num(v.folders.size())}}));
    parts << _path_text(QString::number(v.strength) + u'%');
    if (v.extra_passes > 0)
        parts << tr_n("rw_extra_passes", v.extra_passes, {{"n", group_num(v.extra_passes)}});
    return parts.join(QStringLiteral("  ·  "));
}

// Returns -1 when there is nothing to measure against, which callers must tell apart from 0, a bar
// that has just started. Otherwise the result is held to 0 to 1: 50 of 200 gives 0.25, and 210 of
// 200 gives 1.
double ScanRunDialog::_fraction(const RunView& v) const {
    if (!v.has_bar || v.bar_max <= 0) return -1.0;
    return std::clamp(double(v.bar_value) / double(v.bar_max), 0.0, 1.0);
}

namespace {

// Takes the first count that is not zero, in the order file_total, walked, walking. With 0, 0 and
// 1200 the answer is 1200; once file_total is set it wins over the other two.
std::int64_t walked_of(const RunView& v) {
    for (std::int64_t n : {v.file_total, v.walked, v.walking})
        if (n) return n;
    return 0;
}

}  // namespace

// Picks the wording by how the scan ended first, and by the running step only while it has not.
// The counts come from the bar when there is one and are otherwise zero.
QString ScanRunDialog::_count_line(const RunView& v, double) const {
    const std::int64_t done = std::max(0, v.has_bar ? v.bar_value : 0);
    const std::int64_t total = v.has_bar ? v.bar_max : 0;
    const std::int64_t walked = walked_of(v);
    if (end_state_ == u"done") {
        // A finished scan reports the files it walked; the bar's maximum stands in only when no
        // walk count is known, since the bar may be counting the work of a later step.
        const std::int64_t n = walked ? walked : total;
        return tr_n("rw_count_done", n, {{"n", group_num(n)}});
    }
    if (end_state_ == u"stopped") {
        // Without a bar total there is no "n of t" to give, so a scan stopped at that point
        // reports just the files found so far.
        if (total <= 0) return tr_n("rw_count_stopped_walk", walked, {{"n", group_num(walked)}});
        return tr_n("rw_count_stopped", done, {{"n", group_num(done)}, {"t", group_num(total)}});
    }
    const std::int64_t t = walked ? walked : total;
    switch (v.step) {
    case 1:
        // Reading may begin before the bar has a total. Until then the line keeps showing the walk
        // count rather than "0 of 0".
        if (total > 0) return tr_n("rw_count_read", done, {{"n", group_num(done)}, {"t", group_num(total)}});
        return tr_n("rw_count_walk", walked, {{"n", group_num(walked)}});
    case 2: {
        const std::int64_t sets = v.groups ? std::int64_t(v.groups->size()) : 0;
        return tr_n("rw_count_group", sets, {{"n", group_num(sets)}, {"t", group_num(t)}});
    }
    case 3:
        // The double-check counts its own work on the bar and in the step's
        // line; this line names the files it goes over.
        return tr_n("rw_count_deep", t, {{"t", group_num(t)}});
    default:
        return tr_n("rw_count_walk", walked, {{"n", group_num(walked)}});
    }
}

// Steps count from 0 inside and from 1 on screen, so step 2 reads as 3 of 4. A step of -1, before
// the first one has begun, is raised to 1. A finished scan returns an empty text, and refresh_fast
// hides the pill for that.
QString ScanRunDialog::_stage_line(const RunView& v) const {
    const int n = std::max(1, v.step + 1);
    const int t = int(STEPS.size());
    if (end_state_ == u"stopped") return fill(plx_i18n::tr("rw_stage_stopped"), {{"n", n}, {"t", t}});
    if (end_state_ == u"done") return {};
    return fill(plx_i18n::tr("rw_stage_of"), {{"n", n}, {"t", t}});
}

// Gives the small line under rail row i by comparing i with the current step: later rows wait,
// earlier rows are finished, and the current row shows its running counts.
QString ScanRunDialog::_step_detail(const RunView& v, int i) const {
    const int s = v.step;
    const bool ended = !end_state_.isEmpty();
    if (i > s) {
        // Once the scan has ended, a row beyond the last step reached will not start, so it gets
        // no "waiting" text. A scan that is done at step 2 therefore leaves row 3 blank.
        if (ended) return {};
        switch (i) {
        case 1: return plx_i18n::tr("rw_sd_read_wait");
        case 2: return plx_i18n::tr("rw_sd_group_wait");
        case 3: return plx_i18n::tr("rw_sd_deep_wait");
        default: return {};
        }
    }
    // After "done" the current row counts as finished too. After "stopped" it does not: stopped at
    // step 1, row 0 shows its finished text and row 1 keeps the counts it had reached.
    const bool finished = end_state_ == u"done" || i < s;
    const auto took = v.step_took.find(i);
    const QString stamp = took != v.step_took.end() && took->second > 0 ? plx_const::_fmt_eta(took->second) : QString();
    const std::int64_t walked = walked_of(v);
    const std::int64_t sets = v.groups ? std::int64_t(v.groups->size()) : 0;
    switch (i) {
    case 0:
        // The finished wording includes the time taken, so without a recorded time the row keeps
        // the wording that gives only the count.
        if (finished && !stamp.isEmpty())
            return tr_n("rw_sd_walk_done", walked, {{"n", group_num(walked)}, {"t", stamp}});
        return tr_n("rw_sd_walk_run", walked, {{"n", group_num(walked)}});
    case 1:
        if (finished)
            return stamp.isEmpty() ? plx_i18n::tr("rw_sd_read_ok") : fill(plx_i18n::tr("rw_sd_read_done"), {{"t", stamp}});
        if (v.has_bar && v.bar_max > 0)
            return fill(plx_i18n::tr("rw_sd_read_run"), {{"n", group_num(v.bar_value)}, {"t", group_num(v.bar_max)}});
        return {};
    case 2:
        return tr_n(finished ? "rw_sd_group_done" : "rw_sd_group_run", sets, {{"n", group_num(sets)}});
    case 3:
        return plx_i18n::tr(finished ? "rw_sd_deep_done" : "rw_sd_deep_run");
    default:
        return {};
    }
}

// The end state is tested before the pause flag, so a scan that was paused and then stopped reads
// as stopped. A dash stands for an estimate that is zero or not yet known.
QString ScanRunDialog::_time_left(const RunView& v) const {
    if (end_state_ == u"done") return plx_i18n::tr("rw_left_done");
    if (end_state_ == u"stopped") return plx_i18n::tr("rw_left_stopped");
    if (v.paused) return plx_i18n::tr("rw_left_paused");
    return v.eta > 0 ? plx_const::_fmt_eta(double(v.eta)) : QStringLiteral("—");
}

QString ScanRunDialog::_read_step_title(const RunView& v) const {
    const bool more = v.videos || v.audio || v.documents || v.all_types;
    return plx_i18n::tr(more ? "rw_step2_files" : "rw_step2");
}

// Lists what stays active after this scan, one bullet for each setting that is on. A weekly
// schedule shows its set time and any other mode its interval, with 24 hours used when sched_hours
// is zero or less. With everything off the text is empty.
QString ScanRunDialog::_carry_lines(const RunView& v) const {
    QStringList lines;
    if (v.watch_on) lines << plx_i18n::tr("rw_carry_watch");
    if (v.sched_on) {
        if (v.sched_mode == u"weekly")
            lines << fill(plx_i18n::tr("rw_carry_sched_at"), {{"when", v.sched_when}});
        else
            lines << fill(plx_i18n::tr("rw_carry_sched"), {{"n", v.sched_hours > 0 ? v.sched_hours : 24}});
    }
    if (v.auto_save) lines << plx_i18n::tr("rw_carry_save");
    for (QString& line : lines) line.prepend(QStringLiteral("•  "));
    return lines.join(u'\n');
}

QLabel* ScanRunDialog::now_file_label() const { return now_file_; }
QLabel* ScanRunDialog::sets_tile_cap() const { return tile_caps_[0]; }

std::vector<KitSetMini*> ScanRunDialog::live_minis() const {
    std::vector<KitSetMini*> out;
    // The entries are guarded pointers that turn null when their widget is deleted, so the list
    // handed out holds only minis that still exist.
    for (const QPointer<KitSetMini>& m : live_minis_)
        if (m) out.push_back(m);
    return out;
}

// ---- Refreshes -----------------------------------------------------------------------

void ScanRunDialog::refresh_fast() {
    // One view is taken at the start and used for the whole refresh, so the texts, the bar and the
    // rail agree with each other.
    const RunView v = host_.run_view();
    const int step = v.step;
    const double frac = _fraction(v);
    const bool ended = !end_state_.isEmpty();
    const bool done = end_state_ == u"done";
    // Once the scan has ended, a pause flag still set in the view is ignored, or the title, rate
    // and note would speak of a pause.
    const bool paused = v.paused && !ended;

    // 1. Pending pill: the unread-files box says that state itself.
    std::pair<QString, QString> pill;
    // A failure while choosing the pill only empties and so hides it; the rest of the refresh
    // still runs.
    try {
        pill = host_._bar_pill_state(v.unread > 0);
    } catch (...) {
        PLX_DEBUG("[run] could not decide the pill");
        pill = {};
    }
    pill_->setText(_without_undrawable_sign(pill.first, pill_->font()));
    _mirror_state(this, "kind", pill.second, pill_);
    set_shown(pill_, !pill.first.isEmpty());

    // 2. Title.
    QString title;
    if (done) title = plx_i18n::tr("rw_title_done");
    else if (end_state_ == u"stopped") title = plx_i18n::tr("rw_title_stopped");
    else title = plx_i18n::tr(STEPS[std::size_t(std::clamp(step, 0, int(STEPS.size()) - 1))].key);
    if (paused) title = fill(plx_i18n::tr("rw_title_paused"), {{"title", title}});
    title_->setText(title);
    // The caption and the window's title say how the scan ended once it has.
    const QString cap = ended ? plx_i18n::tr(done ? "rw_title_done" : "rw_title_stopped") : plx_i18n::tr("rw_cap_scanning");
    side_cap_->setText(ended ? plx_i18n::upper_all(cap) : cap);
    setWindowTitle(cap);

    // 3. Bar.
    if (done) {
        bar_->setRange(0, 1000);
        bar_->setValue(1000);
    } else if (ended) {
        bar_->setRange(0, 1000);
        // A stopped scan keeps the bar where it stood. With no known fraction, -1 is raised to 0,
        // so the bar is empty and not busy.
        bar_->setValue(int(std::max(0.0, frac) * 1000));
    } else if (frac < 0) {
        // An empty range from 0 to 0 is Qt's way to show progress of unknown length. As soon as a
        // fraction is known, the branch below restores the range of 1000, in which 0.456 becomes
        // 456.
        bar_->setRange(0, 0);
    } else {
        bar_->setRange(0, 1000);
        bar_->setValue(int(frac * 1000));
    }

    // 4, 5. Count line and percentage.
    count_->setText(_count_line(v, frac));
    // A finished scan says 100% whatever the last bar value was, and an unknown fraction leaves
    // the label empty.
    pct_->setText(done ? QStringLiteral("100%") : (frac < 0 ? QString() : _pct_text(std::min(1.0, frac))));

    // 6, 7. Elapsed and rate.
    const QString took = plx_const::_fmt_eta(std::floor(std::max(0.0, v.elapsed)));
    elapsed_->setText(fill(plx_i18n::tr("rw_elapsed"), {{"t", took}}));
    const double rate = paused ? 0.0 : v.rate;
    if (rate > 0) {
        // Small rates keep one decimal so that slow progress can be told apart: 3.27 shows as 3.3,
        // while 42.4 shows as 42.
        const QString n = rate >= 10 ? QString::number(rate, 'f', 0) : QString::number(rate, 'f', 1);
        rate_->setText(fill(plx_i18n::tr("rw_rate"), {{"n", n}}));
    } else {
        rate_->clear();
    }
    set_shown(rate_, rate > 0);

    // 8. Stage pill.
    const QString stage = _stage_line(v);
    stage_pill_->setText(stage);
    set_shown(stage_pill_, !stage.isEmpty());

    // 9. Captions.
    tile_caps_[0]->setText(plx_i18n::tr(done ? "rw_sets_found_cap" : "rw_tile_sets"));
    live_cap_->setText(plx_i18n::tr(done ? "rw_sets_found_cap" : "rw_live_cap"));

    // 10. Step rail.
    const int steps = int(STEPS.size());
    // A finished scan moves the rail one past its last step. Ending at step 3 gives 4, beyond the
    // last row. Ending at step 2 gives 3, and the fraction is then set to 0, because the leftover
    // bar value belongs to step 2 and not to row 3.
    const int lit = done ? std::min(steps, step + 1) : step;
    double rail_frac = std::max(0.0, frac);
    if (done && lit < steps) rail_frac = 0.0;
    if (step < 0 && !ended) rail_->set_phase(-1);
    else rail_->set_phase(lit, rail_frac);
    for (int i = 0; i < steps; ++i) rail_->set_detail(i, _step_detail(v, i));

    // 11. Time left.
    time_left_->setText(_time_left(v));

    // 12. Current file.
    QString now;
    bool is_path = false;
    if (!ended) {
        // The beat text goes before the current file, and the status message is the last resort.
        // For a file only its folder and name are kept, so "/data/photos/2021/a.jpg" shows as
        // "2021/a.jpg". After the end the text stays empty and the line is hidden.
        if (!v.beat.isEmpty()) {
            now = v.beat;
        } else if (!v.current.isEmpty()) {
            const QFileInfo info(v.current);
            now = _path_text(info.dir().dirName() + QDir::separator() + info.fileName());
            is_path = true;
        } else {
            now = v.status_msg;
        }
    }
    now_file_->setText(now);
    _mirror_state(this, "path", is_path ? QStringLiteral("1") : QStringLiteral("0"), now_file_);
    set_shown(now_file_, !now.isEmpty());

    // 13, 14. Buttons.
    pause_btn_->setText(plx_i18n::tr(paused ? "resume" : "pause"));
    // The two groups are exact opposites: three buttons for a running scan, two for an ended one.
    for (QPushButton* b : {bg_btn_, pause_btn_, stop_btn_}) set_shown(b, !ended);
    for (QPushButton* b : {again_btn_, open_btn_}) set_shown(b, ended);

    // 15. Note.
    const char* note = done                        ? "rw_note_done"
                       : end_state_ == u"stopped" ? "rw_note_stopped"
                       : paused                    ? "rw_note_paused"
                                                   : "rw_note_running";
    note_->setText(plx_i18n::tr(note));

    // 16. Change setup.
    set_shown(change_setup_, ended);
}

// The fuller refresh, also run on construction, at the end of a scan and on a restart.
// refresh_fast takes a view of its own, and growing comes last because the new texts decide the
// size hint.
void ScanRunDialog::refresh_slow() {
    const RunView v = host_.run_view();
    tile_vals_[0]->setText(group_num(v.reclaim_sets));
    tile_vals_[1]->setText(plx_const::human_size(v.reclaim_bytes));
    tile_vals_[2]->setText(_share_text(v.known, 1.0));
    _rebuild_live(v);
    rail_->set_title(1, _read_step_title(v));
    _refresh_skips(v);
    _refresh_lost(v);
    carry_->setText(_carry_lines(v));
    refresh_fast();
    _grow_to_fit();
}

// Grows the height but never reduces it, so the window does not jump when a notice goes away and a
// height chosen by the user is kept. For a wanted height of 640, a window of 600 grows and one of
// 700 stays.
void ScanRunDialog::_grow_to_fit() {
    const int wanted = std::max(WIN_H, sizeHint().height());
    if (wanted > height()) resize(width(), wanted);
}

void ScanRunDialog::_rebuild_live(const RunView& v) {
    // The row is rebuilt only when the number of sets or the step has changed; otherwise its
    // widgets are left in place. The step belongs to the key because the text for an empty row
    // depends on it.
    const std::pair<std::int64_t, int> key{v.reclaim_sets, v.step};
    if (live_key_ == key) return;
    live_key_ = key;
    // Everything but the trailing stretch is removed. takeAt hands over the layout item, which is
    // deleted here, but deleting it does not delete its widget, hence the separate drop.
    while (live_row_->count() > 1) {
        QLayoutItem* item = live_row_->takeAt(0);
        if (QWidget* w = item->widget()) drop_widget(w);
        delete item;
    }
    live_minis_.clear();

    std::vector<plx_models::SetPtr> shown;
    if (v.groups) {
        // Walks from the back to find the last few sets fit to show, passing over null sets, sets
        // of one file and labels that is_no_autodelete_label matches. Reversing puts them back in
        // list order: of A to E, all fit, the walk takes E, D, C and the row shows C, D, E.
        for (auto it = v.groups->rbegin(); it != v.groups->rend() && int(shown.size()) < LIVE_SETS; ++it) {
            const plx_models::SetPtr& set = *it;
            if (set && set->size() > 1 && !is_no_autodelete_label(set->label)) shown.push_back(set);
        }
        std::reverse(shown.begin(), shown.end());
    }
    int at = 0;
    for (const plx_models::SetPtr& set : shown) {
        QStringList paths;
        // At most MAX_TILES paths are passed on and null members are skipped, yet the mini still
        // receives the full size of the set.
        for (std::size_t k = 0; k < set->size() && k < std::size_t(KitSetMini::MAX_TILES); ++k)
            if ((*set)[k]) paths << (*set)[k]->path;
        auto* mini = new KitSetMini(at, int(set->size()), paths, this);
        live_row_->insertWidget(at++, mini);
        live_minis_.emplace_back(mini);
        for (const QString& p : paths) {
            // A thumbnail decoded earlier is reused at once, so rebuilding the row does not decode
            // it again.
            const auto hit = mini_thumbs_.constFind(p);
            if (hit != mini_thumbs_.cend()) mini->set_thumb(p, *hit);
            else _want_mini_thumb(p);
        }
    }
    // With 40 sets and 3 shown the label speaks of 37 more. The text for an empty row appears only
    // if no set is shown and none is left over either.
    const std::int64_t rest = v.reclaim_sets - std::int64_t(shown.size());
    if (rest > 0) {
        const QString more = fill(plx_i18n::tr("rw_live_more"), {{"n", group_num(rest)}});
        live_row_->insertWidget(at, named_label("RunLiveMore", this, more));
    } else if (shown.empty()) {
        const QString empty = plx_i18n::tr(v.step <= 0 ? "rw_live_empty" : "rw_live_empty_matching");
        live_row_->insertWidget(at, named_label("RunLiveEmpty", this, empty, true), 1);
    }
}

void ScanRunDialog::_refresh_skips(const RunView& v) {
    // At zero the old text is left as it is, since the box is hidden just below. The link has a
    // condition of its own and can be missing while the box is shown.
    if (v.unread > 0) {
        QString text = tr_n("rw_skips", v.unread, {{"n", group_num(v.unread)}});
        if (!v.unread_reasons.isEmpty()) text += QStringLiteral("  ·  ") + v.unread_reasons;
        skips_text_->setText(text);
    }
    set_shown(skips_, v.unread > 0);
    set_shown(skips_look_, v.has_read_failures);
}

// Works out a short name for a lost folder once and then keeps it, so the notice does not rename a
// folder between refreshes. A network share, or a drive root that no longer exists, is named by
// the drive in capitals; otherwise the folder's own name is used.
QString ScanRunDialog::lost_name(const QString& folder) {
    const auto hit = lost_names_.find(folder);
    if (hit != lost_names_.end()) return hit->second;
    const QString drive = drive_part(folder);
    const bool gone = is_network_path(drive) || (!drive.isEmpty() && !QFileInfo::exists(drive));
    QString name;
    if (gone) {
        name = drive.toUpper();
    } else {
        QString trimmed = folder;
        while (trimmed.size() > 1 && (trimmed.endsWith(u'/') || trimmed.endsWith(u'\\'))) trimmed.chop(1);
        name = QFileInfo(trimmed).fileName();
        if (name.isEmpty()) name = folder;
    }
    lost_names_[folder] = name;
    return name;
}

void ScanRunDialog::_refresh_lost(const RunView& v) {
    if (v.roots_lost.isEmpty()) {
        lost_->hide();
        lost_names_.clear();
        return;
    }
    // Names of folders that are no longer lost are forgotten, so a folder lost again later is
    // named afresh. erase returns the next entry, which keeps the loop valid while it removes.
    for (auto it = lost_names_.begin(); it != lost_names_.end();)
        it = v.roots_lost.contains(it->first) ? std::next(it) : lost_names_.erase(it);
    QStringList names;
    for (const QString& folder : v.roots_lost) {
        const QString name = lost_name(folder);
        // Several lost folders on one drive can share a name, which is listed once. The notice
        // shows at most three names.
        if (!names.contains(name)) names << name;
    }
    // Folder names enter rich text escaped: markup in a name shows as it is.
    const QString shown = names.mid(0, 3).join(QStringLiteral(", ")).toHtmlEscaped();
    const QString text = v.lost_files > 0
                             ? tr_n("rw_drive_gone_n", v.lost_files, {{"names", shown}, {"n", group_num(v.lost_files)}})
                             : tr_n("rw_drive_gone", v.roots_lost.size(), {{"names", shown}});
    lost_->set_text(text);
    lost_->show();
}

// The drive figures arrive as arguments and not through RunView, so neither refresh touches the
// chips.
ScanRunDialog* ScanRunDialog::sync_drives(const DriveRates& rates, const DriveCounts& done) {
    _fill_drive_chips(chip_row_, chips_, rates, done);
    return this;
}

void ScanRunDialog::set_finished(bool complete) {
    // Must be set before the refresh, because the texts, the bar and the choice of buttons all
    // depend on it.
    end_state_ = complete ? QStringLiteral("done") : QStringLiteral("stopped");
    refresh_slow();
    const RunView v = host_.run_view();
    QString text = tr_n("rw_done_summary", v.reclaim_sets,
                        {{"sets", group_num(v.reclaim_sets)}, {"size", plx_const::human_size(v.reclaim_bytes)}});
    if (!complete) text += plx_i18n::tr("rw_done_partial");
    summary_->set_tone(complete ? QStringLiteral("ok") : QStringLiteral("warn"));
    summary_->set_text(text);
    summary_->show();
    // The refresh has just hidden the background button, which may have held the focus. The focus
    // moves to the open button only if it was there, is missing or sits on a hidden widget; a user
    // working elsewhere in the window keeps their place.
    if (bg_btn_->hasFocus() || !focusWidget() || focusWidget()->isHidden()) open_btn_->setFocus(Qt::OtherFocusReason);
    // Needed again after refresh_slow, since the summary was shown only afterwards and adds to the
    // height.
    _grow_to_fit();
}

// Undoes set_finished for a new scan in the same window. Clearing the key forces the live row to
// be rebuilt even if the count and step happen to match the old ones, and the stop button is
// enabled because _stop had disabled it.
void ScanRunDialog::reset_to_running() {
    end_state_.clear();
    live_key_.reset();
    summary_->hide();
    stop_btn_->setEnabled(true);
    where_->setText(_where_line(host_.run_view()));
    refresh_slow();
}

// ---- Mini thumbnails -----------------------------------------------------------------

void ScanRunDialog::_want_mini_thumb(const QString& path) {
    // Each path is asked for once, and at most MINI_THUMB_MAX in the life of the window. Asked
    // paths are not taken out again, so a decode that failed is not repeated and a restart does
    // not reset the limit.
    if (path.isEmpty() || mini_asked_.contains(path) || mini_asked_.size() >= MINI_THUMB_MAX) return;
    QThreadPool* pool = host_._thumb_pool();
    if (!pool) return;
    if (!mini_sig_) {
        // The custom deleter matters because the last owner may be a job on a pool thread:
        // deleteLater passes the deletion to the thread the object belongs to. The queued
        // connection likewise brings each image to the GUI thread, where pixmaps have to be made.
        mini_sig_ = std::shared_ptr<ThumbSignals>(new ThumbSignals, [](ThumbSignals* s) { s->deleteLater(); });
        connect(mini_sig_.get(), &ThumbSignals::path_ready, this, &ScanRunDialog::_on_mini_thumb, Qt::QueuedConnection);
    }
    mini_asked_.insert(path);
    // The job captures copies of the signal object, the path and the decoder and never the dialog,
    // so it can finish after the window has been deleted.
    pool->start([sig = mini_sig_, path, decode = decoder_] {
        try {
            const CardThumbResult result = decode(path, MINI_PX, MINI_PX);
            if (const QImage* image = thumb_image(result)) emit sig->path_ready(path, *image);
        } catch (...) {   // a failed decode sends nothing
        }
    });
}

void ScanRunDialog::_on_mini_thumb(const QString& path, const QImage& image) {
    if (image.isNull()) return;
    const QPixmap pixmap = QPixmap::fromImage(image);
    // Stored even if no mini shows the path now, so that a later rebuild of the row can use it.
    // The live minis are then updated directly, as the row may have been rebuilt since the
    // request.
    mini_thumbs_.insert(path, pixmap);
    for (const QPointer<KitSetMini>& mini : live_minis_)
        if (mini) mini->set_thumb(path, pixmap);
}

// ---- Actions and release -------------------------------------------------------------

void ScanRunDialog::_release() {
    if (released_) return;
    // Set before the host is called, so a call that comes back here during the release does
    // nothing.
    released_ = true;
    host_._release_run_window(this);
    host_._show_scan_scrim(false);
}

// QDialog's own handler rejects a visible dialog, which leads into done below, so one close can
// reach _release twice. The flag lets only the first through, and a repeated deleteLater has no
// further effect.
void ScanRunDialog::closeEvent(QCloseEvent* event) {
    _release();
    QDialog::closeEvent(event);
    deleteLater();
}

// Covers the ways out that do not begin with a close event, such as the Escape key, which rejects
// the dialog.
void ScanRunDialog::done(int result) {
    _release();
    QDialog::done(result);
    deleteLater();
}

void ScanRunDialog::_background() { close(); }

void ScanRunDialog::_pause() {
    host_._toggle_pause();
    // Refreshes at once so the button and title follow the click without waiting for the next
    // regular refresh.
    refresh_fast();
}

void ScanRunDialog::_stop() {
    host_.stop_scan();
    // Disabled so that a stop cannot be asked for twice. The window still counts as running until
    // set_finished is called; reset_to_running enables the button again.
    stop_btn_->setEnabled(false);
    refresh_fast();
}

void ScanRunDialog::_again() {
    // The host is held in a local so the last call does not go through this window after its
    // close. Closing comes first so that the host has let go of this window before the new scan
    // begins.
    RunWindowHost& host = host_;
    close();
    host.start_scan();
}

void ScanRunDialog::_change_setup() {
    // Same order as in _again: the window is released first, then the setup opens.
    RunWindowHost& host = host_;
    close();
    host.open_scan_setup();
}

}  // namespace plx_ui
