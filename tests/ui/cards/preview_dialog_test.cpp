// The preview dialog: the rail's cap and position, wrapping, level keys and
// pinned levels, the MD5 row only for the opened file, copying the facts,
// keep-only on a circumstance group, the first window sizes, the slider
// after the properties level, and Enter and Space reaching the dialog.

#include "cards_support.h"
#include "core/data_home.h"
#include "core/path_text.h"
#include "support/temp_tree.h"
#include "ui/cards/preview_dialog.h"
#include "ui/cards/preview_facts.h"
#include "ui/kit/labels.h"
#include "ui/services/settings_file.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using namespace plx_ui;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;
using plx_test::CardsTest;

namespace {

// Drives the preview dialog through its keys, buttons and accessors and compares what it shows,
// remembers and returns. Tests write small pictures into a temporary tree, describe the opened
// file and its set in a request, and build the dialog from that. Two things outside the dialog are
// shared by the tests, the static screen area and the config file holding the remembered level;
// the fixture fixes the first and removes the second around each test. Most dialogs are never
// shown, so visibility is asked relative to the dialog.
class PreviewTest : public CardsTest {
protected:
    void SetUp() override {
        CardsTest::SetUp();
        area_was_ = PreviewDialog::screen_area;
        // Window limits are derived from this area, so the exact sizes expected below hold only
        // for 1600 by 1000. The earlier function is kept for TearDown.
        PreviewDialog::screen_area = [] { return QRect(0, 0, 1600, 1000); };
        detail::reset_config_flags();
        // A level remembered by an earlier test would change the level a new dialog starts at, so
        // the file is removed before each test as well as after it.
        QFile::remove(plx_const::CONFIG_PATH());
    }
    void TearDown() override {
        PreviewDialog::screen_area = area_was_;
        QFile::remove(plx_const::CONFIG_PATH());
        CardsTest::TearDown();
    }
    // A picture file of that size.
    PhotoPtr image(const QString& name, QSize size = {300, 200}, double sharp = 10.0) {
        QImage img(size, QImage::Format_RGB32);
        img.fill(QColor(40, 120, 200));
        const QString path = tree.path(name);
        // Saved before the record is filled, because the byte size and the modification time are
        // read back from the file on disk.
        img.save(path);
        plx_models::PhotoFields f;
        f.path = path;
        f.size = QFileInfo(path).size();
        f.width = size.width();
        f.height = size.height();
        // The record counts seconds with a fraction while Qt gives milliseconds; dividing by
        // 1000.0 and not 1000 keeps the fraction.
        f.mtime = QFileInfo(path).lastModified().toMSecsSinceEpoch() / 1000.0;
        f.sharpness = sharp;
        f.phash_ints = plx_models::HashList{0x1234ull};
        return plx_models::make_photo(std::move(f));
    }
    PhotoSet set_of(int n) {
        plx_models::PhotoList members;
        // Numbers are padded to two digits, so the index can be read from the name: member 5 is
        // f05.png. This holds up to 100 files.
        for (int i = 0; i < n; ++i) members.push_back(image(QStringLiteral("f%1.png").arg(i, 2, 10, QLatin1Char('0'))));
        return PhotoSet::plain(members);
    }
    static QString stored_level() {
        const auto cfg = load_config();
        const plx_json::Value* v = cfg.find(u"info_level");
        // "none" means that the key is absent, so a stored level 0 can be told from nothing
        // stored. A value that is not an integer reads as -1.
        return v ? QString::number(v->to_int64().value_or(-1)) : QStringLiteral("none");
    }

