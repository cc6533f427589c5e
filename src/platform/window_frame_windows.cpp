// The frameless main window's message answers on Windows. Qt's own window
// procedure stays in place: the window's nativeEvent asks these first, and
// whatever they leave goes on to Qt as before.

#ifdef _WIN32

#include "platform/window_frame.h"

#include <windows.h>

namespace plx_platform {

std::optional<FrameSizes> install_frame_styles(std::uintptr_t handle) {
    HWND hwnd = reinterpret_cast<HWND>(handle);
    if (!hwnd) return std::nullopt;
    UINT dpi = BASE_DPI;
    // GetDpiForWindow exists from Windows 10 1607; older systems keep 96.
    using DpiForWindow = UINT(WINAPI*)(HWND);
    if (HMODULE user = GetModuleHandleW(L"user32.dll")) {
        if (auto fn = reinterpret_cast<DpiForWindow>(reinterpret_cast<void*>(GetProcAddress(user, "GetDpiForWindow")))) {
            if (const UINT d = fn(hwnd)) dpi = d;
        }
    }
    const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    if (style == 0) return std::nullopt;
    SetWindowLongW(hwnd, GWL_STYLE,
                   style | WS_THICKFRAME | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    return frame_sizes(int(dpi));
}

bool answer_frame_message(void* message, const FrameSizes& sizes, std::intptr_t* result) {
    const MSG* msg = static_cast<const MSG*>(message);
    if (!msg || !result) return false;
    if (msg->message == WM_NCCALCSIZE && msg->wParam) {
        // The whole window is client area: no visible system caption or border.
        if (GetWindowLongW(msg->hwnd, GWL_STYLE) & WS_MAXIMIZE) {
            auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(msg->lParam);
            RECT& r = params->rgrc[0];
            const FrameMetrics metrics{GetSystemMetrics(SM_CXFRAME), GetSystemMetrics(SM_CYFRAME),
                                       GetSystemMetrics(SM_CXPADDEDBORDER)};
            const FrameRect in = client_area({r.left, r.top, r.right, r.bottom}, true, metrics);
            r.left = in.left;
            r.top = in.top;
            r.right = in.right;
            r.bottom = in.bottom;
        }
        *result = 0;
        return true;
    }
    if (msg->message == WM_NCHITTEST) {
        RECT r;
        if (!GetWindowRect(msg->hwnd, &r)) return false;
        const int hit = frame_hit(sizes, {r.left, r.top, r.right, r.bottom},
                                  point_from_param(static_cast<std::int64_t>(msg->lParam)));
        if (hit == HIT_PASS) return false;
        *result = hit;
        return true;
    }
    return false;
}

}  // namespace plx_platform

#endif  // _WIN32
