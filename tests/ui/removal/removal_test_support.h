/*
 * Lets a removal run for real while a test steers it. Each overridden action first passes through
 * one private gate that counts the call, runs the test's hook and decides whether to fail; if it
 * doesn't, the real action of the base class does the work on disk. The helpers further down take
 * a file's size, time and identity from the disk at the moment of the call, so a request has to be
 * built before the test alters the tree. After the run, the log reader and the identity helper let
 * the outcome be compared with those snapshots.
 */
#pragma once
// Fixtures of the removal engine's tests: file actions that fail any step or
// run a hook before it, and a tree of photos with the records the scan made
// of them.

#include "core/file_ops.h"
#include "core/file_test_support.h"
#include "core/path_text.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "core/models.h"
#include "ui/removal/file_actions.h"
#include "ui/removal/removal_runner.h"
#include "ui/services/deletion_log.h"
#include "ui/services/removal_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <sys/time.h>

namespace plx_test {

// One value stands for several overloads: Move counts the plain move, the move of a pinned file
// and the move into a held folder together, and Status counts pinning as well as status lookups.
enum class Act { Status, Twin, Trash, Move, Link, Erase, Log, Copy, Extract };

// The ways a removal takes its files.
enum class Route { Bin, Quarantine, Move, Link, Erase };

// Sets `req` up for `route` as the removal road would: the batch's word,
// the forced quarantine, the move into `dest`, the link targets among
// `sets` (taken now), secure erase.
inline void take_route(plx_ui::RemovalRequest& req, Route route, const QString& dest = {},
                       const std::vector<plx_models::PhotoSet>& sets = {}) {
    // Fields are only set here, never cleared, so a request already prepared for one route keeps
    // those settings when given another. Bin and Erase leave the action word as the request had
    // it.
    switch (route) {
    case Route::Bin: break;
    case Route::Quarantine:
        req.action = "quarantined";
        req.force_quarantine = true;
        break;
    case Route::Move:
        req.action = "moved";
        req.move_route = true;
        req.move_dest = dest;
        break;
    case Route::Link:
        req.action = "linked";
        // The targets are worked out from the cards, so `req.cards` must be filled before this
        // call; cards added later have no part in them.
        req.link_targets = plx_ui::_link_targets_for(req.cards, sets);
        break;
    case Route::Erase: req.secure_delete = true; break;
    }
}

// The services' actions, except that one act can fail (from its n-th call
// on) with an errno, and a hook runs before every act.
class FaultyActions : public plx_ui::FileActions {
public:
    // Empty means no act fails, as an empty optional equals no act; the hook and the counts work
    // all the same.
    std::optional<Act> fail_act;
    int fail_from = 1;
    // Reaches the caller only through acts that report an error. The twin check, link, erase and
    // log have no place for it and answer with an empty value, false or NotRemoved.
    int fail_errno = EACCES;
    // `call` starts at 1 and is counted per kind of act, not per path. The path is the file acted
    // on: the source for a move or copy, the target and not the keeper for a link, and the key for
    // an extraction.
    std::function<void(Act, const QString& path, int call)> before;
    // Counts attempts, so calls made to fail are included.
    std::map<Act, int> calls;

