/*
 * Decides which processor instruction sets vector code may use and records which vector paths have
 * run. Detection and the environment override are settled once per process, while a scope object
 * can withhold further sets for a time. Permission is worked out afresh on each query from both,
 * and the record of paths is a separate bit mask that grows until it is cleared.
 */
#include "core/cpu_paths.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace plx_const {

namespace {

// Other compilers and architectures report no sets, which leaves callers on plain code.
std::uint32_t processor_sets() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    std::uint32_t sets = 0;
    if (__builtin_cpu_supports("popcnt")) sets |= CPU_POPCNT;
    if (__builtin_cpu_supports("avx2")) sets |= CPU_AVX2;
    if (__builtin_cpu_supports("avx512f")) sets |= CPU_AVX512F;
    if (__builtin_cpu_supports("avx512vl")) sets |= CPU_AVX512VL;
    if (__builtin_cpu_supports("avx512vpopcntdq")) sets |= CPU_AVX512VPOPCNTDQ;
    return sets;
#else
    return 0;
#endif
}

std::uint32_t allowed_sets() {
    static const std::uint32_t sets = plain_cpu_forced() ? 0 : processor_sets();
    return sets;
}

std::atomic<std::uint32_t> withheld_sets{0};   // PlainCpuScope

std::atomic<std::uint32_t>& paths_run() {
    static std::atomic<std::uint32_t> run{0};
    return run;
}

}  // namespace

bool plain_cpu_forced() {
    // Unset, empty and exactly "0" mean not forced; other text, even "00", forces plain code.
    // Later changes to the environment have no effect.
    static const bool forced = [] {
        const char* v = std::getenv("PLX_PLAIN_CPU");
        return v && *v && std::strcmp(v, "0") != 0;
    }();
    return forced;
}

// Every requested bit must survive: asking for popcnt and avx2 together fails while avx2 alone is
// withheld. A request of 0 is always granted.
bool cpu_allows(std::uint32_t sets) {
    return (allowed_sets() & ~withheld_sets.load(std::memory_order_relaxed) & sets) == sets;
}

void note_vector_path(VectorPath path) {
    auto& run = paths_run();
    // Reading first spares the shared atomic a write on repeat calls; fetch_or keeps bits that
    // other threads set meanwhile.
    if (!(run.load(std::memory_order_relaxed) & path)) run.fetch_or(path, std::memory_order_relaxed);
}

std::uint32_t vector_paths_run() { return paths_run().load(std::memory_order_relaxed); }

void forget_vector_paths() { paths_run().store(0, std::memory_order_relaxed); }

// Names follow table order, joined by "+"; bits without a table entry are dropped, and "plain" is
// returned when no name remains.
std::string vector_path_names(std::uint32_t paths) {
    static constexpr std::pair<std::uint32_t, const char*> NAMES[] = {
        {VP_MD5_LANES, "md5-lanes"},
        {VP_PAIR_FILTER_POPCNT, "pair-filter-popcnt"},
        {VP_PAIR_FILTER_AVX512, "pair-filter-avx512"},
        {VP_PAIR_TEST_POPCNT, "pair-test-popcnt"},
        {VP_SPLIT_MARK_AVX512, "split-mark-avx512"},
        {VP_SPLIT_DHASH_POPCNT, "split-dhash-popcnt"},
        {VP_RESAMPLE_AVX2, "resample-avx2"},
        {VP_DOC_ROWS_POPCNT, "doc-rows-popcnt"},
    };
    std::string out;
    for (const auto& [bit, name] : NAMES) {
        if (!(paths & bit)) continue;
        if (!out.empty()) out += '+';
        out += name;
    }
    return out.empty() ? std::string("plain") : out;
}

std::string cpu_set_names() {
    static constexpr std::pair<std::uint32_t, const char*> NAMES[] = {
        {CPU_POPCNT, "popcnt"},           {CPU_AVX2, "avx2"},
        {CPU_AVX512F, "avx512f"},         {CPU_AVX512VL, "avx512vl"},
        {CPU_AVX512VPOPCNTDQ, "avx512vpopcntdq"},
    };
    std::string out;
    for (const auto& [bit, name] : NAMES) {
        // Goes through cpu_allows, so withheld sets are left out even if the processor has them.
        if (!cpu_allows(bit)) continue;
        if (!out.empty()) out += '+';
        out += name;
    }
    return out.empty() ? std::string("none") : out;
}

// fetch_or returns the mask from before this scope, which the destructor puts back whole. Nested
// scopes must therefore end in reverse order, and the effect covers all threads.
detail::PlainCpuScope::PlainCpuScope(std::uint32_t sets)
    : before_(withheld_sets.fetch_or(sets, std::memory_order_relaxed)) {}
detail::PlainCpuScope::~PlainCpuScope() { withheld_sets.store(before_, std::memory_order_relaxed); }

}  // namespace plx_const
