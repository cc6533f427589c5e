/*
 * Parses arguments against a table of options and renders the usage, help and error texts from
 * that same table. Parsing takes two passes: the first classifies each argument as value, option,
 * unknown or end marker, the second walks left to right and lets each option take the values that
 * follow it. The outcome holds one set of values per table row, in table order, or a refusal with
 * its reason. The texts are laid out in code points rather than UTF-16 units, so a character
 * stored as a surrogate pair counts once. Nothing is shared between calls; each function works
 * from its arguments, apart from the width lookup, which asks the environment and the terminal.
 */
#include "app/cli_parser.h"

#include "app/quoted.h"
#include "core/text_space.h"

#include <QChar>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <sys/ioctl.h>
#include <unistd.h>

namespace plovex {

namespace {

// The code point at i (a surrogate pair counts as one); i moves past it.
char32_t next_code_point(QStringView text, qsizetype& i) {
    // The index must lie inside the text. A surrogate without its partner is returned as it is and
    // moves the index by one, so loops built on this come to an end even on malformed text.
    const char16_t unit = text[i].unicode();
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
        const char32_t cp = QChar::surrogateToUcs4(unit, text[i + 1].unicode());
        i += 2;
        return cp;
    }
    ++i;
    return unit;
}

qsizetype code_points(QStringView text) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++n) next_code_point(text, i);
    return n;
}

// The first `n` code points of text.
QStringView first_code_points(QStringView text, qsizetype n) {
    // The result's size is in UTF-16 units, which is what callers need to cut the same piece off
    // the text, and a pair is not split. A shorter text is returned whole.
    qsizetype i = 0;
    while (n-- > 0 && i < text.size()) next_code_point(text, i);
    return text.first(i);
}

// Returns 0..9, or -1 for anything else. Decimal digits of other scripts count too: U+0663, the
// Arabic-Indic three, gives 3, while a superscript two is no decimal digit and gives -1.
int decimal_digit(char32_t cp) {
    if (cp >= U'0' && cp <= U'9') return int(cp - U'0');
    if (cp < 0x80 || QChar::category(cp) != QChar::Number_DecimalDigit) return -1;
    return QChar::digitValue(cp);
}

// "-5", "-1.5", "-.5": values, never options.
bool looks_like_negative_number(QStringView text) {
    // Digits are counted on both sides of the first dot. With a dot there must be one after it, so
    // "-.5" passes and "-5." does not; a second dot reaches the digit test and fails there.
    if (text.size() < 2 || text[0] != u'-') return false;
    qsizetype i = 1, before = 0, after = 0;
    bool dot = false;
    while (i < text.size()) {
        if (text[i] == u'.' && !dot) {
            dot = true;
            ++i;
            continue;
        }
        if (decimal_digit(next_code_point(text, i)) < 0) return false;
        ++(dot ? after : before);
    }
    return dot ? after > 0 : before > 0;
}

// What one argument is, decided before any is consumed.
struct Classified {
    // Value is the default, and the classifying pass relies on it by simply moving on to the next
    // argument. The option index has meaning only for Kind::Option. An explicit value may be
    // present but empty, as in "--report=", which differs from having none.
    enum class Kind { Value, Option, Unknown, EndOfOptions };
    Kind kind = Kind::Value;
    int option = -1;
    std::optional<QString> explicit_value;
};

// The name as error messages show it, for example "-h/--help".
QString option_label(const OptionSpec& o) {
    return o.short_name.isEmpty() ? o.name : o.short_name + u'/' + o.name;
}

// The name with its value placeholders, as in "--scan FOLDER [FOLDER ...]". The usage and the left
// column of the help both build on it.
QString invocation(const OptionSpec& o) {
    switch (o.arity) {
    case OptionArity::Help:
        return o.short_name.isEmpty() ? o.name : o.short_name + QStringLiteral(", ") + o.name;
    case OptionArity::Flag: return o.name;
    case OptionArity::One:
    case OptionArity::Each: return o.name + u' ' + o.metavar;
    case OptionArity::OneOrMore:
        return o.name + u' ' + o.metavar + QStringLiteral(" [") + o.metavar + QStringLiteral(" ...]");
    }
    return o.name;
}

// Options that may be left out stand in brackets, and help appears by its short name only: "[-h]".
QString usage_part(const OptionSpec& o) {
    const QString inner = o.arity == OptionArity::Help && !o.short_name.isEmpty() ? o.short_name : invocation(o);
    return o.required ? inner : u'[' + inner + u']';
}