    plx_test::TempTree tree;

private:
    std::function<QRect()> area_was_;
};

TEST_F(PreviewTest, AFileWithoutASetShowsNoRailArrowsOrPosition) {
    const PhotoPtr lone = image(QStringLiteral("lone.png"));
    PreviewRequest req;
    req.path = lone->path;
    PreviewDialog dlg(req);
    EXPECT_EQ(dlg.rail(), nullptr);
    // The dialog is not shown, so isVisible() would be false for every child. isVisibleTo() tells
    // whether the button would appear together with the dialog.
    EXPECT_FALSE(dlg.prev_button()->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.position_label()->isVisibleTo(&dlg));
    // Without a set there is nowhere to step, and both keys must leave the index at 0.
    QTest::keyClick(&dlg, Qt::Key_Right);
    QTest::keyClick(&dlg, Qt::Key_Left);
    EXPECT_EQ(dlg.index(), 0);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("lone.png"));
    dlg.set_level(3, false);
    // Looks through the boxes of both fact columns, since the group about the set could stand in
    // either.
    for (int col = 0; col < 2; ++col)
        for (QWidget* b : dlg.facts()->column_boxes(col))
            EXPECT_NE(b->property("group_title").toString(), QStringLiteral("In Quobrix"));
}

TEST_F(PreviewTest, TheRailHoldsThirtyTwoTilesAndSteppingWraps) {
    const PhotoSet set = set_of(40);
    PreviewRequest req;
    // Index 31 is the last file that has a tile. With 40 files and 32 tiles the label counts the
    // remaining 8.
    req.path = set.members[31]->path;
    req.group = set;
    req.keeper = set.members[0]->path;
    PreviewDialog dlg(req);
    ASSERT_NE(dlg.rail(), nullptr);
    EXPECT_EQ(dlg.rail()->tiles().size(), 32u);
    ASSERT_NE(dlg.rail()->more_label(), nullptr);
    EXPECT_EQ(dlg.rail()->more_label()->text(), QStringLiteral("+8"));
    EXPECT_EQ(dlg.rail()->tiles()[31]->property("side").toString(), QStringLiteral("cur"));
    EXPECT_EQ(dlg.rail()->tiles()[0]->findChild<QLabel*>(QStringLiteral("RailKeep"))->text(), QStringLiteral("KEEP"));

    QTest::keyClick(&dlg, Qt::Key_Right);   // the 33rd file has no tile
    EXPECT_EQ(dlg.index(), 32);
    // The current file lies beyond the rail, so no tile may keep the mark; a leftover one would
    // point at the wrong file.
    for (QPushButton* t : dlg.rail()->tiles()) EXPECT_TRUE(t->property("side").toString().isEmpty());
    EXPECT_EQ(dlg.rail()->position_label()->text(), QStringLiteral("33 / 40"));
    EXPECT_EQ(dlg.position_label()->text(), QStringLiteral("33 / 40"));

    // Seven steps from index 32 reach 39, the last of the 40, so the next step tests the wrap.
    for (int i = 0; i < 7; ++i) QTest::keyClick(&dlg, Qt::Key_Right);
    EXPECT_EQ(dlg.index(), 39);
    QTest::keyClick(&dlg, Qt::Key_Right);   // last to first
    EXPECT_EQ(dlg.index(), 0);
    QTest::keyClick(&dlg, Qt::Key_Left);    // first to last
    EXPECT_EQ(dlg.index(), 39);
    dlg.rail()->tiles()[5]->click();
    EXPECT_EQ(dlg.index(), 5);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("f05.png"));
}

