/*
 * Tries the shared widget helpers one at a time: theme names, placeholder rows in lists, icons
 * with their text fallbacks, clearing and hiding of layouts, combo boxes, and size fitting. Each
 * test builds real Qt widgets, calls the helper and reads the outcome from the widget itself, in
 * two cases from grabbed pixels or a hand-made wheel event. The tests share no widgets, but themes
 * and the switch that turns icons off reach beyond a single widget and are undone again.
 */
#include "kit_events.h"
#include "support/widget_application.h"
#include "ui/kit/widget_helpers.h"
#include "ui/theme/colours.h"
#include "ui/theme/icons.h"
#include "ui/support/snapshot.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace plx_ui;
using plx_json::Value;

TEST(NormThemeMode, OnlyTheTwoModesSurvive) {
    // Strings are trimmed and compared without regard to case, so "  LIGHT \n" is light.
    // Everything else ends as dark, including values that are no strings and an array that merely
    // holds "light".
    const std::pair<Value, const char*> rows[] = {
        {Value("light"), "light"},       {Value("  LIGHT \n"), "light"}, {Value("Dark"), "dark"},
        {Value("high contrast"), "dark"}, {Value("contrast"), "dark"},   {Value("blue"), "dark"},
        {Value(""), "dark"},             {Value(1), "dark"},            {Value(true), "dark"},
        {Value(), "dark"},               {Value(plx_json::Array{Value("light")}), "dark"},
    };
    for (const auto& [value, want] : rows) EXPECT_EQ(_norm_theme_mode(value), want) << plx_json::dump(value).toStdString();
}

TEST(EmptyRows, OnePlaceholderWhileTheListHasNoRealRow) {
    QListWidget list;
    _sync_empty_row(&list, "No folders yet");
    // A repeated call must not add a second placeholder.
    _sync_empty_row(&list, "No folders yet");
    ASSERT_EQ(list.count(), 1);
    const QListWidgetItem* placeholder = list.item(0);
    EXPECT_EQ(placeholder->flags(), Qt::NoItemFlags);   // neither selectable nor enabled
    EXPECT_EQ(placeholder->foreground().color(), QColor(_pal(plx_theme::Token::text_dim)));
    // _list_rows reports real rows only, so a list that shows nothing but its placeholder counts
    // as empty.
    EXPECT_TRUE(_list_rows(&list).isEmpty());

    // An empty list that shows a placeholder keeps it, whatever the new text.
    _sync_empty_row(&list, "Nothing here");
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.item(0)->text(), "No folders yet");

    list.addItem("/home/ana/Pictures");
    // Unlike _sync_empty_row, this adds a placeholder without looking at the list. The rows are
    // now placeholder, Pictures, placeholder, photos.
    _add_empty_row(&list, "a second placeholder");
    list.addItem("/mnt/photos");
    EXPECT_EQ(_list_rows(&list), QStringList({"/home/ana/Pictures", "/mnt/photos"}));
    // With real rows present the sync removes both placeholders, wherever they stand, and four
    // rows become two.
    _sync_empty_row(&list, "No folders yet");
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(_list_rows(&list), QStringList({"/home/ana/Pictures", "/mnt/photos"}));

    // takeItem() hands the item over to the caller, who has to delete it. Going from the last row
    // to the first keeps the remaining index valid.
    delete list.takeItem(1);
    delete list.takeItem(0);
    _sync_empty_row(&list, "No folders yet");
    EXPECT_EQ(list.count(), 1);
}

TEST(EmptyRows, APlaceholderIsDrawnDimUnderTheStyleSheet) {
    // The brightest ink of a row's text, in each theme: the placeholder's is
    // darker in the dark theme and lighter in the light one.
    for (plx_test::Theme theme : {plx_test::Theme::dark, plx_test::Theme::light}) {
        plx_test::use_theme(theme);
        QListWidget list;
        _sync_empty_row(&list, "No protected folders yet");
        list.addItem("Real folder row, as long");
        list.item(1)->setFlags(Qt::ItemIsEnabled);   // a real row, without the placeholder's look
        list.resize(300, 100);
        list.show();
        const QImage shot = list.grab().toImage();
        auto ink = [&](int row) {
            // Trims the row's edges so that a border or frame does not count as ink.
            const QRect r = list.visualItemRect(list.item(row)).adjusted(4, 2, -4, -2);
            // Starts at the far end of the scale, so the first pixel replaces it. A pixel's sum of
            // red, green and blue runs from 0 to 765.
            int extreme = theme == plx_test::Theme::dark ? 0 : 255 * 3;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    const int sum = c.red() + c.green() + c.blue();
                    extreme = theme == plx_test::Theme::dark ? std::max(extreme, sum) : std::min(extreme, sum);
                }
            return extreme;
        };
        // The two rows must differ by more than 60 of those 765 steps, well beyond a rounding
        // difference.
        if (theme == plx_test::Theme::dark) EXPECT_LT(ink(0), ink(1) - 60);
        else EXPECT_GT(ink(0), ink(1) + 60);
    }
    // The loop ends with the light theme in use; later tests should not inherit it.
    plx_test::drop_theme();
}

