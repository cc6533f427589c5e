/*
 * Checks the helpers that prepare text for people: labels, screen readers, long paths, error
 * messages, the clipboard and tips about optional features. Most tests compare exact output
 * strings, so invisible marks, entities and line breaks count. The interface language is shared by
 * the whole process, and tests that depend on it set it first. One test reads the README and
 * compares it with names taken from the code.
 */
#include "i18n/i18n.h"
#include "ui/services/desktop_open.h"
#include "ui/services/feature_tips.h"
#include "ui/services/safe_text.h"

#include "engine/deep/cnn_embedding.h"

#include <QFile>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace plx_ui;

// A label may take text with "<" or "&" for markup. Such text is escaped and wrapped in a small
// document, whose pre-wrap style keeps line breaks and repeated blanks that HTML would fold.
TEST(SafeText, PlainTextForLabels) {
    EXPECT_EQ(_as_plain("C:\\Photos\\Tom & Jerry.jpg"),
              "<html><body style='white-space:pre-wrap'>C:\\Photos\\Tom &amp; Jerry.jpg</body></html>");
    EXPECT_EQ(_as_plain("<b>\"it's\"</b>\n  x"),
              "<html><body style='white-space:pre-wrap'>&lt;b&gt;&quot;it&#x27;s&quot;&lt;/b&gt;\n  x</body></html>");
    // Neither "<" nor "&": unchanged, quotes and ">" included.
    EXPECT_EQ(_as_plain("a > \"b\"  c"), "a > \"b\"  c");
}

TEST(SafeText, SpokenTextDropsMarkup) {
    EXPECT_EQ(_spoken("<b>Remove</b> 3 files"), "Remove 3 files");
    // A "<" that opens no tag is kept, so comparisons are not swallowed with the markup.
    EXPECT_EQ(_spoken("2 < 3 and plain"), "2 < 3 and plain");
    EXPECT_EQ(_spoken(""), "");
}

// A zero-width space lets a label wrap where it would otherwise find no place to break. It is
// invisible but part of the string, so the result is for display and not for opening files.
TEST(SafeText, BreakChancesInLongRunsAndAfterSeparators) {
    const QChar zw(0x200B);
    const QString run(70, QLatin1Char('a'));
    QString expected = run;
    // An unbroken run gets its first chance after 32 characters and then one after each 16.
    // Inserting from the back keeps the smaller positions valid.
    for (int at : {64, 48, 32}) expected.insert(at, zw);
    EXPECT_EQ(_breakable_path(run), expected);
    EXPECT_EQ(_breakable_path("C:\\a/b"), QString("C:\\") + zw + "a/" + zw + "b");
    // A separator starts the count again.
    EXPECT_EQ(_breakable_path(QString(31, 'x') + "/" + QString(31, 'y')).count(zw), 1);
}

