#pragma once
// The program's version text, shown in the about box and the build identity,
// and the product's web address (a build setting, PLX_PRODUCT_SITE).

#include <QString>

namespace plx_const {
inline constexpr char APP_VERSION[] = "1.0.0";
// The product's web address, as the build was configured.
QString product_site();
}  // namespace plx_const