// Only ASCII blanks separate words, so a no-break space keeps its neighbours together.
bool is_ascii_blank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

// Words filled greedily into lines of at most `width` code points; a word
// longer than a whole line fills the rest of the line it starts on and
// goes on over the next ones.
QStringList wrap_words(QStringView text, int width) {
    // A width of zero would make the loop over long words take nothing and never finish.
    width = std::max(width, 1);
    QStringList lines;
    QString line;
    qsizetype used = 0;
    // An empty line is not stored, so a blank text gives no lines at all; format_help depends on
    // that.
    const auto flush = [&] {
        if (!line.isEmpty()) lines << line;
        line.clear();
        used = 0;
    };
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_ascii_blank(text[i])) ++i;
        const qsizetype start = i;
        while (i < text.size() && !is_ascii_blank(text[i])) ++i;
        if (i == start) break;
        QStringView word = text.sliced(start, i - start);
        qsizetype length = code_points(word);
        const qsizetype gap = used > 0 ? 1 : 0;
        if (used + gap + length <= width) {
            if (gap) line += u' ';
            line += word;
            used += gap + length;
            continue;
        }
        if (length <= width) {
            flush();
            line += word;
            used = length;
            continue;
        }
        // For a word longer than a whole line. With width 5, "ab cdefghijk" gives "ab cd", then
        // "efghi", then "jk": the rest of the current line is filled, full lines are cut off, and
        // the remainder starts the next line.
        if (used + gap < width) {
            const QStringView head = first_code_points(word, width - used - gap);
            if (gap) line += u' ';
            line += head;
            word = word.sliced(head.size());
            length = code_points(word);
        }
        flush();
        while (length > width) {
            const QStringView head = first_code_points(word, width);
            lines << head.toString();
            word = word.sliced(head.size());
            // The piece just cut holds exactly width code points, since the word was longer than
            // that, so the count needs no new pass.
            length -= width;
        }
        line += word;
        used = length;
    }
    flush();
    return lines;
}

// Usage parts joined into lines of at most `width` code points, each line
// after `indent`; with a prefix, the first line goes after it instead.
QStringList fill_parts(const QStringList& parts, const QString& indent, int width,
                       std::optional<qsizetype> prefix_length = std::nullopt) {
    QStringList lines, line;
    // Each part is charged its length plus one for the space before it. The first part on a line
    // has no such space, so the count starts one short of the real column: after an indent of 7 it
    // starts at 6, and a part of 5 brings it to 12.
    const qsizetype start = prefix_length ? *prefix_length - 1 : indent.size() - 1;
    qsizetype used = start;
    for (const QString& part : parts) {
        const qsizetype length = code_points(part);
        // A part is never split. One too wide for any line gets a line to itself, and the test for
        // an empty line keeps a blank one from being put before it.
        if (used + 1 + length > width && !line.isEmpty()) {
            lines << indent + line.join(u' ');
            line.clear();
            used = indent.size() - 1;
        }
        line << part;
        used += length + 1;
    }
    if (!line.isEmpty()) lines << indent + line.join(u' ');
    // The first line was built with the indent like the others; it is taken off because the caller
    // puts its prefix there.
    if (prefix_length && !lines.isEmpty()) lines.front().remove(0, indent.size());
    return lines;
}

// The values stay empty in a refusal, so they may be read only after the status has been checked.
ParseOutcome refused(QString reason) {
    ParseOutcome out;
    out.status = ParseOutcome::Status::Refused;
    out.reason = std::move(reason);
    return out;
}

}  // namespace

// ---- Whole numbers --------------------------------------------------------------

