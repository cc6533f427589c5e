/*
 * Turns typed wildcard text into patterns and tests names against them. Text is split at commas,
 * each piece goes through literal_brackets and each name through glob_subject, and GlobPattern
 * compiles the piece into tokens that matches() walks. The class does no normalizing itself, so
 * both preparations must come first. Pattern and subject pass through the same fold with the same
 * rules, which is what makes their characters comparable.
 */
#include "core/path_patterns.h"

#include <QChar>

namespace plx_const {

QStringList split_globs(const QString& text) {
    QStringList out;
    QString current;
    int depth = 0;
    for (QChar c : text) {
        if (c == u'{') {
            ++depth;
        } else if (c == u'}') {
            // A stray "}" leaves the depth at 0, so later commas still split; an unclosed "{"
            // keeps the rest of the text in one pattern. "a{b,c},d" gives "a{b,c}" and "d".
            if (depth > 0) --depth;
        } else if (c == u',' && depth == 0) {
            out.append(current);
            current.clear();
            continue;
        }
        current.append(c);
    }
    out.append(current);
    QStringList kept;
    for (const QString& p : out) {
        const QString t = p.trimmed();
        if (!t.isEmpty()) kept.append(t);
    }
    return kept;
}

// Apply once only: a second pass would escape the "[" characters of "[[]" again.
QString literal_brackets(const QString& pattern) {
    return pattern.normalized(QString::NormalizationForm_C).replace(u'[', QStringLiteral("[[]"));
}

QString glob_subject(const QString& text) {
    return text.isEmpty() ? text : text.normalized(QString::NormalizationForm_C);
}

namespace {
// One code point at `i`, advancing `i` past it; a lone surrogate stands for
// itself.
char32_t next_code_point(QStringView s, qsizetype& i) {
    const QChar c = s[i++];
    if (c.isHighSurrogate() && i < s.size() && s[i].isLowSurrogate())
        return QChar::surrogateToUcs4(c, s[i++]);
    return c.unicode();
}

char32_t fold(char32_t c, PathRules rules) {
    if (rules != PathRules::Windows) return c;
    if (c == U'/') return U'\\';
    return QChar::toLower(c);
}
}  // namespace

GlobPattern::GlobPattern(QStringView pattern, PathRules rules) : rules_(rules) {
    for (qsizetype i = 0; i < pattern.size();) {
        // Read as one unit before single characters are taken; a "[" in any other position falls
        // through to a plain literal.
        if (pattern.mid(i).startsWith(u"[[]")) {
            tokens_.push_back({Kind::Literal, fold(U'[', rules)});
            i += 3;
            continue;
        }
        const char32_t c = next_code_point(pattern, i);
        if (c == U'*') {
            if (tokens_.empty() || tokens_.back().kind != Kind::AnyRun) tokens_.push_back({Kind::AnyRun, 0});
        } else if (c == U'?') {
            tokens_.push_back({Kind::AnyOne, 0});
        } else {
            tokens_.push_back({Kind::Literal, fold(c, rules)});
        }
    }
}

// star_t is the last run's token and star_s the subject position where that run currently ends.
// For "*ab" on "aab", "a" matches, then "b" fails on the second "a"; the run grows to one
// character and "ab" matches the rest.
bool GlobPattern::matches(QStringView subject) const {
    // Greedy matching that backtracks only to the last "*": with runs of
    // stars merged this is exact for patterns without classes.
    std::size_t t = 0;
    qsizetype s = 0;
    std::size_t star_t = SIZE_MAX;
    qsizetype star_s = 0;
    while (s < subject.size()) {
        if (t < tokens_.size() && tokens_[t].kind == Kind::AnyRun) {
            star_t = t++;
            star_s = s;
            continue;
        }
        qsizetype next = s;
        const char32_t c = fold(next_code_point(subject, next), rules_);
        if (t < tokens_.size() &&
            (tokens_[t].kind == Kind::AnyOne || (tokens_[t].kind == Kind::Literal && tokens_[t].ch == c))) {
            ++t;
            s = next;
            continue;
        }
        // Without an earlier run there is nothing to lengthen, so the mismatch is final.
        if (star_t == SIZE_MAX) return false;
        t = star_t + 1;
        qsizetype after = star_s;
        // The run grows by a whole code point, so a retry never starts inside a surrogate pair.
        next_code_point(subject, after);
        star_s = s = after;
    }
    while (t < tokens_.size() && tokens_[t].kind == Kind::AnyRun) ++t;
    // Tokens left over after trailing runs mean the subject ended too early; an empty subject
    // matches only an empty pattern or a lone run.
    return t == tokens_.size();
}

bool glob_match(QStringView subject, QStringView pattern, PathRules rules) {
    return GlobPattern(pattern, rules).matches(subject);
}

}  // namespace plx_const
