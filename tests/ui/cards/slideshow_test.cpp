// The slideshow over pictures made in code: one copy, stepping and the keeper
// badge, the refusals of removal (only copy, also under two spellings of one
// path; protected), removing the last or a middle copy, a cancelled removal,
// the link route, a zoomed and a fitted resize, and a parent that removes
// nothing.

#include "cards_support.h"
#include "support/temp_tree.h"
#include "ui/cards/slideshow_dialog.h"
#include "ui/kit/host/keep_rule_host.h"
#include "ui/kit/host/protection_host.h"
#include "ui/kit/host/removal_request_host.h"
#include "ui/results/keeper.h"
#include "ui/support/host_fakes.h"

#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <unistd.h>

using namespace plx_ui;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;

namespace {

// Stands in for the main window as the slideshow's parent and offers the host interfaces the
// dialog asks for. Calls are written to public lists instead of being acted on, and a test reads
// the lists afterwards; only the road callback can touch files.
class ShowWindow final : public QWidget,
                         public ToastHost,
                         public plx_test::UnofferedCardsHost,
                         public KeepRuleHost,
                         public plx_test::PathTestProtectionHost,
                         public RemovalRequestHost {
public:
    using ToastHost::toast;
    // Kind and text are joined as "info:text", so one string comparison checks both. The label and
    // callback of a toast's action are dropped.
    void toast(const QString& text, const QString& kind, const QString&, const std::function<void()>&) override {
        toasts << kind + u':' + text;
    }
    std::optional<PhotoPtr> _pick_best(const PhotoSet& set, const QString& rule) override {
        rules << rule;
        // The plx_ui:: prefix is needed: the bare name would find this member again and recurse
        // without end. The real choice is made, and the rule it was asked with is noted first.
        return plx_ui::_pick_best(set, rule);
    }
    // With this rule the byte sizes given to copy() decide which member is the keeper.
    QString _keep_rule_key() const override { return QStringLiteral("largest"); }
    bool _marking_is_automatic() const override { return false; }
    bool _path_is_protected(const QString& path) override { return shielded.contains(path); }
    void _protect_folder_path(const QString& path) override { protected_folders << path; }
    // Accepts a request for exactly one preselected copy; otherwise the ASSERT leaves here before
    // anything is noted. With no road set, the path is recorded and the file stays, which is how a
    // cancelled removal looks to the dialog.
    void delete_selected(const ViewerRemoval& request) override {
        ASSERT_TRUE(request.preselected);
        ASSERT_EQ(request.preselected->size(), 1u);
        EXPECT_FALSE(request.expand_auto);
        const QString path = request.preselected->front().info->path;
        removals << path;
        if (road) road(path);
    }

    std::function<void(const QString& path)> road;   // what the removal does to the file
    QStringList toasts, rules, shielded, protected_folders, removals;
};

// A plain window: no removal, no keeper.
class PlainWindow final : public QWidget {};

// Fixture with a temporary folder for the pictures and a recording window. Both are members, so
// they outlive the dialogs, which are locals of the test bodies.
class SlideshowTest : public plx_test::CardsTest {
protected:
    void SetUp() override {
        CardsTest::SetUp();
        // The hook is static and shared by all slideshows, so the old one is kept and put back in
        // TearDown. The fixed 1600 by 1000 area makes the dialog's sizes independent of the screen
        // the tests run on.
        area_was_ = SlideshowDialog::screen_area;
        SlideshowDialog::screen_area = [] { return QRect(0, 0, 1600, 1000); };
    }
    void TearDown() override {
        SlideshowDialog::screen_area = area_was_;
        CardsTest::TearDown();
    }
    // Writes a real 1200 by 800 PNG, but the byte count goes into the record alone and does not
    // match the file. Tests can so choose the keeper by size without making large files.
    PhotoPtr copy(const QString& name, std::int64_t bytes, QColor colour = Qt::darkCyan) {
        QImage img(1200, 800, QImage::Format_RGB32);
        img.fill(colour);
        const QString path = tree.path(name);
        img.save(path, "PNG");
        return plx_test::photo(path, {.size = bytes, .width = 1200, .height = 800});
    }
    // Sizes fall from a to c, so under the "largest" rule the first copy is the keeper.
    PhotoSet three() {
        return PhotoSet::plain({copy("a.png", 3'000'000), copy("b.png", 2'000'000), copy("c.png", 1'000'000)});
    }
    // sendEvent delivers the key before it returns, so a test can check the dialog's state on the
    // next line without processing events.
    static void key(QWidget* w, int k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &press);
    }
    static QStringList names(const SlideshowDialog& dlg) {
        QStringList out;
        for (const auto& c : dlg.copies()) out << QFileInfo(c->path).fileName();
        return out;
    }

