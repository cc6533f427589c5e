/*
 * Derives what a card says about a set from its label and its members' recorded facts: how the
 * copies relate, how sure the match is, how alike the pictures are, and what removal could free. A
 * label decides the relation outright; without one, file sizes, pixel sizes and extensions are
 * tested in a fixed order, and the first match wins. Likeness figures compare perceptual hashes
 * against the sharpest copy. The removal figures pass through one filter that counts names of the
 * same physical file once, so the member lists and the byte counts agree.
 */
#include "ui/results/set_classification.h"

#include "core/kinds.h"
#include "core/member_key.h"
#include "core/number_text.h"
#include "core/path_text.h"
#include "engine/deep/deep_score.h"
#include "i18n/i18n.h"
#include "pipeline/scan_worker.h"
#include "ui/services/detect_kinds.h"
#include "ui/theme/colours.h"
#include "ui/theme/fonts.h"

#include <QColor>
#include <QPainter>

#include <algorithm>
#include <array>
#include <bit>
#include <map>
#include <unordered_set>

namespace plx_ui {
namespace {

// Labels with a shown name but no colour and no place in the kind order.
struct ExtraLabel {
    QStringView label;
    const char* name_key;
};
// Searched only after DETECT_KIND_ORDER, so a label present in both takes its name from there.
constexpr ExtraLabel EXTRA_LABELS[] = {
    {u"cleanup", "cu_menu_files"},
    {u"unique", "kind_unique"},
    {u"false-positive", "kind_false_positive"},
    {u"unreadable-label", "kind_unknown"},
};

std::pair<std::int64_t, std::int64_t> size_range(const PhotoSet& set) {
    // Reads the first member unchecked: callers must rule out an empty set before asking.
    std::int64_t lo = set.members.front()->size, hi = lo;
    for (const auto& p : set) {
        lo = std::min(lo, p->size);
        hi = std::max(hi, p->size);
    }
    return {lo, hi};
}

bool all_videos(const PhotoSet& set) {
    const auto& videos = plx_const::VIDEO_EXTS();
    // An empty set would pass this test, which is why _detection_kind and _relationship_label
    // settle that case earlier.
    return std::all_of(set.begin(), set.end(), [&](const auto& p) { return videos.contains_ext_of(p->path); });
}

// One aspect ratio (to two decimals, ties to even) over the members with a
// height, and more than one pixel size among all members.
bool one_aspect_several_sizes(const PhotoSet& set) {
    // For example 4000x3000 and 1600x1200 both round to 1.33 and count as one aspect, while
    // 1920x1080 gives 1.78 and ends the match. Members without a height are skipped, which also
    // avoids dividing by zero.
    std::optional<double> aspect;
    bool one_aspect = true;
    for (const auto& p : set) {
        if (p->height <= 0) continue;
        const double a = plx_const::round_decimals(double(p->width) / double(p->height), 2);
        if (aspect && *aspect != a) one_aspect = false;
        aspect = a;
    }
    if (!one_aspect) return false;
    const auto& first = set.members.front();
    return std::any_of(set.begin(), set.end(),
                       [&](const auto& p) { return p->width != first->width || p->height != first->height; });
}

// The smallest file must be under 40% of the largest: 3 MB beside 10 MB qualifies, 5 MB beside 10
// MB does not. The explainer text for "compressed" quotes this limit, so the two change together.
bool compressed(std::int64_t lo, std::int64_t hi) { return hi > 0 && double(lo) < 0.4 * double(hi); }

bool has_phash(const plx_models::PhotoInfo& p) { return !p.phash_ints.empty(); }

}  // namespace

// Sizes match when the spread is under 1% of the largest: 9,950,000 and 10,000,000 bytes differ by
// 0.5% and pass. A set whose largest size is 0 never matches, as nothing is known to compare.
bool _same_size_set(const PhotoSet& set) {
    if (set.empty()) return false;
    const auto [lo, hi] = size_range(set);
    if (hi <= 0) return false;
    return double(hi - lo) / double(hi) < 0.01;
}

// Works from recorded sizes, dimensions and extensions. A single member with an extension from the
// fixed-size list is enough to refuse the whole set.
bool _is_exact_set(const PhotoSet& set) {
    if (!_same_size_set(set)) return false;
    const auto& first = set.members.front();
    const auto& fixed = plx_workers::_FIXED_SIZE_EXTS();
    return std::all_of(set.begin(), set.end(), [&](const auto& p) {
        return p->width == first->width && p->height == first->height && !fixed.contains_ext_of(p->path);
    });
}

QString _detection_kind(const PhotoSet& set) {
    if (!set.label.isEmpty()) return set.label;
    if (set.empty()) return QStringLiteral("similar");
    if (all_videos(set)) return QStringLiteral("video");
    if (_is_exact_set(set)) return QStringLiteral("exact");
    // Must come before the compressed test, since a scaled-down picture is often far smaller in
    // bytes too: 4000x3000 at 8 MB with 2000x1500 at 2 MB fits both tests and is reported as
    // resized.
    if (one_aspect_several_sizes(set)) return QStringLiteral("resized");
    const auto [lo, hi] = size_range(set);
    if (compressed(lo, hi)) return QStringLiteral("compressed");
    return QStringLiteral("similar");
}

QString _detect_kind_label(const QString& kind) {
    for (const auto& k : DETECT_KIND_ORDER)
        if (k.kind == kind) return plx_i18n::tr(k.name_key);
    for (const auto& e : EXTRA_LABELS)
        if (e.label == kind) return plx_i18n::tr(e.name_key);
    // An unknown kind is shown as its raw key instead of an empty name.
    return kind;
}

QString _kind_explainer(QStringView kind) {
    // Only the English is static; the translation is asked for at each call, so the result is not
    // tied to the language of the first one. A kind without a text gives an empty string.
    static const std::pair<QStringView, const char*> texts[] = {
        {u"exact", "Byte-for-byte identical files. Keeping one is always safe."},
        {u"resized", "The same picture stored at different pixel sizes — usually keep the largest."},
        {u"compressed",
         "The same picture, but one copy is far smaller in bytes (under 40% of the largest) — typically a "
         "re-saved or messenger-shrunk copy. Keep the bigger, better-quality one."},
        {u"similar", "Visually near-identical, but not a straight re-encode of one another."},
        {u"video", "Clips that match each other. Length is the fastest way to tell two of them apart."},
        {u"unverified",
         "The extra check could not settle this set, so it was left exactly as the scan found it. Nothing here is "
         "ever picked automatically — look before removing anything."},
    };
    for (const auto& [k, english] : texts)
        if (k == kind) return plx_i18n::trt(QString::fromUtf8(english));
    return {};
}

QPixmap _kind_dot_icon(const QString& colour, int d) {
    // Drawn at twice the size and then marked with a pixel ratio of 2: for `d` = 10 the pixmap has
    // 20x20 pixels and takes up 10x10. The ratio is set after painting because it would otherwise
    // scale the painter's coordinates, and the inner block ends the painter before the pixmap is
    // changed and returned.
    QPixmap pm(2 * d, 2 * d);
    pm.fill(Qt::transparent);
    {
        QPainter painter(&pm);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(colour));
        painter.drawEllipse(0, 0, 2 * d, 2 * d);
    }
    pm.setDevicePixelRatio(2.0);
    return pm;
}

