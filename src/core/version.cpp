/*
 * Turns the build's configured web address into a QString for callers.
 */
#include "core/version.h"

#ifndef PLX_PRODUCT_SITE
#define PLX_PRODUCT_SITE "https://quobrix.app"
#endif

namespace plx_const {
QString product_site() { return QStringLiteral(PLX_PRODUCT_SITE); }
}  // namespace plx_const
