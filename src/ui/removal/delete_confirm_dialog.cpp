/*
 * Asks the user where a selection of files should go and whether to go ahead. The constructor
 * sorts the cards into blocked, offline and going ones, collects set and link facts from the host,
 * builds two columns and the buttons, then fixes the height. From then on a change of route runs
 * through _sync_dest(), which rewrites texts and visibility and ends in _sync_confirm_enabled(),
 * where the confirm button is opened or barred. Per-file vectors share the positions of
 * base_going_, whose entries are indices into all_cards_. The answer is read back through kind(),
 * kept_cards() and zip_first.
 */
#include "ui/removal/delete_confirm_dialog.h"

#include "core/display_format.h"
#include "core/log.h"
#include "core/member_key.h"
#include "core/path_text.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "platform/recycle_bin.h"
#include "ui/kit/widget_state.h"
#include "ui/kit/host/host_lookup.h"
#include "ui/kit/host/protection_host.h"
#include "ui/kit/kit_rows.h"
#include "ui/kit/message_texts.h"
#include "ui/kit/picks.h"
#include "ui/removal/confirm_parts.h"
#include "ui/results/blocked_note.h"
#include "ui/services/quarantine_home.h"
#include "ui/services/safe_text.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace plx_ui {

using plx_i18n::group_num;

namespace {

// The routes in list order: key, title key, tooltip key.
struct RouteRow {
    const char* key;
    const char* title;
    const char* why;
};
// The two writing routes must stay ahead of the removing ones: build_left() passes the list its
// groups as a caption and a count, so a removing route placed between them would land under the
// wrong caption.
constexpr RouteRow ROUTES[] = {
    {"copy", "dl_copy", "dl_copy_why"},
    {"zip", "dl_zip", "dl_zip_why"},
    {"bin", "ss_sum_dest_bin", "dl_bin_why"},
    {"quarantine", "dest_quarantine", "dl_quar_why"},
    {"folder", "dl_folder", "dl_folder_why"},
    {"link", "ss_dest_link_h", "ss_dest_link_d"},
};

// Translation keys for one route. The header is plural by file count and takes {size} and {dest},
// the note takes {dest}, and the button text is plural by count.
struct RouteTexts {
    const char* key;
    const char* header;
    const char* note;
    const char* button;
};
// Looked up by key, so the order is free except for "bin", which texts_of() also reaches by its
// position.
constexpr RouteTexts TEXTS[] = {
    {"folder", "confirm_move_files_q", "files_moved_note", "move_n_files_btn"},
    {"copy", "confirm_copy_files_q", "files_copied_note", "copy_n_files_btn"},
    {"zip", "confirm_zip_files_q", "files_zipped_note", "zip_n_files_btn"},
    {"link", "confirm_link_files_q", "files_linked_note", "link_n_files_btn"},
    {"bin", "confirm_remove_files_q", "recycle_note", "remove_n_files_btn"},
    {"quarantine", "confirm_remove_files_q", "files_moved_note", "remove_n_files_btn"},
};

// An unknown route gets the bin's texts. The index must follow the "bin" row if TEXTS is ever
// reordered.
const RouteTexts& texts_of(const QString& route) {
    for (const RouteTexts& t : TEXTS)
        if (route == QLatin1String(t.key)) return t;
    return TEXTS[4];   // bin
}

// Names only the routes with a fixed destination. For "folder", "copy" and "zip" the answer is
// empty, and _sync_dest() uses the chosen path instead.
QString dest_label_of(const QString& route) {
    if (route == u"bin") return plx_i18n::tr("ss_sum_dest_bin");
    if (route == u"quarantine") return plx_i18n::tr("dest_quarantine");
    if (route == u"link") return plx_i18n::tr("ss_sum_dest_link");
    return {};
}

// The area without task bars and docks, or nothing when there is no screen. Callers then fall back
// to fixed sizes.
std::optional<QSize> primary_area() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    return screen->availableGeometry().size();
}

}  // namespace

