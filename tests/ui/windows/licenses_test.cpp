// The open-source notices: the component rows, the notices file (missing,
// with markup characters, with bytes that are not UTF-8) and a link going to
// the desktop opener while the window stays open.

#include "core/version.h"
#include "i18n/i18n.h"
#include "support/qt_printers.h"
#include "support/temp_tree.h"
#include "ui/services/components_table.h"
#include "ui/services/desktop_open.h"
#include "ui/windows/licenses_dialog.h"

#include <QTextBrowser>

#include <gtest/gtest.h>

using namespace plx_ui;

namespace {

// Opens the notices dialog over temporary folders and reads its page back, as plain text for the
// wording and as HTML for the dividing rule, which plain text does not show. The link test
// installs this recorder in place of the desktop opener, so a followed address lands in a list and
// is reported as opened without starting a browser.
class RecordingOpener final : public DesktopOpener {
public:
    bool open_url(const QUrl& url) override {
        opened << url;
        return true;
    }
    QList<QUrl> opened;
};

QString page_text(const LicensesDialog& dialog) { return dialog.browser()->document()->toPlainText(); }

}  // namespace

TEST(Licenses, WithoutANoticesFileShowsTheComponentsAndNoLicenceTexts) {
    plx_i18n::set_language("en");
    plx_test::TempTree empty;
    EXPECT_TRUE(_read_notices_file(empty.root()).isEmpty());
    LicensesDialog dialog(nullptr, empty.root());
    const QString text = page_text(dialog);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Quobrix ") + plx_const::APP_VERSION));
    EXPECT_TRUE(text.contains(plx_i18n::tr("licenses_intro")));
    // Walks the table the dialog itself draws from, so a new component is covered without touching
    // the test.
    for (const ThirdPartyComponent& row : THIRD_PARTY_LICENSES) {
        EXPECT_TRUE(text.contains(row.component.toString())) << row.component.toString().toStdString();
        EXPECT_TRUE(text.contains(row.address.toString())) << row.address.toString().toStdString();
    }
    // The divider and the heading belong to the licence texts, so both must be absent when no file
    // was found.
    EXPECT_FALSE(dialog.browser()->toHtml().contains("<hr"));
    EXPECT_FALSE(text.contains(plx_i18n::tr("licenses_full")));
}

TEST(Licenses, TheNoticesTextShowsLiterally) {
    plx_i18n::set_language("en");
    plx_test::TempTree folder;
    // The byte 0xFF cannot occur in UTF-8 and has to turn into U+FFFD instead of ending the text.
    // The space after \xff also ends the escape; a hex digit there would be read as part of it.
    folder.write("THIRD-PARTY-NOTICES.txt", "Copyright <b>A</b> & B\n\xff end");
    const QString notices = _read_notices_file(folder.root());
    EXPECT_EQ(notices, QStringLiteral("Copyright <b>A</b> & B\n\uFFFD end"));
    LicensesDialog dialog(nullptr, folder.root());
    const QString text = page_text(dialog);
    EXPECT_TRUE(text.contains(plx_i18n::tr("licenses_full")));
    // Finding the tags in the plain text proves they were escaped, not interpreted as bold.
    EXPECT_TRUE(text.contains(QStringLiteral("Copyright <b>A</b> & B")));
    EXPECT_TRUE(dialog.browser()->toHtml().contains("<hr"));
}

TEST(Licenses, ALinkGoesToTheOpenerAndTheWindowStays) {
    plx_test::TempTree empty;
    RecordingOpener opener;
    // Declared after the recorder, so it is destroyed first and never refers to a dead opener.
    ScopedDesktopOpener scope(&opener);
    LicensesDialog dialog(nullptr, empty.root());
    dialog.show();
    const QUrl address(THIRD_PARTY_LICENSES[0].address.toString());
    // Emitting the browser's signal stands in for a mouse click on the link.
    emit dialog.browser()->anchorClicked(address);
    EXPECT_EQ(opener.opened, QList<QUrl>({address}));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(page_text(dialog).startsWith("Quobrix"));   // the page did not navigate
}
