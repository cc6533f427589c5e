/*
 * Tells whether a path repeats a file already recorded, by looking up its device and inode and
 * then comparing resolved paths.
 */
#include "pipeline/link_aliases.h"

#include "platform/system_probes.h"

namespace plx_workers {

std::optional<LinkAliases::Alias> LinkAliases::check(std::uint64_t device, std::uint64_t inode, const QString& path,
                                                     std::uint64_t slot,
                                                     const std::function<QString(std::uint64_t)>& path_at) {
    if (device == 0 && inode == 0) return std::nullopt;
    const std::pair key{device, inode};
    auto& probes = plx_platform::system_probes();
    std::optional<QString> real;
    for (auto it = seen_.constFind(key); it != seen_.cend() && it.key() == key; ++it) {
        if (!real) {
            real = probes.real_path(path);
            // A name that cannot be resolved cannot be shown to repeat anything.
            if (!real) break;
        }
        if (probes.real_path(path_at(it.value())) == real) {
            ++count_;
            return Alias{it.value(), *real};
        }
    }
    // Hard links whose real paths differ each add a slot under the same key, so a later name is
    // compared with them until one matches.
    seen_.insert(key, slot);
    return std::nullopt;
}

}  // namespace plx_workers
