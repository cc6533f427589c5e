// The command-line report: its rows, both forms against golden files, the
// choice of form, spreadsheet-safe paths, and writes that fail.

#include "app/cli_report.h"
#include "core/file_test_support.h"
#include "core/json.h"
#include "support/temp_tree.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using plovex::ReportOutcome;
using plovex::ReportRow;
using plovex::ReportScope;
using plx_models::PhotoSet;
using plx_models::ScanResult;
using plx_test::TempTree;

namespace {

// Width and height default to 0, which is how a file without known dimensions, such as an archive,
// enters these tests.
plx_models::PhotoPtr photo(const QString& path, std::int64_t size, int width = 0, int height = 0, double mtime = 0.0) {
    return plx_models::make_photo({.path = path, .size = size, .width = width, .height = height, .mtime = mtime});
}

// The walk hands out one row at a time, so the rows are copied into a vector that tests can index
// and compare.
std::vector<ReportRow> rows_of(const ScanResult& sets, bool complete = true) {
    std::vector<ReportRow> rows;
    plovex::for_each_report_row(sets, complete, [&](const ReportRow& r) { rows.push_back(r); });
    return rows;
}

std::vector<bool> keepers(const std::vector<ReportRow>& rows) {
    std::vector<bool> out;
    for (const ReportRow& r : rows) out.push_back(r.keeper);
    return out;
}

// A report of an earlier run, which the guard lets a new one replace.
const QByteArray EARLIER_REPORT = "group,path,size,width,height,keeper\r\n1,/p/a.jpg,10,0,0,True\r\n";

// Writes the report and compares it byte for byte with its golden file;
// PLX_UPDATE_GOLDEN=1 writes the golden file instead (look at the diff).
void expect_golden(const ScanResult& sets, const std::optional<ReportScope>& scope, const QString& golden_name) {
    TempTree tree;
    const QString target = tree.path(golden_name);
    // The target sits alone in its own tree, so the listing at the end can demand that the report
    // is the only file there.
    const ReportOutcome outcome = plovex::write_cli_report(target, sets, scope);
    // A failing ASSERT leaves only this helper. The calling test goes on to its next golden file.
    ASSERT_TRUE(outcome) << outcome.reason.toStdString();
    const QByteArray bytes = TempTree::read(target);
    const QString golden = QStringLiteral(PLX_APP_GOLDEN_DIR "/") + golden_name;
    if (qEnvironmentVariableIsSet("PLX_UPDATE_GOLDEN")) {
        // The file lives in this block so that its destructor closes and flushes it. The
        // comparison after the block reads the same path again and needs the new bytes on disk.
        QFile out(golden);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }
    EXPECT_EQ(bytes, TempTree::read(golden)) << golden_name.toStdString();
    EXPECT_EQ(plx_test::entries(tree.root()), QStringList{golden_name});   // no ".part" left
}

}  // namespace

// ---- Rows ------------------------------------------------------------------

