#pragma once
// The target of a Windows shortcut (.lnk), read from the file itself without
// asking the shell: the local base path and common path suffix of its
// LinkInfo block (Shell Link Binary File Format). The bytes are untrusted;
// every offset is checked and at most the first 64 KiB are read.

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace plx_const {

// The target path, or nothing for a file that is not a shortcut, a shortcut
// without a local path (a network location) or any malformed one. The caller
// still checks that the target exists.
std::optional<QString> resolve_shell_link(const QString& path);
// The same over the shortcut's bytes.
std::optional<QString> resolve_shell_link_bytes(QByteArrayView data);

}  // namespace plx_const
