// The window's shortcuts: their keys in order, and which of them act while a
// line edit has the focus and while a removal runs.

#include "shell_fixture.h"
#include "ui/windows/resource_monitor.h"

#include "ui/log_capture.h"
#include "ui/kit/toast.h"
#include "ui/shell/notices.h"
#include "ui/shell/shortcuts.h"
#include "ui/support/recording_hosts.h"

#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

using plx_test::ShellTest;
using plx_ui::ShortcutGuard;

namespace {

struct KeyCase {
    const char* keys;
    const char* routine;
    bool acts_while_typing;
    bool acts_while_removing;
};

// The table of the shortcuts as the user meets them.
const KeyCase KEYS[] = {
    {"F5", "_toggle_scan", true, true},
    {"F1", "_show_shortcuts", false, false},
    {"Ctrl+F", "_focus_search", true, true},
    {"Ctrl+A", "select_all_extras", false, false},
    {"Ctrl+V", "_paste_folders", false, false},
    {"Del", "delete_selected", false, false},
    {"Ctrl+Z", "undo_last", false, false},
    {"Ctrl+E", "_nav_reveal", false, false},
    {"Ctrl+Shift+E", "export_report", false, false},
    {"Ctrl+O", "add_folder_and_setup", false, false},
    {"Ctrl+S", "_save_results_action", false, false},
    {"Ctrl+D", "_nav_compare", false, false},
    {"Ctrl+Shift+D", "clear_selection", false, false},
    {"Ctrl+1", "_view_grid", false, false},
    {"Ctrl+2", "_view_list", false, false},
    {"Ctrl+3", "_nav_compare", false, false},
    {"Ctrl+L", "_nav_protect", false, false},
    {"Ctrl+,", "_show_settings", false, false},
    {"Esc", "clear_selection", true, false},   // _on_escape, with no search text to clear
    {"J", "_nav_next_group", false, false},
    {"K", "_nav_prev_group", false, false},
    {"Shift+K", "_nav_keep_best", false, false},
    {"X", "_nav_clean_current", false, false},
    {"Ctrl+Y", "redo_last", false, false},
    {"Ctrl+Shift+R", "_show_resource_monitor", false, false},
};

// A field of the program's own, derived from QLineEdit, as the search box is.
class SearchField final : public QLineEdit {};

// Closes the resource monitor when one is on screen; true when one was.
bool close_monitor() {
    bool shown = false;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* monitor = qobject_cast<plx_ui::ResourceMonitorDialog*>(w); monitor && monitor->isVisible()) {
            shown = true;
            monitor->close();
        }
    return shown;
}

// Whether firing the shortcut ran its routine (which says so in the log
// while it is a stand-in, or, for the settings window, the fixture's run;
// the keyboard navigation names its command; the resource monitor shows
// itself; a save with nothing on show toasts; clearing the selection goes back to
// manual marking; select-all without sets asks the bulk render; the scan
// toggle, with no folder listed, asks for one through `asker`; the export,
// with nothing on show, asks its "Nothing to export" box; the search box
// takes the focus).
bool fires(QShortcut* shortcut, const char* routine, plx_ui::MainWindow* w,
           const plx_test::RecordingAsker* asker = nullptr) {
    const bool clears = qstrcmp(routine, "clear_selection") == 0;
    if (clears) w->scan_model.auto_btn->setChecked(true);
    plx_test::LogCapture log;
    const std::size_t asked = asker ? asker->asked.size() : 0;
    const plx_ui::Toast* toast_before = w->notices().toast_on_show();
    emit shortcut->activated();
    // A save with nothing on show says so in a new toast.
    if (qstrcmp(routine, "_save_results_action") == 0) {
        const plx_ui::Toast* toast = w->notices().toast_on_show();
        if (!toast || toast == toast_before) return false;
        for (const QLabel* label : toast->findChildren<QLabel*>())
            if (label->text() == QString::fromUtf8("Nothing to save — run a scan first")) return true;
        return false;
    }
    const QStringList lines = log->messages();
    if (clears) return w->scan_model.manual_btn->isChecked();
    if (qstrcmp(routine, "_focus_search") == 0 && QApplication::focusWidget() == w->top.search_box.data()) return true;
    const bool monitor = close_monitor() && qstrcmp(routine, "_show_resource_monitor") == 0;
    const auto boxed = [&](const char* title) {
        return asker ? asker->asked.size() > asked && asker->asked.back().title == QLatin1String(title)
                     : !lines.filter(QStringLiteral("test run of box %1").arg(QLatin1String(title))).isEmpty();
    };
    const bool scan = qstrcmp(routine, "_toggle_scan") == 0 && asker && boxed("Pick a folder");
    const bool export_box = qstrcmp(routine, "export_report") == 0 && boxed("Nothing to export");
    // Built routines that open a modal window or read the clipboard say so
    // in their own words, as undo and redo do with nothing on their stacks.
    const QString said = qstrcmp(routine, "add_folder_and_setup") == 0 ? QStringLiteral("test run of choose_folder")
                         : qstrcmp(routine, "_paste_folders") == 0    ? QStringLiteral("[intake] paste")
                         : qstrcmp(routine, "delete_selected") == 0   ? QStringLiteral("[remove] road:")
                         : qstrcmp(routine, "undo_last") == 0         ? QStringLiteral("[undo] ")
                         : qstrcmp(routine, "redo_last") == 0         ? QStringLiteral("[redo] ")
                         : qstrcmp(routine, "_view_grid") == 0        ? QStringLiteral("[view] grid")
                         : qstrcmp(routine, "_view_list") == 0        ? QStringLiteral("[view] list")
                         : qstrcmp(routine, "select_all_extras") == 0 ? QStringLiteral("[render] bulk render")
                         : qstrcmp(routine, "_show_shortcuts") == 0   ? QStringLiteral("test run of box Keyboard shortcuts")
                         : QByteArray(routine).startsWith("_nav_")    ? QStringLiteral("[nav] %1").arg(QLatin1String(routine))
                                                                      : QStringLiteral("test run of %1").arg(QLatin1String(routine));
    const QString stand = qstrcmp(routine, "select_all_extras") == 0 ? QStringLiteral("_render_remaining_pages")
                                                                      : QLatin1String(routine);
    return monitor || scan || export_box || !lines.filter(QStringLiteral("stand-in: %1 ").arg(stand)).isEmpty() ||
           !lines.filter(said).isEmpty();
}

}  // namespace

