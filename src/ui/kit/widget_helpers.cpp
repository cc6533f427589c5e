#include "ui/kit/widget_helpers.h"

#include "ui/services/settings_values.h"
#include "ui/theme/colours.h"
#include "ui/theme/icons.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QHash>
#include <QTextLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QStyle>

#include <algorithm>

namespace plx_ui {

namespace {

bool g_icons_off = false;

// The icon name of a button whose icon is in the theme's default ink.
constexpr const char* THEME_INK_ICON = "plx_theme_ink_icon";

QIcon icon_in(QStringView name, const QString& colour, int size) {
    if (g_icons_off || !plx_theme::ICONS_OK) return {};
    return plx_theme::make_icon(name, colour, size);
}

// Lets wheel turns pass the control by: ignored, they go on to the parent,
// so the page under the pointer scrolls and the choice stays.
class WheelPassesBy final : public QObject {
public:
    static constexpr const char* NAME = "WheelPassesBy";
    explicit WheelPassesBy(QObject* parent) : QObject(parent) { setObjectName(QLatin1String(NAME)); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        event->ignore();
        return true;
    }
};

bool is_placeholder(const QListWidgetItem* item) { return item->flags() == Qt::NoItemFlags; }

}  // namespace

// ---- Layout branches ------------------------------------------------------------

void _set_branch_visible(QLayout* layout, bool visible, QWidget* skip) {
    if (!layout) return;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (!item) continue;
        if (QWidget* w = item->widget()) {
            if (w != skip) w->setVisible(visible);
        } else if (QLayout* nested = item->layout()) {
            _set_branch_visible(nested, visible, skip);
        }
    }
}

void _clear_layout(QLayout* layout) {
    if (!layout) return;
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->setParent(nullptr);
            w->deleteLater();
        }
        // A nested layout is its own item: deleting it leaves its widgets
        // where they are (a layout does not own them).
        delete item;
    }
}

// ---- Settings ----------------------------------------------------------------------

QString _norm_theme_mode(const plx_json::Value& value) {
    if (const QString* text = value.if_string()) {
        const QString mode = text->trimmed().toLower();
        if (std::find(THEME_MODES.begin(), THEME_MODES.end(), mode) != THEME_MODES.end()) return mode;
    }
    return THEME_MODES[0].toString();
}

// ---- Icons --------------------------------------------------------------------------

QIcon _micon(QStringView name, int size) { return icon_in(name, plx_theme::icon_ink(), size); }

QIcon _icon_in(QStringView name, const QString& colour, int size) { return icon_in(name, colour, size); }

QAbstractButton* set_btn_icon_of(QAbstractButton* button, QStringView name, const QString& colour, int size,
                                 const std::optional<QString>& fallback) {
    if (!button) return button;
    const QIcon icon = icon_in(name, colour.isEmpty() ? plx_theme::icon_ink() : colour, size);
    // An icon in a colour of the caller's own stays in it.
    button->setProperty(THEME_INK_ICON, colour.isEmpty() && !icon.isNull() ? QVariant(name.toString()) : QVariant());
    if (!icon.isNull()) {
        button->setIcon(icon);
        button->setIconSize(QSize(size, size));
    } else if (button->text().isEmpty()) {
        button->setText(fallback ? *fallback : plx_theme::icon_text_fallback(name));
    }
    return button;
}

int _reink_theme_icons(QWidget* root) {
    if (!root) return 0;
    const QString ink = plx_theme::icon_ink();
    QList<QAbstractButton*> buttons = root->findChildren<QAbstractButton*>();
    if (auto* self = qobject_cast<QAbstractButton*>(root)) buttons.prepend(self);
    int drawn = 0;
    for (QAbstractButton* button : std::as_const(buttons)) {
        const QVariant name = button->property(THEME_INK_ICON);
        if (!name.isValid()) continue;
        const QIcon icon = icon_in(name.toString(), ink, button->iconSize().width());
        if (icon.isNull()) continue;
        button->setIcon(icon);
        ++drawn;
    }
    // The empty states' pictures, in the strong ink.
    for (QLabel* label : root->findChildren<QLabel*>()) {
        const QVariant name = label->property(THEME_INK_ICON);
        if (!name.isValid()) continue;
        _set_empty_icon(label, name.toString());
        if (!label->pixmap().isNull()) ++drawn;
    }
    return drawn;
}

QLabel* _set_empty_icon(QLabel* label, QStringView name) {
    if (!label) return label;
    const QIcon icon = icon_in(name, plx_theme::icon_ink(true), EMPTY_ICON_PX);
    label->setProperty(THEME_INK_ICON, icon.isNull() ? QVariant() : QVariant(name.toString()));
    if (icon.isNull()) label->clear();
    else label->setPixmap(icon.pixmap(EMPTY_ICON_PX, EMPTY_ICON_PX));
    return label;
}

