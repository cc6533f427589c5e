#pragma once

namespace plx_media {

// Registers, for each optional library this build links, the check that
// verify_capabilities() runs the first time a caller needs it. Cheap: no
// library is exercised here. Call at start-up, in every process; calling
// again replaces the checks with the same ones.
void register_capability_checks();

}  // namespace plx_media
