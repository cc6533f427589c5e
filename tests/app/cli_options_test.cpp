// The built program's answers to argument lists: the help, every refusal of
// the parser and of the checks after it, exactly as a script sees them
// (status, standard output, standard error), and hostile arguments.

#include "support/child_process.h"
#include "support/temp_tree.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <future>
#include <vector>

using plx_test::ProgramResult;
using plx_test::TempTree;

namespace {

// Starts the built program as a child process with a given argument list and compares its exit
// status, its output and, in one test, its log with expected text. run() fixes the data folder and
// the text width; the one start that needs a raw byte goes through /bin/sh with the same two
// settings. The expected parser refusals are put together from the stored help text, so help and
// refusals are held to one source. Each test builds its own TempTree, so no log, cache or settings
// file passes from one test to another.
const QString PLOVEX = QStringLiteral(PLX_PLOVEX_EXE);
// A whole scan of an empty folder.
const QByteArray EMPTY_SCAN = "Scanning 0 files\xe2\x80\xa6\n"
                              "note: no files were found under the folder(s) given — nothing was compared\n"
                              "Grouping 0 analysed photos\xe2\x80\xa6\n"
                              "\n"
                              "Found 0 duplicate set(s) \xc2\xb7 0 extra copies \xc2\xb7 0 B reclaimable.\n";

// The folder is fixed when the test is built. parser_refusal() reaches this file through usage(),
// so a changed usage line in it changes the expected text of every parser refusal too.
QByteArray golden_help() { return TempTree::read(QStringLiteral(PLX_APP_GOLDEN_DIR "/help.txt")); }
// The usage lines at 80 columns: the help up to its first empty line.
QByteArray usage() {
    // The + 1 keeps the newline that ends the last usage line and drops the empty line after it:
    // for "usage: x\n\nmore" the index is 8 and the first 9 bytes are kept. Without an empty line
    // indexOf gives -1 and the result is empty.
    const QByteArray help = golden_help();
    return help.left(help.indexOf("\n\n") + 1);
}
// The parser's refusals have the usage lines and "plovex: error: " in front. Those of the later
// checks begin with a bare "error: ", so the rows for them spell out the whole line. A bad
// --changed-since date is answered in the parser's form.
QByteArray parser_refusal(const QByteArray& reason) { return usage() + "plovex: error: " + reason + '\n'; }

// COLUMNS=80 is the width the stored help is laid out for; the expected text fits no other.
// PLX_HOME keeps the log and the cache of the child inside the test's own tree.
ProgramResult run(const QStringList& args, const QString& home) {
    return plx_test::run_program(PLOVEX, args, {QStringLiteral("PLX_HOME=") + home, QStringLiteral("COLUMNS=80")});
}

// Only args has "{D}" replaced. out and err are compared as they stand, so a row that expects the
// folder's path there has to insert it itself.
struct Case {
    const char* name;
    QStringList args;   // "{D}" stands for an existing folder
    int status;
    QByteArray out;
    QByteArray err;
};

}  // namespace

