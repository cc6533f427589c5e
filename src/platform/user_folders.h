#pragma once
// The folder lookups the system offers for the current user. Each gives
// nullopt (or an empty text) where the system has no such lookup or it fails;
// none of them raises.

#include <QString>

#include <optional>

namespace plx_platform {

#ifdef _WIN32
inline constexpr bool HOST_IS_WINDOWS = true;
#else
inline constexpr bool HOST_IS_WINDOWS = false;
#endif

// The shell's current profile folder (Windows CSIDL_PROFILE); nullopt elsewhere.
std::optional<QString> shell_profile_folder();
// The shell's local application data folder (Windows CSIDL_LOCAL_APPDATA).
std::optional<QString> shell_local_appdata_folder();
// The current user's home folder from the password database (POSIX).
QString account_home_folder();
// "~" expanded from the environment (HOME, or USERPROFILE on Windows).
QString environment_home_folder();
// The system's temporary folder.
QString temp_folder();

}  // namespace plx_platform