    std::optional<plx_platform::EntryStatus> status(const QString& path, plx_ui::OsError* error) override {
        if (auto e = step(Act::Status, path)) {
            if (error) *error = *e;
            return std::nullopt;
        }
        return FileActions::status(path, error);
    }
    std::optional<bool> twin_witness(const QString& p, std::int64_t s, const QString& t, std::int64_t ts) override {
        if (step(Act::Twin, p)) return std::nullopt;
        return FileActions::twin_witness(p, s, t, ts);
    }
    std::optional<bool> twin_witness(const plx_ui::PinnedFile& file, const QString& t, std::int64_t ts) override {
        if (step(Act::Twin, file.path)) return std::nullopt;
        return FileActions::twin_witness(file, t, ts);
    }
    plx_ui::TrashResult trash(const QString& path, bool force) override {
        if (auto e = step(Act::Trash, path)) return {plx_ui::FileResult(e->at(path)), {}};
        return FileActions::trash(path, force);
    }
    plx_ui::FileResult move(const QString& src, const QString& dst) override {
        if (auto e = step(Act::Move, src)) return e->at(src);
        return FileActions::move(src, dst);
    }
    plx_ui::FileResult copy(const QString& src, const QString& dst) override {
        // A failed copy or extraction names the destination, while a failed move names its source.
        if (auto e = step(Act::Copy, src)) return e->at(dst);
        return FileActions::copy(src, dst);
    }
    plx_ui::FileResult extract(const QString& key, const QString& dst) override {
        if (auto e = step(Act::Extract, key)) return e->at(dst);
        return FileActions::extract(key, dst);
    }
    bool link(const QString& keeper, const QString& target) override {
        if (step(Act::Link, target)) return false;
        return FileActions::link(keeper, target);
    }
    plx_const::EraseResult erase(const QString& path) override {
        if (step(Act::Erase, path)) return plx_const::EraseResult::NotRemoved;
        return FileActions::erase(path);
    }
    bool log_line(const QString& path, const QString& action, const QString& batch, std::int64_t size,
                  const QString& group) override {
        if (step(Act::Log, path)) return false;
        return FileActions::log_line(path, action, batch, size, group);
    }
    // Each path counts as a Log call of its own, so a batch can fail part way. With Log failing
    // from call 2, paths a, b, c send only a to the real log; b and c come back, followed by
    // whatever the real call returns for a.
    QStringList log_lines(const QStringList& paths, const QString& action, const QString& batch) override {
        QStringList left, go;
        for (const QString& p : paths) (step(Act::Log, p) ? left : go) << p;
        return left + FileActions::log_lines(go, action, batch);
    }
    // The acts on a file held in its folder count as the same acts.
    std::optional<plx_ui::PinnedFile> pin(const QString& path, const plx_ui::HeldFolder& folder,
                                          plx_ui::OsError* error) override {
        if (auto e = step(Act::Status, path)) {
            if (error) *error = *e;
            return std::nullopt;
        }
        return FileActions::pin(path, folder, error);
    }
    plx_ui::TrashResult trash(const plx_ui::PinnedFile& file, bool force) override {
        if (auto e = step(Act::Trash, file.path)) return {plx_ui::FileResult(e->at(file.path)), {}};
        return FileActions::trash(file, force);
    }
    plx_ui::FileResult move(const plx_ui::PinnedFile& file, const QString& dst) override {
        if (auto e = step(Act::Move, file.path)) return e->at(file.path);
        return FileActions::move(file, dst);
    }
    plx_ui::FileResult copy(const plx_ui::PinnedFile& file, const QString& dst) override {
        if (auto e = step(Act::Copy, file.path)) return e->at(dst);
        return FileActions::copy(file, dst);
    }
    plx_ui::FileResult move(const plx_ui::PinnedFile& file, const plx_ui::HeldFolder& into, const QString& dst) override {
        if (auto e = step(Act::Move, file.path)) return e->at(file.path);
        return FileActions::move(file, into, dst);
    }
    bool link(const QString& keeper, const plx_ui::PinnedFile& file) override {
        if (step(Act::Link, file.path)) return false;
        return FileActions::link(keeper, file);
    }
    plx_const::EraseResult erase(const plx_ui::PinnedFile& file) override {
        if (step(Act::Erase, file.path)) return plx_const::EraseResult::NotRemoved;
        return FileActions::erase(file);
    }
    using plx_ui::FileActions::copy;
    using plx_ui::FileActions::link;
    using plx_ui::FileActions::move;
    using plx_ui::FileActions::trash;
    using plx_ui::FileActions::twin_witness;
    using plx_ui::FileActions::erase;

private:
    // An empty result means go ahead. With `fail_act` Move and `fail_from` 2, the first move gives
    // n = 1 and runs, the second and later ones fail.
    std::optional<plx_ui::OsError> step(Act act, const QString& path) {
        const int n = ++calls[act];
        // Runs before the failure test, so a hook can still set `fail_act` for the very call it
        // was told of, and it also runs ahead of a call that then fails.
        if (before) before(act, path, n);
        if (fail_act == act && n >= fail_from) return plx_ui::OsError{fail_errno, 0};
        return std::nullopt;
    }
};

inline void set_mtime(const QString& path, double seconds) {
    struct timeval tv[2];
    for (auto& t : tv) {
        // The cast drops the fraction, which goes into microseconds: 1000.25 becomes 1000 s and
        // 250000 µs. Access and modification time get the same value.
        t.tv_sec = time_t(seconds);
        t.tv_usec = suseconds_t((seconds - double(time_t(seconds))) * 1e6);
    }
    ::utimes(QFile::encodeName(path).constData(), tv);
}

inline double mtime_of(const QString& path) {
    const auto st = plx_platform::entry_status(path, true);
    return st ? st->mtime : 0.0;
}

// The file the scan would record at a path now.
inline plx_models::FileKey identity_of(const QString& path) {
    // Hard links to one file give equal keys, which is how a test tells a link from a copy. Two
    // paths that can't be read also compare equal, both giving the default key.
    const auto st = plx_platform::entry_status(path, true);
    return st ? plx_models::FileKey{st->id.device, st->id.inode} : plx_models::FileKey{};
}

// A card as the scan saw the file now.
inline plx_ui::RemovalCard card_of(const QString& path) {
    // A file that can't be read still yields a card, with size 0, time 0.0 and the default
    // identity, so a mistyped path doesn't fail here.
    const auto st = plx_platform::entry_status(path, true);
    return {path, st ? st->size : 0, st ? st->mtime : 0.0, {}, identity_of(path)};
}

inline plx_models::PhotoPtr photo_of(const QString& path) {
    const auto st = plx_platform::entry_status(path, true);
    return plx_models::make_photo(
        {.path = path, .size = st ? st->size : 0, .mtime = st ? st->mtime : 0.0, .identity = identity_of(path)});
}

// The deletion log's records.
inline std::vector<plx_ui::LogRecord> log_records() {
    std::vector<plx_ui::LogRecord> out;
    QFile f(plx_const::LOG_PATH());
    if (!f.open(QIODevice::ReadOnly)) return out;
    // Pieces that don't parse are skipped, among them the empty one after a final newline. Records
    // keep the order of the log, and a log that can't be opened gives an empty list.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (auto r = plx_ui::parse_log_line(QString::fromUtf8(line))) out.push_back(*r);
    return out;
}

}  // namespace plx_test
