#pragma once
// Skip and include patterns as the user types them, prepared one way for the
// scan, the command line and the scan setup dialog, and the matcher they are
// applied with. Patterns and subjects are compared in Unicode NFC, so names
// typed or stored decomposed still match.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace plx_const {

// The patterns of a comma-separated text. Commas inside braces do not split
// (braces are never expanded, only matched as themselves); each pattern is
// trimmed and empty ones are dropped.
QStringList split_globs(const QString& text);

// The pattern in NFC with every "[" replaced by "[[]", so brackets match
// themselves and "*" and "?" stay the only wildcards.
QString literal_brackets(const QString& pattern);

// The form of a name or path that patterns are matched against: NFC.
QString glob_subject(const QString& text);

// Whether a path comparison ignores case and treats "/" and "\" alike.
enum class PathRules { Posix, Windows };
#ifdef Q_OS_WIN
inline constexpr PathRules PLATFORM_PATH_RULES = PathRules::Windows;
#else
inline constexpr PathRules PLATFORM_PATH_RULES = PathRules::Posix;
#endif

// A prepared pattern matched against whole subjects: "*" is any run of
// characters (separators included), "?" any one character, "[[]" (what
// literal_brackets makes of "[") a literal "[", and everything else itself.
// There are no character classes. Matching takes time proportional to
// subject × pattern length at worst, never exponential.
class GlobPattern {
public:
    explicit GlobPattern(QStringView pattern, PathRules rules = PLATFORM_PATH_RULES);
    bool matches(QStringView subject) const;

private:
    enum class Kind { Literal, AnyOne, AnyRun };
    struct Token {
        Kind kind;
        char32_t ch;
    };
    std::vector<Token> tokens_;
    PathRules rules_;
};

// One-off match of `subject` against `pattern`; both are taken as given (the
// caller prepares them with glob_subject and literal_brackets).
bool glob_match(QStringView subject, QStringView pattern, PathRules rules = PLATFORM_PATH_RULES);

}  // namespace plx_const
