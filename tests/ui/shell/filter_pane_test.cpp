// The Filter pane against a fake filter predicate of the review: locks
// without a result and during a scan, the totals and the notice that names
// the last filter, the chip-count cap, custom size bounds with their
// recents, the form's live preview, and the earlier state put back when the
// predicate fails; pictures of the pane with a bound in force (dark, light).

#include "shell_fixture.h"
#include "panel_fixture.h"

#include "ui/kit/filter_custom.h"
#include "ui/kit/host/results_host.h"
#include "ui/kit/kit_rows.h"
#include "ui/kit/panel_tabs.h"
#include "ui/kit/toast.h"
#include "ui/scan/scan_model.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/support/host_fakes.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>

#include <stdexcept>

using plx_test::click;
using plx_test::file;
using plx_test::plain_set;
using plx_test::ShellTest;
using plx_test::show_sets;
using plx_test::shown;
using plx_test::Theme;
using plx_ui::CustomSizeFilter;
using plx_ui::SidePanel;

namespace {

// These names key the panel's combos, chips, cards and forms alike. SHOWSIZE plays no part in the
// filtering of FakeFilters, which the test of the count cap relies on.
const QString COPIES = QStringLiteral("copies_combo");
const QString SETSIZE = QStringLiteral("setsize_combo");
const QString SHOWSIZE = QStringLiteral("showsize_combo");

// A bound without an upper end: "ge", the number held as text and no second value, so at_least(4)
// lets through set sizes of 4 MB and up.
CustomSizeFilter at_least(int mb) { return {QStringLiteral("ge"), plx_json::Value(QString::number(mb)), std::nullopt, QStringLiteral("MB")}; }

// Filters by the number of copies and the set's total size, as the combos
// and the panel's custom bound stand when the test is built; the search
// text, when set, passes nothing.
class FakeFilters final : public plx_test::UnofferedResultsHost {
public:
    explicit FakeFilters(SidePanel& p) : p_(p) {}
    plx_ui::SetTest _filter_predicate() override {
        // The failure lies in the call, not in the build: the pane gets a predicate as usual and
        // meets the exception when it tries the first set.
        if (fail) return [](const plx_models::PhotoSet&) -> bool { throw std::runtime_error("predicate failed"); };
        // currentIndex is -1 when nothing is selected, so max keeps the lookup inside the table.
        // The combos and the bound are read here, once, and copied into the returned test; after a
        // later change a new predicate has to be built.
        const int least = plx_ui::COPIES_CHOICES[std::max(0, p_.combo_named(COPIES)->currentIndex())];
        const std::int64_t total = plx_ui::SETSIZE_CHOICES[std::max(0, p_.combo_named(SETSIZE)->currentIndex())];
        const auto custom = p_._custom_filter(SETSIZE);
        const auto bounds = custom ? plx_ui::custom_size_bounds(*custom) : std::nullopt;
        const bool searching = !search.isEmpty();
        return [=](const plx_models::PhotoSet& set) {
            std::int64_t sum = 0;
            for (const auto& m : set.members) sum += m->size;
            if (searching || int(set.size()) < least) return false;
            // A bound replaces the preset total, and both its ends are inclusive: with at_least(3)
            // a set of exactly 3 MB passes.
            return bounds ? sum >= bounds->first && sum <= bounds->second : sum >= total;
        };
    }
    std::vector<std::pair<QString, QString>> _active_filters() override {
        std::vector<std::pair<QString, QString>> out;
        if (!search.isEmpty()) out.emplace_back(QStringLiteral("search"), search);
        // The tests count on this order: search, copies, set size, with the last active one being
        // the filter the notice is to name.
        for (const QString& attr : {COPIES, SETSIZE}) {
            // The bound is asked first because the combo stands at item 0 while one is in force;
            // the combo alone would report no filter.
            if (const auto custom = p_._custom_filter(attr)) out.emplace_back(attr, plx_ui::custom_size_label(*custom));
            else if (const QComboBox* c = p_.combo_named(attr); c->currentIndex() > 0) out.emplace_back(attr, c->currentText());
        }
        return out;
    }
    // Counts the run and refreshes the pane at once, so the totals are already up to date when a
    // pick returns to the test.
    bool _apply_content_filter() override {
        ++applied;
        p_._refresh_filter_pane();
        return true;
    }
    QString search;
    bool fail = false;
    int applied = 0;

private:
    SidePanel& p_;
};

// Sets of 2, 3 and 5 copies of 1 MB each.
std::vector<plx_models::PhotoSet> three_sets() {
    // The totals are 2, 3 and 5 MB, and the expected counts follow from them: "3 or more" copies
    // leaves two sets, at least 4 MB leaves one, and 1 GB leaves none.
    std::vector<plx_models::PhotoSet> sets;
    for (int n : {2, 3, 5}) {
        std::vector<plx_models::PhotoPtr> members;
        for (int i = 0; i < n; ++i) members.push_back(file(QStringLiteral("/s%1/%2.jpg").arg(n).arg(i), 1 << 20));
        sets.push_back(plain_set(std::move(members)));
    }
    return sets;
}

class FilterPaneTest : public ShellTest {
protected:
    // The order matters: the window brings the panel, the fake needs the panel, and the pane is
    // built last, with the fake already as its host. The chip and widget lookups of the tests need
    // the built pane.
    void SetUp() override {
        ShellTest::SetUp();
        plx_ui::REDUCE_MOTION().set(true);
        w = window();
        w->show();
        p = &w->side_panel();
        fake = std::make_unique<FakeFilters>(*p);
        p->results = fake.get();
        p->_ensure_pane(QStringLiteral("filter"));
    }
    void TearDown() override {
        // The panel holds a plain pointer to its host. The window's own is put back before the
        // window goes, so its teardown does not run through the fake.
        p->results = w.get();
        w.reset();
        ShellTest::TearDown();
    }
    plx_ui::ChipHost& chips(const QString& attr) { return *p->pn_filter_chips.at(attr); }
    QString total_text() { return p->pn<QLabel>(QStringLiteral("pn_filter_total"))->text(); }
    std::vector<QString> counts(const QString& attr) {
        std::vector<QString> out;
        for (const auto& chip : chips(attr).chips) out.push_back(chip->count_label()->isHidden() ? QString() : chip->count_label()->text());
        return out;
    }
    std::unique_ptr<plx_ui::MainWindow> w;
    SidePanel* p = nullptr;
    std::unique_ptr<FakeFilters> fake;
};

}  // namespace