TextAndColour _relationship_label(const PhotoSet& set) {
    if (!set.label.isEmpty()) return {_detect_kind_label(set.label), detect_kind_color(set.label).toString()};
    if (set.empty()) return _content_relation_label(ContentRelation::Similar);
    const auto [lo, hi] = size_range(set);
    return _content_relation_label(_content_relation(set, lo, hi));
}

// Uses the caller's sizes for the range instead of the recorded ones. The exact test inside
// _content_relation still reads the records, so sizes that agree here give Exact only if the
// recorded sizes agree as well, and SameSize otherwise.
TextAndColour _relationship_label_from_content(const PhotoSet& set, const std::vector<std::int64_t>& sizes) {
    if (sizes.empty() || set.empty()) return _content_relation_label(ContentRelation::Similar);
    const auto [lo, hi] = std::minmax_element(sizes.begin(), sizes.end());
    return _content_relation_label(_content_relation(set, *lo, *hi));
}

// Needs a set with members, and `lo` and `hi` as its size range. Unlike _detection_kind, it stops
// at any set of nearly equal sizes: 4000x3000 at 5.00 MB with 2000x1500 at 4.98 MB is SameSize
// here but "resized" there.
ContentRelation _content_relation(const PhotoSet& set, std::int64_t lo, std::int64_t hi) {
    if (all_videos(set)) return ContentRelation::Video;
    const bool same_size = hi > 0 && double(hi - lo) / double(hi) < 0.01;
    if (same_size) return _is_exact_set(set) ? ContentRelation::Exact : ContentRelation::SameSize;
    if (one_aspect_several_sizes(set)) return ContentRelation::Resized;
    if (compressed(lo, hi)) return ContentRelation::Compressed;
    return ContentRelation::Similar;
}