TEST(ShortcutGuard, WhoMayActWhen) {
    QLineEdit line;
    SearchField search;
    QPushButton button;
    struct Row {
        ShortcutGuard guard;
        const QWidget* focus;
        bool removal, acts;
    };
    const Row rows[] = {
        {ShortcutGuard::guarded, nullptr, false, true},   {ShortcutGuard::guarded, &button, false, true},
        {ShortcutGuard::guarded, &line, false, false},    {ShortcutGuard::guarded, &search, false, false},
        {ShortcutGuard::guarded, nullptr, true, false},   {ShortcutGuard::typing_ok, &search, false, true},
        {ShortcutGuard::typing_ok, nullptr, true, false}, {ShortcutGuard::none, &line, true, true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(plx_ui::shortcut_may_act(r.guard, r.focus, r.removal), r.acts)
            << int(r.guard) << " " << (r.focus ? r.focus->metaObject()->className() : "none") << " " << r.removal;
}

TEST_F(ShellTest, TheShortcutsAreMadeInTheirOrder) {
    const auto w = window();
    const auto& made = w->shortcuts();
    ASSERT_EQ(made.size(), std::size(KEYS));
    for (std::size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(made[i]->key(), QKeySequence(QString::fromLatin1(KEYS[i].keys), QKeySequence::PortableText)) << i;
        EXPECT_EQ(made[i]->context(), Qt::WindowShortcut) << i;
    }
}

TEST_F(ShellTest, WhichShortcutsActWhileTypingAndWhileARemovalRuns) {
    plx_test::RecordingBusyHost busy;
    plx_test::RecordingAsker asker;
    plx_ui::MainWindowSeams s = seams();
    s.busy = &busy;
    s.asker = &asker;
    const auto w = window(std::move(s));
    auto* field = new SearchField;
    w->centralWidget()->layout()->addWidget(field);
    auto* button = new QPushButton(QStringLiteral("elsewhere"));
    w->centralWidget()->layout()->addWidget(button);
    w->show();
    QApplication::setActiveWindow(w.get());
    const auto& made = w->shortcuts();
    ASSERT_EQ(made.size(), std::size(KEYS));

    enum class State { idle, typing, removing };
    for (const State state : {State::idle, State::typing, State::removing}) {
        (state == State::typing ? static_cast<QWidget*>(field) : button)->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), state == State::typing ? static_cast<QWidget*>(field) : button);
        busy.removing = state == State::removing;
        for (std::size_t i = 0; i < made.size(); ++i) {
            (state == State::typing ? static_cast<QWidget*>(field) : button)->setFocus();   // the search box takes it
            const KeyCase& k = KEYS[i];
            const bool expected = state == State::idle     ? true
                                  : state == State::typing ? k.acts_while_typing
                                                           : k.acts_while_removing;
            EXPECT_EQ(fires(made[i], k.routine, w.get(), &asker), expected) << k.keys << " in state " << int(state);
        }
    }
}

TEST_F(ShellTest, WithoutAFakeTheGuardAsksTheWindowsOwnRemovalState) {
    const auto w = window();
    QShortcut* undo = w->shortcuts()[6];   // Ctrl+Z
    ASSERT_EQ(undo->key(), QKeySequence(QStringLiteral("Ctrl+Z")));
    EXPECT_TRUE(fires(undo, "undo_last", w.get()));
    for (bool* flag : {&w->results._deleting, &w->results._removing, &w->results._draining}) {
        *flag = true;
        EXPECT_TRUE(w->_removal_in_progress());
        EXPECT_FALSE(fires(undo, "undo_last", w.get()));
        *flag = false;
    }
}
