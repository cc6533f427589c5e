#include "engine/grouping/grouping.h"

#include "core/file_identity.h"
#include "core/log.h"
#include "core/probes.h"
#include "engine/grouping/grouping_detail.h"
#include "engine/grouping/grouping_splits.h"
#include "engine/match/similarity_detail.h"
#include "engine/match/similarity_index.h"
#include "i18n/i18n.h"

#include <algorithm>
#include <chrono>
#include <compare>

namespace plx_grouping {

using plx_models::PhotoList;
using plx_models::PhotoSet;
using plx_models::ScanResult;

namespace {

// UTF-16 code units reordered so that comparing them compares code points:
// surrogates (U+D800..U+DFFF) stand for code points above every unit from
// U+E000 up.
inline char16_t code_point_order(char16_t u) {
    if (u >= 0xE000) return char16_t(u - 0x800);
    if (u >= 0xD800) return char16_t(u + 0x2000);
    return u;
}

std::strong_ordering by_code_points(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = code_point_order(a[i].unicode()), y = code_point_order(b[i].unicode());
        if (x != y) return x <=> y;
    }
    return a.size() <=> b.size();
}

// The form in which the system compares names.
QString case_form(const QString& path) {
#ifdef Q_OS_WIN
    QString s = path.toLower();
    s.replace(u'/', u'\\');
    return s;
#else
    return path;
#endif
}

// The keys met so far in one set. A set's keys are few: looked through in a
// list, hashed only past a few dozen.
class SeenKeys {
public:
    void start(std::size_t members) {
        listed_.clear();
        hashed_.clear();
        many_ = members > LISTED;
    }
    // True the first time `key` is met since start().
    bool first_time(const QString& key) {
        if (many_) {
            if (hashed_.contains(key)) return false;
            hashed_.insert(key);
        } else {
            if (std::find(listed_.begin(), listed_.end(), key) != listed_.end()) return false;
            listed_.push_back(key);
        }
        return true;
    }

private:
    static constexpr std::size_t LISTED = 32;
    std::vector<QString> listed_;
    QSet<QString> hashed_;
    bool many_ = false;
};

// Most wasted bytes first; sets that waste as much keep their order. Each
// set's figure is worked out once, not at every comparison.
ScanResult by_wasted_bytes(ScanResult groups) {
    std::vector<std::pair<std::int64_t, std::uint32_t>> order(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) order[i] = {-plx_models::wasted_bytes(groups[i]), std::uint32_t(i)};
    std::sort(order.begin(), order.end());
    // Put in that order where they are, a cycle of places at a time: no
    // second list of a library's sets.
    std::vector<std::uint32_t> from(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) from[k] = order[k].second;
    for (std::size_t k = 0; k < from.size(); ++k) {
        if (from[k] == k) continue;
        PhotoSet first = std::move(groups[k]);
        std::size_t at = k;
        while (from[at] != k) {
            const std::size_t next = from[at];
            groups[at] = std::move(groups[next]);
            from[at] = std::uint32_t(at);
            at = next;
        }
        groups[at] = std::move(first);
        from[at] = std::uint32_t(at);
    }
    return groups;
}

QString checking_text(int step) {
    return plx_i18n::tr("w_checking_groups") + QLatin1Char(' ') + QString::number(step) + QStringLiteral("/7");
}

}  // namespace

ScanResult build_groups(const PhotoList& infos, double sim_percent, bool find_exact, bool find_similar,
                        Md5Cache* md5_cache, const AbortCallback& should_abort, const StatusCallback& on_status,
                        std::optional<double> avail_ram_gb_hint, const QSet<QString>* singleton_paths, bool use_disk,
                        QSet<QString>* linked_out) {
    if (infos.size() > std::size_t(std::numeric_limits<plx_similarity::RecordIndex>::max()))
        throw std::length_error("grouping: more records than the union-find can address");
    if (!find_exact && !find_similar) return {};
    Md5Cache own_cache;
    Md5Cache& digests = md5_cache ? *md5_cache : own_cache;
    // One packed 32-bit parent table serves every library size, so the disk
    // index needs no other.
    plx_const::UnionFind uf(infos.size());

    if (find_exact) {
        if (!detail::match_exact(infos, uf, digests, should_abort, on_status)) return {};
        plx_similarity::detail::trim_memory();
    }
    if (find_similar) {
        const auto find = [&uf](plx_similarity::RecordIndex i) {
            return plx_similarity::RecordIndex(uf.find(std::uint32_t(i)));
        };
        const auto unite = [&uf](plx_similarity::RecordIndex a, plx_similarity::RecordIndex b) {
            uf.unite(std::uint32_t(a), std::uint32_t(b));
        };
        const auto outcome = plx_similarity::match_similar(infos, sim_percent, find, unite, should_abort, on_status,
                                                           avail_ram_gb_hint, singleton_paths, use_disk);
        // Failed: the disk index broke off; the matches made so far stand.
        if (outcome == plx_similarity::PassOutcome::Aborted) return {};
    }
    ScanResult groups = detail::read_out_sets(infos, uf, linked_out);
    groups = detail::run_checking_steps(std::move(groups), sim_percent, &digests, should_abort, on_status);

    return by_wasted_bytes(std::move(groups));
}

