/*
 * Turns the filter settings of the result list into one callable that says whether a set passes,
 * and remembers per set what is costly to work out. make_filter_predicate does the work common to
 * all sets once; the closure it returns asks FilterMemo::facts_of for the set's facts, reuses a
 * kept answer where it can, and otherwise runs the tests in order and stores the outcome. The memo
 * has to adopt a list before it can follow another order of it or hand out facts. answers_keep and
 * answers_carry tell when answers stay valid and when a changed search may inherit them.
 */
#include "ui/results/filter_predicate.h"

#include "core/file_identity.h"
#include "core/kinds.h"
#include "core/path_text.h"
#include "core/probes.h"
#include "ui/services/path_keys.h"
#include "ui/services/search_fold.h"

#include <QDateTime>
#include <QSet>
#include <QStringMatcher>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace plx_ui {

using plx_models::PhotoSet;

int minsim_threshold(int index) {
    if (index < 0 || index >= int(std::size(MINSIM_THRESHOLDS))) return 0;
    return MINSIM_THRESHOLDS[index];
}

std::optional<QString> show_word(int index) {
    switch (index) {
    case SHOW_EXACT: return QStringLiteral("exact");
    case SHOW_REVIEWED: return QStringLiteral("reviewed");
    case SHOW_UNREVIEWED: return QStringLiteral("unreviewed");
    default: return std::nullopt;
    }
}

std::optional<int> local_year_of(double secs) {
    // QDateTime keeps milliseconds in 64 bits; far beyond any calendar it is
    // not a time at all.
    constexpr double LIMIT = 1e14;
    // The range is checked before the cast, since converting a NaN, an infinity or a double too
    // large for qint64 is undefined. At the limit the milliseconds come to 1e17, which still fits
    // in 64 bits.
    if (!std::isfinite(secs) || secs > LIMIT || secs < -LIMIT) return std::nullopt;
    // Rounding down rather than toward zero puts -0.5 in second -1, so a moment just before the
    // epoch does not slip into 1970 where local time is UTC.
    const QDateTime at = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(secs)), Qt::LocalTime);
    if (!at.isValid()) return std::nullopt;
    return at.date().year();
}

QString folded_paths(const PhotoSet& set) {
    QString out;
    for (const auto& p : set) {
        if (!p) continue;
        if (!out.isEmpty()) out += u'\n';
        out += search_fold(p->path);
    }
    return out;
}

PairBits pair_bits(QStringView text) {
    PairBits bits{};
    // A text of fewer than two characters sets no bit, so a one-character search asks for nothing
    // in has_pairs and is decided by the matcher alone.
    for (qsizetype i = 1; i < text.size(); ++i) {
        const std::uint32_t pair = std::uint32_t(text[i - 1].unicode()) << 16 | text[i].unicode();
        // The top 8 bits of the 32-bit product pick one of 256 bits: 200 lands in word 3 (200 >>
        // 6) at bit 8 (200 & 63). Different pairs may share a bit, so a set bit proves nothing,
        // while a clear one rules the pair out.
        const std::uint32_t bit = (pair * 0x9E3779B1u) >> 24;
        bits[bit >> 6] |= std::uint64_t(1) << (bit & 63);
    }
    return bits;
}

// ---- Memo --------------------------------------------------------------------------

bool FilterMemo::adopt(const SetListPtr& list, std::uint64_t epoch) {
    if (list == list_ && epoch == epoch_) return false;
    list_ = list;
    epoch_ = epoch;
    next_ = 0;
    index_.clear();
    facts_.clear();
    // The followed order goes too, as its places index the facts just cleared; follow has to be
    // called again before that order is of use.
    order_.reset();
    order_place_.clear();
    order_of_fact_.clear();
    order_next_ = 0;
    if (!list_) return true;
    index_.reserve(qsizetype(list_->size()));
    for (std::size_t i = 0; i < list_->size(); ++i)
        if (const auto& set = (*list_)[i]) index_.insert(set.get(), int(i));
    facts_.resize(list_->size());
    return true;
}

void FilterMemo::follow(const SetListPtr& order) {
    if (order == order_ || !list_) return;
    order_ = order;
    order_next_ = 0;
    order_place_.clear();
    order_of_fact_.clear();
    if (!order_ || order_ == list_) {
        order_.reset();
        return;
    }
    order_place_.reserve(order_->size());
    // The two maps run in opposite directions. With a list A, B, C and an order C, A, order_place_
    // becomes 2, 0 and order_of_fact_ becomes 1, -1, 0. A set of the order that the list lacks
    // still takes a -1 in order_place_, which keeps its places in step with the order's.
    order_of_fact_.assign(facts_.size(), -1);
    for (const auto& set : *order_) {
        const int fact = index_.value(set.get(), -1);
        if (fact >= 0) order_of_fact_[std::size_t(fact)] = int(order_place_.size());
        order_place_.push_back(fact);
    }
}

