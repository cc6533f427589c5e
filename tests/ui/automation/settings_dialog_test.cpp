// The settings window driven offscreen as a user would: what Apply sends,
// what the controls show for stored values, the worker estimate, reset,
// the modified marks, the search, sizing and the scan lock.

#include "automation_support.h"
#include "i18n/i18n.h"
#include "support/widget_application.h"
#include "ui/automation/settings_transfer.h"
#include "ui/services/search_fold.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace plx_ui;
using plx_json::Object;
using plx_json::Value;

namespace {

// Builds settings dialogs from small JSON texts, drives their controls and checks both what is on
// display and what the dialog emits. A test parses its settings into an Object, where unparsable
// or non-object text becomes an empty one and so means nothing stored, and hands it to Open. Open
// holds a fake main window and the dialog, and appends each applied object to sent, so that sends
// can be counted as well as read. Changed seams must go in through Open's constructor, since the
// dialog is built there. The parameterised suites run one body over a table, so a new row is a new
// test.
Object parse_object(const char* json) {
    auto v = plx_json::parse(QByteArray(json));
    return v && v->is_object() ? v->as_object() : Object();
}

// Holds one dialog together with what it talks to. The applied handler captures this, so an Open
// has to stay where it was built and must not be copied: a copy would also delete the same dialog
// a second time.
struct Open {
    plx_test::FakeSettingsWindow window;
    SettingsDialog* dialog;
    std::vector<Object> sent;
    explicit Open(const Object& cfg = {}, bool locked = false, SettingsDialogSeams seams = plx_test::test_seams()) {
        // The language is global state and another test may have changed it. It is set before the
        // dialog is built because the tests compare English texts.
        plx_i18n::set_language("en");
        dialog = new SettingsDialog(cfg, &window, locked, std::move(seams));
        // Each emission is copied to the end of sent, so sent[0] is the first Apply and the size
        // is the number of sends. The connection ends with the dialog, which is its sender.
        QObject::connect(dialog, &SettingsDialog::applied, [this](const Object& o) { sent.push_back(o); });
    }
    // The body of a destructor runs before the members are destroyed, so the dialog goes while its
    // parent window and sent still exist.
    ~Open() { delete dialog; }
    // Needed before any isVisible() check: in Qt a child of a window that was never shown reports
    // false, whatever its own state. Tests that only read values or texts skip it.
    void show() {
        dialog->show();
        QCoreApplication::processEvents();
    }
    void search(const QString& text) { dialog->search_field()->setText(text); }
    // Asks isHidden(), which reports a button's own hidden state, so the answer does not depend on
    // the dialog being on screen. Button i stands for tab i, and the result keeps the tab order.
    QStringList visible_segments() const {
        QStringList out;
        for (int i = 0; i < dialog->tabs()->count(); ++i)
            if (!dialog->seg_button(i)->isHidden()) out << dialog->seg_button(i)->text();
        return out;
    }
};

// Keeps the object's own iteration order, so comparing two lists checks the order of the keys as
// well as their presence.
QStringList keys_of(const Object& o) {
    QStringList out;
    for (const auto& m : o) out << m.key();
    return out;
}

}  // namespace

