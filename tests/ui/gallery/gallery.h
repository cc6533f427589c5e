#pragma once
// The gallery: pages of widgets styled only by the application style sheet,
// through their Qt class, object name and state properties, in every state a
// user meets (at rest, hovered, pressed, checked, disabled, focused). Each
// page is one 1600 × 1000 screen.

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace plx_gallery {

// A page and what it wants done once it is laid out.
struct Screen {
    std::unique_ptr<QWidget> root;
    std::vector<QWidget*> hovered;    // under the pretended pointer
    std::vector<QWidget*> disabled;   // disabled after the hover, so that they are disabled under the pointer
    std::vector<QPushButton*> pressed;
    QWidget* focused = nullptr;   // the one widget with keyboard focus
    void settle();
};

struct GalleryPage {
    const char* name;
    Screen (*build)();
};
extern const std::vector<GalleryPage> GALLERY_PAGES;

Screen controls_page();
Screen buttons_page();
Screen chrome_page();
Screen cards_page();
Screen panel_page();
Screen setup_page();
Screen dialogs_page();
Screen kit_page();
Screen motion_page();
Screen scan_kit_page();
Screen living_page();
Screen side_panel_page();

// ---- Building blocks ----------------------------------------------------------

using Props = std::initializer_list<std::pair<const char*, const char*>>;

// A widget of type W with an object name and text-valued properties.
template <class W = QFrame>
W* make(const char* name = nullptr, Props props = {}) {
    auto* w = new W;
    if (name && *name) w->setObjectName(QLatin1String(name));
    for (const auto& [key, value] : props) w->setProperty(key, QString::fromUtf8(value));
    return w;
}

// Sets one text-valued property; an empty value sets nothing.
template <class W>
W* with(W* w, const char* key, const char* value) {
    if (value && *value) w->setProperty(key, QString::fromUtf8(value));
    return w;
}

inline QLabel* label(const char* name, const QString& text, Props props = {}) {
    auto* l = make<QLabel>(name, props);
    l->setText(text);
    return l;
}

inline QPushButton* button(const char* name, const QString& text, Props props = {}) {
    auto* b = make<QPushButton>(name, props);
    b->setText(text);
    return b;
}

// Lays the items out in the container, in a row or a column.
template <class Box, class W>
W* lay(W* container, std::initializer_list<QWidget*> items, int spacing = 8, QMargins margins = {}) {
    auto* box = new Box(container);
    box->setSpacing(spacing);
    box->setContentsMargins(margins);
    for (QWidget* item : items) {
        if (item) box->addWidget(item);
        else box->addStretch(1);   // nullptr: a stretch
    }
    return container;
}
template <class W>
W* row_in(W* container, std::initializer_list<QWidget*> items, int spacing = 8, QMargins margins = {}) {
    return lay<QHBoxLayout>(container, items, spacing, margins);
}
template <class W>
W* column_in(W* container, std::initializer_list<QWidget*> items, int spacing = 8, QMargins margins = {}) {
    return lay<QVBoxLayout>(container, items, spacing, margins);
}
inline QWidget* row(std::initializer_list<QWidget*> items, int spacing = 8) {
    return row_in(new QWidget, items, spacing);
}
inline QWidget* column(std::initializer_list<QWidget*> items, int spacing = 8) {
    return column_in(new QWidget, items, spacing);
}

// A captioned section of a page.
inline QWidget* section(const QString& caption, std::initializer_list<QWidget*> items, int spacing = 8) {
    auto* body = new QWidget;
    auto* box = new QVBoxLayout(body);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(spacing);
    box->addWidget(label("Eyebrow", caption.toUpper()));
    for (QWidget* item : items) box->addWidget(item);
    return body;
}

// A fixed-size widget.
template <class W>
W* sized(W* w, int width, int height) {
    w->setFixedSize(width, height);
    return w;
}

// Three segmented buttons (the seg and segpos look) with these texts; the
// checked one checked, the last hovered, or all disabled.
QWidget* segmented(Screen& s, std::initializer_list<const char*> texts, int checked, bool disabled = false);

// The page's root: a main window holding the given columns side by side and,
// across the foot of the page, the bottom widget.
std::unique_ptr<QWidget> page_of(std::initializer_list<QWidget*> columns, int spacing = 28, QWidget* bottom = nullptr);

}  // namespace plx_gallery
