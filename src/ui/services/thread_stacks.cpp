#include "ui/services/thread_stacks.h"

#include "core/stack_text.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <execinfo.h>
#include <mutex>
#include <optional>
#include <span>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace plx_ui {
namespace {

constexpr int MAX_FRAMES = 64;
constexpr std::size_t SLOT_COUNT = 16;

// A slot's word holds the thread id it serves and its state together, so
// that a late answer of one thread can never claim a slot asked of another.
enum State : std::uint64_t { FREE = 0, ASKED = 1, CLAIMED = 2, DONE = 3 };
constexpr std::uint64_t word(pid_t tid, State state) { return (std::uint64_t(std::uint32_t(tid)) << 8) | state; }
constexpr State state_of(std::uint64_t w) { return State(w & 0xFF); }

struct Slot {
    std::atomic<std::uint64_t> word{FREE};
    std::atomic<int> count{0};
    void* frames[MAX_FRAMES];
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the signal handler needs lock-free atomics");

Slot sample_slots[SLOT_COUNT];

pid_t own_tid() { return pid_t(::syscall(SYS_gettid)); }

int sample_signal() { return SIGRTMIN + 6; }

// Runs on the sampled thread, between two of its instructions: only
// lock-free atomics and backtrace (whose library is loaded in advance).
void on_sample_signal(int, siginfo_t*, void*) {
    const int saved_errno = errno;
    const pid_t me = own_tid();
    for (Slot& slot : sample_slots) {
        std::uint64_t asked = word(me, ASKED);
        if (slot.word.compare_exchange_strong(asked, word(me, CLAIMED))) {
            slot.count.store(::backtrace(slot.frames, MAX_FRAMES));
            slot.word.store(word(me, DONE));
            break;
        }
    }
    errno = saved_errno;
}

bool install_handler() {
    static const bool installed = [] {
        void* warm[1];
        ::backtrace(warm, 1);   // loads the unwinder now, not inside a handler
        struct sigaction action {};
        action.sa_sigaction = &on_sample_signal;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        return ::sigaction(sample_signal(), &action, nullptr) == 0;
    }();
    return installed;
}

QString read_comm(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}

QString frames_text(std::span<void* const> frames) { return plx_log::describe_frames(frames).join(u'\n'); }

// What a thread sampled by signal answered; nothing when it did not.
std::optional<QString> ask(pid_t pid, pid_t tid, std::chrono::steady_clock::time_point deadline, bool* gone) {
    Slot* slot = nullptr;
    for (Slot& s : sample_slots) {
        std::uint64_t expected = FREE;
        if (s.word.compare_exchange_strong(expected, word(tid, ASKED))) {
            slot = &s;
            break;
        }
    }
    if (!slot) return std::nullopt;   // every slot held by a thread that never finished answering
    if (::syscall(SYS_tgkill, pid, tid, sample_signal()) != 0) {
        *gone = errno == ESRCH;
        slot->word.store(FREE);
        return std::nullopt;
    }
    const auto answered = [&] { return slot->word.load() == word(tid, DONE); };
    while (!answered() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!answered()) {
        std::uint64_t asked = word(tid, ASKED);
        if (slot->word.compare_exchange_strong(asked, FREE)) return std::nullopt;
        // Claimed: the handler is writing; it needs only a moment more.
        const auto grace = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        while (!answered() && std::chrono::steady_clock::now() < grace)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!answered()) return std::nullopt;   // the slot stays held until it is done
    }
    const int n = std::clamp(slot->count.load(), 0, MAX_FRAMES);
    // Past the handler and the signal trampoline.
    const int skip = std::min(n, 2);
    QString text = frames_text(std::span<void* const>(slot->frames + skip, std::size_t(n - skip)));
    slot->word.store(FREE);
    return text;
}

}  // namespace

std::vector<ThreadStack> sample_thread_stacks(std::chrono::milliseconds per_thread, std::chrono::milliseconds total) {
    static std::mutex one_at_a_time;
    std::lock_guard guard(one_at_a_time);
    // Slots whose thread answered after its caller stopped waiting are free again.
    for (Slot& s : sample_slots)
        if (state_of(s.word.load()) == DONE) s.word.store(FREE);

    const bool can_ask = install_handler();
    const pid_t pid = ::getpid();
    const pid_t me = own_tid();
    const QString process_name = read_comm(QStringLiteral("/proc/self/comm"));
    const auto all_by = std::chrono::steady_clock::now() + total;
    std::vector<ThreadStack> out;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : tasks) {
        bool ok = false;
        const pid_t tid = pid_t(entry.toLongLong(&ok));
        if (!ok) continue;
        ThreadStack t;
        t.id = tid;
        const QString comm = read_comm(QStringLiteral("/proc/self/task/%1/comm").arg(entry));
        // A thread nobody named carries the program's name.
        t.name = tid == pid || (!comm.isEmpty() && comm != process_name) ? comm : QString::number(tid);
        if (tid == me) {
            void* frames[MAX_FRAMES];
            const int n = ::backtrace(frames, MAX_FRAMES);
            t.sampled = true;
            t.stack = frames_text(std::span<void* const>(frames, std::size_t(n)));
        } else {
            const auto now = std::chrono::steady_clock::now();
            bool gone = false;
            std::optional<QString> stack;
            if (can_ask && now < all_by) stack = ask(pid, tid, std::min(all_by, now + per_thread), &gone);
            if (gone) continue;   // ended since it was listed
            t.sampled = stack.has_value();
            t.stack = stack ? *stack : QStringLiteral("  (stack unavailable: the thread did not answer)");
        }
        out.push_back(std::move(t));
    }
    return out;
}

}  // namespace plx_ui