TEST(ReportRows, TheKeeperOfARemovableSet) {
    struct Case {
        const char* name;
        std::vector<plx_models::PhotoPtr> members;
        std::vector<bool> keeper;
    };
    // Pixels decide first, then the size, then the position. In the first case 200 × 200 = 40,000
    // pixels beat 10,000 although the file has 10 bytes against 900. With a missing dimension 0 ×
    // 500 is 0 and loses to 2 × 2 = 4. In the last case the second path cleans up to /p/a.jpg, so
    // its row is a keeper too, in spite of its few pixels: marking it for removal would mark the
    // kept file itself.
    const Case cases[] = {
        {"most pixels beat a larger file",
         {photo("/p/a.jpg", 900, 100, 100), photo("/p/b.jpg", 10, 200, 200)}, {false, true}},
        {"a larger file breaks a tie of pixels",
         {photo("/p/a.jpg", 5, 100, 100), photo("/p/b.jpg", 9, 100, 100), photo("/p/c.jpg", 7, 100, 100)},
         {false, true, false}},
        {"the first breaks a full tie", {photo("/p/a.jpg", 5, 10, 10), photo("/p/b.jpg", 5, 10, 10)}, {true, false}},
        {"a missing dimension counts 0", {photo("/p/a.jpg", 100, 0, 500), photo("/p/b.jpg", 1, 2, 2)}, {false, true}},
        {"exact-only files: the larger", {photo("/p/a.zip", 1), photo("/p/b.zip", 2)}, {false, true}},
        {"the keeper's path spelled another way is the keeper's row",
         {photo("/p/a.jpg", 5, 100, 100), photo("/p/./x/../a.jpg", 5, 10, 10), photo("/p/b.jpg", 5, 10, 10)},
         {true, true, false}},
    };
    for (const Case& c : cases) {
        // A plain set is one whose extra copies may go, so its rows are removable and carry no
        // label, whichever member is the keeper.
        const auto rows = rows_of({PhotoSet::plain(c.members)});
        EXPECT_EQ(keepers(rows), c.keeper) << c.name;
        for (const ReportRow& r : rows) EXPECT_TRUE(r.removable && r.label.isEmpty()) << c.name;
    }
}

TEST(ReportRows, LabelledSetsKeepEveryFileAndGroupsCountFromOne) {
    // The plain set keeps only b.jpg, which ties on pixels and is a byte larger. In the related
    // set even the small c2.JPG stays a keeper, because files that belong together are not copies
    // to be cleared away.
    const ScanResult sets = {
        PhotoSet::plain({photo("/p/a.jpg", 5, 10, 10, 1.0), photo("/p/b.jpg", 6, 10, 10, 2.0)}),
        PhotoSet::related({photo("/p/c.CR2", 9, 60, 40), photo("/p/c.JPG", 3, 60, 40), photo("/p/c2.JPG", 3, 6, 4)},
                          QStringLiteral("raw+jpeg")),
    };
    const auto rows = rows_of(sets, /*complete=*/false);
    // The checks below index up to rows[4], so a wrong count has to end the test here.
    ASSERT_EQ(rows.size(), 5u);
    const std::vector<std::int64_t> groups = {rows[0].group, rows[1].group, rows[2].group, rows[3].group, rows[4].group};
    EXPECT_EQ(groups, (std::vector<std::int64_t>{1, 1, 2, 2, 2}));
    EXPECT_EQ(keepers(rows), (std::vector<bool>{false, true, true, true, true}));
    for (int i = 2; i < 5; ++i) {
        EXPECT_FALSE(rows[i].removable);
        EXPECT_EQ(rows[i].label, QStringLiteral("raw+jpeg"));
    }
    // Whether the scan was complete is a fact about the whole run, repeated on each row of both
    // kinds of set.
    for (const ReportRow& r : rows) EXPECT_FALSE(r.scan_complete);
    EXPECT_EQ(rows[1].path, QStringLiteral("/p/b.jpg"));
    EXPECT_EQ(rows[1].mtime, 2.0);
}

TEST(ReportScope, CompleteOnlyWithoutUnreadFilesFoldersOrFailedAnalyses) {
    // One field is set at a time, so each of the three failures is shown to be enough by itself.
    EXPECT_TRUE(ReportScope{}.scan_complete());
    EXPECT_TRUE(ReportScope{.cloud_skipped = 12}.scan_complete());   // left out on purpose
    EXPECT_FALSE(ReportScope{.unread_files = 1}.scan_complete());
    EXPECT_FALSE(ReportScope{.unreadable_folders = 1}.scan_complete());
    EXPECT_FALSE(ReportScope{.analyze_failed = 1}.scan_complete());
}

// ---- Forms -------------------------------------------------------------------

