// The sheet applied to real widgets offscreen: where rules of equal weight
// meet, the later one must win, and the pixels show which did.

#include "theme_test_support.h"
#include "ui/support/snapshot.h"
#include "ui/theme/sheet_values.h"

#include <QDialog>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionButton>

namespace {

using plx_test::Theme;

class RuleOrder : public ::testing::Test {
protected:
    void TearDown() override { plx_test::drop_theme(); }

    // The values of the theme now in force.
    plx_theme::SheetValues use(Theme theme) {
        plx_test::use_theme(theme);
        return plx_theme::sheet_values(*plx_theme::DARK().snapshot());
    }
};

// A dialog (surface ground) holding one widget at a known place, shown and
// made the active window so that focus is real.
class Stage {
public:
    explicit Stage(QWidget* child, QWidget* container = nullptr) {
        dialog_.resize(320, 160);
        QWidget* parent = &dialog_;
        if (container) {
            container->setParent(&dialog_);
            container->setGeometry(0, 0, 320, 160);
            parent = container;
        }
        child->setParent(parent);
        child->setGeometry(40, 40, 200, 60);
        child_ = child;
        QCursor::setPos(5000, 5000);
        dialog_.show();
        dialog_.activateWindow();
        QCoreApplication::processEvents();
    }
    void focus() {
        child_->setFocusPolicy(Qt::StrongFocus);
        child_->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
    }
    void hover() { plx_test::pretend_hover(child_); }
    // The colour at a point of the child.
    QColor at(QPoint p) {
        const QImage shot = dialog_.grab().toImage();
        return shot.pixelColor(child_->mapTo(&dialog_, p));
    }
    QWidget* child() const { return child_; }

private:
    QDialog dialog_;
    QWidget* child_ = nullptr;
};

QWidget* named(QWidget* w, const char* name, std::initializer_list<std::pair<const char*, const char*>> props = {}) {
    w->setObjectName(QLatin1String(name));
    for (const auto& [key, value] : props) w->setProperty(key, QString::fromLatin1(value));
    return w;
}

using Props = std::initializer_list<std::pair<const char*, const char*>>;

QString value(const plx_theme::SheetValues& v, const char* name) { return v.value(QLatin1String(name)).toLower(); }

// The focus ring beats every state edge, a state edge beats hover, and of
// the state edges the later rule wins: best over selected, protected over best.
TEST_F(RuleOrder, ThumbnailEdges) {
    const struct {
        Props props;
        bool focus, hover;
        const char* edge;
    } rows[] = {
        {{}, false, true, "accent"},
        {{{"selected", "true"}}, false, false, "delete"},
        {{{"selected", "true"}}, false, true, "delete"},
        {{{"selected", "true"}, {"best", "true"}}, false, false, "accent"},
        {{{"best", "true"}, {"protected", "true"}}, false, true, "lock"},
        {{{"selected", "true"}}, true, false, "accent2"},
        {{{"best", "true"}, {"protected", "true"}}, true, true, "accent2"},
    };
    for (Theme theme : {Theme::dark, Theme::light}) {
        const plx_theme::SheetValues v = use(theme);
        for (const auto& row : rows) {
            Stage s(named(new QFrame, "Thumb", row.props));
            if (row.focus) s.focus();
            if (row.hover) s.hover();
            EXPECT_EQ(s.at({100, 0}).name(), value(v, row.edge))
                << row.edge << " " << plx_test::theme_name(theme).toStdString();
        }
        // Focused, a marked thumbnail keeps the marked ground.
        Stage marked(named(new QFrame, "Thumb", {{"selected", "true"}}));
        const QColor marked_ground = marked.at({100, 30});
        Stage focused(named(new QFrame, "Thumb", {{"selected", "true"}}));
        focused.focus();
        EXPECT_EQ(focused.at({100, 30}), marked_ground);
    }
}

TEST_F(RuleOrder, UnavailableResultTabOverASelectedOne) {
    const plx_theme::SheetValues v = use(Theme::dark);
    Stage selected(named(new QFrame, "ResultTab", {{"sel", "true"}}));
    EXPECT_EQ(selected.at({100, 30}).name(), value(v, "card"));
    Stage off(named(new QFrame, "ResultTab", {{"sel", "true"}, {"off", "true"}}));
    EXPECT_EQ(off.at({100, 30}).name(), value(v, "surface"));   // transparent over the dialog
}

// A push button whose style option can be read.
class OpenButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    bool drawn_hovered() const {
        QStyleOptionButton option;
        initStyleOption(&option);
        return option.state.testFlag(QStyle::State_MouseOver);
    }
};