TEST_F(PreviewTest, LevelKeysStepBetweenLiveLevelsAndOnlyAFreeDialogRemembers) {
    const PhotoSet set = set_of(2);
    PreviewRequest req;
    req.path = set.members[0]->path;
    req.group = set;
    {
        // The block ends this dialog's life before the config file is removed, so that the second
        // half starts with nothing stored.
        PreviewDialog free(req);
        EXPECT_EQ(free.level(), 0);
        EXPECT_FALSE(free.facts()->isVisibleTo(&free));
        // One press goes from 0 straight to 3; the levels between them are not stopped at.
        QTest::keyClick(&free, Qt::Key_I);
        EXPECT_EQ(free.level(), 3);
        EXPECT_EQ(stored_level(), QStringLiteral("3"));
        const QByteArray after_first = plx_test::TempTree::read(plx_const::CONFIG_PATH());
        QTest::keyClick(&free, Qt::Key_I);   // stays at 3, writes nothing
        EXPECT_EQ(free.level(), 3);
        EXPECT_EQ(plx_test::TempTree::read(plx_const::CONFIG_PATH()), after_first);
        EXPECT_FALSE(free.photo_area()->isVisibleTo(&free));
        EXPECT_FALSE(free.zoom_slider()->isVisibleTo(&free));
        // The first press goes back from 3 to 0 and the second finds nothing lower, so the level
        // stays at 0. That 0 is stored as a real value.
        QTest::keyClick(&free, Qt::Key_I, Qt::ShiftModifier);
        QTest::keyClick(&free, Qt::Key_I, Qt::ShiftModifier);
        EXPECT_EQ(free.level(), 0);
        EXPECT_EQ(stored_level(), QStringLiteral("0"));
    }
    // With the file gone, "none" at the end proves that the pinned dialog stored nothing.
    // Otherwise the 0 from above would still be found.
    QFile::remove(plx_const::CONFIG_PATH());
    req.level = 2;   // fixed by the caller: raised to 3, never remembered
    PreviewDialog pinned(req);
    EXPECT_EQ(pinned.level(), 3);
    QTest::keyClick(&pinned, Qt::Key_I, Qt::ShiftModifier);
    EXPECT_EQ(pinned.level(), 0);
    EXPECT_EQ(stored_level(), QStringLiteral("none"));
}

TEST_F(PreviewTest, TheMd5RowBelongsToTheOpenedFileOnly) {
    const PhotoSet set = set_of(2);
    PreviewRequest req;
    req.path = set.members[0]->path;
    req.group = set;
    // The request carries a single checksum, which belongs to the path it opens. Shown for another
    // member it would be a false statement about that file.
    req.md5 = QStringLiteral("00112233445566778899aabbccddeeff");
    req.level = 3;
    PreviewDialog dlg(req);
    // Reads the rows anew on each call, because stepping to another file changes them.
    const auto has_md5 = [&] {
        for (const auto& [label, value] : dlg.facts()->rows_flat())
            if (label == QStringLiteral("MD5")) return true;
        return false;
    };
    EXPECT_TRUE(has_md5());
    QTest::keyClick(&dlg, Qt::Key_Right);
    EXPECT_FALSE(has_md5());
    QTest::keyClick(&dlg, Qt::Key_Left);
    EXPECT_TRUE(has_md5());
}

