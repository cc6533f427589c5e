// The four report formats written out from small fixtures and compared byte
// for byte.

#include "report_support.h"

#include "i18n/i18n.h"
#include "support/widget_application.h"
#include "ui/automation/report_html.h"
#include "ui/automation/report_records.h"
#include "ui/results/keeper.h"

#include <QBuffer>
#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace plx_ui;
using plx_test::plain;
using plx_test::record;
using plx_test::related;

namespace {

// Noon, 10 January 2026, UTC.
const double NOW = 1768046400.0;
// Seconds in a day, used to place file times before NOW: NOW - 3 * DAY must read "3d ago".
const double DAY = 86400.0;

// Writes into memory and returns the bytes. The fixed NOW is passed on, so the ages in the
// "modified" column do not depend on the day the test runs.
QByteArray csv_of(const std::vector<SetPtr>& sets, const std::optional<QStringList>& columns = std::nullopt,
                  QStringView rule = u"largest") {
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    QString why;
    EXPECT_TRUE(write_csv_report(out, sets, rule, columns, NOW, &why)) << why.toStdString();
    return bytes;
}

// Text counterpart of csv_of. It takes no moment, since the list holds no ages.
QByteArray txt_of(const std::vector<SetPtr>& sets) {
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    QString why;
    EXPECT_TRUE(write_txt_report(out, sets, u"largest", &why));
    return bytes;
}

// A removable pair whose larger copy is kept, and a burst of two.
std::vector<SetPtr> fixture() {
    // The larger file stands second, so a keeper chosen by position would be noticed. The names
    // exercise the table's escaping: one begins with an equals sign, one contains a comma. A time
    // of 0 stands for an unknown date and gives an empty cell.
    return {plain({record("/p/b.jpg", 1500, 40, 30, NOW - 3 * DAY), record("/p/=a.jpg", 2000, 40, 30, NOW - 40 * DAY)}),
            related({record("/q/x,1.jpg", 100, 8, 6, 0), record("/q/y.jpg", 100, 8, 6, NOW - 400 * DAY)},
                    QStringLiteral("burst"))};
}

// Takes the label from the program's own function, so the tests below fix where the label stands
// and not how it is worded.
QString type_of(const SetPtr& set) { return _relationship_label(*set).first; }

}  // namespace

TEST(ReportCsv, TheTableByteForByte) {
    plx_i18n::set_language("en");
    const std::vector<SetPtr> sets = fixture();
    // Sizes are cut, not rounded: 1500 / 1024 is 1.46 and 2000 / 1024 is 1.95, shown as 1.4 and
    // 1.9 KB. "=a.jpg" gets an apostrophe because a spreadsheet would read it as a formula, while
    // its path begins with a slash and stays as it is. The name with a comma is quoted in both
    // columns.
    const QByteArray expected =
        "set,role,file,type,dimensions,size_bytes,size,modified,path\r\n"
        "1,duplicate,b.jpg," + type_of(sets[0]).toUtf8() + ",40x30,1500,1.4 KB,3d ago,/p/b.jpg\r\n"
        "1,KEEP,'=a.jpg," + type_of(sets[0]).toUtf8() + ",40x30,2000,1.9 KB,1mo ago,/p/=a.jpg\r\n"
        "2,KEEP,\"x,1.jpg\"," + type_of(sets[1]).toUtf8() + ",8x6,100,100 B,,\"/q/x,1.jpg\"\r\n"
        "2,related,y.jpg," + type_of(sets[1]).toUtf8() + ",8x6,100,100 B,1y ago,/q/y.jpg\r\n";
    EXPECT_EQ(csv_of(sets), expected);
}

TEST(ReportCsv, ColumnChoiceKeepsTableOrderAndNoneMeansAll) {
    const std::vector<SetPtr> sets = {plain({record("/a", 1), record(" +b", 2)})};
    // The columns are asked for as path, set and come out as set, path. The apostrophe is also
    // added when a space comes before the plus sign, and the path column is guarded like the file
    // column.
    EXPECT_EQ(csv_of(sets, QStringList{"path", "set"}), QByteArray("set,path\r\n1,/a\r\n1,' +b\r\n"));
    // An empty choice, or one with only unknown names, gives the whole table, so a report never
    // comes out without columns.
    EXPECT_EQ(csv_of(sets, QStringList{}), csv_of(sets));
    EXPECT_EQ(csv_of(sets, QStringList{"nothing"}), csv_of(sets));
    EXPECT_TRUE(csv_of(sets).startsWith("set,role,file,type,dimensions,size_bytes,size,modified,path\r\n"));
}

