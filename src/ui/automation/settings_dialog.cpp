// The settings window's frame: title bar with the search, the segment bar
// over the tabs, the footer, reset to defaults, the modified marks, the
// search over the rows, the scan lock and the sizing. The tabs are built in
// settings_tabs.cpp, export and import in settings_transfer.cpp.

#include "ui/automation/settings_dialog.h"

#include "core/log.h"
#include "i18n/i18n.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/labels.h"
#include "ui/kit/widget_helpers.h"
#include "ui/kit/window_chrome.h"
#include "ui/services/search_fold.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace plx_ui {

namespace {


// Tells a widget hidden on purpose from one that is merely not on screen. isVisible() would also
// be false for rows on a tab that is not current, and the hidden state alone is set on new widgets
// that were never shown.
bool explicitly_hidden(const QWidget* w) {
    return w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->testAttribute(Qt::WA_WState_Hidden);
}

// Heads are recognised by object name alone, so a section label needs one of these names for the
// search to treat it as a head.
bool is_head(const QWidget* w) {
    const QString name = w->objectName();
    return name == u"Eyebrow" || name == u"DialogEyebrow";
}

// Buttons of any kind give their text, but tooltips are taken only from the types listed below, so
// a tool button adds its text without its tooltip. A combo box adds all its items, which lets a
// search find a choice that is not selected.
void add_text(QStringList& parts, const QWidget* w) {
    QString text;
    if (auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
    else if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
    if (!text.isEmpty()) parts << text;
    if (auto* c = qobject_cast<const QComboBox*>(w))
        for (int i = 0; i < c->count(); ++i) parts << c->itemText(i);
    const bool is_text_widget = qobject_cast<const QLabel*>(w) || qobject_cast<const QCheckBox*>(w) ||
                                qobject_cast<const QRadioButton*>(w) || qobject_cast<const QPushButton*>(w) ||
                                qobject_cast<const QComboBox*>(w);
    if (is_text_widget && !w->toolTip().isEmpty()) parts << w->toolTip();
}

// The folded texts of the widget and of its descendant labels, boxes and
// buttons, item texts of combo boxes, and their tooltips.
QString _unit_text(const QWidget* widget) {
    QStringList parts;
    add_text(parts, widget);
    for (const QWidget* w : widget->findChildren<QWidget*>()) add_text(parts, w);
    // Joined with spaces, so a query of several words can also match across neighbouring texts,
    // such as the end of a name and the start of its hint.
    return search_fold(parts.join(u' '));
}

}  // namespace

// Reads a whole number from what a settings file may hold: the double 2.9 is cut to 2 and the text
// " 12 " gives 12, while "12.5", null and a missing value give nothing. Bools are refused first so
// that true is not read as 1.
std::optional<long long> _cfg_whole(const plx_json::Value* value) {
    if (!value) return std::nullopt;
    if (value->is_bool()) return std::nullopt;
    if (auto i = value->to_int64()) return *i;
    if (const double* d = value->if_double()) {
        // Converting a double outside the range of long long is undefined, as is converting NaN or
        // infinity. The bound lies a little below the type's limit of about 9.22e18.
        if (!std::isfinite(*d) || std::fabs(*d) > 9.0e18) return std::nullopt;
        return static_cast<long long>(std::trunc(*d));
    }
    if (const QString* s = value->if_string()) {
        bool ok = false;
        const long long v = s->trimmed().toLongLong(&ok);
        if (ok) return v;
    }
    return std::nullopt;
}

// A number out of range is moved to the nearer end, not replaced by the fallback: with 1 to 64,
// 500 gives 64. The fallback is returned as it is, without clamping, so the caller must pass one
// that fits.
int _spin_from_cfg(const plx_json::Value* value, int fallback, int lo, int hi) {
    const std::optional<long long> v = _cfg_whole(value);
    if (!v) return fallback;
    return int(std::clamp<long long>(*v, lo, hi));
}

SettingsDialog::SettingsDialog(const plx_json::Object& current_cfg, QWidget* parent, bool scan_locked,
                               SettingsDialogSeams seams)
    : QDialog(parent), cfg_(current_cfg), scan_locked_(scan_locked), seams_(std::move(seams)) {
    setObjectName(QStringLiteral("Settings"));
    setWindowTitle(plx_i18n::tr("settings"));
    setMinimumSize(MIN_W, MIN_H);
    const bool frameless = seams_.frameless.value_or(frameless_chrome());
    if (frameless) {
        setWindowFlag(Qt::FramelessWindowHint, true);
        QTimer::singleShot(0, this, [this] { _round_window_corners(this); });
        // Must exist before _build_title_bar runs, which adds the close button and the dragging
        // only when chrome_ is set.
        chrome_ = new DragByTitleBar(this);
    }

    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 12);
    root_->setSpacing(0);
    title_bar_ = _build_title_bar();
    root_->addWidget(title_bar_);

