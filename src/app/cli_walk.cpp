// The command line's roots and walk; the closing notes are in
// cli_walk_notes.cpp.

#include "app/cli_walk.h"

#include "app/cli_interrupt.h"
#include "app/cli_run.h"
#include "app/cli_streams.h"
#include "app/cli_walk_notes.h"
#include "app/quoted.h"
#include "app/roads.h"
#include "core/budgets.h"
#include "core/companions.h"
#include "core/data_home.h"
#include "core/file_ops.h"
#include "core/log.h"
#include "core/log_trouble.h"
#include "core/member_key.h"
#include "core/path_patterns.h"
#include "core/path_text.h"
#include "core/probes.h"
#include "pipeline/failure_book.h"
#include "pipeline/folder_lister.h"
#include "pipeline/folder_prefetch.h"
#include "pipeline/folder_walk.h"
#include "pipeline/link_aliases.h"
#include "platform/file_identity.h"
#include "store/archive.h"

#include <QDir>
#include <QHash>

#include <algorithm>
#include <utility>
#include <chrono>
#include <optional>

namespace plovex {

namespace {

using plx_const::ExtSet;
using plx_const::GlobPattern;
using plx_platform::EntryStatus;
using plx_platform::EntryType;
using plx_platform::OsError;
using plx_workers::ListedFolder;
using plx_workers::ListedName;
using plx_workers::ends_in_trimmed_char;
using plx_workers::is_companion_ext;
using plx_workers::lower_into;

double now_epoch_seconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::size_t reason_slot(const QString& reason) {
    for (std::size_t i = 0; i < plx_workers::FILE_FAIL_REASONS.size(); ++i)
        if (reason == QLatin1StringView(plx_workers::FILE_FAIL_REASONS[i])) return i;
    return 1;   // "broken"
}
constexpr std::size_t LOCKED = 0, BROKEN = 1;

// A --scan value made absolute and normalised as text, links kept.
QString absolute_root(const QString& value) {
    const QString absolute = QDir::isAbsolutePath(value) ? value : QDir::currentPath() + u'/' + value;
    return QDir::cleanPath(absolute);
}

// Threads that list folders ahead of the walk: the listing and status
// calls of a large tree run several at a time (bench/scripts:
// cli_exact_tree_vs_jdupes.sh).
constexpr int LISTING_THREADS_MAX = 8;
constexpr int FOLDERS_AHEAD = 256;
constexpr std::size_t FOLDERS_ASKED_NEXT = 32;

class Walker {
public:
    Walker(const CliOptions& o, bool has_opencv, CliWalk& out)
        : o_(o), has_opencv_(has_opencv), kinds_(cli_kinds(o, has_opencv, plx_const::image_sets_before_probe())),
          out_(out), app_names_(plx_const::app_data_basenames()),
          limit_(plx_const::USER_MAX_FILES.load(std::memory_order_relaxed)),
          ahead_({std::clamp(plx_const::usable_cores(), 2, LISTING_THREADS_MAX), FOLDERS_AHEAD, o.follow_links},
                 status_filter(o, kinds_), &interrupt_flag()) {
        ahead_.set_no_subfolders(o.no_subfolders);
        for (const QString& n : app_names_.items()) {
            if (n.isEmpty() || n.front().unicode() >= 0x80) app_any_first_ = true;
            else if (!app_firsts_.contains(n.front())) app_firsts_ += n.front();
        }
    }

