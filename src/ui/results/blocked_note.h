#pragma once
// The note about marked files that can never be removed, shared by the
// footer and the removal confirmation. GUI thread (it reads the current
// language).

#include <QString>

namespace plx_ui {

// "{n} marked files can never be removed — {z} inside an archive, {p}
// protected" when both counts are non-zero, else the archive or the
// protected form alone (plural-aware, digit-grouped); empty when both are 0.
QString _footer_blocked_note(int zipped, int protected_count);

}  // namespace plx_ui