    plx_test::TempTree tree;
    ShowWindow window;

private:
    std::function<QRect()> area_was_;
};

TEST_F(SlideshowTest, OneCopyHasNoArrowsNoBadgeAndCannotBeRemoved) {
    SlideshowDialog dlg(PhotoSet::plain({copy("only.png", 1000)}), &window);
    EXPECT_TRUE(dlg.prev_glyph()->isHidden());
    EXPECT_TRUE(dlg.next_glyph()->isHidden());
    EXPECT_TRUE(dlg.keep_badge()->isHidden());
    // Next, previous and space all wrap around, and with one copy the wrap ends at index 0 again.
    for (int k : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Space}) {
        key(&dlg, k);
        EXPECT_EQ(dlg.index(), 0);
    }
    EXPECT_EQ(dlg.pill()->text(), "1 of 1");
    // Called directly, so the refusal is tested in the routine itself: it has to tell the user and
    // must not send the window a request.
    dlg._remove_current();
    EXPECT_TRUE(window.removals.isEmpty());
    EXPECT_EQ(window.toasts, QStringList{"info:This is the only copy left in this set."});
}

TEST_F(SlideshowTest, StepsWrapAndTheBadgeFollowsTheKeeper) {
    SlideshowDialog dlg(three(), &window);
    // The zoom checks further down need a decoded picture, so the test stops here if there is
    // none.
    ASSERT_TRUE(dlg.zoom()._orig_pix);
    EXPECT_FALSE(dlg.keep_badge()->isHidden());   // the largest copy is first
    // value(0) gives an empty string on an empty list, so the test fails with a message instead of
    // crashing if no rule was asked for.
    EXPECT_EQ(window.rules.value(0), "largest");
    EXPECT_TRUE(dlg.caption()->text().startsWith("a.png   \u00B7   1200\u00D7800   \u00B7   "));
    // Left from the first copy wraps to index 2. The pill counts from one and therefore reads "3
    // of 3".
    key(&dlg, Qt::Key_Left);
    EXPECT_EQ(dlg.index(), 2);
    EXPECT_TRUE(dlg.keep_badge()->isHidden());
    EXPECT_EQ(dlg.pill()->text(), "3 of 3");
    key(&dlg, Qt::Key_Right);
    EXPECT_EQ(dlg.index(), 0);
    // Zoom keys act on the fitted picture; 0 fits again.
    key(&dlg, Qt::Key_Plus);
    // One zoom step multiplies by 1.3, starting from 1.0, the fitted size.
    EXPECT_NEAR(dlg.zoom()._zoom, 1.3, 1e-9);
    key(&dlg, Qt::Key_0);
    EXPECT_EQ(dlg.zoom()._zoom, 1.0);
}

TEST_F(SlideshowTest, TwoSpellingsOfOnePathAreOneCopy) {
    const PhotoPtr a = copy("one.png", 1000);
    // The "/./" makes the strings differ while both name the same file. Counting members would
    // give two copies and allow the removal, which would delete the one file there is.
    const PhotoPtr b = plx_test::photo(tree.root() + QStringLiteral("/./one.png"), {.size = 1000});
    SlideshowDialog dlg(PhotoSet::plain({a, b}), &window);
    dlg._remove_current();
    EXPECT_TRUE(window.removals.isEmpty());
    EXPECT_EQ(window.toasts, QStringList{"info:This is the only copy left in this set."});
}