    // Walks the roots in order; each with every --skip-glob and then its own
    // folder rule.
    void run(const QStringList& roots, const QStringList& keys) {
        for (qsizetype i = 0; i < roots.size(); ++i) {
            QStringList patterns = o_.skip_glob;
            for (const auto& [key, rule] : o_.folder_globs)
                if (key == keys[i]) patterns << rule;
            globs_.clear();
            for (const QString& p : patterns) globs_.emplace_back(p);
            if (!walk_root(roots[i], std::uint32_t(i))) break;
        }
        out_.files = std::move(files_);
        out_.media_files = std::move(media_files_);
        file_trouble_.finish();
        if (not_regular_ > 0)
            PLX_INFO("[cli] %1 named pipe(s), socket(s) or device(s) left out — not files", not_regular_);
    }

private:
    const CliOptions& o_;
    const bool has_opencv_;
    // Until a name needs them, the kinds as known without asking the image
    // decoders: an extension they decide (PROBED_IMAGE_EXTS) makes the walk
    // ask them, once, and the kinds are then whole. Either way each name
    // gets the kind it would have had.
    CliKinds kinds_;
    bool kinds_whole_ = false;
    CliWalk& out_;
    // What goes to out_.files and out_.media_files once the walk ends.
    WalkList files_;
    WalkList media_files_;
    const ExtSet& app_names_;
    // The first letters of the program's own names (in lower case, ASCII):
    // a name whose first letter lowers to none of them is none of them, and
    // is not lowered for the look-up.
    QString app_firsts_;
    bool app_any_first_ = false;   // one of them begins otherwise: each name is looked up
    bool may_be_app_name(QStringView name) const {
        if (app_any_first_ || name.isEmpty()) return true;
        const char16_t c = name.front().unicode();
        if (c >= 0x80) return true;
        return app_firsts_.contains(QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c));
    }
    const long long limit_;
    std::vector<GlobPattern> globs_;
    QSet<plx_const::DirIdentity> seen_;
    plx_log::TroubleLog file_trouble_;
    std::int64_t not_regular_ = 0;
    QString lower_, ext_;   // scratch, per name
    // What the kind rules say of each extension met, worked out once: a
    // library holds a few dozen extensions and a great many names.
    struct ExtFacts {
        bool visual = false;
        bool exact = false;
        bool companion = false;
        bool known = false;
        bool sidecar = false;
        bool seen = false;   // in out_.seen_exts already
    };
    QHash<QString, ExtFacts> ext_facts_;
    // The last extension met and its entry: a folder's names mostly share
    // a few (only a new extension's entry moves the others).
    QString last_ext_;
    ExtFacts* last_facts_ = nullptr;
    ExtFacts& facts_of_ext() {
        if (last_facts_ && ext_ == last_ext_) return *last_facts_;
        last_ext_ = ext_;
        last_facts_ = &find_facts_of_ext();
        return *last_facts_;
    }
    ExtFacts& find_facts_of_ext() {
        if (const auto it = ext_facts_.find(ext_); it != ext_facts_.end()) return *it;
        if (!kinds_whole_ && plx_const::PROBED_IMAGE_EXTS().contains(ext_)) {
            make_kinds_whole();
            ext_facts_.clear();   // the kinds have changed
        }
        ExtFacts f;
        f.visual = kinds_.visual.contains(ext_);
        f.exact = !f.visual && kinds_.exact_only.contains(ext_);
        f.companion = is_companion_ext(ext_);
        f.known = plx_const::KNOWN_EXTS().contains(ext_);
        f.sidecar = plx_const::SIDECAR_EXTS().contains(ext_);
        return *ext_facts_.insert(ext_, f);
    }
    plx_workers::FolderPrefetch ahead_;

    // Names whose status the walk may read (step 11): those of a kind it
    // takes, by the widest reading of the kinds.
    static plx_workers::FolderPrefetch::StatusFilter status_filter(const CliOptions& o, const CliKinds& kinds) {
        // Asked of every name on the listing threads: one look, no text made.
        return [wanted = kinds.visual | kinds.exact_only | plx_const::PROBED_IMAGE_EXTS(), archives = o.archives,
                all_files = o.all_files](QStringView name) {
            if (wanted.contains_ext_of(name)) return true;
            if (archives && plx_const::is_archive(name)) return true;
            return all_files && !plx_const::KNOWN_EXTS().contains_ext_of(name);
        };
    }

    void make_kinds_whole() {
        kinds_ = cli_kinds(o_, has_opencv_);
        kinds_whole_ = true;
    }

    // With links followed: files and archives by identity. A slot is an
    // index into the visual list, or into the exact-only list with
    // MEDIA_SLOT set.
    static constexpr std::uint64_t MEDIA_SLOT = std::uint64_t(1) << 63;
    plx_workers::LinkAliases file_aliases_;
    plx_workers::LinkAliases archive_aliases_;
    QStringList archive_paths_;
    std::vector<bool> archive_opaque_;   // by archive slot: taken as a plain file

    // Per folder, gathered when its first companion-like name needs them.
    bool media_gathered_ = false;
    QSet<QString> media_names_;   // names and names without extension
    QSet<QString> media_stems_;

    bool glob_skipped(const QString& path) const {
        if (globs_.empty()) return false;
        const QString subject = plx_const::glob_subject(path);
        return std::any_of(globs_.begin(), globs_.end(), [&](const GlobPattern& g) { return g.matches(subject); });
    }

