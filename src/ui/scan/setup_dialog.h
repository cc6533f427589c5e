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

    // ---- Folders pane and the panes still to come ------------------------------------------
    QScrollArea* _pane_folders();
    QString _folders_summary() const;
    QScrollArea* _pane_extras();
    QScrollArea* _pane_junk();
    QScrollArea* _pane_removals();
    QScrollArea* _pane_finish();
    QScrollArea* _pane_when();
    QString _extras_summary() const { return {}; }
    QString _junk_summary() const { return {}; }
    QString _removals_summary() const { return {}; }
    QString _finish_summary() const { return {}; }
    QString _when_summary() const { return {}; }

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

private:
    QWidget* _build_bar();
    QWidget* _build_head();
    QWidget* _build_mid();
    QWidget* _build_foot();
    void _on_rail(int index);
    void _refresh_foot();
    void _start();
    void _fill_skip_fields();
    // The restates of the panes still to come (extras, clean-up, removals,
    // finish, repeat, saved setups): nothing yet.
    void _refresh_later_panes() {}
    // The header notice: the last-scan line until a saved default can take
    // its place.
    void _refresh_default_notice();
    // The header's and footer's actions on the saved default; stand-ins.
    void _restore_default();
    void _forget_default();
    void _confirm_reset();
    void _make_default();
    QScrollArea* _pane_stand_in(int index);
    bool any_type_ticked() const;
    double now() const;
    PathRule path_rule() const;

    SetupSeams seams_;
    bool reclaimed_ = false;
    bool window_gone_ = false;
};

}  // namespace plx_ui