TEST_F(SlideshowTest, ProtectedAndArchivedCopiesAreRefused) {
    const PhotoSet set = three();
    // The path is shielded before the dialog is made, and it is the first member, the one on show
    // when the dialog opens.
    window.shielded << set.members[0]->path;
    SlideshowDialog dlg(set, &window);
    dlg._remove_current();
    EXPECT_TRUE(window.removals.isEmpty());
    EXPECT_EQ(window.toasts.value(0), "info:Protected — this photo will never be removed");
    // The window receives the path of the photo itself, not that of its folder.
    dlg._protect_current();
    EXPECT_EQ(window.protected_folders, QStringList{set.members[0]->path});

    // A file inside an archive is written as the archive's path, ">" and the inner path. The
    // archive holds just two bytes, so the refusal has to come from the form of the path.
    const PhotoPtr member = plx_test::photo(tree.write("album.zip", "PK") + QStringLiteral(">trip/a.jpg"));
    // The second dialog reports to the same window, so its toast lands at index 1, after the one
    // about protection.
    SlideshowDialog zipped(PhotoSet::plain({member, set.members[1]}), &window);
    zipped._remove_current();
    EXPECT_TRUE(window.removals.isEmpty());
    EXPECT_EQ(window.toasts.value(1), "info:Files inside a zip are found and compared, but can never be removed.");
}

TEST_F(SlideshowTest, RemovingTheLastOrAMiddleCopyGoesOnWithTheRest) {
    // The file really goes away here; after the request the dialog goes by what is still on disk.
    window.road = [](const QString& path) { QFile::remove(path); };
    const PhotoSet set = PhotoSet::plain({copy("a.png", 4), copy("b.png", 3), copy("c.png", 2), copy("d.png", 1)});
    SlideshowDialog dlg(set, &window);
    // From index 0 a step back wraps to 3, d.png. Once it is removed that index no longer exists,
    // and the dialog moves to the new last one, 2.
    dlg._step(-1);   // the last
    dlg._remove_current();
    EXPECT_EQ(names(dlg), (QStringList{"a.png", "b.png", "c.png"}));
    EXPECT_EQ(dlg.index(), 2);
    dlg._step(-1);   // b.png, position 1 of 3
    dlg._remove_current();
    EXPECT_EQ(names(dlg), (QStringList{"a.png", "c.png"}));
    // Removing from the middle keeps the position: b.png was at 1, and c.png moves up into that
    // place.
    EXPECT_EQ(dlg.index(), 1);
    EXPECT_EQ(dlg.pill()->text(), "2 of 2");
    EXPECT_EQ(set.members.size(), 4u);   // never the window's set
    // Removes c.png, the last in the list again. One copy is left, so the arrows disappear as they
    // do for a set of one.
    dlg._remove_current();
    EXPECT_EQ(names(dlg), QStringList{"a.png"});
    EXPECT_TRUE(dlg.next_glyph()->isHidden());
}

TEST_F(SlideshowTest, ACancelledRemovalOrTheLinkRouteChangesNothing) {
    SlideshowDialog dlg(three(), &window);
    dlg._step(1);
    dlg._remove_current();   // the road does nothing: cancelled
    EXPECT_EQ(window.removals.size(), 1);
    EXPECT_EQ(names(dlg), (QStringList{"a.png", "b.png", "c.png"}));
    EXPECT_EQ(dlg.index(), 1);

    // Taken by value before the removal, since the lambda needs the keeper's path while the dialog
    // is busy with its list.
    const QString keeper = dlg.copies()[0]->path;
    // Replaces the removed file with a hard link to the keeper. The path exists again when the
    // road returns, so the dialog has to keep the copy in its list, just as after a cancelled
    // removal.
    window.road = [keeper](const QString& path) {
        QFile::remove(path);
        ASSERT_EQ(::link(keeper.toLocal8Bit().constData(), path.toLocal8Bit().constData()), 0);
    };
    dlg._remove_current();
    EXPECT_EQ(window.removals.size(), 2);
    EXPECT_EQ(names(dlg), (QStringList{"a.png", "b.png", "c.png"}));
}