    void walk_err(const QString& path, const QString& reason) {
        ++out_.counters.unreadable_folders;
        cli_err(QStringLiteral("warning: could not read %1 (%2) — that subtree was NOT scanned")
                    .arg(path.isEmpty() ? QStringLiteral("?") : path, reason));
    }

    void unread(std::size_t slot) { ++out_.unread[slot]; }

    // A name whose bytes do not survive decoding: its text names another
    // file or none, so it is never read under that text.
    void bad_name(const ListedFolder& listed, const ListedName& e) {
        const QString shown = shown_path(listed, e);
        PLX_TROUBLE(file_trouble_, plx_log::Level::Warning, "[cli] name not valid", "[cli] left out %1 — %2", shown,
                    QLatin1StringView(NAME_NOT_TEXT));
        unread(BROKEN);
        if (++out_.bad_names <= BAD_NAMES_SHOWN) out_.bad_names_shown << shown;
    }

    // A path whose last name did not decode, as the user can find it: the
    // bytes that are not UTF-8 written as escapes.
    static QString shown_path(const ListedFolder& listed, const ListedName& e) {
        return quoted(listed.path_of(decode_argument(listed.name_bytes(e))));
    }

    void gather_media(const ListedFolder& listed) {
        media_gathered_ = true;
        const ExtSet& known = plx_const::KNOWN_EXTS();
        for (const ListedName& e : listed.files()) {
            const QString name = e.name.toString().toLower();
            const QStringView stem = plx_const::splitext(name).first;
            if (!known.contains(plx_const::splitext(name).second.toString())) continue;
            media_names_.insert(name);
            media_names_.insert(stem.toString());
            media_stems_.insert(stem.toString());
        }
    }

    bool limit_hit() const {
        return limit_ > 0 && std::int64_t(files_.size() + media_files_.size()) >= limit_;
    }

    // Depth first with a stack of its own (a deep tree cannot exhaust the
    // call stack): a folder's files, then its subfolders in listing order.
    // Each folder goes with its place in that order (FolderPrefetch::Order),
    // the root's being its place among the roots. False when the file limit
    // ended the whole walk.
    bool walk_root(const QString& root, std::uint32_t place) {
        using Order = plx_workers::FolderPrefetch::Order;
        const ExtSet& skip_dirs = plx_const::SKIP_DIR_NAMES();
        std::vector<std::pair<QString, Order>> pending{{root, Order{place}}};
        std::vector<std::pair<QString, Order>> children;
        bool at_root = true;
        while (!pending.empty()) {
            const QString folder = std::move(pending.back().first);
            const Order order = std::move(pending.back().second);
            pending.pop_back();
            throw_if_interrupted();

            // The root is entered even through a link: the user named it.
            plx_workers::FolderPrefetch::Taken taken = ahead_.take(folder, at_root || o_.follow_links);
            const std::optional<ListedFolder>& listed = taken.listed;
            at_root = false;
            if (!listed) {
                walk_err(folder, taken.error.text());
                continue;
            }
            const plx_const::DirIdentity id = listed->identity();
            if (seen_.contains(id)) continue;
            seen_.insert(id);

            children.clear();
            if (!o_.no_subfolders) {
                const std::vector<ListedName>& subfolders = listed->subfolders();
                for (std::size_t i = 0; i < subfolders.size(); ++i) {
                    const ListedName& sub = subfolders[i];
                    lower_into(sub.name, lower_);
                    if (skip_dirs.contains(lower_)) continue;
                    if (sub.is_link && !o_.follow_links) continue;
                    QString path = listed->path_of(sub.name);
                    if (!globs_.empty() && glob_skipped(path + u'/')) continue;
                    if (!sub.name_ok) {
                        walk_err(shown_path(*listed, sub), QLatin1StringView(NAME_NOT_TEXT));
                        continue;
                    }
                    Order below = order;
                    below.push_back(std::uint32_t(i));
                    children.emplace_back(std::move(path), std::move(below));
                }
            }
            for (const auto& [child, below] : children) ahead_.ask(child, o_.follow_links, below);
            if (!walk_names(taken)) return false;
            for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(std::move(*it));
            // The folders the walk takes next, and the level below them, are
            // kept listing ahead.
            const std::size_t next = std::min(pending.size(), FOLDERS_ASKED_NEXT);
            for (std::size_t k = 0; k < next; ++k) {
                const auto& [later, later_order] = pending[pending.size() - 1 - k];
                ahead_.ask(later, o_.follow_links, later_order);
            }
        }
        return true;
    }