TEST(CommandLineOptions, AnswersEachArgumentListExactly) {
    TempTree tree;
    const QString home = tree.mkdir("home");
    const QString folder = tree.mkdir("photos");
    const QString notes = tree.write("notes.txt", "shopping list\n");
    // Status 2 marks a refused argument and 3 a refused report name. Arguments act in the order
    // they are met: "-h" before a bad number prints the help, after it the number is refused. An
    // ambiguous prefix is refused even behind "-h". "--skip-glob" is also the start of
    // "--skip-glob-in", but a full name beats a prefix. In the last row both the folder rule and
    // the report name are bad, and the rule is the one reported, with status 2.
    const Case cases[] = {
        {"help", {"-h"}, 0, golden_help(), ""},
        {"help_by_prefix", {"--he", "--scan", "{D}"}, 0, golden_help(), ""},
        {"help_acts_when_met", {"-h", "--similarity", "abc"}, 0, golden_help(), ""},
        {"errors_before_help_win", {"--similarity", "abc", "-h"}, 2, "",
         parser_refusal("argument --similarity: invalid int value: 'abc'")},
        {"unknown_option_alone", {"--frobnicate"}, 2, "",
         parser_refusal("the following arguments are required: --scan")},
        {"unknown_option", {"--scan", "{D}", "--frobnicate"}, 2, "",
         parser_refusal("unrecognized arguments: --frobnicate")},
        {"ambiguous_prefix", {"--s", "{D}"}, 2, "",
         parser_refusal("ambiguous option: --s could match --scan, --similarity, --skip-glob-in, --skip-glob")},
        {"ambiguity_refused_before_help", {"-h", "--skip", "x"}, 2, "",
         parser_refusal("ambiguous option: --skip could match --skip-glob-in, --skip-glob")},
        {"unique_prefixes", {"--sc", "{D}", "--sim", "80", "--exact", "--skip-glob-i", "{D}=*.tmp"}, 0, "", EMPTY_SCAN},
        {"equals_values", {"--scan={D}", "--similarity=80", "--report=" + tree.path("r.csv")}, 0, "",
         EMPTY_SCAN + "Report written: " + tree.path("r.csv").toUtf8() + '\n'},
        {"exact_name_beats_longer_name", {"--scan", "{D}", "--skip-glob", "*.tmp"}, 0, "", EMPTY_SCAN},
        {"repeated_scan", {"--scan", "{D}", "{D}", "--scan", "{D}"}, 0, "", EMPTY_SCAN},
        {"missing_value", {"--scan", "{D}", "--report"}, 2, "", parser_refusal("argument --report: expected one argument")},
        {"option_where_value_is_due", {"--report", "--scan", "{D}"}, 2, "",
         parser_refusal("argument --report: expected one argument")},
        {"scan_without_folder", {"--scan", "--exact-only"}, 2, "",
         parser_refusal("argument --scan: expected at least one argument")},
        {"bad_number", {"--scan", "{D}", "--min-size", "12kb"}, 2, "",
         parser_refusal("argument --min-size: invalid int value: '12kb'")},
        {"fraction_is_no_whole_number", {"--scan", "{D}", "--similarity", "85.5"}, 2, "",
         parser_refusal("argument --similarity: invalid int value: '85.5'")},
        {"value_to_a_flag", {"--scan", "{D}", "--exact-only=yes"}, 2, "",
         parser_refusal("argument --exact-only: ignored explicit argument 'yes'")},
        {"folder_before_options", {"{D}", "--scan", "{D}"}, 2, "",
         parser_refusal("unrecognized arguments: " + folder.toUtf8())},
        {"folder_after_a_flag", {"--scan", "{D}", "--exact-only", "{D}"}, 2, "",
         parser_refusal("unrecognized arguments: " + folder.toUtf8())},
        {"qt_option_beside_scan", {"--style=fusion", "--scan", "{D}"}, 2, "",
         parser_refusal("unrecognized arguments: --style=fusion")},
        {"bad_date", {"--scan", "{D}", "--changed-since", "2024-13-01"}, 2, "",
         parser_refusal("--changed-since expects YYYY-MM-DD, got '2024-13-01'")},
        {"day_missing_from_the_month", {"--scan", "{D}", "--changed-since", "2023-02-29"}, 2, "",
         parser_refusal("--changed-since expects YYYY-MM-DD, got '2023-02-29'")},
        {"short_date", {"--scan", "{D}", "--changed-since", "2024-3-5"}, 0, "", EMPTY_SCAN},
        {"folder_rule_without_equals", {"--scan", "{D}", "--skip-glob-in", "Previews"}, 2, "",
         "error: --skip-glob-in wants FOLDER=PATTERN, got 'Previews'\n"},
        {"folder_rule_without_folder", {"--scan", "{D}", "--skip-glob-in", " =*.tmp"}, 2, "",
         "error: --skip-glob-in wants FOLDER=PATTERN, got ' =*.tmp'\n"},
        {"folder_rule_without_pattern", {"--scan", "{D}", "--skip-glob-in", "{D}=  "}, 2, "",
         "error: --skip-glob-in wants FOLDER=PATTERN, got '" + folder.toUtf8() + "=  '\n"},
        {"empty_report", {"--scan", "{D}", "--report", "   "}, 3, "",
         "error: --report needs a filename (got an empty value)\n"},
        {"guarded_report", {"--scan", "{D}", "--report", notes}, 3, "",
         "error: --report 'notes.txt' already exists and is not a report this tool wrote — refusing to overwrite "
         "it. Name a new file, or delete that one first.\n"},
        {"folder_as_report", {"--scan", "{D}", "--report", "{D}"}, 3, "",
         "error: --report 'photos' is a folder — --report needs a filename\n"},
        {"checks_in_order", {"--scan", "{D}", "--report", " ", "--skip-glob-in", "x"}, 2, "",
         "error: --skip-glob-in wants FOLDER=PATTERN, got 'x'\n"},
    };
    // A start of the program takes most of a second: four at a time.
    std::vector<std::future<ProgramResult>> runs;
    for (const Case& c : cases) {
        QStringList args;
        // replace() changes the string it is called on, so it works on a copy and the row stays as
        // written. It also reaches inside a value: "--scan={D}" becomes "--scan=" and the folder's
        // path.
        for (const QString& a : c.args) args << QString(a).replace(QStringLiteral("{D}"), folder);
        // Before run k starts, run k - 4 must have ended: the fifth start waits for the first, the
        // sixth for the second. So at most four are under way. wait() leaves the result in the
        // future for the loop below.
        if (runs.size() >= 4) runs[runs.size() - 4].wait();
        // args is captured by value because it ends with this pass of the loop while the thread
        // may still be using it. All these runs share one data folder, some of them at the same
        // time.
        runs.push_back(std::async(std::launch::async, [args, home] { return run(args, home); }));
    }
    // One future was pushed for each row, in order, so runs[k] belongs to cases[k]. get() may be
    // called only once on each.
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        const ProgramResult r = runs[k].get();
        EXPECT_TRUE(r.exited_with(c.status)) << c.name << ": status " << r.exit_code << "\n" << r.err.toStdString();
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
    }
    // The guarded_report row named this file as its report. The loop above has collected every
    // run, so nothing can still write to it when it is read back.
    EXPECT_EQ(TempTree::read(notes), QByteArray("shopping list\n"));
}

