/*
 * Answers nothing for the setting on Linux, through a stateless default that the seam hands to
 * folder_guard().
 */
#include "platform/folder_guard.h"
#include "platform/seam.h"

namespace plx_platform {
namespace {

class NoFolderGuard final : public FolderGuard {
public:
    std::optional<std::uint32_t> controlled_folder_access() override { return std::nullopt; }
};

}  // namespace

FolderGuard& folder_guard() { return Seam<FolderGuard>::get<NoFolderGuard>(); }

}  // namespace plx_platform
