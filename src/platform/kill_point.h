#pragma once
// Named steps of the file actions at which a test can end the process at
// once, as a crash or a kill would end it there. PLX_KILL_AT="step" ends it
// the first time the step is reached, "step:n" the n-th time, and "*:n" at
// the n-th step of any name. Without the variable a step costs one check of
// a flag read once per process.
//
// Any thread.

namespace plx_platform {

void kill_point(const char* step);

}  // namespace plx_platform