TEST(CommandLineOptions, RefusalsAfterParsingAreLoggedTheParsersAreNot) {
    TempTree tree;
    const QString home = tree.mkdir("home");
    const QString folder = tree.mkdir("photos");
    // The two runs follow each other in the same data folder, so one log would show both. This one
    // is refused by the parser, the next by a check after it.
    run({QStringLiteral("--scan"), folder, QStringLiteral("--min-size"), QStringLiteral("x")}, home);
    run({QStringLiteral("--scan"), folder, QStringLiteral("--report"), QStringLiteral(" ")}, home);
    const QString log = QString::fromUtf8(TempTree::read(home + QStringLiteral("/.plovex.log")));
    EXPECT_TRUE(log.contains(QStringLiteral("  ERROR  [cli] refused: --report needs a filename (got an empty value)\n")))
        << log.toStdString();
    // Only the fixed part of the parser's reason is searched for, so the test does not depend on
    // how the option or its value would be shown.
    EXPECT_FALSE(log.contains(QStringLiteral("invalid int value"))) << log.toStdString();
}

TEST(CommandLineOptions, AnUnwritableDataFolderIsNotedBeforeTheParsersAnswer) {
    TempTree tree;
    // The data folder's parent is a regular file, so it cannot be created by anyone. Taking away
    // write permission would not stop a test run as root.
    const QString home = tree.write("a file") + QStringLiteral("/home");
    const ProgramResult r = run({QStringLiteral("--frobnicate")}, home);
    EXPECT_TRUE(r.exited_with(2));
    const QByteArray note = QStringLiteral("note: Quobrix cannot write to its own data folder (%1) — no log and no "
                                           "cache will be kept, so every run re-reads the whole library\n")
                                .arg(home)
                                .toUtf8();
    // Standard error is compared as a whole, so the note has to come first and appear once. The
    // missing --scan is reported, not the unknown option, as in the unknown_option_alone row.
    EXPECT_EQ(r.err, note + parser_refusal("the following arguments are required: --scan"));
}

