#pragma once
// The folder watch's identity of a duplicate set and its arithmetic, with no
// window state: a set signature is "n:h", h the first 16 hex digits of the
// SHA-1 of the set's distinct paths (sorted by code point, joined by NUL,
// UTF-8 with an unpaired surrogate written as its three-byte form) and n the
// number of those paths, or 1 for a set never marked automatically.

#include "core/models.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace plx_ui {

// UTF-8 of `text`, an unpaired surrogate encoded as its own three bytes.
QByteArray _watch_utf8(const QString& text);

// The signature of a set; nothing for a set of fewer than two distinct paths.
std::optional<QString> _watch_set_signature(const plx_models::PhotoSet& set);

// Signature → the set's distinct paths in code-point order.
using WatchSigMap = std::map<QString, QStringList>;
WatchSigMap _watch_sig_map(const plx_models::SetListPtr& groups);

// n − 1 (at least 0); 1 when the part before the first ":" is not a number.
long long _watch_removable(const QString& sig);

// (new sets, new files): signatures of `fresh` not in `known`, and the net
// growth of removable copies (never below 0).
std::pair<int, long long> _watch_diff(const QSet<QString>& known, const QSet<QString>& fresh);

// The sets a watch check can reproduce: those not wholly inside a set that
// only the AI pass found (a check never runs that pass).
plx_models::SetListPtr _watch_reproducible(const plx_models::SetListPtr& groups,
                                           const plx_models::SetListPtr& ai_extra);

// Case-normalised member paths of the sets.
QSet<QString> _watch_paths_of(const WatchSigMap& map);

}  // namespace plx_ui