TEST_F(PreviewTest, CopyAllCopiesTheFactRowsOnlyAtThePropertiesLevel) {
    const PhotoSet set = set_of(2);
    PreviewRequest req;
    req.path = set.members[0]->path;
    req.group = set;
    req.set_no = 2;
    PreviewDialog dlg(req);
    // A known text is put on the clipboard first, so a copy made at level 0 would be noticed even
    // if it were empty.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    EXPECT_FALSE(dlg.copy_button()->isEnabled());
    EXPECT_EQ(dlg.copy_button()->toolTip(), QStringLiteral("Switch to Everything to see the facts this copies."));
    EXPECT_TRUE(dlg.copy_all().isEmpty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

    // False as the second argument goes with a level set by the program, as opposed to one the
    // user picked with a key.
    dlg.set_level(3, false);
    EXPECT_TRUE(dlg.copy_button()->isEnabled());
    const QString text = dlg.copy_all();
    const QStringList lines = text.split(u'\n');
    // Each fact row becomes one line, label and value joined by a colon. The count also fails if a
    // value brings a line break of its own.
    EXPECT_EQ(lines.size(), qsizetype(dlg.facts()->rows_flat().size()));
    EXPECT_TRUE(lines.contains(QStringLiteral("Set: #2  \u00B7  2 copies")));
    EXPECT_FALSE(text.contains(QStringLiteral("matched at")));   // no header chips
    EXPECT_FALSE(text.contains(QStringLiteral("f01.png")));      // nothing of the other copies
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
}

TEST_F(PreviewTest, KeepOnlyOnACircumstanceGroupIsRefusedAndTheDialogStaysOpen) {
    const PhotoSet set = set_of(3);
    // The same three files, grouped by circumstance and not as copies, so keeping only one of them
    // is something the window may refuse.
    const PhotoSet burst = PhotoSet::related(set.members, QStringLiteral("burst"));
    QStringList calls;
    PreviewRequest req;
    req.path = burst.members[1]->path;
    req.group = burst;
    req.on_mark = [&](const PhotoPtr& p) { calls << QStringLiteral("mark:") + plx_const::base_name(p->path); };
    req.on_keep_only = [&](const PhotoPtr& p) {
        calls << QStringLiteral("keep:") + plx_const::base_name(p->path);
        return false;   // the window's refusal
    };
    PreviewDialog dlg(req);
    dlg.show();
    // Return calls the keep-only callback. Its false answer must leave the dialog open with result
    // 0, as neither accepted nor rejected.
    QTest::keyClick(&dlg, Qt::Key_Return);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), 0);
    // Space after the refusal shows that the dialog still handles keys; the list also proves the
    // order and that both callbacks got the current file, f01.png.
    QTest::keyClick(&dlg, Qt::Key_Space);
    EXPECT_EQ(calls, (QStringList{"keep:f01.png", "mark:f01.png"}));

    // The second dialog is built after this change, so it works with the callback that agrees. It
    // is also tried with the keypad's Enter, which Qt reports as a different key from Return.
    req.on_keep_only = [](const PhotoPtr&) { return true; };
    PreviewDialog kept(req);
    kept.show();
    QTest::keyClick(&kept, Qt::Key_Enter);
    EXPECT_EQ(kept.result(), int(QDialog::Accepted));
}

TEST_F(PreviewTest, EnterAndSpaceReachTheDialogNeverAButton) {
    const PhotoSet set = set_of(2);
    int marks = 0, keeps = 0, copies_clicked = 0;
    PreviewRequest req;
    req.path = set.members[0]->path;
    req.group = set;
    req.on_mark = [&](const PhotoPtr&) { ++marks; };
    req.on_keep_only = [&](const PhotoPtr&) {
        ++keeps;
        return false;
    };
    PreviewDialog dlg(req);
    // This counter counts clicks on the reveal button, which stands for a button that Enter or
    // Space could trigger by mistake.
    QObject::connect(dlg.reveal_button(), &QPushButton::clicked, [&] { ++copies_clicked; });
    dlg.show();
    // Qt has a focus widget only in an active window, so the dialog is activated and the events
    // are run before focus is looked at.
    QApplication::setActiveWindow(&dlg);
    QCoreApplication::processEvents();
    for (QPushButton* b : dlg.findChildren<QPushButton*>()) {
        // In a QDialog, Enter presses an auto-default button, and a focused button takes Space as
        // a click. Both have to be ruled out for every button, or the keys would not reach the
        // dialog.
        EXPECT_FALSE(b->autoDefault());
        EXPECT_NE(b->focusPolicy(), Qt::StrongFocus);
    }
    // A clicked button keeps no focus; the keys go to the dialog.
    QTest::mouseClick(dlg.mark_button(), Qt::LeftButton);
    EXPECT_EQ(marks, 1);
    // If nothing has the focus the dialog itself gets the keys, so the test does not depend on a
    // platform that hands out focus.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &dlg;
    EXPECT_EQ(qobject_cast<QPushButton*>(target), nullptr);
    QTest::keyClick(target, Qt::Key_Space);
    QTest::keyClick(target, Qt::Key_Return);
    // One mark comes from the mouse click and one from Space. A third would mean that Space had
    // also pressed the button.
    EXPECT_EQ(marks, 2);
    EXPECT_EQ(keeps, 1);
    EXPECT_EQ(copies_clicked, 0);
}