TEST_F(FilterPaneTest, LockedWithoutAResultAndDuringAScanAPressOnlyToasts) {
    p->_refresh_filter_pane();
    EXPECT_TRUE(shown(p->pn<QWidget>(QStringLiteral("pn_filter_empty"))));
    EXPECT_TRUE(shown(p->pn<QWidget>(QStringLiteral("pn_filter_body"))));
    EXPECT_FALSE(shown(p->pn<QWidget>(QStringLiteral("pn_filter_total"))));
    ASSERT_EQ(chips(COPIES).chips.size(), 4u);
    click(chips(COPIES).chips[2]);
    EXPECT_EQ(p->combo_named(COPIES)->currentIndex(), 0);
    auto toasts = w->findChildren<plx_ui::Toast*>();
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0]->text_label()->text(), "Run a scan first — this works on what the scan found.");

    // An earlier result on show while a scan runs: still locked, the strength box too.
    show_sets(*w, three_sets());
    w->scan._scanning = true;
    p->_refresh_filter_pane();
    EXPECT_FALSE(shown(p->pn<QWidget>(QStringLiteral("pn_filter_empty"))));
    EXPECT_EQ(w->scan_model._strength_box->property("locked").toString(), "true");
    auto* drop = p->pn<QPushButton>(QStringLiteral("pn_f_drop_last"));
    click(drop);
    click(chips(COPIES).chips[1]);
    EXPECT_EQ(p->combo_named(COPIES)->currentIndex(), 0);

    w->scan._scanning = false;
    p->_refresh_filter_pane();
    EXPECT_EQ(w->scan_model._strength_box->property("locked").toString(), "false");
    click(chips(COPIES).chips[1]);
    EXPECT_EQ(p->combo_named(COPIES)->currentIndex(), 1);
}