    // The per-name steps in their order; the first that skips a name ends
    // its turn. False when the file limit ends the walk.
    bool walk_names(const plx_workers::FolderPrefetch::Taken& taken) {
        const ListedFolder& listed = *taken.listed;
        const QString& folder = listed.path();
        const double now = now_epoch_seconds();
        media_gathered_ = false;
        media_names_.clear();
        media_stems_.clear();

        // A path read as an archive's member key holds its separator.
        const bool folder_has_sep = folder.contains(plx_const::ARCHIVE_SEP);

        const std::vector<ListedName>& names = listed.files();
        for (std::size_t k = 0; k < names.size(); ++k) {
            const ListedName& e = names[k];
            if (interrupted()) throw CliInterrupted{};
            const QStringView name = e.name;
            // The whole path, made only for the steps that need it: most
            // names never do, and the list keeps the name alone.
            QString path;
            const auto path_now = [&]() -> const QString& {
                if (path.isNull()) path = listed.path_of(name);
                return path;
            };

            // 1. Our own link temporaries.
            if (name.startsWith(u'.') && plx_workers::skip_link_temp(folder, name, e.name_ok, now)) continue;

            // 2. Names a Windows file call would take for another file.
            if (ends_in_trimmed_char(name)) {
                const QString path = listed.path_of(name);
                if (plx_const::win32_aliased_name(path)) {
                    cli_err(QStringLiteral("note: skipping %1 — a trailing space or dot means every read answers "
                                           "for a DIFFERENT file")
                                .arg(quoted(path)));
                    continue;
                }
            }

            // 3. The kind. The name in lower case only for the steps that
            // need it (a name past ASCII costs a new text to lower).
            bool lowered = false;
            const auto lower_now = [&]() -> const QString& {
                if (!std::exchange(lowered, true)) lower_into(name, lower_);
                return lower_;
            };
            lower_into(plx_const::splitext(name).second, ext_);
            ExtFacts& facts = facts_of_ext();
            const bool visual = facts.visual;
            bool exact = facts.exact;

            // 4. The motion half of a live photo, a video's proxy.
            if (facts.companion) {
                if (!media_gathered_) gather_media(listed);
                if (plx_const::is_media_companion(lower_now(), media_names_)) {
                    ++out_.counters.companions_skipped;
                    continue;
                }
            }

            // 5, 6. Archives, and every other kind with --all-files.
            const bool archive = o_.archives && plx_const::is_archive(name);
            if (!visual && !exact && !archive) {
                if (!o_.all_files || facts.known) continue;
                if (facts.sidecar) {
                    if (!media_gathered_) gather_media(listed);
                    if (plx_const::is_companion_of(lower_now(), media_names_, media_stems_)) {
                        ++out_.counters.companions_skipped;
                        continue;
                    }
                }
                exact = true;
            }

            // 7 to 9. The program's own files, resource forks, links.
            if (may_be_app_name(name) && app_names_.contains(lower_now())) continue;
            if (plx_workers::_is_appledouble(name)) {
                ++out_.counters.appledouble_skipped;
                continue;
            }
            if (e.is_link && !o_.follow_links) continue;

            // 10. Skip patterns.
            if (!globs_.empty() && glob_skipped(path_now())) {
                ++out_.counters.glob_skipped;
                continue;
            }

            // 11. The status, through links.
            if (!e.name_ok) {
                bad_name(listed, e);
                continue;
            }
            OsError error;
            const std::optional<EntryStatus> st = taken.status(k, &error);
            if (!st) {
                unread(reason_slot(plx_workers::fail_reason(error)));
                continue;
            }
            // A pipe, socket or device holds nothing to compare, and reading
            // a pipe can wait for ever.
            if (st->type != EntryType::Regular) {
                ++not_regular_;
                continue;
            }
            // ">" is a legal name character here: a real file whose path
            // reads as "archive>member" would later be taken for that member.
            if ((folder_has_sep || name.contains(plx_const::ARCHIVE_SEP)) && plx_const::is_member_key(path_now())) {
                PLX_TROUBLE(file_trouble_, plx_log::Level::Warning, "[cli] member-like path",
                            "[cli] left out %1 — its path would read as a file inside an archive", path);
                unread(BROKEN);
                continue;
            }

            // 12 to 16. Cloud-only data, the date limit, sizes.
            if (!o_.include_cloud && plx_const::_is_cloud_placeholder(st->attributes) &&
                !plx_const::_cloud_data_is_local(path_now(), st->attributes, st->size)) {
                ++out_.counters.cloud_skipped;
                continue;
            }
            if (o_.changed_after && st->mtime < *o_.changed_after) {
                ++out_.counters.old_skipped;
                continue;
            }
            if (st->size == 0) {
                ++out_.counters.empty_skipped;
                continue;
            }
            if (st->size < o_.min_size) {
                ++out_.counters.small_skipped;
                continue;
            }
            if (o_.max_size != 0 && st->size > o_.max_size) {
                ++out_.counters.large_skipped;
                continue;
            }

            // A link to an archive found under another name is that archive:
            // its members are listed once. One that was taken as a plain file
            // goes on as a file, whose entry then takes the real path.
            bool taken_as_file_before = false;
            if (archive && o_.follow_links) {
                if (const std::optional<std::size_t> earlier = archive_alias(path_now(), *st)) {
                    if (!archive_opaque_[*earlier]) {
                        ++out_.link_aliases;
                        continue;
                    }
                    taken_as_file_before = true;
                }
            }

            // 17. An archive's members join the visual list. One that cannot
            // be opened as an archive is an ordinary file: matched by its bytes.
            const bool opaque = archive && (taken_as_file_before || !add_members(path_now(), st->mtime));
            if (archive && o_.follow_links && !taken_as_file_before) archive_opaque_.push_back(opaque);
            if (opaque && !taken_as_file_before) ++out_.opaque_archives;

            // 18, 19. Found.
            if (!facts.seen) {
                out_.seen_exts.insert(ext_);
                facts.seen = true;
            }
            if (!archive || opaque) {
                if (o_.follow_links && file_alias(path_now(), *st, visual)) continue;
                (visual ? files_ : media_files_).add(folder, name, st->size, st->mtime, st->id.device, st->id.inode);
            }

            // 20. The file limit ends the whole walk.
            if (limit_hit()) {
                cli_err(QStringLiteral("note: stopped at the %1-file limit from Settings ▸ Performance — there may "
                                       "be more files below this point")
                            .arg(cli_count(limit_)));
                out_.limit_reached = true;
                return false;
            }
        }
        return true;
    }

