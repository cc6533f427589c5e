// The compare window: construction, the linked panes, zoom steps, modes,
// the copies strip, keys and outcomes. The difference table is in
// compare_table.cpp.

#include "ui/kit/widget_state.h"
#include "ui/cards/compare_dialog.h"

#include "core/log.h"
#include "i18n/i18n.h"
#include "ui/cards/compare_jobs.h"
#include "ui/cards/preview_dialog.h"
#include "ui/cards/preview_facts.h"
#include "ui/kit/fades.h"
#include "ui/results/pixel_diff.h"
#include "ui/services/safe_text.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace plx_ui {

// Kept as a replaceable function, so the size of the screen can be supplied from outside. With no
// primary screen the answer is 1280 by 800, which the constructor turns into a window of 1024 by
// 640.
std::function<QRect()> CompareDialog::screen_area = [] {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) return screen->availableGeometry();
    return QRect(0, 0, 1280, 800);
};

// The order matters: _build_mode_bar pairs entry i with its own list of labels, and set_mode
// matches tabs_[i] to MODES[i]. A new mode needs a label at the same position there.
const QStringList CompareDialog::MODES = {QStringLiteral("side"), QStringLiteral("fade"), QStringLiteral("diff")};

namespace {

QPushButton* button(const QString& text, const char* object_name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(object_name));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QLabel* small_label(const char* object_name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(object_name));
    // Plain text, because a QLabel otherwise guesses the format and could read markup characters
    // in its text as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

void set_or_hide(QLabel* label, const QString& text) {
    label->setText(text);
    // An empty label is hidden as well as cleared, so that it leaves no blank chip and takes no
    // room in its row.
    label->setVisible(!text.isEmpty());
}

// What the pixel difference answered, carried back from the pool.
struct DiffAnswer {
    // Stays empty both when pixel_diff returns nothing and when it throws; the receiving side in
    // _refresh_one tests for this.
    std::optional<PixelDiff> diff;
    bool failed = false;
};

}  // namespace

// ---- Construction -------------------------------------------------------------------------

