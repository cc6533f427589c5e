#include "pipeline/folder_prefetch.h"

#include "core/executor.h"
#include "core/kinds.h"
#include "pipeline/folder_walk.h"

#include <cerrno>

namespace plx_workers {

struct FolderPrefetch::Slot {
    QString folder;
    bool follow_link = false;
    Order order;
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

std::vector<std::pair<QString, FolderPrefetch::Order>> FolderPrefetch::below(const Taken& t, const Order& order) const {
    std::vector<std::pair<QString, Order>> out;
    if (!t.listed || no_subfolders_) return out;
    const plx_const::ExtSet& skip = plx_const::SKIP_DIR_NAMES();
    QString lower;
    const std::vector<ListedName>& subs = t.listed->subfolders();
    for (std::size_t i = 0; i < subs.size(); ++i) {
        const ListedName& sub = subs[i];
        if (sub.is_link || !sub.name_ok) continue;
        lower_into(sub.name, lower);
        if (skip.contains(lower)) continue;
        Order place = order;
        place.push_back(std::uint32_t(i));
        out.emplace_back(t.listed->path_of(sub.name), std::move(place));
    }
    return out;
}

void FolderPrefetch::ask_below(std::unique_lock<std::mutex>& guard, Slot& slot) {
    slot.below_asked = true;
    const std::vector<std::pair<QString, Order>> next = below(slot.result, slot.order);
    guard.unlock();
    for (const auto& [folder, place] : next) ask(folder, options_.follow_links, place);
}

void FolderPrefetch::ask(const QString& folder, bool follow_link, Order order) {
    if (stop_ && stop_->load(std::memory_order_relaxed)) return;
    std::shared_ptr<Slot> slot;
    {
        std::unique_lock guard(lock_);
        if (const auto it = slots_.constFind(folder); it != slots_.cend()) {
            // Listed already: the level below is what the walk wants next.
            if ((*it)->done && !(*it)->below_asked) ask_below(guard, **it);
            return;
        }
        if (slots_.size() >= options_.max_ahead) {
            // Full: a nearer folder takes the place of the farthest one no
            // task has begun (the walk lists that one itself, if it comes
            // to it before it is asked again).
            if (waiting_.empty() || !(order < waiting_.rbegin()->first.first)) return;
            const auto farthest = std::prev(waiting_.end());
            slots_.remove(farthest->second->folder);
            waiting_.erase(farthest);
        }
        slot = std::make_shared<Slot>();
        slot->folder = folder;
        slot->follow_link = follow_link;
        slot->order = std::move(order);
        slots_.insert(folder, slot);
        waiting_.emplace(std::pair{slot->order, slot.get()}, slot);
    }
    // Never waits. A task for each folder asked, so that every folder
    // waiting is begun; a full pool leaves the farthest of them to the walk.
    if (!pool_->try_submit([this] { list_nearest(); })) {
        std::lock_guard guard(lock_);
        if (waiting_.empty()) return;
        const auto farthest = std::prev(waiting_.end());
        slots_.remove(farthest->second->folder);
        waiting_.erase(farthest);
    }
}

void FolderPrefetch::list_nearest() {
    std::shared_ptr<Slot> slot;
    {
        std::lock_guard guard(lock_);
        if (waiting_.empty()) return;
        slot = std::move(waiting_.begin()->second);
        waiting_.erase(waiting_.begin());
    }
    list_ahead(slot);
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
    const std::vector<std::pair<QString, Order>> next = below(t, slot->order);
    {
        std::lock_guard guard(lock_);
        slot->result = std::move(t);
        slot->done = true;
        slot->below_asked = true;
    }
    ready_.notify_all();
    for (const auto& [folder, place] : next) ask(folder, options_.follow_links, place);
}

FolderPrefetch::Taken FolderPrefetch::take(const QString& folder, bool follow_link) {
    std::shared_ptr<Slot> slot;
    {
        std::unique_lock guard(lock_);
        const auto it = slots_.constFind(folder);
        if (it != slots_.cend()) {
            slot = *it;
            slots_.remove(folder);
            // Not begun: the walk lists it itself rather than wait for a
            // thread (nor for one that will never come, once a nearer folder
            // has taken its place).
            if (waiting_.erase({slot->order, slot.get()}) > 0) slot.reset();
            else ready_.wait(guard, [&] { return slot->done; });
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
