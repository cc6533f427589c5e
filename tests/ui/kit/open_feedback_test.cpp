/*
 * Follows what the user is told when a file or web address does not open. A missing-file notice
 * climbs from a widget to the nearest toast host, which records it. Web addresses go to a replaced
 * desktop opener that notes each request and either declines or accepts it, while message boxes
 * are caught by a callback. Declined addresses must end up on the clipboard and in a box; an
 * accepted one must raise no box.
 */
#include "i18n/i18n.h"
#include "recording_host.h"
#include "support/temp_tree.h"
#include "ui/kit/host/toast_host.h"
#include "ui/kit/open_feedback.h"
#include "ui/log_capture.h"
#include "ui/services/desktop_open.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>

#include <gtest/gtest.h>

using namespace plx_ui;

namespace {

using plx_test::RecordingHost;

// Turns down each URL but keeps it, so a test can tell an address that was tried and declined from
// one that was never handed over.
class Declining final : public DesktopOpener {
public:
    bool open_url(const QUrl& url) override {
        asked << url;
        return false;
    }
    QList<QUrl> asked;
};

}  // namespace

TEST(NotifyMissing, TheNearestHostShowsWhyAFileDidNotOpen) {
    plx_i18n::set_language("en");
    plx_test::TempTree tree;
    const QString program = tree.write("setup.exe", "MZ");
    const QString photo = tree.write("a.jpg", "\xff\xd8\xff");
    // `outer` is declared first because locals are destroyed in reverse: `host` detaches itself
    // before its parent goes, which would otherwise delete a stack object.
    RecordingHost outer, host;
    host.setParent(&outer);
    QWidget middle(&host);
    QWidget card(&middle);
    const QString failed = "error: " + plx_i18n::tr("toast_open_failed");
    const QString refused = "error: " + plx_i18n::tr("toast_open_refused");

    _notify_missing(&card, program);
    _notify_missing(&card, photo);            // openable: the open itself failed
    // The name ends in .exe like the refused program, yet the answer is the plain failure, as
    // there is no such file.
    _notify_missing(&card, tree.path("gone.exe"));   // not there: it may have moved
    _notify_missing(&card);
    EXPECT_EQ(host.shown, QStringList({refused, failed, failed, failed}));
    EXPECT_TRUE(outer.shown.isEmpty());   // only the first host

    QWidget orphan;
    _notify_missing(&orphan, program);   // no host: nothing shows, nothing fails
    host.fails = true;
    _notify_missing(&card, program);
    // Still the four entries from above: the failing host added none, and the call returned
    // normally.
    EXPECT_EQ(host.shown.size(), 4);
}

TEST(OpenWebUrl, AnAddressNoBrowserTookIsCopiedAndShown) {
    plx_i18n::set_language("en");
    Declining desktop;
    ScopedDesktopOpener scope(&desktop);
    QStringList boxes;
    ScopedInfoBox box([&](QWidget*, const QString& title, const QString& text) { boxes << title << text; });

    const QString address = "https://quobrix.example/help?a=1&b=2";
    EXPECT_FALSE(open_web_url(address));
    EXPECT_EQ(desktop.asked.size(), 1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), address);
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0], "Open website");
    // The box text is escaped for HTML, so & shows as &amp;, while the clipboard keeps the address
    // as typed. The pre-wrap style preserves the blank line.
    EXPECT_EQ(boxes[1], "<html><body style='white-space:pre-wrap'>Couldn&#x27;t open your browser.\n\n"
                        "https://quobrix.example/help?a=1&amp;b=2</body></html>");

    // Another scheme, or no valid address, never reaches the desktop; the
    // user still gets the text.
    const std::pair<QString, QString> refused[] = {
        {"file:///etc/passwd", "Couldn't open your browser.\n\nfile:///etc/passwd"},
        {"https://quobrix.example/<b>", "<html><body style='white-space:pre-wrap'>Couldn&#x27;t open your browser.\n\n"
                                        "https://quobrix.example/&lt;b&gt;</body></html>"},
    };
    for (const auto& [text, shown] : refused) {
        boxes.clear();
        EXPECT_FALSE(open_web_url(text));
        // The 1 is the request made for the first address; neither of these added to it.
        EXPECT_EQ(desktop.asked.size(), 1);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
        // value(1) gives an empty string if no box came up, so the check fails without reading
        // past the list.
        EXPECT_EQ(boxes.value(1), shown);
    }
}

TEST(OpenWebUrl, TheBrowserTakesAWebAddress) {
    struct Taking final : DesktopOpener {
        bool open_url(const QUrl& url) override {
            asked << url;
            return true;
        }
        QList<QUrl> asked;
    } desktop;
    // Declared after the opener it points to, so it ends first.
    ScopedDesktopOpener scope(&desktop);
    int boxes = 0;
    ScopedInfoBox box([&](QWidget*, const QString&, const QString&) { ++boxes; });
    EXPECT_TRUE(open_web_url(QUrl("https://quobrix.example/")));
    EXPECT_EQ(desktop.asked, QList<QUrl>({QUrl("https://quobrix.example/")}));
    EXPECT_EQ(boxes, 0);
}

TEST(LoggingToastHost, TheStandInLogsWhatItIsGiven) {
    plx_test::LogCapture log;
    LoggingToastHost window;
    QWidget child(&window);
    EXPECT_EQ(toast_host_of(&child), &window);
    window.toast("Saved", "success");
    // An action adds its label in brackets at the end of the logged line; a toast without one has
    // no brackets.
    window.toast("Removed 3 files", "info", "Undo", [] {});
    EXPECT_EQ(log->at(plx_log::Level::Info),
              QStringList({"[toast] success: Saved", "[toast] info: Removed 3 files [Undo]"}));
}