// Plain text is forced because these labels show paths and file names. With Qt's automatic format,
// a name that looks like markup would be rendered as such.
QLabel* confirm_label(const char* object_name, const QString& text, bool wrap, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(object_name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    return label;
}

DeleteConfirmDialog::DeleteConfirmDialog(std::vector<MiniCard> selected_cards, QWidget* parent, const QString& kind,
                                         const QString& move_dest, bool singles, ConfirmSeams seams)
    : QDialog(parent), seams_(std::move(seams)), all_cards_(std::move(selected_cards)), move_dest_(move_dest),
      singles_(singles) {
    host_ = host_of<ConfirmHost>(parent);
    // Seams that were passed in win over the real probes, so the dialog can run with a made-up
    // screen, bin and quarantine. This one must be filled before the width is worked out below.
    if (!seams_.available_area) seams_.available_area = primary_area;
    bin_facility_ = seams_.bin_available ? seams_.bin_available() : plx_platform::recycle_bin().available();
    no_quarantine_ = seams_.quarantine_unavailable ? seams_.quarantine_unavailable() : quarantine_unavailable();

    // 1. The acknowledgement threshold.
    const std::optional<long long> over = host_ ? host_->_confirm_over() : std::nullopt;
    // No setting and a setting of 0 both mean the built-in BIG. Other values are held between 1
    // and a billion so that they fit an int: -5 becomes 1, and 5'000'000'000 becomes
    // 1'000'000'000.
    big_ = (!over || *over == 0) ? BIG : int(std::clamp<long long>(*over, 1, 1'000'000'000));
    erasing_ = host_ && host_->_secure_delete().value_or(false);

    // 2. Title and width.
    setWindowTitle(plx_i18n::tr("confirm_removal"));
    const std::optional<QSize> area = seams_.available_area();
    // WIN_W_MIN wins over the screen fraction, so on a very narrow screen the dialog may be wider
    // than that fraction. Minimum and maximum are then set alike: the wrapped texts are measured
    // for this one width.
    const int width = area ? std::max(WIN_W_MIN, std::min(WIN_W, int(MAX_WIDTH_FRACTION * area->width()))) : WIN_W;
    win_w_ = width;
    setMinimumWidth(width);
    setMaximumWidth(width);
    resize(width, height());

    // 3. Blocked, offline and going files.
    std::vector<PhotoPtr> infos;
    infos.reserve(all_cards_.size());
    for (MiniCard& c : all_cards_) {
        // From here on info is never null; the code below and the build methods read it without
        // checking.
        if (!c.info) c.info = plx_models::make_photo({});   // a card without a record counts as empty
        infos.push_back(c.info);
    }
    // Matching is by record address, not by path, so two cards that share one record are blocked
    // or offline together.
    QSet<const plx_models::PhotoInfo*> blocked_set;
    for (const PhotoPtr& p : _excluded_from_removal(infos, host_of<ProtectionHost>(parent))) blocked_set.insert(p.get());
    // Only files that are not blocked are checked for being offline, so no file is counted in both
    // warnings.
    std::vector<PhotoPtr> open;
    for (const PhotoPtr& p : infos)
        if (!blocked_set.contains(p.get())) open.push_back(p);
    const OfflineSelection offline = _offline_selection(open);
    offline_rows_ = offline.rows;
    // Sorts by position in all_cards_. With five cards, card 1 blocked and card 3 offline,
    // blocked_ becomes {1} and base_going_ {0, 2, 4}; the offline card is kept only in the rows of
    // offline_rows_.
    for (int i = 0; i < int(infos.size()); ++i) {
        const auto* p = infos[std::size_t(i)].get();
        if (blocked_set.contains(p)) blocked_.push_back(i);
        else if (!offline.cards.contains(p)) base_going_.push_back(i);
    }
    // base_going_ stays as it was at opening, and set_no_, linkable_ and folder_key_of_ are read
    // by its positions. going_ is the current selection and must stay a subset in the same order,
    // which links_going() relies on.
    going_ = base_going_;
    std::vector<PhotoPtr> going_infos;
    going_infos.reserve(going_.size());
    for (int i : going_) {
        // A negative size counts as nothing instead of lowering the total.
        total_ += std::max<std::int64_t>(0, infos[std::size_t(i)]->size);
        going_infos.push_back(infos[std::size_t(i)]);
    }
    // The Recycle Bin rows of the going files at opening; rebuilt into
    // lines at the first bin sync.
    if (!seams_.bin_shortfalls) seams_.bin_shortfalls = _bin_shortfalls;
    if (bin_facility_) bin_short_ = seams_.bin_shortfalls(going_infos);
    // The rows are fresh but have no lines yet, so the first _sync_dest() on the bin route builds
    // them without waiting for the stale flag.
    bin_short_stale_ = false;
    lines_built_ = false;

    // 5. Set numbers and the set count.
    QStringList going_keys;
    // going_keys[k] belongs to base_going_[k]. The host is asked by normalized path, and the loops
    // below carry its answers back by that shared position.
    going_keys.reserve(qsizetype(base_going_.size()));
    for (int i : base_going_) going_keys << plx_const::normpath_key(infos[std::size_t(i)]->path);
    set_no_.assign(base_going_.size(), std::nullopt);
    int set_count = 0;
    if (host_) {
        // Each question to the host has its own guard, because these facts only enrich the dialog.
        // A lookup that throws loses its own answer and leaves the other two, and the dialog still
        // opens.
        try {
            if (const auto index = host_->_group_index_by_path())
                for (std::size_t k = 0; k < base_going_.size(); ++k)
                    if (const auto it = index->constFind(going_keys[qsizetype(k)]); it != index->cend())
                        set_no_[k] = it.value() + 1;
        } catch (...) {
            // Drops numbers already filled in before the failure, so that the set numbers are
            // either complete or absent. Stored numbers count from 1: group index 0 becomes set 1.
            std::fill(set_no_.begin(), set_no_.end(), std::nullopt);
        }
        try {
            if (const auto groups = host_->_free_set_groups(going_keys)) set_count = int(groups->size());
        } catch (...) {
            set_count = 0;
        }
        try {
            if (const auto linkable = host_->_linkable(going_keys)) {
                // An empty linkable_ means that nothing is known, which is different from all
                // zeros, where no file can be linked. _sync_dest() falls back to the general link
                // texts only in the empty case.
                linkable_.assign(base_going_.size(), 0);
                for (std::size_t k = 0; k < base_going_.size(); ++k)
                    linkable_[k] = linkable->contains(going_keys[qsizetype(k)]) ? 1 : 0;
            }
        } catch (...) {
            linkable_.clear();
        }
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 12, 16, 12);
    outer->setSpacing(10);

    // 6. Title row; the scale line is fixed at opening.
    auto* title_row = new QHBoxLayout;
    w_.header = confirm_label("ConfirmHeader", {}, true);
    title_row->addWidget(w_.header, 1);
    QString scale = plx_const::human_size(total_);
    if (set_count != 0)
        scale += QStringLiteral("  ·  ") + plx_i18n::tr_n("n_sets", set_count, {{"n", group_num(set_count)}});
    w_.scale = confirm_label("ConfirmSummaryTotal", scale, false);
    w_.scale->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    w_.scale->setVisible(!base_going_.empty());
    title_row->addWidget(w_.scale, 0, Qt::AlignRight | Qt::AlignTop);
    outer->addLayout(title_row);

    // 7–8. The two columns.
    columns_host_ = new QWidget(this);
    auto* columns = new QHBoxLayout(columns_host_);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(18);
    left_column_ = new QWidget(columns_host_);
    auto* left = new QVBoxLayout(left_column_);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(8);
    w_.right_column = new QWidget(columns_host_);
    auto* right = new QVBoxLayout(w_.right_column);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(8);
    // Both columns are made up largely of wrapped labels, so their height depends on their width.
    // needed_height() asks the layout for exactly that.
    for (QWidget* col : {left_column_, w_.right_column}) {
        QSizePolicy policy = col->sizePolicy();
        policy.setHeightForWidth(true);
        col->setSizePolicy(policy);
    }
    columns->addWidget(left_column_, 3);
    columns->addWidget(w_.right_column, 2);
    // The columns already hold their places in the layout, so filling the right one first does not
    // change what stands where.
    build_right(right);
    build_left(left);
    QString start = kind;
    // The requested route may not be on offer. Under secure erase with a bin present there is no
    // quarantine row, for example, so a request for "quarantine" opens on "bin".
    if (!w_.routes->keys().contains(start)) start = bin_facility_ ? QStringLiteral("bin") : QStringLiteral("quarantine");
    // Without the bin and the quarantine, the first way that removes.
    if (!w_.routes->keys().contains(start)) start = QStringLiteral("folder");
    w_.routes->set_key(start, false);
    // Set before the handler is connected, so that the first change is compared with the route the
    // dialog opened on.
    shown_route_ = route();
    connect(w_.routes, &KitPickGroup::changed, this, [this] {
        // A ZIP path is not a folder, nor a folder a ZIP path: switching
        // between the two kinds of destination starts over.
        const QString now = route();
        // The test is on the kind of the stored path, not on the previous route. From "folder" to
        // "copy" the path stays; from "folder" by way of "bin" to "zip" it survives the first step
        // and is cleared at the second.
        if (now != shown_route_ && writes_to_dest(now) && !move_dest_.isEmpty() && (now == u"zip") != dest_is_zip_)
            move_dest_.clear();
        shown_route_ = now;
        _sync_dest();
    });
    outer->addWidget(columns_host_, 1);

    // 9. The acknowledgement tick and the buttons.
    if (int(base_going_.size()) >= big_) {
        w_.ack = new QCheckBox(this);
        w_.ack->setObjectName(QStringLiteral("DeleteCheck"));
        connect(w_.ack, &QCheckBox::toggled, this, [this] { _sync_confirm_enabled(); });
        outer->addWidget(w_.ack);
    }
    // The buttons and the tick have to exist before the first _sync_dest(), which writes to
    // w_.confirm without checking it.
    build_buttons(outer);

    // 10.
    _sync_dest();
    _settle_height();
}

DeleteConfirmDialog::~DeleteConfirmDialog() = default;

// Fills the left column: the routes on offer, their note, the destination section, the summary
// lines and an empty box for bin shortfalls. What is visible is left to _sync_dest().
void DeleteConfirmDialog::build_left(QVBoxLayout* column) {
    w_.where_caption = confirm_label("Eyebrow", plx_i18n::tr("dl_where"), false);
    column->addWidget(w_.where_caption);

    std::vector<DestList::Option> options;
    // The sizes of the two groups, counted only for rows really added. With everything available
    // they are 2 and 4; under secure erase the bin and quarantine rows merge and they are 2 and 3.
    int writes = 0, removing = 0;
    for (const RouteRow& r : ROUTES) {
        const QString key = QLatin1String(r.key);
        if (key == u"bin" && !bin_facility_) continue;
        if (key == u"quarantine" && no_quarantine_) continue;
        QString title = plx_i18n::tr(r.title);
        QString why = plx_i18n::tr(r.why);
        if (erasing_ && (key == u"bin" || key == u"quarantine")) {
            // Under secure erase the bin and the quarantine both erase: one
            // row says so, by what it does.
            if (key == u"quarantine" && bin_facility_) continue;
            // Without a bin, the quarantine row is the one that gets this text. With neither of
            // them there is no such row.
            title = plx_i18n::tr("dl_erase_row");
            why = plx_i18n::tr("dl_erase_why");
        }
        if (erasing_ && key == u"link") why = plx_i18n::tr("dl_link_why_erase");
        options.push_back({key, title, why});
        (key == u"copy" || key == u"zip") ? ++writes : ++removing;
    }
    // With secure erase on the removing routes are not recoverable, so
    // their group goes without the "recoverable" caption.
    const std::vector<DestList::Group> groups = {{plx_i18n::tr("dl_group_writes"), writes},
                                                 {erasing_ ? QString() : plx_i18n::tr("dl_group_removes"), removing}};
    w_.routes = new DestList(options, groups, left_column_);
    column->addWidget(w_.routes);

    w_.note = confirm_label("ConfirmNote", {}, true);
    column->addWidget(w_.note);
    // The value is the reason in words, shown here because the quarantine row is then missing from
    // the list.
    if (no_quarantine_) {
        w_.no_quarantine = confirm_label("ConfirmWarn", QStringLiteral("⚠  ") + *no_quarantine_, true, left_column_);
        column->addWidget(w_.no_quarantine);
    }
    build_dest_section(column);
    build_summary(column);

    // Starts empty and hidden; _rebuild_tight_box() is called for it when the bin route is first
    // synced.
    w_.tight_box = new QWidget(left_column_);
    auto* tight = new QVBoxLayout(w_.tight_box);
    tight->setContentsMargins(0, 0, 0, 0);
    tight->setSpacing(4);
    w_.tight_box->hide();
    column->addWidget(w_.tight_box);
    column->addStretch(1);
}

}  // namespace plx_ui

namespace plx_ui {

// Creates the summary lines once, whatever the route. Lines that depend on route or drive start
// hidden or are switched by _sync_dest() and the row syncs it calls.
void DeleteConfirmDialog::build_summary(QVBoxLayout* column) {
    auto* divider = new QFrame(left_column_);
    divider->setObjectName(QStringLiteral("Divider"));
    divider->setFixedHeight(1);
    column->addWidget(divider);

    w_.keep_line = confirm_label("ConfirmKeep", QStringLiteral("✓  ") + plx_i18n::tr("confirm_keep_safe"), true, left_column_);
    column->addWidget(w_.keep_line);

    w_.singles_box = new QWidget(left_column_);
    auto* singles = new QVBoxLayout(w_.singles_box);
    singles->setContentsMargins(0, 0, 0, 0);
    singles->setSpacing(4);
    // The label made from this count is not kept in w_, so it goes on showing the number at
    // opening even when folders are unticked later.
    const int at_opening = int(base_going_.size());
    singles->addWidget(
        confirm_label("ConfirmKeep", plx_i18n::tr_n("dl_singles_only", at_opening, {{"n", group_num(at_opening)}}), true));
    singles->addWidget(confirm_label("ConfirmSub", plx_i18n::tr("dl_singles_why"), true));
    w_.singles_warn = confirm_label("ConfirmWarn", QStringLiteral("⚠  ") + plx_i18n::tr("dl_singles_warn"), true);
    singles->addWidget(w_.singles_warn);
    column->addWidget(w_.singles_box);

    w_.undo_line = confirm_label("ConfirmSub", plx_i18n::tr("confirm_undo_life"), true, left_column_);
    column->addWidget(w_.undo_line);
    w_.untick_line = confirm_label("ConfirmSub", {}, true, left_column_);
    w_.untick_line->hide();
    column->addWidget(w_.untick_line);

    w_.space_caption = confirm_label("Eyebrow", plx_i18n::tr("dl_space"), false, left_column_);
    column->addWidget(w_.space_caption);
    w_.space_row = new QWidget(left_column_);
    auto* space = new QHBoxLayout(w_.space_row);
    space->setContentsMargins(0, 0, 0, 0);
    space->setSpacing(8);
    w_.space_drive = confirm_label("ConfirmSummaryTotal", {}, false);
    w_.space_bar = new QProgressBar;
    w_.space_bar->setObjectName(QStringLiteral("DriveBar"));
    w_.space_bar->setRange(0, 100);
    w_.space_bar->setTextVisible(false);
    w_.space_free = confirm_label("MiniLabel", {}, false);
    space->addWidget(w_.space_drive);
    space->addWidget(w_.space_bar, 1);
    space->addWidget(w_.space_free);
    w_.space_row->hide();
    column->addWidget(w_.space_row);
    w_.no_space_line = confirm_label("ConfirmSub", {}, true, left_column_);
    w_.no_space_line->hide();
    column->addWidget(w_.no_space_line);

    w_.free_chip = confirm_label("ConfirmKeep", {}, true, left_column_);
    column->addWidget(w_.free_chip);
}

// Shows what is going, in a form that suits the amount: a folder tree when there are at least two
// rows to tell apart, then tiles for up to MAX files or a plain list above that. With nothing
// going, only the warnings can appear.
void DeleteConfirmDialog::build_right(QVBoxLayout* column) {
    std::vector<PhotoPtr> going;
    going.reserve(base_going_.size());
    for (int i : base_going_) going.push_back(all_cards_[std::size_t(i)].info);
    const plx_models::PhotoList* scanned = host_ ? host_->scanned_infos() : nullptr;
    const std::vector<BreakdownRow> rows = _folder_breakdown(going, scanned);
    if (rows.size() >= 2) build_tree(column, rows);

    if (base_going_.empty()) {
    } else if (int(base_going_.size()) <= MAX) {
        build_tiles(column);
    } else {
        build_file_list(column);
    }
    build_warnings(column);
    // A file list takes the spare height itself; without one, the stretch keeps the content at the
    // top.
    if (!w_.file_list) column->addStretch(1);
    // Hidden altogether when there is neither a file nor a warning to show, which leaves the full
    // width to the left column.
    w_.right_column->setVisible(!base_going_.empty() || !blocked_.empty() || !offline_rows_.empty());
}

void DeleteConfirmDialog::build_warnings(QVBoxLayout* column) {
    if (!blocked_.empty()) {
        int zipped = 0;
        for (int i : blocked_)
            if (plx_const::is_member_key(all_cards_[std::size_t(i)].info->path)) ++zipped;
        // A blocked file that is not an archive member is counted as protected. Five blocked files
        // with two member keys give 2 and 3.
        const int protected_count = int(blocked_.size()) - zipped;
        w_.blocked = confirm_label("ConfirmWarn", QStringLiteral("⚠  ") + _footer_blocked_note(zipped, protected_count),
                                   true, w_.right_column);
        column->addWidget(w_.blocked);
        w_.show_list = new QPushButton(plx_i18n::tr("dl_show_list"), w_.right_column);
        w_.show_list->setObjectName(QStringLiteral("LinkBtn"));
        // Push buttons in a QDialog are auto-default unless told otherwise; without this, Enter on
        // the focused link would toggle the list instead of going to Cancel.
        w_.show_list->setAutoDefault(false);
        w_.show_list->setCursor(Qt::PointingHandCursor);
        column->addWidget(w_.show_list, 0, Qt::AlignLeft);
        auto* list = new QListWidget(w_.right_column);
        list->setObjectName(QStringLiteral("FolderTree"));
        list->setSelectionMode(QAbstractItemView::NoSelection);
        list->setMaximumHeight(96);
        list->setUniformItemSizes(true);
        for (int i : blocked_) {
            const QString path = all_cards_[std::size_t(i)].info->path;
            auto* item = new QListWidgetItem(plx_const::base_name(path), list);
            item->setToolTip(_as_plain(path));
        }
        list->hide();
        w_.blocked_list = list;
        column->addWidget(list);
        connect(w_.show_list, &QPushButton::clicked, this, [this] {
            // Opening the list can need more height than the fixed one, so the dialog is measured
            // again after the change.
            w_.blocked_list->setVisible(!w_.blocked_list->isVisible());
            _grow_if_clipped();
        });
    }
    for (const OfflineRow& row : offline_rows_) {
        // Trailing separators are cut for display, but one character is left: "D:\" becomes "D:",
        // while "/" stays as it is.
        QString root = row.root;
        while (root.size() > 1 && (root.endsWith(u'\\') || root.endsWith(u'/'))) root.chop(1);
        const QString text = QStringLiteral("⚠  ") + QString(plx_i18n::tr("dl_drive_offline")).replace(QStringLiteral("{drive}"), root) +
                             QStringLiteral("  ") +
                             plx_i18n::tr_n("dl_drive_offline_why", row.count, {{"n", group_num(row.count)}});
        auto* line = confirm_label("ConfirmWarn", text, true, w_.right_column);
        w_.offline_lines.push_back(line);
        column->addWidget(line);
    }
}

// Cancel is both the default button and the focused one, so a stray Enter or Space closes the
// dialog without confirming.
void DeleteConfirmDialog::build_buttons(QVBoxLayout* outer) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    w_.cancel = new QPushButton(plx_i18n::tr("cancel"), this);
    w_.cancel->setObjectName(QStringLiteral("Ghost"));
    w_.cancel->setDefault(true);
    connect(w_.cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(w_.cancel);
    // The extra button is left out when a backup is made anyway. Without a host the setting counts
    // as off and the button is offered.
    const bool backup_on = host_ && host_->_backup_zip().value_or(false);
    // The backup goes into the data home too: without one it is not offered.
    if (!backup_on && !no_quarantine_) {
        w_.zip_first = new QPushButton(plx_i18n::tr("confirm_zip_first"), this);
        w_.zip_first->setObjectName(QStringLiteral("Ghost"));
        w_.zip_first->setProperty("center", QStringLiteral("true"));
        w_.zip_first->setToolTip(plx_i18n::tr("confirm_zip_first_tt"));
        w_.zip_first->setAutoDefault(false);
        connect(w_.zip_first, &QPushButton::clicked, this, &DeleteConfirmDialog::_zip_and_accept);
        row->addWidget(w_.zip_first);
    }
    // Neither default nor auto-default: Enter never confirms.
    w_.confirm = new QPushButton(this);
    w_.confirm->setAutoDefault(false);
    w_.confirm->setDefault(false);
    // The button has no text or style yet: _sync_dest() names its style, and
    // _sync_confirm_enabled() writes its text.
    connect(w_.confirm, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(w_.confirm);
    outer->addLayout(row);
    w_.cancel->setFocus();
}

// Answers "bin" while the list is not built yet or has nothing picked, so callers need not handle
// an empty route.
QString DeleteConfirmDialog::route() const {
    const std::optional<QString> key = w_.routes ? w_.routes->key() : std::nullopt;
    return key ? *key : QStringLiteral("bin");
}

QString DeleteConfirmDialog::kind() const { return route(); }

// "folder" is the one route that is true here and in writes_to_dest(): a move takes the file away
// and needs a destination. "copy" and "zip" only write; the others only remove.
bool DeleteConfirmDialog::removes(const QString& r) const {
    return r == u"bin" || r == u"link" || r == u"folder" || r == u"quarantine";
}

bool DeleteConfirmDialog::writes_to_dest(const QString& r) const {
    return r == u"folder" || r == u"copy" || r == u"zip";
}

// The cards that still go, in their original order. They are worked out from base_going_ and the
// current folder ticks, not from going_. Without ticks to consult, all going cards are returned;
// with them, a card that has no folder key is left out.
std::vector<MiniCard> DeleteConfirmDialog::kept_cards() const {
    const std::optional<QSet<QString>> ticked = _ticked_folder_keys();
    std::vector<MiniCard> out;
    for (std::size_t k = 0; k < base_going_.size(); ++k) {
        if (ticked) {
            const QString& key = folder_key_of_[k];
            if (key.isEmpty() || !ticked->contains(key)) continue;
        }
        out.push_back(all_cards_[std::size_t(base_going_[k])]);
    }
    return out;
}

void DeleteConfirmDialog::_zip_and_accept() {
    // Set before accept(), because accept() ends the dialog and whoever reacts to that must
    // already find the flag.
    zip_first = true;
    accept();
}

// Brings every route-dependent part in line with the current route, files and destination. It can
// be called at any time after construction and repeatedly; _settle_height() runs it once per route
// just to measure.
void DeleteConfirmDialog::_sync_dest() {
    const QString r = route();
    const int n = int(going_.size());
    const QString size = plx_const::human_size(total_);
    const bool rem = removes(r);
    const bool erased_route = erasing_ && (r == u"bin" || r == u"quarantine");

    QString dest_word;
    if (writes_to_dest(r)) dest_word = move_dest_.isEmpty() ? plx_i18n::tr("dest_not_chosen") : move_dest_;
    else if (erased_route) dest_word = plx_i18n::tr("act_erased");
    else dest_word = dest_label_of(r);

    const RouteTexts& t = texts_of(r);
    // Only stored here. The button shows it at the end, and only if the preflight has no objection
    // to put in its place.
    confirm_label_ = plx_i18n::tr_n(t.button, n);
    // With nothing going, the note keeps its old text, which does no harm because it is hidden
    // below together with the routes.
    if (n == 0) {
        w_.header->setText(plx_i18n::tr("dl_nothing_goes"));
    } else if (r == u"link" && !linkable_.empty()) {
        QString header, note;
        // Also replaces confirm_label_, since a mixed selection needs a button that names both
        // outcomes.
        link_route_texts(n, size, header, note, confirm_label_);
        w_.header->setText(header);
        w_.note->setText(note);
    } else {
        w_.header->setText(plx_i18n::tr_n(t.header, n, {{"size", size}, {"dest", dest_word}}));
        QString note;
        if (erased_route) note = plx_i18n::tr("dl_erase_why");
        else if (r == u"quarantine") note = plx_i18n::tr("files_moved_note").replace(QStringLiteral("{dest}"), plx_i18n::tr("dest_quarantine"));
        else note = plx_i18n::tr(t.note).replace(QStringLiteral("{dest}"), dest_word);
        // The link route's fallbacks are erased too: say so under its note.
        if (erasing_ && r == u"link") note += u'\n' + plx_i18n::tr("dl_erase_why");
        w_.note->setText(note);
    }
    w_.note->setVisible(n > 0);
    w_.where_caption->setVisible(n > 0);
    w_.routes->setVisible(n > 0);

    const QString style = rem ? QStringLiteral("Danger") : QStringLiteral("PrimaryAction");
    // Qt does not apply style sheet rules again when an object name changes, so the button must be
    // repolished to change its look. The comparison avoids that work when the style stays the
    // same.
    if (style != confirm_style_) {
        confirm_style_ = style;
        w_.confirm->setObjectName(style);
        repolish(w_.confirm);
    }

    w_.keep_line->setVisible(n > 0 && rem && !singles_);
    // A link is undone by giving the file its own copy again; an erased file
    // never comes back.
    const bool link_erases = erasing_ && r == u"link" && (linkable_.empty() || links_going() < n);
    // Under secure erase the undo promise holds for links only if each going file can be linked.
    // With 8 of 10 linkable the line is hidden, with 10 of 10 it is shown, and with linkability
    // unknown it is hidden.
    w_.undo_line->setVisible(n > 0 && rem && !erased_route && !link_erases);
    w_.singles_box->setVisible(singles_ && n > 0);
    w_.singles_warn->setVisible(rem);
    w_.dest_section->setVisible(writes_to_dest(r));
    w_.free_chip->setVisible((r == u"copy" || r == u"zip") && n > 0);
    // isVisibleTo() tells whether the chip would show with the dialog; isVisible() would be false
    // here during construction, and the text would be missing when heights are measured.
    if (w_.free_chip->isVisibleTo(this))
        w_.free_chip->setText(plx_i18n::tr("dl_delete_would_free").replace(QStringLiteral("{size}"), size));

    _sync_preflight_rows(r);
    _sync_space_row(r);
    // The lines are rebuilt only when the bin route is looked at. On other routes a stale flag
    // simply waits, and the box stays hidden. The rebuild comes before bin_short_ is read below.
    if (r == u"bin" && (bin_short_stale_ || !lines_built_)) _rebuild_tight_box();
    w_.tight_box->setVisible(r == u"bin" && !bin_short_.empty());

    if (w_.ack) {
        w_.ack->setVisible(rem);
        const char* ack = "confirm_big_ack";
        if (r == u"bin" && !bin_short_.empty()) ack = "confirm_big_ack_quar";
        else if (r == u"folder") ack = "confirm_big_ack_move";
        w_.ack->setText(_amp(plx_i18n::tr(ack)));
    }
    // Runs after all texts and rows are set, because it shows confirm_label_ or the preflight
    // reason; the height check after it then sees the final contents.
    _sync_confirm_enabled();
    _grow_if_clipped();
}

// Walks both lists once, side by side. With base_going_ {0, 2, 4, 5}, linkable_ {1, 0, 1, 1} and
// going_ {0, 4}, k stops at 0 and then at 2, both linkable, so the answer is 2. Should going_ lose
// the common order, k would run to the end and the remaining files would not be counted.
int DeleteConfirmDialog::links_going() const {
    if (linkable_.empty()) return 0;
    // going_ holds indices into all_cards_ in the order of base_going_.
    int links = 0;
    std::size_t k = 0;
    for (int i : going_) {
        while (k < base_going_.size() && base_going_[k] != i) ++k;
        if (k < base_going_.size() && linkable_[k]) ++links;
    }
    return links;
}

// Words the link route in three ways: all files linked, none linked, or some of each. Expects n
// above 0 and a known linkable_; _sync_dest() checks both before calling.
void DeleteConfirmDialog::link_route_texts(int n, const QString& size, QString& header, QString& note,
                                           QString& button) const {
    const int links = links_going();
    const int rest = n - links;
    // Where the files that cannot be linked go: erased under secure erase,
    // else the bin, or the quarantine without one.
    const QByteArray fate = erasing_ ? "erase" : bin_facility_ ? "bin" : "quar";
    // The keys are put together from the fate, so each of the three fates needs its own
    // translations for the rest line, the mixed header and the mixed button.
    const QByteArray rest_key = "dl_link_rest_" + fate;
    const QByteArray header_key = "confirm_link_" + fate + "_q";
    const QByteArray button_key = "link_" + fate + "_btn";
    // The views point into the byte arrays above, which must therefore stay alive as named
    // variables until the last lookup.
    const auto view = [](const QByteArray& k) { return std::string_view(k.constData(), std::size_t(k.size())); };
    const QString rest_line = plx_i18n::tr_n(view(rest_key), rest, {{"n", group_num(rest)}});
    const QString links_line = plx_i18n::tr_n("dl_link_can_n", links, {{"n", group_num(links)}});
    if (rest == 0) {
        header = plx_i18n::tr_n("confirm_link_files_q", n, {{"size", size}});
        note = links_line;
        button = plx_i18n::tr_n("link_n_files_btn", n);
    } else if (links == 0) {
        const QString dest = erasing_ ? plx_i18n::tr("act_erased")
                                      : dest_label_of(bin_facility_ ? QStringLiteral("bin") : QStringLiteral("quarantine"));
        header = plx_i18n::tr_n("confirm_remove_files_q", n, {{"size", size}, {"dest", dest}});
        note = rest_line;
        button = plx_i18n::tr_n("remove_n_files_btn", n);
    } else {
        // With 10 files of which 7 can be linked, k is 7, e is 3 and n is 10. The header takes its
        // plural form from all 10, the button from the 3 that are not linked.
        header = plx_i18n::tr_n(view(header_key), n,
                                {{"k", group_num(links)}, {"e", group_num(rest)}, {"n", group_num(n)}, {"size", size}});
        note = links_line + u'\n' + rest_line;
        button = plx_i18n::tr_n(view(button_key), rest, {{"k", group_num(links)}, {"e", group_num(rest)}});
    }
}

void DeleteConfirmDialog::_sync_confirm_enabled() {
    // The tick is hidden on routes that only write, so it must not hold the button back there.
    const bool applies = w_.ack && removes(route());
    // An empty reason means nothing stands in the way. Otherwise the reason becomes the button's
    // own text, so the user sees why it is disabled.
    const QString reason = _preflight();
    const bool enabled = (!applies || w_.ack->isChecked()) && reason.isEmpty();
    w_.confirm->setEnabled(enabled);
    w_.confirm->setText(_amp(reason.isEmpty() ? confirm_label_ : reason));
    if (w_.zip_first) {
        w_.zip_first->setVisible(removes(route()));
        // Follows the confirm button exactly, because it accepts the dialog as well and must not
        // get past the tick or the preflight.
        w_.zip_first->setEnabled(enabled);
    }
}

// ---- Sizing --------------------------------------------------------------------------------------

int DeleteConfirmDialog::needed_height() {
    // Layouts cache their size hints, so after a change of text the nested ones are refreshed
    // first and the top one last; otherwise the answer could be the height of the previous route.
    for (QLayout* l : findChildren<QLayout*>()) {
        l->invalidate();
        l->activate();
    }
    QLayout* top = layout();
    top->invalidate();
    top->activate();
    // The hint for the current width can fall below what the widgets insist on, so the larger of
    // it and the minimum is returned.
    const int h = top->hasHeightForWidth() ? top->totalHeightForWidth(width()) : top->totalSizeHint().height();
    return std::max(h, top->totalMinimumSize().height());
}

// Finds one height that fits every route on offer, so that the dialog does not jump when the user
// switches. It picks each route in turn, measures it, and then puts the user's choice back.
void DeleteConfirmDialog::_settle_height() {
    // _sync_dest() ends in _grow_if_clipped(), which would start this method again from inside its
    // own loop. The flag stops that until the height is set.
    settling_ = true;
    const std::optional<QString> remembered = w_.routes->key();
    // needed_height() measures at the current width, so before the first show the dialog must
    // already have its final one.
    if (!isVisible()) resize(win_w_, 1400);
    int tallest = 0;
    for (const QString& key : w_.routes->keys()) {
        w_.routes->set_key(key, false);
        _sync_dest();
        // This line can appear later on the folder route, so the height is measured with it
        // showing. The _sync_dest() after the loop brings the rows back to the picked route.
        if (key == u"folder" && !w_.no_space_line->isVisibleTo(this)) {
            w_.no_space_line->setText(plx_i18n::tr("dl_move_frees_nothing") + QStringLiteral("  ") +
                                      plx_i18n::tr("dl_delete_would_free").replace(QStringLiteral("{size}"),
                                                                          plx_const::human_size(total_)));
            w_.no_space_line->show();
        }
        tallest = std::max(tallest, needed_height());
    }
    w_.routes->set_key(remembered.value_or(QStringLiteral("bin")), false);
    _sync_dest();

    const std::optional<QSize> area = seams_.available_area();
    const int cap = area ? int(MAX_SCREEN_FRACTION * area->height()) : 810;
    // At least 360 and otherwise no more than the cap, which is 810 without a screen. A tallest
    // route of 300 gives 360; one of 900 under a cap of 810 gives 810 and a scrolling left column.
    const int h = std::max(360, std::min(tallest, cap));
    if (tallest > h) {
        if (tile_area_) tile_area_->setMinimumHeight(std::min(tile_area_->minimumHeight(), 90));
        // Done once and never taken back: settling can run again, and wrapping the column a second
        // time would nest one scroll area in another.
        if (!left_scrolled_) {
            left_scrolled_ = true;
            auto* scroll = new QScrollArea(columns_host_);
            scroll->setObjectName(QStringLiteral("DelLeftScroll"));
            scroll->setWidgetResizable(true);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            scroll->setFrameShape(QFrame::NoFrame);
            auto* columns = static_cast<QHBoxLayout*>(columns_host_->layout());
            // replaceWidget() hands back the old layout item, which now belongs to the caller.
            // Deleting it removes only the item; left_column_ itself lives on and moves into the
            // scroll area below.
            delete columns->replaceWidget(left_column_, scroll);
            columns->setStretchFactor(scroll, 3);
            scroll->setWidget(left_column_);
            w_.left_scroll = scroll;
        }
    }
    // Fixes minimum and maximum together, which is why those who settle again lift both limits
    // first.
    setFixedHeight(h);
    settling_ = false;
}

void DeleteConfirmDialog::_grow_if_clipped() {
    // Before the first show there is nothing to correct, since showEvent() settles the height
    // anyway.
    if (settling_ || !isVisible()) return;
    // Two pixels of slack absorb rounding: at a height of 600, a need of 602 is left alone and 603
    // settles again. A dialog with room to spare is not shrunk here.
    if (needed_height() > height() + 2) {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        _settle_height();
    }
}

void DeleteConfirmDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The constructor measured before the widgets were shown, when style and fonts may not have
    // been applied, so the height is settled once more at the first show. Later shows keep the
    // height they find.
    if (settled_on_show_) return;
    settled_on_show_ = true;
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    _settle_height();
}

}  // namespace plx_ui
