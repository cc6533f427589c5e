// A folder or a file named like markup is shown as written: the real window
// over a real scan of such folders and files, its side panes built, is
// walked for every label and tooltip that Qt would draw as rich text while
// it holds one of the names.

#include "shell_fixture.h"

#include "real_scans.h"
#include "support/temp_tree.h"
#include "ui/review/render.h"
#include "ui/scan/scan_controller.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/support/rich_text_check.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QLabel>

using plx_test::ShellTest;

namespace {

const QString FOLDER = QStringLiteral("<font size=7 color=red>Delete all");
const QString INNER = QStringLiteral("<img src=x>Holiday");
const QString FILE_STEM = QStringLiteral("<u>Beach");

QByteArray picture_bytes() {
    QImage img(160, 120, QImage::Format_RGB888);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgb((x * 5) % 256, (y * 7) % 256, (x * y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

using plx_test::settle;

}  // namespace

TEST_F(ShellTest, NamesHoldingMarkupAreNeverDrawnAsRichText) {
    plx_test::TempTree tree;
    const QByteArray bytes = picture_bytes();
    const QString root = tree.mkdir(FOLDER);
    tree.write(FOLDER + u'/' + FILE_STEM + QStringLiteral(".png"), bytes);
    tree.write(FOLDER + u'/' + INNER + u'/' + FILE_STEM + QStringLiteral(" copy.png"), bytes);
    tree.write(FOLDER + u'/' + INNER + QStringLiteral("/plain.png"), bytes);

    plx_ui::MainWindowSeams seams = ShellTest::seams();
    QPointer<plx_workers::ScanWorker> made;
    seams.scan_deps = [&made](plx_ui::ScanControllerDeps& d) {
        d.make_worker = [&made](const plx_workers::ScanOptions& given) {
            made = plx_test::photo_scan_worker(given);
            return made.data();
        };
    };
    qputenv("PLX_EAGER_PANES", "1");
    const auto w = window(seams);
    qunsetenv("PLX_EAGER_PANES");
    w->resize(1600, 1000);
    w->show();
    w->lists.folders = {root};
    w->start_scan(true);
    ASSERT_TRUE(made);
    QEventLoop loop;
    QObject::connect(made, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    if (made->isRunning()) loop.exec();
    made->wait();
    ASSERT_TRUE(settle(*w, [&] { return !w->scan._scanning; }));
    ASSERT_EQ(w->results._dup_groups->size(), 1u);
    ASSERT_TRUE(settle(*w, [] { return true; }, 500));
    // The folder filter over these results, and the filter pane's chips for it.
    w->_refresh_folder_filter();
    w->side_panel()._refresh_filter_pane();

    const QStringList names{FOLDER, INNER, FILE_STEM};
    // The names do reach the window: on the cards and in the folder filter.
    int shown = 0;
    for (const QWidget* widget : w->findChildren<QWidget*>()) {
        const auto* label = qobject_cast<const QLabel*>(widget);
        for (const QString& text : {widget->toolTip(), label ? label->text() : QString()})
            if (text.contains(FOLDER) || text.contains(FILE_STEM)) ++shown;
    }
    EXPECT_GT(shown, 0);
    bool chip = false;
    for (const QLabel* label : w->findChildren<QLabel*>(QStringLiteral("KitChipName")))
        chip = chip || label->text().contains(INNER);
    EXPECT_TRUE(chip) << "a folder chip names the inner folder";
    EXPECT_EQ(plx_test::rich_text_holding(w.get(), names), QStringList());
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != w.get() && top->isVisible())
            EXPECT_EQ(plx_test::rich_text_holding(top, names), QStringList()) << top->objectName().toStdString();
    w->close();
}
