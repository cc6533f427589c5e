// The kept-reason dialog: shortfalls, the margin line and the tie note, and
// the rule button only with a callback.

#include "cards_support.h"
#include "ui/cards/kept_reason_dialog.h"

#include <QPushButton>

#include <cmath>
#include <stdexcept>

using namespace plx_ui;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;
using plx_test::CardsTest;

namespace {

// Builds kept-reason dialogs from photo records held in memory and checks the texts they show,
// after first checking the short difference format their rows use. The helper gives records the
// same dimensions and modification time and varies name, byte size and sharpness, so the rule
// handed to a dialog decides the ranking. A dialog gets the set, the rule key and the kept photo;
// its rows, margin line and tie note are then read back as plain text.
PhotoPtr sized(const QString& name, std::int64_t size, std::optional<double> sharp = std::nullopt) {
    plx_models::PhotoFields f;
    f.path = QStringLiteral("/photos/") + name;
    f.size = size;
    f.width = 100;
    f.height = 100;
    f.mtime = 1'600'000'000.0;
    f.sharpness = sharp;
    return plx_models::make_photo(std::move(f));
}

class KeptReasonTest : public CardsTest {};

TEST_F(KeptReasonTest, ShortDeltasAreCompactInTheLanguage) {
    // The sign of the input is dropped: 2.0 and -5 both come out with a minus, since a row states
    // how far a copy falls short. -12.6 rounds to 13, -0.25 keeps two decimals, and -1500 becomes
    // 1.5k. NaN has no size to show and gives a dash.
    const std::pair<double, const char*> cases[] = {
        {-5, "\u22125"},          {-0.25, "\u22120.25"},   {-12.6, "\u221213"},     {-1'500, "\u22121.5k"},
        {-1'000'000, "\u22121.0M"}, {-0.3, "\u22120.3"},   {2.0, "\u22122"},        {NAN, "\u2014"},
    };
    for (const auto& [d, want] : cases) EXPECT_EQ(_short_delta(d), QString::fromUtf8(want)) << d;
    // The language outlives the dialogs and strings made here, so it is set back to English at the
    // end. The EXPECT checks do not leave the test, so that last line is reached even after a
    // mismatch.
    plx_i18n::set_language("de");
    EXPECT_EQ(_short_delta(-1'500), QStringLiteral("\u22121,5k"));
    EXPECT_EQ(_short_delta(-0.5), QStringLiteral("\u22120,5"));
    plx_i18n::set_language("en");
}

TEST_F(KeptReasonTest, LargestRuleShowsShortfallsAndAWholeNumberMargin) {
    const PhotoPtr a = sized("a.jpg", 5'000'000), b = sized("b.jpg", 4'000'000), c = sized("c.jpg", 3'999'000);
    // The kept photo is passed second but must come first in the rows. Both shortfalls read 1.0M,
    // although b lacks 1,000,000 bytes and c lacks 1,001,000.
    KeptReasonDialog dlg(PhotoSet::plain({b, a, c}), QStringLiteral("largest"), a, nullptr, 3);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Why this copy is kept"));
    EXPECT_EQ(dlg.sub_text(), QStringLiteral("#3  \u00B7  Rule: Largest file size"));
    const std::vector<std::pair<QString, QString>> want = {
        {"a.jpg", "kept"}, {"b.jpg", "\u22121.0M \u2193"}, {"c.jpg", "\u22121.0M \u2193"}};
    EXPECT_EQ(dlg.row_texts(), want);
    // The margin sets the kept file against the runner-up, 4,000,000, not against the smallest
    // copy, and writes the numbers out in full because 1.0M would hide small gaps.
    EXPECT_EQ(dlg.margin_text(), QStringLiteral("5,000,000 against 4,000,000"));
    EXPECT_FALSE(dlg.shows_tie_note());
    EXPECT_EQ(dlg.change_rule_button(), nullptr);   // no callback, no button
    EXPECT_TRUE(dlg.close_button()->isVisibleTo(&dlg));
}

TEST_F(KeptReasonTest, CloseValuesShowTwoDecimalsAndTiesShowTheNote) {
    // Both sizes are 1, so only the sharpness separates the two. 120.5 - 120.2 is slightly under
    // 0.3 in binary floating point, and the row must still read 0.3.
    const PhotoPtr a = sized("a.jpg", 1, 120.5), b = sized("b.jpg", 1, 120.2);
    KeptReasonDialog close(PhotoSet::plain({a, b}), QStringLiteral("sharp"), a);
    EXPECT_EQ(close.margin_text(), QStringLiteral("120.50 against 120.20"));
    EXPECT_EQ(close.row_texts()[1].second, QStringLiteral("\u22120.3 \u2193"));
    EXPECT_EQ(close.sub_text(), QStringLiteral("Rule: Sharpest / clearest"));

    const PhotoPtr x = sized("x.jpg", 7'000), y = sized("y.jpg", 7'000);
    // y is the kept photo, yet x has the same 7,000 bytes, so both rows say kept and the note
    // replaces the margin.
    KeptReasonDialog tie(PhotoSet::plain({x, y}), QStringLiteral("largest"), y);
    EXPECT_EQ(tie.row_texts()[0].second, QStringLiteral("kept"));
    EXPECT_EQ(tie.row_texts()[1].second, QStringLiteral("kept"));
    EXPECT_TRUE(tie.shows_tie_note());
    EXPECT_TRUE(tie.margin_text().isEmpty());

    // An unknown rule ranks nothing: neither margin nor note.
    KeptReasonDialog none(PhotoSet::plain({x, y}), QStringLiteral("prefer"), x);
    EXPECT_TRUE(none.row_texts().empty());
    EXPECT_FALSE(none.shows_tie_note());
}

TEST_F(KeptReasonTest, ChangingTheRuleClosesAcceptedEvenWhenTheCallbackFails) {
    const PhotoPtr a = sized("a.jpg", 2), b = sized("b.jpg", 1);
    int calls = 0;
    KeptReasonDialog dlg(PhotoSet::plain({a, b}), QStringLiteral("largest"), a, nullptr, std::nullopt, [&] {
        ++calls;
        throw std::runtime_error("no panel");
    });
    ASSERT_NE(dlg.change_rule_button(), nullptr);
    // click() runs its handlers before it returns, so the count can be read on the next line. The
    // exception has to be caught on the dialog's side, or it would leave through click() and end
    // the test before the result is checked.
    dlg.change_rule_button()->click();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
}

}  // namespace
