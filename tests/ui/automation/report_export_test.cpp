// The export action: its refusals, the save name, the atomic write and what
// the user is told, Stop during the page build, and the export dialog.

#include "report_support.h"

#include "core/data_home.h"
#include "i18n/i18n.h"
#include "support/widget_application.h"
#include "ui/automation/export_dialog.h"
#include "ui/automation/report_export.h"
#include "ui/automation/report_records.h"
#include "ui/support/snapshot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QFileInfo>
#include <QBuffer>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace plx_ui;
using plx_test::plain;
using plx_test::record;
using plx_test::related;

namespace {

// A file that cannot be opened reads as empty, the same as an empty file. Checks for a missing
// file therefore use QFile::exists instead.
QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lists the temporary files an export may leave behind. QDir::Hidden is needed because entryList
// otherwise leaves out names that begin with a dot.
QStringList parts_in(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden);
}

// One fake window fills all five window-side parameters of the exporter, so a test sets up and
// inspects everything through w. The seams capture this and read chosen and in_dialog when the
// dialog runs, which lets a test change them after the exporter is built.
struct Export : ::testing::Test {
    QTemporaryDir dir;
    plx_test::FakeReportWindow w;
    // The dialog answers with this format and these ticks unless a test changes them.
    QString chosen = QStringLiteral("csv");
    std::function<void(ExportDialog*)> in_dialog;
    ReportExporter exporter{&w, w, w, w, w, seams()};

    ReportSeams seams() {
        ReportSeams s;
        // Answers the dialog without showing it. The format is chosen first and in_dialog runs
        // afterwards, so a test's hook has the last word on format and ticks.
        s.run_dialog = [this](ExportDialog* d) {
            d->format_box()->setCurrentIndex(d->format_box()->findData(chosen));
            if (in_dialog) in_dialog(d);
            return int(QDialog::Accepted);
        };
        // Returns a plain image of the requested size, so records can name files that do not
        // exist. The parameters w and h hide the fixture's window w inside this lambda.
        s.decode = [](const QString&, int w, int h) {
            QImage image(w, h, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            return CardThumbResult(image);
        };
        // No brand picture can be found in this folder, and the page is then expected to show the
        // letter Q as its logo.
        s.brand_folders = {QStringLiteral("/nonexistent")};
        return s;
    }
    // A removable pair of 10 and 5 bytes, where a.jpg is the larger and is kept, and a burst whose
    // two members are merely related.
    void SetUp() override {
        plx_i18n::set_language("en");
        w.sets = {plain({record("/p/a.jpg", 10), record("/p/b.jpg", 5)}),
                  related({record("/q/x.jpg", 1), record("/q/y.jpg", 1)}, QStringLiteral("burst"))};
    }
    QString target(const char* name) const { return dir.filePath(QLatin1String(name)); }
};

}  // namespace

TEST_F(Export, WritesTheChosenFormatAddingItsEndingUnlessPresent) {
    // Each row gives the format, the name picked, the name expected on disk and how the file must
    // begin. "r1" gains ".csv", while "r2.CSV" stays as it is because the ending is matched
    // without regard to case.
    struct Row {
        const char* format;
        const char* picked;
        const char* written;
        QByteArray starts;
    };
    const Row rows[] = {
        {"csv", "r1", "r1.csv", "set,role,file"},
        {"csv", "r2.CSV", "r2.CSV", "set,role,file"},
        {"txt", "r3.txt", "r3.txt", "# Copies that would be removed"},
        {"json", "r4", "r4.json", "{\n  \"report\": \"Quobrix"},
        {"html", "r5", "r5.html", "<!DOCTYPE html>"},
    };
    for (const Row& row : rows) {
        chosen = QLatin1String(row.format);
        w.picks = {target(row.picked)};
        w.toasts.clear();
        exporter.export_report(QLatin1String(row.format));
        EXPECT_TRUE(read(target(row.written)).startsWith(row.starts)) << row.written;
        EXPECT_EQ(w.toasts, QStringList{"success: Report saved"}) << row.written;
        EXPECT_EQ(w.status, QStringLiteral("Report saved")) << row.written;
        EXPECT_TRUE(w.boxes.empty());
        EXPECT_FALSE(exporter._exporting());
    }
    // This is the picker call of the first row: title, suggested name and filters, joined by bars.
    // The filter of the chosen format is put in front and also keeps its place in the full list.
    EXPECT_EQ(w.picker_calls.front(), QStringLiteral("Save report|duplicates.csv|CSV (*.csv);;HTML report with "
                                                     "thumbnails (*.html);;CSV (*.csv);;JSON (*.json);;Text list (*.txt)"));
    EXPECT_TRUE(parts_in(dir.path()).isEmpty());
    // The page embeds its thumbnails and marks the keeper of the removable set only.
    const QByteArray page = read(target("r5.html"));
    // Two sets of two files give four embedded thumbnails, so members of the related set are
    // pictured too.
    EXPECT_EQ(page.count("data:image/jpeg;base64,"), 4);
    EXPECT_EQ(page.count("<figure class=\"keep\">"), 1);
    EXPECT_TRUE(page.contains("<div class=\"logo\">Q</div>"));
}

