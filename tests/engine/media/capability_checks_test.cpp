/*
 * Resets verification, registers the media checks, runs them and reports each failure with its
 * flag; the closing count shows that no verifiable flag was left unchecked.
 */
#include "core/capabilities.h"
#include "engine/media/capability_checks.h"

#include <gtest/gtest.h>

// Every library this build links really loads and works.
TEST(CapabilityChecks, EveryLinkedLibraryVerifies) {
    plx_const::detail::reset_verification_for_tests();
    plx_media::register_capability_checks();
    const auto failures = plx_const::verify_capabilities();
    for (const auto& [flag, text] : failures) ADD_FAILURE() << flag.toStdString() << ": " << text.toStdString();
    EXPECT_EQ(plx_const::caps_checked().size(), plx_const::verifiable_flags().size());
}