TEST_F(SlideshowTest, RemovingEveryCopyClosesTheSlideshow) {
    const PhotoSet set = three();
    const QStringList paths{set.members[0]->path, set.members[1]->path, set.members[2]->path};
    // Ignores the path it is given and removes all three files, so a single request leaves the
    // dialog with nothing to show.
    window.road = [paths](const QString&) {
        for (const QString& p : paths) QFile::remove(p);
    };
    SlideshowDialog dlg(set, &window);
    dlg._remove_current();
    // A dialog that was not closed has the result 0, which is Rejected; Accepted therefore shows
    // that it closed itself.
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
}

TEST_F(SlideshowTest, AResizeRefitsOnlyAtTheFittedSize) {
    SlideshowDialog dlg(three(), &window);
    dlg.resize(900, 700);
    dlg.show();
    // Delivers the show and resize events, which start the refit timer.
    QCoreApplication::processEvents();
    ASSERT_TRUE(dlg.refit_timer());
    EXPECT_EQ(dlg.refit_timer()->interval(), 150);
    EXPECT_TRUE(dlg.refit_timer()->isActive());
    // Does the timer's work at once, so the test need not wait the 150 ms.
    dlg.refit_now();

    dlg.zoom()._zoom_in();
    // The timer may still be running from the first resize. Stopping it makes sure that an active
    // timer further down could come just from the next resize.
    dlg.refit_timer()->stop();
    dlg.resize(1000, 720);
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg.refit_timer()->isActive());
    EXPECT_NEAR(dlg.zoom()._zoom, 1.3, 1e-9);
    // Even a direct refit must keep the user's zoom at 1.3; the rule does not rest on the timer
    // staying off.
    dlg.refit_now();
    EXPECT_NEAR(dlg.zoom()._zoom, 1.3, 1e-9);
}

TEST_F(SlideshowTest, ZoomingInStaysOnTheCentre) {
    SlideshowDialog dlg(three(), &window);
    dlg.resize(900, 700);
    dlg.show();
    QCoreApplication::processEvents();
    dlg.refit_now();
    QCoreApplication::processEvents();
    // Two steps make the picture wider than its view; without a scroll range, checked below, the
    // centre would say nothing.
    dlg.zoom()._zoom_in();
    dlg.zoom()._zoom_in();
    QCoreApplication::processEvents();
    const QScrollBar* h = dlg.picture_area()->horizontalScrollBar();
    ASSERT_GT(h->maximum(), 0);
    // The whole content is maximum plus pageStep wide, and the middle of the visible part is value
    // plus half a page. With a page of 800, a maximum of 400 and a value of 200 that is 600 / 1200
    // = 0.5.
    const double centre = (h->value() + h->pageStep() / 2.0) / (h->maximum() + h->pageStep());
    EXPECT_NEAR(centre, 0.5, 0.05);
}

TEST_F(SlideshowTest, AParentWithoutRemovalOffersNoProtectRemoveOrBadge) {
    PlainWindow plain;
    // What the dialog offers depends on its parent: this one implements none of the host
    // interfaces, so the buttons are not made at all and their accessors return null.
    SlideshowDialog dlg(three(), &plain);
    EXPECT_FALSE(dlg.offers_removal());
    EXPECT_EQ(dlg.protect_button(), nullptr);
    EXPECT_EQ(dlg.remove_button(), nullptr);
    EXPECT_TRUE(dlg.keep_badge()->isHidden());
    // The same kind of set under the full window does get the button, so the difference comes from
    // the parent alone.
    SlideshowDialog with(three(), &window);
    ASSERT_TRUE(with.remove_button());
    EXPECT_EQ(with.remove_button()->text(), "Remove this copy");
}

TEST_F(SlideshowTest, ACopyThatCannotBeDecodedSaysSoAndSteppingGoesOn) {
    // The file exists and has an image's name but no image data, so it is the decoding that fails,
    // not the lookup.
    const PhotoPtr broken = plx_test::photo(tree.write("broken.png", "no picture"), {.size = 10});
    SlideshowDialog dlg(PhotoSet::plain({broken, copy("fine.png", 20)}), &window);
    EXPECT_EQ(dlg.picture_label()->text(), "Preview unavailable");
    dlg._step(1);
    // The failed first copy must not block the second, whose original picture is loaded after the
    // step.
    EXPECT_TRUE(dlg.zoom()._orig_pix);
}

}  // namespace
