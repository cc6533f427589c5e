#include "ui/services/search_fold.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <vector>

namespace plx_ui {

namespace {

// Full Unicode case folding ("ß" becomes "ss", "ŉ" becomes "ʼn"), which
// QString::toCaseFolded does not do: it folds one code unit to one.
QString full_fold(const QString& text) {
    static_assert(sizeof(UChar) == sizeof(QChar));
    const auto* src = reinterpret_cast<const UChar*>(text.utf16());
    // Folding grows a text at most threefold.
    std::vector<UChar> out(std::size_t(text.size()) * 3 + 1);
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n = u_strFoldCase(out.data(), int32_t(out.size()), src, int32_t(text.size()),
                                    U_FOLD_CASE_DEFAULT, &err);
    if (U_FAILURE(err) || n < 0) return text.toCaseFolded();
    return QString(reinterpret_cast<const QChar*>(out.data()), n);
}

}  // namespace

QString search_fold(const QString& text) {
    if (text.isEmpty()) return text;
    const QString decomposed = full_fold(text).normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        char32_t c = decomposed[i].unicode();
        qsizetype len = 1;
        if (decomposed[i].isHighSurrogate() && i + 1 < decomposed.size() && decomposed[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(decomposed[i], decomposed[i + 1]);
            len = 2;
        }
        if (QChar::category(c) != QChar::Mark_NonSpacing) out.append(decomposed.mid(i, len));
        i += len - 1;
    }
    // Decomposition can give capitals ("ᴬ" is "A"): fold once more.
    return full_fold(out);
}

}  // namespace plx_ui