TEST(ReportCsv, ALoneSurrogateIsEscapedAndAnEmptyExportIsTheHeader) {
    const QString odd = QStringLiteral("/p/") + QChar(0xDC80) + QStringLiteral(".jpg");
    const QByteArray bytes = csv_of({plain({record(odd, 5), record("/p/k.jpg", 9)})}, QStringList{"path"});
    EXPECT_EQ(bytes, QByteArray("path\r\n/p/\\udc80.jpg\r\n/p/k.jpg\r\n"));
    EXPECT_EQ(csv_of({}, QStringList{"set", "role"}), QByteArray("set,role\r\n"));
}

TEST(ReportCsv, RecordsAndTheirLimit) {
    // The limit of 3 counts rows, not sets. The fixture has four files, so the cut falls inside
    // the second set and drops y.jpg.
    const CsvRecords r = _csv_records(fixture(), u"largest", QStringList{"set", "role", "file"}, 3, NOW);
    EXPECT_EQ(r.names, (QStringList{"set", "role", "file"}));
    ASSERT_EQ(r.rows.size(), 3u);
    EXPECT_EQ(r.rows[1], (QStringList{"1", "KEEP", "'=a.jpg"}));
    // The comma name carries no quotes here, whereas the apostrophe in the row above is already
    // present. Quoting belongs to the writing of the CSV, so the records can be shown elsewhere as
    // they are.
    EXPECT_EQ(r.rows[2], (QStringList{"2", "KEEP", "x,1.jpg"}));
}

TEST(ReportText, HeadingThenTheCopiesThatWouldGoAndAFinalLineFeed) {
    plx_i18n::set_language("en");
    std::vector<SetPtr> sets = fixture();
    // Every member inside an archive: no keeper, nothing listed.
    sets.push_back(plain({record("/z/a.zip>1.jpg", 3), record("/z/a.zip>2.jpg", 4)}));
    // c.jpg with 7 bytes is kept. The other two are listed in the order of the set, 3 before 5,
    // not by size. The burst from the fixture adds no line.
    sets.push_back(plain({record("/r/c.jpg", 7), record("/r/d.jpg", 3), record("/r/e.jpg", 5)}));
    EXPECT_EQ(txt_of(sets), QByteArray("# Copies that would be removed (one per line). Nothing has been removed.\n"
                                       "/p/b.jpg\n/r/d.jpg\n/r/e.jpg\n"));
    EXPECT_EQ(txt_of({}), QByteArray("# Copies that would be removed (one per line). Nothing has been removed.\n"));
    // The limit includes the heading: 2 leaves the heading and one path out of the four lines of
    // the full text.
    EXPECT_EQ(_txt_lines(sets, u"largest", 2).size(), 2);
}


