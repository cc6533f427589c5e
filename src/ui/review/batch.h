#pragma once
// BatchController: the sets ticked in their headers and the batch bar that
// shows while any is ticked. Ticks live only on built set cards (a ticked
// card is never virtualised), so the count is read from them each time.
// The bar applies the keep rule to the ticked sets, removes their extras or
// unticks them all; a new rendering clears every tick.
//
// GUI thread only.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace plx_ui {

class MarkingControls;
class ProtectionHost;
class RemovalRequestHost;
class RenderController;
class SelectionController;
class SetCardView;

// The window's bar; it is rebuilt on a language change, so it is asked for
// each time. Any member may be null.
struct BatchBar {
    QWidget* bar = nullptr;
    QLabel* count = nullptr;
    QPushButton* apply = nullptr;
    QComboBox* rule_combo = nullptr;
};

// What the controller works with; every pointer must outlive it.
struct BatchHosts {
    RenderController* render = nullptr;
    SelectionController* selection = nullptr;
    MarkingControls* controls = nullptr;
    ProtectionHost* protection = nullptr;
    RemovalRequestHost* removal = nullptr;
    std::function<BatchBar()> widgets;
};

class BatchController : public QObject {
    Q_OBJECT
public:
    explicit BatchController(BatchHosts hosts, QObject* parent = nullptr);

    // The built set cards whose box is ticked, in display order.
    std::vector<SetCardView*> ticked_cards() const;
    int ticked_count() const { return int(ticked_cards().size()); }

    void _on_batch_check_changed();
    void _sync_batch_rule_label();
    void _batch_apply_rule();
    void _batch_delete_extras();
    void _batch_deselect();
    // Unticks every card without signals and hides the bar.
    void _reset_batch_bar();

private:
    void apply_rule_to(const std::vector<SetCardView*>& cards);
    void hide_bar();

    BatchHosts h_;
};

}  // namespace plx_ui
