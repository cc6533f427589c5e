/*
 * Describes the options of the command line in one table, reads a finished parse back into a plain
 * record, and checks and completes that record. The table is built once; the parser fills its
 * values by table position, and cli_options_from finds them again by option name, so names there
 * must match the table. The calls go parse, cli_options_from, validate_cli_options: until the last
 * has run, changed_after and folder_globs are empty and the skip patterns are still raw. root_key
 * gives folders a comparable identity, so rules for one folder under several spellings merge. The
 * file limit comes separately, from the settings file.
 */
#include "app/cli_options.h"
#include "core/text_space.h"

#include "app/quoted.h"
#include "app/report_guard.h"
#include "core/budgets.h"
#include "core/json.h"
#include "core/path_patterns.h"
#include "platform/system_probes.h"
#include "ui/services/settings_file.h"

#include <QDir>
#include <QHash>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>

namespace plovex {

namespace {

// One line of the exit code list. The text is read as UTF-8, since some rows hold a dash outside
// ASCII.
struct ExitRow {
    int status;
    const char* text;
};
// The statuses the help lists, in its order.
constexpr ExitRow EXIT_ROWS[] = {
    {CLI_OK, "finished (whether or not duplicates were found)"},
    {CLI_BAD_ARGUMENTS, "bad arguments — nothing was scanned"},
    {CLI_REPORT_FAILED, "the report could not be written"},
    {CLI_NOTHING_READ, "not one file could be read — the result would be a false 'clean'"},
    {CLI_INCOMPLETE, "finished, but INCOMPLETE — something could not be read"},
    {CLI_INTERRUPTED, "interrupted (Ctrl+C) — nothing was written"},
};

// format_help appends this text without wrapping it, so the line breaks and indents made here are
// the ones the user sees. The status numbers come from the CliStatus names, which keeps the help
// in step with the real exit statuses.
QString epilog() {
    QStringList lines = {
        QStringLiteral("settings:"),
        QStringLiteral("  reads the file limit (Settings > Performance) from"),
        QStringLiteral("  the app's own settings; every other setting — Never look in,"),
        QStringLiteral("  protected folders, the keep rule — must be given as a flag here."),
        QString(),
        QStringLiteral("exit codes:"),
    };
    // The row's text goes in last, so a percent sign in it could not be taken for a place marker.
    for (const ExitRow& row : EXIT_ROWS) lines << QStringLiteral("  %1  %2").arg(row.status).arg(QString::fromUtf8(row.text));
    return lines.join(u'\n');
}

// The positional fields of an OptionSpec are name, short name, arity, whether it is an integer,
// whether it is required, metavar and help. The two helpers fill in the parts that are the same
// for options with no short name that may be left out; --help and --scan differ and are written in
// full.
ParserSpec make_spec() {
    using A = OptionArity;
    const auto flag = [](const char* name, const char* help) {
        return OptionSpec{QString::fromUtf8(name), {}, A::Flag, false, false, {}, QString::fromUtf8(help)};
    };
    const auto valued = [](const char* name, A arity, bool integer, const char* metavar, const char* help) {
        return OptionSpec{QString::fromUtf8(name), {}, arity, integer, false, QString::fromUtf8(metavar),
                          QString::fromUtf8(help)};
    };
    ParserSpec spec;
    spec.prog = QStringLiteral("plovex");
    spec.description = QStringLiteral("Find duplicate photos/videos from the command line (no GUI).");
    spec.epilog = epilog();
    // The order here is the order of the usage and the help, and the position of each option's
    // values in a ParseOutcome. The parser also accepts unique prefixes, so a new name can make a
    // short form ambiguous: --min already fits both --min-size and --min-pixels.
    spec.options = {
        OptionSpec{QStringLiteral("--help"), QStringLiteral("-h"), A::Help, false, false, {}, {}},
        OptionSpec{QStringLiteral("--scan"), {}, A::OneOrMore, false, true, QStringLiteral("FOLDER"),
                   QStringLiteral("folder(s) to scan (recursively); repeatable")},
        valued("--report", A::One, false, "FILE", "write results to FILE (.csv or .json); otherwise print a list"),
        valued("--similarity", A::One, true, "SIMILARITY", "match strength 70–100 (default 90)"),
        flag("--exact-only", "only byte-identical duplicates (skip visual matching)"),
        valued("--min-size", A::One, true, "MIN_SIZE", "ignore files smaller than this many bytes"),
        valued("--max-size", A::One, true, "MAX_SIZE",
               "ignore files LARGER than this many bytes (0 = no maximum). The other half of the GUI's size range"),
        flag("--archives", "look inside ZIP archives too. Their contents are matched but can never be deleted"),
        flag("--include-videos", "also scan videos"),
        flag("--audio", "also find duplicate audio (exact + tags + acoustic)"),
        flag("--documents", "also find duplicate documents (exact + near-duplicate text)"),
        flag("--all-files", "also scan OTHER file types (zip, exe, and any unrecognised extension) for "
                            "byte-identical copies only; system/program dirs skipped"),
        flag("--no-subfolders", "only the folders given, not the tree under them"),
        flag("--follow-links", "walk into shortcuts and junctions too; off by default because one photo can then "
                               "be counted twice"),
        valued("--min-pixels", A::One, true, "MIN_PIXELS",
               "leave out images with fewer than this many pixels (width x height); they are still read and cached"),
        valued("--changed-since", A::One, false, "CHANGED_SINCE",
               "only files modified on or after this date (YYYY-MM-DD)"),
        valued("--skip-glob-in", A::Each, false, "FOLDER=PATTERN",
               "never look in paths matching this glob, but only under FOLDER. Repeatable. The GUI's per-folder "
               "half of \"Never look in\" — the plain --skip-glob applies everywhere"),
        valued("--skip-glob", A::Each, false, "PATTERN",
               "never look in paths matching this glob, e.g. \"*\\Lightroom Previews\\*\". Repeatable. Matches "
               "the whole PATH — so use a pattern with separators in it, e.g. \"*\\Previews\\*\" rather than "
               "\"Previews\""),
        flag("--include-cloud", "read OneDrive / iCloud placeholders too — this DOWNLOADS them, which is why it is "
                                "off by default"),
    };
    return spec;
}

// The position is valid for the values of a parse made with this same table. A name the table
// lacks gives -1, which cli_options_from would turn into a huge index, so the names it asks for
// must be spelled as in make_spec.
int option_index(const char* name) {
    const auto& options = cli_parser_spec().options;
    for (std::size_t k = 0; k < options.size(); ++k)
        if (options[k].name == QLatin1String(name)) return int(k);
    return -1;
}

// 2024 and 2000 are leap years, 1900 and 2023 are not.
bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must already be 1..12, because it indexes the table directly; local_midnight tests
// that first.
int days_in_month(int year, int month) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : DAYS[month - 1];
}

// Digits [from, to) of text as a number; nothing unless 1..max_digits ASCII digits.
std::optional<int> ascii_number(QStringView text, int max_digits) {
    // The length limit also keeps n from overflowing: the callers ask for at most 4 digits.
    if (text.isEmpty() || text.size() > max_digits) return std::nullopt;
    int n = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        n = n * 10 + (c.unicode() - u'0');
    }
    return n;
}