    tabs_ = new QTabWidget(this);
    tabs_->setDocumentMode(true);
    root_->addWidget(_build_seg_bar());
    root_->addWidget(tabs_, 1);

    // The order of these calls fixes the tab numbers. _apply_scan_lock addresses the performance
    // and scan tabs as 0 and 2, so a tab moved or inserted here needs a change there too.
    _build_perf_tab();
    _build_general_tab();
    _build_scan_tab();
    _build_safety_tab();
    _build_privacy_tab();
    _build_about_tab();

    // The segment buttons stand in for the tab widget's own bar, which stays hidden but is still
    // measured in _size_to_content.
    tabs_->tabBar()->hide();
    tabs_->setFocusPolicy(Qt::NoFocus);
    auto* seg_row = seg_frame_->layout();
    for (int i = 0; i < tabs_->count(); ++i) {
        auto* b = new QPushButton(tab_titles_[i], seg_frame_);
        b->setObjectName(QStringLiteral("SegTab"));
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        static_cast<QHBoxLayout*>(seg_row)->addWidget(b, 1);
        // The button's id is its tab number, which lets idClicked feed setCurrentIndex directly.
        // The connection back through currentChanged covers tab changes made by code, such as the
        // jump of the search.
        seg_group_->addButton(b, i);
        seg_buttons_.push_back(b);
    }
    if (!seg_buttons_.empty()) seg_buttons_[tabs_->currentIndex()]->setChecked(true);
    connect(seg_group_, &QButtonGroup::idClicked, tabs_, &QTabWidget::setCurrentIndex);
    connect(tabs_, &QTabWidget::currentChanged, this, &SettingsDialog::_sync_seg_tabs);

    root_->addWidget(_build_footer());

    if (scan_locked_) _apply_scan_lock();
    // The wiring and the marks both go through widget_defaults_, so the defaults come first. The
    // marks also write on the segment buttons and the sizing measures the footer, so both need the
    // frame finished.
    _make_widget_defaults();
    _wire_modified_marks();
    _refresh_modified_marks();
    _size_to_content();
}

SettingsDialog::~SettingsDialog() = default;

// ---- Row builders --------------------------------------------------------------------

QLabel* SettingsDialog::_section(const QString& title) {
    auto* label = new QLabel(plx_i18n::upper_all(title));
    label->setObjectName(QStringLiteral("Eyebrow"));
    // Spaced out in capitals; joined letters (Arabic, Urdu) would fall apart.
    if (!plx_i18n::is_rtl()) {
        QFont f = label->font();
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
        label->setFont(f);
    }
    return label;
}

QWidget* SettingsDialog::_row(const QString& label_text, QWidget* widget, const QString& hint) {
    auto* row = new QWidget;
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 3, 0, 3);
    top->setSpacing(10);
    auto* names = new QVBoxLayout;
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(0);
    // mark_target finds this label by its object name among the direct children of the row, so it
    // must stay a child of the row itself and not of some nested widget.
    auto* name = new QLabel(label_text, row);
    name->setObjectName(QStringLiteral("RowName"));
    names->addWidget(name);
    if (!hint.isEmpty()) {
        // The hint line may shrink below its full text, so a long hint does not set the least
        // width of the row.
        auto* why = new ElideLabel(hint, row);
        why->setObjectName(QStringLiteral("RowWhy"));
        why->allow_shrink();
        names->addWidget(why);
    }
    top->addLayout(names, 1);
    top->addWidget(widget, 0, Qt::AlignRight | Qt::AlignVCenter);
    column->addLayout(top);
    auto* rule = new QFrame(row);
    rule->setObjectName(QStringLiteral("RowRule"));
    rule->setFixedHeight(1);
    column->addWidget(rule);
    return row;
}

