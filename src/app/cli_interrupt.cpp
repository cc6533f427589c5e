#include "app/cli_interrupt.h"

#include <csignal>

namespace plovex {

namespace {

std::atomic_bool g_interrupted{false};
std::atomic_int g_signal{0};
static_assert(std::atomic_bool::is_always_lock_free && std::atomic_int::is_always_lock_free,
              "the signal handler may touch only lock-free atomics");

void on_interrupt(int signal) {
    int none = 0;
    g_signal.compare_exchange_strong(none, signal, std::memory_order_relaxed);
    g_interrupted.store(true, std::memory_order_relaxed);
}

}  // namespace

void install_interrupt_handler() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read blocked on the main thread returns at once.
    // SA_RESETHAND: the same signal a second time finds the default action,
    // which ends the process even where nothing polls.
    action.sa_flags = SA_RESETHAND;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

const std::atomic_bool& interrupt_flag() { return g_interrupted; }

int interrupting_signal() { return g_signal.load(std::memory_order_relaxed); }

void throw_if_interrupted() {
    if (interrupted()) throw CliInterrupted{};
}

}  // namespace plovex