CompareDialog::CompareDialog(plx_models::PhotoSet group, QWidget* parent, Md5Lookup md5_map,
                             std::optional<int> set_no, std::optional<int> unresolved, std::optional<int> set_total)
    : QDialog(parent),
      group_(std::move(group)),
      md5_map_(std::move(md5_map)),
      set_no_(set_no),
      unresolved_(unresolved),
      set_total_(set_total) {
    setObjectName(QStringLiteral("CompareDialog"));
    setWindowTitle(plx_i18n::tr("compare_photos"));
    // An emptied screen_area is tested first because calling an empty std::function throws.
    const QRect area = screen_area ? screen_area() : QRect(0, 0, 1280, 800);
    resize(int(area.width() * 0.8), int(area.height() * 0.8));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(18, 18, 18, 16);
    column_->setSpacing(12);

    const int n = int(group_.size());
    left_ = new ComparePane(group_.members, 0, this);
    // The right pane starts on the second copy. With fewer than two there is no index 1, so it
    // starts at 0 like the left.
    right_ = new ComparePane(group_.members, n > 1 ? 1 : 0, this);
    // The filter watches the viewports, not the dialog, because it is their size that decides the
    // fit zoom; see eventFilter.
    for (ComparePane* pane : {left_, right_}) pane->scroll_area->viewport()->installEventFilter(this);
    // The panes are named for whoever cannot see which side is which; the
    // copy picker, the first stop of a pane, carries the same name.
    for (auto [pane, key] : {std::pair{left_, "cmp_left"}, std::pair{right_, "cmp_right"}}) {
        pane->setAccessibleName(plx_i18n::tr(key));
        pane->picker->setAccessibleName(plx_i18n::tr(key));
    }

    stack_ = new QStackedWidget(this);
    auto* page = new QWidget(stack_);
    auto* sides = new QHBoxLayout(page);
    sides->setContentsMargins(0, 0, 0, 0);
    sides->setSpacing(18);
    sides->addWidget(left_, 1);
    sides->addWidget(right_, 1);
    stack_->addWidget(page);
    one_ = new OneView(stack_);
    one_->label()->setTextFormat(Qt::PlainText);
    one_->label()->setWordWrap(true);
    stack_->addWidget(one_);

    column_->addLayout(_build_title_row());
    column_->addLayout(_build_mode_bar());
    column_->addWidget(stack_, 1);
    // Before the refreshers below: a pane's announced zoom reaches the other
    // pane before anything reacts to it.
    _link_panes();
    // Two copies are already both on screen in the panes. Without a strip frames_ stays empty,
    // which _sync_strip takes as its sign to do nothing.
    if (n >= 3) column_->addWidget(_build_strip());
    column_->addWidget(_build_diff_table());

    for (ComparePane* pane : {left_, right_}) {
        connect(pane, &ComparePane::photo_changed, this, [this, pane] {
            _refresh_diff();
            _refresh_one();
            // Set before _sync_strip, which scrolls the frame of the pane that moved last into
            // view.
            strip_moved_ = pane;
            _sync_strip();
            // Another picture can have another fit zoom, so a step chosen for the previous one is
            // dropped and both panes go back to the common fit.
            _reset_zoom_step();
        });
        connect(pane, &ComparePane::zoom_changed, this, [this] { _on_manual_zoom(); });
        connect(pane, &ComparePane::picture_ready, this, [this] {
            _refresh_one();
            _reset_zoom_step();
        });
        connect(pane, &ComparePane::peek_ready, this, [this, pane] {
            // Only the pane whose one-to-one picture has just arrived takes the step here; the
            // other one takes it in set_zoom_step or on its own peek_ready.
            apply_step_to(pane);
            _sync_zoom_seg();
        });
    }
    // The handlers above run only on later changes, so the table and the strip marks for the
    // starting pair are filled in by hand.
    _refresh_diff();
    _sync_strip();

    auto* keys = small_label("MiniLabel", this);
    keys->setText(plx_i18n::tr("cmp_keys"));
    keys->setAlignment(Qt::AlignCenter);
    column_->addWidget(keys);
    column_->addLayout(_build_buttons());
    _keep_the_advertised_keys(this);
    _apply_fold();
}

QHBoxLayout* CompareDialog::_build_title_row() {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* title = new QLabel(plx_i18n::tr("compare_photos"), this);
    title->setObjectName(QStringLiteral("DialogTitle"));
    row->addWidget(title);
    row->addStretch(1);

    const long long n = static_cast<long long>(group_.size());
    set_lbl_ = small_label("MiniLabel", this);
    QString set_text;
    if (set_no_ && n > 0) {
        const bool photos = plx_models::is_circumstance_group(group_);
        set_text = plx_i18n::tr_n(photos ? "cmp_set_no_photos" : "cmp_set_no", n,
                                  {{"s", plx_i18n::group_num(*set_no_)}, {"n", plx_i18n::group_num(n)}});
    }
    set_or_hide(set_lbl_, set_text);
    row->addWidget(set_lbl_);

    unresolved_lbl_ = small_label("CmpChip", this);
    QString unresolved_text;
    // Both numbers must be known and the total must not be zero; otherwise the text stays empty
    // and set_or_hide removes the chip.
    if (unresolved_ && set_total_ && *set_total_ != 0)
        unresolved_text = plx_i18n::tr_n("cmp_unresolved", *unresolved_,
                                         {{"n", plx_i18n::group_num(*unresolved_)}, {"m", plx_i18n::group_num(*set_total_)}});
    set_or_hide(unresolved_lbl_, unresolved_text);
    row->addWidget(unresolved_lbl_);

    auto* linked = small_label("CmpChip", this);
    set_or_hide(linked, plx_i18n::tr("cmp_linked_zoom"));
    row->addWidget(linked);
    return row;
}

