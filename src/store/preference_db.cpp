/*
 * Learns from the user's choices which photo of a group to keep. Each removal is turned into one
 * rule that explains it and into wins and losses per term, which are added up in two SQLite
 * tables; best_rule and term_weights read them back as advice. The recording methods can leave
 * their transaction open for a later commit, and can note what they added in a Lesson, which
 * take_back and teach subtract or add again. Most methods turn database errors into a single
 * warning, but the constructor, clear and reset_terms let them reach the caller.
 */
#include "store/preference_db.h"

#include "core/data_home.h"
#include "core/file_ops.h"
#include "core/number_text.h"
#include "store/store_state.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <stdexcept>

namespace plx_cache {

using plx_models::PhotoInfo;
using plx_models::PhotoList;
using plx_models::PhotoPtr;

namespace {

constexpr int SQLITE_MISUSE_CODE = 21;

// This runs at every opening, so each statement must be harmless when its table exists.
constexpr char SCHEMA[] =
    "CREATE TABLE IF NOT EXISTS pref_rules (rule TEXT PRIMARY KEY, count INTEGER DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS pref_terms (term TEXT PRIMARY KEY, wins INTEGER DEFAULT 0, "
    "losses INTEGER DEFAULT 0);";

void degraded(const char* tag, const std::exception& e) {
    db_warn_once(tag,
                 "PreferenceDB degraded (%1): %2 — keep-rule learning is switched off for this session and auto-pick "
                 "will use its default until this is fixed",
                 tag, e);
}

// True when `better(kept, r)` holds for every removed record.
template <class Better>
bool explains(const PhotoInfo& kept, const PhotoList& removed, Better&& better) {
    // Null records are passed over, and a list without any real record is explained by every rule.
    // That is why record turns an empty list away first.
    for (const PhotoPtr& r : removed)
        if (r && !better(kept, *r)) return false;
    return true;
}

// A term's value for one record; nullopt when the record has none.
std::optional<double> term_value(const PhotoInfo& p, std::size_t term) {
    // The index is a position in TERMS, so these cases must keep that array's order; otherwise
    // tallies would be stored under the wrong term.
    switch (term) {
    case 0: return p.sharpness.to_optional();
    case 1: return double(p.size);
    case 2: {
        const std::int64_t res = p.resolution();
        // A resolution of 0 means unknown. Returning 0 instead would count as a loss against every
        // photo with a known resolution.
        return res == 0 ? std::nullopt : std::optional<double>(double(res));
    }
    case 3: return p.mtime;
    // Only the presence of faces counts: one face and five both give 1.0 and therefore tie.
    case 4: return p.face_count.value_or(0) > 0 ? 1.0 : 0.0;
    default: return std::nullopt;
    }
}

// A stored tally as a whole number: null counts as 0, a real is cut toward
// zero, a text must hold a whole number; anything else cannot be read.
std::int64_t stored_count(const plx_store::Statement& st, int column) {
    switch (st.column_type(column)) {
    case plx_store::ColumnType::Null: return 0;
    case plx_store::ColumnType::Integer: return st.column_int64(column);
    case plx_store::ColumnType::Float: {
        const double d = st.column_double(column);
        // The bound lies below 2^63, about 9.22e18, because converting a larger double to int64 is
        // undefined. NaN and infinity are refused too. A stored 2.9 becomes 2.
        if (!std::isfinite(d) || std::fabs(d) > 9.0e18) throw std::runtime_error("a stored tally is not a whole number");
        return std::int64_t(std::trunc(d));
    }
    case plx_store::ColumnType::Text:
        if (const auto n = plx_const::parse_int(st.column_text(column))) return *n;
        break;
    case plx_store::ColumnType::Blob: break;
    }
    throw std::runtime_error("a stored tally is not a whole number");
}

}  // namespace

QString _infer(const PhotoInfo& kept, const PhotoList& removed) {
    // The first rule that holds wins, and ties count in the kept photo's favour. If the kept photo
    // has sharpness 80 and 10 MB, and the removed one 90 and 8 MB, "sharp" fails and "largest" is
    // the answer. A missing sharpness on either side rules "sharp" out.
    const bool sharp = kept.sharpness.has_value() && explains(kept, removed, [](const PhotoInfo& k, const PhotoInfo& r) {
                           return r.sharpness.has_value() && *k.sharpness >= *r.sharpness;
                       });
    if (sharp) return QStringLiteral("sharp");
    if (explains(kept, removed, [](const PhotoInfo& k, const PhotoInfo& r) { return k.size >= r.size; }))
        return QStringLiteral("largest");
    if (explains(kept, removed, [](const PhotoInfo& k, const PhotoInfo& r) { return k.mtime >= r.mtime; }))
        return QStringLiteral("newest");
    if (explains(kept, removed,
                 [](const PhotoInfo& k, const PhotoInfo& r) { return k.resolution() >= r.resolution(); }))
        return QStringLiteral("res");
    return {};
}

PreferenceDB::PreferenceDB(const QString& path) : path_(path.isEmpty() ? plx_const::PREF_DB_PATH() : path) {
    db_ = plx_store::Connection::open(path_, {.busy_timeout_ms = 5000});
    try {
        db_.execute_script(SCHEMA);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the connection is closed here.
        db_.close();
        throw;
    }
    plx_const::_restrict_perms(path_);
}

PreferenceDB::~PreferenceDB() { close(); }

plx_store::Connection& PreferenceDB::open_connection() {
    // Use after close becomes an exception, which the methods with a catch block report as a
    // warning.
    if (!db_.is_open()) throw plx_store::DbError(SQLITE_MISUSE_CODE, QStringLiteral("the preference database is closed"));
    return db_;
}

// Writes join the open transaction, if any, so that the caller decides when
// a removal's learning reaches the file.
void PreferenceDB::begin_if_needed() {
    plx_store::Connection& db = open_connection();
    if (!db.in_transaction()) db.execute("BEGIN");
}

void PreferenceDB::record(const PhotoInfo& kept, const PhotoList& removed, bool commit_now, Lesson* lesson) {
    if (removed.empty()) return;
    try {
        const QString rule = _infer(kept, removed);
        if (rule.isEmpty()) return;
        begin_if_needed();
        // The insert makes sure the row exists, since an UPDATE alone would change nothing for a
        // new rule. COALESCE repairs a NULL count.
        db_.execute("INSERT OR IGNORE INTO pref_rules (rule, count) VALUES (?, 0)", rule);
        db_.execute("UPDATE pref_rules SET count = COALESCE(count, 0) + 1 WHERE rule = ?", rule);
        if (lesson) {
            const auto it = std::find_if(lesson->rules.begin(), lesson->rules.end(),
                                         [&](const auto& r) { return r.first == rule; });
            if (it == lesson->rules.end()) lesson->rules.emplace_back(rule, 1);
            else ++it->second;
        }
        // This also commits whatever earlier calls left in the open transaction. Without
        // commit_now the change waits for commit().
        if (commit_now) db_.execute("COMMIT");
    } catch (const std::exception& e) {
        degraded("record_rule", e);
    }
}

void PreferenceDB::record_terms(const PhotoInfo& kept, const PhotoList& removed, bool commit_now, Lesson* lesson) {
    if (removed.empty()) return;
    try {
        struct Tally {
            std::size_t term;
            std::int64_t wins = 0, losses = 0;
        };
        std::vector<Tally> tallies;
        for (std::size_t t = 0; t < TERMS.size(); ++t) {
            const std::optional<double> mine = term_value(kept, t);
            if (!mine) continue;
            Tally tally{t};
            for (const PhotoPtr& r : removed) {
                // Null records and missing values give no comparison, so they are neither a win
                // nor a loss.
                const std::optional<double> theirs = r ? term_value(*r, t) : std::nullopt;
                if (!theirs) continue;
                // Equal values count for neither side: a kept value of 50 against 40, 60 and 50
                // gives one win and one loss.
                if (*theirs < *mine) ++tally.wins;
                else if (*theirs > *mine) ++tally.losses;
            }
            if (tally.wins || tally.losses) tallies.push_back(tally);
        }
        // Returning before begin_if_needed avoids opening a transaction with nothing to write.
        if (tallies.empty()) return;
        begin_if_needed();
        for (const Tally& t : tallies) {
            const QString term = QString::fromLatin1(TERMS[t.term]);
            db_.execute("INSERT OR IGNORE INTO pref_terms (term, wins, losses) VALUES (?, 0, 0)", term);
            db_.execute("UPDATE pref_terms SET wins = COALESCE(wins, 0) + ?, losses = COALESCE(losses, 0) + ? "
                        "WHERE term = ?",
                        t.wins, t.losses, term);
            if (lesson) {
                lesson->terms[t.term].first += t.wins;
                lesson->terms[t.term].second += t.losses;
            }
        }
        if (commit_now) db_.execute("COMMIT");
    } catch (const std::exception& e) {
        degraded("record_terms", e);
    }
}

void PreferenceDB::commit() {
    try {
        // Without an open transaction COMMIT would be an error, so the call then does nothing.
        if (open_connection().in_transaction()) db_.execute("COMMIT");
    } catch (const std::exception& e) {
        degraded("commit", e);
    }
}

void PreferenceDB::take_back(const Lesson& lesson) { apply(lesson, -1); }

void PreferenceDB::teach(const Lesson& lesson) { apply(lesson, 1); }

void PreferenceDB::apply(const Lesson& lesson, int sign) {
    if (lesson.empty()) return;
    try {
        begin_if_needed();
        for (const auto& [rule, count] : lesson.rules) {
            db_.execute("INSERT OR IGNORE INTO pref_rules (rule, count) VALUES (?, 0)", rule);
            // MAX stops a tally from going below zero: a stored count of 1 with 2 taken back ends
            // at 0, not -1.
            db_.execute("UPDATE pref_rules SET count = MAX(COALESCE(count, 0) + ?, 0) WHERE rule = ?",
                        sign * count, rule);
        }
        // A rule taken back to nothing was not there before: an empty row
        // would still rank among the rules.
        if (sign < 0) db_.execute("DELETE FROM pref_rules WHERE count <= 0");
        for (std::size_t t = 0; t < TERMS.size(); ++t) {
            const auto [wins, losses] = lesson.terms[t];
            // A term the lesson did not touch gets no row.
            if (!wins && !losses) continue;
            const QString term = QString::fromLatin1(TERMS[t]);
            db_.execute("INSERT OR IGNORE INTO pref_terms (term, wins, losses) VALUES (?, 0, 0)", term);
            db_.execute("UPDATE pref_terms SET wins = MAX(COALESCE(wins, 0) + ?, 0), "
                        "losses = MAX(COALESCE(losses, 0) + ?, 0) WHERE term = ?",
                        sign * wins, sign * losses, term);
        }
        // Unlike the recording methods, this always commits at once, including any writes already
        // waiting in the transaction.
        db_.execute("COMMIT");
    } catch (const std::exception& e) {
        degraded(sign < 0 ? "take_back" : "teach", e);
    }
}

QString PreferenceDB::best_rule() {
    try {
        const QString top =
            plx_store::as_text(open_connection().query_value("SELECT rule FROM pref_rules ORDER BY count DESC LIMIT 1"));
        // The stored text is returned only if it is a known rule. An unknown name, like a failed
        // query, leads to the default "sharp".
        for (const char* rule : KNOWN_RULES)
            if (top == QLatin1StringView(rule)) return top;
    } catch (const std::exception& e) {
        degraded("best_rule", e);
    }
    return QStringLiteral("sharp");
}

std::vector<std::pair<QString, std::int64_t>> PreferenceDB::rule_counts() {
    std::vector<std::pair<QString, std::int64_t>> out;
    try {
        plx_store::Statement st = open_connection().prepare("SELECT rule, count FROM pref_rules ORDER BY count DESC");
        while (st.step()) out.emplace_back(st.column_text(0), st.column_int64(1));
    } catch (const std::exception& e) {
        degraded("rule_counts", e);
        // A failure halfway through gives an empty list, not a partial ranking.
        out.clear();
    }
    return out;
}

std::vector<std::pair<QString, double>> PreferenceDB::term_weights() {
    std::vector<std::pair<QString, double>> out;
    // Every term starts at the neutral 0.5 and keeps it when it has no row. The result thus holds
    // all terms in TERMS order, even after an error.
    for (const char* term : TERMS) out.emplace_back(QString::fromLatin1(term), 0.5);
    try {
        plx_store::Statement st = open_connection().prepare("SELECT term, wins, losses FROM pref_terms");
        while (st.step()) {
            const QString term = st.column_text(0);
            for (auto& [name, weight] : out) {
                if (name != term) continue;
                // A negative stored tally counts as 0, which keeps the weight between 0 and 1.
                const double w = double(std::max<std::int64_t>(stored_count(st, 1), 0));
                const double l = double(std::max<std::int64_t>(stored_count(st, 2), 0));
                // The prior pulls small samples toward 0.5. If TERM_PRIOR were 2, 3 wins and 1
                // loss would give (3 + 1) / (4 + 2) = 0.67, not 0.75; equal wins and losses give
                // 0.5 with any positive prior.
                weight = (w + TERM_PRIOR / 2.0) / (w + l + TERM_PRIOR);
            }
        }
    } catch (const std::exception& e) {
        degraded("term_weights", e);
    }
    return out;
}

// Only the rule counts go; the term tallies stay until reset_terms. The COMMIT also saves earlier
// writes still waiting in the transaction.
void PreferenceDB::clear() {
    begin_if_needed();
    db_.execute("DELETE FROM pref_rules");
    db_.execute("COMMIT");
}

void PreferenceDB::reset_terms() {
    begin_if_needed();
    db_.execute("DELETE FROM pref_terms");
    db_.execute("COMMIT");
}

void PreferenceDB::close() { db_.close(); }

}  // namespace plx_cache
