#pragma once
// The removal confirmation: the modal window every removal passes unless
// confirmations are off. It says what goes, how much and where to; lets the
// user change the route and its destination and untick whole folders; asks
// for an acknowledgement tick on big removals; and refuses to confirm while
// a check fails, with the reason on the confirm button. It removes, copies
// and writes nothing: after Accepted the caller reads kind(), move_dest(),
// kept_cards() and zip_first and acts on them.
//
// The window is read through ConfirmHost (found on the parent or its
// ancestors), ProtectionHost and the kit's Picker; the disks and the screen
// through ConfirmSeams. GUI thread.

#include "ui/removal/confirm_host.h"
#include "ui/removal/removal_checks.h"
#include "ui/removal/removal_messages.h"

#include <QDialog>
#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class QWidget;

namespace plx_ui {

class DestList;
class KitSwitchRow;

// One row of the breakdown tree: a folder, or a parent folder grouping two
// or more of them (its children).
struct NestedRow {
    QString label;
    QString folder;   // the full path the row stands for
    int goes = 0;
    std::optional<int> stays;
    std::int64_t frees = 0;
    std::vector<NestedRow> children;
};

// Groups breakdown rows under their parent folder: a parent holding one row
// gives that row; one holding more gives a summing row with them as
// children (labelled by base name). Top rows by goes, most first, then label.
std::vector<NestedRow> _nest_breakdown(const std::vector<BreakdownRow>& rows);

// The widgets a test or a caller may look at.
struct ConfirmWidgets {
    QLabel* header = nullptr;
    QLabel* scale = nullptr;
    QLabel* where_caption = nullptr;
    DestList* routes = nullptr;
    QLabel* note = nullptr;
    QLabel* no_quarantine = nullptr;   // why the quarantine is not offered, when it is not
    QWidget* dest_section = nullptr;
    QLineEdit* dest_field = nullptr;
    QPushButton* browse = nullptr;
    QPushButton* recent = nullptr;
    QMenu* recent_menu = nullptr;
    KitSwitchRow* keep_tree = nullptr;
    KitSwitchRow* clash_skip = nullptr;
    QLabel* cross_row = nullptr;
    QLabel* room_row = nullptr;
    QLabel* writable_row = nullptr;
    QLabel* in_scan_row = nullptr;
    QLabel* keep_line = nullptr;
    QWidget* singles_box = nullptr;
    QLabel* singles_warn = nullptr;
    QLabel* undo_line = nullptr;
    QLabel* untick_line = nullptr;
    QLabel* space_caption = nullptr;
    QWidget* space_row = nullptr;
    QLabel* space_drive = nullptr;
    QProgressBar* space_bar = nullptr;
    QLabel* space_free = nullptr;
    QLabel* no_space_line = nullptr;
    QLabel* free_chip = nullptr;
    QWidget* tight_box = nullptr;
    QScrollArea* tiles = nullptr;
    std::vector<QFrame*> tile_frames;
    QTreeView* file_list = nullptr;
    QTreeWidget* tree = nullptr;
    QWidget* tree_caption = nullptr;
    QPushButton* view_all = nullptr;
    QPushButton* view_ticked = nullptr;
    QLineEdit* filter = nullptr;
    QLabel* empties = nullptr;
    QLabel* blocked = nullptr;
    QPushButton* show_list = nullptr;
    QWidget* blocked_list = nullptr;
    std::vector<QLabel*> offline_lines;
    QWidget* right_column = nullptr;
    QScrollArea* left_scroll = nullptr;
    QCheckBox* ack = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* zip_first = nullptr;
    QPushButton* confirm = nullptr;
};

class DeleteConfirmDialog final : public QDialog {
    Q_OBJECT
public:
    static constexpr int COLS = 3;
    static constexpr int WIN_W = 900;
    static constexpr int WIN_W_MIN = 720;
    static constexpr double MAX_WIDTH_FRACTION = 0.62;
    static constexpr double MAX_SCREEN_FRACTION = 0.9;
    static constexpr int TILE_SPAN = 110;
    static constexpr int MAX = 28;
    static constexpr int BIG = 200;
    static constexpr std::int64_t DEST_HEADROOM = 67'108'864;
    static constexpr int RECENT_DESTS = 3;
    static constexpr int FOLDER_KEY_ROLE = Qt::UserRole + 1;

    // `kind` is the route the removal road chose (folder, link, quarantine
    // or bin); `move_dest` the window's move destination for the folder
    // route; `singles` a removal of files without other copies.
    DeleteConfirmDialog(std::vector<MiniCard> selected_cards, QWidget* parent, const QString& kind,
                        const QString& move_dest, bool singles, ConfirmSeams seams = {});
    ~DeleteConfirmDialog() override;