namespace {

// How far a walk over part of an order looks ahead for its next set: the
// sets it skips are the few that failed (or were answered) between two it
// asks about.
constexpr std::size_t ORDER_LOOKAHEAD = 16;
// How many places ahead a walk's facts are fetched into the cache.
constexpr std::size_t FETCH_AHEAD = 8;

// The place of `set` in `order` at `from` or a few places after it, else
// near the start (a walk that begins again); -1 when neither.
std::ptrdiff_t near_place(const std::vector<plx_models::SetPtr>& order, std::size_t from, const PhotoSet* set) {
    // With from at 100 this looks at places 100 to 115 and then 0 to 15; with from at 0 the second
    // round would repeat the first, so the loop ends after one.
    for (const std::size_t start : {from, std::size_t(0)}) {
        const std::size_t end = std::min(order.size(), start + ORDER_LOOKAHEAD);
        for (std::size_t i = start; i < end; ++i)
            if (order[i].get() == set) return std::ptrdiff_t(i);
        if (start == 0) break;
    }
    return -1;
}

}  // namespace

// Tries the list's order, then the followed order, then the hash. A hit moves the walk positions,
// so even a plain look-up changes the memo. The pointer returned leads into facts_ and holds until
// adopt next rebuilds it.
FilterMemo::Facts* FilterMemo::facts_of(const PhotoSet& set) {
    if (!list_) return nullptr;
    // A walk in the list's own order, or in the followed one, or over part
    // of either in its order, finds each set a few places after the last:
    // a look-up by address misses the cache a few times per set. The facts
    // a few places on are fetched meanwhile.
    if (const std::ptrdiff_t at = near_place(*list_, next_, &set); at >= 0) {
        next_ = std::size_t(at) + 1;
        if (next_ + FETCH_AHEAD < facts_.size()) __builtin_prefetch(&facts_[next_ + FETCH_AHEAD]);
        return &facts_[std::size_t(at)];
    }
    if (order_)
        if (const std::ptrdiff_t at = near_place(*order_, order_next_, &set); at >= 0) {
            order_next_ = std::size_t(at) + 1;
            if (order_next_ + FETCH_AHEAD < order_place_.size())
                if (const int ahead = order_place_[order_next_ + FETCH_AHEAD]; ahead >= 0)
                    __builtin_prefetch(&facts_[std::size_t(ahead)]);
            const int place = order_place_[std::size_t(at)];
            return place < 0 ? nullptr : &facts_[std::size_t(place)];
        }
    // Found by address: both walks go on from here (the sets a walk over
    // part of an order skips may come in long runs).
    const auto it = index_.constFind(&set);
    if (it == index_.cend()) return nullptr;
    next_ = std::size_t(*it) + 1;
    if (order_)
        if (const int place = order_of_fact_[std::size_t(*it)]; place >= 0) order_next_ = std::size_t(place) + 1;
    return &facts_[std::size_t(*it)];
}

// ---- The test ----------------------------------------------------------------------

namespace {

bool within(double v, const SizeBounds& b) { return v >= b.first && v <= b.second; }

// One member of the wanted kind is enough. Photos are what remains after videos and the non-media
// extensions, so a member that neither check recognises counts as a photo; documents are the
// non-media extensions less the audio ones. A set with only null members passes no choice.
bool type_passes(int type, const PhotoSet& set) {
    const plx_const::ExtSet& non_media = plx_const::NON_MEDIA_EXTS();
    const plx_const::ExtSet& audio = plx_const::AUDIO_EXTS();
    for (const auto& p : set) {
        if (!p) continue;
        switch (type) {
        case TYPE_PHOTOS:
            if (!plx_const::_is_video(p->path) && !non_media.contains_ext_of(p->path)) return true;
            break;
        case TYPE_VIDEOS:
            if (plx_const::_is_video(p->path)) return true;
            break;
        case TYPE_AUDIO:
            if (audio.contains_ext_of(p->path)) return true;
            break;
        case TYPE_DOCUMENTS:
            if (non_media.contains_ext_of(p->path) && !audio.contains_ext_of(p->path)) return true;
            break;
        default: return true;
        }
    }
    return false;
}

struct DateTest {
    int choice = DATE_ANY;
    double now = 0;
    std::optional<int> year;   // the local year wanted, for the two year choices