TEST(ButtonIcons, WithoutIconsAGlyphOnlyWhereThereIsNoText) {
    // Icons stay off until this object leaves scope at the end of the test.
    const ScopedNoIcons no_icons;
    struct Row {
        const char* text;
        const char* name;
        std::optional<QString> fallback;
        QString want;
    };
    // The order of choice is the button's own text, then the caller's fallback, then the built-in
    // glyph for the name, and last an empty text.
    const Row rows[] = {
        {"Pause", "pause", std::nullopt, "Pause"},   // a text is kept
        {"", "pause", std::nullopt, "\u2016"},
        {"", "search", std::nullopt, "\U0001F50D"},
        {"", "trash", std::nullopt, ""},              // no glyph for that name
        {"", "trash", QStringLiteral("Del"), "Del"},
        {"", "pause", QStringLiteral("||"), "||"},    // the caller's fallback first
    };
    for (const Row& r : rows) {
        QToolButton button;
        button.setText(QString::fromUtf8(r.text));
        // The helper returns the button it was given, so calls can be nested or chained.
        EXPECT_EQ(_set_btn_icon(&button, QString::fromUtf8(r.name), {}, 16, r.fallback), &button);
        EXPECT_EQ(button.text(), r.want) << r.name;
        EXPECT_TRUE(button.icon().isNull());
    }
    EXPECT_TRUE(_micon(u"pause").isNull());
    QLabel empty_state;
    empty_state.setText("old");
    EXPECT_EQ(_set_empty_icon(&empty_state, u"folder"), &empty_state);
    // The label's old text goes even though no icon can take its place, and no glyph is put in.
    EXPECT_TRUE(empty_state.text().isEmpty());
    EXPECT_TRUE(empty_state.pixmap().isNull());
}

TEST(ButtonIcons, WithIconsTheIconAtItsSize) {
    if (!plx_theme::ICONS_OK) GTEST_SKIP() << "icons cannot be drawn here";
    QPushButton button;
    _set_btn_icon(&button, u"pause", QString(), 20);
    EXPECT_FALSE(button.icon().isNull());
    EXPECT_EQ(button.iconSize(), QSize(20, 20));
    EXPECT_TRUE(button.text().isEmpty());
    EXPECT_FALSE(_micon(u"gear").isNull());
    EXPECT_TRUE(_micon(u"no-such-icon").isNull());

    QLabel empty_state;
    _set_empty_icon(&empty_state, u"folder");
    // On a high-density screen the pixmap holds more pixels than it covers, so its size is
    // compared in device-independent units.
    EXPECT_EQ(empty_state.pixmap().deviceIndependentSize().toSize(), QSize(EMPTY_ICON_PX, EMPTY_ICON_PX));
    // An unknown name clears the icon set before instead of leaving it on the label.
    _set_empty_icon(&empty_state, u"no-such-icon");
    EXPECT_TRUE(empty_state.pixmap().isNull());
}

TEST(Layouts, ClearingDeletesOnlyTheLayoutsOwnWidgets) {
    QWidget page;
    auto* box = new QVBoxLayout(&page);
    auto* own = new QLabel("own");
    auto* nested = new QHBoxLayout;
    auto* inner = new QLabel("inner");
    nested->addWidget(inner);
    box->addWidget(own);
    // Adding the nested layout also makes page the parent of inner, which is why inner outlives
    // the clearing below.
    box->addLayout(nested);
    box->addStretch(1);
    const QPointer<QLabel> own_alive(own), inner_alive(inner);

    _clear_layout(box);
    EXPECT_EQ(box->count(), 0);
    EXPECT_EQ(own->parent(), nullptr);   // detached at once, deleted on the event loop
    // Delivers the deletion by hand, since no event loop runs here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(own_alive.isNull());
    ASSERT_FALSE(inner_alive.isNull());
    // The nested layout leaves the box, but its widgets are neither deleted nor detached.
    EXPECT_EQ(inner->parent(), &page);
    // A null layout is accepted and does nothing.
    _clear_layout(nullptr);
}

