/*
 * Shapes names and counts into short display strings and leaves its arguments unchanged.
 */
#include "ui/kit/message_texts.h"

#include "i18n/i18n.h"

namespace plx_ui {

QString _listed_with_remainder(const QStringList& items, int cap, const QString& sep) {
    if (items.isEmpty()) return {};
    // Ten items with a cap of 8 list 8 and count 2; a negative cap lists none.
    const int shown = std::max(0, std::min(cap, int(items.size())));
    QString text = items.mid(0, shown).join(sep);
    if (items.size() > shown) {
        const qsizetype more = items.size() - shown;
        text += sep + plx_i18n::tr_n("and_n_more_short", more, {{"n", plx_i18n::group_num(more)}});
    }
    return text;
}

QString _elide_middle(const QString& name, int limit) {
    if (limit < 4 || name.size() <= limit) return name;
    // The ellipsis uses one place: a limit of 8 keeps 7 characters, 3 from the start and 4 from
    // the end.
    const int kept = limit - 1;
    const int head = kept / 2;
    return name.left(head) + QChar(0x2026) + name.right(kept - head);
}

QString _amp(const QString& label) {
    QString out = label;
    return out.replace(u'&', QStringLiteral("&&"));
}

QString _more_row(const QString& label, const QString& hint) {
    return hint.isEmpty() ? _amp(label) : _amp(label) + u'\t' + hint;
}

}  // namespace plx_ui
