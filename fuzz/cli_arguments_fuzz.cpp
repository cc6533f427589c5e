// Arguments as a hostile caller may pass them: any bytes, NUL between
// arguments. Checks, beyond not crashing: valid UTF-8 decodes to text that
// encodes back to the same bytes; the quoted form of any text holds no
// character that could end a line or hide in a terminal; the parser's texts
// come out at any width.

#include "app/cli_parser.h"
#include "app/quoted.h"
#include "app/roads.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

namespace {

const plovex::ParserSpec& spec() {
    using plovex::OptionArity;
    using plovex::OptionSpec;
    static const plovex::ParserSpec s{
        QStringLiteral("plovex"), QStringLiteral("Description."), QStringLiteral("epilog:\n  lines"),
        {OptionSpec{QStringLiteral("--help"), QStringLiteral("-h"), OptionArity::Help, false, false, {}, {}},
         OptionSpec{QStringLiteral("--scan"), {}, OptionArity::OneOrMore, false, true, QStringLiteral("FOLDER"),
                    QStringLiteral("folders")},
         OptionSpec{QStringLiteral("--similarity"), {}, OptionArity::One, true, false, QStringLiteral("N"),
                    QStringLiteral("a number with a rather long help text that has to be wrapped somewhere")},
         OptionSpec{QStringLiteral("--skip-glob-in"), {}, OptionArity::Each, false, false, QStringLiteral("F=P"),
                    QStringLiteral("rows")},
         OptionSpec{QStringLiteral("--skip-glob"), {}, OptionArity::Each, false, false, QStringLiteral("P"), {}},
         OptionSpec{QStringLiteral("--exact-only"), {}, OptionArity::Flag, false, false, {}, QStringLiteral("flag")}}};
    return s;
}

bool is_valid_utf8(const QByteArray& bytes) {
    // Whatever decode_argument keeps as text must encode back exactly.
    return QString::fromUtf8(bytes).toUtf8() == bytes && !bytes.contains("\xef\xbf\xbd");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList arguments;
    for (const QByteArray& bytes : input.split('\0')) {
        const QString text = plovex::decode_argument(bytes);
        if (is_valid_utf8(bytes) && text.toUtf8() != bytes) std::abort();
        arguments << text;

        const QString shown = plovex::quoted(text);
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const char16_t u = shown[i].unicode();
            if (QChar::isHighSurrogate(u) && i + 1 < shown.size() && QChar::isLowSurrogate(shown[i + 1].unicode())) {
                if (!plovex::is_printable(QChar::surrogateToUcs4(u, shown[i + 1].unicode()))) std::abort();
                ++i;
            } else if (!plovex::is_printable(u)) {
                std::abort();
            }
        }
        (void)plovex::read_whole_number(text);
    }
    const plovex::ParseOutcome parsed = plovex::parse_arguments(spec(), arguments);
    if (parsed.status == plovex::ParseOutcome::Status::Parsed && parsed.values.size() != spec().options.size())
        std::abort();
    const int width = size > 0 ? int(data[0] % 120) - 10 : 78;
    (void)plovex::format_refusal(spec(), parsed.reason, width);
    (void)plovex::format_help(spec(), width);
    return 0;
}
