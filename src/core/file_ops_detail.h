#pragma once
// Small path and time helpers shared by the files of the careful file
// operations and the data home; not for use outside core.

#include <QString>

namespace plx_const::detail {

// The folder part of a path as the system's dirname gives it; "." when none.
QString folder_of(const QString& path);
QString base_name_of(const QString& path);
QString join_path(const QString& folder, const QString& name);
// The entry exists (a symbolic link is not followed).
bool exists_no_follow(const QString& path);
double now_epoch_seconds();
// `bytes` secure random bytes as hex, for names that must be unique in a folder.
QString random_hex(int bytes);

}  // namespace plx_const::detail
