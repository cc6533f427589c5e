#pragma once
// The footer's words: the note about marked files that can never be removed
// (shared with the removal confirmation), the nouns of what the footer acts
// on and the wording of its one action. GUI thread (they read the current
// language).

#include <QString>

namespace plx_ui {

// "{n} marked files can never be removed — {z} inside an archive, {p}
// protected" when both counts are non-zero, else the archive or the
// protected form alone (plural-aware, digit-grouped); without either, the
// marks that are not shown here (`off_tab` plus `others_away`); empty when
// all are 0.
QString _footer_blocked_note(int zipped, int protected_count, int off_tab = 0, int others_away = 0);

// The footer's populations.
inline constexpr char16_t POP_DUPLICATES[] = u"duplicates";
inline constexpr char16_t POP_SINGLES[] = u"singles";

// The translation key of the noun for a review view or duplicate tab
// ("confirmed", "unsure", "cleanup", "false-positive", "unique"); the
// duplicate files' noun for any other key.
const char* _footer_noun_key(const QString& key);
// That noun in the form for `n`.
QString _footer_noun_of(const QString& key, int n = 2);

struct FooterVerb {
    QString label;
    QString kind;
    bool enabled = false;
    QString reason;
};
// The footer's action: `mine` marks of `population`, `removable` of them can
// leave the disk, `other` marks of the other population, `off_tab` of this
// population's marks lie off this tab; `who` and `who_one` are the plural and
// one-file nouns.
FooterVerb _footer_verb(const QString& population, int mine, int removable, int other, const QString& who,
                        int off_tab, const QString& who_one);

}  // namespace plx_ui