QHBoxLayout* CompareDialog::_build_mode_bar() {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* track = new QWidget(this);
    track->setObjectName(QStringLiteral("SegTabs"));
    track->setAttribute(Qt::WA_StyledBackground, true);
    auto* seg = new QHBoxLayout(track);
    seg->setContentsMargins(3, 3, 3, 3);
    seg->setSpacing(2);
    // Same order as MODES, since the loop below uses one index for both.
    const char* words[] = {"cmp_mode_side", "cmp_mode_fade", "cmp_mode_diff"};
    for (int i = 0; i < int(MODES.size()); ++i) {
        auto* tab = button(plx_i18n::tr(words[i]), "SegTab", track);
        tab->setCheckable(true);
        tab->setChecked(i == 0);
        const QString key = MODES[i];
        // A checkable button toggles itself on a click, so clicking the current tab would uncheck
        // it. set_mode then sets the checked state of every tab and puts that right.
        connect(tab, &QPushButton::clicked, this, [this, key] { set_mode(key); });
        seg->addWidget(tab);
        tabs_.push_back(tab);
    }
    row->addWidget(track);

    fade_ = new QSlider(Qt::Horizontal, this);
    fade_->setRange(0, 100);
    // Set before the signal is connected, so building the bar does not trigger a refresh.
    fade_->setValue(50);
    fade_->setFixedWidth(160);
    // A focused slider would take the Left and Right keys for itself, and keyPressEvent needs them
    // to step through the copies.
    fade_->setFocusPolicy(Qt::NoFocus);
    fade_->setVisible(false);
    connect(fade_, &QSlider::valueChanged, this, [this] { _refresh_one(); });
    row->addWidget(fade_);
    note_ = small_label("MiniLabel", this);
    row->addWidget(note_);
    row->addStretch(1);

    swap_btn_ = button(plx_i18n::tr("cmp_swap"), "Ghost", this);
    swap_btn_->setVisible(group_.size() >= 2);
    connect(swap_btn_, &QPushButton::clicked, this, &CompareDialog::swap_sides);
    row->addWidget(swap_btn_);
    zoom_seg_ = new ZoomSlider({ZOOM_STEPS.begin(), ZOOM_STEPS.end()}, this);
    zoom_seg_->slider()->setFocusPolicy(Qt::NoFocus);
    connect(zoom_seg_, &ZoomSlider::picked, this, &CompareDialog::set_zoom_step);
    row->addWidget(zoom_seg_);
    return row;
}