QScrollArea* SettingsDialog::_tab_scroll(QWidget* widget) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width and there is no horizontal bar, so only the height
    // scrolls. That is why _size_to_content looks for the widest tab.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(widget);
    return scroll;
}

QWidget* SettingsDialog::_tab_content() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(15, 12, 15, 14);
    column->setSpacing(6);
    return content;
}

// Content, title and page are appended together, so one index serves contents_, tab_titles_ and
// tabs_. Rows must be in place before this call, since the stretch that pushes them to the top
// goes in last. The cast relies on the layout _tab_content creates.
void SettingsDialog::add_tab(QWidget* content, const QString& title) {
    static_cast<QVBoxLayout*>(content->layout())->addStretch(1);
    contents_.push_back(content);
    tab_titles_.push_back(title);
    tabs_->addTab(_tab_scroll(content), title);
}

QWidget* SettingsDialog::tab_content(int tab) const {
    return tab >= 0 && tab < int(contents_.size()) ? contents_[tab] : nullptr;
}

// Null for an index out of range, which _sync_seg_tabs relies on when the tab widget reports -1
// for no current tab.
QAbstractButton* SettingsDialog::seg_button(int tab) const {
    return tab >= 0 && tab < int(seg_buttons_.size()) ? seg_buttons_[tab] : nullptr;
}

// ---- Frame -----------------------------------------------------------------------

QWidget* SettingsDialog::_build_title_bar() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(15, 11, 10, 5);
    auto* eyebrow = new QLabel(plx_i18n::upper_all(plx_i18n::tr("settings")), bar);
    eyebrow->setObjectName(QStringLiteral("DialogEyebrow"));
    row->addWidget(eyebrow);
    row->addStretch(1);
    hits_ = new QLabel(bar);
    hits_->setObjectName(QStringLiteral("SearchHits"));
    row->addWidget(hits_);
    search_ = new QLineEdit(bar);
    search_->setObjectName(QStringLiteral("SettingsSearch"));
    search_->setPlaceholderText(plx_i18n::tr("st_search_ph"));
    search_->setClearButtonEnabled(true);
    search_->setFixedWidth(190);
    connect(search_, &QLineEdit::textChanged, this, [this] { _apply_search(); });
    row->addWidget(search_);
    // Only a frameless window needs its own close button and drag area; otherwise the system's
    // title bar provides them. Closing this way goes through reject(), like Cancel, and applies
    // nothing.
    if (chrome_) {
        auto* close = new QToolButton(bar);
        close->setObjectName(QStringLiteral("WinBtnClose"));
        _set_btn_icon(close, u"close", QString(), 14, QStringLiteral("\u2715"));
        close->setToolTip(plx_i18n::trt(QStringLiteral("Close")));
        close->setCursor(Qt::PointingHandCursor);
        close->setFocusPolicy(Qt::NoFocus);
        connect(close, &QToolButton::clicked, this, &QDialog::reject);
        row->addWidget(close);
        close_btn_ = close;
        bar->setCursor(Qt::SizeAllCursor);
        chrome_->set_title_bar(bar);
    }
    return bar;
}

// The frame stays empty here: its place in the layout is above the tabs, but its buttons can be
// made only once the tabs are known. The constructor adds them to this frame and to the exclusive
// group.
QWidget* SettingsDialog::_build_seg_bar() {
    auto* holder = new QWidget(this);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(15, 2, 15, 6);
    seg_frame_ = new QFrame(holder);
    seg_frame_->setObjectName(QStringLiteral("SegTabs"));
    auto* inner = new QHBoxLayout(seg_frame_);
    inner->setContentsMargins(3, 3, 3, 3);
    inner->setSpacing(2);
    row->addWidget(seg_frame_);
    seg_group_ = new QButtonGroup(this);
    seg_group_->setExclusive(true);
    return holder;
}