std::optional<std::int64_t> read_whole_number(QStringView text) {
    // Accepts surrounding blanks, one sign, and single underscores between digits: "1_000" is
    // 1000, while "_1", "1__0" and "1_" are refused. Numbers too large for 64 bits are not refused
    // but end at the nearest bound.
    const QStringView body = plx_const::strip_text_space(text);
    qsizetype i = 0;
    bool negative = false;
    if (i < body.size() && (body[i] == u'+' || body[i] == u'-')) negative = body[i++] == u'-';
    // Magnitudes beyond this saturate.
    constexpr std::uint64_t limit = std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1;
    std::uint64_t magnitude = 0;
    bool any_digit = false, after_underscore = false;
    while (i < body.size()) {
        if (body[i] == u'_') {
            if (!any_digit || after_underscore) return std::nullopt;
            after_underscore = true;
            ++i;
            continue;
        }
        const int d = decimal_digit(next_code_point(body, i));
        if (d < 0) return std::nullopt;
        any_digit = true;
        after_underscore = false;
        // The room is tested before multiplying, so the product cannot overflow. Once the limit is
        // reached this test keeps failing and the magnitude stays there, while later characters
        // are still checked.
        if (magnitude <= (limit - std::uint64_t(d)) / 10) magnitude = magnitude * 10 + std::uint64_t(d);
        else magnitude = limit;
    }
    // Catches an empty text, a lone sign and a trailing underscore.
    if (!any_digit || after_underscore) return std::nullopt;
    // The limit is 2^63, the size of the smallest value. It does not fit as a positive number, so
    // that case returns the bound directly instead of negating.
    if (negative) return magnitude >= limit ? std::numeric_limits<std::int64_t>::min() : -std::int64_t(magnitude);
    return magnitude >= limit ? std::numeric_limits<std::int64_t>::max() : std::int64_t(magnitude);
}

// ---- Parsing -------------------------------------------------------------------