TEST(SettingsDialog, ApplySendsTheKeyTableInOrderWithTheControlsValues) {
    // Neither of these two is touched below, so they show that stored values pass through Apply
    // unchanged while other controls are edited.
    Open o(parse_object(R"({"accent_color": "#112233", "language": "de"})"));
    o.show();
    o.dialog->_cores_spin->setValue(3);
    o.dialog->_chunk_spin->setValue(1200);
    // The control counts in whole percent and the setting is a fraction: 85 here must be sent as
    // 0.85.
    o.dialog->_ai_cosine_spin->setValue(85);
    o.dialog->_theme_combo->setCurrentIndex(1);
    o.dialog->_backup_zip_cb->setChecked(true);
    o.dialog->_log_lines_spin->setValue(7000);
    o.dialog->apply_button()->click();
    ASSERT_EQ(o.sent.size(), 1u);
    // Comparing the complete list catches a missing, an extra and a moved key alike. A key added
    // to the table but not sent, or the other way round, fails here.
    QStringList expected;
    for (QStringView k : SETTINGS_DIALOG_KEYS) expected << k.toString();
    EXPECT_EQ(keys_of(o.sent[0]), expected);
    const Object& s = o.sent[0];
    EXPECT_EQ(*s.find(u"perf_max_cores"), Value(3));
    EXPECT_EQ(*s.find(u"perf_chunk_size"), Value(1200));
    EXPECT_EQ(*s.find(u"ai_cosine"), Value(0.85));
    EXPECT_EQ(*s.find(u"theme"), Value("light"));
    EXPECT_EQ(*s.find(u"backup_zip"), Value(true));
    EXPECT_EQ(*s.find(u"deletion_log_max"), Value(7000));
    EXPECT_EQ(*s.find(u"language"), Value("de"));
    EXPECT_EQ(*s.find(u"accent_color"), Value("#112233"));
    EXPECT_TRUE(o.dialog->isVisible()) << "Apply leaves the window open";

    // OK sends again although nothing changed since Apply, hence two objects, and then closes the
    // dialog as accepted.
    o.dialog->ok_button()->click();
    EXPECT_EQ(o.sent.size(), 2u);
    EXPECT_EQ(o.dialog->result(), QDialog::Accepted);
}

TEST(SettingsDialog, CancelAndEscapeSendNothing) {
    Open o;
    o.show();
    // An edit is made first so that there is something to discard; without it an empty sent would
    // prove little.
    o.dialog->_cores_spin->setValue(2);
    o.dialog->cancel_button()->click();
    EXPECT_EQ(o.dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(o.sent.empty());
}

// One stored configuration and the value an untouched dialog must send back for a single key. The
// name becomes part of the test's name, so it has to be unique in the table and made of letters,
// digits and underscores.
struct ShownCase {
    const char* name;
    const char* cfg;
    const char16_t* key;
    Value sent;
};

class ShownFromSettings : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownFromSettings, ApplySendsWhatTheControlShows) {
    Open o(parse_object(GetParam().cfg));
    // Applied with no edit and without showing the dialog, so the sent value is purely what the
    // constructor loaded into the control from the stored setting.
    o.dialog->_apply();
    ASSERT_EQ(o.sent.size(), 1u);
    const Value* v = o.sent[0].find(GetParam().key);
    // find() gives a null pointer for an absent key, so this has to stop the test before the
    // dereference below.
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, GetParam().sent) << plx_json::dump(*v).toStdString();
}

// Bad input is corrected on loading, and the corrected value is what gets sent. Out of range goes
// to the nearest bound: 128 cores become the 8 of the test machine, a log limit of 20 becomes 100,
// font index 9 becomes 3. An AI value of 0.5 is 50 percent, below the lower bound of 70, so 0.7 is
// sent; 0.914 rounds to 91 percent and gives 0.91. A zero is special and shows as 99, not as the
// lower bound. The text "no" is not the boolean false, so prevent_sleep stays on.
const ShownCase SHOWN_CASES[] = {
    {"cores_above_the_machine_clamp", R"({"perf_max_cores": 128})", u"perf_max_cores", Value(8)},
    {"cores_not_a_number_is_the_default", R"({"perf_max_cores": "many"})", u"perf_max_cores", Value(0)},
    {"chunk_missing_is_500", R"({})", u"perf_chunk_size", Value(500)},
    {"chunk_text_number_is_read", R"({"perf_chunk_size": " 800 "})", u"perf_chunk_size", Value(800)},
    {"ai_automatic_shows_99", R"({"ai_cosine": 0})", u"ai_cosine", Value(0.99)},
    {"ai_half_shows_the_bound", R"({"ai_cosine": 0.5})", u"ai_cosine", Value(0.7)},
    {"ai_percent_rounds", R"({"ai_cosine": 0.914})", u"ai_cosine", Value(0.91)},
    {"older_similarity_key", R"({"similarity": 85})", u"default_similarity", Value(85)},
    {"default_similarity_wins", R"({"similarity": 85, "default_similarity": 95})", u"default_similarity", Value(95)},
    {"log_limit_below_range", R"({"deletion_log_max": 20})", u"deletion_log_max", Value(100)},
    {"unknown_language_is_english", R"({"language": "xx"})", u"language", Value("en")},
    {"theme_normalised", R"({"theme": " Light "})", u"theme", Value("light")},
    {"theme_unknown_is_dark", R"({"theme": "blue"})", u"theme", Value("dark")},
    {"prevent_sleep_on_unless_false", R"({"prevent_sleep": "no"})", u"prevent_sleep", Value(true)},
    {"learn_keep_off_when_false", R"({"learn_keep": false})", u"learn_keep", Value(false)},
    {"font_index_clamped", R"({"font_size_idx": 9})", u"font_size_idx", Value(3)},
};
// The generator turns each row's name into the test's suffix, so a failure names its case instead
// of an index.
INSTANTIATE_TEST_SUITE_P(Cases, ShownFromSettings, ::testing::ValuesIn(SHOWN_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsDialog, AccentWithoutASettingIsTheLivePalettesAndCarriedUnchanged) {
    Open o;
    o.dialog->_apply();
    // at(0) throws when nothing was sent, which fails the test instead of reading past the end.
    // The colour depends on the palette in force, so just its leading # is checked.
    const Value* accent = o.sent.at(0).find(u"accent_color");
    ASSERT_TRUE(accent && accent->is_string());
    EXPECT_TRUE(accent->as_string().startsWith(u'#'));
}

TEST(SettingsDialog, WorkerEstimateFollowsTheInjectedProbes) {
    // 1 GiB free, 8 cores: min(7, max(2, 1024 / mb)).
    Open o;
    EXPECT_TRUE(o.dialog->profile_line()->text().startsWith(QStringLiteral("4 workers"))) << o.dialog->profile_line()->text().toStdString();
    EXPECT_EQ(o.dialog->worker_line()->text(), QStringLiteral("  \u2192 ~4 workers at current free RAM (1.0 GB)"));
    // 1024 / 100 is 10, which the core limit of 8 − 1 cuts to 7. The untouched control gave 4,
    // where memory and not the cores was the limit.
    o.dialog->_ram_spin->setValue(100);
    EXPECT_TRUE(o.dialog->profile_line()->text().startsWith(QStringLiteral("7 workers")));
    EXPECT_EQ(o.dialog->worker_line()->text(), QStringLiteral("  \u2192 ~7 workers at current free RAM (1.0 GB)"));
    // With two cores the upper limit is 1, and it beats the floor of 2 workers: min(1, max(2, 10))
    // is 1. The line must also switch to the singular.
    o.dialog->_cores_spin->setValue(2);   // max(1, 2 − 1)
    EXPECT_EQ(o.dialog->worker_line()->text(), QStringLiteral("  \u2192 ~1 worker at current free RAM (1.0 GB)"));
    EXPECT_TRUE(o.dialog->system_line()->text().startsWith(QStringLiteral("System: 8 logical cores")));
}

TEST(SettingsDialog, ResetRestoresFactoryValuesButLeavesLanguageAndAiInScan) {
    Open o(parse_object(R"({"language": "fr", "perf_chunk_size": 900, "theme": "light", "backup_zip": true,
                           "ai_in_scan": false, "deletion_log_max": 9000})"));
    // Scripts the reply to the confirmation box, so it has to be set before the click; boxes then
    // records what was asked.
    o.window.answers = {QMessageBox::Yes};
    o.dialog->reset_button()->click();
    ASSERT_EQ(o.window.boxes.size(), 1u);
    EXPECT_EQ(o.window.boxes[0].text, QStringLiteral("Reset ALL settings to factory defaults?"));
    EXPECT_TRUE(o.sent.empty()) << "a reset sends nothing by itself";
    // Reset only refills the controls, so an Apply is needed to see the result. The settings above
    // all start away from their defaults, otherwise a value that was reset would look the same as
    // one left alone.
    o.dialog->_apply();
    const Object& s = o.sent.at(0);
    EXPECT_EQ(*s.find(u"perf_chunk_size"), Value(500));
    EXPECT_EQ(*s.find(u"theme"), Value("dark"));
    EXPECT_EQ(*s.find(u"backup_zip"), Value(false));
    EXPECT_EQ(*s.find(u"deletion_log_max"), Value(5000));
    EXPECT_EQ(*s.find(u"language"), Value("fr"));
    EXPECT_EQ(*s.find(u"ai_in_scan"), Value(false));
    // Pins the number of controls that have a factory default. Adding or removing such a control
    // means changing this count.
    EXPECT_EQ(o.dialog->_widget_defaults().size(), 27u);
}

TEST(SettingsDialog, ResetAnsweredCancelOrFollowedByCancelChangesNothing) {
    Open o(parse_object(R"({"perf_chunk_size": 900})"));
    o.window.answers = {QMessageBox::Cancel};
    o.dialog->_reset_defaults();
    EXPECT_EQ(o.dialog->_chunk_spin->value(), 900);
    // The answer is set again for the second question. This time the control does go back to 500,
    // but the dialog is then cancelled, so the reset never leaves it.
    o.window.answers = {QMessageBox::Yes};
    o.dialog->_reset_defaults();
    EXPECT_EQ(o.dialog->_chunk_spin->value(), 500);
    o.dialog->cancel_button()->click();
    EXPECT_TRUE(o.sent.empty());
}

TEST(SettingsDialog, ModifiedMarksCountPerTabAndKeepTheirTooltip) {
    Open o;
    // mark_target gives the widget whose text carries the mark. For a spin box that is its name
    // label, while a check box, as seen below, carries the mark in its own text.
    QWidget* name = o.dialog->mark_target(o.dialog->_ram_spin);
    auto* label = qobject_cast<QLabel*>(name);
    ASSERT_TRUE(label);
    const QString plain = label->text();
    EXPECT_EQ(o.dialog->seg_button(0)->text(), QStringLiteral("Performance"));

    // Two controls on the same tab leave their defaults, 0 and checked, so the tab's button must
    // count 2.
    o.dialog->_ram_spin->setValue(300);
    o.dialog->_fast_thumb_cb->setChecked(false);
    EXPECT_EQ(label->text(), plain + QStringLiteral(" \u2022"));
    EXPECT_EQ(o.dialog->_fast_thumb_cb->text().endsWith(QStringLiteral(" \u2022")), true);
    EXPECT_EQ(o.dialog->seg_button(0)->text(), QStringLiteral("Performance \u20222"));
    EXPECT_EQ(o.dialog->seg_button(0)->toolTip(), QStringLiteral("Changed from the default"));
    o.dialog->_ram_spin->setValue(350);   // still changed: the mark never doubles
    EXPECT_EQ(label->text(), plain + QStringLiteral(" \u2022"));

    // Back at the default the label loses its mark but keeps its tooltip. The tab button differs:
    // it still has a tooltip while its count is 1 and loses it once the count reaches zero.
    o.dialog->_ram_spin->setValue(0);
    EXPECT_EQ(label->text(), plain);
    EXPECT_EQ(label->toolTip(), QStringLiteral("Changed from the default"));
    EXPECT_EQ(o.dialog->seg_button(0)->text(), QStringLiteral("Performance \u20221"));
    o.dialog->_fast_thumb_cb->setChecked(true);
    EXPECT_EQ(o.dialog->seg_button(0)->text(), QStringLiteral("Performance"));
    EXPECT_TRUE(o.dialog->seg_button(0)->toolTip().isEmpty());

    // Marks compare with the factory defaults, not with what was applied;
    // the language and the AI-in-every-scan box never carry one.
    o.dialog->_chunk_spin->setValue(600);
    o.dialog->_apply();
    EXPECT_EQ(o.dialog->seg_button(0)->text(), QStringLiteral("Performance \u20221"));
    o.dialog->_ai_in_scan_cb->setChecked(false);
    o.dialog->_lang_combo->setCurrentIndex(3);
    EXPECT_FALSE(o.dialog->_ai_in_scan_cb->text().endsWith(QStringLiteral(" \u2022")));
    EXPECT_EQ(o.dialog->seg_button(2)->text(), QStringLiteral("Scan"));
    EXPECT_EQ(o.dialog->seg_button(1)->text(), QStringLiteral("General"));
}

// ---- Search ------------------------------------------------------------------------------

struct SearchCase {
    const char* name;
    const char16_t* query;
    const char16_t* hits;         // the counter's text
    QStringList segments;         // segment buttons left visible
};

class SettingsSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SettingsSearch, ShowsMatchingRowsAndCountsHits) {
    Open o;
    o.show();
    // Filtering happens within setText(): the counter and the buttons are read straight
    // afterwards, with no event loop turn in between.
    o.search(QString::fromUtf16(GetParam().query));
    EXPECT_EQ(o.dialog->hit_counter()->text(), QString::fromUtf16(GetParam().hits));
    EXPECT_EQ(o.visible_segments(), GetParam().segments);
}

// A query that matches a tab's title counts that tab's rows, so "privacy" gives 4. Section heads
// do not count as hits. A footer match counts but belongs to no tab, so the counter can say 1
// match while no segment button is left. Folding works on both sides: an accented query finds
// plain text, and a plain one finds an accented row.
const SearchCase SEARCH_CASES[] = {
    // Only a head's words: no row, no head, no button.
    {"section_head_only", u"delete action", u"Nothing matches", {}},
    {"tab_title_shows_its_rows", u"privacy", u"4 matches", {"Privacy"}},
    {"no_match_anywhere", u"zzqx", u"Nothing matches", {}},
    {"footer_only", u"export", u"1 match", {}},
    {"accent_in_query", u"c\u00F3nfirmation", u"1 match", {"Safety"}},
    {"accent_in_footer_query", u"\u00C9XPORT", u"1 match", {}},
    {"accent_in_row_not_query", u"francais", u"1 match", {"General"}},
    {"hidden_at_collection_never_found", u"windows is set", u"Nothing matches", {}},
    {"tooltip_text_is_searched", u"decode normally", u"1 match", {"Performance"}},
};
INSTANTIATE_TEST_SUITE_P(Cases, SettingsSearch, ::testing::ValuesIn(SEARCH_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsDialog, SearchOpensTheClosedAdvancedBoxAndClearingClosesIt) {
    Open o;
    o.show();
    ASSERT_FALSE(o.dialog->advanced_box()->isVisible());
    o.search(QStringLiteral("chunk"));
    EXPECT_TRUE(o.dialog->advanced_box()->isVisible());
    EXPECT_TRUE(o.dialog->advanced_toggle()->isVisible());
    // The search opens the box without checking the toggle. The unchecked toggle still holds the
    // user's own choice, which is how the box can close again when the query is cleared.
    EXPECT_FALSE(o.dialog->advanced_toggle()->isChecked());
    EXPECT_EQ(o.dialog->hit_counter()->text(), QStringLiteral("1 match"));
    // The head of the chunk's section shows, the other sections' heads not.
    QStringList heads;
    // Heads are told apart by is_head before the cast to QLabel, because a unit's widget can be of
    // another type. A visible head must have a matching row beneath it.
    for (const auto& u : o.dialog->_search_units())
        if (u.is_head && u.widget->isVisible()) heads << static_cast<QLabel*>(u.widget.data())->text();
    EXPECT_EQ(heads, QStringList{QStringLiteral("SCAN LIMITS")});
    o.search(QString());
    EXPECT_FALSE(o.dialog->advanced_box()->isVisible());
    EXPECT_TRUE(o.dialog->hit_counter()->text().isEmpty());
    EXPECT_EQ(o.visible_segments().size(), 6);
    EXPECT_FALSE(o.dialog->motion_note()->isVisible()) << "a row hidden at collection stays hidden";
}

TEST(SettingsDialog, SearchMovesToTheFirstTabWithHitsOnlyWhenTheCurrentHasNone) {
    Open o;
    o.show();
    o.dialog->tabs()->setCurrentIndex(3);
    // No tab has a hit here, so there is nowhere better to go and the current tab stays.
    o.search(QStringLiteral("zzqx"));
    EXPECT_EQ(o.dialog->tabs()->currentIndex(), 3);
    // Tab 3 has no hit for this word, so the dialog moves to the first tab that has one, and the
    // segment button has to follow.
    o.search(QStringLiteral("notification"));
    EXPECT_EQ(o.dialog->tabs()->currentIndex(), 1);
    EXPECT_TRUE(o.dialog->seg_button(1)->isChecked());
    o.dialog->tabs()->setCurrentIndex(1);
    o.search(QStringLiteral("notif"));
    EXPECT_EQ(o.dialog->tabs()->currentIndex(), 1);
}

TEST(SearchFold, FoldsCaseAccentsAndCompatibilityForms) {
    EXPECT_EQ(search_fold(QStringLiteral("Caf\u00E9")), QStringLiteral("cafe"));
    // Lower-casing alone would keep the sharp s; full folding makes it ss, so both spellings meet.
    // The next check needs a compatibility decomposition, which splits the single fi ligature into
    // two letters.
    EXPECT_EQ(search_fold(QStringLiteral("STRASSE")), search_fold(QStringLiteral("stra\u00DFe")));
    EXPECT_EQ(search_fold(QStringLiteral("\uFB01le")), QStringLiteral("file"));
    EXPECT_EQ(search_fold(QString()), QString());
}

// ---- Sizing, lock, chrome ---------------------------------------------------------------

TEST(SettingsDialog, MinimumSizeWinsOnAShortScreenAndTheCapsHoldOnANarrowOne) {
    SettingsDialogSeams short_screen = plx_test::test_seams();
    // Seams are replaced before the dialog is built, since the size is read below without ever
    // showing it. The screen's height is what matters in this case: 432 would fall under the
    // minimum, so 520 wins.
    short_screen.available_area = [] { return std::optional<QRect>(QRect(0, 0, 1600, 600)); };
    Open s({}, false, short_screen);
    EXPECT_EQ(s.dialog->height(), 520);   // 72% of 600 is 432
    SettingsDialogSeams narrow = plx_test::test_seams();
    narrow.available_area = [] { return std::optional<QRect>(QRect(0, 0, 680, 2000)); };
    Open n({}, false, narrow);
    // 92% of 680 is 625.6, and the fraction is dropped, not rounded up to 626.
    EXPECT_EQ(n.dialog->width(), 625);    // 92% of 680, in whole pixels
    EXPECT_GE(n.dialog->height(), 520);
}

TEST(SettingsDialog, ScanLockGreysPerformanceAndScanAndStillApplies) {
    Open o(parse_object(R"({"perf_max_cores": 4})"), true);
    o.show();
    ASSERT_TRUE(o.dialog->scan_lock_banner());
    EXPECT_TRUE(o.dialog->scan_lock_banner()->text().startsWith(QStringLiteral("\u23F3 A scan is running")));
    // Index 0 in the root layout is the title bar, so index 1 puts the banner first below it.
    auto* root = static_cast<QVBoxLayout*>(o.dialog->layout());
    EXPECT_EQ(root->indexOf(o.dialog->scan_lock_banner()), 1) << "directly under the title bar";
    EXPECT_FALSE(o.dialog->_cores_spin->isEnabled());
    EXPECT_FALSE(o.dialog->_def_sim_spin->isEnabled());
    EXPECT_TRUE(o.dialog->_confirm_cb->isEnabled());
    EXPECT_TRUE(o.dialog->export_button()->isEnabled());
    o.dialog->_confirm_cb->setChecked(false);
    o.dialog->apply_button()->click();
    ASSERT_EQ(o.sent.size(), 1u);
    // The greyed spin box must still send its stored 4. Leaving disabled controls out, or sending
    // defaults for them, would lose settings whenever someone applies during a scan.
    EXPECT_EQ(*o.sent[0].find(u"perf_max_cores"), Value(4));
    EXPECT_EQ(*o.sent[0].find(u"confirm_delete"), Value(false));
    Open free_dialog;
    EXPECT_FALSE(free_dialog.dialog->scan_lock_banner());
}

TEST(SettingsDialog, AiControlsDisabledWithTheReasonWhenAiIsMissingButStillSent) {
    SettingsDialogSeams seams = plx_test::test_seams();
    seams.ai_available = [] { return false; };
    Open o(parse_object(R"({"ai_cosine": 0.9, "ai_in_scan": false})"), false, seams);
    EXPECT_FALSE(o.dialog->_ai_cosine_spin->isEnabled());
    EXPECT_FALSE(o.dialog->_ai_in_scan_cb->isEnabled());
    EXPECT_FALSE(o.dialog->_ai_in_scan_cb->toolTip().isEmpty());
    // Being disabled does not change what is sent: both stored values, each different from its
    // default, have to survive an Apply made while AI is missing.
    o.dialog->_apply();
    EXPECT_EQ(*o.sent.at(0).find(u"ai_cosine"), Value(0.9));
    EXPECT_EQ(*o.sent.at(0).find(u"ai_in_scan"), Value(false));
}

TEST(SettingsDialog, OwnCloseButtonOnlyWhenFrameless) {
    Open framed;
    EXPECT_FALSE(framed.dialog->close_button());
    EXPECT_FALSE(framed.dialog->windowFlags() & Qt::FramelessWindowHint);
    SettingsDialogSeams seams = plx_test::test_seams();
    seams.frameless = true;
    Open frameless({}, false, seams);
    ASSERT_TRUE(frameless.dialog->close_button());
    EXPECT_TRUE(frameless.dialog->windowFlags() & Qt::FramelessWindowHint);
    frameless.show();
    // The dialog's own close button counts as a rejection, like Cancel, so it sends nothing.
    frameless.dialog->close_button()->click();
    EXPECT_EQ(frameless.dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(frameless.sent.empty());
}

TEST(SettingsDialog, ScheduleLineAsksTheWindowAndFallsBackWhenItFails) {
    const Object on = parse_object(R"({"sched_enabled": true})");
    {
        // The window is declared before the dialog so that it is destroyed after it; the dialog
        // has it as its parent. The same order holds in the next block.
        plx_test::FakeSettingsWindow w;
        w.sched_summary = QStringLiteral("every 24 hours");
        SettingsDialog d(on, &w, false, plx_test::test_seams());
        EXPECT_TRUE(d.sched_line()->text().startsWith(QStringLiteral("Scheduled scan: every 24 hours")));
    }
    {
        plx_test::FakeSettingsWindow w;
        // An exception from the window must not escape the dialog's constructor; the line then
        // reads as if no schedule were set, although the setting says it is enabled.
        w.sched_summary_throws = true;
        SettingsDialog d(on, &w, false, plx_test::test_seams());
        EXPECT_TRUE(d.sched_line()->text().startsWith(QStringLiteral("No scheduled scan")));
    }
    // Without a main window there is nobody to ask, and the dialog must still open.
    SettingsDialog off({}, nullptr, false, plx_test::test_seams());
    EXPECT_TRUE(off.sched_line()->text().startsWith(QStringLiteral("No scheduled scan")));
}
