#pragma once
// The scan report of the side panel's Result pane and the panel's head: a
// report row (coloured dot, key, count, size), a folding report band (label,
// mini bar, value, chevron over a body) and the head with the brand mark and
// the collapse button. The sheet shows every state through `seg`, `zero`,
// `inert`, `open` and `hover`. GUI thread only.

#include "ui/kit/panel_lines.h"

#include <QString>
#include <QStringView>
#include <QWidget>

#include <optional>

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace plx_ui {

class ElideLabel;
class LayoutFitButton;

class PanelReportRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int W_DOT = 9;
    static constexpr int W_N = 52;
    static constexpr int W_Z = 60;

    // seg is the colour of the dot ("0" none, "1" to "5"), fixed for life.
    explicit PanelReportRow(const QString& key = {}, const QString& n = {}, const QString& z = {}, int seg = 0,
                            QWidget* parent = nullptr);

    // Each part given replaces its own; the count shows only while non-empty.
    PanelReportRow* set_row(const std::optional<QString>& key, const std::optional<QString>& n = std::nullopt,
                            const std::optional<QString>& z = std::nullopt);
    PanelReportRow* set_zero(bool on);
    PanelReportRow* make_clickable();

    QFrame* dot() const { return dot_; }
    ElideLabel* key_label() const { return key_; }
    ElideLabel* count_label() const { return n_; }
    ElideLabel* size_label() const { return z_; }

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void fit_count();

    bool clickable_ = false;
    QFrame* dot_;
    ElideLabel* key_;
    ElideLabel* n_;
    ElideLabel* z_;
};

class PanelReportBand : public QWidget {
    Q_OBJECT
public:
    static constexpr int W_VAL = 74;
    static constexpr int W_CHEV = 9;
    static constexpr int GAP = 7;
    static constexpr QStringView SHUT = u"\u25BE";   // ▾
    static constexpr QStringView OPEN = u"\u25B4";   // ▴

    explicit PanelReportBand(const QString& label = {}, QWidget* parent = nullptr);

    QWidget* content() const { return body_; }
    QVBoxLayout* content_layout() const { return body_layout_; }
    void clear_content();
    PanelReportBand* set_label(const QString& text);
    QString label() const;
    // The value (a null text shows nothing) and the mini bar's weights.
    PanelReportBand* set_line(const QString& value, const PanelMiniBar::Weights& weights);
    QString value() const;
    // A band made not live closes at once and forgets the wish to be open;
    // one made live opens at once when that was wished meanwhile.
    PanelReportBand* set_live(bool on);
    bool is_live() const { return live_; }
    bool is_open() const { return open_; }
    bool wants_open() const { return want_open_; }
    PanelReportBand* set_open(bool on, bool animate = true);
    int body_height() const;

    LayoutFitButton* fold_row() const { return fold_; }
    PanelMiniBar* mini_bar() const { return mini_; }
    QLabel* chevron() const { return chev_; }
    ElideLabel* name_label() const { return name_; }
    ElideLabel* value_label() const { return val_; }

signals:
    // The state asked for by a press on a live band; the band does not move.
    void toggled(bool open);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void refresh_tip();

    bool open_ = false;
    bool want_open_ = false;
    bool live_ = true;
    LayoutFitButton* fold_;
    ElideLabel* name_;
    PanelMiniBar* mini_;
    ElideLabel* val_;
    QLabel* chev_;
    QWidget* body_;
    QVBoxLayout* body_layout_;
};

class PanelHead : public QWidget {
    Q_OBJECT
public:
    static constexpr int MARK_PX = 26;
    static constexpr int CHEVRON_ICON_PX = 12;

    explicit PanelHead(QWidget* parent = nullptr);

    // The collapse button's icon drawn again from the current palette.
    void retheme();

    QLabel* mark() const { return mark_; }
    ElideLabel* brand() const { return brand_; }
    ElideLabel* subtitle() const { return sub_; }
    QPushButton* collapse_button() const { return chevron_; }

signals:
    void collapse_clicked();

private:
    QLabel* mark_;
    ElideLabel* brand_;
    ElideLabel* sub_;
    QPushButton* chevron_;
};

}  // namespace plx_ui
