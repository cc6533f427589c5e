#pragma once
// MD5 digests of many files at once: sixteen files share one thread, each
// in a lane of the processor's 512-bit vectors (AVX-512), so one core
// digests several times the bytes one stream can. MD5 is a chain of
// dependent steps within one file, so one file goes no faster; many files
// together do. Where the processor has no AVX-512, the files are digested
// one after another (file_md5).
//
// Threads: any; each call owns its files and buffers (16 × 64 KiB).
// Failures: a file that cannot be opened or read gives nothing; it never
// stops the others.

#include "core/digest.h"

#include <QString>

#include <atomic>
#include <optional>
#include <span>
#include <vector>

namespace plx_grouping {

inline constexpr int MD5_LANES = 16;

// True when this processor digests in lanes.
bool md5_lanes_available();

// The digests of `paths`, in order. Member keys of archives are digested
// through file_md5. When `aborted` turns true the call returns early and the
// files not finished give nothing.
std::vector<std::optional<plx_const::Digest>> md5_files(std::span<const QString> paths,
                                                         const std::atomic_bool* aborted = nullptr);

namespace detail {
// The lanes on one buffer each (tests compare them with a plain MD5).
std::vector<plx_const::Digest> md5_buffers(std::span<const QByteArray> buffers);
}  // namespace detail

}  // namespace plx_grouping
