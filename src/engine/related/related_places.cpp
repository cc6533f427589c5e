// Places: photos taken within a radius of a seed photo.

#include "engine/related/related_groups.h"

#include "engine/related/related_detail.h"
#include "engine/related/related_facts.h"

#include <QSet>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <numeric>

namespace plx_related {

// Groups located photos into stars around seed photos, using a latitude-sorted index instead of
// comparing every pair. Seeds are taken in input order; each looks only at its latitude band,
// where AliveIndex skips positions already claimed and distance_km makes the final decision. A
// claimed position leaves the AliveIndex for good, and if it joined a group it is marked in
// PositionBits, so a later seed with no free neighbours can still find that group. The two
// structures share sorted positions, not indices into the input.
AliveIndex::AliveIndex(std::size_t n) : nxt_(n + 1) { std::iota(nxt_.begin(), nxt_.end(), std::size_t(0)); }

// Follows the links to the live position, then points every entry passed straight at it, so later
// calls skip the whole run. With 2 and 3 killed, first_from(2) walks 2, 3, 4 and leaves entry 2
// pointing at 4. The extra last entry is its own target and ends every walk, giving n when nothing
// is left.
std::size_t AliveIndex::first_from(std::size_t p) {
    if (p >= nxt_.size()) return nxt_.size() - 1;
    std::size_t live = p;
    while (nxt_[live] != live) live = nxt_[live];
    while (nxt_[p] != live) {
        const std::size_t next = nxt_[p];
        nxt_[p] = live;
        p = next;
    }
    return live;
}

void AliveIndex::kill(std::size_t p) {
    // The end entry must stay live, or first_from would have nowhere to stop; killing n or beyond
    // does nothing.
    if (p + 1 < nxt_.size()) nxt_[p] = p + 1;
}

double distance_km(double lat1, double lon1, double lat2, double lon2) {
    double dlon = std::abs(lon1 - lon2);
    // Longitudes 179.9 and -179.9 differ by 359.8 on paper but by 0.2 degrees on the ground, about
    // 22 km at the equator.
    if (dlon > 180.0) dlon = 360.0 - dlon;
    const double north_south = std::abs(lat1 - lat2) * 111.0;
    const double mean_lat = (lat1 + lat2) / 2.0 * std::numbers::pi / 180.0;
    // A degree of longitude shrinks with latitude: at 60 degrees the cosine is 0.5, so it counts
    // 55.5 km instead of 111.
    const double east_west = dlon * 111.0 * std::cos(mean_lat);
    return std::sqrt(north_south * north_south + east_west * east_west);
}

namespace {

using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;

struct Located {
    // Points into the caller's list, which must stay alive and unchanged during the search.
    const PhotoPtr* ref;
    LatLon at;
};

// Positions that belong to a group, for the lone seeds' search: a bit per
// position, scanned a word at a time.
class PositionBits {
public:
    explicit PositionBits(std::size_t n) : words_((n + 63) / 64) {}
    void set(std::size_t p) { words_[p / 64] |= std::uint64_t(1) << (p % 64); }
    // Calls f(p) for each set position in [from, to).
    template <class F>
    void for_each(std::size_t from, std::size_t to, F&& f) const {
        for (std::size_t w = from / 64; w * 64 < to; ++w) {
            std::uint64_t bits = words_[w];
            // Clears the positions below `from` in the first word only: from = 70 starts at word 1
            // and drops its bits 0 to 5.
            if (w == from / 64) bits &= ~std::uint64_t(0) << (from % 64);
            while (bits) {
                const std::size_t p = w * 64 + std::size_t(std::countr_zero(bits));
                if (p >= to) return;
                f(p);
                // Clears the lowest set bit, so the loop runs once per set position and they come
                // in ascending order.
                bits &= bits - 1;
            }
        }
    }

private:
    std::vector<std::uint64_t> words_;
};

Groups gps_location_groups(const PhotoList& infos, const PathSet& covered, double radius_km,
                           plx_media::MediaSigStore* cache, const AbortCallback& abort_cb,
                           std::vector<std::int64_t>* dropped_out) {
    std::vector<Located> located;
    for (std::size_t i = 0; i < infos.size(); ++i) {
        if (detail::asked_to_stop(abort_cb, i)) return {};
        const PhotoPtr& p = infos[i];
        // RAW files are not located: their image twin is.
        if (!p || detail::is_covered(covered, p->path) || !detail::has_ext_in(p->path, plx_const::IMAGE_EXTS()))
            continue;
        if (const auto at = _photo_latlon(p->path, cache, p->size, p->mtime)) located.push_back({&p, *at});
    }
    // No distance is within a negative radius or one that is no number.
    if (located.empty() || !(radius_km >= 0.0)) return {};

    const std::size_t n = located.size();
    std::vector<std::size_t> order(n);   // sorted position → located index
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return located[a].at.lat < located[b].at.lat; });
    // The inverse of `order`: latitudes 50, 10, 30 give order 1, 2, 0 and position 2, 0, 1.
    std::vector<std::size_t> position(n);   // located index → sorted position
    std::vector<double> lats(n);
    for (std::size_t p = 0; p < n; ++p) {
        position[order[p]] = p;
        lats[p] = located[order[p]].at.lat;
    }
    // Uses the same 111 km per degree as distance_km, whose north-south part alone would exceed
    // the radius outside this band. A radius of 1 km gives about 0.009 degrees either side.
    const double window = radius_km / 111.0;
    const auto within = [&](const LatLon& a, std::size_t p) {
        const LatLon& b = located[order[p]].at;
        return distance_km(a.lat, a.lon, b.lat, b.lon) <= radius_km;
    };

