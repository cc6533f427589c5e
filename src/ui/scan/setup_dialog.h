#pragma once
// The scan setup dialog: the modal window between the Scan button and a
// running scan. A title bar; a header with the folders, their free space and
// a notice; a rail of nine sections beside their panes; a footer with the
// scan's estimated time and memory and Start.
//
// It keeps no scan options of its own. Every control reads the option where
// it lives on the window (the scan model's widgets and the SetupFields) and
// an edit writes it there at once and saves the whole settings; only the
// strength slider waits for Start. While it is open the dialog borrows the
// window's folder widgets, and gives them back when it closes or is
// destroyed.
//
// `_building` is set while the dialog builds itself and while it writes its
// own controls from the window: handlers that write the window return at
// once then, and _refresh does nothing. _refresh itself writes nothing on the
// window and saves nothing.
//
// GUI thread only.

#include "ui/scan/setup_host.h"
#include "ui/scan/setup_rules.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class QStackedWidget;
class QVBoxLayout;

namespace plx_ui {

class DragByTitleBar;
class KitChip;
class KitNotice;
class KitRail;
class KitRangeSlider;
class KitSeg;
class KitSwitchRow;
class KitTags;
class KitVariant;
class ScanSetupDialog;

// What a test changes of the dialog's surroundings; the defaults are the
// program's own.
struct SetupSeams {
    // Free bytes of the volume holding a folder; none when it cannot be read.
    std::function<std::optional<std::int64_t>(const QString& folder)> free_bytes;
    // Whether the decoders behind the near-copy variants exist here.
    std::optional<bool> video_decoder, audio_decoder, pdf_reader;
    // Seconds since the epoch, for ages.
    std::function<double()> now;
    // How paths compare (history match, skip impact).
    std::optional<PathRule> path_rule;
    // Whether the dialog draws its own frame; none: frameless_chrome().
    std::optional<bool> frameless;
};

// One section of the rail: its key, icon, title text key, pane builder and
// summary.
struct SetupSection {
    const char* key;
    const char* icon;
    const char* title_key;
    QScrollArea* (ScanSetupDialog::*pane)();
    QString (ScanSetupDialog::*summary)() const;
};

// The sources of the match variants: what each chip's state follows.
enum class VariantSource { exact, similar, rotate, crop, rawjpeg, vsimilar, asimilar, dsimilar };

class ScanSetupDialog final : public QDialog {
    Q_OBJECT
public:
    static constexpr int RAIL_W = 158;
    static constexpr int PANE_H = 420;
    static constexpr int WIN_W = 760;
    static constexpr int WIN_MIN_W = 520;
    static constexpr int WIN_MAX_W = 900;
    // Strength: crops dim at or above the ceiling, rotations below the floor.
    static constexpr int CROP_CEILING = 95;
    static constexpr int ROT_FLOOR = 85;

    // In rail order; a section's index is its rail index.
    static const std::array<SetupSection, 9> SECTIONS;
    // The rail index of a section key; none for an unknown key.
    static std::optional<int> section_index(QStringView key);

    // The strength notes: the shown one is the highest bar at or below the
    // strength.
    static const std::array<std::pair<int, const char*>, 6> NOTES;
    // The least image size and file age choices: (value, label key).
    static const std::array<std::pair<long long, const char*>, 4> PX_CHOICES;
    static const std::array<std::pair<long long, const char*>, 3> WHEN_CHOICES;

    // `parent` null: the window's widget when the host is one.
    explicit ScanSetupDialog(SetupHost& win, QWidget* parent = nullptr, SetupSeams seams = {});
    ~ScanSetupDialog() override;

    // The window's folder list was rebuilt and holds `count` folders.
    void on_folders_changed(int count);
    // Gives the borrowed widgets back and lets the window forget the dialog
    // before the dialog closes.
    void done(int result) override;
    // The window is going away before the dialog: the dialog no longer
    // touches it, and its borrowed widgets go with it.
    void forget_window() { window_gone_ = true; }

    // ---- What the panes use --------------------------------------------------------
    // A scroll area and the column inside it, holding the title and hint.
    std::pair<QScrollArea*, QVBoxLayout*> _pane_shell(const char* title_key, const char* hint_key);
    // Saves the settings, then refreshes; a failure is logged.
    void _save();
    // Ticks or clears the window's box (its own handlers run), then saves.
    void _mirror_to_window(QCheckBox* box, bool on);
    // Stores the value on the window's field, then saves; a null field (one
    // the window lacks) is left alone and nothing is saved.
    void _set_win_flag(bool* field, bool on);
    template <class T, class V>
    void _set_win_value(T* field, V&& value) {
        if (!field) return;
        *field = std::forward<V>(value);
        _save();
    }
    // Re-reads everything from the window; nothing while building.
    void _refresh();
    // The newest scan record sharing a root with the folders; null when none.
    const plx_json::Object* _history_match() const;
    long long _file_estimate() const;
    ScanRate _scan_rate() const;
    QString _last_scan_line() const;
    // (label, tooltip) of the folder chip.
    std::pair<QString, QString> _folder_label() const;
    QString _free_space_line() const;

