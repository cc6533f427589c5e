// The built program on its first steps: the identity it logs, the note on
// a data folder it cannot write, and the encodings of its two streams.

#include "app/cli_streams.h"
#include "core/display_format.h"
#include "support/child_process.h"
#include "support/temp_tree.h"

#include <QFile>
#include <QRegularExpression>

#include <climits>

#include <gtest/gtest.h>

using plx_test::TempTree;

namespace {
// The path is a macro the build has to define. Each program run in this file starts this one
// executable.
const QString PLOVEX = QStringLiteral(PLX_PLOVEX_EXE);
}  // namespace

// OpenCV's dependencies load the system libsqlite3 into plovex; the identity
// says "cache encrypted=True" only when SQLCipher itself answers in there.
TEST(CommandLineStart, LogsTheIdentityWithTheCipherAnsweringBesideOpenCV) {
    // A fresh tree for each test gives the program an empty data home, so the log read below holds
    // the lines of this run alone.
    TempTree tree;
    const QString home = tree.mkdir("home");
    // The home lies below the scanned root, so the expected count of 0 holds only while the
    // program's own files in there stay out of it.
    const plx_test::ProgramResult r =
        plx_test::run_program(PLOVEX, {QStringLiteral("--scan"), tree.root()}, {QStringLiteral("PLX_HOME=") + home});
    EXPECT_TRUE(r.exited_with(0)) << r.err.toStdString();
    // Standard output is kept for results. Progress and notes go to the error stream, so a scan
    // that finds nothing leaves this one empty.
    EXPECT_EQ(r.out, QByteArray());
    EXPECT_TRUE(r.err.startsWith("Scanning 0 files\xe2\x80\xa6\n"
                                 "note: no files were found under the folder(s) given — nothing was compared\n"))
        << r.err.toStdString();
    const QString log = QString::fromUtf8(TempTree::read(home + QStringLiteral("/.plovex.log")));
    // A dot does not match a line end here, so all parts must stand in one log line. The cipher
    // may sit anywhere in the comma-separated list, and the group about unprobed parts may be
    // absent.
    const QRegularExpression identity(QStringLiteral("  INFO  \\[cli\\] Quobrix 1\\.0\\.0 · frozen=False · .* · "
                                                     "has: [a-z,]*sqlcipher[a-z,]*( \\(not probed: [a-z0-9,]+\\))? · "
                                                     "cache encrypted=True\n"));
    EXPECT_TRUE(identity.match(log).hasMatch()) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("App starting")));   // the window road's lines
}

// The identity asks every image plugin and decoder for its formats: the
// help and a refused option, which scan nothing, start without it.
TEST(CommandLineStart, TheHelpAndARefusalLogNoIdentity) {
    TempTree tree;
    const QString home = tree.mkdir("home");
    // Both runs share one home, so the single look at the log after the loop covers the two of
    // them. The help ends with 0, the unknown option with 2.
    for (const QString& argument : {QStringLiteral("--help"), QStringLiteral("--frobnicate")}) {
        const plx_test::ProgramResult r =
            plx_test::run_program(PLOVEX, {argument}, {QStringLiteral("PLX_HOME=") + home});
        EXPECT_TRUE(r.exited_with(argument == QStringLiteral("--help") ? 0 : 2)) << argument.toStdString();
    }
    EXPECT_FALSE(TempTree::read(home + QStringLiteral("/.plovex.log")).contains("[cli] Quobrix"));
}

TEST(CommandLineStart, ADataFolderItCannotWriteIsNotedFirstAndTheRunGoesOn) {
    TempTree tree;
    // A data home below a plain file can never be made, whoever runs the test.
    const QString home = tree.write("a file") + QStringLiteral("/home");
    const plx_test::ProgramResult r =
        plx_test::run_program(PLOVEX, {QStringLiteral("--scan"), tree.root()}, {QStringLiteral("PLX_HOME=") + home});
    EXPECT_TRUE(r.exited_with(0));
    const QList<QByteArray> lines = r.err.split('\n');
    // Text that ends in a line feed splits into one empty piece more than it has lines, so seven
    // lines give 8 pieces. This is an ASSERT because the checks below index up to lines[6].
    ASSERT_EQ(lines.size(), 8) << r.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(lines[0]),
              QStringLiteral("note: Quobrix cannot write to its own data folder (%1) — no log and no cache will be "
                             "kept, so every run re-reads the whole library")
                  .arg(home));
    // The note on the folder has to come before the first progress line, so the user reads it
    // before a long scan starts.
    EXPECT_EQ(lines[1], QByteArray("Scanning 0 files\xe2\x80\xa6"));
    EXPECT_EQ(QString::fromUtf8(lines[3]),
              QStringLiteral("note: the hash cache could not be opened (%1/.plovex_cache.db: OperationalError) — this "
                             "run reuses nothing and keeps nothing; the next one starts from scratch too")
                  .arg(home));
    // The summary still appears after both notes: a home that cannot be written costs the log and
    // the cache, not the result or the exit code.
    EXPECT_EQ(lines[6], QByteArray("Found 0 duplicate set(s) \xc2\xb7 0 extra copies \xc2\xb7 0 B reclaimable."));
}