TextAndColour _content_relation_label(ContentRelation relation) {
    switch (relation) {
    case ContentRelation::Video: return {_detect_kind_label(QStringLiteral("video")), detect_kind_color(u"video").toString()};
    case ContentRelation::Exact: return {plx_i18n::tr("rel_exact"), QStringLiteral("#34D399")};
    case ContentRelation::SameSize: return {plx_i18n::tr("rel_same_size"), QStringLiteral("#34D399")};
    case ContentRelation::Resized: return {plx_i18n::tr("rel_resized"), QStringLiteral("#FBBF24")};
    case ContentRelation::Compressed: return {plx_i18n::tr("rel_compressed"), QStringLiteral("#FB923C")};
    case ContentRelation::Similar: break;
    }
    return {_detect_kind_label(QStringLiteral("similar")), UNKNOWN_KIND_COLOR.toString()};
}

// Keeps one text per label and one per content relation, so a long list of sets does not translate
// the same words again. A stored text is not renewed here, even if the language changes meanwhile.
const QString& RelationTexts::of(const PhotoSet& set) {
    if (!set.label.isEmpty()) {
        auto it = labels_.find(set.label);
        if (it == labels_.end()) it = labels_.insert(set.label, _relationship_label(set).first);
        return *it;
    }
    ContentRelation r = ContentRelation::Similar;
    if (!set.empty()) {
        const auto [lo, hi] = size_range(set);
        r = _content_relation(set, lo, hi);
    }
    // The enum value is the index, so `content_` must have a place for every ContentRelation.
    std::optional<QString>& text = content_[std::size_t(r)];
    if (!text) text = _content_relation_label(r).first;
    return *text;
}

QString _confidence_key(const PhotoSet& set, const PairScore& score) {
    if (set.size() < 2) return QStringLiteral("high");
    // An unlabelled set without a single perceptual hash was not matched by one, so there is
    // nothing to average. One hashed member is enough to go on to scoring.
    if (set.label.isEmpty() && std::none_of(set.begin(), set.end(), [](const auto& p) { return has_phash(*p); }))
        return QStringLiteral("high");
    const auto& anchor = *set.members.front();
    double sum = 0;
    for (std::size_t i = 1; i < set.size(); ++i)
        sum += score ? score(anchor, *set[i]) : plx_hashing::_unified_score(anchor, *set[i]);
    // The mean covers the first member against each other one, not all pairs. Scores of 96, 90 and
    // 60 average 82, which is still "medium"; the "uncertain" text quotes that 82% limit.
    const double mean = sum / double(set.size() - 1);
    if (mean >= 95) return QStringLiteral("high");
    if (mean >= 82) return QStringLiteral("medium");
    return QStringLiteral("uncertain");
}

TextAndColour _confidence_level(const PhotoSet& set, const PairScore& score) {
    return _confidence_level_of(_confidence_key(set, score));
}

TextAndColour _confidence_level_of(const QString& key) {
    // The level's key doubles as its translation key. A key outside the table comes back as it is,
    // in the unknown colour.
    for (const auto& c : CONF_COLOR)
        if (c.level == key) return {plx_i18n::tr(key.toStdString()), c.color.toString()};
    return {key, UNKNOWN_KIND_COLOR.toString()};
}

QString _confidence_explainer(QStringView key) {
    static const std::pair<QStringView, const char*> texts[] = {
        {u"high", "Every signal agrees — these are the same picture."},
        {u"medium", "A strong match, but not perfect — worth a glance before removing."},
        {u"uncertain",
         "The signals only partly agree (average match below 82%). Check these yourself before removing anything."},
    };
    for (const auto& [k, english] : texts)
        if (k == key) return plx_i18n::trt(QString::fromUtf8(english));
    return {};
}

