/*
 * Turns scan results and a map of notes into JSON for the private file writer, and reads them
 * back. A load reads the file under a size ceiling, picks a reader by the version number, and
 * publishes the values beside the sets for the last_* getters. Two process-wide, mutex-guarded
 * records carry state between calls: the paths whose load failed, which the next save moves aside
 * before writing, and the outcome of the latest load_results. Read the getters before the next
 * load_results, which resets them. The save and load entry points log failures and return false or
 * an empty result.
 */
#include "store/saved_results.h"

#include "core/data_home.h"
#include "core/file_ops.h"
#include "core/log.h"
#include "core/probes.h"
#include "platform/files.h"
#include "store/embedding_lookup.h"
#include "store/saved_results_detail.h"

#include <QFileInfo>
#include <QLatin1StringView>
#include <QSet>

#include <mutex>

namespace plx_persist {

using detail::LoadFailure;
using detail::LoadOutcome;
using plx_json::Value;
using plx_json::Writer;

namespace {

// Keys of the results and notes files a load of this process could not read.
struct Unreadable {
    std::mutex lock;
    QSet<QString> keys;
};
Unreadable& unreadable() {
    static Unreadable u;
    return u;
}

// A failed load registers the path here and the next save takes it out again. Both go through
// normpath_key, so the two sides agree on the key.
void register_unreadable(const QString& path) {
    const QString key = plx_const::normpath_key(path);
    auto& u = unreadable();
    std::lock_guard g(u.lock);
    u.keys.insert(key);
}

// The values the last load left for its caller.
struct LastLoad {
    // The getters each take this lock separately. A load on another thread between two getter
    // calls would therefore give values from two different loads.
    std::mutex lock;
    LoadOutcome values;
};
LastLoad& last_load() {
    static LastLoad l;
    return l;
}

// Replaces the whole outcome and never merges, so nothing from an earlier load can show through.
void publish(LoadOutcome values) {
    auto& l = last_load();
    std::lock_guard g(l.lock);
    l.values = std::move(values);
}

// The plain `auto` return type makes a copy, taken while the lock is held. The caller never keeps
// a reference into the shared outcome.
template <class F>
auto read_last(F&& get) {
    auto& l = last_load();
    std::lock_guard g(l.lock);
    return get(l.values);
}

void log_with_detail(plx_log::Level level, const QString& message, const QString& detail) {
    if (plx_log::LOG().is_enabled(level)) plx_log::LOG().write(level, __func__, __LINE__, message, detail);
}

// Before a save over a file that a load could not read: moves it aside, so
// that whatever it holds survives (".bad", later ".bad2"). At most one
// attempt per failed load.
void _keep_unreadable_results(const QString& path) {
    const QString key = plx_const::normpath_key(path);
    {
        auto& u = unreadable();
        std::lock_guard g(u.lock);
        // Removing the key is both the test and the claim: of two saves racing on one path, only
        // one goes on to move the file. The lock ends with this block, so no disk work is done
        // under it.
        if (!u.keys.remove(key)) return;
    }
    plx_platform::OsError e;
    const auto status = plx_platform::entry_status(path, true, &e);
    if (!status) {
        // A file that has gone since the load leaves nothing to preserve, so that case stays
        // silent.
        if (!e.is_missing())
            log_with_detail(plx_log::Level::Warning,
                            QStringLiteral("could not set aside the unreadable saved scan at %1").arg(path), e.text());
        return;
    }
    // An empty file holds nothing worth keeping, and the save may simply replace it.
    if (status->size == 0) return;
    const QString moved = plx_const::set_aside_damaged(path);
    if (moved.isEmpty())
        PLX_WARNING("could not set aside the unreadable saved scan at %1", path);
    else
        PLX_ERROR("the saved scan at %1 could not be read by this build — kept it as %2 rather than writing over it",
                  path, moved);
}

// Compares as doubles, so 5 and 5.0 both match version 5. An absent value, or one with no numeric
// reading, never matches.
bool is_number(const Value* v, int n) {
    const std::optional<double> d = v ? v->to_double() : std::nullopt;
    return d && *d == n;
}

// True only for a JSON false. Absent keys and values of other types don't count, so the flags read
// through this default to true.
bool is_literally_false(const Value* v) { return v && v->is_bool() && !v->as_bool(); }

// The version as the log shows it: its JSON text, shortened; None when absent.
QString version_text(const Value* v) {
    if (!v) return QStringLiteral("None");
    QString text = QString::fromUtf8(plx_json::dump(*v));
    // A cut text keeps 57 characters plus three dots, which is 60 again, the longest text that is
    // shown whole.
    if (text.size() > 60) text = detail::cut_chars(text, 57) + QStringLiteral("...");
    return text;
}

// The groups are the one required part of both versions, so a missing or mistyped list fails the
// whole load. The array is returned mutable because the readers empty it as they go.
plx_json::Array& groups_of(plx_json::Object& payload) {
    Value* groups = payload.find(u"groups");
    if (!groups) throw LoadFailure(QStringLiteral("saved results: groups is missing"));
    if (!groups->is_array()) throw LoadFailure(QStringLiteral("saved results: groups is not a list"));
    return groups->as_array();
}

bool aliased(const plx_models::PhotoPtr& p) { return plx_const::win32_aliased_name(p->path); }

void warn_dropped(std::size_t dropped) {
    if (dropped)
        PLX_WARNING("[load] dropped %1 saved entr%2 whose name a trailing space or dot makes an ALIAS of another file",
                    qulonglong(dropped), dropped == 1 ? "y" : "ies");
}

// Fills `out` as it goes, even if it later throws; load_results then publishes a fresh outcome
// instead, so half-read values don't escape. Damage in the groups fails the load, while damage in
// the optional lists after them costs only those lists.
ScanResult read_version5(plx_json::Object& payload, LoadOutcome* out) {
    out->complete = !is_literally_false(payload.find(u"complete"));
    out->saw_hard_links = !is_literally_false(payload.find(u"hard_links"));
    plx_json::Array& groups = groups_of(payload);

    ScanResult sets;
    sets.reserve(groups.size());
    std::size_t dropped = 0;
    for (Value& group : groups) {
        const plx_json::Object* record = group.if_object();
        if (!record) throw LoadFailure(QStringLiteral("saved results: a set record is not a dict"));
        plx_models::PhotoList members;
        // A set whose items are missing or null is taken as empty and falls away below. Items of
        // any other type than a list are an error.
        if (const Value* items = record->find(u"items"); items && !items->is_null()) {
            if (!items->is_array()) throw LoadFailure(QStringLiteral("saved results: items is not a list"));
            members.reserve(items->as_array().size());
            for (const Value& item : items->as_array()) {
                // Points into `item`, so the digest must be taken before the group is released at
                // the end of the loop.
                const Value* md5 = nullptr;
                plx_models::PhotoPtr p = detail::_photoinfo_from_dict(item, &md5);
                // A digest that isn't text or doesn't parse as hex is skipped and the photo is
                // still loaded.
                if (const QString* text = md5 ? md5->if_string() : nullptr)
                    if (const auto digest = plx_const::Digest::from_hex(*text)) out->md5s.insert(p->path, *digest);
                // Such a name can reach a different file than the one scanned, so the entry is
                // left out of the set and only counted for the warning.
                if (aliased(p)) ++dropped;
                else members.push_back(std::move(p));
            }
        }
        const std::optional<QString> label = detail::loaded_label(record->find(u"label"));
        // Sets left without members, whether saved empty or emptied by the alias check, are not
        // returned. A set that drops from three members to one is still kept.
        if (!members.empty()) {
            QString title;
            if (const Value* t = record->find(u"title"); t && t->is_string())
                title = detail::cut_chars(t->as_string(), TITLE_MAX);
            // The label decides the kind of set: with one it is related and carries the title,
            // without one it is plain and the title is not used.
            sets.push_back(label ? PhotoSet::related(std::move(members), *label, std::move(title))
                                 : PhotoSet::plain(std::move(members)));
        }
        // Must stay after the last use of `record`, which points into this value.
        group = Value();   // the records replace the tree as they grow
    }
    warn_dropped(dropped);

    if (const Value* fp = payload.find(u"false_positives"); fp && fp->is_array()) {
        // The false-positive record is secondary, so an exception here is caught and logged and
        // the sets already read still load.
        try {
            // Built aside and assigned only after the loop finishes, so a failure halfway leaves
            // `out->false_positives` as it was rather than partly filled.
            ScanResult kept;
            std::size_t fp_dropped = 0;
            for (const Value& member : fp->as_array()) {
                // Unlike the groups, entries of the wrong type are passed over here instead of
                // raising a failure.
                const plx_json::Array* items = member.if_array();
                if (!items) continue;
                plx_models::PhotoList records;
                for (const Value& item : *items) {
                    if (!item.is_object()) continue;
                    plx_models::PhotoPtr p = detail::_photoinfo_from_dict(item);
                    if (aliased(p)) ++fp_dropped;
                    else records.push_back(std::move(p));
                }
                if (!records.empty()) kept.push_back(PhotoSet::plain(std::move(records)));
            }
            warn_dropped(fp_dropped);
            out->false_positives = std::move(kept);
        } catch (const std::exception&) {
            PLX_LOG_EXC(plx_log::Level::Warning, "[load] the false-positive record could not be read — treated as absent");
        }
    }
    // These sets are stored as bare path lists, not photo records. Non-text entries are dropped,
    // but a list that ends up empty still keeps its place in the result.
    if (const Value* ai = payload.find(u"ai_sets"); ai && ai->is_array()) {
        std::vector<QStringList> ai_sets;
        for (const Value& member : ai->as_array()) {
            const plx_json::Array* items = member.if_array();
            if (!items) continue;
            QStringList paths;
            for (const Value& item : *items)
                if (const QString* s = item.if_string()) paths << *s;
            ai_sets.push_back(std::move(paths));
        }
        out->ai_sets = std::move(ai_sets);
    }
    return sets;
}

// Here each set is a bare list of photo records, with no label, title or flags around it. All sets
// therefore come back plain, and the outcome keeps its default values.
ScanResult read_version4(plx_json::Object& payload) {
    ScanResult sets;
    for (Value& group : groups_of(payload)) {
        const plx_json::Array* items = group.if_array();
        if (!items) throw LoadFailure(QStringLiteral("saved results: a set is not a list"));
        if (items->empty()) continue;
        plx_models::PhotoList members;
        members.reserve(items->size());
        for (const Value& item : *items) members.push_back(detail::_photoinfo_from_dict(item));
        sets.push_back(PhotoSet::plain(std::move(members)));
        // Frees the parsed records as soon as they are converted; `items` points into them and is
        // dead from here on.
        group = Value();
    }
    return sets;
}

// Collects the shared photo pointers, not copies of the photos, so what load_results has attached
// to these records shows up in the sets it returns.
std::vector<plx_models::PhotoPtr> all_records(const ScanResult& sets) {
    std::vector<plx_models::PhotoPtr> out;
    for (const PhotoSet& s : sets) out.insert(out.end(), s.members.begin(), s.members.end());
    return out;
}

// Looks at the parent of `path`, not at `path` itself. It lets a load tell a file that is gone
// from a folder that can't be reached, such as an unplugged drive.
bool folder_exists(const QString& path) {
    const auto status = plx_platform::entry_status(QFileInfo(path).path(), true);
    return status && status->type == plx_platform::EntryType::Directory;
}

// Items without a usable path are left out and added to `skipped`, which the caller shares across
// all lists so that one warning covers the whole save. `md5s` may be null, and a path without a
// digest is written without one.
void write_set_items(Writer& w, const PhotoSet& set, const DigestMap* md5s, std::size_t* skipped) {
    w.begin_array();
    for (const plx_models::PhotoPtr& p : set.members) {
        if (!p || !detail::is_writable_item(*p)) {
            ++*skipped;
            continue;
        }
        const plx_const::Digest* md5 = nullptr;
        if (md5s) {
            const auto it = md5s->constFind(p->path);
            if (it != md5s->constEnd()) md5 = &*it;
        }
        detail::_photoinfo_to_dict(w, *p, md5);
    }
    w.end_array();
}

// Builds the layout that read_version5 takes apart, so keys and types must change in both
// together. The whole document is built in memory before any file is touched.
QByteArray results_payload(const ScanResult& sets, const SaveResultsOptions& o) {
    std::size_t skipped = 0;
    Writer w;
    w.begin_object();
    w.key(u"version");
    w.value(RESULTS_VERSION);
    w.key(u"groups");
    w.begin_array();
    for (const PhotoSet& set : sets) {
        w.begin_object();
        w.key(u"label");
        // Null marks a plain set; the reader turns a set with a label into a related one.
        if (set.is_related) w.value(set.label);
        else w.null();
        w.key(u"items");
        write_set_items(w, set, o.md5s, &skipped);
        if (!set.title.isEmpty()) {
            w.key(u"title");
            w.value(set.title);
        }
        w.end_object();
    }
    w.end_array();
    w.key(u"complete");
    w.value(o.complete);
    w.key(u"hard_links");
    w.value(o.saw_hard_links);
    // An absent option writes no key at all, while an option holding no sets writes an empty list.
    // The reader keeps that difference: no value against an empty one.
    if (o.false_positives) {
        w.key(u"false_positives");
        w.begin_array();
        for (const PhotoSet& set : *o.false_positives) write_set_items(w, set, nullptr, &skipped);
        w.end_array();
    }
    if (o.ai_sets) {
        w.key(u"ai_sets");
        w.begin_array();
        for (const PhotoSet& set : *o.ai_sets) {
            w.begin_array();
            for (const plx_models::PhotoPtr& p : set.members)
                if (p) w.value(p->path);
            w.end_array();
        }
        w.end_array();
    }
    w.end_object();
    if (skipped)
        PLX_WARNING("[save] left out %1 saved entr%2 without a usable path", qulonglong(skipped),
                    skipped == 1 ? "y" : "ies");
    return w.take();
}

}  // namespace

const QStringList& KNOWN_LABELS() {
    static const QStringList labels = {
        QStringLiteral("burst"),    QStringLiteral("faces"),          QStringLiteral("gps"),
        QStringLiteral("exif-date"), QStringLiteral("filename"),      QStringLiteral("audio"),
        QStringLiteral("cleanup"),  QStringLiteral("document"),       QStringLiteral("raw+jpeg"),
        QStringLiteral("unique"),   QStringLiteral("false-positive"), QStringLiteral("unverified"),
        QStringLiteral("same-moment"), QStringLiteral("animation"),   QStringLiteral("cover-art"),
        QString::fromLatin1(LABEL_UNREADABLE)};
    return labels;
}

// Returns false for a refused data home, a failed write or an exception. Of these, only the
// refusal is not logged here.
bool save_results(const ScanResult& sets, const SaveResultsOptions& options) {
    try {
        const QString path = options.path.isEmpty() ? plx_const::RESULTS_PATH() : options.path;
        // The program's own copy goes only into a data home that is used.
        if (options.path.isEmpty() && plx_const::check_data_home().refused) return false;
        // Built before the old file is set aside, so an exception while building leaves the file
        // on disk where it was.
        QByteArray payload = results_payload(sets, options);
        // Has to come before the write, which would otherwise replace the contents that could not
        // be read.
        _keep_unreadable_results(path);
        if (detail::_write_private(path, payload)) return true;
        PLX_ERROR("saving scan results failed");
    } catch (const std::exception&) {
        PLX_EXCEPTION("saving scan results failed");
    }
    return false;
}

// Returns nothing for a missing file as well as for a failed load. Only a failed load registers
// the path, so a first run with no file doesn't make the next save move anything.
std::optional<ScanResult> load_results(const QString& path_in) {
    const bool explicit_path = !path_in.isEmpty();
    const QString path = explicit_path ? path_in : plx_const::RESULTS_PATH();
    // Clears the previous outcome first, so the getters don't answer with an older file's values
    // while this load runs.
    publish({});
    LoadOutcome out;
    try {
        detail::FileRead file = detail::read_whole_file(path, RESULTS_MAX_BYTES);
        if (file.state == detail::FileReadState::Missing) {
            // The reason is given only for a path the caller chose: "missing" when its folder
            // exists, "unreachable" when it doesn't. With the default path, no saved file is an
            // ordinary start.
            if (explicit_path)
                out.refusal = folder_exists(path) ? QStringLiteral("missing") : QStringLiteral("unreachable");
            publish(std::move(out));
            return std::nullopt;
        }
        if (file.state == detail::FileReadState::Failed)
            throw LoadFailure(LoadFailure::Kind::Unreadable, file.error);
        // Exactly RESULTS_MAX_BYTES is still accepted; one byte more is refused before any
        // parsing.
        if (file.size > RESULTS_MAX_BYTES)
            throw LoadFailure(LoadFailure::Kind::TooLarge,
                              QStringLiteral("saved results: %1 bytes is over the %2-byte ceiling")
                                  .arg(file.size)
                                  .arg(RESULTS_MAX_BYTES));
        ScanResult sets = detail::decode_results(std::move(file.bytes), &out);
        _reattach_cnn_from_cache(all_records(sets));
        // Published only once decoding and reattaching have both succeeded, so the getters always
        // match the sets being returned.
        publish(std::move(out));
        return sets;
    } catch (const LoadFailure& e) {
        LoadOutcome failed;
        // The exception's message is the version text here, not a sentence, which is why this case
        // has its own log line.
        if (e.kind() == LoadFailure::Kind::OtherVersion) {
            PLX_ERROR("saved scan at %1 is version %2, which this build does not read — leaving the file alone", path,
                      e.what());
            failed.refusal = QStringLiteral("newer_build");
        } else {
            PLX_EXCEPTION("could not load saved scan results (%1) — starting with no restored session", path);
            if (e.kind() == LoadFailure::Kind::OtherAccount) failed.refusal = QStringLiteral("other_account");
        }
        // Covers other versions too: the load leaves the file untouched, and the next save to this
        // path moves it aside first.
        register_unreadable(path);
        publish(std::move(failed));
    } catch (const std::exception&) {
        PLX_EXCEPTION("could not load saved scan results (%1) — starting with no restored session", path);
        register_unreadable(path);
        publish({});
    }
    return std::nullopt;
}

bool last_results_complete() {
    return read_last([](const LoadOutcome& v) { return v.complete; });
}
bool last_results_saw_hard_links() {
    return read_last([](const LoadOutcome& v) { return v.saw_hard_links; });
}
DigestMap last_results_md5s() {
    return read_last([](const LoadOutcome& v) { return v.md5s; });
}
std::optional<ScanResult> last_results_false_positives() {
    return read_last([](const LoadOutcome& v) { return v.false_positives; });
}
std::optional<std::vector<QStringList>> last_results_ai_sets() {
    return read_last([](const LoadOutcome& v) { return v.ai_sets; });
}
QString last_load_refusal() {
    return read_last([](const LoadOutcome& v) { return v.refusal; });
}

// ---- Notes ---------------------------------------------------------------------

namespace {
// Gives the short reason for the notes warning. Invalid and OtherVersion share the text after the
// switch.
QString failure_kind(const LoadFailure& e) {
    switch (e.kind()) {
    case LoadFailure::Kind::OtherAccount: return QStringLiteral("another account's file");
    case LoadFailure::Kind::TooLarge: return QStringLiteral("too large");
    case LoadFailure::Kind::Unreadable: return QStringLiteral("read error");
    case LoadFailure::Kind::Invalid:
    case LoadFailure::Kind::OtherVersion: break;
    }
    return QStringLiteral("invalid content");
}
}  // namespace

// The notes have no caller-chosen path, so the data-home check applies to every save. The map is
// written as one flat object, in QMap's key order.
bool save_notes(const QMap<QString, QString>& notes) {
    try {
        const QString path = plx_const::NOTES_PATH();
        if (plx_const::check_data_home().refused) return false;
        Writer w;
        w.begin_object();
        for (auto it = notes.constBegin(); it != notes.constEnd(); ++it) {
            w.key(it.key());
            w.value(it.value());
        }
        w.end_object();
        _keep_unreadable_results(path);
        if (detail::_write_private(path, w.take())) return true;
        PLX_ERROR("saving notes failed");
    } catch (const std::exception&) {
        PLX_EXCEPTION("saving notes failed");
    }
    return false;
}

QMap<QString, QString> load_notes() {
    const QString path = plx_const::NOTES_PATH();
    // Shared ending for both handlers: registers the path so the next save_notes keeps the file,
    // then returns an empty map.
    const auto could_not_read = [&](const QString& kind) {
        register_unreadable(path);
        PLX_WARNING("the notes file at %1 could not be read (%2) — it will be kept aside rather than written over",
                    path, kind);
        return QMap<QString, QString>();
    };
    try {
        detail::FileRead file = detail::read_whole_file(path, RESULTS_MAX_BYTES);
        if (file.state == detail::FileReadState::Missing) return {};
        if (file.state == detail::FileReadState::Failed)
            throw LoadFailure(LoadFailure::Kind::Unreadable, file.error);
        if (file.size > RESULTS_MAX_BYTES) throw LoadFailure(LoadFailure::Kind::TooLarge, QStringLiteral("too large"));
        // Non-finite tokens are allowed here, unlike for results. One stray NaN then counts as a
        // foreign entry below instead of costing the user every note.
        const Value doc = detail::_read_private(std::move(file.bytes), {.allow_non_finite = true});
        const plx_json::Object* object = doc.if_object();
        if (!object) throw LoadFailure(QStringLiteral("notes file is not a dict"));
        QMap<QString, QString> notes;
        // One value that isn't text doesn't fail the load: the readable notes are returned. The
        // file is still registered, because the next save writes only those notes and would lose
        // the rest.
        bool foreign = false;
        for (const auto& m : *object) {
            if (const QString* text = m.value.if_string()) notes.insert(m.key(), *text);
            else foreign = true;
        }
        if (foreign) {
            register_unreadable(path);
            PLX_WARNING("the notes file at %1 holds entries this build cannot read — it will be kept aside rather "
                        "than written over",
                        path);
        }
        return notes;
    } catch (const LoadFailure& e) {
        return could_not_read(failure_kind(e));
    } catch (const std::exception&) {
        return could_not_read(QStringLiteral("out of memory"));
    }
}

// ---- From bytes ----------------------------------------------------------------

namespace detail {

// Reads `version` before anything else and sends the tree to the matching reader. A document that
// isn't an object, or has no version, is reported as OtherVersion with the text "None".
ScanResult decode_results(QByteArray file_bytes, LoadOutcome* out) {
    Value payload = _read_private(std::move(file_bytes), {.allow_non_finite = false});
    plx_json::Object* object = payload.if_object();
    const Value* version = object ? object->find(u"version") : nullptr;
    if (object && is_number(version, 5)) return read_version5(*object, out);
    if (object && is_number(version, 4)) return read_version4(*object);
    throw LoadFailure(LoadFailure::Kind::OtherVersion, version_text(version));
}

// Resets the unreadable paths, the plain-write warnings and the last outcome, so that one test's
// failed load doesn't affect the next.
void reset_saved_results_state_for_tests() {
    {
        auto& u = unreadable();
        std::lock_guard g(u.lock);
        u.keys.clear();
    }
    forget_plain_warnings_for_tests();
    publish({});
}

// Only looks, where _keep_unreadable_results also removes the key, so asking doesn't use up the
// pending move.
bool is_registered_unreadable(const QString& path) {
    auto& u = unreadable();
    std::lock_guard g(u.lock);
    return u.keys.contains(plx_const::normpath_key(path));
}

}  // namespace detail

}  // namespace plx_persist