TEST_F(FilterPaneTest, TheTotalsAndTheNoticeNameTheLastFilterOfTheFixedOrder) {
    show_sets(*w, three_sets());
    p->_refresh_filter_pane();
    EXPECT_EQ(total_text(), "3 of 3 sets");
    EXPECT_FALSE(shown(p->pn<QWidget>(QStringLiteral("pn_filter_none"))));
    auto* copies_row = p->pn_filter_cards.at(COPIES).data();
    EXPECT_EQ(copies_row->value(), "4 options");
    EXPECT_FALSE(copies_row->is_on());

    // "3 or more" leaves two sets; a set size of 1 GB on top leaves none, and
    // being later in the fixed order, it is named.
    p->_pn_pick_combo(COPIES, 1);
    EXPECT_EQ(total_text(), "2 of 3 sets");
    EXPECT_TRUE(copies_row->is_on());
    EXPECT_EQ(copies_row->value(), "3 or more");
    // Index 3 is the 1 GB choice. The largest set has 5 MB, so this pick empties a list in which
    // copies alone had left two sets.
    p->_pn_pick_combo(SETSIZE, 3);
    EXPECT_EQ(total_text(), "0 of 3 sets");
    EXPECT_TRUE(shown(p->pn<QWidget>(QStringLiteral("pn_filter_none"))));
    EXPECT_EQ(p->_pn_last_filter, SETSIZE);
    EXPECT_EQ(p->pn<QLabel>(QStringLiteral("pn_f_none_detail"))->text(), "Set size \u00B7 \u2265 1 GB was the last one.");
    EXPECT_TRUE(shown(p->pn<QWidget>(QStringLiteral("pn_f_drop_last"))));
    p->pn<QPushButton>(QStringLiteral("pn_f_drop_last"))->click();
    EXPECT_EQ(p->combo_named(SETSIZE)->currentIndex(), 0);
    EXPECT_EQ(p->combo_named(COPIES)->currentIndex(), 1);
    EXPECT_FALSE(shown(p->pn<QWidget>(QStringLiteral("pn_filter_none"))));

    // The search text as the culprit: the notice, without a name or the link.
    p->_pn_clear_one_filter(COPIES);
    fake->search = QStringLiteral("zz");
    p->_refresh_filter_pane();
    EXPECT_TRUE(shown(p->pn<QWidget>(QStringLiteral("pn_filter_none"))));
    EXPECT_FALSE(shown(p->pn<QWidget>(QStringLiteral("pn_f_none_detail"))));
    EXPECT_FALSE(shown(p->pn<QWidget>(QStringLiteral("pn_f_drop_last"))));
    EXPECT_TRUE(p->_pn_last_filter.isEmpty());
}

TEST_F(FilterPaneTest, AnOpenRowCountsItsChoicesUpToTheCap) {
    // 6 chips: 25,000 sets make exactly 150,000 evaluations; one set more is over.
    const struct {
        int sets;
        QString first_count;
    } cases[] = {{25'000, QStringLiteral("25,000")}, {25'001, QString()}};
    // One set shared by all entries keeps the long lists cheap. The fake ignores SHOWSIZE, so all
    // six chips count the full 25,000.
    const plx_models::SetPtr one = std::make_shared<const plx_models::PhotoSet>(three_sets().front());
    p->_pn_toggle_row(SHOWSIZE);
    ASSERT_TRUE(p->pn_filter_cards.at(SHOWSIZE)->is_open());
    for (const auto& c : cases) {
        w->results.current_groups = plx_ui::make_set_list(std::vector<plx_models::SetPtr>(std::size_t(c.sets), one));
        p->_refresh_filter_pane();
        ASSERT_EQ(chips(SHOWSIZE).chips.size(), 6u);
        for (const QString& n : counts(SHOWSIZE)) EXPECT_EQ(n, c.first_count) << c.sets;
    }
    // Counts follow the choice each chip would make, the others unchanged.
    show_sets(*w, three_sets());
    p->_pn_pick_combo(COPIES, 2);   // 5 or more
    p->_pn_toggle_row(COPIES);
    // All three sets pass the first choice, two pass "3 or more", one passes "5 or more" and none
    // the last. The fake reads the combo when a predicate is built, so these numbers need the
    // combo to stand at the choice being counted; the next line checks that it is back at 2.
    EXPECT_EQ(counts(COPIES), (std::vector<QString>{"3", "2", "1", "0"}));
    EXPECT_EQ(p->combo_named(COPIES)->currentIndex(), 2);
    EXPECT_FALSE(p->pn_filter_cards.at(SHOWSIZE)->is_open());   // one open row per pane

    // A failing predicate leaves the counts blank and the index where it was.
    fake->fail = true;
    p->_refresh_filter_pane();
    EXPECT_EQ(p->combo_named(COPIES)->currentIndex(), 2);
    EXPECT_EQ(counts(COPIES), (std::vector<QString>(4)));
}