QWidget* CompareDialog::_build_strip() {
    auto* host = new QWidget(this);
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    const long long n = static_cast<long long>(group_.size());
    auto* all = small_label("MiniLabel", host);
    all->setText(plx_i18n::tr_n("cmp_all_copies", n, {{"n", plx_i18n::group_num(n)}}));
    row->addWidget(all);

    strip_ = new QScrollArea(host);
    strip_->setObjectName(QStringLiteral("RailScroll"));
    strip_->setFrameShape(QFrame::NoFrame);
    strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    strip_->setFocusPolicy(Qt::NoFocus);
    // Lets the inner widget grow to the viewport's width; the stretch at its end then keeps the
    // frames packed to the left.
    strip_->setWidgetResizable(true);
    auto* inner = new QWidget;
    auto* frames = new QHBoxLayout(inner);
    frames->setContentsMargins(0, 2, 0, 2);
    frames->setSpacing(6);
    // Frames, like the thumbnails decoded for them, stop at STRIP_MAX. Further copies can still be
    // reached through the pickers, and the label below counts them: STRIP_MAX + 5 copies give
    // "+5".
    const int shown = std::min<int>(int(n), STRIP_MAX);
    for (int i = 0; i < shown; ++i) {
        const auto& info = group_.members[std::size_t(i)];
        auto* frame = new QPushButton(inner);
        frame->setObjectName(QStringLiteral("StripFrame"));
        frame->setFlat(true);
        frame->setFixedSize(STRIP_W, STRIP_H);
        frame->setCursor(Qt::PointingHandCursor);
        // Clicking a frame must not move the focus, because _on_frame uses the focus to decide
        // which pane gets the copy.
        frame->setFocusPolicy(Qt::NoFocus);
        frame->setIconSize(QSize(STRIP_W - 4, STRIP_H - 4));
        frame->setToolTip(_as_plain(info ? info->path : QString()));
        // The index is captured by value and is the same for the frame, the group member and the
        // picker entry.
        connect(frame, &QPushButton::clicked, this, [this, i] { _on_frame(i); });
        frames->addWidget(frame);
        frames_.push_back(frame);
    }
    if (n > STRIP_MAX) {
        strip_more_ = small_label("MiniLabel", inner);
        strip_more_->setText(QStringLiteral("+") + plx_i18n::group_num(n - STRIP_MAX));
        frames->addWidget(strip_more_);
    }
    frames->addStretch(1);
    strip_->setWidget(inner);
    // Room for the horizontal scroll bar is added from the start. It appears only when needed and
    // would otherwise take its height from the frames.
    strip_->setFixedHeight(38 + strip_->horizontalScrollBar()->sizeHint().height());
    row->addWidget(strip_, 1);
    auto* hint = small_label("MiniLabel", host);
    hint->setText(plx_i18n::tr("cmp_strip_hint"));
    row->addWidget(hint);

    QStringList paths;
    // A null member still adds an empty path, so that position i in the list goes on meaning frame
    // i. The job captures this list alone and does not touch the dialog's widgets.
    for (int i = 0; i < shown; ++i) paths << (group_.members[std::size_t(i)] ? group_.members[std::size_t(i)]->path : QString());
    using Thumbs = std::vector<std::optional<QImage>>;
    compare_detail::run_detached<Thumbs>(
        this, "compare strip thumbnails",
        [paths] {
            Thumbs out;
            for (const QString& path : paths) {
                std::optional<QImage> image;
                // Caught for each file, so that one unreadable copy does not cost the others their
                // thumbnails.
                try {
                    if (!path.isEmpty() && ComparePane::decoder) image = ComparePane::decoder(path, STRIP_EDGE, true);
                } catch (...) {
                    image.reset();   // the frame stays without a picture
                }
                // One entry is pushed per path, with or without a picture; skipping a failed one
                // would shift all later thumbnails onto the wrong frames.
                out.push_back(std::move(image));
            }
            return out;
        },
        [this](Thumbs thumbs) { take_strip_thumbs(thumbs); });
    return host;
}

// Entry i belongs to frame i, and the loop ends with the shorter of the two lists. A frame whose
// entry is empty keeps its blank face and stays clickable.
void CompareDialog::take_strip_thumbs(const std::vector<std::optional<QImage>>& thumbs) {
    const QSize box(STRIP_W - 4, STRIP_H - 4);
    for (std::size_t i = 0; i < thumbs.size() && i < frames_.size(); ++i) {
        if (!thumbs[i] || thumbs[i]->isNull()) continue;
        const QImage scaled = thumbs[i]->scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // The job delivers QImage, and the pixmap is made only here, because QPixmap is meant for
        // the GUI thread.
        frames_[i]->setIcon(QIcon(QPixmap::fromImage(scaled)));
    }
}

