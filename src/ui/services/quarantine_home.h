#pragma once
// The quarantine lives in the data home: a home the program does not use
// (other users could write to it, or it is another user's) or cannot write
// holds none, and the removal then offers only the ways that need no data
// home.

#include <QString>

#include <optional>

namespace plx_ui {

// Why the quarantine cannot be used now, in the user's words; nothing when
// it can. Any thread.
std::optional<QString> quarantine_unavailable();

}  // namespace plx_ui
