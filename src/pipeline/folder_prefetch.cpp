#include "pipeline/folder_prefetch.h"

#include "core/executor.h"
#include "core/kinds.h"
#include "pipeline/folder_walk.h"

#include <cerrno>

namespace plx_workers {

struct FolderPrefetch::Slot {
    QString folder;
    bool follow_link = false;
    bool done = false;          // under lock_
    bool below_asked = false;   // its subfolders were asked for (under lock_)
    Taken result;
};

std::optional<plx_platform::EntryStatus> FolderPrefetch::Taken::status(std::size_t k,
                                                                       plx_platform::OsError* error) const {
    if (k < statuses.size() && statuses[k].read) {
        if (error && !statuses[k].status) *error = plx_platform::OsError{statuses[k].error_code, 0};
        return statuses[k].status;
    }
    return listed->status(listed->files()[k], true, error);
}

FolderPrefetch::FolderPrefetch(Options options, StatusFilter wants_status, const std::atomic_bool* stop)
    : options_(options), wants_status_(std::move(wants_status)), stop_(stop),
      pool_(std::make_unique<plx_const::Executor>(plx_const::ExecutorOptions{
          QStringLiteral("plx-list"), std::max(1, options.threads), std::max(1, options.max_ahead)})) {}

FolderPrefetch::~FolderPrefetch() {
    // Joined while pool_ still points at it: a listing that ends now asks
    // for its subfolders through it (and is refused).
    pool_->abort();
    pool_->shutdown();
    pool_.reset();
}

FolderPrefetch::Taken FolderPrefetch::list_now(const QString& folder, bool follow_link) const {
    Taken out;
    out.listed = ListedFolder::list(folder, follow_link, &out.error);
    return out;
}

QStringList FolderPrefetch::below(const Taken& t) const {
    QStringList out;
    if (!t.listed || no_subfolders_) return out;
    const plx_const::ExtSet& skip = plx_const::SKIP_DIR_NAMES();
    QString lower;
    for (const ListedName& sub : t.listed->subfolders()) {
        if (sub.is_link || !sub.name_ok) continue;
        lower_into(sub.name, lower);
        if (!skip.contains(lower)) out << t.listed->path_of(sub.name);
    }
    return out;
}

void FolderPrefetch::ask(const QString& folder, bool follow_link) {
    if (stop_ && stop_->load(std::memory_order_relaxed)) return;
    std::shared_ptr<Slot> slot;
    {
        std::unique_lock guard(lock_);
        if (const auto it = slots_.constFind(folder); it != slots_.cend()) {
            // Listed already: the level below is what the walk wants next.
            if (!(*it)->done || (*it)->below_asked) return;
            (*it)->below_asked = true;
            const QStringList next = below((*it)->result);
            guard.unlock();
            for (const QString& f : next) ask(f, options_.follow_links);
            return;
        }
        if (slots_.size() >= options_.max_ahead) return;
        slot = std::make_shared<Slot>();
        slot->folder = folder;
        slot->follow_link = follow_link;
        slots_.insert(folder, slot);
    }
    // Never waits: a full pool leaves the folder to the walk.
    if (!pool_->try_submit([this, slot] { list_ahead(slot); })) {
        std::lock_guard guard(lock_);
        slot->done = true;
        slots_.remove(folder);
    }
}

void FolderPrefetch::list_ahead(const std::shared_ptr<Slot>& slot) {
    Taken t;
    if (!(stop_ && stop_->load(std::memory_order_relaxed))) {
        t = list_now(slot->folder, slot->follow_link);
        if (t.listed && wants_status_) {
            const auto& files = t.listed->files();
            t.statuses.resize(files.size());
            for (std::size_t k = 0; k < files.size(); ++k) {
                if (!files[k].name_ok || !wants_status_(files[k].name)) continue;
                if (stop_ && stop_->load(std::memory_order_relaxed)) break;
                Taken::Status& s = t.statuses[k];
                plx_platform::OsError error;
                s.status = t.listed->status(files[k], true, &error);
                s.error_code = error.code;
                s.read = true;
            }
        }
    }
    const QStringList next = below(t);
    {
        std::lock_guard guard(lock_);
        slot->result = std::move(t);
        slot->done = true;
        slot->below_asked = true;
    }
    ready_.notify_all();
    for (const QString& folder : next) ask(folder, options_.follow_links);
}

FolderPrefetch::Taken FolderPrefetch::take(const QString& folder, bool follow_link) {
    std::shared_ptr<Slot> slot;
    {
        std::unique_lock guard(lock_);
        const auto it = slots_.constFind(folder);
        if (it != slots_.cend()) {
            slot = *it;
            ready_.wait(guard, [&] { return slot->done; });
            slots_.remove(folder);
        }
    }
    // A listing ahead that ran out of descriptors is no answer about the
    // folder: the walk lists it itself.
    const int code = slot ? slot->result.error.code : 0;
    if (slot && slot->follow_link == follow_link && (slot->result.listed || (code != 0 && code != EMFILE && code != ENFILE)))
        return std::move(slot->result);
    return list_now(folder, follow_link);
}

}  // namespace plx_workers
