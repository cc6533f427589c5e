#pragma once
// Windows' Controlled Folder Access (its ransomware guard), which refuses
// changes to protected folders by programs it does not trust: the raw
// setting behind an interface of our own. Systems without such a guard
// answer nothing. Tests swap in a fake (Seam<FolderGuard>).

#include <cstdint>
#include <optional>

namespace plx_platform {

class FolderGuard {
public:
    virtual ~FolderGuard() = default;
    // The registry value "EnableControlledFolderAccess" (1 means on);
    // nothing when it is missing, cannot be read, or the system has none.
    virtual std::optional<std::uint32_t> controlled_folder_access() = 0;
};

FolderGuard& folder_guard();

}  // namespace plx_platform