namespace {

// (1 − d / 64) × 100 for d differing bits of the first perceptual hashes,
// whole, halves to even, within 0..cap.
int hash_likeness(const plx_models::PhotoInfo& a, const plx_models::PhotoInfo& b, double cap) {
    // Both records must have a hash, which the callers check. With 5 differing bits, (1 - 5 / 64)
    // x 100 is 92.19 and gives 92.
    const int d = std::popcount(a.phash_ints[0] ^ b.phash_ints[0]);
    const double sim = plx_const::round_half_even((1.0 - double(d) / 64.0) * 100.0);
    return int(std::clamp(sim, 0.0, cap));
}

}  // namespace

plx_models::PhotoPtr _best_copy_for_sim(const PhotoSet& set) {
    if (set.empty()) return nullptr;
    plx_models::PhotoPtr best = set.members.front();
    for (const auto& p : set)
        if (p->sharpness.value_or(0.0) > best->sharpness.value_or(0.0)) best = p;
    return best;
}

std::optional<int> _similarity_to_best(const plx_models::PhotoInfo& info, const plx_models::PhotoInfo& best) {
    if (!has_phash(info) || !has_phash(best)) return std::nullopt;
    // Compares addresses, not contents: 100 is reserved for the best copy itself. Another file
    // with an identical hash is capped at 99, so it cannot pass for the reference.
    if (&info == &best) return 100;
    return hash_likeness(info, best, 99.0);
}

// The lowest likeness to the sharpest copy. Nothing comes back when that copy has no hash or no
// other member has one. Here the cap is 100, so identical hashes do show as 100.
std::optional<int> _group_min_sim(const PhotoSet& set) {
    const auto ref = _best_copy_for_sim(set);
    if (!ref || !has_phash(*ref)) return std::nullopt;
    std::optional<int> low;
    for (const auto& p : set) {
        if (p == ref || !has_phash(*p)) continue;
        const int pct = hash_likeness(*ref, *p, 100.0);
        low = low ? std::min(*low, pct) : pct;
    }
    return low;
}

std::optional<std::pair<int, int>> _group_sim_range(const PhotoSet& set) {
    const auto ref = _best_copy_for_sim(set);
    if (!ref || !has_phash(*ref)) return std::nullopt;
    // Follows the same rules as _group_min_sim, so its lower end equals that function's answer.
    // Members 3 and 10 bits away from the reference score 95 and 84, giving the range 84 to 95.
    std::optional<std::pair<int, int>> range;
    for (const auto& p : set) {
        if (p == ref || !has_phash(*p)) continue;
        const int pct = hash_likeness(*ref, *p, 100.0);
        range = range ? std::pair{std::min(range->first, pct), std::max(range->second, pct)} : std::pair{pct, pct};
    }
    return range;
}

QString _tint_badge_style(const QString& colour) {
    // The tint and the border are taken from the adjusted ink, not from `colour`, so that all
    // three stay in one hue. Each arg() fills every place of the lowest marker left, so the order
    // of the calls must follow the numbers.
    const QString ink = plx_theme::on_ground(colour);
    const QColor c(ink);
    return QStringLiteral("QLabel { background: rgba(%1, %2, %3, 0.14); color: %4; "
                          "border: 1px solid rgba(%1, %2, %3, 0.42); border-radius: %5px; "
                          "padding: 1px 9px; font-size: 10px; font-weight: 700; }")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(ink)
        .arg(plx_theme::UI_PILL);
}

bool _group_is_removable(const PhotoSet& set) { return !is_no_autodelete_label(set.label); }

namespace {

struct IdHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& id) const {
        // The multiplication keeps the two halves apart: a plain xor would give (1, 2) and (2, 1)
        // the same hash.
        return std::hash<std::uint64_t>()(id.first * 0x9E3779B97F4A7C15ull ^ id.second);
    }
};