ParseOutcome parse_arguments(const ParserSpec& spec, const QStringList& arguments) {
    const auto& options = spec.options;
    // Finds an option by its complete long or short name and returns its position in the table, or
    // -1.
    const auto exact = [&](QStringView name) -> int {
        for (int k = 0; k < int(options.size()); ++k)
            if (options[std::size_t(k)].name == name ||
                (!options[std::size_t(k)].short_name.isEmpty() && options[std::size_t(k)].short_name == name))
                return k;
        return -1;
    };

    // Every argument is classified first, so that an ambiguous prefix
    // anywhere is refused before anything acts.
    std::vector<Classified> kinds(std::size_t(arguments.size()));
    bool options_ended = false;
    for (qsizetype a = 0; a < arguments.size(); ++a) {
        const QString& arg = arguments[a];
        Classified& c = kinds[std::size_t(a)];
        // After "--" everything is a value, even text that begins with a dash.
        if (options_ended || arg.isEmpty() || arg[0] != u'-') continue;
        if (arg == QLatin1String("--")) {
            c.kind = Classified::Kind::EndOfOptions;
            options_ended = true;
            continue;
        }
        // A complete name is tried before prefixes; otherwise --skip-glob would be ambiguous with
        // --skip-glob-in.
        if (const int k = exact(arg); k >= 0) {
            c = {Classified::Kind::Option, k, std::nullopt};
            continue;
        }
        if (arg.size() == 1) continue;   // "-" alone is a value
        // Only the first equals sign separates, so "--skip-glob-in=D=x" carries the value "D=x".
        const qsizetype eq = arg.indexOf(u'=');
        if (eq > 0) {
            if (const int k = exact(QStringView(arg).first(eq)); k >= 0) {
                c = {Classified::Kind::Option, k, arg.mid(eq + 1)};
                continue;
            }
        }
        // Prefixes of long names; a single dash may carry a value glued to a
        // short name ("-hx").
        struct Match {
            int option;
            QString name;
            std::optional<QString> value;
        };
        // "--sim=80" finds --similarity alone and is accepted with value 80, while "--skip" fits
        // two options and is refused.
        std::vector<Match> matches;
        if (arg.startsWith(QLatin1String("--"))) {
            const QString prefix = eq > 0 ? arg.left(eq) : arg;
            const std::optional<QString> value = eq > 0 ? std::optional(arg.mid(eq + 1)) : std::nullopt;
            for (int k = 0; k < int(options.size()); ++k)
                if (options[std::size_t(k)].name.startsWith(prefix)) matches.push_back({k, options[std::size_t(k)].name, value});
        } else {
            const QStringView short_prefix = QStringView(arg).first(2);
            for (int k = 0; k < int(options.size()); ++k) {
                const OptionSpec& o = options[std::size_t(k)];
                if (!o.short_name.isEmpty() && o.short_name == short_prefix) matches.push_back({k, o.short_name, arg.mid(2)});
            }
        }
        if (matches.size() > 1) {
            QStringList names;
            for (const Match& m : matches) names << m.name;
            // Both texts are put in by one call, so a "%2" typed by the user is not replaced in
            // turn.
            return refused(QStringLiteral("ambiguous option: %1 could match %2").arg(arg, names.join(QStringLiteral(", "))));
        }
        if (matches.size() == 1) {
            c = {Classified::Kind::Option, matches.front().option, matches.front().value};
            continue;
        }
        // Matched no option, but a negative number or a text with a space is still a value. So
        // "--min-size -5" reaches the number reader, and a folder called "-my pictures" can be
        // named.
        if (looks_like_negative_number(arg) || arg.contains(u' ')) continue;
        c.kind = Classified::Kind::Unknown;
    }

    ParseOutcome out;
    out.values.resize(options.size());
    QStringList strays;
    // An option, an unknown argument and the end marker all stop an option from taking more
    // values.
    const auto is_value = [&](qsizetype a) { return kinds[std::size_t(a)].kind == Classified::Kind::Value; };
    qsizetype a = 0;
    while (a < arguments.size()) {
        const Classified& c = kinds[std::size_t(a)];
        // The marker itself is dropped. What follows it is classed as values with no option left
        // to take them, so it ends among the strays.
        if (c.kind == Classified::Kind::EndOfOptions) {
            ++a;
            continue;
        }
        if (c.kind != Classified::Kind::Option) {
            // Kept until the end instead of refused at once, so a later --help still shows the
            // help and a missing required option is reported first.
            strays << arguments[a++];
            continue;
        }
        const OptionSpec& o = options[std::size_t(c.option)];
        OptionValues& v = out.values[std::size_t(c.option)];
        ++a;
        QStringList taken;
        switch (o.arity) {
        case OptionArity::Help:
        case OptionArity::Flag:
            // A flag takes no value, so "--audio=1" is refused, and so is "-hx", which carries "x"
            // to the help option.
            if (c.explicit_value)
                return refused(QStringLiteral("argument %1: ignored explicit argument %2")
                                   .arg(option_label(o), quoted(*c.explicit_value)));
            // Help ends the parse at once with no values and without the check for required
            // options. Mistakes met earlier on the line still win over it.
            if (o.arity == OptionArity::Help) {
                ParseOutcome help;
                help.status = ParseOutcome::Status::Help;
                return help;
            }
            break;
        case OptionArity::One:
        case OptionArity::Each:
            // An attached value is taken as it stands, even when empty or starting with a dash:
            // "--report=-x.csv" works where "--report -x.csv" finds no value to take.
            if (c.explicit_value) taken << *c.explicit_value;
            else if (a < arguments.size() && is_value(a)) taken << arguments[a++];
            else return refused(QStringLiteral("argument %1: expected one argument").arg(option_label(o)));
            break;
        case OptionArity::OneOrMore:
            // An attached value is the only one this occurrence takes: in "--scan=a b" the b
            // becomes a stray.
            if (c.explicit_value) {
                taken << *c.explicit_value;
            } else {
                while (a < arguments.size() && is_value(a)) taken << arguments[a++];
                if (taken.isEmpty())
                    return refused(QStringLiteral("argument %1: expected at least one argument").arg(option_label(o)));
            }
            break;
        }
        // Each text taken must be a whole number, and the last one read stays in number; the texts
        // themselves are kept too.
        if (o.is_integer) {
            for (const QString& t : taken) {
                const std::optional<std::int64_t> n = read_whole_number(t);
                if (!n) return refused(QStringLiteral("argument %1: invalid int value: %2").arg(option_label(o), quoted(t)));
                v.number = *n;
            }
        }
        // Counts occurrences, not values; for flags it is the only trace they leave.
        ++v.times;
        // For arity One the last occurrence wins. The others collect: "--scan a b --scan c" gives
        // a, b and c.
        if (o.arity == OptionArity::One) v.texts = taken;
        else v.texts += taken;
    }

    QStringList missing;
    for (std::size_t k = 0; k < options.size(); ++k)
        if (options[k].required && out.values[k].times == 0) missing << option_label(options[k]);
    if (!missing.isEmpty())
        return refused(QStringLiteral("the following arguments are required: %1").arg(missing.join(QStringLiteral(", "))));
    if (!strays.isEmpty()) return refused(QStringLiteral("unrecognized arguments: %1").arg(strays.join(u' ')));
    return out;
}

// ---- Texts -----------------------------------------------------------------------