    bool member(double mtime) const {
        switch (choice) {
        // The relative choices are open at one end: with now at 1,000,000 the seven-day choice
        // takes every time from 395,200 on, those later than now included, while DATE_2Y takes
        // everything at or before its cut-off.
        case DATE_7: return mtime >= now - DATE_7_DAYS_S;
        case DATE_30: return mtime >= now - DATE_30_DAYS_S;
        case DATE_2Y: return mtime <= now - DATE_2_YEARS_S;
        case DATE_THIS_YEAR:
        case DATE_LAST_YEAR: {
            const std::optional<int> y = local_year_of(mtime);
            return y && year && *y == *year;
        }
        default: return true;
        }
    }
};

// Expects at least one member and none of them null; the caller asks only about sets of two or
// more.
bool same_folder_everywhere(const PhotoSet& set) {
    const QString first = plx_const::folder_part(plx_const::normpath_key(set[0]->path));
    for (std::size_t i = 1; i < set.size(); ++i)
        if (plx_const::folder_part(plx_const::normpath_key(set[i]->path)) != first) return false;
    return true;
}

// True when every member is one file on disk; false as soon as a member's
// identity is unknown (an archive member, a file that cannot be read).
bool one_file_on_disk(const PhotoSet& set, const LinkReader& links) {
    if (!links) return false;
    QSet<std::pair<std::uint64_t, std::uint64_t>> files;
    for (const auto& p : set) {
        const std::optional<plx_platform::FileIdentity> id = p ? links(p->path) : std::nullopt;
        if (!id) return false;
        // An inode number is unique only within its device, so both make up the identity.
        files.insert({id->device, id->inode});
    }
    return files.size() < 2;
}

}  // namespace