TEST(ReportText, ANameWithControlCharactersStaysOnItsOneLine) {
    plx_i18n::set_language("en");
    // A folder name that would forge a line of its own, and one that drives a terminal.
    const QString forged = QStringLiteral("/p/x\n/home/victim/precious.jpg\r\n#/y.jpg");
    // Holds terminal sequences that set the window title and clear the screen, then U+009B, which
    // some terminals read as the start of a sequence by itself.
    const QString ansi = QStringLiteral("/p/\x1b]0;owned\x07\x1b[2J\u009b.jpg");
    // keep.jpg is the largest, which makes both odd names copies to be removed and so puts them in
    // the list.
    const std::vector<SetPtr> sets = {plain({record("/p/keep.jpg", 9), record(forged, 5), record(ansi, 4)})};
    const QByteArray text = txt_of(sets);
    EXPECT_EQ(text, QByteArray("# Copies that would be removed (one per line). Nothing has been removed.\n"
                               "/p/x\\n/home/victim/precious.jpg\\r\\n#/y.jpg\n"
                               "/p/\\x1b]0;owned\\x07\\x1b[2J\\x9b.jpg\n"));
    // One line feed for the heading and one for each of the two copies, so no name has added a
    // line.
    EXPECT_EQ(text.count('\n'), 3);
    EXPECT_FALSE(text.contains('\x1b'));
    // The dialog's preview shows the same lines.
    EXPECT_EQ(_txt_lines(sets, u"largest").mid(1),
              (QStringList{"/p/x\\n/home/victim/precious.jpg\\r\\n#/y.jpg", "/p/\\x1b]0;owned\\x07\\x1b[2J\\x9b.jpg"}));
}
TEST(ReportJson, KeyOrderScopeAndFileFields) {
    const std::vector<SetPtr> sets = {
        plain({record("/p/\u00e9t\u00e9.jpg", 2000, 40, 30, 1700000000.5, 12.5), record("/p/b.jpg", 1500)}),
        related({record("/q/x.jpg", 100), record("/q/y.jpg", 100)}, QStringLiteral("burst"))};
    JsonReportInputs in;
    in.sets = &sets;
    // The totals are handed to the writer and come out as removable_sets and the top-level
    // reclaimable_bytes. sets_in_report is 2, the number of sets given, next to the 10 sets of the
    // whole result.
    in.totals = Reclaimable{1, 1, 1500};
    in.scope.view = QStringLiteral("duplicates");
    in.scope.sets_in_results = 10;
    in.scope.facts.unread_files = 2;
    in.scope.facts.unread_reasons = {{QStringLiteral("locked"), 2}};
    in.scope.facts.capabilities_unavailable = {QStringLiteral("heif")};
    in.scope.facts.scan_complete = false;
    in.now = QDateTime::fromSecsSinceEpoch(qint64(NOW), QTimeZone::utc());
    in.site = QStringLiteral("https://quobrix.app");
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    QString why;
    ASSERT_TRUE(write_json_report(out, in, &why));
    // The moment is the local time of the machine; the rest is fixed.
    const QByteArray stamp = "\"exported_at\": \"" + iso_local_time(in.now).toUtf8() + "\"";
    // The text is compared as a whole, so key order, indentation and the lack of a final line feed
    // are all fixed. b.jpg was recorded with a size alone: its width and height are 0, its time is
    // 0.0 and its sharpness is null. Accented letters are written as UTF-8, not as escapes. The
    // scores for the first set are taken from _quality_score.
    const QByteArray expected = QByteArray(R"({
  "report": "Quobrix — Duplicate Files Report",
  "generator": {
    "app": "Quobrix",
    "version": "1.0.0",
    "site": "https://quobrix.app"
  },
  "schema_version": 3,
  )") + stamp + R"(,
  "total_sets": 2,
  "removable_sets": 1,
  "total_files": 4,
  "scope": {
    "filtered": true,
    "view": "duplicates",
    "sets_in_report": 2,
    "sets_in_results": 10,
    "chip_kind": "all",
    "chip_ext": null,
    "tab": "confirmed",
    "unread_files": 2,
    "unread_reasons": {
      "locked": 2
    },
    "cloud_skipped": 0,
    "unreadable_folders": 0,
    "capabilities_unavailable": [
      "heif"
    ],
    "scan_complete": false
  },
  "reclaimable_bytes": 1500,
  "groups": [
    {
      "set_index": 1,
      "file_count": 2,
      "removable": true,
      "reclaimable_bytes": 1500,
      "relationship": ")" + type_of(sets[0]).toUtf8() + R"(",
      "files": [
        {
          "path": "/p/été.jpg",
          "size": 2000,
          "width": 40,
          "height": 30,
          "mtime": 1700000000.5,
          "sharpness": 12.5,
          "quality_score": )" + QByteArray::number(_quality_score(*(*sets[0])[0])) + R"(
        },
        {
          "path": "/p/b.jpg",
          "size": 1500,
          "width": 0,
          "height": 0,
          "mtime": 0.0,
          "sharpness": null,
          "quality_score": )" + QByteArray::number(_quality_score(*(*sets[0])[1])) + R"(
        }
      ]
    },
    {
      "set_index": 2,
      "file_count": 2,
      "removable": false,
      "reclaimable_bytes": 0,
      "relationship": ")" + type_of(sets[1]).toUtf8() + R"(",
      "files": [
        {
          "path": "/q/x.jpg",
          "size": 100,
          "width": 0,
          "height": 0,
          "mtime": 0.0,
          "sharpness": null,
          "quality_score": 0
        },
        {
          "path": "/q/y.jpg",
          "size": 100,
          "width": 0,
          "height": 0,
          "mtime": 0.0,
          "sharpness": null,
          "quality_score": 0
        }
      ]
    }
  ]
})";
    EXPECT_EQ(bytes, expected);
}

TEST(ReportJson, LocalTimeCarriesItsOffsetAndMicrosecondsOnlyWhenSet) {
    // The offset is given in seconds, so 3600 is one hour ahead of UTC.
    const QTimeZone plus_one(3600);
    // Date and time up to the seconds take 19 characters, so the fraction starts at index 19. 120
    // milliseconds become six digits, .120000. The hour is left out of the comparison because it
    // depends on the machine's time zone.
    EXPECT_EQ(iso_local_time(QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9, 120), plus_one).toLocalTime())
                  .mid(19, 7),
              QStringLiteral(".120000"));
    const QString whole = iso_local_time(QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9), plus_one));
    // 19 characters for date and time and 6 for the offset make 25, with the sign directly after
    // the seconds.
    EXPECT_EQ(whole.size(), 25) << whole.toStdString();   // no fraction: date, time and ±HH:MM
    EXPECT_TRUE(whole[19] == u'+' || whole[19] == u'-') << whole.toStdString();
}

