#pragma once
// The settings file: one JSON object in the data home (.plovex_config.json)
// that every part of the program reads, and that the window writes back in
// full on each save.
//
// The user's settings are never lost to a bad file: a damaged file is set
// aside (".bad" the first time, ".bad2" after that) with its protected lists
// recovered where possible; a file that cannot be read is left alone, and
// then no save of the run writes over it. Keys this build does not know are
// carried over by every save.
//
// Callers: the GUI thread, or the command line before any worker starts.
// Nothing here throws.

#include "core/json.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace plx_ui {

// A settings file is a few kilobytes: one larger than this is not read.
inline constexpr std::int64_t CONFIG_MAX_BYTES = 64LL << 20;

// ---- Flags of the run (set only by load_config, never cleared) ---------------

// The file exists but could not be read, or was damaged and could not be set
// aside: every later save_config of the run is refused.
bool CONFIG_LOAD_FAILED();
// The file was damaged (whether or not it could be set aside): the window
// says the run started from defaults.
bool CONFIG_WAS_RESET();
// Where the damaged file was set aside; empty when it was not.
QString CONFIG_BAD_WRITTEN();

// ---- Reading and writing ------------------------------------------------------

// The settings dictionary, sanitised; empty when the file is missing, damaged
// beyond its protected lists, or unreadable. `path` defaults to CONFIG_PATH().
plx_json::Object load_config(const QString& path = {});

// Writes `cfg` as given (not sanitised), plus the old file's keys that this
// build does not know and "version" = CONFIG_VERSION, atomically and owner-
// only. False when refused (after a failed load), when the old file cannot be
// read or set aside, or when the write fails; the old file is then unchanged.
bool save_config(const plx_json::Object& cfg, const QString& path = {});

namespace detail {

// For tests: the flags as at start.
void reset_config_flags();

}  // namespace detail

}  // namespace plx_ui