namespace {

// Whether `path` is the item's path, without making the item's.
bool names(const ExactItem& item, QStringView path) {
    return path.size() == item.path->size() + item.name.size() && path.startsWith(*item.path) &&
           path.sliced(item.path->size()) == item.name;
}

}  // namespace

ScanResult build_exact_groups(std::span<const ExactItem> items, const MemberRecords& members, double sim_percent,
                              Md5Cache* md5_cache, const AbortCallback& should_abort,
                              const StatusCallback& on_status, const ExactMemo* memo) {
    if (items.size() > std::size_t(std::numeric_limits<plx_similarity::RecordIndex>::max()))
        throw std::length_error("grouping: more records than the union-find can address");
    Md5Cache own_cache;
    Md5Cache& digests = md5_cache ? *md5_cache : own_cache;
    // The components that can hold a set: two paths or more. Every index of
    // them is asked for, so that a path named twice still stands when its
    // first record is left out.
    const auto key_of = [](const QString& path) {
        return plx_const::is_own_path_key(path) ? path : plx_const::normpath_key(path);
    };
    std::vector<std::vector<std::uint32_t>> components;
    std::vector<std::size_t> wanted;
    // Where the time after the byte comparison goes, for the debug log.
    using Clock = std::chrono::steady_clock;
    const auto ms_since = [](Clock::time_point t) {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
    };
    Clock::time_point step;
    qint64 components_ms = 0;
    {
        // The union-find's table goes before the records come.
        plx_const::UnionFind uf(items.size());
        if (!detail::match_exact(items, uf, digests, should_abort, on_status, memo)) return {};
        step = Clock::now();
        for (auto& component : uf.components()) {
            // The keys are not kept: the records hold the same paths, and
            // their keys are made from those (without a text of their own
            // where the path is its own key).
            const QString first = key_of(items[component.front()].whole());
            if (std::all_of(component.begin() + 1, component.end(),
                            [&](std::uint32_t i) { return key_of(items[i].whole()) == first; }))
                continue;
            wanted.insert(wanted.end(), component.begin(), component.end());
            components.push_back(std::move(component));
        }
    }
    std::sort(wanted.begin(), wanted.end());
    components_ms = ms_since(step);
    step = Clock::now();
    const PhotoList records = wanted.empty() ? PhotoList{} : members(wanted);
    const qint64 records_ms = ms_since(step);
    step = Clock::now();
    const auto record_of = [&](std::uint32_t i) {
        return records[std::size_t(std::lower_bound(wanted.begin(), wanted.end(), std::size_t(i)) - wanted.begin())];
    };
    // Read out as read_out_sets does over the records given, each set keyed
    // by its first member, as if the records left out had never been there.
    // That member is the component's first with a record (the first is never
    // a repeat), so the sets are put in order before they are made.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> order;   // (first member, component)
    order.reserve(components.size());
    for (std::size_t c = 0; c < components.size(); ++c)
        for (const std::uint32_t i : components[c])
            if (record_of(i)) {
                order.emplace_back(i, std::uint32_t(c));
                break;
            }
    std::sort(order.begin(), order.end());
    // The checking steps ask md5_cache for the digests of the sets they
    // examine for coherence: the memo's are lent to it for those, and taken
    // back after, since md5_cache holds only the digests read now.
    std::vector<QString> lent;
    const auto lend = [&](const std::vector<std::uint32_t>& component) {
        if (!memo || !memo->digest || component.size() < 3) return;
        for (const std::uint32_t i : component) {
            // A record that holds the item's path shares its text.
            const plx_models::PhotoPtr& r = record_of(i);
            QString path = r && names(items[i], r->path) ? r->path : items[i].whole();
            if (digests.contains(path)) continue;
            if (const std::optional<plx_const::Digest> d = memo->digest(i)) {
                digests.insert(path, *d);
                lent.push_back(std::move(path));
            }
        }
    };
    ScanResult groups;
    groups.reserve(order.size());
    SeenKeys seen;
    for (const auto& [first, c] : order) {
        std::vector<std::uint32_t>& component = components[c];
        PhotoList set;
        set.reserve(component.size());
        seen.start(component.size());
        for (std::size_t k = 0; k < component.size(); ++k) {
            const std::uint32_t i = component[k];
            plx_models::PhotoPtr r = record_of(i);
            if (!r) continue;
            const QString key = key_of(r->path);
            if (!seen.first_time(key)) continue;
            set.push_back(std::move(r));
        }
        if (set.size() >= 2) {
            groups.push_back(PhotoSet::plain(std::move(set)));
            if (examined_for_coherence(groups.back())) lend(component);
        }
        // What built the set goes as the sets come: the room is theirs.
        std::vector<std::uint32_t>().swap(component);
    }
    std::vector<std::vector<std::uint32_t>>().swap(components);
    const qint64 sets_ms = ms_since(step);
    step = Clock::now();
    groups = detail::run_checking_steps(std::move(groups), sim_percent, &digests, should_abort, on_status);
    for (const QString& path : lent) digests.remove(path);
    const qint64 checking_ms = ms_since(step);
    step = Clock::now();
    groups = by_wasted_bytes(std::move(groups));
    PLX_DEBUG("[grouping] exact sets: components %1 ms · records %2 ms (%3) · sets %4 ms · checking %5 ms · order %6 ms",
              components_ms, records_ms, qint64(wanted.size()), sets_ms, checking_ms, ms_since(step));
    return groups;
}