// Hovered, an enabled Ghost takes the hover ground and accent edge; a
// disabled one keeps its transparent ground and control edge.
TEST_F(RuleOrder, DisabledGhostUnderThePointer) {
    for (Theme theme : {Theme::dark, Theme::light, Theme::high_contrast}) {
        const plx_theme::SheetValues v = use(theme);
        for (const bool enabled : {true, false}) {
            auto* button = new OpenButton(QStringLiteral("Ghost"));
            button->setFocusPolicy(Qt::NoFocus);
            Stage s(named(button, "Ghost"));
            s.hover();
            button->setEnabled(enabled);   // disabled under the pointer
            ASSERT_TRUE(button->drawn_hovered());
            const std::string where = plx_test::theme_name(theme).toStdString() + (enabled ? " enabled" : " disabled");
            EXPECT_EQ(s.at({100, 3}).name(), value(v, enabled ? "hover" : "surface")) << where;
            EXPECT_EQ(s.at({100, 0}).name(), value(v, enabled ? "accent" : "ctl_edge")) << where;
        }
    }
}

// A locked call to action in the side panel shows the same under the
// pointer as at rest.
TEST_F(RuleOrder, LockedPanelControlUnderThePointer) {
    for (Theme theme : {Theme::dark, Theme::light}) {
        const plx_theme::SheetValues v = use(theme);
        const auto shot = [](bool locked, bool hovered) {
            auto* go = new QPushButton(QStringLiteral("Go"));
            if (locked) go->setProperty("locked", QStringLiteral("true"));
            Stage s(named(go, "PanelGo"), named(new QFrame, "Sidebar"));
            if (hovered) s.hover();
            return s.at({100, 3});
        };
        EXPECT_EQ(shot(true, true).name(), value(v, "pn_track")) << plx_test::theme_name(theme).toStdString();
        EXPECT_EQ(shot(true, false), shot(true, true));
        EXPECT_NE(shot(false, true), shot(false, false));   // unlocked, the pointer shows
    }
}

TEST_F(RuleOrder, SidePanelEdgeOnlyWhereTheGroundsMeet) {
    for (Theme theme : plx_test::ALL_THEMES) {
        const plx_theme::SheetValues v = use(theme);
        Stage s(named(new QFrame, "Sidebar"));
        const char* expected = theme == Theme::high_contrast ? "panel_border" : "sidebar";
        EXPECT_EQ(s.at({100, 0}).name(), value(v, expected)) << plx_test::theme_name(theme).toStdString();
        EXPECT_EQ(s.at({100, 30}).name(), value(v, "sidebar"));
    }
}

// A line edit whose text fails keeps its error edge while focused.
TEST_F(RuleOrder, FocusedLineEditInError) {
    const plx_theme::SheetValues v = use(Theme::light);
    for (const bool error : {false, true}) {
        auto* edit = new QLineEdit(QStringLiteral("12x"));
        if (error) edit->setProperty("state", QStringLiteral("error"));
        Stage s(named(edit, "SizeField"));
        s.focus();
        ASSERT_TRUE(edit->hasFocus());
        EXPECT_EQ(s.at({100, 0}).name(), value(v, error ? "delete" : "accent"));
    }
}

// The size a button asks for now (a push button keeps its size hint until
// its text changes).
QSize fresh_size_hint(QPushButton* button) {
    const QString text = button->text();
    button->setText(text + u' ');
    button->setText(text);
    return button->sizeHint();
}

// Container rules come after the roles they resize: a focused footer Danger
// trades padding for its thicker ring and keeps its size, and a notice's
// action is as compact as the notice makes it, whatever its role.
TEST_F(RuleOrder, ContainersSizeTheirButtons) {
    use(Theme::dark);
    {
        auto* danger = new QPushButton(QStringLiteral("Remove 12"));
        Stage s(named(danger, "Danger"), named(new QFrame, "Footer"));
        const QSize at_rest = fresh_size_hint(danger);
        s.focus();
        ASSERT_TRUE(danger->hasFocus());
        EXPECT_EQ(fresh_size_hint(danger), at_rest);
    }
    QSize in_notice[2], on_page;
    const char* roles[] = {"Ghost", "PrimaryAction"};
    for (int i = 0; i < 2; ++i) {
        auto* action = new QPushButton(QStringLiteral("Fix"));
        Stage s(named(action, roles[i]), named(new QFrame, "KitNotice", {{"tone", "warn"}}));
        in_notice[i] = fresh_size_hint(action);
    }
    {
        auto* ghost = new QPushButton(QStringLiteral("Fix"));
        Stage s(named(ghost, "Ghost"));
        on_page = fresh_size_hint(ghost);
    }
    EXPECT_EQ(in_notice[0].height(), in_notice[1].height());   // widths differ by the roles' weights
    EXPECT_LT(in_notice[0].height(), on_page.height());
}

}  // namespace
