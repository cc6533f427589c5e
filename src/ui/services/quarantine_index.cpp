#include "ui/services/quarantine_index.h"

#include "core/data_home.h"
#include "core/json.h"
#include "core/log.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "ui/services/path_keys.h"
#include "ui/services/removal.h"
#include "ui/services/ui_state.h"

#include <QDir>
#include <QFile>

namespace plx_ui {

namespace {

QString base_name(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

}  // namespace

// ---- The map -----------------------------------------------------------------------------------

const QString* QuarantineIndex::origin(const QString& name) const {
    const auto it = at_.constFind(name);
    return it == at_.cend() ? nullptr : &members_[std::size_t(*it)].origin;
}

void QuarantineIndex::set(const QString& name, const QString& origin) {
    if (const auto it = at_.constFind(name); it != at_.cend()) {
        members_[std::size_t(*it)].origin = origin;
        return;
    }
    at_.insert(name, qsizetype(members_.size()));
    members_.push_back({name, origin});
}

bool QuarantineIndex::remove(const QString& name) {
    if (!at_.contains(name)) return false;
    return remove_all(QSet<QString>{name}) == 1;
}

qsizetype QuarantineIndex::remove_all(const QSet<QString>& names) {
    const std::size_t before = members_.size();
    std::erase_if(members_, [&](const Member& m) { return names.contains(m.name); });
    const qsizetype removed = qsizetype(before - members_.size());
    if (removed > 0) {
        at_.clear();
        at_.reserve(qsizetype(members_.size()));
        for (std::size_t i = 0; i < members_.size(); ++i) at_.insert(members_[i].name, qsizetype(i));
    }
    return removed;
}

QByteArray QuarantineIndex::text() const {
    QByteArray out;
    out.reserve(qsizetype(members_.size()) * 96 + 2);
    out += '{';
    bool first = true;
    for (const Member& m : members_) {
        if (!first) out += ", ";
        first = false;
        plx_json::append_quoted(out, m.name);
        out += ": ";
        plx_json::append_quoted(out, m.origin);
    }
    out += '}';
    return out;
}

QuarantineIndex QuarantineIndex::from_text(QByteArrayView bytes) {
    QuarantineIndex index;
    const std::optional<plx_json::Value> doc = plx_json::parse(bytes);
    if (!doc || !doc->is_object()) return index;
    for (const auto& member : doc->as_object()) {
        const QString* origin = member.value.if_string();
        if (member.key().isEmpty() || !origin || origin->isEmpty()) continue;
        index.set(member.key(), *origin);
    }
    return index;
}

// ---- On disk ------------------------------------------------------------------------------------

QString _quarantine_index_path() {
    return QDir(plx_const::QUARANTINE_DIR()).filePath(QUARANTINE_INDEX.toString());
}

QuarantineIndex _read_quarantine_index() {
    QFile file;
    file.setFileName(_quarantine_index_path());
    if (!plx_platform::open_regular_for_read(_quarantine_index_path(), file)) return {};
    return QuarantineIndex::from_text(file.readAll());
}

bool _quarantine_index_is_safe_to_rewrite(const QuarantineIndex& index) {
    if (!index.empty()) return true;
    const QString path = _quarantine_index_path();
    const auto st = plx_platform::entry_status(path, true);
    if (!st || st->size <= 2) return true;
    const QString moved = plx_const::set_aside_damaged(path);
    if (moved.isEmpty()) {
        PLX_WARNING("the quarantine index could not be read AND could not be moved aside — leaving it alone rather than "
                    "writing over the origins it holds");
        return false;
    }
    PLX_WARNING("the quarantine index could not be read — moved it to %1 rather than writing over it; the origins it "
                "held are in that file",
                base_name(moved));
    return true;
}

bool detail::write_quarantine_index(const QuarantineIndex& index, QString* why) {
    return removal_system().write_index(_quarantine_index_path(), index.text(), why);
}

void _remember_quarantine_origin(const QString& dest, const QString& origin) {
    if (dest.isEmpty()) return;
    QuarantineIndex index = _read_quarantine_index();
    if (!_quarantine_index_is_safe_to_rewrite(index)) return;
    index.set(base_name(dest), path_keys().absolute(origin));
    if (!detail::write_quarantine_index(index)) PLX_WARNING("could not record the quarantine origin for %1", base_name(dest));
}

void _forget_quarantine_origin(const QString& dest) {
    if (dest.isEmpty()) return;
    PathKeys& keys = path_keys();
    const QString folder = keys.fold(keys.absolute(plx_const::QUARANTINE_DIR()));
    const QString file = keys.fold(keys.absolute(dest));
    if (!file.startsWith(folder + keys.separator()) || file.size() == folder.size() + 1) return;
    QuarantineIndex index = _read_quarantine_index();
    if (!index.remove(base_name(dest))) return;
    if (!detail::write_quarantine_index(index)) PLX_DEBUG("could not prune the quarantine index");
}

}  // namespace plx_ui