    // ---- Match pane ---------------------------------------------------------------------
    QScrollArea* _pane_match();
    void _on_strength(int value);
    void _refresh_variants(int strength);
    QString _variant_state(VariantSource source, int strength) const;
    // Why the decoder behind the source is missing; empty when it is not.
    QString _decoder_missing(VariantSource source) const;
    QString _match_summary() const;

    // ---- Files pane ---------------------------------------------------------------------
    QScrollArea* _pane_files();
    static std::int64_t _cache_bytes();
    void _restate_cache_btn();
    void _clear_cache();
    QString _files_summary() const;

    // ---- Skip pane ----------------------------------------------------------------------
    QScrollArea* _pane_skip();
    void _push_sizes();
    bool _sync_size_error();
    void _sync_size_slider();
    void _sizes_from_slider(std::int64_t low, std::int64_t high);
    // The folder the path patterns in view belong to; none: every folder.
    std::optional<QString> _glob_target() const;
    void _pull_globs();
    void _push_globs();
    void _refresh_glob_scope();
    void _pull_name_globs();
    void _push_name_globs();
    static QStringList _split_globs(const QString& text);
    QString _skip_impact_text();
    QString _skip_summary() const;

    // ---- Folders pane ---------------------------------------------------------------------
    QScrollArea* _pane_folders();
    QString _folders_summary() const;

    // ---- Extras, clean-up, removals and finish ----------------------------------------------
    // A switch row of a pane: its window field, or the window's box it
    // mirrors, and its texts.
    struct FlagRow {
        bool* SetupFields::*field;
        QPointer<QCheckBox> ScanModelWidgets::*box;
        const char* title_key;
        const char* description_key;
        const char* cost_key;
    };
    static constexpr int _CONFIRM_OVER_MAX = 10'000'000;
    static constexpr long long MB = 1'048'576;
    static const std::array<FlagRow, 3> _EXTRA_ROWS;
    static const std::array<FlagRow, 4> _JUNK_ROWS;
    static const std::array<FlagRow, 3> _FINISH_ROWS;

    QScrollArea* _pane_extras();
    QScrollArea* _pane_junk();
    QScrollArea* _pane_removals();
    QScrollArea* _pane_finish();
    bool _extra_state(const FlagRow& row) const;
    void _set_extra(const FlagRow& row, bool on);
    void _on_big_files();
    void _on_keep_rule(int index);
    void _on_confirm_over();
    void _on_auto_pick_row(bool on);
    void _on_learn_keep(bool on);
    void _sync_rem_safety();
    void _refresh_removals();
    void _refresh_finish();
    QString _extras_summary() const;
    QString _junk_summary() const;
    QString _removals_summary() const;
    QString _finish_summary() const;

    // ---- Repeat pane and saved setups -------------------------------------------------------
    static constexpr int _SCHED_SLOT_MIN = 30;
    static constexpr int _MAX_SETUPS = 12;
    static constexpr int _SETUP_NAME_MAX = 60;

    QScrollArea* _pane_when();
    void _on_watch(bool on);
    void _on_sched(bool on);
    void _on_sched_mode(int index);
    void _on_sched_when(int index);
    void _on_sched_hours();
    // A stored weekly time as a choosable slot: 540 when unreadable, held to
    // a day, rounded down to the half-hour.
    static int _snap_at(const QVariant& minutes);
    QString _next_scan_text();
    QString _when_summary() const;
    QWidget* _build_setups();
    // Entries whose name is text and whose value is a map, newest first;
    // equal times keep their stored order.
    std::vector<std::pair<QString, plx_json::Object>> _setups() const;
    void _refresh_setups();
    void _say_setup_name_cap(const QString& text);
    void _save_setup();
    void _load_setup();
    void _delete_setup();

    // ---- Saved scan default ----------------------------------------------------------------------
    // The settings keys a saved default and a saved setup hold, in order.
    static const std::array<QStringView, 27> _DEFAULTABLE;
    // `cfg` reduced to the defaultable keys.
    static plx_json::Object _defaultable_of(const plx_json::Object& cfg);
    plx_json::Object _saved_default() const;
    int _setup_strength() const;
    QStringList _differs_from_default();
    void _refresh_default_note();
    void _make_default();
    void _restore_default();
    void _forget_default();
    void _confirm_reset();
    void _reset_setup();