TEST(ReportForm, ChosenByTheExtensionWithAWarningForAnyOther) {
    using plovex::ReportForm;
    const QString html = QStringLiteral("HTML reports are a GUI export (File ▸ Export); the CLI writes CSV or JSON");
    const QString other = QStringLiteral("the CLI writes CSV or JSON");
    struct Row {
        const char* path;
        ReportForm form;
        QString what;   // empty: no warning
        const char* name = "";
    };
    // Case does not matter, and only the last part of the path counts: "/out.json/report" has its
    // dot in the folder, so the file has no extension. An unknown extension still gets a CSV under
    // the name asked for, with a warning.
    const Row rows[] = {
        {"/out/r.json", ReportForm::Json, {}},     {"/out/R.JSON", ReportForm::Json, {}},
        {"/out/r.csv", ReportForm::Csv, {}},       {"/out/r.Csv", ReportForm::Csv, {}},
        {"/out/r.txt", ReportForm::Csv, other, "r.txt"},
        {"/out/r.htm", ReportForm::Csv, html, "r.htm"},
        {"/out/r.HTML", ReportForm::Csv, html, "r.HTML"},
        {"/out/report", ReportForm::Csv, other, "report"},
        {"/out/.json", ReportForm::Csv, other, ".json"},   // a leading dot starts no extension
        {"/out.json/report", ReportForm::Csv, other, "report"},
    };
    for (const Row& row : rows) {
        const plovex::ReportFormChoice choice = plovex::report_form_for(QString::fromUtf8(row.path));
        EXPECT_EQ(choice.form, row.form) << row.path;
        // The warning names the file without its folder. Both texts go in with one arg call, so a
        // percent sign in a file name would not be taken for a placeholder.
        EXPECT_EQ(choice.warning, row.what.isEmpty() ? QString()
                                                     : QStringLiteral("warning: --report '%1' — %2. Wrote CSV.")
                                                           .arg(QString::fromUtf8(row.name), row.what))
            << row.path;
    }
}

TEST(ReportForm, CsvSafeGuardsWhatASpreadsheetWouldRun) {
    // Blanks are passed over before the first character is judged, so "  +x.jpg" is guarded for
    // its plus sign, and the wide blank U+3000 and the control character 1C count as blanks as
    // well. A leading tab, carriage return or line feed is enough by itself, even with nothing
    // after it.
    const QString guarded[] = {QStringLiteral("=SUM(A1)"), QStringLiteral("+1.jpg"), QStringLiteral("-1.jpg"),
                               QStringLiteral("@cmd.jpg"), QStringLiteral("\tx.jpg"), QStringLiteral("\rx.jpg"),
                               QStringLiteral("\nx.jpg"),  QStringLiteral("  +x.jpg"), QStringLiteral("\u3000=x.jpg"),
                               QStringLiteral("\x1c@x.jpg"), QStringLiteral("\t")};
    for (const QString& s : guarded) EXPECT_EQ(plovex::csv_safe(s), u'\'' + s) << s.toStdString();
    // A trigger further inside the path is harmless, and blanks alone are no trigger. The
    // zero-width space U+200B is not a blank, so it is itself the first character and shields the
    // equals sign behind it. A path that already starts with an apostrophe does not get a second
    // one.
    const QString unchanged[] = {QString(), QStringLiteral("/p/=x.jpg"), QStringLiteral("a+b.jpg"),
                                 QStringLiteral("   "), QStringLiteral(" x.jpg"), QStringLiteral("\u200b=x.jpg"),
                                 QStringLiteral("'=x.jpg")};
    for (const QString& s : unchanged) EXPECT_EQ(plovex::csv_safe(s), s) << s.toStdString();
}

TEST(ReportGolden, NoSets) {
    expect_golden({}, std::nullopt, QStringLiteral("no_sets.csv"));
    expect_golden({}, std::nullopt, QStringLiteral("no_sets.json"));
}