// Under Windows path rules, separators and letter case are levelled, so "C:/Pics" and "c:\pics"
// give one key. Elsewhere the path is returned untouched and case keeps folders apart.
QString fold_as_system(QString path) {
    if constexpr (plx_const::PLATFORM_PATH_RULES == plx_const::PathRules::Windows)
        return QDir::toNativeSeparators(path).toCaseFolded();
    return path;
}

// The integer forms are tried before the double, so a large whole number is not rounded on the
// way; one beyond 64 bits travels as its decimal text. A value that is none of these kinds gives
// an invalid QVariant.
QVariant as_variant(const plx_json::Value& v) {
    if (const bool* b = v.if_bool()) return *b;
    if (const auto i = v.to_int64()) return qlonglong(*i);
    if (const auto u = v.to_uint64()) return qulonglong(*u);
    if (const plx_json::BigInteger* big = v.if_big_integer()) return QString::fromLatin1(big->text);
    if (const double* d = v.if_double()) return *d;
    if (const QString* s = v.if_string()) return *s;
    return {};
}

}  // namespace

const ParserSpec& cli_parser_spec() {
    // Built on the first call and constant afterwards, so the reference and the option positions
    // stay valid.
    static const ParserSpec spec = make_spec();
    return spec;
}

CliOptions cli_options_from(const ParseOutcome& parsed) {
    CliOptions o;
    // Returns a reference into the parse, so nothing is copied until a field is assigned.
    const auto values = [&](const char* name) -> const OptionValues& {
        return parsed.values.at(std::size_t(option_index(name)));
    };
    // Asks whether the option occurred, whatever its value: "--report=" counts as given, with an
    // empty text that validation then refuses.
    const auto given = [&](const char* name) { return values(name).times > 0; };
    o.scan = values("--scan").texts;
    // The parser keeps only the last occurrence of an option of arity One, so the first text here
    // is the last one the user gave.
    if (given("--report")) o.report = values("--report").texts.value(0);
    // Left alone when not given, so the default of 90 stands. The number has 64 bits and is
    // brought into the range of int before it is narrowed; otherwise 4294967386 would wrap round
    // to a plausible 90 instead of ending at the upper bound.
    if (given("--similarity")) o.similarity = int(std::clamp<std::int64_t>(values("--similarity").number, INT_MIN, INT_MAX));
    o.exact_only = given("--exact-only");
    o.archives = given("--archives");
    o.include_videos = given("--include-videos");
    o.audio = given("--audio");
    o.documents = given("--documents");
    o.all_files = given("--all-files");
    o.no_subfolders = given("--no-subfolders");
    o.follow_links = given("--follow-links");
    o.include_cloud = given("--include-cloud");
    o.min_size = values("--min-size").number;
    o.max_size = values("--max-size").number;
    o.min_pixels = values("--min-pixels").number;
    if (given("--changed-since")) o.changed_since = values("--changed-since").texts.value(0);
    o.skip_glob = values("--skip-glob").texts;
    o.skip_glob_in = values("--skip-glob-in").texts;
    return o;
}