QString _without_undrawable_sign(const QString& text, const QFont& font) {
    if (text.isEmpty()) return text;
    const char32_t sign = text.at(0).isHighSurrogate() && text.size() > 1
                              ? QChar::surrogateToUcs4(text.at(0), text.at(1))
                              : char32_t(text.at(0).unicode());
    if (QChar::category(sign) != QChar::Symbol_Other) return text;
    // Laid out with the fonts Qt falls back on: glyph 0 is the box a font
    // draws for a character it does not have. Asked once per sign and family.
    static QHash<QString, bool> drawn;
    const QString key = font.family() + QLatin1Char('\n') + QString::number(uint(sign));
    auto it = drawn.find(key);
    if (it == drawn.end()) {
        QTextLayout layout(QString::fromUcs4(&sign, 1), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        bool ok = true;
        for (const QGlyphRun& run : layout.glyphRuns())
            for (const quint32 glyph : run.glyphIndexes())
                if (glyph == 0) ok = false;
        it = drawn.insert(key, ok);
    }
    if (*it) return text;
    qsizetype from = QChar::requiresSurrogates(sign) ? 2 : 1;
    while (from < text.size() && text.at(from).isSpace()) ++from;
    return text.mid(from);
}

ScopedNoIcons::ScopedNoIcons() : previous_(g_icons_off) { g_icons_off = true; }
ScopedNoIcons::~ScopedNoIcons() { g_icons_off = previous_; }

// ---- List placeholders ------------------------------------------------------------

QListWidgetItem* _add_empty_row(QListWidget* list, const QString& text) {
    auto* item = new QListWidgetItem(text);
    item->setFlags(Qt::NoItemFlags);
    item->setForeground(QColor(_pal(plx_theme::Token::text_dim)));
    if (list) list->addItem(item);
    return item;
}

QStringList _list_rows(const QListWidget* list) {
    QStringList rows;
    if (!list) return rows;
    for (int i = 0; i < list->count(); ++i)
        if (const QListWidgetItem* item = list->item(i); !is_placeholder(item)) rows << item->text();
    return rows;
}

void _sync_empty_row(QListWidget* list, const QString& text) {
    if (!list) return;
    bool has_real = false, has_placeholder = false;
    for (int i = 0; i < list->count(); ++i) (is_placeholder(list->item(i)) ? has_placeholder : has_real) = true;
    if (has_real) {
        for (int i = list->count() - 1; i >= 0; --i)
            if (is_placeholder(list->item(i))) delete list->takeItem(i);
    } else if (!has_placeholder) {
        _add_empty_row(list, text);
    }
}

// ---- Fitting ------------------------------------------------------------------------

void _fit_combo_popup(QComboBox* combo) {
    if (!combo || !combo->view()) return;
    QAbstractItemView* view = combo->view();
    const QFontMetrics metrics = combo->fontMetrics();
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i) widest = std::max(widest, metrics.horizontalAdvance(combo->itemText(i)));
    // The rows as the sheet draws them (padding, check column) beside the
    // list's frame, and the scroll bar of a list longer than it shows: a row
    // wider than the list is cut in its middle.
    combo->ensurePolished();
    view->ensurePolished();
    // Asked of every row: a long list keeps the measure of its texts alone.
    constexpr int MEASURED_ROWS_MAX = 200;
    int rows = combo->count() <= MEASURED_ROWS_MAX ? view->sizeHintForColumn(0) : 0;
    if (rows > 0) {
        const QMargins pad = view->contentsMargins();
        rows += 2 * view->frameWidth() + pad.left() + pad.right();
        if (combo->count() > combo->maxVisibleItems())
            rows += view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    }
    view->setMinimumWidth(std::max(widest + 44, rows));
}

QString _forward_arrow() { return QGuiApplication::isRightToLeft() ? QStringLiteral("\u2190") : QStringLiteral("\u2192"); }
QString _back_arrow() { return QGuiApplication::isRightToLeft() ? QStringLiteral("\u2192") : QStringLiteral("\u2190"); }

QAbstractButton* fit_button_of(QAbstractButton* button, int floor) {
    if (!button) return button;
    // The sheet's font and padding decide the width: measured before the
    // polish, a bold Arabic label came out short and was clipped.
    button->ensurePolished();
    const int text_w = button->fontMetrics().horizontalAdvance(button->text()) + 24;
    button->setMinimumWidth(std::max({floor, button->sizeHint().width(), text_w}));
    return button;
}

QWidget* fit_styled_of(QWidget* widget) {
    if (!widget) return widget;
    widget->ensurePolished();
    widget->adjustSize();
    return widget;
}

void _polish_combo(QComboBox* combo) {
    if (!combo) return;
    combo->setFocusPolicy(Qt::StrongFocus);
    if (!combo->findChild<QObject*>(QLatin1String(WheelPassesBy::NAME), Qt::FindDirectChildrenOnly))
        combo->installEventFilter(new WheelPassesBy(combo));
    combo->setMaxVisibleItems(14);
    if (QAbstractItemView* view = combo->view()) view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _fit_combo_popup(combo);
}

}  // namespace plx_ui
