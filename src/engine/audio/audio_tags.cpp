/*
 * Finds audio files that look like one recording by matching normalised artist and title, then
 * duration. Each path yields a key from its tags or, failing that, from its name; files are
 * bucketed by key, each bucket is cut into parts by duration, and a part becomes a new set or adds
 * to one existing set. Additions are only collected while the buckets are walked and reach the
 * caller's sets in the last step, after the loop that can abort.
 */
#include "engine/audio/audio_tags.h"

#include "core/capabilities.h"
#include "core/kinds.h"
#include "core/path_text.h"
#include "platform/files.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>


#include <algorithm>
#include <cmath>
#include <limits>

namespace plx_media {
namespace {

using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;

// Without this option \w matches ASCII only, so non_word() would turn a Cyrillic title into
// nothing but blanks.
constexpr auto UNICODE = QRegularExpression::UseUnicodePropertiesOption;

// Progress of the tag pass: from this many files on, every PROGRESS_EVERY.
constexpr std::size_t PROGRESS_MIN_FILES = 40;
constexpr std::size_t PROGRESS_EVERY = 25;

// The keyword or year must come right after the opening bracket: "(Live at Leeds)" is removed,
// "(Recorded Live)" stays.
const QRegularExpression& noise_note() {
    static const QRegularExpression re(
        QStringLiteral(R"(\s*[(\[]\s*(?:remaster(?:ed)?|remix|live|acoustic|explicit|clean|radio edit|mono|)"
                       R"(stereo|bonus track|deluxe|(?:19|20)\d{2})[^)\]]*[)\]])"),
        UNICODE | QRegularExpression::CaseInsensitiveOption);
    return re;
}
// White space is required before and after the word, so "defeat" is left alone; the cut runs to
// the end of the text, across line breaks too.
const QRegularExpression& featuring() {
    static const QRegularExpression re(QStringLiteral(R"(\s+feat\.?\s+.*)"),
                                       UNICODE | QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::DotMatchesEverythingOption);
    return re;
}
const QRegularExpression& non_word() {
    static const QRegularExpression re(QStringLiteral(R"([^\w\s])"), UNICODE);
    return re;
}
const QRegularExpression& white_run() {
    static const QRegularExpression re(QStringLiteral(R"(\s+)"), UNICODE);
    return re;
}
// "Artist - Title": the first dash with something other than white space on
// both sides.
const QRegularExpression& artist_dash_title() {
    // The lazy first group stops at the earliest usable dash, so "A - B - C" gives "A" and "B -
    // C".
    static const QRegularExpression re(QStringLiteral(u"^\\s*(\\S.*?)\\s*[-\u2013\u2014]\\s*(\\S.*)$"),
                                       UNICODE | QRegularExpression::DotMatchesEverythingOption);
    return re;
}

QString file_stem(const QString& path) {
    const QStringView root = plx_const::splitext(path).first;
    qsizetype cut = root.lastIndexOf(u'/');
#ifdef Q_OS_WIN
    cut = std::max(cut, root.lastIndexOf(u'\\'));
#endif
    return root.mid(cut + 1).toString();
}

}  // namespace

QString _norm_tag(const QString& value) {
    QString s = value.trimmed().toLower();
    // Bracketed notes go first, while their brackets still exist; non_word() would turn those into
    // spaces. White space is collapsed after that step because it adds some: "Help! (Remastered
    // 2009)" becomes "help!", then "help " and finally "help".
    s.remove(noise_note());
    s.remove(featuring());
    s.replace(non_word(), QStringLiteral(" "));
    s.replace(white_run(), QStringLiteral(" "));
    return s.trimmed();
}

std::optional<AudioTagKey> _audio_tag_key(const QString& path) {
    AudioTagKey key;
    if (plx_const::fixed_capabilities().HAS_TAGS) {
        if (const auto tags = detail::read_audio_tags(path)) {
            key.title = _norm_tag(tags->title);
            key.artist = _norm_tag(tags->artist);
            key.duration = tags->duration;
        }
    }
    // A title that was only a note, such as "(Live)", is empty by now and takes this path too. The
    // name then supplies both artist and title, replacing a tagged artist, while a duration from
    // the tags is kept.
    if (key.title.isEmpty()) {
        const QRegularExpressionMatch m = artist_dash_title().match(file_stem(path));
        if (m.hasMatch()) {
            key.artist = _norm_tag(m.captured(1));
            key.title = _norm_tag(m.captured(2));
        }
    }
    // An empty artist is accepted: such files match each other on title alone.
    if (key.title.isEmpty()) return std::nullopt;
    return key;
}

std::vector<std::vector<std::size_t>> _split_by_duration(std::span<const DurationItem> items) {
    std::vector<std::size_t> left(items.size());
    for (std::size_t i = 0; i < left.size(); ++i) left[i] = i;
    std::stable_sort(left.begin(), left.end(), [&](std::size_t a, std::size_t b) {
        const auto& da = items[a].duration;
        const auto& db = items[b].duration;
        if (da.has_value() != db.has_value()) return da.has_value();
        if (da && *da != *db) return *da < *db;
        return items[a].path < items[b].path;
    });

    std::vector<std::vector<std::size_t>> parts;
    std::vector<std::size_t> waiting;
    while (!left.empty()) {
        std::vector<std::size_t> part;
        // Fitting every member is fitting the shortest and the longest known.
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        auto take = [&](std::size_t i) {
            part.push_back(i);
            if (const auto& d = items[i].duration) {
                lo = std::min(lo, *d);
                hi = std::max(hi, *d);
            }
        };
        take(left.front());
        waiting.clear();
        for (std::size_t k = 1; k < left.size(); ++k) {
            const auto& d = items[left[k]].duration;
            // lo > hi holds only while the part has no known duration. With 100, 102, 104 and an
            // unknown, the first part takes 100 and 102, refuses 104 because it is 4 from lo, and
            // takes the unknown; 104 then forms a part of its own.
            const bool fits = !d || ((lo > hi) || (std::abs(*d - lo) <= DUR_TOL && std::abs(*d - hi) <= DUR_TOL));
            if (fits) take(left[k]);
            else waiting.push_back(left[k]);
        }
        parts.push_back(std::move(part));
        left.swap(waiting);
    }
    return parts;
}

std::vector<PhotoSet> _audio_tag_groups(const PhotoList& infos, const PathSet& covered_paths,
                                        const AudioTagOptions& options) {
    const plx_const::ExtSet& audio = plx_const::AUDIO_EXTS();
    struct Entry {
        PhotoPtr file;
        std::ptrdiff_t anchor_set;   // -1 for a candidate
    };
    std::vector<Entry> files;
    for (const PhotoPtr& info : infos)
        if (info && !covered_paths.contains(info->path) && audio.contains(lower_ext(info->path)))
            files.push_back({info, -1});
    if (options.result_groups) {
        const auto& sets = *options.result_groups;
        for (std::size_t s = 0; s < sets.size(); ++s) {
            if (sets[s].is_related) continue;
            for (const PhotoPtr& member : sets[s])
                if (member && covered_paths.contains(member->path) && audio.contains(lower_ext(member->path)))
                    files.push_back({member, std::ptrdiff_t(s)});
        }
    }

    // (artist, title) → files with their durations, in order of first appearance.
    QHash<std::pair<QString, QString>, std::size_t> slot_of;
    // Groups are built by walking this vector, as QHash has no dependable order; the hash stores
    // indexes, which stay valid when the vector grows.
    std::vector<std::vector<std::pair<std::size_t, std::optional<double>>>> by_key;
    const std::size_t total = files.size();
    for (std::size_t n = 0; n < total; ++n) {
        if (_stop(options.abort_cb)) return {};
        if (auto key = _audio_tag_key(files[n].file->path)) {
            auto it = slot_of.find({key->artist, key->title});
            if (it == slot_of.end()) {
                it = slot_of.insert({std::move(key->artist), std::move(key->title)}, by_key.size());
                by_key.emplace_back();
            }
            by_key[*it].push_back({n, key->duration});
        }
        // For 60 files this reports 1, 26, 51 and 60; the last file reports even off the step.
        if (total >= PROGRESS_MIN_FILES && (n % PROGRESS_EVERY == 0 || n == total - 1))
            _emit(options.progress_cb, std::int64_t(n + 1), std::int64_t(total));
    }

    std::vector<PhotoSet> groups;
    Attachments attachments;
    std::vector<DurationItem> items;
    for (const auto& same_key : by_key) {
        if (same_key.size() < 2) continue;
        items.clear();
        // items[i] matches same_key[i], so the indexes returned by the split lead back to files.
        for (const auto& [n, duration] : same_key) items.push_back({files[n].file->path, duration});
        for (const auto& part : _split_by_duration(items)) {
            if (part.size() < 2) continue;
            PhotoList candidates;
            std::ptrdiff_t anchor_set = -1;
            bool several_sets = false;
            for (const std::size_t i : part) {
                const Entry& e = files[same_key[i].first];
                if (e.anchor_set < 0) candidates.push_back(e.file);
                else if (anchor_set < 0) anchor_set = e.anchor_set;
                else if (anchor_set != e.anchor_set) several_sets = true;
            }
            if (several_sets) continue;
            // With an anchor a single candidate is enough; a part made only of anchors adds
            // nothing.
            if (anchor_set >= 0) {
                for (const PhotoPtr& c : candidates) attachments.add(std::size_t(anchor_set), c);
            } else if (candidates.size() >= 2) {
                groups.push_back(PhotoSet::related(std::move(candidates), QStringLiteral("audio")));
            }
        }
    }
    // The collected set numbers are positions in result_groups, which therefore must not be
    // reordered before this call. Without result_groups there were no anchors and nothing was
    // collected.
    attachments.apply(options.result_groups, QStringLiteral("audio"), options.attached_out);
    return groups;
}

}  // namespace plx_media
