#pragma once
// The processor's optional instruction sets, asked once per process, and the
// switch that turns every vector path off.
//
// Every path built for an instruction set beyond the x86-64 baseline asks
// cpu_allows() first and falls back to its plain form. With PLX_PLAIN_CPU set
// (to anything but "" or "0") every answer is "no", so the plain forms run
// on any processor: the test suites run once more under it, which tests on a
// machine with every set the paths that most processors take.
//
// Each vector path also notes that it ran (vector_paths_run()), so a test can
// show that none did under the switch and a benchmark can say which it took.
// Threads: any.

#include <cstdint>
#include <string>

namespace plx_const {

enum CpuSet : std::uint32_t {
    CPU_POPCNT = 1u << 0,
    CPU_AVX2 = 1u << 1,
    CPU_AVX512F = 1u << 2,
    CPU_AVX512VL = 1u << 3,
    CPU_AVX512VPOPCNTDQ = 1u << 4,
};

// True when the processor has every set in `sets` and the switch is off.
bool cpu_allows(std::uint32_t sets);

// True when PLX_PLAIN_CPU asks for the plain paths.
bool plain_cpu_forced();

// "popcnt+avx2+…": the sets cpu_allows() says yes to, or "none".
std::string cpu_set_names();

// The vector paths of the engine, one bit each.
enum VectorPath : std::uint32_t {
    VP_MD5_LANES = 1u << 0,          // MD5 of 32 files at once (AVX-512)
    VP_PAIR_FILTER_POPCNT = 1u << 1, // candidate pair filter, POPCNT
    VP_PAIR_FILTER_AVX512 = 1u << 2, // candidate pair filter, AVX-512 bit count
    VP_PAIR_TEST_POPCNT = 1u << 3,   // the pair test's hash loops, POPCNT
    VP_SPLIT_MARK_AVX512 = 1u << 4,  // the split step's candidate marks, AVX-512 bit count
    VP_SPLIT_DHASH_POPCNT = 1u << 5, // the split step's dHash test, POPCNT
    VP_RESAMPLE_AVX2 = 1u << 6,      // the resampler's 32-bit loops, AVX2
    VP_DOC_ROWS_POPCNT = 1u << 7,    // the document pass's signature rows, POPCNT
};

// Notes that a vector path ran. Cheap after the first time (one relaxed load).
void note_vector_path(VectorPath path);
// The paths noted so far in this process, and forgetting them (tests).
std::uint32_t vector_paths_run();
void forget_vector_paths();
// "md5-lanes+pair-filter-avx512+…", or "plain" for none.
std::string vector_path_names(std::uint32_t paths);

namespace detail {
// While one lives, cpu_allows() answers "no" in this process for any ask
// that needs one of `sets` (every set by default): a test runs a vector path
// and its plain form on the same inputs, or plays a processor that lacks some
// sets. Scopes end in the reverse order they began. Not for the program.
class PlainCpuScope {
public:
    explicit PlainCpuScope(std::uint32_t sets = ~std::uint32_t(0));
    ~PlainCpuScope();
    PlainCpuScope(const PlainCpuScope&) = delete;
    PlainCpuScope& operator=(const PlainCpuScope&) = delete;

private:
    std::uint32_t before_;
};
}  // namespace detail

}  // namespace plx_const
