#include "ui/removal/copy_out.h"

#include "core/data_home.h"
#include "core/log.h"
#include "core/member_key.h"
#include "core/path_text.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "platform/file_copy.h"
#include "platform/files.h"
#include "store/archive.h"
#include "store/zip_writer.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/host/picker.h"
#include "ui/kit/message_texts.h"
#include "ui/removal/removal_host.h"
#include "ui/removal/undo_host.h"
#include "ui/services/removal.h"

#include <QDateTime>
#include <QDir>
#include <QSet>

#include <cerrno>

namespace plx_ui {

using plx_platform::FileResult;

namespace {

class AwakeHold {
public:
    explicit AwakeHold(bool on) : on_(on) {
        if (on_) plx_const::keep_system_awake(true);
    }
    ~AwakeHold() {
        if (on_) plx_const::keep_system_awake(false);
    }
    AwakeHold(const AwakeHold&) = delete;
    AwakeHold& operator=(const AwakeHold&) = delete;

private:
    bool on_;
};

bool ends_in_zip(const QString& path) { return path.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive); }

// Free names tried for one copy whose chosen name is taken as it is made.
constexpr int PUBLISH_ATTEMPTS = 3;

bool exists_now(const QString& path) { return plx_platform::entry_status(path, false).has_value(); }

}  // namespace

QString unique_zip_entry_name(const QString& name, QSet<QString>& reserved) {
    QString final_name = name;
    if (reserved.contains(final_name.toLower())) {
        const qsizetype slash = name.lastIndexOf(u'/');
        const qsizetype dot = name.lastIndexOf(u'.');
        const bool has_ext = dot > slash + 1;   // a leading dot starts no extension
        const QString base = has_ext ? name.left(dot) : name;
        const QString ext = has_ext ? name.mid(dot) : QString();
        for (int n = 2;; ++n) {
            final_name = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(ext);
            if (!reserved.contains(final_name.toLower())) break;
        }
    }
    reserved.insert(final_name.toLower());
    return final_name;
}

int _write_photo_zip(const QString& dest, const ZipTodo& todo, QStringList& errors, const ZipProgress& progress) {
    std::vector<plx_archive::ZipSource> sources;
    sources.reserve(todo.size());
    QSet<QString> reserved;
    for (const auto& [source, entry_name] : todo) {
        plx_archive::ZipSource s{unique_zip_entry_name(entry_name, reserved), source, {}};
        if (plx_const::is_member_key(source)) {
            const auto [archive, member] = plx_const::split_key(source);
            s.read_whole = [archive = archive, member = member.value_or(QString())] {
                return plx_archive::read_member(archive, member);
            };
        }
        sources.push_back(std::move(s));
    }
    plx_archive::ZipWriteOptions options;
    options.missing_fails = true;
    if (progress) {
        options.progress = [&progress](std::size_t done, std::size_t total) {
            try {
                return progress(int(done), int(total));
            } catch (...) {
                return true;   // a callback that fails does not stop the archive
            }
        };
    }
    const plx_archive::ZipWriteReport report = plx_archive::write_verified_zip(dest, sources, options);
    if (report.cancelled) {
        errors << plx_i18n::tr("cons_zip_cancelled");
        return 0;
    }
    if (!report.ok) {
        errors << plx_const::base_name(dest) + QStringLiteral(": ") +
                      (report.error ? _removal_reason(*report.error) : report.why);
        return 0;
    }
    for (const std::size_t i : report.left_out)
        errors << sources[i].name + QStringLiteral(": could not be read from the archive");
    if (report.entries == 0) {
        // Nothing could be read: an empty archive helps nobody and would have
        // no undo entry; it is the file this call just made.
        plx_platform::remove_file(report.target);
        return 0;
    }
    return int(report.entries);
}

std::optional<QString> _ask_new_zip_path(Picker& picker, Asker& asker, QWidget* parent) {
    for (;;) {
        QString path = picker.pick_save_file(parent, plx_i18n::tr("cons_pick_zip"), QDir::homePath(), QStringLiteral("ZIP (*.zip)"));
        if (path.isEmpty()) return std::nullopt;
        if (!ends_in_zip(path)) path += QStringLiteral(".zip");
        if (!exists_now(path)) return path;
        AskRequest box;
        box.icon = QMessageBox::Information;
        box.title = plx_i18n::tr("cons_pick_zip");
        box.text = plx_i18n::tr("cons_zip_exists");
        asker.ask(parent, box);
    }
}

