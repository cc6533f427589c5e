#pragma once
// Per-user protection of small secrets (store keys, the envelope of
// saved results and notes) through the platform's key protector.

#include <QByteArray>

#include <optional>

namespace plx_cache {

// Protects `data` for the current user, or with `unprotect` recovers what
// was protected. nullopt when the call fails, on any error, and on systems
// without per-user protection (Linux). Never throws.
std::optional<QByteArray> dpapi(const QByteArray& data, bool unprotect);

}  // namespace plx_cache
