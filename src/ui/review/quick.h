#pragma once
// QuickController: what a set card's main button, compare button and menu
// run, and what file cards and the viewers call back for: mark a file, keep
// one copy, open the inspector, declare files not duplicates. It also walks
// the compare window from set to set, building the next page of cards when
// the pass runs past the last built one.
//
// GUI thread only. The viewers run modally: a card may be gone when one
// returns, so cards are held through guarded widgets across them.

#include "core/models.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/kit/widget_helpers.h"
#include "ui/results/result_model.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

class QWidget;

namespace plx_ui {

class Asker;
class FooterHost;
class MarkingControls;
class ProtectionHost;
class RemovalRequestHost;
class RenderController;
class SelectionController;
class SummaryController;
class ToastHost;
class Viewers;

// What the controller works with; every pointer must outlive it.
struct QuickHosts {
    ResultModel* model = nullptr;
    RenderController* render = nullptr;
    SelectionController* selection = nullptr;
    SummaryController* summary = nullptr;   // the footer's nouns
    MarkingControls* controls = nullptr;
    ProtectionHost* protection = nullptr;
    ToastHost* toasts = nullptr;
    Asker* asker = nullptr;
    Viewers* viewers = nullptr;
    FooterHost* footer = nullptr;            // the singles' action chooser
    RemovalRequestHost* removal = nullptr;   // removal without the automatic tail
    QWidget* parent = nullptr;               // the viewers' and boxes' parent
    // The window shows its keep-rule control and focuses it; false when it
    // has none.
    std::function<bool()> reveal_keep_rule;
    // The ignored-pairs store and its filter; empty: the program's own.
    std::function<std::int64_t(const QStringList& paths)> ignore_add;
    std::function<plx_models::ScanResult(plx_models::ScanResult sets)> ignore_filter;
    // Whether a picture can be decoded; empty: the program's decoders.
    std::function<bool(const QString& path)> can_open;
    // Drops every mark of these paths; empty: nothing to drop.
    std::function<int(const QStringList& paths)> forget_marks;
};

// Where a set stands in a compare pass.
struct ComparePass {
    std::optional<int> set_no;
    int set_total = 0;
    int unresolved = 0;
};

// The answers of the "not duplicates" question.
inline const QString IGNORE_ONE = QStringLiteral("one");
inline const QString IGNORE_ALL = QStringLiteral("all");

// Candidates the difference pair is picked from.
inline constexpr int DIFF_CANDIDATES = 8;

class QuickController : public QObject {
    Q_OBJECT
public:
    explicit QuickController(QuickHosts hosts, QObject* parent = nullptr);

    // The set card's main button, compare button and menu entries, the keys
    // and the compare pass. Unknown actions do nothing.
    void handle_quick(const QString& action, SetCardView* card);

    // ---- Compare ----
    void _compare(SetCardView* card);
    // Nothing when it cannot be worked out; the window still opens.
    std::optional<ComparePass> _compare_pass_state(SetCardView* card);
    void _compare_next(SetCardView* card);

    // ---- Not duplicates ----
    // "one", "all", or nothing (Cancel or closed). `offer_one` false asks
    // with the all-pairs button as the only accept button.
    std::optional<QString> confirm_ignore(std::int64_t n_files, std::int64_t n_pairs, bool allow_all = false,
                                          bool offer_one = true);
    void _ignore_set(SetCardView* card);
    bool ignore_one_pair(const QString& path_a, const QString& path_b);

    // ---- Inspector ----
    bool open_preview(const QString& path, std::optional<int> level = std::nullopt);
    // The built set card and file card showing the path (by normalised key).
    std::pair<SetCardView*, FileCardView*> _card_pair_for(const QString& path) const;
    bool _preview_mark(const plx_models::PhotoPtr& record);
    bool _preview_keep_only(const plx_models::PhotoPtr& record);
    bool focus_keep_rule();

private:
    void _diff(SetCardView* card);
    void _clean(SetCardView* card);
    void _keep_best(SetCardView* card);
    void _burst_thin(SetCardView* card);
    void _delete_single(SetCardView* card);
    bool is_protected(const QString& path) const;
    // The set's number as its card shows it (its 1-based place in the render
    // order); nothing for a set that is not rendered.
    std::optional<int> render_number(const plx_models::PhotoSet* set) const;
    QString rule() const;
    void toast(const QString& text, const QString& kind = QStringLiteral("info"));
    void update_summary();

    QuickHosts h_;
};

}  // namespace plx_ui