namespace {

// copy_out_file's steps, the two copies given.
template <class ToNewName, class ToNewFile>
FileResult copy_out_with(const QString& dst, ToNewName to_new_name, ToNewFile to_new_file) {
    // No look at `dst` first: its name was just found free, and publishing
    // refuses it if it was taken meanwhile.
    // No sync per file: the source stays where it is, so a crash can cost a
    // copy but never a photo, and forcing each copy to the device would make
    // a copy-out several times slower than plain copies.
    // First as a file without a name that is linked to `dst` once whole:
    // nothing to clean up after a failure or a crash, one step fewer than
    // staging under a name.
    if (std::optional<FileResult> r = to_new_name(dst)) return *r;
    // That folder makes no unnamed files: staged under dst + ".part".
    const QString part = dst + QStringLiteral(".part");
    if (FileResult r = to_new_file(part); !r) {
        // A ".part" already there is the reason; other failures of the new
        // file are told under the name it was to take.
        if (r.error().path == part && !r.error().is_exists()) return r.error().at(dst);
        return r;
    }
    if (FileResult r = plx_platform::rename_no_replace(part, dst); !r) {
        plx_platform::remove_file(part);
        return r.error().at(dst);
    }
    return {};
}

}  // namespace

FileResult copy_out_file(const QString& src, const QString& dst, plx_platform::EntryStatus* made) {
    return copy_out_with(
        dst, [&](const QString& to) { return plx_platform::copy_to_new_name(src, to, made); },
        [&](const QString& to) { return plx_platform::copy_to_new_file(src, to, made); });
}

FileResult copy_out_file(const plx_platform::NativeFile& source, const QString& src, const QString& dst,
                         plx_platform::EntryStatus* made) {
    return copy_out_with(
        dst, [&](const QString& to) { return plx_platform::copy_to_new_name(source, src, to, made); },
        [&](const QString& to) { return plx_platform::copy_to_new_file(source, src, to, made); });
}

FileResult extract_member_to(const QString& member_key, const QString& dst) {
    const auto [archive, member] = plx_const::split_key(member_key);
    // The extraction renames over its target, so it writes a name of its own
    // that then takes the free name without replacing.
    const QString staged = dst + QStringLiteral(".extract");
    if (exists_now(staged)) return OsError{EEXIST, 0, member_key};
    if (!plx_archive::extract_member(archive, member.value_or(QString()), staged)) return OsError{EIO, 0, member_key};
    if (const FileResult r = plx_platform::rename_no_replace(staged, dst); !r) {
        plx_platform::remove_file(staged);
        return r.error().at(dst);
    }
    return {};
}