QWidget* SettingsDialog::_build_footer() {
    footer_host_ = new QWidget(this);
    auto* row = new QHBoxLayout(footer_host_);
    row->setContentsMargins(15, 8, 15, 0);
    row->setSpacing(7);
    auto ghost = [this](const QString& text) {
        auto* b = new QPushButton(text, footer_host_);
        b->setObjectName(QStringLiteral("Ghost"));
        // Push buttons in a QDialog are auto-default, so one of these holding the focus would
        // otherwise take the Enter key away from OK.
        b->setAutoDefault(false);
        return b;
    };
    footer_cmds_[0] = ghost(plx_i18n::tr("reset_defaults"));
    footer_cmds_[1] = ghost(plx_i18n::tr("st_export_settings"));
    footer_cmds_[2] = ghost(plx_i18n::tr("st_import_settings"));
    connect(footer_cmds_[0], &QPushButton::clicked, this, &SettingsDialog::_reset_defaults);
    connect(footer_cmds_[1], &QPushButton::clicked, this, &SettingsDialog::_export_settings);
    connect(footer_cmds_[2], &QPushButton::clicked, this, &SettingsDialog::_import_settings);
    // These three also count as search matches in _footer_matches, though the search does not hide
    // them.
    for (auto& b : footer_cmds_) row->addWidget(b);
    row->addStretch(1);
    cancel_btn_ = ghost(plx_i18n::tr("cancel"));
    apply_btn_ = ghost(plx_i18n::tr("apply"));
    ok_btn_ = new QPushButton(plx_i18n::tr("ok"), footer_host_);
    ok_btn_->setObjectName(QStringLiteral("ScanBtn"));
    ok_btn_->setDefault(true);
    _fit_button(ok_btn_, 80);
    connect(cancel_btn_, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply_btn_, &QPushButton::clicked, this, &SettingsDialog::_apply);
    connect(ok_btn_, &QPushButton::clicked, this, &SettingsDialog::_ok);
    row->addWidget(cancel_btn_);
    row->addWidget(apply_btn_);
    row->addWidget(ok_btn_);
    return footer_host_;
}

// Checking a button from code does not emit idClicked, so this cannot loop back into
// setCurrentIndex. The exclusive group unchecks the previous button.
void SettingsDialog::_sync_seg_tabs(int index) {
    if (QAbstractButton* b = seg_button(index); b && !b->isChecked()) b->setChecked(true);
}

// Sends the values the controls hold now and leaves the dialog open.
void SettingsDialog::_apply() { emit applied(_collect_dialog_cfg()); }

void SettingsDialog::_ok() {
    // The signal goes out before accept(), so a directly connected receiver has finished with the
    // values while the dialog is still open.
    _apply();
    accept();
}

void SettingsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window can receive several show events, for instance when it is shown again after hiding;
    // the flag limits the measurement to the first.
    if (measured_) return;
    measured_ = true;
    // The measurement walks the thumbnail folder and reads the whole log:
    // after the first paint.
    _restate_cache_usage();
}

// ---- Scan lock ------------------------------------------------------------------------

void SettingsDialog::_apply_scan_lock() {
    if (privacy_buttons_) privacy_buttons_->setEnabled(false);
    // Disabling a tab's content disables all the controls in it. On the privacy tab only the
    // button group is locked, so its other settings stay usable.
    contents_[0]->setEnabled(false);
    contents_[2]->setEnabled(false);
    lock_banner_ = new QLabel(
        QStringLiteral("\u23F3 ") +
            plx_i18n::trt(QStringLiteral("A scan is running — performance, scan-default and cache settings are "
                                         "locked until it finishes. Other settings apply as usual.")),
        this);
    lock_banner_->setObjectName(QStringLiteral("PathLabel"));
    lock_banner_->setWordWrap(true);
    lock_banner_->setContentsMargins(15, 6, 15, 0);
    // The place is worked out from the title bar's own position, which puts the banner directly
    // below it and above the segment bar.
    root_->insertWidget(root_->indexOf(title_bar_) + 1, lock_banner_);
}

// ---- Reset and modified marks -------------------------------------------------------