TEST(CommandLineOptions, ADamagedSettingsFileNeverStopsTheRun) {
    // The four kinds of damage are text that is not JSON, bytes that are not text, JSON that is
    // not an object, and a known key with an unusable value.
    for (const QByteArray& settings : {QByteArray("{not json"), QByteArray("\xff\xfe\x00"), QByteArray("[1, 2]"),
                                       QByteArray("{\"perf_max_files\": \"lots\"}")}) {
        TempTree tree;
        const QString home = tree.mkdir("home");
        // The file has to be in place before the program starts, and under the data folder that
        // PLX_HOME names.
        tree.write(QStringLiteral("home/.plovex_config.json"), settings);
        const ProgramResult r = run({QStringLiteral("--scan"), tree.mkdir("photos")}, home);
        EXPECT_TRUE(r.exited_with(0)) << settings.toStdString();
        // A warning about the settings would make this fail too: the output must equal that of a
        // run without a settings file.
        EXPECT_EQ(r.err, EMPTY_SCAN) << settings.toStdString();
    }
}

TEST(CommandLineOptions, HostileArgumentsAreRefusedOrTakenWithoutHarm) {
    TempTree tree;
    const QString home = tree.mkdir("home");
    const QString folder = tree.mkdir("photos");

    // Thousands of folders, and values far longer than any path.
    QStringList many{QStringLiteral("--scan")};
    // The same folder 5000 times is still one empty folder to scan, so the output below is that of
    // a single --scan.
    for (int i = 0; i < 5000; ++i) many << folder;
    // The 100000 nines are a valid whole number, only far too large. Such a value is brought down
    // to the highest similarity, not refused, which is why this run ends with status 0.
    many << QStringLiteral("--skip-glob") << QString(100000, u'*') << QStringLiteral("--similarity")
         << QString(100000, u'9');
    ProgramResult r = run(many, home);
    EXPECT_TRUE(r.exited_with(0));
    EXPECT_EQ(r.err, EMPTY_SCAN);

    // (One argument of Linux holds at most 128 KiB.)
    const QString long_word(100000, u'x');
    r = run({QStringLiteral("--scan"), folder, QStringLiteral("--min-size"), long_word}, home);
    EXPECT_TRUE(r.exited_with(2));
    // The comparison is made inside EXPECT_TRUE because EXPECT_EQ would print both texts of over
    // 100000 bytes on a failure. The message shows the first 2000 bytes instead.
    EXPECT_TRUE(r.err == parser_refusal("argument --min-size: invalid int value: '" + long_word.toUtf8() + "'"))
        << r.err.left(2000).toStdString();

    // Bytes that are not UTF-8 name no file this program could act on.
    r = plx_test::run_program(QStringLiteral("/bin/sh"),
                              {QStringLiteral("-c"), QStringLiteral("exec \"$0\" --scan \"$1$(printf 'caf\\351')\""),
                               PLOVEX, folder + u'/'},
                              {QStringLiteral("PLX_HOME=") + home, QStringLiteral("COLUMNS=80")});
    // Octal 351 is the byte 0xE9, which cannot end a UTF-8 text. In the script "$0" is the program
    // and "$1" the folder with its slash. exec puts the program in the shell's place, so the
    // status seen here is the program's own.
    EXPECT_TRUE(r.exited_with(2)) << r.err.toStdString();
    EXPECT_EQ(r.err, parser_refusal("argument '" + folder.toUtf8() + "/caf\\udce9' is not valid UTF-8 text"));

    // Control characters in a value cannot forge a line of their own.
    r = run({QStringLiteral("--scan"), folder, QStringLiteral("--skip-glob-in"),
             QStringLiteral("x\nerror: \x1b[2Jfake")},
            home);
    EXPECT_TRUE(r.exited_with(2));
    // The line break and the escape character inside the value come out as the visible text \n and
    // \x1b. The only real newline is the one that ends the message.
    EXPECT_EQ(r.err, QByteArray("error: --skip-glob-in wants FOLDER=PATTERN, got 'x\\nerror: \\x1b[2Jfake'\n"));
}
