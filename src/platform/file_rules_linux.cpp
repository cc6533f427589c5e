#include "platform/file_rules.h"
#include "platform/files.h"
#include "platform/seam.h"

#include <thread>

namespace plx_platform {
namespace {

// POSIX names are taken as given and an open file never blocks another
// process's rename or delete, so nothing here is a lock error. The Windows
// codes are still recognised should a caller pass one on.
class LinuxFileSystemRules final : public FileSystemRules {
public:
    bool strips_trailing_dots() const override { return false; }
    bool names_carry_streams() const override { return false; }
    bool is_lock_error(const OsError& e) const override { return e.win_error == 32 || e.win_error == 33; }
    bool is_replace_retryable(const OsError& e) const override {
        return e.win_error == 5 || e.win_error == 32 || e.win_error == 33;
    }
    void pause(std::chrono::milliseconds wait) override { std::this_thread::sleep_for(wait); }
    FileResult sync_folder(const QString& folder) override { return plx_platform::sync_folder(folder); }
};

}  // namespace

FileSystemRules& file_system_rules() { return Seam<FileSystemRules>::get<LinuxFileSystemRules>(); }

}  // namespace plx_platform
