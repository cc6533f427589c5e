/*
 * Checks the SVG marks that style sheet rules draw from files: check, dot, dash and chevrons. A
 * mark function takes an ink, keeps the drawing as a file in the _ui folder of the cache, and
 * hands back a url("…") text to put in a rule, or an empty text when there is no mark. path_of
 * turns that text back into a path, so the tests can look at the file's name, content, times and
 * folder modes. The mark functions work in the one folder that THUMB_DIR() names, while
 * ui_asset_in is given a folder of the test's own.
 */
#include "core/data_home.h"
#include "support/temp_tree.h"
#include "theme_test_support.h"
#include "ui/theme/style_assets.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <sys/stat.h>

namespace {

using plx_theme::ChevronDirection;
using plx_theme::TreeChevronDirection;

QString ui_dir() { return QDir(plx_const::THUMB_DIR()).filePath(QStringLiteral("_ui")); }

// The file a url("…") text names (the escapes undone).
QString path_of(QString url) {
    // An empty mark ends here as well: with no url("…") around it, it yields an empty path, which
    // the callers' checks then catch.
    if (!url.startsWith(QLatin1String("url(\"")) || !url.endsWith(QLatin1String("\")"))) return {};
    // The opening url(" takes 5 characters and the closing ") takes 2, hence the 7: url("/a") is 9
    // long and leaves the 2 of /a.
    url = url.mid(5, url.size() - 7);
    QString out;
    for (qsizetype i = 0; i < url.size(); ++i) out += url[i] == u'\\' && i + 1 < url.size() ? url[++i] : url[i];
    return out;
}

TEST(StyleAssets, EachMarkIsOneFileNamedByDrawingInkAndDigest) {
    const struct {
        QString url;
        const char* stem;
        int side;
    } rows[] = {
        {plx_theme::_check_mark(QStringLiteral("#FFFFFF")), "check_FFFFFF", 14},
        {plx_theme::_check_mark(QStringLiteral("#b9b4d9")), "check_b9b4d9", 14},   // digits as given
        {plx_theme::_radio_dot(QStringLiteral("#B9B4D9")), "dot_B9B4D9", 14},
        {plx_theme::_dash_mark(QStringLiteral("#B9B4D9")), "dash_B9B4D9", 14},
        {plx_theme::_chevron(QStringLiteral("#A9A9A7")), "chev_down_A9A9A7", 9},
        {plx_theme::_chevron(QStringLiteral("#A9A9A7"), ChevronDirection::up), "chev_up_A9A9A7", 9},
        {plx_theme::_chevron(QStringLiteral("#A9A9A7"), ChevronDirection::right), "chev_right_A9A9A7", 9},
        {plx_theme::_tree_chevron(QStringLiteral("#A9A9A7")), "tchev_down_A9A9A7", 20},
        {plx_theme::_tree_chevron(QStringLiteral("#A9A9A7"), TreeChevronDirection::right), "tchev_right_A9A9A7", 20},
    };
    for (const auto& row : rows) {
        const QString path = path_of(row.url);
        ASSERT_FALSE(path.isEmpty()) << row.stem << ": " << row.url.toStdString();
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(ui_dir()).absoluteFilePath());
        const QString file = QFileInfo(path).fileName();
        // The stem keeps the ink's digits in the case they were given, while the digest is eight
        // lower-case hex digits.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1_[0-9a-f]{8}\\.svg$").arg(QLatin1String(row.stem)))
                        .match(file)
                        .hasMatch())
            << file.toStdString();
        QSvgRenderer svg(path);
        EXPECT_TRUE(svg.isValid()) << file.toStdString();
        EXPECT_EQ(svg.defaultSize(), QSize(row.side, row.side)) << file.toStdString();
    }
    // A different drawing in the same ink is another file.
    EXPECT_NE(path_of(rows[4].url), path_of(rows[5].url));
}

TEST(StyleAssets, WrittenOnceThenOnlyLookedUp) {
    const QString url = plx_theme::_check_mark(QStringLiteral("#123456"));
    const QString path = path_of(url);
    ASSERT_TRUE(QFileInfo(path).isFile()) << url.toStdString();
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // This is no SVG, so if the second call wrote the file again, the text would be gone.
        f.write("kept");
        // Closing writes the text out before the times are set back, so no late write can renew
        // them. ReadWrite then reopens the file without emptying it, as WriteOnly would.
        f.close();
        // Last used two days ago: the lookup refreshes its times.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const QDateTime old = QDateTime::currentDateTime().addDays(-2);
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileAccessTime));
    }
    EXPECT_EQ(plx_theme::_check_mark(QStringLiteral("#123456")), url);
    EXPECT_EQ(plx_test::TempTree::read(path), QByteArray("kept"));
    EXPECT_GT(QFileInfo(path).lastModified(), QDateTime::currentDateTime().addSecs(-600));

    // With the file gone, having handed out the url before is not enough: the same call must write
    // the drawing again, under the same name.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(plx_theme::_check_mark(QStringLiteral("#123456")), url);
    EXPECT_TRUE(plx_test::TempTree::read(path).startsWith("<svg xmlns=\"http://www.w3.org/2000/svg\""));
}

