// The kit's shared ground: eliding and clickable labels, the tooltips, size
// fields with their keeper, icons with their text fallbacks, list
// placeholders, the empty-state icon and locked side-panel controls.

#include "gallery.h"

#include "ui/kit/labels.h"
#include "ui/kit/size_fields.h"
#include "ui/kit/widget_helpers.h"
#include "ui/kit/widget_state.h"

#include <QApplication>
#include <QComboBox>
#include <QIntValidator>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
#include <QToolTip>

namespace plx_gallery {

namespace {

// The eliding samples show this text at a fixed width of 300. It runs to nearly seventy
// characters, with spaces and brackets in the names, so cutting at the right, the middle or the
// left drops a different part of it.
const QString LONG_PATH = QStringLiteral("/home/ana/Pictures/2023/Holiday in the mountains/IMG_2041 (copy).jpg");

// A tooltip as it shows, drawn into a picture: tooltips are windows of their own.
QLabel* tooltip_picture(const QString& text) {
    // showText makes Qt open the tip as a top-level window, which the loop below then looks for
    // among the application's windows. If no visible tip turns up, the label comes back without a
    // picture.
    QToolTip::showText(QPoint(0, 0), text);
    auto* picture = new QLabel;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Qt keeps its tooltip class private, so the window has to be matched by its class name as
        // text.
        if (!w->inherits("QTipLabel") || !w->isVisible()) continue;
        // The style has to be applied before the size is worked out, since fonts and padding
        // change it; grab() then draws the tip at that size.
        w->ensurePolished();
        w->adjustSize();
        picture->setPixmap(w->grab());
    }
    QToolTip::hideText();
    return picture;
}

QWidget* elided(const char* caption, Qt::TextElideMode mode, int width) {
    auto* l = new plx_ui::ElideLabel(LONG_PATH, nullptr, mode);
    l->setObjectName(QStringLiteral("PathLabel"));
    l->setFixedWidth(width);
    return column({label("MiniLabel", QString::fromUtf8(caption)), l}, 2);
}

// nbytes counts bytes, and nullopt stands for a field with no size set. Among the samples,
// 1'610'612'736 is 1.5 times 1024 cubed and 5'242'880 is 5 times 1024 squared, while 1'000'000
// does not divide evenly by 1024.
QWidget* size_field(Screen& s, const QString& placeholder, std::optional<std::int64_t> nbytes, const char* typed = nullptr) {
    const plx_ui::SizeField field = plx_ui::_mk_size_field(placeholder);
    plx_ui::_set_size_edit(field.edit, field.unit, nbytes);
    if (typed) {
        // What a user sees after typing a text the validator refuses.
        auto* keeper = new plx_ui::ValidatedFieldKeeper(field.edit);
        (void)keeper;
        // QLineEdit does not validate text given through setText, so a text that typing could not
        // produce gets in here. The keeper is attached first, so that it is in place when the text
        // changes.
        field.edit->setText(QString::fromUtf8(typed));
        // Screen has one focused pointer, so a second field built with a typed text would take the
        // focus from the first. kit_page passes such a text once.
        s.focused = field.edit;
    }
    field.edit->setFixedWidth(110);
    return row({field.edit, field.unit, nullptr}, 6);
}

// The byte count travels with its label as item data. current counts from 0, so the 4 passed with
// MIN_SIZES picks the fifth preset and needs a list of at least five.
QComboBox* preset_combo(std::span<const plx_ui::SizePreset> presets, int current) {
    auto* combo = new QComboBox;
    for (const plx_ui::SizePreset& p : presets) combo->addItem(plx_ui::_size_label(p.label), QVariant::fromValue(p.bytes));
    combo->setCurrentIndex(current);
    plx_ui::_polish_combo(combo);
    return combo;
}

QWidget* icon_buttons(bool with_icons) {
    // The guard must still be alive while the buttons below get their icons. A local inside the if
    // would end before the first button was made, so an optional out here holds it until the
    // function returns.
    std::optional<plx_ui::ScopedNoIcons> no_icons;
    if (!with_icons) no_icons.emplace();
    auto* strip = new QWidget;
    auto* box = new QHBoxLayout(strip);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(6);
    for (const char* name : {"pause", "play", "stop", "refresh", "search", "gear", "folder", "close", "more"}) {
        auto* b = button("IconBtn", QString());
        plx_ui::_set_btn_icon(b, QString::fromLatin1(name));
        // The same size with and without icons keeps the two strips in line, whatever the text
        // fallbacks would ask for.
        b->setFixedSize(34, 30);
        box->addWidget(b);
    }
    auto* texted = button("Ghost", QStringLiteral("Pause"));
    plx_ui::_set_btn_icon(texted, u"pause");
    box->addWidget(plx_ui::_fit_button(texted));
    box->addStretch(1);
    return strip;
}

QWidget* empty_state() {
    auto* icon = make<QLabel>("EmptyIcon");
    plx_ui::_set_empty_icon(icon, u"folder");
    icon->setAlignment(Qt::AlignCenter);
    auto* text = label(nullptr, QStringLiteral("No duplicates yet: add a folder and scan it."));
    text->setAlignment(Qt::AlignCenter);
    auto* box = column_in(make<QFrame>("Empty"), {icon, text}, 0);
    box->setFixedWidth(360);
    return box;
}

QListWidget* list_with(const QStringList& rows, const QString& placeholder) {
    auto* l = new QListWidget;
    l->addItems(rows);
    // The rows go in first, because the helper has to meet the list as it will be shown: kit_page
    // builds one list with no rows and one with two.
    plx_ui::_sync_empty_row(l, placeholder);
    l->setFixedSize(360, 84);
    return l;
}

// Lockable side-panel controls, locked as the window locks them before a scan.
QWidget* locked_controls(Screen& s) {
    auto* panel = make<QFrame>("Sidebar");
    panel->setFixedWidth(360);
    auto* go = button("PanelGo", QStringLiteral("Review sets"));
    auto* ghost = button("PanelGhost", QStringLiteral("Export"));
    auto* link = button("PanelLink", QStringLiteral("Clear filters"));
    auto* open_go = button("PanelGo", QStringLiteral("Review sets"));
    for (QWidget* w : std::initializer_list<QWidget*>{go, ghost, link}) plx_ui::_set_locked(w, true);
    // The unlocked button goes through the same helper as the locked ones, so both values of its
    // flag are on show.
    plx_ui::_set_locked(open_go, false);
    s.hovered.push_back(go);
    column_in(panel,
              {label("Eyebrow", QStringLiteral("LOCKED UNTIL A SCAN")), row({go, ghost, link, nullptr}, 6),
               label("Eyebrow", QStringLiteral("UNLOCKED")), row({open_go, nullptr}, 6)},
              8, {14, 12, 14, 12});
    return panel;
}

}  // namespace