TEST_F(FilterPaneTest, CustomBoundsKeepTwoRecentsAndShowAsChips) {
    show_sets(*w, three_sets());
    // Starting from a preset gives the later check for index 0 its meaning: applying a bound has
    // to move the combo there.
    p->_pn_pick_combo(SETSIZE, 2);
    // With the file removed first, finding it again below shows that applying a bound saves the
    // settings.
    QFile::remove(plx_const::CONFIG_PATH());
    const struct {
        int mb;
        std::vector<QString> recents;
    } steps[] = {
        {1, {"\u2265 1 MB"}},
        {2, {"\u2265 2 MB", "\u2265 1 MB"}},
        {3, {"\u2265 3 MB", "\u2265 2 MB"}},   // the oldest goes
        {2, {"\u2265 2 MB", "\u2265 3 MB"}},   // an equal one moves to the front
    };
    for (const auto& s : steps) {
        p->_pn_apply_custom(SETSIZE, at_least(s.mb));
        std::vector<QString> labels;
        for (const auto& r : w->panel._filter_recent.at(SETSIZE)) labels.push_back(plx_ui::custom_size_label(plx_json::Value(r)));
        EXPECT_EQ(labels, s.recents) << s.mb;
    }
    EXPECT_EQ(p->combo_named(SETSIZE)->currentIndex(), 0);   // a bound in force stands the combo at item 0
    EXPECT_TRUE(QFile::exists(plx_const::CONFIG_PATH()));
    // The bound in force is the last step's 2 MB, which all three sets meet, the smallest one
    // exactly. The 4 MB applied next leaves only the 5 MB set.
    EXPECT_EQ(total_text(), "3 of 3 sets");
    p->_pn_apply_custom(SETSIZE, at_least(4));
    EXPECT_EQ(total_text(), "1 of 3 sets");

    {
        auto* row = p->pn_filter_cards.at(SETSIZE).data();
        EXPECT_EQ(row->value(), "\u2265 4 MB");
        EXPECT_TRUE(row->is_on());
        p->_pn_toggle_row(SETSIZE);
        std::vector<QString> extra;
        for (const auto& chip : chips(SETSIZE).extra) extra.push_back(chip->name_label()->text());
        // The 4 MB bound has pushed 3 MB out, so the recents are 4 and 2. They come first as
        // chips, and "Your own" closes the row.
        EXPECT_EQ(extra, (std::vector<QString>{"\u2265 4 MB", "\u2265 2 MB", "Your own"}));
        EXPECT_TRUE(chips(SETSIZE).extra[0]->isChecked());
        EXPECT_EQ(chips(SETSIZE).extra[2]->objectName(), "KitChipGhost");
    }

    // A preset picked on the row drops the bound first.
    p->_pn_pick_combo(SETSIZE, 0);
    // The combo already stood at item 0, so this pick brings no change of index. The bound has to
    // go all the same, or it would go on overriding the preset.
    EXPECT_FALSE(p->_custom_filter(SETSIZE));
    EXPECT_EQ(total_text(), "3 of 3 sets");
}

