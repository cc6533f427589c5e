#pragma once
// Tooltips of two features whose wording depends on what this machine
// offers: the folder-watch interval, and the search for edited copies.

#include <QString>

#include <functional>
#include <map>

namespace plx_ui {

// The interval's tooltip; where the system reports file changes as they
// happen, a blank line and the note that the interval is only a periodic
// double-check follow.
QString _watch_interval_tip();
QString watch_interval_tip(bool change_notifier);

// What the search for edited copies needs.
struct AiDeps {
    bool opencv = false;          // the vision library is linked
    bool arrays = false;          // the array facility is linked
    bool model = false;           // the image-embedding model file is found
    // A fresh load check of the vision library: flag to failure text; empty
    // when it loads. May throw.
    std::function<std::map<QString, QString>()> verify;
    // Where the model file goes; empty: the data folder beside the program.
    QString model_folder;
};
AiDeps current_ai_deps();

// True when the search can run: both libraries and the model are there and
// the load check reports no failure (or the check itself failed).
bool ai_deps_ok(const AiDeps& deps);
bool _ai_deps_ok();
// Why it cannot: that a library failed to load when everything is there,
// else what it needs, naming the model file and the folder it goes in.
QString ai_deps_reason(const AiDeps& deps);
QString _ai_deps_reason();

// The search's tooltip, with `extra` after a blank line when given.
QString _ai_find_tip(const QString& extra = {});

}  // namespace plx_ui
