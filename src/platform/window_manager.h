#pragma once
// The desktop window manager's per-window attributes (dark title bars and
// round corners of Windows 10 and 11), behind an interface of our own. Here
// there is no such manager: present() is false and nothing is ever asked.
// Tests put a fake in place (Seam<WindowManager>) to play a Windows build.
//
// GUI thread (the attributes belong to native windows).

#include <cstdint>

namespace plx_platform {

// The attribute numbers the window chrome sets.
inline constexpr int DWM_IMMERSIVE_DARK_MODE = 20;
inline constexpr int DWM_IMMERSIVE_DARK_MODE_OLD = 19;   // builds before 20 existed
inline constexpr int DWM_WINDOW_CORNER_PREFERENCE = 33;
inline constexpr int DWM_CORNER_ROUND = 2;

class WindowManager {
public:
    virtual ~WindowManager() = default;
    // Whether the system has the manager these attributes belong to.
    virtual bool present() = 0;
    // Sets a 32-bit attribute of the native window `window` (its handle);
    // the call's result: 0 for success, anything else for a refusal.
    virtual long set_window_attribute(std::uintptr_t window, int attribute, std::int32_t value) = 0;
};

WindowManager& window_manager();

}  // namespace plx_platform