    // Results, read after Accepted.
    QString kind() const;
    QString move_dest() const { return move_dest_; }
    std::vector<MiniCard> kept_cards() const;
    bool zip_first = false;

    const ConfirmWidgets& widgets() const { return w_; }
    int going_count() const { return int(going_.size()); }
    std::int64_t going_bytes() const { return total_; }
    // Disk-usage queries made so far (each path is asked at most once).
    int usage_queries() const { return usage_queries_; }

    // The preflight reason on the confirm button; empty when none.
    QString _preflight();
    QString _dest_dir() const;
    std::int64_t _dest_need();
    QString _drive_of(const QString& path) const;
    std::optional<QSet<QString>> _ticked_folder_keys() const;
    void _set_tick_view(const QString& which);
    void _filter_tree(const QString& text);
    void _use_recent_dest(const QString& path);
    void _fill_recent_dests();
    void _pick_move_dest();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Host;
    // Construction.
    void build_left(QVBoxLayout* column);
    void build_right(QVBoxLayout* column);
    void build_dest_section(QVBoxLayout* column);
    void build_summary(QVBoxLayout* column);
    void build_tiles(QVBoxLayout* column);
    void build_file_list(QVBoxLayout* column);
    void build_tree(QVBoxLayout* column, const std::vector<BreakdownRow>& rows);
    void build_warnings(QVBoxLayout* column);
    void build_buttons(QVBoxLayout* outer);

    // Keeping everything in step.
    void _sync_dest();
    void _sync_confirm_enabled();
    void _sync_preflight_rows(const QString& route);
    void _sync_space_row(const QString& route);
    void _rebuild_tight_box();
    void _recount_from_ticks();
    void _on_tree_tick(QTreeWidgetItem* item, int column);
    void _settle_height();
    void _grow_if_clipped();
    int needed_height();
    void _zip_and_accept();
    void _pop_recent_dests();

    QString route() const;
    bool removes(const QString& route) const;
    bool writes_to_dest(const QString& route) const;
    std::optional<DiskUsage> _dest_usage(const QString& path);
    bool _dest_writable(const QString& path);
    bool _dest_inside_scan();
    const std::vector<char>& same_volume_flags();   // per handed-in card, for the destination
    std::optional<QString> _card_folder_key(const MiniCard& card) const;

    ConfirmSeams seams_;
    ConfirmHost* host_ = nullptr;
    ConfirmWidgets w_;

    std::vector<MiniCard> all_cards_;
    std::vector<int> blocked_;             // indices into all_cards_
    std::vector<OfflineRow> offline_rows_;
    std::vector<int> base_going_;          // indices, in order
    std::vector<int> going_;
    std::int64_t total_ = 0;
    std::vector<std::optional<int>> set_no_;   // per base going file
    // Per base going file, whether the link route can link it (an exact copy
    // stays); empty when the window could not tell.
    std::vector<char> linkable_;
    QString move_dest_;
    bool dest_is_zip_ = false;   // the destination was chosen as a ZIP file
    QString shown_route_;
    bool singles_ = false;
    int win_w_ = WIN_W;
    int big_ = BIG;
    bool erasing_ = false;
    // The link route's texts when the going files split into links and the
    // others (erased, binned or quarantined).
    void link_route_texts(int n, const QString& size, QString& header, QString& note, QString& button) const;
    // The going files the link route can link.
    int links_going() const;
    bool bin_facility_ = true;
    // Why the quarantine is not offered; nothing when it is.
    std::optional<QString> no_quarantine_;
    QString confirm_label_;
    QString confirm_style_;

    // Per-window probe caches.
    QHash<QString, bool> writable_cache_;
    QHash<QString, std::optional<DiskUsage>> free_cache_;
    int usage_queries_ = 0;
    QString same_volume_dest_;
    std::vector<char> same_volume_;
    std::vector<QString> root_of_going_;   // volume roots of the base going files, computed once
    std::vector<QString> folder_key_of_;   // per base going file; empty when unknown

    std::vector<BinShortfall> bin_short_;
    bool bin_short_stale_ = false;
    bool lines_built_ = false;
    std::vector<QLabel*> tight_lines_;

    QString tick_view_ = QStringLiteral("all");
    bool recounting_ = false;

    bool settling_ = false;
    bool settled_on_show_ = false;
    bool left_scrolled_ = false;
    QWidget* left_column_ = nullptr;
    QWidget* columns_host_ = nullptr;
    QScrollArea* tile_area_ = nullptr;
};

}  // namespace plx_ui