// Paths with every character a CSV or JSON writer must take care of, and
// every leading character a spreadsheet would run.
TEST(ReportGolden, PlainAndLabelledSetsWithHardPaths) {
    // In the first set the second photo is the keeper: 24 million pixels against 12 million,
    // though it is the smallest file. The third set has no dimensions, so size decides, and the
    // sizes fall from 12 to 2 to make its first path the keeper. The times run from whole seconds
    // over fractions to 1e-05, which tests how numbers are written.
    const ScanResult sets = {
        PhotoSet::plain({
            photo(QStringLiteral("/photos/2023/Holiday, Beach/IMG_0001.JPG"), 2'500'000, 4000, 3000, 1700000000.0),
            photo(QStringLiteral("/photos/backup/\"best\" shots/IMG_0001.JPG"), 2'400'000, 6000, 4000,
                  1700000123.456789),
            photo(QStringLiteral("/photos/Größe/写真/😀 smile.jpg"), 2'500'000, 4000, 3000, 1.5),
        }),
        PhotoSet::related(
            {
                photo(QStringLiteral("/photos/raw/IMG_0002.CR2"), 25'000'000, 6000, 4000, 1699999999.25),
                photo(QStringLiteral("/photos/raw/IMG_0002.JPG"), 3'000'000, 6000, 4000, 1699999999.0),
                photo(QStringLiteral("/archives/old.zip>line\nbreak\r.jpg"), 3'000'000, 6000, 4000, 1e-05),
            },
            QStringLiteral("raw+jpeg")),
        PhotoSet::plain({
            photo(QStringLiteral("=HYPERLINK(\"http://x\")"), 12),
            photo(QStringLiteral("+1.zip"), 11),
            photo(QStringLiteral("-1.zip"), 10),
            photo(QStringLiteral("@SUM(1).zip"), 9),
            photo(QStringLiteral("\ttab.zip"), 8),
            photo(QStringLiteral("\rcr.zip"), 7),
            photo(QStringLiteral("\nlf.zip"), 6),
            photo(QStringLiteral("  +blanks.zip"), 5),
            photo(QStringLiteral("\u3000=wide blank.zip"), 4),
            photo(QStringLiteral("/plain/a=b.zip"), 3),
            photo(QStringLiteral("/undecodable/") + QChar(0xDC80) + QStringLiteral("name.zip"), 2),
        }),
    };
    // The reasons add up to the unread count, 1 + 1 = 2. The unread files alone make the scan
    // incomplete; the three skipped cloud files would not.
    const ReportScope scope{.unread_files = 2,
                            .unread_reasons = {{QStringLiteral("locked"), 1}, {QStringLiteral("gone"), 1}},
                            .cloud_skipped = 3};
    // The same sets go into both forms, so a difference in content between the two golden files
    // comes from the form alone.
    expect_golden(sets, scope, QStringLiteral("sets.csv"));
    expect_golden(sets, scope, QStringLiteral("sets.json"));
}

// ---- Writes that fail ---------------------------------------------------------

// Enough rows to be formatted in pieces on several threads.
ScanResult many_sets() {
    ScanResult sets;
    for (int i = 0; i < 20'000; ++i) {
        // Both members have 100 pixels and b is 10 bytes larger, so b is the keeper of each plain
        // set. Index, size and time all depend on i, so a swapped or repeated row cannot pass
        // unnoticed.
        plx_models::PhotoList members = {photo(QStringLiteral("/p/%1/a.jpg").arg(i), 10 + i, 10, 10, 1.0 + i),
                                         photo(QStringLiteral("/p/%1/b.jpg").arg(i), 20 + i, 10, 10, 0.5)};
        // Sets 0, 3, 6 and so on are labelled, the others plain. Only one branch runs, so the
        // members are moved from once.
        sets.push_back(i % 3 ? PhotoSet::plain(std::move(members))
                             : PhotoSet::related(std::move(members), QStringLiteral("audio")));
    }
    return sets;
}

