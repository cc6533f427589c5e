#include "gallery.h"

#include "ui/support/snapshot.h"

#include <QMainWindow>

namespace plx_gallery {

const std::vector<GalleryPage> GALLERY_PAGES = {
    {"controls", controls_page}, {"buttons", buttons_page}, {"chrome", chrome_page},   {"cards", cards_page},
    {"panel", panel_page},       {"setup", setup_page},     {"dialogs", dialogs_page},  {"kit", kit_page},
    {"motion", motion_page},
    {"scankit", scan_kit_page},
    {"living", living_page},
    {"side-panel", side_panel_page},
};

void Screen::settle() {
    // Buttons that hold a layout (panel rows, report bands) are as tall as
    // their layout once the sheet's minimum height is in, as the kit's
    // layout-fitting button makes them.
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->layout()) b->setMinimumHeight(b->layout()->sizeHint().height());
    for (QWidget* w : hovered) plx_test::pretend_hover(w);
    for (QWidget* w : disabled) w->setEnabled(false);
    for (QPushButton* b : pressed) b->setDown(true);
    if (focused) {
        focused->setFocusPolicy(Qt::StrongFocus);
        focused->setFocus(Qt::OtherFocusReason);
    }
}

QWidget* segmented(Screen& s, std::initializer_list<const char*> texts, int checked, bool disabled) {
    QWidget* strip = new QWidget;
    auto* box = new QHBoxLayout(strip);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    int i = 0;
    for (const char* text : texts) {
        const char* pos = i == 0 ? "left" : i + 1 == int(texts.size()) ? "right" : "mid";
        auto* b = button(nullptr, QString::fromUtf8(text), {{"seg", "true"}, {"segpos", pos}});
        b->setCheckable(true);
        b->setChecked(i == checked);
        if (disabled) s.disabled.push_back(b);
        else if (i + 1 == int(texts.size())) s.hovered.push_back(b);
        box->addWidget(b);
        ++i;
    }
    return strip;
}

std::unique_ptr<QWidget> page_of(std::initializer_list<QWidget*> columns, int spacing, QWidget* bottom) {
    auto window = std::make_unique<QMainWindow>();
    // The window's own ground gives way to the later rule that makes every
    // widget transparent; the central frame paints the page, as in the
    // program's main window.
    auto* central = make<QFrame>("CentralRoot");
    auto* page = new QVBoxLayout(central);
    page->setContentsMargins(24, 20, 24, 20);
    auto* box = new QHBoxLayout;
    box->setSpacing(spacing);
    for (QWidget* c : columns) box->addWidget(c, 0, Qt::AlignTop);
    box->addStretch(1);
    page->addLayout(box);
    page->addStretch(1);
    if (bottom) page->addWidget(bottom);
    window->setCentralWidget(central);
    return window;
}

}  // namespace plx_gallery