namespace {

// Gives every kind of control one int, so that defaults can sit in a single list: 0 or 1 for a
// check box, the index for a combo box, the number for a spin box. A new kind must be added here,
// in set_widget_value and in _wire_modified_marks; until then it reads as 0.
int widget_value(QWidget* control) {
    if (auto* cb = qobject_cast<QCheckBox*>(control)) return cb->isChecked() ? 1 : 0;
    if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentIndex();
    if (auto* spin = qobject_cast<QSpinBox*>(control)) return spin->value();
    return 0;
}

void set_widget_value(QWidget* control, int value) {
    if (auto* cb = qobject_cast<QCheckBox*>(control)) cb->setChecked(value != 0);
    else if (auto* combo = qobject_cast<QComboBox*>(control)) combo->setCurrentIndex(value);
    else if (auto* spin = qobject_cast<QSpinBox*>(control)) spin->setValue(value);
}

// Taking the old mark off first keeps repeated refreshes from adding one mark after another.
QString strip_mark(QString text) {
    if (text.endsWith(SettingsDialog::_MODIFIED_MARK)) text.chop(SettingsDialog::_MODIFIED_MARK.size());
    return text;
}

}  // namespace

void SettingsDialog::_reset_defaults() {
    AskRequest ask;
    ask.icon = QMessageBox::Question;
    ask.title = plx_i18n::tr("reset_defaults");
    ask.text = plx_i18n::tr("reset_all_body");
    ask.buttons = QMessageBox::Yes | QMessageBox::Cancel;
    // Cancel is the default button, so a hasty Enter changes nothing.
    ask.default_button = QMessageBox::Cancel;
    if (asker_of(this).ask(this, ask) != QMessageBox::Yes) return;
    // Only the controls change; nothing is in force until Apply or OK. Each control whose value
    // really changes also triggers a refresh of the marks through its signal, and the call at the
    // end settles the marks after the last one.
    for (const WidgetDefault& d : widget_defaults_)
        if (d.control) set_widget_value(d.control, d.value);
    _update_worker_preview();
    _refresh_modified_marks();
}