QHBoxLayout* CompareDialog::_build_buttons() {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    keep_left_ = button(plx_i18n::tr("keep_left_mark"), "ScanBtn", this);
    keep_right_ = button(plx_i18n::tr("keep_right_mark"), "ScanBtn", this);
    const long long n = static_cast<long long>(group_.size());
    // With five copies the text is given 5 - 2 = 3, the number of copies beyond a pair; with two
    // or fewer it needs no number.
    const QString both = n <= 2 ? plx_i18n::tr("cmp_keep_both")
                                : plx_i18n::tr_n("cmp_keep_these", n - 2, {{"n", plx_i18n::group_num(n - 2)}});
    keep_both_btn_ = button(both, "Ghost", this);
    connect(keep_left_, &QPushButton::clicked, this, [this] { _choose(left_); });
    connect(keep_right_, &QPushButton::clicked, this, [this] { _choose(right_); });
    connect(keep_both_btn_, &QPushButton::clicked, this, &CompareDialog::_keep_both);
    const bool circumstance = plx_models::is_circumstance_group(group_);
    for (QPushButton* b : {keep_left_, keep_right_, keep_both_btn_}) {
        // The keep buttons are created for every group and only hidden for a circumstance group,
        // so the member pointers are valid either way.
        b->setVisible(!circumstance);
        row->addWidget(b);
    }
    row->addStretch(1);

    go_next_ = new QCheckBox(plx_i18n::tr("cmp_go_next"), this);
    bool remembered = false;
    try {
        remembered = _remembered_cmp_next();
    } catch (...) {
        PLX_DEBUG("could not read Compare's next-set tick");
    }
    // Set before toggled is connected, so restoring the tick does not write it straight back. If
    // reading it failed, the box starts unticked.
    go_next_->setChecked(remembered);
    connect(go_next_, &QCheckBox::toggled, this, [](bool on) {
        // An exception must not leave a slot and travel through Qt's event loop. A tick that
        // cannot be stored still counts for this window.
        try {
            _remember_cmp_next(on);
        } catch (...) {
            PLX_DEBUG("could not remember Compare's next-set tick");
        }
    });
    row->addWidget(go_next_);
    next_btn_ = button(plx_i18n::tr("cmp_next_set"), "Ghost", this);
    connect(next_btn_, &QPushButton::clicked, this, &CompareDialog::_next_set);
    row->addWidget(next_btn_);
    close_btn_ = button(plx_i18n::tr("close"), "Ghost", this);
    connect(close_btn_, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(close_btn_);
    return row;
}

// ---- Linked panes ------------------------------------------------------------------------

void CompareDialog::_mirror(const std::function<void()>& follow_up) {
    // The panes are linked in both directions, so moving one makes the other signal back. While
    // the flag is set that echo is dropped, and the two cannot chase each other.
    if (syncing_) return;
    syncing_ = true;
    // Whatever the follow-up throws is caught here, so that the flag is cleared below. Left set,
    // it would cut the link between the panes for good.
    try {
        follow_up();
    } catch (...) {
        PLX_DEBUG("compare could not follow the other pane");
    }
    syncing_ = false;
}

void CompareDialog::_follow(const QScrollBar* source, QScrollBar* target) {
    const int range = source->maximum() - source->minimum();
    // A source with nothing to scroll has no relative position, and dividing by its range would
    // fail; the target goes to its start instead.
    if (range <= 0) {
        target->setValue(target->minimum());
        return;
    }
    // The position is carried over as a share of the range, since the copies may differ in size. A
    // source at 100 of 0 to 400 is at 0.25, which puts a target of 0 to 1000 at 250.
    const double at = double(source->value() - source->minimum()) / double(range);
    target->setValue(target->minimum() + int(std::lround(at * double(target->maximum() - target->minimum()))));
}

void CompareDialog::_link_panes() {
    for (auto [a, b] : {std::pair{left_, right_}, std::pair{right_, left_}}) {
        // A plain copy of the pointer, because lambdas could not capture a structured binding
        // before C++20.
        ComparePane* to = b;
        connect(a, &ComparePane::zoom_changed, this, [this, to](double z) { _mirror([to, z] { to->zoom().set_zoom(z, false); }); });
        QScrollBar* ah = a->scroll_area->horizontalScrollBar();
        QScrollBar* av = a->scroll_area->verticalScrollBar();
        QScrollBar* bh = b->scroll_area->horizontalScrollBar();
        QScrollBar* bv = b->scroll_area->verticalScrollBar();
        connect(ah, &QScrollBar::valueChanged, this, [this, ah, bh] { _mirror([ah, bh] { _follow(ah, bh); }); });
        connect(av, &QScrollBar::valueChanged, this, [this, av, bv] { _mirror([av, bv] { _follow(av, bv); }); });
    }
}

// ---- Zoom ------------------------------------------------------------------------------------

double CompareDialog::common_fit() const { return std::min(left_->_fit_zoom(), right_->_fit_zoom()); }

void CompareDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first showing fits the panes; showing the window again keeps the zoom the user
    // left. The same flag holds eventFilter back until the layout has run.
    if (fitted_) return;
    fitted_ = true;
    // Fit zooms worked out before the layout are 1.0: both panes take the
    // common fit now that the viewports have their sizes.
    const double z = common_fit();
    for (ComparePane* pane : {left_, right_}) pane->zoom().set_zoom(z, false);
}