QString format_usage(const ParserSpec& spec, int width) {
    const QString prefix = QStringLiteral("usage: ");
    QStringList parts;
    for (const OptionSpec& o : spec.options) parts << usage_part(o);
    const QString one_line = spec.prog + u' ' + parts.join(u' ');
    // The unbroken form is used whenever it fits in the width.
    if (prefix.size() + code_points(one_line) <= width) return prefix + one_line;

    QStringList lines;
    // The column where the program's name ends: 13 for "usage: plovex". The options then line up
    // at column 14, unless the name takes more than three quarters of the width.
    const qsizetype head = prefix.size() + code_points(spec.prog);
    if (double(head) <= 0.75 * width) {
        // The options follow the program's name, aligned under the first.
        const QString indent(head + 1, u' ');
        // The program's name goes in as the first part, so it shares the first line with the
        // options that fit beside it.
        lines = fill_parts(QStringList{spec.prog} + parts, indent, width, prefix.size());
    } else {
        // A name too long to share its line.
        const QString indent(prefix.size(), u' ');
        lines = fill_parts(parts, indent, width);
        lines.prepend(spec.prog);
    }
    return prefix + lines.join(u'\n');
}

QString format_help(const ParserSpec& spec, int width) {
    constexpr int indent = 2;
    // Help texts start in one column for all options, at most 24 in.
    qsizetype longest = 0;
    // The widest left column, with its indent, decides where the help texts start.
    for (const OptionSpec& o : spec.options) longest = std::max(longest, code_points(invocation(o)) + indent);
    // The column is at most 24 and moves left on a narrow console, but not below 4. At width 78 it
    // is 24, which leaves 54 for the help text and 20 for the option.
    const int max_help_position = std::min(24, std::max(width - 20, 2 * indent));
    const int help_position = int(std::min<qsizetype>(longest + 2, max_help_position));
    // Kept at 11 or more, so on a very narrow console lines run past the edge rather than shrink
    // to nothing.
    const int help_width = std::max(width - help_position, 11);
    const int action_width = help_position - indent - 2;

    QStringList out;
    out << format_usage(spec, width) << QString();
    if (!spec.description.isEmpty()) out << spec.description << QString();
    out << QStringLiteral("options:");
    for (const OptionSpec& o : spec.options) {
        const QString head = QString(indent, u' ') + invocation(o);
        const QString help = o.arity == OptionArity::Help && o.help.isEmpty()
                                 ? QStringLiteral("show this help message and exit")
                                 : o.help;
        const QStringList help_lines = wrap_words(help, help_width);
        qsizetype first = 0;
        if (help_lines.isEmpty()) {
            out << head;
            continue;
        }
        // At width 78, "--report FILE" has 13 code points, fits in 20 and is padded so its help
        // starts in column 24. "--similarity SIMILARITY" has 23, so it stands alone and its help
        // begins on the next line.
        if (code_points(invocation(o)) <= action_width) {
            out << head + QString(action_width - code_points(invocation(o)) + 2, u' ') + help_lines.front();
            first = 1;
        } else {
            out << head;
        }
        for (qsizetype k = first; k < help_lines.size(); ++k) out << QString(help_position, u' ') + help_lines[k];
    }
    // The epilog, like the description above, goes in unwrapped, with its own line breaks.
    if (!spec.epilog.isEmpty()) out << QString() << spec.epilog;
    return out.join(u'\n');
}

QString format_refusal(const ParserSpec& spec, const QString& reason, int width) {
    return format_usage(spec, width) + u'\n' + spec.prog + QStringLiteral(": error: ") + reason;
}

int console_text_width() {
    // COLUMNS goes before the terminal's own answer, and 80 is the last resort, for instance when
    // the output goes to a file. A COLUMNS that is no number or not above 0 is passed over; a huge
    // one is capped, so the result fits an int.
    long long columns = 0;
    if (const std::optional<std::int64_t> n = read_whole_number(qEnvironmentVariable("COLUMNS")); n && *n > 0)
        columns = std::min<std::int64_t>(*n, 100000);
    if (columns <= 0) {
        winsize size{};
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) columns = size.ws_col;
    }
    if (columns <= 0) columns = 80;
    // Two columns are left free at the right edge. With COLUMNS=1 the result is -1, which the
    // lower bounds in format_help and wrap_words allow for.
    return int(columns) - 2;
}

}  // namespace plovex