    // Whether `path` names a file already in a list; that entry then carries
    // the real path.
    bool file_alias(const QString& path, const EntryStatus& st, bool visual) {
        const auto list_of = [&](std::uint64_t slot) -> WalkList& { return slot & MEDIA_SLOT ? media_files_ : files_; };
        const std::uint64_t slot = visual ? std::uint64_t(files_.size()) : MEDIA_SLOT | media_files_.size();
        const auto alias = file_aliases_.check(st.id.device, st.id.inode, path, slot, [&](std::uint64_t s) {
            return list_of(s).path(std::size_t(s & ~MEDIA_SLOT));
        });
        if (!alias) return false;
        list_of(alias->earlier).set_path(std::size_t(alias->earlier & ~MEDIA_SLOT), alias->real_path);
        ++out_.link_aliases;
        return true;
    }

    // The slot of the archive `path` names when it was met before. Its
    // members stay under the name they were listed by: a member key is never
    // removed or moved.
    std::optional<std::size_t> archive_alias(const QString& path, const EntryStatus& st) {
        const auto alias = archive_aliases_.check(st.id.device, st.id.inode, path, archive_paths_.size(),
                                                  [&](std::uint64_t s) { return archive_paths_[std::size_t(s)]; });
        if (alias) return std::size_t(alias->earlier);
        archive_paths_.push_back(path);
        return std::nullopt;
    }

    // Adds the archive's members; false when it could not be opened as an
    // archive at all, so the caller takes the file itself.
    bool add_members(const QString& archive, double mtime) {
        // Member keys are split at the first ">": an archive whose own path
        // holds one would give keys that name another archive, or none.
        if (archive.contains(plx_const::ARCHIVE_SEP)) {
            PLX_TROUBLE(file_trouble_, plx_log::Level::Warning, "[cli] archive path with >",
                        "[cli] did not open %1 — a \">\" in its path would make its members' names ambiguous",
                        archive);
            unread(BROKEN);
            return true;
        }
        QStringList unreadable, locked;
        plx_archive::ListingNotes notes;
        const std::vector<plx_archive::MemberInfo> members =
            plx_archive::list_members(archive, nullptr, &unreadable, &locked, &notes);
        if (!unreadable.isEmpty() || notes.over_size_cap) return false;
        if (notes.member_cap) ++out_.capped_archives;
        out_.unsafe_members += notes.unsafe_names;
        const ExtSet& images = plx_const::IMAGE_EXTS();
        const ExtSet& raws = plx_const::RAW_EXTS();
        QString ext;
        for (const plx_archive::MemberInfo& m : members) {
            if (m.size <= 0 || m.size < o_.min_size || (o_.max_size != 0 && m.size > o_.max_size)) continue;
            lower_into(plx_const::splitext(m.name).second, ext);
            if (!images.contains(ext) && !raws.contains(ext)) continue;
            files_.add(WalkedFile{plx_const::member_key(archive, m.name), m.size, mtime});
        }
        if (!locked.isEmpty()) unread(LOCKED);
        return true;
    }
};

}  // namespace