void CompareDialog::apply_step_to(ComparePane* pane) {
    if (!zoom_step_) return;
    const ZoomStep* step = find_zoom_step(*zoom_step_);
    // The fit step has no multiplier. It depends on both panes together and is handled in
    // set_zoom_step.
    if (!step || !step->multiplier) return;
    // A pane whose one-to-one picture is still on its way takes the step
    // when it arrives (peek_ready).
    if (!pane->ensure_peek()) return;
    // Each pane multiplies its own _actual_zoom(), so copies of different sizes can get different
    // zoom values for the same step. With 1.5 and a multiplier of 2 the pane is set to 3.0.
    pane->zoom().set_zoom(pane->zoom()._actual_zoom() * *step->multiplier, false);
}

void CompareDialog::set_zoom_step(const QString& key) {
    const ZoomStep* step = find_zoom_step(key);
    if (!step) return;
    // Stored before the panes are touched, because apply_step_to reads it, now and again when a
    // late one-to-one picture arrives. An unknown key has returned above and leaves the current
    // step alone.
    zoom_step_ = key;
    if (!step->multiplier) {
        // Both panes get the smaller of their two fit zooms, so that neither picture overflows and
        // the scale is shared: fits of 0.8 and 0.6 give 0.6 on both sides.
        const double z = common_fit();
        for (ComparePane* pane : {left_, right_}) pane->zoom().set_zoom(z, false);
    } else {
        for (ComparePane* pane : {left_, right_}) apply_step_to(pane);
    }
    _sync_zoom_seg();
}

void CompareDialog::_sync_zoom_seg() {
    if (zoom_step_) {
        zoom_seg_->set_key(*zoom_step_);
        return;
    }
    // With no named step the readout is taken from the left pane alone, which stands for both
    // because the zoom is mirrored.
    const ZoomReadout r = zoom_readout(left_->zoom()._zoom, left_->zoom()._actual_zoom());
    zoom_seg_->set_free(r.text, r.nearest);
}

void CompareDialog::_on_manual_zoom() {
    if (!zoom_step_) return;
    // Once the step is gone, neither a resize nor a late one-to-one picture overrides the zoom the
    // user set by hand.
    zoom_step_.reset();
    _sync_zoom_seg();
}

void CompareDialog::_reset_zoom_step() { set_zoom_step(QStringLiteral("fit")); }

bool CompareDialog::eventFilter(QObject* watched, QEvent* event) {
    // Refits only while "fit" is the step in force. The event is then passed on to the base class,
    // so the viewport still handles its own resize.
    if (event->type() == QEvent::Resize && fitted_ && zoom_step_ && *zoom_step_ == u"fit" &&
        (watched == left_->scroll_area->viewport() || watched == right_->scroll_area->viewport()))
        set_zoom_step(QStringLiteral("fit"));
    return QDialog::eventFilter(watched, event);
}

// ---- Modes ---------------------------------------------------------------------------------

void CompareDialog::set_mode(const QString& key) {
    if (!MODES.contains(key)) return;
    mode_ = key;
    for (int i = 0; i < int(tabs_.size()); ++i) tabs_[std::size_t(i)]->setChecked(MODES[i] == key);
    fade_->setVisible(key == u"fade");
    // Page 0 holds the two panes; fade and diff share the single view on page 1, and _refresh_one
    // fills it for whichever is active.
    stack_->setCurrentIndex(key == u"side" ? 0 : 1);
    // The note carries the fade percentage or the mean difference, and neither means anything side
    // by side.
    if (key == u"side") note_->clear();
    else _refresh_one();
}