TEST(StyleAssets, TheCacheFolderAndItsUiFolderAreOwnerOnlyWhateverTheUmask) {
    // With a mask of 0 the system trims nothing from the mode a folder is made with, so 0700 can
    // only come from the code under test.
    const mode_t old_umask = ::umask(0);
    const auto mode_of = [](const QString& p) {
        struct stat st {};
        // A path that cannot be read gives 0, which never equals 0700, so a folder that was not
        // made fails the check too.
        return ::lstat(QFile::encodeName(p).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
    };
    QDir(plx_const::THUMB_DIR()).removeRecursively();
    const QString path = path_of(plx_theme::_check_mark(QStringLiteral("#13579B")));
    ASSERT_TRUE(QFileInfo(path).isFile());
    EXPECT_EQ(mode_of(plx_const::THUMB_DIR()), 0700u);
    EXPECT_EQ(mode_of(ui_dir()), 0700u);
    // The looser folders an older version made are made owner-only when next written in.
    for (const QString& f : {plx_const::THUMB_DIR(), ui_dir()}) ::chmod(QFile::encodeName(f).constData(), 0755);
    // A mark still in place would only be looked up. Removing it forces a write, and the write is
    // what tightens the folders.
    QFile::remove(path);
    EXPECT_EQ(path_of(plx_theme::_check_mark(QStringLiteral("#13579B"))), path);
    EXPECT_EQ(mode_of(plx_const::THUMB_DIR()), 0700u);
    EXPECT_EQ(mode_of(ui_dir()), 0700u);
    ::umask(old_umask);
}

TEST(StyleAssets, NoMarkWhenTheFolderCannotBeMadeOrTheInkIsNoColour) {
    plx_test::TempTree tree;
    const QString blocked = tree.write(QStringLiteral("_ui"), "a file where the folder should be");
    EXPECT_EQ(plx_theme::ui_asset_in(blocked, QStringLiteral("check_FFFFFF"), QStringLiteral("<svg/>")), QString());
    // Only # and six hex digits count as an ink. It becomes part of a file name, so a text such as
    // ../../x must not get that far.
    for (const char* ink : {"../../x", "#FFF", "white", "#12345G", ""})
        EXPECT_EQ(plx_theme::_check_mark(QString::fromLatin1(ink)), QString()) << ink;
}

// A data home whose path holds a space, parentheses, a quote and a
// backslash still gives a rule that Qt parses and draws.
TEST(StyleAssets, RuleWithAnOddPathParsesAndDraws) {
    plx_test::TempTree tree;
    const QString folder = tree.mkdir(QStringLiteral("my data (copy) \"q\" back\\slash/_ui"));
    const QString url = plx_theme::ui_asset_in(
        folder, QStringLiteral("check_FF0000"),
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"14\" height=\"14\" viewBox=\"0 0 14 14\">"
                       "<rect x=\"0\" y=\"0\" width=\"14\" height=\"14\" fill=\"#FF0000\"/></svg>"));
    ASSERT_FALSE(url.isEmpty());
    EXPECT_TRUE(QFileInfo(path_of(url)).isFile()) << url.toStdString();

    // Static, because a lambda can only serve as a Qt message handler if it captures nothing. It
    // outlives the test body, so it is emptied before use.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
        if (type != QtDebugMsg) warnings << m;
    });
    QCheckBox box;
    box.setChecked(true);
    box.setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 14px; height: 14px; }"
                                     "QCheckBox::indicator:checked { image: %1; }")
                          .arg(url));
    box.resize(40, 20);
    const QImage shot = box.grab().toImage();
    // The former handler goes back before the checks, so later messages are no longer swallowed
    // here.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    int red = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixelColor(x, y) == QColor(255, 0, 0)) ++red;
    // The mark fills a 14 by 14 indicator, up to 196 pixels of pure red, so 50 leaves room for a
    // smaller drawing but not for a missing one.
    EXPECT_GT(red, 50) << url.toStdString();
}

}  // namespace
