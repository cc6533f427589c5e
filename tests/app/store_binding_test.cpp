#include "core/capabilities.h"
#include "engine/media/capability_checks.h"
#include "store/store_state.h"

#include <gtest/gtest.h>

// The program links OpenCV, whose dependencies pull in plain libsqlite3 with
// the same symbols as SQLCipher. Whichever binds first serves every call; if
// it were libsqlite3, keys would be ignored and stores written in the clear.
TEST(StoreBinding, SqlcipherServesTheProgramBesideTheDecoders) {
    plx_media::register_capability_checks();
    EXPECT_TRUE(plx_const::verify_capabilities({"HAS_OPENCV"}).empty());   // OpenCV is loaded and used
    EXPECT_TRUE(plx_cache::sqlcipher_available());
}