// Error messages should not show folder names, which may hold a user's name. The file name stays,
// so the message is still of use.
TEST(SafeText, AbsolutePathsInErrorsBecomeBaseNames) {
    struct Row {
        const char* text;
        const char* scrubbed;
    };
    // Quotes mark where a path ends, so blanks inside them belong to it; without quotes a blank
    // ends it. A closing separator is dropped first, which turns 'C:\Users\' into 'Users'. A bare
    // root has no name left and becomes an ellipsis.
    const Row rows[] = {
        {"Permission denied: 'C:\\Users\\Ann\\My Photos\\a b.jpg'", "Permission denied: 'a b.jpg'"},
        {"cannot open \"D:/Backup/x.png\" now", "cannot open \"x.png\" now"},
        {"cannot open 'C:\\Users\\'", "cannot open 'Users'"},
        {"cannot open 'C:\\' or '/'", "cannot open '…' or '…'"},
        {"[Errno 2] No such file: \\\\nas\\share\\dir\\y.raw", "[Errno 2] No such file: y.raw"},
        {"failed for /home/ann/pics/z.heic: busy", "failed for z.heic: busy"},
        {"moved '/home/ann/a.jpg' to /tmp/q/b.jpg", "moved 'a.jpg' to b.jpg"},
        {"C:\\x.txt|D:\\y.txt", "x.txt|y.txt"},
        // A slash and a single part is no path worth hiding.
        {"read /etc failed", "read /etc failed"},
        {"ratio 3/4 and and/or", "ratio 3/4 and and/or"},
        {"nothing here", "nothing here"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(_scrub_paths(QString::fromUtf8(r.text)), QString::fromUtf8(r.scrubbed)) << r.text;
}

TEST(SafeText, ClipboardTextEscapesLoneSurrogates) {
    QString name = QStringLiteral("bad");
    name += QChar(0xD800);
    name += QStringLiteral("name \u00e9");
    EXPECT_EQ(clip_safe(name), QStringLiteral("bad\\ud800name \u00e9"));
    EXPECT_EQ(clip_safe("plain"), "plain");
}

TEST(FeatureTips, WatchIntervalAndEditedCopies) {
    // The texts below are compared in English, so the language must be set before the first tip is
    // fetched.
    plx_i18n::set_language("en");
    const QString tip = plx_i18n::tr("tt_watch_interval");
    EXPECT_EQ(watch_interval_tip(false), tip);
    EXPECT_TRUE(watch_interval_tip(true).startsWith(tip + "\n\nYour system reports changes as they happen"));
    EXPECT_TRUE(_ai_find_tip().startsWith("Finds cropped, filtered and heavily edited copies the normal scan\nmisses"));
    EXPECT_TRUE(_ai_find_tip("Needs 2 GB.").endsWith("first run.\n\nNeeds 2 GB."));

    const auto loads = [] { return std::map<QString, QString>{}; };
    const auto fails = [] { return std::map<QString, QString>{{"HAS_OPENCV", "OpenCV: import: broken"}}; };
    const auto throws = []() -> std::map<QString, QString> { throw std::runtime_error("check broke"); };
    struct Row {
        const char* name;
        AiDeps deps;
        bool ok;
        // Says which text the reason gives, not whether something is wrong. With all three parts
        // installed, a load failure is the one reason left to name, so it is true even in the row
        // where everything loads.
        bool says_broken;
    };
    // The flags stand for the vision library, the arrays and the model, in that order. One missing
    // part is enough to make the feature unavailable, even if the load check finds nothing.
    const Row rows[] = {
        {"everything_loads", {true, true, true, loads}, true, true},
        {"library_fails_to_load", {true, true, true, fails}, false, true},
        {"check_itself_fails", {true, true, true, throws}, true, true},
        {"no_model", {true, true, false, loads}, false, false},
        {"no_vision_library", {false, true, true, loads}, false, false},
        {"no_arrays", {true, false, true, loads}, false, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ai_deps_ok(r.deps), r.ok) << r.name;
        // When a part is missing, the text lists all three needs whichever it is, and names the
        // first data folder if no folder was given.
        const QString reason = ai_deps_reason(r.deps);
        if (r.says_broken)
            EXPECT_EQ(reason, "⚠ Find more copies unavailable — a required library is installed but failed to load (see "
                              "the log). Those files fall back to exact-copy matching only.")
                << r.name;
        else
            EXPECT_EQ(reason, "AI matching is unavailable — it needs the OpenCV library, the Eigen library and the AI "
                              "model file squeezenet1.1-7.onnx in the folder " +
                                  program_data_folders().value(0) + ".")
                << r.name;
    }
    // The folder the model goes in is named as given.
    EXPECT_TRUE(ai_deps_reason({true, true, false, loads, "/opt/models"}).endsWith(" in the folder /opt/models."));
}

// The model is not shipped: the README says so where it lists what the program
// does not do, with the file the program looks for and the folder it goes in.
TEST(FeatureTips, TheReadmeSaysWhereTheModelThatIsNotShippedGoes) {
    QFile readme(QStringLiteral(PLX_README_PATH));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype from = text.indexOf(QStringLiteral("## What it does not do"));
    ASSERT_GE(from, 0);
    // The section ends at the next heading of the same level. Searching from one character further
    // on avoids finding its own heading, and deeper headings do not match because a third "#"
    // stands where the blank should be.
    const QString section = text.mid(from, text.indexOf(QStringLiteral("\n## "), from + 1) - from);
    EXPECT_TRUE(section.contains(QStringLiteral("`%1`").arg(QString::fromLatin1(plx_hashing::CNN_MODEL_NAME))));
    EXPECT_TRUE(section.contains(QStringLiteral("`build/data/`")));
    // Taken from the translation table, so renaming the feature without changing the README makes
    // this fail.
    EXPECT_TRUE(section.contains(plx_i18n::tr("find_edited")));
}

// A path keeps its slashes on their side in a right-to-left language: marks
// at its ends, alone or inside a sentence; other languages see it as it is.
TEST(SafeText, PathsReadLeftToRightInEveryLanguage) {
    const QString path = QStringLiteral("/home/ann/Pictures/");
    EXPECT_EQ(_path_text(path), path);
    for (const char* code : {"ar", "ur"}) {
        plx_i18n::set_language(QString::fromLatin1(code));
        // U+200E is an invisible left-to-right mark. One at each end keeps the outer slashes from
        // being moved to the other side by the text around them.
        EXPECT_EQ(_path_text(path), QStringLiteral("\u200E/home/ann/Pictures/\u200E")) << code;
        // Text may pass through the helper twice on its way to the screen, and a second pass must
        // not add more marks. An empty path gets none, so it can still be recognised as empty.
        EXPECT_EQ(_path_text(_path_text(path)), _path_text(path)) << "marked once";
        EXPECT_EQ(_path_text(QString()), QString());
    }
    // Puts English back for tests that run later in the same process.
    plx_i18n::set_language(QStringLiteral("en"));
}