TEST_F(Export, RefusalsWriteNothing) {
    // A file name is ready from the start, so an export that slipped past a refusal would write
    // never.csv and fail the checks at the end.
    w.picks = {target("never.csv")};
    w.must_wait = true;
    exporter.export_report("csv");
    EXPECT_EQ(w.toasts, QStringList{"info: A scan is already running"});
    w.must_wait = false;

    // The sets are put aside to try both empty cases: first no scan results at all, then results
    // in scan_sets while the current view has none. Each has its own text.
    const auto sets = w.sets;
    w.sets.clear();
    exporter.export_report("csv");
    w.scan_sets = sets;
    w.view_idx = 2;
    exporter.export_report("csv");
    // Exactly two boxes: the refusal during a running scan was a toast and opened none.
    ASSERT_EQ(w.boxes.size(), 2u);
    EXPECT_EQ(w.boxes[0].title, QStringLiteral("Nothing to export"));
    EXPECT_EQ(w.boxes[0].text, QStringLiteral("Run a scan first"));
    EXPECT_EQ(w.boxes[1].text,
              QStringLiteral("Nothing to export from this view \u2014 switch to Duplicates to export the scan."));

    // A cancelled dialog or picker asks nothing further.
    w.sets = sets;
    // With no name left to give, the picker answers as if the user had cancelled. The sets are
    // back in place, so this is the only reason for stopping.
    w.picks.clear();
    exporter.export_report("csv");
    EXPECT_FALSE(QFile::exists(target("never.csv")));
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(Export, AFailingWriteLeavesTheEarlierFileAndNoPart) {
    const QString earlier = target("kept.csv");
    {
        QFile f(earlier);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier");
    }
    // A full disk: the writer's device refuses the bytes.
    const plx_const::PublishResult full =
        ReportExporter::_write_report_atomically(earlier, [](QIODevice& out, QString* why) {
            // The writer puts some bytes out before it fails, so the test shows that a
            // half-written report neither replaces the earlier file nor stays behind as a part.
            out.write("half");
            *why = QStringLiteral("No space left on device");
            return false;
        });
    EXPECT_FALSE(full);
    EXPECT_EQ(read(earlier), QByteArray("earlier"));
    EXPECT_TRUE(parts_in(dir.path()).isEmpty());

    // A folder that cannot hold the file: the critical box, no success.
    w.picks = {dir.filePath("missing/sub/report.csv")};
    exporter.export_report("csv");
    ASSERT_EQ(w.boxes.size(), 1u);
    EXPECT_EQ(w.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(w.boxes[0].title, QStringLiteral("Export failed"));
    EXPECT_FALSE(w.boxes[0].text.contains(dir.path()));
    EXPECT_TRUE(w.toasts.isEmpty());
    EXPECT_TRUE(w.status.isEmpty());
    EXPECT_EQ(read(earlier), QByteArray("earlier"));
}

// The page's JPEG of a file is kept in the thumbnail cache and embedded as it
// is by the next page; a kept file that is not a whole JPEG, or a file that
// changed, is made afresh.
TEST_F(Export, ThePageKeepsEachThumbnailAndEmbedsItAsItIsNextTime) {
    const QString photo = dir.filePath(QStringLiteral("photo.jpg"));
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(QColor(200, 120, 40));
    ASSERT_TRUE(image.save(photo, "JPEG", 90));
    // The same photo is recorded twice, so the page has a set of two while the cache needs one
    // thumbnail. The size is read from disk so that the record matches the file.
    w.sets = {plain({record(photo, QFileInfo(photo).size()), record(photo, QFileInfo(photo).size())})};
    ReportSeams s = seams();
    s.decode = nullptr;   // the real thumbnails
    ReportExporter real{&w, w, w, w, w, s};
    // Builds a whole page in memory and cuts out the first data address, from its prefix up to the
    // closing quote. An empty result means the page has no embedded picture.
    const auto first_thumb = [&] {
        QBuffer page;
        page.open(QIODevice::WriteOnly);
        QString why;
        EXPECT_TRUE(real._export_html(page, u"largest", &why)) << why.toStdString();
        const QByteArray html = page.data();
        const qsizetype at = html.indexOf("data:image/jpeg;base64,");
        return at < 0 ? QByteArray() : html.mid(at, html.indexOf('"', at) - at);
    };
    const QDir cache(plx_const::THUMB_DIR());
    const QByteArray made = first_thumb();
    ASSERT_FALSE(made.isEmpty());
    const QStringList kept = cache.entryList({QStringLiteral("*.jpg")}, QDir::Files);
    // One cached file for two records of one photo. The count holds only if nothing else has put a
    // .jpg into the thumbnail cache before this test.
    ASSERT_EQ(kept.size(), 1);
    const QString kept_path = cache.filePath(kept[0]);
    // The cached bytes in base64 must equal what the page embeds, which shows that the picture is
    // not encoded a second time on its way into the page.
    EXPECT_EQ("data:image/jpeg;base64," + read(kept_path).toBase64(), made);
    EXPECT_EQ(first_thumb(), made) << "the kept bytes, as they are";

    {
        QFile broken(kept_path);
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The bytes begin as a JPEG does but stop at once, so a check of the opening bytes alone
        // would accept them. The cache must see that the picture is incomplete.
        broken.write("\xFF\xD8\xFF cut short");
    }
    EXPECT_EQ(first_thumb(), made);
    EXPECT_EQ("data:image/jpeg;base64," + read(kept_path).toBase64(), made) << "made again and kept";

    // Another colour and quality change the file under the same path. The records are rebuilt with
    // the new size, and the old thumbnail must no longer be used.
    image.fill(QColor(20, 60, 220));
    ASSERT_TRUE(image.save(photo, "JPEG", 60));
    w.sets = {plain({record(photo, QFileInfo(photo).size()), record(photo, QFileInfo(photo).size())})};
    const QByteArray changed = first_thumb();
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_NE(changed, made);
}

TEST_F(Export, StopDuringThePageWritesNothingAndSaysNoSuccess) {
    chosen = QStringLiteral("html");
    w.picks = {target("stopped.html")};
    // The stop comes after the first step of the page build, with a set still to go. The bar log
    // below shows that the bar is ended with the cancelled message and then released, as a caller
    // that waits for it needs.
    w.stop_after_steps = 1;
    exporter.export_report("html");
    EXPECT_FALSE(QFile::exists(target("stopped.html")));
    EXPECT_TRUE(parts_in(dir.path()).isEmpty());
    EXPECT_EQ(w.toasts, QStringList{"info: Export cancelled"});
    EXPECT_TRUE(w.boxes.empty());
    EXPECT_EQ(w.bar_calls, (QStringList{"begin(2,1)", "step(0)", "step(1)", "end(toast_export_cancelled,0)", "release"}));
    EXPECT_TRUE(w.status.isEmpty());
}

TEST_F(Export, ASecondExportAndARemovalAreRefusedWhileOneRuns) {
    chosen = QStringLiteral("html");
    w.picks = {target("first.html"), target("second.html")};
    bool seen_exporting = false;
    // The pump runs in the middle of the first export, which is where a user could start another.
    // The early return keeps the hook from asking for a second export on later pumps.
    w.on_pump = [&] {
        if (seen_exporting) return;
        seen_exporting = exporter._exporting();
        exporter.export_report("html");   // reaches the flag, which refuses it
    };
    exporter.export_report("html");
    EXPECT_TRUE(seen_exporting);
    EXPECT_TRUE(QFile::exists(target("first.html")));
    EXPECT_FALSE(QFile::exists(target("second.html")));
    // The refusal comes first because it is raised while the first export is still at work.
    // second.html is never written, and the running export finishes undisturbed.
    EXPECT_EQ(w.toasts, (QStringList{"info: Wait for the current pass to finish (or press Stop)", "success: Report saved"}));
    EXPECT_FALSE(exporter._exporting());
}

TEST_F(Export, TheSetsExportedPassTheFilterOrAllWhenItCannotBeBuilt) {
    // The predicate drops related sets, which leaves one of the two. When building it throws, both
    // sets are exported rather than none.
    w.predicate = [](const plx_models::PhotoSet& s) { return !s.is_related; };
    EXPECT_EQ(_export_groups(w).size(), 1u);
    w.predicate_throws = true;
    EXPECT_EQ(_export_groups(w).size(), 2u);
    struct Row {
        std::optional<QString> review;
        int view;
        const char* name;
    };
    for (const Row& r : {Row{std::nullopt, 0, "duplicates"}, Row{QStringLiteral("unique"), 3, "unique"},
                         Row{std::nullopt, 2, "burst"}}) {
        w.review_view = r.review;
        w.view_idx = r.view;
        EXPECT_EQ(_export_view_name(w), QLatin1String(r.name));
    }
    // view_idx is still 2 from the last row above, so only the sets differ. Without a burst set
    // the same view is named "group-by".
    w.sets = {plain({record("/a", 1), record("/b", 1)})};
    EXPECT_EQ(_export_view_name(w), QStringLiteral("group-by"));
}

TEST_F(Export, TheDialogSwitchesFormatShowsColumnsOnlyForCsvAndRefillsThePreview) {
    w.notes = true;
    ExportDialog* seen = nullptr;
    // The checks run inside the dialog seam, while _ask_export still has the dialog open.
    // Afterwards seen is only tested for null, to prove that the hook ran, and is not used to
    // reach the dialog.
    in_dialog = [&](ExportDialog* d) {
        seen = d;
        d->format_box()->setCurrentIndex(d->format_box()->findData(QStringLiteral("txt")));
        // isHidden() is asked instead of isVisible() because the dialog is never shown, and
        // children of an unshown window count as not visible whatever their own state.
        EXPECT_TRUE(d->column_block()->isHidden());
        EXPECT_EQ(d->preview()->toPlainText(),
                  QStringLiteral("# Copies that would be removed (one per line). Nothing has been removed.\n/p/b.jpg"));
        d->format_box()->setCurrentIndex(d->format_box()->findData(QStringLiteral("csv")));
        EXPECT_FALSE(d->column_block()->isHidden());
        EXPECT_EQ(d->preview()->toPlainText().section(u'\n', 0, 0),
                  QStringLiteral("set, role, file, type, dimensions, size_bytes, size, modified, path"));
        // Leaves just the path column ticked. The preview then lists all four files of both sets,
        // keepers included, unlike the text format above, which named one copy.
        for (QCheckBox* box : d->column_boxes()) box->setChecked(box->property("column") == QStringLiteral("path"));
        EXPECT_EQ(d->preview()->toPlainText(), QStringLiteral("path\n/p/a.jpg\n/p/b.jpg\n/q/x.jpg\n/q/y.jpg"));
        EXPECT_EQ(d->columns(), QStringList{"path"});
        EXPECT_TRUE(d->safety_line()->text().contains(QStringLiteral("Your notes are not included")));
        d->format_box()->setCurrentIndex(d->format_box()->findData(QStringLiteral("json")));
        EXPECT_TRUE(d->preview()->toPlainText().startsWith(QStringLiteral("One record per set")));
        d->format_box()->setCurrentIndex(d->format_box()->findData(QStringLiteral("csv")));
        // Unticking everything gives nullopt and not an empty list. The choice returned below
        // carries the same nullopt, which the CSV writer takes as the whole table.
        for (QCheckBox* box : d->column_boxes()) box->setChecked(false);
        EXPECT_EQ(d->columns(), std::nullopt);
    };
    chosen = QStringLiteral("csv");
    // An unknown starting format must not break the dialog. The seam then selects csv, and the
    // hook also ends on csv.
    const std::optional<ReportExporter::Choice> choice = exporter._ask_export(QStringLiteral("bogus"));
    ASSERT_TRUE(seen);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->format, QStringLiteral("csv"));
    EXPECT_EQ(choice->columns, std::nullopt);
}

TEST(ExportDialogSnapshot, BothThemes) {
    plx_i18n::set_language("en");
    for (const plx_test::Theme theme : {plx_test::Theme::dark, plx_test::Theme::light}) {
        plx_test::use_theme(theme);
        // Set up before the widgets are built, so that warnings raised during construction, layout
        // and drawing are all caught.
        plx_test::WarningCatcher warnings;
        plx_test::FakeReportWindow page;
        auto* fill = new QVBoxLayout(&page);
        fill->setContentsMargins(0, 0, 0, 0);
        auto* ground = new QFrame(&page);
        ground->setObjectName(QStringLiteral("CentralRoot"));
        fill->addWidget(ground);
        auto* column = new QVBoxLayout(ground);
        const QString preview = QStringLiteral("set, role, file, type\n1, KEEP, a.jpg, Exact copy\n1, duplicate, b.jpg, Exact copy");
        auto* dialog = new ExportDialog(QStringLiteral("csv"), true,
                                        [&](const QString&, const std::optional<QStringList>&) { return preview; },
                                        ground);
        // A dialog is a window of its own by default. As a plain widget it becomes part of the
        // page and appears in the picture.
        dialog->setWindowFlags(Qt::Widget);
        // Fixes the size at the hint, raised to the minimum where that is larger, so the layout
        // around it cannot stretch the dialog.
        dialog->setFixedSize(dialog->sizeHint().expandedTo(dialog->minimumSize()));
        column->addWidget(dialog, 0, Qt::AlignCenter);
        const QImage shot = plx_test::render_screen(page, QStringLiteral("export-dialog"), theme);
        EXPECT_EQ(shot.size(), plx_test::SNAPSHOT_SIZE);
        EXPECT_TRUE(warnings.caught().isEmpty()) << warnings.caught().join(u'\n').toStdString();
    }
    // The theme outlives the loop's widgets, so it is dropped here to keep it from reaching later
    // tests.
    plx_test::drop_theme();
}