// ---- HTML ------------------------------------------------------------------------------

namespace {

// Builds the page without files on disk, at the fixed moment. A build that gives no page returns
// an empty string, in which any "must not contain" check would pass, so each test also looks for
// text that must be there.
QString page_of(const std::vector<SetPtr>& sets, int max_sets = HTML_MAX_SETS, std::int64_t scan_sets = 0) {
    HtmlReportInputs in;
    in.sets = &sets;
    in.rule = QStringLiteral("largest");
    in.now = QDateTime::fromSecsSinceEpoch(qint64(NOW));
    in.site = QStringLiteral("https://quobrix.app");
    in.max_sets = max_sets;
    in.scan_sets = scan_sets;
    const std::optional<HtmlPage> page = build_html_report(in, {});
    return page ? QString::fromUtf8(page->joined()) : QString();
}

}  // namespace

TEST(ReportHtml, NamesAreEscapedInCaptionAndTitle) {
    plx_i18n::set_language("en");
    EXPECT_EQ(html_escape(u"<a href=\"x\">&'"), QStringLiteral("&lt;a href=&quot;x&quot;&gt;&amp;&#x27;"));
    const QString page = page_of({plain({record("/p/<b>&'x.jpg", 9), record("/p/c.jpg", 3)})});
    // The title carries the full path and the caption only the name. Both are escaped separately,
    // so both are checked in one piece of markup.
    EXPECT_TRUE(page.contains(QStringLiteral("title=\"/p/&lt;b&gt;&amp;&#x27;x.jpg\">&lt;b&gt;&amp;&#x27;x.jpg</div>")));
    EXPECT_FALSE(page.contains(QStringLiteral("<b>&")));
    EXPECT_TRUE(page.contains(QStringLiteral("<html lang=\"en\" dir=\"ltr\">")));
    EXPECT_TRUE(page.contains(QStringLiteral("\u2713 KEEP")));
    EXPECT_TRUE(page.contains(QStringLiteral(">DUPLICATE<")));
    EXPECT_FALSE(page.contains(QStringLiteral("<script")));
}

TEST(ReportHtml, TruncationKeepsTheLargestSavingsAndCountsEverySet) {
    plx_i18n::set_language("en");
    // Each set holds two equal files, so removing one copy saves 50, 10 and 90 bytes in turn. The
    // order given is not the order of savings.
    const std::vector<SetPtr> sets = {plain({record("/a1", 50), record("/a2", 50)}),
                                      plain({record("/b1", 10), record("/b2", 10)}),
                                      plain({record("/c1", 90), record("/c2", 90)})};
    bool truncated = false;
    const std::vector<SetPtr> drawn = html_drawn_sets(sets, {}, &truncated, 2);
    EXPECT_TRUE(truncated);
    // With a limit of 2 the sets saving 90 and 50 remain, largest first. The comparison is between
    // pointers, so the very same sets must come back, not copies.
    EXPECT_EQ(drawn, (std::vector<SetPtr>{sets[2], sets[0]}));
    const QString page = page_of(sets, 2);
    EXPECT_TRUE(page.contains(QStringLiteral("Showing the first 2 sets of 3 (largest savings first).")));
    EXPECT_FALSE(page.contains(QStringLiteral("/b1")));
    // Three sets of two files make 6: the set left out of the drawing still counts in the totals.
    EXPECT_TRUE(page.contains(QStringLiteral("<b>6</b><span>FILES IN REPORT</span>")));
}

TEST(ReportHtml, FilterNoteRelatedSetsAndRightToLeft) {
    plx_i18n::set_language("en");
    const std::vector<SetPtr> sets = {related({record("/q/x.jpg", 1), record("/q/y.jpg", 1)}, "burst")};
    // One set is passed while the scan is said to have 10, which brings up the note that the
    // report covers only a part. A related set has no keeper and no role badges.
    const QString page = page_of(sets, HTML_MAX_SETS, 10);
    EXPECT_TRUE(page.contains(QStringLiteral("This report covers 1 of 10 sets")));
    EXPECT_FALSE(page.contains(QStringLiteral("class=\"badge")));
    EXPECT_FALSE(page.contains(QStringLiteral("<figure class=\"keep\">")));
    plx_i18n::set_language("ar");
    EXPECT_TRUE(page_of(sets).contains(QStringLiteral("<html lang=\"ar\" dir=\"rtl\">")));
    // The language is shared by the whole process, so it is set back to English for the tests that
    // run afterwards.
    plx_i18n::set_language("en");
}