void CompareDialog::_refresh_one() {
    // Nothing is worked out for a view that is hidden; set_mode calls this again when the view
    // comes up.
    if (mode_ == u"side" || !one_) return;
    const auto l = left_->current_info();
    const auto r = right_->current_info();
    if (mode_ == u"diff") {
        // Raised before the same-file test, so that switching to one file on both sides also
        // outdates a running job. If job 7 is under way and this makes it 8, the answer to 7 is
        // ignored.
        const unsigned generation = ++diff_generation_;
        const QString lp = l ? l->path : QString();
        const QString rp = r ? r->path : QString();
        if (lp == rp) {
            one_->show_message(plx_i18n::tr("cmp_diff_same_file"));
            note_->clear();
            return;
        }
        one_->show_message(QString());
        compare_detail::run_detached<DiffAnswer>(
            this, "pixel diff",
            [lp, rp] {
                DiffAnswer out;
                try {
                    out.diff = pixel_diff(lp, rp);
                } catch (const std::exception& e) {
                    PLX_DEBUG("pixel diff failed: %1", _scrub_paths(QString::fromUtf8(e.what())));
                    out.failed = true;
                } catch (...) {
                    PLX_DEBUG("pixel diff failed");
                    out.failed = true;
                }
                return out;
            },
            [this, generation](DiffAnswer answer) {
                // The number alone is not enough: changing to fade leaves it as it was, and a late
                // answer would then draw over the blend.
                if (generation != diff_generation_ || mode_ != u"diff") return;
                if (!answer.diff) {
                    // Tells two cases apart: if the hook is set and says yes, the files are
                    // reported as not loadable; otherwise the text says that the pixel difference
                    // is unavailable.
                    const bool arrays = pixel_diff_arrays && pixel_diff_arrays();
                    one_->show_message(arrays ? plx_i18n::tr("cannot_load") : pixel_diff_unavailable_text());
                    note_->clear();
                    return;
                }
                // A picture of no difference would show nothing, so a message takes its place. The
                // mean goes into the note in both cases.
                if (pixel_diff_is_empty(answer.diff->mean))
                    one_->show_message(plx_i18n::tr("cmp_diff_identical"));
                else
                    one_->show_pixmap(QPixmap::fromImage(answer.diff->picture));
                note_->setText(pixel_diff_mean_text(answer.diff->mean));
            });
        return;
    }
    // Fade: wait for pictures still being decoded (picture_ready refreshes).
    if (left_->loading() || right_->loading()) {
        one_->show_message(QString());
        return;
    }
    const auto pa = left_->original_pixmap();
    const auto pb = right_->original_pixmap();
    // Neither pane is still loading at this point, so a missing picture is one that will not come.
    if (!pa || !pb) {
        one_->show_message(plx_i18n::tr("cannot_load"));
        return;
    }
    // The slider's 0 to 100 becomes a share from 0.0 to 1.0: a value of 25 blends at 0.25, and the
    // note reads 25%.
    one_->show_blend(*pa, *pb, fade_->value() / 100.0);
    note_->setText(QString::number(fade_->value()) + u'%');
}

// ---- Strip -----------------------------------------------------------------------------------

void CompareDialog::_on_frame(int index) {
    // The copy goes to the pane that holds the focus, or to the right one when neither does.
    ComparePane* pane = _keyed_pane();
    if (index < 0 || index >= pane->picker->count()) return;
    pane->picker->setCurrentIndex(index);
}

