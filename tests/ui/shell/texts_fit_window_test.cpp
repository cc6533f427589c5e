// The window at its first size over a real scan, in English, German and
// Arabic and in both themes: the set headers, the footer, the side panel's
// figures and the scan setup's buttons show their texts whole. Written as
// fit-<screen>-<language>-<theme>.png under PLX_SNAPSHOT_DIR.

#include "shell_fixture.h"

#include "real_scans.h"
#include "support/temp_tree.h"
#include "ui/kit/labels.h"
#include "ui/scan/scan_controller.h"
#include "ui/scan/setup_dialog.h"
#include "ui/shell/main_window.h"
#include "ui/shell/panel/side_panel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QImage>
#include <QLabel>

using plx_test::ShellTest;

namespace {

QByteArray picture_bytes(int seed) {
    QImage img(160, 120, QImage::Format_RGB888);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb((x * 5 + seed * 40) % 256, (y * 7) % 256, (x * y + seed) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

// The labels under `root` that show less than their text: visible eliding
// labels narrower than their text, and buttons narrower than theirs.
QStringList cut_off(QWidget* root) {
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || w->width() <= 0) continue;
        QString text;
        int room = w->width();
        if (auto* e = dynamic_cast<plx_ui::ElideLabel*>(w)) {
            // Paths give way at their start by design; wrapping labels are whole.
            if (e->wordWrap() || e->text().contains(u'/')) continue;
            text = e->text();
            room = e->contentsRect().width();
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            if (b->text().isEmpty()) continue;
            text = b->text();
            room = b->width() - 8;   // the button's own margins
            if (b->sizeHint().width() <= b->width()) continue;
        } else {
            continue;
        }
        if (text.isEmpty() || text.contains(u'\n')) continue;
        if (w->fontMetrics().horizontalAdvance(text) > room)
            out << QStringLiteral("%1 \"%2\"").arg(w->objectName(), text);
    }
    return out;
}

}  // namespace

TEST_F(ShellTest, AtItsFirstSizeTheWindowShowsItsTextsWhole) {
    plx_test::TempTree tree;
    const QString root = tree.mkdir(QStringLiteral("Pictures"));
    for (int i = 0; i < 3; ++i) {
        const QByteArray bytes = picture_bytes(i);
        tree.write(QStringLiteral("Pictures/trip %1/IMG_%1.png").arg(i), bytes);
        tree.write(QStringLiteral("Pictures/backup/IMG_%1 copy.png").arg(i), bytes);
    }
    for (const char* language : {"en", "de", "ar"}) {
        for (const plx_test::Theme theme : {plx_test::Theme::dark, plx_test::Theme::light}) {
            const QString tag = QStringLiteral("%1-%2").arg(QString::fromLatin1(language), plx_test::theme_name(theme));
            SCOPED_TRACE(tag.toStdString());
            clean();
            write_settings(QStringLiteral(R"({"language": "%1", "theme": "%2"})")
                               .arg(QString::fromLatin1(language), plx_test::theme_name(theme))
                               .toUtf8());
            plx_ui::MainWindowSeams seams = ShellTest::seams();
            QPointer<plx_workers::ScanWorker> made;
            seams.scan_deps = [&made](plx_ui::ScanControllerDeps& d) {
                d.make_worker = [&made](const plx_workers::ScanOptions& given) {
                    made = plx_test::photo_scan_worker(given);
                    return made.data();
                };
            };
            QStringList setup_cut;
            seams.folders.run_dialog = [&](QDialog* dialog) {
                // At the size the dialog gives itself.
                if (qobject_cast<plx_ui::ScanSetupDialog*>(dialog))
                    plx_test::render_screen(*dialog, QStringLiteral("fit-setup-") + QString::fromLatin1(language), theme,
                                            dialog->size());
                setup_cut << cut_off(dialog);
                return int(QDialog::Rejected);
            };
            qputenv("PLX_EAGER_PANES", "1");
            const auto w = window(seams);
            qunsetenv("PLX_EAGER_PANES");
            plx_test::use_theme(theme);
            w->lists.folders = {root};
            w->start_scan(true);
            ASSERT_TRUE(made);
            QEventLoop loop;
            QObject::connect(made, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
            if (made->isRunning()) loop.exec();
            made->wait();
            ASSERT_TRUE(plx_test::settle(*w, [&] { return !w->scan._scanning; }));
            plx_test::render_screen(*w, QStringLiteral("fit-results-") + QString::fromLatin1(language), theme,
                                    QSize(plx_ui::FIRST_W, plx_ui::FIRST_H),
                                    [&] { plx_test::settle(*w, [] { return true; }, 300); });
            EXPECT_EQ(cut_off(w.get()), QStringList()) << tag.toStdString();
            // The panel's scan line gives way inside its folder, never in
            // the figures after it.
            plx_ui::ElideLabel* line = nullptr;
            for (auto* l : w->findChildren<plx_ui::ElideLabel*>(QStringLiteral("PanelDim")))
                if (l->isVisibleTo(w.get()) && l->text().contains(root)) line = l;
            ASSERT_TRUE(line && line->text().contains(root));
            const QString files = plx_i18n::tr_n("pn_n_files", 6, {{"n", plx_i18n::group_num(6)}});
            EXPECT_TRUE(line->fontMetrics().elidedText(line->text(), line->elide_mode(), line->width()).endsWith(files))
                << line->text().toStdString();
            // In a right-to-left language the scanned folder reads left to right.
            if (plx_i18n::is_rtl())
                EXPECT_TRUE(w->side_panel()._panel_scan_line().contains(QChar(0x200E) + root + QChar(0x200E)))
                    << w->side_panel()._panel_scan_line().toStdString();
            w->open_scan_setup();
            EXPECT_EQ(setup_cut, QStringList()) << tag.toStdString();
            w->close();
        }
    }
    plx_i18n::set_language(QStringLiteral("en"));
}