TEST(Layouts, BranchVisibilityReachesNestedLayoutsButNotTheSkippedWidget) {
    QWidget page;
    auto* box = new QVBoxLayout(&page);
    auto* head = new QLabel("head");
    auto* keep = new QLabel("keep");
    auto* nested = new QHBoxLayout;
    auto* deep = new QLabel("deep");
    nested->addWidget(deep);
    // A stretch is an item with neither widget nor layout, so the walk through the branch has to
    // pass over it.
    nested->addStretch(1);
    box->addWidget(head);
    box->addWidget(keep);
    box->addLayout(nested);
    page.show();

    _set_branch_visible(box, false, keep);
    EXPECT_TRUE(head->isHidden());
    EXPECT_TRUE(deep->isHidden());
    EXPECT_FALSE(keep->isHidden());
    // Hidden by hand so that the next call would give itself away if it showed the skipped widget.
    keep->hide();
    _set_branch_visible(box, true, keep);
    EXPECT_FALSE(head->isHidden());
    EXPECT_FALSE(deep->isHidden());
    EXPECT_TRUE(keep->isHidden());
    _set_branch_visible(nullptr, true);
}

TEST(PolishCombo, TheWheelPassesOverAndTheChoiceStays) {
    QWidget page;
    auto* combo = new QComboBox(&page);
    combo->addItems({"Newest first", "Largest first", "A much longer sort order than the others"});
    combo->setCurrentIndex(1);
    combo->resize(160, 28);
    auto* plain = new QComboBox(&page);   // the control: an unprepared box follows the wheel
    plain->addItems({"a", "b", "c"});
    plain->setCurrentIndex(1);
    plain->resize(160, 28);
    page.show();

    _polish_combo(combo);
    _polish_combo(combo);   // twice is harmless
    const QPointF at = QRectF(combo->rect()).center();
    // Built by hand rather than with turn_wheel because the test has to read afterwards whether
    // the event was accepted. The -120 is one notch down.
    QWheelEvent wheel(at, combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(combo, &wheel);
    EXPECT_EQ(combo->currentIndex(), 1);
    // Qt offers an ignored wheel event to the parent widget, so a page can scroll while the
    // pointer is over the box.
    EXPECT_FALSE(wheel.isAccepted());   // left for the page under the pointer
    plx_test::turn_wheel(plain, -1);
    EXPECT_NE(plain->currentIndex(), 1);

    // StrongFocus takes focus by Tab and click but, unlike WheelFocus, not by the wheel.
    EXPECT_EQ(combo->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(combo->maxVisibleItems(), 14);
    EXPECT_EQ(combo->view()->verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
    const int widest = combo->fontMetrics().horizontalAdvance(combo->itemText(2));
    // The popup is made wide enough for the longest entry plus 44 px, although the box itself is
    // only 160 px wide.
    EXPECT_EQ(combo->view()->minimumWidth(), widest + 44);
}

TEST(Fitting, AButtonIsAtLeastItsFloorAndItsTextPlusMargin) {
    QPushButton wide("Remove 1,234 copies");
    const int text_w = wide.fontMetrics().horizontalAdvance(wide.text());
    EXPECT_EQ(_fit_button(&wide), &wide);
    // Both lower bounds hold together: the text plus 24 px, and whatever the style asks for in its
    // size hint.
    EXPECT_GE(wide.minimumWidth(), text_w + 24);
    EXPECT_GE(wide.minimumWidth(), wide.sizeHint().width());
    QPushButton small("OK");
    _fit_button(&small, 300);
    // "OK" needs far less than 300 px, so the floor passed by the caller decides.
    EXPECT_EQ(small.minimumWidth(), 300);

    QLabel styled("A caption");
    EXPECT_EQ(_fit_styled(&styled), &styled);
    // The label is in no layout that would size it, so the helper has to resize it to its hint
    // itself.
    EXPECT_EQ(styled.size(), styled.sizeHint());
}
