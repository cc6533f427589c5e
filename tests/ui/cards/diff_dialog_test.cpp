// The difference dialog: identical copies, a difference picture with its
// verdict, the array facility's absence, a copy that cannot be decoded, a
// dialog closed before its computation, and JPEG files read upright.

#include "cards_support.h"
#include "support/temp_tree.h"
#include "ui/cards/diff_dialog.h"
#include "ui/results/pixel_diff.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <thread>

using namespace plx_ui;
using plx_models::PhotoPtr;

namespace {

class DiffDialogTest : public plx_test::CardsTest {
protected:
    void SetUp() override {
        CardsTest::SetUp();
        arrays_was_ = pixel_diff_arrays;
    }
    void TearDown() override {
        pixel_diff_arrays = arrays_was_;
        CardsTest::TearDown();
    }
    PhotoPtr picture(const QString& name, QColor colour, QSize size = {480, 320}) {
        QImage img(size, QImage::Format_RGB32);
        img.fill(colour);
        const QString path = tree.path(name);
        img.save(path);
        return plx_test::photo(path);
    }

    // Starts the difference and waits for its outcome.
    static void compute(DiffDialog& dlg) {
        dlg._compute_diff();
        for (int i = 0; i < 1000 && !dlg.computed(); ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(dlg.computed());
    }

    plx_test::TempTree tree;

private:
    std::function<bool()> arrays_was_;
};

TEST_F(DiffDialogTest, IdenticalCopiesSaySoInsteadOfABlackPicture) {
    const PhotoPtr a = picture("a <1> & b.png", Qt::darkRed);
    const PhotoPtr b = picture("b.png", Qt::darkRed);
    DiffDialog dlg(a, b);
    EXPECT_EQ(dlg.name_a()->text(), "a <1> & b.png");
    EXPECT_EQ(dlg.name_a()->textFormat(), Qt::PlainText);
    EXPECT_EQ(dlg.compute_timer()->interval(), 100);
    EXPECT_TRUE(dlg.compute_timer()->isActive());
    EXPECT_FALSE(dlg.picture_a()->pixmap().isNull());
    compute(dlg);
    EXPECT_EQ(dlg.difference()->text(), "Identical pixel for pixel — there is no difference to show.");
    EXPECT_EQ(dlg.status()->text(), "Mean pixel difference: 0.0/255 — identical");
}

TEST_F(DiffDialogTest, ADifferenceShowsItsPictureAndVerdict) {
    DiffDialog dlg(picture("a.png", QColor(10, 10, 10)), picture("b.png", QColor(60, 60, 60), {240, 160}));
    compute(dlg);
    EXPECT_FALSE(dlg.difference()->pixmap().isNull());
    EXPECT_EQ(dlg.status()->text(), "Mean pixel difference: 50.0/255 — clearly different");
}

TEST_F(DiffDialogTest, WithoutTheArrayFacilityTheMiddleExplains) {
    pixel_diff_arrays = [] { return false; };
    DiffDialog dlg(picture("a.png", Qt::red), picture("b.png", Qt::blue));
    compute(dlg);
    EXPECT_EQ(dlg.difference()->text(), "Install Eigen for diff view");
    EXPECT_TRUE(dlg.status()->text().isEmpty());
}

TEST_F(DiffDialogTest, ACopyThatCannotBeDecodedShowsCannotLoadAndAFailureWithoutItsFolder) {
    const PhotoPtr broken = plx_test::photo(tree.write("broken.jpg", "not a picture"));
    DiffDialog dlg(picture("a.png", Qt::red), broken);
    EXPECT_EQ(dlg.picture_b()->text(), "Cannot load");
    compute(dlg);
    const QString text = dlg.difference()->text();
    EXPECT_TRUE(text.startsWith("Diff failed: ")) << text.toStdString();
    EXPECT_FALSE(text.contains(tree.root())) << text.toStdString();
}

TEST_F(DiffDialogTest, ADialogClosedBeforeItsComputationComputesNothing) {
    QPointer<DiffDialog> dlg = new DiffDialog(picture("a.png", Qt::red), picture("b.png", Qt::blue));
    dlg->accept();
    delete dlg;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    QCoreApplication::processEvents();
    EXPECT_TRUE(dlg.isNull());
    // Closed while the work runs: its outcome finds no dialog and is dropped.
    auto* running = new DiffDialog(picture("c.png", Qt::red), picture("d.png", Qt::blue));
    running->_compute_diff();
    delete running;
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

TEST_F(DiffDialogTest, JpegAndTiffAreReadUprightOthersNot) {
    // A 60 × 20 picture stored with EXIF orientation 6 (turn 90° clockwise).
    QImage img(60, 20, QImage::Format_RGB32);
    img.fill(Qt::green);
    const QString path = tree.path("turned.jpg");
    QImageWriter writer(path, "jpeg");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(img));
    const QPixmap upright = _qpixmap_oriented(path);
    ASSERT_FALSE(upright.isNull());
    EXPECT_EQ(upright.size(), QSize(20, 60));
    EXPECT_EQ(_qpixmap_oriented(path, 30).size(), QSize(10, 30));   // read reduced, then turned
    QImage png(10, 10, QImage::Format_RGB32);
    png.fill(Qt::red);
    png.save(tree.path("x.png"));
    EXPECT_TRUE(_qpixmap_oriented(tree.path("x.png")).isNull());
    EXPECT_TRUE(_qpixmap_oriented(tree.write("bad.jpg", "no")).isNull());
}

}  // namespace

// A JPEG of a few hundred bytes that declares a 30,000-pixel square: Qt's
// reader, asked for a small copy, would still decode an eighth of it
// (14 million pixels of grey) before scaling. It is left to the program's own
// decoders, which refuse a canvas over the display budget.
TEST_F(DiffDialogTest, AJpegDeclaringAHugeCanvasIsNotDecoded) {
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(Qt::green);
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(img.save(&buffer, "JPEG"));
    }
    const qsizetype sof = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(sof, 0);
    for (const int at : {5, 7}) {   // height, then width, big-endian
        bytes[sof + at] = char(30000 >> 8);
        bytes[sof + at + 1] = char(30000 & 0xFF);
    }
    const QString path = tree.write("huge.jpg", bytes);
    EXPECT_EQ(QImageReader(path).size(), QSize(30000, 30000));
    EXPECT_TRUE(_qpixmap_oriented(path, 64).isNull());
    EXPECT_TRUE(_qpixmap_oriented(path, DiffDialog::READ_EDGE).isNull());
}