Screen kit_page() {
    Screen s;
    auto* clickable = new plx_ui::ClickableLabel(QStringLiteral("Watch these folders for new files"));
    auto* fits = new plx_ui::ElideLabel(QStringLiteral("IMG_2041.jpg"));
    // Angle brackets and the ampersand mean markup in a rich-text tooltip, so this name shows
    // whether the helper escapes them: unescaped, the part in brackets would be taken for a tag.
    auto* warn = tooltip_picture(plx_ui::_warn_tip(QStringLiteral("Protected folder: <Holiday & Friends>")));
    // Qt wraps a tooltip by itself when it is rich text and leaves plain text on one line, so a
    // long paragraph shows what the helper does about width.
    auto* wrapped = tooltip_picture(plx_ui::_wrap_tip(QStringLiteral(
        "Near-duplicate photos are pictures that look alike to the eye: the same shot saved at another size, "
        "cropped a little, or exported again with other settings. The scan compares what the pictures show, "
        "not their bytes, so Tom & Jerry's edits are found too.")));
    auto* hinted = tooltip_picture(plx_ui::_key_hint(QStringLiteral("Compare the two copies side by side"), u"compare"));

    // size_field and locked_controls write the focused and hovered widgets into s while this
    // expression is evaluated, so s is complete only once the page is built.
    s.root = page_of({
        column({section(QStringLiteral("Eliding labels"),
                        {elided("Right", Qt::ElideRight, 300), elided("Middle", Qt::ElideMiddle, 300),
                         elided("Left", Qt::ElideLeft, 300), column({label("MiniLabel", QStringLiteral("Fits")), fits}, 2),
                         column({label("MiniLabel", QStringLiteral("Clickable")), clickable}, 2)}),
                section(QStringLiteral("Tooltips"), {hinted, wrapped, warn})},
               16),
        column({section(QStringLiteral("Size fields"),
                        {size_field(s, QStringLiteral("No min"), 1'610'612'736),
                         size_field(s, QStringLiteral("No max"), std::nullopt),
                         size_field(s, QStringLiteral("No max"), 1'000'000),
                         size_field(s, QStringLiteral("No min"), 5'242'880, "12x"),
                         label("FieldError", QStringLiteral("Enter a size such as 1.5")),
                         row({preset_combo(plx_ui::MIN_SIZES, 4), preset_combo(plx_ui::SHOW_SIZES, 0), nullptr})}),
                section(QStringLiteral("Locked controls"), {locked_controls(s)})},
               16),
        column({section(QStringLiteral("Icons"), {icon_buttons(true), icon_buttons(false)}),
                section(QStringLiteral("Empty state"), {empty_state()}),
                section(QStringLiteral("List placeholders"),
                        {list_with({}, QStringLiteral("No protected folders yet")),
                         list_with({QStringLiteral("/home/ana/Pictures"), QStringLiteral("/mnt/photos/2019")},
                                   QStringLiteral("No protected folders yet"))})},
               16),
    });
    return s;
}

}  // namespace plx_gallery