SaveOutResult _save_out(const std::vector<PlainCard>& cards, const QString& verb, const QString& dest,
                        const SaveOutContext& ctx) {
    SaveOutResult result;
    const bool zip = verb == u"zip";
    if (cards.empty() || (!zip && verb != u"copy")) return result;
    AwakeHold hold(!ctx.host || ctx.host->prevent_sleep());
    Asker& asker = ctx.asker ? *ctx.asker : asker_of(ctx.parent);

    const QString check = zip ? plx_const::folder_part(dest) : dest;
    if (!check.isEmpty()) {
        if (!folder_is_writable(check, nullptr, ctx.probe)) {
            AskRequest box;
            box.icon = QMessageBox::Warning;
            box.title = plx_i18n::tr("done_title");
            box.text = plx_i18n::tr("dl_not_writable_why");
            asker.ask(ctx.parent, box);
            return result;
        }
        std::int64_t total = 0;
        for (const PlainCard& c : cards)
            if (c.info) total += std::max<std::int64_t>(0, c.info->size);
        if (ctx.room && !ctx.room->_move_space_ok(check, total)) return result;
    }
    if (dest.isEmpty()) return result;

    std::vector<BatchEntry> created;
    QHash<QString, FileCheck> made;
    auto record_as = [&](const QString& path, const plx_platform::EntryStatus& st) {
        created.push_back({std::nullopt, path});
        made.insert(plx_const::normpath_key(path), FileCheck{st.size, st.mtime});
    };
    auto record = [&](const QString& path) {
        if (const auto st = plx_platform::entry_status(path, true)) record_as(path, *st);
        else created.push_back({std::nullopt, path});
    };
    // A name taken between its choice and the file's taking it is a clash
    // like any other: passed over under skip-on-clash, else the next free
    // name (a few times at most). Answers the name tried last, none when
    // passed over, and how making the file there went.
    auto place = [&](const QString& path, const std::function<FileResult(const QString&)>& make) {
        std::pair<std::optional<QString>, FileResult> out;
        auto& [target, r] = out;
        for (int attempt = 0; attempt < PUBLISH_ATTEMPTS; ++attempt) {
            target = ctx.naming._dest_for(path, dest);
            if (!target) break;
            r = make(*target);
            if (r || !r.error().is_exists() || r.error().path != *target) break;
            if (ctx.naming.clash_skip) {
                target.reset();
                break;
            }
        }
        return out;
    };
    if (zip) {
        ZipTodo todo;
        for (const PlainCard& c : cards)
            if (c.info) todo.push_back({c.info->path, ctx.naming._zip_entry_name(c.info->path)});
        result.saved = _write_photo_zip(dest, todo, result.errors);
        if (result.saved > 0) record(dest);
    } else {
        for (const PlainCard& c : cards) {
            if (!c.info) continue;
            const QString& path = c.info->path;
            if (plx_const::is_member_key(path)) {
                const auto [target, r] = place(path, [&](const QString& to) { return extract_member_to(path, to); });
                if (!target) continue;
                if (!r) {
                    if (r.error().path == *target) {
                        result.errors << plx_const::base_name(*target) + QStringLiteral(": ") + _removal_reason(r.error());
                    } else {
                        const auto member = plx_const::split_key(path).second;
                        result.errors << plx_const::base_name(member.value_or(QString()).replace(u'\\', u'/')) +
                                             QStringLiteral(": unreadable");
                    }
                    continue;
                }
                record(*target);
                ++result.saved;
                continue;
            }
            // A file gone since the scan is passed over. Keeping the tree,
            // naming can make folders, so that is known first; otherwise
            // the copy's own open tells.
            if (ctx.naming.keep_tree && !plx_platform::entry_status(path, true)) continue;
            plx_platform::EntryStatus copy;
            const auto [target, r] = place(path, [&](const QString& to) { return copy_out_file(path, to, &copy); });
            if (!target) continue;   // the name is taken and clashes are skipped
            if (!r) {
                if (r.error().path == path && r.error().is_missing()) continue;
                result.errors << plx_const::base_name(path) + QStringLiteral(": ") + _removal_reason(r.error());
                continue;
            }
            record_as(*target, copy);
            ++result.saved;
        }
    }

    if (!created.empty() && ctx.stacks) {
        auto batch = std::make_shared<DeleteBatch>(std::move(created));
        batch->verify = made;
        const double now = ctx.wall_seconds ? ctx.wall_seconds() : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        result.batch = ctx.stacks->_push_undo(batch, now);
        ctx.stacks->redo_stack().clear();
        if (ctx.host) ctx.host->sync_undo_buttons(true, false);
    }

    const QString text = plx_i18n::tr_n("cons_done_saved", result.saved, {{"n", plx_i18n::group_num(result.saved)}});
    if (result.errors.isEmpty()) {
        if (ctx.host) ctx.host->toast(text, QStringLiteral("success"));
    } else {
        AskRequest box;
        box.icon = QMessageBox::Warning;
        box.title = plx_i18n::tr("done_title");
        box.text = text + QStringLiteral("\n\n") +
                   plx_i18n::tr_n("del_n_failed", qsizetype(result.errors.size()),
                                  {{"n", plx_i18n::group_num(qsizetype(result.errors.size()))}}) +
                   _listed_with_remainder(result.errors);
        asker.ask(ctx.parent, box);
    }
    return result;
}

}  // namespace plx_ui
