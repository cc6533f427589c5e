#pragma once
// The program's version text, shown in the about box and the build identity.

namespace plx_const {
inline constexpr char APP_VERSION[] = "1.0.0";
}  // namespace plx_const
