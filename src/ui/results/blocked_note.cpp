/*
 * Builds the footer's texts from plain counts, choosing a translation key and filling in
 * digit-grouped numbers. Each function tests its cases in order of priority and returns at the
 * first that fits, so reordering the tests changes which message wins. Nothing is stored between
 * calls.
 */
#include "ui/results/blocked_note.h"

#include "i18n/i18n.h"

#include <algorithm>

namespace plx_ui {

using plx_i18n::group_num;

QString _footer_blocked_note(int zipped, int protected_count, int off_tab, int others_away) {
    // Zipped 2 and protected 3 give n = 5, z = 2 and p = 3; the total of 5 also picks the plural
    // form.
    if (zipped > 0 && protected_count > 0)
        return plx_i18n::tr_n("foot_blocked_both", zipped + protected_count,
                              {{"n", group_num(zipped + protected_count)},
                               {"z", group_num(zipped)},
                               {"p", group_num(protected_count)}});
    if (zipped > 0) return plx_i18n::tr_n("foot_blocked_zip", zipped, {{"n", group_num(zipped)}});
    if (protected_count > 0) return plx_i18n::tr_n("foot_blocked_prot", protected_count, {{"n", group_num(protected_count)}});
    // Each count is clamped on its own, so a negative one cannot cancel the other: -1 and 3 give
    // 3, not 2.
    const int away = std::max(0, off_tab) + std::max(0, others_away);
    if (away > 0) return plx_i18n::tr_n("foot_marked_away", away, {{"n", group_num(away)}});
    return {};
}

const char* _footer_noun_key(const QString& key) {
    if (key == u"unsure") return "fv_who_unsure";
    if (key == u"cleanup") return "fv_who_junk";
    if (key == u"false-positive") return "fv_who_ruled";
    if (key == u"unique") return "fv_who_singles";
    return "fv_who_dups";
}

QString _footer_noun_of(const QString& key, int n) { return plx_i18n::tr_n(_footer_noun_key(key), n); }

FooterVerb _footer_verb(const QString&, int mine, int removable, int other, const QString& who, int off_tab,
                        const QString& who_one) {
    FooterVerb v;
    v.kind = QStringLiteral("danger");
    if (mine <= 0) {
        // The fixed 2 asks for the plural wording, matching the plural noun in `who`.
        v.label = plx_i18n::tr_n("fv_act_0", 2, {{"who", who}});
        const int elsewhere = std::max(0, off_tab) + std::max(0, other);
        if (elsewhere > 0) v.reason = plx_i18n::tr_n("fv_other_tab", elsewhere, {{"n", group_num(elsewhere)}});
        else v.reason = plx_i18n::tr("fv_none_marked");
        return v;
    }
    // Marks exist here but none can leave the disk, so the reason counts `mine`.
    if (removable <= 0) {
        v.label = plx_i18n::tr_n("fv_act_0", 2, {{"who", who}});
        v.reason = plx_i18n::tr_n("fv_none_removable", mine, {{"n", group_num(mine)}});
        return v;
    }
    // The label counts what will go, not what is marked: 5 marks with 1 removable show 1 and the
    // one-file noun.
    v.label = plx_i18n::tr_n("fv_act_n", removable, {{"n", group_num(removable)}, {"who", removable == 1 ? who_one : who}});
    v.enabled = true;
    return v;
}

}  // namespace plx_ui