// Without options the window opens offscreen; the test hook of test builds
// reports the running mark once the event loop runs and closes the window.
TEST(WindowStart, OpensTheWindowMarksTheSessionAndACloseEndsItCleanly) {
    TempTree tree;
    const QString home = tree.mkdir("home");
    // The offscreen platform lets Qt open the window on a machine without a display, and without
    // the close hook the run would wait for a user.
    const plx_test::ProgramResult r =
        plx_test::run_program(PLOVEX, {}, {QStringLiteral("PLX_HOME=") + home, QStringLiteral("QT_QPA_PLATFORM=offscreen"),
                                           QStringLiteral("PLX_TEST_CLOSE_AT_START=1")});
    EXPECT_TRUE(r.exited_with(0)) << r.err.toStdString();
    // The anchors make this the whole of standard output. The captured number is compared with the
    // logged process id further down.
    const QRegularExpression marked(QStringLiteral("^test hook: running mark (\\d+)\n$"));
    const QRegularExpressionMatch m = marked.match(QString::fromUtf8(r.out));
    ASSERT_TRUE(m.hasMatch()) << r.out.toStdString();
    // The hook reported the mark while the event loop ran, so a missing file now means that
    // closing took it away.
    EXPECT_FALSE(QFile::exists(home + QStringLiteral("/.plovex_running")));
    const QString log = QString::fromUtf8(TempTree::read(home + QStringLiteral("/.plovex.log")));
    const QStringList lines = log.split(u'\n');
    ASSERT_GE(lines.size(), 3) << log.toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("  INFO  ") + QString(60, u'=')));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("  INFO  App starting — debug log: %1/.plovex_debug.log").arg(home)));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("  INFO  Quobrix 1.0.0 · ")));
    // The number captured from the hook is put into the pattern: a mark of 4711 asks for
    // "pid=4711", which ties the mark to the very process that wrote the log.
    const QRegularExpression init(QStringLiteral("  INFO  MainWindow init — Qt [0-9.]+, pid=%1\n").arg(m.captured(1)));
    EXPECT_TRUE(init.match(log).hasMatch()) << log.toStdString();
}

TEST(CommandLineStreams, WhatAnEncodingCannotCarryIsEscaped) {
    using plovex::StreamEncoding;
    // The last unit is half of a surrogate pair standing alone, which not even UTF-8 can carry.
    // The emoji takes two UTF-16 units but has to come out as one character or one escape.
    const QString text = QStringLiteral("a é — 😀 ") + QChar(0xDC80);
    struct Row {
        StreamEncoding encoding;
        QByteArray bytes;
    };
    // The escape grows with the code point: two hex digits for U+00E9, four for U+2014, eight for
    // U+1F600. In the Latin-1 row é is the single byte E9, in the ASCII row it is the four
    // characters of its escape.
    const Row rows[] = {
        {StreamEncoding::Utf8, QByteArray("a \xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80 \\udc80")},
        {StreamEncoding::Latin1, QByteArray("a \xe9 \\u2014 \\U0001f600 \\udc80")},
        {StreamEncoding::Ascii, QByteArray("a \\xe9 \\u2014 \\U0001f600 \\udc80")},
    };
    for (const Row& row : rows) EXPECT_EQ(plovex::encode_for_stream(text, row.encoding), row.bytes);
}

TEST(CommandLineStreams, NumbersReadTheSameWhateverTheLanguage) {
    struct Row {
        long long n;
        const char* count;
    };
    // The smallest long long has no positive counterpart, so a count that simply negated its
    // argument would overflow on the last row.
    const Row rows[] = {{0, "0"},           {999, "999"},           {1000, "1,000"},
                        {1234567, "1,234,567"}, {-1234, "-1,234"}, {LLONG_MIN, "-9,223,372,036,854,775,808"}};
    for (const Row& r : rows) EXPECT_EQ(plovex::cli_count(r.n), QString::fromLatin1(r.count)) << r.n;
    // The decimal mark is shared by the whole process. With a comma set, 1536 / 1024 must still
    // read 1.5 with a dot.
    const char16_t saved = plx_const::DECIMAL_MARK.exchange(u',');
    EXPECT_EQ(plovex::cli_size(1536), QStringLiteral("1.5 KB"));
    // Later tests in this process need the old mark back. The check above is an EXPECT, as a
    // failing ASSERT would return before this line.
    plx_const::DECIMAL_MARK.store(saved);
}
