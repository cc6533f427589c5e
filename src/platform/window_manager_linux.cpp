#include "platform/window_manager.h"

#include "platform/seam.h"

namespace plx_platform {
namespace {

// No desktop window manager of this kind: every call is refused.
class LinuxWindowManager final : public WindowManager {
public:
    bool present() override { return false; }
    long set_window_attribute(std::uintptr_t, int, std::int32_t) override { return -1; }
};

}  // namespace

WindowManager& window_manager() { return Seam<WindowManager>::get<LinuxWindowManager>(); }

}  // namespace plx_platform
