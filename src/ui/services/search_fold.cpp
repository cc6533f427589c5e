#include "ui/services/search_fold.h"

namespace plx_ui {

QString search_fold(const QString& text) {
    if (text.isEmpty()) return text;
    // Fold before and after decomposing: folding may produce letters that
    // decompose further, and decomposition may give capitals ("Ⅻ").
    const QString decomposed = text.toCaseFolded().normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const auto cat = c.category();
        if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing)
            continue;
        out.append(c);
    }
    // Full folding where the simple one stops: the sharp s is "ss".
    return out.toCaseFolded().replace(QChar(0x00DF), QStringLiteral("ss")).replace(QChar(0x1E9E), QStringLiteral("ss"));
}

}  // namespace plx_ui
