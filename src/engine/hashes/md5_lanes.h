#pragma once
// MD5 digests of many files at once: 32 files share one thread, each in a
// lane of the processor's 512-bit vectors (AVX-512, two vectors of sixteen),
// so one core digests several times the bytes one stream can. MD5 is a chain of
// dependent steps within one file, so one file goes no faster; many files
// together do. Where the processor has no AVX-512, the files are digested
// one after another (file_md5). PLX_PLAIN_CPU turns the lanes off
// (core/cpu_paths.h).
//
// Threads: any; each call owns its files and buffers (32 × 16 KiB).
// Failures: a file that cannot be opened or read gives nothing; it never
// stops the others.

#include "core/digest.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace plx_grouping {

inline constexpr int MD5_LANES = 32;

// True when this processor digests in lanes (and PLX_PLAIN_CPU is off).
bool md5_lanes_available();

// The digests of `paths`, in order. Member keys of archives are digested
// through file_md5. When `aborted` turns true the call returns early and the
// files not finished give nothing.
std::vector<std::optional<plx_const::Digest>> md5_files(std::span<const QString> paths,
                                                         const std::atomic_bool* aborted = nullptr);

// MD5_LANES files digested side by side on the calling thread. Files are
// started in free lanes and the lanes run block by block; a file reports its
// digest when its last block is done, so a caller can keep the lanes full
// from a queue. Where md5_lanes_available() is false the lanes are digested
// one after another with the plain compression: correct, not faster.
class Md5LaneSet {
public:
    struct Finished {
        std::uint64_t tag;
        std::optional<plx_const::Digest> digest;   // nothing: unreadable
    };
    Md5LaneSet();
    ~Md5LaneSet();
    Md5LaneSet(const Md5LaneSet&) = delete;
    Md5LaneSet& operator=(const Md5LaneSet&) = delete;

    int free_lanes() const;
    int active() const;
    // Starts the file in a free lane. A file that cannot be opened, or a
    // member key (digested at once through file_md5), reports at the next run.
    // With an expected size, a file that does not hold exactly that many
    // bytes when opened and when read to its end gives nothing: it changed.
    void start(const QString& path, std::uint64_t tag, std::int64_t expected_size = -1);
    // The same over a buffer, which must outlive its lane.
    void start_bytes(const QByteArray& bytes, std::uint64_t tag);
    // Runs at most max_blocks blocks of every active lane, stopping after
    // the first block at which a file ended; appends what finished.
    void run(int max_blocks, std::vector<Finished>& finished);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

namespace detail {
// The lanes on one buffer each (tests compare them with a plain MD5).
std::vector<plx_const::Digest> md5_buffers(std::span<const QByteArray> buffers);
}  // namespace detail

}  // namespace plx_grouping
