#pragma once
// PreferenceDB: what the user's own removals say about which copy they keep.
//
// Each removal from a set that keeps a copy records which simple keep rule
// explains the choice (the sharpest, largest, newest or highest-resolution
// copy was kept) and, term by term, whether the kept copy beat or lost to
// each removed one. It answers with the most used rule (smart selection) and
// a weight per term (keeper scoring). A small plain SQLite file holding only
// rule and term names with their counts; owner-only permissions.
//
// Failures: the constructor, clear and reset_terms throw plx_store::DbError;
// the other calls never throw: they log once per failure tag per process
// (the registry the hash cache shares, store_state.h) and give their
// fallback.
//
// Threads: one store per thread (the window's, and the settings dialog's
// short-lived ones); SQLite's locks with a 5 s busy timeout arbitrate between
// connections to the same file.

#include "core/models.h"
#include "store/preference_lesson.h"
#include "store/sqlite.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace plx_cache {

// The keep rules, in the order they are tried.
inline constexpr std::array<const char*, 4> KNOWN_RULES = {"sharp", "largest", "newest", "res"};
// The compared terms, in the order they are tallied.
inline constexpr std::array<const char*, LESSON_TERMS> TERMS = {"sharp", "size", "res", "newer", "faces"};
// Pseudo-count that pulls a term's weight toward 0.5 until it has evidence.
inline constexpr int TERM_PRIOR = 20;


class PreferenceDB {
public:
    // Opens (creating when absent) the store at `path`, default PREF_DB_PATH.
    // Throws plx_store::DbError after closing what it opened.
    explicit PreferenceDB(const QString& path = {});
    ~PreferenceDB();   // closes; writes not committed are dropped
    PreferenceDB(const PreferenceDB&) = delete;
    PreferenceDB& operator=(const PreferenceDB&) = delete;

    // Counts the rule that explains keeping `kept` over `removed` (nothing
    // when none does, or when `removed` is empty). With `commit` off the
    // write waits for commit(), so one removal's writes share a transaction.
    // With `lesson`, what was added is added to it too.
    void record(const plx_models::PhotoInfo& kept, const plx_models::PhotoList& removed, bool commit = true,
                Lesson* lesson = nullptr);
    // Adds, per term, the removed copies the kept one beat and lost to.
    void record_terms(const plx_models::PhotoInfo& kept, const plx_models::PhotoList& removed, bool commit = true,
                      Lesson* lesson = nullptr);
    void commit();
    // Takes a lesson back (no count goes below 0) or adds it again; both
    // commit, and never throw (a failure is logged as for record).
    void take_back(const Lesson& lesson);
    void teach(const Lesson& lesson);

    // The most counted known rule; "sharp" when there is none.
    QString best_rule();
    // Rule → count, highest count first (equal counts in the store's order).
    std::vector<std::pair<QString, std::int64_t>> rule_counts();
    // Each of TERMS → a weight in (0, 1), in TERMS order; 0.5 without data.
    // Above 0.5: the user tends to keep the copy higher on that term.
    std::vector<std::pair<QString, double>> term_weights();

    // Forget the rule counts (the term tallies stay) / the term tallies (the
    // rule counts stay); both commit. Throw plx_store::DbError.
    void clear();
    void reset_terms();
    // Closes the connection; later calls fail (and warn) or throw as above.
    void close();

    const QString& path() const { return path_; }

private:
    void begin_if_needed();
    void apply(const Lesson& lesson, int sign);
    plx_store::Connection& open_connection();

    QString path_;
    plx_store::Connection db_;
};

// The rule that explains keeping `kept` over every one of `removed`, tried
// in KNOWN_RULES order; empty when none does.
QString _infer(const plx_models::PhotoInfo& kept, const plx_models::PhotoList& removed);

}  // namespace plx_cache
