#pragma once
// Stand-in for the kit's selectable pick until the pick family lands: the
// part of its surface the section rail uses (clicked, track, is_selected,
// set_selected), with the same behaviour. Replace PickStandIn by KitPick and
// delete this file then.

#include <QFrame>

#include <initializer_list>
#include <vector>

namespace plx_ui {

// A focusable frame with a selected look (`sel` = "true" / "false", mirrored
// onto its tracked labels) that reports a left press, Space, Return and
// Enter as `clicked`.
class PickStandIn : public QFrame {
    Q_OBJECT
public:
    explicit PickStandIn(QWidget* parent = nullptr);

    // Each widget passes presses to the pick and carries its `sel`.
    PickStandIn* track(std::initializer_list<QWidget*> labels);
    bool is_selected() const;
    PickStandIn* set_selected(bool on);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::vector<QWidget*> tracked_;
};

}  // namespace plx_ui
