#pragma once
// Virtualizer: once 500 or more sets are rendered, set cards far from the
// viewport become light spacers of the same height (virtual slots) and come
// back when the viewport nears them again. A slot keeps what the user may
// have changed: marked files, keepers, note, review and collapse states and
// the filter verdict. Code that must reach every card materialises the
// slots first.
//
// GUI thread only. Cards are held through guarded pointers; a spacer gone
// before a pass is skipped.

#include "ui/review/render.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace plx_ui {

class ArrivalController;
class MarkingControls;
class ProtectionHost;
class RenderWindow;
class NotesStore;

// Rendered sets (built plus virtual) from which the pass acts.
inline constexpr int VIRT_MIN_CARDS = 500;
// Cards wholly beyond this distance from the viewport may be destroyed;
// slots within the keep distance are rebuilt. Between them nothing moves.
inline constexpr int VIRT_DESTROY_PX = 4500;
inline constexpr int VIRT_KEEP_PX = 2500;
inline constexpr int VIRT_SPACER_MIN_H = 40;
// Rebuilding more slots than this tells the status line first.
inline constexpr int MATERIALIZE_NOTICE_MIN = 100;
// The lazy thumbnail pass after slots were rebuilt.
inline constexpr int REBUILT_THUMBS_MS = 60;

// What the virtualizer works with; every pointer must outlive it.
struct VirtHosts {
    ResultModel* model = nullptr;
    RenderController* render = nullptr;
    RenderWindow* window = nullptr;
    MarkingControls* controls = nullptr;
    ProtectionHost* protection = nullptr;
    ArrivalController* arrival = nullptr;   // the collapse-scroll suppression
    NotesStore* notes = nullptr;
    // Shows a text in the window's status line; empty: none.
    std::function<void(const QString& text)> status;
    // Lets pending events through once; empty: QCoreApplication's.
    std::function<void()> pump;
    // The bulk render's list of cards to delete during its drain; null
    // (or empty function) when no bulk render runs.
    std::function<std::vector<QPointer<QWidget>>*()> drain_dying;
};

// The spacer of a slot: one plain widget that paints its own text ("Set {n}
// · not built yet", made when painted) over the styled background. A list
// holds one per slot, so it carries no layout and no child label, and it
// takes its style sheet look only when first painted: polished under the
// application's style sheet, a widget keeps several KB of resolved rules,
// palettes and fonts, and most slots are never seen.
class VirtSpacer final : public QWidget {
    Q_OBJECT
public:
    VirtSpacer(int number, int height, QWidget* parent);
    QString text() const;
    // The set number of its slot.
    int number() const { return number_; }
    QSize sizeHint() const override { return {0, height_}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Whether it took its style sheet look (it was painted).
    bool styled() const { return styled_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int number_;
    int height_;
    bool styled_ = false;
};

class Virtualizer : public QObject {
    Q_OBJECT
public:
    explicit Virtualizer(VirtHosts hosts, QObject* parent = nullptr);

    void _virtualize_pass();
    bool _card_destroyable(SetCardView* card) const;
    void _destroy_card(SetCardView* card);
    // False when there was no slot of that number.
    bool _rebuild_slot(int number);
    void _materialize_slots(bool only_stateful = false, bool refilter = true);

    // The spacer of a slot: "Set {n} · not built yet", `height` high (at
    // least VIRT_SPACER_MIN_H).
    static QWidget* make_spacer(int number, int height, QWidget* parent);

private:
    void _delete_later(QWidget* w);
    void _delete_dying();

    VirtHosts h_;
    std::vector<QPointer<QWidget>> dying_;
};

}  // namespace plx_ui
