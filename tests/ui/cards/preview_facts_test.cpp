// The preview's facts page and the routines the viewers share: facts
// without a set, the reference copy against another copy, rank ties, the
// other copies' cap, the unchanged window, stored levels and skipped writes.

#include "cards_support.h"
#include "core/data_home.h"
#include "support/temp_tree.h"
#include "ui/cards/preview_facts.h"
#include "ui/kit/labels.h"
#include "ui/services/settings_file.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include <algorithm>

using namespace plx_ui;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;
using plx_test::CardsTest;

namespace {

// Builds a record in memory, so the path need not exist on disk. Size, time, dimensions and hash
// have fixed defaults: two records made with just a path and a sharpness differ in nothing else,
// which the similarity and rank tests rely on.
PhotoPtr rec(const QString& path, std::optional<double> sharp, plx_models::Hash phash = 0xF0F0F0F0F0F0F0F0ull,
             std::int64_t size = 1'000'000, double mtime = 1'600'000'000.0) {
    plx_models::PhotoFields f;
    f.path = path;
    f.size = size;
    f.width = 4000;
    f.height = 3000;
    f.mtime = mtime;
    f.sharpness = sharp;
    f.phash_ints = plx_models::HashList{phash};
    return plx_models::make_photo(std::move(f));
}

QString row_value(const PropertyRows& rows, const QString& label) {
    for (const auto& [l, v] : rows)
        if (l == label) return v;
    return QStringLiteral("<none>");
}

QStringList chip_texts(const PreviewFacts& facts) {
    QStringList out;
    for (QLabel* c : facts.chips()) out << c->text();
    return out;
}

// Boxes are told apart by their dynamic property "group_title"; a box without it would add an
// empty string. Column 0 is the left one, column 1 the right.
QStringList box_titles(const PreviewFacts& facts, int column) {
    QStringList out;
    for (QWidget* b : facts.column_boxes(column)) out << b->property("group_title").toString();
    return out;
}

// Fixture for tests that read or write the settings file. The file sits at one fixed path, so each
// test has to start without it and take its own away again.
class PreviewFactsTest : public CardsTest {
protected:
    // The base set-up runs first, then the flags are reset and the file removed. A test that
    // writes no config therefore sees the defaults, whatever ran before it.
    void SetUp() override {
        CardsTest::SetUp();
        detail::reset_config_flags();
        QFile::remove(plx_const::CONFIG_PATH());
    }
    void TearDown() override {
        QFile::remove(plx_const::CONFIG_PATH());
        CardsTest::TearDown();
    }
    // The ASSERT needs a void function and leaves just this helper, not the calling test. The file
    // is closed when f goes out of scope, so the bytes are on disk before the caller reads the
    // setting back.
    static void write_config(const QByteArray& raw) {
        QFile f(plx_const::CONFIG_PATH());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(raw);
    }
    static QByteArray config_bytes() { return plx_test::TempTree::read(plx_const::CONFIG_PATH()); }
};

TEST_F(PreviewFactsTest, AFileWithoutASetOrRecordHasNoInAppFacts) {
    plx_test::TempTree tree;
    const QString path = tree.write(QStringLiteral("lone.jpg"), "x");
    const PhotoPtr info = rec(path, 10.0);
    // The record is a member of this set, so the second call below gives no rows because its
    // record is null, not because the path is unknown to the set.
    const PhotoSet set = PhotoSet::plain({info, rec(tree.path(QStringLiteral("b.jpg")), 5.0)});
    const QString md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    // No set, or a set but no record: nothing, not even the MD5 row.
    EXPECT_TRUE(_quobrix_rows(path, info.get(), nullptr, md5, 1).empty());
    EXPECT_TRUE(_quobrix_rows(path, nullptr, &set, md5, 1).empty());

    PreviewFacts facts;
    facts.set_level(3);
    // The last argument is the path of the copy to keep. It equals the shown path here, so the
    // KEEP chip appears even though there is no set.
    facts.show_photo(path, info.get(), nullptr, md5, 1, path);
    const QStringList chips = chip_texts(facts);
    EXPECT_TRUE(chips.contains(QStringLiteral("KEEP")));
    for (const QString& c : chips) EXPECT_FALSE(c.startsWith(QStringLiteral("Set #")) || c.startsWith(u"matched"));
    const QStringList titles = box_titles(facts, 0) + box_titles(facts, 1);
    EXPECT_FALSE(titles.contains(QStringLiteral("In Quobrix")));
    EXPECT_FALSE(titles.contains(QStringLiteral("The other copies")));
    // A digest was passed to show_photo, yet no MD5 row may appear: that row belongs to the group
    // that needs a set.
    EXPECT_EQ(row_value(facts.rows_flat(), QStringLiteral("MD5")), QStringLiteral("<none>"));
}

TEST_F(PreviewFactsTest, TheReferenceCopyShowsAHundredAndAnIdenticalOtherCopyNinetyNine) {
    const PhotoPtr sharp = rec(QStringLiteral("/p/sharp.jpg"), 120.0);
    const PhotoPtr soft = rec(QStringLiteral("/p/soft.jpg"), 80.0);   // the same hash
    // The softer copy comes first on purpose. If the reference were simply the first member, soft
    // would get the 100% and the checks below would fail.
    const PhotoSet set = PhotoSet::plain({soft, sharp});
    const QString md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    const PropertyRows ref = _quobrix_rows(sharp->path, sharp.get(), &set, md5, 4);
    EXPECT_EQ(row_value(ref, QStringLiteral("Set")), QStringLiteral("#4  \u00B7  2 copies"));
    EXPECT_EQ(row_value(ref, QStringLiteral("Similarity")), QStringLiteral("100%"));
    // The rank counts from the sharpest: 120 against 80 makes this copy 1 of 2. The sharpness
    // itself is printed without decimals.
    EXPECT_EQ(row_value(ref, QStringLiteral("Sharpness")), QStringLiteral("120  \u00B7  rank 1 / 2"));
    // The 32-character digest is shortened to its first six characters, an ellipsis and its last
    // four.
    EXPECT_EQ(row_value(ref, QStringLiteral("MD5")), QStringLiteral("012345\u2026cdef"));
    // Both records carry the same hash, so their distance is zero, and still the copy that is not
    // the reference stops at 99%. That leaves 100% to mark the reference.
    EXPECT_EQ(row_value(_quobrix_rows(soft->path, soft.get(), &set, md5, 4), QStringLiteral("Similarity")),
              QStringLiteral("99%"));
    // A digest shorter than 12 characters gives no row.
    EXPECT_EQ(row_value(_quobrix_rows(soft->path, soft.get(), &set, QStringLiteral("0123456789a"), 4),
                        QStringLiteral("MD5")),
              QStringLiteral("<none>"));

    PreviewFacts facts;
    facts.set_level(3);
    // The keeper path names the soft copy while the sharp one is shown: being the reference at
    // 100% does not make a copy the keeper, so no KEEP chip is expected.
    facts.show_photo(sharp->path, sharp.get(), &set, md5, 4, soft->path);
    const QStringList chips = chip_texts(facts);
    EXPECT_TRUE(chips.contains(QStringLiteral("Set #4 \u00B7 2 copies")));
    EXPECT_TRUE(chips.contains(QStringLiteral("matched at 100%")));
    EXPECT_FALSE(chips.contains(QStringLiteral("KEEP")));   // the keeper is the other copy
    // The pinned group sits in the left column; the rows include it.
    EXPECT_TRUE(box_titles(facts, 0).contains(QStringLiteral("In Quobrix")));
    EXPECT_EQ(row_value(facts.rows_flat(), QStringLiteral("Similarity")), QStringLiteral("100%"));
}

// The rank is one more than the number of strictly sharper copies. With 50, 50 and 40 the first
// two have none above them and both get 1; the third has two above it and gets 3, so rank 2 stays
// empty.
TEST_F(PreviewFactsTest, EqualSharpnessSharesTheBetterRank) {
    const PhotoPtr a = rec(QStringLiteral("/p/a.jpg"), 50.0);
    const PhotoPtr b = rec(QStringLiteral("/p/b.jpg"), 50.0);
    const PhotoPtr c = rec(QStringLiteral("/p/c.jpg"), 40.0);
    // No sharpness was measured for this copy. It gets no Sharpness row and is left out of the
    // total, hence "/ 3" for the others in a set of four.
    const PhotoPtr d = rec(QStringLiteral("/p/d.jpg"), std::nullopt);
    const PhotoSet set = PhotoSet::plain({a, b, c, d});
    const auto rank = [&](const PhotoPtr& p) {
        return row_value(_quobrix_rows(p->path, p.get(), &set, std::nullopt, std::nullopt), QStringLiteral("Sharpness"));
    };
    EXPECT_EQ(rank(a), QStringLiteral("50  \u00B7  rank 1 / 3"));
    EXPECT_EQ(rank(b), QStringLiteral("50  \u00B7  rank 1 / 3"));
    EXPECT_EQ(rank(c), QStringLiteral("40  \u00B7  rank 3 / 3"));
    EXPECT_EQ(rank(d), QStringLiteral("<none>"));
    // Without a set number the row drops the "#" part and gives just the count. The count is of
    // all members, so the unmeasured copy is included here.
    EXPECT_EQ(row_value(_quobrix_rows(a->path, a.get(), &set, std::nullopt, std::nullopt), QStringLiteral("Set")),
              QStringLiteral("4 copies"));
}

TEST_F(PreviewFactsTest, OtherCopiesStopAtSixAndACircumstanceGroupIsCalledAGroup) {
    plx_models::PhotoList members;
    // Nine members leave eight others for any shown photo, two more than the list takes, so the
    // cap has something to cut.
    for (int i = 0; i < 9; ++i) members.push_back(rec(QStringLiteral("/p/copy%1.jpg").arg(i), 10.0 + i));
    const PhotoSet burst = PhotoSet::related(members, QStringLiteral("burst"));
    PreviewFacts facts;
    facts.set_level(3);
    // Member 2 is shown, so it has to be missing from the list of others. The six places then go
    // to 0, 1, 3, 4, 5 and 6, while copy7 and copy8 are dropped.
    facts.show_photo(members[2]->path, members[2].get(), &burst, std::nullopt, 7, std::nullopt);
    EXPECT_TRUE(chip_texts(facts).contains(QStringLiteral("Group #7 \u00B7 9 photos")));
    // Both columns are searched, so the test does not depend on which side the page puts this
    // group.
    QWidget* others = nullptr;
    for (int col = 0; col < 2; ++col)
        for (QWidget* b : facts.column_boxes(col))
            if (b->property("group_title").toString() == QStringLiteral("The other copies")) others = b;
    ASSERT_NE(others, nullptr);
    QStringList names;
    // The box may hold other labels too, such as its heading; the suffix picks out the file names.
    for (QLabel* l : others->findChildren<QLabel*>())
        if (l->text().endsWith(QStringLiteral(".jpg"))) names << l->text();
    EXPECT_EQ(names, (QStringList{"copy0.jpg", "copy1.jpg", "copy3.jpg", "copy4.jpg", "copy5.jpg", "copy6.jpg"}));

    // A fill for another file leaves nothing of the last one behind.
    facts.show_photo(members[0]->path, members[0].get(), &burst, std::nullopt, 7, std::nullopt);
    // Widgets given to deleteLater() stay children until their deferred delete event is handled,
    // and no event loop is running here to do that. Without this call, boxes waiting for deletion
    // would be counted as leftovers.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int boxes = 0;
    for (QWidget* w : facts.widget()->findChildren<QWidget*>())
        if (w->property("group_title").isValid()) ++boxes;
    // Counts the boxes found anywhere under the page against those the two columns know of. A box
    // left from the earlier fill would make the first number larger.
    EXPECT_EQ(boxes, int(facts.column_boxes(0).size() + facts.column_boxes(1).size()));
}

TEST_F(PreviewFactsTest, UnchangedSinceTheScanAllowsTwoSecondsOfClockDrift) {
    plx_test::TempTree tree;
    const QString path = tree.write(QStringLiteral("big.jpg"), QByteArray(4 * 1024 * 1024, 'x'));
    // The file time comes in milliseconds and the record holds seconds as a double. Dividing by
    // 1000.0 keeps the fraction, which matters when the offsets are half a second from the limit.
    const double now = QFileInfo(path).lastModified().toMSecsSinceEpoch() / 1000.0;
    const std::int64_t size = 4 * 1024 * 1024;
    struct Case {
        const char* name;
        std::int64_t size;
        double mtime;
        // Three answers are possible: unchanged, changed, or empty when there is nothing to
        // compare with.
        std::optional<bool> want;
    };
    // The two moved cases lie on either side of the two-second limit, one later and one earlier,
    // so the difference has to be taken without its sign. In the last case the time matches
    // exactly, and one byte more is enough for "changed".
    const Case cases[] = {
        {"no size, no time", 0, 0.0, std::nullopt},
        {"moved 1.5 s", size, now + 1.5, true},
        {"moved 2.5 s", size, now - 2.5, false},
        {"other size", size + 1, now, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_unchanged_since_scan(path, *rec(path, 1.0, 0, c.size, c.mtime)), c.want) << c.name;
    // A file that is gone gives the empty answer and not false, although the record has a valid
    // size and time.
    EXPECT_EQ(_unchanged_since_scan(tree.path(QStringLiteral("gone.jpg")), *rec(path, 1.0, 0, size, now)),
              std::nullopt);
}

TEST_F(PreviewFactsTest, LevelsClampUpToALiveLevel) {
    // Two levels are in use, 0 and 3. Anything at or below 0 becomes 0 and anything above becomes
    // 3, so 1 and 2 go up instead of down.
    const std::pair<long long, int> cases[] = {{-1, 0}, {0, 0}, {1, 3}, {2, 3}, {3, 3}, {7, 3}};
    for (const auto& [given, want] : cases) EXPECT_EQ(_clamp_info_level(given), want) << given;
    PreviewFacts facts;
    facts.set_level(2);
    EXPECT_EQ(facts.level(), 3);
    EXPECT_EQ(facts.minimumWidth(), PreviewFacts::W_FULL);
    facts.set_level(0);
    EXPECT_EQ(facts.maximumWidth(), PreviewFacts::W);
    // The extension is compared without regard to case, and a path without an extension counts as
    // a photo. STREQ compares the characters, since the keys are C strings.
    EXPECT_STREQ(PreviewFacts::medium_key(QStringLiteral("/v/clip.MP4")), "insp_lv_video");
    EXPECT_STREQ(PreviewFacts::medium_key(QStringLiteral("/d/paper.pdf")), "insp_lv_document");
    EXPECT_STREQ(PreviewFacts::medium_key(QStringLiteral("/p/photo")), "insp_lv_photo");
}

TEST_F(PreviewFactsTest, StoredLevelsReadBackClampedAndEqualWritesAreSkipped) {
    EXPECT_EQ(_remembered_info_level(), 0);   // no file
    write_config(R"({"info_level": 2})");
    EXPECT_EQ(_remembered_info_level(), 3);
    // A value of the wrong type falls back to level 0, the same answer as for a missing file.
    write_config(R"({"info_level": "many"})");
    EXPECT_EQ(_remembered_info_level(), 0);

    // The same level again writes nothing: the file keeps its own spelling.
    write_config(R"({"info_level":3,"zz":1})");
    // The raw bytes are compared, not the parsed values: a rewrite with the same content would
    // most likely change the spacing and would go unnoticed if just the level were read back.
    const QByteArray before = config_bytes();
    _remember_info_level(3);
    EXPECT_EQ(config_bytes(), before);
    // A different level does reach the file, which shows that the skipped write above was due to
    // the equal value.
    _remember_info_level(0);
    EXPECT_NE(config_bytes(), before);
    EXPECT_EQ(_remembered_info_level(), 0);
}

TEST_F(PreviewFactsTest, TheNextSetTickIsWrittenOnEveryChangeOnly) {
    EXPECT_FALSE(_remembered_cmp_next());
    // The tick is stored as the number 0 here, not as a boolean. It reads as false, so remembering
    // false must leave the file as it is.
    write_config(R"({"cmp_go_next":0,"zz":1})");
    const QByteArray before = config_bytes();
    _remember_cmp_next(false);   // 0 is already false
    EXPECT_EQ(config_bytes(), before);
    _remember_cmp_next(true);
    EXPECT_TRUE(_remembered_cmp_next());
    // Starts again from a stored true, so that the change to false is tested as a real write as
    // well.
    write_config(R"({"cmp_go_next":true,"zz":1})");
    _remember_cmp_next(false);
    EXPECT_FALSE(_remembered_cmp_next());
    EXPECT_NE(config_bytes(), QByteArray(R"({"cmp_go_next":true,"zz":1})"));
}

TEST_F(PreviewFactsTest, FactValuesAreNeverRichTextAndPathsKeepTheirEnd) {
    // The label comes back without a parent, so the test owns it. A value with spaces can wrap
    // between words; the tags in it must appear as typed, hence the plain text format.
    std::unique_ptr<QLabel> words(_fact_value_label(QStringLiteral("<b>two</b> words")));
    EXPECT_TRUE(words->wordWrap());
    EXPECT_EQ(words->textFormat(), Qt::PlainText);
    // A path is cut on its left when space is short, so the file name at its end stays readable.
    // The "<i>" in the name must not turn into markup.
    std::unique_ptr<QLabel> path(_fact_value_label(QStringLiteral("/deep/folder/<i>.jpg")));
    auto* elide = dynamic_cast<ElideLabel*>(path.get());
    ASSERT_NE(elide, nullptr);
    EXPECT_EQ(elide->elide_mode(), Qt::ElideLeft);
    EXPECT_EQ(elide->textFormat(), Qt::PlainText);
    // A single word that is not a path is cut on the right, keeping its beginning.
    std::unique_ptr<QLabel> word(_fact_value_label(QStringLiteral("JPEG")));
    EXPECT_EQ(dynamic_cast<ElideLabel*>(word.get())->elide_mode(), Qt::ElideRight);
}

}  // namespace