TEST_F(FilterPaneTest, TheFormPreviewsLiveAndAlwaysPutsTheEarlierBoundBack) {
    show_sets(*w, three_sets());
    p->_pn_apply_custom(SETSIZE, at_least(4));
    p->_pn_toggle_row(SETSIZE);
    plx_ui::FilterCustom* form = p->pn_filter_forms.at(SETSIZE);
    ASSERT_TRUE(form->isHidden());
    // A marker text: a preview would overwrite it, so its survival shows that typing into the
    // closed form did nothing.
    form->set_note(QStringLiteral("untouched"));
    form->field_a()->setText(QStringLiteral("9"));   // a closed form previews nothing
    EXPECT_EQ(form->note()->text(), "untouched");

    p->_pn_toggle_custom(SETSIZE);
    EXPECT_FALSE(form->isHidden());
    EXPECT_EQ(form->field_a()->text(), "4");   // the bound in force
    EXPECT_EQ(form->note()->text(), "\u2192 1 set");
    // "0" is refused like an empty field. With sets of 2, 3 and 5 MB, a bound of 3 leaves two of
    // them and a bound of 1 leaves all three.
    const struct {
        const char* typed;
        const char* note;
    } cases[] = {{"", "Type a number"}, {"0", "Type a number"}, {"3", "\u2192 2 sets"}, {"1", "\u2192 3 sets"}};
    for (const auto& c : cases) {
        form->field_a()->setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(form->note()->text(), QString::fromUtf8(c.note)) << c.typed;
        // The predicate reads the bound from the panel, so a preview has to put the typed one in
        // force for a moment. This checks that 4 MB is back before the edit returns.
        EXPECT_EQ(plx_ui::custom_size_label(*p->_custom_filter(SETSIZE)), "\u2265 4 MB") << c.typed;
    }
    form->field_a()->setText(QString());
    // The number of runs is noted because an unchanged bound alone would not rule out a needless
    // run of the filter.
    const int applied = fake->applied;
    form->apply_button()->click();   // nothing to apply
    EXPECT_EQ(fake->applied, applied);
    EXPECT_EQ(plx_ui::custom_size_label(*p->_custom_filter(SETSIZE)), "\u2265 4 MB");
    // validate takes its text by reference and may change it, hence the named variable. The check
    // asks for anything but Acceptable, so Intermediate and Invalid both satisfy it.
    QString too_big = QStringLiteral("1000000");
    int at = 0;
    EXPECT_NE(form->field_a()->validator()->validate(too_big, at), QValidator::Acceptable);

    // A failing predicate: the bound in force is put back all the same.
    fake->fail = true;
    // The exception comes while the typed 2 MB is on trial, so putting the earlier bound back must
    // not depend on the count succeeding.
    form->field_a()->setText(QStringLiteral("2"));
    EXPECT_EQ(plx_ui::custom_size_label(*p->_custom_filter(SETSIZE)), "\u2265 4 MB");
    // With the bound cleared, the earlier state is "no bound". The next preview has to restore
    // that too, instead of leaving its 3 MB in force.
    p->_pn_clear_one_filter(SETSIZE);
    fake->fail = false;
    form->field_a()->setText(QStringLiteral("3"));
    EXPECT_FALSE(p->_custom_filter(SETSIZE));   // none before, none after
}

TEST_F(FilterPaneTest, ClearingABoundWithTheComboAtItsFirstItemFiltersOnce) {
    show_sets(*w, three_sets());
    p->_pn_apply_custom(SETSIZE, at_least(4));
    const int before = fake->applied;
    // The combo stands at item 0 already, and a QComboBox set to its current index signals
    // nothing. The run therefore has to come from dropping the bound itself, and must come once,
    // not twice.
    emit p->pn_filter_cards.at(SETSIZE)->cleared();
    EXPECT_EQ(fake->applied, before + 1);
    EXPECT_FALSE(p->_custom_filter(SETSIZE));
    EXPECT_FALSE(p->pn_filter_cards.at(SETSIZE)->is_on());
    EXPECT_EQ(total_text(), "3 of 3 sets");
    emit p->pn_filter_cards.at(SETSIZE)->cleared();   // nothing left to clear
    EXPECT_EQ(fake->applied, before + 1);
}

// ---- Pictures -------------------------------------------------------------------------------

TEST_F(ShellTest, FilterPaneSnapshots) {
    plx_ui::REDUCE_MOTION().set(true);
    for (const Theme theme : {Theme::dark, Theme::light}) {
        write_settings(theme == Theme::light ? R"({"theme": "light"})" : R"({"theme": "dark"})");
        const auto w = window();
        plx_test::use_theme(theme);
        SidePanel& p = w->side_panel();
        show_sets(*w, three_sets());
        EXPECT_FALSE(plx_test::render_screen(*w, QStringLiteral("filter_pane-custom"), theme, QSize(1280, 1300), [&] {
                         p.panel_tabs->set_index(1);
                         // This first bound is applied to become a recent: when the range of 2 to
                         // 5 GB takes over, it stays behind as the second one.
                         p._pn_apply_custom(SETSIZE, at_least(2));
                         p._pn_apply_custom(SETSIZE, {QStringLiteral("bt"), plx_json::Value(QStringLiteral("2")),
                                                      plx_json::Value(QStringLiteral("5")), QStringLiteral("GB")});
                         p._pn_toggle_row(SETSIZE);
                         p._pn_toggle_custom(SETSIZE);
                     }).isNull());
        w->close();
        clean();
    }
}
