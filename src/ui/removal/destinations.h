#pragma once
// Where a file goes inside a chosen folder, shared by the move route of the
// removal, copy-out and gathering: its ZIP entry name, its path under the
// scanned root that holds it, and its destination path. GUI thread.

#include <QString>
#include <QStringList>

#include <optional>

namespace plx_ui {

struct DestinationNaming {
    QStringList folders;       // the scanned roots, in list order
    bool keep_tree = false;    // recreate the folders under the root inside the destination
    bool clash_skip = false;   // a taken name skips the file instead of numbering it

    // The relative path under the root that holds `path` (the shortest; a
    // later root wins only when strictly shorter), or nothing.
    std::optional<QString> _rel_to_scanned_root(const QString& path) const;
    // "/"-separated, no leading slash: a member's archive stem + "/" + its
    // stored name; a file's path under its root, else its base name.
    QString _zip_entry_name(const QString& path) const;
    // The destination path inside `folder` (sub-folders made under
    // keep_tree), or nothing when the name is taken under clash_skip.
    std::optional<QString> _dest_for(const QString& src, const QString& folder) const;
};

}  // namespace plx_ui