TEST(ReportWrite, ManyRowsComeOutWholeAndInOrder) {
    const ScanResult sets = many_sets();
    TempTree tree;
    const QString csv = tree.path("many.csv"), json = tree.path("many.json");
    ASSERT_TRUE(plovex::write_cli_report(csv, sets, std::nullopt));
    ASSERT_TRUE(plovex::write_cli_report(json, sets, std::nullopt));

    // Rows end in a carriage return and a line feed. Splitting at the line feed leaves the
    // carriage return on each piece, which is why the expected rows end in one.
    const QList<QByteArray> lines = TempTree::read(csv).split('\n');
    ASSERT_EQ(lines.size(), 1 + 40'000 + 1);   // the header, the rows, nothing after the last line end
    EXPECT_TRUE(lines.back().isEmpty());
    for (int i = 0; i < 20'000; ++i) {
        const char* label = i % 3 ? "" : "audio";
        const bool labelled = i % 3 == 0;
        // For i = 0, a labelled set, this gives "1,/p/0/a.jpg,10,10,10,True,False,audio,True,1.0".
        // For i = 1, a plain one, it gives "2,/p/1/a.jpg,11,10,10,False,True,,True,2.0" with an
        // empty label. The True before the time says the scan was complete, which is what a report
        // without a scope states.
        const QByteArray a = QStringLiteral("%1,/p/%2/a.jpg,%3,10,10,%4,%5,%6,True,%7.0\r")
                                 .arg(i + 1).arg(i).arg(10 + i)
                                 .arg(labelled ? "True" : "False", labelled ? "False" : "True", label)
                                 .arg(1 + i).toUtf8();
        const QByteArray b = QStringLiteral("%1,/p/%2/b.jpg,%3,10,10,True,%4,%5,True,0.5\r")
                                 .arg(i + 1).arg(i).arg(20 + i).arg(labelled ? "False" : "True", label).toUtf8();
        ASSERT_EQ(lines[1 + 2 * i], a) << i;
        ASSERT_EQ(lines[2 + 2 * i], b) << i;
    }

    // Read back and written again in one piece, the document is the same text.
    const QByteArray text = TempTree::read(json);
    const std::optional<plx_json::Value> doc = plx_json::parse(text);
    ASSERT_TRUE(doc && doc->is_object());
    EXPECT_EQ(plx_json::dump(*doc, 2), text);
    const plx_json::Array& rows = doc->as_object().find(u"rows")->as_array();
    ASSERT_EQ(rows.size(), 40'000u);
    // Two rows share a group: rows 0 and 1 are in group 1, and the last row, 39,999, is in group
    // 20,000.
    for (std::size_t r = 0; r < rows.size(); ++r)
        ASSERT_EQ(rows[r].as_object().find(u"group")->to_int64(), std::int64_t(r / 2 + 1)) << r;
}

TEST(ReportWrite, AFailedWriteLeavesTheTargetAndNoPart) {
    const ScanResult sets = many_sets();
    using Status = ReportOutcome::Status;
    // The options hold only the address of this flag, and the hooks of the last case set and clear
    // it, so it has to outlive the cases.
    std::atomic_bool interrupted{false};
    struct Case {
        const char* name;
        const char* target;   // relative to the tree
        // The options are made anew for each tree, because the callback of one case writes into
        // the tree of that run.
        std::function<plovex::ReportOptions(TempTree&)> options;
        // These run directly before and after the write, so the trouble they cause touches neither
        // the setting up nor the checks. An empty function means there is nothing to do.
        std::function<void()> around_begin, around_end;
        Status status;
    };
    std::unique_ptr<plx_test::WriteLimit> full_disk;
    // The 40,000 rows take far more than the 16 KiB the write limit allows, so the full disk
    // strikes in the middle of the writing and not at the opening of the file.
    const Case cases[] = {
        {"a missing folder", "missing/report.csv", [](TempTree&) { return plovex::ReportOptions{}; }, {}, {},
         Status::Failed},
        {"a full disk", "report.csv", [](TempTree&) { return plovex::ReportOptions{}; },
         [&] { full_disk = std::make_unique<plx_test::WriteLimit>(16 * 1024); }, [&] { full_disk.reset(); },
         Status::Failed},
        // Another program writes a file of its own at the target meanwhile:
        // the guard before the rename keeps it.
        {"a target taken over while writing", "report.txt",
         [](TempTree& tree) {
             // The .txt name is what makes this work: only an extension other than CSV or JSON
             // raises the warning, and the warning is the moment at which the other program's file
             // appears.
             return plovex::ReportOptions{.warn = [&tree](const QString&) {
                 tree.write("report.txt", "notes of another program");
             }};
         },
         {}, {}, Status::Refused},
        {"an interruption", "report.json",
         [&](TempTree&) { return plovex::ReportOptions{.interrupted = &interrupted}; },
         [&] { interrupted = true; }, [&] { interrupted = false; }, Status::Interrupted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        const QString target = tree.path(QString::fromUtf8(c.target));
        // The missing folder has to stay missing, and the file of the taken-over target has to
        // turn up only during the write. The other cases start with an earlier report, which must
        // survive the failure.
        const bool had_target = !QString::fromUtf8(c.target).startsWith(u"missing/") && c.status != Status::Refused;
        if (had_target) tree.write(QString::fromUtf8(c.target), EARLIER_REPORT);
        const QStringList before = plx_test::entries(tree.root());
        const plovex::ReportOptions options = c.options(tree);
        if (c.around_begin) c.around_begin();
        const ReportOutcome outcome = plovex::write_cli_report(target, sets, std::nullopt, options);
        // The hook is undone before anything is checked, so that the write limit and the flag do
        // not reach into the checks or the next case.
        if (c.around_end) c.around_end();
        EXPECT_EQ(outcome.status, c.status) << outcome.reason.toStdString();
        EXPECT_FALSE(outcome.reason.isEmpty());
        if (had_target) {
            EXPECT_EQ(TempTree::read(target), EARLIER_REPORT);
        }
        // Here the tree does change, by the other program's file, so its text is checked in place
        // of the unchanged listing.
        if (c.status == Status::Refused) {
            EXPECT_EQ(TempTree::read(target), "notes of another program");
            EXPECT_EQ(outcome.reason,
                      QStringLiteral("'report.txt' already exists and is not a report this tool wrote — refusing to "
                                     "overwrite it. Name a new file, or delete that one first."));
        } else {
            EXPECT_EQ(plx_test::entries(tree.root()), before);
        }
        // This also covers the refused case, which skips the comparison with the earlier listing.
        for (const QString& name : plx_test::entries(tree.root())) EXPECT_FALSE(name.endsWith(u".part"));
    }
}

TEST(ReportWrite, ReplacesAnEarlierReportAndRefusesAnythingElse) {
    TempTree tree;
    const ScanResult sets = {PhotoSet::plain({photo("/p/a.jpg", 5, 10, 10, 1.0), photo("/p/b.jpg", 5, 10, 10, 1.0)})};
    const QString earlier = tree.write("earlier.csv", EARLIER_REPORT);
    EXPECT_TRUE(plovex::write_cli_report(earlier, sets, std::nullopt));
    // The earlier report's header ends at "keeper", so the columns after it show that the file was
    // really replaced.
    EXPECT_TRUE(TempTree::read(earlier).startsWith("group,path,size,width,height,keeper,removable,label,"));

    // The name ends in .csv just like the replaceable one: the content decides whether a file may
    // be overwritten, not its extension.
    const QString letter = tree.write("letter.csv", "Dear diary");
    const ReportOutcome outcome = plovex::write_cli_report(letter, sets, std::nullopt);
    EXPECT_EQ(outcome.status, ReportOutcome::Status::Refused);
    EXPECT_EQ(TempTree::read(letter), "Dear diary");
    // Neither the replacement nor the refusal leaves a temporary file beside the two targets.
    EXPECT_EQ(plx_test::entries(tree.root()), (QStringList{QStringLiteral("earlier.csv"), QStringLiteral("letter.csv")}));
}
