#pragma once
// What controls that change a setting ask of the window: the settings
// dictionary of its whole state, and the save that writes it. A control
// writes the window at once and then saves everything, so the file never
// holds half of a change.

#include "core/json.h"

namespace plx_ui {

class SettingsHost {
public:
    virtual ~SettingsHost() = default;
    // The settings dictionary of the window's state, ready to save. Keys the
    // window does not hold come over from the dictionary it loaded, so a save
    // never drops a setting.
    virtual plx_json::Object _collect_settings() = 0;
    // Writes _collect_settings() to the settings file; false when the write
    // was refused or failed (the file is then unchanged).
    virtual bool _save_settings() = 0;
};

}  // namespace plx_ui