void CompareDialog::_sync_strip() {
    if (frames_.empty()) return;
    // All marks are cleared first, so that a frame no longer shown in either pane loses its side.
    for (QPushButton* f : frames_) f->setProperty("side", QVariant());
    const int li = left_->picker->currentIndex();
    const int ri = right_->picker->currentIndex();
    if (ri >= 0 && ri < int(frames_.size())) frames_[std::size_t(ri)]->setProperty("side", QStringLiteral("right"));
    // Set after the right side, so a copy shown in both panes is marked as left. A picker index
    // beyond the strip has no frame and marks nothing.
    if (li >= 0 && li < int(frames_.size())) frames_[std::size_t(li)]->setProperty("side", QStringLiteral("left"));
    // Style sheet rules that depend on a dynamic property are not applied again by themselves when
    // it changes.
    for (QPushButton* f : frames_) repolish(f);

    ComparePane* moved = strip_moved_ ? strip_moved_.data() : _keyed_pane();
    ComparePane* other = moved == left_ ? right_ : left_;
    // The moved pane comes last because the last scroll wins: if both frames do not fit in the
    // strip, the one just picked stays visible.
    for (ComparePane* pane : {other, moved}) {
        const int at = pane->picker->currentIndex();
        if (at < 0 || at >= int(frames_.size())) continue;
        QPushButton* frame = frames_[std::size_t(at)];
        // Position in the viewport: a frame at 500 with the strip scrolled by 300 is at 200. In a
        // viewport 400 wide, a frame 60 wide then ends at 260 and the strip stays still;
        // unscrolled it would end at 560 and be brought in.
        const int x0 = frame->mapTo(strip_->widget(), QPoint(0, 0)).x() - strip_->horizontalScrollBar()->value();
        if (x0 < 0 || x0 + frame->width() > strip_->viewport()->width())
            strip_->ensureWidgetVisible(frame, STRIP_SCROLL_MARGIN, 0);
    }
}

// ---- Swap, keys, outcomes --------------------------------------------------------------

void CompareDialog::swap_sides() {
    if (group_.size() < 2) return;
    const int li = left_->picker->currentIndex();
    const int ri = right_->picker->currentIndex();
    if (li == ri) return;
    {
        // Without the blockers the first change would be announced while both panes point to the
        // same copy, and everything would refresh for a pair nobody chose.
        const QSignalBlocker a(left_->picker);
        const QSignalBlocker b(right_->picker);
        left_->picker->setCurrentIndex(ri);
        right_->picker->setCurrentIndex(li);
    }
    // The blocked pickers told their panes nothing, so each pane is refreshed by hand, once both
    // indexes are in place.
    left_->_refresh();
    right_->_refresh();
}

ComparePane* CompareDialog::_keyed_pane() const {
    // Climbs from the focused widget, which may be a picker deep inside a pane, until it meets one
    // of the two panes.
    for (const QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (w == left_) return left_;
        if (w == right_) return right_;
    }
    return right_;
}

void CompareDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        QComboBox* picker = _keyed_pane()->picker;
        const int n = picker->count();
        if (n > 1) {
            const int by = event->key() == Qt::Key_Left ? -1 : 1;
            // Wraps at both ends. In C++ -1 % 3 is -1, hence the added n: from copy 0 of 3, Left
            // gives (-1 + 3) % 3 = 2.
            picker->setCurrentIndex(((picker->currentIndex() + by) % n + n) % n);
        }
        // Accepted even with a single copy, so the key does not travel on to a parent widget.
        event->accept();
        return;
    }
    case Qt::Key_Space: {
        try {
            ComparePane* keyed = _keyed_pane();
            // Space keeps the side opposite the keyed one: the arrows step through candidates in
            // one pane while the other holds still. With the focus in neither pane the keyed one
            // is the right, so the left is kept.
            _choose(keyed == left_ ? right_ : left_);
        } catch (...) {
            PLX_DEBUG("Space could not choose a keeper");
        }
        event->accept();
        return;
    }
    default: QDialog::keyPressEvent(event);
    }
}

void CompareDialog::_choose(ComparePane* pane) {
    // The outcome is stored before accept(), which closes the dialog and lets the caller read it.
    chosen = pane->current_info();
    want_next = go_next_->isChecked();
    accept();
}

void CompareDialog::_keep_both() {
    const auto l = left_->current_info();
    const auto r = right_->current_info();
    // Keeping both needs two different records; with the same copy on both sides the window simply
    // stays open.
    if (!l || !r || l == r) return;
    keep_both = std::pair{l, r};
    want_next = go_next_->isChecked();
    accept();
}

void CompareDialog::_next_set() {
    // Asks for the next set whatever the tick says, and leaves chosen and keep_both untouched, so
    // moving on records no decision.
    want_next = true;
    accept();
}

}  // namespace plx_ui