SetFilter make_filter_predicate(FilterState state, FilterInputs in) {
    DateTest date;
    date.choice = state.date;
    date.now = state.now_s;
    // The wanted year is fixed here for the life of the predicate: with now in 2024,
    // DATE_LAST_YEAR looks for 2023. If the clock value cannot be converted, year stays empty and
    // no member passes either year choice.
    if (state.date == DATE_THIS_YEAR || state.date == DATE_LAST_YEAR)
        if (const std::optional<int> now_year = local_year_of(state.now_s))
            date.year = *now_year - (state.date == DATE_LAST_YEAR ? 1 : 0);
    const bool wants_review = state.show == SHOW_REVIEWED || state.show == SHOW_UNREVIEWED;
    const QStringList folders = state.folder.isEmpty() ? QStringList() : QStringList{state.folder};
    if (!state.exclude_hardlinks) in.links = {};
    // The search text's skip table, made once for every set.
    const auto search = std::make_shared<const QStringMatcher>(state.search, Qt::CaseSensitive);
    // Most sets fail a search: their kept pairs turn them down without a
    // look at their text.
    const PairBits search_pairs = pair_bits(state.search);

    // The captures move state and in, so what is derived from state has to be built above. The
    // matcher sits behind a shared pointer, which lets copies of the returned function share it.
    return [state = std::move(state), in = std::move(in), date, wants_review, folders, search,
            search_pairs](const PhotoSet& set) -> bool {
        FilterMemo::Facts* facts = in.memo ? in.memo->facts_of(set) : nullptr;
        const FilterAnswers& kept = in.answers;
        if (facts && kept.number) {
            if (facts->answer_for == kept.number) return facts->answer;
            // Say the search grew from ab to abc, so carried is false: a set that failed ab is
            // bound to fail abc and only gets the new number, while one that passed ab is tested
            // again. Taking the new number lets the next search carry from this one in turn.
            if (kept.carry_from && facts->answer_for == kept.carry_from && facts->answer == kept.carried) {
                facts->answer_for = kept.number;
                return facts->answer;
            }
        }
        // The tests sit in a lambda so that each early return ends up in answer and is stored
        // below, failures as well as passes.
        const bool answer = [&]() -> bool {
            // 1. Search.
            if (!state.search.isEmpty()) {
                if (facts) {
                    if (!facts->folded_known) {
                        facts->folded = folded_paths(set);
                        facts->pairs = pair_bits(facts->folded);
                        facts->folded_known = true;
                    }
                    if (!has_pairs(facts->pairs, search_pairs) || search->indexIn(facts->folded) < 0) return false;
                } else if (search->indexIn(folded_paths(set)) < 0) {
                    return false;
                }
            }
            // 2. Smallest file.
            if (state.file_bounds) {
                const SizeBounds b = *state.file_bounds;
                if (std::none_of(set.begin(), set.end(), [&](const auto& p) { return p && within(double(p->size), b); }))
                    return false;
            } else if (state.min_file_bytes > 0) {
                if (std::none_of(set.begin(), set.end(), [&](const auto& p) { return p && p->size >= state.min_file_bytes; }))
                    return false;
            }
            // 3. Copies.
            if (state.min_copies > 0 && set.size() < std::size_t(state.min_copies)) return false;
            // 4. Set size.
            if (state.set_bounds || state.min_set_bytes > 0) {
                std::int64_t total = 0;
                for (const auto& p : set)
                    if (p) total += p->size;
                if (state.set_bounds ? !within(double(total), *state.set_bounds) : total < state.min_set_bytes) return false;
            }
            // 5. Type.
            if (state.type != TYPE_ALL && !type_passes(state.type, set)) return false;
            // 6. Date.
            if (date.choice != DATE_ANY &&
                std::none_of(set.begin(), set.end(), [&](const auto& p) { return p && date.member(p->mtime); }))
                return false;
            // 7. Folder.
            if (!folders.isEmpty() &&
                std::none_of(set.begin(), set.end(), [&](const auto& p) { return p && under_any(p->path, folders); }))
                return false;
            // 8. Same folder.
            if (state.ignore_same_folder && set.size() > 1 && same_folder_everywhere(set)) return false;
            // 9. Hard links.
            if (state.exclude_hardlinks && set.size() > 1 && one_file_on_disk(set, in.links)) return false;
            // 10. Show.
            if (state.show == SHOW_EXACT && !_is_exact_set(set)) return false;
            if (wants_review) {
                // No store, no key and no record all leave this false, so such sets pass
                // SHOW_UNREVIEWED and fail SHOW_REVIEWED.
                bool reviewed = false;
                if (in.reviews) {
                    std::optional<SetKey> computed;
                    const std::optional<SetKey>* key = nullptr;
                    if (facts) {
                        if (!facts->key_known) {
                            // The key may itself come out empty; key_known records that it was
                            // worked out, so it is not tried again.
                            facts->key = _set_key(set);
                            facts->key_known = true;
                        }
                        key = &facts->key;
                    } else {
                        computed = _set_key(set);
                        key = &computed;
                    }
                    if (*key) {
                        const auto it = in.reviews->find(**key);
                        reviewed = it != in.reviews->end() && it->second.reviewed.value_or(false);
                    }
                }
                if (reviewed != (state.show == SHOW_REVIEWED)) return false;
            }
            // 11. Match badge.
            if (state.min_sim > 0) {
                std::optional<int> sim;
                if (facts) {
                    if (!facts->sim_known) {
                        facts->min_sim = _group_min_sim(set);
                        facts->sim_known = true;
                    }
                    sim = facts->min_sim;
                } else {
                    sim = _group_min_sim(set);
                }
                // With a threshold of 90, a set at 85 fails and one at 90 passes; a set without a
                // minimum similarity passes too.
                if (sim && *sim < state.min_sim) return false;
            }
            return true;
        }();
        if (facts && kept.number) {
            facts->answer_for = kept.number;
            facts->answer = answer;
        }
        return answer;
    };
}

bool answers_keep(const FilterState& state) {
    return state.date == DATE_ANY && !state.exclude_hardlinks && state.show != SHOW_EXACT &&
           state.show != SHOW_REVIEWED && state.show != SHOW_UNREVIEWED;
}

bool same_answers(const FilterState& a, const FilterState& b) {
    // Only the clock is levelled in the copy; the defaulted comparison covers the other fields, so
    // a field added to FilterState counts here without a change.
    FilterState other = b;
    other.now_s = a.now_s;
    return a == other;
}

std::optional<bool> answers_carry(const FilterState& before, const FilterState& now) {
    if (before.search == now.search) return std::nullopt;
    // Inheriting holds only while every other test is the same, so the states are compared with
    // the search text levelled. From ab to abc the result is false, from abc to b it is true, and
    // from ab to cd there is none.
    FilterState other = now;
    other.search = before.search;
    if (!same_answers(before, other)) return std::nullopt;
    // Folded paths that hold the longer text hold the shorter one too.
    if (now.search.contains(before.search)) return false;
    if (before.search.contains(now.search)) return true;
    return std::nullopt;
}

}  // namespace plx_ui