TEST_F(PreviewTest, TheFirstWindowSizeFollowsThePictureOrItsAbsence) {
    PreviewRequest req;
    req.path = image(QStringLiteral("small.png"), {300, 200})->path;
    PreviewDialog small(req);
    // The width is the picture's 300 plus 36 for the frame around it. The height would be 280, so
    // the least height of 420 applies.
    EXPECT_EQ(small.size(), QSize(336, 420));   // 200 + 80 is below the floor
    EXPECT_EQ(small.head_label()->text(), QStringLiteral("small.png   \u00B7   300\u00D7200 shown"));

    req.path = image(QStringLiteral("tall.png"), {500, 600})->path;
    PreviewDialog tall(req);
    // Room for the head row and the bottom bar as styled, at least 80 px.
    EXPECT_GE(tall.chrome_height(), PreviewDialog::CHROME_H_MIN);
    // This picture is above the least height, so the window follows it directly: 500 + 36 wide,
    // and 600 plus the measured height of the bars.
    EXPECT_EQ(tall.size(), QSize(536, 600 + tall.chrome_height()));

    // The file exists but cannot be decoded. With no picture to follow, the window falls back to
    // 640 by 420 and the head shows the name without dimensions.
    req.path = tree.write(QStringLiteral("broken.png"), "not a picture");
    PreviewDialog broken(req);
    EXPECT_EQ(broken.size(), QSize(640, 420));
    EXPECT_EQ(broken.photo_label()->text(), QStringLiteral("Preview unavailable"));
    EXPECT_EQ(broken.head_label()->text(), QStringLiteral("broken.png"));
    // 1360 is 85 % of the 1600 px screen width. The picture box loses 36 of it, leaving 1324, and
    // its height is 85 % of 1000 less the bars.
    EXPECT_EQ(broken.max_w(), 1360);
    EXPECT_EQ(broken.photo_box(), QSize(1324, 850 - broken.chrome_height()));
}

TEST_F(PreviewTest, AFittedPictureFitsBesideTheRailWithoutScrollBars) {
    // The second picture only makes this a set of two, so that the rail appears and takes its
    // share of the width.
    const PhotoSet set = PhotoSet::plain({image(QStringLiteral("big.png"), {3000, 2000}), image(QStringLiteral("b.png"))});
    PreviewRequest req;
    req.path = set.members[0]->path;
    req.group = set;
    PreviewDialog dlg(req);
    // The rail's width comes off the picture box as well. If it did not, a fitted picture would be
    // too wide by that much and bring up a scroll bar.
    EXPECT_EQ(dlg.photo_box().width(), 1360 - 36 - SetRail::W);
    dlg.show();
    // The viewport and the scroll bars get their real state only after the dialog is shown and its
    // layout events have run.
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg.photo_area()->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(dlg.photo_area()->verticalScrollBar()->isVisible());
    const QSize view = dlg.photo_area()->viewport()->size();
    const QSize shown = dlg.photo_label()->pixmap().size();
    EXPECT_LE(shown.width(), view.width());
    EXPECT_LE(shown.height(), view.height());
}