std::int64_t CliWalk::unread_count(QStringView reason) const {
    for (std::size_t i = 0; i < plx_workers::FILE_FAIL_REASONS.size(); ++i)
        if (reason == QLatin1StringView(plx_workers::FILE_FAIL_REASONS[i])) return unread[i];
    if (reason == QLatin1StringView(CAPPED_REASON)) return capped_archives;
    return 0;
}

CliKinds cli_kinds(const CliOptions& o, bool has_opencv) {
    return cli_kinds(o, has_opencv, {plx_const::IMAGE_EXTS(), plx_const::EXACT_IMAGE_EXTS(), plx_const::NO_DECODER_EXTS()});
}

CliKinds cli_kinds(const CliOptions& o, bool has_opencv, const plx_const::ImageExtSets& images) {
    CliKinds k;
    k.visual = images.image | plx_const::RAW_EXTS();
    k.exact_only = images.exact_only;
    if (o.include_videos) {
        if (has_opencv) k.visual = k.visual | plx_const::VIDEO_EXTS();
        else k.exact_only = k.exact_only | plx_const::VIDEO_EXTS();
    }
    if (o.audio) k.exact_only = k.exact_only | plx_const::AUDIO_EXTS();
    if (o.documents) k.exact_only = k.exact_only | plx_const::DOC_EXTS();
    k.find_similar = !o.exact_only;
    return k;
}

namespace {

int walk_roots(const CliOptions& o, CliWalk& out, bool has_opencv,
               const std::function<void(const QStringList& roots)>& before_walk) {
    // Roots: the first value with a given key wins; the others are dropped
    // in silence. Nested roots stay: the walk meets a folder only once.
    QStringList keys, invalid;
    for (const QString& value : o.scan) {
        const std::optional<EntryStatus> st = plx_platform::entry_status(value, true);
        if (!st || st->type != EntryType::Directory) {
            invalid << value;
            continue;
        }
        const QString key = root_key(value);
        if (keys.contains(key)) continue;
        keys << key;
        out.roots << absolute_root(value);
    }
    if (out.roots.isEmpty()) {
        cli_error(QStringLiteral("no valid folder(s) given"));
        return CLI_BAD_ARGUMENTS;
    }
    for (const auto& [key, rule] : o.folder_globs) {
        if (keys.contains(key)) continue;
        cli_err(QStringLiteral("warning: --skip-glob-in names %1, which is not one of the folders being scanned — "
                               "that rule will not fire. 'Never look in' applies to a scan ROOT; name the root, or "
                               "use --skip-glob for a pattern that applies everywhere.")
                    .arg(quoted(key)));
    }
    if (o.include_videos && !has_opencv)
        cli_err(QStringLiteral("note: OpenCV is not installed — videos are matched by exact content only "
                               "(visual/near-duplicate video matching is off)"));
    for (const QString& value : invalid) {
        ++out.counters.unreadable_folders;
        cli_err(QStringLiteral("warning: %1 is not a folder — NOT scanned").arg(quoted(value)));
    }

    out.find_similar = !o.exact_only;
    if (before_walk) before_walk(out.roots);
    Walker(o, has_opencv, out).run(out.roots, keys);

    tell_walk_notes(o, out);
    check_walk_capabilities(o, out);
    return CLI_OK;
}

}  // namespace

int walk_for_cli(const CliOptions& options, CliWalk& out) {
    return walk_roots(options, out, plx_const::fixed_capabilities().HAS_OPENCV, {});
}

int walk_for_cli(const CliOptions& options, CliWalk& out, bool has_opencv) {
    return walk_roots(options, out, has_opencv, {});
}

int walk_for_cli(const CliOptions& options, CliWalk& out,
                 const std::function<void(const QStringList& roots)>& before_walk) {
    return walk_roots(options, out, plx_const::fixed_capabilities().HAS_OPENCV, before_walk);
}

}  // namespace plovex
