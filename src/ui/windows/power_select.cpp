/*
 * Marks cards in bulk by one rule: inside a folder, of a file type, at least a given size, or at
 * least a given age. The dialog turns its controls into a rule, has the host bring its remaining
 * pages and slots into being, and then passes the host's sets to the marking loop, which tests
 * card by card. Matching and marking are free functions that need no dialog. This code only
 * changes selection marks; it removes no files.
 */
#include "ui/windows/power_select.h"

#include "core/kinds.h"
#include "i18n/i18n.h"
#include "ui/kit/host/host_lookup.h"
#include "ui/kit/host/picker.h"
#include "ui/kit/host/results_host.h"
#include "ui/kit/host/toast_host.h"
#include "ui/kit/widget_helpers.h"
#include "ui/services/detect_kinds.h"
#include "ui/services/path_keys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace plx_ui {

namespace {

constexpr long long MIB = 1'048'576;
// The average year with leap days: 31,557,600 seconds.
constexpr double YEAR_S = 365.25 * 86'400.0;

// The lower-case extension with its dot of the path's last component; empty
// for none (a leading dot starts none).
QString extension_of(const QString& path) {
    // The character '>' ends a path part just as the slashes do: for "a.zip>b.jpg" the name starts
    // at "b.jpg". With no separator lastIndexOf gives -1, so the name starts at 0.
    const qsizetype name_at =
        std::max({path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('>'))}) + 1;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // Covers a name without a dot, a leading dot as in ".hidden", and a dot that belongs to an
    // earlier part, as in "a.zip>readme".
    if (dot <= name_at) return {};
    return path.mid(dot).toLower();
}

// The choice is the index in the type combo, so these cases must stay in the order of POWER_TYPES.
bool matches_type(int choice, const QString& path) {
    const QString ext = extension_of(path);
    const bool video = plx_const::VIDEO_EXTS().contains(ext);
    const bool audio = plx_const::AUDIO_EXTS().contains(ext);
    const bool document = plx_const::DOC_EXTS().contains(ext);
    switch (choice) {
    case 0: return video;
    // The catch-all: an extension found in none of the three sets counts here, not just known
    // picture formats.
    case 1: return !video && !audio && !document;
    case 2: return audio;
    case 3: return document;
    default: return false;
    }
}

}  // namespace

bool power_select_matches(const PowerRule& rule, const QString& path, long long size, double mtime, PathKeys& keys) {
    switch (rule.criterion) {
    // An empty folder matches nothing, so applying the rule with a blank field marks no card.
    case PowerCriterion::in_folder: return !rule.folder.isEmpty() && keys.under_any(path, {rule.folder});
    case PowerCriterion::file_type: return matches_type(rule.choice, path);
    case PowerCriterion::larger_than: {
        // The clamp keeps the index inside the table; a combo without a selection reports -1 and
        // falls to the first entry.
        const std::size_t i = std::size_t(std::clamp(rule.choice, 0, int(POWER_SIZES_MB.size()) - 1));
        // The limit itself counts. An entry of 10 means 10,485,760 bytes or more.
        return size >= POWER_SIZES_MB[i] * MIB;
    }
    case PowerCriterion::older_than: {
        const std::size_t i = std::size_t(std::clamp(rule.choice, 0, int(POWER_AGE_YEARS.size()) - 1));
        // Both times are in seconds. A file exactly at the limit counts as old enough.
        return mtime <= rule.now - POWER_AGE_YEARS[i] * YEAR_S;
    }
    }
    return false;
}

// Returns how many matching cards are selected afterwards, including those that were marked
// before. Hidden sets, sets with a no-autodelete label and protected cards are passed over
// untouched, even when replacing.
int apply_power_select(const std::vector<MarkableSet>& sets, const PowerRule& rule, bool replace, PathKeys& keys) {
    int count = 0;
    for (const MarkableSet& set : sets) {
        if (!set.visible || is_no_autodelete_label(set.label)) continue;
        for (MarkableCard* card : set.cards) {
            if (!card || card->is_protected_flag()) continue;
            // Clearing comes before the test, so a matching card is marked again at once and the
            // others stay clear. Without replace, cards that do not match keep their marks.
            if (replace) card->set_selected(false);
            if (power_select_matches(rule, card->path(), card->size(), card->mtime(), keys)) {
                card->set_selected(true);
                // The state is read back, so a card that does not take the mark is not counted.
                if (card->is_selected()) ++count;
            }
        }
    }
    return count;
}

