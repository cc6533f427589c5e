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
    // Whether single files can be protected here; without it the cards offer
    // no photo entry.
    virtual bool offers_photo_protection() const = 0;
    // True when the file itself (not its folder) is protected.
    virtual bool _photo_is_own_protected(const QString& path) = 0;
    // Protects the file or takes its protection away, re-applies the marking
    // mode; true when it is now protected.
    virtual bool _toggle_photo_protected(const QString& path) = 0;
    // Protects the folder holding the file and says so in a notice.
    virtual void _protect_folder_path(const QString& path) = 0;
};

}  // namespace plx_ui