    SetupHost& win;
    bool _building = true;
    bool _frameless_dialog = false;
    QString _impact_sig, _impact_txt;
    bool _size_bad = false;

    // Frame.
    DragByTitleBar* chrome = nullptr;
    KitRail* rail = nullptr;
    QStackedWidget* panes = nullptr;
    QLabel* path_chip = nullptr;
    QLabel* path_meta = nullptr;
    KitNotice* head_note = nullptr;
    QPushButton* default_restore_btn = nullptr;
    QPushButton* default_forget_btn = nullptr;
    QPushButton* reset_btn = nullptr;
    QLabel* folders_empty = nullptr;
    QLabel* est_big = nullptr;
    QLabel* est_basis = nullptr;
    QLabel* est_stop = nullptr;
    QPushButton* default_btn = nullptr;
    QPushButton* start_btn = nullptr;

    // Match.
    QWidget* strength_box = nullptr;
    QLabel* sim_pill = nullptr;
    QSlider* sim_slider = nullptr;
    QLabel* sim_note = nullptr;
    QLabel* vnote = nullptr;
    struct VariantGroup {
        QPointer<QCheckBox> ScanModelWidgets::*box;
        QWidget* group;
        std::vector<std::pair<KitVariant*, VariantSource>> chips;
    };
    std::vector<VariantGroup> variant_groups;

    // Files.
    std::vector<std::pair<QPointer<QCheckBox> ScanModelWidgets::*, KitChip*>> type_chips;
    KitSwitchRow* row_recurse = nullptr;
    KitSwitchRow* row_links = nullptr;
    QPushButton* cache_btn = nullptr;

    // Skip.
    QLineEdit* min_edit = nullptr;
    QComboBox* min_unit = nullptr;
    QLineEdit* max_edit = nullptr;
    QComboBox* max_unit = nullptr;
    QLabel* size_err = nullptr;
    KitRangeSlider* size_range = nullptr;
    QComboBox* px_combo = nullptr;
    QComboBox* when_combo = nullptr;
    KitNotice* skip_impact = nullptr;
    KitSwitchRow* row_cloud = nullptr;
    KitSeg* glob_scope = nullptr;
    QComboBox* glob_folder = nullptr;
    QWidget* glob_scope_host = nullptr;
    KitTags* globs = nullptr;
    KitTags* name_incl = nullptr;
    KitTags* name_excl = nullptr;

    // Extras, clean-up, removals, finish.
    std::vector<std::pair<const FlagRow*, KitSwitchRow*>> extra_rows, junk_rows, finish_rows;
    QLineEdit* big_edit = nullptr;
    QComboBox* keep_combo = nullptr;
    QLineEdit* confirm_edit = nullptr;
    KitSwitchRow* row_auto = nullptr;
    KitSwitchRow* row_zip = nullptr;
    KitSwitchRow* row_ask = nullptr;
    KitSwitchRow* row_learn = nullptr;
    KitSwitchRow* row_erase = nullptr;
    KitSwitchRow* row_tree = nullptr;
    KitSwitchRow* row_clash = nullptr;
    QPointer<KitNotice> _rem_safety;

    // Repeat.
    KitSwitchRow* row_watch = nullptr;
    KitSwitchRow* row_sched = nullptr;
    KitSeg* sched_seg = nullptr;
    QStackedWidget* sched_stack = nullptr;
    QLineEdit* hours_edit = nullptr;
    QComboBox* day_combo = nullptr;
    QComboBox* at_combo = nullptr;
    QLineEdit* next_edit = nullptr;
    QLabel* sched_words = nullptr;

    // Saved setups.
    QComboBox* setup_combo = nullptr;
    QPushButton* setup_load_btn = nullptr;
    QPushButton* setup_del_btn = nullptr;
    QLineEdit* setup_name = nullptr;
    QPushButton* setup_save_btn = nullptr;
    bool _setup_name_at_cap = false;

private:
    QWidget* _build_bar();
    QWidget* _build_head();
    QWidget* _build_mid();
    QWidget* _build_foot();
    void _on_rail(int index);
    void _refresh_foot();
    void _start();
    void _fill_skip_fields();
    // Collects the settings with the setup strength as the default
    // strength; throws what the collection throws.
    plx_json::Object collect_with_strength();
    // Saves for an action that stops on failure: false (logged with `what`,
    // and a warning toast of `failed_key`) when the save failed or threw.
    bool save_or_say(const char* what, const char* failed_key);
    int current_section() const;
    // The strength of a cleaned dictionary as the next scan's.
    void override_strength(const plx_json::Object& cfg);
    bool any_type_ticked() const;
    double now() const;
    PathRule path_rule() const;

    SetupSeams seams_;
    bool reclaimed_ = false;
    bool window_gone_ = false;
};

}  // namespace plx_ui