// Calls `keep` for each member that stands for its physical file (the first
// name of each; members without identity always), in set order.
template <typename Keep>
void each_physical_file(const PhotoSet& set, const LinkReader& reader, Keep keep) {
    // Without a reader no two names can be told to be one file, and a lone member has no other
    // name in the set, so all are kept.
    if (!reader || set.size() < 2) {
        for (const auto& p : set) keep(p);
        return;
    }
    // Sets are mostly a handful of members: a short list beats a hash set,
    // which only large sets get.
    using Id = std::pair<std::uint64_t, std::uint64_t>;
    constexpr std::size_t SHORT = 32;
    std::array<Id, SHORT> seen;
    std::size_t seen_count = 0;
    std::unordered_set<Id, IdHash> seen_many;
    for (const auto& p : set) {
        if (const auto id = reader(p->path)) {
            const Id key{id->device, id->inode};
            // The set's size, not the number seen, picks the container, so one set uses one
            // container throughout. It also bounds the array: at most 32 members can store at most
            // 32 identities.
            if (set.size() <= SHORT) {
                if (std::find(seen.begin(), seen.begin() + seen_count, key) != seen.begin() + seen_count) continue;
                seen[seen_count++] = key;
            } else if (!seen_many.insert(key).second) {
                continue;
            }
        }
        keep(p);
    }
}

// Both _removable_members and _group_reclaimable leave these members out, so the files offered and
// the bytes promised cover the same members.
bool is_member_key(const plx_models::PhotoPtr& p) { return p->path.contains(plx_const::ARCHIVE_SEP); }

}  // namespace

PhotoList _one_per_physical_file(const PhotoSet& set, const LinkReader& reader) {
    if (!reader || set.size() < 2) return set.members;
    PhotoList out;
    out.reserve(set.size());
    each_physical_file(set, reader, [&](const plx_models::PhotoPtr& p) { out.push_back(p); });
    return out;
}

// Lists every candidate without setting a keeper aside; that choice is left to the caller. If B is
// a hard link to A, the set A, B, C gives A and C.
PhotoList _removable_members(const PhotoSet& set, const LinkReader& reader) {
    PhotoList out;
    out.reserve(set.size());
    each_physical_file(set, reader, [&](const plx_models::PhotoPtr& p) {
        if (!is_member_key(p)) out.push_back(p);
    });
    return out;
}

std::int64_t _group_reclaimable(const PhotoSet& set, const LinkReader& reader) {
    if (!_group_is_removable(set)) return 0;
    std::size_t count = 0;
    std::int64_t sum = 0, largest = 0;
    each_physical_file(set, reader, [&](const plx_models::PhotoPtr& p) {
        if (is_member_key(p)) return;
        const std::int64_t size = std::max<std::int64_t>(p->size, 0);
        ++count;
        sum += size;
        largest = std::max(largest, size);
    });
    // The largest copy is counted as the one that stays: sizes 5, 3 and 2 free 5. A negative size
    // has been counted as 0, so it cannot lower the sum.
    return count < 2 ? 0 : sum - largest;
}

// Space returns only when a file's last name goes. With a link count of 3, removing two names
// frees nothing, and removing all three frees the size once. `removed` should hold a name only
// once, since a repeat would count as another removed name, and `ids` must use the same form of
// key.
std::int64_t _bytes_really_freed(const std::vector<RemovedEntry>& removed, const LinkIdMap* ids) {
    struct Physical {
        std::uint64_t removed_names = 0;
        std::uint64_t link_count = 1;
        std::int64_t largest = 0;
    };
    std::map<std::pair<std::uint64_t, std::uint64_t>, Physical> files;
    std::int64_t freed = 0;
    for (const auto& [key, size] : removed) {
        std::optional<plx_platform::FileIdentity> id;
        if (ids)
            if (const auto it = ids->constFind(key); it != ids->cend()) id = *it;
        // Without a usable identity the entry is taken as a file of its own and counted in full.
        // An inode of 0 is treated as no identity, or unrelated files would merge into one.
        if (!id || id->inode == 0) {
            freed += size;
            continue;
        }
        const auto [it, fresh] = files.try_emplace({id->device, id->inode});
        // The link count comes from the first entry met for the file; a reported 0 is raised to 1,
        // the name just removed.
        if (fresh) it->second.link_count = std::max<std::uint64_t>(id->link_count, 1);
        ++it->second.removed_names;
        it->second.largest = std::max(it->second.largest, size);
    }
    for (const auto& [_, f] : files)
        if (f.removed_names >= f.link_count) freed += f.largest;
    return freed;
}

}  // namespace plx_ui