namespace detail {

bool match_exact(const PhotoList& infos, plx_const::UnionFind& uf, Md5Cache& md5_cache, const AbortCallback& abort,
                 const StatusCallback& status) {
    std::vector<ExactItem> items(infos.size());
    for (std::size_t i = 0; i < infos.size(); ++i)
        if (infos[i]) items[i] = {&infos[i]->path, infos[i]->size};
    return match_exact(std::span<const ExactItem>(items), uf, md5_cache, abort, status);
}

ScanResult read_out_sets(const PhotoList& infos, plx_const::UnionFind& uf, QSet<QString>* linked_out) {
    ScanResult sets;
    SeenKeys seen;
    for (const auto& component : uf.components()) {
        PhotoList members;
        members.reserve(component.size());
        seen.start(component.size());
        for (const std::uint32_t i : component) {
            const QString& path = infos[i]->path;
            if (!seen.first_time(plx_const::is_own_path_key(path) ? path : plx_const::normpath_key(path))) continue;
            members.push_back(infos[i]);
        }
        if (members.size() < 2) continue;
        if (linked_out)
            for (const auto& p : members) linked_out->insert(p->path);
        sets.push_back(PhotoSet::plain(std::move(members)));
    }
    return sets;
}

ScanResult run_checking_steps(ScanResult groups, double sim_percent, Md5Cache* md5_cache,
                              const AbortCallback& abort, const StatusCallback& status) {
    const auto step = [&](int k) {
        if (status) detail::say(status, checking_text(k));
    };
    step(1);
    groups = _split_incoherent_video_groups(std::move(groups), md5_cache, abort);
    step(2);
    groups = _split_weak_variant_bridges(std::move(groups), sim_percent, abort);
    step(3);
    groups = _split_runaway_chains(std::move(groups), sim_percent, abort);
    step(4);
    groups = _demote_same_moment(std::move(groups), abort);
    // The last three each look for a kind of file; most libraries' sets hold
    // none of some kind, and a look at every member costs each one as much.
    const DemotionKinds kinds = demotion_kinds(groups);
    step(5);
    if (kinds.raw) groups = _demote_raw_jpeg(std::move(groups));
    step(6);
    if (kinds.animation) groups = _demote_animation(std::move(groups), abort);
    step(7);
    if (kinds.image) groups = _demote_cover_art(std::move(groups));

    return groups;
}

}  // namespace detail

bool _same_bytes(const QString& a, const QString& b, Md5Cache* md5_cache) {
    const auto digest_of = [&](const QString& path) -> std::optional<plx_const::Digest> {
        if (md5_cache)
            if (const auto it = md5_cache->constFind(path); it != md5_cache->cend()) return *it;
        const auto hex = detail::exact_readers().md5 ? detail::exact_readers().md5(path) : plx_const::file_md5(path);
        const auto d = hex ? plx_const::Digest::from_hex(*hex) : std::nullopt;
        if (d && md5_cache) md5_cache->insert(path, *d);
        return d;
    };
    const auto da = digest_of(a);
    if (!da) return false;
    const auto db = digest_of(b);
    return db && *da == *db;
}

PhotoSet& _seed_order(PhotoSet& g) {
    if (std::any_of(g.begin(), g.end(), [](const auto& p) { return !p; })) return g;
    // Most sets come in this order already: nothing to make for them.
    const auto before = [](const plx_models::PhotoPtr& x, const plx_models::PhotoPtr& y) {
        const auto c = by_code_points(case_form(x->path), case_form(y->path));
        return c != 0 ? c < 0 : by_code_points(x->path, y->path) < 0;
    };
    if (std::is_sorted(g.begin(), g.end(), before)) return g;
    std::vector<std::pair<QString, plx_models::PhotoPtr>> keyed;
    keyed.reserve(g.size());
    for (auto& p : g.members) keyed.emplace_back(case_form(p->path), std::move(p));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) {
        const auto c = by_code_points(x.first, y.first);
        if (c != 0) return c < 0;
        return by_code_points(x.second->path, y.second->path) < 0;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) g.members[i] = std::move(keyed[i].second);
    return g;
}

}  // namespace plx_grouping
