#pragma once
// What a duplicate set is, from its records alone: its kind and badge, how
// sure the match is, how alike the members are, and what removing its extra
// copies may touch and frees. Only the hard-link identities a caller hands in
// come from the file system. Cheap enough to call per set on every refresh.

#include "core/models.h"
#include "platform/file_identity.h"

#include <QHash>
#include <QPixmap>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace plx_ui {

using plx_models::PhotoList;
using plx_models::PhotoSet;

// A path's hard-link identity, or nothing (archive member, unreadable file,
// no inode numbers). An empty reader means "do not look at hard links".
using LinkReader = std::function<std::optional<plx_platform::FileIdentity>(const QString& path)>;

// A shown text and its colour (#RRGGBB).
using TextAndColour = std::pair<QString, QString>;

// ---- Kind -----------------------------------------------------------------------

// The largest and smallest sizes lie within 1 % of the largest.
bool _same_size_set(const PhotoSet& set);
// Same size, one pixel size, and no format whose byte size follows from its
// pixel size. Judged from sizes and dimensions, not bytes.
bool _is_exact_set(const PhotoSet& set);
// The label, or "similar", "video", "exact", "resized" or "compressed".
QString _detection_kind(const PhotoSet& set);
// The shown name of a kind or label; an unknown key comes back unchanged.
QString _detect_kind_label(const QString& kind);
// One sentence about the kind, or an empty text.
QString _kind_explainer(QStringView kind);
// A filled round dot `d` logical pixels wide, drawn at device pixel ratio 2.
QPixmap _kind_dot_icon(const QString& colour, int d = 9);
// The badge of a set: its label's name and colour, else judged from content.
TextAndColour _relationship_label(const PhotoSet& set);
TextAndColour _relationship_label_from_content(const PhotoSet& set, const std::vector<std::int64_t>& sizes);
// What the content of an unlabelled set says, with `lo` and `hi` its
// smallest and largest sizes; its badge. For callers that name many sets
// and keep the few texts.
enum class ContentRelation { Similar, Video, Exact, SameSize, Resized, Compressed };
inline constexpr int CONTENT_RELATIONS = 6;
ContentRelation _content_relation(const PhotoSet& set, std::int64_t lo, std::int64_t hi);
TextAndColour _content_relation_label(ContentRelation relation);

// The badge texts of many sets, each distinct text looked up once (one per
// thread: it is not shared).
class RelationTexts {
public:
    const QString& of(const PhotoSet& set);

private:
    std::array<std::optional<QString>, CONTENT_RELATIONS> content_;
    QHash<QString, QString> labels_;
};

// ---- Confidence and similarity ---------------------------------------------------

// The unified pair score of two records, 0 to 100.
using PairScore = std::function<double(const plx_models::PhotoInfo&, const plx_models::PhotoInfo&)>;

// "high", "medium" or "uncertain"; `score` defaults to the unified pair score.
QString _confidence_key(const PhotoSet& set, const PairScore& score = {});
TextAndColour _confidence_level(const PhotoSet& set, const PairScore& score = {});
// The text and colour of a confidence key, for a caller that has the key.
TextAndColour _confidence_level_of(const QString& key);
QString _confidence_explainer(QStringView key);
// The smallest whole percentage of likeness to the sharpest member, by the
// first perceptual hash; nothing when no member can be compared.
std::optional<int> _group_min_sim(const PhotoSet& set);
// The smallest and largest of those percentages; nothing as above.
std::optional<std::pair<int, int>> _group_sim_range(const PhotoSet& set);

// The set's reference copy: the sharpest member (no sharpness counts as 0;
// of equals the first). Null for an empty set.
plx_models::PhotoPtr _best_copy_for_sim(const PhotoSet& set);
// A copy's whole percentage of likeness to the reference by the first
// perceptual hash: 100 for the reference itself, at most 99 for any other
// copy; nothing when either has no perceptual hash.
std::optional<int> _similarity_to_best(const plx_models::PhotoInfo& info, const plx_models::PhotoInfo& best);

// The style sheet of a tinted QLabel badge in `colour`, fitted to the
// current palette's ground.
QString _tint_badge_style(const QString& colour);

// ---- Removal ---------------------------------------------------------------------

// The set's label allows automatic marking (an unlabelled set does).
bool _group_is_removable(const PhotoSet& set);
// The members with each physical file once (its first name in the set).
PhotoList _one_per_physical_file(const PhotoSet& set, const LinkReader& reader);
// Those, less archive members.
PhotoList _removable_members(const PhotoSet& set, const LinkReader& reader = {});
// Bytes freed by removing all but the biggest removable copy.
std::int64_t _group_reclaimable(const PhotoSet& set, const LinkReader& reader = {});

// Removed entries as (normalised path key, size).
using RemovedEntry = std::pair<QString, std::int64_t>;
using LinkIdMap = QHash<QString, std::optional<plx_platform::FileIdentity>>;
// The bytes a removal really freed: a hard-linked file counts once, and only
// when every one of its names went. `ids` may be null (no identities known).
std::int64_t _bytes_really_freed(const std::vector<RemovedEntry>& removed, const LinkIdMap* ids);

}  // namespace plx_ui
