#pragma once
// One file of a duplicate set: a tile (thumbnail with overlays, name, facts
// and a Mark box) for the grid view or a one-line row for the list view. It
// shows the keep verdict its set card gives it, the file's protection, its
// mark for removal, the facts chosen by the thumbnail size and, after the
// pointer rests on it, a hover card of the file's properties. Only set cards
// make file cards. The look comes from the application style sheet, keyed on
// object names and the text properties `selected`, `best` and `protected`.
//
// GUI thread only. The thumbnail is decoded by a pool job (thumb_job.h) that
// knows the card only by its id; the card registry resolves the id on the
// GUI thread, so a card destroyed meanwhile is never painted.

#include "core/models.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/services/thumb_cache.h"

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QStringView>

#include <string_view>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QCheckBox;
class QDialog;
class QMenu;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTimer;

namespace plx_ui {

class ClickableLabel;
class ElideLabel;
class FileCardOwner;

class ThumbnailCard final : public QFrame, public FileCardView {
    Q_OBJECT
public:
    // What the set card hands its file cards; the optional ones may be empty.
    struct Callbacks {
        std::function<void()> on_toggle;                          // after every change of the Mark box
        std::function<void(const QString& path)> on_preview;      // the inspector
        std::function<void(const plx_models::PhotoPtr&)> on_keep_only;
        std::function<void(const QString& path)> on_protect;
        std::function<void(const plx_models::PhotoPtr&)> on_find_similar;
        std::function<void(const QString& path)> on_unprotect;
    };
    struct Options {
        std::optional<int> sim;                 // percent, or nothing
        std::optional<bool> list_mode;          // unset: the list view switch decides
        std::optional<std::vector<QStringView>> facts;   // unset: by form and size
    };

    ThumbnailCard(plx_models::PhotoPtr info, Callbacks callbacks, Options options = {}, QWidget* parent = nullptr);
    ~ThumbnailCard() override;

    // Never changed after construction.
    const plx_models::PhotoPtr info;

    // ---- Verdict, protection and mark --------------------------------------------
    void set_best(bool value) override;
    void set_duplicate_badge(bool value);
    void set_keep_reason(const QString& why);
    void set_protected(bool value);
    // Ignores the last-copy lock (the set card's operations go around it).
    void set_selected(bool value) override;
    bool is_selected() const override;
    void set_quality(const QString& tag);
    void set_capture_time(std::optional<double> ts);
    void set_oldest(bool value);

    bool is_best_flag = false;
    bool is_protected_flag = false;
    std::optional<int> sim_value;
    // The set card's last-copy lock holds this card's Mark box.
    bool _last_copy_locked = false;

    // ---- The view the review drives ------------------------------------------------
    plx_models::PhotoPtr record() const override { return info; }
    bool is_keeper() const override { return is_best_flag; }
    bool is_protected() const override { return is_protected_flag; }
    bool can_mark() const override;
    bool is_loaded() const override { return _loaded; }
    QWidget* widget() override { return this; }
    void follow_path() override;
    QPixmap shown_thumbnail() const override;

    // The set card that owns this card; its cards are the siblings.
    void set_owner(FileCardOwner* owner);
    // The present cards of the owner (only this one without an owner).
    QList<ThumbnailCard*> _siblings() const;
    // The first sibling other than this one that is the keeper, or null.
    ThumbnailCard* _keeper_sibling() const;
    // The KEEP (or DUPLICATE) badge and, in row form, chip.
    std::vector<QLabel*> _verdict_widgets(bool keep) const;

    // ---- Thumbnail ----------------------------------------------------------------
    // Set by the window when it builds its thumbnail pool: a card that needs
    // its thumbnail hands itself over instead of decoding here.
    static std::function<void(ThumbnailCard*)> enqueue_loader;
    static constexpr int THUMB_RETRIES = 3;
    // Asks for the thumbnail once per arming.
    void load_now() override;
    // Shows a decode result (an image, nothing, or THUMB_IN_USE).
    void set_thumb_image(const CardThumbResult& result);
    bool _loaded = false;
    int in_use_count() const { return in_use_count_; }
    // Handed to the hook and not answered yet (the window clearing _loaded
    // when it drops the job ends the wait too).
    bool awaiting_thumb() const { return _loaded && awaiting_; }
    // The id the card's thumbnail jobs carry.
    quint64 card_id() const { return card_id_; }