// A check box carries its own text and is marked itself. For others the search climbs one parent
// at a time and looks only at direct children, so the nearest row's name is found. A deep search
// from the tab would give the first row's label instead. Null when no ancestor up to the dialog
// has one.
QWidget* SettingsDialog::mark_target(QWidget* control) const {
    if (qobject_cast<QCheckBox*>(control)) return control;
    // The RowName label of the control's row.
    for (QWidget* p = control->parentWidget(); p; p = p->parentWidget()) {
        for (QLabel* l : p->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (l->objectName() == u"RowName") return l;
        if (p == this) break;
    }
    return nullptr;
}

void SettingsDialog::_wire_modified_marks() {
    // Each kind of control announces changes by a different signal. An entry without a control
    // fails all three casts and is skipped.
    for (const WidgetDefault& d : widget_defaults_) {
        if (auto* cb = qobject_cast<QCheckBox*>(d.control))
            connect(cb, &QCheckBox::toggled, this, &SettingsDialog::_refresh_modified_marks);
        else if (auto* combo = qobject_cast<QComboBox*>(d.control))
            connect(combo, &QComboBox::currentIndexChanged, this, &SettingsDialog::_refresh_modified_marks);
        else if (auto* spin = qobject_cast<QSpinBox*>(d.control))
            connect(spin, &QSpinBox::valueChanged, this, &SettingsDialog::_refresh_modified_marks);
    }
}

// Counts from zero over all controls on every change, so the tab totals cannot drift from the
// marks.
void SettingsDialog::_refresh_modified_marks() {
    std::vector<int> per_tab(tab_titles_.size(), 0);
    for (const WidgetDefault& d : widget_defaults_) {
        if (!d.control) continue;
        // Check boxes are compared as on or off, since widget_value gives only 0 or 1: a default
        // stored as 2 would otherwise look changed for a checked box.
        const bool changed = qobject_cast<QCheckBox*>(d.control) ? (widget_value(d.control) != 0) != (d.value != 0)
                                                                  : widget_value(d.control) != d.value;
        if (QWidget* target = mark_target(d.control)) {
            auto* button = qobject_cast<QAbstractButton*>(target);
            auto* label = qobject_cast<QLabel*>(target);
            const QString base = strip_mark(button ? button->text() : label ? label->text() : QString());
            const QString text = changed ? base + _MODIFIED_MARK.toString() : base;
            if (button) button->setText(text);
            else if (label) label->setText(text);
            // A tooltip the control already has is kept, because it explains the setting itself.
            if (changed && target->toolTip().isEmpty()) target->setToolTip(plx_i18n::tr("st_changed_tip"));
        }
        if (changed) {
            // Counted even when the control has no label to mark; only a control outside all tabs,
            // with index -1, is left out.
            const int tab = _tab_index_of(d.control);
            if (tab >= 0) ++per_tab[tab];
        }
    }
    for (int i = 0; i < int(seg_buttons_.size()); ++i) {
        if (per_tab[i] > 0) {
            seg_buttons_[i]->setText(plx_i18n::tr_n("st_tab_changed", per_tab[i], {{"name", tab_titles_[i]}}));
            seg_buttons_[i]->setToolTip(plx_i18n::tr("st_changed_tip"));
        } else {
            seg_buttons_[i]->setText(tab_titles_[i]);
            seg_buttons_[i]->setToolTip(QString());
        }
    }
}

// The answer is remembered, -1 included, so a control must be inside its tab before the first
// question and must stay there.
int SettingsDialog::_tab_index_of(QWidget* widget) {
    for (const auto& [w, i] : tab_index_cache_)
        if (w == widget) return i;
    int found = -1;
    for (int i = 0; i < int(contents_.size()) && found < 0; ++i)
        if (contents_[i]->isAncestorOf(widget)) found = i;
    tab_index_cache_.emplace_back(widget, found);
    return found;
}

// ---- Search ----------------------------------------------------------------------------

void SettingsDialog::_collect_search_units() {
    // Runs once, at the first search and before anything is hidden by it, because each unit
    // records whether it was hidden at this moment. Rows created later are not searched.
    units_collected_ = true;
    for (int tab = 0; tab < int(contents_.size()); ++tab) {
        const QString title = search_fold(tab_titles_[tab]);
        std::function<void(QLayout*)> walk = [&](QLayout* layout) {
            for (int i = 0; i < layout->count(); ++i) {
                QLayoutItem* item = layout->itemAt(i);
                if (QWidget* w = item->widget()) {
                    // A container listed in search_descend_ is opened up, so its rows become units
                    // of their own instead of showing or hiding as one block. The container itself
                    // is not a unit.
                    if (std::find(search_descend_.begin(), search_descend_.end(), w) != search_descend_.end()) {
                        if (w->layout()) walk(w->layout());
                        continue;
                    }
                    // The tab's title is part of every haystack, so typing a tab's name brings up
                    // all its rows that are not heads or hidden. The space keeps the title from
                    // running into the row's last word.
                    search_units_.push_back(
                        {tab, w, _unit_text(w) + u' ' + title, explicitly_hidden(w), is_head(w)});
                } else if (QLayout* inner = item->layout()) {
                    // Nested layouts are walked in place, so the units keep the order on screen,
                    // which the rule for the heads depends on. Spacers have neither widget nor
                    // layout and drop out.
                    walk(inner);
                }
            }
        };
        walk(contents_[tab]->layout());
    }
}

void SettingsDialog::_restore_advanced_box() {
    // The toggle decides, not the state from before the search, since the user may have switched
    // it meanwhile.
    if (adv_box_ && adv_toggle_) adv_box_->setVisible(adv_toggle_->isChecked());
}

int SettingsDialog::_footer_matches(const QString& query) const {
    // Every string contains the empty one, so without this test an empty query would match each
    // footer button.
    if (query.isEmpty()) return 0;
    int n = 0;
    for (const auto& b : footer_cmds_)
        if (b && search_fold(b->text()).contains(query)) ++n;
    return n;
}

void SettingsDialog::_apply_search() {
    // Folded like the haystacks, or the two could not be compared; a query of spaces alone counts
    // as empty.
    const QString query = search_fold(search_->text().trimmed());
    if (!units_collected_) _collect_search_units();
    if (query.isEmpty()) {
        // Rows return to their state at collection, so one that was hidden on purpose does not
        // appear after a search. The advanced box follows separately, as its state hangs on the
        // toggle.
        for (const SearchUnit& u : search_units_)
            if (u.widget) u.widget->setVisible(!u.hidden_at_collection);
        _restore_advanced_box();
        for (QAbstractButton* b : seg_buttons_) b->setVisible(true);
        hits_->clear();
        return;
    }
    std::vector<int> hits(contents_.size(), 0);
    std::vector<bool> shown(search_units_.size(), false);
    for (size_t i = 0; i < search_units_.size(); ++i) {
        const SearchUnit& u = search_units_[i];
        // Heads are not matched themselves, so the number of hits counts rows only, and rows
        // hidden on purpose stay out of the results.
        if (u.is_head || u.hidden_at_collection) continue;
        if (u.haystack.contains(query)) {
            shown[i] = true;
            ++hits[u.tab];
        }
    }
    // A head shows when a unit after it, before the next head of its tab, shows.
    for (size_t i = 0; i < search_units_.size(); ++i) {
        const SearchUnit& u = search_units_[i];
        if (!u.is_head || u.hidden_at_collection) continue;
        // With head A, rows 1 and 2, head B and row 3, a hit in row 2 shows A. The scan from B
        // sees only row 3, so B stays hidden.
        for (size_t j = i + 1; j < search_units_.size(); ++j) {
            const SearchUnit& next = search_units_[j];
            if (next.tab != u.tab || next.is_head) break;
            if (shown[j]) {
                shown[i] = true;
                break;
            }
        }
    }
    bool advanced_hit = false;
    for (size_t i = 0; i < search_units_.size(); ++i) {
        const SearchUnit& u = search_units_[i];
        if (!u.widget) continue;
        u.widget->setVisible(shown[i]);
        if (shown[i] && adv_box_ && adv_box_->isAncestorOf(u.widget)) advanced_hit = true;
    }
    // A hit inside the box opens it whatever the toggle says; without one it closes. The toggle is
    // shown again after the loop above, which may have hidden it as a row without a match.
    if (adv_box_) {
        adv_box_->setVisible(advanced_hit);
        if (advanced_hit && adv_toggle_) adv_toggle_->setVisible(true);
    }
    int first_with_hits = -1;
    for (int i = 0; i < int(seg_buttons_.size()); ++i) {
        seg_buttons_[i]->setVisible(hits[i] > 0);
        if (hits[i] > 0 && first_with_hits < 0) first_with_hits = i;
    }
    const int current = tabs_->currentIndex();
    // The current tab is left only when it has no hits and another has some. With no hits at all
    // every segment button is hidden and the page stays where it is.
    if (current >= 0 && hits[current] == 0 && first_with_hits >= 0) tabs_->setCurrentIndex(first_with_hits);
    // Footer matches add to the total but belong to no tab: tabs with 2 and 1 hits and one
    // matching footer button make 4. A query that fits only a footer button therefore reports a
    // hit while all the tabs are hidden.
    int total = _footer_matches(query);
    for (int h : hits) total += h;
    hits_->setText(total > 0 ? plx_i18n::tr_n("st_search_hits", total, {{"n", plx_i18n::group_num(total)}})
                             : plx_i18n::tr("st_search_none"));
}

// ---- Sizing -------------------------------------------------------------------------

void SettingsDialog::_size_to_content() {
    try {
        int need_w = 0, need_h = 0;
        for (QWidget* c : contents_) {
            const QSize hint = c->sizeHint();
            need_w = std::max(need_w, hint.width());
            need_h = std::max(need_h, hint.height());
        }
        // The footer is compared at the scale of the tab contents, before the frame's extra width
        // is added: a footer 700 wide counts as 652 and asks for a window of 708.
        need_w = std::max(need_w, footer_host_->sizeHint().width() - 48);
        int want_w = need_w + 56;
        int want_h = need_h + tabs_->tabBar()->sizeHint().height() + 116;
        std::optional<QRect> area;
        if (seams_.available_area) {
            area = seams_.available_area();
        } else {
            QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
            if (s) area = s->availableGeometry();
        }
        // Without a known screen area there is no upper limit. Rounding down keeps the result
        // within the fraction.
        if (area) {
            want_w = std::min(want_w, int(std::floor(area->width() * _SIZE_MAX_W_FRAC)));
            want_h = std::min(want_h, int(std::floor(area->height() * _SIZE_MAX_H_FRAC)));
        }
        // The minimum is applied last and so wins over the screen limit. Content taller than the
        // window scrolls inside its tab.
        resize(std::max(want_w, MIN_W), std::max(want_h, MIN_H));
    } catch (const std::exception& e) {
        PLX_WARNING("settings dialog auto-size failed: %1", QString::fromUtf8(e.what()));
    }
}

}  // namespace plx_ui