PowerSelectDialog::PowerSelectDialog(QWidget* main, PowerSelectSeams seams) : QDialog(main), main_(main), seams_(std::move(seams)) {
    QString title = plx_i18n::tr("bulk_select");
    if (title.endsWith(QChar(0x2026))) title.chop(1);
    setWindowTitle(title);
    setModal(true);
    resize(480, 300);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);

    auto* intro = new QLabel(plx_i18n::tr("bulk_intro"), this);
    intro->setWordWrap(true);
    column->addWidget(intro);

    criterion_ = new QComboBox(this);
    for (const char* key : POWER_CRITERIA) criterion_->addItem(plx_i18n::tr(key));
    column->addWidget(criterion_);

    auto* folder_box = new QWidget(this);
    auto* folder_row = new QHBoxLayout(folder_box);
    folder_row->setContentsMargins(0, 0, 0, 0);
    folder_ = new QLineEdit(folder_box);
    folder_row->addWidget(folder_, 1);
    auto* browse_btn = new QPushButton(plx_i18n::tr("browse"), folder_box);
    browse_btn->setFlat(true);
    browse_btn->setAutoDefault(false);
    connect(browse_btn, &QPushButton::clicked, this, &PowerSelectDialog::browse);
    folder_row->addWidget(browse_btn);
    // The slots of values_ follow the order of PowerCriterion: show_value_control and apply both
    // rely on the combo's index meaning the same criterion.
    values_[0] = folder_box;

    type_ = new QComboBox(this);
    for (const char* key : POWER_TYPES) type_->addItem(plx_i18n::tr(key));
    values_[1] = type_;
    size_ = new QComboBox(this);
    for (const int mb : POWER_SIZES_MB) size_->addItem(QStringLiteral("%1 MB").arg(mb));
    values_[2] = size_;
    age_ = new QComboBox(this);
    for (const char* key : POWER_AGES) age_->addItem(plx_i18n::tr(key));
    values_[3] = age_;
    for (QWidget* value : values_) column->addWidget(value);
    for (QComboBox* combo : {criterion_, type_, size_, age_}) _polish_combo(combo);

    replace_ = new QCheckBox(plx_i18n::tr("bulk_replace_sel"), this);
    column->addWidget(replace_);
    column->addStretch(1);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(plx_i18n::tr("cancel"), this);
    cancel->setFlat(true);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel);
    apply_ = new QPushButton(plx_i18n::tr("apply_selection"), this);
    apply_->setObjectName(QStringLiteral("ScanBtn"));
    apply_->setDefault(true);
    connect(apply_, &QPushButton::clicked, this, &PowerSelectDialog::apply);
    row->addWidget(apply_);
    column->addLayout(row);

    connect(criterion_, &QComboBox::currentIndexChanged, this, &PowerSelectDialog::show_value_control);
    // The combo already took index 0 when its first item was added, before the signal was
    // connected, so the first showing is done by hand.
    show_value_control(0);
}

void PowerSelectDialog::show_value_control(int criterion) {
    // Exactly the control with the criterion's index is shown; an index of -1 hides all four.
    for (std::size_t i = 0; i < values_.size(); ++i) values_[i]->setVisible(int(i) == criterion);
}

void PowerSelectDialog::browse() {
    const QString folder = picker_of(this).pick_folder(this, plx_i18n::tr("fd_choose_folder"), folder_->text());
    // An empty answer from the picker leaves the typed folder as it was.
    if (!folder.isEmpty()) folder_->setText(folder);
}

// Without a host, or when the remaining pages are not rendered, it returns early and the dialog
// stays open with nothing marked. The pages and slots come first because the sets to mark are
// asked for only after them.
void PowerSelectDialog::apply() {
    auto* host = host_of<PowerSelectHost>(main_);
    if (!host) return;
    if (!host->_render_remaining_pages()) return;
    host->_materialize_slots();

    PathKeys& keys = seams_.keys ? *seams_.keys : path_keys();
    PowerRule rule;
    rule.criterion = PowerCriterion(std::clamp(criterion_->currentIndex(), 0, 3));
    switch (rule.criterion) {
    case PowerCriterion::in_folder: rule.folder = keys.resolve_typed_folder(folder_->text()); break;
    case PowerCriterion::file_type: rule.choice = type_->currentIndex(); break;
    case PowerCriterion::larger_than: rule.choice = size_->currentIndex(); break;
    case PowerCriterion::older_than: rule.choice = age_->currentIndex(); break;
    }
    // Taken once for the whole run, so each card is measured against the same moment.
    rule.now = seams_.wall_clock ? seams_.wall_clock() : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    const int count = apply_power_select(host->_markable_sets(), rule, replace_->isChecked(), keys);

    // Refreshed after the marking, so the summary is updated with the new marks in place.
    if (auto* results = host_of<ResultsHost>(main_)) results->_update_summary();
    if (ToastHost* toasts = toast_host_of(main_))
        toasts->toast(plx_i18n::tr_n("toast_marked_review", count, {{"n", plx_i18n::group_num(count)}}));
    // Closes the dialog even when the count is zero; the toast has then reported it.
    accept();
}

}  // namespace plx_ui