    // ---- Menu, keys and dialogs --------------------------------------------------------
    // The key hints shown beside menu entries that also have keys.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> MENU_HINTS = {{
        {"preview", "Enter"},
        {"show_in_folder", "Ctrl + E"},
        {"mark_delete", "Space"},
        {"unmark", "Space"},
        {"protect_folder", "Ctrl + L"},
        {"unprotect_folder", "Ctrl + L"},
    }};
    // An entry's label: `text` when given, else the translation of `key`;
    // with the key's hint after a tab (the menu's shortcut column).
    static QString _hinted(std::string_view key, const QString& text = {});

    // The menu with its actions by role ("preview", "open", "reveal", "copy",
    // "find", "mark", "keep", "pair", "why_keep", "photo", "protect"; absent
    // roles are not in the table) and the keeper card the pair entry names.
    struct ContextMenu {
        QMenu* menu = nullptr;   // parented to the card
        std::map<QString, QAction*> actions;
        ThumbnailCard* keeper = nullptr;
    };
    ContextMenu build_context_menu();
    // Carries out a menu role chosen from `built`.
    void _run_menu_role(const QString& role, const ContextMenu& built);
    // Runs a menu at a global position and answers the chosen action (null:
    // dismissed); tests put their own in place.
    static std::function<QAction*(QMenu* menu, const QPoint& pos)> _exec_menu;
    // Runs the dialogs the card opens (default _exec_dialog).
    static std::function<int(QDialog* dialog)> run_dialog;

    // Why this copy is the keeper: the kept-reason dialog over its set card.
    void show_keep_reason();
    // The inspector at the facts level: the window's, else a preview dialog
    // of its own (Alt+Enter).
    void show_properties();

    // ---- Hover card -----------------------------------------------------------------
    // Monotonic milliseconds; tests install a fake.
    static std::function<long long()> hover_clock;
    static constexpr int HOVER_DELAY_MS = 650;
    static constexpr int HOVER_SCROLL_QUIET_MS = 800;
    static constexpr int HOVER_MOVE_FRESH_MS = 1200;
    QTimer* hover_timer() const { return hover_timer_; }
    // What the timer runs: shows the hover card when the pointer still rests
    // on the card; answers the rich text shown (empty: nothing shown).
    QString _hover_fire();
    // The hover card's rich text, every label and value escaped; empty when
    // there are no rows or reading them failed.
    QString hover_html() const;

    // ---- Parts (read by the set card, the window and tests) ------------------------
    bool is_list_row() const { return list_mode_; }
    const std::vector<QStringView>& fact_set() const { return facts_; }
    bool is_member() const { return member_; }
    QCheckBox* checkbox = nullptr;
    ClickableLabel* img = nullptr;
    ElideLabel* name_label = nullptr;
    ElideLabel* meta_label = nullptr;
    QLabel* res_label = nullptr;        // rows
    ElideLabel* age_label = nullptr;
    ElideLabel* created_label = nullptr;   // rows
    QLabel* match_label = nullptr;      // rows
    ElideLabel* folder_label = nullptr;
    QLabel* keep_badge = nullptr;
    QLabel* dup_badge = nullptr;
    QLabel* keep_chip = nullptr;        // rows
    QLabel* dup_chip = nullptr;         // rows
    QLabel* sim_badge = nullptr;
    QLabel* video_badge = nullptr;
    QLabel* lock_chip = nullptr;        // tiles; made when first protected
    QLabel* lock_badge = nullptr;       // rows
    // In tiles these four are made the first time they show (null until
    // then: most files never show them); rows make them with the row.
    QLabel* raw_badge = nullptr;
    QLabel* ai_badge = nullptr;
    QLabel* quality_tag = nullptr;
    QLabel* oldest_chip = nullptr;
    QLabel* tile_facts = nullptr;
    QPushButton* open_btn = nullptr;
    QWidget* badge_cell = nullptr;      // rows
    // The tile facts' bits as shown now ("age", "quality", "dpi").
    std::vector<QStringView> tile_fact_keys() const;

    static constexpr int TILE_FACTS_INSET = 6;
    static constexpr QStringView TILE_SEP = u" \u00B7 ";

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void build_tile();
    void build_row();
    void build_overlays();
    void build_name_badges();
    void build_mark_row();
    void make_lock_chip();
    // The chips a tile makes on first use, in their place in its layout.
    QLabel* tile_quality_tag();
    QLabel* tile_oldest_chip();
    // `sized`: polished and sized to its text now; else the caller sizes it
    // later (size_later / size_now).
    QLabel* make_badge(const char* object_name, const QString& text, QWidget* parent, bool sized = true);
    // A chip that starts hidden is measured the first time it is shown;
    // `fixed` also pins it to that size.
    void size_later(QLabel* chip, bool fixed);
    void size_now(QLabel* chip);
    void refresh_meta();
    void _fit_tile_facts();
    void place_tile_facts();
    void on_mark_changed();
    void open_file_now();
    void open_location_now();
    void show_text_on_image(const QString& text);
    void _repolish();
    // Shows or hides a chip; in a row's badge cell only as far as it fits.
    void show_chip(QLabel* chip, bool on);
    void fit_badge_cell();
    bool has_fact(QStringView key) const;
    // The name line's text: the path, or the name (shortened in a tile).
    QString shown_name() const;

    bool list_mode_ = false;
    std::vector<QStringView> facts_;
    CardSize thumb_;
    bool member_ = false;
    bool audio_ = false;
    bool document_ = false;
    bool show_paths_ = false;
    bool show_card_size_ = true;
    Callbacks cb_;
    quint64 card_id_ = 0;
    int in_use_count_ = 0;
    bool awaiting_ = false;
    QPointer<QWidget> owner_widget_;
    FileCardOwner* owner_ = nullptr;
    QTimer* hover_timer_ = nullptr;
    // The meta line's parts and the tile facts' bits, for set_capture_time.
    QStringList meta_parts_;
    QString capture_text_;
    std::vector<std::pair<QStringView, QString>> fact_bits_;
    std::vector<std::pair<QStringView, QString>> shown_bits_;
    bool age_replaced_ = false;
    bool age_column_shown_ = false;
    std::vector<QLabel*> cell_chips_;   // the badge cell's chips, left to right
    std::vector<bool> cell_want_;       // per chip of the cell: asked to show
    std::vector<std::pair<QLabel*, bool>> unsized_;   // chips not measured yet, and whether pinned
    QHBoxLayout* name_row_ = nullptr;   // tiles
};

// Delivers a job's result to the card with that id on the GUI thread; a
// card destroyed meanwhile gets nothing and the drop is logged at debug
// level. True when a card received it.
bool deliver_card_thumb(quint64 card_id, const CardThumbResult& result);
// The live card with that id, or null.
ThumbnailCard* card_by_id(quint64 card_id);
// Forgets the ids of destroyed cards whose jobs will never report (the
// window calls it after raising its epoch). Answers how many were forgotten.
int forget_dead_cards();
// Ids known to the registry (live cards and dead ones with a job out).
int card_registry_size();

}  // namespace plx_ui
