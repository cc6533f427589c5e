#pragma once
// DetectBar: the one-line strip under the results that breaks the shown sets
// down by how they were matched (counts are sets) or by file extension
// (counts are files), with an "All" chip and one chip per kind or extension
// present. Chips that do not fit fold into a "more" button whose menu is
// filled each time it opens. A click on a chip narrows the results to it; a
// second click, or "All", shows everything again.
//
// The filters themselves live with the view state (the window hands the bar
// their two members); the bar re-renders and scrolls through its hooks. The
// chips are rebuilt only when the sets (by identity and size), the mode or
// the active chip changed since the last build.
//
// GUI thread only.

#include "core/models.h"

#include <QFrame>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QButtonGroup;
class QHBoxLayout;
class QMenu;
class QPushButton;

namespace plx_ui {

class ChipScrollArea;

using ChipKey = std::optional<QString>;   // none: the "All" chip

// What the bar reaches of the window.
struct DetectBarHooks {
    // The sets the bar describes (the current sets narrowed to the open
    // duplicates tab).
    std::function<plx_models::SetListPtr()> source;
    // The two filters of the view state; both must outlive the bar.
    std::optional<QString>* kind_filter = nullptr;
    std::optional<QString>* ext_filter = nullptr;
    // Re-renders the results keeping the marks (not the side panel).
    std::function<void()> rerender;
    std::function<void()> scroll_results_top;
    std::function<void()> apply_all_filters;
    std::function<void()> restate_dup_hero;
};

// One chip's entry: its key, its label and its count.
struct DetectEntry {
    QString key;
    QString label;
    long long count = 0;
    QString color;   // empty: no dot
};

// What the bar counts of one set: its detection kind and the extensions of
// its files with their counts, in file order.
struct SetFacts {
    QString kind;
    std::vector<std::pair<QString, int>> exts;
};
// From this many sets the counts of a new result are worked out on the
// thread pool; the bar keeps its chips until they arrive and then builds.
inline constexpr std::size_t ASYNC_FACTS_MIN = 20'000;
// The facts of each set, in order. Reads the records only: safe on a pool
// thread while the sets are held.
std::vector<SetFacts> set_facts(const std::vector<plx_models::SetPtr>& sets);
std::vector<std::pair<QString, long long>> extension_counts(const std::vector<SetFacts>& facts);
std::vector<std::pair<QString, long long>> kind_counts(const std::vector<SetFacts>& facts);
struct DetectCounts {
    std::vector<std::pair<QString, long long>> exts;
    std::vector<std::pair<QString, long long>> kinds;
};
DetectCounts detect_counts(const std::vector<plx_models::SetPtr>& sets);

// Extension counts of every file of the sets: lower-case extension with its
// dot ("" for none), most files first, ties in the order first met.
std::vector<std::pair<QString, long long>> extension_counts(const std::vector<plx_models::SetPtr>& sets);
// Detection-kind counts of the sets: most sets first; on equal counts in the
// fixed kind order, kinds outside it after those, in the order first met.
std::vector<std::pair<QString, long long>> kind_counts(const std::vector<plx_models::SetPtr>& sets);

// How many chips after "All" stay in view: chip i gets the whole room A when
// it is the last one, else A less the gap and the "more" button's width M; the
// walk stops at the first chip that would pass its room. `used` starts with
// the "All" chip and its gap.
int fit_chip_count(const std::vector<int>& widths, int all_width, int room, int gap, int more_width);

class DetectBar final : public QFrame {
    Q_OBJECT
public:
    static constexpr int MENU_FAMILY_MIN = 13;   // more hidden chips than 12 group by family

    explicit DetectBar(DetectBarHooks hooks, QWidget* parent = nullptr);

    void _set_detect_mode(int idx);
    void _on_detect_mode_changed(int idx);
    ChipKey _active_chip_key() const;
    void _update_detect_bar();
    void _resize_detect_chip_area();
    void _fit_detect_chips();
    void _fill_detect_more();
    void _add_detect_more_row(QMenu* menu, const ChipKey& key, QPushButton* btn, const ChipKey& cur);
    // Hidden chips by family: photos, RAW, videos, audio, documents (each
    // present even when empty), then "Other" when any chip has no family.
    using HiddenChip = std::pair<ChipKey, QPushButton*>;
    static std::vector<std::pair<QString, std::vector<HiddenChip>>> _extension_families(
        const std::vector<HiddenChip>& hidden);
    QPushButton* _add_detect_chip(const ChipKey& key, const QString& label, long long count, const QString& color);
    void _on_detect_chip(const ChipKey& key);
    // Forgets the change signature: the next update always rebuilds.
    void clear_signature() { _detect_bar_sig.reset(); }
    // Results of at least this many sets are counted off the GUI thread.
    std::size_t async_min = ASYNC_FACTS_MIN;
    // Facts are being worked out for a new result.
    bool counting() const;

    QString _detect_bar_mode = QStringLiteral("detection");
    QPushButton* _detect_by_detection_btn = nullptr;
    QPushButton* _detect_by_extension_btn = nullptr;
    QButtonGroup* _detect_mode_group = nullptr;
    QWidget* _detect_chip_host = nullptr;
    QHBoxLayout* _detect_chip_row = nullptr;
    ChipScrollArea* _detect_chip_scroll = nullptr;
    std::vector<std::pair<ChipKey, QPushButton*>> _detect_order;
    std::vector<std::pair<ChipKey, long long>> _detect_chip_counts;
    std::vector<HiddenChip> _detect_hidden;
    QPointer<QPushButton> _detect_more_btn;
    QMenu* _detect_more_menu = nullptr;
    // How many times the chips were built (the signature's test reads it).
    int builds() const { return builds_; }
    QPushButton* chip(const ChipKey& key) const;
    QMenu* more_menu() const { return _detect_more_menu; }

private:
    struct Signature {
        std::vector<plx_models::SetPtr> sets;   // held: identities cannot be reused meanwhile
        std::vector<std::size_t> sizes;
        QString mode;
        ChipKey active;
        bool operator==(const Signature&) const = default;
    };
    std::optional<QString>& mode_filter();
    void clear_chip_row();
    void refilter();

    DetectBarHooks h_;
    std::optional<Signature> _detect_bar_sig;
    plx_models::SetListPtr sig_list_;       // the list the signature was made of
    plx_models::SetListPtr pending_list_;   // the list the pending pass counts
    // The counts of one list of sets; a chip click or a mode switch reuses them.
    struct Facts {
        std::vector<plx_models::SetPtr> sets;
        std::vector<std::size_t> sizes;
        DetectCounts counts;
    };
    std::optional<Facts> facts_;
    // The pass of a new result, and the sets it is for.
    QPointer<QObject> facts_watch_;
    std::optional<Facts> facts_pending_;
    void start_facts(const Signature& sig);
    int builds_ = 0;
};

}  // namespace plx_ui