    AliveIndex alive(n);
    PositionBits grouped(n);
    // The initial 0 is also a valid group number, so an entry means something only where `grouped`
    // has its bit set.
    std::vector<std::uint32_t> group_of(n, 0);   // of grouped positions
    QSet<QString> used;
    std::vector<std::int64_t> dropped;   // reported only when the search completes
    Groups out;
    std::vector<std::size_t> gathered;
    for (std::size_t s = 0; s < n; ++s) {
        if (detail::asked_to_stop(abort_cb, s)) return {};
        const Located& seed = located[s];
        const QString& path = (*seed.ref)->path;
        if (used.contains(path)) continue;
        const std::size_t seed_pos = position[s];
        const std::size_t lo = std::size_t(std::lower_bound(lats.begin(), lats.end(), seed.at.lat - window) - lats.begin());
        const std::size_t hi = std::size_t(std::upper_bound(lats.begin(), lats.end(), seed.at.lat + window) - lats.begin());

        gathered.clear();
        for (std::size_t p = alive.first_from(lo); p < hi; p = alive.first_from(p + 1)) {
            if (p == seed_pos || !within(seed.at, p)) continue;
            gathered.push_back(p);
            // Stops at 500 neighbours, so an overfull seed counts as 501 however many more are
            // near.
            if (gathered.size() + 1 > RELATED_MAX_LEN) break;
        }
        const std::size_t size = gathered.size() + 1;

        used.insert(path);
        alive.kill(seed_pos);
        // Only the seed is used up here; its neighbours stay alive and can still form groups
        // around later seeds.
        if (size > RELATED_MAX_LEN) {
            dropped.push_back(std::int64_t(size));
            continue;
        }
        if (size >= 2) {
            // Taken before the push below, so it is the index the new group will have in `out`.
            const auto g = std::uint32_t(out.size());
            PhotoList members{*seed.ref};
            members.reserve(size);
            grouped.set(seed_pos);
            group_of[seed_pos] = g;
            for (std::size_t p : gathered) {
                const PhotoPtr& m = *located[order[p]].ref;
                members.push_back(m);
                used.insert(m->path);
                alive.kill(p);
                grouped.set(p);
                group_of[p] = g;
            }
            out.push_back(PhotoSet::related(std::move(members), QString::fromLatin1(GPS_LABEL)));
            continue;
        }
        // Alone: the first group (in order made) with room and a member near
        // the seed. Members near it lie in its latitude band.
        std::optional<std::uint32_t> best;
        // Neighbours claimed by earlier groups are no longer in `alive`, so this looks among them.
        // The distance is computed last, only for a group that would improve on the best so far.
        grouped.for_each(lo, hi, [&](std::size_t p) {
            const std::uint32_t g = group_of[p];
            if ((!best || g < *best) && out[g].size() < RELATED_MAX_LEN && within(seed.at, p)) best = g;
        });
        if (best) {
            out[*best].members.push_back(*seed.ref);
            // The joined seed can now draw in further lone seeds, so a group may reach beyond its
            // first seed's radius: with 1 km, photos at 0, 0.9 and 1.8 km in a line end up
            // together.
            grouped.set(seed_pos);
            group_of[seed_pos] = *best;
        }
    }
    // Appends, keeping what the caller's list already held; an aborted search returns earlier and
    // adds nothing.
    if (dropped_out) dropped_out->insert(dropped_out->end(), dropped.begin(), dropped.end());
    return out;
}

}  // namespace

Groups _gps_location_groups(const PhotoList& infos, const PathSet& covered_paths, double radius_km,
                            plx_media::MediaSigStore* cache, const AbortCallback& abort_cb,
                            std::vector<std::int64_t>* dropped_out) {
    return detail::guarded("place finder", [&] {
        return gps_location_groups(infos, covered_paths, radius_km, cache, abort_cb, dropped_out);
    });
}

}  // namespace plx_related
