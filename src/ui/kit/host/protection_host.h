#pragma once
// The one protection test: every path that selects, keeps, removes, renames,
// redoes or shows files asks it before touching one.

#include <QString>

namespace plx_ui {

class ProtectionHost {
public:
    virtual ~ProtectionHost() = default;
    // True when the file lies below a protected folder or is protected on
    // its own. Never throws; when in doubt the window answers true.
    virtual bool _path_is_protected(const QString& path) = 0;
};

}  // namespace plx_ui