TEST_F(PreviewTest, AStepIsAppliedAndTheSliderShowsFitAfterTheFactsLevel) {
    PreviewRequest req;
    req.path = image(QStringLiteral("wide.png"), {2000, 1000})->path;
    PreviewDialog dlg(req);
    // The picture decoded at the box's longer edge, fitted into the box.
    EXPECT_EQ(dlg.photo_label()->pixmap().size(), QSize(1324, 662));
    EXPECT_EQ(dlg.zoom_slider()->key(), QStringLiteral("fit"));
    dlg._set_zoom_step(QStringLiteral("100%"));
    // At 100% the picture has its full 2000 by 1000 pixels and is larger than its box, so the size
    // fitted before must not be reused.
    EXPECT_EQ(dlg.photo_label()->pixmap().size(), QSize(2000, 1000));
    EXPECT_EQ(dlg.zoom_slider()->readout_text(), QStringLiteral("100%"));
    dlg._set_zoom_step(QStringLiteral("150%"));   // not a step
    // The unknown key is ignored, and the last valid step stays in force.
    EXPECT_EQ(dlg.zoom_step(), std::optional<QString>(QStringLiteral("100%")));
    // Going to the facts and back fits the picture again. The slider has to follow, or it would
    // still say 100% beside a picture of 1324 by 662.
    dlg.set_level(3, false);
    dlg.set_level(0, false);
    EXPECT_EQ(dlg.photo_label()->pixmap().size(), QSize(1324, 662));
    EXPECT_EQ(dlg.zoom_slider()->key(), QStringLiteral("fit"));
    EXPECT_EQ(dlg.zoom_slider()->readout_text(), QStringLiteral("Fit"));
    // An announced zoom shows the free read-out.
    dlg.zoom()._zoom_in();
    // A free zoom matches no named step, so the step is empty and the read-out gives a percentage.
    EXPECT_FALSE(dlg.zoom_step().has_value());
    EXPECT_TRUE(dlg.zoom_slider()->readout_text().endsWith(u'%'));
}

TEST_F(PreviewTest, TheFactsLevelWidensTheWindowAndAFailedRevealToastsTheWindow) {
    const PhotoSet set = set_of(2);
    plx_test::FakeCardsWindow window;
    PreviewRequest req;
    req.path = set.members[0]->path;
    req.group = set;
    // The window is the parent and deletes the dialog when it goes out of scope, so there is no
    // delete here.
    auto* dlg = new PreviewDialog(req, &window);
    dlg->set_level(3, false);
    // The facts need their full width beside the rail, plus the 36 px frame. The small pictures of
    // this set would not make the window that wide.
    EXPECT_GE(dlg->width(), PreviewFacts::W_FULL + SetRail::W + 36);
    EXPECT_GE(dlg->height(), 640);
    // Neither the file nor its folder exists: nothing opens, the window toasts.
    PreviewRequest gone;
    gone.path = QStringLiteral("/no/such/folder/x.png");
    auto* missing = new PreviewDialog(gone, &window);
    missing->_reveal_current();
    // Asserted and not just expected, because the next line reads the first toast and would be out
    // of range on an empty list.
    ASSERT_EQ(window.toasts.size(), 1);
    EXPECT_TRUE(window.toasts[0].contains(QStringLiteral("Couldn't open")));
}

}  // namespace

namespace {

TEST_F(PreviewTest, TheCardsViewersRunThePreviewModallyWithTheRequest) {
    const PhotoSet set = set_of(2);
    PreviewRequest req;
    // The second member is opened, so a viewer that ignored the path and started at the first file
    // would be noticed.
    req.path = set.members[1]->path;
    req.group = set;
    QStringList kept;
    req.on_keep_only = [&](const PhotoPtr& p) {
        kept << p->path;
        return true;
    };
    QString shown;
    // open_preview blocks in the dialog's own event loop, so the timer must be set before the
    // call. It fires inside that loop, when the dialog is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<PreviewDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        // Stored in a variable outside the callback, because the dialog is only looked at while it
        // is open and the check comes after the call has returned.
        shown = dlg->current_path();
        // Return runs the keep-only callback, which agrees, so the dialog is accepted. That ends
        // the modal loop and lets open_preview return.
        QTest::keyClick(dlg, Qt::Key_Return);
    });
    EXPECT_EQ(card_viewers().open_preview(nullptr, req), int(QDialog::Accepted));
    EXPECT_EQ(shown, set.members[1]->path);
    EXPECT_EQ(kept, QStringList{set.members[1]->path});
}

}  // namespace