std::optional<double> local_midnight(QStringView date) {
    // The year needs exactly four digits, month and day one or two, so "2024-3-9" passes and
    // "24-03-09" does not. A leading minus makes a fourth part and is refused.
    const QList<QStringView> parts = date.split(u'-');
    if (parts.size() != 3 || parts[0].size() != 4) return std::nullopt;
    const std::optional<int> year = ascii_number(parts[0], 4);
    const std::optional<int> month = ascii_number(parts[1], 2);
    const std::optional<int> day = ascii_number(parts[2], 2);
    // The month is tested before days_in_month uses it. The day is checked here because mktime
    // does not refuse an impossible date but rolls it over: 2023-02-29 would quietly become 1
    // March.
    if (!year || !month || !day || *year < 1 || *month < 1 || *month > 12 || *day < 1 ||
        *day > days_in_month(*year, *month))
        return std::nullopt;
    std::tm tm{};
    // The tm structure counts years from 1900 and months from 0.
    tm.tm_year = *year - 1900;
    tm.tm_mon = *month - 1;
    tm.tm_mday = *day;
    tm.tm_isdst = -1;   // the system decides whether summer time applies that day
    // Cleared first, so that a value left by an earlier call is not mistaken for a failure when
    // the result is -1.
    errno = 0;
    const std::time_t t = std::mktime(&tm);
    // -1 is also one second before 1970 in UTC, never a midnight there; a
    // system that cannot place the day says so through errno.
    if (t == std::time_t(-1) && errno != 0) return std::nullopt;
    return double(t);
}

QString normalize_glob(QStringView pattern) {
    QString p = plx_const::strip_text_space(pattern).toString();
    // A blank pattern comes back empty, which lets the callers drop it or refuse it.
    if (p.isEmpty()) return p;
    p.replace(u'/', QDir::separator());
    return plx_const::literal_brackets(p);
}

QString root_key(const QString& folder) {
    // A relative folder is taken from the current directory, so its key depends on where the
    // program runs.
    const QString absolute = QDir::isAbsolutePath(folder) ? folder : QDir::currentPath() + u'/' + folder;
    auto& probes = plx_platform::system_probes();
    if (const std::optional<QString> real = probes.real_path(absolute)) return fold_as_system(*real);
    // Not all of it exists: the part that does is resolved, the rest kept.
    const QString cleaned = QDir::cleanPath(absolute);
    QStringList rest;
    QString head = cleaned;
    // Moves up one folder at a time until an existing one resolves. If /photos links to /data/pics
    // and "new" is missing, /photos/new/2024 gives /data/pics/new/2024. Each removed name is put
    // at the front of rest, which keeps the names in their order.
    while (!head.isEmpty()) {
        const qsizetype cut = head.lastIndexOf(u'/');
        // Stops before the path would shrink to the bare root. When even the topmost folder does
        // not resolve, the cleaned path itself becomes the key.
        if (cut <= 0) break;
        rest.prepend(head.mid(cut + 1));
        head.truncate(cut);
        if (const std::optional<QString> real = probes.real_path(head)) {
            QString joined = *real;
            // The root already ends in a separator and must not get a second one.
            if (!joined.endsWith(u'/')) joined += u'/';
            return fold_as_system(joined + rest.join(u'/'));
        }
    }
    return fold_as_system(cleaned);
}

