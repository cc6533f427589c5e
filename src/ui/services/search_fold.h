#pragma once
// The search key of a text, so that a query typed with or without accents
// and in any case finds the same rows. Pure; any thread.

#include <QString>

namespace plx_ui {

// Case-folded, compatibility-decomposed, combining marks removed: "Café"
// and "CAFE" both give "cafe", "ﬁ" gives "fi". An empty text unchanged.
QString search_fold(const QString& text);

}  // namespace plx_ui