// Works on the record in place, so after a refusal the steps before the failing one have already
// been applied. It is meant for one call per record: folder_globs is appended to while the lookup
// table starts empty, so a second call would add the same folders again.
std::optional<CliRefusal> validate_cli_options(CliOptions& o) {
    using Voice = CliRefusal::Voice;
    if (!o.changed_since.isEmpty()) {
        o.changed_after = local_midnight(o.changed_since);
        if (!o.changed_after)
            return CliRefusal{Voice::Parser, CLI_BAD_ARGUMENTS,
                              QStringLiteral("--changed-since expects YYYY-MM-DD, got %1").arg(quoted(o.changed_since))};
    }

    // Blank patterns are dropped silently here, while a blank half in a folder rule below is
    // refused.
    QStringList globs;
    for (const QString& g : o.skip_glob)
        if (QString n = normalize_glob(g); !n.isEmpty()) globs << n;
    o.skip_glob = globs;

    QHash<QString, std::size_t> rule_of_key;
    for (const QString& row : o.skip_glob_in) {
        // Split at the first equals sign, so the pattern may contain more of them and the folder
        // none: "D=a=b" means pattern "a=b" under D. A row without the sign leaves both halves
        // empty and is refused below.
        const qsizetype eq = row.indexOf(u'=');
        const QString folder = eq < 0 ? QString() : plx_const::strip_text_space(QStringView(row).first(eq)).toString();
        const QString pattern = eq < 0 ? QString() : normalize_glob(QStringView(row).sliced(eq + 1));
        if (folder.isEmpty() || pattern.isEmpty())
            return CliRefusal{Voice::Error, CLI_BAD_ARGUMENTS,
                              QStringLiteral("--skip-glob-in wants FOLDER=PATTERN, got %1").arg(quoted(row))};
        const QString key = root_key(folder);
        // Rows whose folders share a key join one entry: "pics=*.tmp" and "./pics=*.bak" give one
        // folder with two patterns. The table holds positions rather than pointers, because the
        // vector may move its entries as it grows.
        if (const auto it = rule_of_key.constFind(key); it != rule_of_key.cend()) {
            o.folder_globs[*it].second << pattern;
        } else {
            // The size before the append is the position the new entry is about to take, so this
            // line must come first.
            rule_of_key.insert(key, o.folder_globs.size());
            o.folder_globs.emplace_back(key, QStringList{pattern});
        }
    }

    // Values outside the range are corrected, not refused: 50 becomes 70 and 250 becomes 100.
    o.similarity = std::clamp(o.similarity, MIN_SIMILARITY, MAX_SIMILARITY);

    // Both refusals carry CLI_REPORT_FAILED rather than CLI_BAD_ARGUMENTS, so the exit status
    // tells a bad report target from the other mistakes.
    if (o.report) {
        if (plx_const::strip_text_space(*o.report).isEmpty())
            return CliRefusal{Voice::Error, CLI_REPORT_FAILED, QStringLiteral("--report needs a filename (got an empty value)")};
        if (const std::optional<QString> refusal = report_target_refusal(*o.report))
            return CliRefusal{Voice::Error, CLI_REPORT_FAILED, QStringLiteral("--report ") + *refusal};
    }
    return std::nullopt;
}

long long file_limit_from(const QString& settings_path) {
    // Anything thrown while loading or converting ends as 0, which means no limit, so trouble with
    // the settings does not stop a run.
    try {
        const plx_json::Object settings = plx_ui::load_config(settings_path);
        const plx_json::Value* value = settings.find(u"perf_max_files");
        if (!value) return 0;
        return plx_const::_user_override(as_variant(*value), FILE_LIMIT_CAP);
    } catch (...) {
        return 0;
    }
}

}  // namespace plovex
